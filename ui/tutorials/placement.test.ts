import { describe, expect, it } from 'vitest';
import { highlightRect, placeBubble, type Rect } from './placement';

const VIEW = { width: 1000, height: 800 };
const BUBBLE = { width: 300, height: 150 };
const at = (left: number, top: number, width = 40, height = 20): Rect => ({ left, top, width, height });

describe('where the bubble goes', () => {
  it.each([
    // anchor, expected side, left, top, pointer offset along the side
    ['room below: below, centred', at(480, 100), 'top', 350, 147, 150],
    ['near the bottom edge: above', at(480, 760), 'bottom', 350, 583, 150],
    // Neither below nor above has room for 150 + 27 + 10 px: to the right, centred.
    ['no room above or below: to the right', at(100, 150, 40, 500), 'left', 167, 325, 75],
    ['no room below, above nor right: to the left', at(900, 150, 40, 500), 'right', 573, 325, 75],
  ] as const)('%s', (_label, anchor, arrow, left, top, offset) => {
    expect(placeBubble(anchor, BUBBLE, VIEW)).toEqual({ arrow, left, top, arrowOffset: offset });
  });

  it('prefers a side where it stays centred on the anchor over an earlier one where it is pushed aside', () => {
    // Below, the left window edge pushes the bubble off the anchor's middle; to the right it is centred.
    expect(placeBubble(at(0, 100, 20, 20), BUBBLE, VIEW)).toEqual({ arrow: 'left', left: 47, top: 35, arrowOffset: 75 });
  });

  it('in the top left corner: below, kept inside the window, the pointer held 20 px from its end', () => {
    // No side keeps it centred; below is the first with room. The anchor's middle (x 10) is at
    // the bubble's very edge, so the pointer stops 20 px in.
    expect(placeBubble(at(0, 0, 20, 20), BUBBLE, VIEW)).toEqual({ arrow: 'top', left: 10, top: 47, arrowOffset: 20 });
  });

  it('fits nowhere: below, clamped inside the window', () => {
    const huge = { width: 1200, height: 900 };
    expect(placeBubble(at(480, 390), huge, VIEW)).toMatchObject({ arrow: 'top', left: 10, top: 10 });
  });

  it('without an anchor: centred in the window, no pointer', () => {
    expect(placeBubble(null, BUBBLE, VIEW)).toEqual({ left: 350, top: 325, arrow: null, arrowOffset: 0 });
  });
});

describe('the highlight frame', () => {
  it.each([
    ['grown by 3 px on every side', at(100, 100, 40, 20), { left: 97, top: 97, width: 46, height: 26 }],
    ['cut at the window edges', at(-10, 790, 40, 30), { left: 0, top: 787, width: 33, height: 13 }],
    ['nothing of it inside', at(1100, 100, 40, 20), null],
  ] as const)('%s', (_label, anchor, expected) => {
    expect(highlightRect(anchor, VIEW)).toEqual(expected);
  });
});
