// The plan area's context menu: which entries a selection gets, and what they run.

import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { isMenuEntryEnabled } from '../toolkit/menu';
import { RefExt } from '../track/placed';
import type { App } from './app';
import { invalidateMeshCaches, planMenuEntries, type PlanMenuSource } from './plan-context-menu';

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
    [
      'one shape',
      [plain('Shape')],
      true,
      [
        'copy-context-menu',
        'cut-context-menu',
        'create-linked-copy-context-menu',
        'paste-context-menu',
      ],
    ],
    [
      'one shape in a viewer',
      [plain('Shape')],
      false,
      ['copy-context-menu', 'cut-context-menu', 'paste-context-menu'],
    ],
    [
      'two shapes',
      [plain('Shape'), plain('Path')],
      true,
      ['group-context-menu', 'copy-context-menu', 'cut-context-menu', 'paste-context-menu'],
    ],
    [
      'a group and a shape',
      [plain('Group'), plain('Shape')],
      true,
      [
        'group-context-menu',
        'ungroup-context-menu',
        'copy-context-menu',
        'cut-context-menu',
        'paste-context-menu',
      ],
    ],
    [
      'one catalogue piece',
      [piece('5/4150')],
      true,
      [
        'copy-context-menu',
        'cut-context-menu',
        'create-linked-copy-context-menu',
        'paste-context-menu',
        'select-all-of-type-context-menu',
      ],
    ],
    [
      'one piece without catalogue entry',
      [piece(null)],
      true,
      [
        'copy-context-menu',
        'cut-context-menu',
        'create-linked-copy-context-menu',
        'paste-context-menu',
      ],
    ],
  ] as [string, PlacedElement[], boolean, string[]][])(
    '%s: %j',
    (_label, selection, editable, ids) => {
      expect(planMenuEntries(source(selection, { editable }).s).map((e) => e.id)).toEqual(ids);
    },
  );

  it('runs the commands behind its entries and reads its texts under "kolmo/"', () => {
    const { s, ran } = source([plain('Group'), plain('Shape')]);
    const entries = planMenuEntries(s);
    for (const e of entries) e.action?.(e.id);
    expect(ran).toEqual(['group', 'ungroup', 'copy', 'cut', 'paste']);
    expect(
      entries.every(
        (e) =>
          e.translationNamespace === 'app' &&
          e.translationPrefix === 'kolmo' &&
          e.translationKey === e.id,
      ),
    ).toBe(true);
  });

  it('offers Paste always, enabled only when something can be pasted', () => {
    const paste = (canPaste: boolean) =>
      planMenuEntries(source([], { canPaste }).s).find((e) => e.id === 'paste-context-menu')!;
    expect([isMenuEntryEnabled(paste(false)), isMenuEntryEnabled(paste(true))]).toEqual([
      false,
      true,
    ]);
  });
});

describe("the work plane through an element's base", () => {
  it('is offered after grouping for exactly one selected element, where the window has a work plane', () => {
    const ids = (selection: PlacedElement[], withPlane: boolean) =>
      planMenuEntries(source(selection, withPlane ? { setWorkPlaneToBase: () => {} } : {}).s).map(
        (e) => e.id,
      );
    expect(ids([plain('Shape')], true).slice(0, 2)).toEqual([
      'set-workplane-to-base-context-menu',
      'copy-context-menu',
    ]);
    expect(
      [
        ids([plain('Group'), plain('Shape')], true),
        ids([], true),
        ids([plain('Shape')], false),
      ].map((l) => l.includes('set-workplane-to-base-context-menu')),
    ).toEqual([false, false, false]);
    const ran: string[] = [];
    planMenuEntries(
      source([plain('Shape')], { setWorkPlaneToBase: () => ran.push('base') }).s,
    )[0]!.action?.('');
    expect(ran).toEqual(['base']);
  });
});

describe('the developer submenu', () => {
  const submenu = (developer: boolean) => {
    const ran: string[] = [];
    const actions = {
      toggleNormalsDebug: () => ran.push('normals'),
      invalidateMeshCaches: () => ran.push('invalidate'),
    };
    const entries = planMenuEntries(
      source([plain('Shape')], { developer: developer ? actions : null }).s,
    );
    return { entries, ran };
  };

  it('is offered last, and only in developer mode', () => {
    expect(
      submenu(false).entries.some((e) => e.id === 'developer-context-menu' || e.children),
    ).toBe(false);
    const last = submenu(true).entries.at(-1)!;
    expect([last.id, last.title, last.children?.map((c) => c.id)]).toEqual([
      'developer-context-menu',
      'Developer',
      ['toggle-normal-debug-context-menu', 'invalidate-mesh-caches-context-menu'],
    ]);
  });

  it('runs the normals switch and the mesh-cache reset from its entries', () => {
    const { entries, ran } = submenu(true);
    for (const c of entries.at(-1)!.children!) c.action?.(c.id);
    expect(ran).toEqual(['normals', 'invalidate']);
  });
});

describe('invalidating the mesh caches', () => {
  it('clears every element of the plan before the scene is built again', () => {
    const events: string[] = [];
    const element = (id: string) =>
      Object.assign(Object.create(PlacedElement.prototype) as PlacedElement, {
        clearCaches: () => events.push('clear ' + id),
      });
    const other = { id: 'lib' };
    const app = {
      editor: {
        model: { allElements: () => [element('a'), other, element('a.1')] },
        refreshScene: () => events.push('refresh'),
      },
    } as unknown as App;
    invalidateMeshCaches(app);
    expect(events).toEqual(['clear a', 'clear a.1', 'refresh']);
  });
});
