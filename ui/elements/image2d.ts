// An image of the plan's texture store placed as a flat rectangle, such as a
// scanned track plan to draw over.

import { Box3 } from '../geometry/box';
import { COLOR_WHITE } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4TransformPoint } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement, toMatrix2D, worldTransform, type DisplayObject, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { drawPath3d } from '../scene/drawing';
import { RenderMesh, addTexturedQuad } from '../scene/render-mesh';
import { RenderGroup } from '../scene/scene-object';
import { canDrawImages } from './backend';
import { groupObject, outerWorld, rayOnElementPlane, visible } from './element-helpers';
import { boxBounds, boxPath } from './shape';

export class Image2d extends PlacedElement {
  declare textureId: string;
  declare width: number;
  declare height: number;
  declare lineWidth: number;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Image2d';
  }

  static override readonly fields: readonly Field<Image2d>[] = [
    { name: 'texture-id', key: 'textureId', legacy: ['textureId', 'src'], type: 'text', default: '', format: (v: string) => v || null },
    { name: 'width', type: 'number', default: 100, when: 'always', scale: 'model' },
    { name: 'height', type: 'number', default: 100, when: 'always', scale: 'model' },
    { name: 'line-width', key: 'lineWidth', type: 'number', default: 0, scale: 'model' },
  ];

  override usedTextures(): string[] {
    return this.textureId ? [this.textureId] : [];
  }
  private frameStyle(): StrokeStyle | null {
    const fill = visible(this.fillColor);
    const stroke = visible(this.color);
    if (!fill && !stroke) return null;
    return new StrokeStyle({ ...(fill ? { fillColor: fill } : {}), ...(stroke ? { strokeColor: stroke } : {}), lineWidth: this.lineWidth });
  }
  /** One quad over the box, in the fill colour when visible (else white), textured with the image. */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const group = new RenderGroup();
    group.owner = this;
    group.add(this.quad(transform));
    return groupObject(group);
  }
  /** In the plan the frame is drawn over the quad. */
  override build2dObject(transform: Matrix4): DisplayObject | null {
    const group = new RenderGroup();
    group.owner = this;
    group.add(this.quad(transform));
    const style = this.frameStyle();
    if (style && style.strokeColor.a > 0) drawPath3d(group, transform, boxPath(this.width, this.height), new StrokeStyle({ strokeColor: style.strokeColor, lineWidth: this.lineWidth }));
    return groupObject(group);
  }
  private quad(transform: Matrix4): RenderMesh {
    const mesh = new RenderMesh(0, 1);
    const p = (x: number, y: number) => matrix4TransformPoint(transform, new Vec3(x, y, 0));
    addTexturedQuad(mesh, p(0, 0), p(0, this.height), p(this.width, this.height), p(this.width, 0), visible(this.fillColor) ?? COLOR_WHITE, this.textureId);
    return mesh;
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  /** The frame when a colour is visible, then the image once the store has it. */
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    const m = toMatrix2D(local);
    const style = this.frameStyle();
    if (style) drawStyledPath(context, boxPath(this.width, this.height), style, m);
    const tex = this.textureId ? this.context?.data.textureManager?.texture(this.textureId) : null;
    if (tex && tex.state === 'ready' && canDrawImages(context)) context.drawImage(tex.source, this.width, this.height, m);
  }
  /** The ray's point on the image when it lies inside the box. */
  override nearestPoint(ray: Ray3): Vec3 | null {
    const p = rayOnElementPlane(this, ray);
    if (!p || p.x < 0 || p.y < 0 || p.x > this.width || p.y > this.height) return null;
    return matrix4TransformPoint(worldTransform(this, true), p);
  }
  override boundingBox(): Box3 | null {
    return boxBounds(this, this.width, this.height);
  }
}
