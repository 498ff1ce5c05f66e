import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { commonFraming, fromView, movesInView, orthoWindowSize, toView, viewDeltaToFrame, type HandleAxis, type OrthoAxis } from './ortho-views';

const X = { x: 1, y: 0, z: 0 };
const Y = { x: 0, y: 1, z: 0 };
const Z = { x: 0, y: 0, z: 1 };
const DIAG = { x: 1, y: 1, z: 0 };
/** An axis of the part's frame along a direction of the view's frame. */
const along = (local: Vec3Like, view: Vec3Like = local): HandleAxis => ({ local, view });

describe('the ortho views', () => {
  it.each([
    ['side', { x: 1, y: 2, z: 3 }, { x: 1, y: 3 }],
    ['front', { x: 1, y: 2, z: 3 }, { x: 2, y: 3 }],
    ['top', { x: 1, y: 2, z: 3 }, { x: 1, y: 2 }],
  ] as const)('shows the %s view and keeps the coordinate across it when mapping back', (axis, p, v) => {
    expect(toView(axis, p)).toEqual(v);
    expect(fromView(axis, v, { x: 7, y: 8, z: 9 })).toEqual(new Vec3(axis === 'front' ? 7 : 1, axis === 'side' ? 8 : 2, axis === 'top' ? 9 : 3));
  });

  it.each<[string, OrthoAxis, HandleAxis[], { x: number; y: number }, [number, number, number]]>([
    ['a free handle moves in the view plane', 'front', [], { x: 4, y: 5 }, [0, 4, 5]],
    ['one axis takes the drag projected onto it', 'top', [along(X)], { x: 4, y: 5 }, [4, 0, 0]],
    ['a part axis shown slanted is followed by its share of the drag', 'top', [along(X, DIAG)], { x: 4, y: 0 }, [2, 0, 0]],
    ['two axes solve the 2 x 2 system for their amounts', 'top', [along(X, DIAG), along(Y)], { x: 4, y: 5 }, [4, 1, 0]],
    ['an axis across the view takes no part', 'side', [along(Y), along(Z)], { x: 4, y: 5 }, [0, 0, 5]],
    ['two parallel axes count as one', 'side', [along(X), along(Y, { x: 2, y: 0, z: 0 })], { x: 4, y: 5 }, [4, 0, 0]],
    ['only axes across the view move nothing', 'top', [along(Z)], { x: 4, y: 5 }, [0, 0, 0]],
  ])('turns a view drag into a move in the part frame: %s', (_name, axis, axes, delta, out) => {
    const d = viewDeltaToFrame(axis, delta, axes);
    expect([d.x, d.y, d.z].map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual(out);
  });

  it('shows a handle only where one of its axes can move', () => {
    expect(movesInView('top', [along(Z)])).toBe(false);
    expect(movesInView('side', [along(Z)])).toBe(true);
    expect(movesInView('front', [])).toBe(true);
  });

  it.each([
    [1280, 860, 538, 396],
    [600, 400, 420, 320],
    [4000, 3000, 1000, 760],
  ])('opens at 42 %% by 46 %% of a %i x %i window, within its limits', (w, h, ow, oh) => {
    expect(orthoWindowSize(w, h)).toEqual({ width: ow, height: oh });
  });

  it('frames the three views with the smallest of their fitting zooms', () => {
    // Long in x, flat in z: the side and top views fit it by its length, the front view could zoom in further.
    const box = new Box3(new Vec3(0, 0, 0), new Vec3(1000, 100, 50));
    const size = { width: 400, height: 300 };
    const f = commonFraming(box, { side: size, front: size, top: size });
    expect(f.side.zoom).toBe(f.front.zoom);
    expect(f.top.zoom).toBe(f.front.zoom);
    expect(f.side.zoom).toBeCloseTo(400 / 1000 / 1.24, 9);
    expect(f.front.center).toEqual({ x: 50, y: 25 });
  });
});
