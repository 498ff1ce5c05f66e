// What lies under the pointer: a handle, the overlay of the one selected
// element, an element near the pointer on screen, or what the ray hits in
// the scene (see `pickFrom` for how these are weighed). The elements' bounds
// are indexed for the screen-near search and the rectangle selection; the
// index is made when first asked after the plan, the layers, the view kind
// or the entered group changed.

import type { Box3 } from '../geometry/box';
import { planeFromPointNormal } from '../geometry/plane';
import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Cross, vec3Distance, vec3Length, type Vec3Like } from '../geometry/vec3';
import { PlacedElement, worldTransform } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Scene } from '../scene/scene';
import type { EditorSelection } from './editor-selection';
import type { SceneObject } from '../scene/scene-object';
import { ElementBoundsIndex } from './element-index';
import { HandleBase } from './handles/handle-base';
import { SCREEN_NEAR_PIXELS, pickFrom, type PickResult, type SceneHit } from './pick';
import { ScenePicker } from './scene-pick';
import { sceneObjectOf } from './scene-builder';
import { editableElements, editedAncestor, onVisibleLayer } from './selection';
import { screenDistance, type EditorView, type ScreenPoint } from './view-port';

/** Handle depths closer than this share of their distance are the same depth. */
const HANDLE_DEPTH_TIE = 1e-9;

/** What picking reads of the editor. */
export interface PickSource {
  readonly scene: Scene;
  readonly view: EditorView | null;
  readonly layers: LayerTable | null;
  readonly enteredGroup: PlacedElement | null;
  /** The handles shown, in the mode's order. */
  readonly handles: readonly HandleBase[];
  readonly selection: Pick<EditorSelection, 'single' | 'scope'>;
  /** Tells the element the scene builder made an object for. */
  readonly planScene: { ownerOf(object: SceneObject): PlacedElement | undefined };
}

export class PlanPicker {
  private readonly picker: ScenePicker;
  private index: ElementBoundsIndex | null = null;

  constructor(private readonly source: PickSource) {
    this.picker = new ScenePicker(source.scene);
  }

  /** The scene's objects were made again. */
  sceneChanged(): void {
    this.picker.invalidate();
  }
  /** The editable elements, their bounds or their visibility changed. */
  forgetIndex(): void {
    this.index = null;
  }

  /** The bounds of the editable elements on visible layers. */
  boundsIndex(): ElementBoundsIndex {
    const layers = this.source.layers;
    if (!this.index) this.index = new ElementBoundsIndex(editableElements(this.source.selection.scope()).filter((e) => onVisibleLayer(e, layers)));
    return this.index;
  }

  private cssPixels(): number {
    return this.source.view?.pixelRatio() || 1;
  }
  /** Plan units per canvas pixel at a point. */
  private pixelSize(p: Vec3Like): number {
    return this.source.view?.pixelSizeAt(p) ?? 1;
  }

  pickAt(ray: Ray3 | null, screen: ScreenPoint | null): PickResult<HandleBase> | null {
    if (!ray) return null;
    return pickFrom<HandleBase>({
      handle: () => this.pickHandle(ray),
      overlay: () => this.pickOverlay(ray),
      screenNear: () => (screen ? this.pickScreenNear(ray, screen) : null),
      sceneHits: () => this.sceneHits(ray),
    });
  }

  /**
   * The handle under the ray: the nearest, and of handles at the same depth the first in the
   * mode's list. Depths that differ only by rounding (handles placed through different
   * arithmetic at one spot, such as the two ends of a full circle) count as the same.
   */
  pickHandle(ray: Ray3): PickResult<HandleBase> | null {
    let best: PickResult<HandleBase> | null = null;
    for (const h of this.source.handles) {
      const hit = h.mesh().pick(ray);
      if (!hit) continue;
      const depth = vec3Distance(hit.point, ray.origin);
      if (best && depth >= best.depth - HANDLE_DEPTH_TIE * Math.max(1, best.depth)) continue;
      best = { element: null, object: h.mesh(), handle: h, position: h.rayPoint(ray) ?? hit.point, normal: hit.normal ?? null, depth, size: 0 };
    }
    return best;
  }

