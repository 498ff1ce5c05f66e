import { describe, expect, it } from 'vitest';
import { placePopup, spaceBelowOrAbove } from './popup-place';

const WIN = { left: 0, top: 0, width: 800, height: 600 };
const anchorAt = (left: number, top: number, width = 100, height = 20) => ({ left, top, width, height });

describe('popup placement', () => {
  it.each([
    ['below with room', 200, 100, anchorAt(100, 100), 'below', true, { x: 100, y: 120 }],
    ['at the bottom flips above', 200, 100, anchorAt(100, 550), 'below', true, { x: 100, y: 450 }],
    [
      'fits neither side: top margin and scroll',
      200,
      700,
      anchorAt(100, 300),
      'below',
      true,
      { x: 100, y: 5, maxHeight: 590 },
    ],
    ['clamped to the right edge', 200, 100, anchorAt(700, 100), 'below', true, { x: 595, y: 120 }],
    ['right opens to the right', 150, 100, anchorAt(100, 100), 'right', false, { x: 200, y: 100 }],
    [
      'right without room opens left of the anchor',
      150,
      100,
      anchorAt(600, 100, 150),
      'right',
      false,
      { x: 450, y: 100 },
    ],
    ['right clamps y into the window', 150, 100, anchorAt(100, 560), 'right', false, { x: 200, y: 495 }],
    [
      'below without flip limits the height',
      200,
      300,
      anchorAt(100, 400),
      'below',
      false,
      { x: 100, y: 420, maxHeight: 175 },
    ],
  ] as const)('%s', (_label, w, h, anchor, placement, flip, expected) => {
    expect(placePopup(w, h, anchor, placement, 5, flip, WIN)).toEqual(expected);
  });

  it('opens below when 120 px are free or at least as much as above', () => {
    expect(spaceBelowOrAbove(anchorAt(0, 100), 800, 600).below).toBe(true);
    expect(spaceBelowOrAbove(anchorAt(0, 470), 800, 600).below).toBe(false);
    expect(spaceBelowOrAbove(anchorAt(0, 460), 800, 600).below).toBe(true);
  });
});
