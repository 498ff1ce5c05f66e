// Procedural textures: eight generators that draw masonry, roofs, rust,
// patina, stone, corrugated sheet, ground surfaces and wood from an id naming
// the generator and its parameters ("gen:brick:bond=flemish,age=new,..."). The
// same id always gives the same 512 x 512 RGB image, on every machine, in the
// texture worker or on the main thread.

import { percentKey, type ConfigKeyDef } from '../foundation/config-keys';
import { mmUnit } from '../foundation/units';
import { seededRandom } from '../geometry/random';

export const TEXTURE_SIZE = 512;

export interface GeneratedImage {
  width: number;
  height: number;
  channels: 3;
  samples: Uint8Array;
  /** The piece of surface the image covers, in millimetres across and down; it repeats seamlessly. */
  tileWidth?: number;
  tileHeight?: number;
}

export interface GeneratedTextureSpec {
  name: string;
  params: Map<string, string>;
}

/** The generator name and parameters of a "gen:" id; none for any other text. */
export function parseGeneratedTextureId(
  id: string | null | undefined,
): GeneratedTextureSpec | undefined {
  if (!id || !id.startsWith('gen:')) return undefined;
  const rest = id.slice(4);
  const colon = rest.indexOf(':');
  const name = colon < 0 ? rest : rest.slice(0, colon);
  if (name === '') return undefined;
  const params = new Map<string, string>();
  if (colon >= 0) {
    for (const piece of rest.slice(colon + 1).split(',')) {
      const eq = piece.indexOf('=');
      if (eq > 0) params.set(piece.slice(0, eq).trim(), piece.slice(eq + 1).trim());
    }
  }
  return { name, params };
}

export function generatorId(
  name: string,
  pairs: readonly (readonly [string, string | number])[] = [],
): string {
  if (pairs.length === 0) return 'gen:' + name;
  return 'gen:' + name + ':' + pairs.map(([k, v]) => k + '=' + String(v)).join(',');
}

// ---- random numbers and noise ----

export { seededRandom };

const mix = (seed: number, constant: number) => (seed ^ constant) >>> 0;

export type Noise = (x: number, y: number) => number;

/** Bilinear value noise of period 1 over an n x n lattice, smoothstep-weighted; values in [0, 1). */
export function valueNoise(random: () => number, n: number): Noise {
  const lattice = new Float64Array(n * n);
  for (let i = 0; i < n * n; i++) lattice[i] = random();
  return (x, y) => {
    const gx = x * n;
    const gy = y * n;
    const fx0 = Math.floor(gx);
    const fy0 = Math.floor(gy);
    let tx = gx - fx0;
    let ty = gy - fy0;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const x0 = ((fx0 % n) + n) % n;
    const y0 = ((fy0 % n) + n) % n;
    const x1 = x0 + 1 === n ? 0 : x0 + 1;
    const y1 = y0 + 1 === n ? 0 : y0 + 1;
    const a = lattice[y0 * n + x0];
    const b = lattice[y0 * n + x1];
    const c = lattice[y1 * n + x0];
    const d = lattice[y1 * n + x1];
    const top = a + (b - a) * tx;
    const bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
  };
}

/** Octaves of value noise with the given periods (millimetres over a 1000 mm tile), centred on 0. */
export function fractalNoise(
  random: () => number,
  periods: readonly number[],
  amplitudes: readonly number[],
): Noise {
  const octaves = periods.map((p) => valueNoise(random, Math.max(2, Math.round(1000 / p))));
  return (x, y) => {
    const u = x / 1000;
    const v = y / 1000;
    let s = 0;
    for (let k = 0; k < octaves.length; k++) s += (octaves[k](u, v) - 0.5) * 2 * amplitudes[k];
    return s;
  };
}

// ---- noise a row at a time ----
//
// The generators sample their noises along rows of pixels. Sampled a row at
// a time, the lattice rows of the row's height are found once, the lattice
// cell in x only when it changes, and no sample leaves the loop: the values
// are those of the noises above, worked out in the same steps.

/** Noise at points (xs[i], y) of one row, or at points (xs[i], ys[i]). */
export interface RowNoise {
  /** out[i] = the noise at (xs[i], y) for i < count. */
  row(xs: Float64Array, count: number, y: number, out: Float64Array): void;
  /** out[i] = the noise at (xs[i], ys[i]) for i < count. */
  points(xs: Float64Array, ys: Float64Array, count: number, out: Float64Array): void;
}

/**
 * Where the lattices of the textures a thread draws lie: one after another in
 * one buffer, which the thread's next texture fills again from its start. A
 * texture makes dozens of lattices, a warm-up hundreds (about 10 MB); as
 * arrays of their own they were left to the collector, and a worker that
 * waits after its warm-up kept much of them. A lattice made outside a
 * texture's drawing (a noise kept for longer) is an array of its own.
 */
class LatticeArena {
  private buffer = new Float64Array(0);
  private used = 0;
  /** How many texture drawings are under way in this thread (nested ones go on after the outer one's lattices). */
  private drawing = 0;

  /** Draws a texture with lattices from the buffer; the lattices are not to outlive it. */
  draw<T>(run: () => T): T {
    if (this.drawing === 0) this.used = 0;
    this.drawing++;
    try {
      return run();
    } finally {
      this.drawing--;
    }
  }

  take(length: number): Float64Array {
    if (this.drawing === 0) return new Float64Array(length);
    if (this.used + length > this.buffer.length) {
      // The lattices handed out so far keep the old buffer until the texture is drawn; the new
      // one holds them all the next time.
      this.buffer = new Float64Array(Math.max(2 * this.buffer.length, this.used + length));
      this.used = 0;
    }
    const values = this.buffer.subarray(this.used, this.used + length);
    this.used += length;
    return values;
  }
}
const lattices = new LatticeArena();

/** An n x n lattice of values from the generator, filled row by row. */
function lattice(random: () => number, n: number): Float64Array {
  const values = lattices.take(n * n);
  for (let i = 0; i < n * n; i++) values[i] = random();
  return values;
}

/**
 * One lattice along a row: out[i] = v, or out[i] += (v - 0.5) * 2 * amp when
 * centred, with v the value noise at (xs[i] * scale, y * scale).
 */
function latticeRow(
  values: Float64Array,
  n: number,
  xs: Float64Array,
  count: number,
  y: number,
  out: Float64Array,
  centred: boolean,
  amp: number,
): void {
  const gy = y * n;
  const fy0 = Math.floor(gy);
  let ty = gy - fy0;
  ty = ty * ty * (3 - 2 * ty);
  const y0 = ((fy0 % n) + n) % n;
  const y1 = y0 + 1 === n ? 0 : y0 + 1;
  const r0 = y0 * n,
    r1 = y1 * n;
  let cell = NaN,
    c0 = 0,
    c1 = 0;
  for (let i = 0; i < count; i++) {
    const gx = xs[i] * n;
    const fx0 = Math.floor(gx);
    let tx = gx - fx0;
    tx = tx * tx * (3 - 2 * tx);
    // NaN is never the last cell, so it is worked out like any other
    if (fx0 !== cell) {
      cell = fx0;
      c0 = ((fx0 % n) + n) % n;
      c1 = c0 + 1 === n ? 0 : c0 + 1;
    }
    const a = values[r0 + c0];
    const b = values[r0 + c1];
    const c = values[r1 + c0];
    const d = values[r1 + c1];
    const top = a + (b - a) * tx;
    const bottom = c + (d - c) * tx;
    const v = top + (bottom - top) * ty;
    if (centred) out[i] += (v - 0.5) * 2 * amp;
    else out[i] = v;
  }
}

