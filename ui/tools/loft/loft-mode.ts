// The loft editor: the parametric element editor of a loft, with the list
// of its cross-section stations (ordered along the sweep, each typed in
// directly), adding and removing stations, the values of its cross-section
// shape, and side, front and top views of the loft's own frame in which the
// stations are chosen and their handles dragged. The loft shows see-through
// while the editor runs, the chosen station's plane and every station's
// outline drawn over it. Every change is a step of the mode's own history;
// leaving records one modify of the loft.

import type { EditorHost, ViewKind } from '../../editor/edit-mode';
import { CsgNode } from '../../elements/csg-node';
import { Color } from '../../geometry/color';
import { matrix4TransformPoint } from '../../geometry/matrix';
import { Vec3 } from '../../geometry/vec3';
import { RenderMesh, setVertexColor } from '../../scene/render-mesh';
import { RenderGroup, type SceneObject } from '../../scene/scene-object';
import { CROSS_SECTION_PARAMS, PROFILE_VALUE_NAMES, type LoftProfileValue } from '../../structures/cross-section';
import { mapProfilePoint } from '../../structures/loft-builder';
import { canRemoveStation, removeStation, stationOrder, type StationField } from '../../structures/loft-stations';
import { editLoftStation, insertLoftStation, loftSectionFrame, loftSectionOutlines, ParamLoft, removeLoftStation, STATION_KEYS } from '../../structures/loft';
import type { TextureStoreLike } from '../../toolkit/texture-widgets';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { Canvas2dView, Point2, ViewHandle } from '../../editing/canvas-2d-view';
import { isPageElement, ModePanel } from '../../editing/mode-panel';
import { movesInView, orthoViewsSwitch, OrthoViewsWindow, ORTHO_AXES, toView, viewDeltaToFrame, type OrthoAxis } from '../../editing/ortho-views';
import { ParametricElementEditorMode } from '../parametric/parametric-mode';
import { ParametricSidePanel } from '../../editing/parametric-side-panel';
import { displayStateOf } from '../../editing/properties-panel';
import { lengthDisplayFactor } from '../../editing/style-values';

export const LOFT_MODE_ID = 'loft-editor';
const tr = lazyTranslationFunction('app', '');

/** Handles of the front view lie this close to the chosen station's plane. */
export const SECTION_PLANE_TOLERANCE = 0.5;
/** A click this close (device pixels, across) to a station in the side or top view chooses it. */
export const STATION_CLICK_PIXELS = 12;
/** The chosen station's plane reaches this much beyond its section box. */
const PLANE_MARGIN = 0.15;
const PLANE_COLOR = new Color(0.35, 0.62, 1, 0.22);
const SELECTED_OUTLINE = new Color(0.15, 0.55, 1, 1);
const OTHER_OUTLINE = new Color(0.45, 0.5, 0.55, 1);

export interface LoftModeOptions {
  /** Developer mode: the stations' turns can be typed too. */
  developer?: () => boolean;
}

interface FieldSpec {
  field: StationField;
  key: string;
  text: string;
  angle: boolean;
}

function stationFields(): FieldSpec[] {
  return [
    { field: 'x', key: 'station-along', text: tr('loft-editor/station-along', 'Position along the sweep'), angle: false },
    { field: 'halfWidth', key: 'station-half-width', text: tr('loft-editor/station-half-width', 'Half width'), angle: false },
    { field: 'z0', key: 'station-floor', text: tr('loft-editor/station-floor', 'Floor height'), angle: false },
    { field: 'z1', key: 'station-roof', text: tr('loft-editor/station-roof', 'Roof height'), angle: false },
    { field: 'tilt', key: 'station-tilt', text: tr('loft-editor/station-tilt', 'Tilt'), angle: true },
    { field: 'yaw', key: 'station-yaw', text: tr('loft-editor/station-yaw', 'Yaw'), angle: true },
    { field: 'twist', key: 'station-twist', text: tr('loft-editor/station-twist', 'Twist'), angle: true },
  ];
}

