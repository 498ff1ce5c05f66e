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

export function parseSvgPathData(text: string): VectorPath {
  const path = new VectorPath();
  const pieces = text.split(/(?=[MmLlHhVvCcSsQqTtAaZz])/);
  for (const raw of pieces) {
    const piece = raw.trim();
    if (piece.length === 0) continue;
    const cmd = piece[0];
    if (!COMMANDS.includes(cmd)) {
      console.log('unsupported ' + piece);
      continue;
    }
    const nums = tokenizeNumbers(piece.slice(1)).map(Number);
    const rel = cmd === cmd.toLowerCase();
    const at = (i: number): Vec2 => makeVec2(nums[i], nums[i + 1]);
    switch (cmd.toUpperCase()) {
      case 'M': {
        if (nums.length < 2) break;
        path.moveTo(at(0), rel);
        for (let i = 2; i + 1 < nums.length; i += 2) path.lineTo(at(i), rel);
        break;
      }
      case 'L':
        for (let i = 0; i + 1 < nums.length; i += 2) path.lineTo(at(i), rel);
        break;
      case 'H':
        for (const x of nums) {
          const cp = path.currentPoint;
          path.lineTo(makeVec2(rel ? cp.x + x : x, cp.y));
        }
        break;
      case 'V':
        for (const y of nums) {
          const cp = path.currentPoint;
          path.lineTo(makeVec2(cp.x, rel ? cp.y + y : y));
        }
        break;
      case 'C':
        for (let i = 0; i + 5 < nums.length; i += 6)
          cubicTo(path, at(i), at(i + 2), at(i + 4), rel);
        break;
      case 'S':
        for (let i = 0; i + 3 < nums.length; i += 4) smoothCubicTo(path, at(i), at(i + 2), rel);
        break;
      case 'Q':
        for (let i = 0; i + 3 < nums.length; i += 4) quadTo(path, at(i), at(i + 2), rel);
        break;
      case 'T':
        for (let i = 0; i + 1 < nums.length; i += 2) smoothQuadTo(path, at(i), rel);
        break;
      case 'A': {
        const tokens = tokenizeNumbers(piece.slice(1));
        for (let i = 0; i + 6 < tokens.length; i += 7) {
          arcTo(
            path,
            Number(tokens[i]),
            Number(tokens[i + 1]),
            Number(tokens[i + 2]),
            tokens[i + 3] !== '0',
            tokens[i + 4] !== '0',
            makeVec2(Number(tokens[i + 5]), Number(tokens[i + 6])),
            rel,
          );
        }
        break;
      }
      case 'Z':
        path.close();
        break;
    }
  }
  return path;
}
