// The primitive solids every parametric structure assembles its parts from:
// boxes, cylinders, cones, spheres, a torus, polyhedra, pyramids, frustums,
// wedges, an egg and the extrusion of a planar outline with holes. Each is a
// new closed, outward-oriented TriMesh with one material.

import { fillTriangles } from '../geometry/fill';
import { matrix4RotationX, matrix4Translation } from '../geometry/matrix';
import { PolygonPath, bridgeHoles, triangulate } from '../geometry/triangulate';
import { lathe } from '../mesh/sweep';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Dot, vec3Normalize, vec3Sub, type Vec3Like } from '../geometry/vec3';
import type { Material } from '../mesh/material';
import { TriMesh, addQuad, vertexPosition, type UvFrame } from '../mesh/trimesh';

const X = new Vec3(1, 0, 0);
const Y = new Vec3(0, 1, 0);
const Z = new Vec3(0, 0, 1);

function newMesh(material: Material): TriMesh {
  const mesh = new TriMesh();
  mesh.currentMaterial = mesh.materials.intern(material);
  return mesh;
}
function materialIndex(mesh: TriMesh, material: Material): number {
  return mesh.materials.intern(material);
}
function textured(material: Material): boolean {
  return !!material.texture;
}

// ---------------------------------------------------------------------------
// Boxes

/** The box from the origin to (sizeX, sizeY, sizeZ). */
export function buildBox(sizeX: number, sizeY: number, sizeZ: number, material: Material): TriMesh {
  const mesh = newMesh(material);
  const p = (x: number, y: number, z: number): Vec3 => new Vec3(x * sizeX, y * sizeY, z * sizeZ);
  const frame = (u: Vec3, v: Vec3): UvFrame => ({ u, v, scale: 0.001 });
  // top and bottom: x and y
  addQuad(mesh, p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1), material, Z, frame(X, Y));
  addQuad(
    mesh,
    p(0, 0, 0),
    p(0, 1, 0),
    p(1, 1, 0),
    p(1, 0, 0),
    material,
    new Vec3(0, 0, -1),
    frame(X, Y),
  );
  // x faces: y and z
  addQuad(
    mesh,
    p(0, 0, 0),
    p(0, 0, 1),
    p(0, 1, 1),
    p(0, 1, 0),
    material,
    new Vec3(-1, 0, 0),
    frame(Y, Z),
  );
  addQuad(mesh, p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1), material, X, frame(Y, Z));
  // y faces: x and z
  addQuad(
    mesh,
    p(0, 0, 0),
    p(1, 0, 0),
    p(1, 0, 1),
    p(0, 0, 1),
    material,
    new Vec3(0, -1, 0),
    frame(X, Z),
  );
  addQuad(mesh, p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0), material, Y, frame(X, Z));
  return mesh;
}

export function buildCenteredBox(
  sizeX: number,
  sizeY: number,
  sizeZ: number,
  material: Material,
  cx = 0,
  cy = 0,
  cz = 0,
): TriMesh {
  return buildBox(sizeX, sizeY, sizeZ, material).transformed(
    matrix4Translation(cx - sizeX / 2, cy - sizeY / 2, cz - sizeZ / 2),
  );
}

// ---------------------------------------------------------------------------
// Solids of revolution

/**
 * Revolves a profile of (radius, height) points about z with the given
 * segments (the mesh model's lathe). A point entered twice makes a sharp
 * edge; the zero-area strips the lathe lays between such copies are left out.
 */
export function revolve(
  profile: readonly Vec2[],
  segments: number,
  material: Material,
  vCoordinates?: readonly number[],
): TriMesh {
  const mesh = lathe(new PolygonPath([profile], true), {
    segments: Math.max(3, Math.floor(segments) || 3),
    material,
    vCoordinates: vCoordinates ? [...vCoordinates] : undefined,
  });
  return dropCollapsedTriangles(mesh);
}