function profileValueText(name: LoftProfileValue): string {
  switch (name) {
    case 'bottomWidth':
      return tr('ParamLoft/profileShape.bottomWidth', 'Bottom width');
    case 'lowShoulder':
      return tr('ParamLoft/profileShape.lowShoulder', 'Low shoulder');
    case 'highShoulder':
      return tr('ParamLoft/profileShape.highShoulder', 'High shoulder');
    case 'topWidth':
      return tr('ParamLoft/profileShape.topWidth', 'Top width');
    case 'bottomRound':
      return tr('ParamLoft/profileShape.bottomRound', 'Bottom rounding');
    case 'topRound':
      return tr('ParamLoft/profileShape.topRound', 'Top rounding');
    case 'segments':
      return tr('ParamLoft/profileShape.segments', 'Curve segments');
  }
}

/** The editor sits inside a solid-operation group the user has entered. */
function insideSolidGroup(host: EditorHost): boolean {
  for (let g = host.enteredGroup; g; g = g.parent instanceof CsgNode ? g.parent : null) if (g instanceof CsgNode) return true;
  return false;
}

export class LoftEditorMode extends ParametricElementEditorMode {
  ortho: OrthoViewsWindow | null = null;
  private stationsPanel: LoftStationsPanel | null = null;
  /** The ortho handle being dragged: where it began in the loft's frame and in the view. */
  private orthoDrag: { index: number; local: Vec3; at: Point2 } | null = null;

  constructor(private readonly options: LoftModeOptions = {}) {
    super();
    this.modeId = LOFT_MODE_ID;
  }

  override panelTitle(): string {
    return tr('mode-selector/mode-loft-editor', 'Edit body');
  }

  /** The edited loft (the panels are built while the mode attaches, before anything else here runs). */
  get loft(): ParamLoft | null {
    return this.element instanceof ParamLoft ? this.element : null;
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    const [e] = host.selectedElements();
    // The profile's handles go to the chosen station, the first when none is.
    if (e instanceof ParamLoft && !(e.selectedStation >= 0 && e.selectedStation < e.stations().length)) e.selectedStation = 0;
    super.attach(host, viewKind);
    if (this.finished) return;
    const loft = this.loft;
    if (!loft) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    if (!insideSolidGroup(host)) loft.setEditing(true);
    host.refreshScene(true);
  }

  developer(): boolean {
    return this.options.developer?.() ?? false;
  }

  /** The parametric fields without the stations (the list edits them), and the stations list below. */
  override buildOptionsPanel(): void {
    this.panel?.dispose();
    this.panel = null;
    this.stationsPanel?.remove();
    this.stationsPanel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    const e = this.element;
    if (!target || !(e instanceof ParamLoft) || this.finished) return;
    const textures = (e.context?.data.textureManager ?? null) as TextureStoreLike | null;
    this.stationsPanel = new LoftStationsPanel(this, e, target);
    this.panel = new ParametricSidePanel(target, e, this, textures, null, (name) => name !== 'stations');
  }

  /** Lengths as the panel shows them: times this factor. */
  lengthFactor(): number {
    const loft = this.loft;
    return loft ? lengthDisplayFactor(STATION_KEYS[0]!, displayStateOf(loft)) : 1;
  }

  // ---------------------------------------------------------------- stations

  selectStation(index: number): void {
    const loft = this.loft;
    if (!loft || index < 0 || index >= loft.stations().length || index === loft.selectedStation) return;
    loft.selectedStation = index;
    this.rebuildOverlay();
    this.host?.refreshScene(true);
    this.stationsPanel?.markSelected();
    this.refreshOrtho();
  }

  /** One field of one station, as typed (lengths divided by the display factor): one step of the history. */
  typeStationValue(index: number, field: StationField, shown: number): void {
    const loft = this.loft;
    if (!loft || !Number.isFinite(shown)) return;
    const angle = field === 'tilt' || field === 'yaw' || field === 'twist';
    const value = angle ? shown : shown / (this.lengthFactor() || 1);
    loft.selectedStation = index;
    editLoftStation(loft, index, { [field]: value });
    this.parameterEdited();
    this.stationsChanged(false);
  }

  /** A copy of the chosen station halfway to the next one (500 beyond the last), chosen. */
  addStation(): void {
    const loft = this.loft;
    if (!loft) return;
    const index = insertLoftStation(loft, Math.max(0, loft.selectedStation));
    if (index < 0) return;
    loft.selectedStation = index;
    this.parameterEdited();
    this.stationsChanged(true);
  }

