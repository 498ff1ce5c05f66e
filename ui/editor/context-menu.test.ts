import { afterEach, describe, expect, it } from 'vitest';
import { registerElementType, type Element, type PlacedElement } from '../document/element';
import { groupElements } from '../document/model';
import { SettingsRegistry } from '../foundation/settings';
import { KeyboardManager } from './keyboard';
import { Group } from '../elements/group';
import type { MenuEntry } from '../toolkit/menu';
import { EditMode } from './edit-mode';
import type { ContextMenuProvider } from './context-menu';
import { ovalEditor } from './testing/editor-fixture';

registerElementType('Group', () => new Group());

const added: [ContextMenuProvider[], ContextMenuProvider][] = [];
function provide(list: ContextMenuProvider[], provider: ContextMenuProvider): void {
  list.push(provider);
  added.push([list, provider]);
}
function removeProviders(): void {
  for (const [list, p] of added.splice(0)) list.splice(list.indexOf(p), 1);
}
afterEach(removeProviders);

/** The oval plan whose context menu records what it would show. */
function menuEditor(devel = false) {
  const f = ovalEditor({ settingOverrides: { snapDistance: 5, devel } });
  const shown: MenuEntry[][] = [];
  f.editor.services.contextMenu.open = (_at, entries) => (shown.push([...entries]), entries.length > 0);
  const manager = new KeyboardManager({ settings: new SettingsRegistry(), system: 'linux', window: new EventTarget(), document: new EventTarget() });
  f.editor.commands.register(manager, ['rotation']);
  const open = (): MenuEntry[] => {
    f.editor.openContextMenu({ x: 10, y: 10 }, false);
    return shown[shown.length - 1] ?? [];
  };
  return Object.assign(f, { open });
}

const brief = (entries: readonly MenuEntry[]) => entries.map((e) => [e.id, e.translationNamespace ?? null, e.translationPrefix ?? null, e.translationKey ?? null, e.shortcut ?? null]);

describe('the context menu', () => {
  it('lists the providers for the selection and the focus, the application entries and, in developer mode, the developer entries after a separator', () => {
    for (const devel of [false, true]) {
      removeProviders();
      const f = menuEditor(devel);
      const seen: [string[], string | null][] = [];
      provide(f.editor.contextMenus.providers, (selection: readonly Element[], focused: Element | null) => {
        seen.push([selection.map((e) => e.id), focused?.id ?? null]);
        return [{ id: 'delete', title: 'Delete' }, { id: 'set_element_name', title: 'Set name…', translationPrefix: 'element-name', icon: 'set-name-context-menu' }];
      });
      provide(f.editor.contextMenus.developerProviders, () => [{ id: 'inspect', title: 'Inspect' }]);
      f.editor.hooks.contextMenuContributor = () => [{ id: 'duplicate', title: 'Duplicate' }];
      f.editor.hooks.developerMenuContributor = () => [{ id: 'dump', title: 'Dump', translationNamespace: 'devel', translationPrefix: 'debug' }];
      const [a] = f.pieces;
      f.editor.selectElements([a], true);
      const entries = f.open();
      expect(seen).toEqual([[[a.id], a.id]]);
      expect(brief(entries)).toEqual([
        ['delete', 'app', 'vector-editor', 'delete', 'delete'],
        ['set_element_name', null, 'element-name', null, null],
        ['duplicate', 'app', 'vector-editor', 'duplicate', 'ctrl+d'],
        ...(devel
          ? [
              ['developer_tools_separator', null, null, null, null],
              ['inspect', 'app', 'vector-editor', 'inspect', null],
              ['dump', 'devel', 'debug', null, null],
            ]
          : []),
      ]);
      // icon names of the element types are not toolkit icons
      expect(entries[1].icon).toBeUndefined();
    }
  });

  it('offers "Take out" inside a group with a selection, which takes the selection out', () => {
    const f = menuEditor();
    const [a, b] = f.pieces;
    const group = groupElements(f.model, [a, b]) as PlacedElement;
    f.editor.setEnteredGroup(group);
    expect(f.open().map((e) => e.id)).toEqual([]);
    f.editor.selectElements([f.model.findElement(a.id) as PlacedElement], true);
    const entries = f.open();
    expect(brief(entries)).toEqual([['takeOut', 'app', 'edit-level', 'take-out', 'shift+o']]);
    entries[0].action!('takeOut');
    expect(f.model.findElement(a.id)!.parent).toBeNull();
    expect(f.editor.enteredGroup).toBeNull();
  });

  it('lets the click after a menu opened by the right button select as usual; a long-press menu swallows its own release', () => {
    const f = menuEditor();
    provide(f.editor.contextMenus.providers, () => [{ id: 'inspect', title: 'Inspect' }]);
    const onPiece = { x: 115, y: 0, z: 0 };
    const [a] = f.pieces;
    // the canvas opens the menu when the editor leaves the right press to it
    expect(f.script.down(onPiece, 2)).toBe(false);
    f.editor.openContextMenu({ x: 115, y: 0 }, true);
    f.script.up(onPiece, 2);
    f.clock.advance(1000);
    f.script.click(onPiece);
    expect(f.editor.selectedIds()).toEqual([a.id]);
    f.clock.advance(1000);
    f.script.byTouch().down({ x: 230, y: 360, z: 0 });
    f.clock.advance(800);
    expect(f.script.up({ x: 230, y: 360, z: 0 })).toBe(true);
    expect(f.editor.selectedIds()).toEqual([a.id]);
  });

  it("shows the active mode's entries in place of the editor's, with the shortcuts of that mode", () => {
    const f = menuEditor();
    provide(f.editor.contextMenus.providers, () => [{ id: 'never', title: 'Never shown' }]);
    const mode = new (class extends EditMode {
      override modeId = 'rotation';
      override contextMenuEntries(): MenuEntry[] {
        return [{ id: 'rotateZPos', title: 'Turn' }, { id: '-', title: '-' }];
      }
    })();
    f.editor.activateMode(mode);
    expect(brief(f.open())).toEqual([
      ['rotateZPos', 'app', 'vector-editor', 'rotateZPos', 'arrowright'],
      ['-', null, null, null, null],
    ]);
  });
});
