// STL files: ASCII, plain binary, and binary with a 15-bit face colour in
// either of the two usual conventions. Lengths are plan millimetres as they are.

import { ByteReader, readLine } from '../foundation/bytes';
import { Color } from '../geometry/color';
import { areaTolerance } from '../geometry/tolerances';
import { triangleNormal } from '../geometry/triangle3';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { materialKey, createMaterial } from './material';
import { TriMesh, rawVec3, type VertexRecord } from './trimesh';

/** A triangle to write, optionally with its own colour. */
export interface StlTriangle {
  a: Vec3Like;
  b: Vec3Like;
  c: Vec3Like;
  color?: Color;
}

/** 0 ASCII or plain binary; 1 "binary-bgr15"; 2 "binary-rgb15". */
export type StlColorMode = 0 | 1 | 2;

export type StlExportFormat = 'ascii' | 'binary-rgb15' | 'binary-bgr15' | 'binary';
export const STL_EXPORT_FORMATS: readonly StlExportFormat[] = [
  'ascii',
  'binary-rgb15',
  'binary-bgr15',
  'binary',
];
export const DEFAULT_STL_EXPORT_FORMAT: StlExportFormat = 'binary-rgb15';
export function stlColorModeOf(format: StlExportFormat): StlColorMode {
  return format === 'binary-bgr15' ? 1 : format === 'binary-rgb15' ? 2 : 0;
}

// ---- writing ----

const fixed3 = (v: Vec3Like) => v.x.toFixed(3) + ' ' + v.y.toFixed(3) + ' ' + v.z.toFixed(3);

export function writeStlAscii(triangles: Iterable<StlTriangle>): string {
  const parts: string[] = ['solid Kolmo5 object\n'];
  const n = new Vec3();
  for (const t of triangles) {
    if (!triangleNormal(t.a, t.b, t.c, n)) continue;
    parts.push(
      '  facet normal ' + fixed3(n) + '\n    outer loop\n',
      '      vertex ' + fixed3(t.a) + '\n',
      '      vertex ' + fixed3(t.b) + '\n',
      '      vertex ' + fixed3(t.c) + '\n',
      '    endloop\n  endfacet\n  ',
    );
  }
  parts.push('endsolid Kolmo5 object\n');
  return parts.join('');
}

// Code points of bytes 0x80..0x9F in the cp1252 single-byte code page (0 where the page has none).
const CP1252_HIGH = [
  0x20ac, 0, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152,
  0, 0x017d, 0, 0, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161,
  0x203a, 0x0153, 0, 0x017e, 0x0178,
];

/** The text as cp1252 bytes; a character outside the code page becomes "?". */
export function stlTextBytes(text: string): Uint8Array {
  const out = new Uint8Array(text.length);
  let j = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (c < 0x80 || (c >= 0xa0 && c <= 0xff)) out[j++] = c;
    else {
      const k = CP1252_HIGH.indexOf(c);
      out[j++] = k > 0 || (k === 0 && c === 0x20ac) ? 0x80 + k : 0x3f;
    }
  }
  return out.subarray(0, j);
}

/** The unit normal into out[0..2], as triangleNormal decides it; false for a degenerate triangle. */
function unitNormal(a: Vec3Like, b: Vec3Like, c: Vec3Like, out: Float64Array): boolean {
  const ux = b.x - a.x;
  const uy = b.y - a.y;
  const uz = b.z - a.z;
  const vx = c.x - a.x;
  const vy = c.y - a.y;
  const vz = c.z - a.z;
  const nx = uy * vz - uz * vy;
  const ny = uz * vx - ux * vz;
  const nz = ux * vy - uy * vx;
  const len = Math.sqrt(nx * nx + ny * ny + nz * nz);
  const wx = c.x - b.x;
  const wy = c.y - b.y;
  const wz = c.z - b.z;
  const longest = Math.sqrt(
    Math.max(ux * ux + uy * uy + uz * uz, vx * vx + vy * vy + vz * vz, wx * wx + wy * wy + wz * wz),
  );
  if (Number.isNaN(len) || len <= areaTolerance(longest)) return false;
  out[0] = nx / len;
  out[1] = ny / len;
  out[2] = nz / len;
  return true;
}

const HEADER_TEXT = 'Created by Kolmo5';
const DEFAULT_RGBA = [200, 200, 200, 255];

const c5 = (v: number) => Math.round(31 * v);

