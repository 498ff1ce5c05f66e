import { describe, expect, it, vi } from 'vitest';
import { isSeparator, type MenuEntry } from '../toolkit/menu';
import { editorCommandTable } from '../editor/editor-commands';
import { composeMenus, menuShape, MenuState, normalizeSeparators, type LaterMenuActions, type MenuContext } from './menus';
import { KeyBindings } from './shortcut-table';

const LATER: (keyof LaterMenuActions)[] = [
  'examplePlans',
  'planGallery',
  'planProperties',
  'exportHpgl',
  'exportDxf',
  'exportSvg',
  'exportGltf',
  'exportStl',
  'export3mf',
  'exportPdf',
  'exportVersion4',
  'copyImage',
  'selectAllOfType',
  'manual',
  'resetTutorials',
  'feedback',
  'openSourceLicenses',
  'softwareBillOfMaterials',
  'localBackups',
  'allLocalBackups',
];
const COMMANDS = [
  'about',
  'settings',
  'group',
  'ungroup',
  'takeOut',
  'duplicate',
  'mirrorHorizontal',
  'mirrorVertical',
  'set-layer',
  'setWorkPlane',
  'newTable',
  'newTrackAnnotation',
  'insertObjectRepository',
  'selectModules',
  'showInventory',
  'showDisplayOverrides',
  'showRenderstats',
  'layers-tool',
  'environment-tool',
  'refreshTrackAnnotations',
  'openModuleEditor',
];
const SHORTCUTS: Record<string, string> = { saveCurrent: 'mod+s', savePlanAs: 'mod+shift+s', loadPlan: 'mod+o', undo: 'mod+z', settings: 'mod+,' };

interface Options {
  system?: MenuContext['system'];
  commands?: readonly string[];
  later?: readonly (keyof LaterMenuActions)[];
  settings?: readonly string[];
  files?: { importFiles?: boolean; print?: boolean };
  devel?: boolean;
  run?: (id: string) => void;
  closeWindow?: () => void;
}

function context(o: Options = {}): MenuContext {
  const commands = new Set(o.commands ?? COMMANDS);
  const later: Partial<LaterMenuActions> = {};
  for (const k of o.later ?? LATER) later[k] = () => {};
  const settings = new Map<string, boolean>((o.settings ?? ['showRulersIn2d', 'showScrollbarsIn2d']).map((s) => [s, false]));
  return {
    system: o.system ?? 'linux',
    devel: o.devel ?? false,
    commands: { has: (id) => commands.has(id), run: o.run ?? (() => {}), shortcut: (id) => SHORTCUTS[id] ?? '' },
    edit: { canRun: () => true, run: () => {} },
    files: {
      newPlan: () => {},
      open: () => {},
      save: () => {},
      saveAs: () => {},
      importFiles: o.files?.importFiles === false ? null : () => {},
      print: o.files?.print === false ? null : () => {},
    },
    closeWindow: o.closeWindow ?? (() => {}),
    selectionCount: () => 0,
    setting: (id) => (settings.has(id) ? { isOn: () => settings.get(id)!, toggle: () => settings.set(id, !settings.get(id)) } : null),
    later,
    insertGroups: [
      {
        key: 'insert-group-track',
        title: 'Track',
        tools: [
          { id: 'tool-flex', title: 'Flex track', action: () => {} },
          { id: 'tool-devel', title: 'Test', develOnly: true, action: () => {} },
          { id: 'tool-inert', title: 'Nothing', action: null },
        ],
      },
      { key: 'insert-group-empty', title: 'Empty', tools: [{ id: 'tool-none', title: 'None', action: null }] },
    ],
  };
}

function find(entries: readonly MenuEntry[], id: string): MenuEntry | undefined {
  for (const e of entries) {
    if (e.id === id) return e;
    const inner = e.children && find(e.children, id);
    if (inner) return inner;
  }
  return undefined;
}

