import { describe, expect, it } from 'vitest';
import { VectorPath } from '../geometry/vector-path';
import { makeVec2 } from '../geometry/vec2';
import { polygonSignedArea } from '../geometry/predicates';
import { pathRegionWork, pathRegions } from './drawing';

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
