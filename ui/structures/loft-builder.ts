// The loft builder: one 2D profile placed at a row of stations along x, each
// with its own half width, floor and roof and an optional turn, skinned
// into a smooth-shaded closed mesh with flat caps at both ends.

import { matrix4Multiply, matrix4RotationX, matrix4RotationY, matrix4RotationZ, matrix4TransformVector, type Matrix4 } from '../geometry/matrix';
import { pointInLoopsEvenOdd, polygonSignedArea } from '../geometry/predicates';
import { bridgeHoles, triangulate } from '../geometry/triangulate';
import { Vec2, type Vec2Like } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Dot, vec3Length, vec3Sub } from '../geometry/vec3';
import type { VectorPath } from '../geometry/vector-path';
import type { Material } from '../mesh/material';
import { TriMesh, setVertexUv } from '../mesh/trimesh';
import type { LoftStation } from './loft-stations';

export type { LoftStation } from './loft-stations';

const DEG = Math.PI / 180;
/** Turning between two stations is spread over steps of at most this many degrees. */
export const MAX_TURN_STEP = 10;

export function isTurned(s: LoftStation): boolean {
  return s.tilt !== 0 || s.yaw !== 0 || s.twist !== 0;
}

export function stationCentre(s: LoftStation): Vec3 {
  return new Vec3(s.x, 0, (s.z0 + s.z1) / 2);
}

/** The station's turn: about x by twist, then about y by tilt, then about z by yaw. */
export function stationRotation(s: LoftStation): Matrix4 {
  return matrix4Multiply(matrix4RotationZ(s.yaw * DEG), matrix4Multiply(matrix4RotationY(s.tilt * DEG), matrix4RotationX(s.twist * DEG)));
}

/** The direction the station faces: +x turned with it. */
export function stationDirection(s: LoftStation): Vec3 {
  return isTurned(s) ? matrix4TransformVector(stationRotation(s), new Vec3(1, 0, 0)) : new Vec3(1, 0, 0);
}

/** A profile point (u across from -1 to 1, v up from 0 to 1) placed at the station. */
export function mapProfilePoint(s: LoftStation, u: number, v: number, rotation: Matrix4 | null = null): Vec3 {
  const z = s.z0 + v * (s.z1 - s.z0);
  if (!isTurned(s)) return new Vec3(s.x, u * s.halfWidth, z);
  const cz = (s.z0 + s.z1) / 2;
  const r = matrix4TransformVector(rotation ?? stationRotation(s), new Vec3(0, u * s.halfWidth, z - cz));
  return new Vec3(s.x + r.x, r.y, cz + r.z);
}

/** A point near the station back in its profile frame (the offset along its direction dropped). */
export function unmapProfilePoint(s: LoftStation, p: Vec3): Vec2 {
  const hw = s.halfWidth !== 0 ? s.halfWidth : 1;
  const h = s.z1 - s.z0 !== 0 ? s.z1 - s.z0 : 1;
  if (!isTurned(s)) return new Vec2(p.y / hw, (p.z - s.z0) / h);
  const c = stationCentre(s);
  const r = stationRotation(s);
  const d = vec3Sub(p, c);
  const across = vec3Dot(d, matrix4TransformVector(r, new Vec3(0, 1, 0)));
  const up = vec3Dot(d, matrix4TransformVector(r, new Vec3(0, 0, 1)));
  return new Vec2(across / hw, (up + c.z - s.z0) / h);
}

function lerpStation(a: LoftStation, b: LoftStation, t: number): LoftStation {
  const l = (p: number, q: number) => p + (q - p) * t;
  return { x: l(a.x, b.x), halfWidth: l(a.halfWidth, b.halfWidth), z0: l(a.z0, b.z0), z1: l(a.z1, b.z1), tilt: l(a.tilt, b.tilt), yaw: l(a.yaw, b.yaw), twist: l(a.twist, b.twist) };
}

/** The stations sorted along x, with stations put in between wherever neighbours turn apart by more than 10°. */
export function refineStations(stations: readonly LoftStation[]): LoftStation[] {
  const sorted = stations.slice().sort((a, b) => a.x - b.x);
  const out: LoftStation[] = [];
  sorted.forEach((s, i) => {
    const prev = sorted[i - 1];
    if (prev) {
      const turn = Math.max(Math.abs(s.tilt - prev.tilt), Math.abs(s.yaw - prev.yaw), Math.abs(s.twist - prev.twist));
      const extra = turn > 0 ? Math.ceil(turn / MAX_TURN_STEP - 1e-9) - 1 : 0;
      for (let k = 1; k <= extra; k++) out.push(lerpStation(prev, s, k / (extra + 1)));
    }
    out.push({ ...s });
  });
  return out;
}

