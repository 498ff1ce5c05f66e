// The drawn path of a plan: any vector path with a stroke style, a fill,
// markers at its ends and vertices, and a thickness that extrudes it into a
// solid. A path may be bound to a path-shape family; it is then rebuilt from
// the family's values and its shape box whenever they change.

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType } from '../foundation/config-keys';
import {
  ShapeParams,
  clampShapeParam,
  listedShapeFamilies,
  shapeFamilyById,
  visibleShapeHandles,
  type ShapeFamily,
  type ShapeParamDef,
  type ShapeParamValue,
} from '../foundation/shape-families';
import { mmUnit } from '../foundation/units';
import type { Box3 } from '../geometry/box';
import { Color, COLOR_BLACK, COLOR_LIGHT_GREY } from '../geometry/color';
import { LineStyle, StrokeStyle, strokeStyleKey } from '../geometry/line-style';
import { Matrix2D, Matrix4, matrix4Identity, matrix4Multiply, matrix4RotationZ, matrix4TransformPoint, matrix4Translation } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import { ArcSegment, CloseSegment, CubicSegment, QuadSegment, type Segment } from '../geometry/segments';
import { parseSvgPathData, relativeShape, toSvgPathData } from '../geometry/svg-path-data';
import { Vec2, makeVec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { SubPath, VectorPath, endsWithClose, pathDrawingKey, translatedPath, isGeometricallyClosed, nearestSegment, pathArcsToCubics, subPathEnd, subPathStart } from '../geometry/vector-path';
import { Material, createMaterial } from '../mesh/material';
import { TriMesh, appendMesh } from '../mesh/trimesh';
import { Element, PlacedElement, ridingFrame, sharedKey, scaleChildren, toMatrix2D, worldTransform, type DisplayObject, type ScalingKind, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { pointLinkPoint, type LinkPoint } from '../document/link-point';
import type { Model } from '../document/model';
import { renumberElements } from '../document/model';
import { MapParameter, readStrokeAttribute, STROKE_ATTRIBUTES, writeStrokeAttributes, type ParameterCode } from '../document/parameters';
import { HandleSet, ParametricElement, type HandleDefinition } from '../document/parametric';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { poseMatrix, type Pose } from '../geometry/pose';
import { drawPath3d, pathRegions } from '../scene/drawing';
import { RenderGroup } from '../scene/scene-object';
import { extrudeOutline } from '../structures/solids';
import { appendDisplayObject, drawElementAt, groupObject, outerWorld, rayOnElementPlane } from './element-helpers';
import { RECT_FAMILY_ID, rectShapeFamily } from './rect-family';

/** The parameters of the shape box. */
const BOX_PARAMETERS = ['pathShapeWidth', 'pathShapeHeight', 'pathShapeX', 'pathShapeY'] as const;
const FAMILY_PREFIX = 'pathShape.';
const VALUES_MAP = 'pathShapeValues';
/** What is cut off each sub-path's end in 3D where a start or end marker sits. */
const MARKER_TRIM_MM = 5;

/** A family by id; "rect" is known even before the families are registered. */
export function pathShapeFamily(id: string | null | undefined): ShapeFamily | undefined {
  return shapeFamilyById(id) ?? (id === RECT_FAMILY_ID ? rectShapeFamily : undefined);
}

/** One entry of the variant menu of a path. */
export interface PathVariant {
  id: string;
  label: string;
  icon: string;
}

/** The family parameter type as a parameter declaration type. */
function declarationType(d: ShapeParamDef): ConfigKeyType {
  if (d.type === 'boolean') return 'b';
  if (d.type === 'string') return d.options && d.options.length ? 'enum' : 's';
  return d.integral ? 'i' : 'f';
}

function codeOf(type: ConfigKeyType): ParameterCode {
  return (type === 'enum' ? 's' : type) as ParameterCode;
}

/** The shape box: width, height and the reference point (centre x, bottom y). */
export interface ShapeBox {
  width: number;
  height: number;
  x: number;
  y: number;
}

/** Where a marker sits: the point and the direction of its +X axis. */
export interface MarkerPlace {
  point: Vec2;
  dir: Vec2;
}

function unitOr(v: Vec2, fallback: Vec2): Vec2 {
  const l = Math.hypot(v.x, v.y);
  return l > 0 ? makeVec2(v.x / l, v.y / l) : fallback;
}

function isOpen(sub: SubPath): boolean {
  return !endsWithClose(sub) && !isGeometricallyClosed(sub);
}

/** Every segment's start follows the end before it (and a closing segment ends at the start). */
export function renormalizeSubPath(sub: SubPath): void {
  const s = sub.segments;
  for (let i = 1; i < s.length; i++) {
    const prev = s[i - 1]!.b;
    const cur = s[i]!;
    if (cur.a.x !== prev.x || cur.a.y !== prev.y) cur.setStartPoint(prev);
  }
  const last = s[s.length - 1];
  if (last instanceof CloseSegment && s.length > 1) last.setEndPoint(s[0]!.a);
}

/** A sub-path without its first and last lengths (arc length); null when nothing is left. */
export function trimSubPath(sub: SubPath, startLength: number, endLength: number): SubPath | null {
  let segs = sub.segments.map((s) => s.clone());
  const cutStart = (list: Segment[], length: number): Segment[] => {
    let left = length;
    const out = [...list];
    while (out.length && left > 0) {
      const s = out[0]!;
      const l = s.arcLength();
      if (l <= left) {
        out.shift();
        left -= l;
        continue;
      }
      out[0] = s.subSegment(s.parameterAtLength(left), 1);
      left = 0;
    }
    return out;
  };
  if (startLength > 0) segs = cutStart(segs, startLength);
  if (endLength > 0) {
    const reversed = cutStart(
      [...segs].reverse().map((s) => s.reverse()),
      endLength,
    );
    segs = reversed.reverse().map((s) => s.reverse());
  }
  return segs.length ? new SubPath(segs) : null;
}

/** Elements that are being drawn as markers, so that a marker naming its own path draws nothing. */
const drawingMarkers = new Set<PlacedElement>();

export class Path extends ParametricElement {
  /**
   * The geometry once it was asked for. Until then a path read from a file
   * keeps its path data as read (pathText): the copy the history keeps of a
   * loaded plan shares that text and never needs the geometry.
   */
  private declare pathValue: VectorPath | null;
  private declare pathText: string | null;
  /** The geometry in the element's own (plan) millimetres. */
  get path(): VectorPath {
    if (!this.pathValue) {
      const text = this.pathText;
      this.pathValue = text === null ? new VectorPath() : parseSvgPathData(text);
      this.pathText = null;
      // the shape as read holds while the geometry read from it is unchanged
      const read = this.readShape;
      if (read && read.text === text && read.shape === this.shapeCount) {
        read.of = this.pathValue;
        read.text = null;
      } else this.readShape = null;
    }
    return this.pathValue;
  }
  set path(p: VectorPath) {
    this.pathValue = p;
    this.pathText = null;
  }
  /** Extrusion height; above 0 the path is a solid. */
  declare thickness: number;
  /** Ids of placed elements drawn as markers. */
  declare markerStart: string;
  declare markerMid: string;
  declare markerEnd: string;
  /** The stroke: width, cap, join, miter limit, dashes and hatch. */
  declare lineStyle: LineStyle;
  /** Set while the element changes its own path: no unbinding, no rebuilding. */
  internalUpdate = false;
  /** The geometry moved to its first point, for the plan drawing's key. */
  private declare moved: MovedGeometry | null;
  /** The plan drawing's key while the element and its parameters are unchanged (every change of the style counts). */
  private declare drawingKey: { basis: unknown[]; key: string } | null;
  /**
   * Path data as the program writes it moves to a point and draws the rest relative to it: then
   * the rest names the shape, and the plan drawing's key is made of it as read, without the
   * geometry being read (a plan's copies of a shape need only the first one's). Kept with the
   * text it was found in while that is unread, then with the geometry read from it while that
   * is unchanged.
   */
  private declare readShape: ReadShape | null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.moved = null;
    this.drawingKey = null;
    this.readShape = null;
    this.pathValue = null;
    this.pathText = null;
    this.type = 'Path';
    this.kind = 'path';
    this.color = COLOR_BLACK.clone();
    this.fillColor = COLOR_LIGHT_GREY.clone();
  }

  static override readonly fields: readonly Field<Path>[] = [
    {
      name: 'path',
      type: 'compound',
      default: new VectorPath(),
      when: 'always',
      get: (e) => e.path,
      read: (e, text) => {
        e.pathValue = null;
        e.pathText = text;
      },
      copy: (to, from) => {
        to.pathValue = from.pathValue ? from.pathValue.clone() : null;
        to.pathText = from.pathText;
      },
      format: (p: VectorPath) => (p.isEmpty() ? null : toSvgPathData(p)),
      same: (a: VectorPath, b: VectorPath) => toSvgPathData(a) === toSvgPathData(b),
    },
    { name: 'thickness', type: 'number', default: 0, scale: 'model' },
    { name: 'marker-start', key: 'markerStart', type: 'text', default: '' },
    { name: 'marker-mid', key: 'markerMid', type: 'text', default: '' },
    { name: 'marker-end', key: 'markerEnd', type: 'text', default: '' },
    {
      // The stroke attributes, read and written together.
      name: STROKE_ATTRIBUTES[0]!,
      legacy: STROKE_ATTRIBUTES.slice(1),
      key: 'lineStyle',
      type: 'compound',
      default: new LineStyle(),
      internal: true,
      read: (e, text, _moduleForm, name) => void readStrokeAttribute(e.lineStyle, name, text),
      write: (e, node) => writeStrokeAttributes(e.lineStyle, node),
      same: (a: LineStyle, b: LineStyle) => strokeText(a) === strokeText(b),
    },
    // An older attribute: read and dropped.
    { name: 'shape', type: 'text', key: null, internal: true, read: () => {}, write: () => {} },
  ];

  override coordinateKind(): 'model_native' {
    return 'model_native';
  }
  /** Own units are plan millimetres. */
  override localUnitScale(): number {
    return 1;
  }
  override buildTransform(outer?: Matrix4): Matrix4 {
    return outerWorld(this, outer);
  }
  override scalingKind(): ScalingKind {
    return 'non-uniform';
  }
  override i18nNamespace(): string {
    return 'Path';
  }

  // ---------------------------------------------------------------- the family binding

  /** The bound family, or none for a free path. */
  family(): ShapeFamily | undefined {
    return pathShapeFamily(this.parameters.getString('pathShape'));
  }
  /** The free path first, then every listed family. */
  variantEntries(): PathVariant[] {
    const out: PathVariant[] = [{ id: 'free', label: 'Free path', icon: 'M15,80C30,20 70,20 85,80' }];
    const families = listedShapeFamilies();
    if (!families.some((f) => f.id === RECT_FAMILY_ID) && !shapeFamilyById(RECT_FAMILY_ID)) families.unshift(rectShapeFamily);
    for (const f of families) out.push({ id: f.id, label: f.id, icon: f.icon });
    return out;
  }
  override variants(): string[] {
    return this.variantEntries().map((v) => v.id);
  }
  override currentVariant(): string {
    return this.family()?.id ?? 'free';
  }
  override setVariant(id: string): void {
    const family = id === 'free' ? undefined : pathShapeFamily(id);
    if (!family) {
      this.withInternalUpdate(() => this.parameters.delete('pathShape'));
      this.markDirty();
      return;
    }
    const box = this.shapeBox();
    this.withInternalUpdate(() => {
      this.parameters.setStringParameter('pathShape', family.id);
      const chosen = family.valuesOnChoosing?.(box.width, box.height) ?? {};
      const map = this.valuesMap();
      for (const def of family.params) {
        if (map.has(def.name) || chosen[def.name] === undefined) continue;
        setMapValue(map, def, chosen[def.name]!);
      }
      this.parameters.store(VALUES_MAP, map);
    });
    this.setShapeBox(new Vec2(box.x - box.width / 2, box.y), new Vec2(box.x + box.width / 2, box.y + box.height));
  }

  /** The box of the shape: the stored box when both sides are above 0, else the path's bounds. */
  shapeBox(): ShapeBox {
    const p = this.parameters;
    const w = p.getFloat('pathShapeWidth');
    const h = p.getFloat('pathShapeHeight');
    const bounds = this.path.bounds();
    const stored = w > 0 && h > 0;
    const width = stored ? w : bounds.isEmpty ? 0 : bounds.higher.x - bounds.lower.x;
    const height = stored ? h : bounds.isEmpty ? 0 : bounds.higher.y - bounds.lower.y;
    if (w > 0) return { width, height, x: p.getFloat('pathShapeX'), y: p.getFloat('pathShapeY') };
    return { width, height, x: bounds.isEmpty ? 0 : (bounds.lower.x + bounds.higher.x) / 2, y: bounds.isEmpty ? 0 : bounds.lower.y };
  }
  /** Stores the box spanned by two corners and rebuilds the path. */
  setShapeBox(a: Vec2, b: Vec2): void {
    this.storeBox({ width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y), x: (a.x + b.x) / 2, y: Math.min(a.y, b.y) });
    this.rebuild();
  }
  private storeBox(box: ShapeBox): void {
    this.withInternalUpdate(() => {
      const p = this.parameters;
      p.setFloatParameter('pathShapeWidth', box.width);
      p.setFloatParameter('pathShapeHeight', box.height);
      p.setFloatParameter('pathShapeX', box.x);
      p.setFloatParameter('pathShapeY', box.y);
    });
  }
  private valuesMap(): MapParameter {
    const m = this.parameters.getMap(VALUES_MAP);
    return m ? m.clone() : new MapParameter();
  }
  /** The family's values for a box: its sized defaults, then the stored values read within the limits. */
  shapeParams(family: ShapeFamily | undefined = this.family(), box: ShapeBox = this.shapeBox()): ShapeParams {
    const values = new ShapeParams(box.width, box.height);
    if (!family) return values;
    const sized = family.initialValues?.(box.width, box.height) ?? {};
    const stored = this.parameters.getMap(VALUES_MAP);
    for (const def of family.params) {
      const raw = stored?.values.get(def.name)?.getValue();
      const initial = sized[def.name];
      if (raw !== undefined) values.values.set(def.name, readValue(def, raw as ShapeParamValue, box));
      else if (initial !== undefined) values.values.set(def.name, initial);
    }
    return values;
  }
  /** Builds the path from the family and the box, when bound. */
  rebuild(): void {
    const family = this.family();
    if (!family) return;
    const box = this.shapeBox();
    const outline = family.outline(this.shapeParams(family, box));
    const m = new Matrix2D().setTransform(1, 0, 0, 1, box.x, box.y);
    this.withInternalUpdate(() => this.setPath(outline.transform(m)));
  }
  private withInternalUpdate(fn: () => void): void {
    const was = this.internalUpdate;
    this.internalUpdate = true;
    try {
      fn();
    } finally {
      this.internalUpdate = was;
    }
  }
  /** Replaces the geometry; unless done internally, the family binding goes. */
  setPath(path: VectorPath): void {
    this.path = path;
    if (!this.internalUpdate && this.parameters.has('pathShape')) this.withInternalUpdate(() => this.parameters.delete('pathShape'));
    this.markDirty();
    this.refreshProviderSlots();
  }
  override parameterChanged(name: string): void {
    super.parameterChanged(name);
    if (this.internalUpdate) return;
    if (name.startsWith(VALUES_MAP + '.') || (BOX_PARAMETERS as readonly string[]).includes(name)) this.rebuild();
    else this.markDirty();
  }

  // ---------------------------------------------------------------- the parameter view

  override parameterDeclarations(): readonly ConfigKeyDef[] {
    const out: ConfigKeyDef[] = [
      { name: 'pathShape', type: 's', defaultValue: '' },
      { name: 'pathShapeWidth', type: 'f', unit: mmUnit, min: 0, defaultValue: 0 },
      { name: 'pathShapeHeight', type: 'f', unit: mmUnit, min: 0, defaultValue: 0 },
      { name: 'pathShapeX', type: 'f', unit: mmUnit, defaultValue: 0 },
      { name: 'pathShapeY', type: 'f', unit: mmUnit, defaultValue: 0 },
      { name: 'thickness', type: 'f', unit: mmUnit, min: 0, defaultValue: 0 },
    ];
    const family = this.family();
    if (family) {
      const box = this.shapeBox();
      const sized = family.initialValues?.(box.width, box.height) ?? {};
      for (const def of family.params) {
        const type = declarationType(def);
        const lo = def.minimum ? def.minimum(box.width, box.height) : def.min;
        const hi = def.maximum ? def.maximum(box.width, box.height) : def.max;
        out.push({
          name: FAMILY_PREFIX + def.name,
          type,
          ...(def.unit === 'mm' ? { unit: mmUnit } : {}),
          ...(type === 'f' || type === 'i' ? { min: lo, max: hi, step: def.step } : {}),
          ...(def.options ? { options: def.options } : {}),
          defaultValue: sized[def.name] ?? def.default,
        });
      }
    }
    out.push({ name: 'material', type: 'material', defaultValue: null, nullable: true });
    out.push({ name: 'lineStyle2d', type: 'linestyle', defaultValue: new LineStyle() });
    return out;
  }
  override isParameterShown(name: string): boolean {
    if (name === 'pathShape' || name === 'pathShapeX' || name === 'pathShapeY') return false;
    if (name === 'pathShapeWidth' || name === 'pathShapeHeight' || name.startsWith(FAMILY_PREFIX)) return this.family() !== undefined;
    return true;
  }
  override parameterView(): ConfigKeys {
    return new ConfigKeys(
      this.parameterDeclarations(),
      (name, type) => this.viewValue(name, type),
      (name, type, value) => this.setViewValue(name, type, value),
    );
  }
  private viewValue(name: string, type: ConfigKeyType): unknown {
    if (name === 'thickness') return this.thickness;
    if (name === 'lineStyle2d') return this.lineStyle.clone();
    if (name.startsWith(FAMILY_PREFIX)) {
      const family = this.family();
      const def = family?.params.find((d) => FAMILY_PREFIX + d.name === name);
      if (!family || !def) return null;
      const v = this.shapeParams(family).raw(def.name);
      return v === undefined ? null : v;
    }
    return this.parameters.get(name, type === 'enum' ? 'enum' : (type as ParameterCode));
  }
  private setViewValue(name: string, type: ConfigKeyType, value: unknown): void {
    if (name === 'thickness') {
      this.thickness = Math.max(0, Number(value) || 0);
      this.markDirty();
      return;
    }
    if (name === 'lineStyle2d') {
      if (value instanceof LineStyle) this.lineStyle = value.clone();
      this.markDirty();
      return;
    }
    if (name.startsWith(FAMILY_PREFIX)) {
      const family = this.family();
      const def = family?.params.find((d) => FAMILY_PREFIX + d.name === name);
      if (!family || !def) return;
      const map = this.valuesMap();
      setMapValue(map, def, readValue(def, value as ShapeParamValue, this.shapeBox()));
      this.parameters.store(VALUES_MAP, map, VALUES_MAP + '.' + def.name);
      return;
    }
    this.parameters.set(name, codeOf(type), value);
  }

  /** The family's handles, in the element's coordinates. */
  override handles(): HandleSet {
    const family = this.family();
    if (!family) return new HandleSet(this, []);
    const values = this.shapeParams(family);
    const list: HandleDefinition[] = visibleShapeHandles(family, values).map((h) => ({
      axes: 0,
      position: () => {
        const box = this.shapeBox();
        const p = h.position(this.shapeParams(family, box));
        return new Vec3(box.x + p.x, box.y + p.y, 0);
      },
      assign: (_view, local) => {
        const box = this.shapeBox();
        const v = this.shapeParams(family, box);
        h.assign(v, makeVec2(local.x - box.x, local.y - box.y));
        const map = this.valuesMap();
        for (const def of family.params) {
          const x = v.raw(def.name);
          if (x !== undefined) setMapValue(map, def, readValue(def, x, box));
        }
        this.parameters.store(VALUES_MAP, map, VALUES_MAP + '.handle');
      },
    }));
    return new HandleSet(this, list);
  }

  // ---------------------------------------------------------------- style and solid

  /** The style the path is drawn with: its stroke, the fill colour (a set material's colour wins). */
  strokeStyle(): StrokeStyle {
    const s = this.lineStyle;
    const material = this.material();
    return new StrokeStyle({
      strokeColor: this.color ?? COLOR_BLACK,
      fillColor: material ? material.color : (this.fillColor ?? new Color(0, 0, 0, 0)),
      lineWidth: s.lineWidth,
      lineCap: s.lineCap,
      lineJoin: s.lineJoin,
      miterLimit: s.miterLimit,
      dashes: s.dashes,
      dashOffset: s.dashOffset,
      hatch: s.hatch,
    });
  }
  material(): Material | null {
    return this.parameters.getMaterial('material');
  }
  override isSolid(): boolean {
    return this.thickness > 0;
  }
  override solidFlags(): number {
    return super.solidFlags() | (this.strokeStyle().fillColor.a > 0 ? 8 : 0);
  }
  /** The extruded regions of the path in a transform (empty when the path is not solid). */
  extrusion(transform: Matrix4): TriMesh {
    const out = new TriMesh();
    if (!this.isSolid()) return out;
    const mat = this.material() ?? createMaterial(this.strokeStyle().fillColor.a > 0 ? this.strokeStyle().fillColor : COLOR_LIGHT_GREY);
    for (const r of pathRegions(this.path)) {
      const solid = extrudeOutline(
        r.outer.map((p) => new Vec3(p.x, p.y, 0)),
        r.holes.map((h) => h.map((p) => new Vec3(p.x, p.y, 0))),
        this.thickness,
        mat,
        new Vec3(0, 0, 1),
      );
      appendMesh(out, solid, transform);
    }
    return out;
  }
  override buildMesh(transform: Matrix4 | null = null): TriMesh | null {
    return this.extrusion(transform ?? this.buildTransform());
  }
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    return this.extrusion(transform ?? worldTransform(this, true));
  }

  // ---------------------------------------------------------------- display

  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    if (this.hasCarvers()) return super.buildSceneObject(transform);
    return this.buildDrawing(transform, false);
  }
  override build2dObject(transform: Matrix4): DisplayObject | null {
    if (this.hasCarvers()) return super.buildSceneObject(transform);
    return this.buildDrawing(transform, true);
  }
  /**
   * Without markers the plan drawing and the 3D drawing of a path are the
   * same drawing in the same transform: the bounds are measured on the plan
   * drawing, which the plan view keeps (or on the shared drawing of its key
   * where the path is drawn as a copy), so that a plan's paths are not drawn
   * twice when it is loaded and shown.
   */
  protected override measuredBounds(): Box3 | null {
    if (this.sceneCache || this.hasCarvers() || this.isAnimated() || ridingFrame(this) || this.hasMarkers()) return super.measuredBounds();
    const shared = this.sharedPlanBounds();
    if (shared !== undefined) return shared;
    return this.object2d()?.bounds?.() ?? null;
  }
  /**
   * Without markers, hatch, material or thickness a path's plan drawing is
   * its geometry filled and stroked in its own coordinates and moved into
   * place: the key names the geometry (moved to its first point, so that the
   * same shape elsewhere has the same key) and the style.
   */
  override planDrawingKey(): string | null {
    if (!this.drawnMoved()) return null;
    const read = this.relativeReadShape();
    const geometry = read ? null : this.movedGeometry();
    const basis = [read ?? geometry, this.updateCount, this.parameters.changeVersion, this.planScale()];
    const known = this.drawingKey;
    if (known && known.basis.every((v, i) => v === basis[i])) return known.key;
    let shape: string[];
    if (read) shape = ['path-data', read.rest];
    else {
      const origin = geometry!.origin;
      shape = ['path', origin ? pathDrawingKey(this.path, false, -origin.x, -origin.y) : pathDrawingKey(this.path)];
    }
    const key = sharedKey(this, [...shape, strokeStyleKey(this.strokeStyle()), this.planScale()].join('|'));
    this.drawingKey = { basis, key };
    return key;
  }
  /** The shape as read, while it holds (see readShape). */
  private relativeReadShape(): ReadShape | null {
    const read = this.readShape;
    const text = this.pathText;
    if (text === null) return read && read.of === this.pathValue && read.shape === this.shapeCount ? read : null;
    if (read && read.text === text) return read;
    const found = relativeShape(text);
    const origin = found && (found.x !== 0 || found.y !== 0) ? makeVec2(found.x, found.y) : null;
    return (this.readShape = found ? { text, of: null, shape: this.shapeCount, origin, rest: found.rest } : null);
  }
  /**
   * Without markers, hatch, material or thickness the path is drawn moved to
   * its first point and placed there, in place as in the copies of its key:
   * a curve flattened elsewhere can come out a little otherwise.
   */
  private drawnMoved(): boolean {
    const s = this.lineStyle;
    if (this.thickness !== 0 || s.hatch || this.markerStart || this.markerMid || this.markerEnd) return false;
    if (this.hasCarvers() || this.material()) return false;
    return this.relativeReadShape() !== null || !this.path.isEmpty();
  }
  /** The geometry moved to its first point, filled and stroked. */
  override planDrawing(): DisplayObject | null {
    const key = this.planDrawingKey();
    if (key === null) return this.build2dObject(matrix4Identity());
    return this.sharedPlanDrawing(key, () => {
      const group = new RenderGroup();
      group.owner = this;
      drawPath3d(group, null, this.movedGeometry().path(), this.strokeStyle(), 0, null, 0.001 * this.planScale());
      return groupObject(group);
    });
  }
  override planDrawingPlacement(world: Matrix4): Matrix4 {
    const origin = (this.relativeReadShape() ?? this.movedGeometry()).origin;
    return origin ? matrix4Multiply(world, matrix4Translation(origin.x, origin.y, 0)) : world;
  }
  /** The path moved so that its first point is the origin, kept while the geometry holds. */
  private movedGeometry(): MovedGeometry {
    const known = this.moved;
    if (known && known.of === this.path && known.shape === this.shapeCount) return known;
    const first = this.path.subPaths[0]?.segments[0]?.a;
    const origin = first && (first.x !== 0 || first.y !== 0) ? makeVec2(first.x, first.y) : null;
    const of = this.path;
    let path: VectorPath | null = origin ? null : of;
    const moved: MovedGeometry = {
      of,
      shape: this.shapeCount,
      origin,
      path: () => (path ??= translatedPath(of, -origin!.x, -origin!.y)),
    };
    return (this.moved = moved);
  }
  private hasMarkers(): boolean {
    return this.markerElement(this.markerStart) !== null || this.markerElement(this.markerMid) !== null || this.markerElement(this.markerEnd) !== null;
  }
  private buildDrawing(transform: Matrix4, is2d: boolean): DisplayObject {
    const group = new RenderGroup();
    group.owner = this;
    if (this.path.isEmpty()) {
      console.warn('no path ', this);
      return groupObject(group);
    }
    if (this.drawnMoved()) {
      drawPath3d(group, this.planDrawingPlacement(transform), this.movedGeometry().path(), this.strokeStyle(), 0, null, 0.001 * this.planScale());
      return groupObject(group);
    }
    const trimStart = !is2d && this.markerElement(this.markerStart) !== null ? MARKER_TRIM_MM : 0;
    const trimEnd = !is2d && this.markerElement(this.markerEnd) !== null ? MARKER_TRIM_MM : 0;
    const drawn = trimStart || trimEnd ? trimmedPath(this.path, trimStart, trimEnd) : this.path;
    drawPath3d(group, transform, drawn, this.strokeStyle(), this.thickness, this.material(), 0.001 * this.planScale());
    this.forEachMarker((marker, local) => {
      const m = matrix4Multiply(transform, local);
      appendDisplayObject(group, is2d ? marker.build2dObject(m) : marker.buildSceneObject(m));
    });
    return groupObject(group);
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  /** The path untrimmed, then every marker at its places. */
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    if (this.path.isEmpty()) return;
    drawStyledPath(context, this.path, this.strokeStyle(), toMatrix2D(local));
    this.forEachMarker((marker, at) => drawElementAt(context, marker, matrix4Multiply(local, at)));
  }

  /** The marker element of an id; none for an empty id, a missing element or one being drawn already. */
  markerElement(id: string): PlacedElement | null {
    if (!id || !this.context) return null;
    const e = this.context.findElement(id);
    return e instanceof PlacedElement && e !== this && !drawingMarkers.has(e) ? e : null;
  }
  /** The places of the start, middle and end markers. */
  markerPlaces(which: 'start' | 'mid' | 'end'): MarkerPlace[] {
    const out: MarkerPlace[] = [];
    for (const sub of this.path.subPaths) {
      const segs = sub.segments;
      if (segs.length === 0) continue;
      if (which === 'start') out.push({ point: subPathStart(sub), dir: unitOr(segs[0]!.tangentAt(0), makeVec2(1, 0)) });
      else if (which === 'end') out.push({ point: subPathEnd(sub), dir: unitOr(segs[segs.length - 1]!.tangentAt(1), makeVec2(1, 0)) });
      else {
        for (let i = 1; i < segs.length; i++) {
          const incoming = unitOr(segs[i - 1]!.tangentAt(1), makeVec2(1, 0));
          const outgoing = unitOr(segs[i]!.tangentAt(0), incoming);
          const sum = makeVec2(incoming.x + outgoing.x, incoming.y + outgoing.y);
          out.push({ point: segs[i]!.a, dir: Math.hypot(sum.x, sum.y) < 0.00001 ? incoming : unitOr(sum, incoming) });
        }
      }
    }
    return out;
  }
  private forEachMarker(fn: (marker: PlacedElement, local: Matrix4) => void): void {
    const which: ['start' | 'mid' | 'end', string][] = [
      ['start', this.markerStart],
      ['mid', this.markerMid],
      ['end', this.markerEnd],
    ];
    for (const [kind, id] of which) {
      const marker = this.markerElement(id);
      if (!marker) continue;
      drawingMarkers.add(this);
      try {
        for (const place of this.markerPlaces(kind)) {
          const local = matrix4Multiply(matrix4Translation(place.point.x, place.point.y, 0), matrix4RotationZ(Math.atan2(place.dir.y, place.dir.x)));
          fn(marker, local);
        }
      } finally {
        drawingMarkers.delete(this);
      }
    }
  }

  // ---------------------------------------------------------------- picking

  /** The point of the path nearest to where the ray meets the element's plane, in the world, with its distance. */
  nearestPathPoint(ray: Ray3): { point: Vec3; distance: number } | null {
    const local = rayOnElementPlane(this, ray);
    if (!local) return null;
    const hit = nearestSegment(this.path, makeVec2(local.x, local.y));
    if (!hit) return null;
    const w = worldTransform(this, true);
    const r = w.rows;
    const p = hit.point;
    const point = new Vec3(r[0][0] * p.x + r[0][1] * p.y + r[0][3], r[1][0] * p.x + r[1][1] * p.y + r[1][3], r[2][0] * p.x + r[2][1] * p.y + r[2][3]);
    return { point, distance: Math.hypot(p.x - local.x, p.y - local.y) };
  }
  override nearestPoint(ray: Ray3): Vec3 | null {
    return this.nearestPathPoint(ray)?.point ?? null;
  }

  // ---------------------------------------------------------------- snap points

  /** Segment starts ("path_point") and the ends of open sub-paths ("path_endpoint"), in world coordinates. */
  override snapPoints(_ray: Ray3 | null): LinkPoint[] {
    const w = worldTransform(this, true);
    return this.localSnapPoints().map((p) => p.transform(w));
  }
  protected localSnapPoints(): LinkPoint[] {
    const out: LinkPoint[] = [];
    this.path.subPaths.forEach((sub, g) => {
      const open = isOpen(sub);
      const segs = sub.segments;
      segs.forEach((seg, m) => {
        const id = g + ',' + m + ',start';
        if (open && m === 0) {
          const t = unitOr(seg.tangentAt(0), makeVec2(1, 0));
          out.push(this.point(seg.a, makeVec2(-t.x, -t.y), 'path_endpoint', 0, id));
        } else out.push(this.point(seg.a, null, 'path_point', 1, id));
        if (open && m === segs.length - 1) out.push(this.point(seg.b, unitOr(seg.tangentAt(1), makeVec2(1, 0)), 'path_endpoint', 0, g + ',' + m + ',end'));
      });
    });
    return out;
  }
  protected point(p: Vec2, dir: Vec2 | null, hint: string, priority: number, posId: string): LinkPoint {
    const lp = pointLinkPoint(new Vec3(p.x, p.y, 0), dir ? new Vec3(dir.x, dir.y, 0) : null, null, hint, priority, this, posId);
    lp.linkId = posId;
    return lp;
  }
  /** The segment start or end a position id names, in the element's coordinates. */
  override linkPointForPosId(posId: string, near?: Vec3): LinkPoint | null {
    const at = resolvePathPosId(this.path, posId, near ? makeVec2(near.x, near.y) : undefined);
    if (!at) return null;
    const lp = pointLinkPoint(new Vec3(at.x, at.y, 0), null, null, 'path_point', 1, this, posId);
    lp.linkId = posId;
    return lp;
  }
  /** The segment end point nearest to a point of the element's coordinates. */
  override posIdAt(local: Vec3): string | null {
    return pathPosIdAt(this.path, makeVec2(local.x, local.y));
  }

  // ---------------------------------------------------------------- scaling

  /**
   * The pose only moves to where the transform takes its position; turns,
   * scales and mirrors go into the geometry, so that a turned shape leaves
   * its family and becomes a free path.
   */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = movedPoseSplit(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    const r = local.rows;
    const m2 = toMatrix2D(local);
    const sx = Math.hypot(r[0][0], r[1][0]);
    const sy = Math.hypot(r[0][1], r[1][1]);
    const eps = 1e-9 * Math.max(1, sx, sy);
    const diagonal = Math.abs(r[0][1]) <= eps && Math.abs(r[1][0]) <= eps;
    const uniform = diagonal && r[0][0] > 0 && Math.abs(r[0][0] - r[1][1]) <= eps;
    const mirroredUniform = diagonal && r[0][0] < 0 && r[1][1] > 0 && Math.abs(-r[0][0] - r[1][1]) <= eps;
    const free = uniform ? this.path : pathArcsToCubics(this.path);
    const family = this.family();
    copy.withInternalUpdate(() => {
      if (family && (uniform || (mirroredUniform && family.mirror))) {
        const s = r[1][1];
        const box = this.shapeBox();
        const centre = applyMatrix2D(m2, makeVec2(box.x, box.y));
        let familyId = family.id;
        let values = this.shapeParams(family, box);
        if (mirroredUniform && family.mirror) {
          const mirrored = family.mirror(values);
          familyId = mirrored.familyId;
          values = mirrored.values;
        }
        const target = pathShapeFamily(familyId) ?? family;
        copy.parameters.setStringParameter('pathShape', target.id);
        const map = new MapParameter();
        const stored = mirroredUniform ? values : null;
        const original = this.parameters.getMap(VALUES_MAP);
        for (const def of target.params) {
          let v: ShapeParamValue | undefined;
          if (stored) v = stored.raw(def.name);
          else {
            const x = original?.values.get(def.name)?.getValue();
            v = x === undefined ? undefined : (x as ShapeParamValue);
          }
          if (v === undefined) continue;
          if (typeof v === 'number' && def.unit === 'mm') v *= Math.abs(s);
          setMapValue(map, def, v);
        }
        copy.parameters.store(VALUES_MAP, map);
        copy.storeBox({ width: box.width * s, height: box.height * s, x: centre.x, y: centre.y });
        copy.rebuild();
      } else {
        if (family) copy.parameters.delete('pathShape');
        copy.path = free.transform(m2);
      }
    });
    const mean = (sx + sy) / 2;
    copy.thickness = this.thickness * mean;
    const style = copy.lineStyle.clone();
    style.lineWidth *= mean;
    if (style.hatch) style.hatch = style.hatch.transformed(m2).scaled(mean);
    copy.lineStyle = style;
    for (const slot of copy.providerSlots.values()) slot.point = slot.point.transform(local);
    scaleChildren(this, copy, local);
    copy.markDirty();
    copy.refreshProviderSlots();
    return copy;
  }

  override assignFrom(other: Element): void {
    super.assignFrom(other);
    this.internalUpdate = false;
  }
}

