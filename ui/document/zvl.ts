// ZVL: the XML dialect of plans, track modules, object repositories and
// vehicle files. A backslash escapes the next character in names and values,
// there is no text content, and the writer puts a blank after every tag name.
// Two forms exist (plan form and module form); the caller chooses, the text
// never says.

import { formatNumber } from '../foundation/numeric';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import type { Pose } from '../geometry/pose';
import { decodeCp1252 } from './cp1252';
import { noteUnreadableNumber } from './read-notes';

export type ZvlValue = string | number | boolean | null | undefined;

/** One element of a file: its tag, its attributes in order, its children. */
export interface ZvlNode {
  _type: string;
  _items?: ZvlNode[];
  [attribute: string]: ZvlValue | ZvlNode[];
}

export function makeZvlNode(type: string, attributes?: Record<string, ZvlValue>, items?: ZvlNode[]): ZvlNode {
  const node: ZvlNode = { _type: type };
  if (attributes) for (const k of Object.keys(attributes)) node[k] = attributes[k];
  if (items) node._items = items;
  return node;
}

/** The attribute names of a node in order (keys not beginning with "_", value present). */
export function zvlAttributeNames(node: ZvlNode): string[] {
  const out: string[] = [];
  for (const k in node) {
    if (k.charCodeAt(0) === 95) continue;
    const v = node[k];
    if (v !== null && v !== undefined) out.push(k);
  }
  return out;
}

/** An attribute as text, or null. */
export function zvlAttribute(node: ZvlNode, name: string): string | null {
  const v = node[name];
  if (v === null || v === undefined || Array.isArray(v)) return null;
  return String(v);
}

// ---------------------------------------------------------------- nesting

/**
 * The deepest nesting of elements a file may have, the root counted as one
 * level. Reader, writer and plan loader refuse anything deeper with the same
 * message, so whatever reads also loads and saves; far below any stack limit
 * of the code that walks element trees, far above what plans use.
 */
export const MAX_ZVL_DEPTH = 256;
export const ZVL_DEPTH_MESSAGE = 'Nesting deeper than ' + MAX_ZVL_DEPTH + ' levels';

/** The number of levels of a node tree (1 for a node without children), counted without recursion. */
export function zvlDepth(node: ZvlNode): number {
  let deepest = 0;
  const nodes: ZvlNode[] = [node];
  const depths: number[] = [1];
  while (nodes.length) {
    const n = nodes.pop()!;
    const d = depths.pop()!;
    if (d > deepest) deepest = d;
    const items = n._items;
    if (items) for (const child of items) {
      nodes.push(child);
      depths.push(d + 1);
    }
  }
  return deepest;
}

// ---------------------------------------------------------------- reading

export enum ZvlToken {
  Open = 0,
  Close = 1,
  Name = 2,
  Equals = 3,
  String = 4,
  End = 5,
  Eof = 6,
  EmptyEnd = 7,
  Slash = 8,
}

/**
 * Shortest text V8 makes a slice of its parent instead of a copy; such a slice
 * would keep the whole decoded file alive for as long as the element tree.
 */
const SLICE_MIN_LENGTH = 13;
/** Slots of the table of recent texts (a power of two). */
const RECENT_SLOTS = 4096;
/** Longer texts are rarely repeated; they are copied but not looked up. */
const RECENT_MAX_LENGTH = 64;

/** A copy of a text that holds no reference to a larger one. */
function detached(text: string): string {
  if (text.length < SLICE_MIN_LENGTH) return text;
  // The parser builds every string it returns afresh and flat: no slice of
  // anything and no second object in front of the characters.
  return JSON.parse(JSON.stringify(text)) as string;
}

/** The character of an entity at position p of a text ("&" at p), and the entity's length; 0 when none. */
function entityAt(s: string, p: number): number {
  switch (s.charCodeAt(p + 1)) {
    case 108: // l
      return s.startsWith('t;', p + 2) ? (60 << 8) | 4 : 0;
    case 103: // g
      return s.startsWith('t;', p + 2) ? (62 << 8) | 4 : 0;
    case 97: // a
      if (s.startsWith('mp;', p + 2)) return (38 << 8) | 5;
      return s.startsWith('pos;', p + 2) ? (39 << 8) | 6 : 0;
    case 113: // q
      return s.startsWith('uot;', p + 2) ? (34 << 8) | 6 : 0;
  }
  return 0;
}

