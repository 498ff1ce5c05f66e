// The editor's frames: at most one is pending at a time. A frame steps the
// plan clock and the animated elements while the clock runs, lays the
// handles out again when the view changed, and draws.

import type { PlacedElement } from '../document/element';
import type { TrackedClock } from './clock';
import type { EditorHooks, EditorServices } from './hooks';
import type { PhaseMonitor } from './phase-monitor';

/** The longest frame step, ms. */
export const MAX_FRAME_STEP = 200;

/** What the frames ask of the editor. */
export interface FrameOwner {
  readonly clock: TrackedClock;
  readonly services: EditorServices;
  readonly hooks: EditorHooks;
  readonly destroyedEditor: boolean;
  /** The elements that animate. */
  animatedElements(): readonly PlacedElement[];
  /** Animated elements moved in this frame. */
  animationsMoved(): void;
  /** Tells the canvas side whether the wheel zooms (else it scrolls the plan). */
  updateWheelZoom(): void;
  /** The last steps before drawing (the handles' layout). */
  beforeDraw(): void;
  draw(): void;
}

export class FrameLoop {
  private frameId: number | null = null;
  private lastFrameTime: number | null = null;

  constructor(
    private readonly owner: FrameOwner,
    private readonly monitor: PhaseMonitor,
  ) {}

  /** Schedules one frame (at most one is pending). */
  request(): void {
    const o = this.owner;
    if (o.destroyedEditor) return;
    o.updateWheelZoom();
    if (this.frameId !== null) return;
    this.monitor.draws++;
    this.frameId = o.clock.requestFrame((time) => this.frame(time));
  }

  /** Whether a frame is pending. */
  get pending(): boolean {
    return this.frameId !== null;
  }

  /** Draws the pending frame now; nothing happens when none is pending. */
  drawPending(): void {
    const o = this.owner;
    if (this.frameId === null || o.destroyedEditor) return;
    o.clock.cancelFrame(this.frameId);
    this.frame(o.clock.now());
  }

  /** Forgets the pending frame (its timer was cleared). */
  forget(): void {
    this.frameId = null;
  }

  private frame(time: number): void {
    this.frameId = null;
    const o = this.owner;
    const clock = o.services.clock;
    if (clock.running() || clock.wantsFrames() || o.animatedElements().length) {
      const elapsed = this.lastFrameTime === null ? 0 : Math.min(MAX_FRAME_STEP, Math.max(0, time - this.lastFrameTime));
      this.lastFrameTime = time;
      if (clock.running()) {
        const t = clock.advance(elapsed);
        o.hooks.onFrame?.(elapsed, t);
        let moved = false;
        for (const e of o.animatedElements()) if (e.animate(elapsed, t) || e.step(elapsed, t)) moved = true;
        if (moved) o.animationsMoved();
      }
      if (clock.running() || clock.wantsFrames()) this.request();
    } else this.lastFrameTime = null;
    o.beforeDraw();
    o.draw();
  }
}
