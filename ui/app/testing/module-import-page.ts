// Page script of the module import's browser tests: the window's changes dialog and install
// question, with the answers recorded.

import { MODULE_IMPORT_TEXTS } from '../../exchange/drop-and-paste';
import { moduleImportDialogs } from '../plan-exchange';

const answers: string[] = [];
let shown = false;

export function ask(): void {
  void moduleImportDialogs()
    .askInstall(MODULE_IMPORT_TEXTS.installTitle, MODULE_IMPORT_TEXTS.installMessage.replace('{0}', 'Yard'), [MODULE_IMPORT_TEXTS.sessionOnly, MODULE_IMPORT_TEXTS.install])
    .then((a) => answers.push(a));
}

export function changes(): void {
  shown = false;
  void moduleImportDialogs()
    .showChanges(MODULE_IMPORT_TEXTS.changesTitle, ['Added elements:', '+G7', 'Removed elements:', '-G1'])
    .then(() => (shown = true));
}

export function outcome(): { answers: string[]; shown: boolean } {
  return { answers, shown };
}
