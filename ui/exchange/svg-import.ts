// Reads an SVG picture (as a parsed element tree) into a group of Path
// elements with their strokes, fills and hatches. SVG's y axis points down,
// the plan's up: every path is mirrored on the way in. One user unit is one
// plan millimetre, unless the root gives its size in absolute units with a
// view box, which then fixes the size of a user unit; lengths written with
// an absolute unit are converted to millimetres.

import { Color } from '../geometry/color';
import { LineStyle, HatchPattern, type LineCap, type LineJoin } from '../geometry/line-style';
import { Matrix2D, matrix2DMultiply, matrix2DTransformPoint } from '../geometry/matrix';
import { ArcSegment, CubicSegment, QuadSegment } from '../geometry/segments';
import { parseSvgPathData } from '../geometry/svg-path-data';
import type { VectorPath } from '../geometry/vector-path';
import { parseCssColor } from '../toolkit/color-utils';
import { Group } from '../elements/group';
import { Path } from '../elements/path';
import { parseXmlTree, xmlDescendants, type XmlElement } from './xml-tree';

/** The most path elements one picture gives (a bound on what a hostile file can make). */
export const MAX_SVG_PATHS = 200_000;

type Paint = { kind: 'color'; color: Color } | { kind: 'pattern'; id: string };

interface SvgState {
  strokeWidth: number;
  fill: Paint;
  stroke: Paint;
  cap: LineCap;
  join: LineJoin;
  miterLimit: number;
  dashes: number[] | null;
  dashOffset: number;
  transform: Matrix2D;
}

const MM_PER_UNIT: Record<string, number> = {
  mm: 1,
  cm: 10,
  in: 25.4,
  pt: 25.4 / 72,
  pc: 25.4 / 6,
  px: 25.4 / 96,
  q: 0.25,
};

export type SvgWarn = (message: string) => void;

function copyState(s: SvgState): SvgState {
  return { ...s, dashes: s.dashes ? s.dashes.slice() : null, transform: s.transform.clone() };
}

class SvgReader {
  private patterns = new Map<string, XmlElement>();
  private count = 0;
  /** Shapes left out because a number of their geometry is out of range (such as "1e309"). */
  leftOut = 0;
  /** Paths left out because their data cannot be read or draws nothing. */
  unreadable = 0;
  /** The size of a user unit in millimetres, along x and y. */
  private unitX = 1;
  private unitY = 1;
  constructor(
    private readonly warn: SvgWarn,
    private readonly maxPaths: number,
  ) {}

  /** A length: a plain number in user units, or a number with an absolute unit converted to millimetres; 0 when out of range. */
  length(text: string | undefined, axis: 'x' | 'y' = 'x'): number {
    const v = this.coordinate(text, axis);
    return Number.isFinite(v) ? v : 0;
  }

