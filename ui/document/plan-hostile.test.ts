// Damaged plan files, made from good ones by a seeded generator: numbers that
// are not finite, files cut off at many points, bytes and characters changed
// at random. Each file is either refused with a message that says where the
// damage is, or read with what it could not take named; no element ever ends
// up with a pose that is not finite, and a file that yields nothing is never
// an empty success.

import { describe, expect, it } from 'vitest';
import { createPlanDocument } from '../app/documents';
import { ByteReader } from '../foundation/bytes';
import type { Vec3 } from '../geometry/vec3';
import { Element, PlacedElement } from './element';
import { detectLegacyPlan, type LegacyPlanImporter } from './legacy-plans';
import type { PlanDocument } from './plan-document';
import { Out, gen1, header23, importer, piece2, piece3, record } from './testing/legacy-plan-fixture';
import { readZvl } from './zvl';

/** A small generator of its own (mulberry32), so that every run makes the same files. */
function prng(seed: number): { next(): number; int(n: number): number; pick<T>(list: readonly T[]): T } {
  let a = seed >>> 0;
  const next = (): number => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number): number => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const finite = (v: Vec3): boolean => Number.isFinite(v.x) && Number.isFinite(v.y) && Number.isFinite(v.z);

/** Every element at any depth. */
function allElements(list: readonly Element[], out: Element[] = []): Element[] {
  for (const e of list) {
    out.push(e);
    if (e.children) allElements(e.children, out);
  }
  return out;
}

function expectFinitePoses(elements: readonly Element[]): void {
  for (const e of allElements(elements)) {
    if (!(e instanceof PlacedElement)) continue;
    const p = e.pose;
    expect([e.type, e.id, finite(p.position) && finite(p.dir) && finite(p.up)]).toEqual([e.type, e.id, true]);
  }
}

const NOT_FINITE = [NaN, Infinity, -Infinity];

function connectionCount(doc: PlanDocument): number {
  let n = 0;
  for (const e of allElements(doc.model.elements)) n += (e as { connections?: Map<string, string> }).connections?.size ?? 0;
  return n;
}

/** The message a ZVL text is refused with, or "" when it reads. */
function zvlError(text: string): string {
  try {
    readZvl(text);
  } catch (e) {
    return String(e);
  }
  return '';
}

// ---------------------------------------------------------------- older binary plans

const ZVL_DAMAGE = /^The file is damaged at line \d+, column \d+: \S.*\.$/;
const LEGACY_DAMAGE = /^The plan file is damaged at byte \d+: \S.*\.$/;

/** An importer double that also keeps the points it was given for pieces with their own track. */
function checkingImporter() {
  const made = importer();
  const inlinePoints: Vec3[] = [];
  const imp: LegacyPlanImporter = {
    ...made.imp,
    makeInlinePiece: (def) => {
      inlinePoints.push(...def.points, def.c0.position, def.c0.dir, def.c1.position, def.c1.dir);
      return made.imp.makeInlinePiece(def);
    },
  };
  return { ...made, imp, inlinePoints };
}

/** The outcome of an import: the document, or the message it was refused with. */
async function importBytes(bytes: number[]) {
  const run = checkingImporter();
  const logged: string[] = [];
  try {
    const doc = await detectLegacyPlan(new ByteReader(Uint8Array.from(bytes)), run.imp, (m) => logged.push(m));
    return { run, logged, doc, error: null as Error | null };
  } catch (e) {
    return { run, logged, doc: null as PlanDocument | null, error: e as Error };
  }
}

/** A good plan of each generation with pieces connected to each other and, in the third, every record type. */
const GOOD: Record<string, () => Out> = {
  first: () =>
    gen1(
      [
        { id: 1, x: 10, y: 20, angle: 0.5, layer: 3, conns: [2], piece: 'G1' },
        { id: 2, x: 40, y: 20, angle: 0, layer: 1, conns: [1], piece: 'G2' },
      ],
      [{ x: 5, y: 6, text: 'Hall' }],
    ),
  second: () => {
    const o = header23(2);
    o.u32(2);
    piece2(o, { id: 1, x: 0, y: 0, angle: 0, conns: [2] });
    piece2(o, { id: 2, x: 100, y: 0, angle: 0, conns: [1], flex: { points: [[100, 0], [150, -10], [200, 0]], a0: Math.PI, a1: 0 } });
    o.u32(3).f64(0).f64(0).f64(500).f64(0).f64(500).f64(300);
    o.u32(1).f64(1).f64(2).u32(3).fixed('abc', 3);
    return o;
  },
  third: () => third({}),
};

