// A page with the plan editor on a plan of its own for the browser tests of
// groups, references and CSG nodes: cubes to group and ungroup, a reference
// of a group, and a box with a cylinder cut out of it through the
// mesh-operation service. Every helper answers plain data.

import { createPlanDocument } from '../../app/documents';
import { classifyMesh } from '../../csg/analysis';
import { editableFrom } from '../../csg/editable-mesh';
import { MeshOpService } from '../../csg/mesh-op-service';
import { setSolidRunFinishedHook } from '../../csg/solid-node';
import { documentMeshOperations, solidSlotFactory } from '../../csg/solid-slots';
import { PlacedElement, elementTypes, worldPose } from '../../document/element';
import { groupElements, reposeElements, ungroupElements } from '../../document/model';
import { solidEvaluationScheduler } from '../../document/parametric';
import type { PlanDocument } from '../../document/plan-document';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { defaultMaterial } from '../../mesh/material';
import { buildBox } from '../../structures/solids';
import { EditorCanvas } from '../../editor/editor-canvas';
import { Editor, type ViewModeName } from '../../editor/editor';
import { CsgNode, combineElements } from '../csg-node';
import { Group } from '../group';
import { installSolids } from '../install-solids';
import { newRefTo } from '../ref';
import { SolidPrimitive } from '../solid-primitive';
import { newSolidMesh } from '../triangle-mesh';

let doc: PlanDocument | null = null;
let editor: Editor | null = null;
let canvas: EditorCanvas | null = null;
let host: HTMLDivElement | null = null;
let service: MeshOpService | null = null;
const errors: string[] = [];

function need(): { editor: Editor; canvas: EditorCanvas; doc: PlanDocument } {
  if (!editor || !canvas || !doc) throw new Error('no editor on the page');
  return { editor, canvas, doc };
}
function placed(id: string): PlacedElement {
  const e = need().doc.model.findElement(id);
  if (!(e instanceof PlacedElement)) throw new Error('no element ' + id);
  return e;
}

/** Opens an empty plan at 1:87 in a fresh editor, its solids through a mesh-operation service. */
export async function mountSolidsPage(options: { width?: number; height?: number } = {}): Promise<string> {
  tearDown();
  errors.length = 0;
  service = new MeshOpService({ clientCount: 2, reportError: (context, e) => errors.push(context + ': ' + String(e)) });
  const meshes = service;
  doc = createPlanDocument({
    planScale: 87,
    services: { solidSlots: solidSlotFactory(() => meshes), meshOperations: documentMeshOperations(meshes) },
  });
  installSolids(elementTypes, doc.context.data);
  host = document.createElement('div');
  host.style.cssText = `position:absolute;left:20px;top:30px;width:${options.width ?? 800}px;height:${options.height ?? 500}px`;
  document.body.appendChild(host);
  const ed = new Editor(doc.model, { layers: doc.layerTable });
  editor = ed;
  canvas = EditorCanvas.attach(ed, host);
  doc.context.data.solidUpdated = () => ed.refreshScene();
  setSolidRunFinishedHook(() => solidEvaluationScheduler.resume());
  await canvas.whenReady();
  return canvas.viewer.renderer().name();
}

export function tearDown(): void {
  editor?.destroy();
  host?.remove();
  service?.terminate();
  setSolidRunFinishedHook(null);
  solidEvaluationScheduler.clear();
  editor = null;
  canvas = null;
  doc = null;
  host = null;
  service = null;
}

/** Adds cubes of the given edge (plan millimetres) at the given corners; answers their ids. */
export function addCubes(corners: [number, number][], edge = 20): string[] {
  const { doc: d, editor: e } = need();
  const cubes = corners.map(([x, y]) => {
    const c = newSolidMesh(buildBox(edge, edge, edge, defaultMaterial()));
    c.pose = new Pose(new Vec3(x, y, 0));
    return c;
  });
  d.model.addElements(cubes);
  e.refreshScene();
  return d.model.elements.slice(-cubes.length).map((c) => c.id);
}

/** Groups the elements into a new group (one change); answers its id. */
export function group(ids: string[]): string {
  const { doc: d, editor: e } = need();
  const g = groupElements(d.model, ids.map(placed));
  if (!g) throw new Error('cannot group ' + ids.join(', '));
  e.selectElements([g as PlacedElement], true);
  e.refreshScene();
  return g.id;
}

/** Dissolves a group (one change); answers the ids of its members. */
export function ungroup(id: string): string[] {
  const { doc: d, editor: e } = need();
  const out = ungroupElements(d.model, [placed(id)]);
  e.selectElements(out, true);
  e.refreshScene();
  return out.map((x) => x.id);
}

/** A reference to the element, moved by (dx, dy); answers its id. */
export function makeRef(id: string, dx: number, dy: number): string {
  const { doc: d, editor: e } = need();
  const r = newRefTo(placed(id));
  if (!r) throw new Error('no reference to ' + id);
  r.pose = new Pose(r.pose.position.add(new Vec3(dx, dy, 0)), r.pose.dir, r.pose.up);
  d.model.addElements([r]);
  e.refreshScene();
  return d.model.elements.at(-1)!.id;
}

