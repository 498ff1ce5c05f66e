// Colour helpers of the colour widgets: HSV, CSS colour names and notations,
// palette order. No DOM here.

import { Color, colorToHsv } from '../geometry/color';

export function makeColor(r: number, g: number, b: number, a = 1): Color {
  return new Color(r, g, b, a);
}

/** h, s, v in 0..1; the six-sector conversion; alpha 1. */
export function hsvToColor(h: number, s: number, v: number): Color {
  const hh = ((h % 1) + 1) % 1;
  const i = Math.floor(hh * 6);
  const f = hh * 6 - i;
  const p = v * (1 - s);
  const q = v * (1 - f * s);
  const t = v * (1 - (1 - f) * s);
  switch (i % 6) {
    case 0:
      return new Color(v, t, p);
    case 1:
      return new Color(q, v, p);
    case 2:
      return new Color(p, v, t);
    case 3:
      return new Color(p, q, v);
    case 4:
      return new Color(t, p, v);
    default:
      return new Color(v, p, q);
  }
}

/** The named colours of CSS Color Module Level 4, in the standard's alphabetical order. */
export const CSS_COLOR_NAMES: Readonly<Record<string, string>> = {
  aliceblue: 'f0f8ff', antiquewhite: 'faebd7', aqua: '00ffff', aquamarine: '7fffd4',
  azure: 'f0ffff', beige: 'f5f5dc', bisque: 'ffe4c4', black: '000000', blanchedalmond: 'ffebcd',
  blue: '0000ff', blueviolet: '8a2be2', brown: 'a52a2a', burlywood: 'deb887',
  cadetblue: '5f9ea0', chartreuse: '7fff00', chocolate: 'd2691e', coral: 'ff7f50',
  cornflowerblue: '6495ed', cornsilk: 'fff8dc', crimson: 'dc143c', cyan: '00ffff',
  darkblue: '00008b', darkcyan: '008b8b', darkgoldenrod: 'b8860b', darkgray: 'a9a9a9',
  darkgreen: '006400', darkgrey: 'a9a9a9', darkkhaki: 'bdb76b', darkmagenta: '8b008b',
  darkolivegreen: '556b2f', darkorange: 'ff8c00', darkorchid: '9932cc', darkred: '8b0000',
  darksalmon: 'e9967a', darkseagreen: '8fbc8f', darkslateblue: '483d8b', darkslategray: '2f4f4f',
  darkslategrey: '2f4f4f', darkturquoise: '00ced1', darkviolet: '9400d3', deeppink: 'ff1493',
  deepskyblue: '00bfff', dimgray: '696969', dimgrey: '696969', dodgerblue: '1e90ff',
  firebrick: 'b22222', floralwhite: 'fffaf0', forestgreen: '228b22', fuchsia: 'ff00ff',
  gainsboro: 'dcdcdc', ghostwhite: 'f8f8ff', gold: 'ffd700', goldenrod: 'daa520', gray: '808080',
  green: '008000', greenyellow: 'adff2f', grey: '808080', honeydew: 'f0fff0', hotpink: 'ff69b4',
  indianred: 'cd5c5c', indigo: '4b0082', ivory: 'fffff0', khaki: 'f0e68c', lavender: 'e6e6fa',
  lavenderblush: 'fff0f5', lawngreen: '7cfc00', lemonchiffon: 'fffacd', lightblue: 'add8e6',
  lightcoral: 'f08080', lightcyan: 'e0ffff', lightgoldenrodyellow: 'fafad2', lightgray: 'd3d3d3',
  lightgreen: '90ee90', lightgrey: 'd3d3d3', lightpink: 'ffb6c1', lightsalmon: 'ffa07a',
  lightseagreen: '20b2aa', lightskyblue: '87cefa', lightslategray: '778899',
  lightslategrey: '778899', lightsteelblue: 'b0c4de', lightyellow: 'ffffe0', lime: '00ff00',
  limegreen: '32cd32', linen: 'faf0e6', magenta: 'ff00ff', maroon: '800000',
  mediumaquamarine: '66cdaa', mediumblue: '0000cd', mediumorchid: 'ba55d3',
  mediumpurple: '9370db', mediumseagreen: '3cb371', mediumslateblue: '7b68ee',
  mediumspringgreen: '00fa9a', mediumturquoise: '48d1cc', mediumvioletred: 'c71585',
  midnightblue: '191970', mintcream: 'f5fffa', mistyrose: 'ffe4e1', moccasin: 'ffe4b5',
  navajowhite: 'ffdead', navy: '000080', oldlace: 'fdf5e6', olive: '808000', olivedrab: '6b8e23',
  orange: 'ffa500', orangered: 'ff4500', orchid: 'da70d6', palegoldenrod: 'eee8aa',
  palegreen: '98fb98', paleturquoise: 'afeeee', palevioletred: 'db7093', papayawhip: 'ffefd5',
  peachpuff: 'ffdab9', peru: 'cd853f', pink: 'ffc0cb', plum: 'dda0dd', powderblue: 'b0e0e6',
  purple: '800080', rebeccapurple: '663399', red: 'ff0000', rosybrown: 'bc8f8f',
  royalblue: '4169e1', saddlebrown: '8b4513', salmon: 'fa8072', sandybrown: 'f4a460',
  seagreen: '2e8b57', seashell: 'fff5ee', sienna: 'a0522d', silver: 'c0c0c0', skyblue: '87ceeb',
  slateblue: '6a5acd', slategray: '708090', slategrey: '708090', snow: 'fffafa',
  springgreen: '00ff7f', steelblue: '4682b4', tan: 'd2b48c', teal: '008080', thistle: 'd8bfd8',
  tomato: 'ff6347', turquoise: '40e0d0', violet: 'ee82ee', wheat: 'f5deb3', white: 'ffffff',
  whitesmoke: 'f5f5f5', yellow: 'ffff00', yellowgreen: '9acd32',
};

