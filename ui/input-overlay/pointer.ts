// The mouse and wheel side of the overlay without the page: presses, drags, double clicks and
// long presses of the mouse buttons, and wheel events told apart from trackpad gestures.

/** The buttons the mouse box draws, by a mouse event's `button`. */
export const MOUSE_BUTTONS = { 0: 'left', 1: 'middle', 2: 'right' } as const;
export type MouseButtonName = (typeof MOUSE_BUTTONS)[keyof typeof MOUSE_BUTTONS];

export function mouseButtonName(button: number): MouseButtonName | undefined {
  return (MOUSE_BUTTONS as Record<number, MouseButtonName>)[button];
}

/** A press held this long without moving is a long press. */
export const LONG_PRESS_MS = 800;
/** Moving this far while pressed is a drag. */
export const DRAG_DISTANCE_PX = 5;
/** A release this soon after the previous release of the same button is a double click. */
export const DOUBLE_CLICK_MS = 500;

export type ReleaseKind = 'click' | 'double' | 'drag';

export class MouseClicks {
  private readonly down = new Set<number>();
  private press: { button: number; x: number; y: number; at: number } | null = null;
  private dragging = false;
  private readonly lastRelease = new Map<number, number>();

  isDown(button: number): boolean {
    return this.down.has(button);
  }

  anyDown(): boolean {
    return this.down.size > 0;
  }

  isDragging(): boolean {
    return this.dragging;
  }

  /** When the last press was made (null before any). */
  pressedAt(): number | null {
    return this.press?.at ?? null;
  }

  pressDown(button: number, x: number, y: number, now: number): void {
    this.down.add(button);
    this.press = { button, x, y, at: now };
    this.dragging = false;
  }

  /** The pointer moved; answers true when this move made the press a drag. */
  move(x: number, y: number): boolean {
    if (!this.press || this.dragging || this.down.size === 0) return false;
    if (Math.hypot(x - this.press.x, y - this.press.y) < DRAG_DISTANCE_PX) return false;
    this.dragging = true;
    return true;
  }

  /** Whether the press is long by now: still down, not dragged, held long enough. */
  isLongPress(now: number): boolean {
    return this.press !== null && this.down.has(this.press.button) && !this.dragging && now - this.press.at >= LONG_PRESS_MS;
  }

  release(button: number, now: number): ReleaseKind {
    this.down.delete(button);
    if (this.dragging) {
      this.lastRelease.delete(button);
      if (this.down.size === 0) this.dragging = false;
      return 'drag';
    }
    const previous = this.lastRelease.get(button);
    if (previous !== undefined && now - previous <= DOUBLE_CLICK_MS) {
      // The pair is used up: a third click starts counting afresh.
      this.lastRelease.delete(button);
      return 'double';
    }
    this.lastRelease.set(button, now);
    return 'click';
  }

  /** Forgets the buttons held (the window lost the input). */
  clear(): void {
    this.down.clear();
    this.press = null;
    this.dragging = false;
    this.lastRelease.clear();
  }
}

/** The parts of a wheel event the classification reads. */
export interface WheelInput {
  readonly deltaX: number;
  readonly deltaY: number;
  readonly ctrlKey: boolean;
  /** 0 pixels, 1 lines, 2 pages; absent counts as pixels. */
  readonly deltaMode?: number;
}

export type WheelGesture =
  | { readonly device: 'trackpad'; readonly gesture: 'pinch'; readonly symbol: '⊙' | '⊕' }
  | { readonly device: 'trackpad'; readonly gesture: 'scroll'; readonly symbol: '↑' | '↓' }
  | { readonly device: 'wheel'; readonly direction: 'up' | 'down' };

/** Below this in both axes, pixel deltas come from a trackpad rather than a wheel's notches. */
export const WHEEL_NOTCH_PX = 50;

/**
 * A wheel event with ctrl held (the browser's form of a pinch), fractional deltas or small ones
 * in both axes is a trackpad gesture; the rest is the mouse wheel. Deltas in lines or pages only
 * a wheel gives.
 */
export function classifyWheel(e: WheelInput): WheelGesture {
  const up = e.deltaY < 0;
  const pixels = (e.deltaMode ?? 0) === 0;
  const fractional = !Number.isInteger(e.deltaX) || !Number.isInteger(e.deltaY);
  const small = Math.abs(e.deltaX) < WHEEL_NOTCH_PX && Math.abs(e.deltaY) < WHEEL_NOTCH_PX;
  if (e.ctrlKey) return { device: 'trackpad', gesture: 'pinch', symbol: up ? '⊕' : '⊙' };
  if (pixels && (fractional || small)) return { device: 'trackpad', gesture: 'scroll', symbol: up ? '↑' : '↓' };
  return { device: 'wheel', direction: up ? 'up' : 'down' };
}

export const POSITIONS = ['bottom-center', 'bottom-right', 'bottom-left', 'top-center', 'top-right', 'top-left'] as const;
export type OverlayPosition = (typeof POSITIONS)[number];

export function isOverlayPosition(p: unknown): p is OverlayPosition {
  return (POSITIONS as readonly unknown[]).includes(p);
}

export function nextPosition(p: OverlayPosition): OverlayPosition {
  return POSITIONS[(POSITIONS.indexOf(p) + 1) % POSITIONS.length]!;
}

/** The container's placement: CSS values for its edges and its transform. */
export interface Placement {
  readonly top: string;
  readonly bottom: string;
  readonly left: string;
  readonly right: string;
  readonly transform: string;
  readonly transformOrigin: string;
}

export function placementOf(p: OverlayPosition, offset: number, scale: number): Placement {
  const [vertical, horizontal] = p.split('-') as ['top' | 'bottom', 'left' | 'center' | 'right'];
  const at = `${offset}px`;
  const scaled = scale === 1 ? '' : `scale(${scale})`;
  return {
    top: vertical === 'top' ? at : '',
    bottom: vertical === 'bottom' ? at : '',
    left: horizontal === 'left' ? at : horizontal === 'center' ? '50%' : '',
    right: horizontal === 'right' ? at : '',
    transform: [horizontal === 'center' ? 'translateX(-50%)' : '', scaled].filter(Boolean).join(' '),
    transformOrigin: `${vertical} ${horizontal}`,
  };
}
