import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import type { Damage } from './frame-damage';
import { RenderList, splitOverlays, type FrameView, type PartPolicy } from './render-list';

/** A plan view of 100 x 100 pixels: one pixel a unit, the origin at the bottom left. */
function planView(): FrameView {
  return {
    width: () => 100,
    height: () => 100,
    orthographic: true,
    inverseMatrix: null,
    viewRect: null,
    viewRectCulling: false,
    project: (p) => ({ x: p.x, y: p.y }),
  };
}

const box = (x0: number, y0: number, x1: number, y1: number): Box3 =>
  new Box3(new Vec3(x0, y0, 0), new Vec3(x1, y1, 0));

const policy = (p: Partial<PartPolicy>): PartPolicy => ({ whole: false, redrawUnchanged: false, partial: true, ...p });

describe('the part of the canvas a frame draws', () => {
  it.each<[string, Damage, Partial<PartPolicy>, unknown]>([
    ['no last frame', 'all', {}, null],
    ['nothing changed', [], {}, 'none'],
    ['nothing changed, but something moves by itself', [], { redrawUnchanged: true }, null],
    ['a drawing moved: its box and the margin', [box(10, 10, 20, 20)], {}, { x: 7, y: 7, width: 16, height: 16 }],
    ['a change off the canvas', [box(500, 500, 510, 510)], {}, 'none'],
    ['a change over more than half the canvas', [box(0, 0, 80, 80)], {}, null],
    ['a view never drawn in part', [box(10, 10, 20, 20)], { partial: false }, null],
    ['a back end that draws every frame whole', [box(10, 10, 20, 20)], { whole: true }, null],
    ['a part the back end cannot draw alone', [box(10, 10, 20, 20)], { accept: () => false }, null],
  ])('%s', (_name, damage, p, expected) => {
    expect(new RenderList().framePart(planView(), damage, policy(p))).toEqual(expected);
  });
});

describe('the passes of painter order', () => {
  it('draws the overlays after the content, each in the scene order', () => {
    const layers = ['handles', 'track', 'selection', 'terrain', 'hints'].map((id) => ({ id }));
    const { content, overlays } = splitOverlays(layers);
    expect([content.map((l) => l.id), overlays.map((l) => l.id)]).toEqual([
      ['track', 'terrain'],
      ['handles', 'selection', 'hints'],
    ]);
  });
});
