import { describe, expect, it } from 'vitest';
import {
  compareByFavourite,
  compareScale,
  groupedOrderOf,
  moduleGroupsOf,
  moduleRowVisible,
  rowInGroup,
  moduleRowsOf,
  moduleVisibleByStatus,
  scaleText,
  type ModuleRow,
  type RowFilterState,
} from './module-rows';
import { reportStoreOutcome, moduleMessages, revertModule } from './library-dialogs';
import type { ModuleOrigin } from '../modules/module-store';

function row(name: string, over: Partial<ModuleRow> = {}): ModuleRow {
  const store = {
    allModuleInfos: () => [
      {
        name,
        manufacturer: over.manufacturer ?? null,
        system: over.system ?? null,
        scale: over.scale ?? null,
        remarks: over.description ?? null,
        catalogStatus: over.status ?? null,
      },
    ],
    originOf: (): ModuleOrigin => over.origin ?? 'official',
    overridesShipped: () => false,
    shippedChanged: () => false,
  };
  return moduleRowsOf(store)[0]!;
}

const base: RowFilterState = {
  filter: '',
  onlyOwn: false,
  showDiscontinued: false,
  favourites: new Set(),
  initiallySelected: new Set(),
};

describe('which modules the selection table shows', () => {
  it.each([
    [null, false, true],
    ['active', false, true],
    ['discontinued', false, false],
    ['discontinued', true, true],
    ['deprecated', true, false],
    ['some-future-status', true, true],
  ])('status %s with archive box %s: shown %s', (status, archive, shown) => {
    expect(moduleVisibleByStatus(status, archive)).toBe(shown);
  });

  it.each<[string, Partial<ModuleRow>, Partial<RowFilterState>, boolean]>([
    [
      'a deprecated module with the archive box open',
      { status: 'deprecated' },
      { showDiscontinued: true },
      false,
    ],
    ['a deprecated favourite', { status: 'deprecated' }, { favourites: new Set(['X']) }, true],
    [
      'a deprecated module selected on opening',
      { status: 'deprecated' },
      { initiallySelected: new Set(['X']) },
      true,
    ],
    [
      'a discontinued favourite with the archive box closed',
      { status: 'discontinued' },
      { favourites: new Set(['X']) },
      true,
    ],
    [
      '"maerk" against a maker written with ä',
      { manufacturer: 'Märklin' },
      { filter: 'maerk' },
      true,
    ],
    ['"klin" (not at a word start)', { manufacturer: 'Märklin' }, { filter: 'klin' }, false],
    [
      'a word of the description',
      { description: 'Track with moulded roadbed' },
      { filter: 'roadbed' },
      true,
    ],
    [
      'a favourite not matching the filter',
      { manufacturer: 'Roco' },
      { filter: 'fleischmann', favourites: new Set(['X']) },
      false,
    ],
    [
      'a shipped favourite with only own modules',
      {},
      { onlyOwn: true, favourites: new Set(['X']) },
      false,
    ],
    ['a library module with only own modules', { origin: 'library' }, { onlyOwn: true }, true],
  ])('%s', (_label, over, state, shown) => {
    expect(moduleRowVisible(row('X', over), { ...base, ...state })).toBe(shown);
  });
});

describe('ordering of the selection table', () => {
  it('puts favourites first, then the selected rows, then sorts by name', () => {
    const rows = ['d', 'c', 'b', 'a'].map((n) => row(n));
    const cmp = compareByFavourite(new Set(['c']), () => new Set(['d', 'b']));
    expect(rows.sort(cmp).map((r) => r.name)).toEqual(['c', 'b', 'd', 'a']);
  });
  it('sorts scales larger denominator first and modules without scale last', () => {
    const rows = [
      row('n', { scale: 160 }),
      row('none'),
      row('g', { scale: 22.5 }),
      row('h0', { scale: 87 }),
    ];
    expect(rows.sort(compareScale).map((r) => r.name)).toEqual(['n', 'h0', 'g', 'none']);
    expect([scaleText(87), scaleText(null)]).toEqual(['1:87', '?']);
  });
});