/** One lattice at points (xs[i], ys[i]), written or added as latticeRow does. */
function latticePoints(
  values: Float64Array,
  n: number,
  xs: Float64Array,
  ys: Float64Array,
  count: number,
  out: Float64Array,
  centred: boolean,
  amp: number,
): void {
  for (let i = 0; i < count; i++) {
    const gx = xs[i] * n;
    const gy = ys[i] * n;
    const fx0 = Math.floor(gx);
    const fy0 = Math.floor(gy);
    let tx = gx - fx0;
    let ty = gy - fy0;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const x0 = ((fx0 % n) + n) % n;
    const y0 = ((fy0 % n) + n) % n;
    const x1 = x0 + 1 === n ? 0 : x0 + 1;
    const y1 = y0 + 1 === n ? 0 : y0 + 1;
    const a = values[y0 * n + x0];
    const b = values[y0 * n + x1];
    const c = values[y1 * n + x0];
    const d = values[y1 * n + x1];
    const top = a + (b - a) * tx;
    const bottom = c + (d - c) * tx;
    const v = top + (bottom - top) * ty;
    if (centred) out[i] += (v - 0.5) * 2 * amp;
    else out[i] = v;
  }
}

/**
 * Where each point of a row falls in a lattice of side n: its two lattice
 * columns and its smoothstep weight, worked out as latticeRow does.
 */
interface Columns {
  c0: Int32Array;
  c1: Int32Array;
  tx: Float64Array;
}

function latticeColumns(xs: Float64Array, count: number, scale: number, n: number): Columns {
  const c0 = new Int32Array(count),
    c1 = new Int32Array(count),
    tx = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const gx = (xs[i] / scale) * n;
    const fx0 = Math.floor(gx);
    let t = gx - fx0;
    t = t * t * (3 - 2 * t);
    const a = ((fx0 % n) + n) % n;
    c0[i] = a;
    c1[i] = a + 1 === n ? 0 : a + 1;
    tx[i] = t;
  }
  return { c0, c1, tx };
}

/** latticeRow with the columns and weights of the row's points looked up. */
function latticeRowAt(
  values: Float64Array,
  n: number,
  cols: Columns,
  count: number,
  y: number,
  out: Float64Array,
  centred: boolean,
  amp: number,
): void {
  const gy = y * n;
  const fy0 = Math.floor(gy);
  let ty = gy - fy0;
  ty = ty * ty * (3 - 2 * ty);
  const y0 = ((fy0 % n) + n) % n;
  const y1 = y0 + 1 === n ? 0 : y0 + 1;
  const r0 = y0 * n,
    r1 = y1 * n;
  const C0 = cols.c0,
    C1 = cols.c1,
    TX = cols.tx;
  // neighbouring points mostly share their cell, whose corners and their
  // differences are then read once
  let cell = -1,
    a = 0,
    ab = 0,
    c = 0,
    cd = 0;
  for (let i = 0; i < count; i++) {
    const c0 = C0[i];
    if (c0 !== cell) {
      cell = c0;
      const c1 = C1[i];
      a = values[r0 + c0];
      ab = values[r0 + c1] - a;
      c = values[r1 + c0];
      cd = values[r1 + c1] - c;
    }
    const tx = TX[i];
    const top = a + ab * tx;
    const bottom = c + cd * tx;
    const v = top + (bottom - top) * ty;
    if (centred) out[i] += (v - 0.5) * 2 * amp;
    else out[i] = v;
  }
}

/**
 * The x coordinates of the last row a noise was asked for. Generators ask
 * for row after row at the same x coordinates: from the second such row on,
 * each lattice's columns and weights are taken from a table made once for
 * them. A row with a NaN never matches the last one; an infinite coordinate
 * gives a NaN weight, and so NaN, as it does without the table.
 */
class RowColumns {
  private xs = new Float64Array(0);
  private count = -1;
  private tables: Columns[] | null = null;
  constructor(
    private readonly scale: number,
    private readonly sizes: readonly number[],
  ) {}

  /** The tables for this row's x coordinates, or null for a row unlike the last. */
  lookup(xs: Float64Array, count: number): Columns[] | null {
    const last = this.xs;
    let same = count === this.count;
    for (let i = 0; same && i < count; i++) same = xs[i] === last[i];
    if (!same) {
      if (last.length < count) this.xs = new Float64Array(count);
      this.xs.set(xs.subarray(0, count));
      this.count = count;
      this.tables = null;
      return null;
    }
    this.tables ??= this.sizes.map((n) => latticeColumns(last, count, this.scale, n));
    return this.tables;
  }
}

// The row noises are classes rather than closures: every texture makes its
// own noises, and a call through a closure made for the texture before is
// compiled for that closure, so each new texture would throw the compiled
// drawing code away once more in every thread that draws.

class ValueRows implements RowNoise {
  private readonly values: Float64Array;
  private readonly columns: RowColumns;
  constructor(
    random: () => number,
    private readonly n: number,
  ) {
    this.values = lattice(random, n);
    this.columns = new RowColumns(1, [n]);
  }
  row(xs: Float64Array, count: number, y: number, out: Float64Array): void {
    const t = this.columns.lookup(xs, count);
    if (t) latticeRowAt(this.values, this.n, t[0], count, y, out, false, 0);
    else latticeRow(this.values, this.n, xs, count, y, out, false, 0);
  }
  points(xs: Float64Array, ys: Float64Array, count: number, out: Float64Array): void {
    latticePoints(this.values, this.n, xs, ys, count, out, false, 0);
  }
}

class FractalRows implements RowNoise {
  private readonly sizes: number[];
  private readonly values: Float64Array[];
  private readonly columns: RowColumns;
  private us = new Float64Array(0);
  private vs = new Float64Array(0);
  constructor(
    random: () => number,
    periods: readonly number[],
    private readonly amplitudes: readonly number[],
  ) {
    this.sizes = periods.map((p) => Math.max(2, Math.round(1000 / p)));
    this.values = this.sizes.map((n) => lattice(random, n));
    this.columns = new RowColumns(1000, this.sizes);
  }
  private scaled(xs: Float64Array, count: number): Float64Array {
    if (this.us.length < count) this.us = new Float64Array(count);
    const us = this.us;
    for (let i = 0; i < count; i++) us[i] = xs[i] / 1000;
    return us;
  }
  row(xs: Float64Array, count: number, y: number, out: Float64Array): void {
    const { sizes, values, amplitudes } = this;
    const v = y / 1000;
    const t = this.columns.lookup(xs, count);
    out.fill(0, 0, count);
    if (t) {
      for (let k = 0; k < sizes.length; k++)
        latticeRowAt(values[k], sizes[k], t[k], count, v, out, true, amplitudes[k]);
      return;
    }
    const u = this.scaled(xs, count);
    for (let k = 0; k < sizes.length; k++)
      latticeRow(values[k], sizes[k], u, count, v, out, true, amplitudes[k]);
  }
  points(xs: Float64Array, ys: Float64Array, count: number, out: Float64Array): void {
    const { sizes, values, amplitudes } = this;
    const u = this.scaled(xs, count);
    if (this.vs.length < count) this.vs = new Float64Array(count);
    const vs = this.vs;
    for (let i = 0; i < count; i++) vs[i] = ys[i] / 1000;
    out.fill(0, 0, count);
    for (let k = 0; k < sizes.length; k++)
      latticePoints(values[k], sizes[k], u, vs, count, out, true, amplitudes[k]);
  }
}

