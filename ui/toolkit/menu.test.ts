import { describe, expect, it } from 'vitest';
import {
  appendToFileMenu,
  findMenuChildren,
  findMenuEntry,
  insertAfterEditCopy,
  isMenuEntryEnabled,
  isMenuEntrySelectable,
  setMainMenu,
  takeFileMenuEntries,
  type MenuEntry,
} from './menu';

function menu(): MenuEntry[] {
  return [
    {
      id: 'file',
      title: 'File',
      children: [
        { id: 'open', title: 'Open' },
        { id: 'save', title: 'Save' },
        { id: 'print', title: 'Print' },
      ],
    },
    {
      id: 'edit',
      title: 'Edit',
      children: [
        { id: 'cut', title: 'Cut' },
        { id: 'copy', title: 'Copy' },
        { id: 'paste', title: 'Paste' },
      ],
    },
    { id: 'help', title: 'Help' },
  ];
}

describe('menu entries', () => {
  it.each([
    [{ id: 'a', title: 'A' }, true, true],
    [{ id: 'a', title: 'A', disabled: true }, false, false],
    [{ id: 'a', title: 'A', enabled: () => false }, false, false],
    [{ id: 's', title: '-' }, true, false],
  ] as const)('enabled and selectable: %o', (entry, enabled, selectable) => {
    expect(isMenuEntryEnabled(entry)).toBe(enabled);
    expect(isMenuEntrySelectable(entry)).toBe(selectable);
  });

  it('finds children by dotted paths', () => {
    const m = menu();
    expect(findMenuChildren(m, 'edit.')).toBe(findMenuChildren(m, 'edit'));
    expect(findMenuChildren(m, 'edit')!.map((e) => e.id)).toEqual(['cut', 'copy', 'paste']);
    expect(findMenuChildren(m, '')).toBe(m);
    expect(findMenuChildren(m, 'nope')).toBeUndefined();
    // through an entry without children
    expect(findMenuChildren(m, 'help.x')).toBeUndefined();
    const detached = findMenuChildren(m, 'help')!;
    expect(detached).toEqual([]);
    expect(m[2]!.children).toBeUndefined();
    const created = findMenuChildren(m, 'help', true)!;
    expect(m[2]!.children).toBe(created);
  });

  it('inserts after edit.copy only when both exist', () => {
    const m = menu();
    insertAfterEditCopy(m, [{ id: 'copy-as', title: 'Copy as' }]);
    expect(m[1]!.children!.map((e) => e.id)).toEqual(['cut', 'copy', 'copy-as', 'paste']);
    const noEdit = menu().slice(0, 1);
    const before = JSON.stringify(noEdit);
    insertAfterEditCopy(noEdit, [{ id: 'x', title: 'X' }]);
    expect(JSON.stringify(noEdit)).toBe(before);
  });

  it('moves and appends file-menu entries of the main menu', () => {
    const m = menu();
    setMainMenu(m);
    const out: MenuEntry[] = [];
    takeFileMenuEntries(['print', 'missing', 'open'], out);
    expect(out.map((e) => e.id)).toEqual(['print', 'open']);
    expect(m[0]!.children!.map((e) => e.id)).toEqual(['save']);
    expect(appendToFileMenu([{ id: 'quit', title: 'Quit' }])).toBe(true);
    expect(m[0]!.children!.map((e) => e.id)).toEqual(['save', 'quit']);
    const noFile = menu().slice(1);
    setMainMenu(noFile);
    const before = JSON.stringify(noFile);
    expect(appendToFileMenu([{ id: 'quit', title: 'Quit' }])).toBe(false);
    expect(JSON.stringify(noFile)).toBe(before);
    expect(findMenuEntry(m, 'quit')?.title).toBe('Quit');
  });
});