/** Removes triangles with two corners at one position. */
function dropCollapsedTriangles(mesh: TriMesh): TriMesh {
  const same = (i: number, j: number): boolean => {
    const p = vertexPosition(mesh, i),
      q = vertexPosition(mesh, j);
    return (
      Math.abs(p.x - q.x) <= 1e-9 && Math.abs(p.y - q.y) <= 1e-9 && Math.abs(p.z - q.z) <= 1e-9
    );
  };
  const kept = mesh.triangles.filter((t) => !same(t.a, t.b) && !same(t.b, t.c) && !same(t.c, t.a));
  if (kept.length !== mesh.triangles.length) {
    mesh.triangles = kept;
    mesh.invalidateBounds();
  }
  return mesh;
}

function segmentsOr16(segments: number | undefined): number {
  return !segments ? 16 : Math.max(3, Math.floor(segments));
}

/** A cone or frustum about z from radius r1 at 0 to radius r2 at the height. */
export function buildCone(
  bottomRadius: number,
  height: number,
  topRadius: number,
  segments: number | undefined,
  material: Material,
): TriMesh {
  const r1 = Math.max(0, bottomRadius || 0),
    r2 = Math.max(0, topRadius || 0);
  if (r1 === 0 && r2 === 0) return newMesh(material);
  const profile = [new Vec2(0, 0)];
  if (r1 > 0) profile.push(new Vec2(r1, 0), new Vec2(r1, 0));
  if (r2 > 0) profile.push(new Vec2(r2, height), new Vec2(r2, height));
  profile.push(new Vec2(0, height));
  return revolve(profile, segmentsOr16(segments), material);
}

export function buildCylinder(
  radius: number,
  height: number,
  segments: number | undefined,
  material: Material,
  offset?: Vec3Like,
): TriMesh {
  const mesh = buildCone(radius, height, radius, segments, material);
  return offset ? mesh.transformed(matrix4Translation(offset.x, offset.y, offset.z)) : mesh;
}

/** The cylinder turned so that it runs from the origin along +y. */
export function buildCylinderAlongY(
  radius: number,
  height: number,
  segments: number | undefined,
  material: Material,
): TriMesh {
  return buildCone(radius, height, radius, segments, material).transformed(
    matrix4RotationX(-Math.PI / 2),
  );
}

export function buildSphere(
  radius: number,
  segments: number | undefined,
  material: Material,
): TriMesh {
  const r = Math.max(0, radius || 0);
  const s = Math.max(3, Math.floor(segments ?? 16) || 3);
  const profile = [new Vec2(0, -r)];
  const vs = [0];
  for (let k = 1; k < s; k++) {
    profile.push(
      new Vec2(Math.max(0, r * Math.sin((k * Math.PI) / s)), -r * Math.cos((k * Math.PI) / s)),
    );
    vs.push(k / s);
  }
  profile.push(new Vec2(0, r));
  vs.push(1);
  return revolve(profile, s, material, vs);
}

/** A ring of tube radius a around the z axis at ring radius b. */
export function buildTorus(
  tubeRadius: number,
  ringRadius: number,
  tubeSegments: number | undefined,
  ringSegments: number | undefined,
  material: Material,
): TriMesh {
  const n = segmentsOr16(tubeSegments);
  const profile: Vec2[] = [];
  for (let i = 0; i < n; i++) {
    const t = (i / n) * 2 * Math.PI;
    profile.push(new Vec2(ringRadius + tubeRadius * Math.cos(t), tubeRadius * Math.sin(t)));
  }
  return revolve(profile, segmentsOr16(ringSegments), material);
}