/** The element's pose moved by the transform without turning, and the rest of the transform in its own coordinates. */
export function movedPoseSplit(e: PlacedElement, matrix: Matrix4): { pose: Pose; local: Matrix4 } {
  const old = poseMatrix(e.pose);
  const pose = e.pose.withPosition(matrix4TransformPoint(matrix, e.pose.position));
  return { pose, local: matrix4Multiply(matrix4Multiply(poseMatrix(pose).inverse(), matrix), old) };
}

interface ReadShape {
  /** The path data it was found in while unread; null once the geometry is read from it. */
  text: string | null;
  /** The geometry read from it, with the shape count then. */
  of: VectorPath | null;
  shape: number;
  /** The point the data moves to first; null at the origin. */
  origin: Vec2 | null;
  /** The data after the first move, all relative to it. */
  rest: string;
}

interface MovedGeometry {
  /** The path and shape count it was made for. */
  of: VectorPath;
  shape: number;
  /** Where the moved path's origin lies; null when the path did not move. */
  origin: Vec2 | null;
  /** The moved path, made when first drawn. */
  path: () => VectorPath;
}

function strokeText(s: LineStyle): string {
  const n = { _type: '' };
  writeStrokeAttributes(s, n);
  return JSON.stringify(n);
}

function applyMatrix2D(m: Matrix2D, p: Vec2): Vec2 {
  const v = m.value;
  return makeVec2(v[0]![0]! * p.x + v[0]![1]! * p.y + v[0]![2]!, v[1]![0]! * p.x + v[1]![1]! * p.y + v[1]![2]!);
}

