import { describe, expect, it, vi } from 'vitest';
import { acceleratorOf } from '../foundation/shortcuts';
import type { MenuEntry } from '../toolkit/menu';
import { clickPayload, iconStyle, NativeMenu, type IconRasterizer, type NativeMenuNode, type NativeMenuService } from './native-menu';

function fakeService() {
  const calls: string[] = [];
  const menus: NativeMenuNode[][] = [];
  const service: NativeMenuService = {
    setMenu: async (items) => {
      menus.push(items);
      calls.push('menu');
    },
    setEnabled: async (id, v) => void calls.push(`enabled ${id} ${v}`),
    setChecked: async (id, v) => void calls.push(`checked ${id} ${v}`),
  };
  return { service, calls, menus };
}

const quiet = () => ({ log: vi.fn(), warn: vi.fn(), error: vi.fn() });

function menu(service: NativeMenuService | null, more: Partial<ConstructorParameters<typeof NativeMenu>[0]> = {}) {
  return new NativeMenu({ service, accelerator: (s) => acceleratorOf(s, 'linux'), theme: () => 'light', system: 'linux', log: quiet(), ...more });
}

describe('the native menu tree', () => {
  it('turns entries into submenus, predefined, check, icon and plain items with accelerators', async () => {
    const { service, menus } = fakeService();
    const rasterize: IconRasterizer = async (icon, style) => (icon.path === 'bad' ? null : { width: style.size, height: style.size, rgba: new Uint8Array(style.size * style.size * 4).fill(7) });
    const entries: MenuEntry[] = [
      {
        id: 'file',
        title: 'File',
        children: [
          { id: 'save', title: 'Save', shortcut: 'mod+s' },
          { id: '-', title: '-' },
          { id: 'layers', title: 'Layers', shortcut: 'shift+l' },
          { id: 'up', title: 'Up', shortcut: 'alt+arrowup', enabled: () => false },
          { id: 'rulers', title: 'Rulers', isChecked: () => true },
          { id: 'tree', title: 'Tree', icon: { path: 'M0 0L10 10' } },
          { id: 'broken', title: 'Broken', icon: { path: 'bad' } },
          { id: 'quit', title: 'Quit', shortcut: 'ctrl+q' },
        ],
      },
      { id: 'edit', title: 'Bearbeiten', children: [{ id: 'copy', title: 'Kopieren' }, { id: 'cut', title: 'Ausschneiden' }, { id: 'paste', title: 'Einfügen' }] },
      { id: 'app', title: 'App', children: [{ id: 'hide', title: '', predefinedItem: 'Hide' }] },
    ];
    expect(await menu(service, { rasterize }).build(entries)).toBe(true);
    const pixels = btoa(String.fromCharCode(...new Uint8Array(32 * 32 * 4).fill(7)));
    expect(menus).toEqual([
      [
        {
          kind: 'submenu',
          id: 'file',
          text: 'File',
          enabled: true,
          items: [
            { kind: 'item', id: 'save', text: 'Save', enabled: true, accelerator: 'CommandOrControl+S' },
            { kind: 'predefined', item: 'Separator' },
            { kind: 'item', id: 'layers', text: 'Layers', enabled: true },
            { kind: 'item', id: 'up', text: 'Up', enabled: false, accelerator: 'Alt+Up' },
            { kind: 'check', id: 'rulers', text: 'Rulers', enabled: true, checked: true },
            { kind: 'icon', id: 'tree', text: 'Tree', enabled: true, icon: { width: 32, height: 32, rgba: pixels } },
            { kind: 'item', id: 'broken', text: 'Broken', enabled: true },
            { kind: 'item', id: 'quit', text: 'Quit', enabled: true, accelerator: 'Control+Q' },
          ],
        },
        {
          kind: 'submenu',
          id: 'edit',
          text: 'Bearbeiten',
          enabled: true,
          items: [
            { kind: 'predefined', item: 'Copy', text: 'Kopieren' },
            { kind: 'predefined', item: 'Cut', text: 'Ausschneiden' },
            { kind: 'predefined', item: 'Paste', text: 'Einfügen' },
          ],
        },
        { kind: 'submenu', id: 'app', text: 'App', enabled: true, items: [{ kind: 'predefined', item: 'Hide' }] },
      ],
    ]);
  });

  it('draws icons dark on a light window and light on a dark one, larger and oversampled on Windows', () => {
    expect(iconStyle('light', 'linux')).toEqual({ color: '#222', size: 32, oversampling: 1 });
    expect(iconStyle('dark', 'linux')).toEqual({ color: '#ddd', size: 32, oversampling: 1 });
    expect(iconStyle('dark', 'windows')).toEqual({ color: '#ddd', size: 24, oversampling: 2 });
  });

  it('says why nothing was built without the host menu or without entries', async () => {
    const log = quiet();
    expect(await menu(null, { log }).build([{ id: 'a', title: 'A', children: [] }])).toBe(false);
    expect(await menu(fakeService().service, { log }).build([])).toBe(false);
    expect(log.log.mock.calls).toEqual([['[Menu] Menu API not available'], ['[Menu] menu entries are empty or undefined']]);
  });

  it('keeps the later of two overlapping builds and drops the older when it finishes last', async () => {
    const { service, menus } = fakeService();
    const gates: Array<() => void> = [];
    const rasterize: IconRasterizer = (_icon, style) =>
      new Promise((done) => gates.push(() => done({ width: style.size, height: style.size, rgba: new Uint8Array(style.size * style.size * 4) })));
    const m = menu(service, { rasterize });
    const older = m.build([{ id: 'file', title: 'File', children: [{ id: 'old', title: 'Old', icon: { path: 'M0 0' }, enabled: () => true }] }]);
    const newer = m.build([{ id: 'file', title: 'File', children: [{ id: 'new', title: 'New', icon: { path: 'M0 0' }, enabled: () => true }] }]);
    await vi.waitFor(() => expect(gates).toHaveLength(2));
    gates[1]!();
    expect(await newer).toBe(true);
    gates[0]!();
    expect(await older).toBe(false);
    expect(menus.map((items) => JSON.stringify(items).match(/"id":"(old|new)"/)![1])).toEqual(['new']);
    expect([...m.tracked.keys()]).toEqual(['new']);
  });
});

