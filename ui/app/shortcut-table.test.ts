// The frame's command table against a golden copy of its rows, its keys per mode, and how it
// lands in a keyboard manager: which rows are registered, what the keys resolve to, and the
// developer rows that exist only in developer mode.

import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KeyboardManager, registerCommands, runCommand } from '../editor/keyboard';
import { normalizeShortcuts } from '../foundation/shortcuts';
import { SettingsRegistry } from '../foundation/settings';
import { FORWARDED_MODES, KeyBindings, registeredBindings, shortcutDescriptionKey } from './shortcut-table';

interface GoldenRow {
  id: string;
  mode: string | undefined;
  keys: string[];
  flags: string;
}

function goldenRows(): GoldenRow[] {
  const text = readFileSync(new URL('./testing/shortcut-rows.tsv', import.meta.url), 'utf8');
  return text
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const [id, mode, keys, flags] = line.split('\t') as [string, string, string, string];
      return { id, mode: mode === '*' ? undefined : mode, keys: keys === '(none)' ? [] : keys.split(' '), flags: flags === '(none)' ? '' : flags };
    });
}

function flagsOf(d: { held?: boolean; developer?: boolean }): string {
  return [d.held ? 'held' : '', d.developer ? 'developer' : ''].filter(Boolean).join(' ');
}

describe('the command table', () => {
  it('holds the golden rows in their order', () => {
    const rows = KeyBindings.map((d) => ({ id: d.id, mode: d.mode, keys: [...d.keys], flags: flagsOf(d) }));
    expect(rows).toEqual(goldenRows());
  });

  it('binds no key twice within one mode', () => {
    const seen = new Map<string, string>();
    const clashes: string[] = [];
    for (const d of KeyBindings) {
      for (const key of normalizeShortcuts(d.keys, 'linux')) {
        const slot = (d.mode ?? '*') + ' ' + key;
        const other = seen.get(slot);
        if (other) clashes.push(slot + ': ' + other + ', ' + d.id);
        else seen.set(slot, d.id);
      }
    }
    expect(clashes).toEqual([]);
  });

  it('names the translation key of each description by mode and id', () => {
    expect([shortcutDescriptionKey({ id: 'saveCurrent' }), shortcutDescriptionKey({ id: 'toggle2d3d', mode: 'navigation' })]).toEqual(['settings-dialog/*.saveCurrent', 'settings-dialog/navigation.toggle2d3d']);
  });
});

describe('registering the table', () => {
  afterEach(() => vi.restoreAllMocks());

  function managerWith(devel: boolean) {
    const settings = new SettingsRegistry();
    let on = devel;
    const manager = new KeyboardManager({ settings, system: 'linux', develMode: () => on });
    return { manager, settings, setDevel: (flag: boolean) => (on = flag) };
  }

  const everyHandler = () => {
    const calls: string[] = [];
    const handlers = Object.fromEntries(KeyBindings.map((d) => [d.id, (active: boolean) => calls.push(d.id + (d.held ? (active ? ' down' : ' up') : ''))]));
    return { calls, handlers };
  };

  it('registers every row, in order, when every command has a handler', () => {
    const { manager } = managerWith(false);
    const { handlers } = everyHandler();
    registerCommands(manager, registeredBindings(handlers), handlers);
    expect(manager.commands().map((c) => [c.id, c.mode, c.keys, !!c.held, !!c.develOnly])).toEqual(goldenRows().map((r) => [r.id, r.mode, r.keys, r.flags.includes('held'), r.flags.includes('developer')]));
  });

  it('leaves out rows with nothing behind them, but keeps those the modes act on', () => {
    const handlers = { escape: () => {}, toggle2d3d: () => {} };
    const ids = registeredBindings(handlers).map((d) => d.id);
    const forwarded = KeyBindings.filter((d) => d.mode && FORWARDED_MODES.includes(d.mode)).map((d) => d.id);
    expect(ids).toEqual(['escape', 'toggle2d3d', ...forwarded]);
    expect(registeredBindings(handlers, []).map((d) => d.id)).toEqual(['escape', 'toggle2d3d']);
  });

  it.each([
    ['+', 'navigation', 'csg_union'],
    ['shift++', 'navigation', 'csg_union'],
    ['alt+shift++', 'navigation', 'csg_union_keep'],
    ['/', 'navigation', 'csg_intersect'],
    ['shift+/', 'navigation', 'csg_intersect'],
    ['ctrl+s', 'navigation', 'saveCurrent'],
    ['ctrl+s', 'inserting_rails', 'saveCurrent'],
    ['v', 'navigation', 'toggle2d3d'],
    ['v', 'inserting_rails', undefined],
    ['a', 'navigation', 'addNewRail'],
    ['a', 'inserting_rails', 'switchTargetConnector'],
    ['s', 'dragging_elements', 'switchDragConnector'],
    ['x', 'navigation', undefined],
  ])('"%s" in %s runs %s', (key, mode, id) => {
    const { manager } = managerWith(false);
    const { handlers } = everyHandler();
    registerCommands(manager, KeyBindings, handlers);
    expect(manager.commandForKey(key, mode)?.id).toBe(id);
  });

  it('keeps the developer commands out of reach and out of the shortcut list without developer mode', () => {
    const { manager, settings, setDevel } = managerWith(false);
    const { calls, handlers } = everyHandler();
    registerCommands(manager, KeyBindings, handlers);
    const developerIds = KeyBindings.filter((d) => d.developer).map((d) => d.id);
    expect(manager.commandForKey('x', 'navigation')).toBeUndefined();
    expect(manager.commandForKey('ctrl+i', 'navigation')).toBeUndefined();
    const listed = [...settings.options.values()].filter((o) => o.type === 'COMMANDSHORTCUTS' && !o.develOnly).map((o) => o.id.slice(o.id.indexOf('.') + 1));
    expect(listed).toHaveLength(KeyBindings.length - developerIds.length);
    expect(listed.filter((id) => developerIds.includes(id))).toEqual([]);
    setDevel(true);
    expect(manager.commandForKey('x', 'navigation')?.id).toBe('raytracer');
    expect(runCommand(manager, 'raytracer')).toBe(true);
    expect(calls).toEqual(['raytracer']);
  });

  it('gives held commands the press and the release', () => {
    const { manager } = managerWith(false);
    const { calls, handlers } = everyHandler();
    registerCommands(manager, KeyBindings, handlers);
    const run = manager.heldCommandForKey('shift', 'navigation');
    expect(run?.id).toBe('cockpitRun');
    run!.setActive!(true);
    run!.setActive!(false);
    expect(calls).toEqual(['cockpitRun down', 'cockpitRun up']);
  });
});
