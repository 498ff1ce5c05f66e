import { describe, expect, it, vi } from 'vitest';
import { ByteReader } from '../foundation/bytes';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { LegacyText } from './legacy-elements';
import { LEGACY_HEADERS, detectLegacyPlan, readLegacyPlan, readReal48 } from './legacy-plans';
import { Properties } from './plan-elements';
import { Out, Piece, Poly, gen1, header23, importer, piece2, piece3, record } from './testing/legacy-plan-fixture';

describe('real48', () => {
  it.each([
    [[0x81, 0, 0, 0, 0, 0], 1],
    [[0x81, 0, 0, 0, 0, 0x80], -1],
    [[0x82, 0, 0, 0, 0, 0x40], 3],
    [[0, 1, 2, 3, 4, 5], 0],
  ])('%j is %d', (bytes, value) => {
    expect(readReal48(new ByteReader(Uint8Array.from(bytes)))).toBe(value);
  });
});

describe('legacy plans', () => {
  it('first generation: pieces with connections, an open connector, layer colours and texts', async () => {
    const file = gen1(
      [
        { id: 1, x: 10, y: 20, angle: Math.PI / 2, layer: 3, conns: [2, 0], piece: 'G1' },
        { id: 2, x: 30, y: 20, angle: 0, layer: 9, conns: [1], piece: 'G2' },
      ],
      [{ x: 5, y: 6, text: 'Hall' }],
    );
    const { imp, doc } = importer();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await detectLegacyPlan(file.reader(), imp, () => {});
    const m = doc().model;
    const a = m.findElement('1') as Piece;
    expect([...a.connections]).toEqual([['c0', '2']]);
    expect(a.pose.position).toEqual(new Vec3(10, -20, 0));
    expect(a.pose.dir.x).toBeCloseTo(0);
    expect(a.pose.dir.y).toBeCloseTo(-1);
    expect(a.color).toEqual(new Color(0, 1, 0, 1));
    expect((m.findElement('2') as Piece).color).toEqual(new Color(0, 0, 0, 1));
    const text = m.elements.find((e) => e instanceof LegacyText) as LegacyText;
    expect(text.text).toBe('Hall');
    expect(text.pose.position).toEqual(new Vec3(5, -6, 0));
    expect(doc().layerTable.get('3')!.name).toBe('layer 3');
    expect(m.canUndo()).toBe(true);
  });

  it('second generation: a high-bit id is not linked, flexible track is inline, a 2-point outline gives no polygon', async () => {
    const o = header23(2);
    o.u32(2);
    piece2(o, { id: 1, x: 0, y: 0, angle: 0, conns: [0x80000002, 2] });
    piece2(o, { id: 2, x: 100, y: 0, angle: 0, conns: [1], flex: { points: [[100, 0], [150, -10], [200, 0]], a0: Math.PI, a1: 0 } });
    o.u32(2).f64(0).f64(0).f64(1).f64(1);
    o.u32(1).f64(1).f64(2).u32(3).fixed('abc', 3);
    const { imp, doc } = importer();
    await detectLegacyPlan(o.reader(), imp, () => {});
    const m = doc().model;
    expect([...(m.findElement('1') as Piece).connections]).toEqual([['c1', '2']]);
    expect((m.findElement('2') as Piece).inline).toBe(true);
    expect((m.findElement('1') as Piece).color).toEqual(new Color(1, 0, 0, 1));
    expect(m.elements.some((e) => e instanceof Poly)).toBe(false);
    expect((m.elements.find((e) => e instanceof LegacyText) as LegacyText).text).toBe('abc');
  });

  it('third generation: two passes, record types, a skipped type 6, groups and poles, author and description', async () => {
    const list = new Out();
    const group = new Out().u32(1).append(piece3({ id: 5, x: 1, y: 1, z: 0, tilt: 0, angle: 0, ref: 0, conns: [], module: 'Inner' }));
    const polygon = new Out().u32(1).u32(0).u32(3).f64(0).f64(0).f64(0).f64(10).f64(0).f64(0).f64(10).f64(10).f64(0).u8(1).u8(1).u32(0xff).u32(0xff00).u8(0);
    const text = new Out().u32(2).u32(0).u32(2).fixed('Hi', 2).u32(5).fixed('Serif', 5).u32(-14 >>> 0).f64(3).f64(4).u32(0xff0000);
    const pole = new Out().u32(1).u32(0).f64(7).f64(8).f64(0).f64(0).f64(0).f64(0).u32(0).f64(60).f64(20).f64(5).u8(1);
    const records = [piece3({ id: 3, x: 10, y: 20, z: 5, tilt: 0, angle: 0.5, ref: 1, conns: [4] }), piece3({ id: 4, x: 0, y: 0, z: 0, tilt: 0, angle: 0, ref: 0, conns: [3] }), record(2, polygon), record(3, text), record(4, group), record(5, pole), record(6, new Out().fixed('zzz', 3))];
    list.u32(records.length);
    records.forEach((r) => list.append(r));
    const file = header23(3, 'Ann', 'An old layout').append(list);
    const { imp, calls, doc } = importer();
    await detectLegacyPlan(file.reader(), imp, () => {});
    expect(calls.loaded.sort()).toEqual(['Inner', 'ModC']);
    expect(calls.matched).toBe(1);
    const m = doc().model;
    const a = m.findElement('3') as Piece;
    expect(a.pose.position).toEqual(new Vec3(10, -20, 5));
    expect(a.pose.dir.x).toBeCloseTo(Math.cos(0.5));
    expect(a.pose.dir.y).toBeCloseTo(-Math.sin(0.5));
    expect([...a.connections]).toEqual([['c0', '4']]);
    const poly = m.elements.find((e) => e instanceof Poly) as Poly;
    expect(poly.points[1]).toEqual(new Vec3(10, 0, 0));
    expect(poly.points[2]).toEqual(new Vec3(10, -10, 0));
    const t = m.elements.find((e) => e instanceof LegacyText) as LegacyText;
    expect([t.text, t.fontName, t.size, t.layer]).toEqual(['Hi', 'Serif', 14, '2']);
    const built = m.elements.find((e) => e.type === 'Group')!;
    expect(built.getChildren()[0].id).toBe('5');
    expect(m.elements.some((e) => e.type === 'Pole' || e.type === 'PropPole')).toBe(true);
    const p = m.elements.find((e) => e instanceof Properties) as Properties;
    expect(p.getString('author')).toBe('Ann');
    expect(p.getText('description')!.plainText()).toBe('An old layout');
  });

  it.each([
    ['an unknown header', () => new Out().fixed('This is a WIN plan', 40), 'unsupported format'],
    ['a wrong constant', () => new Out().fixed(LEGACY_HEADERS.first, 131).u16(1004).fixed('', 40), 'The plan file is damaged at byte 131: the mark 1005 was expected in the header, found 1004.'],
    ['a wrong magic', () => new Out().fixed(LEGACY_HEADERS.third, 129).fixed('QZT9.0PLN', 10).fixed('', 200), 'The plan file is damaged at byte 129: the mark "QZT3.0PLN" was expected, found "QZT9.0PLN".'],
    ['a count beyond the data', () => header23(2).u32(1000000), 'The plan file is damaged at byte 301: 1000000 track pieces are announced, more than the 0 bytes that follow can hold.'],
    ['a record size beyond the data', () => header23(3).u32(1).u32(99999).u32(1), 'The plan file is damaged at byte 305: record 1 of 1 (a track piece) announces 99999 bytes, but only 0 follow.'],
    ['a truncated piece', () => gen1([{ id: 1, x: 0, y: 0, angle: 0, layer: 1, conns: [], piece: 'x' }], []).bytes.slice(0, 259).reduce((o, b) => o.u8(b), new Out()), 'The plan file is damaged at byte 258: the list of texts is cut off: the file ends at byte 259.'],
  ])('rejects %s and leaves the open plan alone', async (_name, make, message) => {
    const { imp, calls } = importer();
    await expect(detectLegacyPlan(make().reader(), imp, () => {})).rejects.toThrow(message);
    expect(calls.replaced).toBe(0);
  });

  it('bounds nested groups', () => {
    let inner = new Out().u32(0);
    for (let i = 0; i < 40; i++) inner = new Out().u32(1).append(record(4, inner));
    expect(() => readLegacyPlan(header23(3).append(inner).reader(), () => {})).toThrow(/^The plan file is damaged at byte \d+: groups are nested deeper than 32 levels\.$/);
  });
});
