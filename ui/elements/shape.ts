// A ready-made symbol of the catalogue placed in the plan, scaled to a box,
// optionally with a text inside; an "img:" source shows an image texture.

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType } from '../foundation/config-keys';
import { mmUnit } from '../foundation/units';
import { Box3 } from '../geometry/box';
import { Color, COLOR_BLACK, COLOR_PINK, COLOR_RED, COLOR_WHITE } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4Multiply, matrix4Scaling, matrix4TransformPoint } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath, nearestSegment } from '../geometry/vector-path';
import { Element, PlacedElement, toMatrix2D, worldTransform, type DisplayObject, type ScalingKind, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import type { LinkPoint } from '../document/link-point';
import type { ParameterCode } from '../document/parameters';
import { ParametricElement } from '../document/parametric';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { drawPath3d } from '../scene/drawing';
import { RenderMesh, addTexturedQuad } from '../scene/render-mesh';
import { RenderGroup } from '../scene/scene-object';
import { RichText } from '../text/rich-text';
import type { TextLayout } from '../text/layout';
import { canDrawImages, canDrawText } from './backend';
import { boxLinkPoint, boxSnapPoints, groupObject, outerWorld, rayOnElementPlane, scaleBox } from './element-helpers';
import { resolveSymbol, symbolEntry, type DrawnSymbolPath, type SymbolDrawing } from './symbols';
import { MM_PER_POINT } from '../text/rich-text';
import { VERTICAL_ALIGNS, type Paddings, type TextBlock, type VerticalAlign } from '../text/text-blocks';

export const IMAGE_SOURCE_PREFIX = 'img:';

/** The drawing of a source that names no catalogue entry: a red diagonal. */
function missingDrawing(): SymbolDrawing {
  const path = new VectorPath().moveTo(new Vec2(0, 0)).lineTo(new Vec2(100, 100));
  return {
    paths: [{ path, stroke: COLOR_RED.clone(), fill: null, lineWidth: 3, cap: 'butt', join: 'miter', miterLimit: 4 }],
    width: 100,
    height: 100,
    lineWidth: null,
    fill: null,
    stroke: null,
  };
}

/** The paddings of a box element: each side's own value, else "padding". */
export function paddingsOf(e: ParametricElement): Paddings {
  const p = e.parameters;
  const all = p.getFloat('padding', 0);
  const side = (name: string) => (p.hasFloatParameter(name) ? p.getFloat(name) : all);
  return { left: side('paddingLeft'), top: side('paddingTop'), right: side('paddingRight'), bottom: side('paddingBottom') };
}

/** The declarations of the paddings. */
export function paddingDeclarations(): ConfigKeyDef[] {
  return ['padding', 'paddingLeft', 'paddingTop', 'paddingRight', 'paddingBottom'].map((name) => ({ name, type: 'f', unit: mmUnit, min: 0, defaultValue: 0 }));
}

export function verticalAlignOf(e: ParametricElement, fallback: VerticalAlign): VerticalAlign {
  const v = e.parameters.getString('vAlign', fallback) as VerticalAlign;
  return VERTICAL_ALIGNS.includes(v) ? v : fallback;
}

/** Drawn symbols in their own coordinates by source, box, line width, colours and plan scale. */
const localMeshCache = new Map<string, readonly RenderMesh[]>();
const LOCAL_MESH_CACHE_SIZE = 256;

export class Shape extends ParametricElement {
  /** A catalogue id, or "img:" and a name. */
  declare ref: string;
  declare width: number;
  declare height: number;
  declare lineWidth: number;
  /** The resolved drawing of the source, and the source it was resolved for. */
  private drawingCache: { source: string; drawing: SymbolDrawing | null } | null = null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Shape';
    this.kind = 'shape';
    this.color = COLOR_BLACK.clone();
    this.fillColor = COLOR_WHITE.clone();
  }

  static override readonly fields: readonly Field<Shape>[] = [
    { name: 'width', type: 'number', default: 100, when: 'always', scale: 'model' },
    { name: 'height', type: 'number', default: 50, when: 'always', scale: 'model' },
    {
      name: 'lineWidth',
      type: 'number',
      default: 1,
      when: 'always',
      scale: 'model',
      format: (v: number) => (v < 0 ? null : String(Math.round(v * 1e10) / 1e10)),
    },
    // Reading the source resolves it without fitting the box.
    { name: 'ref', type: 'text', default: '', when: 'set', format: (v: string) => v || null, onRead: (e, text) => e.setSymbol(text, false) },
  ];

  override i18nNamespace(): string {
    return 'Shape';
  }
  override localUnitScale(): number {
    return 1;
  }
  override buildTransform(outer?: Matrix4): Matrix4 {
    return outerWorld(this, outer);
  }
  override scalingKind(): ScalingKind {
    return 'non-uniform';
  }
  isImage(): boolean {
    return this.ref.startsWith(IMAGE_SOURCE_PREFIX);
  }

  /** Sets the source; with resize the box takes the drawing's aspect and the entry's styles. */
  setSymbol(id: string, resize = true): void {
    this.ref = id;
    this.drawingCache = null;
    const drawing = this.drawing();
    this.markDirty();
    if (!resize || !drawing) return;
    if (drawing.width > drawing.height) {
      this.width = 100;
      this.height = (100 * drawing.height) / drawing.width;
    } else {
      this.height = 100;
      this.width = drawing.height > 0 ? (100 * drawing.width) / drawing.height : 100;
    }
    if (drawing.lineWidth !== null) this.lineWidth = drawing.lineWidth;
    if (drawing.fill) this.fillColor = drawing.fill.clone();
    if (drawing.stroke) this.color = drawing.stroke.clone();
  }
  /** The drawing of the source (resolved once per source); none for an image source. */
  drawing(): SymbolDrawing | null {
    if (this.drawingCache && this.drawingCache.source === this.ref) return this.drawingCache.drawing;
    let drawing: SymbolDrawing | null = null;
    if (!this.isImage()) {
      const entry = symbolEntry(this.ref);
      if (entry) drawing = resolveSymbol(entry);
      else {
        console.warn('shape ' + this.ref + ' not found');
        drawing = missingDrawing();
      }
    }
    this.drawingCache = { source: this.ref, drawing };
    return drawing;
  }

  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof Shape) this.drawingCache = other.drawingCache;
  }

  // ---------------------------------------------------------------- parameters

  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return [
      { name: 'text', type: 'text', defaultValue: null, nullable: true },
      ...paddingDeclarations(),
      { name: 'vAlign', type: 'enum', options: VERTICAL_ALIGNS, defaultValue: 'center' },
      { name: 'texture', type: 'texture', defaultValue: '' },
    ];
  }
  override isParameterShown(name: string): boolean {
    return name !== 'texture' || this.isImage();
  }
  override parameterView(): ConfigKeys {
    return new ConfigKeys(
      this.parameterDeclarations(),
      (name, type) => this.parameters.get(name, type as ParameterCode | 'enum'),
      (name, type: ConfigKeyType, value) => {
        this.parameters.set(name, type === 'enum' ? 's' : type, value);
        this.markDirty();
      },
    );
  }
  override usedTextures(): string[] {
    const t = this.parameters.get('texture', 'texture');
    return this.isImage() && typeof t === 'string' && t ? [t] : [];
  }

  // ---------------------------------------------------------------- drawing

  /** Each drawn path scaled to the box, with its style. */
  drawnPaths(): { path: VectorPath; style: StrokeStyle }[] {
    const d = this.drawing();
    if (!d) return [];
    const sx = d.width > 0 ? this.width / d.width : 1;
    const sy = d.height > 0 ? this.height / d.height : 1;
    const m = toMatrix2D(matrix4Scaling(new Vec3(sx, sy, 1)));
    return d.paths.map((p) => ({ path: p.path.transform(m), style: this.styleOf(p) }));
  }
  private styleOf(p: DrawnSymbolPath): StrokeStyle {
    return new StrokeStyle({
      strokeColor: p.stroke ?? this.color ?? new Color(0, 0, 0, 0),
      fillColor: p.fill ?? this.fillColor ?? new Color(0, 0, 0, 0),
      lineWidth: p.lineWidth ?? Math.max(0, this.lineWidth),
      lineCap: p.cap,
      lineJoin: p.join,
      miterLimit: p.miterLimit,
    });
  }
  private degenerate(): boolean {
    return this.width < 0.0001 || this.height < 0.0001;
  }

  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const group = new RenderGroup();
    group.owner = this;
    if (this.degenerate()) {
      const mark = new VectorPath().moveTo(new Vec2(-1, -1)).lineTo(new Vec2(1, 1));
      drawPath3d(group, transform, mark, new StrokeStyle({ strokeColor: COLOR_RED, lineWidth: 0.001 }));
      return groupObject(group);
    }
    if (this.isImage()) {
      const texture = this.parameters.get('texture', 'texture');
      const mesh = new RenderMesh(0, 1);
      const p = (x: number, y: number) => matrix4TransformPoint(transform, new Vec3(x, y, 0));
      addTexturedQuad(mesh, p(0, 0), p(0, this.height), p(this.width, this.height), p(this.width, 0), COLOR_PINK, typeof texture === 'string' ? texture : '');
      group.add(mesh);
      return groupObject(group);
    }
    if (transform.isMirroring()) {
      for (const { path, style } of this.drawnPaths()) drawPath3d(group, transform, path, style, 0, null, 0.001 * this.planScale());
    } else for (const mesh of this.localMeshes()) group.add(mesh.clone(transform));
    return groupObject(group);
  }
  /**
   * The drawing's meshes in the shape's own coordinates. Many shapes of a
   * plan show one symbol at one size: their fills and strokes are worked out
   * once and only moved into place for each of them.
   */
  private localMeshes(): readonly RenderMesh[] {
    const hex = (c: Color | null) => (c ? c.toHex(true) : '-');
    const key = [this.ref, this.width, this.height, this.lineWidth, hex(this.color), hex(this.fillColor), this.planScale()].join('|');
    let meshes = localMeshCache.get(key);
    if (meshes) {
      // Most recently used last.
      localMeshCache.delete(key);
    } else {
      const group = new RenderGroup();
      for (const { path, style } of this.drawnPaths()) drawPath3d(group, null, path, style, 0, null, 0.001 * this.planScale());
      meshes = group.meshes;
      if (localMeshCache.size >= LOCAL_MESH_CACHE_SIZE) localMeshCache.delete(localMeshCache.keys().next().value!);
    }
    localMeshCache.set(key, meshes);
    return meshes;
  }
  override build2dObject(transform: Matrix4): DisplayObject | null {
    return this.buildSceneObject(transform);
  }
  /**
   * A symbol's drawing is its meshes in its own coordinates moved into place
   * (see `localMeshes`): what they are drawn from is the key. Images and
   * degenerate boxes are left to draw themselves.
   */
  override planDrawingKey(): string | null {
    if (this.degenerate() || this.isImage()) return null;
    const colour = (c: Color | null) => (c ? [c.r, c.g, c.b, c.a].join(',') : '-');
    return ['shape', this.ref, this.width, this.height, this.lineWidth, colour(this.color), colour(this.fillColor), this.planScale()].join('|');
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    const m = toMatrix2D(local);
    if (this.isImage()) {
      const name = this.parameters.get('texture', 'texture');
      const tex = typeof name === 'string' && name ? this.context?.data.textureManager?.texture(name) : null;
      if (tex && tex.state === 'ready' && canDrawImages(context)) context.drawImage(tex.source, this.width, this.height, m);
    } else for (const { path, style } of this.drawnPaths()) drawStyledPath(context, path, style, m);
    const block = this.textBlockIn(local);
    if (block && canDrawText(context)) context.drawTextBlock(block, m);
  }

  // ---------------------------------------------------------------- text

  /** While the shape editor types: its layout of the text (drawn instead of a fresh one) and the caret drawn with the text. */
  editingLayout: TextLayout | null = null;
  editingCursor: number | null = null;

  text(): RichText | null {
    return this.parameters.getText('text');
  }
  override textBlock(): TextBlock | null {
    return this.textBlockIn(worldTransform(this, true));
  }
  private textBlockIn(transform: Matrix4): TextBlock | null {
    const text = this.text();
    if (!text && !this.editingLayout) return null;
    return {
      text: text ?? new RichText(),
      transform,
      width: this.width,
      height: this.height,
      vAlign: verticalAlignOf(this, 'center'),
      paddings: paddingsOf(this),
      scale: MM_PER_POINT,
      layout: this.editingLayout,
      cursor: this.editingCursor,
    };
  }

  // ---------------------------------------------------------------- picking and snapping

  override nearestPoint(ray: Ray3): Vec3 | null {
    const local = rayOnElementPlane(this, ray);
    if (!local) return null;
    let best: { x: number; y: number; d: number } | null = null;
    const q = new Vec2(local.x, local.y);
    const paths = this.isImage() || this.degenerate() ? [{ path: boxPath(this.width, this.height) }] : this.drawnPaths();
    for (const { path } of paths) {
      const hit = nearestSegment(path, q);
      if (!hit) continue;
      const d = Math.hypot(hit.point.x - q.x, hit.point.y - q.y);
      if (!best || d < best.d) best = { x: hit.point.x, y: hit.point.y, d };
    }
    return best ? matrix4TransformPoint(worldTransform(this, true), new Vec3(best.x, best.y, 0)) : null;
  }
  override boundingBox(): Box3 | null {
    return boxBounds(this, this.width, this.height);
  }
  /** The union of the drawing's path bounds; for an image shape the texture's size (at least 100 x 100). */
  sourceBounds(): { width: number; height: number } {
    if (this.isImage()) {
      const name = this.parameters.get('texture', 'texture');
      const tex = typeof name === 'string' && name ? this.context?.data.textureManager?.texture(name) : null;
      const w = tex?.width ?? 0;
      const h = tex?.height ?? 0;
      return w < 1 || h < 1 ? { width: 100, height: 100 } : { width: w, height: h };
    }
    const d = this.drawing();
    return { width: d?.width ?? 0, height: d?.height ?? 0 };
  }
  override snapPoints(_ray: Ray3 | null): LinkPoint[] {
    return boxSnapPoints(this, this.width, this.height);
  }
  override linkPointForPosId(posId: string): LinkPoint | null {
    return boxLinkPoint(this, posId, this.width, this.height);
  }

  // ---------------------------------------------------------------- scaling

  /** The box is mapped as a whole; its line width and paddings follow the mean scale. */
  override getScaled(matrix: Matrix4): PlacedElement {
    const copy = this.clone();
    const s = scaleBox(this, matrix, this.width, this.height);
    copy.pose = s.pose;
    copy.width = s.width;
    copy.height = s.height;
    if (copy.lineWidth > 0) copy.lineWidth *= s.scale;
    scalePaddings(copy, s.scale);
    copy.markDirty();
    return copy;
  }
}

/** Multiplies the stored paddings by a factor. */
export function scalePaddings(e: ParametricElement, f: number): void {
  if (f === 1) return;
  for (const name of ['padding', 'paddingLeft', 'paddingTop', 'paddingRight', 'paddingBottom']) {
    if (e.parameters.hasFloatParameter(name)) e.parameters.setFloatParameter(name, e.parameters.getFloat(name) * f);
  }
}

export function boxPath(width: number, height: number): VectorPath {
  return new VectorPath().moveTo(new Vec2(0, 0)).lineTo(new Vec2(width, 0)).lineTo(new Vec2(width, height)).lineTo(new Vec2(0, height)).close();
}

/** The four corners of a box in world coordinates. */
export function boxBounds(e: PlacedElement, width: number, height: number, outer?: Matrix4): Box3 {
  const w = outer ? matrix4Multiply(outer, worldTransform(e, true)) : worldTransform(e, true);
  const box = new Box3();
  for (const [x, y] of [
    [0, 0],
    [width, 0],
    [width, height],
    [0, height],
  ] as const)
    box.addPoint(matrix4TransformPoint(w, new Vec3(x, y, 0)));
  return box;
}

