// A small PDF 1.4 writer made for printing plans: numbered indirect objects
// with a cross-reference table, the information dictionary, a catalogue that
// asks viewers not to scale when printing, pages of any size, the standard
// Type 1 fonts in WinAnsi encoding and RGB images with an alpha mask. Line
// ends are CR LF throughout.

import { cp1252Byte } from '../document/cp1252';
import { ByteWriter, writeBytes, writeCrLf, writeLatin1, writtenBytes } from '../foundation/bytes';
import { zlibCompress } from '../foundation/zlib';
import { Deflater } from '../foundation/deflate';
import { shortestDecimal } from './numbers';

/** Content streams are long runs of similar operators: the fastest level packs them nearly as well. */
const CONTENT_LEVEL = 1;

/**
 * One coder for the page contents: it clears its tables at each start, and making a new one per
 * page cost more than packing a page of a plan (some 600 KB of tables and output buffer
 * allocated). It keeps its output buffer, so very large pages get a coder of their own.
 */
let contentDeflater: Deflater | null = null;
const SHARED_CODER_LIMIT = 1 << 20;

function contentCoder(bytes: number): Deflater {
  if (bytes > SHARED_CODER_LIMIT) return new Deflater(1, CONTENT_LEVEL);
  return (contentDeflater ??= new Deflater(1, CONTENT_LEVEL));
}

/** A value inside an object: written by appending its bytes. */
export interface PdfValue {
  write(w: ByteWriter): void;
}

export class PdfName implements PdfValue {
  /** The name with its leading "/". */
  constructor(readonly text: string) {
    if (!text.startsWith('/')) throw new Error('PDF name without "/": ' + text);
  }
  write(w: ByteWriter): void {
    writeLatin1(w, this.text);
  }
}

export function pdfName(text: string): PdfName {
  return new PdfName(text.startsWith('/') ? text : '/' + text);
}

const BACKSLASH = 0x5c;
const QUESTION_MARK = 0x3f;

/**
 * A literal string as the standard fonts read it: Windows-1252 bytes (their
 * WinAnsi encoding), "(", ")" and "\" escaped, tab, line feed and carriage
 * return written as \t, \n and \r. A character WinAnsi lacks is written "?"
 * so that text never silently vanishes.
 */
export class PdfString implements PdfValue {
  constructor(readonly text: string) {}
  write(w: ByteWriter): void {
    writeBytes(w, pdfStringBytes(this.text));
  }
}

export function pdfStringBytes(text: string): Uint8Array {
  const out: number[] = [0x28];
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code === 0x28 || code === 0x29 || code === BACKSLASH) out.push(BACKSLASH, code);
    else if (code === 9) out.push(BACKSLASH, 0x74);
    else if (code === 10) out.push(BACKSLASH, 0x6e);
    else if (code === 13) out.push(BACKSLASH, 0x72);
    else {
      const b = code > 0xffff ? -1 : cp1252Byte(code);
      out.push(b < 0 ? QUESTION_MARK : b);
    }
  }
  out.push(0x29);
  return Uint8Array.from(out);
}

/**
 * A text string of the document's own dictionaries (title, dates): plain
 * ASCII as a literal string, anything else as UTF-16BE with its byte-order
 * mark, which is how PDF carries text beyond its document encoding.
 */
export class PdfTextString implements PdfValue {
  constructor(readonly text: string) {}
  write(w: ByteWriter): void {
    if (/^[\x20-\x7e\t\n\r]*$/.test(this.text)) {
      writeBytes(w, pdfStringBytes(this.text));
      return;
    }
    let hex = '<FEFF';
    for (let i = 0; i < this.text.length; i++)
      hex += this.text.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0');
    writeLatin1(w, hex + '>');
  }
}

export class PdfInteger implements PdfValue {
  constructor(readonly value: number) {}
  write(w: ByteWriter): void {
    const v = Math.round(this.value);
    writeLatin1(w, Number.isFinite(v) && !Object.is(v, -0) ? String(v) : '0');
  }
}

export class PdfNumber implements PdfValue {
  constructor(readonly value: number) {}
  write(w: ByteWriter): void {
    writeLatin1(w, shortestDecimal(this.value));
  }
}

/** Text written as it is (operators, prepared tokens). */
export class PdfRaw implements PdfValue {
  constructor(readonly text: string) {}
  write(w: ByteWriter): void {
    writeLatin1(w, this.text);
  }
}

