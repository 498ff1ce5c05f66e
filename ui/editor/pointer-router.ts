// The steps every press, move and release share before the state in force
// answers it: the pointer record, the orbit gesture of the ride views, Alt
// drags left to the view, several fingers, the right button, double clicks,
// a press on a handle (which then holds the pointer), the mode and the
// automatic element editors, a long press standing in for the right button,
// the hint of a tilted working plane, and panning the plan view while a drag
// or a rectangle goes past the canvas edge.

import { poseOnPlane } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import type { LinkPoint } from '../document/links';
import { vec3Cross, type Vec3 } from '../geometry/vec3';
import type { TrackedClock } from './clock';
import type { ContextMenuOpener } from './context-menu-opener';
import { rayOnPlane, type DragSession } from './drag';
import type { EditMode } from './edit-mode';
import { drawPolyline } from './handles/hint-overlay';
import { NO_KEYS, modifiersOf, type HeldKeys, type Modifiers } from './modifiers';
import { OrbitGesture } from './orbit-gesture';
import type { PhaseMonitor } from './phase-monitor';
import {
  DraggingHandleState,
  emptyPointerRecord,
  type NavigationState,
  type InteractionState,
  type InteractionStateName,
  type PointerControl,
  type PointerInput,
  type PointerRecord,
  type StateContext,
} from './states';
import type { ViewModeName } from './view-settings';
import { screenDistance, type ScreenPoint } from './view-port';

/** Within this distance of the press (CSS pixels) a release is a click. */
export const CLICK_TOLERANCE = 10;
/** The pointer may move this far (CSS pixels) before a pending long press is given up. */
export const LONG_PRESS_TOLERANCE = 10;
/** The largest auto-pan step per axis, canvas pixels. */
export const AUTO_PAN_STEP = 50;

/** The pointer event fields the editor reads. */
export interface PointerEventInfo extends HeldKeys {
  buttons: number;
}

/** What the pointer handling asks of the editor beside what the states ask. */
export interface PointerOwner extends StateContext {
  readonly clock: TrackedClock;
  readonly viewMode: ViewModeName;
  readonly state: InteractionStateName;
  /** The state in force. */
  readonly activeState: InteractionState;
  readonly drag: DragSession | null;
  readonly menu: ContextMenuOpener;
  /** The root state, which keeps what a press armed. */
  readonly navigation: NavigationState;
  activateMode(mode: EditMode): void;
}

export class PointerRouter implements PointerControl {
  readonly pointer: PointerRecord = emptyPointerRecord();
  private over = false;
  private planeHintShown = false;
  private readonly orbit: OrbitGesture;

  constructor(
    private readonly owner: PointerOwner,
    private readonly monitor: PhaseMonitor,
  ) {
    this.orbit = new OrbitGesture(owner);
  }

  get overPlan(): boolean {
    return this.over;
  }

  private cssPixels(): number {
    return this.owner.view?.pixelRatio() || 1;
  }

  planPointOf(ray: Ray3 | null): Vec3 | null {
    if (!ray) return null;
    const o = this.owner;
    return rayOnPlane(o.workingPlane, ray, o.view?.isOrthographic() ?? true);
  }

  private inputOf(event: PointerEventInfo, rays: readonly Ray3[], button: number, screenPoints: readonly ScreenPoint[], isTouch: boolean, modifiers: Modifiers): PointerInput {
    const planPoint = this.planPointOf(rays[0] ?? null);
    return { keys: event, buttons: event.buttons, button, rays, screenPoints, isTouch, modifiers, planPoint, snap: null };
  }

  /** The point snapped for the mode or a held handle, past what the state in force excludes. */
  private snapFor(planPoint: Vec3 | null): LinkPoint | null {
    const o = this.owner;
    return o.snapping.snapPoint(planPoint, o.activeState.snapExclusions());
  }

  suppressContextMenu(): void {
    this.owner.menu.suppressNext();
  }

