import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FocusLayerStack, pushFocusLayer } from '../foundation/focus';
import { SettingsRegistry, notifySettingsChanged, setShortcutsValue } from '../foundation/settings';
import { type ShortcutSystem, setShortcutSystem, shortcutSystem } from '../foundation/shortcuts';
import { editorCommandTable } from './editor-commands';
import {
  type CommandHandler,
  KeyboardManager,
  type KeyboardManagerOptions,
  type KeydownHandlerOptions,
  isEditableElement,
  isTypingTarget,
} from './keyboard';

interface FakeKey {
  key: string;
  code?: string;
  ctrl?: boolean;
  meta?: boolean;
  alt?: boolean;
  shift?: boolean;
  target?: unknown;
}

/** A cancelable key event as the page would deliver it. */
function keyEvent(type: string, k: FakeKey): KeyboardEvent {
  const e = new Event(type, { cancelable: true });
  Object.defineProperty(e, 'target', { value: k.target ?? null });
  return Object.assign(e, {
    key: k.key,
    code: k.code ?? '',
    ctrlKey: !!k.ctrl,
    metaKey: !!k.meta,
    altKey: !!k.alt,
    shiftKey: !!k.shift,
  }) as unknown as KeyboardEvent;
}

function fakeWindow(): EventTarget {
  return new EventTarget();
}

function fakeDocument(): EventTarget & {
  visibilityState: string;
  activeElement: null;
  body: null;
} {
  return Object.assign(new EventTarget(), {
    visibilityState: 'visible',
    activeElement: null,
    body: null,
  });
}

let managers: KeyboardManager[] = [];
function makeManager(
  system: ShortcutSystem = 'linux',
  options: KeyboardManagerOptions = {},
): KeyboardManager {
  const m = new KeyboardManager({
    settings: new SettingsRegistry(),
    system,
    window: fakeWindow(),
    document: fakeDocument(),
    ...options,
  });
  managers.push(m);
  return m;
}

/** The editor table with every row forwarded, and the forwarded (id, mode) pairs. */
function editorManager(system: ShortcutSystem = 'linux'): {
  m: KeyboardManager;
  forwarded: [string, string | undefined][];
} {
  const m = makeManager(system);
  m.registerCommands(editorCommandTable, {});
  const forwarded: [string, string | undefined][] = [];
  m.setCommandForwarder((id, mode) => {
    forwarded.push([id, mode]);
    return true;
  });
  return { m, forwarded };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  for (const m of managers) m.destroy();
  managers = [];
  vi.restoreAllMocks();
});

