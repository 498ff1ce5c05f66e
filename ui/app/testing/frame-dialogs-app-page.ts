// The laying page's App with the commands of the frame's own dialogs run as the menus run them.

import { PlacedElement } from '../../document/element';
import { documentServices, elementTypes } from '../../document/element';
import { installElements } from '../../elements/install';
import { Polygon } from '../../track/segments';
import { planDisplayOverrides } from '../frame-dialog-commands';
import { menuContext } from '../frame-menus';
import { composeMenus } from '../menus';
import type { MenuEntry } from '../../toolkit/menu';
import { keyboardOf } from '../tools';
import { mountFrame, mountedApp } from './laying-page';

export async function mountApp(): Promise<void> {
  // the drawing and solid element types, as the program's start registers them
  installElements(elementTypes, documentServices());
  await mountFrame();
}

/** Runs a command through the window's keyboard manager; answers whether something handled it. */
export function runCommand(id: string): boolean {
  return keyboardOf(mountedApp()).runCommand(id);
}

/** The plan's top-level elements as type and id. */
export function planElements(): string[] {
  return mountedApp()
    .doc.model.elements.filter((e) => e instanceof PlacedElement)
    .map((e) => e.type + ':' + e.id);
}

/** The plan's display overrides now, the fields that are set. */
export function overrides(): Record<string, unknown> {
  return JSON.parse(JSON.stringify(planDisplayOverrides(mountedApp()))) as Record<string, unknown>;
}

/** What a plan polygon is: its flags, height, colours and corners. */
export function polygonOf(id: string): Record<string, unknown> | null {
  const e = mountedApp().doc.model.findElement(id);
  if (!(e instanceof Polygon)) return null;
  return {
    closed: e.closed,
    filled: e.filled,
    table: e.table,
    height: e.height,
    solid: e.isSolid(),
    color: e.color?.toHex() ?? null,
    fillColor: e.fillColor?.toHex() ?? null,
    points: e.points.map((p) => [p.x, p.y]),
  };
}

/** The app's stroke and fill colours for new drawings. */
export function drawingColours(): { stroke: string; fill: string } {
  const app = mountedApp();
  return { stroke: app.strokeColor.toHex(), fill: app.fillColor.toHex() };
}

/** Whether the editor drags new elements; drops them where they are. */
export function dropDrag(): boolean {
  const editor = mountedApp().editor;
  if (!editor.drag) return false;
  editor.endDrag();
  return true;
}

export function undo(): boolean {
  return mountedApp().editor.undo();
}

/** The entries of the window's Insert menu as id and title, as the menu bar is built now. */
function insertMenuEntries(): MenuEntry[] {
  return composeMenus(menuContext(mountedApp())).find((e) => e.id === 'insert')?.children ?? [];
}

export function insertMenu(): { id: string; title: string }[] {
  return insertMenuEntries().map((e) => ({ id: e.id, title: e.title }));
}

/** Chooses an entry of the Insert menu as the menu bar does; answers whether it had an action. */
export function chooseInsertEntry(id: string): boolean {
  const action = insertMenuEntries().find((e) => e.id === id)?.action;
  if (!action) return false;
  action(id);
  return true;
}