describe('menu states and clicks', () => {
  it('sends only the states that changed', async () => {
    const { service, calls } = fakeService();
    let canGroup = false;
    let rulers = false;
    const m = menu(service);
    await m.build([
      {
        id: 'edit',
        title: 'Edit',
        children: [
          { id: 'group', title: 'Group', enabled: () => canGroup },
          { id: 'rulers', title: 'Rulers', isChecked: () => rulers },
          { id: 'off', title: 'Off', disabled: true, enabled: () => true },
          { id: 'plain', title: 'Plain' },
        ],
      },
    ]);
    m.refreshStates();
    canGroup = true;
    m.refreshStates();
    m.refreshStates();
    rulers = true;
    canGroup = false;
    m.refreshStates();
    await Promise.resolve();
    expect(calls).toEqual(['menu', 'enabled group true', 'enabled group false', 'checked rulers true']);
  });

  it('runs the entry for its own window only, flips a check entry and logs a failing action', async () => {
    const log = quiet();
    const ran: string[] = [];
    const m = menu(fakeService().service, { log });
    await m.build([
      {
        id: 'view',
        title: 'View',
        children: [
          { id: 'save', title: 'Save', action: (id) => ran.push(id) },
          { id: 'rulers', title: 'Rulers', isChecked: () => false, action: (id) => ran.push(id) },
          {
            id: 'bad',
            title: 'Bad',
            action: () => {
              throw new Error('no');
            },
          },
        ],
      },
    ]);
    const cases: [unknown, boolean][] = [
      [{ id: 'save', target_window_label: 'tab-2' }, false],
      [{ id: 'save', target_window_label: 'main' }, true],
      [{ payload: { id: 'save', targetWindowLabel: 'main' } }, true],
      [{ id: 'save' }, true],
      [{ id: 'nothing' }, false],
      [{ id: 'rulers', target_window_label: 'main' }, true],
      [{ id: 'bad' }, true],
    ];
    expect(cases.map(([p]) => m.click(p, 'main'))).toEqual(cases.map(([, r]) => r));
    expect(ran).toEqual(['save', 'save', 'save', 'rulers']);
    expect(m.tracked.get('rulers')!.checked).toBe(true);
    expect(log.error).toHaveBeenCalledWith('Menu action failed:', 'bad', expect.any(Error));
  });

  it.each([
    ['nothing', 'the same tree', 0],
    ['nothing', 'a changed label', 1],
    ['a state sent to the host', 'the same tree', 1],
    ['a click in the host', 'the same tree', 1],
    ['a click meant for another window', 'the same tree', 0],
    ['a failed send of the tree', 'the same tree', 1],
  ] as const)('after %s, building %s sends it again %d times', async (between, next, sends) => {
    const { service, calls } = fakeService();
    let canGroup = false;
    let failNext = false;
    const setMenu = service.setMenu;
    service.setMenu = async (items) => {
      if (failNext) {
        failNext = false;
        throw new Error('host busy');
      }
      await setMenu(items);
    };
    const tree = (label: string): MenuEntry[] => [
      { id: 'edit', title: 'Edit', children: [{ id: 'group', title: label, enabled: () => canGroup }, { id: 'grid', title: 'Grid', isChecked: () => false, action: () => undefined }] },
    ];
    const m = menu(service);
    if (between === 'a failed send of the tree') {
      failNext = true;
      await expect(m.build(tree('Group'))).rejects.toThrow('host busy');
    } else expect(await m.build(tree('Group'))).toBe(true);
    if (between === 'a state sent to the host') {
      canGroup = true;
      m.refreshStates();
      canGroup = false;
      m.refreshStates();
    }
    if (between === 'a click in the host') m.click({ id: 'grid' }, 'main');
    if (between === 'a click meant for another window') m.click({ id: 'grid', target_window_label: 'tab-2' }, 'main');
    const before = calls.filter((c) => c === 'menu').length;
    expect(await m.build(tree(next === 'a changed label' ? 'Group them' : 'Group'))).toBe(true);
    expect(calls.filter((c) => c === 'menu').length - before).toBe(sends);
    // Clicks are looked up in the newest tree either way.
    expect(m.entries[0]!.children![0]!.title).toBe(next === 'a changed label' ? 'Group them' : 'Group');
  });

  it('reads the id and the target in every spelling', () => {
    expect(clickPayload({ payload: { id: 'a', target_window_label: 'main' } })).toEqual({ id: 'a', target: 'main' });
    expect(clickPayload({ id: 'a', targetWindowLabel: 'tab-1' })).toEqual({ id: 'a', target: 'tab-1' });
    expect(clickPayload('a')).toEqual({ id: null, target: null });
  });
});
