// Rich text values: runs of text with character and paragraph attributes.
// Paragraphs end with U+000D; U+000A is a line break inside a paragraph.

import { Color } from '../geometry/color';

export const MM_PER_POINT = 25.4 / 72;
export const PARAGRAPH_END = '\r';
export const LINE_BREAK = '\n';

export type TextAlignment = 'left' | 'center' | 'right' | 'justify' | 'start' | 'end';
export type ListType = 'none' | 'bullet' | '1' | 'a' | 'A' | 'i' | 'I';
export type TextDirection = 'ltr' | 'rtl' | 'auto';

export const TEXT_ALIGNMENTS: readonly TextAlignment[] = ['left', 'center', 'right', 'justify', 'start', 'end'];
export const LIST_TYPES: readonly ListType[] = ['none', 'bullet', '1', 'a', 'A', 'i', 'I'];

export interface Font {
  family: string;
  /** Points. */
  size: number;
  bold: boolean;
  italic: boolean;
}

export const DEFAULT_FONT_FAMILY = 'Arial';
export const DEFAULT_FONT_SIZE = 12;

export function createFont(family = DEFAULT_FONT_FAMILY, size = DEFAULT_FONT_SIZE, bold = false, italic = false): Font {
  return { family, size, bold, italic };
}

export interface CharAttributes {
  color: Color;
  background: Color | null;
  font: Font;
  underline: boolean;
  strikeThrough: boolean;
}

export interface ParagraphStyle {
  alignment: TextAlignment;
  listType: ListType;
  listLevel: number;
  listStartNumber: number;
  listContinue: boolean;
  firstIndent: number;
  leftIndent: number;
  rightIndent: number;
  spaceBefore: number;
  spaceAfter: number;
  direction: TextDirection;
}

export function defaultCharAttributes(): CharAttributes {
  return { color: new Color(0, 0, 0, 1), background: null, font: createFont(), underline: false, strikeThrough: false };
}

export function defaultParagraphStyle(): ParagraphStyle {
  return {
    alignment: 'left',
    listType: 'none',
    listLevel: 0,
    listStartNumber: 1,
    listContinue: false,
    firstIndent: 0,
    leftIndent: 0,
    rightIndent: 0,
    spaceBefore: 0,
    spaceAfter: 0,
    direction: 'ltr',
  };
}

export function copyCharAttributes(a: CharAttributes): CharAttributes {
  return { color: a.color.clone(), background: a.background ? a.background.clone() : null, font: { ...a.font }, underline: a.underline, strikeThrough: a.strikeThrough };
}

export function copyParagraphStyle(p: ParagraphStyle): ParagraphStyle {
  return { ...p };
}

function colorEq(a: Color | null, b: Color | null): boolean {
  return a === b || (!!a && !!b && a.equals(b));
}

export function charAttributesEqual(a: CharAttributes, b: CharAttributes): boolean {
  return (
    colorEq(a.color, b.color) &&
    colorEq(a.background, b.background) &&
    a.font.family === b.font.family &&
    a.font.size === b.font.size &&
    a.font.bold === b.font.bold &&
    a.font.italic === b.font.italic &&
    a.underline === b.underline &&
    a.strikeThrough === b.strikeThrough
  );
}

export function paragraphStylesEqual(a: ParagraphStyle, b: ParagraphStyle): boolean {
  for (const k of Object.keys(a) as (keyof ParagraphStyle)[]) if (a[k] !== b[k]) return false;
  return true;
}

export interface TextRun {
  text: string;
  char: CharAttributes;
  paragraph: ParagraphStyle;
}

/** A character with the attributes it is shown with. */
export interface StyledChar {
  char: string;
  attributes: CharAttributes;
  paragraph: ParagraphStyle;
}

export class RichText {
  runs: TextRun[] = [];

  /** Appends text; it joins the last run when the attributes are equal. */
  append(text: string, char: CharAttributes = defaultCharAttributes(), paragraph: ParagraphStyle = defaultParagraphStyle()): this {
    if (text === '') return this;
    const last = this.runs[this.runs.length - 1];
    if (last && charAttributesEqual(last.char, char) && paragraphStylesEqual(last.paragraph, paragraph)) last.text += text;
    else this.runs.push({ text, char: copyCharAttributes(char), paragraph: copyParagraphStyle(paragraph) });
    return this;
  }

  *characters(): IterableIterator<StyledChar> {
    for (const run of this.runs) for (const char of run.text) yield { char, attributes: run.char, paragraph: run.paragraph };
  }

  get length(): number {
    let n = 0;
    for (const r of this.runs) n += r.text.length;
    return n;
  }

  isEmpty(): boolean {
    return this.runs.every((r) => r.text === '');
  }

  /** The characters, paragraph ends written as line feeds. */
  plainText(): string {
    let s = '';
    for (const r of this.runs) s += r.text;
    return s.replace(/\r/g, '\n');
  }

  clone(): RichText {
    const t = new RichText();
    for (const r of this.runs) t.runs.push({ text: r.text, char: copyCharAttributes(r.char), paragraph: copyParagraphStyle(r.paragraph) });
    return t;
  }

  equals(other: RichText): boolean {
    const a = [...this.characters()];
    const b = [...other.characters()];
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) {
      if (a[i].char !== b[i].char || !charAttributesEqual(a[i].attributes, b[i].attributes) || !paragraphStylesEqual(a[i].paragraph, b[i].paragraph)) return false;
    }
    return true;
  }
}

export function richTextFromString(text: string, attributes: Partial<CharAttributes> = {}, paragraph: Partial<ParagraphStyle> = {}): RichText {
  const char = { ...defaultCharAttributes(), ...attributes };
  return new RichText().append(text, char, { ...defaultParagraphStyle(), ...paragraph });
}
