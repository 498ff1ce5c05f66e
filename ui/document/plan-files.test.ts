import { describe, expect, it } from 'vitest';
import { exampleCatalogueName, loadExampleCatalogue, readExampleCatalogue, ReconcileDecisionStore } from './plan-files';

describe('example catalogue', () => {
  it('finds the catalogue name and reads valid entries', async () => {
    expect(exampleCatalogueName({ config: 'a.json', moduleConfig: 'b.json' })).toBe('b.json');
    expect(exampleCatalogueName({ finalConfig: 'c.json', config: 'a.json' })).toBe('c.json');
    expect(exampleCatalogueName([])).toBeNull();
    const files: Record<string, unknown> = {
      'examples/config.json': { finalConfig: 'catalogue.json' },
      'examples/catalogue.json': {
        'simple/oval.zvl': { file: 'AbC.zvl', hash: 'AbC', size: 120, title: 'Oval', category: 'simple', fileName: 'oval.zvl', titles: { de: 'Oval', x: 3 }, scale: '87' },
        'bad/one.zvl': { file: 'x', hash: 'x', size: 1, title: 'x', category: 'other', fileName: 'x' },
        'tutorial/missing.zvl': { title: 'no file' },
      },
    };
    const entries = await loadExampleCatalogue(async (p) => files[p]);
    expect(entries).toEqual([{ id: 'simple/oval.zvl', file: 'AbC.zvl', hash: 'AbC', size: 120, title: 'Oval', category: 'simple', fileName: 'oval.zvl', scale: '87', titles: { de: 'Oval' } }]);
    expect(readExampleCatalogue('nonsense')).toEqual([]);
  });
});

describe('reconcile decisions', () => {
  it('keeps the 10 most recent per kind and name and replaces equal hash pairs', async () => {
    const written: string[] = [];
    const store = new ReconcileDecisionStore({ write: async (_n, b) => written.push(new TextDecoder().decode(b)) }, () => 5);
    for (let i = 0; i < 11; i++) await store.rememberDecision('modules', 'M', 'p' + i, null, 'use-library');
    expect(store.decisionFor('modules', 'M', 'p0', null)).toBeNull();
    expect(store.decisionFor('modules', 'M', 'p10', 'none')).toBe('use-library');
    await store.rememberDecision('modules', 'M', 'p10', null, 'keep-both');
    expect(store.decisionFor('modules', 'M', 'p10', null)).toBe('keep-both');
    const saved = JSON.parse(written[written.length - 1]);
    expect(saved.savedAt).toBe(5);
    expect(saved.decisions).toHaveLength(10);
    expect(saved.decisions[9]).toEqual({ kind: 'modules', name: 'M', plan: 'p10', library: 'none', choice: 'keep-both' });
  });

  it('adopts a stored file and keeps the current decisions when it is unreadable', async () => {
    const logs: string[] = [];
    const store = new ReconcileDecisionStore({ write: async () => {} }, () => 0, (m) => logs.push(m));
    await store.rememberDecision('vehicles', 'V', 'a', 'b', 'use-plan');
    expect(store.adopt(new TextEncoder().encode('{garbage'))).toBe(false);
    expect(logs).toEqual(['Unreadable reconcile decisions']);
    expect(store.decisionFor('vehicles', 'V', 'a', 'b')).toBe('use-plan');
    const file = { savedAt: 1, decisions: [{ kind: 'odd', name: 'X', plan: 'p', library: 'l', choice: 'use-plan' }, { kind: 'modules', name: 'Y', plan: 'p', library: 'l', choice: 'maybe' }] };
    expect(store.adopt(new TextEncoder().encode(JSON.stringify(file)))).toBe(true);
    expect(store.decisionFor('modules', 'X', 'p', 'l')).toBe('use-plan');
    expect(store.decisionFor('modules', 'Y', 'p', 'l')).toBeNull();
    expect(store.decisionFor('vehicles', 'V', 'a', 'b')).toBeNull();
  });
});
