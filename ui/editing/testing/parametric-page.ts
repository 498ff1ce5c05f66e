// Helpers for the Chromium tests of the parametric and mesh editors on the
// editor page: a box solid added to the mounted plan and what it holds now.
// Every helper answers plain data.

import { renumberElements } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { SolidPrimitive } from '../../elements/solid-primitive';
import { pageEditor } from '../../editor/testing/editor-page';
import { keyValue } from '../parametric-grips';
import { parametricElementDialog } from '../parametric-element-dialog';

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