describe('registration and shortcut settings', () => {
  it('declares one shortcut setting per command in the keyboard group or its mode group', () => {
    const { m } = editorManager();
    const s = m.settings;
    const root = s.groups.get('keyboard')!;
    expect([root.label, root.description, root.advanced, root.parent]).toEqual([
      'Keyboard Shortcuts',
      'Configure keyboard shortcuts',
      true,
      undefined,
    ]);
    expect(root.subGroups.map((g) => [g.id, g.label, g.description])).toEqual([
      ['keyboard.navigation', 'Navigation', 'Shortcuts for Navigation'],
      ['keyboard.rotation', 'Rotation', 'Shortcuts for Rotation'],
      ['keyboard.translate', 'Translate', 'Shortcuts for Translate'],
    ]);
    const redo = s.options.get('*.redo')!;
    expect(redo).toMatchObject({
      type: 'COMMANDSHORTCUTS',
      group: 'keyboard',
      label: 'Redo',
      description: 'Keyboard shortcut for Redo',
      defaultValue: ['mod+shift+z', 'mod+y'],
      translationNamespace: 'app',
      develOnly: false,
    });
    expect(s.options.get('rotation.rotateXPos')).toMatchObject({
      group: 'keyboard.rotation',
      label: 'Rotate +1° about X',
    });
    expect([...s.options.keys()].length).toBe(editorCommandTable.length);
  });

  it('labels a command without description by its id and carries the development flag', () => {
    const m = makeManager();
    m.registerShortcutCommand({ id: 'dumpScene', keys: ['f9'], develOnly: true });
    expect(m.settings.options.get('*.dumpScene')).toMatchObject({
      label: 'dumpScene',
      description: 'Keyboard shortcut for dumpScene',
      develOnly: true,
    });
  });

  it('reports a key taken in the same mode and registers the command anyway', () => {
    const { m } = editorManager();
    m.registerShortcutCommand({ id: 'duplicateAll', keys: ['mod+d'], description: 'Duplicate' });
    m.registerShortcutCommand({ id: 'deselect', mode: 'navigation', keys: ['mod+d'] });
    m.registerShortcutCommand({ id: 'raise', mode: 'translate', keys: ['alt+arrowup', 'x'] });
    expect(warn.mock.calls).toEqual([
      ["shortcut 'ctrl+d' for command 'duplicateAll' is already taken by", 'duplicate'],
      ["shortcut 'alt+arrowup' for command 'raise' is already taken by", 'translateZUp'],
    ]);
    expect(m.findCommand('duplicateAll')).toBeDefined();
  });

  it('checks the keys the user gave a command, not its defaults, for conflicts', () => {
    const settings = new SettingsRegistry();
    settings.values.set('*.save', ['mod+z']);
    const m = makeManager('linux', { settings });
    m.registerShortcutCommand({ id: 'undo', keys: ['mod+z'] });
    m.registerShortcutCommand({ id: 'save', keys: ['mod+s'] });
    m.registerShortcutCommand({ id: 'saveAll', keys: ['mod+s'] });
    expect(warn.mock.calls).toEqual([
      ["shortcut 'ctrl+z' for command 'save' is already taken by", 'undo'],
    ]);
  });

  it('gives held commands their handler as setActive and forwards rows without handler', () => {
    const m = makeManager();
    const calls: string[] = [];
    const forwarded: string[] = [];
    m.setCommandForwarder((id) => {
      forwarded.push(id);
      return true;
    });
    const handlers: Record<string, CommandHandler> = {
      toggleView: () => calls.push('toggleView'),
      pan: (active) => calls.push('pan ' + active),
      nowhere: () => calls.push('nowhere'),
    };
    m.registerCommands(
      [
        { id: 'toggleView', keys: ['v'], description: 'Toggle view' },
        { id: 'pan', keys: ['space'], held: true },
        { id: 'inspect', keys: ['f12'], developer: true },
        { id: 'confirm', mode: 'inserting_rails', keys: ['enter'] },
      ],
      handlers,
    );
    expect(warn.mock.calls).toEqual([
      ['registerCommands: handler for a command that is not declared:', 'nowhere'],
    ]);
    const pan = m.findCommand('pan')!;
    expect([pan.held, pan.action, typeof pan.setActive]).toEqual([true, undefined, 'function']);
    expect(m.findCommand('inspect')!.develOnly).toBe(true);
    expect(m.runCommand('toggleView')).toBe(true);
    m.findCommand('pan')!.setActive!(true);
    expect(m.runCommand('confirm')).toBe(true);
    expect(calls).toEqual(['toggleView', 'pan true']);
    expect(forwarded).toEqual(['confirm']);
  });
});