  // ---------------------------------------------------------------- press

  pointerDown(event: PointerEventInfo, rays: readonly Ray3[], button: number, screenPoints: readonly ScreenPoint[], isTouch: boolean, modifiers: Modifiers): boolean {
    const own = this.monitor.begin('down');
    try {
      return this.down(this.inputOf(event, rays, button, screenPoints, isTouch, modifiers));
    } finally {
      if (own) this.monitor.end();
    }
  }

  private down(input: PointerInput): boolean {
    const o = this.owner;
    const p = this.pointer;
    const { rays, button, screenPoints, isTouch, modifiers } = input;
    if (this.orbit.begins(input)) {
      this.orbit.start(input);
      return true;
    }
    if (!isTouch && input.keys.altKey) {
      if (button === 0) p.altDrag = true;
      return false;
    }
    p.ray = rays[0] ?? null;
    p.screen = screenPoints[0] ?? null;
    if (!isTouch) {
      p.buttonDown = true;
      p.zoomRectangle = input.keys.shiftKey && !!o.view?.isOrthographic();
    }
    if (screenPoints.length > 1) {
      this.cancelLongPress();
      return true;
    }
    if (o.activeState.takesPresses) return o.activeState.pointerDown(input);
    if (!isTouch && button === 1) return false;
    if (button === 2) {
      if (!isTouch && (input.buttons & 1) !== 0) {
        this.cancelLongPress();
        return true;
      }
      if (!o.mode || !(o.mode.usesRightButton() || o.mode.acceptsRightPress())) return false;
      o.menu.suppressNext();
    }
    const now = o.clock.now();
    p.isDoubleClick = now - p.pressTime <= o.settings.get('doubleClickTimeout') * 1000;
    p.previousPressTime = p.pressTime;
    p.pressTime = now;
    const hit = o.picking.pickAt(p.ray, p.screen);
    p.pressHit = hit;
    if (hit?.handle) {
      o.enterState(new DraggingHandleState(o, hit.handle, { point: hit.position, object: hit.object, modifiers }));
      return true;
    }
    // Only a mode takes the snapped point of a press.
    input.snap = o.mode ? this.snapFor(input.planPoint) : null;
    const mode = o.mode;
    if (mode && !p.zoomRectangle) {
      if (!o.pointerEditing) return false;
      const handled = mode.pointerDown(input.planPoint, input.snap, rays, button, screenPoints, isTouch, p.isDoubleClick, modifiers);
      if (o.mode === mode && handled) return true;
    }
    if (!o.mode && o.pointerEditing) {
      const e = hit?.element ?? null;
      if (o.services.clock.running() && e?.isClickable() && p.ray && e.click(p.ray)) {
        o.refreshScene();
        return true;
      }
      const auto = o.hooks.autoEditorProvider?.(hit?.object ?? null, e) ?? null;
      if (auto) {
        o.activateMode(auto);
        return auto.pointerDown(input.planPoint, input.snap, rays, button, screenPoints, isTouch, p.isDoubleClick, modifiers);
      }
    }
    // A long press stands in for the right button where there is none: on touch and pens. A mouse
    // press held still before it moves is the start of a drag like any other.
    if (isTouch && o.settings.get('enableLongPress')) this.startLongPress();
    p.pressScreen = p.screen;
    this.showWorkingPlaneHint(input.planPoint);
    return o.activeState.pointerDown(input);
  }

  // ---------------------------------------------------------------- move

  pointerMove(event: PointerEventInfo, rays: readonly Ray3[], screenPoints: readonly ScreenPoint[], isTouch: boolean, modifiers: Modifiers): boolean {
    const own = this.monitor.begin('move');
    try {
      return this.move(this.inputOf(event, rays, 0, screenPoints, isTouch, modifiers));
    } finally {
      if (own) this.monitor.end();
    }
  }

