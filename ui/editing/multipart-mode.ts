// The multipart editor of a container of parts (a solid node or a group):
// a list of its parts, nested parts indented, with moving a part up or
// down among its siblings, duplicating it, and taking it out of the
// container. A solid node is tidied when parts are taken out and when the
// editor is left: nested nodes left with one part give way to that part,
// nodes left empty go, and so does the edited node itself. The ortho views
// show the leaf parts' boxes in the container's frame; a press in a box
// selects that part, and the handle at the selected part's centre moves it.

import { PlacedElement, worldTransform } from '../document/element';
import { addChildElements, inChangeGroup, moveElements, renumberElements, reposeElements, takeOutOfParent } from '../document/model';
import { transformBox3, type Box3 } from '../geometry/box';
import { matrix4Multiply, matrix4TransformVector } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import type { Pose } from '../geometry/pose';
import { EditMode, type EditorHost, type ViewKind } from '../editor/edit-mode';
import { CsgNode } from '../elements/csg-node';
import { Group } from '../elements/group';
import { lazyTranslationFunction } from '../toolkit/widget';
import { collapseSolidNodes } from './multipart-collapse';
import { isPageElement, ModePanel } from './mode-panel';
import { boxInView, fromView, movesInView, OrthoViewsWindow, ORTHO_AXES, toView, viewDeltaToFrame, type HandleAxis, type OrthoAxis } from './ortho-views';
import type { Canvas2dView, Point2, ViewHandle } from './canvas-2d-view';
import { ParametricElement } from '../document/parametric';
import { fromElementUnits, toElementUnits } from '../editor/handles/resize-grips';
import { matrix4TransformPoint } from '../geometry/matrix';

export const MULTIPART_MODE_ID = 'multipart-editor';
const tr = lazyTranslationFunction('app', '');

function partsOf(e: PlacedElement): PlacedElement[] {
  return e.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
}

