// What the mesh import dialog decides, without its widgets: the rank and defect score of an
// analysis, whether a repair made the mesh better, the problem rows with their repairs, the
// statistics, the transforms, and the session that runs analyses and operations one at a time
// on the mesh-operation service (or on this thread) and drops the answers of older analyses.

import { Box3 } from '../geometry/box';
import {
  matrix4Identity,
  matrix4Multiply,
  matrix4RotationX,
  matrix4RotationY,
  matrix4RotationZ,
  matrix4Scaling,
  matrix4Translation,
  type Matrix4,
} from '../geometry/matrix';
import type { TriMesh } from '../mesh/trimesh';
import type { MeshReport } from '../csg/report';
import { classifyLocally, structureLocally } from '../csg/mesh-op-local';
import { editableFrom } from '../csg/editable-mesh';
import { MeshRepair } from '../csg/repair';
import type { MeshOpService } from '../csg/mesh-op-service';

// ---------------------------------------------------------------- judging a report

/** 2 for a closed manifold, 1 for closed without that guarantee, 0 otherwise. */
export function reportRank(r: MeshReport): number {
  return r.watertightClass === 'manifold-watertight' ? 2 : r.watertightClass === 'watertight' ? 1 : 0;
}

/** The defects a repair should bring down: open edges, non-manifold edges and vertices, degenerate and duplicate faces. */
export function defectScore(r: MeshReport): number {
  return r.boundaryEdgeCount + r.nonManifoldEdgeCount + r.nonManifoldVertexCount + r.degenerateTriangleCount + r.duplicateTriangleCount;
}

/** A repair result is refused when its rank is lower, or the same with more defects. */
export function repairMadeWorse(before: MeshReport, after: MeshReport): boolean {
  const a = reportRank(before);
  const b = reportRank(after);
  return b < a || (b === a && defectScore(after) > defectScore(before));
}

/** Anything the problem list shows: not a closed manifold, inconsistent winding, or any counted defect. */
export function hasProblem(r: MeshReport): boolean {
  return (
    r.watertightClass !== 'manifold-watertight' ||
    !r.isOrientable ||
    r.selfIntersectionCount > 0 ||
    r.duplicateTriangleCount > 0 ||
    r.degenerateTriangleCount > 0 ||
    r.nonManifoldEdgeCount > 0 ||
    r.nonManifoldVertexCount > 0 ||
    r.holes.length > 0
  );
}

// ---------------------------------------------------------------- operations

export type RepairOperation = 'fillHoles' | 'fixWinding' | 'weldSeams' | 'fixNonManifold' | 'removeDuplicates' | 'removeDegenerate' | 'repairAll';
export type SimplifyMethod = 'lossless' | 'minimal' | 'lossy';
export type MeshOperation = RepairOperation | 'simplify' | 'simplifyMinimal' | 'simplifyLossy';

export const SIMPLIFY_OPERATIONS: Readonly<Record<SimplifyMethod, MeshOperation>> = {
  lossless: 'simplify',
  minimal: 'simplifyMinimal',
  lossy: 'simplifyLossy',
};

export function isRepair(op: MeshOperation): op is RepairOperation {
  return !op.startsWith('simplify');
}

export type ProblemKind = 'holes' | 'winding' | 'seams' | 'nonManifold' | 'duplicates' | 'degenerate' | 'selfIntersections';

export interface ProblemRow {
  kind: ProblemKind;
  /** The numbers the row's text is made of, in the order the text names them. */
  counts: number[];
  /** The largest hole's perimeter (mm), for the holes row when there are holes. */
  perimeter?: number;
  /** The repair of the row's button; none for self-intersections. */
  operation?: RepairOperation;
  /** Whether the button may be pressed (outside of busy times). */
  enabled: boolean;
}

