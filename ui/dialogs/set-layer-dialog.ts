// "Set Layer": the layer the chosen elements go to, picked from the plan's layers (with their
// shown and locked states) or "No layer". The dialog only chooses; the caller records the move.

import type { LayerTable } from '../document/layers';
import { showDialog, type DialogResult } from '../toolkit/dialogs';
import { SingleSelect, type SelectOption } from '../toolkit/inputs';
import { lazyTranslationFunction, Panel } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'layer-picker');
const dialogTr = lazyTranslationFunction('app', 'set-layer-dialog');

/** The words of a layer's states in its tooltip. */
export interface LayerStateWords {
  hidden: string;
  locked: string;
}

/**
 * The choices: the entry of no layer first (id ""), then the table's layers by id, each shown by
 * its label with its hidden and locked states in the tooltip.
 */
export function layerChoices(table: LayerTable, noLayer: string, words: LayerStateWords): SelectOption[] {
  const out: SelectOption[] = [{ id: '', text: noLayer, title: noLayer }];
  for (const layer of table.list()) {
    const states = [...(layer.visible ? [] : [words.hidden]), ...(layer.locked ? [words.locked] : [])];
    const label = layer.displayLabel;
    out.push({ id: layer.id, text: label, title: states.length ? label + ' (' + states.join(', ') + ')' : label });
  }
  return out;
}

/** Asks for the layer, starting at the given one; answers the choice on OK, else the given layer, with the pressed button. */
export async function setLayerDialog(table: LayerTable, current: string): Promise<{ layer: string; button: DialogResult }> {
  const select = new SingleSelect(layerChoices(table, dialogTr('no-layer', 'No layer'), { hidden: tr('hidden', 'hidden'), locked: tr('locked', 'locked') }));
  select.setValue(current, true);
  let picked = current;
  select.onChange((id) => (picked = id ?? ''));
  const button = await showDialog(dialogTr('title', 'Set Layer'), new Panel(2, [select]), ['CLOSE', 'OK'], { onOpen: () => select.focus() });
  return { layer: button === 'OK' ? picked : current, button };
}