/** A container the editor takes: a solid node or a group with placed parts. */
export function isPartContainer(e: PlacedElement): boolean {
  return (e instanceof CsgNode || e instanceof Group) && partsOf(e).length > 0;
}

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

  constructor(private readonly target: PlacedElement) {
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
    if (!(stored instanceof PlacedElement) || !isPartContainer(stored)) {
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.container = stored;
    this.buildOptionsPanel();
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
    if (part && this.host) this.host.selectElements([part], true);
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
    const pose = from.clone();
    pose.position = new Vec3(from.position.x + d.x, from.position.y + d.y, from.position.z + d.z);
    part.setPose(pose);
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
      const world = toElementUnits(part, info.position);
      const at = toView(axis, matrix4TransformPoint(toContainer, world));
      const large = (declared as { large?: boolean }).large === true;
      /** Where the drag began: in the view, and the handle's place in the plan. */
      let start: { at: Point2; world: Vec3 } | null = null;
      out.push({
        position: at,
        shape: large ? 'diamond' : info.size ? 'square' : 'round',
        onPress: () => {
          start = { at, world: toElementUnits(part, part.handles().info(i).position) };
          this.orthoDrag = { part, pose: part.pose.clone(), start: at };
        },
        onDrag: (point) => {
          if (!start) return;
          const toLocal = (v: Vec3) => matrix4TransformVector(set.world.inverse(), matrix4TransformVector(containerWorld, v));
          const local = viewDeltaToFrame(axis, { x: point.x - start.at.x, y: point.y - start.at.y }, axes, toLocal);
          const d = matrix4TransformVector(set.world, local);
          // The handle is shown in the plan's units; its set reads the element's own.
          part.handles().applyDrag(i, fromElementUnits(part, new Vec3(start.world.x + d.x, start.world.y + d.y, start.world.z + d.z)));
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
    const host = this.host;
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!host || !part || !(parent instanceof PlacedElement)) return;
    const siblings = partsOf(parent);
    const i = siblings.indexOf(part);
    const j = i + step;
    if (j < 0 || j >= siblings.length) return;
    const all = parent.getChildren();
    moveElements(host.model, [part], parent, all.indexOf(siblings[j]!), part.frame);
    this.afterChange([...this.selectedPath.slice(0, -1), j]);
  }

  duplicatePart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!host || !part || !parent) return;
    const copy = part.clone() as PlacedElement;
    if (copy.label) copy.label += ' copy';
    renumberElements(host.model, [copy]);
    const index = parent.getChildren().indexOf(part) + 1;
    addChildElements(host.model, parent.id, [copy], index);
    const i = this.selectedPath[this.selectedPath.length - 1]!;
    this.afterChange([...this.selectedPath.slice(0, -1), i + 1]);
  }

  /** Takes the selected part out of the container into the container's parent, tidying the solid nodes left behind. */
  takeOutPart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const container = this.current();
    if (!host || !part || !container) return;
    inChangeGroup(host.model, () => {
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
    const host = this.host;
    const c = this.current();
    if (host && c instanceof CsgNode) collapseSolidNodes(host.model, c, true);
  }
}

class MultipartPanel {
  private readonly ui: ModePanel;
  private readonly list: HTMLElement;
  private readonly up: HTMLButtonElement;
  private readonly down: HTMLButtonElement;
  private readonly duplicate: HTMLButtonElement;
  private readonly takeOut: HTMLButtonElement;
  private readonly orthoSwitch: HTMLInputElement;

  constructor(
    private readonly mode: MultipartMode,
    host: HTMLElement,
  ) {
    const ui = (this.ui = new ModePanel(host, 'multipart-panel', tr('multipart-editor/parts-title', 'Parts')));
    this.list = ui.row();
    this.list.setAttribute('role', 'listbox');
    this.list.setAttribute('aria-label', tr('multipart-editor/parts-title', 'Parts'));
    const buttons = ui.row();
    const button = (text: string, run: () => void) => {
      const b = ui.button(text, run);
      buttons.appendChild(b);
      return b;
    };
    this.up = button(tr('multipart-editor/move-up', 'Move up'), () => mode.movePart(-1));
    this.down = button(tr('multipart-editor/move-down', 'Move down'), () => mode.movePart(1));
    this.duplicate = button(tr('multipart-editor/duplicate', 'Duplicate'), () => mode.duplicatePart());
    this.takeOut = button(tr('multipart-editor/take-out', 'Take out'), () => mode.takeOutPart());
    const row = ui.row();
    const label = host.ownerDocument.createElement('label');
    label.className = 'editing-field';
    this.orthoSwitch = host.ownerDocument.createElement('input');
    this.orthoSwitch.type = 'checkbox';
    this.orthoSwitch.setAttribute('role', 'switch');
    this.orthoSwitch.addEventListener('change', () => mode.setOrthoViews(this.orthoSwitch.checked));
    label.append(this.orthoSwitch, ' ' + tr('ortho-view/title', 'Ortho views'));
    row.appendChild(label);
    this.refresh();
  }

  refresh(): void {
    const doc = this.list.ownerDocument;
    this.list.textContent = '';
    const selected = 'body/' + this.mode.selectedPath.join('/');
    for (const row of this.mode.rows()) {
      const item = doc.createElement('div');
      item.setAttribute('role', 'option');
      item.tabIndex = 0;
      item.dataset.treeId = row.id;
      item.setAttribute('aria-selected', String(row.id === selected));
      item.style.paddingLeft = (row.depth - 1) * 12 + 'px';
      const e = row.element;
      item.textContent = e.label ? `${e.label} (${e.type})` : e.type;
      const choose = () => this.mode.select(row.path);
      item.addEventListener('click', choose);
      item.addEventListener('keydown', (ev) => (ev.key === 'Enter' || ev.key === ' ') && choose());
      this.list.appendChild(item);
    }
    const part = this.mode.selectedPart();
    const parent = part?.parent instanceof PlacedElement ? part.parent : null;
    const siblings = parent ? partsOf(parent) : [];
    const i = part ? siblings.indexOf(part) : -1;
    this.up.disabled = i <= 0;
    this.down.disabled = i < 0 || i >= siblings.length - 1;
    this.duplicate.disabled = !part;
    this.takeOut.disabled = !part;
    this.orthoSwitch.checked = !!this.mode.ortho?.isOpen;
  }

  remove(): void {
    this.ui.remove();
  }
}

/** The multipart editor of a container of parts. */
export function multipartModeFor(element: PlacedElement): MultipartMode | null {
  return isPartContainer(element) ? new MultipartMode(element) : null;
}