/** Binary STL of `count` triangles; colour mode 0 plain, 1 or 2 with 15-bit face colours. */
export function writeStlBinary(
  count: number,
  triangles: Iterable<StlTriangle>,
  colorMode: StlColorMode,
): Uint8Array {
  const out = new Uint8Array(84 + 50 * count);
  const view = new DataView(out.buffer);
  for (let i = 0; i < HEADER_TEXT.length; i++) {
    const c = HEADER_TEXT.charCodeAt(i);
    out[i] = c > 128 ? 32 : c;
  }
  if (colorMode === 2) {
    let at = 17;
    const put = (s: string) => {
      for (let i = 0; i < s.length; i++) out[at++] = s.charCodeAt(i);
    };
    put('COLOR=');
    out.set(DEFAULT_RGBA, at);
    at += 4;
    put(',MATERIAL=');
    for (let k = 0; k < 3; k++, at += 4) out.set(DEFAULT_RGBA, at);
  }
  view.setUint32(80, count, true);
  // Records are 50 bytes long, so their floats are not aligned: they go in
  // one by one through the view, each rounded to single precision there.
  const normal = new Float64Array(3);
  let at = 84;
  let i = 0;
  for (const t of triangles) {
    if (i++ >= count) break;
    const a = t.a;
    const b = t.b;
    const c = t.c;
    if (unitNormal(a, b, c, normal)) {
      view.setFloat32(at, normal[0], true);
      view.setFloat32(at + 4, normal[1], true);
      view.setFloat32(at + 8, normal[2], true);
    } else {
      view.setFloat32(at, 0, true);
      view.setFloat32(at + 4, 1, true);
      view.setFloat32(at + 8, 0, true);
    }
    view.setFloat32(at + 12, a.x, true);
    view.setFloat32(at + 16, a.y, true);
    view.setFloat32(at + 20, a.z, true);
    view.setFloat32(at + 24, b.x, true);
    view.setFloat32(at + 28, b.y, true);
    view.setFloat32(at + 32, b.z, true);
    view.setFloat32(at + 36, c.x, true);
    view.setFloat32(at + 40, c.y, true);
    view.setFloat32(at + 44, c.z, true);
    let word = 0;
    if (colorMode !== 0) {
      const col = t.color;
      if (colorMode === 1) {
        if (col) word = c5(col.b) | (c5(col.g) << 5) | (c5(col.r) << 10) | 0x8000;
      } else word = col ? c5(col.r) | (c5(col.g) << 5) | (c5(col.b) << 10) : 0x8000;
    }
    out[at + 48] = word & 255;
    out[at + 49] = word >>> 8;
    at += 50;
  }
  return out;
}

/**
 * The triangles of a mesh for export: a single-material mesh gives plain
 * triangles, a vertex-record mesh gives each triangle the colour of its material.
 */
export function stlTrianglesOfMesh(mesh: TriMesh): StlTriangle[] {
  const out: StlTriangle[] = [];
  if (mesh.positions) {
    const p = mesh.positions;
    for (const t of mesh.triangles) out.push({ a: p[t.a], b: p[t.b], c: p[t.c] });
    return out;
  }
  const v = mesh.vertices!;
  for (const t of mesh.triangles) {
    const m = mesh.materials.materials[v[t.a].material];
    out.push({ a: v[t.a].position, b: v[t.b].position, c: v[t.c].position, color: m?.color });
  }
  return out;
}

// ---- reading ----

export interface StlReadResult {
  /** Coloured triangles in file order. */
  readonly triangles: StlTriangle[];
  readonly binary: boolean;
  readonly complete: boolean;
  readonly name: string;
  readonly hasColors: boolean;
  readonly colorMode: StlColorMode;
  readonly warning?: string;
  /** Triangles of the file left out because a coordinate is not a number (NaN or infinite). */
  readonly leftOut: number;
  /** Nine coordinates per triangle (a, b, c), in file order. */
  readonly positions: Float64Array;
  /** Three colour channels per triangle (binary files only). */
  readonly colors?: Float32Array;
}