  private move(input: PointerInput): boolean {
    const o = this.owner;
    const p = this.pointer;
    if (this.orbit.active) return this.orbit.move(input);
    if (input.screenPoints.length > 1 || p.longPressFired) return true;
    p.ray = input.rays[0] ?? null;
    p.screen = input.screenPoints[0] ?? null;
    this.over = !!p.screen && !!o.view && !this.overshoot(p.screen);
    if (p.longPressTimer !== null && p.pressScreen && p.screen && screenDistance(p.screen, p.pressScreen) > LONG_PRESS_TOLERANCE * this.cssPixels())
      this.cancelLongPress();
    o.services.presence.cursor(input.planPoint);
    // A held handle and a mode take the snapped point of a move; an element drag snaps on its own.
    input.snap = o.activeState.snapsMoves(!!o.mode) ? this.snapFor(input.planPoint) : null;
    if (!o.activeState.modeSeesMoves) return o.activeState.pointerMove(input);
    const mode = o.mode;
    if (mode && !p.zoomRectangle && p.ray) {
      const handle = o.picking.pickHandle(p.ray);
      o.view?.setCursor(handle?.handle?.cursor ?? 'crosshair');
      if (!mode.ignoresPointerMoves() && (!handle || p.buttonDown)) {
        if (mode.move(input.planPoint, input.snap, input.rays, input.screenPoints, input.modifiers)) return true;
      }
    }
    return o.activeState.pointerMove(input);
  }

  /** The pointer went off the plan's canvas (onto another part of the page, or out of the window). */
  pointerLeft(): void {
    this.over = false;
  }

  // ---------------------------------------------------------------- release

  pointerUp(event: PointerEventInfo, rays: readonly Ray3[], screenPoints: readonly ScreenPoint[], button: number, isTouch: boolean, modifiers: Modifiers): boolean {
    const own = this.monitor.begin('up');
    try {
      return this.up(this.inputOf(event, rays, button, screenPoints, isTouch, modifiers));
    } finally {
      if (own) this.monitor.end();
    }
  }

  private up(input: PointerInput): boolean {
    const o = this.owner;
    const p = this.pointer;
    if (this.orbit.active) {
      const press = this.orbit.release(input);
      if (!press) return true;
      // A press that never left its 5 pixels is an ordinary click.
      this.down({ ...press, keys: { ...press.keys, shiftKey: false }, isTouch: false, planPoint: this.planPointOf(press.rays[0] ?? null), snap: null });
      return this.up({ ...input, keys: { ...input.keys, shiftKey: false } });
    }
    if (this.planeHintShown) {
      this.planeHintShown = false;
      o.hints.clear();
    }
    const wasAltDrag = p.altDrag;
    p.altDrag = false;
    if (wasAltDrag) return false;
    p.buttonDown = false;
    const menu = o.menu;
    if (input.button === 2 && !o.mode?.usesRightButton()) {
      p.buttonDown = !input.isTouch && (input.buttons & 1) !== 0;
      this.cancelLongPress();
      o.navigation.disarm();
      p.longPressFired = false;
      // This is the release that follows a menu the right press opened: the next one is a click again.
      menu.swallowRelease = false;
      return false;
    }
    this.cancelLongPress();
    if (menu.swallowRelease || p.longPressFired) {
      menu.swallowRelease = false;
      p.longPressFired = false;
      o.navigation.disarm();
      return true;
    }
    const handled = o.activeState.pointerUp(input);
    o.navigation.disarm();
    return handled;
  }

  isClick(input: PointerInput): boolean {
    const a = this.pointer.pressScreen,
      b = input.screenPoints[0] ?? this.pointer.screen;
    return !!a && !!b && screenDistance(a, b) <= CLICK_TOLERANCE * this.cssPixels();
  }

  // ---------------------------------------------------------------- long press and auto-pan

