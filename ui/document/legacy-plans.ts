// Binary plans of the first three product generations (".kmo"). They are
// read only: an import builds a new plan from their track pieces, texts,
// table outlines, polygons, groups and poles. The whole file is parsed
// before anything changes, so a malformed file leaves the open plan as it was.

import { ByteReader, readF32, readF64, readFixedString, readU16, readU32, readU8 } from '../foundation/bytes';
import { Color } from '../geometry/color';
import { Matrix4, matrix4AxisAngle, matrix4Multiply, matrix4RotationY, matrix4RotationZ, matrix4TransformPoint, matrix4TransformVector, matrix4Translation, matrix4TranslationVec3 } from '../geometry/matrix';
import { Pose, poseMatrix } from '../geometry/pose';
import { Vec3, vec3Normalize, vec3Sub } from '../geometry/vec3';
import { RichText } from '../text/rich-text';
import { Element, PlacedElement, newElementOfType } from './element';
import { LegacyPole, LegacyText } from './legacy-elements';
import { legacyToParametric } from './legacy-conversion';
import { inChangeGroup, renumberElements, type Model } from './model';
import type { PlanDocument } from './plan-document';
import { planProperties } from './plan-elements';

/** Header texts and magics of the three generations, kept in one table. */
export const LEGACY_HEADERS = {
  first: 'This is a RIVOVEZO',
  second: 'This is a KOLMO 2',
  third: 'This is a KOLMO 3',
  secondMagic: 'QZT2.0PLN',
  thirdMagic: 'QZT3.0PLN',
} as const;

const MAX_GROUP_DEPTH = 32;

// ---------------------------------------------------------------- parsed data

export interface LegacyFlex {
  points: { x: number; y: number }[];
  startAngle: number;
  endAngle: number;
}

export interface LegacyPieceRecord extends RecordPlace {
  kind: 'piece';
  generation: 1 | 2 | 3;
  id: number;
  x: number;
  y: number;
  z: number;
  /** Rotation about z, radians, in the file's y-down convention. */
  angle: number;
  tilt: number;
  layer: number;
  color: Color | null;
  module: string;
  piece: string;
  /** Connected element id per connector index (0 = open). */
  connections: number[];
  referenceConnector: number;
  flex: LegacyFlex | null;
}

export interface LegacyTextRecord extends RecordPlace {
  kind: 'text';
  x: number;
  y: number;
  text: string;
  font: string | null;
  size: number | null;
  color: Color | null;
  layer: number | null;
}

export interface LegacyPolygonRecord extends RecordPlace {
  kind: 'polygon';
  layer: number | null;
  points: Vec3[];
  closed: boolean;
  filled: boolean;
  lineColor: Color;
  fillColor: Color | null;
  table: boolean;
}

export interface LegacyPoleRecord extends RecordPlace {
  kind: 'pole';
  layer: number;
  x: number;
  y: number;
  z: number;
  rotation: number;
  height: number;
  boom: number;
  socketWidth: number;
  double: boolean;
}

export interface LegacyGroupRecord extends RecordPlace {
  kind: 'group';
  items: LegacyRecord[];
}

/** Where a record begins, in bytes from the start of the file; told when it cannot be taken. */
interface RecordPlace {
  offset?: number;
}

export type LegacyRecord = LegacyPieceRecord | LegacyTextRecord | LegacyPolygonRecord | LegacyPoleRecord | LegacyGroupRecord;

export interface LegacyPlanData {
  generation: 1 | 2 | 3;
  author: string;
  description: string;
  items: LegacyRecord[];
  /** The elements the file announced (a group's members counted) and the bytes left after them. */
  announced: number;
  unread: number;
}

// ---------------------------------------------------------------- reading

/**
 * A file that cannot be read, told with the byte (counted from the start of
 * the file) where the damage was found and what was expected there.
 */
export class LegacyPlanError extends Error {
  constructor(
    readonly offset: number,
    what: string,
  ) {
    super('The plan file is damaged at byte ' + offset + ': ' + what + '.');
    this.name = 'LegacyPlanError';
  }
}

/** What the byte readers throw when a value would reach past the end of their range. */
const RAN_OUT = new Set(['Read past the end of the stream', 'Longer than the stream']);

function ranOut(e: unknown): boolean {
  return e instanceof Error && RAN_OUT.has(e.message);
}

/** A reader over the whole file: offsets in messages are counted from its start. */
export interface FileReader {
  r: ByteReader;
  base: number;
}

/**
 * Reads one part of the file (the header, a record) from r. A value reaching past the end of r
 * is told as damage at the part's start: the file is cut off there, or for a record read from
 * its own range, the record is shorter than its content.
 */