class ReadResult implements StlReadResult {
  private list: StlTriangle[] | undefined;
  /** A file without a face colour of its own gets this one for every face, filled in when asked for. */
  uniformColor: readonly [number, number, number] | null = null;
  constructor(
    readonly positions: Float64Array,
    private colorData: Float32Array | undefined,
    readonly binary: boolean,
    readonly complete: boolean,
    readonly name: string,
    readonly hasColors: boolean,
    readonly colorMode: StlColorMode,
    readonly warning?: string,
    readonly leftOut = 0,
  ) {}
  get colors(): Float32Array | undefined {
    const u = this.uniformColor;
    if (u && !this.colorData) {
      const n = this.positions.length / 9;
      const c = new Float32Array(3 * n);
      for (let q = 0; q < 3 * n; q += 3) {
        c[q] = u[0];
        c[q + 1] = u[1];
        c[q + 2] = u[2];
      }
      this.colorData = c;
    }
    return this.colorData;
  }
  /** Made on first use: large files are turned into meshes straight from the arrays. */
  get triangles(): StlTriangle[] {
    if (!this.list) {
      const p = this.positions;
      const c = this.colors;
      const n = p.length / 9;
      const list: StlTriangle[] = new Array(n);
      for (let i = 0; i < n; i++) {
        const k = 9 * i;
        const t: StlTriangle = {
          a: rawVec3(p[k], p[k + 1], p[k + 2]),
          b: rawVec3(p[k + 3], p[k + 4], p[k + 5]),
          c: rawVec3(p[k + 6], p[k + 7], p[k + 8]),
        };
        if (c) t.color = new Color(c[3 * i], c[3 * i + 1], c[3 * i + 2], 1);
        list[i] = t;
      }
      this.list = list;
    }
    return this.list;
  }
}

const MALFORMED = 'malformed stl';
const NO_TRIANGLES = 'the STL file holds no triangles';

const cutShort = (promised: number, held: number) =>
  `the STL file is cut short: it promises ${promised} triangles, holds ${held}`;
const leftOutText = (n: number) => `${n} triangles with coordinates that are not numbers were left out`;

/** Whether nine coordinates from k on are all finite. */
function finiteTriangle(p: ArrayLike<number>, k: number): boolean {
  for (let j = k; j < k + 9; j++) if (!Number.isFinite(p[j])) return false;
  return true;
}

function startsWith(line: string, word: string): boolean {
  return line.startsWith(word);
}

// What some writers put for a coordinate they could not compute ("nan", "inf", "-1.#IND").
const NOT_A_NUMBER = /^[+-]?(?:nan|inf)|#/i;

function vertexNumbers(line: string, out: number[]): void {
  const parts = line.slice(6).trim().split(/\s+/);
  for (let k = 0; k < 3; k++) {
    const text = parts[k] ?? '';
    const v = parseFloat(text);
    // Missing or unreadable numbers read as 0; numbers that are not finite mark the triangle.
    out.push(NOT_A_NUMBER.test(text) ? NaN : Number.isNaN(v) ? 0 : v);
  }
}

function readAscii(r: ByteReader): ReadResult {
  const first = readLine(r);
  if (!first.startsWith('solid')) throw new Error(MALFORMED);
  const name = first.slice(6);
  const coords: number[] = [];
  const facet: number[] = [];
  let line = 1;
  let ended = false;
  let inFacet = false;
  let facets = 0;
  const next = (): string => {
    line++;
    return readLine(r).trim();
  };
  const loop = ['outer loop', 'vertex', 'vertex', 'vertex', 'endloop', 'endfacet'];
  reading: while (!r.atEnd()) {
    const head = next();
    if (startsWith(head, 'endsolid')) {
      ended = true;
      break;
    }
    if (!startsWith(head, 'facet')) continue;
    facets++;
    facet.length = 0;
    for (const word of loop) {
      if (r.atEnd()) {
        inFacet = true;
        break reading;
      }
      const text = next();
      if (!startsWith(text, word)) {
        // A last line that does not read is where the file was cut.
        if (r.atEnd()) {
          inFacet = true;
          break reading;
        }
        throw new Error(`the ASCII STL file is damaged at line ${line}: "${word}" expected`);
      }
      if (word === 'vertex') vertexNumbers(text, facet);
    }
    coords.push(...facet);
  }
  const held = coords.length / 9;
  const warning = ended
    ? held === 0
      ? NO_TRIANGLES
      : undefined
    : inFacet
      ? `the STL file is cut short: it ends inside triangle ${facets}`
      : 'the STL file is cut short: it ends without "endsolid"';
  return new ReadResult(new Float64Array(coords), undefined, false, ended, name, false, 0, warning);
}

const LIGHT_GREY = 230 / 255;