export class PdfDict implements PdfValue {
  readonly entries = new Map<string, PdfValue>();
  /** Adds an entry or replaces the value of an existing key. */
  set(key: string, value: PdfValue): this {
    if (!key) throw new Error('PDF dictionary entry without key');
    this.entries.set(key.startsWith('/') ? key : '/' + key, value);
    return this;
  }
  get(key: string): PdfValue | undefined {
    return this.entries.get(key.startsWith('/') ? key : '/' + key);
  }
  write(w: ByteWriter): void {
    writeLatin1(w, '<<');
    for (const [k, v] of this.entries) {
      writeLatin1(w, k + ' ');
      v.write(w);
      writeCrLf(w);
    }
    writeLatin1(w, '>>');
  }
}

export class PdfArray implements PdfValue {
  constructor(readonly items: PdfValue[] = []) {}
  write(w: ByteWriter): void {
    writeLatin1(w, '[');
    for (const item of this.items) {
      item.write(w);
      writeLatin1(w, ' ');
    }
    writeLatin1(w, ']');
  }
}

export function pdfNumbers(values: readonly number[]): PdfArray {
  return new PdfArray(values.map((v) => new PdfNumber(v)));
}

/** An indirect object: numbered when registered with a document. */
export class PdfObject {
  number = 0;
  offset = 0;
  constructor(readonly contents: PdfValue[] = []) {}
  ref(): PdfRef {
    return new PdfRef(this);
  }
}

export class PdfRef implements PdfValue {
  constructor(readonly target: PdfObject) {}
  write(w: ByteWriter): void {
    if (this.target.number <= 0) throw new Error('Reference to an unregistered PDF object');
    writeLatin1(w, this.target.number + ' 0 R');
  }
}

export class PdfStream implements PdfValue {
  constructor(
    public bytes: Uint8Array,
    readonly dict: PdfDict = new PdfDict(),
  ) {}
  write(w: ByteWriter): void {
    this.dict.set('/Length', new PdfInteger(this.bytes.length));
    this.dict.write(w);
    writeCrLf(w);
    writeLatin1(w, 'stream');
    writeCrLf(w);
    writeBytes(w, this.bytes);
    writeCrLf(w);
    writeLatin1(w, 'endstream');
    writeCrLf(w);
  }
}

// ---- fonts

export type PdfFontFamily = 0 | 1 | 2 | 3;

const FONT_NAMES: readonly (readonly string[])[] = [
  ['Times-Roman', 'Times-Bold', 'Times-Italic', 'Times-BoldItalic'],
  ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'],
  ['Courier', 'Courier-Bold', 'Courier-Oblique', 'Courier-BoldOblique'],
  ['Helvetica', 'Helvetica-Bold', 'Helvetica-Oblique', 'Helvetica-BoldOblique'],
];

/** The standard font of a family (0 Times, 1 Helvetica, 2 Courier, 3 Helvetica) and style. */
export function standardFontName(family: PdfFontFamily, bold: boolean, italic: boolean): string {
  return FONT_NAMES[family][(bold ? 1 : 0) + (italic ? 2 : 0)];
}

/** The standard family closest to a font name. */
export function pdfFontFamilyOf(fontName: string): PdfFontFamily {
  const n = fontName.toLowerCase();
  if (n.includes('courier') || n.includes('mono')) return 2;
  if (n.includes('sans')) return 1;
  if (['times', 'serif', 'georgia', 'palatino', 'garamond', 'roman'].some((k) => n.includes(k)))
    return 0;
  return 1;
}

export interface PdfFont {
  /** "/F1", "/F2", ... in order of first use. */
  name: string;
  baseFont: string;
  object: PdfObject;
}

// ---- images

/** The pixels of a picture: RGBA rows from the top, 4 bytes a pixel. */
export interface RgbaPicture {
  width: number;
  height: number;
  rgba: Uint8Array | Uint8ClampedArray;
}

/** A JPEG file as it is, with its size in pixels. */
export interface JpegPicture {
  width: number;
  height: number;
  jpeg: Uint8Array;
}

export type PdfPicture = RgbaPicture | JpegPicture;

function isJpeg(p: PdfPicture): p is JpegPicture {
  return (p as JpegPicture).jpeg !== undefined;
}

export interface PdfImage {
  object: PdfObject;
  mask: PdfObject | null;
  width: number;
  height: number;
}

// ---- pages

export interface PdfPage {
  object: PdfObject;
  dict: PdfDict;
  fonts: PdfDict;
  xobjects: PdfDict;
  contents: PdfObject;
  /** Names of the pictures placed on the page, by picture object. */
  imageNames: Map<PdfObject, string>;
}

const POINTS_PER_MM = 72 / 25.4;

export interface PdfDocumentOptions {
  /** Deflate the content streams of pages (default on). */
  compressContent?: boolean;
}

