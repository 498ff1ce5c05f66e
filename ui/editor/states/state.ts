// The interaction states of the editor, one object each: navigation (the
// root, where presses pick, select and arm a drag or a rectangle), dragging
// elements, dragging a handle and drawing a selection rectangle. A state
// keeps what its interaction needs (the drag, the held handle, the
// rectangle's corners) and answers the pointer events and keys given to it
// after the steps every press, move and release share. States reach the
// editor through the narrow context below.

import type { Plane } from '../../geometry/plane';
import type { Ray3 } from '../../geometry/ray';
import type { Vec3 } from '../../geometry/vec3';
import type { DocumentContext, PlacedElement } from '../../document/element';
import type { LayerTable } from '../../document/layers';
import type { LinkPoint } from '../../document/links';
import type { Model } from '../../document/model';
import type { Scene } from '../../scene/scene';
import type { EditMode } from '../edit-mode';
import type { EditorSelection } from '../editor-selection';
import type { EditorSettings } from '../editor-settings';
import type { EditorSnapping } from '../editor-snapping';
import type { HandleBase } from '../handles/handle-base';
import type { HintOverlay } from '../handles/hint-overlay';
import type { EditorHooks, EditorServices } from '../hooks';
import type { HeldKeys, Modifiers } from '../modifiers';
import type { PickResult } from '../pick';
import type { PlanPicker } from '../plan-picker';
import type { SnapGuide } from '../snapping';
import type { EditorView, ScreenPoint } from '../view-port';

export type InteractionStateName = 'navigation' | 'dragging_elements' | 'dragging_handle' | 'rectangle_selection';

/** One pointer event as the states see it. */
export interface PointerInput {
  keys: HeldKeys;
  /** Mouse buttons held (bit 1 left, 2 right, 4 middle). */
  buttons: number;
  button: number;
  rays: readonly Ray3[];
  screenPoints: readonly ScreenPoint[];
  isTouch: boolean;
  modifiers: Modifiers;
  /** The pointer's point on the working plane. */
  planPoint: Vec3 | null;
  snap: LinkPoint | null;
}

/** The pointer as the last events left it, and the press in progress. */
export interface PointerRecord {
  ray: Ray3 | null;
  screen: ScreenPoint | null;
  pressScreen: ScreenPoint | null;
  pressTime: number;
  previousPressTime: number;
  isDoubleClick: boolean;
  pressHit: PickResult<HandleBase> | null;
  buttonDown: boolean;
  longPressFired: boolean;
  contextMenuByRight: boolean;
  /** The press (Shift in an orthographic view) draws a rectangle to zoom to instead of one to select with. */
  zoomRectangle: boolean;
  altDrag: boolean;
  longPressTimer: number | null;
  autoPanTimer: number | null;
}

export function emptyPointerRecord(): PointerRecord {
  return {
    ray: null,
    screen: null,
    pressScreen: null,
    pressTime: -Infinity,
    previousPressTime: -Infinity,
    isDoubleClick: false,
    pressHit: null,
    buttonDown: false,
    longPressFired: false,
    contextMenuByRight: false,
    zoomRectangle: false,
    altDrag: false,
    longPressTimer: null,
    autoPanTimer: null,
  };
}

/** What the states use of the pointer handling shared by all of them. */
export interface PointerControl {
  readonly pointer: PointerRecord;
  /** The pointer's last move was over the plan's canvas, and it has not left it since. */
  readonly overPlan: boolean;
  /** Whether the release is within the click tolerance of the press. */
  isClick(input: PointerInput): boolean;
  /** Pans the plan view while the pointer is outside the canvas. */
  autoPan(screen: ScreenPoint | null): void;
  stopAutoPan(): void;
  /** Where the working plane meets the ray. */
  planPointOf(ray: Ray3 | null): Vec3 | null;
  /** The context menu the next right press would open stays shut. */
  suppressContextMenu(): void;
}

/** What the states ask of the editor. */
export interface StateContext {
  readonly model: Model;
  readonly context: DocumentContext;
  readonly layers: LayerTable | null;
  readonly scene: Scene;
  readonly settings: EditorSettings;
  readonly hooks: EditorHooks;
  readonly services: EditorServices;
  readonly view: EditorView | null;
  readonly selection: EditorSelection;
  readonly picking: PlanPicker;
  readonly snapping: EditorSnapping;
  readonly input: PointerControl;
  readonly hints: HintOverlay;
  readonly workingPlane: Plane;
  readonly enteredGroup: PlacedElement | null;
  readonly is2d: boolean;
  readonly pointerEditing: boolean;
  readonly dragEnabled: boolean;
  readonly mode: EditMode | null;
  readonly modes: { dragEnded(): void };
  /** Puts a state in force; the one in force is left first. */
  enterState(state: InteractionState): void;
  /** Puts navigation back in force. */
  returnToNavigation(): void;
  refreshScene(keepSplit?: boolean, selectionOnly?: boolean): void;
  refreshSelectionLayer(): void;
  drawSelectionDecorations(): void;
  redrawHandles(): void;
  requestRedraw(): void;
  leaveMode(): void;
  openElementEditor(element: PlacedElement): void;
  /** Starts a drag of elements (see the editor's `startDrag`). */
  startDrag(elements: readonly PlacedElement[], existing: boolean, startPoint?: Vec3 | null, press?: DragPress): void;
}

/** Where a press grabbed an existing selection: the snap source is chosen from there; in 3D a drag plane of its own. */
export interface DragPress {
  point: Vec3;
  plane: Plane | null;
  ray: Ray3 | null;
  dragPlane: Plane | null;
}

const NO_GUIDES: readonly SnapGuide[] = [];

export abstract class InteractionState {
  abstract readonly name: InteractionStateName;
  /** The press goes to the state alone, without the steps of a press on the plan (picking, handles, the mode). */
  readonly takesPresses: boolean = false;
  /** The mode sees the moves before the state. */
  readonly modeSeesMoves: boolean = true;
  constructor(protected readonly ctx: StateContext) {}
  enter(): void {}
  leave(): void {}
  /** The press after the shared steps; true when handled. */
  pointerDown(_input: PointerInput): boolean {
    return false;
  }
  pointerMove(_input: PointerInput): boolean {
    return false;
  }
  pointerUp(_input: PointerInput): boolean {
    return false;
  }
  /** A key; true when handled. */
  key(_name: string): boolean {
    return false;
  }
  /** Whether the moves are snapped (for the mode or a held handle). */
  snapsMoves(_modeActive: boolean): boolean {
    return false;
  }
  /** The ids a snapped point never snaps onto. */
  snapExclusions(): ReadonlySet<string> {
    return new Set<string>();
  }
  /** The snap guides drawn with the selection decorations. */
  guides(): readonly SnapGuide[] {
    return NO_GUIDES;
  }
}