export function buildEgg(
  height: number,
  radius: number,
  segments: number,
  material: Material,
): TriMesh {
  const e = (k: number): number => (3 * Math.sqrt(Math.max(0, 16 - k * k))) / Math.sqrt(2 * k + 17);
  let m = 0;
  for (let j = 0; j <= 64; j++) m = Math.max(m, e(-4 + (8 * j) / 64));
  const profile = [new Vec2(0, 0)];
  for (let j = 0; j <= 64; j++)
    profile.push(new Vec2(m > 0 ? (e(-4 + (8 * j) / 64) / m) * radius : 0, (j / 64) * height));
  profile.push(new Vec2(0, height));
  // the end samples lie on the axis; drop the copies so the poles stay single points
  const clean = profile.filter((p, i) => i === 0 || i === profile.length - 1 || p.x > 1e-12);
  return revolve(clean, Math.max(3, Math.floor(segments) || 3), material);
}

// ---------------------------------------------------------------------------
// Polyhedra

function dominantUv(p: Vec3Like, n: Vec3Like): Vec2 {
  const ax = Math.abs(n.x),
    ay = Math.abs(n.y),
    az = Math.abs(n.z);
  if (ax >= ay && ax >= az) return new Vec2(p.y, p.z);
  if (ay >= az) return new Vec2(p.x, p.z);
  return new Vec2(p.x, p.y);
}

/** A convex solid centred on the origin from its vertices and faces (vertex index lists). */
export function buildPolyhedron(
  vertices: readonly Vec3Like[],
  faces: readonly (readonly number[])[],
  material: Material,
  edgeLength = 0,
): TriMesh {
  const mesh = newMesh(material);
  let scale = 1;
  outer: for (const f of faces) {
    for (let i = 0; i < f.length; i++) {
      const a = vertices[f[i]],
        b = vertices[f[(i + 1) % f.length]];
      const l = Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);
      if (l > 1e-9) {
        if (edgeLength > 0) scale = edgeLength / l;
        break outer;
      }
    }
  }
  const mi = materialIndex(mesh, material);
  const tex = textured(material) && mesh.vertices;
  for (const f of faces) {
    if (f.length < 3) continue;
    let pts = f.map(
      (i) => new Vec3(vertices[i].x * scale, vertices[i].y * scale, vertices[i].z * scale),
    );
    let n = vec3Cross(vec3Sub(pts[1], pts[0]), vec3Sub(pts[2], pts[0]));
    const centroid = new Vec3(
      (pts[0].x + pts[1].x + pts[2].x) / 3,
      (pts[0].y + pts[1].y + pts[2].y) / 3,
      (pts[0].z + pts[1].z + pts[2].z) / 3,
    );
    if (vec3Dot(n, centroid) < 0) {
      pts = [pts[0], ...pts.slice(1).reverse()];
      n = new Vec3(-n.x, -n.y, -n.z);
    }
    const normal = vec3Normalize(n);
    const idx = pts.map((p) => mesh.addVertex(p, mi, normal));
    if (tex) {
      const uvs = pts.map((p) => dominantUv(p, normal));
      if (material.repeat)
        uvs.forEach((uv, k) => (mesh.vertices![idx[k]].uv = new Vec2(uv.x * 0.001, uv.y * 0.001)));
      else {
        const lo = new Vec2(Math.min(...uvs.map((u) => u.x)), Math.min(...uvs.map((u) => u.y)));
        const hi = new Vec2(Math.max(...uvs.map((u) => u.x)), Math.max(...uvs.map((u) => u.y)));
        uvs.forEach((uv, k) => {
          const w = hi.x - lo.x || 1,
            h = hi.y - lo.y || 1;
          mesh.vertices![idx[k]].uv = new Vec2(
            ((uv.x - lo.x) / w) * 0.1,
            ((uv.y - lo.y) / h) * 0.1,
          );
        });
      }
    }
    for (let k = 1; k + 1 < idx.length; k++) mesh.addTriangle(idx[0], idx[k], idx[k + 1]);
  }
  return mesh;
}

