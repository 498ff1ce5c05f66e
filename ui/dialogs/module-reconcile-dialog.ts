// The question asked for a module an opened plan carries that the user's library has in
// another version, or not at all: which version the plan goes on with, and whether the
// library takes the plan's. Replacing a library version that has more pieces or newer work
// is confirmed a second time.

import { buildElement } from '../foundation/dom';
import { fillPlaceholders, Translator } from '../foundation/i18n';
import { manualHeaderIcon } from '../manual/manual-link';
import type { Model } from '../document/model';
import { embeddedModules } from '../document/plan-document';
import {
  planVersionLoses,
  reconcileCarriedModules,
  type ModuleQuestion,
  type ModuleReconcileOutcome,
  type ReconcileDecisions,
} from '../modules/module-reconcile';
import type { ModuleStore, ReconcileAction } from '../modules/module-store';
import { showDialog, type DialogResult } from '../toolkit/dialogs';
import { moduleMessages, reportStoreOutcome } from './library-dialogs';

const tr = new Translator('app', 'module-reconcile');

export const MODULE_RECONCILE_MANUAL_PAGE = 'advanced-tools';

/** What the question shows: the message, the lines about the two versions, the warnings and the buttons. */
export interface ModuleReconcileTexts {
  title: string;
  message: string;
  lines: string[];
  /** Shown in the error colour. */
  warnings: string[];
  buttons: { result: DialogResult; text: string; action: ReconcileAction | 'replace' }[];
}

const ids = (list: readonly string[]): string => list.join(', ');

/** The newer-line, the piece counts and the piece differences of a module that differs. */
function differenceLines(q: ModuleQuestion): string[] {
  const lines: string[] = [];
  const newer = q.comparison.newer;
  if (newer === 'plan') lines.push(tr.translate('newer-plan', 'The version in the plan was changed more recently.'));
  else if (newer === 'library') lines.push(tr.translate('newer-library', 'The version in your library was changed more recently.'));
  else lines.push(tr.translate('newer-unknown', 'It cannot be told which version is the newer one.'));
  const d = q.diff;
  if (!d) return lines;
  lines.push(fillPlaceholders(tr.translate('plan-count', 'Elements in the plan version: {0}'), [d.planCount]));
  lines.push(fillPlaceholders(tr.translate('library-count', 'Elements in your library version: {0}'), [d.libraryCount]));
  if (d.onlyInPlan.length) lines.push(fillPlaceholders(tr.translate('only-plan', 'Only in the plan: {0}'), [ids(d.onlyInPlan)]));
  if (d.onlyInLibrary.length) lines.push(fillPlaceholders(tr.translate('only-library', 'Only in your library: {0}'), [ids(d.onlyInLibrary)]));
  if (d.changed.length) lines.push(fillPlaceholders(tr.translate('changed-both', 'Changed in both: {0}'), [ids(d.changed)]));
  if (!d.onlyInPlan.length && !d.onlyInLibrary.length && !d.changed.length)
    lines.push(tr.translate('same-elements', 'The elements are the same; the module settings differ.'));
  return lines;
}

/** What taking the plan's version would cost the library's version. */
export function replaceWarnings(q: ModuleQuestion): string[] {
  const out: string[] = [];
  const lost = q.diff?.onlyInLibrary ?? [];
  if (lost.length)
    out.push(fillPlaceholders(tr.translate('warn-removes', 'Taking the version from the plan would remove {0} element(s) from your library version: {1}'), [lost.length, ids(lost)]));
  if (q.comparison.newer === 'library') out.push(tr.translate('warn-older', 'Taking the version from the plan would replace your newer version with an older one.'));
  return out;
}

export function moduleReconcileTexts(q: ModuleQuestion): ModuleReconcileTexts {
  const title = tr.translate('title', 'Module in this plan');
  if (q.comparison.status === 'not-in-library') {
    return {
      title,
      message: fillPlaceholders(tr.translate('not-in-library', 'This plan uses the module "{0}", which is not in your module library.'), [q.name]),
      lines: [],
      warnings: [],
      buttons: [
        { result: 'NO', text: tr.translate('use-plan', 'Use for this plan only'), action: 'use-plan' },
        { result: 'YES', text: tr.translate('install', 'Add to my library'), action: 'install-from-plan' },
      ],
    };
  }
  return {
    title,
    message: fillPlaceholders(tr.translate('different', 'The module "{0}" in this plan differs from the one in your library.'), [q.name]),
    lines: differenceLines(q),
    warnings: replaceWarnings(q),
    buttons: [
      { result: 'NO', text: tr.translate('keep-both', 'Keep both'), action: 'keep-both' },
      { result: 'YES', text: tr.translate('replace', 'Replace my library version with the plan version'), action: 'replace' },
      { result: 'OK', text: tr.translate('use-library', 'Use my library version'), action: 'use-library' },
    ],
  };
}