  /** Removes the chosen station while more than two remain; the one before it along the sweep is chosen. */
  removeStation(): void {
    const loft = this.loft;
    if (!loft) return;
    const stations = loft.stations();
    const index = loft.selectedStation;
    if (!canRemoveStation(stations) || !stations[index]) return;
    const next = removeStation(stations, index).index;
    removeLoftStation(loft, index);
    loft.selectedStation = next;
    this.parameterEdited();
    this.stationsChanged(true);
  }

  /** One value of the cross-section shape: one step of the history. */
  typeProfileValue(name: LoftProfileValue, value: number): void {
    const loft = this.loft;
    if (!loft || !Number.isFinite(value)) return;
    loft.setFamilyValue(name, value);
    this.parameterEdited();
    this.stationsChanged(false);
  }

  /** After stations changed: a changed count builds the whole mode again, otherwise the list and views follow. */
  private stationsChanged(countChanged: boolean): void {
    if (countChanged) {
      this.rebuildOverlay();
      this.buildOptionsPanel();
    } else this.stationsPanel?.refresh();
    this.host?.refreshScene(true);
    this.refreshOrtho();
  }

  /** The chosen station stays one that exists. */
  private clampSelection(): void {
    const loft = this.loft;
    if (!loft) return;
    const n = loft.stations().length;
    if (loft.selectedStation >= n) loft.selectedStation = n - 1;
  }

  protected override afterChange(handles = true): void {
    super.afterChange(handles);
    this.stationsPanel?.refresh();
    this.refreshOrtho();
  }

  protected override afterRestore(): void {
    this.clampSelection();
    super.afterRestore();
    this.stationsPanel?.refresh();
    this.refreshOrtho();
  }

  override undo(): boolean {
    const count = this.loft?.stations().length;
    const done = super.undo();
    if (done && this.loft && this.loft.stations().length !== count) this.buildOptionsPanel();
    return done;
  }

  override redo(): boolean {
    const count = this.loft?.stations().length;
    const done = super.redo();
    if (done && this.loft && this.loft.stations().length !== count) this.buildOptionsPanel();
    return done;
  }

  override variantChanged(): void {
    super.variantChanged();
    queueMicrotask(() => {
      this.clampSelection();
      this.stationsPanel?.refresh();
      this.refreshOrtho();
    });
  }

  // ---------------------------------------------------------------- the scene overlay

  /** The chosen station's plane, translucent from both sides, and every station's outline. */
  override overlayObjects(): SceneObject[] {
    const loft = this.loft;
    if (!loft || this.finished) return [];
    const world = loft.buildTransform();
    const toWorld = (p: Vec3) => matrix4TransformPoint(world, p);
    const group = new RenderGroup();
    const frame = loftSectionFrame(loft);
    if (frame) {
      const plane = new RenderMesh(0);
      plane.transparent = true;
      const s = 1 + PLANE_MARGIN;
      const q = [
        [-s, 0.5 - s / 2],
        [s, 0.5 - s / 2],
        [s, 0.5 + s / 2],
        [-s, 0.5 + s / 2],
      ].map(([u, v]) => toWorld(frame.toLoft({ x: u!, y: v! })));
      for (const [a, b, c] of [
        [0, 1, 2],
        [0, 2, 3],
        [0, 2, 1],
        [0, 3, 2],
      ])
        plane.addTriangleAt(q[a!]!, q[b!]!, q[c!]!, PLANE_COLOR);
      group.add(plane);
    }
    const lines = new RenderMesh(1);
    const outlines = loftSectionOutlines(loft);
    loft.stations().forEach((st, i) => {
      const colour = i === loft.selectedStation ? SELECTED_OUTLINE : OTHER_OUTLINE;
      for (const loop of outlines) {
        const idx = loop.map((p) => {
          const v = lines.addVertex(toWorld(mapProfilePoint(st, p.x, p.y)));
          setVertexColor(lines, v, colour);
          return v;
        });
        lines.addPolyline(idx, true);
      }
    });
    if (lines.vertexCount) group.add(lines);
    return [group];
  }

  // ---------------------------------------------------------------- ortho views

