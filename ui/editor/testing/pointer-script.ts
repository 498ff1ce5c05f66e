// Drives an editor as the canvas side does: presses, moves and releases at
// plan points (or screen points) of an orthographic test view, with the keys
// and buttons of a mouse (or, after `byTouch`, as one finger).

import { NO_KEYS, type HeldKeys } from '../modifiers';
import type { PointerEventInfo, Editor } from '../editor';
import type { ScreenPoint } from '../view-port';
import type { OrthoView } from './ortho-view';

/** A plan point (z 0 when left out) or, with isScreen, a screen point. */
export type Point = { x: number; y: number; z?: number };

export class PointerScript {
  keys: HeldKeys = NO_KEYS;
  /** The events come from a finger (or a pen), not a mouse. */
  touch = false;
  constructor(
    readonly editor: Editor,
    readonly view: OrthoView,
  ) {}

  private event(buttons: number): PointerEventInfo {
    return { ...this.keys, buttons };
  }
  /** A screen point as given, or the screen point of a plan point (z 0 when left out). */
  private screen(p: Point, isScreen: boolean): ScreenPoint {
    return isScreen ? { x: p.x, y: p.y } : this.view.toScreen({ x: p.x, y: p.y, z: p.z ?? 0 });
  }
  with(keys: Partial<HeldKeys>): this {
    this.keys = { ...NO_KEYS, ...keys };
    return this;
  }
  /** The following events as a finger's (true) or the mouse's (false). */
  byTouch(on = true): this {
    this.touch = on;
    return this;
  }
  down(p: Point, button = 0, isScreen = false): boolean {
    const s = this.screen(p, isScreen);
    return this.editor.pointerDown(this.event(button === 2 ? 2 : 1), [this.view.screenRay(s)], button, [s], this.touch);
  }
  move(p: Point, isScreen = false): boolean {
    const s = this.screen(p, isScreen);
    return this.editor.pointerMove(this.event(this.editor.pointer.buttonDown ? 1 : 0), [this.view.screenRay(s)], [s], this.touch);
  }
  up(p: Point, button = 0, isScreen = false): boolean {
    const s = this.screen(p, isScreen);
    return this.editor.pointerUp(this.event(0), [this.view.screenRay(s)], [s], button, this.touch);
  }
  /** A press and release at one point. */
  click(p: Point): void {
    this.down(p);
    this.up(p);
  }
  /** A press, moves in steps of at most 4 mm (as a mouse reports them) and a release. */
  drag(from: Point, to: Point, steps = Math.max(1, Math.ceil(Math.hypot(to.x - from.x, to.y - from.y) / 4))): void {
    this.down(from);
    for (let i = 1; i <= steps; i++)
      this.move({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
    this.up(to);
  }
}
