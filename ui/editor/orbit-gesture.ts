// The orbit gesture of the ride views: a Shift press (or two fingers) turns
// the camera by the pointer's moves. A mouse press that never moves beyond
// `ORBIT_HOLD` pixels is an ordinary click instead.

import type { ViewModeName } from './view-settings';
import type { CameraTurner } from './hooks';
import type { PointerInput } from './states';
import { screenDistance, type EditorView, type ScreenPoint } from './view-port';

/** Orbit hold-back of a Shift press in the ride views, pixels. */
export const ORBIT_HOLD = 5;

/** What the gesture reads of the editor. */
export interface OrbitOwner {
  readonly view: EditorView | null;
  readonly viewMode: ViewModeName;
  readonly services: { readonly camera: CameraTurner | null | undefined };
  requestRedraw(): void;
}

export class OrbitGesture {
  private hold: { input: PointerInput; start: ScreenPoint; orbiting: boolean } | null = null;

  constructor(private readonly owner: OrbitOwner) {}

  /** Whether the ride views ride the camera, where the gesture orbits. */
  get ridesCamera(): boolean {
    const mode = this.owner.viewMode;
    return mode === '3d_camera' || mode === '3d_follow';
  }

  /** Whether a press is holding the gesture. */
  get active(): boolean {
    return this.hold !== null;
  }

  /** A press in a ride view that orbits: Shift with the left button, or two fingers. */
  begins(input: PointerInput): boolean {
    return this.ridesCamera && ((!input.isTouch && input.button === 0 && input.keys.shiftKey) || (input.isTouch && input.screenPoints.length >= 2));
  }

  start(input: PointerInput): void {
    this.hold = { input, start: input.screenPoints[0] ?? { x: 0, y: 0 }, orbiting: input.isTouch };
  }

  move(input: PointerInput): boolean {
    const hold = this.hold!;
    const at = input.screenPoints.length > 1 ? centroid(input.screenPoints) : input.screenPoints[0];
    if (!at) return true;
    if (!hold.orbiting) {
      if (screenDistance(at, hold.start) <= ORBIT_HOLD) return true;
      hold.orbiting = true;
    }
    const o = this.owner;
    const width = o.view?.canvasSize().width || 1;
    const dx = at.x - hold.start.x,
      dy = at.y - hold.start.y;
    hold.start = at;
    o.services.camera?.turn((dx / width) * Math.PI, (-dy / width) * (Math.PI / 2), o.viewMode === '3d_camera' ? [-1.15, 1.15] : [-0.1, 1.25]);
    o.requestRedraw();
    return true;
  }

  /** Ends the gesture; answers the press to replay as a click when it never orbited (a mouse press that stayed put). */
  release(input: PointerInput): PointerInput | null {
    const hold = this.hold!;
    this.hold = null;
    if (hold.orbiting || input.isTouch) return null;
    return hold.input;
  }
}

function centroid(points: readonly ScreenPoint[]): ScreenPoint {
  let x = 0,
    y = 0;
  for (const p of points) {
    x += p.x;
    y += p.y;
  }
  return { x: x / points.length, y: y / points.length };
}
