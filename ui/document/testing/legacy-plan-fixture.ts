// Older binary plans written byte by byte for the reader's tests, and an
// importer double that builds plain placed elements and counts what the
// import asked of it.

import { ByteReader } from '../../foundation/bytes';
import { Vec3 } from '../../geometry/vec3';
import { createPlanDocument } from '../../app/documents';
import { Element, PlacedElement } from '../element';
import { LEGACY_HEADERS, type LegacyPlanImporter } from '../legacy-plans';
import type { PlanDocument } from '../plan-document';

// ---------------------------------------------------------------- a fixture writer for the three layouts

export class Out {
  bytes: number[] = [];
  u8(v: number) {
    this.bytes.push(v & 0xff);
    return this;
  }
  u16(v: number) {
    return this.u8(v).u8(v >>> 8);
  }
  u32(v: number) {
    return this.u16(v & 0xffff).u16(v >>> 16);
  }
  f32(v: number) {
    const b = new Uint8Array(new Float32Array([v]).buffer);
    b.forEach((x) => this.u8(x));
    return this;
  }
  f64(v: number) {
    const b = new Uint8Array(new Float64Array([v]).buffer);
    b.forEach((x) => this.u8(x));
    return this;
  }
  fixed(text: string, n: number) {
    for (let i = 0; i < n; i++) this.u8(i < text.length ? text.charCodeAt(i) : 0);
    return this;
  }
  zstr(text: string) {
    for (const c of text) this.u8(c.charCodeAt(0));
    return this.u8(0);
  }
  /** Pascal real48: exponent byte with bias 129, 39 fraction bits, sign in the top bit of the last byte. */
  real48(v: number) {
    if (v === 0) return this.fixed('', 6);
    const sign = v < 0 ? 1 : 0;
    let a = Math.abs(v);
    let e = Math.floor(Math.log2(a));
    if (2 ** e > a) e--;
    let f = Math.round((a / 2 ** e - 1) * 2 ** 39);
    this.u8(e + 129);
    for (let i = 0; i < 4; i++) {
      this.u8(f % 256);
      f = Math.floor(f / 256);
    }
    return this.u8((f & 0x7f) | (sign << 7));
  }
  append(o: Out) {
    this.bytes.push(...o.bytes);
    return this;
  }
  reader() {
    return new ByteReader(Uint8Array.from(this.bytes));
  }
}

export function gen1(pieces: { id: number; x: number; y: number; angle: number; layer: number; conns: number[]; piece: string }[], texts: { x: number; y: number; text: string }[]) {
  const o = new Out().fixed(LEGACY_HEADERS.first, 131).u16(1005).fixed('', 24).u16(50).u16(pieces.length).fixed('', 4);
  for (const p of pieces) {
    o.u16(1004).u16(p.id).u8(0).real48(p.x).real48(p.y).real48(p.angle).u8(p.layer).real48(0).real48(0).u8(0).u8(0).u16(50).u16(p.conns.length).fixed('', 4);
    for (const c of p.conns) o.u16(0).u16(c);
    o.fixed('ModA', 26).fixed(p.piece, 21);
  }
  o.u16(50).u16(texts.length).fixed('', 4);
  for (const t of texts) o.u16(0).real48(t.x).real48(t.y).zstr(t.text);
  return o;
}

export function header23(gen: 2 | 3, author = '', description = '') {
  return new Out()
    .fixed(gen === 2 ? LEGACY_HEADERS.second : LEGACY_HEADERS.third, 129)
    .fixed(gen === 2 ? LEGACY_HEADERS.secondMagic : LEGACY_HEADERS.thirdMagic, 10)
    .fixed(author, 33)
    .fixed(description, 129);
}

export function piece2(o: Out, p: { id: number; x: number; y: number; angle: number; conns: number[]; flex?: { points: [number, number][]; a0: number; a1: number } }) {
  o.f64(p.x).f64(p.y).f64(p.angle).u32(p.id).u32(0x0000ff).u32(0).fixed('ModB', 26).fixed('S1', 21).f64(0).f64(0).u32(2).u32(p.conns.length);
  for (const c of p.conns) o.u32(c).f32(0).u32(0);
  if (p.flex) {
    o.u8(1).u32(p.flex.points.length);
    for (const [x, y] of p.flex.points) o.f64(x).f64(y);
    o.f64(p.flex.a0).f64(p.flex.a1);
  } else o.u8(0);
}

export function record(type: number, body: Out) {
  return new Out().u32(body.bytes.length).u32(type).append(body);
}

export function piece3(p: { id: number; x: number; y: number; z: number; tilt: number; angle: number; ref: number; conns: number[]; module?: string }) {
  const b = new Out().u32(4).u32(0).f64(p.x).f64(p.y).f64(p.z).f64(p.tilt).f64(0).f64(p.angle).u32(0x00ff00).u32(0).f64(0).f64(0).fixed(p.module ?? 'ModC', 26).fixed('C1', 21).u32(p.id).u32(p.ref).u32(p.conns.length);
  for (const c of p.conns) b.u32(c);
  return record(1, b.u8(0).u32(0).f64(0).f64(0));
}

// ---------------------------------------------------------------- an importer double

export class Piece extends PlacedElement {
  piece = '';
  module = '';
  inline = false;
  connections = new Map<string, string>();
  constructor() {
    super();
    this.type = 'RefExt';
  }
  override linkedElementIds(): string[] {
    return [...this.connections.values()];
  }
  override remapIds(map: ReadonlyMap<string, string>): void {
    for (const [k, v] of this.connections) this.connections.set(k, map.get(v) ?? v);
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof Piece) Object.assign(this, { piece: o.piece, module: o.module, inline: o.inline, connections: new Map(o.connections) });
  }
}

export class Poly extends PlacedElement {
  table = false;
  points: Vec3[] = [];
  constructor() {
    super();
    this.type = 'Polygon';
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof Poly) Object.assign(this, { table: o.table, points: o.points });
  }
}

export function importer() {
  const calls = { replaced: 0, loaded: [] as string[], matched: 0 };
  let doc: PlanDocument | null = null;
  const imp: LegacyPlanImporter = {
    makeTrackPiece: (piece, module) => Object.assign(new Piece(), { piece, module }),
    makeInlinePiece: () => Object.assign(new Piece(), { inline: true }),
    connect: (p, c, to) => (p as Piece).connections.set(c, to),
    catalogueConnector: () => ({ position: new Vec3(0, 0, 0), dir: new Vec3(1, 0, 0) }),
    makePolygon: (d) => Object.assign(new Poly(), { table: d.table, points: d.points }),
    loadModules: async (names) => void calls.loaded.push(...names),
    replacePlan: () => {
      calls.replaced++;
      doc = createPlanDocument({ log: () => {} });
      return doc;
    },
    connectMatchingConnectors: () => void calls.matched++,
  };
  return { imp, calls, doc: () => doc! };
}