/** Longest run of UTF-16 units turned into text in one call. */
const CHAR_CODE_CHUNK = 8192;

/**
 * Replaces "&lt;", "&gt;", "&amp;", "&quot;" and "&apos;" in one pass from left
 * to right; numeric references and anything else stay. The units are copied
 * into one buffer and turned into a fresh flat text, so values made mostly
 * of entities read about as fast as plain ones, and the result shares
 * nothing with the file's text (a pattern replace would also leave the
 * engine holding the last text it ran on).
 */
function decodeEntities(value: string): string {
  let amp = value.indexOf('&');
  if (amp < 0) return value;
  const out = new Uint16Array(value.length);
  let o = 0;
  let p = 0;
  while (amp >= 0) {
    for (let i = p; i < amp; i++) out[o++] = value.charCodeAt(i);
    const e = entityAt(value, amp);
    if (e === 0) {
      out[o++] = 38;
      p = amp + 1;
    } else {
      out[o++] = e >> 8;
      p = amp + (e & 0xff);
    }
    amp = value.indexOf('&', p);
  }
  if (p === o) return value; // no entity: every unit stayed in its place
  for (let i = p; i < value.length; i++) out[o++] = value.charCodeAt(i);
  const toText = (from: number, to: number): string => String.fromCharCode.apply(null, out.subarray(from, to) as unknown as number[]);
  if (o <= CHAR_CODE_CHUNK) return toText(0, o);
  // Joined, the parts become one flat text rather than a chain of pieces.
  const parts: string[] = [];
  for (let i = 0; i < o; i += CHAR_CODE_CHUNK) parts.push(toText(i, Math.min(o, i + CHAR_CODE_CHUNK)));
  return parts.join('');
}

function isNameEnd(c: number): boolean {
  // blank or control, "<", ">", "/", "="
  return c <= 0x20 || c === 60 || c === 62 || c === 47 || c === 61;
}

/** Line and column (both counted from 1, a column in UTF-16 units) of an offset of a text. */
export function zvlLineColumn(text: string, offset: number): { line: number; column: number } {
  const at = Math.max(0, Math.min(offset, text.length));
  let line = 1;
  let lineStart = 0;
  for (let nl = text.indexOf('\n'); nl >= 0 && nl < at; nl = text.indexOf('\n', nl + 1)) {
    line++;
    lineStart = nl + 1;
  }
  return { line, column: at - lineStart + 1 };
}

/** The message of a file that cannot be read, naming the place as an editor shows it. */
export function zvlDamageMessage(text: string, offset: number, what: string): string {
  const { line, column } = zvlLineColumn(text, offset);
  return 'The file is damaged at line ' + line + ', column ' + column + ': ' + what + '.';
}

/** Reads the decoded text token by token; throws text messages on malformed surrogates. */
export class ZvlTokenizer {
  pos = 0;
  /** Where the last token began. */
  start = 0;
  /** Text of the last name or string token. */
  text = '';
  /** The last string token ran to the end of the text without its closing quote. */
  unclosed = false;
  constructor(readonly source: string) {}

  next(): ZvlToken {
    const s = this.source;
    const n = s.length;
    let p = this.pos;
    while (p < n && s.charCodeAt(p) <= 0x20) p++;
    this.start = p;
    if (p >= n) {
      this.pos = p;
      return ZvlToken.Eof;
    }
    const c = s.charCodeAt(p);
    if (c === 60) {
      if (p + 1 < n && s.charCodeAt(p + 1) === 47) {
        this.pos = p + 2;
        return ZvlToken.Close;
      }
      this.pos = p + 1;
      return ZvlToken.Open;
    }
    if (c === 62) {
      this.pos = p + 1;
      return ZvlToken.End;
    }
    if (c === 61) {
      this.pos = p + 1;
      return ZvlToken.Equals;
    }
    if (c === 47) {
      if (p + 1 < n && s.charCodeAt(p + 1) === 62) {
        this.pos = p + 2;
        return ZvlToken.EmptyEnd;
      }
      this.pos = p + 1;
      return ZvlToken.Slash;
    }
    if (c === 34) {
      this.readString(p + 1);
      return ZvlToken.String;
    }
    this.readName(p);
    return ZvlToken.Name;
  }

