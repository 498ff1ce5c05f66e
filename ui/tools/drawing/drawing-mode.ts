// The modes that draw new elements: a rectangle from two corners, a path with
// the pen (straight segments by clicks, smooth nodes by press and drag, a
// double press to finish), a polyline that becomes a polygon, and the
// regular polygon. Leaving inserts the new element (fresh ids, selected) in
// the editor's one change group, or nothing when it is empty.

import type { PlacedElement } from '../../document/element';
import type { LinkPoint } from '../../document/links';
import { renumberElements } from '../../document/model';
import { EditMode } from '../../editor/edit-mode';
import { drawPolyline } from '../../editor/handles/hint-overlay';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { snapAngle15 } from '../../geometry/angles';
import { Color, COLOR_BLACK, COLOR_TRANSPARENT } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { CubicSegment, LineSegment } from '../../geometry/segments';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { removeZeroLengthLines, VectorPath } from '../../geometry/vector-path';
import { Path, newRectanglePath } from '../../elements/path';
import { Polygon } from '../../track/segments';
import { regularPolygonCorners, type RegularPolygonValues } from '../../editing/path-operations';

/** Presses closer than this (screen pixels) make a double press that finishes; drags longer than this make a smooth node. */
export const FINISH_PIXELS = 5;

export interface DrawingColours {
  stroke: Color | null;
  fill: Color | null;
}

/** The part every drawing mode shares: the colours, the press-distance test and inserting the result on leave. */
abstract class DrawingMode extends EditMode {
  protected lastPress: { plan: Vec3; screen: ScreenPoint | null } | null = null;

  constructor(readonly colours: DrawingColours = { stroke: COLOR_BLACK, fill: null }) {
    super();
  }

  /** The pressed point: the snapped one unless snapping is off. */
  protected pressPoint(planPoint: Vec3 | null, snap: LinkPoint | null, modifiers: Modifiers): Vec3 | null {
    if (snap?.position && !modifiers.disableSnapping) return snap.position.clone();
    return planPoint ? planPoint.clone() : null;
  }

  /** Whether a press lies within the finishing distance of the previous one (on screen when known). */
  protected nearLastPress(plan: Vec3, screen: ScreenPoint | null): boolean {
    const last = this.lastPress;
    if (!last) return false;
    const host = this.host;
    const pixels = FINISH_PIXELS * (host?.pixelScale ?? 1);
    if (screen && last.screen) return Math.hypot(screen.x - last.screen.x, screen.y - last.screen.y) <= pixels;
    const s = this.scale > 0 ? this.scale : 1;
    return Math.hypot(plan.x - last.plan.x, plan.y - last.plan.y) * s <= pixels;
  }

  protected abstract result(): PlacedElement | null;

  override leave(): void {
    const host = this.host;
    if (!host) return;
    host.hints.clear();
    host.hints.update();
    const e = this.result();
    if (!e) return;
    e.context = host.model.context;
    renumberElements(host.model, [e]);
    host.model.addElements([e]);
    const added = host.model.findElement(e.id);
    if (added) host.selectElements([added as PlacedElement], true);
  }

  protected showOutline(points: readonly Vec3[], closed = false): void {
    const host = this.host;
    if (!host) return;
    host.hints.clear();
    if (points.length > 1) drawPolyline(host.hints, points, closed);
    host.hints.update();
    host.requestRedraw();
  }
}

// ---------------------------------------------------------------- rectangle

export class RectangleMode extends DrawingMode {
  path: Path | null = null;
  private corner: Vec3 | null = null;
  private size = new Vec2(0, 0);

  constructor(colours?: DrawingColours) {
    super(colours);
    this.modeId = 'rectangle';
  }

  override pointerDown(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], button: number, _screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, modifiers: Modifiers): boolean {
    if (button === 2) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (!p) return false;
    this.corner = p;
    this.path = newRectanglePath(this.colours.stroke, this.colours.fill);
    this.path.setShapeBox(new Vec2(p.x, p.y), new Vec2(p.x, p.y));
    return true;
  }

  override move(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], _screen: readonly ScreenPoint[], modifiers: Modifiers): boolean {
    if (!this.corner || !this.path) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (!p) return true;
    const a = new Vec2(Math.min(p.x, this.corner.x), Math.min(p.y, this.corner.y));
    const b = new Vec2(Math.max(p.x, this.corner.x), Math.max(p.y, this.corner.y));
    this.path.setShapeBox(a, b);
    this.size = b.sub(a);
    const z = this.corner.z;
    this.showOutline([new Vec3(a.x, a.y, z), new Vec3(b.x, a.y, z), new Vec3(b.x, b.y, z), new Vec3(a.x, b.y, z)], true);
    return true;
  }

  override pointerUp(): boolean {
    if (!this.corner) return false;
    this.host?.leaveMode();
    return true;
  }

  protected result(): PlacedElement | null {
    const p = this.path;
    if (!p) return null;
    return this.size.x > 0 || this.size.y > 0 ? p : null;
  }
}