  setOrthoViews(on: boolean): void {
    if (!on) {
      this.ortho?.close();
      this.ortho = null;
      this.stationsPanel?.refresh();
      return;
    }
    if (this.ortho?.isOpen || !this.loft) return;
    const loft = this.loft;
    const w = new OrthoViewsWindow({
      id: 'loftOrthoViews',
      onClose: () => {
        this.ortho = null;
        this.stationsPanel?.refresh();
      },
      display: () => ({ factor: this.lengthFactor(), modelScale: displayStateOf(loft).modelScaleLengths }),
    });
    w.drawContent = (axis, ctx, view) => this.drawOrtho(axis, ctx, view);
    w.onClick = (axis, plan) => this.orthoClick(axis, plan);
    w.onDragEnd = () => this.endOrthoDrag();
    this.ortho = w;
    w.open(isPageElement(this.actionPanel) ? this.actionPanel.ownerDocument : document);
    const box = loft.localMesh().bounds();
    if (!box.isEmpty) w.frame(box);
    this.refreshOrtho();
    this.stationsPanel?.refresh();
  }

  /** The station whose line in the side or top view lies within reach of a click across. */
  stationAt(axis: OrthoAxis, plan: Point2, view: Canvas2dView | null): number {
    const loft = this.loft;
    if (!loft || axis === 'front') return -1;
    const reach = view ? STATION_CLICK_PIXELS / (view.view.zoom || 1) : STATION_CLICK_PIXELS;
    let best = -1;
    let bestD = reach;
    loft.stations().forEach((s, i) => {
      const d = Math.abs(toView(axis, mapProfilePoint(s, 0, 0.5)).x - plan.x);
      if (d <= bestD) {
        best = i;
        bestD = d;
      }
    });
    return best;
  }

  private orthoClick(axis: OrthoAxis, plan: Point2): boolean {
    const i = this.stationAt(axis, plan, this.ortho?.views.get(axis) ?? null);
    if (i < 0) return false;
    this.selectStation(i);
    return true;
  }

  /** The loft's handles each view can move, the front view only those in the chosen station's plane. */
  orthoHandles(axis: OrthoAxis): ViewHandle[] {
    const loft = this.loft;
    if (!loft) return [];
    const set = loft.handles();
    const inverse = set.world.inverse();
    const frame = loftSectionFrame(loft);
    const unit = { x: new Vec3(1, 0, 0), y: new Vec3(0, 1, 0), z: new Vec3(0, 0, 1) };
    const out: ViewHandle[] = [];
    // The stations' own handles last: where a profile handle falls on one of them, the station's wins the press.
    const isStation = (i: number) => typeof (set.list[i]?.extra as { station?: unknown } | undefined)?.station === 'number';
    const order = set.list.map((_d, i) => i).sort((a, b) => Number(isStation(a)) - Number(isStation(b)));
    order.forEach((i) => {
      const info = set.info(i);
      const local = matrix4TransformPoint(inverse, info.position);
      const axes = info.axes.map((a) => ({ local: unit[a], view: unit[a] }));
      if (!movesInView(axis, axes)) return;
      if (axis === 'front') {
        if (!frame) return;
        const d = (local.x - frame.point.x) * frame.normal.x + (local.y - frame.point.y) * frame.normal.y + (local.z - frame.point.z) * frame.normal.z;
        if (Math.abs(d) > SECTION_PLANE_TOLERANCE) return;
      }
      const at = toView(axis, local);
      out.push({
        position: at,
        shape: info.size ? 'square' : 'round',
        onPress: () => {
          this.orthoDrag = { index: i, local, at };
        },
        onDrag: (point) => {
          const drag = this.orthoDrag;
          if (!drag || drag.index !== i) return;
          const d = viewDeltaToFrame(axis, { x: point.x - drag.at.x, y: point.y - drag.at.y }, axes);
          this.beginEdit();
          const now = loft.handles();
          now.applyDrag(i, matrix4TransformPoint(now.world, new Vec3(drag.local.x + d.x, drag.local.y + d.y, drag.local.z + d.z)));
          this.afterChange();
        },
      });
    });
    return out;
  }

  /** A drag in a view ended: the edit it began ends. */
  endOrthoDrag(): void {
    if (!this.orthoDrag) return;
    this.orthoDrag = null;
    this.endEdit();
    this.panel?.update();
    this.refreshOrtho();
  }

  private refreshOrtho(): void {
    const w = this.ortho;
    if (!w?.isOpen) return;
    // Handles keep their places while one of them is dragged.
    if (!this.orthoDrag) for (const axis of ORTHO_AXES) w.setHandles(axis, this.orthoHandles(axis));
    w.redraw();
  }

