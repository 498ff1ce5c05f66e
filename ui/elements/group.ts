// Group: children that move and are edited together. The group has no
// display object of its own (its children are drawn one by one); bounds,
// picking, snapping, links, animation and clicks come from its children.

import {
  PlacedElement,
  commonScalingKind,
  scaleChildren,
  splitTransform,
  unionBounds,
  type DisplayObject,
  type ScalingKind,
  type SolidResult,
  type MadeFor,
} from '../document/element';
import type { Link, LinkPoint } from '../document/link-point';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { Box3 } from '../geometry/box';
import type { Matrix4 } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import type { Vec3 } from '../geometry/vec3';
import { TriMesh } from '../mesh/trimesh';
import { mergedMeshes, phaseSolidOf, solidMeshOf, type OuterSolidTransform } from './solid-helpers';

export class Group extends PlacedElement implements OuterSolidTransform {
  readonly solidTransformIsOuter = true as const;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Group';
  }

  // ---- display: the children are drawn one by one

  override buildSceneObject(_transform: Matrix4): DisplayObject | null {
    return null;
  }
  override build2dObject(_transform: Matrix4): DisplayObject | null {
    return null;
  }
  override buildWireframe(_transform: Matrix4): DisplayObject | null {
    return null;
  }
  /** Draws nothing of its own: one key for all (a reference to a group is drawn as its children's pieces). */
  override planDrawingKey(): string | null {
    return 'group';
  }
  /** The union of the placed children's bounds, kept until something changes. */
  override boundingBox(): Box3 | null {
    if (!this.boundsCache) this.boundsCache = unionBounds(this.placedChildren());
    return this.boundsCache;
  }
  /** A change of a child changes what the group shows (a reference to the group redraws). */
  override displayVersion(): number {
    let v = super.displayVersion();
    for (const c of this.placedChildren()) v += c.displayVersion();
    return v;
  }
  override updateVersion(): number {
    let v = super.updateVersion();
    for (const c of this.placedChildren()) v += c.updateVersion();
    return v;
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    context.beginGroup?.(this.layer, this.id);
    try {
      this.drawChildren2d(context, transform);
    } finally {
      context.endGroup?.();
    }
  }
  override usedTextures(): string[] {
    const out = new Set<string>();
    for (const c of this.placedChildren()) for (const t of c.usedTextures()) out.add(t);
    return [...out];
  }

  // ---- picking, snapping and links

  override pick(ray: Ray3, maxDistance = Infinity): { t: number; normal: Vec3 } | null {
    let best: { t: number; normal: Vec3 } | null = null;
    for (const c of this.placedChildren()) {
      const hit = c.pick(ray, best ? Math.min(best.t, maxDistance) : maxDistance);
      if (hit && (!best || hit.t < best.t)) best = hit;
    }
    return best;
  }
  override nearestPoint(ray: Ray3): Vec3 | null {
    let best: { t: number; point: Vec3 } | null = null;
    for (const c of this.placedChildren()) {
      const hit = c.pick(ray);
      if (hit && (!best || hit.t < best.t)) best = { t: hit.t, point: ray.at(hit.t) };
    }
    if (best) return best.point;
    for (const c of this.placedChildren()) {
      const p = c.nearestPoint(ray);
      if (p) return p;
    }
    return null;
  }
  override snapPoints(ray: unknown | null): LinkPoint[] {
    return this.placedChildren().flatMap((c) => c.snapPoints(ray));
  }
  override listLinks(filter: { open?: boolean } = {}): Link[] {
    return [...super.listLinks(filter), ...this.placedChildren().flatMap((c) => c.listLinks(filter))];
  }
  override isEnterable(): boolean {
    return true;
  }

  // ---- animation and clicks

  override isAnimated(): boolean {
    return this.placedChildren().some((c) => c.isAnimated());
  }
  override animate(dtMs: number, clock?: unknown): boolean {
    let changed = false;
    for (const c of this.placedChildren()) if (c.isAnimated()) changed = c.animate(dtMs, clock) || changed;
    return changed;
  }
  override isClickable(): boolean {
    return this.placedChildren().some((c) => c.isClickable());
  }
  override click(ray: Ray3): boolean {
    return this.placedChildren().some((c) => c.click(ray));
  }
  override move(ray: Ray3): boolean {
    return this.placedChildren().some((c) => c.move(ray));
  }
  override release(ray: Ray3): boolean {
    return this.placedChildren().some((c) => c.release(ray));
  }

  // ---- solids: the children's, merged

  override isPhaseDone(phase: string): boolean {
    return phase !== 'composed' || this.placedChildren().every((c) => c.isPhaseDone('composed'));
  }
  override evaluationDependencies(phase: string): { element: PlacedElement; phase: string }[] {
    return phase === 'composed' ? this.placedChildren().map((c) => ({ element: c, phase: 'composed' })) : [];
  }
  override solidForPhase(phase: string, transform: Matrix4 | null = null): SolidResult {
    if (phase !== 'composed') return { mesh: null, ready: true, version: 0 };
    const results = this.placedChildren().map((c) => phaseSolidOf(c, 'composed', transform));
    return {
      mesh: mergedMeshes(results.map((r) => (r.mesh instanceof TriMesh ? r.mesh : null))),
      ready: results.every((r) => r.ready),
      version: results.reduce((v, r) => v + r.version, 0),
    };
  }
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    return mergedMeshes(this.placedChildren().map((c) => solidMeshOf(c, transform)));
  }

  // ---- scaling

  /** The common kind of the children. */
  override scalingKind(): ScalingKind {
    return commonScalingKind(this.placedChildren());
  }
  /** A copy with the new pose whose children are scaled (a child that cannot scale is only moved). */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    scaleChildren(this, copy, local);
    copy.markDirty(false);
    return copy;
  }
}
