// Damaged STL files, made from a good one by a seeded generator: numbers that
// are not numbers, files cut at many points, files that hold nothing. Each
// either reads with what it holds and says what is missing, or is refused
// with a reason; none gives a triangle with a coordinate that is not finite.

import { describe, expect, it } from 'vitest';

import { ByteReader } from '../foundation/bytes';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { readStl, stlTextBytes, writeStlAscii, writeStlBinary, type StlTriangle } from './stl';

/** mulberry32: a small generator whose runs repeat for a seed. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const pick = <T>(rnd: () => number, list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
const below = (rnd: () => number, n: number) => Math.floor(rnd() * n);

const COUNT = 12;
/** Twelve triangles, each its own colour, on whole millimetres (single precision keeps them). */
const TRIANGLES: StlTriangle[] = Array.from({ length: COUNT }, (_, i) => ({
  a: new Vec3(i, 0, 0),
  b: new Vec3(i + 1, 0, 0),
  c: new Vec3(i, 1, i),
  color: new Color((i % 4) / 3, ((i >> 2) % 3) / 2, 1, 1),
}));

const read = (bytes: Uint8Array) => readStl(new ByteReader(bytes));
const allFinite = (p: Float64Array) => p.every((v) => Number.isFinite(v));

/** The triangles' first x coordinates: which triangles a result kept. */
const firstX = (p: Float64Array) => Array.from({ length: p.length / 9 }, (_, i) => p[9 * i]);

describe('binary STL with coordinates that are not numbers', () => {
  const BAD = [NaN, Infinity, -Infinity];
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i: the triangles with such coordinates are left out and counted', (seed) => {
    const rnd = random(seed);
    const bytes = writeStlBinary(COUNT, TRIANGLES, 2);
    const colours = read(bytes).triangles.map((t) => t.color!.toHex());
    const view = new DataView(bytes.buffer);
    const spoiled = new Set<number>();
    const times = 1 + below(rnd, COUNT - 1);
    for (let k = 0; k < times; k++) {
      const t = below(rnd, COUNT);
      spoiled.add(t);
      view.setFloat32(84 + 50 * t + 12 + 4 * below(rnd, 9), pick(rnd, BAD), true);
    }
    const r = read(bytes);
    const kept = TRIANGLES.map((_, i) => i).filter((i) => !spoiled.has(i));
    expect(r.leftOut).toBe(spoiled.size);
    expect(r.warning).toBe(`${spoiled.size} triangles with coordinates that are not numbers were left out`);
    expect(allFinite(r.positions)).toBe(true);
    expect(firstX(r.positions)).toEqual(kept);
    // Each kept triangle keeps its own colour.
    expect(r.triangles.map((t) => t.color!.toHex())).toEqual(kept.map((i) => colours[i]));
  });

  it('a file all of whose triangles have such coordinates is refused', () => {
    const bytes = writeStlBinary(COUNT, TRIANGLES, 0);
    const view = new DataView(bytes.buffer);
    for (let t = 0; t < COUNT; t++) view.setFloat32(84 + 50 * t + 12 + 4 * (t % 9), BAD[t % 3], true);
    expect(() => read(bytes)).toThrow('none of the 12 triangles of the STL file has coordinates that are numbers');
  });
});

describe('ASCII STL with coordinates that are not numbers', () => {
  const BAD = ['1e309', '-1e400', 'nan', 'NaN', '-inf', 'Infinity', '-1.#IND', '1.#QNAN'];
  it.each([11, 12, 13, 14, 15, 16])('seed %i: the triangles with such coordinates are left out and counted', (seed) => {
    const rnd = random(seed);
    const lines = writeStlAscii(TRIANGLES).split('\n');
    const vertexLines = lines.map((l, i) => (l.trim().startsWith('vertex') ? i : -1)).filter((i) => i >= 0);
    const spoiled = new Set<number>();
    const times = 1 + below(rnd, COUNT - 1);
    for (let k = 0; k < times; k++) {
      const v = below(rnd, vertexLines.length);
      spoiled.add(Math.floor(v / 3));
      const at = vertexLines[v];
      const words = lines[at].trim().split(/\s+/);
      words[1 + below(rnd, 3)] = pick(rnd, BAD);
      lines[at] = '      ' + words.join(' ');
    }
    const r = read(stlTextBytes(lines.join('\n')));
    expect(r.binary).toBe(false);
    expect(r.complete).toBe(true);
    expect(r.leftOut).toBe(spoiled.size);
    expect(r.warning).toBe(`${spoiled.size} triangles with coordinates that are not numbers were left out`);
    expect(allFinite(r.positions)).toBe(true);
    expect(firstX(r.positions)).toEqual(TRIANGLES.map((_, i) => i).filter((i) => !spoiled.has(i)));
  });

  it('a file all of whose triangles have such coordinates is refused', () => {
    const text = writeStlAscii(TRIANGLES).replace(/vertex (\S+)/g, 'vertex 1e309');
    expect(() => read(stlTextBytes(text))).toThrow('none of the 12 triangles of the STL file has coordinates that are numbers');
  });
});

