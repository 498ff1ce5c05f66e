// What the builders' tests check of a mesh: closed, every edge met once by
// its reverse, and the volume it encloses.

import { expect } from 'vitest';
import { vertexPosition, type TriMesh } from '../../mesh/trimesh';

/** Checks that every edge, welded by position, is used once in each direction; answers the signed volume. */
export function closedVolume(mesh: TriMesh): number {
  const key = (i: number): string => {
    const p = vertexPosition(mesh, i);
    return [p.x, p.y, p.z].map((c) => Math.round(c * 1e6)).join(',');
  };
  const edges = new Map<string, number>();
  let volume = 0;
  for (const t of mesh.triangles) {
    const k = [key(t.a), key(t.b), key(t.c)];
    expect(new Set(k).size, 'degenerate triangle').toBe(3);
    for (let i = 0; i < 3; i++) {
      const e = k[i] + '>' + k[(i + 1) % 3];
      edges.set(e, (edges.get(e) ?? 0) + 1);
    }
    const a = vertexPosition(mesh, t.a),
      b = vertexPosition(mesh, t.b),
      c = vertexPosition(mesh, t.c);
    volume +=
      (a.x * (b.y * c.z - b.z * c.y) -
        a.y * (b.x * c.z - b.z * c.x) +
        a.z * (b.x * c.y - b.y * c.x)) /
      6;
  }
  for (const [e, n] of edges) {
    expect(n, 'edge used twice in one direction: ' + e).toBe(1);
    const [a, b] = e.split('>');
    expect(edges.get(b + '>' + a), 'open or flipped edge ' + e).toBe(1);
  }
  return volume;
}