function part<T>(f: FileReader, r: ByteReader, what: string, read: () => T): T {
  const at = r.pos;
  try {
    return read();
  } catch (e) {
    if (!ranOut(e)) throw e;
    if (r === f.r) throw new LegacyPlanError(at - f.base, what + ' is cut off: the file ends at byte ' + (r.end - f.base));
    throw new LegacyPlanError(at - f.base, what + ' is shorter than its content (' + (r.end - at) + ' bytes)');
  }
}

/** The 6-byte real of a classic Pascal compiler. */
export function readReal48(r: ByteReader): number {
  if (r.remaining < 6) throw new Error('Read past the end of the stream');
  const b = r.bytes;
  const p = r.pos;
  r.pos += 6;
  const e = b[p];
  if (e === 0) return 0;
  const sign = b[p + 5] & 0x80 ? -1 : 1;
  let f = b[p + 5] & 0x7f;
  for (let i = 4; i >= 1; i--) f = f * 256 + b[p + i];
  return sign * (1 + f / 2 ** 39) * 2 ** (e - 129);
}

function expect16(f: FileReader, r: ByteReader, value: number, where: string): void {
  const at = r.pos;
  const v = readU16(r);
  if (v !== value) throw new LegacyPlanError(at - f.base, 'the mark ' + value + ' was expected in ' + where + ', found ' + v);
}

/**
 * A count of things of at least minSize bytes each, read as a 16- or 32-bit number; refused when
 * that many cannot follow.
 */
function readCount(f: FileReader, r: ByteReader, bits: 16 | 32, minSize: number, things: string): number {
  const at = r.pos;
  const count = bits === 16 ? readU16(r) : readU32(r);
  checkCount(f, r, at, count, minSize, things);
  return count;
}

function checkCount(f: FileReader, r: ByteReader, at: number, count: number, minSize: number, things: string): void {
  if (!Number.isInteger(count) || count < 0 || count * minSize > r.remaining) {
    throw new LegacyPlanError(at - f.base, count + ' ' + things + ' are announced, more than the ' + r.remaining + ' bytes that follow can hold');
  }
}

function colorOf(u32: number): Color {
  return new Color((u32 & 0xff) / 255, ((u32 >>> 8) & 0xff) / 255, ((u32 >>> 16) & 0xff) / 255, 1);
}

const LAYER_COLORS: Record<number, Color> = {
  2: new Color(0.5, 0.5, 0.5, 1),
  3: new Color(0, 1, 0, 1),
  4: new Color(0, 1, 1, 1),
  5: new Color(0, 0, 1, 1),
  6: new Color(1, 0, 1, 1),
};

const ofCount = (i: number, n: number) => ' ' + (i + 1) + ' of ' + n;

export function readLegacyPlan1(r: ByteReader): LegacyPlanData {
  const f: FileReader = { r, base: r.start };
  r.pos = r.start;
  const count = part(f, r, 'the header', () => {
    readFixedString(r, 131);
    expect16(f, r, 1005, 'the header');
    r.skip(24);
    expect16(f, r, 50, 'the header');
    const n = readCount(f, r, 16, 93, 'track pieces');
    r.skip(4);
    return n;
  });
  const items: LegacyRecord[] = [];
  for (let i = 0; i < count; i++) {
    const what = 'track piece' + ofCount(i, count);
    const offset = r.pos - f.base;
    part(f, r, what, () => {
      expect16(f, r, 1004, what);
      const id = readU16(r);
      r.skip(1);
      const x = readReal48(r);
      const y = readReal48(r);
      const angle = readReal48(r);
      const layer = readU8(r);
      readReal48(r);
      readReal48(r);
      r.skip(2);
      expect16(f, r, 50, what);
      const n = readCount(f, r, 16, 4, 'connectors of ' + what);
      r.skip(4);
      const connections: number[] = [];
      for (let k = 0; k < n; k++) {
        r.skip(2);
        connections.push(readU16(r));
      }
      const module = readFixedString(r, 26);
      const piece = readFixedString(r, 21);
      items.push({ kind: 'piece', generation: 1, id, x, y, z: 0, angle, tilt: 0, layer, color: LAYER_COLORS[layer] ?? new Color(0, 0, 0, 1), module, piece, connections, referenceConnector: 0, flex: null, offset });
    });
  }
  const texts = part(f, r, 'the list of texts', () => {
    expect16(f, r, 50, 'the list of texts');
    const n = readCount(f, r, 16, 15, 'texts');
    r.skip(4);
    return n;
  });
  for (let i = 0; i < texts; i++) {
    const offset = r.pos - f.base;
    part(f, r, 'text' + ofCount(i, texts), () => {
      r.skip(2);
      const x = readReal48(r);
      const y = readReal48(r);
      const text = readZeroTerminated(r);
      items.push({ kind: 'text', x, y, text, font: null, size: null, color: new Color(0, 0, 0, 1), layer: null, offset });
    });
  }
  return { generation: 1, author: '', description: '', items, unread: r.remaining, announced: count + texts };
}