/** Moves an element by (dx, dy) in its parent's frame, recorded as one change. */
export function moveBy(id: string, dx: number, dy: number): void {
  const { doc: d, editor: e } = need();
  const moved = placed(id).clone();
  const p = moved.pose;
  moved.pose = new Pose(p.position.add(new Vec3(dx, dy, 0)), p.dir, p.up);
  reposeElements(d.model, [moved]);
  e.refreshScene();
}

export interface ElementInfo {
  id: string;
  type: string;
  parent: string | null;
  position: [number, number, number];
  /** The bounds of what is shown, in plan coordinates. */
  bounds: [number, number, number, number, number, number] | null;
}

export function info(id: string): ElementInfo {
  const e = placed(id);
  const w = worldPose(e).position;
  const b = e.boundingBox();
  return {
    id,
    type: e.type,
    parent: e.parent?.id ?? null,
    position: [w.x, w.y, w.z],
    bounds: b && !b.isEmpty ? [b.lower.x, b.lower.y, b.lower.z, b.higher.x, b.higher.y, b.higher.z] : null,
  };
}

export function topLevel(): string[] {
  return need().doc.model.elements.map((e) => e.id);
}

export interface PageState {
  selection: string[];
  historyIndex: number;
  errors: string[];
  drawCount: number;
}

export function state(): PageState {
  const { editor: e, canvas: c, doc: d } = need();
  return { selection: [...e.selectedIds()], historyIndex: d.model.current, errors: [...errors], drawCount: c.viewer.drawCount };
}

export function undo(): boolean {
  return need().editor.undo();
}

/**
 * A box of 1000 prototype millimetres and a cylinder of radius 200 and
 * height 1500 through it (16 segments), combined by subtraction; answers
 * the node's id.
 */
export function subtractCylinderFromBox(x: number, y: number): string {
  const { doc: d, editor: e } = need();
  const box = new SolidPrimitive();
  box.setKind('box');
  box.pose = new Pose(new Vec3(x, y, 0));
  const cylinder = new SolidPrimitive();
  cylinder.setKind('cylinder');
  cylinder.parameters.setFloatParameter('radius', 200);
  cylinder.parameters.setFloatParameter('sizeZ', 1500);
  cylinder.pose = new Pose(new Vec3(x + 500 / 87, y + 500 / 87, -250 / 87));
  d.model.addElements([box, cylinder]);
  const [b, c] = d.model.elements.slice(-2) as PlacedElement[];
  const node = combineElements(d.model, [b, c], 'subtract');
  if (!node) throw new Error('no CSG node');
  e.refreshScene();
  return node.id;
}

export interface SolidInfo {
  final: boolean;
  renderMode: string;
  watertightClass: string;
  openEdges: number;
  volume: number;
  /** The volume of the 16-sided prism cut out of the cube, exactly. */
  expectedVolume: number;
  triangles: number;
}

/** Waits until the node's result is final (or the time is up) and answers what it is. */
export async function csgResult(id: string, timeoutMs = 20000): Promise<SolidInfo> {
  const node = placed(id);
  if (!(node instanceof CsgNode)) throw new Error(id + ' is no CSG node');
  const start = performance.now();
  node.solidMesh();
  while (!node.isFinal() && performance.now() - start < timeoutMs) {
    await new Promise((r) => setTimeout(r, 20));
    node.solidMesh();
  }
  need().editor.refreshScene();
  const mesh = node.solidMesh();
  const report = classifyMesh(editableFrom(mesh));
  const s = 87;
  const n = 16;
  const prism = (n / 2) * 200 * 200 * Math.sin((2 * Math.PI) / n) * 1000;
  return {
    final: node.isFinal(),
    renderMode: node.renderMode(),
    watertightClass: report.watertightClass,
    openEdges: report.boundaryEdgeCount,
    volume: report.volume,
    expectedVolume: (1000 ** 3 - prism) / s ** 3,
    triangles: mesh.triangles.length,
  };
}

export function setViewMode(mode: ViewModeName): Promise<void> {
  const { editor: e, canvas: c } = need();
  e.setViewMode(mode);
  return c.whenReady();
}

export function fit(): void {
  need().editor.fitView();
}

/** Draws a frame now; answers how many pixels are not the white background. */
export function drawnPixels(): number {
  const { canvas: c } = need();
  c.viewer.draw();
  const cv = c.pane.canvas;
  const r = c.viewer.renderer() as unknown as { gl?: WebGLRenderingContext };
  const w = cv.width;
  const h = cv.height;
  let px: Uint8Array | Uint8ClampedArray;
  if (r.gl) {
    px = new Uint8Array(4 * w * h);
    r.gl.readPixels(0, 0, w, h, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
  } else px = cv.getContext('2d')?.getImageData(0, 0, w, h).data ?? new Uint8Array(0);
  let drawn = 0;
  for (let o = 0; o + 3 < px.length; o += 4) if (!(px[o] > 245 && px[o + 1] > 245 && px[o + 2] > 245)) drawn++;
  return drawn;
}

/** The group's members. */
export function members(id: string): string[] {
  const g = placed(id);
  return g instanceof Group ? g.placedChildren().map((c) => c.id) : [];
}
