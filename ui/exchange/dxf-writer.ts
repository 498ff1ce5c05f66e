// DXF export: every drawn polyline as a POINT, LWPOLYLINE or POLYLINE with
// its vertices, triangles as 3DFACE, on layers named after the elements'
// layers, with the stroke colour as true colour and the line width as line
// weight. The text is one group-code/value pair per two lines, ended by
// line feeds; the export writes it in Windows-1252, the code page AC1018
// files are read in.

import { encodeCp1252 } from '../document/cp1252';
import type { Color } from '../geometry/color';
import { DrawingContext3D, type DrawingCapabilities, type Point3 } from './drawing-context';
import { shortestDecimal, writeShortestDecimal } from './numbers';

export interface DxfWriterOptions {
  /** "Header+Tables" */
  headerAndTables?: boolean;
  /** "TrueColor" */
  trueColor?: boolean;
  /** "LineWeight" */
  lineWeight?: boolean;
  /** "Triangles (3DFACE)" */
  triangles?: boolean;
  /** "Prefer LWPOLYLINE (2D)" */
  preferLwPolyline?: boolean;
  /** "Force 2D (z=0)" */
  force2d?: boolean;
}

/** A layer name as DXF allows it: blanks as "_", other characters outside A–Z, a–z, 0–9, "_", "-" as "_", at most 255 characters, "0" when empty. */
export function dxfLayerName(name: string): string {
  const s = name
    .trim()
    .replace(/\s+/g, '_')
    .replace(/[^A-Za-z0-9_-]/g, '_')
    .slice(0, 255);
  return s || '0';
}

function trueColorOf(c: Color): number {
  const b = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 255);
  return b(c.r) * 65536 + b(c.g) * 256 + b(c.b);
}

const ascii = new TextDecoder();

