// The stage between the scene and a back end's draw calls that every GPU back
// end shares: which layers a frame draws in which pass, what it draws against
// the last frame (its damage), the part of the canvas it draws again, and what
// lies outside that part or outside the view and is left out.

import { Box3 } from '../geometry/box';
import { Frustum, sphereOutsideFrustum } from '../geometry/frustum';
import type { Matrix4 } from '../geometry/matrix';
import { damagedPixels, FrameDamage, type Damage, type PixelRect } from './frame-damage';
import type { Scene } from './scene';
import type { SceneObject } from './scene-object';

/** Layers drawn after the content layers in painter order. */
export const OVERLAY_LAYERS: readonly string[] = Object.freeze([
  'hints_below',
  'selection',
  'hints',
  'handles',
  'dynamic',
  'guidelines',
  'presence',
]);

/**
 * Pixels around a changed drawing that a frame drawn in part draws again:
 * lines and the edge pixels of antialiased triangles reach past the
 * projected box by less than this.
 */
export const DAMAGE_MARGIN = 3;
/** A frame whose damage covers more of the canvas than this is drawn whole. */
export const DAMAGE_SHARE = 0.5;

/** What the render list needs of the frame a renderer computed. */
export interface FrameView {
  width(): number;
  height(): number;
  orthographic: boolean;
  inverseMatrix: Matrix4 | null;
  viewRect: Box3 | null;
  viewRectCulling: boolean;
  project(point: { x: number; y: number; z: number }): { x: number; y: number };
}

/** What a frame's key reads of the renderer beside the view. */
export interface KeyedFrame extends FrameView {
  matrix: Matrix4;
  clearColor: { r: number; g: number; b: number; a: number };
  culling: boolean;
  painterOrder: boolean;
  capabilities: object;
}

/**
 * What every pixel of a frame depends on beside the objects drawn: the view,
 * the canvas size, the clear colour, the settings every back end reads, the
 * layers drawn and their order; `own` adds what the back end's pixels depend
 * on besides (its uniforms, its context's generation). Two frames with the
 * same key and the same objects look alike.
 */
export function frameKey(
  f: KeyedFrame,
  layers: readonly { id: string; fogLines: boolean }[],
  own: readonly unknown[],
): string {
  const cc = f.clearColor;
  return JSON.stringify([
    f.width(),
    f.height(),
    f.matrix.rows,
    [cc.r, cc.g, cc.b, cc.a],
    f.culling,
    f.painterOrder,
    f.viewRectCulling,
    f.capabilities,
    layers.map((l) => [l.id, l.fogLines]),
    own,
  ]);
}

/** The layers of a pass split into the content drawn first and the overlays drawn on top (painter order). */
export function splitOverlays<T extends { id: string }>(
  layers: readonly T[],
): { content: T[]; overlays: T[] } {
  const content: T[] = [];
  const overlays: T[] = [];
  for (const l of layers) (OVERLAY_LAYERS.includes(l.id) ? overlays : content).push(l);
  return { content, overlays };
}

/**
 * When a frame may be drawn in part. `whole`: drawn whole whatever changed;
 * `redrawUnchanged`: drawn whole even when nothing changed (something of it
 * moves by itself); `partial`: a view whose changed part can be drawn alone;
 * `accept`: the back end's last word on a part.
 */
export interface PartPolicy {
  whole: boolean;
  redrawUnchanged: boolean;
  partial: boolean;
  accept?: (rect: PixelRect) => boolean;
}

