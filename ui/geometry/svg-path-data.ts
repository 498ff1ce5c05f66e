// SVG path data: the "d" text of drawn paths in plan files and SVG exchange.

import { toFixedText } from './scalar';
import { Vec2, makeVec2 } from './vec2';
import { ArcSegment, CloseSegment, CubicSegment, LineSegment, QuadSegment } from './segments';
import {
  SubPath,
  VectorPath,
  arcTo,
  cubicTo,
  endsWithClose,
  quadTo,
  smoothCubicTo,
  smoothQuadTo,
  subPathStart,
} from './vector-path';

/** "0" for magnitudes below 1e-10; else fixed decimals with trailing zeros and point removed. */
export function formatSvgNumber(n: number, digits = 10): string {
  if (Math.abs(n) < 1e-10) return '0';
  let text = toFixedText(n, digits);
  if (text.indexOf('.') >= 0) {
    let end = text.length;
    while (text.charCodeAt(end - 1) === 48 /* 0 */) end--;
    if (text.charCodeAt(end - 1) === 46 /* . */) end--;
    if (end < text.length) text = text.slice(0, end);
  }
  if (text === '-0') return '0';
  return text;
}

export function formatSvgPoint(p: Vec2, digits = 10): string {
  return formatSvgNumber(p.x, digits) + ',' + formatSvgNumber(p.y, digits);
}

export function subPathToSvgData(sub: SubPath, absolute = false, digits = 10): string {
  const segs = sub.segments;
  if (segs.length === 0) return '';
  const start = subPathStart(sub);
  const parts: string[] = ['M' + formatSvgPoint(start, digits)];
  const closed = endsWithClose(sub);
  let prev = start;
  const rel = (p: Vec2): Vec2 => (absolute ? p : makeVec2(p.x - prev.x, p.y - prev.y));
  const num = (n: number): string => formatSvgNumber(n, digits);
  const pt = (p: Vec2): string => formatSvgPoint(rel(p), digits);
  for (let i = 0; i < segs.length; i++) {
    const s = segs[i];
    if (s instanceof CloseSegment) {
      parts.push('z');
    } else if (s instanceof LineSegment) {
      const b = s.b;
      const skipBack =
        closed && i === segs.length - 2 && Math.hypot(b.x - start.x, b.y - start.y) <= 0.001;
      if (!skipBack && !(b.x === prev.x && b.y === prev.y)) {
        if (b.x === prev.x) parts.push((absolute ? 'V' : 'v') + num(absolute ? b.y : b.y - prev.y));
        else if (b.y === prev.y)
          parts.push((absolute ? 'H' : 'h') + num(absolute ? b.x : b.x - prev.x));
        else parts.push((absolute ? 'L' : 'l') + pt(b));
      }
    } else if (s instanceof QuadSegment) {
      parts.push((absolute ? 'Q' : 'q') + pt(s.c) + ' ' + pt(s.b));
    } else if (s instanceof CubicSegment) {
      parts.push((absolute ? 'C' : 'c') + pt(s.c1) + ' ' + pt(s.c2) + ' ' + pt(s.b));
    } else if (s instanceof ArcSegment) {
      parts.push(
        (absolute ? 'A' : 'a') +
          [
            num(s.rx),
            num(s.ry),
            num((s.rotation * 180) / Math.PI),
            s.largeArc ? '1' : '0',
            s.sweep ? '1' : '0',
          ].join(' ') +
          ' ' +
          pt(s.b),
      );
    }
    prev = s.b;
  }
  return parts.join('');
}

export function toSvgPathData(path: VectorPath, absolute = false, digits = 10): string {
  return path.subPaths
    .map((sub) => subPathToSvgData(sub, absolute, digits))
    .filter((t) => t.length > 0)
    .join(' ');
}

const NUMBER_TOKEN = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;

/** The number tokens of a text; anything but digits, signs and points separates them. */
export function tokenizeNumbers(text: string): string[] {
  return text.match(NUMBER_TOKEN) ?? [];
}

export function pointsFromNumbers(tokens: (string | number)[]): Vec2[] {
  const out: Vec2[] = [];
  for (let i = 0; i + 1 < tokens.length; i += 2)
    out.push(makeVec2(Number(tokens[i]), Number(tokens[i + 1])));
  return out;
}

const COMMANDS = 'MmLlHhVvCcSsQqTtAaZz';

/** Whether a character code is one of the commands. */
const IS_COMMAND = new Uint8Array(128);
for (let i = 0; i < COMMANDS.length; i++) IS_COMMAND[COMMANDS.charCodeAt(i)] = 1;

function isCommand(c: number): boolean {
  return c < 128 && IS_COMMAND[c] === 1;
}
function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}
function nextCommand(text: string, from: number): number {
  let i = from;
  while (i < text.length && !isCommand(text.charCodeAt(i))) i++;
  return i;
}

