// The node editor of a free path: a handle per node (selected with a press,
// toggled with Shift), the selected nodes dragged together with their
// controls and snapped onto other nodes, control handles with smooth and
// symmetric nodes kept so, segments bent by dragging them, and the toolbar's
// node and segment operations. Leaving after a change records one modify.
// A long path shows handles only for the nodes nearest the pointer (and the
// selected ones), and a drag touches only what moved: nothing done per
// pointer move grows with the number of nodes.

import { PlacedElement, worldTransform } from '../../document/element';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { handleShape } from '../../editor/handles/handle-shapes';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import type { LinkPoint } from '../../document/links';
import { cubicInflections } from '../../geometry/bezier';
import { Color, colorDistanceFromRed } from '../../geometry/color';
import { StrokeStyle } from '../../geometry/line-style';
import { matrix4TransformPoint } from '../../geometry/matrix';
import { CubicSegment, LineSegment, type Segment } from '../../geometry/segments';
import { poseFromMatrix } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import {
  VectorPath,
  changeSegmentKind,
  nearestSegment,
  type SegmentKindName,
} from '../../geometry/vector-path';
import { CONNECTOR_END, CONNECTOR_START, ConnectorLine } from '../../elements/connector-line';
import { Path } from '../../elements/path';
import { LinkHandleSession } from '../../editing/link-handles';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { showInfoToast } from '../../toolkit/toast';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { isPageElement, ModePanel } from '../../editing/mode-panel';
import { ParametricSidePanel, type SidePanelHost } from '../../editing/parametric-side-panel';
import { fillEditor, heightHandle } from '../shape-family/shape-family-mode';
import {
  NODE_SNAP_DISTANCE,
  angleConstrainedPoint,
  bendSegment,
  canCombine,
  canSplit,
  combineNodes,
  controlAt,
  deleteNode,
  dragControl,
  moveNodes,
  nodePoint,
  overlappingEnd,
  pathNodes,
  segmentOf,
  setNodeContinuity,
  splitNode,
  splitSegmentAt,
  type Continuity,
  type PathNode,
  type SegmentEnd,
} from './path-nodes';

const tr = lazyTranslationFunction('app', '');

export const PATH_EDITOR_ID = 'path-editor';
/** Extra pixels beyond the line width within which a press picks a segment. */
export const SEGMENT_PICK_PIXELS = 10;

/** The most node handles shown at once; a longer path shows those nearest the pointer. */
export const MAX_NODE_HANDLES = 100;

/** Node positions in square cells, for the nodes near a point without visiting all of them. */
class NodeGrid {
  private readonly cells = new Map<string, number[]>();
  constructor(
    readonly points: readonly Vec2[],
    readonly cell: number,
  ) {
    points.forEach((p, i) => {
      const k = this.key(Math.floor(p.x / cell), Math.floor(p.y / cell));
      (this.cells.get(k) ?? this.cells.set(k, []).get(k)!).push(i);
    });
  }
  private key(i: number, j: number): string {
    return i + ',' + j;
  }
  /** The indices of the points within a distance of a point. */
  near(p: Vec2, distance: number): number[] {
    const out: number[] = [];
    const c = this.cell;
    for (let i = Math.floor((p.x - distance) / c); i <= Math.floor((p.x + distance) / c); i++)
      for (let j = Math.floor((p.y - distance) / c); j <= Math.floor((p.y + distance) / c); j++)
        for (const k of this.cells.get(this.key(i, j)) ?? [])
          if (this.points[k]!.distance(p) <= distance) out.push(k);
    return out;
  }
}

/** The colour of control lines, their points and inflection marks. */
export const CONTROL_COLOR = new Color(0.7, 0.1, 0.38, 1);

/**
 * What the path editor draws over the path, in the path's frame: the picked
 * segment wide in red (in blue on a path drawn in a red), the control lines of
 * the selected nodes with a dot at each control point, and a small square at
 * the first inflection of each cubic shown. `unit` is one pixel in the frame.
 */