describe('the selection table grouped by scale and maker', () => {
  const rows = [
    row('Tiny Z', { system: 'Z', scale: 220, manufacturer: 'Zwerg' }),
    row('Kiso N', { system: 'N', scale: 160, manufacturer: 'Kiso' }),
    row('Own', {}),
    row('Bergwerk C H0', { system: 'HO', scale: 87, manufacturer: 'Bergwerk' }),
    row('Alpen A H0', { system: 'H0', scale: 87, manufacturer: 'Alpen' }),
    row('Garden G', { system: 'G', scale: 22.5, manufacturer: 'Garden' }),
    row('Arnd N', { system: 'N', scale: 160, manufacturer: 'Arnd' }),
  ];
  it('lists favourites, then the selected rows, then H0, N and the other scales by maker', () => {
    const cmp = compareByFavourite(new Set(['Garden G']), () => new Set(['Own']), groupedOrderOf(rows));
    expect([...rows].sort(cmp).map((r) => r.name)).toEqual(['Garden G', 'Own', 'Alpen A H0', 'Bergwerk C H0', 'Arnd N', 'Kiso N', 'Tiny Z']);
    expect(moduleGroupsOf(rows).map((g) => [g.key, g.makers.map((m) => m.maker)])).toEqual([
      ['H0', ['Alpen', 'Bergwerk']],
      ['N', ['Arnd', 'Kiso']],
      ['Z', ['Zwerg']],
      ['G', ['Garden']],
      ['', ['']],
    ]);
  });
  it.each([
    ['every row without a choice', null, rows.map((r) => r.name)],
    ['a scale, whichever way it is spelt', { scale: 'H0', maker: null }, ['Bergwerk C H0', 'Alpen A H0']],
    ['one maker of a scale', { scale: 'N', maker: 'Kiso' }, ['Kiso N']],
    ['the rows that name no scale', { scale: '', maker: '' }, ['Own']],
  ])('narrows to %s', (_what, choice, names) => {
    expect(rows.filter((r) => rowInGroup(r, choice)).map((r) => r.name)).toEqual(names);
  });
});

describe('telling how storing a module went', () => {
  const err = (code: string) => Object.assign(new Error('x'), { code });
  it.each([
    [{ total: 2, failed: 0, firstError: null }, 'info', 'Module "M" saved'],
    [
      { total: 2, failed: 1, firstError: err('quota_exceeded') },
      'warning',
      'Module "M" was not stored everywhere: your server storage is full',
    ],
    [
      { total: 1, failed: 1, firstError: err('unauthorized') },
      'error',
      'Could not store module "M": you are no longer logged in — use Download Module to keep your changes',
    ],
    [
      { total: 1, failed: 1, firstError: new Error('disk') },
      'error',
      'Could not store module "M": storage error — use Download Module to keep your changes',
    ],
    [
      { total: 0, failed: 0, firstError: null },
      'error',
      'Could not store module "M": no module storage is available — use Download Module to keep your changes',
    ],
  ])('%o', (outcome, kind, text) => {
    const seen: string[] = [];
    expect(
      reportStoreOutcome(moduleMessages(), outcome, 'M', (k, t) => seen.push(k + ': ' + t)),
    ).toBe(kind);
    expect(seen).toEqual([kind + ': ' + text]);
  });

  it('keeps the own version and says so when the shipped one cannot be loaded', async () => {
    const seen: string[] = [];
    const logged: unknown[] = [];
    const store = {
      revertToShipped: () => Promise.reject(new Error('offline')),
      removeFromLibrary: () => Promise.reject(new Error('not called')),
    };
    const changed = await revertModule(store, 'M', (k, t) => seen.push(k + ': ' + t), {
      error: (...a: unknown[]) => logged.push(a[0]),
    });
    expect(changed).toBe(false);
    expect(seen).toEqual([
      'error: Kolmo\'s version of "M" could not be loaded — your version is kept',
    ]);
    expect(logged).toEqual(['Failed reverting "M"']);
  });

  it('warns when the own copy could not be removed from every store while reverting', async () => {
    const seen: string[] = [];
    const store = {
      revertToShipped: () => Promise.resolve(),
      removeFromLibrary: () => Promise.reject(new Error('not called')),
      lastRevertRemoval: { total: 2, failed: 1, firstError: new Error('account unreachable') },
    };
    expect(await revertModule(store, 'M', (k, t) => seen.push(k + ': ' + t))).toBe(true);
    expect(seen).toEqual([
      'warning: Your version of "M" could not be removed everywhere (account unreachable), so it may come back when you restart',
    ]);
  });
});
