// The mesh editor's diagnostics for developers: a working copy of the
// element's mesh that the mesh kernel's analysis and repairs run on, one
// step at a time, with a picked triangle for the local operations. Each
// step answers a plain status text; nothing reaches the element until the
// working copy is applied.

import { MeshAnalysis } from '../csg/analysis';
import { editableFrom, editableToMesh, edgeKeyLower, edgeKeyUpper, type EditableMesh } from '../csg/editable-mesh';
import { MeshRepair } from '../csg/repair';
import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Add, vec3Distance, vec3Scale, vec3Sub, vec3Dot, type Vec3Like } from '../geometry/vec3';
import type { TriMesh } from '../mesh/trimesh';

/** The default grid of "Quantize". */
export const QUANTIZE_GRID = 0.0001;
/** How many degenerate triangles "Analyze" lists, how many T-junctions are drawn and listed. */
export const LISTED_DEGENERATE = 100;
export const DRAWN_T_JUNCTIONS = 300;
export const LISTED_T_JUNCTIONS = 5;

export const NO_MESH = 'No mesh loaded';
export const NO_TRIANGLE = 'No triangle selected';

/** A step's answer: the status line and, for the listing steps, the lines below it. */
export interface DiagnosticResult {
  status: string;
  lines: string[];
}

const done = (status: string, lines: string[] = []): DiagnosticResult => ({ status, lines });
const fmt = (v: number) => String(Math.round(v * 1e6) / 1e6);
const point = (p: Vec3Like) => `(${fmt(p.x)}, ${fmt(p.y)}, ${fmt(p.z)})`;

/** The point of segment ab nearest to p. */
function nearestOnSegment(p: Vec3Like, a: Vec3Like, b: Vec3Like): Vec3 {
  const ab = vec3Sub(b, a);
  const l2 = vec3Dot(ab, ab);
  const t = l2 > 0 ? Math.max(0, Math.min(1, vec3Dot(vec3Sub(p, a), ab) / l2)) : 0;
  return vec3Add(new Vec3(a.x, a.y, a.z), vec3Scale(ab, t));
}

export class MeshDiagnostics {
  mesh: EditableMesh | null = null;
  /** The picked triangle of the working copy and where the pointer ray met it (mesh coordinates). */
  selected: number | null = null;
  hit: Vec3 | null = null;
  /** T-junction ends found by the last search, for drawing. */
  tJunctions: Vec3[] = [];

  constructor(mesh: TriMesh | null = null) {
    this.load(mesh);
  }

  /** A fresh working copy of a mesh (none without one). */
  load(mesh: TriMesh | null): void {
    this.mesh = mesh && mesh.triangles.length > 0 ? editableFrom(mesh) : null;
    this.selected = null;
    this.hit = null;
    this.tJunctions = [];
  }

  /** The working copy as a mesh, for the element; its triangles are renumbered, so the pick is dropped. */
  result(): TriMesh | null {
    if (!this.mesh) return null;
    const out = editableToMesh(this.mesh);
    this.selected = null;
    this.hit = null;
    return out;
  }

  private liveSelection(): number | null {
    const e = this.mesh;
    const t = this.selected;
    return e && t !== null && t < e.triangles.length && !e.isDeleted(t) ? t : null;
  }

  /** The corners of a triangle of the working copy. */
  corners(t: number): [Vec3, Vec3, Vec3] {
    const tri = this.mesh!.editableTriangle(t);
    return [tri.a, tri.b, tri.c];
  }