function readZeroTerminated(r: ByteReader): string {
  let s = '';
  for (;;) {
    const c = readU8(r);
    if (c === 0) return s;
    s += String.fromCharCode(c);
  }
}

function readHeader23(f: FileReader, generation: 2 | 3): { author: string; description: string } {
  const r = f.r;
  r.pos = r.start;
  return part(f, r, 'the header', () => {
    readFixedString(r, 129);
    const at = r.pos;
    const magic = readFixedString(r, 10);
    const expected = generation === 2 ? LEGACY_HEADERS.secondMagic : LEGACY_HEADERS.thirdMagic;
    if (magic !== expected) throw new LegacyPlanError(at - f.base, 'the mark "' + expected + '" was expected, found "' + magic + '"');
    const author = readFixedString(r, 33);
    const description = readFixedString(r, 129);
    return generation === 3 ? { author, description } : { author: '', description: '' };
  });
}

function readFlexPoints(f: FileReader, r: ByteReader, what: string): { x: number; y: number }[] {
  const n = readCount(f, r, 32, 16, 'points of the flexible track of ' + what);
  const points: { x: number; y: number }[] = [];
  for (let k = 0; k < n; k++) points.push({ x: readF64(r), y: readF64(r) });
  return points;
}

/** A whole-file reader for a record read on its own. */
const alone = (r: ByteReader): FileReader => ({ r, base: 0 });

export function readLegacyRail2(r: ByteReader, f: FileReader = alone(r), what = 'a track piece'): LegacyPieceRecord {
  const offset = r.pos - f.base;
  const x = readF64(r);
  const y = readF64(r);
  const angle = readF64(r);
  const id = readU32(r);
  const color = colorOf(readU32(r));
  readU32(r);
  const module = readFixedString(r, 26);
  const piece = readFixedString(r, 21);
  readF64(r);
  readF64(r);
  const layer = readU32(r);
  const n = readCount(f, r, 32, 12, 'connectors of ' + what);
  const connections: number[] = [];
  for (let k = 0; k < n; k++) {
    const to = readU32(r);
    readF32(r);
    readU32(r);
    connections.push(to & 0x80000000 ? 0 : to);
  }
  let flex: LegacyFlex | null = null;
  if (readU8(r)) {
    const points = readFlexPoints(f, r, what);
    flex = { points, startAngle: readF64(r), endAngle: readF64(r) };
  }
  return { kind: 'piece', generation: 2, id, x, y, z: 0, angle, tilt: 0, layer, color, module, piece, connections, referenceConnector: 0, flex, offset };
}

export function readLegacyPlan2(r: ByteReader): LegacyPlanData {
  const f: FileReader = { r, base: r.start };
  const header = readHeader23(f, 2);
  const items: LegacyRecord[] = [];
  const pieces = part(f, r, 'the list of track pieces', () => readCount(f, r, 32, 108, 'track pieces'));
  for (let i = 0; i < pieces; i++) {
    const what = 'track piece' + ofCount(i, pieces);
    items.push(part(f, r, what, () => readLegacyRail2(r, f, what)));
  }
  const outlineAt = r.pos - f.base;
  const outline = part(f, r, 'the table outline', () => readCount(f, r, 32, 16, 'points of the table outline'));
  const points = part(f, r, 'the table outline', () => {
    const out: Vec3[] = [];
    for (let i = 0; i < outline; i++) out.push(new Vec3(readF64(r), -readF64(r), 0));
    return out;
  });
  if (points.length > 2) items.push({ kind: 'polygon', layer: null, points, closed: true, filled: false, lineColor: new Color(0, 0, 0, 1), fillColor: null, table: true, offset: outlineAt });
  const texts = part(f, r, 'the list of texts', () => readCount(f, r, 32, 20, 'texts'));
  for (let i = 0; i < texts; i++) {
    const what = 'text' + ofCount(i, texts);
    const offset = r.pos - f.base;
    part(f, r, what, () => {
      const x = readF64(r);
      const y = readF64(r);
      const len = readCount(f, r, 32, 1, 'characters of ' + what);
      items.push({ kind: 'text', x, y, text: readFixedString(r, len, true), font: null, size: null, color: null, layer: null, offset });
    });
  }
  return { generation: 2, ...header, items, unread: r.remaining, announced: pieces + (outline > 0 ? 1 : 0) + texts };
}