describe('lookup', () => {
  it.each<[string, string | undefined, string | undefined]>([
    ['arrowup', 'rotation', 'rotateXPos'],
    ['alt+shift+arrowleft', 'rotation', 'rotateYNegBig'],
    ['arrowleft', 'translate', 'translateLeft'],
    ['arrowup', 'navigation', undefined],
    ['delete', 'navigation', 'delete'],
    ['backspace', 'rotation', 'delete'],
    ['ctrl+a', 'navigation', 'selectAll'],
    ['ctrl+a', 'rotation', undefined],
    ['ctrl+y', undefined, 'redo'],
    ['ctrl+shift+z', 'translate', 'redo'],
    ['r', undefined, 'rotate'],
    ['shift+r', 'navigation', 'rotateObject'],
    ['ctrl+shift+r', 'navigation', undefined],
  ])('%j in mode %j runs %j', (key, mode, id) => {
    const { m } = editorManager();
    expect(m.commandForKey(key, mode)?.id).toBe(id);
  });

  it.each<[ShortcutSystem, string, string | undefined]>([
    ['linux', 'ctrl+z', 'undo'],
    ['linux', 'meta+z', undefined],
    ['windows', 'ctrl+z', 'undo'],
    ['macos', 'meta+z', 'undo'],
    ['macos', 'ctrl+z', undefined],
  ])('"mod" on %s: %j finds %j', (system, key, id) => {
    const { m } = editorManager(system);
    expect(m.commandForKey(key, 'navigation')?.id).toBe(id);
  });

  it('normalises the keys again when start-up learns another platform', () => {
    const before = shortcutSystem();
    try {
      setShortcutSystem('linux');
      const m = makeManager(undefined, { system: undefined });
      m.registerCommands(editorCommandTable, {});
      expect(m.commandForKey('ctrl+z', undefined)?.id).toBe('undo');
      setShortcutSystem('macos');
      expect([
        m.commandForKey('meta+z', undefined)?.id,
        m.commandForKey('ctrl+z', undefined),
      ]).toEqual(['undo', undefined]);
      expect(m.preferredShortcut('redo')).toBe('meta+shift+z');
    } finally {
      setShortcutSystem(before);
    }
  });

  it('finds a command of the given mode, else the mode-less one of that id', () => {
    const m = makeManager();
    m.registerShortcutCommand({ id: 'confirm', keys: ['enter'] });
    m.registerShortcutCommand({ id: 'confirm', mode: 'drawing', keys: ['space'] });
    expect(m.findCommand('confirm', 'drawing')!.keys).toEqual(['space']);
    expect(m.findCommand('confirm', 'navigation')!.keys).toEqual(['enter']);
    expect(m.findCommand('confirm', '*')!.keys).toEqual(['enter']);
    expect(m.findCommand('confirm')!.keys).toEqual(['enter']);
    expect(m.findCommand('missing', 'drawing')).toBeUndefined();
    expect(m.shortcutKeysOf('confirm', 'drawing')).toEqual(['space']);
    expect(m.shortcutKeysOf('missing')).toEqual([]);
  });

  it('lets the user keys of a setting replace the defaults, re-read on every settings change', () => {
    const { m } = editorManager();
    setShortcutsValue(m.settings, '*.undo', ['Alt+U', 'shift+ctrl+backspace']);
    notifySettingsChanged(m.settings);
    expect(m.shortcutKeysOf('undo')).toEqual(['alt+u', 'ctrl+shift+backspace']);
    expect(m.commandForKey('ctrl+z', undefined)).toBeUndefined();
    expect(m.commandForKey('ctrl+shift+backspace', undefined)?.id).toBe('undo');
    setShortcutsValue(m.settings, '*.undo', []);
    notifySettingsChanged(m.settings);
    expect(m.shortcutKeysOf('undo')).toEqual([]);
    setShortcutsValue(m.settings, '*.undo', undefined);
    notifySettingsChanged(m.settings);
    expect(m.shortcutKeysOf('undo')).toEqual(['ctrl+z']);
  });

  it('reads keys stored before the command registered', () => {
    const settings = new SettingsRegistry();
    settings.values.set('navigation.selectAll', ['ctrl+shift+a']);
    const m = makeManager('linux', { settings });
    m.registerCommands(editorCommandTable, {});
    expect(m.commandForKey('ctrl+shift+a', 'navigation')?.id).toBe('selectAll');
  });

  it('counts development-only commands only in development mode', () => {
    let devel = false;
    const m = makeManager('linux', { develMode: () => devel });
    m.registerShortcutCommand({ id: 'inspect', keys: ['f12'], develOnly: true, action: () => {} });
    m.registerShortcutCommand({ id: 'fullScreen', keys: ['f12'], action: () => {} });
    expect(m.commandForKey('f12', undefined)?.id).toBe('fullScreen');
    devel = true;
    expect(m.commandForKey('f12', undefined)?.id).toBe('inspect');
  });

  it('lists the commands a key is bound to, except other modes and the command itself', () => {
    const { m } = editorManager();
    m.registerShortcutCommand({ id: 'nudge', mode: 'rotation', keys: ['arrowup'] });
    m.registerShortcutCommand({ id: 'again', keys: ['mod+d'] });
    const ids = (key: string, mode: string | undefined, excluded?: string): string[] =>
      m.commandsForKey(key, mode, excluded).map((c) => (c.mode ?? '*') + '.' + c.id);
    expect(ids('arrowup', 'rotation', 'rotateXPos')).toEqual(['rotation.nudge']);
    expect(ids('arrowup', undefined)).toEqual([
      'rotation.rotateXPos',
      'translate.translateUp',
      'rotation.nudge',
    ]);
    expect(ids('mod+d', 'navigation')).toEqual(['*.duplicate', '*.again']);
    expect(ids('ctrl+d', undefined, 'again')).toEqual(['*.duplicate']);
    expect(ids('q', undefined)).toEqual([]);
  });

  it.each<[ShortcutSystem, string, string | undefined, string]>([
    ['linux', 'redo', undefined, 'ctrl+shift+z'],
    ['macos', 'redo', undefined, 'meta+shift+z'],
    ['linux', 'delete', undefined, 'delete'],
    ['macos', 'delete', undefined, 'backspace'],
    ['linux', 'rotateYNegBig', 'rotation', 'alt+shift+arrowleft'],
    ['linux', 'rotateYNegBig', undefined, 'alt+shift+arrowleft'],
    ['linux', 'nothing', undefined, ''],
  ])('preferred shortcut on %s of %j (mode %j) is %j', (system, id, mode, expected) => {
    const { m } = editorManager(system);
    expect(m.preferredShortcut(id, mode)).toBe(expected);
  });

  it('prefers a Ctrl shortcut that is not the first key', () => {
    const m = makeManager();
    m.registerShortcutCommand({ id: 'print', keys: ['f4', 'shift+p', 'mod+p'] });
    m.registerShortcutCommand({ id: 'none', keys: [] });
    expect(m.preferredShortcut('print')).toBe('ctrl+p');
    expect(m.preferredShortcut('none')).toBe('');
  });
});

