// The plan drawing of placed track: bedding, sleepers, centre, rail and
// bedding lines, separator and connection lines, markings and the label,
// drawn into a drawing context inside one element bracket per piece. A
// recording context keeps the calls and can render them as SVG.

import { COLOR_BLACK, Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import {
  Matrix2D,
  matrix2DMultiply,
  matrix2DTransformPoint,
  type Matrix4,
} from '../geometry/matrix';
import { ArcSegment, CubicSegment, LineSegment } from '../geometry/segments';
import { SubPath, VectorPath, offsetSubPath } from '../geometry/vector-path';
import { Vec2, makeVec2 } from '../geometry/vec2';
import { toMatrix2D, worldTransform } from '../document/element';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { RailDisplayOptions } from '../document/rail-display';
import {
  DisplayBits,
  RefExt,
  planMinRadiusOf,
  railDisplayOf,
  tightCurveRuns,
  type DisplayBitName,
} from './placed';
import { trackProfileOf } from './profile';
import { Polygon } from './segments';
import {
  CONNECTOR_COLOUR,
  connectorGlyph,
  connectorTrackWidth,
  type Connector,
  type RailRoute,
} from './rail';

/** The bundled sans-serif face of labels and dimension texts. */
export const LABEL_FONT = 'Liberation Sans';

/** A drawing back end with element brackets and text. */
export interface TrackDrawingContext extends DrawingBackend2D {
  beginElement(layer: string, id: string): void;
  endElement(): void;
  /** A single-line text centred on the transform's origin, height in plan millimetres. */
  text(text: string, height: number, font: string, colour: Color, transform: Matrix2D): void;
}

export type RecordedOp =
  | { op: 'begin'; layer: string; id: string }
  | { op: 'end' }
  | { op: 'path'; path: VectorPath; style: StrokeStyle; transform: Matrix2D }
  | { op: 'text'; text: string; height: number; font: string; colour: Color; transform: Matrix2D };

const f3 = (x: number): string => {
  const r = Math.round(x * 1000) / 1000;
  return Object.is(r, -0) ? '0' : String(r);
};
const hex = (c: Color): string => '#' + c.toHex6().replace('#', '');
const escapeXml = (t: string): string =>
  t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** Keeps every call; renders the recording as an SVG picture in plan coordinates (y up). */
export class RecordingDrawingContext implements TrackDrawingContext {
  readonly ops: RecordedOp[] = [];
  drawPath(path: VectorPath, style: StrokeStyle, transform: Matrix2D): void {
    this.ops.push({ op: 'path', path, style: style.clone(), transform: copyMatrix(transform) });
  }
  beginElement(layer: string, id: string): void {
    this.ops.push({ op: 'begin', layer, id });
  }
  endElement(): void {
    this.ops.push({ op: 'end' });
  }
  text(text: string, height: number, font: string, colour: Color, transform: Matrix2D): void {
    this.ops.push({
      op: 'text',
      text,
      height,
      font,
      colour: colour.clone(),
      transform: copyMatrix(transform),
    });
  }
  toSvg(): string {
    const body: string[] = [];
    let minX = Infinity,
      minY = Infinity,
      maxX = -Infinity,
      maxY = -Infinity;
    const see = (p: Vec2): Vec2 => {
      minX = Math.min(minX, p.x);
      maxX = Math.max(maxX, p.x);
      minY = Math.min(minY, -p.y);
      maxY = Math.max(maxY, -p.y);
      return p;
    };
    for (const o of this.ops) {
      if (o.op === 'begin')
        body.push(`<g data-layer="${escapeXml(o.layer)}" data-id="${escapeXml(o.id)}">`);
      else if (o.op === 'end') body.push('</g>');
      else if (o.op === 'path') {
        const d = pathData(o.path, o.transform, see);
        if (!d) continue;
        const s = o.style;
        const fill = s.fillColor.a > 0 ? hex(s.fillColor) : 'none';
        const stroke = s.strokeColor.a > 0 ? hex(s.strokeColor) : 'none';
        const attrs = [`d="${d}"`, `fill="${fill}"`, `stroke="${stroke}"`];
        if (stroke !== 'none') {
          attrs.push(`stroke-width="${f3(s.lineWidth > 0 ? s.lineWidth : 0.25)}"`);
          if (s.lineCap !== 'butt') attrs.push(`stroke-linecap="${s.lineCap}"`);
          if (s.lineJoin !== 'miter') attrs.push(`stroke-linejoin="${s.lineJoin}"`);
          if (s.dashes && s.dashes.length)
            attrs.push(`stroke-dasharray="${s.dashes.map(f3).join(' ')}"`);
        }
        body.push(`<path ${attrs.join(' ')}/>`);
      } else {
        const p = see(matrix2DTransformPoint(o.transform, makeVec2(0, 0)));
        const x = matrix2DTransformPoint(o.transform, makeVec2(1, 0));
        const angle = (-Math.atan2(x.y - p.y, x.x - p.x) * 180) / Math.PI;
        body.push(
          `<text x="${f3(p.x)}" y="${f3(-p.y)}" font-family="${LABEL_FONT}" font-size="${f3(o.height)}" fill="${hex(o.colour)}" text-anchor="middle" dominant-baseline="middle"${Math.abs(angle) > 1e-9 ? ` transform="rotate(${f3(angle)} ${f3(p.x)} ${f3(-p.y)})"` : ''}>${escapeXml(o.text)}</text>`,
        );
      }
    }
    if (!Number.isFinite(minX)) minX = minY = maxX = maxY = 0;
    const m = 20;
    const vb = [minX - m, minY - m, maxX - minX + 2 * m, maxY - minY + 2 * m].map(f3).join(' ');
    return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${vb}">\n${body.join('\n')}\n</svg>\n`;
  }
}

function copyMatrix(m: Matrix2D): Matrix2D {
  return new Matrix2D().setMatrix(m.value);
}

function pathData(path: VectorPath, m: Matrix2D, see: (p: Vec2) => Vec2): string {
  const parts: string[] = [];
  const pt = (p: Vec2): string => {
    const q = see(matrix2DTransformPoint(m, p));
    return f3(q.x) + ' ' + f3(-q.y);
  };
  const det = m.value[0][0] * m.value[1][1] - m.value[0][1] * m.value[1][0];
  for (const sub of path.subPaths) {
    if (sub.segments.length === 0) continue;
    parts.push('M' + pt(sub.segments[0].a));
    for (const s of sub.segments) {
      if (s instanceof CubicSegment) parts.push('C' + pt(s.c1) + ' ' + pt(s.c2) + ' ' + pt(s.b));
      else if (s instanceof ArcSegment) {
        // The y flip of the picture and a mirroring transform each turn the sweep around.
        const sweep = det < 0 ? s.sweep : !s.sweep;
        const scale = Math.sqrt(Math.abs(det));
        parts.push(
          `A${f3(s.rx * scale)} ${f3(s.ry * scale)} 0 ${s.largeArc ? 1 : 0} ${sweep ? 1 : 0} ${pt(s.b)}`,
        );
      } else if (s.kind === 'close') parts.push('Z');
      else parts.push('L' + pt(s.b));
    }
  }
  return parts.join(' ');
}

// ---------------------------------------------------------------- layers

const SLEEPER_COLOUR = new Color(0.5, 0.2, 0.2, 1);
const TIGHT_COLOUR = new Color(1, 0, 0, 1);
const LIGHT_GREY = new Color(0.83, 0.83, 0.83, 1);
const DASHES: Record<string, number[] | null> = { solid: null, dashed: [12, 8], dotted: [2, 6] };

/** Whether a display bit is in force: the options record's entry when set, else the piece's own bit. */
export function effectiveBit(
  e: RefExt,
  name: DisplayBitName,
  options: RailDisplayOptions = {},
): boolean {
  const o = options[name as keyof RailDisplayOptions];
  if (name === 'markings') {
    // Set bit 1024 hides the markings; the record's key says whether they show.
    if (typeof o === 'boolean') return o;
    return (e.vm & DisplayBits.markings) === 0;
  }
  if (typeof o === 'boolean') return o;
  return (e.vm & DisplayBits[name]) !== 0;
}

/** The drawn layers of a piece, in drawing order. */
export function trackDisplayLayers(e: RefExt, options: RailDisplayOptions = {}): DisplayBitName[] {
  if (!e.isResolved()) return [];
  const real3d = effectiveBit(e, 'real3d', options);
  const order: DisplayBitName[] = [
    'bedding',
    'sleepers',
    'centerLine',
    'trackLines',
    'beddingLines',
    'separatorLines',
    'connectionLines',
    'markings',
  ];
  return order.filter(
    (n) =>
      effectiveBit(e, n, options) &&
      (!real3d || n === 'bedding' || n === 'sleepers' || n === 'trackLines'),
  );
}

function outlinePath(sub: SubPath): VectorPath {
  const p = new VectorPath();
  p.subPaths.push(sub);
  return p;
}

/** Sleeper centres along a drawn route: round(length / (3 × bedding/5)) at even pitch, the first at half a pitch. */
export function drawnSleeperStations(length: number, bedding: number): number[] {
  const n = Math.round(length / ((3 * bedding) / 5));
  const out: number[] = [];
  for (let i = 0; i < n; i++) out.push(((i + 0.5) * length) / n);
  return out;
}

function sleeperRects(r: RailRoute, bedding: number, gauge: number): VectorPath {
  const p = new VectorPath();
  const along = bedding / 5 / 2;
  const across = (bedding + gauge) / 4;
  for (const s of drawnSleeperStations(r.path.length, bedding)) {
    const pose = r.path.poseAt(s);
    const d = makeVec2(pose.dir.x, pose.dir.y).normalize();
    const n = makeVec2(-d.y, d.x);
    const c = makeVec2(pose.position.x, pose.position.y);
    const corner = (a: number, b: number): Vec2 =>
      makeVec2(c.x + d.x * a + n.x * b, c.y + d.y * a + n.y * b);
    p.moveTo(corner(-along, -across));
    p.lineTo(corner(along, -across));
    p.lineTo(corner(along, across));
    p.lineTo(corner(-along, across));
    p.close();
  }
  return p;
}

/** Draws a placed piece into a drawing context; nothing while the piece is unresolved. */
export function drawTrack(
  e: RefExt,
  ctx: TrackDrawingContext,
  options: RailDisplayOptions = {},
  layer = e.layer ?? '0',
  planMinRadius: number | null = null,
): void {
  const piece = e.piece();
  if (!piece) return;
  // At most eight names: a list answers as fast as a set and costs nothing to make.
  const layers = trackDisplayLayers(e, options);
  const routes = e.routes();
  const m = toMatrix2D(e.bridgeWorld());
  const pieceM = toMatrix2D(e.world());
  const bedding = e.bedding;
  const gauge = e.gauge;
  const lineColour = options.color ?? e.color ?? COLOR_BLACK;
  const width = options.lineWidth ?? e.lineWidth;
  const dash = DASHES[options.lineStyle ?? e.lineStyle];
  const lineStyle = new StrokeStyle({ strokeColor: lineColour, lineWidth: width, dashes: dash });
  ctx.beginElement(layer, piece.displayName());
  if (layers.includes('bedding')) {
    const fill = options.beddingColor ?? e.fillColor ?? LIGHT_GREY;
    const style = new StrokeStyle({
      strokeColor: fill,
      lineWidth: bedding,
      lineCap: 'butt',
      lineJoin: 'miter',
      miterLimit: 4,
    });
    for (const r of routes) ctx.drawPath(outlinePath(r.outline), style, m);
  }
  if (layers.includes('sleepers')) {
    const colour = options.sleeperColor ?? e.sleeperColour ?? SLEEPER_COLOUR;
    const style = new StrokeStyle({ fillColor: colour });
    for (const r of routes) ctx.drawPath(sleeperRects(r, bedding, gauge), style, m);
  }
  if (layers.includes('centerLine'))
    for (const r of routes) ctx.drawPath(outlinePath(r.outline), lineStyle, m);
  if (layers.includes('trackLines')) {
    const half = (gauge + trackProfileOf(e).railHeadWidth) / 2;
    for (const r of routes)
      for (const d of [half, -half])
        ctx.drawPath(outlinePath(offsetSubPath(r.outline, d)), lineStyle, m);
  }
  if (layers.includes('beddingLines'))
    for (const r of routes)
      for (const d of [bedding / 2, -bedding / 2])
        ctx.drawPath(outlinePath(offsetSubPath(r.outline, d)), lineStyle, m);
  // Reshaped track tighter than the smallest radius is marked in red.
  const tight = new StrokeStyle({
    strokeColor: TIGHT_COLOUR,
    lineWidth: bedding,
    lineCap: 'butt',
    lineJoin: 'round',
  });
  for (const run of tightCurveRuns(e, planMinRadius)) {
    if (run.length < 2) continue;
    const path = new VectorPath().moveTo(makeVec2(run[0].x, run[0].y));
    for (let i = 1; i < run.length; i++) path.lineTo(makeVec2(run[i].x, run[i].y));
    ctx.drawPath(path, tight, m);
  }
  const sepLength = layers.includes('beddingLines') ? bedding : gauge;
  for (const c of piece.connectors.keys()) {
    const local = e.connectorLocalFrame(c);
    if (!local) continue;
    const onBridge = e.turntable?.bridgeEnds.includes(c) ?? false;
    const cm = onBridge ? m : pieceM;
    const p = makeVec2(local.position.x, local.position.y);
    const d = makeVec2(local.dir.x, local.dir.y).normalize();
    const n = makeVec2(-d.y, d.x);
    if (layers.includes('separatorLines')) {
      const path = new VectorPath()
        .moveTo(makeVec2(p.x + (n.x * sepLength) / 2, p.y + (n.y * sepLength) / 2))
        .lineTo(makeVec2(p.x - (n.x * sepLength) / 2, p.y - (n.y * sepLength) / 2));
      ctx.drawPath(path, lineStyle, cm);
    }
    if (layers.includes('connectionLines') && e.connections.get(c)) {
      const len = sepLength / 2;
      const path = new VectorPath().moveTo(p).lineTo(makeVec2(p.x - d.x * len, p.y - d.y * len));
      ctx.drawPath(path, lineStyle, cm);
    }
  }
  if (layers.includes('markings')) {
    for (const child of piece.drawingChildren()) {
      if (child instanceof Polygon && child.points.length > 1) {
        const path = new VectorPath().moveTo(makeVec2(child.points[0].x, child.points[0].y));
        for (let i = 1; i < child.points.length; i++)
          path.lineTo(makeVec2(child.points[i].x, child.points[i].y));
        if (child.closed) path.close();
        const style = new StrokeStyle({
          strokeColor: child.strokeColour(),
          fillColor: child.filled ? child.fillColour() : new Color(0, 0, 0, 0),
        });
        ctx.drawPath(path, style, pieceM.clone().transform(...poseAffine(child)));
      }
    }
  }
  drawLabel(e, ctx, options, pieceM);
  ctx.endElement();
}

function poseAffine(child: Polygon): [number, number, number, number, number, number] {
  const d = child.pose.dir;
  const len = Math.hypot(d.x, d.y) || 1;
  const cx = d.x / len,
    cy = d.y / len;
  return [cx, cy, -cy, cx, child.pose.position.x, child.pose.position.y];
}

function drawLabel(
  e: RefExt,
  ctx: TrackDrawingContext,
  options: RailDisplayOptions,
  pieceM: Matrix2D,
): void {
  const mode =
    options.showElementName === 'short'
      ? 1
      : options.showElementName === 'long'
        ? 2
        : options.showElementName === 'none'
          ? 0
          : e.rns;
  if (mode === 0) return;
  const piece = e.piece()!;
  const name = piece.displayName();
  const text = mode === 1 ? (name.split(/\s+/)[0] ?? '') : name;
  if (!text) return;
  const hRaw = options.textHeight ?? e.rnh;
  const height = hRaw < 0 ? 30 : hRaw;
  const cons = [...piece.connectors.values()];
  let at = e.textpos ? makeVec2(e.textpos.x, e.textpos.y) : makeVec2(0, 0);
  if (!e.textpos && cons.length) {
    let x = 0,
      y = 0;
    for (const c of cons) {
      x += c.pose.position.x;
      y += c.pose.position.y;
    }
    at = makeVec2(x / cons.length, y / cons.length);
  }
  const horizontal = options.textHorizontal ?? e.textHorizontal;
  const t = pieceM.clone().translate(at.x, at.y);
  let world = t;
  if (horizontal) {
    // Undo the piece's rotation so the label stays level in the plan.
    const o = matrix2DTransformPoint(t, makeVec2(0, 0));
    world = new Matrix2D().translate(o.x, o.y);
  } else {
    let angle: number;
    if (e.textRotation !== null) angle = (e.textRotation * Math.PI) / 180;
    else if (cons.length >= 2)
      angle = Math.atan2(
        cons[1].pose.position.y - cons[0].pose.position.y,
        cons[1].pose.position.x - cons[0].pose.position.x,
      );
    else angle = 0;
    world = t.clone().rotate(angle);
  }
  ctx.text(text, height, LABEL_FONT, options.color ?? e.color ?? COLOR_BLACK, world);
}

export { LineSegment };

/** Label height of connectors: 8 points. */
export const CONNECTOR_LABEL_HEIGHT = (8 * 25.4) / 72;

/** The red arrow glyphs of a piece's connectors with their ids above them, scaled by the connector track width. */
export function drawConnectors(
  connectors: Iterable<Connector>,
  ctx: TrackDrawingContext,
  transform: Matrix2D,
  width = 16.5,
): void {
  const red = new StrokeStyle({ fillColor: CONNECTOR_COLOUR });
  for (const c of connectors) {
    const d = makeVec2(c.pose.dir.x, c.pose.dir.y).normalize();
    const m = transform
      .clone()
      .transform(d.x, d.y, -d.y, d.x, c.pose.position.x, c.pose.position.y);
    const g = connectorGlyph(width);
    for (const poly of [g.bar, g.head]) {
      const p = new VectorPath().moveTo(makeVec2(poly[0][0], poly[0][1]));
      for (let i = 1; i < poly.length; i++) p.lineTo(makeVec2(poly[i][0], poly[i][1]));
      ctx.drawPath(p.close(), red, m);
    }
    const o = matrix2DTransformPoint(transform, makeVec2(c.pose.position.x, c.pose.position.y));
    ctx.text(
      c.id,
      CONNECTOR_LABEL_HEIGHT,
      LABEL_FONT,
      CONNECTOR_COLOUR,
      new Matrix2D().translate(o.x, o.y + 0.5 * width + CONNECTOR_LABEL_HEIGHT),
    );
  }
}

/** A plain back end seen as a track drawing context: element brackets and texts are dropped unless it has them. */
export function asTrackContext(context: DrawingBackend2D, outer?: Matrix4): TrackDrawingContext {
  const c = context as Partial<TrackDrawingContext> & DrawingBackend2D;
  const pre = outer ? toMatrix2D(outer) : null;
  const t = (m: Matrix2D): Matrix2D => (pre ? matrix2DMultiply(pre, m) : m);
  return {
    drawPath: (path, style, m) => context.drawPath(path, style, t(m)),
    showsLayer: context.showsLayer?.bind(context),
    beginElement: (layer, id) => c.beginElement?.(layer, id),
    endElement: () => c.endElement?.(),
    text: (text, height, font, colour, m) => c.text?.(text, height, font, colour, t(m)),
  };
}

/** The plan drawing of a placed piece into a 2D back end (placed track draws itself through it). */
export function drawPlacedTrack(e: RefExt, context: DrawingBackend2D, outer?: Matrix4): void {
  if (context.showsLayer && !context.showsLayer(e.layer)) return;
  drawTrack(
    e,
    asTrackContext(context, outer),
    railDisplayOf(e),
    e.layer ?? '0',
    planMinRadiusOf(e),
  );
}

/** The plan drawing of a connector glyph into a 2D back end (connectors draw themselves through it). */
export function drawConnectorGlyph(c: Connector, context: DrawingBackend2D, outer?: Matrix4): void {
  if (context.showsLayer && !context.showsLayer(c.layer)) return;
  // The glyph is laid out in the piece frame, which is the connector's parent.
  const parent = toMatrix2D(worldTransform(c, false));
  drawConnectors([c], asTrackContext(context, outer), parent, connectorTrackWidth(c));
}