export function readLegacyRail3(r: ByteReader, f: FileReader = alone(r), what = 'a track piece'): LegacyPieceRecord {
  const offset = r.pos - f.base;
  const layer = readU32(r);
  readU32(r);
  const x = readF64(r);
  const y = readF64(r);
  const z = readF64(r);
  const tilt = readF64(r);
  readF64(r);
  const angle = readF64(r);
  const color = colorOf(readU32(r));
  readU32(r);
  readF64(r);
  readF64(r);
  const module = readFixedString(r, 26);
  const piece = readFixedString(r, 21);
  const id = readU32(r);
  const referenceConnector = readU32(r);
  const n = readCount(f, r, 32, 4, 'connectors of ' + what);
  const connections: number[] = [];
  for (let k = 0; k < n; k++) connections.push(readU32(r));
  const flexible = readU8(r) !== 0;
  const points = readFlexPoints(f, r, what);
  const startAngle = readF64(r);
  const endAngle = readF64(r);
  return { kind: 'piece', generation: 3, id, x, y, z, angle, tilt, layer, color, module, piece, connections, referenceConnector, flex: flexible ? { points, startAngle, endAngle } : null, offset };
}

const RECORD_KINDS: Record<number, string> = { 1: 'a track piece', 2: 'a polygon', 3: 'a text', 4: 'a group', 5: 'a catenary pole' };

/** The records of a list, and how many the list announced (nested lists counted with their records). */
function readRecordList(f: FileReader, r: ByteReader, depth: number, within: string): { items: LegacyRecord[]; announced: number } {
  const listAt = r.pos;
  if (depth > MAX_GROUP_DEPTH) throw new LegacyPlanError(listAt - f.base, 'groups are nested deeper than ' + MAX_GROUP_DEPTH + ' levels');
  const count = part(f, r, 'the list of records' + within, () => readCount(f, r, 32, 8, 'records' + within));
  let announced = count;
  const items: LegacyRecord[] = [];
  for (let i = 0; i < count; i++) {
    const at = r.pos;
    const label = 'record' + ofCount(i, count) + within;
    const [size, type] = part(f, r, label, () => [readU32(r), readU32(r)]);
    const what = label + ' (' + (RECORD_KINDS[type] ?? 'of type ' + type) + ')';
    if (size > r.remaining) throw new LegacyPlanError(at - f.base, what + ' announces ' + size + ' bytes, but only ' + r.remaining + ' follow');
    const body = new ByteReader(r.bytes, r.pos, size);
    r.pos += size;
    const offset = at - f.base;
    part(f, body, what, () => {
      switch (type) {
        case 1:
          items.push({ ...readLegacyRail3(body, f, what), offset });
          break;
        case 2: {
          const layer = readU32(body);
          readU32(body);
          const n = readCount(f, body, 32, 24, 'points of ' + what);
          const points: Vec3[] = [];
          for (let k = 0; k < n; k++) points.push(new Vec3(readF64(body), -readF64(body), readF64(body)));
          const closed = readU8(body) !== 0;
          const filled = readU8(body) !== 0;
          const lineColor = colorOf(readU32(body));
          const fillColor = colorOf(readU32(body));
          if (points.length > 2) items.push({ kind: 'polygon', layer, points, closed, filled, lineColor, fillColor, table: false, offset });
          break;
        }
        case 3: {
          const layer = readU32(body);
          readU32(body);
          const tl = readCount(f, body, 32, 1, 'characters of ' + what);
          const text = readFixedString(body, tl, true);
          const fl = readCount(f, body, 32, 1, 'characters of the font name of ' + what);
          const font = readFixedString(body, fl, true);
          const size = Math.abs(readU32(body) | 0);
          const x = readF64(body);
          const y = readF64(body);
          const color = colorOf(readU32(body));
          items.push({ kind: 'text', x, y, text, font, size, color, layer, offset });
          break;
        }
        case 4: {
          const inner = readRecordList(f, body, depth + 1, ' of the group at byte ' + offset);
          announced += inner.announced;
          items.push({ kind: 'group', items: inner.items, offset });
          break;
        }
        case 5: {
          const layer = readU32(body);
          readU32(body);
          const x = readF64(body);
          const y = readF64(body);
          const z = readF64(body);
          readF64(body);
          readF64(body);
          const rotation = readF64(body);
          readU32(body);
          const height = readF64(body);
          const boom = readF64(body);
          const socketWidth = readF64(body);
          const double = readU8(body) !== 0;
          items.push({ kind: 'pole', layer, x, y, z, rotation, height, boom, socketWidth, double, offset });
          break;
        }
        default:
          // Records of other types are skipped by their size.
          break;
      }
    });
  }
  return { items, announced };
}