export function pathEditorOverlay(
  path: VectorPath,
  picked: { sub: number; seg: number } | null,
  selected: readonly PathNode[],
  stroke: Color,
  lineWidth: number,
  unit: number,
): { path: VectorPath; style: StrokeStyle }[] {
  const out: { path: VectorPath; style: StrokeStyle }[] = [];
  const square = (p: Vec2, half: number): VectorPath =>
    new VectorPath()
      .moveTo(new Vec2(p.x - half, p.y - half))
      .lineTo(new Vec2(p.x + half, p.y - half))
      .lineTo(new Vec2(p.x + half, p.y + half))
      .lineTo(new Vec2(p.x - half, p.y + half))
      .close();
  const mark = (p: Vec2, half: number) =>
    out.push({
      path: square(p, half),
      style: new StrokeStyle({
        fillColor: CONTROL_COLOR,
        strokeColor: new Color(0, 0, 0, 0),
        lineWidth: 0,
      }),
    });
  const cubics: CubicSegment[] = [];
  const pickedSeg: Segment | undefined = picked
    ? path.subPaths[picked.sub]?.segments[picked.seg]
    : undefined;
  if (pickedSeg) {
    const color =
      colorDistanceFromRed(stroke) < 0.3 ? new Color(0, 0, 1, 1) : new Color(1, 0, 0, 1);
    const one = new VectorPath();
    one.addSegment(pickedSeg.clone());
    out.push({
      path: one,
      style: new StrokeStyle({
        strokeColor: color,
        lineWidth: Math.max(3 * unit, lineWidth),
        lineCap: 'round',
        lineJoin: 'round',
      }),
    });
    if (pickedSeg instanceof CubicSegment) cubics.push(pickedSeg);
  }
  for (const node of selected)
    for (const end of node.ends) {
      const s = segmentOf(path, end);
      const c = controlAt(s, end.atStart);
      if (!c) continue;
      const line = new VectorPath();
      line.addSegment(new LineSegment(end.atStart ? s.a : s.b, c));
      out.push({
        path: line,
        style: new StrokeStyle({ strokeColor: CONTROL_COLOR, lineWidth: unit }),
      });
      mark(c, 2 * unit);
      if (s instanceof CubicSegment && !cubics.includes(s)) cubics.push(s);
    }
  for (const s of cubics) {
    const [t] = cubicInflections(s.a, s.c1, s.c2, s.b);
    if (t !== undefined) mark(s.pointAt(t), 2.5 * unit);
  }
  return out;
}

export interface PickedSegment {
  sub: number;
  seg: number;
  t: number;
  point: Vec2;
}

const sameNode = (a: PathNode, b: PathNode) => a.sub === b.sub && a.index === b.index;

export class PathEditorMode extends EditMode implements SidePanelHost {
  element: Path | null = null;
  nodes: PathNode[] = [];
  selected: PathNode[] = [];
  picked: PickedSegment | null = null;
  changed = false;
  /** Set when the last node went: leaving deletes the element. */
  deleted = false;
  message: string | null = null;
  private pickOffset = new Vec2(0, 0);
  private bending = false;
  private readonly followers = new Map<string, PlacedElement>();
  private panel: ModePanel | null = null;
  /** Where the node handles gather on a long path (local frame), and how far they reach from it. */
  private focus: Vec2 | null = null;
  private focusReach = Infinity;
  /** The nodes that have handles now. */
  shownNodes: PathNode[] = [];
  private grid: NodeGrid | null = null;
  /** The ends of a connector line cut and make their links. */
  private links: LinkHandleSession | null = null;

  /** The path's fields under the toolbar: name, variant, height, fill and line style. */
  private fields: ParametricSidePanel | null = null;

