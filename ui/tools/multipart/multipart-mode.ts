// The multipart editor of a container of parts (a solid node, a group, or a
// parametric element holding placed parts): a tree of its parts, nested
// parts indented, with renaming, moving a part up or down among its
// siblings, duplicating it, opening its own editor, and taking it out of the
// container. Edits change the container in place under the mode's own
// undo history and are recorded as one modify of the container when the
// mode is left; taking a part out is recorded at once. A solid node is tidied
// when parts are taken out and when the editor is left: nested nodes left
// with one part give way to that part, nodes left empty go, and so does the
// edited node itself. The ortho views show the leaf parts' boxes in the
// container's frame; a press in a box selects that part, and the handle at
// the selected part's centre moves it.

import { PlacedElement, worldTransform } from '../../document/element';
import { inChangeGroup, renumberElements, reposeElements, takeOutOfParent } from '../../document/model';
import { transformBox3, type Box3 } from '../../geometry/box';
import { matrix4Multiply, matrix4TransformVector } from '../../geometry/matrix';
import { Vec3 } from '../../geometry/vec3';
import type { Pose } from '../../geometry/pose';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { ResumeRequest } from '../../editor/edit-modes';
import { ElementSnapshotHistory } from '../../editor/handles/snapshot-history';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import type { LinkPoint } from '../../document/links';
import type { Ray3 } from '../../geometry/ray';
import { CsgNode } from '../../elements/csg-node';
import { Group } from '../../elements/group';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { collapseSolidNodes } from '../../editing/multipart-collapse';
import { isPageElement, ModePanel } from '../../editing/mode-panel';
import { boxInView, fromView, movesInView, orthoViewsSwitch, OrthoViewsWindow, ORTHO_AXES, toView, viewDeltaToFrame, type HandleAxis, type OrthoAxis } from '../../editing/ortho-views';
import type { Canvas2dView, Point2, ViewHandle } from '../../editing/canvas-2d-view';
import { ParametricElement } from '../../document/parametric';
import { handlePlanMapping } from '../../editing/parametric-grips';
import { matrix4TransformPoint } from '../../geometry/matrix';

export const MULTIPART_MODE_ID = 'multipart-editor';
const tr = lazyTranslationFunction('app', '');

function partsOf(e: PlacedElement): PlacedElement[] {
  return e.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
}

/** A container the editor takes: a solid node or a group with placed parts. */
export function isPartContainer(e: PlacedElement): boolean {
  return (e instanceof CsgNode || e instanceof Group) && partsOf(e).length > 0;
}

/** A parametric element holding placed parts: the editor takes it when nothing else does. */
export function isParametricContainer(e: PlacedElement): boolean {
  return e instanceof ParametricElement && partsOf(e).length > 0;
}

/** What the editor offers the mode for its parts: the entered group, and the parts' own editors. */
export interface PartEditorHost {
  readonly enteredGroup: PlacedElement | null;
  setEnteredGroup(group: PlacedElement | null): void;
  openElementEditor(element: PlacedElement, modeId?: string): void;
  readonly modes: {
    editorsFor(element: PlacedElement): EditMode[];
    setResumeRequest(request: Omit<ResumeRequest, 'mode'> & { mode?: EditMode }): void;
  };
}

/** The glyph of a solid operation, and of a part by its place in the node. */
export function operationGlyph(operation: string): string {
  return operation === 'subtract' ? '−' : operation === 'intersection' ? '∩' : '+';
}
export function partGlyph(container: PlacedElement, part: PlacedElement, index: number): string | null {
  if (!(container instanceof CsgNode)) return null;
  if (!part.isSolid()) return '⊘';
  if (index === 0 || container.operation === 'union') return '+';
  return operationGlyph(container.operation);
}

/** A press and release closer than this (CSS pixels) is a click on a part. */
export const PART_CLICK_PIXELS = 10;
/** A solid node shows its parts as they are while edits come within this time, ms. */
export const INTERACTIVE_DISPLAY_MS = 600;

export interface PartRow {
  /** "body" followed by "/" and the indices down to the part. */
  id: string;
  path: number[];
  element: PlacedElement;
  depth: number;
}

