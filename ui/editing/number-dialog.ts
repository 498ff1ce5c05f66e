// A small dialog of a few numbers (the module editor's segments, the flex track's lengths).

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { showDialog } from '../toolkit/dialogs';
import { integerInput, numberInput, type NumberInput } from '../toolkit/number-input';

const tr = new Translator('app', 'module-editor');

/** One number of a small dialog. */
export interface NumberField {
  key: string;
  label: string;
  value: number;
  min?: number;
  max?: number;
  integer?: boolean;
}

/** A dialog of a few numbers; answers them by key, or none when cancelled. */
export async function askNumbers(
  title: string,
  fields: readonly NumberField[],
  dataClass: string,
): Promise<Record<string, number> | null> {
  const root = buildElement('div', { class: 'top-content-bottom no-height ' + dataClass });
  const inputs = new Map<string, NumberInput>();
  for (const f of fields) {
    const n = f.integer ? integerInput(f.label) : numberInput(f.label);
    if (!f.integer) n.setResolution(0.001).setDecimals(3);
    if (f.min !== undefined) n.setMin(f.min);
    if (f.max !== undefined) n.setMax(f.max);
    n.setValue(f.value);
    n.getElement().setAttribute('data-field', f.key);
    inputs.set(f.key, n);
    root.appendChild(n.getElement());
  }
  const answer = await showDialog(title, root, ['CLOSE', 'OK'], {
    closeText: tr.translate('cancel', 'Cancel'),
    onOpen: () => inputs.get(fields[0]!.key)?.focus(),
  });
  if (answer !== 'OK') return null;
  const out: Record<string, number> = {};
  for (const f of fields) out[f.key] = inputs.get(f.key)!.getValue() ?? f.value;
  return out;
}

