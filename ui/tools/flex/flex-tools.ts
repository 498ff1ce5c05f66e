// Flex track: the flex editors (a Bezier piece bent by its control points and
// end directions, a straight flex piece lengthened or shortened along its
// axis) and the plan's context-menu entries of flex track.

import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { handleShape } from '../../editor/handles/handle-shapes';
import type { Element, PlacedElement } from '../../document/element';
import type { LinkPair } from '../../document/links';
import { inChangeGroup, unlinkElements, type Model } from '../../document/model';
import type { ContextMenuEntry } from '../../document/plan-elements';
import { Pose } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { askNumbers } from '../../editing/number-dialog';
import { showDialog } from '../../toolkit/dialogs';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { replaceFlexGeometry, type FlexShape } from '../../track/flex';
import {
  BezierFlexEdit,
  bezierWorldPoints,
  flexFromBezier,
  flexFromStraight,
  isBezierFlex,
  isStraightFlex,
  nearestSnapTarget,
  StraightFlexEdit,
  straightWorldEnds,
  type FlexSnapTarget,
} from '../../track/flex-editing';
import { connectMatchingConnectors, openConnectors, RefExt } from '../../track/placed';
import { CSeg, LSeg } from '../../track/segments';
import type { EditorKit } from '../../editor/kit';
import type { ToolServices } from '../services';

const trFlex = lazyTranslationFunction('app', 'flex-element-editor');
const trApp = lazyTranslationFunction('app', '');

export const FLEX_EDITOR = 'flex-editor';
export const FLEX_STRAIGHT_EDITOR = 'flex-straight-editor';

const flatPlane = (z: number): Pose => new Pose(new Vec3(0, 0, z), new Vec3(1, 0, 0), new Vec3(0, 0, 1));

/** What both flex editors share: the piece, its snap targets and the replacement on leaving. */
abstract class FlexEditorBase extends EditMode {
  original: RefExt | null = null;
  changed = false;

  constructor(private readonly snapDistance: () => number) {
    super();
  }

  protected abstract accepts(e: RefExt): boolean;
  protected abstract begin(e: RefExt): void;
  protected abstract handles(): HandleBase[];
  /** The piece as the handles leave it (not in the model). */
  protected abstract result(): RefExt;
  /** The connectors at ends that were moved. */
  protected abstract movedConnectors(): string[];

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof RefExt) || host.model.findElement(e.id) !== e || !this.accepts(e)) {
      this.finished = true;
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.original = e;
    this.changed = false;
    this.begin(e);
    host.setHandles(this.handles());
    host.redrawHandles();
  }

  /** The open ends of the other pieces, with their outward directions. */
  private targets: FlexSnapTarget[] | null = null;
  protected snapTarget(point: Vec3): FlexSnapTarget | null {
    const host = this.host;
    const self = this.original;
    if (!host || !self) return null;
    this.targets ??= openConnectors(host.model.allElements().filter((x): x is RefExt => x instanceof RefExt && x.id !== self.id)).map((c) => ({
      position: c.pose.position,
      dir: c.pose.dir,
    }));
    const screen = (a: Vec3, b: Vec3): number | null => {
      const p = host.toScreen(a);
      const q = host.toScreen(b);
      return p && q ? Math.hypot(p.x - q.x, p.y - q.y) : null;
    };
    return nearestSnapTarget(point, this.targets, screen, this.snapDistance());
  }

  /** Shows the bent piece in place of the original while the handles move (recorded only on leaving). */
  protected shapeChanged(): void {
    const host = this.host;
    const self = this.original;
    if (!host || !self) return;
    this.changed = true;
    host.model.replaceElement(self.id, this.result());
    host.refreshScene(true);
    host.redrawHandles();
    host.requestRedraw();
  }

  override leave(): void {
    const host = this.host;
    const self = this.original;
    if (!host || !self) return;
    host.setHandles([]);
    if (!this.changed) return;
    const model = host.model;
    const moved = new Set(this.movedConnectors());
    // The original back in place so that the recorded steps start from it.
    model.replaceElement(self.id, self);
    const cut: LinkPair[] = [];
    for (const c of moved) {
      const other = self.neighbourAt(c);
      if (other) cut.push({ a: { eid: self.id, lid: c }, b: { eid: other.element.id, lid: other.connector } });
    }
    if (cut.length) unlinkElements(model, cut);
    const now = model.findElement(self.id);
    const next = now instanceof RefExt ? this.resultFrom(now) : this.result();
    model.modifyElement(self.id, next);
    const placed = model.findElement(self.id) as RefExt;
    // The scene may still hold what was built for the last shape shown while dragging (another instance).
    placed.markDirty();
    connectMatchingConnectors(model, [placed]);
    host.selectElements([model.findElement(self.id) as PlacedElement], true);
    host.refreshScene();
  }

  /** The result with the connections of the element as it is now. */
  private resultFrom(now: RefExt): RefExt {
    const r = this.result();
    r.connections = new Map(now.connections);
    return r;
  }
}