/** The closed loops of a profile path, a repeated closing point dropped; loops of fewer than 3 points are left out. */
export function profileLoops(path: VectorPath): Vec2[][] {
  const out: Vec2[][] = [];
  for (const line of path.toPolylines(false)) {
    const pts: Vec2[] = [];
    for (const p of line) {
      const q = pts[pts.length - 1];
      if (q && Math.hypot(p.x - q.x, p.y - q.y) <= 1e-12) continue;
      pts.push(new Vec2(p.x, p.y));
    }
    const first = pts[0];
    const lastPoint = pts[pts.length - 1];
    if (pts.length > 1 && first && lastPoint && Math.hypot(first.x - lastPoint.x, first.y - lastPoint.y) <= 1e-12) pts.pop();
    if (pts.length >= 3) out.push(pts);
  }
  return out;
}

/** The loops moved into u from -1 to 1 about the centre of their box and v from 0 to 1 from the bottom. */
export function normaliseProfileLoops(loops: readonly (readonly Vec2Like[])[]): Vec2[][] {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const l of loops)
    for (const p of l) {
      minX = Math.min(minX, p.x);
      maxX = Math.max(maxX, p.x);
      minY = Math.min(minY, p.y);
      maxY = Math.max(maxY, p.y);
    }
  const cx = (minX + maxX) / 2;
  const sx = maxX - minX > 0 ? 2 / (maxX - minX) : 1;
  const sy = maxY - minY > 0 ? 1 / (maxY - minY) : 1;
  return loops.map((l) => l.map((p) => new Vec2((p.x - cx) * sx, (p.y - minY) * sy)));
}

export interface OrientedLoops {
  outer: Vec2[][];
  /** The holes of each outer loop. */
  holes: Vec2[][][];
}

/** Outer loops counter-clockwise and holes clockwise (a loop inside an odd number of others is a hole), holes given to the outer loop around them. */
export function orientLoops(loops: readonly (readonly Vec2Like[])[]): OrientedLoops {
  const list = loops.filter((l) => l.length >= 3).map((l) => l.map((p) => new Vec2(p.x, p.y)));
  const depth = list.map((l, i) => list.filter((o, j) => j !== i && pointInLoopsEvenOdd([o], l[0]!)).length);
  const outer: Vec2[][] = [];
  const outerIndex: number[] = [];
  list.forEach((l, i) => {
    if (depth[i]! % 2 !== 0) return;
    outer.push(polygonSignedArea(l) < 0 ? l.slice().reverse() : l);
    outerIndex.push(i);
  });
  const holes: Vec2[][][] = outer.map(() => []);
  list.forEach((l, i) => {
    if (depth[i]! % 2 === 0) return;
    // The innermost outer loop around it.
    let best = -1;
    outerIndex.forEach((oi, k) => {
      if (depth[oi] === depth[i]! - 1 && pointInLoopsEvenOdd([list[oi]!], l[0]!)) best = k;
    });
    if (best >= 0) holes[best]!.push(polygonSignedArea(l) > 0 ? l.slice().reverse() : l);
  });
  return { outer, holes };
}

function faceNormal(a: Vec3, b: Vec3, c: Vec3): Vec3 | null {
  const n = vec3Cross(vec3Sub(b, a), vec3Sub(c, a));
  const len = vec3Length(n);
  return len > 1e-12 && Number.isFinite(len) ? new Vec3(n.x / len, n.y / len, n.z / len) : null;
}

/**
 * The skin of one loop through the stations: two triangles per loop edge
 * and station gap; a corner takes the normalised sum of the face normals
 * of the quads around it that lie within the smoothing angle of its own.
 */
function skinLoop(mesh: TriMesh, loop: readonly Vec2[], rings: readonly Vec3[][], material: number, cosLimit: number, uv: ((ring: number, point: number) => Vec2) | null): void {
  const n = loop.length;
  const bands = rings.length - 1;
  const normals: Vec3[][] = [];
  for (let j = 0; j < bands; j++) {
    const row: Vec3[] = [];
    for (let i = 0; i < n; i++) {
      const a = rings[j]![i]!;
      const b = rings[j]![(i + 1) % n]!;
      const c = rings[j + 1]![(i + 1) % n]!;
      const d = rings[j + 1]![i]!;
      row.push(faceNormal(a, b, c) ?? faceNormal(a, c, d) ?? new Vec3(1, 0, 0));
    }
    normals.push(row);
  }
  const cornerNormal = (own: Vec3, ring: number, point: number): Vec3 => {
    let x = 0;
    let y = 0;
    let z = 0;
    for (const band of [ring - 1, ring])
      for (const edge of [(point + n - 1) % n, point]) {
        const f = band >= 0 && band < bands ? normals[band]![edge]! : null;
        if (!f || vec3Dot(f, own) < cosLimit) continue;
        x += f.x;
        y += f.y;
        z += f.z;
      }
    const len = Math.hypot(x, y, z);
    return len > 1e-12 ? new Vec3(x / len, y / len, z / len) : own;
  };
  for (let j = 0; j < bands; j++)
    for (let i = 0; i < n; i++) {
      const own = normals[j]![i]!;
      // Ring, point, and the point's place along the loop (the seam's last corner at the loop's full length).
      const corners: [number, number, number][] = [
        [j, i, i],
        [j, (i + 1) % n, i + 1],
        [j + 1, (i + 1) % n, i + 1],
        [j + 1, i, i],
      ];
      const idx = corners.map(([r, p, along]) => {
        const v = mesh.addVertex(rings[r]![p]!, material, cornerNormal(own, r, p));
        if (uv) setVertexUv(mesh, v, uv(r, along));
        return v;
      });
      mesh.addTriangle(idx[0]!, idx[1]!, idx[2]!);
      mesh.addTriangle(idx[0]!, idx[2]!, idx[3]!);
    }
}

