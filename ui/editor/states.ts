// The four interaction states of the editor as small state objects, one per
// interaction. Each has its own enter, pointer and key handlers; the editor
// runs the steps every press, move and release share, then hands over to
// the state in force.

import type { Ray3 } from '../geometry/ray';
import type { Vec3 } from '../geometry/vec3';
import type { PlacedElement } from '../document/element';
import type { LinkPoint } from '../document/links';
import type { HandleBase } from './handles/handle-base';
import type { HeldKeys, Modifiers } from './modifiers';
import type { PickResult } from './pick';
import type { ScreenPoint } from './view-port';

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

/** What the states ask of the editor. */
export interface InteractionOwner {
  readonly pointer: PointerRecord;
  readonly pointerEditing: boolean;
  readonly dragEnabled: boolean;
  readonly is2d: boolean;
  setState(state: InteractionStateName): void;
  pickAt(ray: Ray3 | null, screen: ScreenPoint | null): PickResult<HandleBase> | null;
  isSelected(e: PlacedElement): boolean;
  hasSelection(): boolean;
  // navigation
  armChainSelection(target: PlacedElement): boolean;
  forgetChains(): void;
  updateHoverCursor(hit: PickResult<HandleBase> | null): void;
  highlightSnapPoint(): void;
  hover(planPoint: Vec3 | null, element: PlacedElement | null): void;
  startPendingPaletteDrag(planPoint: Vec3 | null): boolean;
  startDragOfSelection(hit: PickResult<HandleBase>, planPoint: Vec3 | null, ray: Ray3 | null): boolean;
  clickSelect(input: PointerInput): void;
  // dragging elements
  moveDrag(input: PointerInput): void;
  endDrag(): void;
  cancelDrag(): void;
  rightPressWhileDragging(): void;
  // dragging a handle
  moveHandle(input: PointerInput): void;
  releaseHandle(modifiers: Modifiers): void;
  // rectangle selection
  updateRectangle(input: PointerInput): void;
  finishRectangle(): void;
  clearRectangle(): void;
  // shared
  autoPan(screen: ScreenPoint | null): void;
  stopAutoPan(): void;
  escapeDefault(): void;
}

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
  rectangleArmed: boolean;
  dragArmed: boolean;
  zoomRectangle: boolean;
  altDrag: boolean;
  longPressTimer: number | null;
  autoPanTimer: number | null;
  /** The rectangle's corners on the working plane. */
  rectangle: { a: Vec3; b: Vec3 } | null;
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
    rectangleArmed: false,
    dragArmed: false,
    zoomRectangle: false,
    altDrag: false,
    longPressTimer: null,
    autoPanTimer: null,
    rectangle: null,
  };
}

/** The plane distance the pointer must move from the first corner before a rectangle is drawn, mm. */
export const RECTANGLE_START = 1;

export abstract class InteractionState {
  abstract readonly name: InteractionStateName;
  constructor(protected readonly owner: InteractionOwner) {}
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
  key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.owner.escapeDefault();
    return true;
  }
}

export class NavigationState extends InteractionState {
  readonly name = 'navigation';

  override pointerDown(input: PointerInput): boolean {
    const o = this.owner;
    const p = o.pointer;
    if (o.is2d && o.pointerEditing && input.planPoint) {
      p.rectangleArmed = true;
      p.rectangle = { a: input.planPoint.clone(), b: input.planPoint.clone() };
    }
    const element = p.pressHit?.element ?? null;
    if (!input.keys.shiftKey && element && o.isSelected(element)) {
      if (o.dragEnabled) p.dragArmed = true;
      return true;
    }
    if (input.keys.shiftKey && element) {
      if (o.armChainSelection(element)) {
        p.rectangleArmed = false;
        p.rectangle = null;
      }
    } else o.forgetChains();
    return p.rectangleArmed || p.dragArmed;
  }

  override pointerMove(input: PointerInput): boolean {
    const o = this.owner;
    const p = o.pointer;
    const ray = input.rays[0] ?? null;
    const hit = o.pickAt(ray, input.screenPoints[0] ?? null);
    o.updateHoverCursor(hit);
    if (o.hasSelection() && !p.buttonDown) o.highlightSnapPoint();
    o.hover(input.planPoint, hit?.element ?? null);
    if (o.startPendingPaletteDrag(input.planPoint)) return true;
    if (p.dragArmed && hit) {
      p.dragArmed = false;
      p.rectangleArmed = false;
      p.rectangle = null;
      return o.startDragOfSelection(hit, input.planPoint, ray);
    }
    if (p.rectangleArmed) {
      const r = p.rectangle;
      if (r && input.planPoint && Math.hypot(input.planPoint.x - r.a.x, input.planPoint.y - r.a.y, input.planPoint.z - r.a.z) > RECTANGLE_START) {
        r.b = input.planPoint.clone();
        o.setState('rectangle_selection');
        o.updateRectangle(input);
      }
      return true;
    }
    p.dragArmed = false;
    return false;
  }

  override pointerUp(input: PointerInput): boolean {
    this.owner.clickSelect(input);
    return false;
  }
}

export class DraggingElementsState extends InteractionState {
  readonly name = 'dragging_elements';
  override pointerDown(input: PointerInput): boolean {
    if (input.button === 2) this.owner.rightPressWhileDragging();
    // What follows the pointer is dropped where the press is, moved there or not.
    else if (input.button === 0) this.owner.moveDrag(input);
    return true;
  }
  override pointerMove(input: PointerInput): boolean {
    this.owner.autoPan(input.screenPoints[0] ?? null);
    this.owner.moveDrag(input);
    return true;
  }
  override pointerUp(_input: PointerInput): boolean {
    this.owner.stopAutoPan();
    this.owner.endDrag();
    return true;
  }
  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.owner.cancelDrag();
    return true;
  }
}

export class DraggingHandleState extends InteractionState {
  readonly name = 'dragging_handle';
  override pointerMove(input: PointerInput): boolean {
    this.owner.moveHandle(input);
    return true;
  }
  override pointerUp(input: PointerInput): boolean {
    this.owner.releaseHandle(input.modifiers);
    return true;
  }
  /** Escape waits for the release of the handle. */
  override key(name: string): boolean {
    return name === 'Escape';
  }
}

export class RectangleSelectionState extends InteractionState {
  readonly name = 'rectangle_selection';
  override pointerMove(input: PointerInput): boolean {
    this.owner.autoPan(input.screenPoints[0] ?? null);
    this.owner.updateRectangle(input);
    return true;
  }
  override pointerUp(_input: PointerInput): boolean {
    this.owner.stopAutoPan();
    this.owner.finishRectangle();
    return true;
  }
  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.owner.stopAutoPan();
    this.owner.clearRectangle();
    this.owner.setState('navigation');
    return true;
  }
}