/** The Bezier editor: a handle per control point and a direction handle beyond each end. */
export class FlexEditor extends FlexEditorBase {
  edit: BezierFlexEdit | null = null;
  private readonly grips = new Map<string, PointHandle>();

  constructor(snapDistance: () => number) {
    super(snapDistance);
    this.modeId = FLEX_EDITOR;
  }
  /** Also the mode chooser's label of this editor. */
  override panelTitle(): string {
    return trApp('mode-selector/mode-flex-editor', 'Bend flex track');
  }
  protected accepts(e: RefExt): boolean {
    return isBezierFlex(e);
  }
  protected begin(e: RefExt): void {
    this.edit = new BezierFlexEdit(bezierWorldPoints(e)!);
  }

  private place(): void {
    const edit = this.edit!;
    edit.points.forEach((p, i) => this.grips.get('p' + i)?.setPosition(p));
    this.grips.get('d0')?.setPosition(edit.directionHandle(0));
    this.grips.get('d3')?.setPosition(edit.directionHandle(3));
  }

  protected handles(): HandleBase[] {
    const edit = this.edit!;
    this.grips.clear();
    const make = (key: string, at: Vec3, flags: number, move: (world: Vec3) => void): PointHandle => {
      const h = new PointHandle(flatPlane(at.z), false, { shape: handleShape(flags) });
      h.position = new Vec2(at.x, at.y);
      h.onMove = (_local, world) => {
        move(world);
        this.place();
        this.shapeChanged();
        return this.grips.get(key)!.worldPosition();
      };
      this.grips.set(key, h);
      return h;
    };
    const out: HandleBase[] = [];
    for (const end of [0, 3] as const)
      out.push(
        make('p' + end, edit.points[end], 1, (w) => {
          const target = this.snapTarget(w);
          edit.moveEnd(end, w, target);
        }),
      );
    for (const inner of [1, 2] as const) out.push(make('p' + inner, edit.points[inner], 2, (w) => edit.moveInner(inner, w)));
    for (const end of [0, 3] as const) out.push(make('d' + end, edit.directionHandle(end), 2, (w) => edit.turnEnd(end, w)));
    // The handles sit where the edit put them, not where they were pressed.
    for (const h of out) (h as PointHandle).position = new Vec2((h as PointHandle).position.x, (h as PointHandle).position.y);
    return out;
  }

  protected result(): RefExt {
    return flexFromBezier(this.original!, this.edit!.points);
  }
  protected movedConnectors(): string[] {
    const moved = this.edit?.movedEnds ?? new Set();
    return [...moved].map((end) => (end === 0 ? 'c0' : 'c1'));
  }
}

/** The straight editor: a handle at each end of the axis. */
export class FlexStraightEditor extends FlexEditorBase {
  edit: StraightFlexEdit | null = null;

  constructor(snapDistance: () => number) {
    super(snapDistance);
    this.modeId = FLEX_STRAIGHT_EDITOR;
  }
  /** Also the mode chooser's label of this editor. */
  override panelTitle(): string {
    return trApp('mode-selector/mode-flex-straight-editor', 'Stretch flex track');
  }
  protected accepts(e: RefExt): boolean {
    return isStraightFlex(e);
  }
  protected begin(e: RefExt): void {
    const [a, b] = straightWorldEnds(e)!;
    this.edit = new StraightFlexEdit(a, b);
  }
  protected handles(): HandleBase[] {
    const edit = this.edit!;
    return ([0, 1] as const).map((which) => {
      const at = which === 0 ? edit.start : edit.end;
      const h = new PointHandle(flatPlane(at.z), false, { shape: handleShape(1) });
      h.position = new Vec2(at.x, at.y);
      h.onMove = (_local, world) => {
        const target = this.snapTarget(world);
        edit.moveEnd(which, target ? target.position : world);
        this.shapeChanged();
        return which === 0 ? edit.start : edit.end;
      };
      return h;
    });
  }
  protected result(): RefExt {
    return flexFromStraight(this.original!, this.edit!.start, this.edit!.end);
  }
  protected movedConnectors(): string[] {
    return [...(this.edit?.movedEnds ?? new Set())].map((which) => (which === 0 ? 'c0' : 'c1'));
  }
}

