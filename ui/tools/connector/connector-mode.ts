// The connector mode ("start-connector"): a connector line drawn by two
// presses, its ends linked to the elements found under them (never to other
// connector lines). Leaving records the new line and its links in the one
// change group the editor runs the leave in, and selects it; an empty line
// records nothing.

import { PlacedElement } from '../../document/element';
import { nextLinkId, type LinkPoint } from '../../document/links';
import { addLinkAnchorToElement, linkElements, renumberElements, type Model } from '../../document/model';
import { Color, COLOR_BLACK } from '../../geometry/color';
import { matrix4Identity } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { makeVec2 } from '../../geometry/vec2';
import { VectorPath } from '../../geometry/vector-path';
import type { Vec3 } from '../../geometry/vec3';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { ConnectorLine } from '../../elements/connector-line';
import { SceneObject } from '../../scene/scene-object';

/** A link target found under a press: the element and the world point the link is anchored at. */
export interface LinkTarget {
  element: PlacedElement;
  point: Vec3;
}

/** Finds the element under a press that can take a link; the default asks the editor's picker. */
export type TargetFinder = (host: EditorHost, point: Vec3, rays: readonly Ray3[], screen: readonly ScreenPoint[], excluded: ReadonlySet<string>) => PlacedElement | null;

export const pickLinkTarget: TargetFinder = (host, _point, rays, screen, excluded) => {
  const e = rays.length ? host.pickElement(rays, screen) : null;
  return e && !excluded.has(e.id) && !(e instanceof ConnectorLine) ? e : null;
};

/** The ids of every connector line of a model. */
export function connectorLineIds(model: Model): Set<string> {
  return new Set(model.allElements().filter((e) => e instanceof ConnectorLine).map((e) => e.id));
}

/** Records the new element and a link from each remembered target to its end ("a" start, "b" end). */
export function recordLinkedElement(model: Model, element: PlacedElement, targets: readonly [LinkTarget | null, LinkTarget | null]): PlacedElement | null {
  renumberElements(model, [element]);
  model.addElements([element]);
  const added = model.findElement(element.id);
  if (!(added instanceof PlacedElement)) return null;
  const ends = ['a', 'b'] as const;
  targets.forEach((t, i) => {
    if (!t) return;
    const target = model.findElement(t.element.id);
    if (!(target instanceof PlacedElement)) return;
    const anchor = nextLinkId(target);
    addLinkAnchorToElement(model, target.id, new Pose(t.point), anchor);
    linkElements(model, [{ a: { eid: target.id, lid: anchor }, b: { eid: added.id, lid: ends[i] } }]);
  });
  return model.findElement(added.id) as PlacedElement | null;
}

/** What the two-press modes share: the snapped press point, the target lookup, the preview. */
export abstract class TwoPointMode extends EditMode {
  readonly targets: [LinkTarget | null, LinkTarget | null] = [null, null];
  protected excluded = new Set<string>();

  constructor(protected readonly findTarget: TargetFinder = pickLinkTarget) {
    super();
  }

  abstract get element(): PlacedElement;
  /** The number of points placed so far. */
  abstract placed(): number;
  protected abstract place(point: Vec3): void;
  protected abstract moveEnd(point: Vec3): void;

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.element.context = host.context;
    this.excluded = connectorLineIds(host.model);
    host.setCursor('crosshair');
  }

  override blocksDefaultClick(): boolean {
    return true;
  }

  private pointOf(planPoint: Vec3 | null, snap: LinkPoint | null, modifiers: Modifiers): Vec3 | null {
    if (snap?.position && !modifiers.disableSnapping) return snap.position.clone();
    return planPoint ? planPoint.clone() : null;
  }

  override pointerDown(
    planPoint: Vec3 | null,
    snapResult: LinkPoint | null,
    rays: readonly Ray3[],
    button: number,
    screenPoints: readonly ScreenPoint[],
    _isTouch: boolean,
    _isDoubleClick: boolean,
    modifiers: Modifiers,
  ): boolean {
    if (button !== 0 || !this.host) return false;
    const point = this.pointOf(planPoint, snapResult, modifiers);
    if (!point) return true;
    const index = this.placed();
    if (index >= 2) return true;
    const target = this.findTarget(this.host, point, rays, screenPoints, this.excluded);
    this.targets[index] = target ? { element: target, point: point.clone() } : null;
    this.place(point);
    this.host.refreshScene(true);
    if (this.placed() >= 2) this.host.leaveMode();
    return true;
  }

  override move(planPoint: Vec3 | null, snapResult: LinkPoint | null, _rays: readonly Ray3[], _screen: readonly ScreenPoint[], modifiers: Modifiers): boolean {
    const host = this.host;
    if (!host) return false;
    host.hints.clear();
    const point = this.pointOf(planPoint, snapResult, modifiers);
    if (point && snapResult?.position && !modifiers.disableSnapping) this.snapLinkPoint(point, this.element.id, modifiers);
    if (point && this.placed() === 1) {
      this.moveEnd(point);
      host.refreshScene(true);
    }
    host.requestRedraw();
    return true;
  }

  override overlayObjects(): SceneObject[] {
    if (this.placed() === 0) return [];
    const o = this.element.build2dObject(matrix4Identity());
    return o instanceof SceneObject ? [o] : [];
  }

  protected record(): void {
    const host = this.host;
    if (!host) return;
    host.hints.clear();
    const added = recordLinkedElement(host.model, this.element, this.targets);
    if (added) host.selectElements([added], true);
  }
}

export class ConnectorMode extends TwoPointMode {
  readonly line = new ConnectorLine();
  private points: Vec3[] = [];

  constructor(stroke: Color = COLOR_BLACK, findTarget?: TargetFinder) {
    super(findTarget);
    this.modeId = 'start-connector';
    this.line.color = stroke.clone();
    this.line.fillColor = new Color(0, 0, 0, 0);
    this.line.path = new VectorPath();
  }

  get element(): PlacedElement {
    return this.line;
  }
  placed(): number {
    return this.points.length;
  }

  private rebuild(end: Vec3): void {
    const a = this.points[0];
    this.line.path = new VectorPath().moveTo(makeVec2(a.x, a.y)).lineTo(makeVec2(end.x, end.y));
    this.line.markDirty();
  }

  protected place(point: Vec3): void {
    this.points.push(point.clone());
    // The first press starts the line with a segment of zero length.
    this.rebuild(point);
  }
  protected moveEnd(point: Vec3): void {
    this.rebuild(point);
  }

  override leave(): void {
    if (this.line.path.isEmpty()) return;
    this.record();
  }
}