  /** A length as it is written: out of range it is infinite, and the shape it places is left out. */
  private coordinate(text: string | undefined, axis: 'x' | 'y' = 'x'): number {
    if (text === undefined) return 0;
    const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-z]*)\s*$/i.exec(text);
    if (!m) return 0;
    const v = Number(m[1]);
    const unit = m[2].toLowerCase();
    if (unit === '') return v;
    const mm = MM_PER_UNIT[unit];
    if (mm === undefined) return v;
    return (v * mm) / (axis === 'x' ? this.unitX : this.unitY);
  }

  run(root: XmlElement): Group {
    for (const e of xmlDescendants(root)) if (e.name === 'pattern' && e.attributes.id) this.patterns.set(e.attributes.id, e);
    const state: SvgState = {
      strokeWidth: 1,
      fill: { kind: 'color', color: new Color(0, 0, 0, 1) },
      stroke: { kind: 'color', color: new Color(0, 0, 0, 0) },
      cap: 'butt',
      join: 'miter',
      miterLimit: 4,
      dashes: null,
      dashOffset: 0,
      transform: new Matrix2D(),
    };
    const group = new Group();
    if (root.name !== 'svg') throw new Error('not an SVG picture (root element ' + root.name + ')');
    const base = this.rootTransform(root);
    if (base) state.transform = base;
    this.apply(root, state);
    this.children(root, state, group, 1);
    if (this.leftOut > 0) this.warn(this.leftOut + ' shapes with numbers out of range were left out');
    return group;
  }

  /** The view box mapping of a root whose width and height carry absolute units. */
  private rootTransform(root: XmlElement): Matrix2D | null {
    const vb = (root.attributes.viewBox ?? '').trim().split(/[\s,]+/).map(Number);
    if (vb.length !== 4 || !vb.every(Number.isFinite) || vb[2] <= 0 || vb[3] <= 0) return null;
    const size = (text: string | undefined): number | null => {
      const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-z]+)\s*$/i.exec(text ?? '');
      const mm = m ? MM_PER_UNIT[m[2].toLowerCase()] : undefined;
      return m && mm !== undefined && Number(m[1]) > 0 ? Number(m[1]) * mm : null;
    };
    const w = size(root.attributes.width);
    const h = size(root.attributes.height);
    if (w === null || h === null) return null;
    this.unitX = w / vb[2];
    this.unitY = h / vb[3];
    return new Matrix2D().scale(this.unitX, this.unitY).translate(-vb[0], -vb[1]);
  }

  private children(parent: XmlElement, state: SvgState, into: Group, depth: number): void {
    for (const c of parent.children) {
      if (c.name === 'g' || c.name === 'svg') {
        const s = copyState(state);
        this.apply(c, s);
        const g = new Group();
        this.children(c, s, g, depth + 1);
        into.insertChildren([g]);
        continue;
      }
      const path = this.shape(c);
      if (!path) continue;
      const s = copyState(state);
      this.apply(c, s);
      this.addPath(path, s, into);
    }
  }

  private shape(e: XmlElement): VectorPath | null {
    const a = e.attributes;
    let inRange = true;
    const n = (k: string, axis: 'x' | 'y' = 'x') => {
      const v = this.coordinate(a[k], axis);
      if (!Number.isFinite(v)) inRange = false;
      return v;
    };
    let d = '';
    switch (e.name) {
      case 'circle': {
        const cx = n('cx');
        const cy = n('cy', 'y');
        const r = n('r');
        if (!inRange) break;
        if (!(r > 0)) return null;
        d = `M${cx - r} ${cy}A${r} ${r} 0 0 1 ${cx + r} ${cy}A${r} ${r} 0 0 1 ${cx - r} ${cy}Z`;
        break;
      }
      case 'rect': {
        const x = n('x');
        const y = n('y', 'y');
        const w = n('width');
        const h = n('height', 'y');
        d = `M${x} ${y}H${x + w}V${y + h}H${x}Z`;
        break;
      }
      case 'line':
        d = `M${n('x1')} ${n('y1', 'y')}L${n('x2')} ${n('y2', 'y')}`;
        break;
      case 'polygon':
      case 'polyline': {
        const v = (a.points ?? '').trim().split(/[\s,]+/).filter(Boolean).map(Number);
        if (v.some((x) => x === Infinity || x === -Infinity)) {
          inRange = false;
          break;
        }
        if (v.length < 4 || v.some((x) => !Number.isFinite(x))) return null;
        const pts: string[] = [];
        for (let i = 0; i + 1 < v.length; i += 2) pts.push(`${v[i]} ${v[i + 1]}`);
        d = 'M' + pts.join('L') + (e.name === 'polygon' ? 'Z' : '');
        break;
      }
      case 'path':
        d = a.d ?? '';
        if (d.trim() === '') return null;
        break;
      default:
        return null;
    }
    if (!inRange) {
      this.leftOut++;
      return null;
    }
    try {
      const p = parseSvgPathData(d);
      if (!p.isEmpty()) return p;
      // path data that draws nothing (cut short, or no commands at all) is told of when the picture gives nothing
      if (e.name === 'path') this.unreadable++;
      return null;
    } catch (err) {
      this.unreadable++;
      this.warn('svgToGroup: unreadable path data: ' + (err instanceof Error ? err.message : String(err)));
      return null;
    }
  }

  private paint(text: string): Paint | null {
    const t = text.trim();
    const url = /^url\(\s*['"]?#([^'")]+)['"]?\s*\)/.exec(t);
    if (url) return { kind: 'pattern', id: url[1] };
    const c = parseCssColor(t);
    return c ? { kind: 'color', color: c } : null;
  }

  private style(name: string, value: string, s: SvgState): void {
    switch (name) {
      case 'fill': {
        const p = this.paint(value);
        if (p) s.fill = p;
        break;
      }
      case 'stroke': {
        const p = this.paint(value);
        if (p) s.stroke = p;
        break;
      }
      case 'stroke-width':
        s.strokeWidth = this.length(value);
        break;
      case 'stroke-linecap':
        if (value === 'butt' || value === 'round' || value === 'square') s.cap = value;
        break;
      case 'stroke-linejoin':
        if (value === 'miter' || value === 'round' || value === 'bevel') s.join = value as LineJoin;
        break;
      case 'stroke-miterlimit': {
        const v = Number(value);
        if (Number.isFinite(v)) s.miterLimit = v;
        break;
      }
      case 'stroke-dasharray': {
        const v = value === 'none' ? [] : value.split(/[\s,]+/).filter(Boolean).map((x) => this.length(x));
        s.dashes = v.length === 0 || v.every((x) => x === 0) ? null : v;
        break;
      }
      case 'stroke-dashoffset':
        s.dashOffset = this.length(value);
        break;
    }
  }

  /** Presentation attributes, then "style", then "transform". */
  private apply(e: XmlElement, s: SvgState): void {
    for (const name of ['fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'stroke-miterlimit', 'stroke-dasharray', 'stroke-dashoffset'])
      if (e.attributes[name] !== undefined) this.style(name, e.attributes[name].trim(), s);
    const style = e.attributes.style;
    if (style)
      for (const pair of style.split(';')) {
        const i = pair.indexOf(':');
        if (i > 0) this.style(pair.slice(0, i).trim().toLowerCase(), pair.slice(i + 1).trim(), s);
      }
    const t = e.attributes.transform;
    if (t) s.transform = matrix2DMultiply(s.transform, this.transform(t));
  }

  /** A transform list, applied in order (the first function outermost, as SVG has it). */
  transform(text: string): Matrix2D {
    const m = new Matrix2D();
    const re = /\s*,?\s*([a-zA-Z]+)\s*/y;
    let p = 0;
    while (p < text.length) {
      re.lastIndex = p;
      const f = re.exec(text);
      if (!f) break;
      p = re.lastIndex;
      if (text[p] !== '(') {
        this.warn('( expected');
        break;
      }
      const close = text.indexOf(')', p);
      if (close < 0) {
        this.warn(') expected');
        break;
      }
      const v = text
        .slice(p + 1, close)
        .split(/[\s,]+/)
        .filter(Boolean)
        .map(Number)
        // unreadable numbers read as 0; those out of range stay so, and the shapes they move are left out
        .map((x) => (Number.isNaN(x) ? 0 : x));
      p = close + 1;
      const name = f[1];
      if (name === 'matrix' && v.length === 6) m.transform(v[0], v[1], v[2], v[3], v[4], v[5]);
      else if (name === 'translate') m.translate(v[0] ?? 0, v[1] ?? 0);
      else if (name === 'scale') m.scale(v[0] ?? 1, v[1] ?? v[0] ?? 1);
      else if (name === 'rotate') {
        const a = ((v[0] ?? 0) * Math.PI) / 180;
        m.rotate(a, v.length >= 3 ? { x: v[1], y: v[2] } : undefined);
      } else this.warn('unsupported ' + name + ' ' + v.join(' '));
      while (p < text.length && /[\s,]/.test(text[p])) p++;
    }
    return m;
  }

  private addPath(path: VectorPath, s: SvgState, into: Group): void {
    if (++this.count > this.maxPaths) throw new Error('more than ' + this.maxPaths + ' shapes');
    const placed = path.transform(matrix2DMultiply(new Matrix2D().scale(1, -1), s.transform));
    if (!finitePath(placed)) {
      this.leftOut++;
      return;
    }
    const e = new Path();
    e.path = placed;
    const stroke = s.stroke.kind === 'color' ? s.stroke.color : new Color(0, 0, 0, 0);
    e.color = stroke.clone();
    const style = new LineStyle({
      lineWidth: s.strokeWidth * unitScale(s.transform),
      lineCap: s.cap,
      lineJoin: s.join,
      miterLimit: s.miterLimit,
      dashes: s.dashes ?? undefined,
      dashOffset: s.dashOffset,
    });
    if (s.fill.kind === 'color') e.fillColor = s.fill.color.clone();
    else {
      const hatch = this.hatch(s.fill.id, s.transform);
      e.fillColor = hatch ? hatch.background : new Color(0, 0, 0, 0);
      if (hatch) style.hatch = hatch.pattern;
    }
    e.lineStyle = style;
    into.insertChildren([e]);
  }

  /** A hatch from a pattern of the form our SVG writer produces; other patterns give nothing. */
  private hatch(id: string, elementTransform: Matrix2D): { pattern: HatchPattern; background: Color } | null {
    const p = this.patterns.get(id);
    if (!p || p.attributes.patternUnits !== 'userSpaceOnUse') return null;
    const w = Number(p.attributes.width);
    const h = Number(p.attributes.height);
    if (!(w > 0) || w !== h) return null;
    const lines = p.children.filter((c) => c.name === 'line');
    const horizontal = lines.find((l) => l.attributes.y1 === l.attributes.y2);
    if (!horizontal) return null;
    const vertical = lines.find((l) => l !== horizontal && l.attributes.x1 === l.attributes.x2);
    const pt = p.attributes.patternTransform ? this.transform(p.attributes.patternTransform) : new Matrix2D();
    // In plan coordinates: the mirror of the y axis, then the element's and the pattern's transforms.
    const m = matrix2DMultiply(matrix2DMultiply(new Matrix2D().scale(1, -1), elementTransform), pt);
    const o = matrix2DTransformPoint(m, { x: 0, y: 0 });
    const d = matrix2DTransformPoint(m, { x: 1, y: 0 });
    const angle = Math.atan2(d.y - o.y, d.x - o.x);
    const scale = Math.sqrt(Math.abs(m.value[0][0] * m.value[1][1] - m.value[0][1] * m.value[1][0]));
    if (!Number.isFinite(angle) || !Number.isFinite(scale)) return null;
    const nonScaling = horizontal.attributes['vector-effect'] === 'non-scaling-stroke';
    const sw = horizontal.attributes['stroke-width'];
    const lineWidth = nonScaling ? 0 : (sw !== undefined && Number.isFinite(Number(sw)) ? Number(sw) : 1) * scale;
    const colour = (text: string | undefined, fallback: Color) => (text ? parseCssColor(text) ?? fallback : fallback);
    const color = colour(horizontal.attributes.stroke, new Color(0, 0, 0, 1));
    const rect = p.children.find((c) => c.name === 'rect');
    const background = colour(rect?.attributes.fill, new Color(0, 0, 0, 0));
    return { pattern: new HatchPattern(angle, w * scale, lineWidth, color, !!vertical), background };
  }
}

/** Whether every point, control point and radius of a path is a finite number. */
function finitePath(path: VectorPath): boolean {
  const ok = (p: { x: number; y: number }) => Number.isFinite(p.x) && Number.isFinite(p.y);
  for (const sub of path.subPaths)
    for (const s of sub.segments) {
      if (!ok(s.a) || !ok(s.b)) return false;
      if (s instanceof QuadSegment && !ok(s.c)) return false;
      if (s instanceof CubicSegment && !(ok(s.c1) && ok(s.c2))) return false;
      if (s instanceof ArcSegment && !(Number.isFinite(s.rx) && Number.isFinite(s.ry) && Number.isFinite(s.rotation)))
        return false;
    }
  return true;
}

function unitScale(m: Matrix2D): number {
  const v = m.value;
  return Math.sqrt(Math.abs(v[0][0] * v[1][1] - v[0][1] * v[1][0]));
}

/** A parsed SVG picture as a group of paths, or null when it cannot be read (the fault is logged). */
export function svgToGroup(
  root: XmlElement,
  warn: SvgWarn = (m) => console.warn(m),
  maxPaths = MAX_SVG_PATHS,
): Group | null {
  try {
    return new SvgReader(warn, maxPaths).run(root);
  } catch (e) {
    console.error('svgToGroup: ' + (e instanceof Error ? e.message : String(e)));
    return null;
  }
}

export interface SvgReadResult {
  group: Group;
  /** Shapes left out because a number of their geometry is out of range. */
  leftOut: number;
  /** Paths left out because their data cannot be read or draws nothing. */
  unreadable: number;
}

/** SVG text as a group of paths and what was left out; throws an Error naming the fault when the text is no readable picture. */
export function readSvgText(text: string, warn: SvgWarn = (m) => console.warn(m), maxPaths = MAX_SVG_PATHS): SvgReadResult {
  const root = parseXmlTree(text);
  if (root.name !== 'svg') throw new Error('not an SVG picture (root element ' + root.name + ')');
  const reader = new SvgReader(warn, maxPaths);
  try {
    const group = reader.run(root);
    return { group, leftOut: reader.leftOut, unreadable: reader.unreadable };
  } catch (e) {
    throw new Error('the picture could not be read: ' + (e instanceof Error ? e.message : String(e)));
  }
}

/** SVG text as a group of paths; throws an Error naming the fault when the text is no readable picture. */
export function importSvgText(text: string, warn?: SvgWarn, maxPaths?: number): Group {
  return readSvgText(text, warn, maxPaths).group;
}