// ---------------------------------------------------------------- flex entries

/** A flex piece the Flex entries are offered for: a catalogue flex piece, or an inline piece of one route with one segment. */
export function isFlexPiece(e: RefExt): boolean {
  const piece = e.piece();
  if (!piece) return false;
  if (!e.inline) return piece.flex;
  return piece.routeElements.size === 1 && [...piece.routeElements.values()][0].segments().length === 1;
}

/** The world Bezier of a flex piece's straight or arc: end tangents of length L/3, or 4/3 R tan(a/4) for an arc. */
export function bezierOfFlex(e: RefExt): Vec3[] | null {
  const existing = bezierWorldPoints(e);
  if (existing) return existing;
  const piece = e.piece();
  const segment = piece ? [...piece.routeElements.values()][0]?.segments()[0] : undefined;
  const a = e.connectorPose('c0');
  const b = e.connectorPose('c1');
  if (!segment || !a || !b) return null;
  let w: number;
  if (segment instanceof LSeg) w = (segment.len > 0 ? segment.len : 300) / 3;
  else if (segment instanceof CSeg && segment.rad > 0) w = (4 / 3) * segment.rad * Math.tan(Math.abs(segment.arc) / 4);
  else return null;
  const p0 = a.position;
  const p3 = b.position;
  return [p0, new Vec3(p0.x - a.dir.x * w, p0.y - a.dir.y * w, p0.z), new Vec3(p3.x - b.dir.x * w, p3.y - b.dir.y * w, p3.z), p3];
}

/** The smallest-radius dialog: null to take the plan's, a number of its own, or undefined when cancelled. */
async function askMinRadius(own: number | null, effective: number): Promise<number | null | undefined> {
  const root = document.createElement('div');
  const fromPlan = document.createElement('input');
  fromPlan.type = 'checkbox';
  fromPlan.checked = own === null;
  const planRow = document.createElement('label');
  planRow.style.display = 'block';
  planRow.append(fromPlan, ' ' + trFlex('take-from-plan', 'Take from the plan'));
  const field = document.createElement('input');
  field.type = 'number';
  field.min = '0';
  field.step = 'any';
  field.value = String(effective);
  field.disabled = fromPlan.checked;
  field.addEventListener('keydown', (ev) => ev.stopPropagation());
  fromPlan.addEventListener('change', () => (field.disabled = fromPlan.checked));
  const fieldRow = document.createElement('label');
  fieldRow.style.display = 'block';
  fieldRow.append(trFlex('min-radius-field', 'Smallest curve radius') + ' ', field);
  root.append(planRow, fieldRow);
  const result = await showDialog(trFlex('min-radius-title', 'Smallest curve radius of this track'), root, ['OK', 'CLOSE']);
  if (result !== 'OK') return undefined;
  if (fromPlan.checked) return null;
  const v = parseFloat(field.value);
  return Number.isFinite(v) ? Math.max(0, v) : undefined;
}

function segmentOf(e: RefExt): LSeg | CSeg | null {
  const piece = e.piece();
  const s = piece ? [...piece.routeElements.values()][0]?.segments()[0] : undefined;
  return s instanceof LSeg || s instanceof CSeg ? s : null;
}

export interface TrackToolsHost {
  model(): Model;
  planScale(): number;
  annotationScale(): number;
  planMinRadius(): number | null;
  select(elements: readonly PlacedElement[]): void;
  openEditor(e: RefExt): void;
  redraw(): void;
}

