// The page side of the CSG node benchmark: a CsgNode uniting twenty solids of
// about 2,000 triangles each in a plan in the editor, from the change that
// makes the node until its final solid is drawn, through the mesh-operation
// service of the document; beside it the same union sent to the service
// directly. Both services send the union to a mesh worker on the engine module
// (without a worker URL both run the interface layer's engine on the page's
// thread). The two take turns run by run.

import { createPlanDocument } from '../../ui/app/documents';
import { MeshOpService } from '../../ui/csg/mesh-op-service';
import { setSolidRunFinishedHook } from '../../ui/csg/solid-node';
import { documentMeshOperations, solidSlotFactory } from '../../ui/csg/solid-slots';
import { PlacedElement, elementTypes } from '../../ui/document/element';
import { solidEvaluationScheduler } from '../../ui/document/parametric';
import { EditorCanvas } from '../../ui/editor/editor-canvas';
import { Editor } from '../../ui/editor/editor';
import { CsgNode, combineElements } from '../../ui/elements/csg-node';
import { installElements } from '../../ui/elements/install';
import { newSolidMesh } from '../../ui/elements/triangle-mesh';
import type { TriMesh } from '../../ui/mesh/trimesh';
import { benchSolids } from '../csg/solids';

export interface Run {
  nodeMs: number;
  directMs: number;
  nodeTriangles: number;
  directTriangles: number;
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

async function throughNode(operands: TriMesh[], run: number, workerUrl?: string): Promise<{ ms: number; triangles: number }> {
  const service = new MeshOpService({ clientCount: 2, workerUrl });
  const doc = createPlanDocument({ planScale: 1, services: { solidSlots: solidSlotFactory(() => service), meshOperations: documentMeshOperations(service) } });
  installElements(elementTypes, doc.context.data);
  const host = document.createElement('div');
  host.style.cssText = 'position:absolute;left:0;top:0;width:800px;height:500px';
  document.body.appendChild(host);
  const editor = new Editor(doc.model, { layers: doc.layerTable });
  const canvas = EditorCanvas.attach(editor, host);
  await canvas.whenReady();
  let finished = false;
  doc.context.data.solidUpdated = () => editor.refreshScene();
  setSolidRunFinishedHook(() => {
    finished = true;
    solidEvaluationScheduler.resume();
  });
  try {
    // The operands are in the plan before the clock starts; the node is the change timed.
    doc.model.addElements(operands.map((m) => newSolidMesh(m.clone())));
    const placed = doc.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
    await service.submit('bench', ':warm' + run, 'union', [operands[0]!, operands[1]!]);
    const start = performance.now();
    const node = combineElements(doc.model, placed, 'union') as CsgNode;
    editor.refreshScene();
    node.solidMesh();
    while (!node.isFinal()) {
      await frame();
      if (finished) node.solidMesh();
    }
    editor.refreshScene();
    canvas.viewer.draw();
    const ms = performance.now() - start;
    return { ms, triangles: node.solidMesh().triangles.length };
  } finally {
    setSolidRunFinishedHook(null);
    solidEvaluationScheduler.clear();
    editor.destroy();
    host.remove();
    service.terminate();
  }
}

async function direct(operands: TriMesh[], run: number, workerUrl?: string): Promise<{ ms: number; triangles: number }> {
  const service = new MeshOpService({ clientCount: 2, workerUrl });
  try {
    await service.submit('bench', ':warm' + run, 'union', [operands[0]!, operands[1]!]);
    const start = performance.now();
    const mesh = await service.submit('bench', ':union' + run, 'union', operands);
    return { ms: performance.now() - start, triangles: mesh ? mesh.triangles.length : 0 };
  } finally {
    service.terminate();
  }
}

export async function csgNodeRuns(runs: number, count = 20, workerUrl?: string): Promise<Run[]> {
  const operands = benchSolids().slice(0, count);
  const out: Run[] = [];
  for (let i = 0; i < runs; i++) {
    const d = await direct(operands, i, workerUrl);
    const n = await throughNode(operands, i, workerUrl);
    out.push({ nodeMs: n.ms, directMs: d.ms, nodeTriangles: n.triangles, directTriangles: d.triangles });
  }
  return out;
}