export class DxfWriter extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: false, text: false };
  readonly options: Required<DxfWriterOptions>;
  /**
   * The entities as written so far, one group code and one value a line, as bytes: a text grown
   * by a few pieces per pair became a tree of hundreds of thousands of parts that cost more to
   * join than to write. Entities hold only ASCII (type names, hexadecimal handles, numbers, and
   * layer names, which `dxfLayerName` limits to letters, digits, "_" and "-").
   */
  private bytes = takeSpare();
  private length = 0;
  private layer = '0';
  private readonly layerStack: string[] = [];
  /** Every layer used, in order of first use, with the first visible stroke colour set while it was current. */
  readonly layers = new Map<string, Color | null>();

  constructor(options: DxfWriterOptions = {}) {
    super();
    this.options = {
      headerAndTables: options.headerAndTables ?? true,
      trueColor: options.trueColor ?? true,
      lineWeight: options.lineWeight ?? true,
      triangles: options.triangles ?? true,
      preferLwPolyline: options.preferLwPolyline ?? true,
      force2d: options.force2d ?? false,
    };
  }

  /** Entity handles start above those of the file's fixed structure. */
  private nextHandle = 0x100;

  private room(n: number): void {
    if (this.length + n <= this.bytes.length) return;
    const next = new Uint8Array(Math.max(2 * this.bytes.length, this.length + n));
    next.set(this.bytes.subarray(0, this.length));
    this.bytes = next;
  }

  private pair(code: number, value: string | number): void {
    if (this.length + 48 > this.bytes.length) this.room(48);
    const out = this.bytes;
    let at = this.length;
    // Group codes are whole numbers from 0 to 1071.
    if (code >= 1000) out[at++] = 48 + ((code / 1000) | 0);
    if (code >= 100) out[at++] = 48 + (((code / 100) | 0) % 10);
    if (code >= 10) out[at++] = 48 + (((code / 10) | 0) % 10);
    out[at++] = 48 + (code % 10);
    out[at++] = 10;
    if (typeof value === 'number') {
      const end = writeShortestDecimal(out, at, value);
      if (end >= 0) {
        out[end] = 10;
        this.length = end + 1;
        return;
      }
      value = shortestDecimal(value);
    }
    this.length = at;
    this.line(value);
  }

  /** A value of ASCII characters and its line feed. */
  private line(value: string): void {
    const n = value.length;
    if (this.length + n + 1 > this.bytes.length) this.room(n + 1);
    const out = this.bytes;
    let at = this.length;
    for (let i = 0; i < n; i++) out[at++] = value.charCodeAt(i);
    out[at++] = 10;
    this.length = at;
  }

  /** Lines made once as bytes. */
  private raw(bytes: Uint8Array): void {
    const n = bytes.length;
    if (this.length + n > this.bytes.length) this.room(n);
    const out = this.bytes;
    let at = this.length;
    for (let i = 0; i < n; i++) out[at++] = bytes[i];
    this.length = at;
  }

  /** A coordinate: a group code from 10 to 99 and a number. */
  private coordinate(code: number, value: number): void {
    if (this.length + 40 > this.bytes.length) this.room(40);
    const out = this.bytes;
    const at = this.length;
    out[at] = 48 + ((code / 10) | 0);
    out[at + 1] = 48 + (code % 10);
    out[at + 2] = 10;
    const end = writeShortestDecimal(out, at + 3, value);
    if (end < 0) this.pair(code, value);
    else {
      out[end] = 10;
      this.length = end + 1;
    }
  }

  /** The entities written so far. */
  private get out(): string {
    return ascii.decode(this.bytes.subarray(0, this.length));
  }

  private useLayer(): void {
    if (!this.layers.has(this.layer)) this.layers.set(this.layer, null);
  }

  override beginElement(layer: string, _id: string): void {
    this.layerStack.push(this.layer);
    this.layer = dxfLayerName(this.layerName(layer));
  }
  override endElement(): void {
    this.layer = this.layerStack.pop() ?? '0';
  }

  override setStrokeColor(c: Color): void {
    super.setStrokeColor(c);
    if (c.a > 0 && !this.layers.get(this.layer)) this.layers.set(this.layer, c.clone());
  }

  /**
   * An entity's opening: type, handle, owner (model space), layer; answers the handle. A file of
   * entities alone has no block records or table of handles for them to refer to, so its entities
   * carry neither handles nor owners.
   */
  private entity(type: string, owner = MODEL_SPACE_RECORD): number {
    if (!this.options.headerAndTables) {
      let start = BARE_ENTITY_STARTS.get(type);
      if (!start) BARE_ENTITY_STARTS.set(type, (start = asciiBytes('0\n' + type + '\n')));
      this.raw(start);
      this.raw(ENTITY_SUBCLASS);
      this.layerPair();
      return 0;
    }
    const h = this.nextHandle++;
    let start = ENTITY_STARTS.get(type);
    if (!start) ENTITY_STARTS.set(type, (start = asciiBytes('0\n' + type + '\n5\n')));
    this.raw(start);
    // The handle in upper-case hexadecimal digits.
    if (this.length + 16 > this.bytes.length) this.room(16);
    const out = this.bytes;
    let at = this.length;
    let digits = 1;
    while (digits < 8 && h >>> (4 * digits) !== 0) digits++;
    for (let i = 0; i < digits; i++) out[at + digits - 1 - i] = HEX_DIGITS[(h >>> (4 * i)) & 15];
    at += digits;
    out[at++] = 10;
    this.length = at;
    if (owner === MODEL_SPACE_RECORD) this.raw(MODEL_SPACE_ENTITY);
    else {
      this.pair(330, owner);
      this.raw(ENTITY_SUBCLASS);
    }
    this.layerPair();
    return h;
  }

  private layerPair(): void {
    this.useLayer();
    let layer = this.layerLines.get(this.layer);
    if (!layer) this.layerLines.set(this.layer, (layer = asciiBytes('8\n' + this.layer + '\n')));
    this.raw(layer);
  }

  /** Per layer name, its layer pair as bytes. */
  private readonly layerLines = new Map<string, Uint8Array>();

  private colourAndWeight(): void {
    if (this.options.trueColor && this.strokeColor.a > 0)
      this.pair(420, trueColorOf(this.strokeColor));
    if (this.options.lineWeight && this.lineWidth > 0)
      this.pair(370, dxfLineWeight(this.lineWidth));
  }

  private z(p: Point3): number {
    return this.options.force2d ? 0 : (p.z ?? 0);
  }

  polyline(points: readonly Point3[], closed: boolean): void {
    if (points.length === 0) return;
    if (points.length === 1) {
      const p = points[0];
      this.entity('POINT');
      this.colourAndWeight();
      this.pair(100, 'AcDbPoint');
      this.coordinate(10, p.x);
      this.coordinate(20, p.y);
      this.coordinate(30, this.z(p));
      return;
    }
    if (
      this.options.preferLwPolyline &&
      (this.options.force2d || points.every((p) => (p.z ?? 0) === 0))
    ) {
      this.entity('LWPOLYLINE');
      this.colourAndWeight();
      this.pair(100, 'AcDbPolyline');
      this.pair(90, points.length);
      this.pair(70, closed ? 1 : 0);
      for (const p of points) {
        this.coordinate(10, p.x);
        this.coordinate(20, p.y);
      }
      return;
    }
    const owner = this.entity('POLYLINE').toString(16).toUpperCase();
    this.colourAndWeight();
    this.pair(100, 'AcDb3dPolyline');
    this.pair(66, 1);
    this.pair(10, 0);
    this.pair(20, 0);
    this.pair(30, 0);
    this.pair(70, 8 + (closed ? 1 : 0));
    for (const p of points) {
      this.entity('VERTEX', owner);
      this.pair(100, 'AcDbVertex');
      this.pair(100, 'AcDb3dPolylineVertex');
      this.coordinate(10, p.x);
      this.coordinate(20, p.y);
      this.coordinate(30, this.z(p));
      this.pair(70, 32);
    }
    this.entity('SEQEND', owner);
  }

  override triangle(a: Point3, b: Point3, c: Point3): void {
    if (!this.options.triangles) {
      super.triangle(a, b, c);
      return;
    }
    this.entity('3DFACE');
    this.colourAndWeight();
    this.pair(100, 'AcDbFace');
    const corners = [a, b, c, c];
    corners.forEach((p, i) => {
      this.coordinate(10 + i, p.x);
      this.coordinate(20 + i, p.y);
      this.coordinate(30 + i, this.z(p));
    });
  }

  /** The file text (encode it with `dxfBytes`). */
  result(): string {
    const around = this.around();
    return around.before + this.out + around.after;
  }

  /** The file's bytes: `dxfBytes(result())`, without making the text of the entities. */
  fileBytes(): Uint8Array {
    const around = this.around();
    const entities = this.bytes.subarray(0, this.length);
    if (NOT_ASCII.test(around.before) || NOT_ASCII.test(around.after))
      return dxfBytes(this.result());
    const encoder = new TextEncoder();
    const before = encoder.encode(around.before);
    const after = encoder.encode(around.after);
    const out = new Uint8Array(before.length + entities.length + after.length);
    out.set(before);
    out.set(entities, before.length);
    out.set(after, before.length + entities.length);
    return this.handOver(out, before.length);
  }

  /**
   * Gives the entity buffer to the next writer (an export writes about as much as the one before,
   * so that one neither grows nor clears a buffer of its own) and keeps the entities as they stand
   * in the file, which nothing writes into again: a further entity copies them out first.
   */
  private handOver(file: Uint8Array, at: number): Uint8Array {
    if (this.bytes.length <= SPARE_LIMIT && (!spare || spare.length < this.bytes.length))
      spare = this.bytes;
    this.bytes = file.subarray(at, at + this.length);
    return file;
  }

  /**
   * The sections before and after the entities. Without header and tables the file is the least a
   * DXF reader takes: the ENTITIES section and the end of file.
   */
  private around(): { before: string; after: string } {
    if (!this.options.headerAndTables)
      return { before: '0\nSECTION\n2\nENTITIES\n', after: '0\nENDSEC\n0\nEOF\n' };
    // The sections around the entities; the header is written last, once the handle seed is known.
    let body = '';
    const pair = (code: number, value: string | number): void => {
      body += code + '\n' + (typeof value === 'number' ? shortestDecimal(value) : value) + '\n';
    };
    let handle = this.nextHandle;
    const next = (): string => (handle++).toString(16).toUpperCase();
    const fin = (v: number): number => (Number.isFinite(v) ? v : 0);
    const lo = this.bounds.lower;
    const hi = this.bounds.higher;
    // Layer "0" always exists in a drawing; the others follow in order of first use.
    const layers = new Map<string, Color | null>([['0', this.layers.get('0') ?? null]]);
    for (const [k, v] of this.layers) layers.set(k, v);

    const table = (name: string, handle: string, entries: number, write: () => void): void => {
      pair(0, 'TABLE');
      pair(2, name);
      pair(5, handle);
      pair(330, '0');
      pair(100, 'AcDbSymbolTable');
      pair(70, entries);
      write();
      pair(0, 'ENDTAB');
    };
    const record = (type: string, subclass: string, owner: string, name: string): string => {
      const h = next();
      pair(0, type);
      pair(5, h);
      pair(330, owner);
      pair(100, 'AcDbSymbolTableRecord');
      pair(100, subclass);
      pair(2, name);
      pair(70, 0);
      return h;
    };

    pair(0, 'SECTION');
    pair(2, 'TABLES');
    table('VPORT', VPORT_TABLE, 0, () => {});
    table('LTYPE', LTYPE_TABLE, 3, () => {
      for (const [name, text] of [
        ['ByBlock', ''],
        ['ByLayer', ''],
        ['CONTINUOUS', 'Solid line'],
      ]) {
        record('LTYPE', 'AcDbLinetypeTableRecord', LTYPE_TABLE, name);
        pair(3, text);
        pair(72, 65);
        pair(73, 0);
        pair(40, 0);
      }
    });
    table('LAYER', LAYER_TABLE, layers.size, () => {
      for (const [name, colour] of layers) {
        record('LAYER', 'AcDbLayerTableRecord', LAYER_TABLE, name);
        pair(62, 7);
        if (this.options.trueColor && colour) pair(420, trueColorOf(colour));
        pair(6, 'CONTINUOUS');
        pair(370, -1);
        pair(390, PLOT_STYLE);
      }
    });
    table('STYLE', STYLE_TABLE, 1, () => {
      record('STYLE', 'AcDbTextStyleTableRecord', STYLE_TABLE, 'Standard');
      pair(40, 0);
      pair(41, 1);
      pair(50, 0);
      pair(71, 0);
      pair(42, 2.5);
      pair(3, 'txt');
      pair(4, '');
    });
    table('VIEW', VIEW_TABLE, 0, () => {});
    table('UCS', UCS_TABLE, 0, () => {});
    table('APPID', APPID_TABLE, 1, () =>
      record('APPID', 'AcDbRegAppTableRecord', APPID_TABLE, 'ACAD'),
    );
    table('DIMSTYLE', DIMSTYLE_TABLE, 1, () => {
      pair(100, 'AcDbDimStyleTable');
      const h = next();
      pair(0, 'DIMSTYLE');
      pair(105, h);
      pair(330, DIMSTYLE_TABLE);
      pair(100, 'AcDbSymbolTableRecord');
      pair(100, 'AcDbDimStyleTableRecord');
      pair(2, 'Standard');
      pair(70, 0);
    });
    table('BLOCK_RECORD', BLOCK_RECORD_TABLE, 2, () => {
      for (const [h, name, layout] of [
        [MODEL_SPACE_RECORD, '*Model_Space', MODEL_LAYOUT],
        [PAPER_SPACE_RECORD, '*Paper_Space', PAPER_LAYOUT],
      ]) {
        pair(0, 'BLOCK_RECORD');
        pair(5, h);
        pair(330, BLOCK_RECORD_TABLE);
        pair(100, 'AcDbSymbolTableRecord');
        pair(100, 'AcDbBlockTableRecord');
        pair(2, name);
        pair(340, layout);
      }
    });
    pair(0, 'ENDSEC');

    pair(0, 'SECTION');
    pair(2, 'BLOCKS');
    for (const [record, name, begin, end, paper] of [
      [MODEL_SPACE_RECORD, '*Model_Space', '20', '21', false],
      [PAPER_SPACE_RECORD, '*Paper_Space', '22', '23', true],
    ] as const) {
      pair(0, 'BLOCK');
      pair(5, begin);
      pair(330, record);
      pair(100, 'AcDbEntity');
      if (paper) pair(67, 1);
      pair(8, '0');
      pair(100, 'AcDbBlockBegin');
      pair(2, name);
      pair(70, 0);
      pair(10, 0);
      pair(20, 0);
      pair(30, 0);
      pair(3, name);
      pair(1, '');
      pair(0, 'ENDBLK');
      pair(5, end);
      pair(330, record);
      pair(100, 'AcDbEntity');
      if (paper) pair(67, 1);
      pair(8, '0');
      pair(100, 'AcDbBlockEnd');
    }
    pair(0, 'ENDSEC');

    pair(0, 'SECTION');
    pair(2, 'ENTITIES');
    const tables = body;
    body = '';
    pair(0, 'ENDSEC');

    pair(0, 'SECTION');
    pair(2, 'OBJECTS');
    const dictionary = (h: string, owner: string, entries: [string, string][]): void => {
      pair(0, 'DICTIONARY');
      pair(5, h);
      pair(330, owner);
      pair(100, 'AcDbDictionary');
      pair(281, 1);
      for (const [name, target] of entries) {
        pair(3, name);
        pair(350, target);
      }
    };
    dictionary(ROOT_DICTIONARY, '0', [
      ['ACAD_GROUP', GROUP_DICTIONARY],
      ['ACAD_LAYOUT', LAYOUT_DICTIONARY],
      ['ACAD_PLOTSTYLENAME', PLOT_STYLE_DICTIONARY],
    ]);
    dictionary(GROUP_DICTIONARY, ROOT_DICTIONARY, []);
    dictionary(LAYOUT_DICTIONARY, ROOT_DICTIONARY, [
      ['Model', MODEL_LAYOUT],
      ['Layout1', PAPER_LAYOUT],
    ]);
    pair(0, 'ACDBDICTIONARYWDFLT');
    pair(5, PLOT_STYLE_DICTIONARY);
    pair(330, ROOT_DICTIONARY);
    pair(100, 'AcDbDictionary');
    pair(281, 1);
    pair(3, 'Normal');
    pair(350, PLOT_STYLE);
    pair(100, 'AcDbDictionaryWithDefault');
    pair(340, PLOT_STYLE);
    pair(0, 'ACDBPLACEHOLDER');
    pair(5, PLOT_STYLE);
    pair(330, PLOT_STYLE_DICTIONARY);
    for (const [h, name, record, order] of [
      [MODEL_LAYOUT, 'Model', MODEL_SPACE_RECORD, 0],
      [PAPER_LAYOUT, 'Layout1', PAPER_SPACE_RECORD, 1],
    ] as const) {
      pair(0, 'LAYOUT');
      pair(5, h);
      pair(330, LAYOUT_DICTIONARY);
      pair(100, 'AcDbPlotSettings');
      pair(1, '');
      pair(4, '');
      pair(6, '');
      pair(40, 0);
      pair(41, 0);
      pair(42, 0);
      pair(43, 0);
      pair(44, 0);
      pair(45, 0);
      pair(46, 0);
      pair(47, 0);
      pair(48, 0);
      pair(49, 0);
      pair(140, 0);
      pair(141, 0);
      pair(142, 1);
      pair(143, 1);
      pair(70, 0);
      pair(72, 1);
      pair(73, 0);
      pair(74, 0);
      pair(7, '');
      pair(75, 0);
      pair(147, 1);
      pair(148, 0);
      pair(149, 0);
      pair(100, 'AcDbLayout');
      pair(1, name);
      pair(70, 1);
      pair(71, order);
      pair(10, 0);
      pair(20, 0);
      pair(11, 420);
      pair(21, 297);
      pair(12, 0);
      pair(22, 0);
      pair(32, 0);
      pair(14, 0);
      pair(24, 0);
      pair(34, 0);
      pair(15, 0);
      pair(25, 0);
      pair(35, 0);
      pair(146, 0);
      pair(13, 0);
      pair(23, 0);
      pair(33, 0);
      pair(16, 1);
      pair(26, 0);
      pair(36, 0);
      pair(17, 0);
      pair(27, 1);
      pair(37, 0);
      pair(76, 0);
      pair(330, record);
    }
    pair(0, 'ENDSEC');
    pair(0, 'EOF');
    const objects = body;
    body = '';
    pair(0, 'SECTION');
    pair(2, 'HEADER');
    pair(9, '$ACADVER');
    pair(1, 'AC1018');
    pair(9, '$DWGCODEPAGE');
    pair(3, 'ANSI_1252');
    pair(9, '$HANDSEED');
    pair(5, handle.toString(16).toUpperCase());
    pair(9, '$EXTMIN');
    pair(10, fin(lo.x));
    pair(20, fin(lo.y));
    pair(30, 0);
    pair(9, '$EXTMAX');
    pair(10, fin(hi.x));
    pair(20, fin(hi.y));
    pair(30, 0);
    pair(0, 'ENDSEC');

    return { before: body + tables, after: objects };
  }
}

