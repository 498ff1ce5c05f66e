import { describe, expect, it } from 'vitest';
import { snapshotState } from '../document/model';
import { drawingModel } from '../editor/testing/drawing-fixture';
import { VectorEditor } from '../editor/vector-editor';
import { TriangleMesh } from '../elements/triangle-mesh';
import { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { TriMesh } from '../mesh/trimesh';
import { MeshDiagnostics, NO_MESH, NO_TRIANGLE } from './mesh-diagnostics';
import { MeshMode } from '../tools/mesh/mesh-mode';

/** A mesh of single material from corner lists. */
function mesh(points: [number, number, number][], triangles: [number, number, number][]): TriMesh {
  const m = new TriMesh(true);
  for (const [x, y, z] of points) m.positions!.push(new Vec3(x, y, z));
  for (const [a, b, c] of triangles) m.triangles.push({ a, b, c });
  return m;
}

/** A closed tetrahedron, outward faces. */
const tetrahedron = () =>
  mesh(
    [
      [0, 0, 0],
      [10, 0, 0],
      [0, 10, 0],
      [0, 0, 10],
    ],
    [
      [0, 2, 1],
      [0, 1, 3],
      [1, 2, 3],
      [0, 3, 2],
    ],
  );
/** A 10 × 10 square of two triangles in z = 0. */
const square = () =>
  mesh(
    [
      [0, 0, 0],
      [10, 0, 0],
      [10, 10, 0],
      [0, 10, 0],
    ],
    [
      [0, 1, 2],
      [0, 2, 3],
    ],
  );
const down = (x: number, y: number) => new Ray3(new Vec3(x, y, 100), new Vec3(0, 0, -1));

describe('the mesh diagnostics', () => {
  it('tells a closed mesh from an open one and lists degenerate triangles', () => {
    expect(new MeshDiagnostics(tetrahedron()).analyze().status).toBe('Watertight; 0 open edges; 0 degenerate triangles; 4 triangles');
    expect(new MeshDiagnostics(square()).analyze().status).toBe('Not watertight; 4 open edges; 0 degenerate triangles; 2 triangles');
    // A sliver along the square's lower edge.
    const sliver = square();
    sliver.positions!.push(new Vec3(5, 0, 0));
    sliver.triangles.push({ a: 0, b: 4, c: 1 });
    const d = new MeshDiagnostics(sliver);
    const r = d.analyze();
    expect(r.status).toContain('1 degenerate triangles');
    expect(r.lines).toEqual(['degenerate triangle 2: (0, 0, 0) (5, 0, 0) (10, 0, 0)']);
    expect(d.removeDegenerate().status).toMatch(/^Removed [1-9]\d* degenerate triangles$/);
    expect(d.analyze().status).toContain('0 degenerate triangles');
  });

  it('finds the vertex that ends in the middle of another triangle\'s edge', () => {
    // One triangle over the edge (0,0)–(2,0); below it two triangles meeting at (1,0).
    const t = mesh(
      [
        [0, 0, 0],
        [2, 0, 0],
        [1, 1, 0],
        [1, -1, 0],
        [1, 0, 0],
      ],
      [
        [0, 1, 2],
        [0, 3, 4],
        [4, 3, 1],
      ],
    );
    const d = new MeshDiagnostics(t);
    const r = d.findTJunctions();
    expect(r.status).toBe('Found 1 T-junctions');
    expect(d.tJunctions).toEqual([new Vec3(1, 0, 0)]);
  });

  it('picks the triangle the ray meets first and works on it', () => {
    const d = new MeshDiagnostics(square());
    expect(d.splitTriangle().status).toBe(NO_TRIANGLE);
    expect(d.pick(down(8, 2)).status).toBe('Selected triangle 0 at (8, 2, 0)');
    expect(d.triangleAsCode().lines).toEqual(['[new Vec3(0, 0, 0), new Vec3(10, 0, 0), new Vec3(10, 10, 0)]']);
    expect(d.splitTriangle().status).toBe('Split triangle 0 into 2, 3, 4');
    expect(d.analyze().status).toBe('Not watertight; 4 open edges; 0 degenerate triangles; 4 triangles');
    expect(d.pick(down(20, 20)).status).toBe(NO_TRIANGLE);
    // The corner nearest the pick goes with its triangles: (10, 0) belongs to two of the four.
    d.pick(down(9.5, 0.2));
    expect(d.removeNearestPosition().status).toBe('Removed vertex 1 with 2 triangles');
    expect(d.mesh!.liveTriangleCount()).toBe(2);
  });

  it('collapses the picked triangle\'s nearest edge onto its nearer end, and the shortest edge step by step', () => {
    const d = new MeshDiagnostics(tetrahedron());
    // From above the slanted face (1, 2, 3) is met first, at (1, 4, 5): nearest its edge 2–3, nearer to 3.
    expect(d.pick(down(1, 4)).status).toBe('Selected triangle 2 at (1, 4, 5)');
    expect(d.nearest()).toEqual({ vertex: 3, edge: [3, 2] });
    expect(d.collapseNearestEdge().status).toBe('Collapsed edge 3-2');
    expect(d.mesh!.liveTriangleCount()).toBe(2);
    const step = new MeshDiagnostics(tetrahedron()).edgeCollapseStep();
    expect(step.status).toMatch(/^Collapsed edge \d+-\d+ of length 10$/);
  });

  it('rounds every position to the quantize grid', () => {
    const m = square();
    m.positions![2] = new Vec3(10.00004, 9.99996, 0.00001);
    const d = new MeshDiagnostics(m);
    expect(d.quantize(0.0001).status).toBe('Quantized to a grid of 0.0001');
    const p = d.result()!.positions![2]!;
    expect([p.x, p.y, p.z].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([10, 10, 0]);
    expect(d.quantize(0).status).toBe('The quantize grid must be a positive number');
  });

  it('answers that there is no mesh when the element has none', () => {
    const d = new MeshDiagnostics(new TriMesh(true));
    for (const r of [d.analyze(), d.pick(down(0, 0)), d.quantize(), d.edgeCollapseStep()]) expect(r.status).toBe(NO_MESH);
  });
});

describe('the diagnostics in the mesh editor', () => {
  function editing() {
    const model = drawingModel();
    const e = new TriangleMesh();
    e.id = '1';
    e.context = model.context;
    e.mesh = square();
    e.pose = new Pose(new Vec3(100, 0, 0));
    model.addElements([e]);
    snapshotState(model, true);
    const editor = new VectorEditor(model, { settingOverrides: { devel: true } });
    const ops: { t: string }[] = [];
    model.recorders.push((_op, json) => void ops.push(json() as { t: string }));
    const element = model.findElement('1') as TriangleMesh;
    editor.selectElements([element], true);
    const mode = new MeshMode(element);
    editor.activateMode(mode);
    return { model, editor, mode, ops };
  }

  it('picks in plan coordinates, changes nothing until applied, and records the applied mesh as one modify', () => {
    const { model, editor, mode, ops } = editing();
    // The element stands at x = 100: the press at (108, 2) meets its first triangle.
    expect(mode.pointerDown(null, null, [down(108, 2)], 0, [], false, false, { disableSnapping: false } as never)).toBe(true);
    expect(mode.lastResult.status).toBe('Selected triangle 0 at (8, 2, 0)');
    mode.diagnose((d) => d.splitTriangle());
    expect((model.findElement('1') as TriangleMesh).mesh.triangles.length).toBe(2);
    expect(ops).toEqual([]);
    mode.reloadFromElement();
    expect(mode.diagnostics.mesh!.liveTriangleCount()).toBe(2);
    mode.pointerDown(null, null, [down(108, 2)], 0, [], false, false, { disableSnapping: false } as never);
    mode.diagnose((d) => d.splitTriangle());
    expect(mode.applyToElement().status).toBe('Applied changes to element');
    expect(ops.map((o) => o.t)).toEqual(['modify']);
    expect((model.findElement('1') as TriangleMesh).mesh.triangles.length).toBe(4);
    editor.leaveMode();
    expect(ops.map((o) => o.t)).toEqual(['modify']);
    editor.undo();
    expect((model.findElement('1') as TriangleMesh).mesh.triangles.length).toBe(2);
  });

  it('passes a press beside the mesh on to the editor', () => {
    const { mode } = editing();
    expect(mode.pointerDown(null, null, [down(50, 50)], 0, [], false, false, { disableSnapping: false } as never)).toBe(false);
  });
});