/** A cap: each outer loop with its holes bridged, triangulated in profile space and placed at the station, facing along the normal. */
function addCap(mesh: TriMesh, loops: OrientedLoops, place: (p: Vec2) => Vec3, normal: Vec3, material: number, reversed: boolean, uv: ((p: Vec3) => Vec2) | null): void {
  loops.outer.forEach((outer, k) => {
    const holes = loops.holes[k] ?? [];
    const bridged = bridgeHoles(outer, holes, outer, holes);
    if (!bridged) return;
    const indices = triangulate(bridged.outer, true);
    if (!indices) return;
    for (let t = 0; t + 2 < indices.length; t += 3) {
      const tri = [bridged.attrs[indices[t]!]!, bridged.attrs[indices[t + 1]!]!, bridged.attrs[indices[t + 2]!]!];
      // Triangles come counter-clockwise in profile space; the first station's cap faces the other way.
      const ordered = reversed ? [tri[0]!, tri[2]!, tri[1]!] : tri;
      const p = ordered.map(place);
      if (!faceNormal(p[0]!, p[1]!, p[2]!)) continue;
      const v = p.map((q) => {
        const i = mesh.addVertex(q, material, normal);
        if (uv) setVertexUv(mesh, i, uv(q));
        return i;
      });
      mesh.addTriangle(v[0]!, v[1]!, v[2]!);
    }
  });
}

/**
 * The lofted body of profile loops through stations, smooth within the
 * smoothing angle (degrees). Nothing for fewer than two stations or no
 * loops. Repeating textures are laid along the sweep and around the
 * profile, a millimetre to a thousandth.
 */
export function buildLoft(loops: readonly (readonly Vec2Like[])[], stations: readonly LoftStation[], material: Material, smoothingAngle: number): TriMesh {
  const mesh = new TriMesh();
  const mi = mesh.materials.intern(material);
  mesh.currentMaterial = mi;
  const oriented = orientLoops(loops);
  if (stations.length < 2 || oriented.outer.length === 0) return mesh;
  const refined = refineStations(stations);
  const rotations = refined.map((s) => (isTurned(s) ? stationRotation(s) : null));
  const cosLimit = Math.cos(Math.min(180, Math.max(0, Number.isFinite(smoothingAngle) ? smoothingAngle : 0)) * DEG);
  const textured = !!material.texture && material.repeat;
  for (const loop of [...oriented.outer, ...oriented.holes.flat()]) {
    const rings = refined.map((s, j) => loop.map((p) => mapProfilePoint(s, p.x, p.y, rotations[j])));
    let uv: ((ring: number, point: number) => Vec2) | null = null;
    if (textured) {
      // Around the profile by the distance along the first station's ring.
      const around = [0];
      const first = rings[0]!;
      for (let i = 1; i <= loop.length; i++) around.push(around[i - 1]! + vec3Length(vec3Sub(first[i % loop.length]!, first[i - 1]!)));
      uv = (r, p) => new Vec2(refined[r]!.x * 0.001, around[p]! * 0.001);
    }
    skinLoop(mesh, loop, rings, mi, cosLimit, uv);
  }
  const first = refined[0]!;
  const last = refined[refined.length - 1]!;
  const capUv = textured ? (q: Vec3) => new Vec2(q.y * 0.001, q.z * 0.001) : null;
  const d0 = stationDirection(first);
  addCap(mesh, oriented, (p) => mapProfilePoint(first, p.x, p.y, rotations[0]), new Vec3(-d0.x, -d0.y, -d0.z), mi, true, capUv);
  addCap(mesh, oriented, (p) => mapProfilePoint(last, p.x, p.y, rotations[rotations.length - 1]), stationDirection(last), mi, false, capUv);
  return mesh;
}