  private drawOrtho(axis: OrthoAxis, ctx: CanvasRenderingContext2D, view: Canvas2dView): void {
    const loft = this.loft;
    if (!loft) return;
    const colors = view.colors();
    const line = (pts: Point2[], closed: boolean) => {
      if (pts.length < 2) return;
      ctx.beginPath();
      pts.forEach((p, k) => {
        const c = view.toCanvas(p);
        if (k === 0) ctx.moveTo(c.x, c.y);
        else ctx.lineTo(c.x, c.y);
      });
      if (closed) ctx.closePath();
      ctx.stroke();
    };
    ctx.lineWidth = 1.5 * view.pixelRatio;
    if (axis === 'front') {
      const frame = loftSectionFrame(loft);
      if (!frame) return;
      ctx.strokeStyle = colors.selected;
      for (const loop of loftSectionOutlines(loft)) line(loop.map((p) => toView(axis, frame.toLoft(p))), true);
      return;
    }
    // The hull: each station's box seen from the side or from above, its upper points out and its lower points back.
    const stations = loft.stations();
    const order = stationOrder(stations);
    const extremes = order.map((i) => {
      const pts = [
        [-1, 0],
        [1, 0],
        [1, 1],
        [-1, 1],
      ].map(([u, v]) => toView(axis, mapProfilePoint(stations[i]!, u!, v!)));
      const up = pts.reduce((a, b) => (b.y > a.y ? b : a));
      const down = pts.reduce((a, b) => (b.y < a.y ? b : a));
      return { index: i, up, down };
    });
    ctx.strokeStyle = colors.foreground;
    line([...extremes.map((e) => e.up), ...extremes.map((e) => e.down).reverse()], true);
    for (const e of extremes) {
      const chosen = e.index === loft.selectedStation;
      ctx.strokeStyle = chosen ? colors.selected : colors.disabled;
      ctx.lineWidth = (chosen ? 2.2 : 1) * view.pixelRatio;
      line([e.down, e.up], false);
    }
  }

  override leave(): void {
    this.ortho?.close();
    this.ortho = null;
    this.stationsPanel?.remove();
    this.stationsPanel = null;
    this.loft?.setEditing(false);
    super.leave();
    this.host?.refreshScene();
  }
}

class LoftStationsPanel {
  private readonly ui: ModePanel;
  private readonly list: HTMLElement;
  private readonly angleCaption: HTMLElement;
  private readonly removeButton: HTMLButtonElement;
  private readonly orthoSwitch: HTMLInputElement;
  private readonly shape: HTMLElement;
  private readonly shapeInputs = new Map<LoftProfileValue, HTMLInputElement>();
  private rows: { index: number; row: HTMLElement; inputs: Map<StationField, HTMLInputElement> }[] = [];

  constructor(
    private readonly mode: LoftEditorMode,
    private readonly loft: ParamLoft,
    host: HTMLElement,
  ) {
    const doc = host.ownerDocument;
    const title = tr('loft-editor/cross-sections-title', 'Cross-sections');
    const ui = (this.ui = new ModePanel(host, 'loft-stations-panel', title));
    const titleRow = ui.row();
    titleRow.className = 'editing-row loft-stations-title';
    titleRow.setAttribute('role', 'heading');
    titleRow.setAttribute('aria-level', '3');
    titleRow.style.fontWeight = 'bold';
    titleRow.textContent = title;
    const heading = ui.row();
    heading.className = 'editing-row loft-stations-caption';
    heading.textContent = tr('loft-editor/station-columns', 'along · half width · floor · roof');
    this.angleCaption = ui.row();
    this.angleCaption.className = 'editing-row loft-stations-caption';
    this.angleCaption.textContent = tr('loft-editor/station-angle-columns', 'tilt · yaw · twist');
    this.list = ui.row();
    this.list.className = 'loft-stations';
    this.list.setAttribute('role', 'group');
    this.list.setAttribute('aria-label', title);
    const buttons = ui.row();
    const add = ui.button(tr('loft-editor/add-cross-section', 'Add cross-section'), () => mode.addStation());
    this.removeButton = ui.button(tr('loft-editor/remove', 'Remove'), () => mode.removeStation());
    buttons.append(add, this.removeButton);
    this.orthoSwitch = orthoViewsSwitch(ui.row(), (on) => mode.setOrthoViews(on));
    // The values of the cross-section shape, while the profile follows them.
    this.shape = doc.createElement('fieldset');
    this.shape.className = 'editing-triple loft-shape-values';
    const legend = doc.createElement('legend');
    legend.className = 'editing-caption';
    legend.textContent = tr('loft-editor/section-shape-title', 'Cross-section shape');
    this.shape.appendChild(legend);
    for (const name of PROFILE_VALUE_NAMES) {
      const def = CROSS_SECTION_PARAMS.find((d) => d.name === name)!;
      const field = ui.number(profileValueText(name), (v) => mode.typeProfileValue(name, v), { parent: this.shape, step: def.step, min: def.min, max: def.max });
      this.shapeInputs.set(name, field.input);
    }
    ui.root.appendChild(this.shape);
    this.build();
  }