/** A third-generation plan; values override numbers of its records by name. */
function third(v: Partial<Record<string, number>>): Out {
  const n = (name: string, fallback: number) => v[name] ?? fallback;
  const flex = new Out().u32(4).u32(0).f64(0).f64(0).f64(0).f64(0).f64(0).f64(0).u32(0).u32(0).f64(0).f64(0).fixed('', 26).fixed('', 21).u32(7).u32(0).u32(0).u8(1);
  flex.u32(3).f64(n('flex x', 0)).f64(0).f64(50).f64(n('flex y', 10)).f64(100).f64(0).f64(n('flex start', 0)).f64(0);
  const polygon = new Out().u32(1).u32(0).u32(3).f64(0).f64(0).f64(0).f64(n('polygon x', 10)).f64(0).f64(0).f64(10).f64(10).f64(0).u8(1).u8(1).u32(0xff).u32(0xff00);
  const text = new Out().u32(2).u32(0).u32(2).fixed('Hi', 2).u32(5).fixed('Serif', 5).u32(14).f64(n('text x', 3)).f64(4).u32(0xff0000);
  const pole = new Out().u32(1).u32(0).f64(n('pole x', 7)).f64(8).f64(0).f64(0).f64(0).f64(n('pole rotation', 0)).u32(0).f64(n('pole height', 60)).f64(20).f64(5).u8(1);
  const records = [
    piece3({ id: 3, x: n('piece x', 10), y: 20, z: n('piece z', 5), tilt: n('piece tilt', 0), angle: n('piece angle', 0.5), ref: 1, conns: [4] }),
    piece3({ id: 4, x: 0, y: 0, z: 0, tilt: 0, angle: 0, ref: 0, conns: [3] }),
    record(1, flex),
    record(2, polygon),
    record(3, text),
    record(4, new Out().u32(1).append(piece3({ id: 5, x: n('grouped x', 1), y: 1, z: 0, tilt: 0, angle: 0, ref: 0, conns: [] }))),
    record(5, pole),
  ];
  const list = new Out().u32(records.length);
  records.forEach((r) => list.append(r));
  return header23(3, 'Ann', 'An old layout').append(list);
}

/** A second-generation plan of two connected pieces, the second flexible; values override its numbers. */
function second(v: Partial<Record<string, number>>): Out {
  const n = (name: string, fallback: number) => v[name] ?? fallback;
  const o = header23(2);
  o.u32(2);
  piece2(o, { id: 1, x: n('x', 0), y: n('y', 0), angle: n('angle', 0), conns: [2] });
  piece2(o, { id: 2, x: 100, y: 0, angle: 0, conns: [1], flex: { points: [[100, n('flex y', 0)], [150, -10], [200, 0]], a0: n('flex start', Math.PI), a1: n('flex end', 0) } });
  o.u32(0);
  o.u32(1).f64(n('text x', 1)).f64(2).u32(3).fixed('abc', 3);
  return o;
}

