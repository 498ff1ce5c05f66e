// After a plan is opened, each module it carries is set against the user's own module of that
// name: an identical copy is simply linked; for the others the answer remembered for this pair
// of contents decides, or the user is asked. No DOM here: the question is the caller's.

import { writeZvl } from '../document/zvl';
import type { ReconcileChoice, ReconcileKind } from '../document/plan-files';
import type { ModuleRecord } from './module-record';
import type { CarriedModule, ModuleComparison, ModuleStore, ReconcileAction } from './module-store';
import type { CollectionResult } from '../storage/user-files';

/** How the pieces of the plan's copy and of the library's copy differ, by piece id. */
export interface ModuleElementDiff {
  planCount: number;
  libraryCount: number;
  onlyInPlan: string[];
  onlyInLibrary: string[];
  /** In both, with another text. */
  changed: string[];
}

/** One question of the reconciliation: a carried module that is not settled. */
export interface ModuleQuestion {
  name: string;
  comparison: ModuleComparison;
  /** For a module that differs from the library's; null when the library has none. */
  diff: ModuleElementDiff | null;
}

/** The remembered answers as the reconciliation needs them. */
export interface ReconcileDecisions {
  decisionFor(kind: ReconcileKind, name: string, planHash: string, libraryHash: string | null): ReconcileChoice | null;
  rememberDecision(kind: ReconcileKind, name: string, planHash: string, libraryHash: string | null, choice: ReconcileChoice): Promise<unknown>;
}

export interface ModuleReconcileHost {
  store: ModuleStore;
  decisions: ReconcileDecisions;
  /** The user's answer; null when the question was closed without one. */
  ask(question: ModuleQuestion): Promise<ReconcileAction | null>;
  /** Told how saving a module into the library went. */
  saved?(name: string, result: CollectionResult): void;
  /** Told when saving a module into the library failed outright. */
  saveFailed?(name: string, error: unknown): void;
  /** Resolves when the stores' pending file reads are done. */
  whenReady?(): Promise<void>;
  log?: Pick<Console, 'error'>;
}

/** What was done with one carried module. */
export interface ModuleReconcileOutcome {
  name: string;
  action: ReconcileAction;
  /** "settled": same content; "remembered": an earlier answer; "asked": answered now; "dismissed": closed unanswered. */
  how: 'settled' | 'remembered' | 'asked' | 'dismissed';
}

function pieceTexts(record: ModuleRecord): Map<string, string> {
  const out = new Map<string, string>();
  for (const [id, piece] of record.pieceMap) out.set(id, writeZvl(piece.toNode(true), true));
  return out;
}

/** The piece-by-piece difference of two versions of a module. */
export function moduleElementDiff(plan: ModuleRecord, library: ModuleRecord): ModuleElementDiff {
  const p = pieceTexts(plan);
  const l = pieceTexts(library);
  const onlyInPlan = [...p.keys()].filter((id) => !l.has(id));
  const onlyInLibrary = [...l.keys()].filter((id) => !p.has(id));
  const changed = [...p.keys()].filter((id) => l.has(id) && l.get(id) !== p.get(id));
  return { planCount: p.size, libraryCount: l.size, onlyInPlan, onlyInLibrary, changed };
}

/** Whether taking the plan's version would lose something of the library's: pieces, or newer work. */
export function planVersionLoses(question: ModuleQuestion): boolean {
  return (question.diff?.onlyInLibrary.length ?? 0) > 0 || question.comparison.newer === 'library';
}

/** The question for a carried module, or null when it is settled; `known` is its comparison when already made. */
export function moduleQuestion(store: ModuleStore, carried: CarriedModule, known?: ModuleComparison): ModuleQuestion | null {
  if (!carried.node) return null;
  const comparison = known ?? store.compareCarriedModule(carried.id, carried.node);
  if (comparison.status === 'settled') return null;
  const library = comparison.status === 'different' ? store.trackModule(carried.id) : null;
  const diff = library ? moduleElementDiff(store.parseModule(carried.id, carried.node), library) : null;
  return { name: carried.id, comparison, diff };
}

/**
 * Reconciles every carried module in turn: settled ones are linked at once, the others follow
 * the remembered answer for this pair of contents, else the user's. Answers given now are
 * remembered, except adding the plan's copy to the library (after which the two are the same)
 * and a question closed without an answer (which takes the suggestion this time only).
 */
export async function reconcileCarriedModules(carried: readonly CarriedModule[], host: ModuleReconcileHost): Promise<ModuleReconcileOutcome[]> {
  await host.whenReady?.();
  const { store, decisions } = host;
  const outcomes: ModuleReconcileOutcome[] = [];
  for (const module of carried) {
    if (!module.node) continue;
    const comparison = store.compareCarriedModule(module.id, module.node);
    let action: ReconcileAction;
    let how: ModuleReconcileOutcome['how'];
    if (comparison.status === 'settled') {
      action = 'use-library';
      how = 'settled';
    } else {
      const remembered = decisions.decisionFor('modules', module.id, comparison.planHash, comparison.libraryHash);
      if (remembered) {
        action = remembered;
        how = 'remembered';
      } else {
        const question = moduleQuestion(store, module, comparison)!;
        const answer = await host.ask(question);
        action = answer ?? comparison.proposed;
        how = answer ? 'asked' : 'dismissed';
      }
    }
    try {
      const result = await store.applyReconcileAction(module, action);
      if (result) host.saved?.(module.id, result);
    } catch (e) {
      if (action === 'install-from-plan') host.saveFailed?.(module.id, e);
      else (host.log ?? console).error('Could not apply the answer for the module "' + module.id + '"', e);
      continue;
    }
    if (how === 'asked' && action !== 'install-from-plan') {
      try {
        await decisions.rememberDecision('modules', module.id, comparison.planHash, comparison.libraryHash, action);
      } catch (e) {
        (host.log ?? console).error('Could not remember the answer for the module "' + module.id + '"', e);
      }
    }
    outcomes.push({ name: module.id, action, how });
  }
  return outcomes;
}