// Handles of the file's fixed structure (entity and table-record handles are counted from 0x100 up).
const VPORT_TABLE = '8';
const LTYPE_TABLE = '5';
const LAYER_TABLE = '2';
const STYLE_TABLE = '3';
const VIEW_TABLE = '6';
const UCS_TABLE = '7';
const APPID_TABLE = '9';
const DIMSTYLE_TABLE = 'A';
const BLOCK_RECORD_TABLE = '1';
const MODEL_SPACE_RECORD = '1F';
const PAPER_SPACE_RECORD = '1E';
const ROOT_DICTIONARY = 'C';
const GROUP_DICTIONARY = 'D';
const LAYOUT_DICTIONARY = '1A';
const PLOT_STYLE_DICTIONARY = 'E';
const PLOT_STYLE = 'F';
const MODEL_LAYOUT = '1B';
const PAPER_LAYOUT = '1C';

/** The line weights DXF allows, in hundredths of a millimetre. */
const LINE_WEIGHTS = [
  0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200,
  211,
];

/** A line width in millimetres as the nearest line weight DXF allows (0..211 hundredths of a millimetre). */
export function dxfLineWeight(widthMm: number): number {
  const w = Math.min(211, Math.max(0, Math.round(widthMm * 100)));
  let best = 0;
  for (const v of LINE_WEIGHTS) if (Math.abs(v - w) < Math.abs(best - w)) best = v;
  return best;
}

