// The window's frame on a test page with the insert palette and the element
// editors as the start-up installs them, for the loft editor's Chromium
// test: the lofts of the plan, where the loft editor's ortho views show a
// handle, and where a plan point is on the page. Every helper answers plain data.

import { installPlanEditor } from '../../app/plan-editor';
import { installFrame } from '../../app/frame';
import { mountFrame, mountedApp } from '../../app/testing/laying-page';
import { toolbarOfWindow } from '../../app/tool-services';
import { elementTypes } from '../../document/element';
import { registerInsertTools } from '../../editor/palette';
import { ParamLoft } from '../../structures/loft';
import type { LoftStation } from '../../structures/loft-stations';
import { LoftEditorMode } from '../../tools/loft/loft-mode';
import type { OrthoAxis } from '../ortho-views';

export async function mountWindow(): Promise<void> {
  await mountFrame();
  // The palette offers the tools whose types are registered, as the start-up does before building the frame.
  registerInsertTools(elementTypes);
  installPlanEditor(mountedApp());
  installFrame(mountedApp(), { tools: toolbarOfWindow(mountedApp()) });
}

export interface LoftState {
  mode: string | null;
  lofts: { id: string; kind: string; stations: LoftStation[]; selected: number; editing: boolean }[];
  selection: string[];
  historyIndex: number;
}

export function loftState(): LoftState {
  const app = mountedApp();
  return {
    mode: app.editor.mode?.modeId ?? null,
    lofts: app
      .placedElements()
      .filter((e): e is ParamLoft => e instanceof ParamLoft)
      .map((e) => ({ id: e.id, kind: e.kind, stations: e.stations(), selected: e.selectedStation, editing: e.isEditing() })),
    selection: app.editor.selectedElements().map((e) => e.id),
    historyIndex: app.doc.model.current,
  };
}

/** Page coordinates of a plan point. */
export function pagePoint(x: number, y: number, z = 0): { x: number; y: number } {
  const c = mountedApp().canvas!;
  const s = c.cssPointOf({ x, y, z })!;
  const r = c.pane.canvas.getBoundingClientRect();
  return { x: r.left + s.x, y: r.top + s.y };
}

/** Page coordinates of the middle of a loft's plan outline. */
export function loftMiddle(id: string): { x: number; y: number } {
  const e = mountedApp().doc.model.findElement(id) as ParamLoft;
  const b = e.boundingBox()!;
  return pagePoint((b.lower.x + b.higher.x) / 2, (b.lower.y + b.higher.y) / 2, b.higher.z);
}

/** Where the page shows the handle of the loft editor's view nearest a point of the loft's frame as that view shows it. */
export function loftOrthoHandlePoint(axis: OrthoAxis, x: number, y: number): { x: number; y: number } | null {
  const mode = mountedApp().editor.mode;
  const view = mode instanceof LoftEditorMode ? mode.ortho?.views.get(axis) : undefined;
  if (!view || view.handles.length === 0) return null;
  const h = view.handles.reduce((a, b) => (Math.hypot(b.position.x - x, b.position.y - y) < Math.hypot(a.position.x - x, a.position.y - y) ? b : a));
  const p = view.toCanvas(h.position);
  const r = view.canvas.getBoundingClientRect();
  return { x: r.left + p.x / view.pixelRatio, y: r.top + p.y / view.pixelRatio };
}
