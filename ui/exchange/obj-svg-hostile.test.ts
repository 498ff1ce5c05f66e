// Damaged OBJ and SVG files, made from good ones by a seeded generator:
// numbers out of range or not numbers, texts cut at many points, files that
// hold nothing. What they give never has a coordinate that is not finite;
// what is left out is counted, and a file that gives nothing says why.

import { describe, expect, it } from 'vitest';

import { Group } from '../elements/group';
import { Path } from '../elements/path';
import { vertexPosition, type TriMesh } from '../mesh/trimesh';
import { ObjMaterialTable, readObj } from './mesh-readers';
import { readSvgText } from './svg-import';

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

// ---------------------------------------------------------------- OBJ

/** A strip of quads: vertices 2i+1 and 2i+2 along x, face i joins columns i and i+1. */
const QUADS = 10;
function objLines(): string[] {
  const lines = ['# strip', 'o strip'];
  for (let i = 0; i <= QUADS; i++) lines.push(`v ${i} 0 0`, `v ${i} 1 0`);
  for (let i = 0; i < QUADS; i++) lines.push(`f ${2 * i + 1} ${2 * i + 3} ${2 * i + 4} ${2 * i + 2}`);
  return lines;
}
const FIRST_VERTEX_LINE = 2;

const objPoints = (meshes: TriMesh[]) =>
  meshes.flatMap((m) => m.triangles.flatMap((t) => [t.a, t.b, t.c].map((i) => vertexPosition(m, i))));
const finite = (p: { x: number; y: number; z?: number }) =>
  Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z ?? 0);

describe('OBJ with coordinates that are not numbers', () => {
  const BAD = ['1e309', '-1e999', 'nan', 'inf', '-Infinity', '1,5', 'x'];
  it.each([1, 2, 3, 4, 5, 6])('seed %i: the faces using such vertices are left out and counted', (seed) => {
    const rnd = random(seed);
    const lines = objLines();
    const spoiled = new Set<number>();
    const times = 1 + below(rnd, 4);
    for (let k = 0; k < times; k++) {
      const v = below(rnd, 2 * (QUADS + 1));
      const words = lines[FIRST_VERTEX_LINE + v].split(' ');
      words[1 + below(rnd, 3)] = pick(rnd, BAD);
      lines[FIRST_VERTEX_LINE + v] = words.join(' ');
      // vertex v (from 0) is a corner of the faces of columns on either side
      const column = v >> 1;
      if (column > 0) spoiled.add(column - 1);
      if (column < QUADS) spoiled.add(column);
    }
    const r = readObj(lines.join('\n'), new ObjMaterialTable());
    expect(r.leftOut).toBe(spoiled.size);
    expect(r.warnings).toContain(`${spoiled.size} faces with coordinates that are not numbers were left out`);
    const points = objPoints(r.meshes);
    expect(points.every(finite)).toBe(true);
    expect(points.length).toBe(6 * (QUADS - spoiled.size));
  });

  it('a file all of whose vertices are spoiled gives no mesh and says why', () => {
    const text = objLines()
      .map((l) => (l.startsWith('v ') ? 'v 1e309 0 0' : l))
      .join('\n');
    const r = readObj(text, new ObjMaterialTable());
    expect(r.meshes).toEqual([]);
    expect(r.warnings).toEqual([
      `none of its ${QUADS} faces could be used`,
      `${QUADS} faces with coordinates that are not numbers were left out`,
    ]);
  });
});

describe('OBJ cut short', () => {
  const text = objLines().join('\n');
  const firstFace = text.indexOf('\nf ');
  const rnd = random(41);
  const cuts = [0, 1, 8, firstFace, firstFace + 3, text.length - 2, ...Array.from({ length: 30 }, () => below(rnd, text.length))];
  it.each(cuts.map((n) => [n]))('cut to %i characters', (n) => {
    const r = readObj(text.slice(0, n), new ObjMaterialTable());
    const points = objPoints(r.meshes);
    expect(points.every(finite)).toBe(true);
    expect(points.length).toBeLessThanOrEqual(6 * QUADS);
    if (n <= firstFace) expect([r.meshes.length, r.warnings[0]]).toEqual([0, 'the file holds no faces']);
    // A file that gives nothing says so first.
    if (r.meshes.length === 0) expect(r.warnings[0]).toMatch(/^(the file holds no faces|none of its \d+ faces could be used)$/);
  });
});

describe('OBJ files that hold nothing', () => {
  it.each([
    ['an empty file', '', 'the file holds no faces'],
    ['comments only', '# exported\n# nothing here\n', 'the file holds no faces'],
    ['vertices without faces', 'v 0 0 0\nv 1 0 0\nv 0 1 0\n', 'the file holds no faces'],
    ['faces of vertices never defined', 'f 1 2 3\nf 4 5 6\n', 'none of its 2 faces could be used'],
    ['faces of two corners', 'v 0 0 0\nv 1 0 0\nf 1 2\n', 'none of its 1 faces could be used'],
    ['bytes that are not text', '\u0000\u0001\ufffd\u0007'.repeat(40), 'the file holds no faces'],
  ])('%s gives no mesh and says why', (_name, text, reason) => {
    const r = readObj(text, new ObjMaterialTable());
    expect(r.meshes).toEqual([]);
    expect(r.warnings[0]).toBe(reason);
  });
});

