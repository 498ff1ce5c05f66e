import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import {
  CHUNK_SEGMENTS,
  DecorationObject,
  DECORATION_GROWTH,
  LineBuffer,
  SEGMENTS_PER_ARROWS,
  SEGMENTS_PER_BOX,
  SELECTED_COLOR,
  writeDecorations,
  type DecoratedBox,
} from './decorations';

const boxes = (n: number): DecoratedBox[] =>
  Array.from({ length: n }, (_, i) => ({
    bounds: new Box3(new Vec3(100 * i, 0, 0), new Vec3(100 * i + 60, 40, 20)),
    kind: 'selected' as const,
  }));

describe('selection decorations of a large selection', () => {
  it('are split into meshes of at most a chunk of segments that together hold every box', () => {
    const n = Math.ceil((2.5 * CHUNK_SEGMENTS) / (SEGMENTS_PER_BOX + SEGMENTS_PER_ARROWS));
    const meshes = writeDecorations(boxes(n)).toMeshes();
    expect(meshes.length).toBe(3);
    let vertices = 0;
    const lowX = new Set<number>();
    for (const m of meshes) {
      expect(m.vertexCount).toBeLessThanOrEqual(2 * CHUNK_SEGMENTS);
      expect(m.positions.length).toBe(3 * m.vertexCount);
      expect(m.colors.length).toBe(4 * m.vertexCount);
      expect(m.metalness.length).toBe(m.vertexCount);
      expect(m.indices.length).toBe(m.vertexCount);
      expect(m.indices[m.indices.length - 1]).toBe(m.vertexCount - 1);
      vertices += m.vertexCount;
      for (let v = 0; v < m.vertexCount; v++) lowX.add(Math.round(m.positions.array[3 * v]));
    }
    expect(vertices).toBe(2 * n * (SEGMENTS_PER_BOX + SEGMENTS_PER_ARROWS));
    // every box's grown wire frame is there, the last one too
    expect(lowX.has(100 * (n - 1) - DECORATION_GROWTH)).toBe(true);
    expect(lowX.has(100 * (n - 1) + 60 + DECORATION_GROWTH)).toBe(true);
    expect(meshes[0].colors.array[0]).toBeCloseTo(SELECTED_COLOR.r, 6);
  });

  it('written again with fewer boxes, a buffer shows only those', () => {
    const buffer = new LineBuffer();
    writeDecorations(boxes(500), buffer).toMeshes();
    const meshes = writeDecorations(boxes(2), buffer).toMeshes();
    expect(meshes.map((m) => m.vertexCount)).toEqual([2 * 2 * (SEGMENTS_PER_BOX + SEGMENTS_PER_ARROWS)]);
    expect(writeDecorations([], buffer).toMeshes()).toEqual([]);
  });
});

describe('the decorations as a scene object', () => {
  it('writes its segments only when its meshes are asked for, and tells its bounds as the segments lie', () => {
    const cases: DecoratedBox[][] = [
      boxes(3),
      // a small box: the arrows (10 mm at least) reach beyond its grown frame, their heads aside of it
      [{ bounds: new Box3(new Vec3(5, 5, 5), new Vec3(7, 8, 6)), kind: 'nested' }],
      // a large one: the arrows stop at 50 mm inside the frame
      [{ bounds: new Box3(new Vec3(-400, -300, 0), new Vec3(400, 300, 250)), kind: 'selected' }],
      [{ bounds: new Box3(new Vec3(0, 0, 0), new Vec3(30, 30, 30)), kind: 'entered' }, ...boxes(2)],
    ];
    for (const list of cases) {
      let handedOut = 0;
      const o = new DecorationObject(list, () => (handedOut++, new LineBuffer()));
      const told = o.bounds().clone();
      expect(o.pick()).toBeNull();
      expect(handedOut).toBe(0);
      const meshes = o.renderMeshes();
      expect(o.renderMeshes()).toBe(meshes);
      expect(handedOut).toBe(1);
      const written = new Box3();
      for (const m of meshes)
        for (let v = 0; v < m.vertexCount; v++) {
          const p = m.positions.array;
          written.addPoint(new Vec3(p[3 * v], p[3 * v + 1], p[3 * v + 2]));
        }
      for (const k of ['x', 'y', 'z'] as const) {
        expect(told.lower[k]).toBeCloseTo(written.lower[k], 4);
        expect(told.higher[k]).toBeCloseTo(written.higher[k], 4);
      }
    }
  });
});
