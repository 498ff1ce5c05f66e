// Where a popup goes: the placement rules as a function of rectangles, so
// that they can be checked without a page.

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type PopupPlacement = 'below' | 'above' | 'right';

export interface PopupPlace {
  x: number;
  y: number;
  /** Set when the popup must be limited (and scroll). */
  maxHeight?: number;
  maxWidth?: number;
}

/**
 * Places a popup of natural size (w, h) at an anchor inside bounds shrunk by
 * the margin. "right" opens to the left when there is more room there; with
 * flip, "below" and "above" swap sides when the popup does not fit, and a
 * popup that fits on neither side starts at the top and scrolls.
 */
export function placePopup(
  w: number,
  h: number,
  anchor: Rect,
  placement: PopupPlacement,
  margin: number,
  flip: boolean,
  bounds: Rect,
): PopupPlace {
  const uLeft = bounds.left + margin;
  const uTop = bounds.top + margin;
  const uRight = bounds.left + bounds.width - margin;
  const uBottom = bounds.top + bounds.height - margin;
  const aRight = anchor.left + anchor.width;
  const aBottom = anchor.top + anchor.height;

  let x = anchor.left;
  let y = anchor.top;
  let maxHeight: number | undefined;
  if (placement === 'below') y = aBottom;
  if (placement === 'right') {
    x = aRight;
    const spaceRight = uRight - aRight;
    const spaceLeft = anchor.left - uLeft;
    if (spaceRight < w && spaceLeft > spaceRight) x = anchor.left - w;
  }
  x = Math.min(x, uRight - w);
  x = Math.max(x, uLeft);

  const spaceBelow = uBottom - aBottom;
  const spaceAbove = anchor.top - uTop;
  if (placement === 'below' || placement === 'above') {
    if (flip) {
      const fitsBelow = h <= spaceBelow;
      const fitsAbove = h <= spaceAbove;
      if (!fitsBelow || (placement === 'above' && fitsAbove)) {
        if (fitsAbove) y = anchor.top - h;
        else {
          y = uTop;
          if (h > uBottom - uTop) maxHeight = uBottom - uTop;
        }
      } else y = aBottom;
    } else {
      const need = Math.min(h, 120);
      const upper =
        placement === 'above'
          ? !(spaceAbove < need && spaceBelow > spaceAbove)
          : spaceBelow < need && spaceAbove > spaceBelow;
      if (upper) {
        y = anchor.top - Math.min(h, spaceAbove);
        if (h > spaceAbove) maxHeight = spaceAbove;
      } else {
        y = aBottom;
        if (h > spaceBelow) maxHeight = spaceBelow;
      }
    }
  } else {
    y = Math.min(y, uBottom - h);
    y = Math.max(y, uTop);
    if (h > uBottom - y) maxHeight = uBottom - y;
  }
  const place: PopupPlace = { x, y };
  if (maxHeight !== undefined) place.maxHeight = Math.max(0, maxHeight);
  if (w > uRight - x) place.maxWidth = Math.max(0, uRight - x);
  return place;
}

/**
 * The side of an anchor to open a popup on: below when at least 120 px are
 * free there or at least as much as above.
 */
export function spaceBelowOrAbove(
  anchor: Rect,
  windowWidth: number,
  windowHeight: number,
): { y: number; bounds: Rect; below: boolean } {
  const below = windowHeight - (anchor.top + anchor.height);
  const above = anchor.top;
  if (below >= 120 || below >= above) {
    const y = anchor.top + anchor.height;
    return { y, below: true, bounds: { left: 0, top: y, width: windowWidth, height: below } };
  }
  return { y: anchor.top, below: false, bounds: { left: 0, top: 0, width: windowWidth, height: above } };
}