export function readLegacyPlan3(r: ByteReader): LegacyPlanData {
  const f: FileReader = { r, base: r.start };
  const header = readHeader23(f, 3);
  const list = readRecordList(f, r, 0, '');
  return { generation: 3, ...header, items: list.items, unread: r.remaining, announced: list.announced };
}

/** The generation of a file from its first 19 bytes; throws "unsupported format" for anything else. */
export function legacyPlanGeneration(r: ByteReader, log: (m: string) => void = (m) => console.log(m)): 1 | 2 | 3 {
  r.pos = r.start;
  const head = readFixedString(r, Math.min(19, r.remaining), true);
  r.pos = r.start;
  log('guessing kolmo plan version ' + head);
  if (head.startsWith(LEGACY_HEADERS.first)) return 1;
  if (head.startsWith(LEGACY_HEADERS.second)) return 2;
  if (head.startsWith(LEGACY_HEADERS.third)) return 3;
  // A file cut off inside the first words is a plan all the same, and told as one that is damaged.
  const known = [LEGACY_HEADERS.first, LEGACY_HEADERS.second, LEGACY_HEADERS.third];
  if (head.length > 0 && known.some((h) => h.startsWith(head))) throw new LegacyPlanError(0, 'the header is cut off: the file ends at byte ' + head.length);
  throw new Error('unsupported format');
}

export function readLegacyPlan(r: ByteReader, log?: (m: string) => void): LegacyPlanData {
  const g = legacyPlanGeneration(r, log);
  return g === 1 ? readLegacyPlan1(r) : g === 2 ? readLegacyPlan2(r) : readLegacyPlan3(r);
}

// ---------------------------------------------------------------- building

/** What an import needs of the track library and the application. */
export interface LegacyPlanImporter {
  /** A placed piece with that catalogue reference, or null when it is unknown. */
  makeTrackPiece(pieceName: string, moduleName: string): PlacedElement | null;
  /** A piece carrying its own track: a Bezier segment through local points, connectors "c0" and "c1", path "p0". */
  makeInlinePiece(def: { points: Vec3[]; c0: { position: Vec3; dir: Vec3 }; c1: { position: Vec3; dir: Vec3 }; color: Color }): PlacedElement;
  /** Records a connection of a connector to another element. */
  connect(piece: PlacedElement, connector: string, otherId: string): void;
  /** The catalogue position and direction of a connector of a piece, or null. */
  catalogueConnector(piece: PlacedElement, connector: string): { position: Vec3; dir: Vec3 } | null;
  makePolygon(def: { points: Vec3[]; closed: boolean; filled: boolean; lineColor: Color; fillColor: Color | null; table: boolean }): PlacedElement;
  loadModules(names: readonly string[]): Promise<void>;
  /** Replaces the open plan by a new empty one. */
  replacePlan(): PlanDocument;
  connectMatchingConnectors(model: Model, pieces: readonly PlacedElement[]): void;
  /** Fit the view, teach the quick-pick bar the modules, choose the view mode. */
  afterImport?(doc: PlanDocument, moduleNames: readonly string[]): void;
}

const Y_DOWN = (x: number, y: number, z = 0) => new Vec3(x, -y, z);
const dirOf = (a: number) => new Vec3(Math.cos(a), -Math.sin(a), 0);

function moduleNamesOf(items: readonly LegacyRecord[], skip: ReadonlySet<LegacyRecord>, out = new Set<string>()): Set<string> {
  for (const i of items) {
    if (skip.has(i)) continue;
    if (i.kind === 'piece' && !i.flex && i.module) out.add(i.module);
    if (i.kind === 'group') moduleNamesOf(i.items, skip, out);
  }
  return out;
}

/** A record the import left out, and the value that kept it out. */
export interface LeftOutRecord {
  /** The type of element it would have become, and its id where the file gives one. */
  type: string;
  id: string;
  offset: number | undefined;
  attribute: string;
  text: string;
}

interface Built {
  elements: Element[];
  pieces: PlacedElement[];
  layers: Set<string>;
  leftOut: LeftOutRecord[];
  /** Pieces left out before building: connections to them are not made. */
  leftOutIds: Set<number>;
  /** Elements built, groups not counted. */
  count: number;
}

