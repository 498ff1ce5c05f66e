// The handles of one parametric element on the canvas: resize grips for a
// sized element, one point handle per declared handle the view can move, and
// one handle per linked pose that no declared handle carries. The overlay
// moves the element through its handle set; everything around an edit (the
// history, followers, the scene, the side panel) belongs to its host.

import { worldTransform } from '../document/element';
import { LinkedPoseParameter } from '../document/parameters';
import type { ParametricElement, HandleSet } from '../document/parametric';
import type { EditorHost } from '../editor/edit-mode';
import { PointHandle, type HandleBase } from '../editor/handles/handle-base';
import { handleShape } from '../editor/handles/handle-shapes';
import { ResizeGrips } from '../editor/handles/resize-grips';
import { Pose } from '../geometry/pose';
import { matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Length, vec3Normalize } from '../geometry/vec3';
import { handleLinkId, linkedPoseNames, type LinkHandleSession } from './link-handles';
import { MIN_GRIP_SIZE, applyGripRectangle, gripRectangle, handlePlanMapping, shownHandleIndices, sizeMode, type SizeMode } from './parametric-grips';

const AXIS_VECTORS: Record<'x' | 'y' | 'z', Vec3> = { x: new Vec3(1, 0, 0), y: new Vec3(0, 1, 0), z: new Vec3(0, 0, 1) };

/** What the overlay asks of the mode that shows it. */
export interface ParametricHandlesHost {
  /** The element being edited. */
  element(): ParametricElement | null;
  /** The view's normal in the plan view; none in 3D. */
  viewNormal(): Vec3 | null;
  beginEdit(): void;
  endEdit(): void;
  /** The element changed under a handle: it is redrawn, and its handles follow when asked. */
  refresh(handles: boolean): void;
  /** The overlay has to be built again (the host decides whether it still runs). */
  rebuild(): void;
  /** A drag was let go: whatever shows the element's values shows them again. */
  released(): void;
  /** The links of the element's handles, while it has any. */
  links(): LinkHandleSession | null;
}

export class ParametricHandles {
  handleSet: HandleSet | null = null;
  grips: ResizeGrips | null = null;
  /** The indices of the declared handles shown. */
  shown: number[] = [];
  /** The linked poses that have handles of their own. */
  linkedPoses: string[] = [];
  disposed = false;
  private mode: SizeMode = null;
  /** The pose the grips were built in: a dragged rectangle is read in it. */
  private gripPose: Pose | null = null;
  private handles: HandleBase[] = [];
  /** A linked pose's handle is being dragged: the overlay is not rebuilt under it. */
  private poseDrag = false;

  constructor(
    readonly view: EditorHost,
    private readonly host: ParametricHandlesHost,
  ) {}

  /** Builds grips and handles again from the element. */
  rebuild(): void {
    const e = this.host.element();
    if (!e || this.disposed) return;
    this.handleSet = e.handles();
    this.mode = sizeMode(e);
    this.shown = shownHandleIndices(this.handleSet, this.host.viewNormal());
    this.handles = [];
    this.grips = null;
    const rect = gripRectangle(e, this.mode);
    if (rect) {
      this.gripPose = e.pose.clone();
      const grips = new ResizeGrips(this.gripPose, rect.a, rect.b, MIN_GRIP_SIZE, this.mode !== 'xy');
      grips.setOnChange((a, b) => this.gripsChanged(a, b));
      for (const h of grips.handles) h.onRelease = () => this.gripsReleased();
      this.grips = grips;
      this.handles.push(...grips.handles);
    }
    for (const i of this.shown) this.handles.push(this.pointHandle(e, i));
    this.linkedPoses = this.unhandledLinkedPoses(e, this.handleSet);
    for (const name of this.linkedPoses) this.handles.push(this.linkedPoseHandle(e, name));
    this.view.setHandles(this.handles);
    this.view.redrawHandles();
  }

  /** Handle positions follow the element; a changed set of handles or size mode builds the overlay again. */
  refresh(): void {
    const e = this.host.element();
    if (!e || this.disposed) return;
    const set = e.handles();
    const shown = shownHandleIndices(set, this.host.viewNormal());
    const poses = this.unhandledLinkedPoses(e, set);
    const changed = set.signature() !== this.handleSet?.signature() || sizeMode(e) !== this.mode || shown.join() !== this.shown.join() || poses.join() !== this.linkedPoses.join();
    // Not under a linked pose's handle while it is dragged (cutting its link would take the handle away).
    if (changed && !this.poseDrag) {
      this.host.rebuild();
      return;
    }
    if (changed) return;
    this.handleSet = set;
    const offset = this.grips ? 8 : 0;
    const plan = handlePlanMapping(e, set);
    this.shown.forEach((i, k) => {
      const h = this.handles[offset + k];
      if (h instanceof PointHandle && h.pressPoint === null) h.setInitialPosition(plan.toPlan(set.info(i).position));
    });
    this.view.redrawHandles();
  }

