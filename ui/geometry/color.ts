// RGBA colours with channels nominally 0..1. Alpha 0 means no colour.

import { clamp } from './scalar';

export class Color {
  constructor(
    public r = 0,
    public g = 0,
    public b = 0,
    public a = 1,
  ) {}
  /** rrggbbaa, or rrggbb when asked and the colour is opaque: the plan-file form. */
  toHex(omitOpaqueAlpha = false): string {
    const rgb = this.toHex6();
    return omitOpaqueAlpha && this.a >= 1 ? rgb : rgb + hexByte(this.a);
  }
  toHex6(): string {
    return hexByte(this.r) + hexByte(this.g) + hexByte(this.b);
  }
  /** "#rrggbb"; alpha ignored. */
  toCss(): string {
    return '#' + this.toHex6();
  }
  /** "rgba(R, G, B, A)" with R, G, B rounded but not clamped, A with three decimals. */
  toRgba(): string {
    return `rgba(${Math.round(this.r * 255)}, ${Math.round(this.g * 255)}, ${Math.round(this.b * 255)}, ${this.a.toFixed(3)})`;
  }
  scale(f: number, alphaToo = false): Color {
    return new Color(this.r * f, this.g * f, this.b * f, alphaToo ? this.a * f : this.a);
  }
  add(c: Color, alphaToo = false): Color {
    return new Color(this.r + c.r, this.g + c.g, this.b + c.b, alphaToo ? this.a + c.a : this.a);
  }
  isVisible(): boolean {
    return this.a > 0;
  }
  equals(c: Color): boolean {
    return this.r === c.r && this.g === c.g && this.b === c.b && this.a === c.a;
  }
  clone(): Color {
    return new Color(this.r, this.g, this.b, this.a);
  }
}

function hexByte(v: number): string {
  const n = Math.floor(clamp(v, 0, 1) * 255 + 0.5);
  return (n < 16 ? '0' : '') + n.toString(16);
}

/** An immutable colour. */
export function frozenColor(r: number, g: number, b: number, a = 1): Readonly<Color> {
  return Object.freeze(new Color(r, g, b, a));
}

export const COLOR_TRANSPARENT = frozenColor(0, 0, 0, 0);
export const COLOR_BLACK = frozenColor(0, 0, 0);
export const COLOR_WHITE = frozenColor(1, 1, 1);
export const COLOR_RED = frozenColor(1, 0, 0);
export const COLOR_ORANGE = frozenColor(1, 0.64, 0);
export const COLOR_MAGENTA = frozenColor(1, 0, 1);
export const COLOR_GREEN = frozenColor(0, 1, 0);
export const COLOR_BLUE = frozenColor(0, 0, 1);
export const COLOR_CYAN = frozenColor(0, 1, 1);
export const COLOR_YELLOW = frozenColor(1, 1, 0);
export const COLOR_GREY = frozenColor(0.5, 0.5, 0.5);
/** Placeholder for missing texture samples and vertex colours. */
export const COLOR_PINK = frozenColor(1, 0.31, 0.5);
/** Default fill of a stroke style. */
export const COLOR_LIGHT_GREY = frozenColor(0.8, 0.8, 0.8);
export const COLOR_DARK_GREY = frozenColor(0.2, 0.2, 0.2);
export const COLOR_TEAL = frozenColor(0, 0.75, 0.5);
export const COLOR_RASPBERRY = frozenColor(0.7, 0.1, 0.38);

function hexDigit(code: number): number {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 97 && code <= 102) return code - 87;
  if (code >= 65 && code <= 70) return code - 55;
  return -1;
}

/** The value of the leading hexadecimal digits of a pair, or -1 when there is none. */
function readPair(text: string, from: number): number {
  let value = -1;
  for (let i = from; i < from + 2 && i < text.length; i++) {
    const d = hexDigit(text.charCodeAt(i));
    if (d < 0) break;
    value = value < 0 ? d : value * 16 + d;
  }
  return value;
}

/**
 * A colour from three, six or eight hexadecimal digits (with or without "#");
 * nothing for an empty or absent text. Unreadable pairs read 0 (alpha: opaque).
 */
export function parseColor(text: string | null | undefined): Color | undefined {
  if (!text) return undefined;
  let t = text.startsWith('#') ? text.slice(1) : text;
  if (t.length === 3) t = t[0] + t[0] + t[1] + t[1] + t[2] + t[2];
  const channel = (from: number): number => {
    const v = readPair(t, from);
    return v < 0 ? 0 : v / 255;
  };
  let a = 1;
  if (t.length > 6) {
    const v = readPair(t, 6);
    a = v < 0 ? 1 : v / 255;
  }
  return new Color(channel(0), channel(2), channel(4), a);
}

export function cloneColor(c: Color | null | undefined): Color | null {
  return c ? new Color(c.r, c.g, c.b, c.a) : null;
}
export function colorsEqual(a: Color | null | undefined, b: Color | null | undefined): boolean {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return a.r === b.r && a.g === b.g && a.b === b.b && a.a === b.a;
}
export function isVisibleColor(c: Color | null | undefined): boolean {
  return !!c && c.a > 0;
}
export function colorLerp(a: Color, b: Color, t: number, out?: Color): Color {
  const o = out ?? new Color();
  o.r = a.r * (1 - t) + b.r * t;
  o.g = a.g * (1 - t) + b.g * t;
  o.b = a.b * (1 - t) + b.b * t;
  o.a = a.a * (1 - t) + b.a * t;
  return o;
}
/** The sRGB decoding transfer. */
export function srgbToLinear(v: number): number {
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}
/** The sRGB encoding transfer. */
export function linearToSrgb(v: number): number {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
}
export function colorToLinearRgb(c: Color): [number, number, number] {
  return [srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)];
}
export function relativeLuminance(c: Color): number {
  const [r, g, b] = colorToLinearRgb(c);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
/** Black over light colours, white over dark ones (weights on the stored channels). */
export function contrastColor(c: Color): Readonly<Color> {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b > 0.5 ? COLOR_BLACK : COLOR_WHITE;
}
/** {h, s, v}, each 0..1. */
export function colorToHsv(c: Color): { h: number; s: number; v: number } {
  const max = Math.max(c.r, c.g, c.b);
  const min = Math.min(c.r, c.g, c.b);
  const s = max === 0 ? 0 : (max - min) / max;
  let h = 0;
  if (max !== min) {
    const d = max - min;
    if (max === c.r) h = ((c.g - c.b) / d + (c.g < c.b ? 6 : 0)) / 6;
    else if (max === c.g) h = ((c.b - c.r) / d + 2) / 6;
    else h = ((c.r - c.g) / d + 4) / 6;
  }
  return { h, s, v: max };
}
/** Weighted HSV distance from pure red. */
export function colorDistanceFromRed(c: Color): number {
  const red = colorToHsv(COLOR_RED);
  const x = colorToHsv(c);
  const dh = Math.abs(red.h - x.h);
  return Math.min(dh, 1 - dh) * 2 * Math.min(red.s, x.s) * 0.6 + Math.abs(red.s - x.s) * 0.2 + Math.abs(red.v - x.v) * 0.2;
}
