// Snapping of dragged elements: on every move the dragged elements' snap
// source is pulled onto a link target (turned to face it), onto a surface,
// or the drag point onto a snapped point.

import { transformInWorld, type PlacedElement } from '../../document/element';
import type { LinkPoint } from '../../document/link-point';
import { matrix4Multiply, matrix4TranslationVec3, type Matrix4 } from '../../geometry/matrix';
import { intersectPlaneRay, planeFromPointNormal, type Plane } from '../../geometry/plane';
import { Pose, poseMatrix } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import {
  vec3Add,
  vec3DistanceSquared,
  vec3Dot,
  vec3Negate,
  vec3Sub,
  type Vec3Like,
} from '../../geometry/vec3';
import type {
  DragSnapMove,
  DragSnapResult,
  DragSnapSource,
  SnapAwareElement,
  SnapContext,
  SnapGuide,
  SnapModifiers,
  SnapSettings,
} from './types';
import { axisSnap } from './axis';
import { snapLinkTarget, sourceElementOf, sourceUsesHints } from './link-target';
import type { SnapPluginRegistry } from './plugins';
import { SnapRootIndex, snapPoint, snapRoots } from './points';
import { screenDistanceTo } from './screen';
import { readSnapSettings } from './settings';
import { chooseSnapSource, isPlacedOnSurfaces, nearestSourcePoint, ownLinkPoints } from './source';

/** A plug-in result farther than this many snap distances from the pointer loses to the link target. */
export const SURFACE_PLUGIN_REACH = 3;

export interface BeginDragSnapping {
  context: SnapContext;
  /** The dragged elements, already in the model. */
  elements: readonly PlacedElement[];
  /** True for a drag of elements that were in the plan (a press on the selection); false for new ones (insert, paste, duplicate). */
  existing: boolean;
  /** The press point (existing elements) or the start point (new elements). */
  startPoint: Vec3Like;
  /** The plane through the press point parallel to the working plane; null when none is known. */
  plane: Plane | null;
  /** The pick ray of the press. */
  ray: Ray3 | null;
  /** The dragged and related element ids: never snap targets. */
  excludedIds: ReadonlySet<string>;
  /** Every top-level (or entered-group) element, told to the plug-ins; defaults to the context's. */
  allElements?: readonly PlacedElement[];
  /** The plug-ins begun now and ended by `end`. */
  plugins?: SnapPluginRegistry | null;
  /** The application's hook: true when it placed the elements itself. */
  dragSnapHook?: ((elements: readonly PlacedElement[]) => boolean) | null;
}

function noSnap(source: LinkPoint | null = null): DragSnapResult {
  return {
    kind: 'none',
    placed: false,
    point: null,
    pose: null,
    target: null,
    source,
    transform: null,
    guides: [],
  };
}

/**
 * The snapping of one element drag. Made by `beginDragSnapping` when the
 * drag starts; `snap` on every move; `end` when the drag ends or is cancelled.
 */
export class DragSnapSession {
  private ended = false;
  private readonly roots = new SnapRootIndex();
  constructor(
    readonly elements: readonly PlacedElement[],
    public source: DragSnapSource | null,
    readonly excludedIds: ReadonlySet<string>,
    readonly plugins: SnapPluginRegistry | null,
    readonly dragSnapHook: ((elements: readonly PlacedElement[]) => boolean) | null,
  ) {}

  /** The element the source belongs to (the first dragged element when it names none of them). */
  sourceElement(): PlacedElement | null {
    if (!this.source) return null;
    return sourceElementOf(this.source.point, this.elements) ?? this.elements[0] ?? null;
  }

  /**
   * Snaps the dragged elements for one move. The editor has put them at
   * their start pose translated by the drag; this moves them onto their
   * target. With `placed` set the editor skips ground snapping.
   */
  snap(context: SnapContext, move: DragSnapMove): DragSnapResult {
    if (move.modifiers.disableSnapping || this.elements.length === 0) return noSnap();
    if (this.dragSnapHook?.(this.elements)) return { ...noSnap(), kind: 'hook', placed: true };
    const settings = readSnapSettings(context.settings);
    if (isPlacedOnSurfaces(this.elements))
      return this.source ? this.surfaceSnap(context, move, settings) : noSnap();
    return this.source ? this.linkSnap(context, move, settings) : this.pointSnap(context, move);
  }