const TYPE_OF: Record<Exclude<LegacyRecord['kind'], 'group'>, string> = { piece: 'RefExt', text: 'Text', polygon: 'Polygon', pole: 'Pole' };

/** The first number of a record that is not finite, as attribute and text; null when all are. */
function nonFiniteValue(item: LegacyRecord): { attribute: string; text: string } | null {
  const named: [string, number][] = [];
  switch (item.kind) {
    case 'piece':
      named.push(['x', item.x], ['y', item.y], ['z', item.z], ['angle', item.angle], ['tilt', item.tilt]);
      if (item.flex) {
        item.flex.points.forEach((q, k) => named.push(['flex point ' + (k + 1) + ' x', q.x], ['flex point ' + (k + 1) + ' y', q.y]));
        named.push(['flex start angle', item.flex.startAngle], ['flex end angle', item.flex.endAngle]);
      }
      break;
    case 'text':
      named.push(['x', item.x], ['y', item.y]);
      break;
    case 'polygon':
      item.points.forEach((q, k) => named.push(['point ' + (k + 1) + ' x', q.x], ['point ' + (k + 1) + ' y', -q.y], ['point ' + (k + 1) + ' z', q.z]));
      break;
    case 'pole':
      named.push(['x', item.x], ['y', item.y], ['z', item.z], ['rotation', item.rotation], ['height', item.height], ['boom', item.boom], ['socket width', item.socketWidth]);
      break;
    case 'group':
      return null;
  }
  const bad = named.find(([, v]) => !Number.isFinite(v));
  return bad ? { attribute: bad[0], text: String(bad[1]) } : null;
}

const finite3 = (v: Vec3) => Number.isFinite(v.x) && Number.isFinite(v.y) && Number.isFinite(v.z);
const poseIsFinite = (p: Pose) => finite3(p.position) && finite3(p.dir) && finite3(p.up);

function leaveOut(out: Built, item: Exclude<LegacyRecord, LegacyGroupRecord>, attribute: string, text: string): void {
  out.leftOut.push({ type: TYPE_OF[item.kind], id: item.kind === 'piece' ? String(item.id) : '', offset: item.offset, attribute, text });
}

/** Pieces whose numbers are not all finite, at any depth, left out before anything is built. */
function leaveOutNonFinite(items: readonly LegacyRecord[], out: Built): Set<LegacyRecord> {
  const dropped = new Set<LegacyRecord>();
  const visit = (list: readonly LegacyRecord[]): void => {
    for (const item of list) {
      if (item.kind === 'group') {
        visit(item.items);
        continue;
      }
      const bad = nonFiniteValue(item);
      if (!bad) continue;
      dropped.add(item);
      leaveOut(out, item, bad.attribute, bad.text);
      if (item.kind === 'piece') out.leftOutIds.add(item.id);
    }
  };
  visit(items);
  return dropped;
}

