// Where a teaching bubble goes around the control it explains, and the frame that marks the
// control: plain arithmetic on rectangles, so that every edge of the window can be checked
// without a page.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/**
 * The side of the bubble its pointer sits on: "top" when the bubble is below the anchor,
 * "bottom" above it, "left" to its right and "right" to its left.
 */
export type ArrowSide = 'top' | 'bottom' | 'left' | 'right';

export interface BubblePlacement {
  left: number;
  top: number;
  /** None when there is no anchor (the bubble is centred in the window). */
  arrow: ArrowSide | null;
  /** Where the pointer sits along its side, from the bubble's left (or top) edge, in px. */
  arrowOffset: number;
}

/** Between the anchor and the bubble: room for the pointer. */
export const BUBBLE_GAP = 27;
/** How far the bubble stays inside the window. */
export const WINDOW_MARGIN = 10;
/** How close the pointer may come to the ends of its side. */
export const ARROW_END_MARGIN = 20;
/** How far the highlight frame reaches beyond the anchor on every side. */
export const HIGHLIGHT_PAD = 3;

function clamp(value: number, low: number, high: number): number {
  // A bubble larger than the room left keeps to the low end (its start stays visible).
  return Math.max(low, Math.min(value, high));
}

interface Candidate extends BubblePlacement {
  fits: boolean;
  centred: boolean;
}

function candidate(arrow: ArrowSide, anchor: Rect, bubble: Size, view: Size): Candidate {
  const right = anchor.left + anchor.width;
  const bottom = anchor.top + anchor.height;
  const cx = anchor.left + anchor.width / 2;
  const cy = anchor.top + anchor.height / 2;
  const vertical = arrow === 'top' || arrow === 'bottom';
  let left: number;
  let top: number;
  let space: number;
  switch (arrow) {
    case 'top':
      left = cx - bubble.width / 2;
      top = bottom + BUBBLE_GAP;
      space = view.height - bottom;
      break;
    case 'bottom':
      left = cx - bubble.width / 2;
      top = anchor.top - BUBBLE_GAP - bubble.height;
      space = anchor.top;
      break;
    case 'left':
      left = right + BUBBLE_GAP;
      top = cy - bubble.height / 2;
      space = view.width - right;
      break;
    case 'right':
      left = anchor.left - BUBBLE_GAP - bubble.width;
      top = cy - bubble.height / 2;
      space = anchor.left;
      break;
  }
  left = clamp(left, WINDOW_MARGIN, view.width - WINDOW_MARGIN - bubble.width);
  top = clamp(top, WINDOW_MARGIN, view.height - WINDOW_MARGIN - bubble.height);
  const extent = vertical ? bubble.height : bubble.width;
  const length = vertical ? bubble.width : bubble.height;
  const wanted = vertical ? cx - left : cy - top;
  const arrowOffset = clamp(wanted, ARROW_END_MARGIN, length - ARROW_END_MARGIN);
  return {
    left,
    top,
    arrow,
    arrowOffset,
    fits: space >= extent + BUBBLE_GAP + WINDOW_MARGIN,
    // Nothing pushed the bubble off the anchor's middle: the pointer is at its side's middle.
    centred: Math.abs(arrowOffset - length / 2) < 0.5,
  };
}

/**
 * The bubble's place for an anchor: below, above, right or left of it, centred on it along the
 * other axis, kept inside the window. The first side that has room and keeps the bubble
 * centred wins, else the first with room, else below. Without an anchor the bubble is centred
 * in the window.
 */
export function placeBubble(anchor: Rect | null, bubble: Size, view: Size): BubblePlacement {
  if (!anchor) {
    return {
      left: Math.max(0, (view.width - bubble.width) / 2),
      top: Math.max(0, (view.height - bubble.height) / 2),
      arrow: null,
      arrowOffset: 0,
    };
  }
  const sides: ArrowSide[] = ['top', 'bottom', 'left', 'right'];
  const candidates = sides.map((side) => candidate(side, anchor, bubble, view));
  const chosen =
    candidates.find((c) => c.fits && c.centred) ?? candidates.find((c) => c.fits) ?? candidates[0]!;
  return { left: chosen.left, top: chosen.top, arrow: chosen.arrow, arrowOffset: chosen.arrowOffset };
}

/** The highlight frame: the anchor grown by a few pixels on every side, cut to the window; none when nothing of it is inside. */
export function highlightRect(anchor: Rect, view: Size): Rect | null {
  const left = Math.max(0, anchor.left - HIGHLIGHT_PAD);
  const top = Math.max(0, anchor.top - HIGHLIGHT_PAD);
  const right = Math.min(view.width, anchor.left + anchor.width + HIGHLIGHT_PAD);
  const bottom = Math.min(view.height, anchor.top + anchor.height + HIGHLIGHT_PAD);
  if (right <= left || bottom <= top) return null;
  return { left, top, width: right - left, height: bottom - top };
}

/** Whether a point lies inside a rectangle (edges included). */
export function rectContains(r: Rect, x: number, y: number): boolean {
  return x >= r.left && x <= r.left + r.width && y >= r.top && y <= r.top + r.height;
}
