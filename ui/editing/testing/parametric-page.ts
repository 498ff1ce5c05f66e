// Helpers for the Chromium tests of the parametric and mesh editors on the
// editor page: a box solid or a mesh added to the mounted plan and what it
// holds now, a union of two cubes, where the multipart editor's ortho views
// show their handles, and the parametric element dialog on a new box.
// Every helper answers plain data.

import { renumberElements } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { Path } from '../../elements/path';
import { SolidPrimitive } from '../../elements/solid-primitive';
import { newSolidMesh, TriangleMesh } from '../../elements/triangle-mesh';
import { combineElements } from '../../elements/csg-node';
import { createMaterial, defaultMaterial } from '../../mesh/material';
import { buildBox } from '../../structures/solids';
import { MultipartMode } from '../../tools/multipart/multipart-mode';
import type { OrthoAxis } from '../ortho-views';
import { Color } from '../../geometry/color';
import { TriMesh } from '../../mesh/trimesh';
import { pageEditor } from '../../editor/testing/editor-page';
import { keyValue } from '../parametric-grips';
import { parametricElementDialog } from '../../tools/parametric/parametric-element-dialog';

/** Adds a box of the given sizes with its corner at (x, y); answers its id. */
export function addBox(x: number, y: number, sizeX: number, sizeY: number): string {
  const editor = pageEditor();
  const solid = new SolidPrimitive();
  solid.context = editor.model.context;
  solid.setKind('box');
  solid.parameters.setFloatParameter('sizeX', sizeX);
  solid.parameters.setFloatParameter('sizeY', sizeY);
  solid.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [solid]);
  editor.model.addElements([solid]);
  return solid.id;
}

export interface SolidInfo {
  kind: string;
  sizeX: number;
  sizeY: number;
  planScale: number;
}

export function solidInfo(id: string): SolidInfo {
  const e = pageEditor().model.findElement(id) as SolidPrimitive;
  return { kind: e.kind, sizeX: keyValue(e, 'sizeX'), sizeY: keyValue(e, 'sizeY'), planScale: e.context?.planScale ?? 1 };
}

let dialogAnswer: Promise<SolidInfo | null> | null = null;

/** Opens the parametric element dialog on a new box of the given sizes (not in the plan). */
export function openBoxDialog(sizeX: number, sizeY: number, viewMode: '2d' | '3d_kolmo' = '3d_kolmo'): void {
  const solid = new SolidPrimitive();
  solid.context = pageEditor().model.context;
  solid.setKind('box');
  solid.parameters.setFloatParameter('sizeX', sizeX);
  solid.parameters.setFloatParameter('sizeY', sizeY);
  dialogAnswer = parametricElementDialog(solid, null, 'Box', { viewMode }).then((e) =>
    e instanceof SolidPrimitive ? { kind: e.kind, sizeX: keyValue(e, 'sizeX'), sizeY: keyValue(e, 'sizeY'), planScale: e.context?.planScale ?? 1 } : null,
  );
}

/** What the open dialog answered once it closed. */
export async function boxDialogAnswer(): Promise<SolidInfo | null> {
  return dialogAnswer;
}

/** Adds a flat two-triangle square mesh of the given side at (x, y) whose first vertex is blue and the rest red; answers its id. */
export function addMesh(x: number, y: number, side: number): string {
  const editor = pageEditor();
  const mesh = new TriMesh();
  const blue = mesh.materials.intern(createMaterial(new Color(0, 0, 1, 1)));
  const red = mesh.materials.intern(createMaterial(new Color(1, 0, 0, 1)));
  mesh.addVertex(new Vec3(0, 0, 0), blue);
  mesh.addVertex(new Vec3(side, 0, 0), red);
  mesh.addVertex(new Vec3(side, side, 0), red);
  mesh.addVertex(new Vec3(0, side, 0), red);
  mesh.addTriangle(0, 1, 2);
  mesh.addTriangle(0, 2, 3);
  const e = new TriangleMesh();
  e.context = editor.model.context;
  e.mesh = mesh;
  e.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [e]);
  editor.model.addElements([e]);
  return e.id;
}