export class PdfDocument {
  readonly objects: PdfObject[] = [];
  readonly info: PdfDict;
  readonly catalog: PdfDict;
  readonly pages: PdfDict;
  readonly kids = new PdfArray();
  readonly procSet: PdfObject;
  readonly pageList: PdfPage[] = [];
  private readonly fonts = new Map<string, PdfFont>();
  private readonly pagesObject: PdfObject;
  private readonly compressContent: boolean;

  constructor(options: PdfDocumentOptions = {}) {
    this.compressContent = options.compressContent ?? true;
    this.info = new PdfDict().set('/Producer', new PdfTextString('Kolmo simple PDF support'));
    this.register(new PdfObject([this.info]));
    this.catalog = new PdfDict();
    this.register(new PdfObject([this.catalog]));
    this.pages = new PdfDict();
    this.pagesObject = this.register(new PdfObject([this.pages]));
    this.procSet = this.register(new PdfObject([new PdfRaw('[/PDF /Text /ImageB /ImageC ]')]));
    this.catalog
      .set('/Type', pdfName('Catalog'))
      .set('/ViewerPreferences', new PdfDict().set('/PrintScaling', pdfName('None')))
      .set('/Pages', this.pagesObject.ref());
    this.pages
      .set('/Type', pdfName('Pages'))
      .set('/Kids', this.kids)
      .set('/Count', new PdfInteger(0));
  }

  setTitle(title: string): void {
    this.info.set('/Title', new PdfTextString(title));
  }

  /** The creation date in the PDF date form D:YYYYMMDDHHmmSS with the offset from UTC. */
  setCreationDate(date: Date): void {
    const p = (n: number, w = 2) => String(Math.trunc(Math.abs(n))).padStart(w, '0');
    const offset = -date.getTimezoneOffset();
    const zone =
      offset === 0 ? 'Z' : `${offset > 0 ? '+' : '-'}${p(offset / 60)}'${p(offset % 60)}'`;
    const text = `D:${p(date.getFullYear(), 4)}${p(date.getMonth() + 1)}${p(date.getDate())}${p(date.getHours())}${p(date.getMinutes())}${p(date.getSeconds())}${zone}`;
    this.info.set('/CreationDate', new PdfTextString(text));
  }

  /** Numbers an object (its position + 1) and returns it. */
  register(object: PdfObject): PdfObject {
    if (object.number > 0) return object;
    this.objects.push(object);
    object.number = this.objects.length;
    return object;
  }

  /** The shared font object of a family and style. */
  font(family: PdfFontFamily, bold: boolean, italic: boolean): PdfFont {
    const baseFont = standardFontName(family, bold, italic);
    let f = this.fonts.get(baseFont);
    if (!f) {
      const dict = new PdfDict()
        .set('/Type', pdfName('Font'))
        .set('/Subtype', pdfName('Type1'))
        .set('/Encoding', pdfName('WinAnsiEncoding'))
        .set('/BaseFont', pdfName(baseFont));
      f = {
        name: '/F' + (this.fonts.size + 1),
        baseFont,
        object: this.register(new PdfObject([dict])),
      };
      this.fonts.set(baseFont, f);
    }
    return f;
  }

  /** A page object with its (still empty) content stream; the media box starts as A4. */
  createPage(): PdfPage {
    const fonts = new PdfDict();
    const xobjects = new PdfDict();
    const contents = this.register(new PdfObject([new PdfStream(new Uint8Array(0))]));
    const dict = new PdfDict()
      .set('/Type', pdfName('Page'))
      .set(
        '/Resources',
        new PdfDict()
          .set('/ProcSet', this.procSet.ref())
          .set('/Font', fonts)
          .set('/XObject', xobjects),
      )
      .set('/MediaBox', new PdfRaw('[0 0 595.275 841.889]'))
      .set('/Contents', contents.ref());
    const object = this.register(new PdfObject([dict]));
    return { object, dict, fonts, xobjects, contents, imageNames: new Map() };
  }

  /** Sets the page's paper size in millimetres and adds it to the page tree. */
  addPage(page: PdfPage, widthMm: number, heightMm: number): void {
    page.dict.set(
      '/MediaBox',
      pdfNumbers([0, 0, round3(widthMm * POINTS_PER_MM), round3(heightMm * POINTS_PER_MM)]),
    );
    page.dict.set('/Parent', this.pagesObject.ref());
    this.kids.items.push(page.object.ref());
    this.pageList.push(page);
    this.pages.set('/Count', new PdfInteger(this.kids.items.length));
  }

  /** Puts a page's content operators into its stream (a copy: the caller may reuse its buffer). */
  setPageContent(page: PdfPage, content: Uint8Array): void {
    const dict = new PdfDict();
    let bytes: Uint8Array;
    if (this.compressContent) {
      bytes = contentCoder(content.length).compress(content);
      dict.set('/Filter', pdfName('FlateDecode'));
    } else bytes = content.slice();
    page.contents.contents[0] = new PdfStream(bytes, dict);
  }