function readBinary(bytes: Uint8Array, start: number, end: number): ReadResult {
  if (end - start < 80) throw new Error(`the file is too short to be an STL file (${end - start} bytes)`);
  let header = '';
  for (let i = 0; i < 80; i++) header += String.fromCharCode(bytes[start + i]);
  const lower = header.toLowerCase();
  const ci = lower.indexOf('color=');
  const mi = lower.indexOf('material=');
  let mode: 1 | 2 = 1;
  let dr = LIGHT_GREY;
  let dg = LIGHT_GREY;
  let db = LIGHT_GREY;
  if (ci >= 0 && mi >= 0) {
    mode = 2;
    dr = bytes[start + ci + 6] / 255;
    dg = bytes[start + ci + 7] / 255;
    db = bytes[start + ci + 8] / 255;
    header = header.slice(0, ci) + header.slice(mi + 21);
  }
  let name = '';
  for (const ch of header) {
    const c = ch.charCodeAt(0);
    if (c >= 32 && c <= 127) name += ch;
  }
  name = name.trim();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = start + 80;
  if (end - at < 4) throw new Error('the STL file is cut short: it ends before its count of triangles');
  const count = view.getUint32(at, true);
  at += 4;
  if (count === 0)
    return new ReadResult(
      new Float64Array(0),
      new Float32Array(0),
      true,
      false,
      name,
      false,
      mode,
      NO_TRIANGLES,
    );
  // Whole records present; a piece of one more means the file was cut inside it.
  const whole = Math.min(count, Math.floor((end - at) / 50));
  if (whole < count && at + 50 * whole < end) throw new Error(cutShort(count, whole));
  // Room only for what the bytes can hold, whatever the count says.
  const n = whole;
  const positions = new Float64Array(9 * n);
  // Made at the first face with a colour of its own; the faces before it have the default.
  let colors: Float32Array | null = null;
  const ownMask = mode === 1 ? 0x8000 : 0;
  // Triangles kept: those with a coordinate that is not a number are left out.
  let kept = 0;
  let firstOwn = -1;
  let varied = false;
  for (let read = 0; read < whole; read++, at += 50) {
    const k = 9 * kept;
    for (let j = 0; j < 9; j++) positions[k + j] = view.getFloat32(at + 12 + 4 * j, true);
    if (!finiteTriangle(positions, k)) continue;
    const word = bytes[at + 48] | (bytes[at + 49] << 8);
    const q = 3 * kept;
    // a face colour of its own: the top bit set in the first convention, clear in the second
    if ((word & 0x8000) === ownMask) {
      if (!colors) {
        colors = new Float32Array(3 * n);
        for (let p = 0; p < q; p += 3) {
          colors[p] = dr;
          colors[p + 1] = dg;
          colors[p + 2] = db;
        }
        firstOwn = kept;
      }
      const lo = (word & 31) / 31;
      const mid = ((word >> 5) & 31) / 31;
      const hi = ((word >> 10) & 31) / 31;
      if (mode === 2) {
        colors[q] = lo;
        colors[q + 1] = mid;
        colors[q + 2] = hi;
      } else {
        colors[q] = hi;
        colors[q + 1] = mid;
        colors[q + 2] = lo;
      }
    } else if (colors) {
      colors[q] = dr;
      colors[q + 1] = dg;
      colors[q + 2] = db;
    }
    if (colors && kept > firstOwn && !varied) {
      varied =
        colors[q] !== colors[q - 3] ||
        colors[q + 1] !== colors[q - 2] ||
        colors[q + 2] !== colors[q - 1];
    }
    kept++;
  }
  const leftOut = whole - kept;
  if (whole > 0 && kept === 0)
    throw new Error(`none of the ${whole} triangles of the STL file has coordinates that are numbers`);
  const complete = whole === count;
  const warnings: string[] = [];
  if (!complete) warnings.push(cutShort(count, whole));
  if (leftOut > 0) warnings.push(leftOutText(leftOut));
  const result = new ReadResult(
    kept === n ? positions : positions.slice(0, 9 * kept),
    colors ? (kept === n ? colors : colors.slice(0, 3 * kept)) : undefined,
    true,
    complete,
    name,
    varied,
    mode,
    warnings.length ? warnings.join('; ') : undefined,
    leftOut,
  );
  if (!colors) result.uniformColor = [dr, dg, db];
  return result;
}