/** A built piece, or why it could not be built. */
function buildPiece(p: LegacyPieceRecord, importer: LegacyPlanImporter, leftOutIds: ReadonlySet<number>): PlacedElement | { attribute: string; text: string } {
  let e: PlacedElement | null;
  let pose: Pose;
  if (p.flex && p.flex.points.length < 2) return { attribute: 'flexible track', text: p.flex.points.length + ' points' };
  if (p.flex && p.generation === 2) {
    pose = new Pose(Y_DOWN(p.x, p.y), dirOf(p.angle), new Vec3(0, 0, 1));
    const inv = poseMatrix(pose).inverse();
    const pts = p.flex.points.map((q) => matrix4TransformPoint(inv, Y_DOWN(q.x, q.y)));
    const a0 = p.flex.startAngle - Math.PI;
    const dir0 = vec3Normalize(matrix4TransformVector(inv, dirOf(a0)));
    const dir1 = vec3Normalize(matrix4TransformVector(inv, dirOf(p.flex.endAngle)));
    if (!pts.every(finite3)) return { attribute: 'flexible track', text: 'points out of range' };
    e = importer.makeInlinePiece({ points: pts, c0: { position: pts[0], dir: dir0 }, c1: { position: pts[pts.length - 1], dir: dir1 }, color: new Color(0, 0, 0, 1) });
  } else if (p.flex && p.generation === 3) {
    const useFirst = p.referenceConnector === 0;
    const raw = p.flex.points.map((q) => Y_DOWN(q.x, q.y));
    const anchor = useFirst ? raw[0] : raw[raw.length - 1];
    const angle = useFirst ? p.flex.startAngle : p.flex.endAngle;
    const map = matrix4Multiply(matrix4RotationZ(angle), matrix4TranslationVec3(new Vec3(-anchor.x, -anchor.y, -anchor.z)));
    const pts = raw.map((q) => matrix4TransformPoint(map, q));
    const frame = matrix4Multiply(matrix4RotationZ(angle), matrix4RotationY(p.tilt));
    const flipY = (v: Vec3) => new Vec3(v.x, -v.y, v.z);
    pose = new Pose(new Vec3(anchor.x, anchor.y, p.z), flipY(matrix4TransformVector(frame, new Vec3(1, 0, 0))), flipY(matrix4TransformVector(frame, new Vec3(0, 0, 1))));
    if (!pts.every(finite3)) return { attribute: 'flexible track', text: 'points out of range' };
    const n = pts.length;
    e = importer.makeInlinePiece({
      points: pts,
      c0: { position: pts[0], dir: vec3Normalize(vec3Sub(pts[0], pts[1])) },
      c1: { position: pts[n - 1], dir: vec3Normalize(vec3Sub(pts[n - 1], pts[n - 2])) },
      color: p.color ?? new Color(0, 0, 0, 1),
    });
  } else {
    e = importer.makeTrackPiece(p.piece, p.module);
    if (!e) return { attribute: 'piece', text: p.module + ' ' + p.piece };
    pose = new Pose(Y_DOWN(p.x, p.y, p.z), dirOf(p.angle), new Vec3(0, 0, 1));
    const ref = p.generation === 3 ? importer.catalogueConnector(e, 'c' + p.referenceConnector) : null;
    if (ref) pose = reposeAboutConnector(p, ref);
  }
  // Numbers far out of range can still overflow on the way.
  if (!poseIsFinite(pose)) return { attribute: 'pose', text: String(pose.position) };
  e.id = String(p.id);
  e.layer = String(p.layer);
  if (p.color) e.color = p.color.clone();
  e.pose = pose;
  p.connections.forEach((to, i) => {
    if (to !== 0 && !leftOutIds.has(to)) importer.connect(e!, 'c' + i, String(to));
  });
  return e;
}

/** The pose of a third-generation piece about its reference connector (catalogue position p, direction d). */
function reposeAboutConnector(rec: LegacyPieceRecord, ref: { position: Vec3; dir: Vec3 }): Pose {
  const d = ref.dir;
  const p = ref.position;
  const axisN = vec3Normalize(new Vec3(d.y, -d.x, 0));
  const axisM = vec3Normalize(new Vec3(-d.y, d.x, 0));
  const rz = matrix4RotationZ(rec.angle);
  const N = matrix4Multiply(rotation(rec.tilt, axisN), rz);
  const Ninv = N.inverse();
  const M = matrix4Multiply(matrix4Multiply(matrix4Multiply(rz, matrix4TranslationVec3(p)), rotation(rec.tilt, axisM)), matrix4Translation(-p.x, -p.y, -p.z));
  const position = Y_DOWN(rec.x, rec.y, rec.z).add(matrix4TransformPoint(M, new Vec3()));
  return new Pose(position, matrix4TransformVector(Ninv, new Vec3(1, 0, 0)), matrix4TransformVector(Ninv, new Vec3(0, 0, 1)));
}

function rotation(angle: number, axis: Vec3): Matrix4 {
  return axis.x === 0 && axis.y === 0 && axis.z === 0 ? new Matrix4() : matrix4AxisAngle(axis, angle);
}

function buildItems(items: readonly LegacyRecord[], importer: LegacyPlanImporter, out: Built, into: Element[], skip: ReadonlySet<LegacyRecord>): void {
  for (const item of items) {
    if (skip.has(item)) continue;
    switch (item.kind) {
      case 'piece': {
        const e = buildPiece(item, importer, out.leftOutIds);
        if (e instanceof PlacedElement) {
          into.push(e);
          out.pieces.push(e);
          out.layers.add(String(item.layer));
          out.count++;
        } else leaveOut(out, item, e.attribute, e.text);
        break;
      }
      case 'text': {
        const t = new LegacyText();
        t.text = item.text;
        if (item.font) t.fontName = item.font;
        if (item.size) t.size = item.size;
        if (item.color) t.fillColor = item.color.clone();
        if (item.layer !== null) {
          t.layer = String(item.layer);
          out.layers.add(t.layer);
        }
        t.pose = new Pose(Y_DOWN(item.x, item.y));
        into.push(legacyToParametric(t, 87, null));
        out.count++;
        break;
      }
      case 'polygon': {
        const e = importer.makePolygon(item);
        if (item.layer !== null) {
          e.layer = String(item.layer);
          out.layers.add(e.layer);
        }
        into.push(e);
        out.count++;
        break;
      }
      case 'pole': {
        const p = new LegacyPole();
        p.pose = new Pose(Y_DOWN(item.x, item.y, item.z), dirOf(item.rotation), new Vec3(0, 0, 1));
        p.layer = String(item.layer);
        out.layers.add(p.layer);
        p.height = item.height;
        p.boom = item.boom;
        p.socketwidth = item.socketWidth;
        p.double = item.double;
        into.push(legacyToParametric(p, 87, null));
        out.count++;
        break;
      }
      case 'group': {
        const g = newElementOfType('Group');
        g.children = [];
        const inner: Element[] = [];
        buildItems(item.items, importer, out, inner, skip);
        g.insertChildren(inner);
        into.push(g);
        break;
      }
    }
  }
}