/** Where a number token starting at i ends (as NUMBER_TOKEN matches there), or -1 when none starts there. */
function numberEnd(text: string, i: number): number {
  let j = i;
  let c = text.charCodeAt(j);
  if (c === 43 /* + */ || c === 45 /* - */) c = text.charCodeAt(++j);
  if (isDigit(c)) {
    do j++;
    while (isDigit(text.charCodeAt(j)));
    if (text.charCodeAt(j) === 46 /* . */) while (isDigit(text.charCodeAt(++j)));
  } else if (c === 46 && isDigit(text.charCodeAt(j + 1))) {
    j++;
    while (isDigit(text.charCodeAt(++j)));
  } else return -1;
  c = text.charCodeAt(j);
  if (c === 101 /* e */ || c === 69 /* E */) {
    let k = j + 1;
    c = text.charCodeAt(k);
    if (c === 43 || c === 45) c = text.charCodeAt(++k);
    if (isDigit(c)) {
      while (isDigit(text.charCodeAt(++k)));
      j = k;
    }
  }
  return j;
}

/**
 * The numbers of the tokens (as tokenizeNumbers finds them) between two
 * places of a text, into nums; with zeros, also whether each token is
 * written "0" (what an arc's flags are read by).
 */
function scanNumbers(text: string, from: number, to: number, nums: number[], zeros: boolean[] | null): void {
  nums.length = 0;
  if (zeros) zeros.length = 0;
  let i = from;
  while (i < to) {
    const end = numberEnd(text, i);
    if (end < 0) {
      i++;
      continue;
    }
    nums.push(Number(text.slice(i, end)));
    if (zeros) zeros.push(end === i + 1 && text.charCodeAt(i) === 48 /* 0 */);
    i = end;
  }
}

/** The commands that draw a segment (given their numbers), in lower case. */
const SEGMENT_COMMANDS = new Set([...'lhvcsqta'].map((c) => c.charCodeAt(0)));

/**
 * Path data that moves to a point and draws all the rest relative to it (an absolute move to
 * one point, then relative commands and closes only, as paths are written): that point, and the
 * rest, which draws one shape wherever the move puts it. Null for any other data, for data whose
 * rest draws no segment, and for data holding "|".
 */
export function relativeShape(text: string): { x: number; y: number; rest: string } | null {
  if (text.charCodeAt(0) !== 77 /* M */) return null;
  const next = nextCommand(text, 1);
  const nums: number[] = [];
  scanNumbers(text, 1, next, nums, null);
  if (nums.length !== 2) return null;
  let draws = false;
  for (let i = next; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // upper case: an absolute command, or a letter the reading skips; E is an exponent
    if ((c >= 65 && c <= 90 && c !== 90 /* Z */ && c !== 69 /* E */) || c === 124 /* | */) return null;
    if (SEGMENT_COMMANDS.has(c)) draws = true;
  }
  return draws ? { x: nums[0], y: nums[1], rest: text.slice(next) } : null;
}

export function parseSvgPathData(text: string): VectorPath {
  const path = new VectorPath();
  // Each command takes the numbers up to the next one; text before the first is not read.
  let at = nextCommand(text, 0);
  const head = text.slice(0, at).trim();
  if (head.length > 0) console.log('unsupported ' + head);
  const nums: number[] = [];
  const zeros: boolean[] = [];
  const point = (i: number): Vec2 => makeVec2(nums[i], nums[i + 1]);
  while (at < text.length) {
    const code = text.charCodeAt(at);
    const next = nextCommand(text, at + 1);
    // Lower-case letters have the higher codes (a is 97).
    const rel = code >= 97;
    const upper = rel ? code - 32 : code;
    scanNumbers(text, at + 1, next, nums, upper === 65 /* A */ ? zeros : null);
    at = next;
    switch (upper) {
      case 77 /* M */: {
        if (nums.length < 2) break;
        path.moveTo(point(0), rel);
        for (let i = 2; i + 1 < nums.length; i += 2) path.lineTo(point(i), rel);
        break;
      }
      case 76 /* L */:
        for (let i = 0; i + 1 < nums.length; i += 2) path.lineTo(point(i), rel);
        break;
      case 72 /* H */:
        for (const x of nums) {
          const cp = path.currentPoint;
          path.lineTo(makeVec2(rel ? cp.x + x : x, cp.y));
        }
        break;
      case 86 /* V */:
        for (const y of nums) {
          const cp = path.currentPoint;
          path.lineTo(makeVec2(cp.x, rel ? cp.y + y : y));
        }
        break;
      case 67 /* C */:
        for (let i = 0; i + 5 < nums.length; i += 6) cubicTo(path, point(i), point(i + 2), point(i + 4), rel);
        break;
      case 83 /* S */:
        for (let i = 0; i + 3 < nums.length; i += 4) smoothCubicTo(path, point(i), point(i + 2), rel);
        break;
      case 81 /* Q */:
        for (let i = 0; i + 3 < nums.length; i += 4) quadTo(path, point(i), point(i + 2), rel);
        break;
      case 84 /* T */:
        for (let i = 0; i + 1 < nums.length; i += 2) smoothQuadTo(path, point(i), rel);
        break;
      case 65 /* A */:
        for (let i = 0; i + 6 < nums.length; i += 7)
          arcTo(path, nums[i], nums[i + 1], nums[i + 2], !zeros[i + 3], !zeros[i + 4], point(i + 5), rel);
        break;
      case 90 /* Z */:
        path.close();
        break;
    }
  }
  return path;
}