/** The texts of the second question before the library's version is replaced. */
export function replaceConfirmTexts(q: ModuleQuestion): { title: string; message: string; warnings: string[]; cancel: string; replace: string } {
  return {
    title: tr.translate('confirm-title', 'Replace the module in your library?'),
    message: fillPlaceholders(tr.translate('confirm-message', 'Replace your version of "{0}" with the one from the plan?'), [q.name]),
    warnings: replaceWarnings(q),
    cancel: tr.translate('confirm-cancel', 'Cancel'),
    replace: tr.translate('confirm-replace', 'Replace it'),
  };
}

function body(className: string, message: string, lines: readonly string[], warnings: readonly string[]): HTMLElement {
  const root = buildElement('div', { class: className });
  const m = buildElement('p', { class: 'module-reconcile-message' });
  m.textContent = message;
  root.appendChild(m);
  for (const line of lines) {
    const l = buildElement('div', { class: 'module-reconcile-line' });
    l.textContent = line;
    root.appendChild(l);
  }
  for (const warning of warnings) {
    const w = buildElement('p', { class: 'module-reconcile-warning error-color' });
    w.textContent = warning;
    root.appendChild(w);
  }
  return root;
}

type Buttons = Partial<Record<'yesText' | 'noText' | 'okText', string>>;

function buttonTexts(buttons: ModuleReconcileTexts['buttons']): Buttons {
  const out: Buttons = {};
  for (const b of buttons) {
    if (b.result === 'YES') out.yesText = b.text;
    else if (b.result === 'NO') out.noText = b.text;
    else if (b.result === 'OK') out.okText = b.text;
  }
  return out;
}

/** Asks whether the library's version is to be replaced: true when confirmed. */
async function confirmReplace(q: ModuleQuestion): Promise<boolean> {
  const t = replaceConfirmTexts(q);
  const answer = await showDialog(t.title, body('module-reconcile-confirm', t.message, [], t.warnings), ['NO', 'YES'], {
    noText: t.cancel,
    yesText: t.replace,
  });
  return answer === 'YES';
}

/**
 * The question for one module; null when it was closed without an answer. Replacing the
 * library's version asks again when it would lose pieces or newer work; declined, both are kept.
 */
export async function askModuleReconcile(q: ModuleQuestion): Promise<ReconcileAction | null> {
  const t = moduleReconcileTexts(q);
  const answer = await showDialog(
    t.title,
    body('module-reconcile', t.message, t.lines, t.warnings),
    t.buttons.map((b) => b.result),
    { ...buttonTexts(t.buttons), headerIcons: manualHeaderIcon(MODULE_RECONCILE_MANUAL_PAGE) },
  );
  const chosen = t.buttons.find((b) => b.result === answer)?.action ?? null;
  if (chosen !== 'replace') return chosen;
  if (!planVersionLoses(q)) return 'install-from-plan';
  return (await confirmReplace(q)) ? 'install-from-plan' : 'keep-both';
}

/**
 * The reconciliation of every module a plan carries, with this question, the save message of
 * a module added to the library, and a wait for the module store's pending reads.
 */
export function reconcilePlanModules(model: Model, store: ModuleStore, decisions: ReconcileDecisions): Promise<ModuleReconcileOutcome[]> {
  return reconcileCarriedModules([...embeddedModules(model).values()], {
    store,
    decisions,
    ask: askModuleReconcile,
    saved: (name, result) => void reportStoreOutcome(moduleMessages(), result, name),
    saveFailed: (name, error) => {
      console.error('Could not store module ' + name, error);
      const stores = store.collection.storeList.length;
      reportStoreOutcome(moduleMessages(), { total: stores, failed: stores, firstError: error instanceof Error ? error : new Error(String(error)) }, name);
    },
    whenReady: () => store.whenIdle(),
  });
}