  /**
   * The dragged elements' own link point nearest to the point (where they are now) is pulled
   * onto targets from here on, at its offset from the point.
   */
  reanchor(point: Vec3Like): void {
    const near = nearestSourcePoint(null, point, this.elements, null);
    if (!near) return;
    const p = near.point;
    this.source = { point: p.clone(), offset: vec3Sub(p.position!, point), dir: p.dir?.clone() ?? null, up: p.up?.clone() ?? null, surface: isPlacedOnSurfaces(this.elements) };
  }

  /** Tells the plug-ins that the drag is over; later calls do nothing. */
  end(): void {
    if (this.ended) return;
    this.ended = true;
    this.plugins?.end();
  }

  /** The source at the moved position: drag point plus its offset, on the drag plane. */
  private movedSource(move: DragSnapMove): LinkPoint {
    const s = this.source!;
    const p = s.point.clone();
    p.position = move.dragPlane.project(vec3Add(move.dragPoint, s.offset));
    p.dir = s.dir?.clone() ?? null;
    p.up = s.up?.clone() ?? null;
    return p;
  }

  private pointSnap(context: SnapContext, move: DragSnapMove): DragSnapResult {
    const p = snapPoint(
      context,
      move.dragPoint,
      this.excludedIds,
      context.ray,
      context.screenPoint,
    );
    if (!p?.position) return noSnap();
    const m = matrix4TranslationVec3(vec3Sub(p.position, move.dragPoint));
    for (const e of this.elements) transformInWorld(e, m);
    return {
      kind: 'point',
      placed: false,
      point: p.position.clone(),
      pose: null,
      target: p,
      source: null,
      transform: m,
      guides: [],
    };
  }

  private linkSnap(
    context: SnapContext,
    move: DragSnapMove,
    settings: SnapSettings,
  ): DragSnapResult {
    const source = this.movedSource(move);
    const element = this.sourceElement();
    const kind = element?.placementTarget() ?? 'any';
    let target = snapLinkTarget(
      context,
      context.ray,
      source,
      this.excludedIds,
      settings.snapDistance,
      kind,
      element,
      this.roots,
    );
    let guides: SnapGuide[] = [];
    // A target with a direction for a source with a direction is a connection (two track ends): moving
    // either coordinate onto a nearer grid line or guideline would leave the two ends apart, so it is
    // taken as it is. Other targets are refined axis by axis.
    const connection = !!(target?.dir && source.dir);
    if (!sourceUsesHints(source, element) && !connection) {
      const plugin = this.plugins?.query(context, source, target) ?? null;
      const refined = axisSnap(context, source, target, plugin, settings);
      target = refined?.target ?? null;
      guides = refined?.guides ?? [];
    }
    if (!target?.position) return { ...noSnap(source), guides };
    const r = this.place(context, source, target, move, settings);
    return { ...r, kind: 'link', guides };
  }

  private surfaceSnap(
    context: SnapContext,
    move: DragSnapMove,
    settings: SnapSettings,
  ): DragSnapResult {
    const element = this.sourceElement();
    if (!element) return noSnap();
    const moved = this.movedSource(move);
    const source = surfaceSource(element, this.source!.point, moved);
    if (!source?.position) return noSnap();
    let target = snapLinkTarget(
      context,
      context.ray,
      source,
      this.excludedIds,
      settings.snapDistance,
      element.placementTarget(),
      element,
      this.roots,
    );
    let guides: SnapGuide[] = [];
    if (!sourceUsesHints(source, element)) {
      const plugin = this.plugins?.query(context, source, target) ?? null;
      const reach = SURFACE_PLUGIN_REACH * settings.snapDistance;
      if (
        plugin?.target.position &&
        screenDistanceTo(context.view, plugin.target.position, context.screenPoint) <= reach
      ) {
        const t = plugin.target.clone();
        if (target) {
          t.dir = target.dir?.clone() ?? null;
          t.up = target.up?.clone() ?? null;
          t.source = target.source;
        }
        target = t;
        guides = [...plugin.guides, ...plugin.xGuides, ...plugin.yGuides];
      }
    }
    if (!target?.position) return { ...noSnap(source), guides };
    const r = this.place(context, source, target, move, settings);
    return { ...r, kind: 'surface', placed: true, guides };
  }