describe('older binary plans with numbers that are not finite', () => {
  // Which number is spoilt, the element it belongs to (type, id), and the attribute the notice names.
  const THIRD: [string, string, string, string][] = [
    ['piece x', 'RefExt', '3', 'x'],
    ['piece z', 'RefExt', '3', 'z'],
    ['piece tilt', 'RefExt', '3', 'tilt'],
    ['piece angle', 'RefExt', '3', 'angle'],
    ['flex x', 'RefExt', '7', 'flex point 1 x'],
    ['flex y', 'RefExt', '7', 'flex point 2 y'],
    ['flex start', 'RefExt', '7', 'flex start angle'],
    ['polygon x', 'Polygon', '', 'point 2 x'],
    ['text x', 'Text', '', 'x'],
    ['grouped x', 'RefExt', '5', 'x'],
    ['pole x', 'Pole', '', 'x'],
    ['pole rotation', 'Pole', '', 'rotation'],
    ['pole height', 'Pole', '', 'height'],
  ];
  const SECOND: [string, string, string, string][] = [
    ['x', 'RefExt', '1', 'x'],
    ['y', 'RefExt', '1', 'y'],
    ['angle', 'RefExt', '1', 'angle'],
    ['flex y', 'RefExt', '2', 'flex point 1 y'],
    ['flex start', 'RefExt', '2', 'flex start angle'],
    ['flex end', 'RefExt', '2', 'flex end angle'],
    ['text x', 'Text', '', 'x'],
  ];
  const random = prng(0x5eed01);
  const cases = [
    ...THIRD.map(([name, type, id, attribute]) => ({ generation: 3, name, type, id, attribute, value: random.pick(NOT_FINITE) })),
    ...SECOND.map(([name, type, id, attribute]) => ({ generation: 2, name, type, id, attribute, value: random.pick(NOT_FINITE) })),
  ];

  it.each(cases)('generation $generation, $name = $value: the element is left out and named, the rest is read', async ({ generation, name, type, id, attribute, value }) => {
    const good = await importBytes((generation === 3 ? third({}) : second({})).bytes);
    const { run, logged, doc, error } = await importBytes((generation === 3 ? third({ [name]: value }) : second({ [name]: value })).bytes);
    expect(error).toBeNull();
    const elements = allElements(doc!.model.elements).filter((e) => e instanceof PlacedElement);
    expect(elements.length).toBe(allElements(good.doc!.model.elements).filter((e) => e instanceof PlacedElement).length - 1);
    expectFinitePoses(doc!.model.elements);
    expect(run.inlinePoints.every(finite)).toBe(true);
    expect(doc!.lastLoadReplaced.count).toBe(1);
    const [note] = doc!.lastLoadReplaced.values;
    expect(note).toMatchObject({ type, id, text: String(value), replacement: null });
    expect(note.attribute).toMatch(new RegExp('^' + attribute + ' at byte \\d+$'));
    expect(logged.some((m) => m.startsWith('Left out 1 of the elements of the plan file: ' + type))).toBe(true);
    // A piece left out is no piece to connect to: its partner keeps no connection to it.
    const partnered = ['1', '2', '3', '4'].includes(id) && type === 'RefExt';
    expect(connectionCount(doc!)).toBe(partnered ? 0 : connectionCount(good.doc!));
  });

  it('refuses a plan none of whose elements can be read, naming them, and leaves the open plan alone', async () => {
    const o = header23(2);
    o.u32(2);
    piece2(o, { id: 1, x: NaN, y: 0, angle: 0, conns: [2] });
    piece2(o, { id: 2, x: 0, y: 0, angle: Infinity, conns: [1] });
    o.u32(0).u32(0);
    const { run, error } = await importBytes(o.bytes);
    expect(error?.message).toMatch(/^None of the 2 elements the plan file announces could be read: RefExt 1 at byte \d+ \(x: NaN\), RefExt 2 at byte \d+ \(angle: Infinity\)\.$/);
    expect(run.calls.replaced).toBe(0);
  });
});

describe('older binary plans that hold nothing', () => {
  it.each([
    ['an empty first-generation plan', () => gen1([], []), /^The plan file holds no elements\.$/],
    ['no records but more bytes', () => header23(3).u32(0).fixed('left over', 40), /^The plan file is damaged at byte 305: no elements are announced, but 40 more bytes follow\.$/],
    ['records of unknown types only', () => header23(3).u32(2).append(record(6, new Out().fixed('zz', 2))).append(record(9, new Out())), /^None of the 2 elements the plan file announces could be read, none of them is of a kind that can be imported\.$/],
    ['a flexible track of one point', () => header23(3).u32(1).append(record(1, new Out().u32(4).u32(0).fixed('', 48).u32(0).u32(0).fixed('', 16).fixed('', 47).u32(9).u32(0).u32(0).u8(1).u32(1).f64(0).f64(0).f64(0).f64(0))), /^None of the 1 elements the plan file announces could be read: RefExt 9 at byte 305 \(flexible track: 1 points\)\.$/],
  ])('%s is refused, and the open plan stays', async (_name, make, message) => {
    const { run, error } = await importBytes(make().bytes);
    expect(error?.message).toMatch(message);
    expect(run.calls.replaced).toBe(0);
  });
});