  dispose(): void {
    this.disposed = true;
    this.handles = [];
    this.grips = null;
  }

  private pointHandle(e: ParametricElement, index: number): PointHandle {
    const set = this.handleSet!;
    const info = set.info(index);
    const world = set.world;
    const normal = this.host.viewNormal();
    const axes = info.axes.map((a) => vec3Normalize(matrix4TransformVector(world, AXIS_VECTORS[a])));
    const first = axes[0] ?? new Vec3(1, 0, 0);
    let up: Vec3;
    if (axes.length > 1) up = vec3Normalize(vec3Cross(first, axes[1]));
    else {
      const n = normal ?? new Vec3(0, 0, 1);
      up = vec3Cross(first, vec3Cross(n, first));
      if (vec3Length(up) < 1e-6) up = vec3Cross(first, Math.abs(first.x) < 0.9 ? new Vec3(1, 0, 0) : new Vec3(0, 1, 0));
      up = vec3Normalize(up);
    }
    const plan = handlePlanMapping(e, set);
    const position = plan.toPlan(info.position);
    const h = new PointHandle(new Pose(position, first, up), true, {
      shape: handleShape(info.size ? 2 : 1),
      axis: axes.length === 1 ? new Vec2(1, 0) : null,
      // Only the 3D view has no normal: there a one-axis handle turns to the camera.
      faceCamera: axes.length === 1 && normal === null,
    });
    h.setInitialPosition(position);
    const linkId = handleLinkId(set.list[index]?.extra);
    h.onMove = (_local, point, _old, modifiers) => {
      this.host.beginEdit();
      if (linkId) this.host.links()?.moved(linkId, point, modifiers);
      set.applyDrag(index, plan.fromPlan(point));
      this.host.refresh(true);
      return null;
    };
    h.onRelease = () => {
      if (linkId) this.linkReleased(linkId);
      this.host.endEdit();
      this.host.released();
    };
    return h;
  }

  /** The linked poses of the element that no declared handle carries. */
  private unhandledLinkedPoses(e: ParametricElement, set: HandleSet): string[] {
    const carried = new Set(set.list.map((h) => handleLinkId(h.extra)).filter((id): id is string => !!id));
    return linkedPoseNames(e).filter((name) => !carried.has(name));
  }

  /** A handle at a linked pose's place: dragging it cuts the link and moves the pose in the element's plane. */
  private linkedPoseHandle(e: ParametricElement, name: string): PointHandle {
    const world = () => worldTransform(e, true);
    const pose = () => e.parameters.values.get(name);
    const v = pose();
    const at = v instanceof LinkedPoseParameter ? matrix4TransformPoint(world(), v.value.position) : e.pose.position.clone();
    const h = new PointHandle(new Pose(at, new Vec3(1, 0, 0), new Vec3(0, 0, 1)), true, { shape: handleShape(1) });
    h.setInitialPosition(at);
    h.onMove = (_local, point, _old, modifiers) => {
      const p = pose();
      if (!(p instanceof LinkedPoseParameter)) return null;
      this.host.beginEdit();
      this.poseDrag = true;
      this.host.links()?.moved(name, point, modifiers);
      const local = matrix4TransformPoint(world().inverse(), point);
      // The pose keeps its height in the element's frame.
      p.value = p.value.withPosition(new Vec3(local.x, local.y, p.value.position.z));
      p.hasPose = true;
      this.host.refresh(true);
      return null;
    };
    h.onRelease = () => {
      this.poseDrag = false;
      this.linkReleased(name);
      this.host.endEdit();
      this.refresh();
      this.host.released();
    };
    return h;
  }

  /** A linked handle was let go: linked to the target under it, when there is one. */
  private linkReleased(lid: string): void {
    if (!this.host.links()?.released(lid)) {
      this.view.hints.clear();
      return;
    }
    this.view.hints.clear();
    this.host.refresh(true);
  }

  private gripsChanged(a: Vec2, b: Vec2): void {
    const e = this.host.element();
    if (!e || !this.gripPose) return;
    this.host.beginEdit();
    e.pose = this.gripPose.clone();
    // Sizes and the lower corner's displacement are both read in the pose the drag began in.
    applyGripRectangle(e, this.mode, a, b);
    this.host.refresh(false);
  }

  private gripsReleased(): void {
    this.host.endEdit();
    this.host.rebuild();
    this.host.released();
  }
}
