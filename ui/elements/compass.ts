// A compass rose showing north, sized in annotation units; optionally it
// reads out the plan's geographic position and height. Dragging its needle
// turns north for the whole plan.

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType } from '../foundation/config-keys';
import { mmUnit } from '../foundation/units';
import { Color, COLOR_BLACK } from '../geometry/color';
import { LineStyle, StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4Multiply, matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import { Vec2, makeVec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath, nearestSegment } from '../geometry/vector-path';
import { toMatrix2D, worldTransform, type DisplayObject, type MadeFor } from '../document/element';
import type { ParameterCode } from '../document/parameters';
import { HandleSet, ParametricElement, mirrorXWithin } from '../document/parametric';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { drawPath3d } from '../scene/drawing';
import { RenderGroup } from '../scene/scene-object';
import { canDrawText } from './backend';
import { groupObject, outerWorld, rayOnElementPlane } from './element-helpers';
import { labelScale, labelText, type TextBlock } from '../text/text-blocks';
import { RichText } from '../text/rich-text';

const LOOKS = ['plain', 'technical'] as const;
const NEEDLES = ['classic', 'balanced', 'lollipop', 'bar'] as const;
const HUBS = ['none', 'dot', 'ring'] as const;
const ROSES = ['none', 'rose8', 'rose16'] as const;

export const COMPASS_PARAMETERS: readonly ConfigKeyDef[] = [
  { name: 'sizeX', type: 'f', unit: mmUnit, min: 1, defaultValue: 20 },
  { name: 'sizeY', type: 'f', unit: mmUnit, min: 1, defaultValue: 20 },
  { name: 'showPosition', type: 'b', defaultValue: false },
  { name: 'showHeight', type: 'b', defaultValue: false },
  { name: 'showFrame', type: 'b', defaultValue: true },
  { name: 'padding', type: 'f', unit: mmUnit, min: 0, defaultValue: 1 },
  { name: 'look', type: 'enum', options: LOOKS, defaultValue: 'plain' },
  { name: 'needle', type: 'enum', options: NEEDLES, defaultValue: 'classic' },
  { name: 'centerHub', type: 'enum', options: HUBS, defaultValue: 'dot' },
  { name: 'rose', type: 'enum', options: ROSES, defaultValue: 'none' },
  { name: 'lineStyle2d', type: 'linestyle', defaultValue: new LineStyle({ lineWidth: 0.1, lineJoin: 'round', lineCap: 'butt' }) },
];

/** A latitude and longitude as the plan data "position" may hold them. */
function latLonOf(v: unknown): { lat: number; lon: number } | null {
  if (!v || typeof v !== 'object') return null;
  if (Array.isArray(v)) return v.length >= 2 && Number.isFinite(v[0]) && Number.isFinite(v[1]) ? { lat: Number(v[0]), lon: Number(v[1]) } : null;
  const o = v as Record<string, unknown>;
  const lat = o.lat ?? o.latitude ?? o.x;
  const lon = o.lon ?? o.lng ?? o.longitude ?? o.y;
  return typeof lat === 'number' && typeof lon === 'number' && Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
}

/** "47.500000° N, 8.250000° E"; "—" when there is no position. */
export function formatPosition(position: unknown): string {
  const p = latLonOf(position);
  if (!p) return '—';
  return Math.abs(p.lat).toFixed(6) + '° ' + (p.lat < 0 ? 'S' : 'N') + ', ' + Math.abs(p.lon).toFixed(6) + '° ' + (p.lon < 0 ? 'W' : 'E');
}

/** The rounded height and " m asl" (the unit through the translation); "—" when there is none. */
export function formatHeight(height: unknown, unit = 'm asl'): string {
  return typeof height === 'number' && Number.isFinite(height) ? Math.round(height) + ' ' + unit : '—';
}

type Translate = (key: string, text: string) => string;

/** The readout lines of a compass: "Pos: …" and "H: …" as asked for. */
export function compassReadout(position: unknown, height: unknown, showPosition: boolean, showHeight: boolean, translate: Translate = (_k, t) => t): string[] {
  const out: string[] = [];
  if (showPosition) out.push(translate('Compass/readout.position', 'Pos') + ': ' + formatPosition(position));
  if (showHeight) out.push(translate('Compass/readout.elevation', 'H') + ': ' + formatHeight(height, translate('Compass/readout.elevation-unit', 'm asl')));
  return out;
}

interface CompassPath {
  path: VectorPath;
  /** "stroke": transparent fill; "body": the element's fill. */
  kind: 'stroke' | 'body';
  widthFactor: number;
}

function circle(p: VectorPath, c: Vec2, r: number, n = 48): VectorPath {
  p.moveTo(makeVec2(c.x + r, c.y));
  for (let i = 1; i < n; i++) p.lineTo(makeVec2(c.x + r * Math.cos((2 * Math.PI * i) / n), c.y + r * Math.sin((2 * Math.PI * i) / n)));
  return p.close();
}

function polygon(points: readonly Vec2[]): VectorPath {
  const p = new VectorPath().moveTo(points[0]!);
  for (const q of points.slice(1)) p.lineTo(q);
  return p.close();
}

export class Compass extends ParametricElement {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Compass';
    this.kind = 'compass';
  }

  override i18nNamespace(): string {
    return 'Compass';
  }
  override coordinateKind(): 'annotation' {
    return 'annotation';
  }
  private s(): number {
    return this.context?.annotationScale ?? 1;
  }
  /** Plan millimetres to the compass's printed millimetres. */
  override localUnitScale(): number {
    return 1 / this.s();
  }
  override buildTransform(outer?: Matrix4): Matrix4 {
    return outerWorld(this, outer);
  }
  override dependsOnPlanData(key: string): boolean {
    return key === 'northAngle' || key === 'position' || key === 'heightAsl';
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return COMPASS_PARAMETERS;
  }
  override parameterView(): ConfigKeys {
    return new ConfigKeys(
      COMPASS_PARAMETERS,
      (name, type) => this.parameters.get(name, type as ParameterCode | 'enum'),
      (name, type: ConfigKeyType, value) => {
        this.parameters.set(name, type === 'enum' ? 's' : type, value);
        this.markDirty();
      },
    );
  }
  private num(name: string): number {
    const d = COMPASS_PARAMETERS.find((x) => x.name === name)!;
    const v = this.parameters.hasFloatParameter(name) ? this.parameters.getFloat(name) : (d.defaultValue as number);
    return typeof d.min === 'number' ? Math.max(d.min, v) : v;
  }
  private flag(name: string): boolean {
    const d = COMPASS_PARAMETERS.find((x) => x.name === name)!;
    return this.parameters.has(name) ? this.parameters.getBool(name) : (d.defaultValue as boolean);
  }
  private choice(name: string): string {
    const d = COMPASS_PARAMETERS.find((x) => x.name === name)!;
    const v = this.parameters.getString(name, d.defaultValue as string);
    return d.options!.includes(v) ? v : (d.defaultValue as string);
  }
  private lineStyle(): LineStyle {
    const v = this.parameters.get('lineStyle2d', 'linestyle');
    return v instanceof LineStyle ? v : (COMPASS_PARAMETERS[10]!.defaultValue as LineStyle).clone();
  }
  /** The world rotation of the element (the angle of its +Y axis from north) plus the plan's north angle, in radians. */
  needleAngle(world: Matrix4 = worldTransform(this, true)): number {
    const rotation = this.rotationOf(world);
    const north = Number(this.context?.getPlanData('northAngle') ?? 0);
    return rotation + ((Number.isFinite(north) ? north : 0) * Math.PI) / 180;
  }
  /** The angle of the transformed +Y axis, measured like the needle: along (sin, cos). */
  private rotationOf(world: Matrix4): number {
    const y = matrix4TransformVector(world, new Vec3(0, 1, 0));
    return Math.atan2(y.x, y.y);
  }

  /** The drawn paths in the element's coordinates (plan millimetres). */
  paths(world: Matrix4 = worldTransform(this, true)): CompassPath[] {
    const s = this.s();
    const size = Math.min(this.num('sizeX'), this.num('sizeY')) * s;
    const R = size / 2;
    const c = makeVec2((this.num('sizeX') * s) / 2, (this.num('sizeY') * s) / 2);
    const r = Math.max(0, R - this.num('padding') * s);
    const out: CompassPath[] = [];
    const stroke = (path: VectorPath, widthFactor = 1) => out.push({ path, kind: 'stroke', widthFactor });
    const body = (path: VectorPath, widthFactor = 1) => out.push({ path, kind: 'body', widthFactor });
    if (this.flag('showFrame')) stroke(polygon([makeVec2(c.x - R, c.y - R), makeVec2(c.x + R, c.y - R), makeVec2(c.x + R, c.y + R), makeVec2(c.x - R, c.y + R)]));
    stroke(circle(new VectorPath(), c, r));
    const technical = this.choice('look') === 'technical';
    if (technical) {
      stroke(circle(new VectorPath(), c, 0.85 * r), 0.67);
      const cross = new VectorPath();
      cross.moveTo(makeVec2(c.x - 0.85 * r, c.y)).lineTo(makeVec2(c.x + 0.85 * r, c.y));
      cross.moveTo(makeVec2(c.x, c.y - 0.85 * r)).lineTo(makeVec2(c.x, c.y + 0.85 * r));
      stroke(cross, 0.67);
      const major = new VectorPath();
      const minor = new VectorPath();
      for (let deg = 0; deg < 360; deg += 10) {
        const a = (deg * Math.PI) / 180;
        const big = deg % 30 === 0;
        const len = (big ? 0.09 : 0.05) * r;
        const p = big ? major : minor;
        p.moveTo(makeVec2(c.x + 0.98 * r * Math.sin(a), c.y + 0.98 * r * Math.cos(a))).lineTo(makeVec2(c.x + (0.98 * r - len) * Math.sin(a), c.y + (0.98 * r - len) * Math.cos(a)));
      }
      stroke(major, 1.17);
      stroke(minor, 0.67);
    }
    const rose = this.choice('rose');
    if (rose !== 'none') {
      const n = rose === 'rose8' ? 8 : 16;
      const tip = 0.95 * r;
      const base = (technical ? 0.68 : 0.62) * r;
      const half = ((n === 8 ? 0.06 : 0.04) * r) / 2;
      const path = new VectorPath();
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const d = makeVec2(Math.sin(a), Math.cos(a));
        const q = makeVec2(d.y, -d.x);
        path.moveTo(makeVec2(c.x + d.x * tip, c.y + d.y * tip));
        path.lineTo(makeVec2(c.x + d.x * base + q.x * half, c.y + d.y * base + q.y * half));
        path.lineTo(makeVec2(c.x + d.x * base - q.x * half, c.y + d.y * base - q.y * half));
        path.close();
      }
      stroke(path, 0.83);
    }
    // The needle, relative to the element (its own rotation is in the world transform).
    const angle = this.needleAngle(world) - this.rotationOf(world);
    const d = makeVec2(Math.sin(angle), Math.cos(angle));
    const q = makeVec2(d.y, -d.x);
    const at = (along: number, across = 0) => makeVec2(c.x + d.x * along + q.x * across, c.y + d.y * along + q.y * across);
    switch (this.choice('needle')) {
      case 'balanced':
        body(polygon([at(0.92 * r), at(0, 0.12 * r), at(-0.88 * r, 0.12 * r), at(-0.76 * r), at(-0.88 * r, -0.12 * r), at(0, -0.12 * r)]));
        break;
      case 'lollipop': {
        const stick = new VectorPath().moveTo(at(0)).lineTo(at(0.65 * r));
        stroke(stick);
        body(circle(new VectorPath(), at(0.81 * r), 0.16 * r, 24));
        break;
      }
      case 'bar':
        body(polygon([at(0.95 * r), at(0.83 * r, 0.09 * r), at(-0.95 * r, 0.09 * r), at(-0.83 * r), at(-0.95 * r, -0.09 * r), at(0.83 * r, -0.09 * r)]));
        break;
      default:
        body(polygon([at(r), at(r / 10, -r / 10), at(0), at(r / 10, r / 10)]));
    }
    const hub = this.choice('centerHub');
    if (hub === 'ring') stroke(circle(new VectorPath(), c, 0.1 * r, 24), 0.83);
    else if (hub === 'dot') body(circle(new VectorPath(), c, 0.08 * r, 24), 0.83);
    return out;
  }
  private styleOf(p: CompassPath): StrokeStyle {
    const ls = this.lineStyle();
    const colour = this.color && this.color.a > 0 ? this.color : COLOR_BLACK;
    return new StrokeStyle({
      strokeColor: colour,
      fillColor: p.kind === 'body' ? (this.fillColor ?? colour) : new Color(0, 0, 0, 0),
      lineWidth: ls.lineWidth * this.s() * p.widthFactor,
      lineCap: ls.lineCap,
      lineJoin: ls.lineJoin,
      miterLimit: ls.miterLimit,
    });
  }

  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const group = new RenderGroup();
    group.owner = this;
    for (const p of this.paths(transform)) drawPath3d(group, transform, p.path, this.styleOf(p));
    return groupObject(group);
  }
  override build2dObject(transform: Matrix4): DisplayObject | null {
    return this.buildSceneObject(transform);
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    const m = toMatrix2D(local);
    for (const p of this.paths(local)) drawStyledPath(context, p.path, this.styleOf(p), m);
    const block = this.blockIn(local);
    if (block && canDrawText(context)) context.drawTextBlock(block, m);
  }

  // ---------------------------------------------------------------- readout

  readoutLines(): string[] {
    const c = this.context;
    const t: Translate = (k, d) => c?.translate(k, d) ?? d;
    return compassReadout(c?.getPlanData('position'), c?.getPlanData('heightAsl'), this.flag('showPosition'), this.flag('showHeight'), t);
  }
  override textBlock(): TextBlock | null {
    return this.blockIn(worldTransform(this, true));
  }
  private blockIn(world: Matrix4): TextBlock | null {
    const lines = this.readoutLines();
    if (lines.length === 0) return null;
    const s = this.s();
    const size = Math.min(this.num('sizeX'), this.num('sizeY')) * s;
    const inset = 0.05 * size;
    const width = this.num('sizeX') * s - 2 * inset;
    const height = Math.min(0.35 * this.num('sizeY') * s, 20);
    const text = new RichText();
    const t = labelText(lines.join('\n'));
    for (const r of t.runs) {
      r.char.color = (this.color && this.color.a > 0 ? this.color : COLOR_BLACK).clone();
      text.runs.push(r);
    }
    const em = height / Math.max(1, lines.length) / 1.3;
    const transform = matrix4Multiply(world, new Matrix4([
      [1, 0, 0, inset],
      [0, 1, 0, inset],
      [0, 0, 1, 0],
      [0, 0, 0, 1],
    ]));
    return { text, transform, width, height, vAlign: 'bottom', paddings: { left: 0, top: 0, right: 0, bottom: 0 }, scale: labelScale(em) };
  }

  // ---------------------------------------------------------------- picking, handle, mirror

  /** The nearest point of the first path (the frame, or the circle). */
  override nearestPoint(ray: Ray3): Vec3 | null {
    const local = rayOnElementPlane(this, ray);
    const first = this.paths()[0];
    if (!local || !first) return null;
    const hit = nearestSegment(first.path, makeVec2(local.x, local.y));
    return hit ? matrix4TransformPoint(worldTransform(this, true), new Vec3(hit.point.x, hit.point.y, 0)) : null;
  }
  /** The needle handle: dragging it sets the plan's north angle. */
  override handles(): HandleSet {
    const s = this.s();
    const centre = () => new Vec3((this.num('sizeX') * s) / 2, (this.num('sizeY') * s) / 2, 0);
    const reach = () => 0.8 * Math.max(0, Math.min(this.num('sizeX'), this.num('sizeY')) / 2 - this.num('padding')) * s;
    return new HandleSet(this, [
      {
        axes: 0,
        position: () => {
          const world = worldTransform(this, true);
          const a = this.needleAngle(world) - this.rotationOf(world);
          const c = centre();
          return new Vec3(c.x + Math.sin(a) * reach(), c.y + Math.cos(a) * reach(), 0);
        },
        assign: (_view, local) => {
          const c = centre();
          // The handle's angle around the centre, in the element's own coordinates (its rotation taken off).
          const north = (Math.atan2(local.x - c.x, local.y - c.y) * 180) / Math.PI;
          this.context?.setPlanData('northAngle', north);
          this.markDirty();
        },
      },
    ]);
  }
  /** A mirror within the width "sizeX" (in the compass's printed millimetres). */
  override mirrorTransform(): Matrix4 | null {
    return mirrorXWithin(this.num('sizeX'));
  }
}
