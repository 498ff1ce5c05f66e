// The 3D form of a decorating polygon of a piece: a flat area at its height,
// closed into a prism down to the ground when the height is not 0, and its
// outline as lines.

import { poseMatrix } from '../geometry/pose';
import { matrix4TransformPoint } from '../geometry/matrix';
import { polygonSignedArea } from '../geometry/predicates';
import { triangulate } from '../geometry/triangulate';
import { Vec3, makeVec3 } from '../geometry/vec3';
import { createMaterial } from '../mesh/material';
import { TriMesh, addQuad } from '../mesh/trimesh';
import type { Color } from '../geometry/color';
import type { Pose } from '../geometry/pose';

/** What the 3D form reads of a polygon (the class lives with the segments, which draw through this module). */
export interface PolygonShape {
  pose: Pose;
  points: readonly Vec3[];
  closed: boolean;
  filled: boolean;
  height: number;
  fillColour(): Color;
  strokeColour(): Color;
}

export interface PolygonForm {
  mesh: TriMesh | null;
  lines: Vec3[][];
}

export function polygonForm(p: PolygonShape): PolygonForm {
  const m = poseMatrix(p.pose);
  const at = (x: number, y: number, z: number): Vec3 => matrix4TransformPoint(m, makeVec3(x, y, z));
  const pts = p.points.map((q) => ({ x: q.x, y: q.y }));
  const h = p.height;
  const out: PolygonForm = { mesh: null, lines: [] };
  const fill = p.fillColour();
  if (p.filled && fill.a > 0 && pts.length >= 3) {
    // Counter-clockwise from above, so the top faces up.
    const ring = polygonSignedArea(pts) < 0 ? [...pts].reverse() : pts;
    const idx = triangulate(ring) ?? [];
    const mesh = new TriMesh();
    const mat = createMaterial(fill);
    const k = mesh.materials.intern(mat);
    const up = makeVec3(0, 0, 1);
    for (let i = 0; i + 2 < idx.length; i += 3) {
      const a = mesh.addVertex(at(ring[idx[i]].x, ring[idx[i]].y, h), k, up);
      const b = mesh.addVertex(at(ring[idx[i + 1]].x, ring[idx[i + 1]].y, h), k, up);
      const c = mesh.addVertex(at(ring[idx[i + 2]].x, ring[idx[i + 2]].y, h), k, up);
      mesh.addTriangle(a, b, c);
      if (h !== 0) {
        const down = makeVec3(0, 0, -1);
        const a2 = mesh.addVertex(at(ring[idx[i]].x, ring[idx[i]].y, 0), k, down);
        const b2 = mesh.addVertex(at(ring[idx[i + 1]].x, ring[idx[i + 1]].y, 0), k, down);
        const c2 = mesh.addVertex(at(ring[idx[i + 2]].x, ring[idx[i + 2]].y, 0), k, down);
        mesh.addTriangle(a2, c2, b2);
      }
    }
    if (h !== 0) {
      for (let i = 0; i < ring.length; i++) {
        const p0 = ring[i];
        const p1 = ring[(i + 1) % ring.length];
        addQuad(
          mesh,
          at(p0.x, p0.y, 0),
          at(p1.x, p1.y, 0),
          at(p1.x, p1.y, h),
          at(p0.x, p0.y, h),
          mat,
        );
      }
    }
    out.mesh = mesh;
  }
  const stroke = p.strokeColour();
  if (stroke.a > 0 && pts.length >= 2) {
    const loop = (z: number): Vec3[] => {
      const l = pts.map((q) => at(q.x, q.y, z));
      if (p.closed) l.push(l[0]);
      return l;
    };
    out.lines.push(loop(h));
    if (h !== 0) {
      out.lines.push(loop(0));
      for (const q of pts) out.lines.push([at(q.x, q.y, 0), at(q.x, q.y, h)]);
    }
  }
  return out;
}
