// Feedback around the user's own module and vehicle libraries: the toasts
// after storing, the confirmations for going back to the shipped version or
// removing an own module, and the list of earlier versions to put back.

import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { CollectionResult, EarlierVersion } from '../storage/user-files';
import { confirmDialog, showDialog } from '../toolkit/dialogs';
import { ListView } from '../toolkit/lists';
import { showErrorToast, showInfoToast, showWarningToast } from '../toolkit/toast';
import { buildElement } from '../foundation/dom';
import { ICON_PATHS } from '../toolkit/icons';
import type { DialogHeaderIcon } from '../toolkit/dialog-frame';

const dialogTr = new Translator('app', '');

/** The header's help icon that opens a page of the manual. */
export function helpIcon(page: string): DialogHeaderIcon {
  return {
    icon: ICON_PATHS.help,
    tooltip: dialogTr.translate('dialog/help', 'Help'),
    action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: page })),
  };
}

export type ToastKind = 'info' | 'warning' | 'error';
export type ToastSink = (kind: ToastKind, text: string) => void;

const defaultSink: ToastSink = (kind, text) => {
  if (kind === 'error') showErrorToast(text);
  else if (kind === 'warning') showWarningToast(text);
  else showInfoToast(text);
};

/** The texts of one library: modules or vehicles. */
export interface StoreMessageSet {
  saved: string;
  savePartial: string;
  saveFailed: string;
  reasonNoStore: string;
}

const modulesTr = new Translator('app', 'user-modules');
const vehiclesTr = new Translator('app', 'my-vehicles');

export function moduleMessages(): StoreMessageSet {
  return {
    saved: modulesTr.translate('saved', 'Module "{0}" saved'),
    savePartial: modulesTr.translate('save-partial', 'Module "{0}" was not stored everywhere: {1}'),
    saveFailed: modulesTr.translate(
      'save-failed',
      'Could not store module "{0}": {1} — use Download Module to keep your changes',
    ),
    reasonNoStore: modulesTr.translate('reason-no-store', 'no module storage is available'),
  };
}

export function vehicleMessages(): StoreMessageSet {
  return {
    saved: vehiclesTr.translate('saved', 'Vehicle "{0}" saved to your vehicles'),
    savePartial: vehiclesTr.translate(
      'save-partial',
      'Vehicle "{0}" was not stored everywhere: {1}',
    ),
    saveFailed: vehiclesTr.translate(
      'save-failed',
      'Could not store vehicle "{0}": {1}. It is yours for this session only.',
    ),
    reasonNoStore: vehiclesTr.translate(
      'reason-no-store',
      'there is nowhere to keep your vehicles',
    ),
  };
}

function reasonOf(messages: StoreMessageSet, outcome: CollectionResult): string {
  if (outcome.total === 0) return messages.reasonNoStore;
  const code = (outcome.firstError as { code?: unknown; reason?: unknown } | null) ?? null;
  const reason = code ? String(code.code ?? code.reason ?? '') : '';
  if (reason === 'quota_exceeded')
    return modulesTr.translate('reason-quota', 'your server storage is full');
  if (reason === 'unauthorized')
    return modulesTr.translate('reason-unauthorized', 'you are no longer logged in');
  return modulesTr.translate('reason-failed', 'storage error');
}

/** Tells how storing went: saved, stored only partly, or not stored (with the reason). */
export function reportStoreOutcome(
  messages: StoreMessageSet,
  outcome: CollectionResult,
  name: string,
  sink: ToastSink = defaultSink,
): ToastKind {
  if (outcome.total > 0 && outcome.failed === 0) {
    sink('info', fillPlaceholders(messages.saved, [name]));
    return 'info';
  }
  const reason = reasonOf(messages, outcome);
  if (outcome.total > 0 && outcome.failed < outcome.total) {
    sink('warning', fillPlaceholders(messages.savePartial, [name, reason]));
    return 'warning';
  }
  sink('error', fillPlaceholders(messages.saveFailed, [name, reason]));
  return 'error';
}

export function reportVehicleStoreOutcome(
  outcome: CollectionResult,
  name: string,
  sink: ToastSink = defaultSink,
): ToastKind {
  return reportStoreOutcome(vehicleMessages(), outcome, name, sink);
}

/** What the confirmations need of the module store. */
export interface LibraryStore {
  revertToShipped(name: string): Promise<unknown>;
  removeFromLibrary(name: string): Promise<CollectionResult>;
  /** The outcome of removing the own copy during the last revert, when the store tells it. */
  lastRevertRemoval?: CollectionResult | null;
}

