import { describe, expect, it } from 'vitest';
import type { PlacedElement } from '../document/element';
import type { Point3 } from '../exchange/drawing-context';
import { declareBooleanSetting, declareIntegerSetting, SettingsRegistry } from '../foundation/settings';
import { dxfFile, exportName, hpglFile, svgExportDefaults, svgExportFile } from './plan-exports';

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
