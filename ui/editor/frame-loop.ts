// The editor's frames: at most one is pending at a time. A frame steps the
// plan clock and the animated elements while the clock runs, lays the
// handles out again when the view changed, and draws.

import type { PlacedElement } from '../document/element';
import type { TrackedClock } from './clock';
import type { EditorSettings } from './editor-settings';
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
  readonly is2d: boolean;
  readonly settings: EditorSettings;
  readonly display: { setWheelZooms(on: boolean): void; layersChanged(ids: Iterable<string>): void; draw(): void } | null;
  /** The elements that animate, and whether the selection is drawn apart. */
  readonly planScene: { readonly animated: readonly PlacedElement[]; readonly isSplit: boolean };
  /** Lays the handles out again when the view changed. */
  readonly handleSet: { relayout(): boolean };
  refreshScene(keepSplit?: boolean): void;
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
    // The wheel zooms in the 3D views, and in the plan view when the setting says so (else it scrolls the plan).
    o.display?.setWheelZooms(!o.is2d || o.settings.get('zoomOnScroll'));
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
    if (clock.running() || clock.wantsFrames() || o.planScene.animated.length) {
      const elapsed = this.lastFrameTime === null ? 0 : Math.min(MAX_FRAME_STEP, Math.max(0, time - this.lastFrameTime));
      this.lastFrameTime = time;
      if (clock.running()) {
        const t = clock.advance(elapsed);
        o.hooks.onFrame?.(elapsed, t);
        let moved = false;
        for (const e of o.planScene.animated) if (e.animate(elapsed, t) || e.step(elapsed, t)) moved = true;
        if (moved) o.refreshScene(o.planScene.isSplit);
      }
      if (clock.running() || clock.wantsFrames()) this.request();
    } else this.lastFrameTime = null;
    if (o.handleSet.relayout()) o.display?.layersChanged(['handles']);
    o.display?.draw();
  }
}