/** The world box under a rectangle of pixels (rows from the bottom), across the depth of the view. */
export function worldOfPixels(view: FrameView, r: PixelRect): Box3 | null {
  const inv = view.inverseMatrix;
  if (!inv) return null;
  const w = view.width(),
    h = view.height();
  const b = new Box3();
  const m = inv.rows;
  for (const [px, py] of [
    [r.x, r.y],
    [r.x + r.width, r.y],
    [r.x + r.width, r.y + r.height],
    [r.x, r.y + r.height],
  ])
    for (const z of [-1, 1]) {
      const x = (2 * px) / w - 1,
        y = (2 * py) / h - 1;
      const q = m[3][0] * x + m[3][1] * y + m[3][2] * z + m[3][3];
      b.addPoint({
        x: (m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3]) / q,
        y: (m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3]) / q,
        z: (m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3]) / q,
      });
    }
  return b.isEmpty ? null : b;
}

/**
 * What the last frame drew and, while a frame draws only its damage, the
 * world box of the pixels it draws: what lies outside that is left out.
 */
export class RenderList {
  private readonly damage = new FrameDamage();
  /** While a frame draws only its damage: the world box of the pixels it draws. */
  damageBox: Box3 | null = null;
  /** The view frustum of a 3D frame (null in 2D), for culling what lies off the view. */
  frustum: Frustum | null = null;

  /** Forgets the last frame: the next one is drawn whole. */
  reset(): void {
    this.damage.reset();
  }

  /** Whether a frame with this key would draw nothing the last frame did not (see FrameDamage). */
  unchanged(key: string, scene: Scene, layerIds: readonly string[], entryOf: (id: string) => unknown): boolean {
    return this.damage.unchanged(key, scene, layerIds, entryOf);
  }

  /** Records the frame about to be drawn; answers its damage against the last one. */
  update(key: string, scene: Scene, layerIds: readonly string[], entryOf: (id: string) => unknown): Damage {
    return this.damage.update(key, scene, layerIds, entryOf);
  }

  /** The bounds of a layer's objects in the recorded frame (null: not recorded). */
  layerBounds(id: string): Box3 | null {
    return this.damage.layerBounds(id);
  }

  /**
   * The part of the canvas a frame with this damage must draw: null for all
   * of it, "none" when the last frame shows it already.
   */
  framePart(view: FrameView, damage: Damage, policy: PartPolicy): PixelRect | 'none' | null {
    if (damage === 'all' || policy.whole) return null;
    if (damage.length === 0) return policy.redrawUnchanged ? null : 'none';
    if (!policy.partial) return null;
    const w = view.width(),
      h = view.height();
    const rect = damagedPixels(damage, (p) => view.project(p), w, h, DAMAGE_MARGIN);
    if (!rect) return 'none';
    if (rect.width * rect.height > DAMAGE_SHARE * w * h) return null;
    return !policy.accept || policy.accept(rect) ? rect : null;
  }

  /** Starts drawing only the part; `allDepths`: the part reaches through every depth (drawings moved along z). */
  beginPart(view: FrameView, part: PixelRect, allDepths = false): void {
    const box = worldOfPixels(view, part);
    if (box && allDepths) {
      box.lower.z = -Infinity;
      box.higher.z = Infinity;
    }
    this.damageBox = box;
  }

  endPart(): void {
    this.damageBox = null;
  }

  /** Whether a drawing with these bounds lies outside the part a frame draws. */
  outside(bounds: Box3): boolean {
    const d = this.damageBox;
    return !!d && !bounds.isEmpty && !bounds.intersects(d);
  }

  /**
   * Whether an object lies off the view: outside the frustum in 3D, off the
   * view rectangle in 2D (with view-rect culling on), or outside the part of
   * the canvas a frame draws.
   */
  culled(view: FrameView, o: SceneObject): boolean {
    if (!view.orthographic)
      return !!this.frustum && sphereOutsideFrustum(this.frustum, o.boundingSphere());
    if (this.damageBox && this.outside(o.bounds())) return true;
    return culledOffView(view, o);
  }
}

/** With view-rect culling on in 2D: whether the object lies off the view. */
export function culledOffView(view: FrameView, object: SceneObject): boolean {
  if (!view.viewRectCulling || !view.viewRect) return false;
  const b = object.bounds();
  return b.isEmpty || !b.intersects(view.viewRect);
}
