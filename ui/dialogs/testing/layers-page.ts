// Page script of the Layers window's browser test: a small layer table, the window on it with
// its changes counted, and the set-layer dialog over the same table.

import { Layer, LayerTable, type LayerDisplay } from '../../document/layers';
import { layersWindowRefresh, showLayersToolWindow } from '../layers-window';
import { setLayerDialog } from '../set-layer-dialog';

let table = new LayerTable();
let changes = 0;
const deleted: string[] = [];

/** A table of the given layers [id, name, visible, locked, display]. */
export function makeTable(layers: [string, string, boolean, boolean, LayerDisplay][]): void {
  table = new LayerTable();
  for (const [id, name, visible, locked, display] of layers) table.set(new Layer(id, name, visible, locked, display));
  changes = 0;
  deleted.length = 0;
}

const manualPages: string[] = [];

/**
 * Opens the window (or brings it forward); with `handOver` the deletion goes through a delete
 * callback, with `manual` the title bar has a manual icon that records the page it leads to.
 */
export function openWindow(handOver = false, manual = false): void {
  showLayersToolWindow(
    table,
    () => changes++,
    handOver
      ? (id) => {
          deleted.push(id);
          table.delete(id);
        }
      : undefined,
    manual
      ? {
          manualHeaderIcon: (page) => [
            { icon: 'M50 8 A42 42 0 1 1 49.9 8 Z', className: 'icon small clickable manual-link', tooltip: 'Open the manual', action: () => manualPages.push(page) },
          ],
        }
      : {},
  );
}

export function openedManualPages(): string[] {
  return [...manualPages];
}

export function layers(): [string, string, boolean, boolean, string][] {
  return table.list().map((l) => [l.id, l.name, l.visible, l.locked, l.display]);
}

export function changeCount(): number {
  return changes;
}

export function deletedIds(): string[] {
  return [...deleted];
}

export function windowOpen(): boolean {
  return layersWindowRefresh !== null;
}

let setLayerAnswer: { layer: string; button: string } | null = null;

/** Opens the set-layer dialog preset to the id; its answer comes from `setLayerResult`. */
export function openSetLayer(current: string): void {
  setLayerAnswer = null;
  void setLayerDialog(table, current).then((r) => (setLayerAnswer = r));
}

export function setLayerResult(): { layer: string; button: string } | null {
  return setLayerAnswer;
}