/** The container's parts, depth first, with their tree ids. */
export function partRows(container: PlacedElement): PartRow[] {
  const out: PartRow[] = [];
  const walk = (e: PlacedElement, path: number[]) => {
    partsOf(e).forEach((p, i) => {
      const here = [...path, i];
      out.push({ id: 'body/' + here.join('/'), path: here, element: p, depth: here.length });
      if (p instanceof CsgNode || p instanceof Group) walk(p, here);
    });
  };
  walk(container, []);
  return out;
}

export class MultipartMode extends EditMode {
  container: PlacedElement | null = null;
  /** Indices down to the selected part. */
  selectedPath: number[] = [0];
  private panel: MultipartPanel | null = null;
  ortho: OrthoViewsWindow | null = null;
  /** The part being moved from an ortho view: its pose when the drag began and where it began. */
  private orthoDrag: { part: PlacedElement; pose: Pose; start: Point2 } | null = null;
  /** The drag changed the part's parameters through its handles. */
  private handleEdited = false;
  private history: ElementSnapshotHistory | null = null;
  /** The container was changed in place since it was last recorded. */
  dirty = false;
  /** The group the editor had entered before the mode. */
  private previousGroup: PlacedElement | null = null;
  /** The mode is left only to edit a part: the container stays as it is. */
  private suspended = false;
  private pressAt: { screen: ScreenPoint; path: number[] } | null = null;
  private interactiveTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly target: PlacedElement,
    private readonly parts: PartEditorHost | null = null,
  ) {
    super();
    this.modeId = MULTIPART_MODE_ID;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-multipart-editor', 'Edit parts');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const stored = host.model.findElement(this.target.id);
    if (!(stored instanceof PlacedElement) || !(isPartContainer(stored) || isParametricContainer(stored))) {
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.container = stored;
    this.previousGroup = this.parts?.enteredGroup ?? null;
    this.dirty = false;
    this.suspended = false;
    this.history = new ElementSnapshotHistory({ elements: () => (this.container ? [this.container] : []), onRestored: () => this.afterRestore() });
    this.buildOptionsPanel();
  }

  // ---------------------------------------------------------------- edits and their history

  /** An edit of the container in place: it becomes dirty, and a solid node shows its parts as they are for a while. */
  private beginEdit(): void {
    this.dirty = true;
    this.history?.markChanged();
    const c = this.current();
    const interaction = c?.context?.data.interaction;
    if (!(c instanceof CsgNode) || !interaction) return;
    interaction.interactionStarted();
    if (this.interactiveTimer) clearTimeout(this.interactiveTimer);
    this.interactiveTimer = setTimeout(() => this.endInteractive(), INTERACTIVE_DISPLAY_MS);
  }

  private endInteractive(): void {
    if (this.interactiveTimer) clearTimeout(this.interactiveTimer);
    this.interactiveTimer = null;
    this.current()?.context?.data.interaction?.interactionEnded();
    this.host?.refreshScene();
  }

  private endEdit(path: number[]): void {
    this.history?.commit();
    this.current()?.markDirty();
    this.afterChange(path);
  }

  /** The undone state is the container again: its parts are new copies, so the model learns them anew. */
  private afterRestore(): void {
    const c = this.container;
    const host = this.host;
    if (!c || !host) return;
    host.model.registerElement(c);
    this.afterChange(this.selectedPath);
  }

  private restoring(run: () => boolean): boolean {
    const c = this.container;
    if (!c || !this.host || !this.history) return false;
    // The parts about to be replaced leave the model's index first.
    this.host.model.unregister(c);
    const done = run();
    if (!done) this.host.model.registerElement(c);
    this.dirty = this.history.canUndo();
    return done;
  }

  override undo(): boolean {
    return this.restoring(() => this.history!.undo());
  }
  override redo(): boolean {
    return this.restoring(() => this.history!.redo());
  }

  /** Names the selected part (trimmed; empty names none). */
  renamePart(name: string): void {
    const part = this.selectedPart();
    if (!part) return;
    const label = name.trim();
    if (label === part.label) return;
    this.beginEdit();
    part.label = label;
    this.endEdit(this.selectedPath);
  }

  /** The selected part's own editor, when one is offered (not this one). */
  partEditorOf(part: PlacedElement | null): EditMode | null {
    if (!part || !this.parts) return null;
    return this.parts.modes.editorsFor(part).find((m) => m.modeId !== MULTIPART_MODE_ID) ?? null;
  }

  /** Opens the selected part's editor; when it is left, this editor comes back on the same part, ortho views as they were. */
  editPart(): boolean {
    const host = this.host;
    const part = this.selectedPart();
    const c = this.current();
    const parts = this.parts;
    const editor = this.partEditorOf(part);
    if (!host || !part || !c || !parts || !editor) return false;
    const path = [...this.selectedPath];
    const ortho = !!this.ortho?.isOpen;
    const previous = this.previousGroup;
    parts.modes.setResumeRequest({
      group: previous,
      elementId: c.id,
      modeId: MULTIPART_MODE_ID,
      resume: (mode) => {
        if (!(mode instanceof MultipartMode)) return;
        mode.previousGroup = previous;
        mode.select(path);
        if (ortho) mode.setOrthoViews(true);
      },
    });
    this.suspended = true;
    parts.setEnteredGroup(part.parent instanceof PlacedElement ? part.parent : null);
    host.selectElements([part], true);
    parts.openElementEditor(part, editor.modeId);
    return true;
  }

  // ---------------------------------------------------------------- clicks on parts in the plan

  /** The path of the part a picked element is, or lies in. */
  private pathOf(element: PlacedElement | null): number[] | null {
    for (let e: PlacedElement | null = element; e; e = e.parent instanceof PlacedElement ? e.parent : null) {
      const row = this.rows().find((r) => r.element === e);
      if (row) return row.path;
    }
    return null;
  }

  override pointerDown(_plan: Vec3 | null, _snap: LinkPoint | null, rays: readonly Ray3[], button: number, screen: readonly ScreenPoint[], _touch: boolean, _double: boolean, _modifiers: Modifiers): boolean {
    this.pressAt = null;
    const host = this.host;
    if (!host || button !== 0 || !rays.length || !screen[0]) return false;
    const path = this.pathOf(host.pickElement(rays, screen));
    if (!path) return false;
    this.pressAt = { screen: screen[0], path };
    return true;
  }

  override pointerUp(screen: readonly ScreenPoint[], _button: number, _modifiers: Modifiers): boolean {
    const press = this.pressAt;
    this.pressAt = null;
    const at = screen[0];
    if (!press || !at) return false;
    const pixels = (this.host?.pixelScale ?? 1) * PART_CLICK_PIXELS;
    if (Math.hypot(at.x - press.screen.x, at.y - press.screen.y) <= pixels) this.select(press.path);
    return true;
  }

  /** The container as stored now (operations replace elements). */
  private current(): PlacedElement | null {
    const c = this.container && this.host?.model.findElement(this.container.id);
    return c instanceof PlacedElement ? c : null;
  }

  selectedPart(): PlacedElement | null {
    let e: PlacedElement | null = this.current();
    for (const i of this.selectedPath) {
      if (!e) return null;
      e = partsOf(e)[i] ?? null;
    }
    return e;
  }

  select(path: number[]): void {
    this.selectedPath = path;
    const part = this.selectedPart();
    if (part && this.host) {
      // The part is chosen inside its parent, as a click inside the entered group would.
      const parent = part.parent instanceof PlacedElement ? part.parent : null;
      if (this.parts && this.parts.enteredGroup !== parent) this.parts.setEnteredGroup(parent);
      this.host.selectElements([part], true);
    }
    this.panel?.refresh();
    this.refreshOrtho();
  }

  // ---------------------------------------------------------------- ortho views

  /** Every leaf part with its path and its box in the container's frame. */
  partBoxes(): { path: number[]; element: PlacedElement; box: Box3 }[] {
    const c = this.current();
    if (!c) return [];
    const toContainer = worldTransform(c, true).inverse();
    return this.rows()
      .filter((r) => !isPartContainer(r.element))
      .map((r) => ({ path: r.path, element: r.element, box: r.element.boundingBox() }))
      .filter((r): r is { path: number[]; element: PlacedElement; box: Box3 } => !!r.box && !r.box.isEmpty)
      .map((r) => ({ ...r, box: transformBox3(r.box, toContainer) }));
  }

  /** The topmost leaf part whose box holds the view point, or none. */
  partAt(axis: OrthoAxis, p: Point2): number[] | null {
    const hit = this.partBoxes().filter((b) => {
      const v = boxInView(axis, b.box);
      return p.x >= v.min.x && p.x <= v.max.x && p.y >= v.min.y && p.y <= v.max.y;
    });
    return hit.length ? hit[hit.length - 1]!.path : null;
  }

  /** Moves the part by a move in the container's frame, taken into its parent's frame, from the pose the drag began with. */
  moveInContainer(part: PlacedElement, from: Pose, delta: Vec3): void {
    const c = this.current();
    if (!c) return;
    const parent = part.parent instanceof PlacedElement ? part.parent : null;
    const parentWorld = parent ? worldTransform(parent, true) : worldTransform(c, true);
    const d = matrix4TransformVector(matrix4Multiply(parentWorld.inverse(), worldTransform(c, true)), delta);
    part.setPose(from.withPosition(new Vec3(from.position.x + d.x, from.position.y + d.y, from.position.z + d.z)));
    part.markDirty();
  }

  /** Opens or closes the ortho views. */
  setOrthoViews(on: boolean): void {
    if (!on) {
      this.ortho?.close();
      this.ortho = null;
      this.panel?.refresh();
      return;
    }
    if (this.ortho?.isOpen) return;
    const w = new OrthoViewsWindow({
      id: 'multipartOrthoViews',
      onClose: () => {
        this.ortho = null;
        this.panel?.refresh();
      },
    });
    w.drawContent = (axis, ctx, view) => this.drawOrtho(axis, ctx, view);
    w.onClick = (axis, plan) => {
      const path = this.partAt(axis, plan);
      if (!path) return false;
      this.select(path);
      return true;
    };
    w.onDragEnd = () => this.endOrthoDrag();
    this.ortho = w;
    w.open(isPageElement(this.actionPanel) ? this.actionPanel.ownerDocument : document);
    const boxes = this.partBoxes();
    if (boxes.length) {
      const all = boxes[0]!.box.clone();
      for (const b of boxes) all.addBox(b.box);
      w.frame(all);
    }
    this.refreshOrtho();
    this.panel?.refresh();
  }

  private drawOrtho(axis: OrthoAxis, ctx: CanvasRenderingContext2D, view: Canvas2dView): void {
    const colors = view.colors();
    const selected = this.selectedPart();
    const boxes = this.partBoxes();
    // The selected part last, over the others.
    const ordered = [...boxes.filter((b) => b.element !== selected), ...boxes.filter((b) => b.element === selected)];
    for (const b of ordered) {
      const v = boxInView(axis, b.box);
      const p = view.toCanvas(v.min);
      const q = view.toCanvas(v.max);
      const on = b.element === selected;
      ctx.globalAlpha = on ? 0.95 : 0.5;
      ctx.strokeStyle = on ? colors.selected : colors.foreground;
      ctx.lineWidth = (on ? 2.2 : 1) * view.pixelRatio;
      ctx.strokeRect(Math.min(p.x, q.x), Math.min(p.y, q.y), Math.abs(q.x - p.x), Math.abs(q.y - p.y));
    }
    ctx.globalAlpha = 1;
  }

  /** A parametric part's own handles that can move in the view, at their places in the container's frame. */
  private partHandles(axis: OrthoAxis, part: PlacedElement): ViewHandle[] {
    const c = this.current();
    if (!(part instanceof ParametricElement) || !c) return [];
    const containerWorld = worldTransform(c, true);
    const toContainer = containerWorld.inverse();
    const set = part.handles();
    const unit = { x: new Vec3(1, 0, 0), y: new Vec3(0, 1, 0), z: new Vec3(0, 0, 1) };
    const out: ViewHandle[] = [];
    set.list.forEach((declared, i) => {
      const info = set.info(i);
      const axes: HandleAxis[] = info.axes.map((a) => ({ local: unit[a], view: matrix4TransformVector(toContainer, matrix4TransformVector(set.world, unit[a])) }));
      if (!movesInView(axis, axes)) return;
      const plan = handlePlanMapping(part, set);
      const world = plan.toPlan(info.position);
      const at = toView(axis, matrix4TransformPoint(toContainer, world));
      const large = (declared as { large?: boolean }).large === true;
      /** Where the drag began: in the view, and the handle's place in the plan. */
      let start: { at: Point2; world: Vec3 } | null = null;
      out.push({
        position: at,
        shape: large ? 'diamond' : info.size ? 'square' : 'round',
        onPress: () => {
          start = { at, world: plan.toPlan(part.handles().info(i).position) };
          this.orthoDrag = { part, pose: part.pose.clone(), start: at };
        },
        onDrag: (point) => {
          if (!start) return;
          const toLocal = (v: Vec3) => matrix4TransformVector(set.world.inverse(), matrix4TransformVector(containerWorld, v));
          const local = viewDeltaToFrame(axis, { x: point.x - start.at.x, y: point.y - start.at.y }, axes, toLocal);
          const d = matrix4TransformVector(set.world, local);
          // The handle is shown in the plan's units; its set reads the element's own.
          part.handles().applyDrag(i, plan.fromPlan(new Vec3(start.world.x + d.x, start.world.y + d.y, start.world.z + d.z)));
          part.markDirty();
          this.handleEdited = true;
          this.host?.refreshScene(true);
          this.ortho?.redraw();
        },
      });
    });
    return out;
  }

  /** The handle at the selected part's box centre in every view. */
  private refreshOrtho(): void {
    const w = this.ortho;
    if (!w?.isOpen) return;
    const part = this.selectedPart();
    const box = this.partBoxes().find((b) => b.element === part)?.box ?? null;
    for (const axis of ORTHO_AXES) {
      if (!part || !box) {
        w.setHandles(axis, []);
        continue;
      }
      const centre = new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
      const at = toView(axis, centre);
      w.setHandles(axis, [
        ...this.partHandles(axis, part),
        {
          position: at,
          shape: 'round',
          onPress: () => {
            this.orthoDrag = { part, pose: part.pose.clone(), start: at };
          },
          onDrag: (point) => {
            const d = this.orthoDrag;
            if (!d) return;
            this.moveInContainer(d.part, d.pose, fromView(axis, { x: point.x - d.start.x, y: point.y - d.start.y }, { x: 0, y: 0, z: 0 }));
            this.host?.refreshScene(true);
            w.redraw();
          },
        },
      ]);
    }
    w.redraw();
  }

  /** The moved part's pose, or its parameters changed by its handles, as one step of the plan. */
  private endOrthoDrag(): void {
    const d = this.orthoDrag;
    this.orthoDrag = null;
    const host = this.host;
    const edited = this.handleEdited;
    this.handleEdited = false;
    if (!d || !host) return;
    if (edited) {
      host.model.modifyElement(d.part.id, d.part);
      host.refreshScene();
    } else if (d.part.pose.position.x !== d.pose.position.x || d.part.pose.position.y !== d.pose.position.y || d.part.pose.position.z !== d.pose.position.z) {
      reposeElements(host.model, [d.part]);
      host.refreshScene();
    }
    this.refreshOrtho();
  }

  /** Swaps the selected part with its neighbour (−1 before, +1 after) among its parent's parts. */
  movePart(step: -1 | 1): void {
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!this.host || !part || !(parent instanceof PlacedElement) || !parent.children) return;
    const siblings = partsOf(parent);
    const i = siblings.indexOf(part);
    const j = i + step;
    if (j < 0 || j >= siblings.length) return;
    this.beginEdit();
    const all = parent.children;
    const a = all.indexOf(part);
    const b = all.indexOf(siblings[j]!);
    all[a] = siblings[j]!;
    all[b] = part;
    parent.markDirty();
    this.endEdit([...this.selectedPath.slice(0, -1), j]);
  }

  duplicatePart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!host || !part || !(parent instanceof PlacedElement)) return;
    this.beginEdit();
    const copy = part.clone() as PlacedElement;
    if (copy.label) copy.label += ' copy';
    renumberElements(host.model, [copy]);
    parent.insertChildren([copy], parent.getChildren().indexOf(part) + 1);
    host.model.registerElement(copy);
    parent.markDirty();
    const i = this.selectedPath[this.selectedPath.length - 1]!;
    this.endEdit([...this.selectedPath.slice(0, -1), i + 1]);
  }

  /** Takes the selected part out of the container into the container's parent, tidying the solid nodes left behind. */
  takeOutPart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const container = this.current();
    if (!host || !part || !container) return;
    inChangeGroup(host.model, () => {
      // What was edited in place is recorded first, so the taking out applies to it.
      if (this.dirty) host.model.modifyElement(container.id, container);
      this.dirty = false;
      // A part nested deeper leaves level by level until it sits beside the container.
      const outer = container.parent?.id ?? null;
      for (let level = 0; level < 64; level++) {
        const e = host.model.findElement(part.id);
        if (!(e instanceof PlacedElement) || !e.parent || e.parent.id === outer) break;
        takeOutOfParent(host.model, [e]);
      }
      const stillThere = host.model.findElement(container.id);
      if (stillThere instanceof PlacedElement) collapseSolidNodes(host.model, stillThere, false);
    });
    this.history?.reset();
    const moved = host.model.findElement(part.id);
    if (moved instanceof PlacedElement) host.selectElements([moved], true);
    this.afterChange([0]);
  }

  private afterChange(path: number[]): void {
    this.host?.refreshScene();
    const c = this.current();
    if (!c || partsOf(c).length === 0) {
      this.selectedPath = [];
      this.panel?.refresh();
      return;
    }
    this.select(path);
  }

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (target) this.panel = new MultipartPanel(this, target);
  }

  rows(): PartRow[] {
    const c = this.current();
    return c ? partRows(c) : [];
  }

  override leave(): void {
    this.panel?.remove();
    this.panel = null;
    this.ortho?.close();
    this.ortho = null;
    if (this.interactiveTimer) this.endInteractive();
    const host = this.host;
    const c = this.current();
    if (!host || !c) return;
    if (this.dirty) host.model.modifyElement(c.id, c);
    this.dirty = false;
    if (this.suspended) return;
    const parts = partsOf(c);
    if (c instanceof CsgNode) collapseSolidNodes(host.model, c, true);
    if (this.parts && this.parts.enteredGroup !== this.previousGroup) this.parts.setEnteredGroup(this.previousGroup);
    // What is left: the container, or the one part that took its place.
    const left = host.model.findElement(c.id) ?? (parts.length === 1 ? host.model.findElement(parts[0]!.id) : null);
    if (left instanceof PlacedElement) host.selectElements([left], true);
  }
}