  /**
   * Texts read before, by a hash of their characters, one per slot. Plans
   * repeat tags, names and many values thousands of times; a repeated text is
   * found here and shared instead of being copied again. A slot keeps the
   * latest text of its hash, which keeps the table small and the frequent
   * texts in it.
   */
  private recent: string[] = new Array<string>(RECENT_SLOTS).fill('');

  /** The text between start and end, shared with an earlier equal text when one is in the table. */
  private textAt(start: number, end: number, hash: number): string {
    const length = end - start;
    if (length > RECENT_MAX_LENGTH) return detached(this.source.slice(start, end));
    const slot = (hash ^ (hash >>> 15) ^ length) & (RECENT_SLOTS - 1);
    const known = this.recent[slot];
    if (known.length === length && this.source.startsWith(known, start)) return known;
    const copy = detached(this.source.slice(start, end));
    this.recent[slot] = copy;
    return copy;
  }

  private readName(start: number): void {
    const s = this.source;
    const n = s.length;
    let p = start;
    let h = 0;
    for (; p < n; p++) {
      const c = s.charCodeAt(p);
      if (isNameEnd(c)) break;
      if (c === 92 || (c >= 0xd800 && c <= 0xdfff)) return this.readSlow(start, false);
      h = (Math.imul(h, 31) + c) | 0;
    }
    this.text = this.textAt(start, p, h);
    this.pos = p;
  }

  private readString(start: number): void {
    const s = this.source;
    const n = s.length;
    let p = start;
    let h = 0;
    for (; p < n; p++) {
      const c = s.charCodeAt(p);
      if (c === 34) break;
      if (c === 92 || (c >= 0xd800 && c <= 0xdfff)) return this.readSlow(start, true);
      h = (Math.imul(h, 31) + c) | 0;
    }
    this.text = this.textAt(start, p, h);
    this.unclosed = p >= n;
    this.pos = p < n ? p + 1 : p;
  }

  /** Names and strings with backslash escapes or characters outside the basic plane. */
  private readSlow(start: number, quoted: boolean): void {
    const s = this.source;
    const n = s.length;
    let out = '';
    let runStart = start;
    let p = start;
    while (p < n) {
      const c = s.charCodeAt(p);
      if (quoted ? c === 34 : isNameEnd(c)) break;
      if (c >= 0xd800 && c <= 0xdfff) {
        checkSurrogate(s, p);
        p += 2;
        continue;
      }
      if (c === 92) {
        out += s.slice(runStart, p);
        p++;
        if (p >= n) {
          runStart = p;
          break;
        }
        const e = s.charCodeAt(p);
        if (e >= 0xd800 && e <= 0xdfff) {
          checkSurrogate(s, p);
          out += s.slice(p, p + 2);
          p += 2;
        } else {
          out += s[p];
          p++;
        }
        runStart = p;
        continue;
      }
      p++;
    }
    out += s.slice(runStart, p);
    this.text = detached(out);
    if (quoted) this.unclosed = p >= n;
    this.pos = quoted && p < n ? p + 1 : p;
  }
}

function checkSurrogate(s: string, p: number): void {
  const c = s.charCodeAt(p);
  if (c >= 0xdc00) throw zvlDamageMessage(s, p, 'low surrogate without preceding high surrogate');
  const low = p + 1 < s.length ? s.charCodeAt(p + 1) : 0;
  if (low < 0xdc00 || low > 0xdfff) throw zvlDamageMessage(s, p, 'high surrogate without following low surrogate');
}

const WINDOWS_1252_STARTS = ['<Plan', '<Modu', '<Object'];

/**
 * The text of a file: Windows-1252 when the first bytes read "<Plan", "<Modu"
 * or "<Object" (files without declaration), otherwise UTF-8 without its
 * byte-order mark.
 */
