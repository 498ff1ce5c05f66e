// The window's frame on a test page with the drawing tools of the left toolbar, as the start-up
// installs them, and two filled boxes in the plan to measure between; the arcs of the plan and
// where the arc editor's handles are on the page.

import { PlacedElement } from '../../document/element';
import { DimensionLine } from '../../elements/dimension-line';
import { newRectanglePath, Path } from '../../elements/path';
import { Color } from '../../geometry/color';
import { Vec2 } from '../../geometry/vec2';
import { CSeg } from '../../track/segments';
import { CurveSegmentEditorMode, type ArcHandleKey } from '../../tools/arc/arc-tools';
import { installPlanEditor } from '../plan-editor';
import { installFrame } from '../frame';
import { toolbarOfWindow } from '../tool-services';
import { mountFrame, mountedApp } from './laying-page';

export async function mountWindow(): Promise<void> {
  await mountFrame();
  // The editor's commands (undo among them) and menus, then the frame, in the start-up's order.
  installPlanEditor(mountedApp());
  installFrame(mountedApp(), { tools: toolbarOfWindow(mountedApp()) });
}

/** Two filled boxes 200 wide, left and right of the origin, with the view fitted around them. */
export function addTwoBoxes(): void {
  const app = mountedApp();
  const boxes = [-300, 100].map((x, i) => {
    const p = newRectanglePath(new Color(0, 0, 0, 1), new Color(0.5, 0.7, 0.9, 1));
    p.id = 'box' + i;
    p.setShapeBox(new Vec2(x, -100), new Vec2(x + 200, 100));
    return p;
  });
  app.doc.model.addElements(boxes);
  app.editor.refreshScene();
  const bounds = boxes[0]!.boundingBox()!.clone().addBox(boxes[1]!.boundingBox()!);
  app.canvas!.fitBox(bounds, 40);
}

/** Page coordinates of a plan point. */
export function pagePoint(x: number, y: number, z = 0): { x: number; y: number } {
  const c = mountedApp().canvas!;
  const s = c.cssPointOf({ x, y, z })!;
  const r = c.pane.canvas.getBoundingClientRect();
  return { x: r.left + s.x, y: r.top + s.y };
}

/** Page coordinates of one of the arc editor's handles, or null without that editor. */
export function arcHandle(key: ArcHandleKey): { x: number; y: number } | null {
  const mode = mountedApp().editor.mode;
  const p = mode instanceof CurveSegmentEditorMode ? mode.handle(key)?.worldPosition() : null;
  return p ? pagePoint(p.x, p.y, p.z) : null;
}

export interface DrawnState {
  mode: string | null;
  rectangles: { id: string; family: string; width: number; height: number }[];
  dimensions: { id: string; linkedTo: string[] }[];
  arcs: { id: string; centre: { x: number; y: number }; radius: number; sweep: number; colour: string | null }[];
  selected: string[];
}

export function drawnState(): DrawnState {
  const app = mountedApp();
  const model = app.doc.model;
  const placed = app.placedElements();
  const linkedTo = (d: PlacedElement) =>
    ['a', 'b'].map((end) => d.links.get(end)?.other?.eid ?? '').filter((id) => id !== '');
  return {
    mode: app.editor.mode?.modeId ?? null,
    rectangles: placed
      .filter((e): e is Path => e instanceof Path && !e.id.startsWith('box'))
      .map((p) => ({ id: p.id, family: p.family()?.id ?? '', width: p.shapeBox().width, height: p.shapeBox().height })),
    dimensions: model.allElements().filter((e): e is DimensionLine => e instanceof DimensionLine).map((d) => ({ id: d.id, linkedTo: linkedTo(d) })),
    arcs: placed
      .filter((e): e is CSeg => e instanceof CSeg)
      .map((a) => ({ id: a.id, centre: { x: a.center().x, y: a.center().y }, radius: a.rad, sweep: (a.arc * 180) / Math.PI, colour: a.color?.toHex() ?? null })),
    selected: app.editor.selectedElements().map((e) => e.id),
  };
}

/** Selects the two boxes and closes the mode chooser the selection opens (it floats over the left column). */
export function selectBoxes(): void {
  const app = mountedApp();
  app.editor.selectElements(['box0', 'box1'].map((id) => app.doc.model.findElement(id) as PlacedElement), true);
  app.editor.modes.chooser?.close();
}

/** The left edges of the two boxes in the plan. */
export function boxLefts(): number[] {
  return ['box0', 'box1'].map((id) => Math.round((mountedApp().doc.model.findElement(id) as PlacedElement).boundingBox()!.lower.x * 1e6) / 1e6);
}
