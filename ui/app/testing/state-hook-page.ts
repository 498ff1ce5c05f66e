// Page script of the state hook's browser test: a text field on the page, a dialog element left
// hidden, and a dialog with a text field of its own that the test opens and closes.

import { openDialog, type OpenDialog } from '../../toolkit/dialogs';
import { dialogState, type StateSnapshot } from '../state-hook';

let open: OpenDialog | null = null;

export function setUp(): void {
  const outside = document.createElement('input');
  outside.id = 'outside-field';
  document.body.appendChild(outside);
  const hidden = document.createElement('div');
  hidden.className = 'ixo-dialog';
  hidden.style.display = 'none';
  document.body.appendChild(hidden);
}

export function openQuestion(): void {
  const field = document.createElement('input');
  field.id = 'dialog-field';
  open = openDialog('Question', field, ['OK', 'CLOSE']);
}

export function closeQuestion(): void {
  open?.close('CLOSE');
}

export function state(): Pick<StateSnapshot, 'modal' | 'dialogs' | 'focus'> {
  return dialogState(document);
}
