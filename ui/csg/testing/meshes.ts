// Small meshes for the mesh-engine tests and benchmarks: boxes, spheres and
// tetrahedra with closed, outward surfaces, and the engine fixtures read as
// meshes without the index clean-up of the mesh forms.

import { readFileSync } from 'node:fs';

import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { decodeMeshArraysList, meshFromArrays, type WireMeshArrays } from '../../mesh/mesh-forms';
import { TriMesh, rawVec3 } from '../../mesh/trimesh';
import type { Material } from '../../mesh/material';

export type Triple = readonly [number, number, number];

/** The twelve triangles of a box over corners i = x + 2y + 4z, all outward. */
export const BOX_TRIANGLES: readonly Triple[] = [
  [0, 2, 1],
  [1, 2, 3],
  [4, 5, 6],
  [5, 7, 6],
  [0, 1, 4],
  [1, 5, 4],
  [2, 6, 3],
  [3, 6, 7],
  [0, 4, 2],
  [2, 4, 6],
  [1, 3, 5],
  [3, 7, 5],
];

export function boxCorners(lo: Triple, hi: Triple): Vec3[] {
  const out: Vec3[] = [];
  for (let i = 0; i < 8; i++) out.push(new Vec3(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]));
  return out;
}

/** A single-material mesh from positions and triangles. */
export function meshOf(points: readonly (Triple | Vec3)[], triangles: readonly Triple[]): TriMesh {
  const m = new TriMesh(true);
  for (const p of points) m.addVertex(Array.isArray(p) ? rawVec3(p[0], p[1], p[2]) : (p as Vec3));
  for (const t of triangles) m.addTriangle(t[0], t[1], t[2]);
  return m;
}

export function box(lo: Triple = [0, 0, 0], hi: Triple = [1, 1, 1]): TriMesh {
  return meshOf(boxCorners(lo, hi), BOX_TRIANGLES);
}

/** A box whose triangles all keep three vertices of their own. */
export function boxSoup(lo: Triple = [0, 0, 0], hi: Triple = [1, 1, 1]): TriMesh {
  const c = boxCorners(lo, hi);
  const m = new TriMesh(true);
  for (const t of BOX_TRIANGLES) {
    const a = m.addVertex(c[t[0]]);
    const b = m.addVertex(c[t[1]]);
    const d = m.addVertex(c[t[2]]);
    m.addTriangle(a, b, d);
  }
  return m;
}

/** A vertex-record box of one material, with face normals (and uvs in metres when asked). */
export function recordBox(lo: Triple, hi: Triple, material: Material, withUvs = false): TriMesh {
  const c = boxCorners(lo, hi);
  const m = new TriMesh();
  const k = m.materials.intern(material);
  for (const t of BOX_TRIANGLES) {
    const [a, b, d] = [c[t[0]], c[t[1]], c[t[2]]];
    const n = b.sub(a).cross(d.sub(a)).normalize();
    const ids = [a, b, d].map((p) => {
      const i = m.addVertex(p, k, n);
      if (withUvs) {
        const ax = Math.abs(n.x) > 0.5 ? 0 : Math.abs(n.y) > 0.5 ? 1 : 2;
        const u = ax === 0 ? p.y : p.x;
        const v = ax === 2 ? p.y : p.z;
        m.vertices![i].uv = new Vec2(u / 1000, v / 1000);
      }
      return i;
    });
    m.addTriangle(ids[0], ids[1], ids[2]);
  }
  return m;
}

export function tetra(): TriMesh {
  return meshOf(
    [
      [0, 0, 0],
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ],
    [
      [0, 2, 1],
      [0, 1, 3],
      [0, 3, 2],
      [1, 2, 3],
    ],
  );
}

/** A closed UV sphere, wound outward. */
export function sphere(center: Triple, r: number, slices: number, stacks: number): TriMesh {
  const pts: Triple[] = [[center[0], center[1], center[2] + r]];
  for (let i = 1; i < stacks; i++) {
    const th = (Math.PI * i) / stacks;
    for (let j = 0; j < slices; j++) {
      const ph = (2 * Math.PI * j) / slices;
      pts.push([center[0] + r * Math.sin(th) * Math.cos(ph), center[1] + r * Math.sin(th) * Math.sin(ph), center[2] + r * Math.cos(th)]);
    }
  }
  pts.push([center[0], center[1], center[2] - r]);
  const ring = (i: number, j: number) => 1 + (i - 1) * slices + (j % slices);
  const bottom = pts.length - 1;
  const tris: Triple[] = [];
  for (let j = 0; j < slices; j++) tris.push([0, ring(1, j), ring(1, j + 1)]);
  for (let i = 1; i + 1 < stacks; i++)
    for (let j = 0; j < slices; j++) {
      tris.push([ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)]);
      tris.push([ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)]);
    }
  for (let j = 0; j < slices; j++) tris.push([bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)]);
  return meshOf(pts, tris);
}

/**
 * A unit box whose top face has an extra vertex in the middle of one edge,
 * which the side face does not share: a seam with a T-junction, covered but
 * open edge by edge.
 */
export function tJunctionBox(): TriMesh {
  const m = box();
  m.triangles.splice(2, 2);
  const c = m.positions!.length;
  m.addVertex(new Vec3(0.5, 0.5, 1));
  m.addVertex(new Vec3(1, 0.5, 1));
  for (const [a, b, d] of [
    [4, 5, c],
    [5, c + 1, c],
    [c + 1, 7, c],
    [7, 6, c],
    [6, 4, c],
  ])
    m.addTriangle(a, b, d);
  return m;
}

/** The mesh with every triangle turned the other way. */
export function reversed(mesh: TriMesh): TriMesh {
  const m = mesh.clone();
  m.triangles = m.triangles.map((t) => ({ a: t.a, b: t.c, c: t.b }));
  return m;
}

export function joined(...meshes: TriMesh[]): TriMesh {
  const out = new TriMesh(true);
  for (const m of meshes) {
    const base = out.positions!.length;
    for (const p of m.positions!) out.addVertex(p);
    for (const t of m.triangles) out.addTriangle(t.a + base, t.b + base, t.c + base);
  }
  return out;
}

// ---- engine fixtures ----

export const FIXTURE_DIR = new URL('../../../meshops/fixtures/', import.meta.url);

export interface FixtureRequest {
  header: unknown;
  operands: TriMesh[];
  /** The frame's bytes as stored. */
  bytes: Uint8Array;
}

/**
 * A TriMesh of the wire arrays as they stand: the mesh forms drop triangles
 * that name missing vertices, which would hide the refusal the engines give.
 */
export function meshOfWireArrays(a: WireMeshArrays): TriMesh {
  const tris = a.triangles;
  const checked = meshFromArrays({ ...a, triangles: new Uint32Array(0) });
  for (let i = 0; i + 2 < tris.length; i += 3) checked.triangles.push({ a: tris[i], b: tris[i + 1], c: tris[i + 2] });
  return checked;
}

/** A fixture's header and operands; null for a frame the wire cannot read. */
export function readFixture(name: string): FixtureRequest | null {
  const bytes = new Uint8Array(readFileSync(new URL(name + '.bin', FIXTURE_DIR)));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || new TextDecoder().decode(bytes.subarray(0, 4)) !== 'MOPR' || view.getUint32(4, true) !== 1) return null;
  const h = view.getUint32(8, true);
  try {
    const header = JSON.parse(new TextDecoder().decode(bytes.subarray(12, 12 + h)));
    const operands = decodeMeshArraysList(bytes.subarray(12 + h)).map(meshOfWireArrays);
    return { header, operands, bytes };
  } catch {
    return null;
  }
}
