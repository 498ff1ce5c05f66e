import { beforeAll, describe, expect, it } from 'vitest';
import { Vec2 } from '../geometry/vec2';
import type { VectorPath } from '../geometry/vector-path';
import {
  ShapeParams,
  clampShapeParam,
  listedShapeFamilies,
  rectShapeParams,
  registerArmShapeFamilies,
  registerShapeFamily,
  shapeFamilyById,
  visibleShapeHandles,
  type ShapeFamily,
} from './shape-families';

beforeAll(() => registerArmShapeFamilies());

const family = (id: string): ShapeFamily => shapeFamilyById(id)!;

/** Corner lists of the closed sub-paths, from the segment start points. */
function loops(path: VectorPath): [number, number][][] {
  return path.subPaths.map((sub) => sub.segments.map((s) => [s.a.x, s.a.y] as [number, number]));
}
function signedArea(loop: [number, number][]): number {
  let a = 0;
  for (let i = 0; i < loop.length; i++) {
    const [x0, y0] = loop[i]!;
    const [x1, y1] = loop[(i + 1) % loop.length]!;
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
}

describe('arm shape outlines', () => {
  it('an L shape 1000 x 600 is one counter-clockwise loop of six corners', () => {
    const p = new ShapeParams(1000, 600, { leftWidth: 300, bottomDepth: 200 });
    const ls = loops(family('l-shape').outline(p));
    expect(ls.length).toBe(1);
    expect(ls[0]!.length).toBe(6);
    // Area: left arm 300 x 600 plus the rest of the bottom bar 700 x 200.
    expect(signedArea(ls[0]!)).toBe(300 * 600 + 700 * 200);
  });

  it.each([
    [
      'O with a hole',
      { leftWidth: 200, rightWidth: 200, bottomDepth: 100, topDepth: 100 },
      [1000 * 600, -(600 * 400)],
    ],
    [
      'O whose arms cover the box',
      { leftWidth: 600, rightWidth: 400, bottomDepth: 100, topDepth: 100 },
      [1000 * 600],
    ],
  ])('%s', (_n, values, areas) => {
    const ls = loops(family('o-shape').outline(new ShapeParams(1000, 600, values)));
    expect(ls.map(signedArea)).toEqual(areas);
    for (const l of ls) expect(l.length).toBe(4);
  });

  it('a U shape with leftLength 0 is the mirror image of an L', () => {
    const u = loops(
      family('u-shape').outline(
        new ShapeParams(1000, 600, {
          leftWidth: 300,
          rightWidth: 300,
          bottomDepth: 200,
          leftLength: 0,
        }),
      ),
    );
    const l = loops(
      family('l-shape').outline(new ShapeParams(1000, 600, { leftWidth: 300, bottomDepth: 200 })),
    );
    const norm = (ls: [number, number][][]): string[] =>
      ls[0]!.map(([x, y]) => `${Math.abs(x)},${y}`).sort();
    expect(norm(u)).toEqual(norm(l));
  });

  it('the lengths of a U follow the height until set, and an empty box has no outline', () => {
    const u = family('u-shape');
    const p = new ShapeParams(1000, 600, { leftWidth: 100, rightWidth: 100, bottomDepth: 100 });
    expect(signedArea(loops(u.outline(p))[0]!)).toBe(2 * 100 * 500 + 1000 * 100);
    expect(family('l-shape').outline(new ShapeParams(0, 600, {})).subPaths.length).toBe(0);
  });
});

describe('arm shape handles, clamping and mirroring', () => {
  it('dragging leftWidth beyond the right edge stores |width|', () => {
    const l = family('l-shape');
    const p = new ShapeParams(-1000, 600, { leftWidth: 300, bottomDepth: 200 });
    const handle = visibleShapeHandles(l, p)[0]!;
    handle.assign(p, new Vec2(5000, 0));
    expect(p.raw('leftWidth')).toBe(1000);
    handle.assign(p, new Vec2(-5000, 0));
    expect(p.raw('leftWidth')).toBe(0);
  });

  it('handles stand on the arm edges', () => {
    const u = family('u-shape');
    const p = new ShapeParams(1000, 600, {
      leftWidth: 300,
      rightWidth: 200,
      bottomDepth: 100,
      leftLength: 400,
    });
    const pos = u.handles.map((h) => [h.position(p).x, h.position(p).y]);
    expect(pos).toEqual([
      [-200, 250],
      [300, 350],
      [50, 100],
      [-350, 400],
      [400, 600],
    ]);
  });

  it('mirroring an L gives a U with the widths swapped and the lengths unset', () => {
    const l = family('l-shape');
    const m = l.mirror!(new ShapeParams(1000, 600, { leftWidth: 300, bottomDepth: 200 }));
    expect(m.familyId).toBe('u-shape');
    expect(Object.fromEntries(m.values.values)).toEqual({
      leftWidth: 0,
      rightWidth: 300,
      bottomDepth: 200,
    });
  });

  it('initial and chosen values', () => {
    const u = family('u-shape');
    expect(u.initialValues!(1000, 600)).toEqual({ leftLength: 600, rightLength: 600 });
    expect(u.valuesOnChoosing!(1000, 600)).toEqual({
      leftWidth: 150,
      rightWidth: 150,
      bottomDepth: 150,
    });
    expect(family('o-shape').valuesOnChoosing!(4000, 3000)).toEqual({
      leftWidth: 300,
      rightWidth: 300,
      bottomDepth: 300,
      topDepth: 300,
    });
  });

  it.each([
    [{ name: 'n', type: 'number', default: 0 } as const, 1e300, 1e300],
    [{ name: 'n', type: 'number', default: 0, min: 1, max: 5, integral: true } as const, 2.6, 3],
    [rectShapeParams[0]!, 900, 300],
    [rectShapeParams[0]!, -5, 0],
  ])('clampShapeParam %#', (def, value, expected) => {
    expect(clampShapeParam(def, value, -800, 600)).toBe(expected);
  });
});

describe('family registry', () => {
  it('lists families in registration order; an empty or unknown id finds none', () => {
    expect(
      listedShapeFamilies()
        .map((f) => f.id)
        .slice(0, 3),
    ).toEqual(['l-shape', 'u-shape', 'o-shape']);
    expect(shapeFamilyById('')).toBeUndefined();
    expect(shapeFamilyById('nope')).toBeUndefined();
    const hidden: ShapeFamily = { ...family('l-shape'), id: 'hidden', listed: false };
    registerShapeFamily(hidden);
    expect(listedShapeFamilies().some((f) => f.id === 'hidden')).toBe(false);
    expect(shapeFamilyById('hidden')).toBe(hidden);
  });
});
