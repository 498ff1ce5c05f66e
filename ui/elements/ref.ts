// Ref: shows another element a second time at its own pose, without copying
// it (the target may live in the plan's Lib). Every operation is passed on
// to the target with the relative transform; a missing target, or an
// operation that comes back to the same reference (a chain of references
// that loops), gives the empty answer: no object, no solid, no snap points.

import {
  Element,
  PlacedElement,
  splitTransform,
  worldPose,
  worldTransform,
  type DisplayObject,
  type SolidResult,
  type MadeFor,
} from '../document/element';
import type { Field } from '../document/fields';
import type { LinkPoint } from '../document/link-point';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { Box3 } from '../geometry/box';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { TriMesh } from '../mesh/trimesh';
import { NO_SOLID, combinedObject, phaseSolidOf, solidMeshOf, type OuterSolidTransform } from './solid-helpers';

/** The text of the error a scaled reference throws. */
export const REF_SCALE_ERROR = 'A ref cannot be scaled';

/** The length of a transform's first column differs from 1 by more than this: it scales. */
const SCALE_TOLERANCE = 1e-9;

/** Whether a transform scales (the length of its first column is not 1). */
export function scalesLengths(m: Matrix4): boolean {
  const r = m.rows;
  return Math.abs(Math.hypot(r[0][0], r[1][0], r[2][0]) - 1) > SCALE_TOLERANCE;
}

export class Ref extends PlacedElement implements OuterSolidTransform {
  readonly solidTransformIsOuter = true as const;
  /** The id of the element shown (null: none). */
  declare target: string | null;
  /** Shows the target at the target's own place. */
  declare track: boolean;
  /** Contributes only to carving and shows nothing. */
  declare carveOnly: boolean;

  static override readonly fields: readonly Field<Ref>[] = [
    { name: 'target', type: 'text', default: null, when: 'set', answers: true },
    { name: 'track', type: 'boolean', default: false },
    { name: 'carveonly', key: 'carveOnly', type: 'boolean', default: false },
  ];