export function decodeZvlBytes(bytes: Uint8Array): string {
  let head = '';
  for (let i = 0; i < Math.min(8, bytes.length); i++) head += String.fromCharCode(bytes[i]);
  if (WINDOWS_1252_STARTS.some((p) => head.startsWith(p))) return decodeCp1252(bytes);
  return new TextDecoder('utf-8', { ignoreBOM: false }).decode(bytes);
}

/** How a token reads in a message. */
const TOKEN_TEXTS: Record<ZvlToken, string> = {
  [ZvlToken.Open]: '<',
  [ZvlToken.Close]: '</',
  [ZvlToken.Name]: '',
  [ZvlToken.Equals]: '=',
  [ZvlToken.String]: '',
  [ZvlToken.End]: '>',
  [ZvlToken.Eof]: '',
  [ZvlToken.EmptyEnd]: '/>',
  [ZvlToken.Slash]: '/',
};

/** Longest name or value quoted in a message. */
const QUOTED_MAX = 40;

function quoted(text: string): string {
  return '"' + (text.length > QUOTED_MAX ? text.slice(0, QUOTED_MAX) + '…' : text) + '"';
}

function tagText(tag: string): string {
  return tag.length > QUOTED_MAX ? tag.slice(0, QUOTED_MAX) + '…' : tag;
}

class ZvlReader {
  private t: ZvlTokenizer;
  private kind: ZvlToken = ZvlToken.Eof;
  /** The root's tag as the file writes it. */
  private rootTag = '';
  /** Where the last element read was closed ("/>" or its end tag). */
  private lastEnd = 0;
  constructor(text: string) {
    this.t = new ZvlTokenizer(text);
  }

  private advance(): ZvlToken {
    this.kind = this.t.next();
    return this.kind;
  }

  /** A damage message at an offset: what was expected, and what the file holds there instead. */
  private damaged(at: number, expected: string): string {
    const k = this.kind;
    const found =
      k === ZvlToken.Eof
        ? ', but the file ends there'
        : k === ZvlToken.Name || k === ZvlToken.String
          ? ', found ' + quoted(this.t.text)
          : ', found "' + TOKEN_TEXTS[k] + '"';
    return zvlDamageMessage(this.t.source, at, expected + found);
  }

  /** The same at the current token. */
  private expected(what: string): string {
    return this.damaged(this.t.start, what);
  }

  read(): ZvlNode | null {
    if (this.advance() !== ZvlToken.Open) return null;
    // The "<" is consumed; a name follows.
    if (this.advance() === ZvlToken.Name && this.t.text === '?xml') {
      this.readDeclaration();
      if (this.advance() !== ZvlToken.Open) throw this.expected('an element was expected after the declaration');
      this.advance();
    }
    const root = this.readElement(1);
    // A root closed early would leave the rest of the file unread and the plan looking complete.
    if (this.advance() === ZvlToken.Open) {
      const after = zvlLineColumn(this.t.source, this.t.start);
      const next = this.advance() === ZvlToken.Name ? 'the element <' + tagText(this.t.text) + '>' : 'more markup';
      throw zvlDamageMessage(this.t.source, this.lastEnd, '<' + tagText(this.rootTag) + '> ends here, but ' + next + ' follows at line ' + after.line + ', column ' + after.column);
    }
    return root;
  }

  private readDeclaration(): void {
    const pairs: [string, string][] = [
      ['version', '1.0'],
      ['encoding', 'UTF-8'],
    ];
    for (const [word, value] of pairs) {
      if (this.advance() !== ZvlToken.Name || this.t.text !== word) throw this.expected('"' + word + '" was expected in the declaration');
      if (this.advance() !== ZvlToken.Equals) throw this.expected('"=" was expected after "' + word + '" in the declaration');
      if (this.advance() !== ZvlToken.String || this.t.text.toLowerCase() !== value.toLowerCase()) {
        throw this.expected('the value "' + value + '" was expected for "' + word + '" in the declaration');
      }
    }
    const end = '"?>" was expected to end the declaration';
    if (this.advance() !== ZvlToken.Name || this.t.text !== '?') throw this.expected(end);
    if (this.advance() !== ZvlToken.End) throw this.expected(end);
  }