const PHI = (1 + Math.sqrt(5)) / 2;
export const ICOSAHEDRON_VERTICES: readonly Vec3[] = Object.freeze(
  [
    [-1, PHI, 0],
    [1, PHI, 0],
    [-1, -PHI, 0],
    [1, -PHI, 0],
    [0, -1, PHI],
    [0, 1, PHI],
    [0, -1, -PHI],
    [0, 1, -PHI],
    [PHI, 0, -1],
    [PHI, 0, 1],
    [-PHI, 0, -1],
    [-PHI, 0, 1],
  ].map(([x, y, z]) => new Vec3(x, y, z)),
);
export const ICOSAHEDRON_FACES: readonly (readonly number[])[] = Object.freeze([
  [0, 11, 5],
  [0, 5, 1],
  [0, 1, 7],
  [0, 7, 10],
  [0, 10, 11],
  [1, 5, 9],
  [5, 11, 4],
  [11, 10, 2],
  [10, 7, 6],
  [7, 1, 8],
  [3, 9, 4],
  [3, 4, 2],
  [3, 2, 6],
  [3, 6, 8],
  [3, 8, 9],
  [4, 9, 5],
  [2, 4, 11],
  [6, 2, 10],
  [8, 6, 7],
  [9, 8, 1],
]);

export function buildIcosahedron(edgeLength: number, material: Material): TriMesh {
  return buildPolyhedron(ICOSAHEDRON_VERTICES, ICOSAHEDRON_FACES, material, edgeLength);
}

/** The dual of the icosahedron: its face centroids, one pentagon around each icosahedron vertex. */
export function buildDodecahedron(edgeLength: number, material: Material): TriMesh {
  const V = ICOSAHEDRON_VERTICES;
  const centroids = ICOSAHEDRON_FACES.map(
    (f) =>
      new Vec3(
        (V[f[0]].x + V[f[1]].x + V[f[2]].x) / 3,
        (V[f[0]].y + V[f[1]].y + V[f[2]].y) / 3,
        (V[f[0]].z + V[f[1]].z + V[f[2]].z) / 3,
      ),
  );
  const faces: number[][] = [];
  const seen = new Set<string>();
  V.forEach((v, vi) => {
    const around = ICOSAHEDRON_FACES.map((f, fi) => (f.includes(vi) ? fi : -1)).filter(
      (fi) => fi >= 0,
    );
    const axis = vec3Normalize(vec3Cross(v, Math.abs(v.x) < 0.9 ? X : Y));
    const other = vec3Cross(v, axis);
    const vn = vec3Normalize(v);
    const angle = (fi: number): number => {
      const c = centroids[fi];
      const d = vec3Dot(c, vn);
      const p = new Vec3(c.x - vn.x * d, c.y - vn.y * d, c.z - vn.z * d);
      return Math.atan2(vec3Dot(p, other), vec3Dot(p, axis));
    };
    around.sort((a, b) => angle(a) - angle(b));
    const key = around
      .slice()
      .sort((a, b) => a - b)
      .join(',');
    if (seen.has(key)) return;
    seen.add(key);
    faces.push(around);
  });
  return buildPolyhedron(centroids, faces, material, edgeLength);
}

// ---------------------------------------------------------------------------
// Pyramids, frustums and wedges