  /** The operations running for this reference now; one that comes back here is a loop. */
  private readonly running = new Set<string>();
  /** The target and its display version each cached object was built for (3D, 2D). */
  private builtFor: [{ target: PlacedElement | null; version: number } | null, { target: PlacedElement | null; version: number } | null] = [null, null];

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Ref';
  }

  /** The target element, when it exists, is placed and is not this reference. */
  targetElement(): PlacedElement | null {
    if (!this.target || !this.context) return null;
    const e = this.context.findElement(this.target);
    return e instanceof PlacedElement && e !== this ? e : null;
  }

  /**
   * Runs an operation on the target unless the target is missing or the same
   * operation already runs for this reference; then the fallback is the answer.
   */
  private delegated<T>(operation: string, fallback: T, fn: (target: PlacedElement) => T): T {
    if (this.running.has(operation)) return fallback;
    const target = this.targetElement();
    if (!target) return fallback;
    this.running.add(operation);
    try {
      return fn(target);
    } finally {
      this.running.delete(operation);
    }
  }

  /** Maps the target's plan coordinates to the reference's: identity for a track reference. */
  relativeTransform(target: PlacedElement | null = this.targetElement()): Matrix4 {
    if (this.track || !target) return matrix4Identity();
    return matrix4Multiply(worldTransform(this, true), worldTransform(target, true).inverse());
  }

  /** The id of the first element along the chain of references that is not a reference (see refChainEnd). */
  finalTarget(): string | null {
    return refChainEnd(this);
  }

  // ---- display

  /** The objects of the target and its placed children, built in the transform from the target's plan coordinates. */
  private targetObjects(target: PlacedElement, toOutput: Matrix4, is2d: boolean): DisplayObject | null {
    const list: (DisplayObject | null)[] = [];
    const visit = (e: PlacedElement): void => {
      const m = matrix4Multiply(toOutput, worldTransform(e, true));
      list.push(is2d ? e.build2dObject(m) : e.buildSceneObject(m));
      for (const c of e.placedChildren()) if (!c.hiddenUnlessParentEntered()) visit(c);
    };
    visit(target);
    return combinedObject(list);
  }
  /** From the target's plan coordinates to where the object is built (the reference's own transform given). */
  private outputFrom(target: PlacedElement, transform: Matrix4): Matrix4 {
    return this.track ? matrix4Identity() : matrix4Multiply(transform, worldTransform(target, true).inverse());
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    if (this.carveOnly) return null;
    return this.delegated('scene', null, (t) => this.targetObjects(t, this.outputFrom(t, transform), false));
  }
  override build2dObject(transform: Matrix4): DisplayObject | null {
    if (this.carveOnly) return null;
    return this.delegated('2d', null, (t) => this.targetObjects(t, this.outputFrom(t, transform), true));
  }
  override buildWireframe(transform: Matrix4): DisplayObject | null {
    return this.buildSceneObject(transform);
  }
  /**
   * The target and its shown children, each placed as `build2dObject` builds
   * it; null unless every one of them names its drawing in a key.
   */
  override planDrawingPieces(): { element: PlacedElement; transform: Matrix4 }[] | null {
    if (this.carveOnly) return null;
    return this.delegated('pieces', null, (t) => {
      const toOutput = this.outputFrom(t, worldTransform(this, true));
      const out: { element: PlacedElement; transform: Matrix4 }[] = [];
      const visit = (e: PlacedElement): boolean => {
        if (e.planDrawingKey() === null) return false;
        out.push({ element: e, transform: e.planDrawingPlacement(matrix4Multiply(toOutput, worldTransform(e, true))) });
        for (const c of e.placedChildren()) if (!c.hiddenUnlessParentEntered() && !visit(c)) return false;
        return true;
      };
      return visit(t) ? out : null;
    });
  }
  override isDisplayCacheValid(is2d: boolean): boolean {
    const built = this.builtFor[is2d ? 1 : 0];
    const target = this.targetElement();
    return !!built && built.target === target && built.version === this.delegated('version:' + (is2d ? 1 : 0), 0, (t) => t.displayVersion());
  }
  override noteDisplayCacheBuilt(is2d: boolean): void {
    const target = this.targetElement();
    this.builtFor[is2d ? 1 : 0] = { target, version: this.delegated('version:' + (is2d ? 1 : 0), 0, (t) => t.displayVersion()) };
    if (!is2d) this.boundsCache = null;
  }
  /** The bounds of the object shown, anew when the target changed. */
  override boundingBox(): Box3 | null {
    if (!this.isDisplayCacheValid(false)) this.boundsCache = null;
    return super.boundingBox();
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    if (this.carveOnly) return;
    this.delegated('draw2d', undefined, (t) => t.draw2d(context, matrix4Multiply(transform ?? matrix4Identity(), this.relativeTransform(t))));
  }
  override usedTextures(): string[] {
    return this.delegated('textures', [], (t) => t.usedTextures());
  }

  // ---- versions: the reference redraws when its target changes

  override updateVersion(): number {
    return this.updateCount + this.delegated('updateVersion', 0, (t) => t.updateVersion());
  }
  override displayVersion(): number {
    return this.updateCount + this.shapeCount + this.delegated('displayVersion', 0, (t) => t.displayVersion());
  }

  // ---- snapping and texts

  override snapPoints(ray: unknown | null): LinkPoint[] {
    if (this.carveOnly) return [];
    return this.delegated('snap', [] as LinkPoint[], (t) => {
      const rel = this.relativeTransform(t);
      const inTarget = ray instanceof Ray3 ? ray.transform(rel.inverse()) : null;
      return t.snapPoints(inTarget).map((p) => {
        const q = p.transform(rel);
        q.source = this;
        return q;
      });
    });
  }
  override textBlock(): unknown {
    if (this.carveOnly) return null;
    return this.delegated('text', null as unknown, (t) => {
      const block = t.textBlock();
      if (!block || typeof block !== 'object') return block;
      const own = (block as { transform?: unknown }).transform;
      const rel = this.relativeTransform(t);
      return { ...block, transform: own instanceof Matrix4 ? matrix4Multiply(rel, own) : rel };
    });
  }

  // ---- solids: the target's, carve-only references only for carving

  override isSolid(): boolean {
    return !this.carveOnly && this.delegated('isSolid', false, (t) => t.isSolid());
  }
  override solidFlags(): number {
    const flags = this.delegated('solidFlags', 0, (t) => t.solidFlags());
    return this.carveOnly ? flags & 2 : flags;
  }
  override carveVersion(): number {
    return this.delegated('carveVersion', 0, (t) => t.carveVersion());
  }
  private ownPhase(phase: string): boolean {
    return this.carveOnly && phase !== 'carve';
  }
  override isPhaseDone(phase: string): boolean {
    if (this.ownPhase(phase)) return true;
    return this.delegated('done:' + phase, true, (t) => t.isPhaseDone(phase));
  }
  override isEvaluating(phase: string): boolean {
    if (this.ownPhase(phase)) return false;
    return this.delegated('evaluating:' + phase, false, (t) => t.isEvaluating(phase));
  }
  override isEvaluationPaused(_phase: string): boolean {
    return false;
  }
  override evaluationDependencies(phase: string): { element: PlacedElement; phase: string }[] {
    if (this.ownPhase(phase)) return [];
    const target = this.targetElement();
    return target ? [{ element: target, phase }] : [];
  }
  override stepEvaluation(_phase: string): void {
    // The target evaluates itself (it is a dependency).
  }
  override solidForPhase(phase: string, transform: Matrix4 | null = null): SolidResult {
    if (this.ownPhase(phase)) return NO_SOLID;
    return this.delegated('solid:' + phase, NO_SOLID as SolidResult, (t) => {
      const r = phaseSolidOf(t, phase, matrix4Multiply(transform ?? matrix4Identity(), this.relativeTransform(t)));
      return { mesh: r.mesh, ready: r.ready, version: r.version + this.updateCount };
    });
  }
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    if (this.carveOnly) return new TriMesh();
    return this.delegated('solidMesh', new TriMesh(), (t) => solidMeshOf(t, matrix4Multiply(transform ?? matrix4Identity(), this.relativeTransform(t))));
  }

  // ---- links to the target

  /** The editor records a change of the reference when its target moved. */
  override followLinkedElements(movedIds: ReadonlySet<string>): boolean {
    return this.target !== null && movedIds.has(this.target);
  }
  override remapIds(oldToNew: ReadonlyMap<string, string>): void {
    super.remapIds(oldToNew);
    if (this.target !== null) this.target = oldToNew.get(this.target) ?? this.target;
  }

  // ---- scaling

  /** Rotations and mirrors only: a transform that scales throws "A ref cannot be scaled". */
  override getScaled(matrix: Matrix4): PlacedElement {
    if (scalesLengths(matrix)) throw new Error(REF_SCALE_ERROR);
    const copy = this.clone();
    copy.pose = matrix.isMirroring() ? splitTransform(this, matrix).pose : poseFromMatrix(matrix4Multiply(matrix, poseMatrix(this.pose)));
    copy.markDirty(false);
    return copy;
  }
}

/**
 * The end of the chain of references from an element: the id of the first
 * element that is not a reference. A missing element or a loop ends the walk
 * at the last id reached; a reference without a target gives null.
 */
export function refChainEnd(start: Element): string | null {
  if (!(start instanceof Ref)) return start.id;
  const seen = new Set<string>([start.id]);
  let current: Ref = start;
  for (;;) {
    const id = current.target;
    if (!id) return null;
    const next = current.context?.findElement(id) ?? null;
    if (!(next instanceof Ref) || seen.has(id)) return id;
    seen.add(id);
    current = next;
  }
}

/** A reference at the element's place to the end of its chain (what "Create reference" makes); null when there is none. */
export function newRefTo(element: PlacedElement): Ref | null {
  const id = refChainEnd(element);
  if (!id) return null;
  const ref = new Ref();
  ref.context = element.context;
  ref.target = id;
  ref.pose = worldPose(element);
  return ref;
}

/** A track reference that only carves: it keeps the target's own place (what track-side tools put into their hosts). */
export function newTrackRef(target: PlacedElement): Ref {
  const ref = new Ref();
  ref.context = target.context;
  ref.target = target.id;
  ref.track = true;
  ref.carveOnly = true;
  return ref;
}
