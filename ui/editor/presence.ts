// Other participants of a shared session: the colour of each, and what this
// editor tells them (where its pointer is and what it drags), throttled so
// that only settled changes go out. How the messages travel between
// participants is up to the session that carries them.

import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import type { EditorClock, TimerId } from './clock';
import type { PresenceBroadcaster } from './hooks';

const PALETTE = ['e6194b', '3cb44b', '4363d8', 'f58231', '911eb4', '2aa9c9', 'f032e6', '9a6324'];

/** A participant's colour: the palette entry at |id| modulo 8; grey for an id that is no number. */
export function presenceColor(id: string): Color {
  const n = Number.parseInt(id, 10);
  if (!Number.isFinite(n) || String(n) !== id.trim()) return new Color(0.5, 0.5, 0.5, 1);
  const hex = PALETTE[Math.abs(n) % PALETTE.length];
  return new Color(parseInt(hex.slice(0, 2), 16) / 255, parseInt(hex.slice(2, 4), 16) / 255, parseInt(hex.slice(4, 6), 16) / 255, 1);
}

export interface PresenceMessage {
  cursor?: Vec3 | null;
  drag?: { ids: string[]; offset: Vec3 } | null;
}

/** The pointer's point goes out 50 ms after the last move, only when it changed. */
export const CURSOR_SETTLE_MS = 50;

export class LocalPresenceBroadcaster implements PresenceBroadcaster {
  private timer: TimerId | null = null;
  private pending: Vec3 | null = null;
  private sentCursor: Vec3 | null | undefined = undefined;
  private sentDrag: string | null | undefined = undefined;
  private stopped = false;

  constructor(
    private readonly clock: EditorClock,
    private readonly send: (message: PresenceMessage) => void,
  ) {}

  /** A pointer move at a plan point; null: the pointer left the canvas (sent at once). */
  cursor(point: Vec3 | null): void {
    if (this.stopped) return;
    if (point === null) {
      this.cancelTimer();
      this.sendCursor(null);
      return;
    }
    this.pending = point.clone();
    this.cancelTimer();
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.sendCursor(this.pending);
    }, CURSOR_SETTLE_MS);
  }

  private sendCursor(p: Vec3 | null): void {
    const same = p === null ? this.sentCursor === null : !!this.sentCursor && this.sentCursor.x === p.x && this.sentCursor.y === p.y && this.sentCursor.z === p.z;
    if (same) return;
    this.sentCursor = p ? p.clone() : null;
    this.send({ cursor: this.sentCursor });
  }

  /** The dragged elements and the offset of the first from its start; no ids: the drag ended. */
  dragged(ids: readonly string[], offset: Vec3 | null): void {
    if (this.stopped) return;
    const drag = ids.length && offset ? { ids: [...ids], offset: offset.clone() } : null;
    const key = drag ? drag.ids.join(',') + '@' + drag.offset.toString() : null;
    if (key === this.sentDrag) return;
    this.sentDrag = key;
    this.send({ drag });
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  stop(): void {
    this.cancelTimer();
    this.stopped = true;
  }
}
