import { describe, expect, it } from 'vitest';
import type { ModuleElementDiff, ModuleQuestion } from '../modules/module-reconcile';
import type { NewerSide } from '../modules/module-store';
import { moduleReconcileTexts, replaceConfirmTexts } from './module-reconcile-dialog';

function different(newer: NewerSide, diff: ModuleElementDiff): ModuleQuestion {
  return { name: 'Mine', comparison: { name: 'Mine', status: 'different', newer, proposed: 'keep-both', planHash: 'p', libraryHash: 'l' }, diff };
}
const noDiff: ModuleElementDiff = { planCount: 2, libraryCount: 2, onlyInPlan: [], onlyInLibrary: [], changed: [] };

describe('the module reconciliation question', () => {
  it('offers a module missing from the library for this plan only or for the library', () => {
    const t = moduleReconcileTexts({ name: 'Theirs', comparison: { name: 'Theirs', status: 'not-in-library', newer: null, proposed: 'use-plan', planHash: 'p', libraryHash: null }, diff: null });
    expect(t.title).toBe('Module in this plan');
    expect(t.message).toBe('This plan uses the module "Theirs", which is not in your module library.');
    expect(t.buttons.map((b) => [b.text, b.action])).toEqual([
      ['Use for this plan only', 'use-plan'],
      ['Add to my library', 'install-from-plan'],
    ]);
    expect([t.lines, t.warnings]).toEqual([[], []]);
  });

  it.each([
    [
      'pieces on both sides and a newer library',
      different('library', { planCount: 3, libraryCount: 4, onlyInPlan: ['D'], onlyInLibrary: ['C', 'E'], changed: ['A', 'B'] }),
      [
        'The version in your library was changed more recently.',
        'Elements in the plan version: 3',
        'Elements in your library version: 4',
        'Only in the plan: D',
        'Only in your library: C, E',
        'Changed in both: A, B',
      ],
      [
        'Taking the version from the plan would remove 2 element(s) from your library version: C, E',
        'Taking the version from the plan would replace your newer version with an older one.',
      ],
    ],
    [
      'only the settings, plan newer',
      different('plan', noDiff),
      ['The version in the plan was changed more recently.', 'Elements in the plan version: 2', 'Elements in your library version: 2', 'The elements are the same; the module settings differ.'],
      [],
    ],
    [
      'no stamps to tell',
      different('unknown', { ...noDiff, onlyInPlan: ['X'] }),
      ['It cannot be told which version is the newer one.', 'Elements in the plan version: 2', 'Elements in your library version: 2', 'Only in the plan: X'],
      [],
    ],
  ])('describes a differing module: %s', (_label, q, lines, warnings) => {
    const t = moduleReconcileTexts(q);
    expect(t.message).toBe('The module "Mine" in this plan differs from the one in your library.');
    expect(t.lines).toEqual(lines);
    expect(t.warnings).toEqual(warnings);
    expect(t.buttons.map((b) => b.text)).toEqual(['Keep both', 'Replace my library version with the plan version', 'Use my library version']);
    expect(replaceConfirmTexts(q)).toMatchObject({ title: 'Replace the module in your library?', message: 'Replace your version of "Mine" with the one from the plan?', warnings, cancel: 'Cancel', replace: 'Replace it' });
  });
});
