import { describe, expect, it } from 'vitest';
import type { PlacedElement } from '../document/element';
import type { Point3 } from '../exchange/drawing-context';
import { declareBooleanSetting, declareIntegerSetting, SettingsRegistry } from '../foundation/settings';
import { dxfFile, exportName, hpglFile, hpglScaleNote, hpglWrittenNote, svgExportDefaults, svgExportFile, version4LossNote } from './plan-exports';

/** A plan of two elements, each drawing one line. */
function plan(lines: Point3[][]) {
  const elements = lines.map(
    (points, i) =>
      ({
        id: String(i + 1),
        layer: i === 0 ? 'track' : null,
        draw2d: (w: { polyline(p: readonly Point3[], closed: boolean): void }) => w.polyline(points, false),
      }) as unknown as PlacedElement,
  );
  return { elements: () => elements, bounds: () => ({ lower: { x: 0, y: 0 }, higher: { x: 100, y: 50 } }) };
}

describe('exports of the plan', () => {
  it('plots every element from the lower corner of the plan, 40 units to the millimetre', () => {
    const text = new TextDecoder('windows-1252').decode(
      hpglFile(
        plan([
          [
            { x: 0, y: 0, z: 0 },
            { x: 10, y: 5, z: 0 },
          ],
          [
            { x: 100, y: 50, z: 0 },
            { x: 50, y: 25, z: 3 },
          ],
        ]),
      ),
    );
    expect(text).toBe('IN;SP1;PU0,0;PD400,200;\nPU4000,2000;PD2000,1000;\nPU;');
  });

  it('writes DXF with the chosen options, keeping heights unless told to flatten', () => {
    const lines = plan([
      [
        { x: 0, y: 0, z: 0 },
        { x: 10, y: 0, z: 7 },
      ],
    ]);
    const decode = (b: Uint8Array) => new TextDecoder('windows-1252').decode(b);
    const full = decode(dxfFile(lines, {}));
    const flat = decode(dxfFile(lines, { force2d: true, headerAndTables: false }));
    expect(full).toContain('HEADER');
    expect(full).toMatch(/\n\s*30\r?\n7(\.0+)?\r?\n/);
    expect(flat).not.toContain('HEADER');
    expect(flat).not.toMatch(/\n\s*30\r?\n7(\.0+)?\r?\n/);
    expect(flat).toContain('LWPOLYLINE');
  });

  it('writes SVG of the visible layers only, as a bare picture or an HTML page with its zoom script, named by the plan', () => {
    const lines = {
      ...plan([
        [
          { x: 0, y: 0, z: 0 },
          { x: 10, y: 5, z: 0 },
        ],
        [
          { x: 20, y: 0, z: 0 },
          { x: 30, y: 5, z: 0 },
        ],
      ]),
      planName: () => '/plans/Yard <1>.zvl',
    };
    const text = (b: Uint8Array) => new TextDecoder().decode(b);
    const all = svgExportFile(lines, svgExportDefaults(null));
    expect(all.extension).toBe('svg');
    expect(text(all.bytes).match(/<path /g)).toHaveLength(2);
    const shown = svgExportFile({ ...lines, layerVisible: (layer) => layer !== 'track' }, svgExportDefaults(null));
    expect(text(shown.bytes).match(/<path /g)).toHaveLength(1);
    expect(text(shown.bytes)).toContain('M20 50');
    const page = svgExportFile(lines, { ...svgExportDefaults(null), wrapInHtml: true });
    expect(page.extension).toBe('html');
    expect(text(page.bytes)).toContain('<title>Yard &lt;1&gt;</title>');
    expect(text(page.bytes)).toContain('<script>');
  });

  it('starts the SVG dialog from the remembered precision and coordinates, and from its defaults without them', () => {
    expect(svgExportDefaults(null)).toEqual({ wrapInHtml: false, zoomScript: true, precision: 5, absoluteCoordinates: false, bakeTransforms: false });
    const settings = new SettingsRegistry();
    declareIntegerSetting(settings, 'svgExportPrecision', 'export', undefined, undefined, 5);
    declareBooleanSetting(settings, 'svgExportAbsoluteCoords', 'export', undefined, undefined, false);
    declareBooleanSetting(settings, 'svgExportBakeTransform', 'export', undefined, undefined, false);
    settings.setIntegerValue('svgExportPrecision', 3);
    settings.setBooleanValue('svgExportBakeTransform', true);
    expect(svgExportDefaults(settings)).toMatchObject({ precision: 3, absoluteCoordinates: false, bakeTransforms: true });
  });

  it.each([
    ['Layout.zvl', 'plt', 'Layout.plt'],
    ['2026-01-02 10:00 unnamed.zvl', 'dxf', '2026-01-02 10:00 unnamed.dxf'],
    ['', 'plt', 'plan.plt'],
  ])('names the export of %j with .%s as %j', (name, ext, expected) => {
    expect(exportName(name, ext)).toBe(expected);
  });
});