describe('running and forwarding', () => {
  it('runs the action, else forwards with the command mode; a failing forwarder counts as not handled', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const m = makeManager();
    const ran: string[] = [];
    m.registerShortcutCommand({ id: 'save', keys: ['mod+s'], action: () => ran.push('save') });
    m.registerShortcutCommand({ id: 'rotateXPos', mode: 'rotation', keys: ['arrowup'] });
    expect(m.runCommand('rotateXPos')).toBe(false);
    const answers: Record<string, boolean> = { rotateXPos: true, missing: false };
    m.setCommandForwarder((id, mode) => {
      ran.push(`forward ${id} ${mode}`);
      if (id === 'boom') throw new Error('no mode');
      return answers[id]!;
    });
    expect([m.runCommand('save'), m.runCommand('rotateXPos'), m.runCommand('missing')]).toEqual([
      true,
      true,
      false,
    ]);
    expect(m.forward('boom', 'translate')).toBe(false);
    expect(ran).toEqual([
      'save',
      'forward rotateXPos rotation',
      'forward missing undefined',
      'forward boom translate',
    ]);
    expect(error.mock.calls[0]![0]).toBe('KeyboardManager forwarder threw');
  });
});

describe('key presses', () => {
  function setup(system: ShortcutSystem = 'linux') {
    const win = fakeWindow();
    const doc = fakeDocument();
    const m = makeManager(system, { window: win, document: doc });
    const log: string[] = [];
    m.registerShortcutCommand({
      id: 'delete',
      keys: ['Delete', 'Backspace'],
      action: () => log.push('delete'),
    });
    m.registerShortcutCommand({ id: 'undo', keys: ['mod+z'], action: () => log.push('undo') });
    m.registerShortcutCommand({ id: 'rotateXPos', mode: 'rotation', keys: ['arrowup'] });
    m.registerShortcutCommand({ id: 'nudgeUp', keys: ['arrowup'] });
    m.registerShortcutCommand({
      id: 'pan',
      keys: ['space'],
      held: true,
      setActive: (a) => log.push('pan ' + a),
    });
    m.registerShortcutCommand({
      id: 'fine',
      keys: ['shift'],
      held: true,
      setActive: (a) => log.push('fine ' + a),
    });
    let handles = true;
    m.setCommandForwarder((id, mode) => {
      log.push(`forward ${id} ${mode}`);
      return handles;
    });
    let mode: string | undefined = 'navigation';
    const options: KeydownHandlerOptions = {
      currentMode: () => mode,
      onClipboardKey: (e) => log.push('clipboard ' + e.key),
    };
    const press = (k: FakeKey): boolean => {
      const e = keyEvent('keydown', k);
      const handled = m.keyPressed(e, options);
      expect(e.defaultPrevented).toBe(handled);
      return handled;
    };
    const release = (k: FakeKey): boolean => {
      const e = keyEvent('keyup', k);
      win.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return {
      m,
      win,
      doc,
      log,
      press,
      release,
      setMode: (next: string | undefined) => (mode = next),
      setHandles: (flag: boolean) => (handles = flag),
    };
  }

  const text = { tagName: 'INPUT', type: 'text' };
  const range = { tagName: 'INPUT', type: 'range' };
  const checkbox = { tagName: 'input', type: 'checkbox' };
  const button = { tagName: 'BUTTON', type: 'submit' };
  const editable = { tagName: 'DIV', isContentEditable: true };
  it.each<[string, unknown, FakeKey, boolean]>([
    ['a text field keeps Delete', text, { key: 'Delete' }, false],
    ['a text field keeps Ctrl+Z', text, { key: 'z', ctrl: true }, false],
    ['a text area keeps Backspace', { tagName: 'TEXTAREA' }, { key: 'Backspace' }, false],
    ['a select keeps Delete', { tagName: 'SELECT' }, { key: 'Delete' }, false],
    ['an editable element keeps Delete', editable, { key: 'Delete' }, false],
    ['a slider keeps its arrows', range, { key: 'ArrowUp' }, false],
    ['a slider keeps Home', range, { key: 'Home' }, false],
    ['a slider leaves Delete to the command', range, { key: 'Delete' }, true],
    ['a check box keeps Space', checkbox, { key: ' ', code: 'Space' }, false],
    ['a check box leaves Delete to the command', checkbox, { key: 'Delete' }, true],
    ['a button keeps Enter', button, { key: 'Enter' }, false],
    [
      'a colour input leaves Delete to the command',
      { tagName: 'INPUT', type: 'color' },
      { key: 'Delete' },
      true,
    ],
    ['a plain element leaves Delete to the command', { tagName: 'DIV' }, { key: 'Delete' }, true],
  ])('%s', (_label, target, key, handled) => {
    const { press, log } = setup();
    expect(press({ ...key, target })).toBe(handled);
    expect(log.filter((l) => l === 'delete' || l === 'undo').length > 0).toBe(
      handled && key.key !== ' ',
    );
  });

  it('resolves a press in the current mode and forwards commands without action with that mode', () => {
    const { press, log, setMode, setHandles } = setup();
    expect(press({ key: 'Z', ctrl: true })).toBe(true);
    expect(press({ key: 'ArrowUp' })).toBe(true);
    setMode('rotation');
    expect(press({ key: 'ArrowUp' })).toBe(true);
    setHandles(false);
    expect(press({ key: 'ArrowUp' })).toBe(false);
    expect(press({ key: 'q' })).toBe(false);
    expect(log).toEqual([
      'undo',
      'forward nudgeUp navigation',
      'forward rotateXPos rotation',
      'forward rotateXPos rotation',
    ]);
  });

  it('passes over key events that carry no key (autofill)', () => {
    const { m, release, log } = setup();
    const e = keyEvent('keydown', { key: 'Delete', code: 'Delete' });
    Object.assign(e, { key: undefined });
    expect(m.keyPressed(e)).toBe(false);
    expect(release({ key: undefined as unknown as string })).toBe(false);
    expect(log).toEqual([]);
  });

  it('matches "mod" to Meta on macOS and to Ctrl elsewhere', () => {
    const mac = setup('macos');
    expect([mac.press({ key: 'z', meta: true }), mac.press({ key: 'z', ctrl: true })]).toEqual([
      true,
      false,
    ]);
    const linux = setup('linux');
    expect([linux.press({ key: 'z', meta: true }), linux.press({ key: 'z', ctrl: true })]).toEqual([
      false,
      true,
    ]);
  });

  it('leaves copy, cut and paste to the platform after telling the clipboard callback', () => {
    const { m, press, log } = setup();
    m.registerShortcutCommand({
      id: 'copyAll',
      keys: ['mod+c'],
      action: () => log.push('copyAll'),
    });
    expect([
      press({ key: 'c', ctrl: true }),
      press({ key: 'X', meta: true, shift: true }),
      press({ key: 'v', ctrl: true }),
      press({ key: 'c' }),
    ]).toEqual([false, false, false, false]);
    expect(log).toEqual(['clipboard c', 'clipboard X', 'clipboard v']);
  });

  it('activates a held command once per hold, whatever the key repeat and the modifiers', () => {
    const { press, release, log } = setup();
    expect(press({ key: ' ', code: 'Space' })).toBe(true);
    expect(press({ key: ' ', code: 'Space' })).toBe(true);
    expect(press({ key: ' ', code: 'Space', ctrl: true })).toBe(true);
    expect(release({ key: ' ', code: 'Space' })).toBe(true);
    expect(release({ key: ' ', code: 'Space' })).toBe(false);
    expect(press({ key: ' ', code: 'Space', alt: true })).toBe(true);
    expect(release({ key: ' ', code: 'Space', alt: true })).toBe(true);
    expect(log).toEqual(['pan true', 'pan false', 'pan true', 'pan false']);
  });

  it('keeps a held command active until the last of its keys is released', () => {
    const { press, release, log } = setup();
    press({ key: 'Shift', code: 'ShiftLeft', shift: true });
    press({ key: 'Shift', code: 'ShiftRight', shift: true });
    log.push('|');
    release({ key: 'Shift', code: 'ShiftLeft' });
    log.push('|');
    release({ key: 'Shift', code: 'ShiftRight' });
    expect(log).toEqual(['fine true', '|', '|', 'fine false']);
  });

  it('ends every hold when the window loses focus, the page is hidden or the manager goes', () => {
    const { m, win, doc, press, release, log } = setup();
    press({ key: ' ', code: 'Space' });
    press({ key: 'Shift', code: 'ShiftLeft', shift: true });
    win.dispatchEvent(new Event('blur'));
    log.push('|');
    press({ key: ' ', code: 'Space' });
    doc.visibilityState = 'hidden';
    doc.dispatchEvent(new Event('visibilitychange'));
    log.push('|');
    doc.visibilityState = 'visible';
    press({ key: ' ', code: 'Space' });
    m.destroy();
    log.push('|');
    expect(release({ key: ' ', code: 'Space' })).toBe(false);
    expect(m.keyPressed(keyEvent('keydown', { key: 'Delete' }))).toBe(false);
    expect(log).toEqual([
      'pan true',
      'fine true',
      'pan false',
      'fine false',
      '|',
      'pan true',
      'pan false',
      '|',
      'pan true',
      'pan false',
      '|',
    ]);
  });

  it('listens on the document only while no modal layer lies above the one it was installed in', () => {
    const { m, doc, log } = setup();
    const stack = new FocusLayerStack(doc as unknown as Document);
    m.installKeydownHandler({ document: doc, focusStack: stack, currentMode: () => undefined });
    const fire = (): boolean => {
      const e = keyEvent('keydown', { key: 'Delete' });
      doc.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(fire()).toBe(true);
    pushFocusLayer(true, stack);
    expect(fire()).toBe(false);
    // The modal closed (restoring focus needs a real page).
    stack.layers.pop();
    expect(fire()).toBe(true);
    m.destroy();
    expect(fire()).toBe(false);
    expect(log).toEqual(['delete', 'delete']);
  });
});

describe('typing targets', () => {
  it.each<[string, unknown, boolean]>([
    ['text input', { tagName: 'INPUT', type: 'text' }, true],
    ['input without type', { tagName: 'input' }, true],
    ['number input', { tagName: 'INPUT', type: 'number' }, true],
    ['search input', { tagName: 'INPUT', type: 'Search' }, true],
    ['text area', { tagName: 'TEXTAREA' }, true],
    ['select', { tagName: 'SELECT' }, true],
    ['content-editable', { tagName: 'SPAN', isContentEditable: true }, true],
    ...['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image'].map(
      (type): [string, unknown, boolean] => [type + ' input', { tagName: 'INPUT', type }, false],
    ),
    ['div', { tagName: 'DIV', isContentEditable: false }, false],
    ['no element', null, false],
    ['the document', {}, false],
  ])('%s', (_label, element, editable) => {
    expect(isEditableElement(element)).toBe(editable);
    expect(isTypingTarget({ target: element as EventTarget | null })).toBe(editable);
  });
});
