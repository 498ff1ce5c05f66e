import { describe, expect, it } from 'vitest';
import {
  type ShortcutSystem,
  acceleratorOf,
  formatShortcut,
  normalizeShortcut,
  normalizeShortcuts,
  shortcutOfEvent,
} from './shortcuts';

describe('normalising shortcuts for matching', () => {
  it.each<[string, ShortcutSystem, string]>([
    ['mod+z', 'linux', 'ctrl+z'],
    ['mod+z', 'windows', 'ctrl+z'],
    ['mod+z', 'macos', 'meta+z'],
    ['  Delete ', 'linux', 'delete'],
    ['Spacebar', 'linux', 'space'],
    [' ', 'linux', 'space'],
    ['ctrl+ ', 'linux', 'ctrl+space'],
    ['shift+ctrl+Z', 'linux', 'ctrl+shift+z'],
    ['alt+mod+shift+arrowleft', 'macos', 'meta+alt+shift+arrowleft'],
    ['ctrl++', 'linux', 'ctrl++'],
    ['', 'linux', ''],
  ])('%j on %s is %j', (text, system, expected) => {
    expect(normalizeShortcut(text, system)).toBe(expected);
  });

  it('matches what a key event produces, whatever order the modifiers were written in', () => {
    const event = { key: 'Z', ctrlKey: true, metaKey: false, altKey: false, shiftKey: true };
    expect(normalizeShortcut('shift+mod+z', 'linux')).toBe(shortcutOfEvent(event));
  });

  it('answers the same when asked again, on each system, and after many other texts', () => {
    const texts = ['mod+z', 'shift+ctrl+Z', 'Spacebar', ' '];
    const first = (['linux', 'macos', 'windows'] as const).map((system) => texts.map((t) => normalizeShortcut(t, system)));
    for (let i = 0; i < 3000; i++) normalizeShortcut('alt+f' + i, i % 2 ? 'macos' : 'linux');
    const again = (['linux', 'macos', 'windows'] as const).map((system) => texts.map((t) => normalizeShortcut(t, system)));
    expect(again).toEqual(first);
    expect(first[1]).toEqual(['meta+z', 'ctrl+shift+z', 'space', 'space']);
    expect(normalizeShortcut('alt+f2999', 'macos')).toBe('alt+f2999');
  });

  it('drops empty entries and later duplicates of a list, keeping the first', () => {
    expect(
      normalizeShortcuts(['mod+y', '', 'Ctrl+Y', '  ', 'mod+shift+z', 'ctrl+y'], 'linux'),
    ).toEqual(['ctrl+y', 'ctrl+shift+z']);
  });
});

describe('display form', () => {
  it.each<[string, string, string]>([
    ['mod+shift+z', 'Ctrl+Shift+Z', '⌘⇧Z'],
    ['mod+z', 'Ctrl+Z', '⌘Z'],
    ['meta+a', 'Ctrl+A', '⌘A'],
    ['ctrl+alt+f12', 'Ctrl+Alt+F12', '⌃⌥F12'],
    ['space', '␣', '␣'],
    ['shift+arrowup', 'Shift+↑', '⇧↑'],
    ['arrowdown', '↓', '↓'],
    ['alt+arrowleft', 'Alt+←', '⌥←'],
    ['arrowright', '→', '→'],
    ['enter', '↵', '↵'],
    ['Backspace', 'Backspace', '⌫'],
    ['Delete', 'Del', '⌦'],
    ['escape', 'Esc', 'Esc'],
    ['ctrl++', 'Ctrl++', '⌃+'],
    ['f123', 'f123', 'f123'],
    ['pageup', 'pageup', 'pageup'],
    ['Drag:shift', 'Drag:Shift', 'Drag:⇧'],
    ['Wheel:alt+w', 'Wheel:Alt+W', 'Wheel:⌥W'],
  ])('%j', (text, elsewhere, mac) => {
    expect(formatShortcut(text, 'linux')).toBe(elsewhere);
    expect(formatShortcut(text, 'windows')).toBe(elsewhere);
    expect(formatShortcut(text, 'macos')).toBe(mac);
  });
});

describe('native menu accelerators', () => {
  it.each<[string, string | undefined, string | undefined, string | undefined]>([
    ['mod+s', 'CommandOrControl+S', 'CommandOrControl+S', 'CommandOrControl+S'],
    [
      'mod+shift+s',
      'CommandOrControl+Shift+S',
      'CommandOrControl+Shift+S',
      'CommandOrControl+Shift+S',
    ],
    ['ctrl+alt+delete', 'Control+Alt+Delete', 'Control+Alt+Delete', 'Control+Alt+Delete'],
    ['alt+arrowup', 'Alt+Up', 'Alt+Up', 'Alt+Up'],
    ['meta+arrowleft', 'CommandOrControl+Left', 'CommandOrControl+Left', 'CommandOrControl+Left'],
    ['shift+l', undefined, 'Shift+L', 'Shift+L'],
    ['v', undefined, 'V', 'V'],
    ['f5', undefined, 'F5', 'F5'],
    ['arrowdown', undefined, 'Down', 'Down'],
    ['Menu:mod+o', 'CommandOrControl+O', 'CommandOrControl+O', 'CommandOrControl+O'],
    ['', undefined, undefined, undefined],
  ])('%j', (text, linux, windows, mac) => {
    expect(acceleratorOf(text, 'linux')).toBe(linux);
    expect(acceleratorOf(text, 'windows')).toBe(windows);
    expect(acceleratorOf(text, 'macos')).toBe(mac);
  });
});
