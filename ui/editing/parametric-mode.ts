// The editor of a parametric element: resize grips for sized elements, one
// point handle per declared handle the view can move, an undo history of its
// own while the mode runs, linked elements following every change, its
// properties in the side panel, and one modify of the element (and of each
// follower) when it is left. A handle whose point is linked (and a linked
// pose of the element) cuts its link when dragged and links to the target
// it is dropped on.

import { PlacedElement, worldTransform } from '../document/element';
import { LinkedPoseParameter } from '../document/parameters';
import { ParametricElement, type HandleSet } from '../document/parametric';
import { EditMode, type EditorHost, type ViewKind } from '../editor/edit-mode';
import { PointHandle, type HandleBase } from '../editor/handles/handle-base';
import { handleShape } from '../editor/handles/handle-shapes';
import { ResizeGrips } from '../editor/handles/resize-grips';
import { ElementSnapshotHistory } from '../editor/handles/snapshot-history';
import { Pose } from '../geometry/pose';
import { matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Length, vec3Normalize } from '../geometry/vec3';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { TextureStoreLike } from '../toolkit/texture-widgets';
import { handleLinkId, LinkHandleSession, linkedPoseNames } from './link-handles';
import { propagateLinkedChanges } from './link-propagation';
import { isPageElement } from './mode-panel';
import { ParametricSidePanel } from './parametric-side-panel';
import { MIN_GRIP_SIZE, applyGripRectangle, gripRectangle, handlePlanMapping, shownHandleIndices, sizeMode, type SizeMode } from './parametric-grips';

export const PARAMETRIC_MODE_ID = 'parametric-element-editor-mode';
const tr = lazyTranslationFunction('app', '');

const AXIS_VECTORS: Record<'x' | 'y' | 'z', Vec3> = { x: new Vec3(1, 0, 0), y: new Vec3(0, 1, 0), z: new Vec3(0, 0, 1) };

export class ParametricElementEditorMode extends EditMode {
  element: ParametricElement | null = null;
  handleSet: HandleSet | null = null;
  edited = false;
  grips: ResizeGrips | null = null;
  shown: number[] = [];
  private mode: SizeMode = null;
  private history: ElementSnapshotHistory | null = null;
  private editing = false;
  /** The pose the grips were built in: a dragged rectangle is read in it. */
  private gripPose: Pose | null = null;
  private readonly followers = new Map<string, PlacedElement>();
  private handles: HandleBase[] = [];
  /** The linked poses that have handles of their own. */
  private linkedPoses: string[] = [];
  private links: LinkHandleSession | null = null;
  /** A linked pose's handle is being dragged: the overlay is not rebuilt under it. */
  private poseDrag = false;
  panel: ParametricSidePanel | null = null;

  constructor() {
    super();
    this.modeId = PARAMETRIC_MODE_ID;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-parametric-element-editor-mode', 'Edit parameters');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof ParametricElement) || e.type === 'ParametricTerrain' || host.model.findElement(e.id) !== e) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    this.element = e;
    this.history = new ElementSnapshotHistory({ elements: () => (this.element ? [this.element] : []), onRestored: () => this.afterRestore() });
    this.edited = false;
    this.followers.clear();
    this.links = new LinkHandleSession(e, (point, modifiers) => this.snapLinkPoint(point, e.id, modifiers));
    this.rebuildOverlay();
    this.buildOptionsPanel();
  }

  override buildOptionsPanel(): void {
    this.panel?.dispose();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    const e = this.element;
    if (!target || !e || this.finished) return;
    const textures = (e.context?.data.textureManager ?? null) as TextureStoreLike | null;
    this.panel = new ParametricSidePanel(target, e, this, textures);
  }

  /** The view's normal in the plan view; none in 3D. */
  private viewNormal(): Vec3 | null {
    return this.viewKind === '2d' ? new Vec3(0, 0, 1) : null;
  }

