import { describe, expect, it } from 'vitest';
import type { PlacedElement } from '../document/element';
import type { Point3 } from '../exchange/drawing-context';
import { dxfFile, exportName, hpglFile } from './plan-exports';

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

  it.each([
    ['Layout.zvl', 'plt', 'Layout.plt'],
    ['2026-01-02 10:00 unnamed.zvl', 'dxf', '2026-01-02 10:00 unnamed.dxf'],
    ['', 'plt', 'plan.plt'],
  ])('names the export of %j with .%s as %j', (name, ext, expected) => {
    expect(exportName(name, ext)).toBe(expected);
  });
});
