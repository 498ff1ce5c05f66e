import { describe, expect, it } from 'vitest';
import { newRailNode, railFromNode } from '../modules/module-editing';
import { adminCountText, adminEntries } from './module-admin';

const module = { gauge: 16.5, bedding: 30, trackMaterial: 'nickel_silver' as const };
const piece = (id: string, kind: string, extra: Record<string, unknown> = {}) => {
  const r = railFromNode(
    newRailNode({ id, kind, radius: 360, angle: 30, length: 100, ...extra }, { warn: () => {} }),
    module,
    null,
  );
  if (extra.status) r.catalogStatus = extra.status as 'discontinued';
  return r;
};
const modules = [
  {
    name: 'Märklin C-Gleis H0',
    pieces: [
      piece('24188', 'straight'),
      piece('24611', 'switch', { switchType: 'left', remark: 'Weiche links' }),
    ],
  },
  {
    name: 'Own',
    pieces: [
      piece('W2', 'switch', { switchType: 'right' }),
      piece('Old', 'curve', { status: 'discontinued' }),
    ],
  },
];
const all = { text: '', kind: 'all', subtype: 'all', showDiscontinued: false };

describe('the Admin list of the module editor', () => {
  it.each([
    [
      'everything current',
      all,
      ['Märklin C-Gleis H0: 24188', 'Märklin C-Gleis H0: 24611', 'Own: W2'],
    ],
    [
      'with the archive',
      { ...all, showDiscontinued: true },
      ['Märklin C-Gleis H0: 24188', 'Märklin C-Gleis H0: 24611', 'Own: W2', 'Own: Old'],
    ],
    ['switches', { ...all, kind: 'switch' }, ['Märklin C-Gleis H0: 24611', 'Own: W2']],
    ['right switches', { ...all, kind: 'switch', subtype: 'right' }, ['Own: W2']],
    [
      'a module name without its accent',
      { ...all, text: 'marklin 246' },
      ['Märklin C-Gleis H0: 24611'],
    ],
    ['a remark', { ...all, text: 'weiche' }, ['Märklin C-Gleis H0: 24611']],
  ])('%s', (_n, filter, expected) => {
    expect(adminEntries(modules, filter).map((e) => e.module + ': ' + e.piece.id)).toEqual(
      expected,
    );
  });

  it.each([
    [3, 4, '3 of 4 elements'],
    [1, 1, '1 of 1 element'],
    [0, 0, '0 elements'],
  ])('%s of %s reads "%s"', (count, total, text) => {
    expect(adminCountText(count, total)).toBe(text);
  });
});
