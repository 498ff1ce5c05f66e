import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix2D, matrix4Translation } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { makeVec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath } from '../geometry/vector-path';
import { Material } from '../mesh/material';
import { TriMesh, addFacingTriangle } from '../mesh/trimesh';
import { ElementContext, PlacedElement } from './element';
import { AnimationStampSet, PartBoundsCache, PLACEHOLDER_MATERIAL, cachedPartMesh, type StampLayer } from './part-meshes';
import { addBarPath, addRectPath, addRingPath, arrowHeadPath, filledPath, polylineOutline, strokedPath, type DrawingBackend2D, type SymbolPath } from './path-helpers';

class Symbolic extends PlacedElement {
  override planSymbol(): SymbolPath[] {
    return [strokedPath(addRectPath(new VectorPath(), 0, 0, 87, 87), new Color(0, 0, 0, 1)), filledPath(new VectorPath(), new Color(1, 0, 0, 1))];
  }
}

describe('plan symbols', () => {
  it('draws symbols in plan millimetres with the default width, then the shown children', () => {
    const context = new ElementContext();
    context.planScale = 87;
    const parent = new Symbolic();
    parent.context = context;
    parent.pose = new Pose(new Vec3(10, 0, 0));
    const child = new Symbolic();
    child.context = context;
    child.layer = 'hidden';
    const shown = new Symbolic();
    shown.context = context;
    parent.insertChildren([child, shown]);
    const calls: { style: StrokeStyle; m: Matrix2D }[] = [];
    const backend: DrawingBackend2D = { drawPath: (_p, style, m) => calls.push({ style, m }), showsLayer: (l) => l !== 'hidden' };
    parent.draw2d(backend);
    expect(calls).toHaveLength(4);
    expect(calls[0].style.lineWidth).toBe(87);
    expect(calls[0].m.value[0][0]).toBeCloseTo(1 / 87);
    expect(calls[0].m.value[0][2]).toBe(10);
  });

  it('builds the small path shapes', () => {
    expect(addRingPath(new VectorPath(), 10, 2).subPaths).toHaveLength(2);
    expect(addBarPath(new VectorPath(), makeVec2(0, 0), makeVec2(0, 1e-10), 1).subPaths).toHaveLength(0);
    expect(arrowHeadPath(makeVec2(0, 0), 1, 0, 10).subPaths[0].segments.length).toBeGreaterThanOrEqual(2);
    expect(polylineOutline([[makeVec2(0, 0), makeVec2(10, 0)]], 2)).toHaveLength(1);
    expect(polylineOutline([[makeVec2(0, 0), makeVec2(0.01, 0)]], 2)).toHaveLength(0);
  });
});

describe('part meshes', () => {
  it('builds a part once per key and swaps the placeholder material on request', () => {
    let built = 0;
    const build = (m: Material) => {
      built++;
      const t = new TriMesh();
      addFacingTriangle(t, new Vec3(), new Vec3(1, 0, 0), new Vec3(0, 1, 0), m);
      return t;
    };
    const a = cachedPartMesh('test-part', build);
    const red = new Material(new Color(1, 0, 0, 1));
    const b = cachedPartMesh('test-part', build, red);
    expect(built).toBe(1);
    expect(a.materials.materials[0].equals(PLACEHOLDER_MATERIAL)).toBe(true);
    expect(b.materials.materials[0].color).toEqual(new Color(1, 0, 0, 1));
    expect(a.materials.materials[0].equals(PLACEHOLDER_MATERIAL)).toBe(true);
  });

  it('forgets bounds of keys no longer used', () => {
    const cache = new PartBoundsCache();
    let asked = 0;
    const boxOf = () => (asked++, new Box3(new Vec3(0, 0, 0), new Vec3(1, 1, 1)));
    const b = cache.bounds([{ key: 'a', transform: matrix4Translation(5, 0, 0) }, { key: 'b', transform: matrix4Translation(0, 0, 0) }], boxOf);
    expect([b.lower.x, b.higher.x]).toEqual([0, 6]);
    cache.bounds([{ key: 'a', transform: matrix4Translation(0, 0, 0) }], boxOf);
    cache.bounds([{ key: 'a', transform: matrix4Translation(0, 0, 0) }, { key: 'b', transform: matrix4Translation(0, 0, 0) }], boxOf);
    expect(asked).toBe(3);
  });

  it('updates instance transforms in place while the keys stay, and reuses groups otherwise', () => {
    const log: string[] = [];
    let n = 0;
    const layer: StampLayer = {
      createGroup: (k) => (log.push('group ' + k), 'g' + k),
      releaseGroup: (g) => void log.push('release ' + g),
      addInstance: (g) => (log.push('add ' + g), 'i' + n++),
      setInstanceTransform: (i) => void log.push('move ' + i),
      removeInstance: (i) => void log.push('remove ' + i),
    };
    const set = new AnimationStampSet(layer);
    const t = matrix4Translation(0, 0, 0);
    set.update([{ key: 'door', transform: t }]);
    set.update([{ key: 'door', transform: t }]);
    set.update([{ key: 'door', transform: t }, { key: 'wheel', transform: t }]);
    set.release();
    expect(log).toEqual(['group door', 'add gdoor', 'move i0', 'remove i0', 'add gdoor', 'group wheel', 'add gwheel', 'remove i1', 'remove i2', 'release gdoor', 'release gwheel']);
  });
});
