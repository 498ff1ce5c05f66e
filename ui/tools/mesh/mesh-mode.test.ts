import { describe, expect, it } from 'vitest';
import { snapshotState } from '../../document/model';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import { VectorEditor } from '../../editor/vector-editor';
import { TriangleMesh } from '../../elements/triangle-mesh';
import { matrix4Translation } from '../../geometry/matrix';
import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { createMaterial } from '../../mesh/material';
import { TriMesh } from '../../mesh/trimesh';
import { installDrawingTools } from '../testing/install-tools';
import { applyProcessedMeshes, MeshMode } from './mesh-mode';

const RED = createMaterial(new Color(1, 0, 0, 1));
const BLUE = createMaterial(new Color(0, 0, 1, 1));

/** A triangle whose first vertex is blue and the others red, in vertex records. */
function twoMaterialTriangle(): TriMesh {
  const m = new TriMesh();
  const blue = m.materials.intern(BLUE);
  const red = m.materials.intern(RED);
  m.addVertex(new Vec3(0, 0, 0), blue);
  m.addVertex(new Vec3(10, 0, 0), red);
  m.addVertex(new Vec3(0, 10, 0), red);
  m.addTriangle(0, 1, 2);
  return m;
}

function plan(devel: boolean) {
  const model = drawingModel();
  const e = new TriangleMesh();
  e.id = '1';
  e.context = model.context;
  e.mesh = twoMaterialTriangle();
  e.solid = true;
  e.pose = new Pose(new Vec3(5, 6, 0));
  e.extraTransform = matrix4Translation(0, 0, 2);
  model.addElements([e]);
  snapshotState(model, true);
  const editor = new VectorEditor(model, { settingOverrides: { devel } });
  installDrawingTools(editor);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as TriangleMesh;
  return { model, editor, ops, element };
}

const kinds = (ops: { t: string; entries?: { t: string }[] }[]) => ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the mesh editor', () => {
  it('is offered for a triangle mesh in developer mode only', () => {
    expect(plan(false).editor.modes.editorsFor(plan(false).element).map((m) => m.modeId)).toEqual([]);
    const { editor, element } = plan(true);
    expect(editor.modes.editorsFor(element).map((m) => m.modeId)).toEqual(['mesh-editor']);
  });

  it('converts to geometry of the first vertex material and back to records, each one undoable step, never changing the mesh in place', () => {
    const { editor, model, ops, element } = plan(true);
    const original = element.mesh;
    editor.selectElements([element], true);
    editor.openElementEditor(element);
    const mode = editor.mode as MeshMode;
    mode.convertToGeometry();
    const live = () => model.findElement('1') as TriangleMesh;
    expect(live().mesh.isSingleMaterial()).toBe(true);
    expect(live().mesh.materials.materials.map((m) => m.color)).toEqual([BLUE.color]);
    expect(original.isSingleMaterial()).toBe(false);
    mode.convertToMaterial();
    expect(live().mesh.isSingleMaterial()).toBe(false);
    expect(live().mesh.vertices!.map((v) => live().mesh.materials.materials[v.material].color)).toEqual([BLUE.color, BLUE.color, BLUE.color]);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify'], ['modify']]);
    model.undo();
    expect(live().mesh.isSingleMaterial()).toBe(true);
    model.undo();
    expect(live().mesh.vertices!.map((v) => v.material)).toEqual(original.vertices!.map((v) => v.material));
    model.redo();
    expect(live().mesh.isSingleMaterial()).toBe(true);
  });

  it('puts the first processed mesh in place and adds the others beside it as one change', () => {
    const { model, ops, element } = plan(true);
    const parts = [new TriMesh(true), new TriMesh(true), new TriMesh(true)];
    const added = applyProcessedMeshes(model, element, parts) as TriangleMesh[];
    expect(kinds(ops)).toEqual([['modify', 'add']]);
    expect((model.findElement('1') as TriangleMesh).mesh).toBe(parts[0]);
    expect(added.map((e) => e.mesh)).toEqual([parts[1], parts[2]]);
    expect(new Set(added.map((e) => e.id)).size).toBe(2);
    for (const e of added) {
      expect(e.id).not.toBe('1');
      expect(e.solid).toBe(true);
      expect(e.pose.position).toEqual(element.pose.position);
      expect(e.extraTransform).toEqual(element.extraTransform);
      expect(e.extraTransform).not.toBe(element.extraTransform);
    }
    model.undo();
    expect(model.findElement(added[0].id)).toBeNull();
    expect((model.findElement('1') as TriangleMesh).mesh.isSingleMaterial()).toBe(false);
  });
});