describe('older binary plans cut off or changed at random', () => {
  const cutCases = Object.entries(GOOD).flatMap(([generation, make]) => {
    const bytes = make().bytes;
    const random = prng(0xc0ffee + bytes.length);
    // The first bytes, the ends of the header, and points spread over the rest.
    const cuts = new Set([1, 10, 18, 130, 139, 300, bytes.length - 1]);
    while (cuts.size < 20) cuts.add(1 + random.int(bytes.length - 1));
    return [...cuts].filter((c) => c < bytes.length).map((cut) => ({ generation, cut, length: bytes.length }));
  });

  it.each(cutCases)('the $generation generation cut to $cut of $length bytes is refused at a byte', async ({ generation, cut }) => {
    const { run, error } = await importBytes(GOOD[generation]().bytes.slice(0, cut));
    expect(error?.message).toMatch(LEGACY_DAMAGE);
    const at = Number(/at byte (\d+)/.exec(error!.message)![1]);
    expect(at).toBeLessThanOrEqual(cut);
    expect(run.calls.replaced).toBe(0);
  });

  const changeCases = Object.keys(GOOD).flatMap((generation) => Array.from({ length: 40 }, (_, i) => ({ generation, seed: 1000 * generation.length + i })));

  it.each(changeCases)('the $generation generation with bytes changed by seed $seed: refused at a byte, or read whole with finite poses', async ({ generation, seed }) => {
    const random = prng(seed);
    const bytes = GOOD[generation]().bytes;
    // The header stays, so that the file is still taken for a plan of its generation.
    const changes = 1 + random.int(6);
    for (let i = 0; i < changes; i++) {
      const at = 139 + random.int(bytes.length - 139);
      bytes[at] = random.next() < 0.3 ? 0xff : random.int(256);
    }
    const { run, error, doc } = await importBytes(bytes);
    if (error) {
      expect(error.message).toMatch(/^(The plan file is damaged at byte \d+: \S.*|None of the \d+ elements the plan file announces could be read\S*.*|The plan file holds no elements)\.$/);
      expect(run.calls.replaced).toBe(0);
      return;
    }
    expect(allElements(doc!.model.elements).some((e) => e instanceof PlacedElement)).toBe(true);
    expectFinitePoses(doc!.model.elements);
    expect(run.inlinePoints.every(finite)).toBe(true);
  });
});

// ---------------------------------------------------------------- ZVL plans

/** An older-form plan with a header, a camera, texts, a pole and pieces, every number one a damaged file may spoil. */
const OLDER_PLAN = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<Plan version="4" author="Ann">',
  '\t<PlanProperties >',
  '\t\t<Scale defaultScale="1:87"/>',
  '\t\t<Raster dx="100" dz="50" xeqz="false"/>',
  '\t\t<EditorDeltas minflexrad="300"/>',
  '\t\t<ViewMode visualMode="1">',
  '\t\t\t<Camera pos="1,2,3" dir="1,0,0" up="0,0,1"/>',
  '\t\t\t<RotationInfo lookat="10,20,0" radius="500" yAngle="30" height="200"/>',
  '\t\t</ViewMode>',
  '\t</PlanProperties>',
  '\t<Text id="3" pos="10,20,0" text="Hall" fontName="Arial" size="-12.00"/>',
  '\t<Pole id="4" pos="5,5,0" dir="1,0,0" height="60" boom="20" socketwidth="5"/>',
  '\t<RefExt id="5" pos="230,0,0" dir="0,1,0" up="0,0,1" refname="R1" mod="Sample"/>',
  '\t<RepObject id="6" pos="1,2,3" dir="1,0,0" label="Shed"/>',
  '</Plan>',
].join('\n');

function newDocument(): PlanDocument {
  return createPlanDocument({ log: () => {}, warn: () => {}, error: () => {} });
}

/** The numbers of the plan: the offsets of each, and which attribute (counted through the file) holds it. */
function numberSpans(text: string): { start: number; end: number; attribute: number }[] {
  const spans: { start: number; end: number; attribute: number }[] = [];
  const value = /(pos|dir|up|lookat|dx|dz|minflexrad|radius|yAngle|height|boom|socketwidth|size)="([^"]*)"/g;
  let attribute = 0;
  for (let m = value.exec(text); m; m = value.exec(text), attribute++) {
    let at = m.index + m[1].length + 2;
    for (const part of m[2].split(',')) {
      spans.push({ start: at, end: at + part.length, attribute });
      at += part.length + 1;
    }
  }
  return spans;
}