/** valueNoise, a row at a time. */
export function valueNoiseRows(random: () => number, n: number): RowNoise {
  return new ValueRows(random, n);
}

/** fractalNoise, a row at a time: the octaves are summed pixel by pixel in their order. */
export function fractalNoiseRows(
  random: () => number,
  periods: readonly number[],
  amplitudes: readonly number[],
): RowNoise {
  return new FractalRows(random, periods, amplitudes);
}

/** Row buffers of a generator, grown to the widest row asked for. */
class Rows {
  private readonly buffers = new Map<string, Float64Array>();
  get(name: string, count: number): Float64Array {
    let b = this.buffers.get(name);
    if (!b || b.length < count) {
      b = new Float64Array(Math.max(count, 16));
      this.buffers.set(name, b);
    }
    return b;
  }
}

export interface CourseUnit {
  x: number;
  y: number;
  width: number;
  shade: number;
  variant: number;
  noiseX: number;
  noiseY: number;
}
export interface CoursePattern {
  lengths: readonly number[];
  offset: number;
}

/** Units laid in rows: each row's pattern gives the unit lengths (cycling) and the row's offset. */
export function layoutCourses(
  rows: number,
  rowHeight: number,
  gap: number,
  width: number,
  pattern: (row: number) => CoursePattern,
  random: () => number,
): CourseUnit[] {
  const units: CourseUnit[] = [];
  for (let r = 0; r < rows; r++) {
    const { lengths, offset } = pattern(r);
    let x = offset;
    for (const l of lengths) x -= l + gap;
    for (let k = 0; x < width; k++) {
      const w = lengths[k % lengths.length];
      units.push({
        x,
        y: r * rowHeight,
        width: w,
        shade: (random() - 0.5) * 2,
        variant: random(),
        noiseX: random() * 1000,
        noiseY: random() * 1000,
      });
      x += w + gap;
    }
  }
  return units;
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** Square RGB samples (512 x 512 unless a benchmark asks otherwise) over a tile of the given size in millimetres. */
export class TextureCanvas {
  readonly samples: Uint8Array;
  readonly sx: number;
  readonly sy: number;
  constructor(
    readonly tileWidth: number,
    readonly tileHeight: number,
    readonly size = TEXTURE_SIZE,
  ) {
    this.samples = new Uint8Array(size * size * 3);
    this.sx = size / tileWidth;
    this.sy = size / tileHeight;
  }
  /** Rows outside the image are ignored; columns wrap round. */
  set(x: number, y: number, r: number, g: number, b: number): void {
    const n = this.size;
    if (y < 0 || y >= n) return;
    const px = ((x % n) + n) % n;
    const i = (y * n + px) * 3;
    const s = this.samples;
    s[i] = (r <= 0 ? 0 : r >= 1 ? 1 : r) * 255;
    s[i + 1] = (g <= 0 ? 0 : g >= 1 ? 1 : g) * 255;
    s[i + 2] = (b <= 0 ? 0 : b >= 1 ? 1 : b) * 255;
  }
  fill(c: Rgb): void {
    for (let y = 0; y < this.size; y++)
      for (let x = 0; x < this.size; x++) this.set(x, y, c.r, c.g, c.b);
  }
  image(): GeneratedImage {
    return {
      width: this.size,
      height: this.size,
      channels: 3,
      samples: this.samples,
      tileWidth: this.tileWidth,
      tileHeight: this.tileHeight,
    };
  }
}

const smoothstep = (e0: number, e1: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

// ---- parameters ----

const HEX6 = /^[0-9a-fA-F]{6}$/;

export interface ParamReader {
  color(key: string, fallback: string): Rgb;
  number(key: string, fallback: number): number;
  share(key: string, fallback: number): number;
  choice<T extends string>(key: string, options: readonly T[], fallback: T): T;
  seed(fallback: number): number;
}

function hexRgb(text: string): Rgb {
  const n = parseInt(text, 16);
  return { r: ((n >> 16) & 255) / 255, g: ((n >> 8) & 255) / 255, b: (n & 255) / 255 };
}

export function paramReader(params: ReadonlyMap<string, string>): ParamReader {
  const num = (key: string, fallback: number) => {
    const t = params.get(key);
    if (t === undefined || t.trim() === '') return fallback;
    const v = Number(t);
    return Number.isFinite(v) ? v : fallback;
  };
  return {
    color: (key, fallback) => {
      const t = params.get(key);
      return hexRgb(t !== undefined && HEX6.test(t) ? t : fallback);
    },
    number: num,
    share: (key, fallback) => clamp01(num(key, fallback)),
    choice: (key, options, fallback) => {
      const t = params.get(key);
      return t !== undefined && (options as readonly string[]).includes(t)
        ? (t as (typeof options)[number])
        : fallback;
    },
    seed: (fallback) => {
      const t = params.get('seed');
      if (t === undefined || !/^\s*[+-]?\d+\s*$/.test(t)) return fallback;
      return parseInt(t, 10) >>> 0;
    },
  };
}

// ---- brick ----

const BONDS = ['stretcher', 'block', 'cross', 'flemish'] as const;
const BOND_TABLE: Record<
  (typeof BONDS)[number],
  { module: number; across: number; rows: number; patterns: CoursePattern[] }
> = {
  stretcher: {
    module: 252,
    across: 4,
    rows: 12,
    patterns: [
      { lengths: [240], offset: 0 },
      { lengths: [240], offset: 126 },
    ],
  },
  block: {
    module: 252,
    across: 4,
    rows: 12,
    patterns: [
      { lengths: [240], offset: 0 },
      { lengths: [114, 114], offset: 63 },
    ],
  },
  cross: {
    module: 252,
    across: 4,
    rows: 12,
    patterns: [
      { lengths: [240], offset: 0 },
      { lengths: [114, 114], offset: 63 },
      { lengths: [240], offset: 126 },
      { lengths: [114, 114], offset: 63 },
    ],
  },
  flemish: {
    module: 378,
    across: 3,
    rows: 14,
    patterns: [
      { lengths: [240, 114], offset: 0 },
      { lengths: [240, 114], offset: 189 },
    ],
  },
};
const AGES = ['new', 'old'] as const;
const AGE_TABLE = {
  new: { shade: 0.063, darkChance: 0.04, darkAmount: 0.1, grime: 0, edgeWear: 0, mortarFactor: 1 },
  old: {
    shade: 0.118,
    darkChance: 0.13,
    darkAmount: 0.165,
    grime: 0.18,
    edgeWear: 4,
    mortarFactor: 0.76,
  },
};

interface Rect {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}
const rectOf = (c: TextureCanvas, x: number, y: number, w: number, h: number): Rect => ({
  x0: Math.round(x * c.sx),
  x1: Math.round((x + w) * c.sx),
  y0: Math.round(y * c.sy),
  y1: Math.round((y + h) * c.sy),
});
const edgeDistance = (r: Rect, px: number, py: number) =>
  Math.min(px - r.x0, r.x1 - 1 - px, py - r.y0, r.y1 - 1 - py);

function drawBrick(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const bond = BOND_TABLE[p.choice('bond', BONDS, 'stretcher')];
  const age = AGE_TABLE[p.choice('age', AGES, 'new')];
  const brick = p.color('brick', '964A37');
  const mortar = p.color('mortar', 'C9C5BB');
  const seed = p.seed(10099713);
  const width = bond.across * bond.module;
  const height = bond.rows * 83;
  const c = new TextureCanvas(width, height, S);
  const units = layoutCourses(
    bond.rows,
    83,
    12,
    width,
    (r) => bond.patterns[r % bond.patterns.length],
    seededRandom(seed),
  );
  const A = fractalNoiseRows(seededRandom(mix(seed, 1542469173)), [60, 18, 6], [0.45, 0.32, 0.23]);
  const B = fractalNoiseRows(seededRandom(mix(seed, 668265263)), [90, 20, 7], [0.5, 0.3, 0.2]);
  const C = valueNoiseRows(seededRandom(mix(seed, 495397697)), 7);
  const D = fractalNoiseRows(seededRandom(mix(seed, 2654435769)), [40, 9], [0.6, 0.4]);
  const rows = new Rows();
  const xs = rows.get('x', S),
    nb = rows.get('B', S);
  for (let px = 0; px < S; px++) xs[px] = px / c.sx;
  for (let py = 0; py < S; py++) {
    B.row(xs, S, py / c.sy, nb);
    for (let px = 0; px < S; px++) {
      const n = nb[px] * 0.06;
      c.set(
        px,
        py,
        mortar.r * age.mortarFactor + n,
        mortar.g * age.mortarFactor + n,
        mortar.b * age.mortarFactor + n,
      );
    }
  }
  const band = Math.max(1.5, 2.5 * c.sy);
  for (const u of units) {
    const s = age.shade * u.shade - (u.variant < age.darkChance ? age.darkAmount : 0);
    const br = brick.r + s;
    const bg = brick.g + 0.9 * s;
    const bb = brick.b + 0.8 * s;
    const r = rectOf(c, u.x, u.y, u.width, 71);
    const w = r.x1 - r.x0;
    const us = rows.get('u', w),
      cs = rows.get('c', w),
      na = rows.get('A', w),
      nc = rows.get('C', w),
      nd = rows.get('D', w);
    for (let px = r.x0; px < r.x1; px++) {
      us[px - r.x0] = u.noiseX + (px - r.x0) / c.sx;
      cs[px - r.x0] = px / S;
    }
    for (let py = r.y0; py < r.y1; py++) {
      const vv = u.noiseY + (py - r.y0) / c.sy;
      A.row(us, w, vv, na);
      C.row(cs, w, (py / S) * 0.3, nc);
      if (age.edgeWear > 0) D.row(us, w, vv, nd);
      for (let px = r.x0; px < r.x1; px++) {
        const j = px - r.x0;
        if (age.edgeWear > 0) {
          const wear = (nd[j] * 0.5 + 0.5) * age.edgeWear;
          const mmX = Math.min(px - r.x0, r.x1 - 1 - px) / c.sx;
          const mmY = Math.min(py - r.y0, r.y1 - 1 - py) / c.sy;
          if (Math.min(mmX, mmY) < wear) continue;
        }
        const n = na[j] * 0.067;
        const e = edgeDistance(r, px, py);
        const f = e < band ? 1 - 0.09 * (1 - e / band) : 1;
        const g = Math.max(0, nc[j] - 0.45) * age.grime;
        c.set(px, py, (br + n) * f - g, (bg + n) * f - 0.95 * g, (bb + n) * f - 0.9 * g);
      }
    }
  }
  return c.image();
}

// ---- roof ----

const ROOF_KINDS = ['plain', 'pantile', 'slate'] as const;
const ROOF_TABLE = {
  plain: { tileWidth: 180, course: 155, across: 6, courses: 7, tail: 0.5, shade: 0.067 },
  pantile: { tileWidth: 300, course: 335, across: 4, courses: 3, tail: 0, shade: 0.031 },
  slate: { tileWidth: 300, course: 250, across: 4, courses: 4, tail: 0, shade: 0.059 },
};

function drawRoof(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const kind = p.choice('kind', ROOF_KINDS, 'plain');
  const t = ROOF_TABLE[kind];
  const colour = p.color('colour', '9C4F3A');
  const seed = p.seed(4256163);
  const width = t.across * t.tileWidth;
  const height = t.courses * t.course;
  const c = new TextureCanvas(width, height, S);
  const units = layoutCourses(
    t.courses,
    t.course,
    0,
    width,
    (r) => ({ lengths: [t.tileWidth], offset: ((r % 2) * t.tileWidth) / 2 }),
    seededRandom(seed),
  );
  const A = fractalNoiseRows(seededRandom(mix(seed, 986173851)), [40, 12, 5], [0.45, 0.33, 0.22]);
  const C = valueNoiseRows(seededRandom(mix(seed, 2007642565)), 6);
  const rows = new Rows();
  c.fill({ r: colour.r * 0.34, g: colour.g * 0.34, b: colour.b * 0.34 });
  const k = (t.tail * t.tileWidth) / 2;
  const l = Math.round(t.course * c.sy);
  const drawUnit = (u: CourseUnit, dy: number) => {
    const r = rectOf(c, u.x, u.y + dy, u.width, t.course + k);
    const H = r.y1 - r.y0;
    const T = H - l;
    const count = r.x1 - r.x0;
    const us = rows.get('u', count),
      cs = rows.get('c', count),
      na = rows.get('A', count),
      nc = rows.get('C', count);
    for (let px = r.x0; px < r.x1; px++) {
      us[px - r.x0] = u.noiseX + (px - r.x0) / c.sx;
      cs[px - r.x0] = px / S;
    }
    for (let py = r.y0; py < r.y1; py++) {
      if (py < 0 || py >= S) continue;
      const z = py - r.y0;
      const y = z / H;
      A.row(us, count, u.noiseY + (py - r.y0) / c.sy, na);
      C.row(cs, count, (py / S) * 0.5, nc);
      for (let px = r.x0; px < r.x1; px++) {
        const w = (px - r.x0) / (r.x1 - r.x0);
        if (T > 0 && z >= l && z - l > T * Math.sqrt(Math.max(0, 1 - (2 * Math.abs(w - 0.5)) ** 2)))
          continue;
        const n = na[px - r.x0] * 0.047 + u.shade * t.shade;
        let f = 1;
        if (kind === 'pantile') {
          f =
            (w < 0.66
              ? 0.97 + 0.05 * Math.sin((w / 0.66) * Math.PI)
              : 0.95 + 0.22 * Math.sin(((w - 0.66) / 0.34) * Math.PI)) *
            (1 - 0.15 * Math.exp(-(((w - 0.66) / 0.035) ** 2)));
        }
        if (y < 0.07) f *= 1 - 0.2 * (1 - y / 0.07);
        if (Math.min(w, 1 - w) < 0.03) f *= 0.9;
        const m = Math.max(0, nc[px - r.x0] - 0.55) * (1 - y) * 0.55;
        c.set(
          px,
          py,
          (colour.r + n) * f * (1 - m),
          (colour.g + n) * f * (1 - 0.72 * m),
          (colour.b + n) * f * (1 - 0.88 * m),
        );
      }
    }
  };
  for (let i = units.length - 1; i >= 0; i--) drawUnit(units[i], 0);
  const lastRow = (t.courses - 1) * t.course;
  for (const u of units) if (u.y === lastRow) drawUnit(u, -height);
  return c.image();
}

// ---- rust and patina ----

const AMOUNTS = ['light', 'medium', 'heavy'] as const;
const AMOUNT_TABLE = {
  light: { threshold: 0.62, width: 0.16, streak: 0.05, pits: 0 },
  medium: { threshold: 0.46, width: 0.1, streak: 0.1, pits: 0.06 },
  heavy: { threshold: 0.3, width: 0.06, streak: 0.16, pits: 0.13 },
};

function drawCorrosion(
  params: ReadonlyMap<string, string>,
  patina: boolean,
  S = TEXTURE_SIZE,
): GeneratedImage {
  const p = paramReader(params);
  const a = AMOUNT_TABLE[p.choice('amount', AMOUNTS, 'medium')];
  const metal = p.color('metal', patina ? 'B87333' : '6E6A63');
  const rust = p.color(patina ? 'verdigris' : 'rust', patina ? '63B79E' : '9A5A32');
  const dk = patina ? 0.72 : 0.45;
  const dark = { r: rust.r * dk, g: rust.g * dk, b: rust.b * dk };
  const seed = p.seed(patina ? 3910012 : 8141329);
  const c = new TextureCanvas(1000, 1000, S);
  const A = fractalNoiseRows(
    seededRandom(mix(seed, 5350391)),
    [200, 80, 32, 12],
    [0.32, 0.28, 0.24, 0.16],
  );
  const E = fractalNoiseRows(seededRandom(mix(seed, 3107609)), [70, 22, 8], [0.45, 0.33, 0.22]);
  const F = valueNoiseRows(seededRandom(mix(seed, 7848421)), 96);
  const G = fractalNoiseRows(seededRandom(mix(seed, 10300433)), [300, 60], [0.6, 0.4]);
  const rows = new Rows();
  const xs = rows.get('x', S),
    fs = rows.get('f', S);
  for (let px = 0; px < S; px++) {
    xs[px] = (px / S) * 1000;
    fs[px] = px / S;
  }
  const na = rows.get('A', S),
    above = [1, 2, 3].map((i) => rows.get('A' + i, S)),
    ne = rows.get('E', S),
    nf = rows.get('F', S),
    ng = rows.get('G', S);
  for (let py = 0; py < S; py++) {
    const y = (py / S) * 1000;
    A.row(xs, S, y, na);
    for (let i = 1; i <= 3; i++) A.row(xs, S, y - (a.streak * 1000 * i) / 3, above[i - 1]);
    E.row(xs, S, y, ne);
    G.row(xs, S, y, ng);
    if (a.pits > 0) F.row(fs, S, py / S, nf);
    for (let px = 0; px < S; px++) {
      const av = na[px] * 0.5 + 0.5;
      let m = -Infinity;
      for (let i = 1; i <= 3; i++) m = Math.max(m, above[i - 1][px] * 0.5 + 0.5 - 0.06 * i);
      const cover = Math.max(
        smoothstep(a.threshold, a.threshold + a.width, av),
        0.55 * smoothstep(a.threshold, a.threshold + a.width, m),
      );
      const g = 1 + 0.1 * ng[px];
      const d = clamp01(2 * (cover - 0.5));
      const tr = rust.r + (dark.r - rust.r) * d;
      const tg = rust.g + (dark.g - rust.g) * d;
      const tb = rust.b + (dark.b - rust.b) * d;
      let f = 1 + 0.2 * ne[px] * cover;
      if (a.pits > 0 && cover > 0.6) f *= 1 - 3 * a.pits * smoothstep(0.72, 0.9, nf[px]);
      c.set(
        px,
        py,
        (metal.r * g + (tr - metal.r * g) * cover) * f,
        (metal.g * g + (tg - metal.g * g) * cover) * f,
        (metal.b * g + (tb - metal.b * g) * cover) * f,
      );
    }
  }
  return c.image();
}

// ---- stone ----

const STONE_KINDS = ['ashlar', 'granite', 'sandstone', 'setts', 'marble'] as const;
const LAID_TABLE = {
  ashlar: { length: 600, height: 300, joint: 15, across: 2, rows: 4, band: 8, shade: 0.09 },
  setts: { length: 100, height: 100, joint: 15, across: 10, rows: 10, band: 6, shade: 0.16 },
};

function drawStone(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const kind = p.choice('kind', STONE_KINDS, 'ashlar');
  const stone = p.color('stone', 'A8A296');
  const seed = p.seed(6106000);
  if (kind === 'ashlar' || kind === 'setts') {
    const t = LAID_TABLE[kind];
    const width = t.across * (t.length + t.joint);
    const height = t.rows * (t.height + t.joint);
    const c = new TextureCanvas(width, height, S);
    const units = layoutCourses(
      t.rows,
      t.height + t.joint,
      t.joint,
      width,
      (r) => ({ lengths: [t.length], offset: ((r % 2) * (t.length + t.joint)) / 2 }),
      seededRandom(seed),
    );
    const A = fractalNoiseRows(seededRandom(mix(seed, 4135335)), [70, 26, 9], [0.36, 0.34, 0.3]);
    const F = fractalNoiseRows(seededRandom(mix(seed, 6407379)), [80, 25], [0.6, 0.4]);
    const G = fractalNoiseRows(seededRandom(mix(seed, 1618670)), [40, 14], [0.6, 0.4]);
    const rows = new Rows();
    const xs = rows.get('x', S),
      nf = rows.get('F', S);
    for (let px = 0; px < S; px++) xs[px] = px / c.sx;
    for (let py = 0; py < S; py++) {
      F.row(xs, S, py / c.sy, nf);
      for (let px = 0; px < S; px++) {
        const f = 0.72 * (1 + 0.08 * nf[px]);
        c.set(px, py, stone.r * f, stone.g * f, stone.b * f);
      }
    }
    const b = Math.max(1.5, t.band * c.sy);
    for (const u of units) {
      const k = 1 + u.shade * t.shade;
      const r = rectOf(c, u.x, u.y, u.width, t.height);
      const w = r.x1 - r.x0;
      const us = rows.get('u', w),
        gs = rows.get('g', w),
        na = rows.get('A', w),
        ng = rows.get('G', w);
      for (let px = r.x0; px < r.x1; px++) {
        const uu = u.noiseX + (px - r.x0) / c.sx;
        us[px - r.x0] = uu;
        gs[px - r.x0] = 0.2 * uu;
      }
      for (let py = r.y0; py < r.y1; py++) {
        const vv = u.noiseY + (py - r.y0) / c.sy;
        A.row(us, w, vv, na);
        G.row(gs, w, 2.6 * vv, ng);
        for (let px = r.x0; px < r.x1; px++) {
          const e = edgeDistance(r, px, py);
          const f =
            (e < b ? 1 - 0.14 * (1 - e / b) : 1) *
            (1 + 0.17 * na[px - r.x0] + 0.05 * ng[px - r.x0]) *
            k;
          c.set(px, py, stone.r * f, stone.g * f, stone.b * f);
        }
      }
    }
    return c.image();
  }
  const c = new TextureCanvas(400, 400, S);
  const A = fractalNoiseRows(seededRandom(mix(seed, 2799487)), [160, 55, 18], [0.34, 0.33, 0.33]);
  const H = valueNoiseRows(seededRandom(mix(seed, 6197698)), 90);
  const K = valueNoiseRows(seededRandom(mix(seed, 11747709)), 70);
  const W = fractalNoiseRows(seededRandom(mix(seed, 1897891)), [420, 150], [0.6, 0.4]);
  const rows = new Rows();
  const xs = rows.get('x', S),
    x5 = rows.get('x5', S),
    xq = rows.get('xq', S),
    hs = rows.get('h', S);
  for (let px = 0; px < S; px++) {
    const x = (px / S) * 400;
    xs[px] = x;
    x5[px] = x + 5000;
    xq[px] = 0.25 * x;
    hs[px] = px / S;
  }
  const na = rows.get('A', S),
    nq = rows.get('Aq', S),
    w1 = rows.get('W1', S),
    w2 = rows.get('W2', S),
    dx = rows.get('dx', S),
    dy = rows.get('dy', S),
    nh = rows.get('H', S),
    nk = rows.get('K', S);
  for (let py = 0; py < S; py++) {
    const y = (py / S) * 400;
    A.row(xs, S, y, na);
    if (kind === 'marble') {
      // the veins: A where W displaces each point
      W.row(xs, S, y, w1);
      W.row(x5, S, y - 5000, w2);
      for (let px = 0; px < S; px++) {
        dx[px] = xs[px] + 260 * w1[px];
        dy[px] = y + 260 * w2[px];
      }
      A.points(dx, dy, S, nq);
    } else if (kind === 'granite') {
      H.row(hs, S, py / S, nh);
      K.row(hs, S, py / S, nk);
    } else A.row(xq, S, 3.5 * y, nq);
    for (let px = 0; px < S; px++) {
      let f: number;
      if (kind === 'marble') {
        f = 1 - 0.26 * Math.max(0, 1 - 5.5 * Math.abs(nq[px])) + 0.02 * na[px];
      } else if (kind === 'granite') {
        f =
          1 +
          0.05 * na[px] +
          1.15 * 1.6 * Math.max(0, nh[px] - 0.55) -
          0.75 * 1.8 * Math.max(0, nk[px] - 0.6);
      } else {
        f = 1 + 0.1 * nq[px] + 0.05 * na[px];
      }
      c.set(px, py, stone.r * f, stone.g * f, stone.b * f);
    }
  }
  return c.image();
}

// ---- corrugated ----

const PROFILES = ['sine', 'box'] as const;
const PROFILE_TABLE = {
  sine: { pitch: 76, across: 8, length: 760 },
  box: { pitch: 177, across: 4, length: 900 },
};

function drawCorrugated(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const profile = p.choice('profile', PROFILES, 'sine');
  const t = PROFILE_TABLE[profile];
  const sheet = p.color('sheet', '8B8D8A');
  const weathering = p.share('weathering', 0.5);
  const seed = p.seed(7000601);
  const width = t.across * t.pitch;
  const c = new TextureCanvas(width, t.length, S);
  const A = fractalNoiseRows(seededRandom(mix(seed, 2923329)), [180, 60, 20], [0.4, 0.35, 0.25]);
  const R = valueNoiseRows(seededRandom(mix(seed, 8516525)), 24);
  const rows = new Rows();
  const xs = rows.get('x', S),
    rs = rows.get('r', S),
    na = rows.get('A', S),
    nr = rows.get('R', S);
  for (let px = 0; px < S; px++) {
    xs[px] = px / c.sx;
    rs[px] = xs[px] / width;
  }
  for (let py = 0; py < S; py++) {
    const y = py / c.sy;
    A.row(xs, S, y, na);
    if (weathering > 0) R.row(rs, S, (0.2 * y) / t.length, nr);
    for (let px = 0; px < S; px++) {
      const x = xs[px];
      const k = (x % t.pitch) / t.pitch;
      let h: number;
      if (profile === 'sine') h = 0.5 - 0.5 * Math.cos(2 * Math.PI * k);
      else if (k < 0.42) h = 0.18;
      else if (k < 0.5) h = 0.18 + ((k - 0.42) / 0.08) * 0.82;
      else if (k < 0.86) h = 1;
      else h = 1 - (k - 0.86) / 0.14;
      let f = 0.72 + 0.42 * h;
      if (weathering > 0) f *= 1 - Math.max(0, nr[px] - 0.38) * weathering * (1 - 0.7 * h);
      const ys = y / t.length;
      if (ys < 0.035) f *= 1 - 0.22 * (1 - ys / 0.035);
      f *= 1 + 0.05 * na[px];
      c.set(px, py, sheet.r * f, sheet.g * f, sheet.b * f);
    }
  }
  return c.image();
}

// ---- surface ----

const SURFACE_KINDS = ['concrete', 'precast', 'asphalt', 'sand', 'earth', 'felt'] as const;
type Lines = 'boards' | 'panels' | 'rolls' | 'none';
const SURFACE_TABLE: Record<
  (typeof SURFACE_KINDS)[number],
  {
    tile: number;
    periods: number[];
    amps: number[];
    amount: number;
    lattice: number;
    grain: number;
    lines: Lines;
    spacing: number;
  }
> = {
  concrete: {
    tile: 1000,
    periods: [180, 60, 20],
    amps: [0.4, 0.34, 0.26],
    amount: 0.055,
    lattice: 130,
    grain: 0.05,
    lines: 'boards',
    spacing: 150,
  },
  precast: {
    tile: 1000,
    periods: [160, 55, 18],
    amps: [0.4, 0.34, 0.26],
    amount: 0.04,
    lattice: 130,
    grain: 0.04,
    lines: 'panels',
    spacing: 1000,
  },
  asphalt: {
    tile: 500,
    periods: [90, 30, 10],
    amps: [0.3, 0.34, 0.36],
    amount: 0.07,
    lattice: 170,
    grain: 0.11,
    lines: 'none',
    spacing: 0,
  },
  sand: {
    tile: 400,
    periods: [70, 24, 8],
    amps: [0.34, 0.33, 0.33],
    amount: 0.05,
    lattice: 190,
    grain: 0.05,
    lines: 'none',
    spacing: 0,
  },
  earth: {
    tile: 800,
    periods: [150, 50, 16],
    amps: [0.42, 0.33, 0.25],
    amount: 0.13,
    lattice: 110,
    grain: 0.09,
    lines: 'none',
    spacing: 0,
  },
  felt: {
    tile: 1000,
    periods: [60, 20, 7],
    amps: [0.3, 0.34, 0.36],
    amount: 0.05,
    lattice: 200,
    grain: 0.13,
    lines: 'rolls',
    spacing: 1000,
  },
};

function lineStrength(t: number, spacing: number, width: number): number {
  const m = ((t % spacing) + spacing) % spacing;
  return Math.max(0, 1 - (spacing / 2 - Math.abs(m - spacing / 2)) / width);
}

function drawSurface(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const t = SURFACE_TABLE[p.choice('kind', SURFACE_KINDS, 'concrete')];
  const colour = p.color('colour', '999999');
  const wear = p.share('wear', 0);
  const seed = p.seed(2210021);
  const c = new TextureCanvas(t.tile, t.tile, S);
  const A = fractalNoiseRows(seededRandom(mix(seed, 5188273)), t.periods, t.amps);
  const R = valueNoiseRows(seededRandom(mix(seed, 8264131)), t.lattice);
  const E = fractalNoiseRows(seededRandom(mix(seed, 10671231)), [300, 90], [0.6, 0.4]);
  const rows = new Rows();
  const xs = rows.get('x', S),
    rs = rows.get('r', S),
    na = rows.get('A', S),
    nr = rows.get('R', S),
    ne = rows.get('E', S);
  for (let px = 0; px < S; px++) {
    xs[px] = px / c.sx;
    rs[px] = px / S;
  }
  for (let py = 0; py < S; py++) {
    const y = py / c.sy;
    A.row(xs, S, y, na);
    R.row(rs, S, py / S, nr);
    if (wear > 0) E.row(xs, S, y, ne);
    for (let px = 0; px < S; px++) {
      const x = xs[px];
      let f = 1 + na[px] * t.amount + (nr[px] - 0.5) * 2 * t.grain;
      const line =
        t.lines === 'boards'
          ? lineStrength(y, t.spacing, 5)
          : t.lines === 'panels'
            ? Math.max(lineStrength(x, t.spacing, 8), lineStrength(y, t.spacing, 8))
            : t.lines === 'rolls'
              ? lineStrength(y, t.spacing, 14)
              : 0;
      f *= 1 - line * (0.14 + 0.16 * wear);
      if (wear > 0) f *= 1 - Math.max(0, ne[px] - 0.15) * wear * 0.22;
      c.set(px, py, colour.r * f, colour.g * f, colour.b * f);
    }
  }
  return c.image();
}

// ---- wood ----

function drawWood(params: ReadonlyMap<string, string>, S = TEXTURE_SIZE): GeneratedImage {
  const p = paramReader(params);
  const wood = p.color('wood', 'B39966');
  const board = p.number('board', 150);
  const grain = p.share('grain', 1);
  const knots = p.share('knots', 0.35);
  const seed = p.seed(5143827);
  const pitch = board + 4;
  const tile = 6 * pitch;
  const c = new TextureCanvas(tile, tile, S);
  const A = fractalNoiseRows(seededRandom(mix(seed, 7090607)), [90, 30, 10], [0.4, 0.34, 0.26]);
  const L = fractalNoiseRows(seededRandom(mix(seed, 1960391)), [140, 45], [0.6, 0.4]);
  const M = valueNoiseRows(seededRandom(mix(seed, 9676075)), 7);
  const rows = new Rows();
  const hs = rows.get('h', S),
    xa = rows.get('xa', S),
    xl = rows.get('xl', S),
    xm = rows.get('xm', S),
    na = rows.get('A', S),
    nl = rows.get('L', S),
    nm = rows.get('M', S);
  for (let px = 0; px < S; px++) {
    hs[px] = px / c.sx;
    xm[px] = hs[px] / tile;
  }
  const stream = seededRandom(mix(seed, 2871648));
  c.fill({ r: wood.r * 0.42, g: wood.g * 0.42, b: wood.b * 0.42 });
  const b = Math.max(1, 3 * c.sy);
  for (let n = 0; n < 6; n++) {
    const tint = 1 + (stream() - 0.5) * 0.16;
    const oy = stream() * 1000;
    const ox = stream() * 1000;
    const knot = stream() < knots;
    const k = stream() * tile;
    const top = Math.round(n * pitch * c.sy);
    const bottom = Math.round((n * pitch + board) * c.sy);
    for (let px = 0; px < S; px++) {
      xa[px] = ox + 0.18 * hs[px];
      xl[px] = ox + 0.1 * hs[px];
    }
    for (let py = top; py < bottom; py++) {
      const across = py / c.sy - n * pitch;
      const e = Math.min(py - top, bottom - 1 - py);
      A.row(xa, S, oy + 5.5 * across, na);
      L.row(xl, S, oy + 3.2 * across, nl);
      M.row(xm, S, py / S, nm);
      for (let px = 0; px < S; px++) {
        const h = hs[px];
        const g = na[px];
        const l = 1 - 3.2 * Math.abs(nl[px]);
        let f = 1 + (0.55 * g - 0.5 * Math.max(0, l)) * grain;
        if (knot) {
          const r = Math.sqrt((h - k) ** 2 + 1.8 * (across - board / 2) ** 2) / 34;
          if (r < 1) f *= 1 - (1 - r) * 0.45;
        }
        if (e < b) f *= 1 - 0.12 * (1 - e / b);
        f *= 1 + (nm[px] - 0.5) * 0.06;
        c.set(px, py, wood.r * tint * f, wood.g * tint * f, wood.b * tint * f);
      }
    }
  }
  return c.image();
}

// ---- registry ----

/** Draws a texture; the side is 512 except in benchmarks. */
export type TextureDraw = (
  params: ReadonlyMap<string, string>,
  size?: number,
) => GeneratedImage | undefined;

interface Registered {
  draw: TextureDraw;
  presets: string[];
}
const generators = new Map<string, Registered>();
const schemas = new Map<string, ConfigKeyDef[]>();

export function registerTextureGenerator(
  name: string,
  draw: TextureDraw,
  presets: readonly string[] = [],
): void {
  generators.set(name, { draw, presets: presets.slice() });
}
export function generatorPresets(): string[] {
  return [...generators.values()].flatMap((g) => g.presets);
}
export function textureGeneratorSchema(name: string): readonly ConfigKeyDef[] | undefined {
  return schemas.get(name);
}

/** Draws the texture of a generated id; none for an invalid id, an unknown generator or an empty result. */
export function drawGeneratedTextureNow(
  id: string,
  size = TEXTURE_SIZE,
): GeneratedImage | undefined {
  const spec = parseGeneratedTextureId(id);
  if (!spec) return undefined;
  const g = generators.get(spec.name);
  return g ? lattices.draw(() => g.draw(spec.params, size)) : undefined;
}
export function hasTextureGenerator(name: string): boolean {
  return generators.has(name);
}

/**
 * Draws every preset of every generator once at a small side, and drops the
 * images: a thread that has run the generators compiles them for the real
 * textures much sooner than one that meets them for the first time there
 * (a texture worker does this while it waits for its first texture).
 */
export function warmUpTextureGenerators(size = 32): void {
  registerBuiltInTextureGenerators();
  for (const id of generatorPresets()) {
    try {
      drawGeneratedTextureNow(id, size);
    } catch {
      // a generator that fails fails again when its texture is asked for
    }
  }
}

/** What drawing a texture costs, for whoever shares the drawing out. */
export interface TextureWork {
  /** The code that draws it: textures of one code share what a thread compiles and warms up for it. */
  code: string;
  /** Its drawing time relative to the others (about milliseconds at 1024 x 1024). */
  weight: number;
}

// Drawing times of the generators' variants, measured at 1024 x 1024 with
// the code warmed up; a variant not listed takes its generator's time.
const WORK_TABLE: Record<string, { code?: string; base: number; kinds?: Record<string, number> }> =
  {
    rust: { code: 'corrosion', base: 180 },
    patina: { code: 'corrosion', base: 250 },
    surface: {
      base: 60,
      kinds: { concrete: 70, precast: 110, felt: 65, earth: 40, sand: 30, asphalt: 45 },
    },
    stone: {
      base: 100,
      kinds: { ashlar: 190, setts: 50, granite: 80, sandstone: 60, marble: 100 },
    },
    brick: { base: 55, kinds: { old: 130 } },
    roof: { base: 100, kinds: { pantile: 125 } },
    corrugated: { base: 70 },
    wood: { base: 55 },
  };

/** The code and rough cost of drawing a generated id (unknown ones count as an average texture of their own code). */
export function generatedTextureWork(id: string): TextureWork {
  const spec = parseGeneratedTextureId(id);
  if (!spec) return { code: '', weight: 1 };
  const t = WORK_TABLE[spec.name];
  if (!t) return { code: spec.name, weight: 100 };
  let weight = t.base;
  const kind = spec.params.get('kind') ?? spec.params.get('age');
  if (kind !== undefined && t.kinds && Object.hasOwn(t.kinds, kind)) weight = t.kinds[kind];
  // wear and weathering add a noise over the whole texture
  const wear = Number(spec.params.get('wear') ?? 0);
  if (spec.name === 'surface' && wear > 0) weight *= 1.4;
  return { code: t.code ?? spec.name, weight };
}
const SEED_KEY: ConfigKeyDef = {
  name: 'seed',
  type: 'i',
  min: 0,
  max: 16777215,
  details: true,
  description: 'Which piece of this material to draw \u2014 change it so two walls differ',
};
const colorKey = (name: string, hex: string, description: string): ConfigKeyDef => ({
  name,
  type: 'color',
  defaultValue: hex,
  description,
});
const enumKey = (
  name: string,
  options: readonly string[],
  defaultValue: string,
  description: string,
): ConfigKeyDef => ({
  name,
  type: 'enum',
  options,
  defaultValue,
  description,
});
const shareKey = (name: string, defaultValue: number, description: string): ConfigKeyDef => ({
  ...percentKey(name, 1, defaultValue, 0),
  description,
});

const presets = (
  name: string,
  keys: readonly string[],
  rows: readonly (readonly (string | number)[])[],
) =>
  rows.map((row) =>
    generatorId(
      name,
      keys.map((k, i) => [k, row[i]] as const),
    ),
  );

let registered = false;

/** Registers the eight generators with their presets and parameter schemas (once). */
export function registerBuiltInTextureGenerators(): void {
  if (registered) return;
  registered = true;
  const add = (
    name: string,
    draw: TextureDraw,
    keys: string[],
    rows: (string | number)[][],
    schema: ConfigKeyDef[],
  ) => {
    registerTextureGenerator(name, draw, presets(name, keys, rows));
    schemas.set(name, [...schema, SEED_KEY]);
  };
  add(
    'brick',
    drawBrick,
    ['bond', 'age', 'brick', 'mortar'],
    [
      ['stretcher', 'new', '964A37', 'C9C5BB'],
      ['stretcher', 'old', '8B4737', 'C9C5BB'],
      ['cross', 'new', '944836', 'C4C0B6'],
      ['flemish', 'new', '924736', 'C4C0B6'],
      ['stretcher', 'new', 'BCA585', 'C6C1B6'],
      ['block', 'new', '4A4C58', '96948E'],
    ],
    [
      enumKey('bond', BONDS, 'stretcher', 'How the bricks are laid'),
      enumKey('age', AGES, 'new', 'New brickwork is even; old has lost its edges and its mortar'),
      colorKey('brick', '964A37', 'The brick itself'),
      colorKey('mortar', 'C9C5BB', 'The joint between the bricks'),
    ],
  );
  add(
    'roof',
    drawRoof,
    ['kind', 'colour'],
    [
      ['plain', '9C4F3A'],
      ['pantile', '984A34'],
      ['slate', '4A4E52'],
      ['pantile', '7C7B77'],
    ],
    [
      enumKey('kind', ROOF_KINDS, 'plain', 'Which tile the roof is covered in'),
      colorKey('colour', '9C4F3A', 'The tile itself'),
    ],
  );
  add(
    'rust',
    (p, size) => drawCorrosion(p, false, size),
    ['amount', 'metal', 'rust'],
    [
      ['light', '7C7A72', 'A56A3C'],
      ['medium', '6E6A63', '9A5A32'],
      ['heavy', '5A554E', '8A4A28'],
      ['light', '6E6A63', '8A6A4A'],
    ],
    [
      enumKey('amount', AMOUNTS, 'medium', 'How far the rust has gone'),
      colorKey('metal', '6E6A63', 'The metal underneath'),
      colorKey('rust', '9A5A32', 'The rust on top of it'),
    ],
  );
  add(
    'patina',
    (p, size) => drawCorrosion(p, true, size),
    ['amount', 'metal', 'verdigris'],
    [
      ['medium', 'B87333', '6FBFA6'],
      ['heavy', '8A5A2B', '63B79E'],
    ],
    [
      enumKey('amount', AMOUNTS, 'medium', 'How far the copper has turned'),
      colorKey('metal', 'B87333', 'The copper underneath'),
      colorKey('verdigris', '63B79E', 'The verdigris on top of it'),
    ],
  );
  add(
    'stone',
    drawStone,
    ['kind', 'stone'],
    [
      ['ashlar', 'A8A296'],
      ['ashlar', 'C2A878'],
      ['ashlar', '6E6E6B'],
      ['granite', '4D4D4D'],
      ['sandstone', 'C2A878'],
    ],
    [
      enumKey(
        'kind',
        ['ashlar', 'setts', 'granite', 'sandstone', 'marble'],
        'ashlar',
        'Stone laid into a wall, or the face of the rock',
      ),
      colorKey('stone', 'A8A296', 'The stone itself'),
    ],
  );
  add(
    'corrugated',
    drawCorrugated,
    ['profile', 'sheet', 'weathering'],
    [
      ['sine', '9AA0A0', 0.5],
      ['sine', '6E7A6B', 0.35],
      ['box', 'A8ACAB', 0.3],
    ],
    [
      enumKey(
        'profile',
        PROFILES,
        'sine',
        'Which sheet: the old corrugation, or modern box profile',
      ),
      colorKey('sheet', '8B8D8A', 'The sheet itself'),
      shareKey('weathering', 0.5, 'Dirt streaking down the valleys, where the water runs'),
    ],
  );
  add(
    'surface',
    drawSurface,
    ['kind', 'colour', 'wear'],
    [
      ['concrete', '999999', 0],
      ['concrete', '8C8A83', 0.75],
      ['precast', 'A8A8A2', 0.2],
      ['asphalt', '3C3C3E', 0],
      ['asphalt', '6A6A68', 0.7],
      ['sand', 'C9B58A', 0],
      ['earth', '6B5334', 0.3],
      ['felt', '3A3A38', 0.3],
    ],
    [
      enumKey('kind', SURFACE_KINDS, 'concrete', 'Which surface'),
      colorKey('colour', '999999', 'The surface itself'),
      shareKey('wear', 0, 'Dirt gathering in the low places, and the joints opening up'),
    ],
  );
  add(
    'wood',
    drawWood,
    ['wood', 'board', 'grain', 'knots'],
    [
      ['996633', 150, 1, 0.3],
      ['B39966', 150, 0.85, 0.55],
      ['3E2C22', 250, 0.7, 0.3],
      ['9A958C', 150, 1, 0.4],
      ['D8D4CB', 150, 0.15, 0.1],
    ],
    [
      colorKey('wood', 'B39966', 'The timber itself'),
      {
        name: 'board',
        type: 'f',
        unit: mmUnit,
        semantics: 'length',
        min: 40,
        max: 400,
        defaultValue: 150,
        description: 'Width of one board',
      },
      shareKey(
        'grain',
        1,
        'How far the grain shows \u2014 bare oak a great deal, painted softwood barely',
      ),
      shareKey('knots', 0.35, 'Share of the boards carrying a knot'),
    ],
  );
}