  /** Picks the live triangle the ray (in mesh coordinates) meets first; the status says which, or that none was hit. */
  pick(ray: Ray3): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    let best: number | null = null;
    let bestT = Infinity;
    for (const t of e.liveTriangleIndices()) {
      const d = e.editableTriangle(t).rayParameter(ray);
      if (d !== null && d < bestT) {
        bestT = d;
        best = t;
      }
    }
    this.selected = best;
    this.hit = best === null ? null : ray.at(bestT);
    return best === null ? done(NO_TRIANGLE) : done(`Selected triangle ${best} at ${point(this.hit!)}`);
  }

  analyze(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const a = new MeshAnalysis(e);
    const degenerate = a.degenerateTriangles();
    const lines = degenerate.slice(0, LISTED_DEGENERATE).map((t) => `degenerate triangle ${t}: ${this.corners(t).map(point).join(' ')}`);
    if (degenerate.length > LISTED_DEGENERATE) lines.push(`… and ${degenerate.length - LISTED_DEGENERATE} more`);
    const status = `${a.isWatertight() ? 'Watertight' : 'Not watertight'}; ${a.openEdgeCount()} open edges; ${degenerate.length} degenerate triangles; ${e.liveTriangleCount()} triangles`;
    return done(status, lines);
  }

  removeDegenerate(): DiagnosticResult {
    if (!this.mesh) return done(NO_MESH);
    const n = new MeshRepair(this.mesh).removeDegenerate();
    return done(`Removed ${n} degenerate triangles`);
  }

  fixNonManifold(): DiagnosticResult {
    if (!this.mesh) return done(NO_MESH);
    const r = new MeshRepair(this.mesh).fixNonManifold();
    return done(`Fixed ${r.edgesFixed} non-manifold edges, removed ${r.trianglesRemoved} triangles`);
  }

  findTJunctions(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const found = new MeshAnalysis(e).edgesEndingInMiddle();
    this.tJunctions = found.slice(0, DRAWN_T_JUNCTIONS).map((j) => e.welded[j.end].position.clone());
    const lines = found.slice(0, LISTED_T_JUNCTIONS).map((j) => `vertex ${j.end} at ${point(e.welded[j.end].position)} on edge ${j.a}-${j.b} (t ${fmt(j.t)}, off by ${fmt(j.distance)})`);
    return done(`Found ${found.length} T-junctions`, lines);
  }

  /** Collapses the shortest edge that can go without turning a triangle over. */
  edgeCollapseStep(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const edges = [...e.edgeMap().keys()]
      .map((k) => ({ a: edgeKeyLower(k), b: edgeKeyUpper(k) }))
      .map((x) => ({ ...x, length: vec3Distance(e.welded[x.a].position, e.welded[x.b].position) }))
      .sort((p, q) => p.length - q.length);
    const repair = new MeshRepair(e);
    for (const x of edges) if (repair.collapseIfNoFlip(x.a, x.b)) return done(`Collapsed edge ${x.a}-${x.b} of length ${fmt(x.length)}`);
    return done('No edge could be collapsed');
  }

  /** Every position rounded to the grid, then welded again. */
  quantize(grid = QUANTIZE_GRID): DiagnosticResult {
    if (!this.mesh) return done(NO_MESH);
    if (!(grid > 0) || !Number.isFinite(grid)) return done('The quantize grid must be a positive number');
    const mesh = editableToMesh(this.mesh);
    const round = (p: Vec3) => {
      p.x = Math.round(p.x / grid) * grid;
      p.y = Math.round(p.y / grid) * grid;
      p.z = Math.round(p.z / grid) * grid;
    };
    if (mesh.positions) mesh.positions.forEach(round);
    else mesh.vertices!.forEach((v) => round(v.position));
    this.load(mesh);
    return done(`Quantized to a grid of ${grid}`);
  }

  /** Splits the picked triangle into three about its centre. */
  splitTriangle(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const t = this.liveSelection();
    if (t === null) return done(NO_TRIANGLE);
    const tri = e.triangles[t]!;
    const [a, b, c] = this.corners(t);
    const centre = new Vec3((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3);
    const record = e.recordOf(tri.a);
    const v = e.addEditableVertex(centre, record?.material, record ? e.triangleNormalOf(t) : null, null);
    e.deleteTriangle(t);
    const made = [e.addTriangle(tri.a, tri.b, v), e.addTriangle(tri.b, tri.c, v), e.addTriangle(tri.c, tri.a, v)];
    for (const n of made) e.linkTriangle(n);
    this.selected = made[0]!;
    return done(`Split triangle ${t} into ${made.join(', ')}`);
  }

  /** The picked triangle's welded corner nearest the pick, and its nearest edge (welded ends, the nearer end first). */
  nearest(): { vertex: number; edge: [number, number] } | null {
    const e = this.mesh;
    const t = this.liveSelection();
    if (!e || t === null || !this.hit) return null;
    const w = e.weldedCorners(t);
    const p = this.hit;
    const vertex = w.reduce((best, x) => (vec3Distance(e.welded[x].position, p) < vec3Distance(e.welded[best].position, p) ? x : best), w[0]);
    const sides: [number, number][] = [
      [w[0], w[1]],
      [w[1], w[2]],
      [w[2], w[0]],
    ];
    const off = (s: [number, number]) => vec3Distance(p, nearestOnSegment(p, e.welded[s[0]].position, e.welded[s[1]].position));
    const side = sides.reduce((best, s) => (off(s) < off(best) ? s : best), sides[0]);
    const nearer = vec3Distance(e.welded[side[0]].position, p) <= vec3Distance(e.welded[side[1]].position, p);
    return { vertex, edge: nearer ? side : [side[1], side[0]] };
  }

  /** Removes the triangles around the picked triangle's corner nearest the pick. */
  removeNearestPosition(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const n = this.nearest();
    if (!n) return done(NO_TRIANGLE);
    const around = [...e.welded[n.vertex].triangles];
    for (const t of around) e.deleteTriangle(t);
    this.selected = null;
    return done(`Removed vertex ${n.vertex} with ${around.length} triangles`);
  }

  /** Collapses the picked triangle's edge nearest the pick onto its end nearer the pick. */
  collapseNearestEdge(): DiagnosticResult {
    const e = this.mesh;
    if (!e) return done(NO_MESH);
    const n = this.nearest();
    if (!n) return done(NO_TRIANGLE);
    const [keep, gone] = n.edge;
    if (!new MeshRepair(e).collapseIfNoFlip(keep, gone)) return done(`Edge ${keep}-${gone} cannot be collapsed without turning a triangle over`);
    if (this.liveSelection() === null) this.selected = null;
    return done(`Collapsed edge ${keep}-${gone}`);
  }

  /** The picked triangle as code that builds it. */
  triangleAsCode(): DiagnosticResult {
    if (!this.mesh) return done(NO_MESH);
    const t = this.liveSelection();
    if (t === null) return done(NO_TRIANGLE);
    const code = '[' + this.corners(t).map((p) => `new Vec3(${p.x}, ${p.y}, ${p.z})`).join(', ') + ']';
    return done(`Logged triangle ${t}`, [code]);
  }
}