  private startLongPress(): void {
    this.cancelLongPress();
    const o = this.owner;
    const p = this.pointer;
    p.longPressTimer = o.clock.setTimeout(() => {
      p.longPressTimer = null;
      p.longPressFired = true;
      o.navigation.disarm();
      o.menu.open(p.pressScreen ?? p.screen ?? { x: 0, y: 0 }, false);
    }, o.settings.get('longPressTimeout') * 1000);
  }

  private cancelLongPress(): void {
    const p = this.pointer;
    if (p.longPressTimer !== null) this.owner.clock.clearTimeout(p.longPressTimer);
    p.longPressTimer = null;
  }

  /** Pans the plan view while the pointer is outside the canvas during a drag or a rectangle. */
  autoPan(screen: ScreenPoint | null): void {
    const o = this.owner;
    if (!o.is2d || !o.view || !screen) return;
    const offset = this.overshoot(screen);
    if (!offset) {
      this.stopAutoPan();
      return;
    }
    if (this.pointer.autoPanTimer !== null) return;
    this.panBy(offset);
    const again = (): void => {
      const p = this.pointer;
      const at = p.screen;
      const next = at ? this.overshoot(at) : null;
      if (!next || (o.state !== 'dragging_elements' && o.state !== 'rectangle_selection')) {
        p.autoPanTimer = null;
        return;
      }
      this.panBy(next);
      // The same pointer position over the moved plan (the timer still counts as running meanwhile).
      const ray = o.view?.screenRay(at!) ?? null;
      if (ray) this.move({ keys: NO_KEYS, buttons: 1, button: 0, rays: [ray], screenPoints: [at!], isTouch: false, modifiers: o.drag?.modifiers ?? modifiersOf(NO_KEYS), planPoint: this.planPointOf(ray), snap: null });
      if (p.autoPanTimer !== null) p.autoPanTimer = o.clock.setTimeout(again, o.settings.get('panningTimeout') * 1000);
    };
    this.pointer.autoPanTimer = o.clock.setTimeout(again, o.settings.get('panningTimeout') * 1000);
  }

  private overshoot(s: ScreenPoint): ScreenPoint | null {
    const { width, height } = this.owner.view!.canvasSize();
    const axis = (v: number, size: number): number => (v < 0 ? -v : v > size ? size - v : 0);
    const x = Math.max(-AUTO_PAN_STEP, Math.min(AUTO_PAN_STEP, axis(s.x, width)));
    const y = Math.max(-AUTO_PAN_STEP, Math.min(AUTO_PAN_STEP, axis(s.y, height)));
    return x || y ? { x, y } : null;
  }

  private panBy(offset: ScreenPoint): void {
    this.owner.view?.pan(offset);
    this.owner.requestRedraw();
  }

  stopAutoPan(): void {
    const p = this.pointer;
    if (p.autoPanTimer !== null) this.owner.clock.clearTimeout(p.autoPanTimer);
    p.autoPanTimer = null;
  }

  /** Forgets the timers (their clock was cleared). */
  forgetTimers(): void {
    this.pointer.longPressTimer = null;
    this.pointer.autoPanTimer = null;
  }

  /** A tilted working plane shows itself around the press point: a square of 200 pixels on "hints" until the release. */
  private showWorkingPlaneHint(at: Vec3 | null): void {
    const o = this.owner;
    const plane = o.workingPlane;
    const n = plane.normal;
    if (!at || (Math.abs(n.x) < 1e-12 && Math.abs(n.y) < 1e-12 && n.z > 0)) return;
    const frame = poseOnPlane(plane, at);
    const h = 100 * this.cssPixels() * (o.view?.pixelSizeAt(at) ?? 1);
    const right = frame.dir,
      side = vec3Cross(frame.up, frame.dir);
    const corner = (a: number, b: number) => at.addScaled(right, a * h).addScaled(side, b * h);
    drawPolyline(o.hints, [corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)], true);
    o.hints.update();
    this.planeHintShown = true;
  }
}