/** Runs the revert after the user agreed; answers whether something changed. */
export async function revertModule(
  store: LibraryStore,
  name: string,
  sink: ToastSink = defaultSink,
  log: Pick<Console, 'error'> = console,
): Promise<boolean> {
  try {
    await store.revertToShipped(name);
  } catch (e) {
    log.error('Failed reverting "' + name + '"', e);
    sink(
      'error',
      fillPlaceholders(
        modulesTr.translate(
          'revert-failed',
          'Kolmo\'s version of "{0}" could not be loaded — your version is kept',
        ),
        [name],
      ),
    );
    return false;
  }
  const removal = store.lastRevertRemoval;
  if (removal && removal.failed > 0)
    sink(
      'warning',
      fillPlaceholders(
        modulesTr.translate(
          'revert-partial',
          'Your version of "{0}" could not be removed everywhere ({1}), so it may come back when you restart',
        ),
        [name, String(removal.firstError?.message ?? removal.failed)],
      ),
    );
  else
    sink(
      'info',
      fillPlaceholders(modulesTr.translate('reverted', 'Now using Kolmo\'s version of "{0}"'), [
        name,
      ]),
    );
  return true;
}

/** Runs the removal after the user agreed; answers whether something changed. */
export async function removeModule(
  store: LibraryStore,
  name: string,
  sink: ToastSink = defaultSink,
  log: Pick<Console, 'error'> = console,
): Promise<boolean> {
  let result: CollectionResult;
  try {
    result = await store.removeFromLibrary(name);
  } catch (e) {
    log.error('Failed removing "' + name + '"', e);
    sink(
      'error',
      fillPlaceholders(
        modulesTr.translate(
          'remove-partial',
          'Your module "{0}" could not be removed everywhere ({1}), so it may come back when you restart',
        ),
        [name, String(e)],
      ),
    );
    return false;
  }
  if (result.failed > 0)
    sink(
      'warning',
      fillPlaceholders(
        modulesTr.translate(
          'remove-partial',
          'Your module "{0}" could not be removed everywhere ({1}), so it may come back when you restart',
        ),
        [name, String(result.firstError?.message ?? result.failed)],
      ),
    );
  else
    sink(
      'info',
      fillPlaceholders(modulesTr.translate('removed', '"{0}" was removed from your library'), [
        name,
      ]),
    );
  return true;
}

export async function confirmRevertModule(store: LibraryStore, name: string): Promise<boolean> {
  const answer = await confirmDialog(
    fillPlaceholders(modulesTr.translate('revert-title', 'Use Kolmo\'s version of "{0}"?'), [name]),
    modulesTr.translate(
      'revert-text',
      "You edited this module. Kolmo's own version will be used from now on, and your edited version is removed from your library.",
    ),
    {
      detail: modulesTr.translate(
        'revert-detail',
        'Plans you already saved keep the version they were saved with — Kolmo asks which one to use when you open them.',
      ),
      detailIcon: 'info',
      okText: modulesTr.translate('revert-ok', "Use Kolmo's version"),
    },
  );
  return answer === 'OK' ? revertModule(store, name) : false;
}

export async function confirmRemoveModule(store: LibraryStore, name: string): Promise<boolean> {
  const answer = await confirmDialog(
    fillPlaceholders(modulesTr.translate('remove-title', 'Remove "{0}" from your library?'), [
      name,
    ]),
    modulesTr.translate(
      'remove-text',
      'The module is taken out of your library on this device and, when you are logged in, in your account.',
    ),
    {
      detail: modulesTr.translate(
        'remove-detail',
        'Plans that use it keep their own copy, the open plan included.',
      ),
      detailIcon: 'info',
      okText: modulesTr.translate('remove-ok', 'Remove'),
    },
  );
  return answer === 'OK' ? removeModule(store, name) : false;
}

const earlierTr = new Translator('app', 'earlier-versions');

/** Answers the version to put back, or none. */
export async function showEarlierVersionsDialog(
  name: string,
  versions: readonly EarlierVersion[],
): Promise<EarlierVersion | null> {
  const title = fillPlaceholders(earlierTr.translate('title', 'Earlier versions of "{0}"'), [name]);
  if (versions.length === 0) {
    const text = buildElement('div');
    text.textContent = earlierTr.translate('none', 'No earlier version of it is kept.');
    await showDialog(title, text, ['CLOSE']);
    return null;
  }
  const root = buildElement('div', { class: 'top-content-bottom earlier-versions' });
  const hint = buildElement('div', { class: 'space-bottom' });
  hint.textContent = earlierTr.translate(
    'hint',
    'The version put back replaces the current one, which goes to the trash in turn.',
  );
  const list = new ListView<EarlierVersion>(
    [{ id: 'time' }],
    (_c, v) => new Date(v.timestamp).toLocaleString(),
    false,
    (v) => v.name,
  );
  list.setData(versions);
  list.selectOnly(versions[0]!.name, true);
  root.append(hint, list.getElement());
  const answer = await showDialog(title, root, ['CLOSE', 'OK'], {
    okText: earlierTr.translate('ok', 'Put this version back'),
    closeText: earlierTr.translate('cancel', 'Cancel'),
    headerIcons: [helpIcon('advanced-tools')],
  });
  if (answer !== 'OK') return null;
  const chosen = list.getSelection()[0];
  return versions.find((v) => v.name === chosen) ?? null;
}
