// "Set Layer": the layer the chosen elements go to, picked with the layer picker from the plan's
// layers (with their shown and locked states) or "No layer". The dialog only chooses; the caller
// records the move.

import type { LayerTable } from '../document/layers';
import type { DialogHeaderIcon } from '../toolkit/dialog-frame';
import type { DialogResult } from '../toolkit/dialogs';
import type { SelectOption } from '../toolkit/inputs';
import { lazyTranslationFunction } from '../toolkit/widget';
import { askForLayer, type LayerDialogs } from './layer-picker';
import { layerChoice, type LayerStateWords } from './layers-model';
import { layersWindowRefresh } from './layers-window';

export type { LayerStateWords } from './layers-model';

const dialogTr = lazyTranslationFunction('app', 'set-layer-dialog');

/**
 * The choices as text: the entry of no layer first (id ""), then the table's layers by id, each
 * shown by its label with its hidden and locked states in the tooltip.
 */
export function layerChoices(table: LayerTable, noLayer: string, words: LayerStateWords): SelectOption[] {
  return [{ id: '', text: noLayer, title: noLayer }, ...table.list().map((layer) => layerChoice(layer, words))];
}

/** What the dialog gets besides the table and the layer. */
export interface SetLayerDialogOptions {
  /** The header icons that lead to a page of the manual (none without). */
  manualHeaderIcon?: (page: string) => DialogHeaderIcon[];
  dialogs?: LayerDialogs;
}

/**
 * Asks for the layer, starting at the given one; answers the choice on OK, else the given layer,
 * with the pressed button. Layers added or renamed in it also show in the Layers window that is
 * open as the dialog opens.
 */
export async function setLayerDialog(table: LayerTable, current: string, options: SetLayerDialogOptions = {}): Promise<{ layer: string; button: DialogResult }> {
  const refreshWindow = layersWindowRefresh ?? undefined;
  const headerIcons = options.manualHeaderIcon?.('layer-tool-dialog');
  const { layerId, button } = await askForLayer(dialogTr('title', 'Set Layer'), table, current, refreshWindow, dialogTr('no-layer', 'No layer'), {
    ...(headerIcons ? { headerIcons } : {}),
    ...(options.dialogs ? { dialogs: options.dialogs } : {}),
  });
  return { layer: layerId, button };
}
