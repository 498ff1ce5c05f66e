// Circles and arcs in the plan: the circle tool (a press fixes the centre, the
// drag the radius, the release adds a full circle in the stroke colour) and
// the editor of a selected arc with its five handles (end, start, radius,
// rotate, centre) and its Radius and Angle fields. The arc is changed in
// place while the handles move; leaving the editor records it once, and not
// at all when it ends as it began.

import { worldTransform } from '../../document/element';
import { renumberElements } from '../../document/model';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { drawPolyline } from '../../editor/handles/hint-overlay';
import { HandleFlags, handleShape } from '../../editor/handles/handle-shapes';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { isPageElement, ModePanel, type NumberField } from '../../editing/mode-panel';
import { COLOR_BLACK, type Color } from '../../geometry/color';
import type { LinkPoint } from '../../document/links';
import { Pose, poseFromMatrix, poseMatrix, poseOnPlane } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { lazyTranslationFunction } from '../../toolkit/widget';
import {
  applyArc,
  arcHandlePoints,
  arcOfSegment,
  dragArcCentre,
  dragArcEnd,
  dragArcRadius,
  dragArcRotate,
  dragArcStart,
  MIN_ARC_RADIUS,
  sameArc,
  withRadius,
  withSweepDegrees,
  type ArcShape,
} from '../../track/arc-editing';
import { CSeg, createCSeg } from '../../track/segments';

const tr = lazyTranslationFunction('app', 'cseg-editor');
const trApp = lazyTranslationFunction('app', '');

export const CIRCLE_MODE = 'circle';
export const CSEG_EDITOR = 'cseg-editor';
/** How far beyond the radius handle the rotate handle sits, in CSS pixels. */
const ROTATE_HANDLE_PIXELS = 30;

// ---------------------------------------------------------------- drawing a circle

/** A full circle about a centre on a plane through it, its start on the plane's X axis. */
export function circleOnPlane(frame: Pose, radius: number, colour: Color | null): CSeg {
  const local = createCSeg(new Vec3(0, 0, 0), radius, 0, 2 * Math.PI, colour ? colour.clone() : null);
  const m = poseMatrix(frame);
  local.pose = local.pose.transform(m);
  return local;
}

export class CircleMode extends EditMode {
  /** The centre's frame on the work plane once pressed. */
  frame: Pose | null = null;
  radius = 0;

  constructor(readonly stroke: Color | null = COLOR_BLACK) {
    super();
    this.modeId = CIRCLE_MODE;
  }

  /** The snapped point unless snapping is off, on the work plane. */
  private planPoint(planPoint: Vec3 | null, snap: LinkPoint | null, modifiers: Modifiers): Vec3 | null {
    const p = snap?.position && !modifiers.disableSnapping ? snap.position : planPoint;
    const host = this.host;
    if (!p || !host) return null;
    return host.workingPlane.project(p);
  }

  override pointerDown(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], button: number, _screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, modifiers: Modifiers): boolean {
    if (button === 2 || this.frame || !this.host) return false;
    const p = this.planPoint(planPoint, snap, modifiers);
    if (!p) return false;
    this.frame = poseOnPlane(this.host.workingPlane, p);
    this.radius = 0;
    return true;
  }

  override move(planPoint: Vec3 | null, snap: LinkPoint | null, _rays: readonly Ray3[], _screen: readonly ScreenPoint[], modifiers: Modifiers): boolean {
    const frame = this.frame;
    const host = this.host;
    if (!frame || !host) return false;
    const p = this.planPoint(planPoint, snap, modifiers);
    if (!p) return true;
    this.radius = Math.hypot(p.x - frame.position.x, p.y - frame.position.y, p.z - frame.position.z);
    host.hints.clear();
    if (this.radius > MIN_ARC_RADIUS) drawPolyline(host.hints, circleOnPlane(frame, this.radius, null).drawPoints(), true);
    host.hints.update();
    host.requestRedraw();
    return true;
  }

  override pointerUp(): boolean {
    if (!this.frame) return false;
    this.host?.leaveMode();
    return true;
  }

  override leave(): void {
    const host = this.host;
    if (!host) return;
    host.hints.clear();
    host.hints.update();
    if (!this.frame || !(this.radius > MIN_ARC_RADIUS)) return;
    const circle = circleOnPlane(this.frame, this.radius, this.stroke);
    circle.context = host.model.context;
    renumberElements(host.model, [circle]);
    host.model.addElements([circle]);
    const added = host.model.findElement(circle.id);
    if (added instanceof CSeg) host.selectElements([added], true);
  }
}

// ---------------------------------------------------------------- editing an arc

export type ArcHandleKey = 'end' | 'start' | 'radius' | 'rotate' | 'centre';
type HandleKey = ArcHandleKey;

const HANDLE_RULES: Readonly<Record<HandleKey, (a: ArcShape, p: Vec2) => ArcShape>> = {
  end: dragArcEnd,
  start: dragArcStart,
  radius: dragArcRadius,
  rotate: dragArcRotate,
  centre: dragArcCentre,
};
const HANDLE_FLAGS: Readonly<Record<HandleKey, number>> = {
  end: HandleFlags.square,
  start: HandleFlags.square,
  radius: HandleFlags.circle,
  rotate: HandleFlags.curvedArrow,
  centre: HandleFlags.circle | HandleFlags.crossHair,
};

