// Reads ASCII DXF text into a plain model of header variables, blocks,
// layers and entities. Nothing is interpreted here (colours and extrusion
// frames are the drawing's and the import's business). The reader is
// tolerant: unknown codes, sections, tables and entities are passed over
// with a warning, and so is whatever a damaged file loses (entities with
// numbers that are not finite, an entity the end of the file cuts, the rest
// of a file after a line that is no group code), each warning with the line
// it concerns. A file that gives no entity at all is an error saying why.
// Files come from outside, so their size is bounded twice: the number of
// entities (the reader stops with an error rather than filling memory with a
// file of absurd size), and the elements block inserts would make of them,
// which may grow with the file's size but not without end: inserts past
// that are cut to fewer copies with a warning.

import { ByteReader } from '../foundation/bytes';
import { MAX_BLOCK_DEPTH, MINSERT_CAP } from '../scene/dxf';

export type DxfValueType = 'text' | 'float' | 'integer' | 'boolean';
export type DxfValue = string | number | boolean;

export interface DxfGroup {
  code: number;
  type: DxfValueType;
  value: DxfValue;
}

export interface DxfPoint {
  x: number;
  y: number;
  z: number;
}

export interface DxfCommon {
  handle?: string;
  lineType?: string;
  layer?: string;
  lineTypeScale?: number;
  /** Code 60: 0 (the default) is visible. */
  visible: boolean;
  colorIndex?: number;
  paperSpace?: number;
  ownerHandle?: string;
  materialHandle?: string;
  lineWeight?: number;
  trueColor?: number;
  extendedData: string[];
  applicationName?: string;
}

export interface DxfLine extends DxfCommon {
  type: 'LINE';
  start: DxfPoint;
  end: DxfPoint;
  extrusion?: DxfPoint;
}
export interface DxfArc extends DxfCommon {
  type: 'ARC';
  center: DxfPoint;
  radius: number;
  /** Degrees, as stored. */
  startAngle: number;
  endAngle: number;
  extrusion?: DxfPoint;
}
export interface DxfCircle extends DxfCommon {
  type: 'CIRCLE';
  center: DxfPoint;
  radius: number;
  extrusion?: DxfPoint;
}
export interface DxfInsert extends DxfCommon {
  type: 'INSERT';
  /** The block's name (code 2). */
  name: string;
  position: DxfPoint;
  scaleX: number;
  scaleY: number;
  scaleZ: number;
  rotation: number;
  columnCount: number;
  rowCount: number;
  columnSpacing: number;
  rowSpacing: number;
  extrusion?: DxfPoint;
}
export interface DxfVertex {
  position: DxfPoint;
  bulge: number;
  extraCurveFit: boolean;
  curveFitTangent: boolean;
  splineVertex: boolean;
  splineFrameControl: boolean;
  polyline3dVertex: boolean;
  polygonMeshVertex: boolean;
  polyfaceMeshVertex: boolean;
  /** Flag 128 without 64: a face record of a polyface mesh. */
  faceRecord: boolean;
  /** Codes 71 to 74 in order, those present. */
  faceIndices: number[];
}
export interface DxfPolyline extends DxfCommon {
  type: 'POLYLINE';
  thickness: number;
  meshM: number;
  meshN: number;
  closed: boolean;
  curveFit: boolean;
  splineFit: boolean;
  polyline3d: boolean;
  polygonMesh: boolean;
  closedN: boolean;
  polyfaceMesh: boolean;
  continuousPattern: boolean;
  extrusion?: DxfPoint;
  vertices: DxfVertex[];
}
export interface DxfLwVertex {
  position: DxfPoint;
  startWidth?: number;
  endWidth?: number;
  bulge?: number;
}
export interface DxfLwPolyline extends DxfCommon {
  type: 'LWPOLYLINE';
  vertices: DxfLwVertex[];
  elevation: number;
  thickness: number;
  flags: number;
  constantWidth?: number;
  extrusion?: DxfPoint;
}
export interface Dxf3dFace extends DxfCommon {
  type: '3DFACE';
  corners: [DxfPoint, DxfPoint, DxfPoint, DxfPoint];
  invisibleEdges: number;
}
export interface DxfPointEntity extends DxfCommon {
  type: 'POINT';
  position: DxfPoint;
  thickness: number;
  angle: number;
  extrusion?: DxfPoint;
}

export type DxfEntity =
  | DxfLine
  | DxfArc
  | DxfCircle
  | DxfInsert
  | DxfPolyline
  | DxfLwPolyline
  | Dxf3dFace
  | DxfPointEntity;

export interface DxfBlock {
  name: string;
  entities: DxfEntity[];
  position?: DxfPoint;
  layer?: string;
  handle?: string;
  type?: number;
  texts: Partial<Record<1 | 3 | 100 | 320, string>>;
  paperSpace?: number;
}

export interface DxfLayer {
  color?: number;
  flags?: number;
}

export interface DxfTable {
  name: string;
  /** Only the "LAYER" table fills this. */
  layers?: Map<string, DxfLayer>;
}

export interface DxfModel {
  header: Map<string, DxfValue | DxfPoint>;
  blocks: Map<string, DxfBlock>;
  tables: Map<string, DxfTable>;
  entities: DxfEntity[];
  /** Entities and blocks the reader left out for numbers that are not finite (each kind also a warning). */
  leftOut?: number;
}