let reverseNames: Map<string, string> | undefined;

/** The CSS name of a colour's rrggbb value; where names share a value the later one wins. */
export function cssNameOf(c: Color): string | undefined {
  if (!reverseNames) {
    reverseNames = new Map();
    for (const [name, hex] of Object.entries(CSS_COLOR_NAMES)) reverseNames.set(hex, name);
  }
  return reverseNames.get(c.toHex6());
}

function hexValue(text: string): number {
  const v = parseInt(text, 16);
  return Number.isNaN(v) ? 0 : v;
}

function channel(text: string): number {
  const t = text.trim();
  if (t.endsWith('%')) return Math.max(0, Math.min(1, parseFloat(t) / 100 || 0));
  return Math.max(0, Math.min(1, (parseFloat(t) || 0) / 255));
}

function alphaOf(text: string | undefined): number {
  if (text === undefined) return 1;
  const t = text.trim();
  const v = t.endsWith('%') ? parseFloat(t) / 100 : parseFloat(t);
  return Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : 1;
}

/**
 * A colour from CSS notation: #rgb, #rrggbb, #rrggbbaa (invalid digits count
 * as 0), rgb()/rgba() with spaces, commas or "/" and percentages,
 * "transparent", "none" and "null" (transparent black), or a CSS name.
 */
export function parseCssColor(text: string | null | undefined): Color | undefined {
  const t = (text ?? '').trim().toLowerCase();
  if (t === '') return undefined;
  if (t.startsWith('#')) {
    const h = t.slice(1);
    if (h.length === 3) {
      const [r, g, b] = [...h].map((d) => hexValue(d + d) / 255) as [number, number, number];
      return new Color(r, g, b, 1);
    }
    if (h.length === 6 || h.length === 8) {
      const byte = (i: number): number => hexValue(h.slice(i, i + 2)) / 255;
      return new Color(byte(0), byte(2), byte(4), h.length === 8 ? byte(6) : 1);
    }
    return undefined;
  }
  const fn = /^rgba?\((.*)\)$/.exec(t);
  if (fn) {
    const parts = fn[1]!.split(/[\s,/]+/).filter(Boolean);
    if (parts.length < 3) return undefined;
    return new Color(channel(parts[0]!), channel(parts[1]!), channel(parts[2]!), alphaOf(parts[3]));
  }
  if (t === 'transparent' || t === 'none' || t === 'null') return new Color(0, 0, 0, 0);
  const hex = Object.hasOwn(CSS_COLOR_NAMES, t) ? CSS_COLOR_NAMES[t] : undefined;
  if (hex) return parseCssColor('#' + hex);
  return undefined;
}

/** Greys first by brightness, then saturation band down, hue band up, brightness band up. */
export function sortPaletteColors(colors: readonly Color[]): Color[] {
  const keyed = colors.map((c) => ({ c, hsv: colorToHsv(c) }));
  keyed.sort((a, b) => {
    const ga = a.hsv.s === 0;
    const gb = b.hsv.s === 0;
    if (ga !== gb) return ga ? -1 : 1;
    if (ga) return a.hsv.v - b.hsv.v;
    const sa = Math.round(3 * a.hsv.s);
    const sb = Math.round(3 * b.hsv.s);
    if (sa !== sb) return sb - sa;
    const ha = Math.round(32 * a.hsv.h);
    const hb = Math.round(32 * b.hsv.h);
    if (ha !== hb) return ha - hb;
    return Math.round(300 * a.hsv.v) - Math.round(300 * b.hsv.v);
  });
  return keyed.map((k) => k.c);
}

/** The distinct values of the CSS names, sorted for the web palette. */
export function webPaletteColors(): Color[] {
  const seen = new Set<string>();
  const out: Color[] = [];
  for (const hex of Object.values(CSS_COLOR_NAMES)) {
    if (seen.has(hex)) continue;
    seen.add(hex);
    out.push(parseCssColor('#' + hex)!);
  }
  return sortPaletteColors(out);
}

/** The border that shows a selected square: black on light colours, white on dark ones. */
export function selectionBorderColor(c: Color): string {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b > 0.5 ? '#000' : '#fff';
}

/** The working colour of the selector: the colour with its HSV form. */
export class WorkingColor {
  color: Color;
  h: number;
  s: number;
  v: number;

  constructor(c: Color) {
    this.color = c.clone();
    const hsv = colorToHsv(c);
    this.h = hsv.h;
    this.s = hsv.s;
    this.v = hsv.v;
  }

  /** An RGB or alpha channel; the HSV form follows. */
  setChannel(ch: 'r' | 'g' | 'b' | 'a', value: number): void {
    this.color[ch] = value;
    if (ch !== 'a') {
      const hsv = colorToHsv(this.color);
      // a grey keeps the hue it had; black keeps its saturation too
      if (hsv.s > 0) this.h = hsv.h;
      if (hsv.v > 0) this.s = hsv.s;
      this.v = hsv.v;
    }
  }

  /** Hue, saturation or brightness; the colour is made from the HSV form with alpha 1. */
  setHsv(ch: 'h' | 's' | 'v', value: number): void {
    this[ch] = value;
    this.color = hsvToColor(this.h, this.s, this.v);
  }

  setColor(c: Color): void {
    const w = new WorkingColor(c);
    this.color = w.color;
    this.h = w.h;
    this.s = w.s;
    this.v = w.v;
  }
}