/** An ASCII result without the triangles whose coordinates are not numbers. */
function withoutNonFinite(r: ReadResult): ReadResult {
  const p = r.positions;
  const total = p.length / 9;
  let kept = 0;
  const out = new Float64Array(p.length);
  for (let i = 0; i < total; i++)
    if (finiteTriangle(p, 9 * i)) out.set(p.subarray(9 * i, 9 * i + 9), 9 * kept++);
  if (kept === total) return r;
  if (kept === 0)
    throw new Error(`none of the ${total} triangles of the STL file has coordinates that are numbers`);
  const leftOut = total - kept;
  const warning = [r.warning, leftOutText(leftOut)].filter((w) => w !== undefined).join('; ');
  return new ReadResult(out.slice(0, 9 * kept), undefined, false, r.complete, r.name, false, 0, warning, leftOut);
}

/**
 * Whether bytes that begin with "solid" are text: an ASCII file has next to
 * no control bytes, a binary record's floats and counts are full of them.
 */
function looksLikeText(bytes: Uint8Array, start: number, end: number): boolean {
  const from = end - start > 80 ? start + 80 : start;
  const to = Math.min(end, from + 4096);
  let control = 0;
  for (let i = from; i < to; i++) {
    const c = bytes[i];
    if ((c < 32 && c !== 9 && c !== 10 && c !== 13) || c === 127) control++;
  }
  return control * 50 <= to - from;
}

/** Reads an ASCII or binary STL file; the reader spans the whole file. */
export function readStl(reader: ByteReader): StlReadResult {
  const start = reader.pos;
  const end = reader.end;
  const bytes = reader.bytes;
  const size = end - start;
  let isSolid = size >= 5;
  const word = 'solid';
  for (let i = 0; i < 5 && isSolid; i++) if (bytes[start + i] !== word.charCodeAt(i)) isSolid = false;
  reader.pos = end;
  if (isSolid) {
    // Some binary files begin their header with "solid" too: a binary file
    // is one whose size is what its count says, or whose bytes are not text.
    const exact = size >= 84 && 84 + 50 * new DataView(bytes.buffer, bytes.byteOffset).getUint32(start + 80, true) === size;
    let ascii: ReadResult | null = null;
    let fault: unknown = null;
    try {
      ascii = readAscii(new ByteReader(bytes, start, size));
    } catch (e) {
      fault = e;
    }
    if (ascii && (ascii.complete || (!exact && looksLikeText(bytes, start, end))))
      return withoutNonFinite(ascii);
    if (fault && !exact && looksLikeText(bytes, start, end)) throw fault;
  }
  return readBinary(bytes, start, end);
}

/** The triangles as a mesh; vertices are never shared between triangles. */
export function stlToMesh(result: StlReadResult): TriMesh {
  const p = result.positions;
  const n = p.length / 9;
  if (!result.hasColors || !result.colors) {
    const mesh = new TriMesh(true);
    const positions = mesh.positions!;
    for (let i = 0; i < n; i++) {
      const k = 9 * i;
      positions.push(
        rawVec3(p[k], p[k + 1], p[k + 2]),
        rawVec3(p[k + 3], p[k + 4], p[k + 5]),
        rawVec3(p[k + 6], p[k + 7], p[k + 8]),
      );
      mesh.triangles.push({ a: 3 * i, b: 3 * i + 1, c: 3 * i + 2 });
    }
    return mesh;
  }
  const mesh = new TriMesh();
  const c = result.colors;
  const byKey = new Map<string, number>();
  const vertices: VertexRecord[] = mesh.vertices!;
  const normal = new Vec3();
  for (let i = 0; i < n; i++) {
    const color = new Color(c[3 * i], c[3 * i + 1], c[3 * i + 2], 1);
    const material = createMaterial(color);
    const key = materialKey(material);
    let m = byKey.get(key);
    if (m === undefined) {
      m = mesh.materials.intern(material);
      byKey.set(key, m);
    }
    const k = 9 * i;
    const a = rawVec3(p[k], p[k + 1], p[k + 2]);
    const b = rawVec3(p[k + 3], p[k + 4], p[k + 5]);
    const cc = rawVec3(p[k + 6], p[k + 7], p[k + 8]);
    const has = triangleNormal(a, b, cc, normal) !== null;
    const rec = (position: Vec3): VertexRecord =>
      has
        ? { position, material: m!, normal: rawVec3(normal.x, normal.y, normal.z) }
        : { position, material: m! };
    vertices.push(rec(a), rec(b), rec(cc));
    mesh.triangles.push({ a: 3 * i, b: 3 * i + 1, c: 3 * i + 2 });
  }
  mesh.invalidateBounds();
  return mesh;
}