/** Whether the mesh holds one material, and the colours of its materials. */
export function meshInfo(id: string): { single: boolean; colors: [number, number, number][] } {
  const e = pageEditor().model.findElement(id) as TriangleMesh;
  return { single: e.mesh.isSingleMaterial(), colors: e.mesh.materials.materials.map((m) => [m.color.r, m.color.g, m.color.b]) };
}

/** Turns the mounted editor's developer mode on (as the setting "devel" does in the program). */
export function enableDeveloperMode(): void {
  const editor = pageEditor();
  const base = editor.snapSettings;
  // The editor reads the setting through this one function, fixed when it was made.
  (editor as { snapSettings: typeof base }).snapSettings = ((key: Parameters<typeof base>[0]) => (key === 'devel' ? true : base(key))) as typeof base;
}

/** Two 40 mm mesh cubes 80 mm apart at (x, y), joined in a union; answers the union's id and the parts' ids. */
export function addCubeUnion(x: number, y: number): { id: string; parts: string[] } {
  const editor = pageEditor();
  const cubes = [0, 1].map((i) => {
    const e = newSolidMesh(buildBox(40, 40, 40, defaultMaterial()));
    e.pose = new Pose(new Vec3(x + 80 * i, y, 0));
    return e;
  });
  renumberElements(editor.model, cubes);
  editor.model.addElements(cubes);
  const node = combineElements(editor.model, cubes.map((c) => editor.model.findElement(c.id) as TriangleMesh), 'union');
  if (!node) throw new Error('no union');
  return { id: node.id, parts: cubes.map((c) => c.id) };
}

/** Where the page shows the last handle of an ortho view of the multipart editor (its part's centre), in CSS pixels. */
export function orthoHandlePoint(axis: OrthoAxis): { x: number; y: number } | null {
  const mode = pageEditor().mode;
  const view = mode instanceof MultipartMode ? mode.ortho?.views.get(axis) : undefined;
  const h = view?.handles[view.handles.length - 1];
  if (!view || !h) return null;
  const p = view.toCanvas(h.position);
  const r = view.canvas.getBoundingClientRect();
  return { x: r.left + p.x / view.pixelRatio, y: r.top + p.y / view.pixelRatio };
}

/** The plan position of an element as it is stored now. */
export function elementPosition(id: string): [number, number, number] {
  const e = pageEditor().model.findElement(id) as TriangleMesh;
  const p = e.pose.position;
  return [p.x, p.y, p.z];
}

/** Adds a rounded-rectangle path of the given box with its lower middle at (x, y); answers its id. */
export function addRectPath(x: number, y: number, width: number, height: number): string {
  const editor = pageEditor();
  const path = new Path();
  path.context = editor.model.context;
  path.setVariant('rect');
  path.setShapeBox(new Vec2(-width / 2, 0), new Vec2(width / 2, height));
  path.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [path]);
  editor.model.addElements([path]);
  return path.id;
}

/** The family box of a path and the width of its outline. */
export function rectPathInfo(id: string): { family: string | null; width: number; height: number; outlineWidth: number } {
  const e = pageEditor().model.findElement(id) as Path;
  const box = e.shapeBox();
  const b = e.path.bounds();
  return { family: e.family()?.id ?? null, width: box.width, height: box.height, outlineWidth: b.higher.x - b.lower.x };
}

/** The ids of an element's children, in order. */
export function childIds(id: string): string[] {
  return (pageEditor().model.findElement(id)?.getChildren() ?? []).map((c) => c.id);
}

/** An element's label as stored now. */
export function elementLabel(id: string): string {
  return (pageEditor().model.findElement(id) as TriangleMesh).label;
}

/** How many triangles a mesh element holds now. */
export function triangleCount(id: string): number {
  return (pageEditor().model.findElement(id) as TriangleMesh).mesh.triangles.length;
}
