// The plan area's context menu: which entries a selection gets, and what they run.

import { describe, expect, it } from 'vitest';
import type { PlacedElement } from '../document/element';
import { isMenuEntryEnabled } from '../toolkit/menu';
import { RefExt } from '../track/placed';
import { planMenuEntries, type PlanMenuSource } from './plan-context-menu';

function piece(refname: string | null): RefExt {
  const p = new RefExt();
  p.refname = refname;
  return p;
}
const plain = (type: string) => ({ type }) as unknown as PlacedElement;

function source(selection: PlacedElement[], over: Partial<PlanMenuSource> = {}) {
  const ran: string[] = [];
  const s: PlanMenuSource = {
    selection,
    editable: true,
    canPaste: false,
    command: (id) => ran.push(id),
    copy: (cut) => ran.push(cut ? 'cut' : 'copy'),
    paste: () => ran.push('paste'),
    selectAllOfType: () => ran.push('select-all-of-type'),
    split: () => ran.push('split'),
    ...over,
  };
  return { s, ran };
}

describe('the plan context menu', () => {
  it.each([
    ['nothing selected', [], true, ['paste-context-menu']],
    ['one shape', [plain('Shape')], true, ['copy-context-menu', 'cut-context-menu', 'create-linked-copy-context-menu', 'paste-context-menu']],
    ['one shape in a viewer', [plain('Shape')], false, ['copy-context-menu', 'cut-context-menu', 'paste-context-menu']],
    ['two shapes', [plain('Shape'), plain('Path')], true, ['group-context-menu', 'copy-context-menu', 'cut-context-menu', 'paste-context-menu']],
    ['a group and a shape', [plain('Group'), plain('Shape')], true, ['group-context-menu', 'ungroup-context-menu', 'copy-context-menu', 'cut-context-menu', 'paste-context-menu']],
    ['one catalogue piece', [piece('5/4150')], true, ['copy-context-menu', 'cut-context-menu', 'create-linked-copy-context-menu', 'paste-context-menu', 'select-all-of-type-context-menu']],
    ['one piece without catalogue entry', [piece(null)], true, ['copy-context-menu', 'cut-context-menu', 'create-linked-copy-context-menu', 'paste-context-menu']],
  ] as [string, PlacedElement[], boolean, string[]][])('%s: %j', (_label, selection, editable, ids) => {
    expect(planMenuEntries(source(selection, { editable }).s).map((e) => e.id)).toEqual(ids);
  });

  it('runs the commands behind its entries and reads its texts under "kolmo/"', () => {
    const { s, ran } = source([plain('Group'), plain('Shape')]);
    const entries = planMenuEntries(s);
    for (const e of entries) e.action?.(e.id);
    expect(ran).toEqual(['group', 'ungroup', 'copy', 'cut', 'paste']);
    expect(entries.every((e) => e.translationNamespace === 'app' && e.translationPrefix === 'kolmo' && e.translationKey === e.id)).toBe(true);
  });

  it('offers Paste always, enabled only when something can be pasted', () => {
    const paste = (canPaste: boolean) => planMenuEntries(source([], { canPaste }).s).find((e) => e.id === 'paste-context-menu')!;
    expect([isMenuEntryEnabled(paste(false)), isMenuEntryEnabled(paste(true))]).toEqual([false, true]);
  });
});