/** A value read into a family parameter: booleans as they are, unknown choices as the default, numbers within the limits. */
function readValue(def: ShapeParamDef, raw: ShapeParamValue, box: ShapeBox): ShapeParamValue {
  if (def.type === 'boolean') return typeof raw === 'boolean' ? raw : raw === 'true';
  if (def.type === 'string') {
    const text = String(raw);
    return def.options && def.options.length && !def.options.includes(text) ? def.default : text;
  }
  const n = typeof raw === 'number' ? raw : Number(raw);
  return clampShapeParam(def, Number.isNaN(n) ? Number(def.default) : n, box.width, box.height);
}

function setMapValue(map: MapParameter, def: ShapeParamDef, v: ShapeParamValue): void {
  if (def.type === 'boolean') map.set(def.name, 'b', Boolean(v));
  else if (def.type === 'string') map.set(def.name, 's', String(v));
  else map.set(def.name, def.integral ? 'i' : 'f', Number(v));
}

function trimmedPath(path: VectorPath, start: number, end: number): VectorPath {
  const out = new VectorPath();
  for (const sub of path.subPaths) {
    if (!isOpen(sub)) {
      out.subPaths.push(sub.clone());
      continue;
    }
    const t = trimSubPath(sub, start, end);
    if (t) out.subPaths.push(t);
  }
  return out;
}

