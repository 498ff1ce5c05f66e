// The editor of a polygon (a baseboard outline among others): a handle per
// corner that selects and drags it, a handle in the middle of every edge
// that inserts a corner there and drags it on, delete of the selected corner
// while more than two remain, and the close, fill and height switches (a
// height above 0 makes it a table top). Leaving after a change records one
// modify.

import { PlacedElement, worldTransform } from '../../document/element';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { handleShape } from '../../editor/handles/handle-shapes';
import { poseFromMatrix } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { Polygon } from '../../track/segments';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { isPageElement, ModePanel, type NumberField } from '../../editing/mode-panel';
import { heightHandle } from '../shape-family/shape-family-mode';

const tr = lazyTranslationFunction('app', '');

export const POLYGON_EDITOR_ID = 'polygon-editor';

/** The midpoint of every edge (the closing one too when closed), with the index a corner inserted there takes. */
export function edgeMidpoints(
  points: readonly Vec3[],
  closed: boolean,
): { index: number; point: Vec3 }[] {
  const out: { index: number; point: Vec3 }[] = [];
  const n = points.length;
  const edges = closed && n > 2 ? n : n - 1;
  for (let i = 0; i < edges; i++) {
    const a = points[i];
    const b = points[(i + 1) % n];
    out.push({ index: i + 1, point: new Vec3((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2) });
  }
  return out;
}

export class PolygonEditorMode extends EditMode {
  polygon: Polygon | null = null;
  selectedVertex: number | null = null;
  changed = false;
  private readonly followers = new Map<string, PlacedElement>();
  private panel: {
    ui: ModePanel;
    height: NumberField;
    close: HTMLInputElement;
    fill: HTMLInputElement;
  } | null = null;

  constructor() {
    super();
    this.modeId = POLYGON_EDITOR_ID;
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof Polygon) || host.model.findElement(e.id) !== e) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    this.polygon = e;
    this.changed = false;
    this.selectedVertex = null;
    this.followers.clear();
    this.rebuildHandles();
    this.buildOptionsPanel();
  }

  rebuildHandles(): void {
    const host = this.host;
    const poly = this.polygon;
    if (!host || !poly || this.finished) return;
    const pose = poseFromMatrix(worldTransform(poly, true));
    const handles: HandleBase[] = [];
    poly.points.forEach((q, i) => {
      const h = new PointHandle(pose, true, { shape: handleShape(1) });
      h.position = new Vec2(q.x, q.y);
      h.setSelected(this.selectedVertex === i);
      h.onPress = () => {
        this.selectedVertex = i;
        this.rebuildHandles();
        return true;
      };
      h.onMove = (local) => {
        this.moveVertex(i, local);
        return null;
      };
      h.onRelease = () => this.rebuildHandles();
      handles.push(h);
    });
    for (const m of edgeMidpoints(poly.points, poly.closed)) {
      const h = new PointHandle(pose, true, { shape: handleShape(2) });
      h.position = new Vec2(m.point.x, m.point.y);
      h.cursor = 'copy';
      h.onPress = () => {
        this.insertVertex(m.index, new Vec2(m.point.x, m.point.y));
        return true;
      };
      // The press made a corner here: the drag moves it.
      h.onMove = (local) => {
        this.moveVertex(m.index, local);
        return null;
      };
      h.onRelease = () => this.rebuildHandles();
      handles.push(h);
    }
    // In 3D the height is dragged up from the middle of the longest edge.
    if (this.viewKind === '3d') {
      const outline = poly.points.map((q) => new Vec2(q.x, q.y));
      if (poly.closed && outline.length > 2) outline.push(outline[0]!);
      const h = heightHandle(worldTransform(poly, true), [outline], poly.height, {
        set: (height) => this.setHeight(height, false),
        released: () => this.rebuildHandles(),
      });
      if (h) handles.push(h);
    }
    host.setHandles(handles);
    host.redrawHandles();
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.rebuildHandles();
  }

  moveVertex(i: number, local: Vec2): void {
    const poly = this.polygon;
    if (!poly || !poly.points[i]) return;
    const z = poly.points[i].z;
    poly.points[i] = new Vec3(local.x, local.y, z);
    this.afterChange(false);
  }

  insertVertex(index: number, local: Vec2): void {
    const poly = this.polygon;
    if (!poly) return;
    poly.points.splice(index, 0, new Vec3(local.x, local.y, 0));
    this.selectedVertex = index;
    this.afterChange(false);
  }

  /** Removes the selected corner while more than two remain. */
  deleteSelected(): boolean {
    const poly = this.polygon;
    if (!poly || this.selectedVertex === null || poly.points.length <= 2) return false;
    poly.points.splice(this.selectedVertex, 1);
    this.selectedVertex = null;
    this.afterChange(true);
    return true;
  }

  override handleCommand(commandId: string): boolean {
    if (commandId === 'delete') return this.deleteSelected() || this.selectedVertex !== null;
    return false;
  }

  setClosed(flag: boolean): void {
    if (!this.polygon || this.polygon.closed === flag) return;
    this.polygon.closed = flag;
    this.afterChange(true);
  }

  setFilled(flag: boolean): void {
    if (!this.polygon || this.polygon.filled === flag) return;
    this.polygon.filled = flag;
    this.afterChange(true);
  }

  /** The height (never below 0); above 0 the polygon also becomes a table top. A drag of the height handle keeps the handles. */
  setHeight(height: number, rebuild = true): void {
    const poly = this.polygon;
    if (!poly || !Number.isFinite(height)) return;
    const h = Math.max(0, height);
    if (poly.height === h && (h <= 0 || poly.table)) return;
    poly.height = h;
    if (h > 0) poly.table = true;
    this.afterChange(rebuild);
  }

  private afterChange(rebuild: boolean): void {
    const poly = this.polygon;
    const host = this.host;
    if (!poly || !host) return;
    poly.markDirty();
    this.changed = true;
    for (const f of propagateLinkedChanges(host.model, [poly], true)) this.followers.set(f.id, f);
    host.refreshScene(true);
    if (rebuild) this.rebuildHandles();
    else host.redrawHandles();
    this.refreshPanel();
    host.requestRedraw();
  }

  /** The toolbar and fields live in the mode's own window (the frame has no options panel). */
  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-polygon-editor', 'Edit polygon');
  }

  override buildOptionsPanel(): void {
    const target = isPageElement(this.actionPanel) ? this.actionPanel : this.optionsPanel;
    if (!isPageElement(target) || !this.polygon) return;
    this.panel?.ui.remove();
    const ui = new ModePanel(target, 'polygon-editor-panel', tr('polygon-editor/title', 'Polygon'));
    const toggle = (key: string, text: string, set: (v: boolean) => void): HTMLInputElement => {
      const label = target.ownerDocument.createElement('label');
      label.className = 'editing-field';
      const box = target.ownerDocument.createElement('input');
      box.type = 'checkbox';
      box.dataset.key = key;
      box.addEventListener('change', () => set(box.checked));
      label.append(box, text);
      ui.row().appendChild(label);
      return box;
    };
    const close = toggle('close', tr('polygon-editor/close', 'Close'), (v) => this.setClosed(v));
    const fill = toggle('fill', tr('polygon-editor/fill', 'Fill'), (v) => this.setFilled(v));
    const height = ui.number(tr('polygon-editor/height', 'Height'), (v) => this.setHeight(v), {
      min: 0,
      step: 1,
    });
    this.panel = { ui, height, close, fill };
    this.refreshPanel();
  }

  private refreshPanel(): void {
    const p = this.panel;
    const poly = this.polygon;
    if (!p || !poly) return;
    p.close.checked = poly.closed;
    p.fill.checked = poly.filled;
    p.height.set(poly.height);
  }

  override leave(): void {
    const host = this.host;
    const poly = this.polygon;
    this.panel?.ui.remove();
    this.panel = null;
    if (!host) return;
    host.setHandles([]);
    if (!poly || !this.changed || host.model.findElement(poly.id) !== poly) return;
    poly.refreshProviderSlots();
    host.model.modifyElement(poly.id, poly);
    for (const f of this.followers.values())
      if (host.model.findElement(f.id) === f) host.model.modifyElement(f.id, f);
  }
}