  /** One row per station, ordered along the sweep and numbered from 1. */
  private build(): void {
    const doc = this.list.ownerDocument;
    this.list.textContent = '';
    this.rows = [];
    const stations = this.loft.stations();
    const fields = stationFields().filter((f) => !f.angle || this.mode.developer());
    stationOrder(stations).forEach((index, k) => {
      const row = doc.createElement('div');
      row.className = 'loft-station';
      row.dataset.station = String(index);
      row.setAttribute('role', 'group');
      row.setAttribute('aria-label', tr('loft-editor/cross-sections-title', 'Cross-sections') + ' ' + (k + 1));
      row.style.cssText = 'display:flex;gap:4px;align-items:center';
      const number = doc.createElement('span');
      number.className = 'loft-station-number';
      number.textContent = String(k + 1);
      number.style.minWidth = '1.5em';
      row.appendChild(number);
      const inputs = new Map<StationField, HTMLInputElement>();
      for (const f of fields) {
        const input = doc.createElement('input');
        input.type = 'number';
        input.className = 'editing-input loft-station-' + f.key.replace(/^station-/, '');
        input.dataset.field = f.field;
        input.step = 'any';
        input.style.width = '6.5em';
        input.setAttribute('aria-label', f.text + ' ' + (k + 1));
        input.title = f.text;
        if (f.angle) {
          const limit = f.field === 'twist' ? 720 : 80;
          input.min = String(-limit);
          input.max = String(limit);
        }
        input.addEventListener('change', () => {
          const v = Number(input.value);
          if (input.value.trim() !== '' && Number.isFinite(v)) this.mode.typeStationValue(index, f.field, v);
        });
        inputs.set(f.field, input);
        row.appendChild(input);
      }
      row.addEventListener('focusin', () => this.mode.selectStation(index));
      row.addEventListener('pointerdown', () => this.mode.selectStation(index));
      this.list.appendChild(row);
      this.rows.push({ index, row, inputs });
    });
    this.refresh();
  }

  /** The values shown again, the chosen row marked and the buttons enabled as they apply. */
  refresh(): void {
    const stations = this.loft.stations();
    if (stations.length !== this.rows.length) {
      this.build();
      return;
    }
    const factor = this.mode.lengthFactor();
    const round = (v: number) => String(Math.round(v * 1000) / 1000 + 0);
    for (const { index, inputs } of this.rows) {
      const s = stations[index];
      if (!s) continue;
      for (const [field, input] of inputs) {
        const angle = field === 'tilt' || field === 'yaw' || field === 'twist';
        const text = round(angle ? s[field] : s[field] * factor);
        // A field being typed into keeps its text.
        if (input.ownerDocument.activeElement !== input || input.value === '') input.value = text;
      }
    }
    this.angleCaption.hidden = !this.mode.developer();
    this.removeButton.disabled = !canRemoveStation(stations);
    this.orthoSwitch.checked = !!this.mode.ortho?.isOpen;
    this.shape.hidden = !this.loft.isFamilyProfile();
    const values = this.loft.familyValues();
    for (const [name, input] of this.shapeInputs) if (input.ownerDocument.activeElement !== input) input.value = round(values[name]);
    this.markSelected();
  }

  markSelected(): void {
    for (const { index, row } of this.rows) {
      const chosen = index === this.loft.selectedStation;
      row.classList.toggle('selected', chosen);
      row.setAttribute('aria-current', String(chosen));
    }
  }

  remove(): void {
    this.ui.remove();
  }
}

/** The loft editor of a loft element. */
export function loftModeFor(element: unknown, options: LoftModeOptions = {}): LoftEditorMode | null {
  return element instanceof ParamLoft ? new LoftEditorMode(options) : null;
}