export type DxfWarn = (message: string) => void;

/**
 * The most entities (vertices and block entities counted) one file may
 * hold: plenty for any drawing a layout takes, and a bound on the memory a
 * hostile file can claim.
 */
export const MAX_DXF_ENTITIES = 2_000_000;
export function dxfTooManyEntities(limit: number): string {
  return 'DXF: more than ' + limit + ' entities';
}

/**
 * The elements (entities, block copies and vertices) the block inserts of a
 * file may make: this many for any file, more for a larger one.
 */
export const DXF_ELEMENT_FLOOR = 25_000;
export const DXF_ELEMENTS_PER_BYTE = 50;
export function dxfElementBudget(byteLength: number): number {
  return Math.max(DXF_ELEMENT_FLOOR, DXF_ELEMENTS_PER_BYTE * byteLength);
}

/** Sections a DXF file has that the reader keeps nothing of: passed over without a word. */
const QUIET_SECTIONS = new Set(['CLASSES', 'OBJECTS', 'THUMBNAILIMAGE', 'ACDSDATA']);

/** The type a group code's value has. */
export function dxfValueType(code: number): DxfValueType | null {
  if (code >= 0 && code <= 9) return 'text';
  if (code >= 10 && code <= 59) return 'float';
  if (code >= 60 && code <= 99) return 'integer';
  if (code >= 100 && code <= 109) return 'text';
  if (code >= 110 && code <= 149) return 'float';
  if (code >= 160 && code <= 179) return 'integer';
  if (code >= 210 && code <= 239) return 'float';
  if (code >= 270 && code <= 289) return 'integer';
  if (code >= 290 && code <= 299) return 'boolean';
  if (code >= 300 && code <= 369) return 'text';
  if (code >= 370 && code <= 389) return 'integer';
  if (code >= 390 && code <= 399) return 'text';
  if (code >= 400 && code <= 409) return 'integer';
  if (code >= 410 && code <= 419) return 'text';
  if (code >= 420 && code <= 429) return 'integer';
  if (code >= 430 && code <= 439) return 'text';
  if (code >= 440 && code <= 459) return 'integer';
  if (code >= 460 && code <= 469) return 'float';
  if (code >= 470 && code <= 481) return 'text';
  if (code === 999) return 'text';
  if (code >= 1000 && code <= 1009) return 'text';
  if (code >= 1010 && code <= 1059) return 'float';
  if (code >= 1060 && code <= 1071) return 'integer';
  return null;
}

/** Reads group pairs line by line; every byte is the character of its own code point. */
export class DxfTokenReader {
  lines = 0;
  /** The line of the current group's code. */
  codeLine = 0;
  /** Why the groups ended before the end of the text, if they did. */
  stop: string | null = null;
  private readonly warned = new Set<number>();
  constructor(
    readonly reader: ByteReader,
    readonly warn: DxfWarn = (m) => console.warn(m),
  ) {}

  /** The reader's bytes as text, one character a byte, decoded once. */
  private text: string | null = null;
  private at = 0;

  private line(): string | null {
    if (this.text === null) {
      const r = this.reader;
      this.text = latin1(r.bytes, r.pos, r.end);
      this.at = 0;
      r.pos = r.end;
    }
    const t = this.text;
    const n = t.length;
    let p = this.at;
    if (p >= n) return null;
    const start = p;
    while (p < n) {
      const c = t.charCodeAt(p);
      if (c === 13 || c === 10) break;
      p++;
    }
    const line = t.slice(start, p);
    if (p < n) {
      const c = t.charCodeAt(p++);
      if (p < n) {
        const d = t.charCodeAt(p);
        if ((d === 13 || d === 10) && d !== c) p++;
      }
    }
    this.at = p;
    this.lines++;
    return line;
  }

  /** Whether the text ends in a line break: a file cut inside a value does not. */
  get endsInLineBreak(): boolean {
    const t = this.text;
    const last = t === null || t.length === 0 ? 0 : t.charCodeAt(t.length - 1);
    return last === 10 || last === 13;
  }

  next(): DxfGroup | null {
    if (this.stop !== null) return null;
    const codeLine = this.line();
    if (codeLine === null) return null;
    const at = this.lines;
    const valueLine = this.line();
    const code = integerOf(codeLine);
    if (Number.isNaN(code)) {
      // Blank lines at the very end are no group; anything else that is not a code breaks the
      // pairing of codes and values, and nothing after it can be trusted.
      if (valueLine !== null || trimmed(codeLine) !== '')
        this.stop = 'DXF line ' + at + ': expected a group code (a whole number), found ' + shown(codeLine);
      return null;
    }
    if (valueLine === null) {
      this.stop = 'DXF line ' + at + ': the file ends after group code ' + code + ', expected its value';
      return null;
    }
    this.codeLine = at;
    let type = dxfValueType(code);
    if (type === null) {
      // One warning per code: a file full of a private code would flood the console.
      if (!this.warned.has(code)) {
        this.warned.add(code);
        this.warn('DXF line ' + at + ': unknown group code ' + code + ', read as text');
      }
      type = 'text';
    }
    const v = trimmed(valueLine);
    let value: DxfValue;
    if (type === 'float') value = v === '' ? NaN : Number(v);
    else if (type === 'integer') value = integerOf(v);
    else if (type === 'boolean') value = v === '1';
    else value = v;
    return { code, type, value };
  }
}