// ---------------------------------------------------------------- SVG

/** Shapes of each kind with the places a number can go out of range. */
const SHAPES: { good: string; spoilt: (bad: string) => string }[] = [
  { good: '<path d="M0 0L10 0L10 10Z"/>', spoilt: (b) => `<path d="M0 0L${b} 0L10 10Z"/>` },
  { good: '<path d="M0 0C1 1 2 2 3 3"/>', spoilt: (b) => `<path d="M0 0C1 1 ${b} 2 3 3"/>` },
  { good: '<path d="M0 0A5 5 0 0 1 10 0"/>', spoilt: (b) => `<path d="M0 0A${b} 5 0 0 1 10 0"/>` },
  { good: '<path d="M0 0Q5 5 10 0"/>', spoilt: (b) => `<path d="M0 0Q5 ${b} 10 0"/>` },
  { good: '<rect x="1" width="4" height="2"/>', spoilt: (b) => `<rect x="1" width="${b}" height="2"/>` },
  { good: '<circle cx="3" cy="3" r="2"/>', spoilt: (b) => `<circle cx="${b}" cy="3" r="2"/>` },
  { good: '<line x1="0" y1="0" x2="5" y2="5"/>', spoilt: (b) => `<line x1="0" y1="${b}" x2="5" y2="5"/>` },
  { good: '<polyline points="0 0 1 1 2 0"/>', spoilt: (b) => `<polyline points="0 0 1 ${b} 2 0"/>` },
  { good: '<path d="M0 0L1 1" transform="translate(2 3)"/>', spoilt: (b) => `<path d="M0 0L1 1" transform="translate(${b} 3)"/>` },
  { good: '<path d="M0 0L1 1" transform="scale(2)"/>', spoilt: (b) => `<path d="M0 0L1 1" transform="scale(${b})"/>` },
];
const OUT_OF_RANGE = ['1e309', '-1e309', '2e308', '1e999', '-4e400'];

function svgPaths(g: Group): Path[] {
  const out: Path[] = [];
  for (const c of g.getChildren()) {
    if (c instanceof Path) out.push(c);
    else if (c instanceof Group) out.push(...svgPaths(c));
  }
  return out;
}
const finitePaths = (g: Group) =>
  svgPaths(g).every((p) =>
    p.path.subPaths.every((s) => s.segments.every((seg) => finite(seg.a) && finite(seg.b))),
  );

describe('SVG with numbers out of range', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i: the shapes holding them are left out and counted', (seed) => {
    const rnd = random(100 + seed);
    const spoiled = new Set<number>();
    const times = 1 + below(rnd, SHAPES.length - 1);
    for (let k = 0; k < times; k++) spoiled.add(below(rnd, SHAPES.length));
    const body = SHAPES.map((s, i) => (spoiled.has(i) ? s.spoilt(pick(rnd, OUT_OF_RANGE)) : s.good)).join('');
    const warnings: string[] = [];
    const r = readSvgText(`<svg xmlns="http://www.w3.org/2000/svg"><g>${body}</g></svg>`, (m) => warnings.push(m));
    expect(r.leftOut).toBe(spoiled.size);
    expect(warnings).toContain(`${spoiled.size} shapes with numbers out of range were left out`);
    expect(svgPaths(r.group)).toHaveLength(SHAPES.length - spoiled.size);
    expect(finitePaths(r.group)).toBe(true);
  });

  it('a group moved out of range leaves out every shape in it', () => {
    const body = SHAPES.map((s) => s.good).join('');
    const r = readSvgText(`<svg><g transform="translate(1e309 0)">${body}</g></svg>`, () => {});
    expect([r.leftOut, svgPaths(r.group).length]).toEqual([SHAPES.length, 0]);
  });
});

describe('SVG cut short', () => {
  const text = `<svg xmlns="http://www.w3.org/2000/svg"><g>${SHAPES.map((s) => s.good).join('')}</g></svg>`;
  const rnd = random(77);
  const cuts = [0, 4, 40, text.length - 7, text.length - 1, ...Array.from({ length: 30 }, () => below(rnd, text.length))];
  it.each(cuts.map((n) => [n]))('cut to %i characters: refused with a reason, or read with finite shapes', (n) => {
    let read: ReturnType<typeof readSvgText> | null = null;
    let fault = '';
    try {
      read = readSvgText(text.slice(0, n), () => {});
    } catch (e) {
      fault = (e as Error).message;
    }
    if (read) {
      expect(finitePaths(read.group)).toBe(true);
      expect(svgPaths(read.group).length).toBeLessThanOrEqual(SHAPES.length);
    } else expect(fault).toMatch(/^(no root element|.+ \(line \d+\))$/);
  });
});

describe('SVG files that hold nothing', () => {
  it.each([
    ['an empty picture', '<svg/>'],
    ['empty groups', '<svg><g><g/></g><g/></svg>'],
    ['paths without data', '<svg><path/><path d=""/><path d="   "/></svg>'],
    ['text and other kinds only', '<svg><text>label</text><image href="a.png"/></svg>'],
    ['shapes of no size', '<svg><circle r="0"/><polygon points="1 1"/></svg>'],
  ])('%s reads as a group of no paths, nothing left out', (_name, text) => {
    const r = readSvgText(text, () => {});
    expect([svgPaths(r.group).length, r.leftOut]).toEqual([0, 0]);
  });
});
