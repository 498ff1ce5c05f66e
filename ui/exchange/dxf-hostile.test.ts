// Damaged and hostile DXF files, made from a seeded generator so every run
// reads the same files: numbers that are not finite, files cut short at
// many points, files that give nothing, and blocks that insert themselves or
// multiply through arrays. Whatever the reader gives, it says so: a warning
// or an error naming the line, never an empty or inflated result in silence.

import { describe, expect, it } from 'vitest';
import type { Element } from '../document/element';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { DxfWriter } from './dxf-writer';
import { dxfElementBudget, readDxf, type DxfModel } from './dxf-reader';
import { dxfEntitiesToElements } from './file-imports';
import { drawFixture } from './testing/fixture-plan';

/** A small deterministic generator (mulberry32), so that the cases are the same every run. */
function generator(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const pick = <T>(random: () => number, list: readonly T[]): T => list[Math.floor(random() * list.length)];

type Pairs = (string | number)[];
const bytesOf = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const dxf = (pairs: Pairs) => bytesOf(pairs.join('\n') + '\n');

function read(bytes: Uint8Array): { model: DxfModel; warnings: string[] } {
  const warnings: string[] = [];
  const model = readDxf(bytes, (m) => warnings.push(m));
  return { model, warnings };
}

/** Whether every number anywhere in a value is finite. */
function allFinite(v: unknown): boolean {
  if (typeof v === 'number') return Number.isFinite(v);
  if (v instanceof Map) return [...v.values()].every(allFinite);
  if (typeof v === 'object' && v !== null) return Object.values(v).every(allFinite);
  return true;
}

/** The elements under a conversion's group, the group itself not counted. */
function elementCount(root: Element): number {
  let n = 0;
  const stack = [...root.getChildren()];
  while (stack.length > 0) {
    n++;
    stack.push(...stack.pop()!.getChildren());
  }
  return n;
}

const NOT_FINITE = ['NaN', 'nan', '-nan', 'inf', '-inf', 'Infinity', '-Infinity', '1e309', '-1e400', '', '1.5.2', '0x'];

/** One of each kind the reader takes, with numbers everywhere it keeps them. */
const KINDS: [string, Pairs][] = [
  ['LINE', [8, 'A', 10, 1, 20, 2, 30, 0, 11, 3, 21, 4, 31, 0]],
  ['CIRCLE', [10, 5, 20, 5, 30, 0, 40, 2, 210, 0, 220, 0, 230, 1]],
  ['ARC', [10, 0, 20, 0, 40, 10, 50, 0, 51, 90]],
  ['LWPOLYLINE', [90, 2, 70, 0, 10, 0, 20, 0, 10, 3, 20, 4, 42, 0.5]],
  ['POINT', [10, 7, 20, 8, 30, 9]],
  ['3DFACE', [10, 0, 20, 0, 30, 0, 11, 1, 21, 0, 31, 0, 12, 1, 22, 1, 32, 0, 13, 1, 23, 1, 33, 0]],
  ['INSERT', [2, 'B', 10, 1, 20, 1, 41, 2, 42, 2, 50, 30]],
];
const BLOCKS: Pairs = [0, 'SECTION', 2, 'BLOCKS', 0, 'BLOCK', 2, 'B', 10, 0, 20, 0, 0, 'LINE', 11, 1, 0, 'ENDBLK', 0, 'ENDSEC'];

describe('DXF numbers that are not finite', () => {
  const random = generator(0x5eed01);
  const cases = Array.from({ length: 40 }, (_, i) => {
    // The kinds in a shuffled order, one to three of them damaged (all of them in every tenth case).
    const order = KINDS.map((k) => [random(), k] as const)
      .sort((a, b) => a[0] - b[0])
      .map((x) => x[1]);
    const damaged = new Set<number>();
    const want = i % 10 === 9 ? order.length : 1 + Math.floor(random() * 3);
    while (damaged.size < want) damaged.add(Math.floor(random() * order.length));
    const pairs: Pairs = [...BLOCKS, 0, 'SECTION', 2, 'ENTITIES'];
    const lines: number[] = [];
    order.forEach(([kind, body], k) => {
      lines.push(pairs.length + 1);
      const values = [...body];
      if (damaged.has(k)) {
        const numeric = values.flatMap((c, j) => (j % 2 === 0 && typeof c === 'number' && c >= 10 && c <= 59 ? [j + 1] : []));
        values[pick(random, numeric)] = pick(random, NOT_FINITE);
      }
      pairs.push(0, kind, ...values);
    });
    pairs.push(0, 'ENDSEC', 0, 'EOF');
    const dropped = order.filter((_, k) => damaged.has(k)).map(([kind]) => kind);
    const first = lines[Math.min(...damaged)];
    return { name: `case ${i}: ${dropped.join(', ')} damaged`, bytes: dxf(pairs), order: order.map(([k]) => k), dropped, first };
  });

  it.each(cases)('$name: the damaged entities are left out and counted by kind, with the first one\'s line', ({ bytes, order, dropped, first }) => {
    const said = 'DXF: left out for numbers that are not finite (not a number, or infinite): ' +
      dropped.map((kind) => '1 ' + kind).join(', ') + ', the first at line ' + first;
    if (dropped.length === order.length) {
      expect(() => read(bytes)).toThrow('DXF: no entities could be read. ' + said);
      return;
    }
    const { model, warnings } = read(bytes);
    expect(warnings).toEqual([said]);
    expect(model.leftOut).toBe(dropped.length);
    expect(model.entities.map((e) => e.type)).toEqual(order.filter((k) => !dropped.includes(k)));
    expect(allFinite(model.entities)).toBe(true);
  });

  it('leaves out a block whose base point is not finite, and says so', () => {
    const pairs = [0, 'SECTION', 2, 'BLOCKS', 0, 'BLOCK', 2, 'B', 10, 'nan', 20, 0, 0, 'LINE', 11, 1, 0, 'ENDBLK', 0, 'ENDSEC',
      0, 'SECTION', 2, 'ENTITIES', 0, 'POINT', 10, 1, 0, 'ENDSEC', 0, 'EOF'];
    const { model, warnings } = read(dxf(pairs));
    expect(model.blocks.has('B')).toBe(false);
    expect(warnings).toEqual(['DXF: left out for numbers that are not finite (not a number, or infinite): 1 BLOCK, the first at line 5']);
  });
});

describe('DXF files cut short', () => {
  for (const headerAndTables of [true, false]) {
    const writer = new DxfWriter({ headerAndTables });
    drawFixture(writer);
    const file = writer.fileBytes();
    const full = read(file).model;
    const random = generator(headerAndTables ? 0xc07 : 0xc08);
    // Cuts at seeded points all through the file, and at the very first and last lines.
    const cuts = [1, 3, file.length - 6, ...Array.from({ length: 30 }, () => 1 + Math.floor(random() * (file.length - 8)))];
    it.each(cuts)(`with header and tables ${headerAndTables}, cut after %i bytes: the entities before the cut as written, and a word naming the line`, (cut) => {
      const bytes = file.subarray(0, cut);
      let result: ReturnType<typeof read>;
      try {
        result = read(bytes);
      } catch (e) {
        // Nothing came through: the error says what was expected at which line.
        expect((e as Error).message).toMatch(/^DXF: no entities could be read\. .*DXF line \d+: /);
        return;
      }
      const { model, warnings } = result;
      expect(model.entities.length).toBeGreaterThan(0);
      expect(model.entities).toEqual(full.entities.slice(0, model.entities.length));
      expect(warnings.length).toBeGreaterThan(0);
      expect(warnings.some((w) => /^DXF line \d+: .*(expected|ends)/.test(w))).toBe(true);
    });
  }
});

describe('DXF files that give nothing', () => {
  const random = generator(0xe111);
  const noise = Uint8Array.from({ length: 300 }, () => Math.floor(random() * 256));
  const entities = (...body: Pairs) => [0, 'SECTION', 2, 'ENTITIES', ...body, 0, 'ENDSEC', 0, 'EOF'];
  it.each([
    ['an empty file', new Uint8Array(0), 'DXF: the file is empty'],
    ['blank lines', bytesOf('\n\n  \n'), 'DXF line 1: expected a group code (a whole number), found an empty line'],
    ['a picture', bytesOf('\x89PNG\r\n\x1a\n\0\0\0\rIHDR'), 'DXF line 1: expected a group code (a whole number), found "\\u0089PNG"'],
    ['seeded noise', noise, 'DXF line 1: expected a group code'],
    ['prose', bytesOf('Dear reader,\nthis is no drawing.\n'), 'DXF line 1: expected a group code (a whole number), found "Dear reader,"'],
    ['only the end of file', dxf([0, 'EOF']), 'DXF: no sections and no entities, not a DXF file (expected 0 and SECTION at line 1)'],
    ['an empty ENTITIES section', dxf(entities()), 'DXF: the drawing has no entities (its ENTITIES section at line 1 is empty)'],
    ['entities only in a block', dxf([...BLOCKS, ...entities()]), 'DXF: the drawing has no entities outside its blocks (its ENTITIES section at line 21 is empty)'],
    ['only kinds the reader does not take', dxf(entities(0, 'TEXT', 1, 'x', 0, 'TEXT', 1, 'y', 0, 'HATCH')), 'DXF: no entities of the kinds that can be read, only 2 TEXT, 1 HATCH (the first at line 5)'],
    ['a section never closed', dxf([0, 'SECTION', 2, 'HEADER', 9, '$ACADVER', 1, 'AC1018']), 'DXF: no entities could be read. DXF line 8: the file ends inside the HEADER section of line 1, expected ENDSEC'],
    ['an entity the end cuts', dxf([0, 'SECTION', 2, 'ENTITIES', 0, 'LINE', 10, 1, 20, 2]), 'the LINE begun at line 5, which it cuts short, is left out'],
    ['only tables', dxf([0, 'SECTION', 2, 'TABLES', 0, 'TABLE', 2, 'LAYER', 0, 'LAYER', 2, 'X', 0, 'ENDTAB', 0, 'ENDSEC', 0, 'EOF']), 'DXF: the drawing has no entities (it has no ENTITIES section)'],
    ['pairs shifted by a lost line', dxf([0, 'SECTION', 2, 'ENTITIES', 0, 'LINE', 10]).subarray(0, -1), 'DXF line 7: the file ends after group code 10, expected its value'],
    ['a code that is not a number', dxf(entities(0, 'LINE', 'ten', 1)), 'DXF line 7: expected a group code (a whole number), found "ten"'],
  ])('%s is refused with an error the user can read', (_name, bytes, message) => {
    expect(() => read(bytes)).toThrow(message);
  });

  it('reads entities outside any section, and says where they were found', () => {
    const w = new DxfWriter({ headerAndTables: false });
    const text = drawFixture(w);
    const whole = read(bytesOf(text)).model;
    // The entities alone, as once written without the section around them.
    const bare = text.slice('0\nSECTION\n2\nENTITIES\n'.length, -'0\nENDSEC\n0\nEOF\n'.length);
    const { model, warnings } = read(bytesOf(bare));
    // Nothing follows the last entity; it is kept, as it holds every value of its kind and the file
    // ends after a whole line.
    expect(model.entities).toEqual(whole.entities);
    expect(warnings).toEqual([
      'DXF line ' + (bare.split('\n').length - 1) + ': the file ends without EOF; it may be cut short',
      'DXF line 1: ' + whole.entities.length + " entities outside any section (expected inside the ENTITIES section), read as the drawing's",
    ]);
  });
});

describe('DXF block inserts that multiply', () => {
  const convert = (model: DxfModel) => {
    const warnings: string[] = [];
    const group = dxfEntitiesToElements(model, new Pose(), model.entities, 1, new Color(0, 0, 0, 1), (m) => warnings.push(m));
    return { elements: elementCount(group), warnings };
  };
  const cutWarning = /^DXF: the block inserts would make more than \d+ elements, the most a file of \d+ bytes gives; \d+ (inserts make fewer copies|entities are left out)/;

  it('a block inserting itself as an array of 1000 by 1000, from a few hundred bytes, makes no more elements than the budget, and says so', () => {
    const pairs = [0, 'SECTION', 2, 'BLOCKS', 0, 'BLOCK', 2, 'S', 10, 0, 20, 0, 0, 'LINE', 11, 1,
      0, 'INSERT', 2, 'S', 70, 1000, 71, 1000, 44, 1, 45, 1, 0, 'ENDBLK', 0, 'ENDSEC',
      0, 'SECTION', 2, 'ENTITIES', 0, 'INSERT', 2, 'S', 70, 1000, 71, 1000, 44, 1, 45, 1, 0, 'ENDSEC', 0, 'EOF'];
    const bytes = dxf(pairs);
    expect(bytes.length).toBeLessThan(250);
    const { model, warnings } = read(bytes);
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toMatch(cutWarning);
    expect(warnings[0]).toContain('more than ' + dxfElementBudget(bytes.length) + ' elements, the most a file of ' + bytes.length + ' bytes gives');
    const { elements } = convert(model);
    expect(elements).toBeLessThanOrEqual(dxfElementBudget(bytes.length));
    expect(elements).toBeGreaterThan(dxfElementBudget(bytes.length) / 2);
  });

  const random = generator(0xb10c);
  const shapes = Array.from({ length: 16 }, (_, i) => {
    // A few blocks, each inserting blocks below it (and every fourth case itself) in seeded arrays.
    const count = 2 + Math.floor(random() * 4);
    const pairs: Pairs = [0, 'SECTION', 2, 'BLOCKS'];
    for (let b = 0; b < count; b++) {
      pairs.push(0, 'BLOCK', 2, 'K' + b, 0, 'LINE', 11, 1);
      for (let j = 0; j < 2; j++) {
        const target = i % 4 === 0 && j === 0 ? b : b + 1 + Math.floor(random() * (count - b));
        if (target >= count) continue;
        pairs.push(0, 'INSERT', 2, 'K' + target, 70, 1 + Math.floor(random() * 40), 71, 1 + Math.floor(random() * 40));
      }
      pairs.push(0, 'ENDBLK');
    }
    pairs.push(0, 'ENDSEC', 0, 'SECTION', 2, 'ENTITIES', 0, 'INSERT', 2, 'K0', 70, 1 + Math.floor(random() * 50), 0, 'LINE', 11, 2, 0, 'ENDSEC', 0, 'EOF');
    return { name: `case ${i}: ${count} blocks`, bytes: dxf(pairs) };
  });

  it.each(shapes)('$name: the import stays within the budget its size gives, and a cut is said', ({ bytes }) => {
    const { model, warnings } = read(bytes);
    const { elements, warnings: made } = convert(model);
    expect(elements).toBeLessThanOrEqual(dxfElementBudget(bytes.length));
    // The line after the insert is kept whatever the insert makes.
    expect(model.entities.at(-1)).toMatchObject({ type: 'LINE', end: { x: 2 } });
    if (warnings.some((w) => cutWarning.test(w))) return;
    // Nothing cut: the conversion made all the file asks for (or said why not).
    expect(warnings).toEqual([]);
    expect(made.every((w) => w.startsWith('Blocks nested deeper than'))).toBe(true);
  });

  it('leaves an array within the budget as it is, without a word', () => {
    const pairs = [...BLOCKS, 0, 'SECTION', 2, 'ENTITIES', 0, 'INSERT', 2, 'B', 70, 40, 71, 25, 44, 2, 45, 2, 0, 'ENDSEC', 0, 'EOF'];
    const { model, warnings } = read(dxf(pairs));
    expect(warnings).toEqual([]);
    expect(model.entities).toMatchObject([{ type: 'INSERT', columnCount: 40, rowCount: 25 }]);
    expect(convert(model)).toEqual({ elements: 1000 * 2, warnings: [] });
  });
});