const NOT_ASCII = /[^\x00-\x7f]/;

/** An entity buffer left by a finished writer, if one is. */
let spare: Uint8Array | null = null;
/** Larger buffers are not kept. */
const SPARE_LIMIT = 1 << 23;

function takeSpare(): Uint8Array {
  const bytes = spare ?? new Uint8Array(1 << 16);
  spare = null;
  return bytes;
}

function asciiBytes(text: string): Uint8Array {
  return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

const HEX_DIGITS = asciiBytes('0123456789ABCDEF');
/** Per entity type, its type pair and the handle's group code. */
const ENTITY_STARTS = new Map<string, Uint8Array>();
/** Per entity type, its type pair in a file without handles. */
const BARE_ENTITY_STARTS = new Map<string, Uint8Array>();
/** What follows an entity's handle when model space owns it. */
const MODEL_SPACE_ENTITY = asciiBytes('330\n' + MODEL_SPACE_RECORD + '\n100\nAcDbEntity\n');
const ENTITY_SUBCLASS = asciiBytes('100\nAcDbEntity\n');

/** The DXF text as the file's bytes (Windows-1252; plain ASCII, the usual case, is the same bytes in UTF-8). */
export function dxfBytes(text: string): Uint8Array {
  return NOT_ASCII.test(text) ? encodeCp1252(text) : new TextEncoder().encode(text);
}