class MultipartPanel {
  private readonly ui: ModePanel;
  private readonly list: HTMLElement;
  private readonly up: HTMLButtonElement;
  private readonly down: HTMLButtonElement;
  private readonly duplicate: HTMLButtonElement;
  private readonly details: HTMLButtonElement;
  private readonly takeOut: HTMLButtonElement;
  private readonly name: HTMLInputElement;
  private readonly orthoSwitch: HTMLInputElement;

  constructor(
    private readonly mode: MultipartMode,
    host: HTMLElement,
  ) {
    const doc = host.ownerDocument;
    const ui = (this.ui = new ModePanel(host, 'multipart-panel', tr('multipart-editor/parts-title', 'Parts')));
    this.list = ui.row();
    this.list.setAttribute('role', 'listbox');
    this.list.setAttribute('aria-label', tr('multipart-editor/parts-title', 'Parts'));
    const nameRow = ui.row();
    const label = doc.createElement('label');
    label.className = 'editing-field';
    const caption = doc.createElement('span');
    caption.className = 'editing-caption';
    caption.textContent = tr('element/label', 'Name');
    this.name = doc.createElement('input');
    this.name.className = 'editing-input multipart-part-name';
    this.name.type = 'text';
    this.name.addEventListener('change', () => mode.renamePart(this.name.value));
    label.append(caption, this.name);
    nameRow.appendChild(label);
    const buttons = ui.row();
    const button = (text: string, run: () => void) => {
      const b = ui.button(text, run);
      buttons.appendChild(b);
      return b;
    };
    this.up = button(tr('multipart-editor/move-up', 'Move up'), () => mode.movePart(-1));
    this.down = button(tr('multipart-editor/move-down', 'Move down'), () => mode.movePart(1));
    this.duplicate = button(tr('multipart-editor/duplicate', 'Duplicate'), () => mode.duplicatePart());
    this.details = button(tr('multipart-editor/edit-part', 'Details…'), () => void mode.editPart());
    this.takeOut = button(tr('multipart-editor/take-out', 'Take out'), () => mode.takeOutPart());
    this.orthoSwitch = orthoViewsSwitch(ui.row(), (on) => mode.setOrthoViews(on));
    this.refresh();
  }