/** A straight of a length from the origin, as a one-line plan. */
function straight(length: number) {
  return {
    elements: () => [{ id: '1', layer: null, draw2d: (w: { polyline(p: readonly Point3[], closed: boolean): void }) => w.polyline([{ x: 0, y: 0, z: 0 }, { x: length, y: 0, z: 0 }], false) } as unknown as PlacedElement],
    bounds: () => ({ lower: { x: 0, y: 0 }, higher: { x: length, y: 10 } }),
  };
}

describe('the scale of an HPGL plot', () => {
  const plotEnd = (text: string) => Number(/PD(\d+),0;/.exec(text)![1]);
  const decode = (b: Uint8Array) => new TextDecoder('windows-1252').decode(b);

  it.each([
    // length (mm), plotter units per mm as told, end of the shrunk plot
    [1000, '32.77', 32767],
    [2000, '16.38', 32767],
  ])('tells that a %i mm plan is shrunk to fit and at which scale, and plots it at true scale on request', (length, perMm, shrunkEnd) => {
    const plan = straight(length);
    expect(plotEnd(decode(hpglFile(plan)))).toBe(shrunkEnd);
    const note = hpglScaleNote(plan.bounds(), false);
    expect(note).toContain('not at true scale');
    expect(note).toContain(`(${perMm} plotter units per mm)`);
    expect(hpglWrittenNote(plan.bounds(), false)).toBe(`HPGL written at 1:${String(+(length / 819.175).toFixed(3))} (${perMm} plotter units per mm): not at true scale.`);
    // True scale: 40 units per millimetre, past the 32767 of the plot.
    expect(plotEnd(decode(hpglFile(plan, { trueScale: true })))).toBe(40 * length);
    expect(hpglScaleNote(plan.bounds(), true)).toContain(`reach ${40 * length}`);
    expect(hpglWrittenNote(plan.bounds(), true)).toBeNull();
  });

  it('says a plan that fits the plot is at true scale and has nothing to warn of', () => {
    const plan = straight(800);
    expect(plotEnd(decode(hpglFile(plan)))).toBe(32000);
    expect(hpglScaleNote(plan.bounds(), false)).toBe('The plan (800 mm) fits the plot: it is plotted at true scale, 40 plotter units per mm.');
    expect(hpglWrittenNote(plan.bounds(), false)).toBeNull();
  });
});

describe('the size of an SVG picture', () => {
  it('is given in millimetres for the picture on its own, and fills the window of the HTML page', () => {
    const plan = { ...straight(1000), planName: () => 'plan.zvl' };
    const head = (b: Uint8Array) => /<svg[^>]*>/.exec(new TextDecoder().decode(b))![0];
    const picture = head(svgExportFile(plan, svgExportDefaults(null)).bytes);
    expect(picture).toContain('viewBox="0 0 1000 10"');
    expect(picture).toContain('width="1000mm"');
    expect(picture).toContain('height="10mm"');
    const page = head(svgExportFile(plan, { ...svgExportDefaults(null), wrapInHtml: true }).bytes);
    expect(page).toContain('width="100%"');
  });
});

describe('the version-4 export', () => {
  it('names the characters the older file could not hold, and says nothing when it held them all', () => {
    expect(version4LossNote([])).toBeNull();
    expect(version4LossNote(['→', '✓'])).toBe('Version 4 cannot hold these characters; they were written as "?": → ✓');
  });
});