/** The rows of the problem list, each where its condition holds, in the list's order. */
export function problemRows(r: MeshReport): ProblemRow[] {
  const rows: ProblemRow[] = [];
  if (r.watertightClass === 'non-watertight') {
    const row: ProblemRow = { kind: 'holes', counts: [r.holes.length], operation: 'fillHoles', enabled: true };
    if (r.holes.length > 0) row.perimeter = r.holes[0].perimeter;
    rows.push(row);
  }
  if (!r.isOrientable) rows.push({ kind: 'winding', counts: [], operation: 'fixWinding', enabled: true });
  if (r.tJunctionCount > 0) rows.push({ kind: 'seams', counts: [r.tJunctionCount], operation: 'weldSeams', enabled: true });
  if (r.nonManifoldEdgeCount > 0 || r.nonManifoldVertexCount > 0)
    rows.push({ kind: 'nonManifold', counts: [r.nonManifoldEdgeCount, r.nonManifoldVertexCount], operation: 'fixNonManifold', enabled: r.nonManifoldEdgeCount > 0 });
  if (r.duplicateTriangleCount > 0) rows.push({ kind: 'duplicates', counts: [r.duplicateTriangleCount], operation: 'removeDuplicates', enabled: true });
  if (r.degenerateTriangleCount > 0) rows.push({ kind: 'degenerate', counts: [r.degenerateTriangleCount], operation: 'removeDegenerate', enabled: true });
  if (r.selfIntersectionCount > 0) rows.push({ kind: 'selfIntersections', counts: [r.selfIntersectionCount], enabled: false });
  return rows;
}

// ---------------------------------------------------------------- statistics

export interface MeshStatistics {
  classification: 'manifold-watertight' | 'watertight' | 'non-watertight';
  triangles: number;
  /** The given mesh's count when the working mesh has another. */
  wasTriangles: number | null;
  vertices: number;
  components: number;
  /** "12.3 mm³" */
  volume: string;
  /** "12.3 mm²" */
  surface: string;
  /** Extents along x, y and z in millimetres. */
  size: [number, number, number];
}

function oneDecimal(v: number): string {
  return Number.isFinite(v) ? v.toFixed(1) : '—';
}

export function meshStatistics(r: MeshReport, givenTriangles: number): MeshStatistics {
  const box = r.aabb;
  const size: [number, number, number] = box.isEmpty
    ? [0, 0, 0]
    : [box.higher.x - box.lower.x, box.higher.y - box.lower.y, box.higher.z - box.lower.z];
  return {
    classification: r.watertightClass,
    triangles: r.triangleCount,
    wasTriangles: r.triangleCount !== givenTriangles ? givenTriangles : null,
    vertices: r.positionCount,
    components: r.componentCount,
    volume: oneDecimal(r.volume) + ' mm³',
    surface: oneDecimal(r.surfaceArea) + ' mm²',
    size,
  };
}

// ---------------------------------------------------------------- transforms

/** A factor is usable when it is a positive number; a missing per-axis factor counts as 1. */
function positive(v: number | null | undefined): boolean {
  return typeof v === 'number' && Number.isFinite(v) && v > 0;
}

/** The uniform scale, or null when the factor is missing or not positive. */
export function uniformScale(factor: number | null | undefined): Matrix4 | null {
  return positive(factor) ? matrix4Scaling(factor!) : null;
}

/** The per-axis scale (missing factors are 1), or null when one is not positive. */
export function perAxisScale(factors: readonly (number | null | undefined)[]): Matrix4 | null {
  const [x, y, z] = [0, 1, 2].map((i) => (factors[i] === null || factors[i] === undefined ? 1 : factors[i]!));
  if (![x, y, z].every(positive)) return null;
  return matrix4Scaling({ x, y, z });
}

/** The turns about x, then y, then z (radians; zero ones left out), each about the box's centre; null when all are zero. */
export function rotationAboutCentre(angles: readonly number[], box: Box3): Matrix4 | null {
  const [ax, ay, az] = [0, 1, 2].map((i) => (Number.isFinite(angles[i]) ? angles[i] : 0));
  if (ax === 0 && ay === 0 && az === 0) return null;
  const c = box.isEmpty ? { x: 0, y: 0, z: 0 } : { x: (box.lower.x + box.higher.x) / 2, y: (box.lower.y + box.higher.y) / 2, z: (box.lower.z + box.higher.z) / 2 };
  let m = matrix4Identity();
  if (ax !== 0) m = matrix4Multiply(matrix4RotationX(ax), m);
  if (ay !== 0) m = matrix4Multiply(matrix4RotationY(ay), m);
  if (az !== 0) m = matrix4Multiply(matrix4RotationZ(az), m);
  return matrix4Multiply(matrix4Translation(c.x, c.y, c.z), matrix4Multiply(m, matrix4Translation(-c.x, -c.y, -c.z)));
}