// ---------------------------------------------------------------- position ids

/** Sub-path and segment index, and the end named (null: either). */
export function parsePathPosId(posId: string): { g: number; m: number; end: 'start' | 'end' | null } | null {
  const parts = posId.split(',');
  if (parts.length < 2 || parts.length > 3) return null;
  if (!/^\d+$/.test(parts[0]!) || !/^\d+$/.test(parts[1]!)) return null;
  const third = parts[2];
  if (third !== undefined && third !== 'start' && third !== 'end') return null;
  return { g: Number(parts[0]), m: Number(parts[1]), end: (third as 'start' | 'end' | undefined) ?? null };
}

/** The point a position id names: the segment's start or end; without an end the one nearer to a point (else the start). */
export function resolvePathPosId(path: VectorPath, posId: string, near?: Vec2): Vec2 | null {
  const id = parsePathPosId(posId);
  if (!id) return null;
  const seg = path.subPaths[id.g]?.segments[id.m];
  if (!seg) return null;
  if (id.end === 'start') return seg.a;
  if (id.end === 'end') return seg.b;
  if (near && Math.hypot(seg.b.x - near.x, seg.b.y - near.y) < Math.hypot(seg.a.x - near.x, seg.a.y - near.y)) return seg.b;
  return seg.a;
}

