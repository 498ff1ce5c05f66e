// Dimension lines measure a length between two points, or an angle at a
// vertex; each point may be linked to a point of another element and then
// follows it. Sizes are annotation units (printed millimetres times the
// plan's annotation scale); the points are prototype millimetres.

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType } from '../foundation/config-keys';
import { degreeUnit, mmUnit } from '../foundation/units';
import type { Box3 } from '../geometry/box';
import { Color, COLOR_BLACK } from '../geometry/color';
import { LineStyle, StrokeStyle, strokeStyleKey } from '../geometry/line-style';
import {
  Matrix4,
  matrix4Identical,
  matrix4Multiply,
  matrix4Scaling,
  matrix4TransformPoint,
  matrix4TransformVector,
} from '../geometry/matrix';
import { poseMatrix } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import { makeVec2 } from '../geometry/vec2';
import { Vec3, vec3Dot } from '../geometry/vec3';
import { nearestSegment, pathDrawingKey } from '../geometry/vector-path';
import {
  PlacedElement,
  ridingFrame,
  sharedKey,
  scaledWorldTransform,
  splitTransform,
  toMatrix2D,
  worldTransform,
  type DisplayObject,
  type ScalingKind,
} from '../document/element';
import type { MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { Link, pointLinkPoint, type LinkEndRef } from '../document/link-point';
import {
  LinkedPoseParameter,
  setParameterQuietly,
  type ParameterCode,
  type ParameterValue,
} from '../document/parameters';
import { HandleSet, ParametricElement } from '../document/parametric';
import { SmallMap } from '../document/small-map';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { drawPath3d } from '../scene/drawing';
import { RenderGroup } from '../scene/scene-object';
import { canDrawText } from './backend';
import { linkedPoint } from './connector-line';
import {
  dimensionDrawing,
  labelDirection,
  type ArrowPlacement,
  type DimensionDrawing,
  type DimensionStyle,
  type Indicator,
  type LabelAlign,
  type LabelOrient,
  type MeasureType,
} from './dimension-geometry';
import { groupObject, outerWorld, rayOnFramePlane } from './element-helpers';
import { centredBlock, labelScale, labelText, type TextBlock } from '../text/text-blocks';
import { installedTextMeasurer } from '../text/measurer';
import { defaultLengthUnitId } from './length-format';

export const POINT_IDS = ['a', 'b', 'm'] as const;
export type PointId = (typeof POINT_IDS)[number];

const MEASURE_TYPES: readonly MeasureType[] = ['length', 'angle'];
const INDICATORS: readonly Indicator[] = ['both', 'arrows', 'bars'];
const PLACEMENTS: readonly ArrowPlacement[] = ['auto', 'inside', 'outside'];
const ALIGNS: readonly LabelAlign[] = ['left', 'center', 'right'];
const ORIENTS: readonly LabelOrient[] = ['along', 'across', 'horizontal', 'vertical'];

const length = (
  name: string,
  min: number,
  max: number,
  step: number,
  defaultValue: number,
): ConfigKeyDef => ({ name, type: 'f', unit: mmUnit, min, max, step, defaultValue });

/** The parameters of a dimension line with their defaults. */
export const DIMENSION_PARAMETERS: readonly ConfigKeyDef[] = [
  { name: 'measureType', type: 'enum', options: MEASURE_TYPES, defaultValue: 'length' },
  length('labelOffset', -10000, 10000, 0.5, 0),
  { name: 'indicator', type: 'enum', options: INDICATORS, defaultValue: 'arrows' },
  length('indicatorSize', 0, 1000, 0.5, 6),
  length('gap', 0, 1000, 0.5, 2),
  length('extensionLength', 0, 1000, 1, 10),
  { name: 'arrowPlacement', type: 'enum', options: PLACEMENTS, defaultValue: 'auto' },
  { name: 'labelAlign', type: 'enum', options: ALIGNS, defaultValue: 'center' },
  { name: 'labelOrient', type: 'enum', options: ORIENTS, defaultValue: 'along' },
  { name: 'displayModelScale', type: 'b', defaultValue: true },
  { name: 'showRadius', type: 'b', defaultValue: false },
  { name: 'reverseLabelDirection', type: 'b', defaultValue: false },
  length('textHeight', 0.5, 1000, 0.5, 5),
  {
    name: 'lineStyle2d',
    type: 'linestyle',
    defaultValue: new LineStyle({ lineWidth: 0.5, lineJoin: 'round', lineCap: 'butt' }),
  },
];

/** The panel's own values: the length, the angle and the arc radius, computed from the points. */
const PANEL_PARAMETERS: readonly ConfigKeyDef[] = [
  { name: 'length', type: 'f', unit: mmUnit, min: 0, max: 100000, defaultValue: 0 },
  { name: 'angleDeg', type: 'f', unit: degreeUnit, min: -360, max: 360, defaultValue: 0 },
  { name: 'arcRadius', type: 'f', unit: mmUnit, min: 0, max: 100000, defaultValue: 0 },
];

function codeOf(d: ConfigKeyDef): ParameterCode | 'enum' {
  return d.type === 'enum' ? 'enum' : (d.type as ParameterCode);
}

const ZERO = new Vec3(0, 0, 0);

/** What was kept, when it was worked out for this world transform and basis. */
function keptFor<T extends { basis: readonly unknown[]; world: Matrix4 }>(kept: T | null, world: Matrix4, basis: readonly unknown[]): T | null {
  if (!kept || !matrix4Identical(kept.world, world) || kept.basis.length !== basis.length) return null;
  return kept.basis.every((v, i) => Object.is(v, basis[i])) ? kept : null;
}

export class DimensionLine extends ParametricElement {
  declare a: Vec3;
  declare b: Vec3;
  /** The vertex of an angle; null when not set. */
  declare m: Vec3 | null;
  /** The setting "render3dText" the 3D object was built with. */
  private built3dText: boolean | null = null;
  /** The last drawing worked out, with what it was worked out from. */
  private declare lastDrawing: { basis: unknown[]; world: Matrix4; drawing: DimensionDrawing } | null;
  /**
   * The plan drawing's key, frame and label in the element's own world, with what they were
   * worked out from, kept without the lines and arrows: a plan's dimension lines are drawn as
   * copies of one drawing per key, which only the first of a key needs, and the plan's texts
   * are drawn from the labels; each kept drawing is a few kilobytes.
   */
  private declare placedKey: { basis: unknown[]; world: Matrix4; key: string; frame: Matrix4; label: DimensionDrawing['label'] } | null;

  constructor(madeFor: MadeFor = 'new') {
    super(madeFor);
    this.lastDrawing = null;
    this.placedKey = null;
    this.type = 'DimensionLine';
    this.kind = 'length';
    // A copy takes its original's parameters instead; one read from a file gets those it lacks after reading (afterLoad).
    if (madeFor === 'new') this.fillDefaults();
  }

  static override readonly fields: readonly Field<DimensionLine>[] = [
    { name: 'posA', key: 'a', type: 'point', default: ZERO, scale: 'world' },
    { name: 'posB', key: 'b', type: 'point', default: ZERO, scale: 'world' },
    { name: 'posM', key: 'm', type: 'point', default: null, when: 'set', scale: 'world' },
  ];

  override i18nNamespace(): string {
    return 'DimensionLine';
  }
  override coordinateKind(): 'annotation' {
    return 'annotation';
  }
  override scalingKind(): ScalingKind {
    return 'non-uniform';
  }

  /** Every parameter not stored yet takes its default. */
  fillDefaults(): void {
    const p = this.parameters;
    const was = p.loading;
    p.loading = true;
    try {
      for (const d of DIMENSION_PARAMETERS)
        if (!p.has(d.name)) p.set(d.name, codeOf(d), d.defaultValue);
    } finally {
      p.loading = was;
    }
  }

  // ---------------------------------------------------------------- points

  point(id: PointId): Vec3 | null {
    return id === 'a' ? this.a : id === 'b' ? this.b : this.m;
  }
  setPoint(id: PointId, p: Vec3 | null): void {
    if (id === 'a') this.a = (p ?? ZERO).clone();
    else if (id === 'b') this.b = (p ?? ZERO).clone();
    else {
      this.m = p ? p.clone() : null;
      if (!p) this.setLink('m', null);
    }
    this.markDirty();
  }
  /** Exchanges a and b with their links. */
  swapEnds(): void {
    [this.a, this.b] = [this.b, this.a];
    const la = this.links.get('a');
    const lb = this.links.get('b');
    if (la) la.id = 'b';
    if (lb) lb.id = 'a';
    this.indexLinkChildren();
    this.markDirty();
  }
  measureType(): MeasureType {
    return this.parameters.getString('measureType', 'length') === 'angle' ? 'angle' : 'length';
  }
  /** Angles measure at a vertex: the stored one, or the middle of a and b. */
  vertex(): Vec3 {
    return (
      this.m ??
      new Vec3((this.a.x + this.b.x) / 2, (this.a.y + this.b.y) / 2, (this.a.z + this.b.z) / 2)
    );
  }
  override variants(): string[] {
    return ['length', 'angle'];
  }
  variantLabels(): { id: string; label: string }[] {
    return [
      { id: 'length', label: 'Length' },
      { id: 'angle', label: 'Angle' },
    ];
  }
  override currentVariant(): string {
    return this.measureType();
  }
  override setVariant(kind: string): void {
    const k = kind === 'angle' ? 'angle' : 'length';
    this.parameters.setStringParameter('measureType', k);
    this.kind = k;
    if (k === 'angle' && !this.m) this.m = this.vertex();
    this.markDirty();
  }
  override parameterChanged(name: string): void {
    super.parameterChanged(name);
    if (name === 'measureType') this.kind = this.measureType();
    this.markDirty();
  }

  // ---------------------------------------------------------------- style

  /** The parameters as the drawing reads them; absent ones take their defaults ("labelOffset" then 5). */
  style(): DimensionStyle {
    const p = this.parameters;
    const num = (name: string, d: number) => (p.hasFloatParameter(name) ? p.getFloat(name) : d);
    const pick = <T extends string>(name: string, list: readonly T[], d: T): T => {
      const v = p.getString(name, d) as T;
      return list.includes(v) ? v : d;
    };
    const flag = (name: string, d: boolean) => (p.has(name) ? p.getBool(name, d) : d);
    return {
      measureType: this.measureType(),
      labelOffset: num('labelOffset', 5),
      indicator: pick('indicator', INDICATORS, 'arrows'),
      indicatorSize: num('indicatorSize', 6),
      gap: num('gap', 2),
      extensionLength: num('extensionLength', 10),
      arrowPlacement: pick('arrowPlacement', PLACEMENTS, 'auto'),
      labelAlign: pick('labelAlign', ALIGNS, 'center'),
      labelOrient: pick('labelOrient', ORIENTS, 'along'),
      displayModelScale: flag('displayModelScale', true),
      showRadius: flag('showRadius', false),
      reverseLabelDirection: flag('reverseLabelDirection', false),
      textHeight: num('textHeight', 5),
    };
  }
  lineStyle(): LineStyle {
    const v = this.parameters.get('lineStyle2d', 'linestyle');
    return v instanceof LineStyle
      ? v
      : (
          DIMENSION_PARAMETERS.find((d) => d.name === 'lineStyle2d')!.defaultValue as LineStyle
        ).clone();
  }
  private annotationScale(): number {
    return this.context?.annotationScale ?? 1;
  }
  /**
   * The drawing for a world transform of the element. The last one is kept
   * with everything it was worked out from: the bounds, the plan view and
   * the label all ask for it, and each working out lays out the label.
   */
  drawing(world: Matrix4 = worldTransform(this, true)): DimensionDrawing {
    const basis = this.drawingBasis();
    const last = keptFor(this.lastDrawing, world, basis);
    if (last) return last.drawing;
    const drawing = this.workOutDrawing(world);
    this.lastDrawing = { basis, world: world.clone(), drawing };
    return drawing;
  }
  /**
   * What a drawing is worked out from besides the world transform. Every change of the
   * parameters counts but a quiet one, and a copy that sets them quietly is marked as changed
   * after; the styles follow the parameters and the colour, which count as changes of the
   * element; the label follows the unit lengths are shown in and the measurer.
   */
  private drawingBasis(): unknown[] {
    const m = this.m;
    return [this.updateCount, this.parameters.changeVersion, this.planScale(), this.annotationScale(), installedTextMeasurer(), defaultLengthUnitId(), this.a.x, this.a.y, this.a.z, this.b.x, this.b.y, this.b.z, m?.x, m?.y, m?.z];
  }
  private workOutDrawing(world: Matrix4): DimensionDrawing {
    return dimensionDrawing({
      transform: matrix4Multiply(world, matrix4Scaling(1 / this.planScale())),
      a: this.a,
      b: this.b,
      m: this.measureType() === 'angle' ? this.vertex() : null,
      style: this.style(),
      planScale: this.planScale(),
      annotationScale: this.annotationScale(),
    });
  }
  private strokeColour(): Color {
    return this.color && this.color.a > 0 ? this.color : COLOR_BLACK;
  }
  private styles(): { stroke: StrokeStyle; fill: StrokeStyle } {
    const ls = this.lineStyle();
    const s = this.annotationScale();
    const colour = this.strokeColour();
    return {
      stroke: new StrokeStyle({
        strokeColor: colour,
        lineWidth: ls.lineWidth * s,
        lineCap: ls.lineCap,
        lineJoin: ls.lineJoin,
        miterLimit: ls.miterLimit,
        dashes: ls.dashes ? ls.dashes.map((d) => d * s) : null,
        dashOffset: ls.dashOffset * s,
      }),
      fill: new StrokeStyle({ fillColor: colour }),
    };
  }

  // ---------------------------------------------------------------- display

  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    this.built3dText = this.context?.data.render3dText ?? false;
    return this.buildDrawing(transform);
  }
  override build2dObject(transform: Matrix4): DisplayObject | null {
    return this.buildDrawing(transform);
  }
  private buildDrawing(transform: Matrix4): DisplayObject {
    const d = this.drawing(transform);
    return this.framedDrawing(d, d.frame);
  }
  /** The lines and arrows of a drawing, in a frame (null: the drawing's own). */
  private framedDrawing(d: DimensionDrawing, frame: Matrix4 | null): DisplayObject {
    const group = new RenderGroup();
    group.owner = this;
    const { stroke, fill } = this.styles();
    drawPath3d(group, frame, d.strokes, stroke);
    if (!d.arrows.isEmpty()) drawPath3d(group, frame, d.arrows, fill);
    return groupObject(group);
  }
  /**
   * The plan drawing and the 3D drawing are one drawing in one transform:
   * the bounds are measured on the plan drawing, which the plan view keeps
   * (or on the shared drawing of its key where it is drawn as a copy), so
   * that a plan's dimension lines are not drawn twice when it is loaded and
   * shown.
   */
  protected override measuredBounds(): Box3 | null {
    if (this.sceneCache || this.isAnimated() || ridingFrame(this)) return super.measuredBounds();
    const shared = this.sharedPlanBounds();
    if (shared !== undefined) return shared;
    return this.object2d()?.bounds?.() ?? null;
  }
  /**
   * The lines and arrows are worked out in the dimension's frame (along the
   * measured line), which places them: the key names them and their styles,
   * so that dimensions of one length and style share one drawing. A length
   * is drawn with straight lines only, whose key may round.
   */
  override planDrawingKey(): string | null {
    const world = worldTransform(this, true);
    const basis = this.drawingBasis();
    const known = keptFor(this.placedKey, world, basis);
    if (known) return known.key;
    // The drawing kept for this world is taken; another one is worked out and let go.
    const d = keptFor(this.lastDrawing, world, basis)?.drawing ?? this.workOutDrawing(world);
    const { stroke, fill } = this.styles();
    const straight = this.measureType() === 'length';
    const key = sharedKey(this, ['dimension', pathDrawingKey(d.strokes, straight), pathDrawingKey(d.arrows, straight), strokeStyleKey(stroke), strokeStyleKey(fill)].join('|'));
    this.placedKey = { basis, world: world.clone(), key, frame: d.frame, label: d.label };
    return key;
  }
  override planDrawing(): DisplayObject | null {
    return this.sharedPlanDrawing(this.planDrawingKey()!, () => this.framedDrawing(this.drawing(), null));
  }
  override planDrawingPlacement(world: Matrix4): Matrix4 {
    return keptFor(this.placedKey, world, this.drawingBasis())?.frame ?? this.drawing(world).frame;
  }
  override isDisplayCacheValid(is2d: boolean): boolean {
    if (!super.isDisplayCacheValid(is2d)) return false;
    return (
      is2d ||
      this.built3dText === null ||
      this.built3dText === (this.context?.data.render3dText ?? false)
    );
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    const d = this.drawing(local);
    const { stroke, fill } = this.styles();
    const m = toMatrix2D(d.frame);
    drawStyledPath(context, d.strokes, stroke, m);
    if (!d.arrows.isEmpty()) drawStyledPath(context, d.arrows, fill, m);
    if (canDrawText(context)) context.drawTextBlock(this.blockOf(d), toMatrix2D(local));
  }
  /** The label, top-aligned, centred on its position and turned by its angle. */
  override textBlock(): TextBlock {
    return this.blockOf(keptFor(this.placedKey, worldTransform(this, true), this.drawingBasis()) ?? this.drawing());
  }
  private blockOf(d: Pick<DimensionDrawing, 'frame' | 'label'>): TextBlock {
    const text = labelText(d.label.text);
    for (const r of text.runs) r.char.color = this.strokeColour().clone();
    return centredBlock(
      text,
      d.frame,
      d.label.x,
      d.label.y,
      d.label.angle,
      labelScale(d.label.emHeight),
    );
  }

  /** The nearest point on a line or an arrow, where the ray meets the frame's plane. */
  override nearestPoint(ray: Ray3): Vec3 | null {
    const d = this.drawing();
    const p = rayOnFramePlane(d.frame, ray);
    if (!p) return null;
    const q = makeVec2(p.x, p.y);
    let best: { x: number; y: number; dist: number } | null = null;
    for (const path of [d.strokes, d.arrows]) {
      const hit = nearestSegment(path, q);
      if (!hit) continue;
      const dist = Math.hypot(hit.point.x - q.x, hit.point.y - q.y);
      if (!best || dist < best.dist) best = { x: hit.point.x, y: hit.point.y, dist };
    }
    return best ? matrix4TransformPoint(d.frame, new Vec3(best.x, best.y, 0)) : null;
  }

  // ---------------------------------------------------------------- parameters and handles

  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return DIMENSION_PARAMETERS;
  }
  override isParameterShown(name: string): boolean {
    const angle = this.measureType() === 'angle';
    if (name === 'measureType') return false;
    if (angle && ['gap', 'extensionLength', 'arrowPlacement', 'indicator'].includes(name))
      return false;
    if (angle && name === 'displayModelScale') return this.style().showRadius;
    if (!angle && name === 'showRadius') return false;
    if (name === 'length') return !angle;
    if (name === 'angleDeg' || name === 'arcRadius') return angle;
    return true;
  }
  /** The panel's view: the parameters but "measureType", and the length, or the angle and the arc radius. */
  override parameterView(): ConfigKeys {
    const angle = this.measureType() === 'angle';
    const decls = [
      ...DIMENSION_PARAMETERS.filter((d) => d.name !== 'measureType'),
      ...PANEL_PARAMETERS.filter((d) => (angle ? d.name !== 'length' : d.name === 'length')),
    ];
    return new ConfigKeys(
      decls,
      (name, type) =>
        this.panelValue(name) ?? this.parameters.get(name, type as ParameterCode | 'enum'),
      (name, type: ConfigKeyType, value) => {
        if (this.setPanelValue(name, Number(value))) return;
        this.parameters.set(name, type === 'enum' ? 's' : type, value);
      },
    );
  }
  private panelValue(name: string): number | null {
    const ps = this.planScale();
    if (name === 'length') return dist(this.a, this.b) / ps;
    if (name === 'angleDeg') return this.angleDegrees();
    if (name === 'arcRadius') return dist(this.vertex(), this.a) / ps;
    return null;
  }
  /** The angle between the legs in degrees. */
  angleDegrees(): number {
    const m = this.vertex();
    const a = Math.atan2(this.a.y - m.y, this.a.x - m.x);
    const b = Math.atan2(this.b.y - m.y, this.b.x - m.x);
    let s = b - a;
    while (s > Math.PI) s -= 2 * Math.PI;
    while (s < -Math.PI) s += 2 * Math.PI;
    return (s * 180) / Math.PI;
  }
  private setPanelValue(name: string, value: number): boolean {
    if (!Number.isFinite(value))
      return name === 'length' || name === 'angleDeg' || name === 'arcRadius';
    const ps = this.planScale();
    if (name === 'length') {
      const d = dist(this.a, this.b);
      const dir =
        d > 0
          ? new Vec3(
              (this.b.x - this.a.x) / d,
              (this.b.y - this.a.y) / d,
              (this.b.z - this.a.z) / d,
            )
          : new Vec3(1, 0, 0);
      const l = Math.max(0, value) * ps;
      this.setPoint(
        'b',
        new Vec3(this.a.x + dir.x * l, this.a.y + dir.y * l, this.a.z + dir.z * l),
      );
      return true;
    }
    if (name === 'angleDeg') {
      const m = this.vertex();
      const dirA = Math.atan2(this.a.y - m.y, this.a.x - m.x);
      const rb = dist(m, this.b);
      const ra = dist(m, this.a);
      const r = rb > 1e-9 ? rb : ra > 1e-9 ? ra : 10;
      const to = dirA + (value * Math.PI) / 180;
      this.setPoint('b', new Vec3(m.x + r * Math.cos(to), m.y + r * Math.sin(to), this.b.z));
      return true;
    }
    if (name === 'arcRadius') {
      const m = this.vertex();
      const r = Math.max(0, value) * ps;
      const radial = (p: Vec3) => {
        const d = dist(m, p);
        const ux = d > 0 ? (p.x - m.x) / d : 1;
        const uy = d > 0 ? (p.y - m.y) / d : 0;
        return new Vec3(m.x + ux * r, m.y + uy * r, p.z);
      };
      this.a = radial(this.a);
      this.setPoint('b', radial(this.b));
      return true;
    }
    return false;
  }
  /** Point handles for a and b, and for angles (or when set) m; each may be linked under its id. */
  override handles(): HandleSet {
    const ids: PointId[] = this.measureType() === 'angle' || this.m ? ['a', 'b', 'm'] : ['a', 'b'];
    return new HandleSet(
      this,
      ids.map((id) => ({
        axes: 0,
        position: () => (id === 'm' ? this.vertex() : this.point(id)!).clone(),
        assign: (_view, local) => this.setPoint(id, new Vec3(local.x, local.y, local.z)),
        extra: { linkId: id },
      })),
    );
  }

  // ---------------------------------------------------------------- links

  /** The base links, then one per linked point at its position ("param_" and the id). */
  override listLinks(filter: { open?: boolean } = {}): Link[] {
    const out = super
      .listLinks(filter)
      .filter((l) => !(POINT_IDS as readonly string[]).includes(l.own.lid));
    const frame = scaledWorldTransform(this);
    for (const id of POINT_IDS) {
      const ref = this.links.get(id);
      if (!ref) continue;
      const other = ref.other ? { ...ref.other } : null;
      if (filter.open !== undefined && filter.open !== (other === null)) continue;
      const local = id === 'm' ? this.vertex() : this.point(id)!;
      const point = pointLinkPoint(
        matrix4TransformPoint(frame, local),
        null,
        null,
        'param_' + id,
        0,
        this,
        null,
      );
      out.push(new Link({ eid: this.id, lid: id }, other, ref.linkType, point));
    }
    return out;
  }
  override getLink(id: string): Link | null {
    const key = id.startsWith('p:') ? id.slice(2) : id;
    if (!(POINT_IDS as readonly string[]).includes(key)) return super.getLink(id);
    return this.listLinks().find((l) => l.own.lid === key) ?? null;
  }
  override setLink(id: string, other: LinkEndRef | null): void {
    const key = id.startsWith('p:') ? id.slice(2) : id;
    super.setLink(key, other);
  }
  /** Each linked point whose element moved goes to that link's current point; a joint move changes nothing. */
  override followLinkedElements(movedIds: ReadonlySet<string>): boolean {
    const linked = POINT_IDS.map((id) => ({ id, other: this.links.get(id)?.other ?? null })).filter(
      (x) => x.other !== null,
    );
    if (linked.length === 0) return false;
    if (movedIds.has(this.id) && linked.every((x) => movedIds.has(x.other!.eid))) return false;
    const inverse = scaledWorldTransform(this).inverse();
    let changed = false;
    for (const { id, other } of linked) {
      if (!movedIds.has(other!.eid)) continue;
      const p = linkedPoint(this, other!);
      if (!p) continue;
      const local = matrix4TransformPoint(inverse, p);
      const cur = id === 'm' ? this.m : this.point(id);
      if (cur && cur.x === local.x && cur.y === local.y && cur.z === local.z) continue;
      if (id === 'a') this.a = local;
      else if (id === 'b') this.b = local;
      else this.m = local;
      changed = true;
    }
    if (changed) this.markDirty();
    return changed;
  }

  // ---------------------------------------------------------------- files

  /** Points of older files were linked poses "a", "b" and "m": they become points and links. */
  override afterLoad(): void {
    super.afterLoad();
    for (const id of POINT_IDS) {
      const v = this.parameters.values.get(id);
      if (!(v instanceof LinkedPoseParameter)) continue;
      const p = v.value.position.clone();
      if (id === 'a') this.a = p;
      else if (id === 'b') this.b = p;
      else this.m = p;
      const end = v.linkEnd;
      const was = this.parameters.loading;
      this.parameters.loading = true;
      try {
        this.parameters.values.delete(id);
      } finally {
        this.parameters.loading = was;
      }
      if (end) super.setLink(id, end);
    }
    this.fillDefaults();
    this.putDeclaredParametersFirst();
    this.kind = this.measureType();
  }
  /**
   * The declared parameters in their order, then any other ones as read: the
   * order they have when the defaults are stored before the file's values
   * take their places (an element made for reading stores them after).
   */
  private putDeclaredParametersFirst(): void {
    const values = this.parameters.values;
    let i = 0;
    let inOrder = true;
    values.forEach((_v, name) => {
      if (i < DIMENSION_PARAMETERS.length && name !== DIMENSION_PARAMETERS[i]!.name) inOrder = false;
      i++;
    });
    if (inOrder) return;
    const ordered = new SmallMap<string, ParameterValue>();
    for (const d of DIMENSION_PARAMETERS) ordered.set(d.name, values.get(d.name)!);
    values.forEach((v, name) => {
      if (!ordered.has(name)) ordered.set(name, v);
    });
    ordered.trim();
    this.parameters.values = ordered;
  }

  // ---------------------------------------------------------------- scaling

  /**
   * The points go with the transform. A mirror (except of an angle at a
   * vertex) swaps the ends with their links and "left" and "right"; a label
   * running along the line that would read backwards turns round.
   */
  override getScaled(matrix: Matrix4): PlacedElement {
    const before = labelDirection(this.drawing(poseMatrix(this.pose)));
    const { pose, local } = splitTransform(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    const ps = this.planScale();
    const conj = matrix4Multiply(
      matrix4Multiply(matrix4Scaling(ps), local),
      matrix4Scaling(1 / ps),
    );
    copy.a = matrix4TransformPoint(conj, this.a);
    copy.b = matrix4TransformPoint(conj, this.b);
    copy.m = this.m ? matrix4TransformPoint(conj, this.m) : null;
    const mirrors = matrix4Multiply(matrix, poseMatrix(this.pose)).isMirroring();
    const angle = this.measureType() === 'angle';
    if (mirrors && !angle) {
      copy.swapEnds();
      const align = this.style().labelAlign;
      if (align !== 'center')
        setParameterQuietly(
          copy.parameters,
          'labelAlign',
          's',
          align === 'left' ? 'right' : 'left',
        );
    }
    const orient = this.style().labelOrient;
    if (mirrors && (orient === 'along' || angle)) {
      const now = labelDirection(copy.drawing(poseMatrix(copy.pose)));
      if (vec3Dot(now, before) < 0)
        setParameterQuietly(
          copy.parameters,
          'reverseLabelDirection',
          'b',
          !this.style().reverseLabelDirection,
        );
    }
    copy.markDirty();
    return copy;
  }
}

function dist(p: Vec3, q: Vec3): number {
  return Math.hypot(p.x - q.x, p.y - q.y, p.z - q.z);
}

/** A dimension line from a to b (prototype millimetres). */
export function newDimensionLine(a: Vec3, b: Vec3): DimensionLine {
  const d = new DimensionLine();
  d.a = a.clone();
  d.b = b.clone();
  return d;
}