/** Replaces a piece by its rebuilt form in one change group and selects it. */
function replacePiece(host: TrackToolsHost, e: RefExt, next: RefExt | null): RefExt | null {
  const model = host.model();
  if (!next || model.findElement(e.id) !== e) return null;
  inChangeGroup(model, () => model.modifyElement(e.id, next));
  const placed = model.findElement(e.id) as RefExt;
  host.select([placed]);
  return placed;
}

/** The Flex submenu of one flex piece. */
export function flexEntries(selection: readonly Element[], host: TrackToolsHost): ContextMenuEntry[] {
  if (selection.length !== 1 || !(selection[0] instanceof RefExt) || !isFlexPiece(selection[0])) return [];
  const e = selection[0];
  const entry = (id: string, key: string, title: string, action: () => void | Promise<void>): ContextMenuEntry => ({
    id,
    title,
    translationNamespace: 'app',
    translationPrefix: 'flex-element-editor',
    translationKey: key,
    action: () => void Promise.resolve(action()).catch((err: unknown) => console.error('Flex track change failed', err)),
  });
  const children: ContextMenuEntry[] = [];
  if (!isBezierFlex(e))
    children.push(
      entry('convert_flex_bezier', 'convert-to-bezier', trFlex('convert-to-bezier', 'Edit as Bezier'), () => {
        const pts = bezierOfFlex(e);
        const placed = pts ? replacePiece(host, e, flexFromBezier(e, pts)) : null;
        if (placed) host.openEditor(placed);
      }),
    );
  const seg = segmentOf(e);
  children.push(
    entry('flex_replace_straight', 'replace-with-straight', trFlex('replace-with-straight', 'Replace with Straight…'), async () => {
      const length = seg instanceof LSeg ? seg.len : (seg?.segmentLength() ?? 300);
      const v = await askNumbers(trFlex('new-line-segment', 'New Line Segment'), [{ key: 'length', label: trFlex('length', 'Length'), value: length, min: 0.001 }], 'new-line-segment');
      if (v) replacePiece(host, e, replaceFlexGeometry(e, { kind: 'straight', length: v.length! }));
    }),
    entry('flex_replace_curve', 'replace-with-curve', trFlex('replace-with-curve', 'Replace with Curve…'), async () => {
      const radius = seg instanceof CSeg ? seg.rad : 500;
      const angle = seg instanceof CSeg ? (Math.abs(seg.arc) * 180) / Math.PI : 30;
      const v = await askNumbers(
        trFlex('new-curved-segment', 'New Curved Segment'),
        [
          { key: 'radius', label: trFlex('radius', 'Radius'), value: radius, min: 0.001 },
          { key: 'angle', label: trFlex('angle', 'Angle'), value: angle, min: 0.01, max: 360 },
        ],
        'new-curved-segment',
      );
      if (!v) return;
      const shape: FlexShape = { kind: 'curve', radius: v.radius!, sweep: (Math.min(v.angle!, 360) * Math.PI) / 180, side: 1 };
      replacePiece(host, e, replaceFlexGeometry(e, shape));
    }),
    entry('flex_min_radius', 'min-radius', trFlex('min-radius', 'Smallest curve radius…'), async () => {
      const effective = e.minrad ?? host.planMinRadius() ?? 0;
      const v = await askMinRadius(e.minrad, effective);
      if (v === undefined) return;
      const next = e.clone() as RefExt;
      next.context = e.context;
      next.minrad = v;
      next.markDirty();
      replacePiece(host, e, next);
      host.redraw();
    }),
  );
  return [{ id: 'flex_submenu', title: trFlex('flex-submenu', 'Flex'), translationNamespace: 'app', translationPrefix: 'flex-element-editor', translationKey: 'flex-submenu', children }];
}

/** The flex entries' host over the kit's editor and the open plan. */
export function trackToolsHost(kit: EditorKit, services: ToolServices): TrackToolsHost {
  const editor = kit.editor;
  return {
    model: () => services.document().model,
    planScale: () => services.document().context.planScale,
    annotationScale: () => services.document().context.annotationScale,
    planMinRadius: () => {
      const v = services.document().context.getPlanData('minTrackRadius');
      return typeof v === 'number' && v > 0 ? v : null;
    },
    select: (elements) => {
      editor.selectElements(elements, true);
      editor.refreshScene();
    },
    openEditor: (e) => editor.openElementEditor(e),
    redraw: () => editor.requestRedraw(),
  };
}