  private pickOverlay(ray: Ray3): PickResult<HandleBase> | null {
    const e = this.source.selection.single();
    if (!e) return null;
    const overlay = sceneObjectOf(e.overlayObject());
    if (!overlay) return null;
    const hit = overlay.pick(ray);
    if (!hit) return null;
    return { element: e, object: overlay, handle: null, position: hit.point, normal: new Vec3(0, 0, 1), depth: 0, size: 0 };
  }

  private pickScreenNear(ray: Ray3, screen: ScreenPoint): PickResult<HandleBase> | null {
    const css = this.cssPixels();
    const limit = SCREEN_NEAR_PIXELS * css;
    const margin = (box: Box3): number => {
      const c = box.isEmpty ? box.lower : new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
      return limit * this.pixelSize(c);
    };
    const view = this.source.view;
    let best: { e: PlacedElement; point: Vec3; d: number } | null = null;
    for (const e of this.boundsIndex().nearRay(ray, margin, offersNearestPoint)) {
      const p = e.nearestPoint(ray);
      if (!p) continue;
      const s = view?.toScreen(p) ?? null;
      if (!s) continue;
      const d = screenDistance(s, screen);
      if (d < limit && (!best || d < best.d)) best = { e, point: p, d };
    }
    if (!best) return null;
    const pose = best.e.pose;
    let normal = pose.up;
    if (vec3Length(normal) < 1e-9) normal = pose.dir;
    if (vec3Length(normal) < 1e-9) normal = vec3Cross(pose.up, pose.dir);
    const world = worldTransform(best.e, true);
    const at = new Vec3(world.rows[0][3], world.rows[1][3], world.rows[2][3]);
    const plane = planeFromPointNormal(at, normal);
    let position = plane.rayParameter(ray) !== null ? ray.at(plane.rayParameter(ray)!) : best.point;
    if (vec3Distance(position, best.point) > limit * this.pixelSize(best.point)) position = best.point;
    const box = best.e.boundingBox();
    return {
      element: best.e,
      object: null,
      handle: null,
      position,
      normal: null,
      depth: vec3Distance(position, ray.origin),
      size: box ? box.halfSurfaceArea() : 0,
    };
  }

  private sceneHits(ray: Ray3): SceneHit[] {
    const { layers, enteredGroup } = this.source;
    const hits: SceneHit[] = [];
    for (const h of this.picker.hits(ray)) {
      const object = h.object;
      const owner = this.source.planScene.ownerOf(object) ?? (object.owner instanceof PlacedElement ? object.owner : null);
      if (object.owner instanceof HandleBase) {
        hits.push({ object, element: null, isHandle: true, distance: h.distance, position: h.position, normal: h.normal ?? null, size: 0 });
        continue;
      }
      let element: PlacedElement | null = null;
      if (owner) {
        element = editedAncestor(owner, enteredGroup);
        if (element && !onVisibleLayer(element, layers)) element = null;
        if (!element) continue;
      }
      const box = element ? element.boundingBox() : object.bounds();
      hits.push({ object, element, isHandle: false, distance: h.distance, position: h.position, normal: h.normal ?? null, size: box && !box.isEmpty ? box.halfSurfaceArea() : 0 });
    }
    return hits;
  }
}

const nearestPointOffered = new WeakMap<object, boolean>();
/** Whether an element's class tells its nearest point to a ray (only those can be near the pointer on screen). */
function offersNearestPoint(e: PlacedElement): boolean {
  const proto = Object.getPrototypeOf(e) as object;
  let known = nearestPointOffered.get(proto);
  if (known === undefined) {
    known = e.nearestPoint !== PlacedElement.prototype.nearestPoint;
    nearestPointOffered.set(proto, known);
  }
  return known;
}
