// Moving the selection to another layer: Edit › Set Layer…, the plan's context menu and the key
// of the command "set-layer" ask with the set-layer dialog, then the move is one recorded step.

import type { PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import { setLayerDialog } from '../dialogs/set-layer-dialog';
import type { App } from './app';

/** Puts the elements on the layer ("" for none) in one step; answers the elements that moved. */
export function moveToLayer(model: Model, elements: readonly PlacedElement[], layer: string): PlacedElement[] {
  const moving = elements.filter((e) => (e.layer ?? '') !== layer);
  if (moving.length) model.setAttribute(moving, 'layer', layer);
  return moving;
}

/** The dialog over the selection, preset to the first element's layer. */
export async function setLayerOfSelection(app: App): Promise<void> {
  const editor = app.editor;
  const selection = editor.selectedElements();
  if (!selection.length) return;
  const { layer, button } = await setLayerDialog(app.doc.layerTable, selection[0].layer ?? '');
  if (button !== 'OK') return;
  const live = selection.map((e) => editor.model.findElement(e.id)).filter((e): e is PlacedElement => !!e && 'layer' in e);
  if (moveToLayer(editor.model, live, layer).length) {
    editor.refreshScene();
    editor.requestRedraw();
  }
}