  /**
   * Reads whether dragged nodes snap onto other points at all (the setting "snapPoi"); heights
   * (and with them fill materials) are offered unless the host says not (the module editor).
   */
  constructor(
    private readonly snapsToPoints: () => boolean = () => true,
    private readonly options: { allowHeights?: boolean } = {},
  ) {
    super();
    this.modeId = PATH_EDITOR_ID;
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof Path) || host.model.findElement(e.id) !== e) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    this.element = e;
    this.changed = false;
    this.deleted = false;
    this.followers.clear();
    this.links =
      e instanceof ConnectorLine
        ? new LinkHandleSession(e, (point, modifiers) => this.snapLinkPoint(point, e.id, modifiers))
        : null;
    this.refreshNodes();
    this.buildOptionsPanel();
  }

  /** The connector end a node is: the first node of a connector line is "a", its last "b". */
  connectorEnd(node: PathNode): string | null {
    const e = this.element;
    if (!(e instanceof ConnectorLine)) return null;
    const subs = e.path.subPaths;
    const live = subs.map((s, i) => (s.segments.length > 0 ? i : -1)).filter((i) => i >= 0);
    if (!live.length) return null;
    if (node.sub === live[0] && node.index === 0) return CONNECTOR_START;
    const lastSub = live[live.length - 1]!;
    if (node.sub !== lastSub) return null;
    const lastIndex = Math.max(...this.nodes.filter((n) => n.sub === lastSub).map((n) => n.index));
    const end = e.ends()?.end;
    const p = nodePoint(e.path, node);
    if (node.index === lastIndex && end && p.x === end.x && p.y === end.y) return CONNECTOR_END;
    return null;
  }

  /**
   * A dragged node or control snaps onto the grid and other elements, never onto
   * this path's own points: its nodes take only the near-node rule of `snapNode`.
   */
  override handleSnapExclusions(): ReadonlySet<string> | null {
    return this.element ? new Set([this.element.id]) : null;
  }

  // ---------------------------------------------------------------- frames

  private toLocal(world: Vec3): Vec2 {
    const m = worldTransform(this.element!, true).inverse();
    const p = matrix4TransformPoint(m, world);
    return new Vec2(p.x, p.y);
  }
  private toWorld(local: Vec2): Vec3 {
    return matrix4TransformPoint(
      worldTransform(this.element!, true),
      new Vec3(local.x, local.y, 0),
    );
  }

  // ---------------------------------------------------------------- nodes and handles

  /** Lists the nodes again (keeping the selection where the nodes remain) and rebuilds the handles. */
  refreshNodes(): void {
    const e = this.element;
    if (!e) return;
    this.nodes = pathNodes(e.path);
    const byKey = new Map(this.nodes.map((n) => [n.sub + ':' + n.index, n]));
    this.selected = this.selected
      .map((s) => byKey.get(s.sub + ':' + s.index))
      .filter((n): n is PathNode => !!n);
    const points = this.nodes.map((n) => nodePoint(e.path, n));
    this.grid = new NodeGrid(points, NODE_SNAP_DISTANCE * 4);
    this.chooseShownNodes(points);
    this.rebuildHandles();
  }

  /**
   * The nodes that get handles: every node of a short path; on a long one the selected nodes
   * and the nodes nearest the focus (the pointer's last spot, else the path's start).
   */
  private chooseShownNodes(
    points: readonly Vec2[] = this.nodes.map((n) => nodePoint(this.element!.path, n)),
  ): void {
    if (this.nodes.length <= MAX_NODE_HANDLES) {
      this.shownNodes = this.nodes;
      this.focusReach = Infinity;
      return;
    }
    const focus = this.focus ?? points[0]!;
    const shown = new Set<PathNode>(this.selected.slice(0, MAX_NODE_HANDLES));
    const order = points.map((p, i) => ({ i, d: p.distance(focus) })).sort((a, b) => a.d - b.d);
    let reach = 0;
    for (const { i, d } of order) {
      if (shown.size >= MAX_NODE_HANDLES) break;
      shown.add(this.nodes[i]!);
      reach = d;
    }
    this.focusReach = reach;
    this.shownNodes = this.nodes.filter((n) => shown.has(n));
  }

  /** The pointer over a long path: once it strays from the handles' middle, they gather around it again. */
  private followPointer(local: Vec2): void {
    if (this.nodes.length <= MAX_NODE_HANDLES) return;
    if (this.focus && local.distance(this.focus) <= this.focusReach / 2) return;
    this.focus = local.clone();
    this.chooseShownNodes();
    this.rebuildHandles();
  }

  rebuildHandles(): void {
    const host = this.host;
    const e = this.element;
    if (!host || !e || this.finished) return;
    const pose = poseFromMatrix(worldTransform(e, true));
    const handles: HandleBase[] = [];
    for (const node of this.shownNodes) {
      const h = new PointHandle(pose, true, {
        shape: handleShape(node.continuity === 0 ? 1 : node.continuity === 1 ? 2 : 3),
      });
      h.position = nodePoint(e.path, node);
      h.setSelected(this.selected.some((s) => sameNode(s, node)));
      let moved = false;
      let last = h.position.clone();
      const end = this.connectorEnd(node);
      h.onPress = (_local, _world, modifiers) => {
        moved = false;
        last = h.position.clone();
        const isSelected = this.selected.some((s) => sameNode(s, node));
        if (!isSelected) {
          if (this.toggles(modifiers)) this.selected.push(node);
          else this.selected = [node];
          this.rebuildHandles();
          return true;
        }
        return false;
      };
      h.onMove = (local, _world, _old, modifiers) => {
        const turned =
          modifiers.angleConstraint && this.selected.length === 1
            ? angleConstrainedPoint(e.path, node, local)
            : local;
        const target = this.snapNode(node, turned, modifiers);
        const delta = target.sub(last);
        if (delta.x === 0 && delta.y === 0) return target === local ? null : this.toWorld(target);
        moved = true;
        last = target.clone();
        // A connector's end lets go of what it was linked to and looks for a new target under it.
        if (end) this.links?.moved(end, this.toWorld(target), modifiers);
        moveNodes(
          e.path,
          this.selected.some((s) => sameNode(s, node)) ? this.selected : [node],
          delta,
        );
        // The editor redraws the handles after a handle's move itself.
        this.afterChange(false, false);
        return this.toWorld(target);
      };
      h.onRelease = (modifiers) => {
        if (end && moved) {
          host.hints.clear();
          if (this.links?.released(end)) this.afterChange(false);
        }
        if (!moved) {
          if (this.toggles(modifiers))
            this.selected = this.selected.filter((s) => !sameNode(s, node));
          else this.selected = [node];
        }
        this.refreshNodes();
      };
      handles.push(h);
    }
    for (const node of this.selected)
      for (const end of node.ends) {
        const s = segmentOf(e.path, end);
        const c = controlAt(s, end.atStart);
        if (!c) continue;
        handles.push(this.controlHandle(pose, end, c));
      }
    // In 3D the path's height is dragged up from the middle of its longest edge.
    if (this.viewKind === '3d' && (this.options.allowHeights ?? true)) {
      const h = heightHandle(worldTransform(e, true), e.path.toPolylines(), e.thickness, {
        set: (height) => {
          e.thickness = height;
          e.markDirty();
          this.afterChange(false);
        },
        released: () => this.rebuildHandles(),
      });
      if (h) handles.push(h);
    }
    host.setHandles(handles);
    host.redrawHandles();
    this.drawOverlay();
  }

  /** The picked segment, control lines and inflection marks on the editor's hint layer. */
  private drawOverlay(): void {
    const host = this.host;
    const e = this.element;
    if (!host || !e || this.finished) return;
    const hints = host.hints;
    hints.clear();
    const m = worldTransform(e, true);
    const unit = this.scale > 0 ? 1 / this.scale : 1;
    for (const o of pathEditorOverlay(
      e.path,
      this.picked,
      this.selected,
      e.strokeStyle().strokeColor,
      e.lineStyle.lineWidth,
      unit,
    ))
      hints.addPath(o.path, o.style, m);
    hints.update();
  }

  private controlHandle(
    pose: ReturnType<typeof poseFromMatrix>,
    end: SegmentEnd,
    at: Vec2,
  ): PointHandle {
    const h = new PointHandle(pose, true, { shape: handleShape(1) });
    h.position = at.clone();
    h.onMove = (local) => {
      dragControl(this.element!.path, this.nodes, end, local);
      this.afterChange(false);
      return null;
    };
    h.onRelease = () => this.refreshNodes();
    return h;
  }

  /** Shift (or the multiselect toggle) toggles nodes in and out of the selection. */
  private toggles(modifiers: Modifiers): boolean {
    return modifiers.disableSnapping || modifiers.multiselect;
  }

  /**
   * A dragged node lands on another unselected node within the snap distance, unless snapping is
   * off. Only the nodes near the point are looked at: unselected nodes stay where the grid has
   * them while a drag lasts.
   */
  private snapNode(node: PathNode, p: Vec2, modifiers: Modifiers): Vec2 {
    if (modifiers.disableSnapping || !this.snapsToPoints() || !this.grid) return p;
    const path = this.element!.path;
    let best: Vec2 = p;
    let bestD = NODE_SNAP_DISTANCE;
    for (const k of this.grid.near(p, NODE_SNAP_DISTANCE)) {
      const other = this.nodes[k]!;
      if (sameNode(other, node) || this.selected.some((s) => sameNode(s, other))) continue;
      const q = nodePoint(path, other);
      const d = q.distance(p);
      if (d <= bestD) {
        bestD = d;
        best = q;
      }
    }
    return best;
  }

  // ---------------------------------------------------------------- segments

  override pointerDown(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    button: number,
    screenPoints: readonly ScreenPoint[],
    _isTouch: boolean,
    _isDoubleClick: boolean,
    _modifiers: Modifiers,
  ): boolean {
    const e = this.element;
    const host = this.host;
    if (!e || !host || !planPoint || button === 2) return false;
    const local = this.toLocal(planPoint);
    // A press without a hover before it (touch) brings the handles of a long path here first.
    this.followPointer(local);
    const near = nearestSegment(e.path, local);
    if (!near) return false;
    const point = this.toWorld(near.point);
    const a = host.toScreen(point);
    const b = screenPoints[0] ?? host.toScreen(planPoint);
    const width = e.lineStyle.lineWidth * this.scale;
    if (
      a &&
      b &&
      Math.hypot(a.x - b.x, a.y - b.y) > width + SEGMENT_PICK_PIXELS * host.pixelScale
    ) {
      host.leaveMode();
      return true;
    }
    this.picked = { sub: near.subPathIndex, seg: near.segmentIndex, t: near.t, point: near.point };
    this.pickOffset = local.sub(near.point);
    this.bending = true;
    this.refreshPanel();
    this.drawOverlay();
    host.requestRedraw();
    return true;
  }

  override move(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    _screenPoints: readonly ScreenPoint[],
    _modifiers: Modifiers,
  ): boolean {
    const e = this.element;
    if (!this.bending && e && planPoint) this.followPointer(this.toLocal(planPoint));
    if (!this.bending || !e || !planPoint || !this.picked) return false;
    const target = this.toLocal(planPoint).sub(this.pickOffset);
    this.bend(target);
    return true;
  }

  /** Bends the picked segment through a point of the element's frame. */
  bend(target: Vec2): void {
    const e = this.element;
    const picked = this.picked;
    if (!e || !picked) return;
    bendSegment(e.path, picked.sub, picked.seg, picked.t, target);
    picked.point = target.clone();
    this.afterChange(false);
  }

  override pointerUp(
    _screenPoints: readonly ScreenPoint[],
    _button: number,
    _modifiers: Modifiers,
  ): boolean {
    if (!this.bending) return false;
    this.bending = false;
    this.refreshNodes();
    return true;
  }

  // ---------------------------------------------------------------- toolbar operations

  /** Whether an operation of the toolbar can run now. */
  canRun(op: string): boolean {
    const path = this.element?.path;
    if (!path) return false;
    switch (op) {
      case 'combine-points':
        return canCombine(path, this.selected);
      case 'split-point':
        return canSplit(path, this.selected);
      case 'make-corner':
      case 'make-smooth':
      case 'make-symmetric':
        return this.selected.length > 0;
      case 'delete-point':
        return this.selected.length === 1;
      case 'split-segment':
      case 'straighten-segment':
      case 'make-cubic-bezier':
      case 'make-quadratic-bezier':
        return this.picked !== null;
    }
    return false;
  }

  run(op: string): boolean {
    const e = this.element;
    if (!e || !this.canRun(op)) return false;
    const path = e.path;
    const picked = this.picked;
    switch (op) {
      case 'combine-points': {
        const [a] = this.selected;
        const b = this.selected[1] ?? overlappingEnd(path, a, this.nodes);
        if (!b) {
          this.tell('path-editor/no-overlapping-endpoint');
          return false;
        }
        const r = combineNodes(path, a, b);
        if (!r.ok) {
          this.tell(r.message);
          return false;
        }
        this.selected = [];
        break;
      }
      case 'split-point':
        splitNode(path, this.selected[0]);
        this.selected = [];
        break;
      case 'make-corner':
      case 'make-smooth':
      case 'make-symmetric': {
        const c: Continuity = op === 'make-corner' ? 0 : op === 'make-smooth' ? 1 : 2;
        for (const n of this.selected) setNodeContinuity(path, n, c);
        break;
      }
      case 'delete-point':
        return this.deleteSelected();
      case 'split-segment':
        splitSegmentAt(path, picked!.sub, picked!.seg, picked!.t);
        this.picked = null;
        break;
      default: {
        const kind: SegmentKindName =
          op === 'straighten-segment' ? 'line' : op === 'make-cubic-bezier' ? 'cubic' : 'quadratic';
        changeSegmentKind(path, picked!.sub, picked!.seg, kind);
      }
    }
    this.afterChange(true);
    return true;
  }

  /** Shows why an operation could not run. */
  private tell(key: string): void {
    this.message = key;
    const text =
      key === 'path-editor/no-overlapping-endpoint'
        ? tr(
            'path-editor/no-overlapping-endpoint',
            'No overlapping endpoint found to combine with.',
          )
        : tr(
            'path-editor/close-loop-needs-both-ends',
            'Select the two ends of the same sub-path to close the loop.',
          );
    if (typeof document !== 'undefined') showInfoToast(text);
  }

  /** Deletes the one selected node; the element goes when nothing is left of it. */
  deleteSelected(): boolean {
    const e = this.element;
    const host = this.host;
    if (!e || this.selected.length !== 1) return false;
    const result = deleteNode(e.path, this.selected[0]);
    this.selected = [];
    this.picked = null;
    if (result === 'delete-element') {
      this.deleted = true;
      host?.leaveMode();
      return true;
    }
    this.afterChange(true);
    return true;
  }

  override handleCommand(commandId: string): boolean {
    if (commandId === 'delete') return this.deleteSelected() || this.selected.length > 0;
    return false;
  }

  // ---------------------------------------------------------------- after changes and leaving

  private afterChange(rebuild: boolean, redrawHandles = true): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    e.setPath(e.path);
    this.changed = true;
    const followers = propagateLinkedChanges(host.model, [e], true);
    for (const f of followers) this.followers.set(f.id, f);
    // With nothing else moved only the selection's layer is drawn again, from the element's own object.
    if (rebuild || followers.length > 0) host.refreshScene(true);
    else host.refreshScene(true, true);
    if (rebuild) this.refreshNodes();
    else {
      if (redrawHandles) host.redrawHandles();
      this.drawOverlay();
    }
    this.refreshPanel();
    this.fields?.update();
    host.requestRedraw();
  }

  /** The toolbar and fields live in the mode's own window (the frame has no options panel). */
  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-path-editor', 'Edit path');
  }

  override buildOptionsPanel(): void {
    const target = isPageElement(this.actionPanel) ? this.actionPanel : this.optionsPanel;
    if (!isPageElement(target) || !this.host) return;
    this.panel?.remove();
    const panel = new ModePanel(target, 'path-editor-panel', tr('path-editor/title', 'Path'));
    const ops: [string, string][] = [
      ['combine-points', tr('path-editor/combine-points', 'Combine points')],
      ['split-point', tr('path-editor/split-point', 'Split point')],
      ['make-corner', tr('path-editor/make-corner', 'Corner')],
      ['make-symmetric', tr('path-editor/make-symmetric', 'Symmetric')],
      ['make-smooth', tr('path-editor/make-smooth', 'Smooth')],
      ['delete-point', tr('path-editor/delete-point', 'Delete point')],
      ['split-segment', tr('path-editor/split-segment', 'Split segment')],
      ['straighten-segment', tr('path-editor/straighten-segment', 'Straighten segment')],
      ['make-cubic-bezier', tr('path-editor/make-cubic-bezier', 'Cubic curve')],
      ['make-quadratic-bezier', tr('path-editor/make-quadratic-bezier', 'Quadratic curve')],
    ];
    for (const [op, text] of ops) {
      const b = panel.button(text, () => void this.run(op));
      b.dataset.op = op;
      b.title = text;
    }
    this.panel = panel;
    this.fields?.dispose();
    const e = this.element;
    const heights = this.options.allowHeights ?? true;
    this.fields = e
      ? new ParametricSidePanel(
          panel.root,
          e,
          this,
          null,
          new Map([['material', fillEditor(() => this.element!, heights)]]),
          (name) => heights || name !== 'thickness',
        )
      : null;
    this.refreshPanel();
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.rebuildHandles();
  }

  /** A field of the panel wrote the path: drawn again, linked elements follow, left with a modify. */
  fieldChanged(): void {
    this.afterChange(true);
  }

  /** A family chosen as the variant: the path goes to the editor of its family. */
  variantChanged(): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    if (e.family()) {
      this.changed = true;
      host.reopenEditor();
      return;
    }
    this.afterChange(true);
    queueMicrotask(() => this.fields?.rebuild());
  }

  private refreshPanel(): void {
    const root = this.panel?.root;
    if (!root) return;
    for (const b of Array.from(root.querySelectorAll<HTMLButtonElement>('button[data-op]')))
      b.disabled = !this.canRun(b.dataset.op!);
  }

  override leave(): void {
    const host = this.host;
    const e = this.element;
    this.fields?.dispose();
    this.fields = null;
    this.panel?.remove();
    this.panel = null;
    if (!host) return;
    host.setHandles([]);
    host.hints.clear();
    host.hints.update();
    if (!e || host.model.findElement(e.id) !== e) return;
    if (this.deleted) {
      host.model.deleteElements([e]);
      return;
    }
    if (!this.changed) return;
    e.refreshProviderSlots();
    this.links?.recordAnchors(host.model);
    host.model.modifyElement(e.id, e);
    for (const f of this.followers.values())
      if (host.model.findElement(f.id) === f) host.model.modifyElement(f.id, f);
  }
}