export function buildPyramid(
  sizeX: number,
  sizeY: number,
  topSizeX: number,
  topSizeY: number,
  sizeZ: number,
  material: Material,
): TriMesh {
  const sx = Math.max(0, sizeX || 0),
    sy = Math.max(0, sizeY || 0);
  const tx = Math.max(0, topSizeX || 0),
    ty = Math.max(0, topSizeY || 0);
  const sz = Math.max(0, sizeZ || 0);
  const mesh = newMesh(material);
  const down = new Vec3(0, 0, -1);
  const b = [new Vec3(0, 0, 0), new Vec3(sx, 0, 0), new Vec3(sx, sy, 0), new Vec3(0, sy, 0)];
  if (sx > 0 && sy > 0)
    addQuad(mesh, b[0], b[3], b[2], b[1], material, down, { u: X, v: Y, scale: 0.001 });
  if (sz <= 0 || sx <= 0 || sy <= 0) return mesh;
  const x0 = (sx - tx) / 2,
    x1 = (sx + tx) / 2,
    y0 = (sy - ty) / 2,
    y1 = (sy + ty) / 2;
  const t = [
    new Vec3(x0, y0, sz),
    new Vec3(x1, y0, sz),
    new Vec3(x1, y1, sz),
    new Vec3(x0, y1, sz),
  ];
  const mi = materialIndex(mesh, material);
  const tex = textured(material) && mesh.vertices;
  for (let i = 0; i < 4; i++) {
    const j = (i + 1) % 4;
    const p0 = b[i],
      p1 = b[j],
      q1 = t[j],
      q0 = t[i];
    const n = vec3Normalize(vec3Cross(vec3Sub(p1, p0), vec3Sub(q1, p0)));
    const alongX = i % 2 === 0;
    const frame: UvFrame = { u: alongX ? X : Y, v: Z, scale: 0.001 };
    if (q0.x === q1.x && q0.y === q1.y) {
      // the top edge shrank to a point: a triangle
      const ids = [p0, p1, q0].map((p) => mesh.addVertex(p, mi, n));
      if (tex) {
        const uvs = material.repeat
          ? [p0, p1, q0].map((p) => new Vec2(0.001 * (alongX ? p.x : p.y), 0.001 * p.z))
          : [new Vec2(0, 0), new Vec2(1, 0), new Vec2(0.5, 1)];
        ids.forEach((id, k) => (mesh.vertices![id].uv = uvs[k]));
      }
      mesh.addTriangle(ids[0], ids[1], ids[2]);
    } else addQuad(mesh, p0, p1, q1, q0, material, n, frame);
  }
  if (tx > 0 && ty > 0)
    addQuad(mesh, t[0], t[1], t[2], t[3], material, Z, { u: X, v: Y, scale: 0.001 });
  return mesh;
}

// ---------------------------------------------------------------------------
// Extrusions

/** The area-weighted normal of a polygon. */
export function newellNormal(points: readonly Vec3Like[]): Vec3 {
  let x = 0,
    y = 0,
    z = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i],
      b = points[(i + 1) % points.length];
    x += (a.y - b.y) * (a.z + b.z);
    y += (a.z - b.z) * (a.x + b.x);
    z += (a.x - b.x) * (a.y + b.y);
  }
  return new Vec3(x, y, z);
}

/**
 * Extrudes a planar outline with holes by the height along the direction
 * (default: the outline's normal); nothing when the outline has no area or
 * the direction is not on the normal's side.
 */