  /** One row of the tree: an optional operation glyph (named for assistive technology) and the text. */
  private item(id: string, text: string, depth: number, glyph: { sign: string; name: string } | null, selected: boolean): HTMLElement {
    const doc = this.list.ownerDocument;
    const item = doc.createElement('div');
    item.setAttribute('role', 'option');
    item.dataset.treeId = id;
    item.setAttribute('aria-selected', String(selected));
    item.style.paddingLeft = depth * 12 + 'px';
    if (glyph) {
      const icon = doc.createElement('span');
      icon.className = 'multipart-operation';
      icon.setAttribute('aria-hidden', 'true');
      icon.textContent = glyph.sign + ' ';
      item.appendChild(icon);
      item.setAttribute('aria-label', glyph.name + ': ' + text);
    }
    item.appendChild(doc.createTextNode(text));
    this.list.appendChild(item);
    return item;
  }

  refresh(): void {
    this.list.textContent = '';
    const selected = 'body/' + this.mode.selectedPath.join('/');
    const container = this.mode.container;
    if (container) {
      const text = container.label ? `${container.label} (${container.type})` : container.displayName();
      const glyph = container instanceof CsgNode ? { sign: operationGlyph(container.operation), name: glyphName(operationGlyph(container.operation)) } : null;
      const body = this.item('body', text, 0, glyph, false);
      body.setAttribute('aria-disabled', 'true');
    }
    for (const row of this.mode.rows()) {
      const e = row.element;
      const parent = e.parent instanceof PlacedElement ? e.parent : null;
      const sign = parent ? partGlyph(parent, e, row.path[row.path.length - 1]!) : null;
      const item = this.item(row.id, e.label ? `${e.label} (${e.type})` : e.type, row.depth, sign ? { sign, name: glyphName(sign) } : null, row.id === selected);
      item.tabIndex = 0;
      const choose = () => this.mode.select(row.path);
      item.addEventListener('click', choose);
      item.addEventListener('keydown', (ev) => (ev.key === 'Enter' || ev.key === ' ') && choose());
    }
    const part = this.mode.selectedPart();
    const parent = part?.parent instanceof PlacedElement ? part.parent : null;
    const siblings = parent ? partsOf(parent) : [];
    const i = part ? siblings.indexOf(part) : -1;
    this.up.disabled = i <= 0;
    this.down.disabled = i < 0 || i >= siblings.length - 1;
    this.duplicate.disabled = !part;
    this.details.disabled = !this.mode.partEditorOf(part);
    this.takeOut.disabled = !part;
    this.name.disabled = !part;
    this.name.value = part?.label ?? '';
    this.name.placeholder = part?.type ?? '';
    this.orthoSwitch.checked = !!this.mode.ortho?.isOpen;
  }

  remove(): void {
    this.ui.remove();
  }
}

/** What a glyph of the parts tree stands for. */
function glyphName(sign: string): string {
  switch (sign) {
    case '−':
      return tr('multipart-editor/op-subtract', 'Subtracted');
    case '∩':
      return tr('multipart-editor/op-intersect', 'Intersected');
    case '⊘':
      return tr('multipart-editor/op-none', 'Takes no part');
    default:
      return tr('multipart-editor/op-add', 'Added');
  }
}

/** The multipart editor of a container of parts (solid nodes and groups). */
export function multipartModeFor(element: PlacedElement, parts: PartEditorHost | null = null): MultipartMode | null {
  return isPartContainer(element) ? new MultipartMode(element, parts) : null;
}

/** The multipart editor of a parametric element holding placed parts: offered when nothing else is. */
export function parametricMultipartModeFor(element: PlacedElement, parts: PartEditorHost | null = null): MultipartMode | null {
  return isParametricContainer(element) ? new MultipartMode(element, parts) : null;
}