describe('STL files cut short', () => {
  const binary = writeStlBinary(COUNT, TRIANGLES, 1);
  const lengths = (seed: number, size: number) => {
    const rnd = random(seed);
    // Both ends of the header and of the count, record boundaries, and points drawn at random.
    const fixed = [0, 1, 5, 79, 80, 83, 84, 134, 84 + 50 * 11, size - 1];
    return [...fixed, ...Array.from({ length: 40 }, () => below(rnd, size))];
  };

  it.each(lengths(21, binary.length).map((n) => [n]))('binary cut to %i bytes', (n) => {
    const bytes = binary.slice(0, n);
    const whole = Math.max(0, Math.floor((n - 84) / 50));
    if (n < 80) expect(() => read(bytes)).toThrow(`the file is too short to be an STL file (${n} bytes)`);
    else if (n < 84) expect(() => read(bytes)).toThrow('the STL file is cut short: it ends before its count of triangles');
    else if ((n - 84) % 50 !== 0) expect(() => read(bytes)).toThrow(`the STL file is cut short: it promises 12 triangles, holds ${whole}`);
    else {
      const r = read(bytes);
      expect([r.complete, r.warning, r.positions.length]).toEqual([
        false,
        `the STL file is cut short: it promises 12 triangles, holds ${whole}`,
        9 * whole,
      ]);
    }
  });

  const text = writeStlAscii(TRIANGLES);
  it.each(lengths(22, text.length).filter((n) => n >= 5).map((n) => [n]))('ASCII cut to %i characters', (n) => {
    const cut = text.slice(0, n);
    const r = read(stlTextBytes(cut));
    // The triangles read are those whose "endfacet" the cut left whole.
    const held = cut.split('endfacet').length - 1;
    expect(r.binary).toBe(false);
    expect(firstX(r.positions)).toEqual(TRIANGLES.slice(0, held).map((_, i) => i));
    // A cut after the closing keyword loses nothing.
    if (cut.includes('endsolid')) expect([r.complete, r.warning]).toEqual([true, undefined]);
    else {
      expect(r.complete).toBe(false);
      expect(r.warning).toMatch(/^the STL file is cut short: it ends (inside triangle \d+|without "endsolid")$/);
    }
  });

  it.each([1, 2, 3, 4])('seed %i: a damaged keyword inside the text names its line', (seed) => {
    const rnd = random(30 + seed);
    const lines = text.split('\n');
    const keywords = ['outer loop', 'vertex', 'endloop', 'endfacet'];
    // A line of some triangle but the last, so that the damage is not where the text ends.
    let at: number;
    do at = 1 + below(rnd, lines.length - 10);
    while (!keywords.some((k) => lines[at].trim().startsWith(k)));
    const word = keywords.find((k) => lines[at].trim().startsWith(k))!;
    lines[at] = lines[at].replace(word, word.slice(0, -1) + '#');
    expect(() => read(stlTextBytes(lines.join('\n')))).toThrow(
      `the ASCII STL file is damaged at line ${at + 1}: "${word}" expected`,
    );
  });
});

describe('STL files that hold nothing', () => {
  const head = (count: number) => {
    const b = new Uint8Array(84);
    new DataView(b.buffer).setUint32(80, count, true);
    return b;
  };
  it.each([
    ['a binary file of no triangles', head(0), 'the STL file holds no triangles'],
    ['a binary file that promises triangles and ends', head(3), 'the STL file is cut short: it promises 3 triangles, holds 0'],
    ['an ASCII solid without facets', stlTextBytes('solid empty\nendsolid empty\n'), 'the STL file holds no triangles'],
    ['an ASCII solid cut before its first facet ends', stlTextBytes('solid x\n facet normal 0 0 1\n  outer loop\n'), 'the STL file is cut short: it ends inside triangle 1'],
  ])('%s reads as no triangles with the reason', (_name, bytes, reason) => {
    const r = read(bytes);
    expect([r.positions.length, r.warning]).toEqual([0, reason]);
  });
});
