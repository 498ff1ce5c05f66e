// The records snapping reads and answers: the view port, the context, the
// settings getter and modifiers, the drag session's records and the
// plug-in protocol. Re-exported by index.ts.

import type { Element, PlacedElement } from '../../document/element';
import type { LayerTable } from '../../document/layers';
import type { LinkPoint } from '../../document/link-point';
import type { Model } from '../../document/model';
import type { Matrix4 } from '../../geometry/matrix';
import type { Plane } from '../../geometry/plane';
import type { Pose } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import type { Vec3, Vec3Like } from '../../geometry/vec3';

// ---------------------------------------------------------------- inputs

/** A point on the canvas in CSS pixels, y growing downwards. */
export interface ScreenPoint {
  x: number;
  y: number;
}

/**
 * What snapping needs of the view. The editor's view port satisfies it;
 * tests use an orthographic stand-in.
 */
export interface SnapViewPort {
  /** The canvas point of a plan point; null when it cannot be shown (behind the camera). */
  toScreen(point: Vec3Like): ScreenPoint | null;
  /** The pick ray through a canvas point; null when there is none. */
  screenRay(point: ScreenPoint): Ray3 | null;
  /** Canvas size in CSS pixels. */
  canvasSize(): { width: number; height: number };
  /** Plan millimetres per canvas pixel in an orthographic view; null in a perspective view. */
  orthographicScale(): number | null;
}

/** A guideline: a vertical line x = offset, or a horizontal line y = offset. */
export interface SnapGuideline {
  offset: number;
  horizontal: boolean;
}

/** The setting keys snapping reads; "devel" is the developer mode. */
export type SnapSettingKey =
  | 'snapDistance'
  | 'snapGrid'
  | 'snapGuideline'
  | 'snapPoi'
  | 'snapGround'
  | 'snapDirection'
  | 'snapObjectAlignment'
  | 'snapEqualDistance'
  | 'highlightSnapPoints'
  | 'devel';

/**
 * Reads one setting; undefined (or a value of the wrong type) means the
 * default. The application passes a reader over its settings registry
 * (`settingsGetterOf`); tests pass a record.
 */
export type SnapSettingsGetter = (key: SnapSettingKey) => unknown;

/** The settings in force for one snapping call; the developer settings already combined with "devel". */
export interface SnapSettings {
  /** Pixels, at least 1. */
  snapDistance: number;
  snapGrid: boolean;
  snapGuideline: boolean;
  snapPoi: boolean;
  snapGround: boolean;
  snapDirection: boolean;
  /** Developer mode and "snapObjectAlignment". */
  snapObjectAlignment: boolean;
  /** Developer mode and "snapEqualDistance". */
  snapEqualDistance: boolean;
  highlightSnapPoints: boolean;
}

/** The modifier flags snapping looks at (a subset of the editor's modifier record). */
export interface SnapModifiers {
  /** Shift or the toggle "disableSnapping": nothing snaps. */
  disableSnapping: boolean;
  /** Ctrl: elements snap in position but keep their direction. */
  ctrl: boolean;
  /** Not used by snapping itself; handles and modes constrain angles. */
  angleConstraint?: boolean;
  /** Not used by snapping itself; the editor skips relinking after the drag. */
  disableLinking?: boolean;
}

/**
 * Everything the snapping functions read. The editor keeps one record and
 * updates `ray` and `screenPoint` on every pointer event.
 */
export interface SnapContext {
  model: Model;
  /** Layer visibility; null: every layer is visible. */
  layers: LayerTable | null;
  guidelines: readonly SnapGuideline[];
  /** Grid spacing in plan millimetres. */
  grid: { x: number; y: number };
  /** The last pick ray. */
  ray: Ray3 | null;
  /** The last pointer position on the canvas. */
  screenPoint: ScreenPoint | null;
  view: SnapViewPort;
  /** The element whose children are being edited; null at top level. */
  enteredGroup: Element | null;
  /** The editor's working plane (through the origin, normal +Z in the plan view). */
  workingPlane: Plane;
  settings: SnapSettingsGetter;
}