export class CurveSegmentEditorMode extends EditMode {
  segment: CSeg | null = null;
  /** The arc as it is now, in the frame the segment had when the editor opened. */
  arc: ArcShape | null = null;
  private initial: { arc: ArcShape; copy: CSeg; frame: Pose } | null = null;
  private readonly grips = new Map<HandleKey, PointHandle>();
  private panel: { ui: ModePanel; radius: NumberField; angle: NumberField } | null = null;

  constructor() {
    super();
    this.modeId = CSEG_EDITOR;
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof CSeg) || host.model.findElement(e.id) !== e) {
      this.finished = true;
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.segment = e;
    this.arc = arcOfSegment(e);
    this.initial = { arc: this.arc, copy: e.clone() as CSeg, frame: e.pose.clone() };
    this.makeHandles(poseFromMatrix(worldTransform(e, true)));
    this.buildOptionsPanel();
  }

  /** Also the mode chooser's label of this editor. */
  override panelTitle(): string {
    return trApp('mode-selector/mode-cseg-editor', 'Edit arc');
  }

  /** One of the five handles. */
  handle(key: ArcHandleKey): PointHandle | null {
    return this.grips.get(key) ?? null;
  }

  /** Whether the arc differs from the one the editor opened on. */
  get changed(): boolean {
    return !!this.arc && !!this.initial && !sameArc(this.arc, this.initial.arc);
  }

  /** The rotate handle keeps its distance on screen: it moves when the view's scale is known or changes. */
  override setScale(scale: number): void {
    super.setScale(scale);
    if (!this.grips.size || !this.host) return;
    this.placeHandles();
    this.host.redrawHandles();
  }

  private rotateOffset(): number {
    return ROTATE_HANDLE_PIXELS / (this.scale > 0 && Number.isFinite(this.scale) ? this.scale : 1);
  }

  /** The handles on the arc's plane: their local coordinates are those of the arc. */
  private makeHandles(plane: Pose): void {
    const host = this.host!;
    this.grips.clear();
    for (const key of Object.keys(HANDLE_RULES) as HandleKey[]) {
      const h = new PointHandle(plane, key !== 'rotate', { shape: handleShape(HANDLE_FLAGS[key]) });
      h.onMove = (local) => {
        this.setArc(HANDLE_RULES[key](this.arc!, local));
        // The handle stays where the rule put it (on the arc), not under the pointer.
        return this.grips.get(key)!.worldPosition();
      };
      this.grips.set(key, h);
    }
    this.placeHandles();
    host.setHandles([...this.grips.values()] as HandleBase[]);
    host.redrawHandles();
  }

  private placeHandles(): void {
    if (!this.arc) return;
    const at = arcHandlePoints(this.arc, this.rotateOffset());
    for (const [key, h] of this.grips) {
      h.position = at[key].clone();
      h.dirty = true;
    }
  }

  /** The arc after a handle or a field: written into the segment and shown. */
  setArc(next: ArcShape): void {
    const seg = this.segment;
    const host = this.host;
    if (!seg || !host || !this.arc || !this.initial || sameArc(next, this.arc)) return;
    this.arc = next;
    if (sameArc(next, this.initial.arc)) this.restoreInitial();
    else applyArc(seg, this.initial.frame, next);
    seg.markDirty();
    this.placeHandles();
    host.refreshScene(true);
    host.redrawHandles();
    this.refreshPanel();
    host.requestRedraw();
  }

  /** Back to exactly what it was (working the arc out again would leave rounding behind). */
  private restoreInitial(): void {
    const seg = this.segment!;
    const copy = this.initial!.copy;
    seg.rad = copy.rad;
    seg.arc = copy.arc;
    seg.pose = copy.pose.clone();
  }

  setRadius(radius: number): void {
    if (this.arc) this.setArc(withRadius(this.arc, radius));
  }

  setAngle(degrees: number): void {
    if (this.arc) this.setArc(withSweepDegrees(this.arc, degrees));
  }

  /** The Radius and Angle fields live in the mode's own window. */
  override hasActionWindow(): boolean {
    return true;
  }

  override buildOptionsPanel(): void {
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (!target || !this.segment) return;
    this.panel?.ui.remove();
    const ui = new ModePanel(target, 'cseg-editor-panel', tr('title', 'Arc'));
    const radius = ui.number(tr('radius', 'Radius'), (v) => this.setRadius(v), { min: 0, step: 1 });
    const angle = ui.number(tr('angle', 'Angle'), (v) => this.setAngle(v), { min: 0, max: 360, step: 1 });
    radius.input.dataset.key = 'radius';
    angle.input.dataset.key = 'angle';
    this.panel = { ui, radius, angle };
    this.refreshPanel();
  }

  private refreshPanel(): void {
    const p = this.panel;
    const a = this.arc;
    if (!p || !a) return;
    p.radius.set(a.radius);
    p.angle.set((a.sweep * 180) / Math.PI);
  }

  override leave(): void {
    const host = this.host;
    const seg = this.segment;
    this.panel?.ui.remove();
    this.panel = null;
    if (!host || !seg) return;
    host.setHandles([]);
    if (!this.changed || host.model.findElement(seg.id) !== seg) return;
    host.model.modifyElement(seg.id, seg);
  }
}
