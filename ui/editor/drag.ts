// A drag of elements on the model: one change group from the press to the
// release, so that the whole drag is one undo step and Escape restores the
// plan exactly. The elements move with the pointer on the drag plane, snap,
// rest on the ground, and on release reconnect to what they were dropped on.

import { Pose } from '../geometry/pose';
import { Plane, planeFromPointNormal } from '../geometry/plane';
import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Distance, vec3Dot, vec3Normalize, vec3Sub } from '../geometry/vec3';
import { PlacedElement, setWorldPose, worldPose } from '../document/element';
import { relinkMovedElements, type RelinkResult } from '../document/links';
import {
  ModifyOperation,
  addChildElements,
  beginChangeGroup,
  cancelChangeGroup,
  cutExternalLinks,
  endChangeGroup,
  recordOperation,
  renumberElements,
  reposeElements,
  silently,
  toParentFrame,
  type Model,
} from '../document/model';
import { GroundIndex, groundOffset } from './ground';
import type { Modifiers } from './modifiers';
import { NO_MODIFIERS } from './modifiers';
import type { DragSnapResult, DragSnapSession, SnapContext } from './snapping';
import type { EditorView, ScreenPoint } from './view-port';

/** The smallest run-away limit of a drag, mm. */
export const MIN_RUNAWAY = 3000;
/** In 3D a ray closer to parallel to the drag plane than this gives no drag point. */
export const PARALLEL_LIMIT = 0.05;

export interface DragEnvironment {
  model: Model;
  view: EditorView;
  snapContext(): SnapContext;
  /** Ids never snapped onto: the dragged elements and those related to them. */
  excludedIds(): ReadonlySet<string>;
  /** Elements linked to the dragged ones that follow them. */
  followers(): readonly PlacedElement[];
  /** Elements the dropped ones may reconnect to. */
  relinkCandidates(): readonly PlacedElement[];
  groundSnapping(): boolean;
  /** The largest dimension of the scene bounds, for the run-away limit. */
  sceneExtent(): number;
}

/** Where the plane meets the ray; in 3D none when the ray runs within 0.05 of parallel to it. */
export function rayOnPlane(plane: Plane, ray: Ray3, orthographic: boolean): Vec3 | null {
  const d = vec3Normalize(ray.dir);
  if (!orthographic && Math.abs(vec3Dot(d, plane.normal)) < PARALLEL_LIMIT) return null;
  const t = plane.rayParameter(ray);
  return t === null ? null : ray.at(t);
}

function translatedPose(p: Pose, delta: Vec3): Pose {
  return p.translated(delta);
}

/** The link ends of an element as text, to tell whether a relink changed it. */
function linkState(e: PlacedElement): string {
  return e
    .linkEnds()
    .map((l) => l.lid + '>' + (l.other ? l.other.eid + ':' + l.other.lid : ''))
    .join('|');
}

export class DragSession {
  readonly elements: PlacedElement[];
  readonly startPoses = new Map<PlacedElement, Pose>();
  readonly startPoint: Vec3;
  plane: Plane;
  point: Vec3;
  readonly runaway: number;
  /** The snapping of this drag (its snap source and plug-ins); none: the elements go where the pointer puts them. */
  snap: DragSnapSession | null = null;
  /** What the last move snapped to. */
  lastSnap: DragSnapResult | null = null;
  modifiers: Modifiers = NO_MODIFIERS;
  private ground: GroundIndex | null = null;
  private closed = false;

  private constructor(
    private readonly env: DragEnvironment,
    elements: PlacedElement[],
    startPoint: Vec3,
  ) {
    this.elements = elements;
    this.startPoint = startPoint.clone();
    this.point = startPoint.clone();
    this.plane = planeFromPointNormal(new Vec3(0, 0, 0), new Vec3(0, 0, 1));
    this.runaway = Math.max(MIN_RUNAWAY, 2 * env.sceneExtent());
    for (const e of elements) this.startPoses.set(e, worldPose(e));
  }

  /**
   * Opens the change group of a drag. Existing elements lose their hard links
   * to elements outside the dragged set; new ones get fresh ids and enter the
   * model (the children of the entered group inside one). Answers the session
   * over the model's own instances. On a failure the group is cancelled and
   * the error passed on.
   */
  static start(
    env: DragEnvironment,
    elements: readonly PlacedElement[],
    existing: boolean,
    workingPlane: Plane,
    enteredGroup: PlacedElement | null,
    startPoint?: Vec3 | null,
  ): DragSession {
    const model = env.model;
    beginChangeGroup(model);
    try {
      let dragged: PlacedElement[];
      if (existing) {
        cutExternalLinks(model, elements, true);
        dragged = [...elements];
      } else {
        renumberElements(model, elements);
        const ids = elements.map((e) => e.id);
        if (enteredGroup) {
          const poses = toParentFrame(elements, enteredGroup);
          for (const e of elements) {
            const p = poses.get(e.id);
            if (p) e.pose = p;
          }
          addChildElements(model, enteredGroup.id, elements);
        } else model.addElements(elements);
        dragged = ids.map((id) => model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement);
      }
      const first = dragged[0];
      const start =
        startPoint?.clone() ??
        (first ? worldPose(first).position.clone() : null) ??
        first?.boundingBox()?.lower.clone() ??
        new Vec3(0, 0, 0);
      const session = new DragSession(env, dragged, start);
      session.plane = workingPlane.clone();
      return session;
    } catch (e) {
      cancelChangeGroup(model);
      throw e;
    }
  }

