// The base of every edit mode and the host the editor hands a mode. A mode
// gets pointer input before the editor, its own undo and redo, commands and
// context-menu entries; it edits through the host.

import type { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import type { Matrix4 } from '../geometry/matrix';
import type { Plane } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { PlacedElement, type DocumentContext } from '../document/element';
import type { LinkPoint } from '../document/links';
import { addLinkAnchorToElement, inChangeGroup, linkElements, type Model } from '../document/model';
import { boxRenderMesh } from '../scene/conversions';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import { RenderGroup, type SceneObject } from '../scene/scene-object';
import type { MenuEntry } from '../toolkit/menu';
import type { HandleBase } from './handles/handle-base';
import type { HintOverlay } from './handles/hint-overlay';
import type { Modifiers } from './modifiers';
import type { ScreenPoint } from './view-port';

export type ViewKind = '2d' | '3d';

export interface EditorHost {
  optionsPanel: unknown;
  actionPanel: unknown;
  instrumentPanel: unknown;
  hints: HintOverlay;
  hintsBelow: HintOverlay;
  context: DocumentContext;
  model: Model;
  setHandles(handles: readonly HandleBase[]): void;
  redrawHandles(): void;
  toScreen(point: Vec3Like): ScreenPoint | null;
  setCursor(name: string): void;
  snapPoint(point: Vec3 | null, excludedIds: ReadonlySet<string>): LinkPoint | null;
  refreshSelectionLayer(): void;
  leaveMode(): void;
  /** Leaves the mode, then on the next tick opens the editor of the first selected element. */
  reopenEditor(): void;
  normaliseSelection(): void;
  selectedElements(): PlacedElement[];
  selectElements(elements: readonly PlacedElement[], replace?: boolean): void;
  draggedElements(): PlacedElement[];
  refreshScene(keepSplit?: boolean, selectionOnly?: boolean): void;
  readonly workingPlane: Plane;
  requestRedraw(): void;
  replaceDraggedHandle(handle: HandleBase, point: Vec3): void;
  afterDrop(elements: readonly PlacedElement[]): void;
  pauseBackgroundEvaluation(elements: readonly PlacedElement[], paused: boolean): void;
  pickElement(rays: readonly Ray3[], points: readonly ScreenPoint[]): PlacedElement | null;
  readonly enteredGroup: PlacedElement | null;
  readonly enteredGroupTransform: Matrix4;
  readonly enteredGroupInverse: Matrix4;
  readonly canvasContainer: unknown;
  /** Canvas pixels per CSS pixel. */
  readonly pixelScale: number;
}

/** An entry of the editor's context menu: the toolkit's menu record. */
export type ContextMenuEntry = MenuEntry;

const GENERIC_ICON = '<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg"><path d="M20 80 L35 45 L70 10 L90 30 L55 65 Z" fill="none" stroke="currentColor" stroke-width="6"/></svg>';

/** The link-target marker's box colour. */
export const LINK_TARGET_FILL = new Color(1, 1, 0, 0.18);

export class EditMode {
  host: EditorHost | null = null;
  optionsPanel: unknown = null;
  actionPanel: unknown = null;
  instrumentPanel: unknown = null;
  viewKind: ViewKind = '2d';
  finished = false;
  /** CSS pixels per plan millimetre. */
  scale = 1;
  /** The mode's id, also its keyboard-shortcut mode. */
  modeId = 'mode';

  keepsFocus(): boolean {
    return false;
  }
  hasActionWindow(): boolean {
    return false;
  }
  hasInstrumentPanel(): boolean {
    return false;
  }
  panelTitle(): string {
    return '';
  }
  panelContent(): unknown {
    return null;
  }
  attachPanel(_panel: unknown): void {}
  icon(): string {
    return GENERIC_ICON;
  }
  overlayObjects(): SceneObject[] {
    return [];
  }
  finishPending(): void {}
  attach(host: EditorHost, viewKind: ViewKind): void {
    this.host = host;
    this.optionsPanel = host.optionsPanel;
    this.actionPanel = host.actionPanel;
    this.instrumentPanel = host.instrumentPanel;
    this.viewKind = viewKind;
  }
  pointerDown(
    _planPoint: Vec3 | null,
    _snapResult: LinkPoint | null,
    _rays: readonly Ray3[],
    _button: number,
    _screenPoints: readonly ScreenPoint[],
    _isTouch: boolean,
    _isDoubleClick: boolean,
    _modifiers: Modifiers,
  ): boolean {
    return false;
  }
  move(_planPoint: Vec3 | null, _snapResult: LinkPoint | null, _rays: readonly Ray3[], _screenPoints: readonly ScreenPoint[], _modifiers: Modifiers): boolean {
    return false;
  }
  pointerUp(_screenPoints: readonly ScreenPoint[], _button: number, _modifiers: Modifiers): boolean {
    return false;
  }
  undo(): boolean {
    return false;
  }
  redo(): boolean {
    return false;
  }
  setViewKind(kind: ViewKind): void {
    this.viewKind = kind;
  }
  handleCommand(_commandId: string): boolean {
    return false;
  }
  blocksDefaultClick(): boolean {
    return false;
  }
  ignoresPointerMoves(): boolean {
    return false;
  }
  /** The plan's scale changed while the mode is active. */
  planScaleChanged(): void {}
  /** Elements a dragged handle of the mode never snaps onto (the mode snaps onto their points by its own rules). */
  handleSnapExclusions(): ReadonlySet<string> | null {
    return null;
  }
  acceptsRightPress(): boolean {
    return false;
  }
  usesRightButton(): boolean {
    return false;
  }
  contextMenuEntries(): ContextMenuEntry[] {
    return [];
  }
  setScale(scale: number): void {
    this.scale = scale;
  }
  /** Commits the mode's edits; the editor runs it inside one change group. */
  leave(): void {}
  buildOptionsPanel(): void {}

  /**
   * Snaps a point onto another element. With disableLinking nothing snaps
   * and the hints are cleared; a result on another element is answered as a
   * copy and marked (unless snapping is off).
   */
  snapLinkPoint(point: Vec3, elementId: string, modifiers: Modifiers): LinkPoint | null {
    const host = this.host;
    if (!host) return null;
    host.hints.clear();
    if (modifiers.disableLinking) return null;
    const snap = host.snapPoint(point, new Set([elementId]));
    if (!snap || !snap.source || snap.source.id === elementId) return null;
    const copy = snap.clone();
    if (!modifiers.disableSnapping && copy.position) {
      const target = host.model.findElement(snap.source.id);
      drawLinkTargetMarker(host, copy.position, target instanceof PlacedElement ? target.boundingBox() : null);
    }
    return copy;
  }

  /** Records a link between two ends, in one change group. */
  linkEnds(elementA: PlacedElement, linkA: string, elementB: PlacedElement, linkB: string): void {
    const model = this.host?.model;
    if (!model) return;
    inChangeGroup(model, () => linkElements(model, [{ a: { eid: elementA.id, lid: linkA }, b: { eid: elementB.id, lid: linkB } }]));
  }

  /** Gives the snap point's element a new anchor "L<n>" at the point and links the element's link to it, in one change group. */
  connectToSnapTarget(snapPoint: LinkPoint, elementId: string, linkId: string): void {
    const model = this.host?.model;
    const target = snapPoint.source ? model?.findElement(snapPoint.source.id) : null;
    if (!model || !(target instanceof PlacedElement) || !snapPoint.position) return;
    let n = 0;
    while (target.providerSlots.has('L' + n) || target.links.has('L' + n)) n++;
    const anchor = 'L' + n;
    inChangeGroup(model, () => {
      addLinkAnchorToElement(model, target.id, new Pose(snapPoint.position, snapPoint.dir ?? undefined, snapPoint.up ?? undefined), anchor);
      linkElements(model, [{ a: { eid: elementId, lid: linkId }, b: { eid: target.id, lid: anchor } }]);
    });
  }
}

/** A cross of half-size 5 pixels at the point and a translucent yellow box over the target's bounds, on the hints. */
export function drawLinkTargetMarker(host: EditorHost, point: Vec3, bounds: Box3 | null): void {
  const s = host.toScreen(point);
  const group = new RenderGroup();
  if (s) {
    const size = 5 * host.pixelScale;
    const scale = pixelsToPlan(host, point, size);
    const cross = new RenderMesh(1);
    const black = new Color(0, 0, 0, 1);
    const ends = [
      [new Vec3(point.x - scale, point.y, point.z), new Vec3(point.x + scale, point.y, point.z)],
      [new Vec3(point.x, point.y - scale, point.z), new Vec3(point.x, point.y + scale, point.z)],
    ];
    for (const [a, b] of ends) {
      const i = cross.addVertex(a);
      const j = cross.addVertex(b);
      setVertexColor(cross, i, black);
      setVertexColor(cross, j, black);
      cross.addLine(i, j);
    }
    group.add(cross);
  }
  if (bounds && !bounds.isEmpty) {
    const size = bounds.size();
    const centre = new Vec3((bounds.lower.x + bounds.higher.x) / 2, (bounds.lower.y + bounds.higher.y) / 2, (bounds.lower.z + bounds.higher.z) / 2);
    const box = boxRenderMesh(centre, Math.max(size.x, 1e-3), Math.max(size.y, 1e-3), Math.max(size.z, 1e-3), LINK_TARGET_FILL.clone());
    box.transparent = true;
    group.add(box);
  }
  if (group.meshes.length) {
    host.hints.add(group);
    host.hints.update();
  }
}

/** A length of canvas pixels at a point, in plan units (from the projection of a nearby point). */
function pixelsToPlan(host: EditorHost, point: Vec3, pixels: number): number {
  const a = host.toScreen(point);
  const b = host.toScreen(new Vec3(point.x + 1, point.y, point.z));
  if (!a || !b) return pixels;
  const perMm = Math.hypot(b.x - a.x, b.y - a.y);
  return perMm > 0 ? pixels / perMm : pixels;
}