  /**
   * Moves the elements so that the source lands on the target: turned to
   * face it when directions snap, else translated by the difference on the
   * drag plane. A single element is then told the target.
   */
  private place(
    context: SnapContext,
    source: LinkPoint,
    target: LinkPoint,
    move: DragSnapMove,
    settings: SnapSettings,
  ): DragSnapResult {
    const element = this.sourceElement();
    const selfAligning = !!element?.alignsItselfOnSnap();
    const m = snapTransform(source, target, move.dragPlane, settings, move.modifiers, selfAligning);
    for (const e of this.elements) transformInWorld(e, m.transform);
    let placed = false;
    if (this.elements.length === 1) {
      const single = this.elements[0] as PlacedElement & SnapAwareElement;
      if (typeof single.alignToSnapTarget === 'function') {
        const ray = context.ray;
        const at = ray
          ? intersectPlaneRay(
              planeFromPointNormal(target.position!, context.workingPlane.normal),
              ray,
            )
          : null;
        single.alignToSnapTarget(target, at);
      }
      placed = single.alignsItselfOnSnap() && !!target.source && target.source.id !== single.id;
    }
    return {
      kind: 'link',
      placed,
      point: target.position!.clone(),
      pose: m.pose,
      target,
      source,
      transform: m.transform,
      guides: [],
    };
  }
}

/**
 * The world transform that puts a source onto a target. With direction
 * snapping (setting on, Ctrl not held, both directions known, the element
 * not aligning itself) the source's direction turns opposite to the
 * target's and its up onto the target's up (flipped first when it points
 * against it); otherwise a translation by the difference of the target
 * (projected on the drag plane) and the source.
 */
export function snapTransform(
  source: LinkPoint,
  target: LinkPoint,
  dragPlane: Plane,
  settings: Pick<SnapSettings, 'snapDirection'>,
  modifiers: Pick<SnapModifiers, 'ctrl'>,
  selfAligning: boolean,
): { transform: Matrix4; pose: Pose | null } {
  const s = source.position!;
  const t = target.position!;
  if (settings.snapDirection && !modifiers.ctrl && source.dir && target.dir && !selfAligning) {
    const targetUp = target.up ?? source.up ?? dragPlane.normal;
    let sourceUp = source.up ?? targetUp;
    if (vec3Dot(sourceUp, targetUp) < 0) sourceUp = vec3Negate(sourceUp);
    const from = new Pose(s, source.dir, sourceUp);
    const to = new Pose(t, vec3Negate(target.dir), targetUp);
    return { transform: matrix4Multiply(poseMatrix(to), poseMatrix(from).inverse()), pose: to };
  }
  return { transform: matrix4TranslationVec3(vec3Sub(dragPlane.project(t), s)), pose: null };
}

/** The element's own point for a surface drag: the source's position id, else its hint, else the nearest to the moved source. */
function surfaceSource(
  element: PlacedElement,
  original: LinkPoint,
  moved: LinkPoint,
): LinkPoint | null {
  const own = ownLinkPoints([element]);
  const found =
    (original.posId !== null ? own.find((p) => p.posId === original.posId) : undefined) ??
    (original.hint !== null ? own.find((p) => p.hint === original.hint) : undefined) ??
    own.reduce<LinkPoint | undefined>(
      (best, p) =>
        !best ||
        vec3DistanceSquared(p.position!, moved.position!) <
          vec3DistanceSquared(best.position!, moved.position!)
          ? p
          : best,
      undefined,
    );
  return found ? found.clone() : null;
}

/**
 * Starts the snapping of an element drag: chooses the snap source and
 * tells the plug-ins that the drag started.
 */
export function beginDragSnapping(args: BeginDragSnapping): DragSnapSession {
  const { context, elements, existing, startPoint, plane, ray } = args;
  const source = chooseSnapSource({ elements, existing, point: startPoint, ray, plane });
  const plugins = args.plugins ?? null;
  const session = new DragSnapSession(
    elements,
    source,
    args.excludedIds,
    plugins,
    args.dragSnapHook ?? null,
  );
  plugins?.begin({
    dragged: elements,
    all: args.allElements ?? snapRoots(context),
    context,
    snapDistance: readSnapSettings(context.settings).snapDistance,
  });
  return session;
}
