import { describe, expect, it } from 'vitest';
import { VectorPath } from '../geometry/vector-path';
import { makeVec2 } from '../geometry/vec2';
import { polygonSignedArea } from '../geometry/predicates';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { matrix4Identity, matrix4Translation } from '../geometry/matrix';
import {
  STROKE_PIECE_SEGMENTS,
  drawPath3d,
  pathRegionWork,
  pathRegions,
  regionMeshWork,
} from './drawing';
import { RenderGroup } from './scene-object';

// A zigzag of n nodes, node `raised` (if any) 4 higher.
const zigzag = (n: number, raised = -1): VectorPath => {
  const p = new VectorPath().moveTo(makeVec2(0, 0));
  for (let i = 1; i < n; i++) p.lineTo(makeVec2(i * 10, (i % 2 ? 6 : 0) + (i === raised ? 4 : 0)));
  return p.close();
};
const area = (rs: { outer: { x: number; y: number }[] }[]): number =>
  rs.reduce((s, r) => s + polygonSignedArea(r.outer), 0);

describe('regions of a path', () => {
  it('are computed once per state of the path and again after a change', () => {
    const path = zigzag(60);
    const before = pathRegionWork.computed;
    const first = pathRegions(path);
    const again = pathRegions(path);
    expect(pathRegionWork.computed - before).toBe(1);
    expect(again).toEqual(first);
    // A caller changing its copy leaves the cached regions alone.
    first[0].outer.length = 0;
    expect(pathRegions(path)).toEqual(again);
    expect(pathRegionWork.computed - before).toBe(1);

    // The same path object given other nodes (one moved up) gives new regions,
    // those of a fresh path of that shape.
    const other = zigzag(60, 5);
    path.subPaths = other.subPaths;
    const moved = pathRegions(path);
    expect(pathRegionWork.computed - before).toBe(2);
    expect(area(moved)).toBeCloseTo(area(pathRegions(zigzag(60, 5))), 9);
    expect(area(moved)).not.toBeCloseTo(area(again), 3);
  });
});

describe('drawing a long filled path again after a node moved', () => {
  const style = new StrokeStyle({
    strokeColor: new Color(0, 0, 0, 1),
    fillColor: new Color(0.9, 0.9, 0.9, 1),
    lineWidth: 1,
  });
  const open = (n: number): VectorPath => {
    const p = new VectorPath().moveTo(makeVec2(0, 0));
    for (let i = 1; i < n; i++) p.lineTo(makeVec2(i * 10, i % 2 ? 6 : 0));
    return p;
  };
  /** Every fill (or stroke) triangle of a drawing as text, sorted: equal lists draw the same. */
  const fillTriangles = (g: RenderGroup, stroke = false): string[] => {
    const out: string[] = [];
    for (const m of g.meshes) {
      if (m.colors.array[0] > 0.5 === stroke) continue; // the stroke is black, the fill light
      const P = m.positions.array;
      for (let t = 0; t + 2 < m.indices.length; t += 3)
        out.push(
          [0, 1, 2]
            .map((k) => [0, 1, 2].map((c) => P[3 * m.indices[t + k] + c]).join(' '))
            .join('|'),
        );
    }
    return out.sort();
  };
  const draw = (p: VectorPath): RenderGroup => {
    const g = new RenderGroup();
    drawPath3d(g, matrix4Identity(), p, style);
    return g;
  };

  it('draws what a fresh path of the same nodes draws, building meshes only near the node', () => {
    const edited = open(2000);
    draw(edited);
    const segs = edited.subPaths[0].segments;
    for (const [i, dx, dy] of [
      [1000, 20, 15],
      [1000, -25, -12],
      [1500, 3, 40],
      [17, -8, 9],
      // Straight up, at the end of a stroke piece: only the last segment of that piece changes.
      [STROKE_PIECE_SEGMENTS * 3 - 1, 0, 25],
    ] as const) {
      const s = segs[i];
      s.setEndPoint(makeVec2(s.b.x + dx, s.b.y + dy));
      segs[i + 1].setStartPoint(s.b);
      const built = regionMeshWork.built;
      const again = draw(edited);
      expect(regionMeshWork.built - built).toBeLessThan(12);
      const fresh = draw(edited.clone());
      expect(fillTriangles(again)).toEqual(fillTriangles(fresh));
      // The stroke pieces kept from the last drawing are those a fresh one makes.
      expect(fillTriangles(again, true)).toEqual(fillTriangles(fresh, true));
      expect(again.bounds()).toEqual(fresh.bounds());
    }
  });

  it('moves a drawing in place without moving the meshes other drawings and later builds share', () => {
    const p = open(400);
    const a = draw(p);
    const b = draw(p);
    const before = b.bounds().clone();
    a.transform(matrix4Translation(0, 100, 0));
    expect(a.bounds().lower.y).toBeCloseTo(before.lower.y + 100, 4);
    const fresh = (g: RenderGroup): RenderGroup => new RenderGroup(g.meshes);
    expect(fresh(b).bounds()).toEqual(before);
    expect(fresh(draw(p)).bounds()).toEqual(before);
  });
});