describe('the menu bar', () => {
  it('has every entry on Linux, settings closing Edit, About closing Help and Exit closing File', () => {
    expect(menuShape(composeMenus(context()))).toEqual([
      [
        'file',
        [
          'file-new-plan',
          'file-example-plans',
          'file-plan-gallery',
          'file-open-plan',
          'file-save',
          'file-download-plan',
          '-',
          'file-plan-properties',
          'file-import',
          'file-print',
          ['file-export', ['file-export-hpgl', 'file-export-dxf', 'file-export-svg', 'file-export-gltf', 'file-export-stl', 'file-export-3mf', 'file-export-pdf', 'file-export-version4']],
          '-',
          'file-exit',
        ],
      ],
      [
        'edit',
        [
          'undo',
          'redo',
          '-',
          'group',
          'ungroup',
          'takeOut',
          '-',
          'duplicate',
          'mirrorHorizontal',
          'mirrorVertical',
          'copy',
          'copy-image',
          'cut',
          'paste',
          'delete',
          '-',
          'selectAll',
          'selectAllOfType',
          '-',
          'set-layer',
          'setWorkPlane',
          '-',
          'settings',
        ],
      ],
      ['insert', ['newTable', 'newTrackAnnotation', 'insertObjectRepository', ['insert-group-track', ['tool-flex']]]],
      ['view', ['selectModules', 'showInventory', 'showDisplayOverrides', '-', 'view-rulers', 'view-scrollbars']],
      ['tools', ['layers-tool', 'environment-tool', 'refreshTrackAnnotations', 'openModuleEditor']],
      [
        'help',
        ['manual', 'reset-tutorials', 'feedback', 'open-source-licenses', 'software-bill-of-materials', '-', 'file-local-backups', 'file-all-local-backups', '-', 'about'],
      ],
    ]);
  });

  it('leaves out what this window cannot do, keeping the six menus', () => {
    const shape = menuShape(composeMenus(context({ commands: [], later: [], settings: [], files: { importFiles: false, print: false } })));
    expect(shape).toEqual([
      ['file', ['file-new-plan', 'file-open-plan', 'file-save', 'file-download-plan', '-', 'file-exit']],
      ['edit', ['undo', 'redo', '-', 'copy', 'cut', 'paste', 'delete', '-', 'selectAll']],
      ['insert', [['insert-group-track', ['tool-flex']]]],
      ['view', []],
      ['tools', []],
      ['help', []],
    ]);
  });

  it('shows the shortcuts of the commands, Exit as Ctrl+Q on Linux and Alt+F4 on Windows, and runs Exit by closing the window', () => {
    const closeWindow = vi.fn();
    const linux = composeMenus(context({ closeWindow }));
    expect(find(linux, 'file-save')?.shortcut).toBe('mod+s');
    expect(find(linux, 'file-download-plan')?.shortcut).toBe('mod+shift+s');
    expect(find(linux, 'undo')?.shortcut).toBe('mod+z');
    expect(find(linux, 'file-exit')?.shortcut).toBe('ctrl+q');
    find(linux, 'file-exit')!.action!('file-exit');
    expect(closeWindow).toHaveBeenCalledOnce();
    expect(find(composeMenus(context({ system: 'windows' })), 'file-exit')?.shortcut).toBe('alt+f4');
  });

  it('moves Settings to Tools on Windows and builds the application menu on macOS', () => {
    const windows = menuShape(composeMenus(context({ system: 'windows' })));
    expect(windows.find((m) => m[0] === 'tools')).toEqual(['tools', ['layers-tool', 'environment-tool', 'refreshTrackAnnotations', 'openModuleEditor', '-', 'settings']]);
    const mac = composeMenus(context({ system: 'macos' }));
    expect(mac[0]!.title).toBe('Kolmo');
    expect(menuShape([mac[0]!])).toEqual([
      ['kolmo', ['about', 'settings', '-', 'predefined-Services', '-', 'predefined-Hide', 'predefined-HideOthers', 'predefined-ShowAll', '-', 'app-quit']],
    ]);
    const file = mac.find((m) => m.id === 'file')!.children!;
    expect(file[file.length - 1]!.predefinedItem).toBe('CloseWindow');
    expect(find(mac, 'file-exit')).toBeUndefined();
  });

  it('offers developer-only entries in developer mode only', () => {
    const ids = (devel: boolean) => JSON.stringify(menuShape(composeMenus(context({ devel }))));
    expect(ids(false)).not.toContain('showRenderstats');
    expect(ids(false)).not.toContain('tool-devel');
    expect(ids(true)).toContain('showRenderstats');
    expect(ids(true)).toContain('tool-devel');
  });

  it('never begins or ends a menu with a separator or puts two in a row, whatever is left out', () => {
    const problems: string[] = [];
    const check = (entries: readonly MenuEntry[], where: string) => {
      entries.forEach((e, i) => {
        if (isSeparator(e) && (i === 0 || i === entries.length - 1 || isSeparator(entries[i - 1]!))) problems.push(where + ' at ' + i);
        if (e.children) check(e.children, where + '>' + e.id);
      });
    };
    // Every subset of the feature groups, on each system.
    const groups = [COMMANDS.slice(0, 2), COMMANDS.slice(2, 10), COMMANDS.slice(10, 14), COMMANDS.slice(14)];
    const laterGroups = [LATER.slice(0, 3), LATER.slice(3, 9), LATER.slice(9, 12), LATER.slice(12)];
    for (const system of ['linux', 'windows', 'macos'] as const) {
      for (let mask = 0; mask < 256; mask++) {
        const commands = groups.filter((_, i) => mask & (1 << i)).flat();
        const later = laterGroups.filter((_, i) => mask & (1 << (i + 4))).flat();
        check(composeMenus(context({ system, commands, later, settings: mask & 1 ? ['showRulersIn2d'] : [], files: { print: (mask & 2) === 0 } })), system + ':' + mask);
      }
    }
    expect(problems).toEqual([]);
  });

  it('normalises separators left by moved groups', () => {
    const sep = () => ({ id: '-', title: '-' });
    const entries: MenuEntry[] = [{ id: 'm', title: 'M', children: [sep(), { id: 'a', title: 'A' }, sep(), sep(), { id: 's', title: 'S', children: [sep()] }, { id: 'b', title: 'B' }, sep()] }];
    normalizeSeparators(entries);
    expect(menuShape(entries)).toEqual([['m', ['a', '-', 'b']]]);
  });

  it('toggles a setting from its check entry', () => {
    const ctx = context();
    const rulers = find(composeMenus(ctx), 'view-rulers')!;
    expect(rulers.isChecked!()).toBe(false);
    rulers.action!('view-rulers');
    expect(rulers.isChecked!()).toBe(true);
  });
});

