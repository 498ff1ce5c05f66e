// Page script of the browser tests of the About dialog and the module reconciliation question:
// an About host over a recording settings state, and a module store with a user library and a
// decision store in memory, reconciled through the real question.

import { ReconcileDecisionStore } from '../../document/plan-files';
import { readZvl } from '../../document/zvl';
import { reconcileCarriedModules, type ModuleReconcileOutcome } from '../../modules/module-reconcile';
import { ModuleStore, moduleCollection, type CarriedModule } from '../../modules/module-store';
import { MemoryUserFileStore } from '../../storage/user-files';
import { aboutDialog } from '../about-dialog';
import { aboutContent, type AboutHost } from '../about-model';
import { askModuleReconcile } from '../module-reconcile-dialog';
import { moduleMessages, reportStoreOutcome } from '../library-dialogs';

const about = { devel: false, saves: 0, copied: [] as string[], revealed: [] as string[], closed: 0 };

/** Opens the About dialog; a failing save when `failSave`. */
export function openAbout(failSave = false): void {
  const host: AboutHost = {
    content: aboutContent('5.0.0'),
    buildNumber: '0',
    buildStamp: '2026-12-01 10:00',
    developerMode: () => about.devel,
    setDeveloperMode: async (on) => {
      if (failSave) throw new Error('disk full');
      about.devel = on;
      about.saves++;
    },
    storageLocations: async () => [
      { key: 'settings', path: '/home/u/.config/kolmo5' },
      { key: 'modules', path: '/home/u/.local/share/kolmo5/user-files/modules' },
    ],
    reveal: async (path) => void about.revealed.push(path),
    copy: async (text) => void about.copied.push(text),
  };
  void aboutDialog(host).then(() => about.closed++);
}
export const aboutState = () => ({ ...about });

const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const collection = moduleCollection(quiet);
collection.addStore(new MemoryUserFileStore());
const store = new ModuleStore({ fetchBytes: async () => new TextEncoder().encode('{}'), collection, log: quiet });
const decisions = new ReconcileDecisionStore({ write: async () => {} }, () => 1, () => {});
let outcomes: ModuleReconcileOutcome[] | null = null;

/** A module text of straights: piece id to length. */
function moduleText(name: string, pieces: Record<string, number>, modified: number): string {
  const rails = Object.entries(pieces)
    .map(([id, len]) => `<Rail name="${id}" kind="straight"><Path name="p0" a="c0" b="c1"><LSeg track="true" len="${len}"/></Path><Connector name="c0" dir="-1,0,0"/><Connector name="c1" pos="${len},0,0"/></Rail>`)
    .join('');
  return `<Module name="${name}" scale="160" tracksize="9" modified="${modified}">${rails}</Module>`;
}

export async function setLibraryModule(name: string, pieces: Record<string, number>, modified: number): Promise<void> {
  await store.saveUserModule(store.parseModule(name, readZvl(moduleText(name, pieces, modified))!));
}

/** Starts reconciling one carried module; `outcome` answers once it is done. */
export function reconcile(name: string, pieces: Record<string, number>, modified: number): void {
  outcomes = null;
  const carried: CarriedModule = { id: name, node: readZvl(moduleText(name, pieces, modified)), planLocal: true, libraryVersion: 0 };
  void reconcileCarriedModules([carried], {
    store,
    decisions,
    ask: askModuleReconcile,
    saved: (n, result) => void reportStoreOutcome(moduleMessages(), result, n),
  }).then((o) => (outcomes = o));
}
export const outcome = () => outcomes;
export const libraryPieces = (name: string) => store.trackModule(name)?.pieces().map((p) => p.id) ?? [];