  /** Reads one element at a nesting level (the root is 1); the current token is the one after "<". */
  private readElement(level: number): ZvlNode {
    if (this.kind !== ZvlToken.Name) throw this.expected('a tag name was expected after "<"');
    if (level > MAX_ZVL_DEPTH) {
      const { line, column } = zvlLineColumn(this.t.source, this.t.start);
      throw ZVL_DEPTH_MESSAGE + ' at line ' + line + ', column ' + column;
    }
    const tag = this.t.text;
    if (level === 1) this.rootTag = tag;
    const node: ZvlNode = { _type: tag === 'Point' ? 'P' : tag };
    let k = this.advance();
    while (k === ZvlToken.Name) {
      const name = this.t.text;
      k = this.advance();
      if (k !== ZvlToken.Equals) continue; // a name without value is dropped
      if (this.advance() !== ZvlToken.String) throw this.expected('a quoted value was expected for ' + quoted(name) + ' in <' + tagText(tag) + '>');
      if (this.t.unclosed) throw zvlDamageMessage(this.t.source, this.t.start, 'the value of ' + quoted(name) + ' in <' + tagText(tag) + '> has no closing quote');
      if (name.charCodeAt(0) !== 95) node[name] = decodeEntities(this.t.text);
      k = this.advance();
    }
    if (k === ZvlToken.EmptyEnd) {
      this.lastEnd = this.t.start;
      return node;
    }
    if (k !== ZvlToken.End) throw this.expected('">" or "/>" was expected to close the tag <' + tagText(tag) + '>');
    const items: ZvlNode[] = [];
    node._items = items;
    for (;;) {
      k = this.advance();
      if (k === ZvlToken.Open) {
        this.advance();
        items.push(this.readElement(level + 1));
        continue;
      }
      if (k === ZvlToken.Close) break;
      throw this.expected((k === ZvlToken.Eof ? 'the end tag' : 'an element or the end tag') + ' </' + tagText(tag) + '> was expected');
    }
    const closeAt = this.t.start;
    const end = '</' + tagText(tag) + '>';
    if (this.advance() !== ZvlToken.Name) throw this.damaged(closeAt, 'the end tag ' + end + ' was expected');
    if (this.t.text !== tag) throw zvlDamageMessage(this.t.source, closeAt, 'the end tag ' + end + ' was expected, found </' + tagText(this.t.text) + '>');
    if (this.advance() !== ZvlToken.End) throw this.expected('">" was expected to end ' + end);
    this.lastEnd = closeAt;
    return node;
  }
}

/**
 * The root node of a ZVL file, or null when its first token is not "<".
 * Throws a text message on a syntax error; nothing is repaired.
 */
export function readZvl(input: Uint8Array | string): ZvlNode | null {
  let text = typeof input === 'string' ? input : decodeZvlBytes(input);
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  return new ZvlReader(text).read();
}

/** Reads a ZVL text and turns a thrown message into an Error. */
/** A plan file the reader refused; the message says where the file is damaged and how. */
export class ZvlDamageError extends Error {
  override name = 'ZvlDamageError';
}

export function parseZvl(input: Uint8Array | string): ZvlNode | null {
  try {
    return readZvl(input);
  } catch (e) {
    if (typeof e === 'string') throw new ZvlDamageError(e);
    throw e;
  }
}

/** The root's "modified" as a number; 0 when absent, not finite or unreadable. */
export function readModifiedStamp(bytes: Uint8Array | string): number {
  try {
    const root = readZvl(bytes);
    const v = root ? Number(zvlAttribute(root, 'modified') ?? NaN) : NaN;
    return Number.isFinite(v) ? v : 0;
  } catch {
    return 0;
  }
}

// ---------------------------------------------------------------- writing

export const ZVL_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';