// ---------------------------------------------------------------- pen

export class PenMode extends DrawingMode {
  /** The drawn geometry in the pose's frame; its last segment is the rubber band to the pointer. */
  readonly geometry = new VectorPath();
  pose: Pose | null = null;
  private pressScreen: ScreenPoint | null = null;
  private pressLocal: Vec2 | null = null;
  private dragging = false;
  private finishedDrawing = false;

  constructor(colours?: DrawingColours) {
    super(colours);
    this.modeId = 'start-path';
  }

  private local(p: Vec3): Vec2 {
    const o = this.pose!.position;
    return new Vec2(p.x - o.x, p.y - o.y);
  }

  private rubber(): LineSegment | CubicSegment | null {
    const sub = this.geometry.subPaths[0];
    const s = sub?.segments[sub.segments.length - 1];
    return s instanceof LineSegment || s instanceof CubicSegment ? s : null;
  }

  override pointerDown(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], button: number, screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, modifiers: Modifiers): boolean {
    if (button === 2 || this.finishedDrawing) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (!p) return false;
    const s = screen[0] ?? null;
    if (!this.pose) {
      // The drawing plane runs through the first point, facing the plan view.
      this.pose = new Pose(p.clone());
      this.geometry.moveTo(new Vec2(0, 0));
      this.geometry.addSegment(new LineSegment(new Vec2(0, 0), new Vec2(0, 0)));
    } else if (this.nearLastPress(p, s)) {
      this.finish();
      return true;
    } else {
      const q = this.local(p);
      const last = this.rubber();
      if (last) {
        last.setEndPoint(q);
        if (last instanceof CubicSegment) last.c2 = q.clone();
      }
      this.appendRubber(q);
    }
    this.lastPress = { plan: p.clone(), screen: s };
    this.pressScreen = s;
    this.pressLocal = this.local(p);
    this.dragging = true;
    this.showPath();
    return true;
  }

  /** A new straight rubber band from q. */
  private appendRubber(q: Vec2): void {
    this.geometry.addSegment(new LineSegment(q, q));
  }

  override move(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], screen: readonly ScreenPoint[], modifiers: Modifiers): boolean {
    if (!this.pose || this.finishedDrawing) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (!p) return true;
    const q = this.local(p);
    const s = screen[0] ?? null;
    if (this.dragging && this.pressLocal) {
      const far = s && this.pressScreen ? Math.hypot(s.x - this.pressScreen.x, s.y - this.pressScreen.y) > FINISH_PIXELS * (this.host?.pixelScale ?? 1) : q.distance(this.pressLocal) * (this.scale || 1) > FINISH_PIXELS;
      if (far) this.smoothNode(this.pressLocal, q);
      this.showPath();
      return true;
    }
    const last = this.rubber();
    if (last) {
      let end = q;
      const sub = this.geometry.subPaths[0];
      const before = sub.segments[sub.segments.length - 2];
      if (modifiers.angleConstraint) {
        const d = q.sub(last.a);
        const ref = before ? Math.atan2(before.tangentAt(1).y, before.tangentAt(1).x) : undefined;
        const { angle } = snapAngle15(Math.atan2(d.y, d.x), ref);
        end = last.a.add(new Vec2(Math.cos(angle), Math.sin(angle)).scale(d.length()));
      }
      last.setEndPoint(end);
      if (last instanceof CubicSegment) last.c2 = end.clone();
    }
    this.showPath();
    return true;
  }

  /**
   * A drag from the pressed node makes it smooth: the segment ending there
   * becomes a cubic whose end control mirrors the drag point through the
   * node, and the drag point becomes the next segment's start control.
   */
  private smoothNode(node: Vec2, drag: Vec2): void {
    const sub = this.geometry.subPaths[0];
    const n = sub.segments.length;
    // The rubber band starting at the node is the last segment; the one before ends there.
    const before = n >= 2 ? sub.segments[n - 2] : null;
    if (before) {
      const c1 = before instanceof CubicSegment ? before.c1 : before.a;
      sub.segments[n - 2] = new CubicSegment(before.a, c1, node.scale(2).sub(drag), node);
    }
    // The rubber band leaves the node along the drag: the next press ends it as a cubic.
    sub.segments[n - 1] = new CubicSegment(node, drag, node, node);
  }

  override pointerUp(): boolean {
    this.dragging = false;
    return this.pose !== null;
  }

  private finish(): void {
    this.finishedDrawing = true;
    this.host?.leaveMode();
  }

  private showPath(): void {
    const o = this.pose?.position;
    if (!o) return;
    const pts = this.geometry.subPaths[0]?.toPolyline(false) ?? [];
    this.showOutline(pts.map((q) => new Vec3(q.x + o.x, q.y + o.y, o.z)));
  }

  protected result(): PlacedElement | null {
    if (!this.pose) return null;
    const g = this.geometry.clone();
    // The rubber band and any other segment without length go.
    for (const sub of g.subPaths) sub.segments = sub.segments.filter((s) => s.a.distance(s.b) > 1e-10 || (s instanceof CubicSegment && (s.c1.distance(s.a) > 1e-10 || s.c2.distance(s.b) > 1e-10)));
    removeZeroLengthLines(g);
    if (!g.subPaths.length || !g.subPaths[0].segments.length) return null;
    const p = new Path();
    p.pose = this.pose.clone();
    p.path = g;
    if (this.colours.stroke) p.color = this.colours.stroke.clone();
    p.fillColor = (this.colours.fill ?? COLOR_TRANSPARENT).clone();
    return p;
  }
}

