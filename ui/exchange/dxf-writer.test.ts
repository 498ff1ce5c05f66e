import { describe, expect, it } from 'vitest';
import { Box2 } from '../geometry/box';
import { DxfWriter, dxfBytes } from './dxf-writer';
import { shortestDecimal } from './numbers';
import { dxfEntities, dxfPairs } from './testing/dxf-pairs';
import { drawFixture } from './testing/fixture-plan';

describe('a large DXF drawing', () => {
  it('is written whole: hundreds of thousands of lines of entities, between the header and the end of file', () => {
    const w = new DxfWriter();
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 1000, y: 1000 }));
    w.start();
    const n = 25000;
    for (let i = 0; i < n; i++)
      w.polyline(
        [
          { x: i % 1000, y: i / 25 },
          { x: 1 + (i % 1000), y: i / 25 },
          { x: 1 + (i % 1000), y: 1 + i / 25 },
        ],
        false,
      );
    w.end();
    const text = w.result();
    const lines = text.split('\n');
    expect(lines.length).toBeGreaterThan(400000);
    expect(lines.filter((l) => l === 'LWPOLYLINE')).toHaveLength(n);
    expect(text.startsWith('0\nSECTION\n2\nHEADER\n')).toBe(true);
    expect(text.endsWith('0\nEOF\n')).toBe(true);
    expect(dxfBytes(text)).toHaveLength(text.length);
  });
});

describe('the DXF file', () => {
  it('is the bytes of the text, with and without header and tables', () => {
    for (const headerAndTables of [true, false]) {
      const w = new DxfWriter({ headerAndTables });
      const text = drawFixture(w);
      expect(Array.from(w.fileBytes())).toEqual(Array.from(dxfBytes(text)));
    }
  });

  it('stays as written while later writers reuse the buffer, and the first goes on where it ended', () => {
    const first = new DxfWriter({ headerAndTables: false });
    const firstText = drawFixture(first);
    const firstFile = first.fileBytes();
    const copy = firstFile.slice();
    // Later writers of another drawing, one of them still open while the first goes on.
    const open = new DxfWriter({ headerAndTables: false });
    open.polyline([{ x: 7, y: 8 }], false);
    const other = new DxfWriter({ headerAndTables: false });
    other.polyline(
      [
        { x: 1.25, y: -3 },
        { x: 2, y: 2 },
      ],
      true,
    );
    other.fileBytes();
    first.polyline([{ x: 0.1, y: 0.2 }], false);
    const more = first.result();
    expect(Array.from(firstFile)).toEqual(Array.from(copy));
    const end = '0\nENDSEC\n0\nEOF\n';
    expect(firstText.endsWith(end) && more.endsWith(end)).toBe(true);
    const firstEntities = firstText.slice(0, -end.length);
    expect(more.startsWith(firstEntities)).toBe(true);
    expect(more.slice(firstEntities.length)).toContain('POINT\n');
    expect(Array.from(first.fileBytes())).toEqual(Array.from(dxfBytes(more)));
    expect(open.result()).toContain('10\n7\n20\n8\n');
  });

  it('without header and tables is the ENTITIES section and the end of file, its entities without handles or owners', () => {
    const text = drawFixture(new DxfWriter({ headerAndTables: false }));
    const { pairs, problems } = dxfPairs(text);
    expect(problems).toEqual([]);
    const zeros = pairs.filter((p) => p.code === 0).map((p) => p.value);
    expect(zeros.slice(0, 2)).toEqual(['SECTION', 'LWPOLYLINE']);
    expect(zeros.slice(-2)).toEqual(['ENDSEC', 'EOF']);
    expect(pairs[1]).toEqual({ code: 2, value: 'ENTITIES' });
    expect(zeros.filter((z) => z === 'SECTION' || z === 'ENDSEC')).toHaveLength(2);
    // Handles and owners would point to records a file of entities alone has not got.
    expect(pairs.filter((p) => p.code === 5 || p.code === 330 || p.code === 105)).toEqual([]);
    expect(dxfEntities(pairs).map((e) => e.type)).toContain('VERTEX');
  });

  it('writes every coordinate as its shortest decimal, those the engine converts among the others', () => {
    // Tiny and huge values, negative ones among them, go through the engine's conversion after
    // the fast writer has started on them.
    const values = [-1e-9, 188.30000000000001, -2.5e-8, 1e21, -0, -1234.5678901234567, 3e-21, -7];
    const w = new DxfWriter({ headerAndTables: false });
    w.polyline(
      values.map((x, i) => ({ x, y: values[values.length - 1 - i] })),
      false,
    );
    const want = values
      .map(
        (x, i) =>
          `10\n${shortestDecimal(x)}\n20\n${shortestDecimal(values[values.length - 1 - i])}\n`,
      )
      .join('');
    expect(new TextDecoder().decode(w.fileBytes())).toContain('70\n0\n' + want);
  });
});
