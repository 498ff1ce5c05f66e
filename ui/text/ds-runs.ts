// The file form of rich text: a list of "ds" runs, each carrying only the
// attributes that changed since the run before it.

import { Color, parseColor } from '../geometry/color';
import {
  LIST_TYPES,
  RichText,
  copyCharAttributes,
  copyParagraphStyle,
  defaultCharAttributes,
  defaultParagraphStyle,
  type CharAttributes,
  type ListType,
  type ParagraphStyle,
  type TextAlignment,
  type TextDirection,
} from './rich-text';

/**
 * One run as the plan file holds it: the tag ("ds") and its attributes by name.
 * The document's file nodes have this shape; rich text needs nothing more of
 * them, so it does not depend on the file reader.
 */
export interface DsRunNode {
  _type: string;
  [attribute: string]: unknown;
}

/** A run this module writes: every attribute is text. */
export interface WrittenDsRun {
  _type: 'ds';
  [attribute: string]: string;
}

const ALIGNMENTS: readonly TextAlignment[] = ['center', 'right', 'justify', 'start', 'end'];

function attr(node: DsRunNode, name: string): string | null {
  const v = node[name];
  return v === null || v === undefined || Array.isArray(v) ? null : String(v);
}

function num(text: string, fallback: number): number {
  const v = parseFloat(text);
  return Number.isNaN(v) ? fallback : v;
}

function int(text: string): number {
  const v = parseInt(text, 10);
  return Number.isNaN(v) ? 0 : v;
}

/** Rich text from "ds" run nodes; other nodes are ignored. */
export function readDsRuns(nodes: readonly DsRunNode[]): RichText {
  const text = new RichText();
  const c = defaultCharAttributes();
  const p = defaultParagraphStyle();
  for (const n of nodes) {
    if (n._type !== 'ds') continue;
    let v: string | null;
    if ((v = attr(n, 'color')) !== null) c.color = parseColor(v) ?? new Color(0, 0, 0, 1);
    if ((v = attr(n, 'background')) !== null) c.background = parseColor(v) ?? null;
    if ((v = attr(n, 'size')) !== null) c.font.size = num(v, 12);
    if ((v = attr(n, 'font')) !== null) c.font.family = v;
    if ((v = attr(n, 'bold')) !== null) c.font.bold = v === 'true';
    if ((v = attr(n, 'italic')) !== null) c.font.italic = v === 'true';
    if ((v = attr(n, 'underline')) !== null) c.underline = v === 'true';
    if ((v = attr(n, 'strikeThrough')) !== null) c.strikeThrough = v === 'true';
    if ((v = attr(n, 'alignment')) !== null) p.alignment = (ALIGNMENTS as string[]).includes(v) ? (v as TextAlignment) : 'left';
    if ((v = attr(n, 'listType')) !== null) p.listType = v !== 'none' && (LIST_TYPES as string[]).includes(v) ? (v as ListType) : 'none';
    if ((v = attr(n, 'listLevel')) !== null) p.listLevel = int(v);
    if ((v = attr(n, 'listStartNumber')) !== null) p.listStartNumber = int(v);
    if ((v = attr(n, 'listContinue')) !== null) p.listContinue = v === 'true';
    if ((v = attr(n, 'firstIndent')) !== null) p.firstIndent = num(v, 0);
    if ((v = attr(n, 'leftIndent')) !== null) p.leftIndent = num(v, 0);
    if ((v = attr(n, 'rightIndent')) !== null) p.rightIndent = num(v, 0);
    if ((v = attr(n, 'spaceBefore')) !== null) p.spaceBefore = num(v, 0);
    if ((v = attr(n, 'spaceAfter')) !== null) p.spaceAfter = num(v, 0);
    if ((v = attr(n, 'direction')) !== null) p.direction = v === 'rtl' || v === 'auto' ? (v as TextDirection) : 'ltr';
    let s = attr(n, 'str') ?? '';
    if (attr(n, 'br') === 'true') s += '\n';
    if (attr(n, 'p') === 'true') s += '\r';
    text.append(s, c, p);
  }
  return text;
}

function colorText(c: Color | null): string {
  return c ? c.toHex() : '';
}

/** The changed attributes of a new run, in the file's order, after "str". */
function changedAttributes(node: WrittenDsRun, c: CharAttributes, p: ParagraphStyle, rc: CharAttributes, rp: ParagraphStyle): void {
  if (colorText(c.color) !== colorText(rc.color)) node.color = colorText(c.color);
  if (colorText(c.background) !== colorText(rc.background)) node.background = colorText(c.background);
  if (c.font.size !== rc.font.size) node.size = String(c.font.size);
  if (c.font.family !== rc.font.family) node.font = c.font.family;
  if (c.font.bold !== rc.font.bold) node.bold = String(c.font.bold);
  if (c.font.italic !== rc.font.italic) node.italic = String(c.font.italic);
  if (c.underline !== rc.underline) node.underline = String(c.underline);
  if (c.strikeThrough !== rc.strikeThrough) node.strikeThrough = String(c.strikeThrough);
  if (p.alignment !== rp.alignment) node.alignment = p.alignment;
  if (p.listType !== rp.listType) node.listType = p.listType;
  if (p.listLevel !== rp.listLevel) node.listLevel = String(p.listLevel);
  if (p.listStartNumber !== rp.listStartNumber) node.listStartNumber = String(p.listStartNumber);
  if (p.listContinue !== rp.listContinue) node.listContinue = String(p.listContinue);
  if (p.firstIndent !== rp.firstIndent) node.firstIndent = String(p.firstIndent);
  if (p.leftIndent !== rp.leftIndent) node.leftIndent = String(p.leftIndent);
  if (p.rightIndent !== rp.rightIndent) node.rightIndent = String(p.rightIndent);
  if (p.spaceBefore !== rp.spaceBefore) node.spaceBefore = String(p.spaceBefore);
  if (p.spaceAfter !== rp.spaceAfter) node.spaceAfter = String(p.spaceAfter);
  if (p.direction !== rp.direction) node.direction = p.direction;
}

function sameState(c: CharAttributes, p: ParagraphStyle, rc: CharAttributes, rp: ParagraphStyle): boolean {
  const probe: WrittenDsRun = { _type: 'ds' };
  changedAttributes(probe, c, p, rc, rp);
  return Object.keys(probe).length === 1;
}

/** "ds" run nodes of a rich text. */
export function writeDsRuns(text: RichText): WrittenDsRun[] {
  const out: WrittenDsRun[] = [];
  let rc = defaultCharAttributes();
  let rp = defaultParagraphStyle();
  let open: WrittenDsRun | null = null;
  for (const run of text.runs) {
    for (const ch of run.text) {
      if (!open || !sameState(run.char, run.paragraph, rc, rp)) {
        open = { _type: 'ds', str: '' };
        changedAttributes(open, run.char, run.paragraph, rc, rp);
        rc = copyCharAttributes(run.char);
        rp = copyParagraphStyle(run.paragraph);
        out.push(open);
      }
      if (ch === '\n') {
        open.br = 'true';
        open = null;
      } else if (ch === '\r') {
        open.p = 'true';
        open = null;
      } else open.str += ch;
    }
  }
  return out;
}