/**
 * Optional element protocol. An element that declares accepted hints, used
 * as a snap source in link mode "source", only snaps onto targets with one
 * of those hints (when any is in reach) and skips axis snapping and the
 * plug-ins. `alignToSnapTarget` is told the target after a single element
 * snapped; elements that `alignsItselfOnSnap` orient themselves there.
 */
export interface SnapAwareElement {
  acceptedSnapHints?(): readonly string[] | null;
  /**
   * The snap points that depend on the ray, when the element can tell them
   * apart: `snapPoints(ray)` must then be `snapPoints(null)` followed by
   * these, so that the others may be kept while the element stays as it is.
   */
  snapPointsAlong?(ray: Ray3): LinkPoint[];
  alignToSnapTarget?(target: LinkPoint, point: Vec3 | null): void;
}

// ---------------------------------------------------------------- answers

/** A guide line drawn while dragging (world points, a polyline). */
export interface SnapGuide {
  points: Vec3[];
}

/** The snap source of a drag: one of the dragged elements' own link points. */
export interface DragSnapSource {
  point: LinkPoint;
  /** Source position minus the press (or start) point, at the start of the drag. */
  offset: Vec3;
  dir: Vec3 | null;
  up: Vec3 | null;
  /** A dragged element is placed on surfaces and this source was found for it. */
  surface: boolean;
}

/** One move of a drag, after the editor put the elements at start pose + drag offset. */
export interface DragSnapMove {
  /** The pointer's point on the drag plane. */
  dragPoint: Vec3;
  dragPlane: Plane;
  modifiers: SnapModifiers;
}

export type DragSnapKind =
  /** Nothing snapped (or snapping disabled): the elements stay where the drag put them. */
  | 'none'
  /** The application's drag snap hook placed the elements. */
  | 'hook'
  /** No source: the drag point snapped (`snapPoint`) and the elements were translated. */
  | 'point'
  /**
   * The source snapped onto a link target. A target without a direction (or
   * a source without one) is refined axis by axis (guidelines, grid, plug-in);
   * a directed target for a directed source (two track ends) is taken as is.
   */
  | 'link'
  /** Surface snapping found a target. */
  | 'surface';

export interface DragSnapResult {
  kind: DragSnapKind;
  /** The elements are placed: the editor skips ground snapping. */
  placed: boolean;
  /** Where the source (or, without a source, the drag point) landed. */
  point: Vec3 | null;
  /** The pose the source landed on when its direction was snapped; null for a plain translation. */
  pose: Pose | null;
  target: LinkPoint | null;
  /** The source link point at the moved position (before snapping). */
  source: LinkPoint | null;
  /** The world transform applied to every dragged element; null when none was. */
  transform: Matrix4 | null;
  /** Plug-in guides to draw with the selection decorations (cleared on every move). */
  guides: SnapGuide[];
}

/** A marker of the snap-point highlight, drawn on "hints_below". */
export interface SnapHighlightMarker {
  radiusPixels: number;
  color: readonly [number, number, number, number];
}

export interface SnapHighlight {
  point: Vec3;
  screen: ScreenPoint;
  link: LinkPoint;
  markers: readonly SnapHighlightMarker[];
}

// ---------------------------------------------------------------- plug-ins

/** What the plug-ins are told when an element drag starts. */
export interface SnapDragInfo {
  dragged: readonly PlacedElement[];
  /** All top-level (or entered-group) elements. */
  all: readonly PlacedElement[];
  context: SnapContext;
  snapDistance: number;
}

export interface SnapPluginResult {
  /** The point the source should move to (position, and in surface mode a "line" point facing the surface). */
  target: LinkPoint;
  pose: Pose;
  guides: SnapGuide[];
  xGuides: SnapGuide[];
  yGuides: SnapGuide[];
  /** Lower wins among plug-ins. */
  priority: number;
}

export interface SnapPlugin {
  readonly id: string;
  begin?(info: SnapDragInfo): void;
  query?(
    context: SnapContext,
    source: LinkPoint,
    target: LinkPoint | null,
  ): SnapPluginResult | null;
  end?(): void;
}