export function extrudeOutline(
  outline: readonly Vec3Like[],
  holes: readonly (readonly Vec3Like[])[],
  height: number,
  material: Material,
  direction?: Vec3Like,
): TriMesh {
  const mesh = newMesh(material);
  if (outline.length < 3) return mesh;
  const N = newellNormal(outline);
  if (vec3Dot(N, N) < 1e-12) return mesh;
  const n = vec3Normalize(N);
  const dir = vec3Normalize(direction ?? n);
  if (!(vec3Dot(dir, N) > 1e-9)) return mesh;
  const d = new Vec3(dir.x * height, dir.y * height, dir.z * height);
  // a frame in the outline's plane: (u, v, n) right-handed
  const u = vec3Normalize(vec3Cross(Math.abs(n.x) < 0.9 ? X : Y, n));
  const v = vec3Cross(n, u);
  const to2 = (p: Vec3Like): Vec2 => new Vec2(vec3Dot(p, u), vec3Dot(p, v));
  const o = outline[0];
  const off = vec3Dot(o, n);
  const to3 = (q: Vec2): Vec3 =>
    new Vec3(
      u.x * q.x + v.x * q.y + n.x * off,
      u.y * q.x + v.y * q.y + n.y * off,
      u.z * q.x + v.z * q.y + n.z * off,
    );
  const outer3 = outline.map((p) => new Vec3(p.x, p.y, p.z));
  const hole3 = holes
    .filter((h) => h.length >= 3)
    .map((h) => h.map((p) => new Vec3(p.x, p.y, p.z)));
  // holes run against the outline (clockwise about n)
  for (let k = 0; k < hole3.length; k++)
    if (vec3Dot(newellNormal(hole3[k]), n) > 0) hole3[k].reverse();
  // cap triangles (counter-clockwise about n)
  let cap: Vec3[][] = [];
  const bridged = bridgeHoles(
    outer3.map(to2),
    hole3.map((h) => h.map(to2)),
    outer3,
    hole3,
  );
  const indices = bridged ? triangulate(bridged.outer, true) : null;
  if (bridged && indices) {
    for (let k = 0; k + 2 < indices.length; k += 3)
      cap.push([
        bridged.attrs[indices[k]],
        bridged.attrs[indices[k + 1]],
        bridged.attrs[indices[k + 2]],
      ]);
  } else {
    cap = fillTriangles([outer3.map(to2), ...hole3.map((h) => h.map(to2))]).map((t) => t.map(to3));
  }
  const mi = materialIndex(mesh, material);
  const planar = textured(material) && material.repeat && mesh.vertices;
  const neg = new Vec3(-n.x, -n.y, -n.z);
  for (const tri of cap) {
    // make each cap triangle counter-clockwise about n
    const c = vec3Cross(vec3Sub(tri[1], tri[0]), vec3Sub(tri[2], tri[0]));
    const t = vec3Dot(c, n) < 0 ? [tri[0], tri[2], tri[1]] : tri;
    const top = t.map((p) => mesh.addVertex(new Vec3(p.x + d.x, p.y + d.y, p.z + d.z), mi, n));
    const bottom = [t[0], t[2], t[1]].map((p) => mesh.addVertex(p, mi, neg));
    if (planar) {
      t.forEach(
        (p, k) =>
          (mesh.vertices![top[k]].uv = scaleUv(
            dominantUv(new Vec3(p.x + d.x, p.y + d.y, p.z + d.z), n),
          )),
      );
      [t[0], t[2], t[1]].forEach(
        (p, k) => (mesh.vertices![bottom[k]].uv = scaleUv(dominantUv(p, n))),
      );
    }
    mesh.addTriangle(top[0], top[1], top[2]);
    mesh.addTriangle(bottom[0], bottom[1], bottom[2]);
  }
  const ensureCcw = vec3Dot(newellNormal(outer3), n) > 0 ? outer3 : outer3.slice().reverse();
  for (const ring of [ensureCcw, ...hole3]) {
    for (let i = 0; i < ring.length; i++) {
      const a = ring[i],
        b = ring[(i + 1) % ring.length];
      const e = vec3Sub(b, a);
      if (vec3Dot(e, e) === 0) continue;
      const sn = vec3Normalize(vec3Cross(e, dir));
      const ad = new Vec3(a.x + d.x, a.y + d.y, a.z + d.z),
        bd = new Vec3(b.x + d.x, b.y + d.y, b.z + d.z);
      const ids = [a, b, bd, ad].map((p) => mesh.addVertex(p, mi, sn));
      if (planar)
        [a, b, bd, ad].forEach((p, k) => (mesh.vertices![ids[k]].uv = scaleUv(dominantUv(p, sn))));
      mesh.addTriangle(ids[0], ids[1], ids[2]);
      mesh.addTriangle(ids[0], ids[2], ids[3]);
    }
  }
  return mesh;
}

function scaleUv(p: Vec2): Vec2 {
  return new Vec2(p.x * 0.001, p.y * 0.001);
}

/** A polygon in the xy plane, made counter-clockwise, extruded upwards by the height. */
export function buildHorizontalExtrusion(
  points: readonly { x: number; y: number }[],
  height: number,
  material: Material,
): TriMesh {
  let sum = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i],
      b = points[(i + 1) % points.length];
    sum += (a.x - b.x) * (a.y + b.y);
  }
  const ring = points.map((p) => new Vec3(p.x, p.y, 0));
  if (sum < 0) ring.reverse();
  return extrudeOutline(ring, [], height, material, Z);
}