// ---------------------------------------------------------------- polyline

export class PolylineMode extends DrawingMode {
  /** Corners in the pose's frame; the last one follows the pointer. */
  points: Vec3[] = [];
  pose: Pose | null = null;
  private done = false;

  constructor(colours?: DrawingColours) {
    super(colours);
    this.modeId = 'polyline';
  }

  private local(p: Vec3): Vec3 {
    const o = this.pose!.position;
    return new Vec3(p.x - o.x, p.y - o.y, 0);
  }

  override pointerDown(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], button: number, screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, modifiers: Modifiers): boolean {
    if (button === 2 || this.done) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (!p) return false;
    const s = screen[0] ?? null;
    if (!this.pose) {
      this.pose = new Pose(p.clone());
      this.points = [new Vec3(0, 0, 0), new Vec3(0, 0, 0)];
    } else if (this.nearLastPress(p, s)) {
      this.points.pop();
      this.done = true;
      this.host?.leaveMode();
      return true;
    } else {
      this.points[this.points.length - 1] = this.local(p);
      this.points.push(this.local(p));
    }
    this.lastPress = { plan: p.clone(), screen: s };
    this.show();
    return true;
  }

  override move(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], _screen: readonly ScreenPoint[], modifiers: Modifiers): boolean {
    if (!this.pose || this.done) return false;
    const p = this.pressPoint(planPoint, snap, modifiers);
    if (p) this.points[this.points.length - 1] = this.local(p);
    this.show();
    return true;
  }

  private show(): void {
    const o = this.pose!.position;
    this.showOutline(this.points.map((q) => new Vec3(q.x + o.x, q.y + o.y, o.z)));
  }

  protected result(): PlacedElement | null {
    if (!this.pose) return null;
    const pts = this.done ? this.points : this.points.slice(0, -1);
    if (pts.length < 2) return null;
    const poly = new Polygon();
    poly.pose = this.pose.clone();
    poly.points = pts.map((q) => q.clone());
    if (this.colours.stroke) poly.color = this.colours.stroke.clone();
    if (this.colours.fill) poly.fillColor = this.colours.fill.clone();
    return poly;
  }
}

// ---------------------------------------------------------------- regular polygon

/** A closed, filled polygon with its corners on a circle about a centre. */
export function regularPolygonElement(values: RegularPolygonValues, colours: DrawingColours, centre = new Vec3()): Polygon {
  const poly = new Polygon();
  poly.pose = new Pose(centre.clone());
  poly.points = regularPolygonCorners(values).map((p) => new Vec3(p.x, p.y, 0));
  poly.closed = true;
  poly.filled = true;
  if (colours.stroke) poly.color = colours.stroke.clone();
  if (colours.fill) poly.fillColor = colours.fill.clone();
  return poly;
}

/** A drawing mode by its id, or null for another id. */
export function drawingModeFor(id: string, colours?: DrawingColours): EditMode | null {
  switch (id) {
    case 'rectangle':
      return new RectangleMode(colours);
    case 'start-path':
      return new PenMode(colours);
    case 'polyline':
      return new PolylineMode(colours);
  }
  return null;
}