describe('running an entry by id', () => {
  it('runs the action found in the current tree and logs what fails', async () => {
    const log = { log: vi.fn(), error: vi.fn() };
    const global: Record<string, unknown> = {};
    const state = new MenuState(log, global);
    expect(state.handleClick('file-save')).toBe(false);
    expect(log.log).toHaveBeenCalledWith('[Menu] menu entries not found');
    const ran: string[] = [];
    const entries = composeMenus(context({ run: (id) => ran.push(id) }));
    state.set(entries);
    expect(global.kolmoMenu).toBe(entries);
    expect(state.handleClick('group')).toBe(true);
    expect(ran).toEqual(['group']);
    find(entries, 'about')!.action = () => {
      throw new Error('boom');
    };
    find(entries, 'manual')!.action = () => Promise.reject(new Error('later')) as unknown as void;
    state.handleClick('about');
    state.handleClick('manual');
    await Promise.resolve();
    expect(log.error.mock.calls.map((c) => [c[0], c[1]])).toEqual([
      ['Menu action failed:', 'about'],
      ['Menu action failed:', 'manual'],
    ]);
  });
});

describe('the commands behind the entries', () => {
  it('names only commands the window\'s command tables define, so no entry waits for a command that never comes', () => {
    const asked = new Set<string>();
    const ctx = context({ devel: true });
    ctx.commands = {
      has: (id) => (asked.add(id), true),
      run: () => {},
      shortcut: (id) => (asked.add(id), ''),
    };
    composeMenus(ctx);
    const defined = new Set([...KeyBindings, ...editorCommandTable].map((d) => d.id));
    // Also the ids whose shortcuts only are shown (the File menu's keys, the edit commands).
    expect([...asked].filter((id) => !defined.has(id))).toEqual([]);
  });
});