/** The lossy method's limits: only the positive ones are passed; null when neither is. */
export function lossyLimits(target: number | null | undefined, maxError: number | null | undefined): { target?: number; maxerr?: number } | null {
  const out: { target?: number; maxerr?: number } = {};
  if (positive(target)) out.target = Math.round(target!);
  if (positive(maxError)) out.maxerr = maxError!;
  return out.target === undefined && out.maxerr === undefined ? null : out;
}

/** The connected parts of a mesh, largest first; the mesh itself when none is found. */
export function meshParts(mesh: TriMesh): TriMesh[] {
  const parts = new MeshRepair(editableFrom(mesh)).splitIntoComponents().filter((p) => p.triangles.length > 0);
  return parts.length ? parts : [mesh];
}

// ---------------------------------------------------------------- the session

/** What the session needs of the mesh-operation service. */
export interface MeshImportService {
  classify(mesh: TriMesh, findSelfIntersections: boolean): Promise<MeshReport>;
  structureOp(mesh: TriMesh, operation: string, options: { target?: number; maxerr?: number }): Promise<TriMesh | null>;
  /** Stops the running classification and operation (they then fail). */
  stop(): void;
}

/** The messages a session asks its dialog to show. */
export type SessionToast =
  | { kind: 'done'; operation: RepairOperation }
  | { kind: 'noImprovement' }
  | { kind: 'cancelled' }
  | { kind: 'failed'; error: string }
  | { kind: 'positiveScale' }
  | { kind: 'needLimit' };

export interface SessionView {
  /** The mesh to preview (the working mesh at each analysis). */
  showMesh(mesh: TriMesh): void;
  /** The service classifies: the classification reads "Analyzing…". */
  analyzing(): void;
  /** The newest analysis of the working mesh. */
  showReport(report: MeshReport): void;
  /** The analysis was refused or stopped at a limit: the message stands in for its report. */
  analysisFailed?(error: string): void;
  busyChanged(busy: boolean): void;
  toast(t: SessionToast): void;
}

