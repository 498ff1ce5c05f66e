import { describe, expect, it } from 'vitest';
import { ReconcileDecisionStore } from '../document/plan-files';
import { readZvl, type ZvlNode } from '../document/zvl';
import { MemoryUserFileStore } from '../storage/user-files';
import { moduleElementDiff, moduleQuestion, reconcileCarriedModules, type ModuleQuestion } from './module-reconcile';
import { ModuleStore, moduleCollection, type CarriedModule, type ReconcileAction } from './module-store';

const quiet = { log: () => {}, warn: () => {}, error: () => {} };

/** A module text with straight pieces of the given ids and lengths. */
function moduleNode(name: string, pieces: Record<string, number>, modified?: number): ZvlNode {
  const rails = Object.entries(pieces)
    .map(
      ([id, len]) =>
        `<Rail name="${id}" kind="straight"><Path name="p0" a="c0" b="c1"><LSeg track="true" len="${len}"/></Path>` +
        `<Connector name="c0" dir="-1,0,0"/><Connector name="c1" pos="${len},0,0"/></Rail>`,
    )
    .join('');
  return readZvl(`<Module name="${name}" scale="160" tracksize="9"${modified === undefined ? '' : ` modified="${modified}"`}>${rails}</Module>`)!;
}

/** A store whose user library holds the given modules, and a decision store over a memory file. */
async function setting(library: ZvlNode[]) {
  const device = new MemoryUserFileStore();
  const collection = moduleCollection(quiet);
  collection.addStore(device);
  const store = new ModuleStore({ fetchBytes: async () => new TextEncoder().encode('{}'), collection, log: quiet });
  for (const node of library) await store.saveUserModule(store.parseModule(String(node.name), node));
  const files = new Map<string, Uint8Array>();
  const decisions = new ReconcileDecisionStore({ write: async (name, bytes) => void files.set(name, bytes) }, () => 1, () => {});
  return { store, decisions, files };
}

/** A host answering from a list and recording the questions. */
function answering(answers: (ReconcileAction | null)[]) {
  const asked: ModuleQuestion[] = [];
  return {
    asked,
    ask: async (q: ModuleQuestion) => {
      asked.push(q);
      return answers.length ? answers.shift()! : null;
    },
  };
}

const carried = (node: ZvlNode): CarriedModule => ({ id: String(node.name), node: structuredClone(node), planLocal: true, libraryVersion: 0 });

describe('reconciling the modules a plan carries', () => {
  it('links a carried module equal to the library’s without asking or remembering', async () => {
    const mine = moduleNode('Mine', { A: 10, B: 20 }, 5);
    const { store, decisions, files } = await setting([mine]);
    const { ask, asked } = answering([]);
    // The save stamp differs; the content does not.
    const c = carried({ ...mine, modified: '999' });
    const outcomes = await reconcileCarriedModules([c], { store, decisions, ask });
    expect(asked).toEqual([]);
    expect(outcomes).toEqual([{ name: 'Mine', action: 'use-library', how: 'settled' }]);
    expect(c.planLocal).toBe(false);
    expect(files.size).toBe(0);
  });

  it('remembers "Keep both": the same plan opened again asks nothing, in this window and after the answers are read back', async () => {
    const { store, decisions, files } = await setting([moduleNode('Mine', { A: 10 }, 5)]);
    const plan = moduleNode('Mine', { A: 12 }, 3);
    const first = answering(['keep-both']);
    await reconcileCarriedModules([carried(plan)], { store, decisions, ask: first.ask });
    expect(first.asked.map((q) => q.name)).toEqual(['Mine']);

    const again = answering([]);
    const c = carried(plan);
    expect(await reconcileCarriedModules([c], { store, decisions, ask: again.ask })).toEqual([{ name: 'Mine', action: 'keep-both', how: 'remembered' }]);
    expect(again.asked).toEqual([]);
    expect(c).toMatchObject({ planLocal: true, node: plan });

    const reread = new ReconcileDecisionStore({ write: async () => {} }, () => 1, () => {});
    expect(reread.adopt(files.get('reconcile.json')!)).toBe(true);
    await reconcileCarriedModules([carried(plan)], { store, decisions: reread, ask: again.ask });
    expect(again.asked).toEqual([]);
    // Another plan version of the module is a new question.
    await reconcileCarriedModules([carried(moduleNode('Mine', { A: 14 }, 3))], { store, decisions, ask: again.ask });
    expect(again.asked).toHaveLength(1);
  });

  it('takes the suggestion for a question closed unanswered, and asks again next time', async () => {
    const { store, decisions } = await setting([]);
    const plan = moduleNode('Theirs', { A: 10 });
    const host = answering([null, 'use-plan']);
    expect(await reconcileCarriedModules([carried(plan)], { store, decisions, ask: host.ask })).toEqual([{ name: 'Theirs', action: 'use-plan', how: 'dismissed' }]);
    expect(await reconcileCarriedModules([carried(plan)], { store, decisions, ask: host.ask })).toEqual([{ name: 'Theirs', action: 'use-plan', how: 'asked' }]);
    expect(decisions.decisionFor('modules', 'Theirs', store.compareCarriedModule('Theirs', plan).planHash, null)).toBe('use-plan');
    expect(host.asked).toHaveLength(2);
  });

  it('adds the plan’s copy to the library without remembering, after which the two are the same', async () => {
    const { store, decisions, files } = await setting([moduleNode('Mine', { A: 10 }, 5)]);
    const plan = moduleNode('Mine', { A: 10, B: 30 }, 8);
    const saved: string[] = [];
    const host = answering(['install-from-plan']);
    await reconcileCarriedModules([carried(plan)], { store, decisions, ask: host.ask, saved: (name) => saved.push(name) });
    expect(saved).toEqual(['Mine']);
    expect(store.findPiece('Mine', 'B')).not.toBeNull();
    expect(files.size).toBe(0);
    const later = answering([]);
    expect(await reconcileCarriedModules([carried(plan)], { store, decisions, ask: later.ask })).toEqual([{ name: 'Mine', action: 'use-library', how: 'settled' }]);
  });

  it('gives the library’s content to the plan’s copy on "Use my library version"', async () => {
    const library = moduleNode('Mine', { A: 10 }, 5);
    const { store, decisions } = await setting([library]);
    const c = carried(moduleNode('Mine', { A: 11 }, 3));
    await reconcileCarriedModules([c], { store, decisions, ask: answering(['use-library']).ask });
    expect(c.planLocal).toBe(false);
    expect(store.compareCarriedModule('Mine', c.node!).status).toBe('settled');
  });

  it('tells the pieces only in one version and those changed, and who is newer', async () => {
    const { store } = await setting([moduleNode('Mine', { A: 10, B: 20, C: 30 }, 9)]);
    const q = moduleQuestion(store, carried(moduleNode('Mine', { A: 10, B: 25, D: 40 }, 4)))!;
    expect(q.comparison).toMatchObject({ status: 'different', newer: 'library' });
    expect(q.diff).toEqual({ planCount: 3, libraryCount: 3, onlyInPlan: ['D'], onlyInLibrary: ['C'], changed: ['B'] });
    const same = moduleElementDiff(store.parseModule('X', moduleNode('X', { A: 10 })), store.parseModule('X', moduleNode('X', { A: 10 })));
    expect(same).toEqual({ planCount: 1, libraryCount: 1, onlyInPlan: [], onlyInLibrary: [], changed: [] });
    expect(moduleQuestion(store, carried(moduleNode('Elsewhere', { A: 1 })))).toMatchObject({ comparison: { status: 'not-in-library' }, diff: null });
  });
});