  get movedIds(): Set<string> {
    return new Set(this.elements.map((e) => e.id));
  }

  /**
   * Moves the elements to the pointer's point on the drag plane, then snaps
   * them (unless snapping is off) and sets them on the ground; the linked
   * elements follow. Answers whether the drag point changed.
   */
  move(ray: Ray3, modifiers: Modifiers): boolean {
    const view = this.env.view;
    const ortho = view.isOrthographic();
    const point = rayOnPlane(this.plane, ray, ortho);
    if (!point) return false;
    if (!ortho && vec3Distance(point, this.startPoint) > this.runaway) {
      const eye = view.cameraPose().position;
      if (vec3Distance(eye, point) >= vec3Distance(eye, this.startPoint)) return false;
    }
    this.point = point;
    this.modifiers = modifiers;
    const delta = vec3Sub(point, this.startPoint);
    for (const e of this.elements) setWorldPose(e, translatedPose(this.startPoses.get(e)!, delta));
    this.lastSnap = null;
    if (!modifiers.disableSnapping) {
      const result = this.snap?.snap(this.env.snapContext(), { dragPoint: point, dragPlane: this.plane, modifiers }) ?? null;
      this.lastSnap = result;
      if (!result?.placed) this.snapToGround();
    }
    this.follow();
    return true;
  }

  /**
   * Puts a point of the dragged elements (where they were last placed) under the drag point:
   * they move by the difference, and the moves after it keep that point under the pointer.
   */
  moveAnchor(anchor: Vec3): void {
    const delta = vec3Sub(this.point, anchor);
    const back = vec3Sub(this.startPoint, this.point);
    for (const e of this.elements) {
      const placed = translatedPose(worldPose(e), delta);
      setWorldPose(e, placed);
      this.startPoses.set(e, translatedPose(placed, back));
    }
    this.lastSnap = null;
    this.snap?.reanchor(this.point);
    this.follow();
  }

  private snapToGround(): void {
    if (!this.env.groundSnapping()) return;
    const n = this.plane.normal;
    if (Math.abs(n.x) > 1e-9 || Math.abs(n.y) > 1e-9 || n.z <= 0) return;
    this.ground ??= new GroundIndex(this.env.model, this.movedIds);
    const dz = groundOffset(this.ground, this.elements);
    if (dz === 0) return;
    const lift = new Vec3(0, 0, dz);
    for (const e of this.elements) setWorldPose(e, translatedPose(worldPose(e), lift));
  }

  /** Every linked element follows the moved ones, silently; answers those that moved. */
  private follow(): PlacedElement[] {
    const moved = this.movedIds;
    const followed: PlacedElement[] = [];
    silently(this.env.model, () => {
      for (const f of this.env.followers()) if (!moved.has(f.id) && f.followLinkedElements(moved)) followed.push(f);
    });
    return followed;
  }

  /** The screen position in CSS pixels, as the reconnection measures it. */
  private cssScreen(p: Vec3): ScreenPoint | null {
    const s = this.env.view.toScreen(p);
    if (!s) return null;
    const r = this.env.view.pixelRatio() || 1;
    return { x: s.x / r, y: s.y / r };
  }

  /**
   * Records the final poses, reconnects the dropped elements (a target within
   * 15 pixels; a connection stretched beyond 50 mm is dropped), records the
   * followers' poses and closes the change group: one undo step.
   */
  end(afterDrop?: (elements: readonly PlacedElement[], model: Model) => void): RelinkResult {
    const model = this.env.model;
    this.closed = true;
    this.snap?.end();
    try {
      reposeElements(model, this.elements);
      const moved = this.movedIds;
      const before = new Map<PlacedElement, string>();
      const partners = new Set<PlacedElement>();
      for (const e of this.elements) {
        before.set(e, linkState(e));
        for (const l of e.linkEnds()) {
          const o = l.other ? model.findElement(l.other.eid) : null;
          if (o instanceof PlacedElement) partners.add(o);
        }
      }
      for (const o of partners) before.set(o, linkState(o));
      const result = relinkMovedElements(model, this.elements, moved, this.env.relinkCandidates(), (p) => this.cssScreen(p));
      for (const l of result.links) {
        const o = model.findElement(l.otherElementId);
        if (o instanceof PlacedElement && !before.has(o)) before.set(o, '');
      }
      // The reconnection changed the elements in place; their copies replay it.
      for (const [e, state] of before) if (linkState(e) !== state) recordOperation(model, new ModifyOperation(e.clone()));
      const followed = this.follow();
      if (followed.length) reposeElements(model, followed);
      try {
        afterDrop?.(this.elements, model);
      } catch (e) {
        console.error('Editor: onAfterDrop failed', e);
      }
      endChangeGroup(model);
      return result;
    } catch (e) {
      cancelChangeGroup(model);
      throw e;
    }
  }

  /** Drops the change group: the model is as it was before the drag. */
  cancel(): void {
    if (this.closed) return;
    this.closed = true;
    this.snap?.end();
    cancelChangeGroup(this.env.model);
  }

  get isClosed(): boolean {
    return this.closed;
  }
}

/** The largest dimension of a box's size. */
export function largestDimension(size: { x: number; y: number; z: number }): number {
  const m = Math.max(size.x, size.y, size.z);
  return Number.isFinite(m) && m > 0 ? m : 0;
}