/** The codes an entity of each kind cannot do without; a kind not listed is never taken as whole at a cut. */
const NEEDED_CODES: Readonly<Record<string, readonly number[]>> = {
  LINE: [10, 20, 11, 21],
  CIRCLE: [10, 20, 40],
  ARC: [10, 20, 40, 50, 51],
  POINT: [10, 20],
  INSERT: [2, 10, 20],
  '3DFACE': [10, 20, 11, 21, 12, 22, 13, 23],
  LWPOLYLINE: [90, 10, 20],
};

/** Whether an entity the end of the file ends holds every value of its kind (a polyline: every vertex it announces). */
function completeEntity(e: DxfEntity, seen: ReadonlyMap<number, DxfValue>): boolean {
  const needed = NEEDED_CODES[e.type];
  if (!needed || !needed.every((c) => seen.has(c))) return false;
  if (e.type === 'LWPOLYLINE') return Number(seen.get(90)) === (e as DxfLwPolyline).vertices.length;
  return true;
}

/** A line as a message shows it: quoted, control characters escaped, cut short when long. */
function shown(line: string): string {
  const t = line.length > 40 ? line.slice(0, 40) + '…' : line;
  if (t.trim() === '') return 'an empty line';
  return JSON.stringify(t).replace(/[\x7f-\x9f]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

/** The text without surrounding blanks; most lines have none, and keep their string. */
function trimmed(t: string): string {
  const n = t.length;
  return n > 0 && t.charCodeAt(0) > 32 && t.charCodeAt(n - 1) > 32 ? t : t.trim();
}

/** A decimal integer with optional sign and surrounding blanks; anything else is not-a-number. */
function integerOf(text: string): number {
  const t = trimmed(text);
  const n = t.length;
  let i = 0;
  let sign = 1;
  if (n > 0 && (t.charCodeAt(0) === 45 || t.charCodeAt(0) === 43)) {
    sign = t.charCodeAt(0) === 45 ? -1 : 1;
    i = 1;
  }
  if (i >= n) return NaN;
  if (n - i > 15) return /^[+-]?\d+$/.test(t) ? parseInt(t, 10) : NaN;
  let v = 0;
  for (; i < n; i++) {
    const c = t.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return NaN;
    v = v * 10 + c;
  }
  return sign * v;
}

function latin1(b: Uint8Array, start: number, end: number): string {
  const parts: string[] = [];
  for (let i = start; i < end; i += 8192)
    parts.push(String.fromCharCode.apply(null, b.subarray(i, Math.min(end, i + 8192)) as unknown as number[]));
  return parts.join('');
}

const num = (g: DxfGroup): number => (typeof g.value === 'number' ? g.value : Number(g.value));
const text = (g: DxfGroup): string => String(g.value);
const isZero = (g: DxfGroup | null, value: string): boolean =>
  g !== null && g.code === 0 && g.value === value;
/** ENDSEC, or what shows a section's ENDSEC is missing: the next SECTION or the end of file. */
const endsSection = (g: DxfGroup): boolean =>
  g.code === 0 && (g.value === 'ENDSEC' || g.value === 'SECTION' || g.value === 'EOF');

/** Whether every number in a value read from the file is finite. */
function finiteIn(v: unknown): boolean {
  if (typeof v === 'number') return Number.isFinite(v);
  if (typeof v !== 'object' || v === null) return true;
  if (Array.isArray(v)) {
    for (const x of v) if (!finiteIn(x)) return false;
    return true;
  }
  for (const k in v) if (!finiteIn((v as Record<string, unknown>)[k])) return false;
  return true;
}

/** Appends a list of any length (spreading a long one into push's arguments overflows the stack). */
function append<T>(to: T[], list: readonly T[]): void {
  for (const x of list) to.push(x);
}

/** Counts by kind as "2 LINE, 1 CIRCLE". */
function counts(by: Map<string, number>): string {
  return [...by].map(([kind, n]) => n + ' ' + kind).join(', ');
}

function newCommon(): DxfCommon {
  return { visible: true, extendedData: [] };
}

/** Fills the common fields; false when the code is not one of them. */
function readCommon(e: DxfCommon, g: DxfGroup): boolean {
  switch (g.code) {
    case 5:
      e.handle = text(g);
      return true;
    case 6:
      e.lineType = text(g);
      return true;
    case 8:
      e.layer = text(g);
      return true;
    case 48:
      e.lineTypeScale = num(g);
      return true;
    case 60:
      e.visible = num(g) === 0;
      return true;
    case 62:
      e.colorIndex = num(g);
      return true;
    case 67:
      e.paperSpace = num(g);
      return true;
    case 330:
      e.ownerHandle = text(g);
      return true;
    case 347:
      e.materialHandle = text(g);
      return true;
    case 370:
      e.lineWeight = num(g);
      return true;
    case 420:
      e.trueColor = num(g);
      return true;
    case 1000:
      e.extendedData.push(text(g));
      return true;
    case 1001:
      e.applicationName = text(g);
      return true;
  }
  return false;
}

const origin = (): DxfPoint => ({ x: 0, y: 0, z: 0 });

export class DxfReader {
  private group: DxfGroup | null = null;
  private count = 0;
  readonly warn: DxfWarn;
  /** The file's size in bytes, which the elements of its inserts are bounded by. */
  private readonly size: number;
  /** What the file lost, each also a warning: the reasons when it gives nothing. */
  private readonly problems: string[] = [];
  /** Entities (and blocks) left out for numbers that are not finite, by kind, and the first one's line. */
  private readonly nonFinite = new Map<string, number>();
  private nonFiniteLine = 0;
  /** Entities of kinds the reader does not take, by kind. */
  private readonly unsupported = new Map<string, number>();
  private unsupportedLine = 0;
  /** The line of the ENTITIES section, 0 without one. */
  private entitiesLine = 0;
  /** The entity the end of the file cut, which is left out: its kind and line. */
  private cut: string | null = null;
  /** The codes of the entity being read, with their last values: what the end of a file left of it. */
  private seen: Map<number, DxfValue> | null = null;

  constructor(
    readonly tokens: DxfTokenReader,
    readonly maxEntities = MAX_DXF_ENTITIES,
  ) {
    this.warn = tokens.warn;
    this.size = tokens.reader.end - tokens.reader.pos;
  }

  private problem(message: string): void {
    this.problems.push(message);
    this.warn(message);
  }

  /** The current group's line, for messages. */
  private get at(): number {
    return this.tokens.codeLine;
  }

  private advance(): DxfGroup | null {
    this.group = this.tokens.next();
    if (this.seen && this.group) this.seen.set(this.group.code, this.group.value);
    return this.group;
  }

  private counted(): void {
    if (++this.count > this.maxEntities)
      throw new Error(
        dxfTooManyEntities(this.maxEntities) + ' (at line ' + this.at + '), more than a file may hold',
      );
  }

  /**
   * A point whose first code is the current group's: y follows at code + 10
   * and z at code + 20 when present. Leaves the group after the point current.
   */
  private point(): DxfPoint {
    const c = this.group!.code;
    const p: DxfPoint = { x: num(this.group!), y: 0, z: 0 };
    let g = this.advance();
    if (g && g.code === c + 10) {
      p.y = num(g);
      g = this.advance();
      if (g && g.code === c + 20) {
        p.z = num(g);
        this.advance();
      }
    }
    return p;
  }

  parse(): DxfModel {
    const model: DxfModel = {
      header: new Map(),
      blocks: new Map(),
      tables: new Map(),
      entities: [],
    };
    let sections = 0;
    let ended = false;
    let outside = 0;
    let outsideLine = 0;
    let g = this.advance();
    while (g) {
      if (isZero(g, 'EOF')) {
        ended = true;
        break;
      }
      if (g.code === 0 && g.value !== 'SECTION' && g.value !== 'ENDSEC') {
        // Entities outside any section: read as the drawing's, and said so.
        const line = this.at;
        const list = this.entityList();
        if (list.length > 0 && outside === 0) outsideLine = line;
        outside += list.length;
        append(model.entities, list);
        g = this.group;
        if (isZero(g, 'ENDBLK')) g = this.advance();
        continue;
      }
      if (!isZero(g, 'SECTION')) {
        g = this.advance();
        continue;
      }
      sections++;
      const sectionLine = this.at;
      g = this.advance();
      if (!g || g.code !== 2) {
        if (g)
          this.problem(
            'DXF line ' + this.at + ": expected the section's name (code 2) after SECTION, found code " + g.code,
          );
        continue;
      }
      const name = text(g);
      this.advance();
      if (name === 'HEADER') this.header(model);
      else if (name === 'BLOCKS') this.blocks(model);
      else if (name === 'TABLES') this.tables(model);
      else if (name === 'ENTITIES') {
        this.entitiesLine ||= sectionLine;
        append(model.entities, this.entityList());
      }
      else {
        if (!QUIET_SECTIONS.has(name)) this.warn('DXF line ' + sectionLine + ': unknown section ' + name + ' skipped');
        while (this.group && this.group.code !== 0) this.advance();
        while (this.group && !endsSection(this.group)) this.advance();
      }
      g = this.group;
      if (isZero(g, 'ENDSEC')) g = this.advance();
      else if (g) {
        this.problem(
          'DXF line ' + this.at + ': expected ENDSEC to close the ' + name + ' section of line ' + sectionLine + ', found ' + text(g),
        );
      } else if (this.tokens.stop === null) {
        this.problem(
          'DXF line ' + this.tokens.lines + ': the file ends inside the ' + name + ' section of line ' + sectionLine +
            ', expected ENDSEC' + this.cutText(),
        );
        ended = true;
      }
    }
    if (this.tokens.stop !== null) this.problem(this.tokens.stop + '; the rest of the file is left out' + this.cutText());
    else if (!ended && (sections > 0 || this.count > 0))
      this.problem('DXF line ' + this.tokens.lines + ': the file ends without EOF; it may be cut short' + this.cutText());
    if (outside > 0)
      this.warn(
        'DXF line ' + outsideLine + ': ' + outside + ' entities outside any section (expected inside the ENTITIES section), read as the drawing\'s',
      );
    model.leftOut = [...this.nonFinite.values()].reduce((a, b) => a + b, 0);
    if (this.nonFinite.size > 0)
      this.problem(
        'DXF: left out for numbers that are not finite (not a number, or infinite): ' + counts(this.nonFinite) +
          ', the first at line ' + this.nonFiniteLine,
      );
    new InsertBudget(model.blocks, dxfElementBudget(this.size), this.size, this.warn).bound(model);
    if (model.entities.length === 0) throw new Error(this.nothing(model, sections));
    return model;
  }

  /** How the entity the end of the file cut is left out, for the message about the end. */
  private cutText(): string {
    const cut = this.cut;
    this.cut = null;
    return cut ? '; the ' + cut + ', which it cuts short, is left out' : '';
  }

  /** Why a file gave no entities. */
  private nothing(model: DxfModel, sections: number): string {
    if (this.size === 0 || this.tokens.lines === 0) return 'DXF: the file is empty';
    if (this.problems.length > 0) return 'DXF: no entities could be read. ' + this.problems.join('. ');
    if (this.unsupported.size > 0)
      return (
        'DXF: no entities of the kinds that can be read, only ' + counts(this.unsupported) +
        ' (the first at line ' + this.unsupportedLine + ')'
      );
    if (sections === 0)
      return 'DXF: no sections and no entities, not a DXF file (expected 0 and SECTION at line 1)';
    const where = this.entitiesLine
      ? ' (its ENTITIES section at line ' + this.entitiesLine + ' is empty)'
      : ' (it has no ENTITIES section)';
    return (model.blocks.size > 0 ? 'DXF: the drawing has no entities outside its blocks' : 'DXF: the drawing has no entities') + where;
  }

  private header(model: DxfModel): void {
    let g = this.group;
    while (g && !endsSection(g)) {
      if (g.code !== 9) {
        g = this.advance();
        continue;
      }
      const name = text(g);
      g = this.advance();
      let value: DxfValue | DxfPoint | undefined;
      while (g && g.code !== 9 && !endsSection(g)) {
        if (g.code === 10) {
          value = this.point();
          g = this.group;
        } else {
          value = g.value;
          g = this.advance();
        }
      }
      if (value !== undefined) model.header.set(name, value);
    }
  }

  private blocks(model: DxfModel): void {
    let g = this.group;
    while (g && !endsSection(g)) {
      if (g.code !== 0) {
        g = this.advance();
        continue;
      }
      if (g.value !== 'BLOCK') {
        this.warn('DXF line ' + this.at + ': expected BLOCK, found ' + text(g));
        g = this.advance();
        while (g && g.code !== 0) g = this.advance();
        continue;
      }
      const block: DxfBlock = { name: '', entities: [], texts: {} };
      const blockLine = this.at;
      let named = false;
      g = this.advance();
      while (g && !isZero(g, 'ENDBLK') && !endsSection(g)) {
        if (g.code === 0) {
          append(block.entities, this.entityList());
          g = this.group;
          continue;
        }
        switch (g.code) {
          case 2:
            block.name = text(g);
            named = true;
            break;
          case 10:
            block.position = this.point();
            g = this.group;
            continue;
          case 8:
            block.layer = text(g);
            break;
          case 5:
            block.handle = text(g);
            break;
          case 70:
            block.type = num(g);
            break;
          case 1:
          case 3:
          case 100:
          case 320:
            block.texts[g.code] = text(g);
            break;
          case 67:
            block.paperSpace = num(g);
            break;
          case 330:
            // The owner, a block record of the tables; nothing refers to it here.
            break;
          default:
            this.warn('DXF line ' + this.at + ': unknown block value ' + g.code + ' ' + text(g));
        }
        g = this.advance();
      }
      if (isZero(g, 'ENDBLK')) {
        g = this.advance();
        while (g && g.code !== 0) g = this.advance();
      }
      if (block.position && !finiteIn(block.position)) this.leftOut('BLOCK', blockLine);
      else if (named) model.blocks.set(block.name, block);
    }
  }

  /** Counts an entity left out for numbers that are not finite. */
  private leftOut(kind: string, line: number): void {
    if (this.nonFinite.size === 0) this.nonFiniteLine = line;
    this.nonFinite.set(kind, (this.nonFinite.get(kind) ?? 0) + 1);
  }

  private tables(model: DxfModel): void {
    let g = this.group;
    while (g && !endsSection(g)) {
      if (g.code !== 0) {
        g = this.advance();
        continue;
      }
      if (g.value !== 'TABLE') {
        this.warn('DXF line ' + this.at + ': expected TABLE, found ' + text(g));
        g = this.advance();
        continue;
      }
      g = this.advance();
      if (!g || g.code !== 2) {
        if (g) this.warn('DXF line ' + this.at + ": expected the table's name (code 2) after TABLE, found code " + g.code);
        while (g && !isZero(g, 'ENDTAB') && !endsSection(g)) g = this.advance();
        if (isZero(g, 'ENDTAB')) g = this.advance();
        continue;
      }
      const table: DxfTable = { name: text(g) };
      model.tables.set(table.name, table);
      g = this.advance();
      const isLayer = table.name === 'LAYER';
      if (isLayer) table.layers = new Map();
      let layer: DxfLayer | null = null;
      while (g && !isZero(g, 'ENDTAB') && !endsSection(g)) {
        if (isLayer) {
          if (isZero(g, 'LAYER')) {
            layer = {};
            this.counted();
          } else if (layer && g.code === 2) table.layers!.set(text(g), layer);
          else if (layer && g.code === 62) layer.color = num(g);
          else if (layer && g.code === 70) layer.flags = num(g);
        }
        g = this.advance();
      }
      if (isZero(g, 'ENDTAB')) g = this.advance();
    }
  }

  /**
   * Entities up to ENDBLK, ENDSEC, SECTION or EOF (not consumed) or the end. An entity with a
   * number that is not finite is left out, and so is one the end of the file cuts.
   */
  entityList(): DxfEntity[] {
    const list: DxfEntity[] = [];
    let g = this.group;
    while (g && !isZero(g, 'ENDBLK') && !endsSection(g)) {
      if (g.code !== 0) {
        g = this.advance();
        continue;
      }
      const line = this.at;
      const seen = (this.seen = new Map());
      const e = this.entity(text(g));
      this.seen = null;
      g = this.group;
      if (!e) continue;
      // A list of entities without EOF, as files without header and tables were once written,
      // ends in its last entity: that one is kept when it holds every value its kind needs.
      if (g === null && !(this.tokens.stop === null && this.tokens.endsInLineBreak && completeEntity(e, seen))) this.cut = e.type + ' begun at line ' + line;
      else if (!finiteIn(e)) this.leftOut(e.type, line);
      else list.push(e);
    }
    return list;
  }

  /** Reads one entity from its code 0 up to the next code 0. */
  private entity(type: string): DxfEntity | null {
    const line = this.at;
    this.counted();
    this.advance();
    switch (type) {
      case 'LINE': {
        const e: DxfLine = { type, start: origin(), end: origin(), ...newCommon() };
        this.fields(e, (g) => {
          if (g.code === 10) e.start = this.point();
          else if (g.code === 11) e.end = this.point();
          else if (g.code === 210) e.extrusion = this.point();
          else return false;
          return true;
        });
        return e;
      }
      case 'ARC':
      case 'CIRCLE': {
        const e = { type, center: origin(), radius: 0, ...newCommon() } as DxfArc | DxfCircle;
        if (e.type === 'ARC') {
          e.startAngle = 0;
          e.endAngle = 0;
        }
        this.fields(e, (g) => {
          if (g.code === 10) e.center = this.point();
          else if (g.code === 210) e.extrusion = this.point();
          else {
            if (g.code === 40) e.radius = num(g);
            else if (g.code === 50 && e.type === 'ARC') e.startAngle = num(g);
            else if (g.code === 51 && e.type === 'ARC') e.endAngle = num(g);
            else return false;
            return 'scalar';
          }
          return true;
        });
        return e;
      }
      case 'INSERT': {
        const e: DxfInsert = {
          type,
          name: '',
          position: origin(),
          scaleX: 1,
          scaleY: 1,
          scaleZ: 1,
          rotation: 0,
          columnCount: 1,
          rowCount: 1,
          columnSpacing: 0,
          rowSpacing: 0,
          ...newCommon(),
        };
        this.fields(e, (g) => {
          if (g.code === 10) e.position = this.point();
          else if (g.code === 210) e.extrusion = this.point();
          else {
            const v = num(g);
            if (g.code === 2) e.name = text(g);
            else if (g.code === 41) e.scaleX = v;
            else if (g.code === 42) e.scaleY = v;
            else if (g.code === 43) e.scaleZ = v;
            else if (g.code === 50) e.rotation = v;
            else if (g.code === 70) e.columnCount = v;
            else if (g.code === 71) e.rowCount = v;
            else if (g.code === 44) e.columnSpacing = v;
            else if (g.code === 45) e.rowSpacing = v;
            else return false;
            return 'scalar';
          }
          return true;
        });
        return e;
      }
      case 'POLYLINE':
        return this.polyline();
      case 'LWPOLYLINE': {
        const e: DxfLwPolyline = {
          type,
          vertices: [],
          elevation: 0,
          thickness: 0,
          flags: 0,
          ...newCommon(),
        };
        let last: DxfLwVertex | null = null;
        this.fields(e, (g) => {
          if (g.code === 10) {
            this.counted();
            const x = num(g);
            let y = 0;
            const n = this.advance();
            if (n && n.code === 20) {
              y = num(n);
              this.advance();
            }
            last = { position: { x, y, z: 0 } };
            e.vertices.push(last);
            return true;
          }
          if (g.code === 210) {
            e.extrusion = this.point();
            return true;
          }
          const v = num(g);
          if (g.code === 40 && last) last.startWidth = v;
          else if (g.code === 41 && last) last.endWidth = v;
          else if (g.code === 42 && last) last.bulge = v;
          else if (g.code === 38) e.elevation = v;
          else if (g.code === 39) e.thickness = v;
          else if (g.code === 70) e.flags = v;
          else if (g.code === 43) e.constantWidth = v;
          else return false;
          return 'scalar';
        });
        if (e.elevation !== 0) for (const v of e.vertices) v.position.z = e.elevation;
        return e;
      }
      case '3DFACE': {
        const e: Dxf3dFace = {
          type,
          corners: [origin(), origin(), origin(), origin()],
          invisibleEdges: 0,
          ...newCommon(),
        };
        this.fields(e, (g) => {
          if (g.code >= 10 && g.code <= 13) e.corners[g.code - 10] = this.point();
          else if (g.code === 70) {
            e.invisibleEdges = num(g);
            return 'scalar';
          } else return false;
          return true;
        });
        return e;
      }
      case 'POINT': {
        const e: DxfPointEntity = { type, position: origin(), thickness: 0, angle: 0, ...newCommon() };
        this.fields(e, (g) => {
          if (g.code === 10) e.position = this.point();
          else if (g.code === 210) e.extrusion = this.point();
          else if (g.code === 39) e.thickness = num(g);
          else if (g.code === 50) e.angle = num(g);
          else return false;
          return g.code === 39 || g.code === 50 ? 'scalar' : true;
        });
        return e;
      }
    }
    this.warn('unsupported entity ' + type);
    if (this.unsupported.size === 0) this.unsupportedLine = line;
    this.unsupported.set(type, (this.unsupported.get(type) ?? 0) + 1);
    let g = this.group;
    while (g && g.code !== 0) g = this.advance();
    return null;
  }

  /**
   * Reads groups up to the next code 0. `own` handles the entity's codes:
   * true when it has read a point (the group after it is current), "scalar"
   * when it took the current group, false when the code is not its own.
   * Code 101 starts embedded data, passed over up to the next code 0.
   */
  private fields(e: DxfCommon, own: (g: DxfGroup) => boolean | 'scalar'): void {
    let g = this.group;
    while (g && g.code !== 0) {
      if (g.code === 101) {
        while (g && g.code !== 0) g = this.advance();
        break;
      }
      const r = own(g);
      if (r === true) {
        g = this.group;
        continue;
      }
      if (r === false) readCommon(e, g);
      g = this.advance();
    }
  }

  private polyline(): DxfPolyline {
    const e: DxfPolyline = {
      type: 'POLYLINE',
      thickness: 0,
      meshM: 0,
      meshN: 0,
      closed: false,
      curveFit: false,
      splineFit: false,
      polyline3d: false,
      polygonMesh: false,
      closedN: false,
      polyfaceMesh: false,
      continuousPattern: false,
      vertices: [],
      ...newCommon(),
    };
    this.fields(e, (g) => {
      if (g.code === 210) {
        e.extrusion = this.point();
        return true;
      }
      if (g.code === 10) {
        this.point(); // the polyline's own point carries only the elevation
        return true;
      }
      const v = num(g);
      if (g.code === 39) e.thickness = v;
      else if (g.code === 71) e.meshM = v;
      else if (g.code === 72) e.meshN = v;
      else if (g.code === 70) {
        e.closed = (v & 1) !== 0;
        e.curveFit = (v & 2) !== 0;
        e.splineFit = (v & 4) !== 0;
        e.polyline3d = (v & 8) !== 0;
        e.polygonMesh = (v & 16) !== 0;
        e.closedN = (v & 32) !== 0;
        e.polyfaceMesh = (v & 64) !== 0;
        e.continuousPattern = (v & 128) !== 0;
      } else return false;
      return 'scalar';
    });
    let g = this.group;
    while (g && !isZero(g, 'SEQEND') && !isZero(g, 'ENDBLK') && !endsSection(g)) {
      if (isZero(g, 'VERTEX')) {
        this.counted();
        this.advance();
        const v: DxfVertex = {
          position: origin(),
          bulge: 0,
          extraCurveFit: false,
          curveFitTangent: false,
          splineVertex: false,
          splineFrameControl: false,
          polyline3dVertex: false,
          polygonMeshVertex: false,
          polyfaceMeshVertex: false,
          faceRecord: false,
          faceIndices: [],
        };
        this.fields(newCommon(), (f) => {
          if (f.code === 10) {
            v.position = this.point();
            return true;
          }
          const n = num(f);
          if (f.code === 42) v.bulge = n;
          else if (f.code >= 71 && f.code <= 74) v.faceIndices.push(n);
          else if (f.code === 70) {
            v.extraCurveFit = (n & 1) !== 0;
            v.curveFitTangent = (n & 2) !== 0;
            v.splineVertex = (n & 8) !== 0;
            v.splineFrameControl = (n & 16) !== 0;
            v.polyline3dVertex = (n & 32) !== 0;
            v.polygonMeshVertex = (n & 64) !== 0;
            v.polyfaceMeshVertex = (n & 128) !== 0;
            v.faceRecord = v.polyfaceMeshVertex && !v.polygonMeshVertex;
          } else return false;
          return 'scalar';
        });
        e.vertices.push(v);
        g = this.group;
        continue;
      }
      g = this.advance();
      while (g && g.code !== 0) g = this.advance();
    }
    if (isZero(g, 'SEQEND')) {
      this.advance();
      this.fields(e, () => false);
    }
    return e;
  }
}

/** Parses DXF bytes into a model; warnings go to `warn` (the console by default). */
export function readDxf(bytes: Uint8Array, warn?: DxfWarn, maxEntities = MAX_DXF_ENTITIES): DxfModel {
  return new DxfReader(new DxfTokenReader(new ByteReader(bytes), warn), maxEntities).parse();
}

/**
 * Bounds the elements the block inserts of a file make: an insert whose copies would go past the
 * budget makes fewer, one whose single copy would is made once of a block cut to fit, and what
 * finds no room at all is left out. Costs follow the import's conversion: each entity, each
 * vertex and each block copy one element, at most `MINSERT_CAP` copies an insert, inserts deeper
 * than `MAX_BLOCK_DEPTH` not made. Blocks are shared by their inserts, so a block cut to fit one
 * insert is cut for all: everything only gets smaller, and what was counted before stays within.
 */
class InsertBudget {
  private readonly costs = new Map<string, number>();
  /** Blocks being cut, which an insert within them cannot cut again (a block inserting itself). */
  private readonly cutting = new Set<string>();
  private fewer = 0;
  private left = 0;

  constructor(
    private readonly blocks: Map<string, DxfBlock>,
    private readonly budget: number,
    private readonly size: number,
    private readonly warn: DxfWarn,
  ) {}

  bound(model: DxfModel): void {
    if (this.listCost(model.entities, 0) <= this.budget) return;
    model.entities = this.fit(model.entities, this.budget, 0);
    const cuts: string[] = [];
    if (this.fewer > 0) cuts.push(this.fewer + ' inserts make fewer copies');
    if (this.left > 0) cuts.push(this.left + ' entities are left out');
    this.warn(
      'DXF: the block inserts would make more than ' + this.budget + ' elements, the most a file of ' +
        this.size + ' bytes gives; ' + cuts.join(', '),
    );
  }

  /** The elements one copy of a block inserted at `depth` makes: its group and its entities. */
  private blockCost(name: string, depth: number): number {
    const key = depth + ' ' + name;
    let c = this.costs.get(key);
    if (c === undefined) {
      c = 1 + this.listCost(this.blocks.get(name)!.entities, depth + 1);
      this.costs.set(key, c);
    }
    return c;
  }

  private listCost(list: readonly DxfEntity[], depth: number): number {
    let c = 0;
    for (const e of list) c += this.entityCost(e, depth);
    return c;
  }

  private entityCost(e: DxfEntity, depth: number): number {
    if (e.type === 'POLYLINE' || e.type === 'LWPOLYLINE') return 1 + e.vertices.length;
    if (e.type !== 'INSERT' || !this.expands(e, depth)) return 1;
    return 1 + copiesOf(e) * this.blockCost(e.name, depth);
  }

  private expands(e: DxfInsert, depth: number): boolean {
    return depth < MAX_BLOCK_DEPTH && this.blocks.has(e.name);
  }

  /** The entities of a list that fit `allowance`, their inserts cut to fit. */
  private fit(list: DxfEntity[], allowance: number, depth: number): DxfEntity[] {
    // The entities themselves first (an insert counting one), so that an insert early in the
    // list leaves room for those after it.
    let kept = list;
    let own = 0;
    for (let i = 0; i < list.length; i++) {
      const e = list[i];
      const c = e.type === 'INSERT' ? 1 : this.entityCost(e, depth);
      if (own + c > allowance) {
        kept = list.slice(0, i);
        this.left += list.length - i;
        break;
      }
      own += c;
    }
    let room = allowance - own;
    const out: DxfEntity[] = [];
    for (const e of kept) {
      if (e.type !== 'INSERT' || !this.expands(e, depth)) {
        out.push(e);
        continue;
      }
      const each = this.blockCost(e.name, depth);
      const copies = copiesOf(e);
      if (copies * each <= room) room -= copies * each;
      else if (each <= room) {
        const n = Math.floor(room / each);
        setCopies(e, n);
        room -= n * each;
        this.fewer++;
      } else if (room >= 2 && !this.cutting.has(e.name)) {
        const block = this.blocks.get(e.name)!;
        this.cutting.add(e.name);
        block.entities = this.fit(block.entities, room - 1, depth + 1);
        this.cutting.delete(e.name);
        this.costs.clear();
        // The cut block may leave room for more than the one copy it was cut for.
        const cut = this.blockCost(e.name, depth);
        const n = Math.max(1, Math.min(copies, Math.floor(room / cut)));
        if (n < copies) {
          setCopies(e, n);
          this.fewer++;
        }
        room -= n * cut;
      } else {
        this.left++;
        continue;
      }
      out.push(e);
    }
    return out;
  }
}

/** The copies an insert makes: its grid, 0 or less taken as 1, at most `MINSERT_CAP`. */
function copiesOf(e: DxfInsert): number {
  const columns = Math.max(1, Math.trunc(e.columnCount) || 1);
  const rows = Math.max(1, Math.trunc(e.rowCount) || 1);
  return Math.min(MINSERT_CAP, columns * rows);
}

/** Cuts an insert's grid to at most `n` copies (n >= 1), whole rows where a row fits. */
function setCopies(e: DxfInsert, n: number): void {
  const columns = Math.max(1, Math.trunc(e.columnCount) || 1);
  if (n >= columns) {
    e.columnCount = columns;
    e.rowCount = Math.floor(n / columns);
  } else {
    e.columnCount = n;
    e.rowCount = 1;
  }
}