describe('ZVL plans with numbers that are not finite', () => {
  const spans = numberSpans(OLDER_PLAN);
  const random = prng(0x2bad);
  const words = ['NaN', 'Infinity', '-Infinity', '1e999', '-1e400', 'nan', 'inf'];
  const cases = Array.from({ length: 30 }, (_, i) => {
    const chosen = new Set<number>();
    const count = 1 + random.int(3);
    while (chosen.size < count) chosen.add(random.int(spans.length));
    let text = OLDER_PLAN;
    // From the last to the first, so that the offsets before stay right.
    for (const k of [...chosen].sort((a, b) => b - a)) text = text.slice(0, spans[k].start) + random.pick(words) + text.slice(spans[k].end);
    // A value is noted once however many of its numbers are spoilt.
    const attributes = new Set([...chosen].map((k) => spans[k].attribute)).size;
    return { i, count, attributes, text };
  });

  it.each(cases)('case $i ($count numbers spoilt) loads with every spoilt value named and nothing that is not finite in the plan', async ({ attributes, text }) => {
    const doc = newDocument();
    await doc.load(readZvl(text)!);
    expectFinitePoses(doc.model.elements);
    expect(doc.lastLoadReplaced.count).toBe(attributes);
    // Nothing that is not finite reached the plan: it would be written back.
    expect(doc.planFileText()).not.toMatch(/NaN|Infinity/);
  });
});

describe('ZVL plans cut off or changed at random', () => {
  const random = prng(0x7e11);
  const cuts = new Set<number>([1, 5, 38, 39, 40, OLDER_PLAN.indexOf('<Text'), OLDER_PLAN.indexOf('"Hall"') + 3, OLDER_PLAN.length - 1]);
  while (cuts.size < 30) cuts.add(1 + random.int(OLDER_PLAN.length - 1));

  it.each([...cuts].sort((a, b) => a - b))('cut to %i characters, it is refused with the line and column within what is left', (cut) => {
    const text = OLDER_PLAN.slice(0, cut);
    const message = zvlError(text);
    expect(message).toMatch(ZVL_DAMAGE);
    const [, line, column] = /line (\d+), column (\d+)/.exec(message)!.map(Number);
    const lines = text.split('\n');
    expect(line).toBeLessThanOrEqual(lines.length);
    expect(column).toBeLessThanOrEqual(lines[line - 1].length + 1);
  });

  const noise = ['<', '>', '/', '"', '=', '\\', '</Plan>', '/>', ' ', 'x', '\u0000', '<Plan>', '&amp;'];
  const changes = Array.from({ length: 60 }, (_, seed) => seed);

  it.each(changes)('changed by seed %i: refused at a line and column, or read with finite poses and the elements after the change', async (seed) => {
    const r = prng(0xabc0 + seed);
    let text = OLDER_PLAN;
    for (let k = 1 + r.int(3); k > 0; k--) {
      const at = 40 + r.int(text.length - 40);
      text = text.slice(0, at) + r.pick(noise) + text.slice(at + r.int(3));
    }
    let root = null;
    try {
      root = readZvl(text);
    } catch (e) {
      expect(String(e)).toMatch(ZVL_DAMAGE);
      return;
    }
    // The file begins as a plan does: it never reads as nothing.
    expect(root).not.toBeNull();
    const doc = newDocument();
    await doc.load(root!);
    expectFinitePoses(doc.model.elements);
  });

  it.each([
    ['a root closed early', OLDER_PLAN.replace('<Plan version="4" author="Ann">', '<Plan version="4" author="Ann"/>'), 'line 2, column 31: <Plan> ends here, but the element <PlanProperties> follows at line 3, column 2'],
    ['the declaration alone', OLDER_PLAN.split('\n')[0] + '\n', 'line 2, column 1: an element was expected after the declaration, but the file ends there'],
    ['a value without its closing quote', OLDER_PLAN.slice(0, OLDER_PLAN.indexOf('"Hall"') + 3), 'line 12, column 34: the value of "text" in <Text> has no closing quote'],
  ])('%s is refused where it is damaged instead of reading as less', (_name, text, where) => {
    expect(zvlError(text)).toBe('The file is damaged at ' + where + '.');
  });
});