export interface SessionOptions {
  service?: MeshImportService | null;
  findSelfIntersections?: boolean;
  /** Where a failed background analysis is reported. */
  reportError?: (context: string, error: unknown) => void;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class MeshImportSession {
  /** The mesh as it was given; never changed. */
  readonly given: TriMesh;
  working: TriMesh;
  report: MeshReport | null = null;
  /** The mesh the report is of. */
  private reportMesh: TriMesh | null = null;
  separate = false;
  busy = false;
  cancelled = false;
  private generation = 0;
  private readonly service: MeshImportService | null;
  private readonly selfIntersections: boolean;

  constructor(
    mesh: TriMesh,
    private readonly view: SessionView,
    private readonly options: SessionOptions = {},
  ) {
    this.given = mesh;
    this.working = mesh.clone();
    this.service = options.service ?? null;
    this.selfIntersections = options.findSelfIntersections !== false;
  }

  /** The current generation: analyses of an older one are not shown. */
  get currentGeneration(): number {
    return this.generation;
  }

  /**
   * The service's analysis, or its refusal: a mesh the service refused or
   * stopped at a limit would only stall this thread in the same way.
   */
  private async classify(mesh: TriMesh): Promise<MeshReport> {
    if (!this.service) return classifyLocally(mesh, this.selfIntersections);
    this.view.analyzing();
    try {
      return await this.service.classify(mesh, this.selfIntersections);
    } catch (e) {
      // A classification stopped by Cancel is no failure of the service.
      if (!this.cancelled) this.options.reportError?.('mesh analysis', e);
      throw e;
    }
  }

  /**
   * Analyses the working mesh; answers its report, or null when a newer
   * analysis took over or the analysis failed (its message is shown instead).
   */
  async analyze(): Promise<MeshReport | null> {
    const generation = ++this.generation;
    const mesh = this.working;
    this.view.showMesh(mesh);
    let report: MeshReport;
    try {
      report = await this.classify(mesh);
    } catch (e) {
      if (generation !== this.generation) return null;
      this.report = null;
      this.reportMesh = null;
      if (this.view.analysisFailed) this.view.analysisFailed(message(e));
      else this.view.toast({ kind: 'failed', error: message(e) });
      return null;
    }
    if (generation !== this.generation) return null;
    this.show(report, mesh);
    return report;
  }

  private show(report: MeshReport, mesh: TriMesh): void {
    this.report = report;
    this.reportMesh = mesh;
    if (report.componentCount <= 1) this.separate = false;
    this.view.showReport(report);
  }

  private setBusy(flag: boolean): void {
    this.busy = flag;
    this.view.busyChanged(flag);
  }

  /**
   * Runs one repair or simplification on the working mesh (ignored while busy). A repair that
   * makes the mesh worse is discarded; a failure or Cancel keeps the mesh from before.
   */
  async run(operation: MeshOperation, limits: { target?: number; maxerr?: number } = {}): Promise<void> {
    if (this.busy) return;
    const before = this.working;
    // Only an analysis of this very mesh says whether a repair made it worse.
    const known = this.reportMesh === before ? this.report : null;
    this.cancelled = false;
    this.setBusy(true);
    try {
      const result = this.service ? await this.service.structureOp(before, operation, limits) : structureLocally(before, operation, limits);
      if (this.cancelled) throw new Error('cancelled');
      if (!result) {
        await this.analyze();
        return;
      }
      const generation = ++this.generation;
      const report = await this.classify(result);
      if (this.cancelled) throw new Error('cancelled');
      if (generation !== this.generation) return;
      if (isRepair(operation) && known && repairMadeWorse(known, report)) {
        this.view.toast({ kind: 'noImprovement' });
        await this.analyze();
        return;
      }
      this.working = result;
      this.generation++;
      this.view.showMesh(result);
      this.show(report, result);
      if (isRepair(operation)) this.view.toast({ kind: 'done', operation });
    } catch (e) {
      this.working = before;
      const cancelled = this.cancelled;
      this.cancelled = false;
      await this.analyze();
      this.view.toast(cancelled ? { kind: 'cancelled' } : { kind: 'failed', error: message(e) });
    } finally {
      this.setBusy(false);
    }
  }

  /** Simplification by the chosen method; the lossy one needs a target count or a maximum error. */
  async simplify(method: SimplifyMethod, target?: number | null, maxError?: number | null): Promise<void> {
    if (method !== 'lossy') return this.run(SIMPLIFY_OPERATIONS[method]);
    const limits = lossyLimits(target, maxError);
    if (!limits) {
      this.view.toast({ kind: 'needLimit' });
      return;
    }
    return this.run('simplifyLossy', limits);
  }

  /** Stops the running operation: its answer is dropped and the mesh from before kept. */
  cancel(): void {
    if (!this.busy) return;
    this.cancelled = true;
    this.generation++;
    this.service?.stop();
  }

  /** Applies a transform to the working mesh at once and analyses it; null (a refused input) says so. */
  transform(matrix: Matrix4 | null): boolean {
    if (this.busy) return false;
    if (!matrix) {
      this.view.toast({ kind: 'positiveScale' });
      return false;
    }
    this.working = this.working.transformed(matrix);
    void this.analyze();
    return true;
  }

  /** Turns the working mesh about the centre of its box; nothing happens when every angle is 0. */
  rotate(angles: readonly number[]): boolean {
    if (this.busy) return false;
    const m = rotationAboutCentre(angles, this.working.bounds());
    if (!m) return false;
    this.working = this.working.transformed(m);
    void this.analyze();
    return true;
  }

  /** "Discard all changes": a fresh copy of the given mesh. */
  reset(): void {
    if (this.busy) return;
    this.working = this.given.clone();
    void this.analyze();
  }

  /** The answer of OK: the working mesh, or its connected parts when separating. */
  result(): TriMesh[] {
    return this.separate ? meshParts(this.working) : [this.working];
  }
}

/** The session's service over the application's mesh-operation service. */
export function meshImportService(service: Pick<MeshOpService, 'classify' | 'structureOp' | 'closeClassifier'>): MeshImportService {
  return {
    classify: (mesh, selfIntersections) => service.classify(mesh, selfIntersections),
    structureOp: (mesh, operation, options) => service.structureOp(mesh, operation, options),
    stop: () => service.closeClassifier(),
  };
}