  /** Builds grips and handles again from the element. */
  rebuildOverlay(): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host || this.finished) return;
    this.handleSet = e.handles();
    this.mode = sizeMode(e);
    this.shown = shownHandleIndices(this.handleSet, this.viewNormal());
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
    for (const i of this.shown) this.handles.push(this.pointHandle(i));
    this.linkedPoses = this.unhandledLinkedPoses(this.handleSet);
    for (const name of this.linkedPoses) this.handles.push(this.linkedPoseHandle(name));
    host.setHandles(this.handles);
    host.redrawHandles();
  }

  private pointHandle(index: number): PointHandle {
    const set = this.handleSet!;
    const e = this.element!;
    const info = set.info(index);
    const world = set.world;
    const axes = info.axes.map((a) => vec3Normalize(matrix4TransformVector(world, AXIS_VECTORS[a])));
    const first = axes[0] ?? new Vec3(1, 0, 0);
    let up: Vec3;
    if (axes.length > 1) up = vec3Normalize(vec3Cross(first, axes[1]));
    else {
      const normal = this.viewNormal() ?? new Vec3(0, 0, 1);
      up = vec3Cross(first, vec3Cross(normal, first));
      if (vec3Length(up) < 1e-6) up = vec3Cross(first, Math.abs(first.x) < 0.9 ? new Vec3(1, 0, 0) : new Vec3(0, 1, 0));
      up = vec3Normalize(up);
    }
    const plan = handlePlanMapping(e, set);
    const position = plan.toPlan(info.position);
    const h = new PointHandle(new Pose(position, first, up), true, {
      shape: handleShape(info.size ? 2 : 1),
      axis: axes.length === 1 ? new Vec2(1, 0) : null,
      faceCamera: axes.length === 1 && this.viewKind === '3d',
    });
    h.setInitialPosition(position);
    const linkId = handleLinkId(set.list[index]?.extra);
    h.onMove = (_local, point, _old, modifiers) => {
      this.beginEdit();
      if (linkId) this.links?.moved(linkId, point, modifiers);
      set.applyDrag(index, plan.fromPlan(point));
      this.afterChange();
      return null;
    };
    h.onRelease = () => {
      if (linkId) this.linkReleased(linkId);
      this.endEdit();
      this.panel?.update();
    };
    return h;
  }

  /** The linked poses of the element that no declared handle carries. */
  private unhandledLinkedPoses(set: HandleSet): string[] {
    const e = this.element;
    if (!e) return [];
    const carried = new Set(set.list.map((h) => handleLinkId(h.extra)).filter((id): id is string => !!id));
    return linkedPoseNames(e).filter((name) => !carried.has(name));
  }

  /** A handle at a linked pose's place: dragging it cuts the link and moves the pose in the element's plane. */
  private linkedPoseHandle(name: string): PointHandle {
    const e = this.element!;
    const world = () => worldTransform(e, true);
    const pose = () => e.parameters.values.get(name);
    const v = pose();
    const at = v instanceof LinkedPoseParameter ? matrix4TransformPoint(world(), v.value.position) : e.pose.position.clone();
    const h = new PointHandle(new Pose(at, new Vec3(1, 0, 0), new Vec3(0, 0, 1)), true, { shape: handleShape(1) });
    h.setInitialPosition(at);
    h.onMove = (_local, point, _old, modifiers) => {
      const p = pose();
      if (!(p instanceof LinkedPoseParameter)) return null;
      this.beginEdit();
      this.poseDrag = true;
      this.links?.moved(name, point, modifiers);
      const local = matrix4TransformPoint(world().inverse(), point);
      const next = p.value.clone();
      // The pose keeps its height in the element's frame.
      next.position = new Vec3(local.x, local.y, p.value.position.z);
      p.value = next;
      p.hasPose = true;
      this.afterChange();
      return null;
    };
    h.onRelease = () => {
      this.poseDrag = false;
      this.linkReleased(name);
      this.endEdit();
      this.refreshHandles();
      this.panel?.update();
    };
    return h;
  }

  /** A linked handle was let go: linked to the target under it, when there is one. */
  private linkReleased(lid: string): void {
    if (!this.links?.released(lid)) {
      this.host?.hints.clear();
      return;
    }
    this.host?.hints.clear();
    this.afterChange();
  }

  private gripsChanged(a: Vec2, b: Vec2): void {
    const e = this.element;
    if (!e || !this.gripPose) return;
    this.beginEdit();
    e.pose = this.gripPose.clone();
    // Sizes and the lower corner's displacement are both read in the pose the drag began in.
    applyGripRectangle(e, this.mode, a, b);
    this.afterChange(false);
  }

  private gripsReleased(): void {
    this.endEdit();
    this.rebuildOverlay();
    this.panel?.update();
  }

  protected beginEdit(): void {
    if (this.editing) return;
    this.editing = true;
  }

  protected endEdit(): void {
    if (!this.editing) return;
    this.editing = false;
    this.history?.commit();
  }

  /** After every change: it counts as an edit, linked elements follow, the scene and handles refresh. */
  protected afterChange(handles = true): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    this.history?.markChanged();
    this.edited = true;
    e.markDirty();
    for (const f of propagateLinkedChanges(host.model, [e], true)) this.followers.set(f.id, f);
    host.refreshScene(true);
    if (handles) this.refreshHandles();
    host.requestRedraw();
  }

  /** Handle positions follow the element; a changed set of handles or size mode builds the overlay again. */
  private refreshHandles(): void {
    const e = this.element;
    if (!e || !this.host) return;
    const set = e.handles();
    const shown = shownHandleIndices(set, this.viewNormal());
    const poses = this.unhandledLinkedPoses(set);
    const changed = set.signature() !== this.handleSet?.signature() || sizeMode(e) !== this.mode || shown.join() !== this.shown.join() || poses.join() !== this.linkedPoses.join();
    // Not under a linked pose's handle while it is dragged (cutting its link would take the handle away).
    if (changed && !this.poseDrag) {
      this.rebuildOverlay();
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
    this.host.redrawHandles();
  }

  protected afterRestore(): void {
    const e = this.element;
    if (!e || !this.host) return;
    for (const f of propagateLinkedChanges(this.host.model, [e], true)) this.followers.set(f.id, f);
    this.host.refreshScene(true);
    this.rebuildOverlay();
    this.panel?.update();
  }

  override undo(): boolean {
    if (!this.history) return false;
    this.endEdit();
    const done = this.history.undo();
    this.edited = this.history.canUndo();
    return done;
  }

  override redo(): boolean {
    if (!this.history) return false;
    const done = this.history.redo();
    if (done) this.edited = true;
    return done;
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.rebuildOverlay();
  }

  /** A parameter changed from outside the handles (a panel field): one edit. */
  parameterEdited(): void {
    this.beginEdit();
    this.afterChange();
    this.endEdit();
  }

  /** A side-panel field wrote a value. */
  fieldChanged(): void {
    this.parameterEdited();
  }

  /** Another variant was chosen: one edit; its handles and fields are built anew. */
  variantChanged(): void {
    const e = this.element;
    if (!e || !this.host) return;
    this.beginEdit();
    this.history?.markChanged();
    this.edited = true;
    e.markDirty();
    for (const f of propagateLinkedChanges(this.host.model, [e], true)) this.followers.set(f.id, f);
    this.host.refreshScene(true);
    this.rebuildOverlay();
    this.endEdit();
    // Rebuilt after the panel's own handler returned: the choice that reported it is still on the page.
    queueMicrotask(() => this.panel?.rebuild());
  }

  /**
   * The plan got another scale: lengths show in other units and the element
   * may have been rebuilt, so handles and fields are made again, once the
   * change that reported it has finished.
   */
  override planScaleChanged(): void {
    clearTimeout(this.scaleTimer);
    this.scaleTimer = setTimeout(() => {
      if (this.finished || !this.host || !this.element) return;
      this.rebuildOverlay();
      this.buildOptionsPanel();
    }, 0);
  }
  private scaleTimer: ReturnType<typeof setTimeout> | undefined = undefined;

  /** Lengths shown in another scale: the grips and fields show them again. */
  scaleDisplayChanged(): void {
    this.panel?.update();
  }

  override leave(): void {
    const host = this.host;
    const e = this.element;
    if (!host) return;
    clearTimeout(this.scaleTimer);
    host.setHandles([]);
    this.panel?.dispose();
    this.panel = null;
    this.endEdit();
    if (!e || !this.edited || host.model.findElement(e.id) !== e) return;
    e.refreshProviderSlots();
    // Links made in the mode need their anchors on the targets before the element's modify refers to them.
    this.links?.recordAnchors(host.model);
    host.model.modifyElement(e.id, e);
    for (const f of this.followers.values()) if (host.model.findElement(f.id) === f) host.model.modifyElement(f.id, f);
  }
}