  /** About the file's size, so that its writer seldom grows: the streams' bytes and a share per object. */
  private sizeEstimate(): number {
    let n = 1024;
    for (const o of this.objects) {
      n += BYTES_PER_OBJECT;
      for (const c of o.contents) if (c instanceof PdfStream) n += c.bytes.length;
    }
    return n;
  }

  /** An image object (and its alpha mask when some pixel is not opaque). */
  image(picture: PdfPicture): PdfImage {
    const { width, height } = picture;
    if (!(width > 0 && height > 0 && Number.isInteger(width) && Number.isInteger(height)))
      throw new Error('PDF image of invalid size');
    const dict = new PdfDict()
      .set('/Type', pdfName('XObject'))
      .set('/Subtype', pdfName('Image'))
      .set('/Width', new PdfInteger(width))
      .set('/Height', new PdfInteger(height))
      .set('/ColorSpace', pdfName('DeviceRGB'))
      .set('/BitsPerComponent', new PdfInteger(8));
    let mask: PdfObject | null = null;
    let bytes: Uint8Array;
    if (isJpeg(picture)) {
      dict.set('/Filter', pdfName('DCTDecode'));
      bytes = picture.jpeg;
    } else {
      const n = width * height;
      if (picture.rgba.length < n * 4) throw new Error('PDF image with fewer pixels than its size');
      const rgb = new Uint8Array(n * 3);
      const alpha = new Uint8Array(n);
      let translucent = false;
      for (let i = 0; i < n; i++) {
        rgb[3 * i] = picture.rgba[4 * i];
        rgb[3 * i + 1] = picture.rgba[4 * i + 1];
        rgb[3 * i + 2] = picture.rgba[4 * i + 2];
        alpha[i] = picture.rgba[4 * i + 3];
        if (alpha[i] !== 255) translucent = true;
      }
      dict.set('/Filter', pdfName('FlateDecode'));
      bytes = zlibCompress(rgb);
      if (translucent) {
        const maskDict = new PdfDict()
          .set('/Type', pdfName('XObject'))
          .set('/Subtype', pdfName('Image'))
          .set('/Width', new PdfInteger(width))
          .set('/Height', new PdfInteger(height))
          .set('/ColorSpace', pdfName('DeviceGray'))
          .set('/BitsPerComponent', new PdfInteger(8))
          .set('/Filter', pdfName('FlateDecode'));
        mask = this.register(new PdfObject([new PdfStream(zlibCompress(alpha), maskDict)]));
        dict.set('/SMask', mask.ref());
      }
    }
    const object = this.register(new PdfObject([new PdfStream(bytes, dict)]));
    return { object, mask, width, height };
  }

  /** The whole file. */
  write(w: ByteWriter = new ByteWriter(this.sizeEstimate())): Uint8Array {
    writeLatin1(w, '%PDF-1.4');
    writeCrLf(w);
    writeBytes(w, Uint8Array.of(0x25, 0xd3, 0xcf, 0xe3, 0xe2));
    writeCrLf(w);
    for (const o of this.objects) {
      o.offset = w.length;
      writeLatin1(w, o.number + ' 0 obj');
      writeCrLf(w);
      for (const c of o.contents) {
        c.write(w);
        writeCrLf(w);
      }
      writeLatin1(w, 'endobj');
      writeCrLf(w);
      writeCrLf(w);
    }
    const xref = w.length;
    writeLatin1(w, 'xref');
    writeCrLf(w);
    writeLatin1(w, '0 ' + (this.objects.length + 1));
    writeCrLf(w);
    writeLatin1(w, '0000000000 65535 f');
    writeCrLf(w);
    for (const o of this.objects) {
      writeLatin1(w, String(o.offset).padStart(10, '0') + ' 00000 n');
      writeCrLf(w);
    }
    writeCrLf(w);
    writeLatin1(w, 'trailer');
    writeCrLf(w);
    new PdfDict()
      .set('/Size', new PdfInteger(this.objects.length + 1))
      .set('/Root', this.objects[1].ref())
      .set('/Info', this.objects[0].ref())
      .write(w);
    writeCrLf(w);
    writeLatin1(w, 'startxref');
    writeCrLf(w);
    writeLatin1(w, String(xref));
    writeCrLf(w);
    writeLatin1(w, '%%EOF');
    writeCrLf(w);
    return writtenBytes(w);
  }
}

/** Room for the file's dictionaries and cross-reference lines, a generous guess per object. */
const BYTES_PER_OBJECT = 512;

function round3(v: number): number {
  return Math.round(v * 1000) / 1000;
}

export { POINTS_PER_MM };