/** The position id of the segment end nearest to a point (the first found wins ties, a start before its end). */
export function pathPosIdAt(path: VectorPath, p: Vec2): string | null {
  let best: string | null = null;
  let bestD = Infinity;
  path.subPaths.forEach((sub, g) =>
    sub.segments.forEach((seg, m) => {
      for (const [end, q] of [
        ['start', seg.a],
        ['end', seg.b],
      ] as const) {
        const d = Math.hypot(q.x - p.x, q.y - p.y);
        if (d < bestD) {
          bestD = d;
          best = g + ',' + m + ',' + end;
        }
      }
    }),
  );
  return best;
}

// ---------------------------------------------------------------- making paths

/** A path bound to "rect" over the box (-1000, -500)-(1000, 500). */
export function newRectanglePath(stroke: Color | null, fill: Color | null): Path {
  const p = new Path();
  if (stroke) p.color = stroke.clone();
  if (fill) p.fillColor = fill.clone();
  p.path = new VectorPath();
  p.parameters.setStringParameter('pathShape', RECT_FAMILY_ID);
  p.setShapeBox(new Vec2(-1000, -500), new Vec2(1000, 500));
  return p;
}

/** What the path editor hands over: the document's model. */
export interface PathHost {
  model: Model;
}

/** Adds a new path with the style's colours (and width, cap, join and miter limit when given) and a fresh id. */
export function addPathElement(host: PathHost, path: VectorPath, style: StrokeStyle, pose?: Pose): Path {
  const p = new Path();
  p.context = host.model.context;
  p.path = path.clone();
  if (pose) p.pose = pose.clone();
  p.color = style.strokeColor.clone();
  p.fillColor = style.fillColor.clone();
  const ls = p.lineStyle.clone();
  ls.lineWidth = style.lineWidth;
  ls.lineCap = style.lineCap;
  ls.lineJoin = style.lineJoin;
  ls.miterLimit = style.miterLimit;
  p.lineStyle = ls;
  renumberElements(host.model, [p]);
  host.model.addElements([p]);
  return p;
}