/** One left-out record in a sentence: "RefExt 12 at byte 311 (angle is NaN)". */
function describeLeftOut(l: LeftOutRecord): string {
  return l.type + (l.id ? ' ' + l.id : '') + (l.offset !== undefined ? ' at byte ' + l.offset : '') + ' (' + l.attribute + ': ' + l.text + ')';
}

/** Left-out records named in a message; the rest are counted. */
const NAMED_LEFT_OUT = 5;

function leftOutList(list: readonly LeftOutRecord[]): string {
  const named = list.slice(0, NAMED_LEFT_OUT).map(describeLeftOut);
  if (list.length > NAMED_LEFT_OUT) named.push('and ' + (list.length - NAMED_LEFT_OUT) + ' more');
  return named.join(', ');
}

/** Refuses a file from which nothing would be imported: an empty plan is no success of a damaged file. */
function refuseEmpty(data: LegacyPlanData, built: Built, fileLength: number): void {
  if (built.count > 0) return;
  if (data.announced === 0) {
    if (data.unread > 0) throw new LegacyPlanError(fileLength - data.unread, 'no elements are announced, but ' + data.unread + ' more bytes follow');
    throw new Error('The plan file holds no elements.');
  }
  const why = built.leftOut.length > 0 ? ': ' + leftOutList(built.leftOut) : ', none of them is of a kind that can be imported';
  throw new Error('None of the ' + data.announced + ' elements the plan file announces could be read' + why + '.');
}

/**
 * Imports a legacy plan: parses the whole file, loads the modules its pieces
 * use, builds the elements, and only then replaces the open plan. A failure
 * before that point leaves the open plan untouched. Elements with numbers
 * that are not finite are left out; the plan document's replaced values
 * name them for the notice after opening.
 */
export async function detectLegacyPlan(reader: ByteReader, importer: LegacyPlanImporter, log: (m: string) => void = (m) => console.log(m)): Promise<PlanDocument> {
  const data = readLegacyPlan(reader, log);
  const built: Built = { elements: [], pieces: [], layers: new Set(), leftOut: [], leftOutIds: new Set(), count: 0 };
  const skip = leaveOutNonFinite(data.items, built);
  const modules = [...moduleNamesOf(data.items, skip)];
  if (data.generation === 3) await importer.loadModules(modules);
  buildItems(data.items, importer, built, built.elements, skip);
  refuseEmpty(data, built, reader.end - reader.start);
  if (built.leftOut.length > 0) log('Left out ' + built.leftOut.length + ' of the elements of the plan file: ' + leftOutList(built.leftOut));
  const doc = importer.replacePlan();
  const model = doc.model;
  for (const l of built.layers) doc.layerTable.ensure(l);
  inChangeGroup(model, () => {
    renumberElements(model, built.elements);
    model.addElements(built.elements);
    const stored = built.pieces.map((p) => model.findElement(p.id)).filter((p): p is PlacedElement => p instanceof PlacedElement);
    importer.connectMatchingConnectors(model, stored);
  });
  if (data.author || data.description) {
    const p = planProperties(model).clone();
    if (data.author) p.setStringParameter('author', data.author);
    if (data.description) p.setText('description', new RichText().append(data.description));
    model.modifyElement(p.id, p);
  }
  // What was left out is told like the unreadable values of a plan file; nothing of an earlier plan stays.
  doc.lastLoadWarnings = [];
  doc.lastLoadReplaced = {
    values: built.leftOut.map((l) => ({ type: l.type, id: l.id, attribute: l.offset !== undefined ? l.attribute + ' at byte ' + l.offset : l.attribute, text: l.text, replacement: null })),
    count: built.leftOut.length,
  };
  importer.afterImport?.(doc, modules);
  return doc;
}