const NEEDS_ESCAPE = /[\\&'"]/;

export function escapeZvlValue(text: string): string {
  if (!NEEDS_ESCAPE.test(text)) return text;
  return text.replace(/\\/g, '\\\\').replace(/&/g, '&amp;').replace(/'/g, '&apos;').replace(/"/g, '&quot;');
}

// A name ends at a blank or control character, "<", ">", "/" or "="; a
// backslash escapes the next character; a leading double quote would start
// a string instead.
const NAME_ESCAPED = /[\u0000-\u0020<>/=\\]|^"/g;

/** A tag or attribute name as the reader gives it back: every character that would end or change it escaped by a backslash. */
export function escapeZvlName(name: string): string {
  // Names are short and almost never need it; a scan is cheaper than a pattern.
  let plain = name.charCodeAt(0) !== 34;
  for (let i = 0; plain && i < name.length; i++) {
    const c = name.charCodeAt(i);
    if (isNameEnd(c) || c === 92) plain = false;
  }
  return plain ? name : name.replace(NAME_ESCAPED, '\\$&');
}

const TABS: string[] = [''];
function indentOf(depth: number): string {
  while (TABS.length <= depth) TABS.push(TABS[TABS.length - 1] + '\t');
  return TABS[depth];
}

function writeNode(node: ZvlNode, depth: number, out: string[]): void {
  // The root is at depth 0, so depth + 1 levels are open here.
  if (depth >= MAX_ZVL_DEPTH) throw new Error(ZVL_DEPTH_MESSAGE + ': the element ' + node._type + ' cannot be written');
  const indent = indentOf(depth);
  const tag = escapeZvlName(node._type);
  let line = indent + '<' + tag + ' ';
  let first = true;
  for (const k in node) {
    if (k.charCodeAt(0) === 95) continue;
    const v = node[k];
    if (v === null || v === undefined) continue;
    const text = typeof v === 'string' ? escapeZvlValue(v) : Array.isArray(v) ? '' : String(v);
    line += (first ? '' : ' ') + escapeZvlName(k) + '="' + text + '"';
    first = false;
  }
  const items = node._items;
  if (!items) {
    out.push(line + '/>');
    return;
  }
  out.push(line + '>');
  for (const child of items) writeNode(child, depth + 1, out);
  if (items.length === 0) out.push('');
  out.push(indent + '</' + tag + '>');
}

/** The whole document as one text: TAB indentation, LF line ends, no final line feed. */
export function writeZvl(node: ZvlNode, omitDeclaration = false): string {
  const lines: string[] = [];
  if (!omitDeclaration) lines.push(ZVL_DECLARATION);
  writeNode(node, 0, lines);
  return lines.join('\n');
}

// ---------------------------------------------------------------- points and poses

/** Vec3 text; module form swaps the second and third number (the file is Y-up). */
export function formatPoint(v: Vec3Like, moduleForm: boolean): string {
  return moduleForm
    ? formatNumber(v.x) + ',' + formatNumber(v.z) + ',' + formatNumber(v.y)
    : formatNumber(v.x) + ',' + formatNumber(v.y) + ',' + formatNumber(v.z);
}

/** Comma-separated numbers (unparsable or missing parts 0); undefined for an absent text. */
export function parsePoint(text: string | null | undefined, moduleForm: boolean): Vec3 | undefined {
  if (text === null || text === undefined) return undefined;
  const parts = text.split(',');
  // A part that is no finite number reads as 0, and is counted (read-notes) so the reader can tell.
  const num = (i: number): number => {
    if (i >= parts.length) return 0;
    const v = parseFloat(parts[i]);
    if (Number.isFinite(v)) return v;
    noteUnreadableNumber();
    return 0;
  };
  const v = new Vec3();
  v.x = num(0);
  if (moduleForm) {
    v.z = num(1);
    v.y = num(2);
  } else {
    v.y = num(1);
    v.z = num(2);
  }
  return v;
}

/** "pos", "dir" and "up", each only when it differs from its default. */
export function writePoseAttributes(pose: Pick<Pose, 'position' | 'dir' | 'up'>, node: ZvlNode, moduleForm: boolean): void {
  const p = pose.position;
  if (p.x !== 0 || p.y !== 0 || p.z !== 0) node.pos = formatPoint(p, moduleForm);
  if (pose.dir.x !== 1) node.dir = formatPoint(pose.dir, moduleForm);
  if (pose.up.z !== 1) node.up = formatPoint(pose.up, moduleForm);
}
