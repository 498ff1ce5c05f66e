// Keyboard commands: every command of the interface is a record here with its
// default keys and a user-editable shortcut setting. The manager resolves a key
// press to the command of the current editor mode, runs it or forwards it to
// whoever handles it (the active editing mode), and keeps "held" commands
// active while their key is down.

import { type ListenerRecord, detachListener, listen } from '../foundation/dom';
import { type FocusLayerStack, focusLayers, topFocusLayer } from '../foundation/focus';
import {
  SettingGroup,
  SettingOption,
  type SettingsRegistry,
  addSubGroup,
  appSettings,
  develMode,
  getShortcutsValue,
  registerGroup,
} from '../foundation/settings';
import {
  type ShortcutSystem,
  normalizeShortcuts,
  parseShortcut,
  shortcutOfEvent,
  shortcutSystem,
} from '../foundation/shortcuts';

export {
  acceleratorOf,
  formatShortcut,
  normalizeShortcut,
  normalizeShortcuts,
  parseShortcut,
  setShortcutSystem,
  shortcutOfEvent,
  shortcutSystem,
  type ParsedShortcut,
  type ShortcutKeyEvent,
  type ShortcutSystem,
} from '../foundation/shortcuts';

/** A command as registered: `action` runs on a press; without one the command is forwarded. */
export interface ShortcutCommand {
  id: string;
  /** The editor mode in which the command applies; none = every mode. */
  mode?: string;
  /** Default shortcut strings. */
  keys: readonly string[];
  /** English label, also the label of the command's setting. */
  description?: string;
  action?: () => void;
  /** A held command is active while its key is down and gets `setActive` instead of an action. */
  held?: boolean;
  setActive?: (active: boolean) => void;
  develOnly?: boolean;
}

/** One row of a command table; handlers are supplied separately by `registerCommands`. */
export interface ShortcutDefinition {
  id: string;
  mode?: string;
  keys: readonly string[];
  description?: string;
  held?: boolean;
  develOnly?: boolean;
  /** The application frame's name for `develOnly`. */
  developer?: boolean;
}

/** A handler of a table row: held commands get true on press and false on release. */
export type CommandHandler = (active: boolean) => void;

/** Answers whether it handled the command. */
export type CommandForwarder = (id: string, mode: string | undefined) => boolean;

interface CommandEntry {
  command: ShortcutCommand;
  settingId: string;
  /** Effective keys: the normalised user keys when set, else the normalised defaults. */
  keys: string[];
}

export interface KeyboardManagerOptions {
  settings?: SettingsRegistry;
  /** The platform "mod" resolves for; the module-wide one when absent. */
  system?: ShortcutSystem;
  /** Whether development-only commands count; the "devel" setting when absent. */
  develMode?: () => boolean;
  /** Where key-up, blur and visibility are watched; the page's window and document when absent. */
  window?: EventTarget;
  document?: EventTarget & { visibilityState?: string };
}

export interface KeydownHandlerOptions {
  /** The editor mode a press is resolved in. */
  currentMode?: () => string | undefined;
  /** Called for Ctrl/Meta with C, X or V; the platform's copy, cut and paste events still follow. */
  onClipboardKey?: (event: KeyboardEvent) => void;
  /** Where presses are listened for; the page's document when absent. */
  document?: EventTarget;
  focusStack?: FocusLayerStack;
}

/** The setting id of a command: its mode (or "*") and its id. */
export function shortcutSettingId(id: string, mode: string | undefined): string {
  return (mode ?? '*') + '.' + id;
}

/** The mode and command id a shortcut setting id stands for. */
export function commandOfSettingId(settingId: string): { mode: string | undefined; id: string } {
  const dot = settingId.indexOf('.');
  if (dot < 0) return { mode: undefined, id: settingId };
  const mode = settingId.slice(0, dot);
  return { mode: mode === '*' ? undefined : mode, id: settingId.slice(dot + 1) };
}

const KEYBOARD_GROUP = 'keyboard';

function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function sameMode(a: string | undefined, b: string | undefined): boolean {
  return (a ?? undefined) === (b ?? undefined);
}

export class KeyboardManager {
  readonly settings: SettingsRegistry;
  private readonly entries: CommandEntry[] = [];
  private forwarder: CommandForwarder | undefined;
  /** Physical key code → the held command it holds. */
  private readonly heldKeys = new Map<string, CommandEntry>();
  private readonly listeners: ListenerRecord[] = [];
  private readonly system: ShortcutSystem | undefined;
  private readonly develModeOf: () => boolean;
  private readonly settingsListener = (): void => this.readUserKeys();
  private destroyed = false;
  /** The platform the effective keys were normalised for. */
  private keysSystem: ShortcutSystem | undefined;

  constructor(options: KeyboardManagerOptions = {}) {
    this.settings = options.settings ?? appSettings;
    this.system = options.system;
    this.develModeOf = options.develMode ?? (() => develMode);
    this.settings.addListener(this.settingsListener);
    const win = options.window ?? (typeof window === 'undefined' ? undefined : window);
    const doc = options.document ?? (typeof document === 'undefined' ? undefined : document);
    if (win) {
      this.listeners.push(listen<KeyboardEvent>(win, 'keyup', (e) => this.keyReleased(e)));
      this.listeners.push(listen(win, 'blur', () => this.releaseAll()));
    }
    if (doc) {
      this.listeners.push(
        listen(doc, 'visibilitychange', () => {
          if (doc.visibilityState === 'hidden') this.releaseAll();
        }),
      );
    }
  }

  /**
   * The platform "mod" resolves for. When it changes after commands were
   * registered (start-up learns the system from the host), the effective keys
   * are normalised again.
   */
  private currentSystem(): ShortcutSystem {
    const system = this.system ?? shortcutSystem();
    if (this.keysSystem !== system) this.readUserKeys(system);
    return system;
  }

  /** The registered commands in registration order. */
  commands(): ShortcutCommand[] {
    return this.entries.map((e) => e.command);
  }

  /**
   * Registers a command and its shortcut setting. A key already taken by a
   * command of the same mode is reported on the console; the command is
   * registered anyway.
   */
  registerShortcutCommand(command: ShortcutCommand): void {
    const system = this.currentSystem();
    const settingId = shortcutSettingId(command.id, command.mode);
    this.declareSetting(command, settingId);
    const entry: CommandEntry = { command, settingId, keys: [] };
    entry.keys = this.effectiveKeys(entry, system);
    for (const key of entry.keys) {
      const taken = this.entries.filter(
        (e) => sameMode(e.command.mode, command.mode) && e.keys.includes(key),
      );
      if (taken.length > 0) {
        console.warn(
          "shortcut '" + key + "' for command '" + command.id + "' is already taken by",
          taken.map((e) => e.command.id).join(', '),
        );
      }
    }
    // The others' keys stay as they were: a new command's setting reaches only its own entry, and
    // a change of system has re-read them all above.
    this.entries.push(entry);
  }

  /**
   * Registers every row of a table: held commands get their handler as
   * `setActive`, the others as `action`; a row without handler is forwarded.
   */
  registerCommands(
    table: readonly ShortcutDefinition[],
    handlers: Readonly<Record<string, CommandHandler | undefined>>,
  ): void {
    const declared = new Set(table.map((d) => d.id));
    for (const id of Object.keys(handlers)) {
      if (!declared.has(id))
        console.warn('registerCommands: handler for a command that is not declared:', id);
    }
    for (const def of table) {
      const handler = Object.prototype.hasOwnProperty.call(handlers, def.id)
        ? handlers[def.id]
        : undefined;
      const command: ShortcutCommand = {
        id: def.id,
        keys: [...def.keys],
        held: def.held === true,
        develOnly: def.develOnly === true || def.developer === true,
      };
      if (def.mode !== undefined) command.mode = def.mode;
      if (def.description !== undefined) command.description = def.description;
      if (handler) {
        if (command.held) command.setActive = (active) => handler(active);
        else command.action = () => handler(true);
      }
      this.registerShortcutCommand(command);
    }
  }

  setCommandForwarder(forwarder: CommandForwarder | undefined): void {
    this.forwarder = forwarder;
  }

  /** For a real mode the command of that mode, else the mode-less one; without mode the first with the id. */
  findCommand(id: string, mode?: string): ShortcutCommand | undefined {
    return this.findEntry(id, mode)?.command;
  }

  /** The effective keys of a command (user keys when set, else the defaults), normalised. */
  shortcutKeysOf(id: string, mode?: string): string[] {
    const entry = this.findEntry(id, mode);
    return entry ? [...entry.keys] : [];
  }

  /** The non-held command a shortcut runs in a mode: that mode's first, else the first mode-less one. */
  commandForKey(key: string, mode: string | undefined): ShortcutCommand | undefined {
    const [normalized] = normalizeShortcuts([key], this.currentSystem());
    if (normalized === undefined) return undefined;
    return this.resolve(mode, (e) => !e.command.held && e.keys.includes(normalized))?.command;
  }

  /** The held command for a key, matched on the key part alone. */
  heldCommandForKey(key: string, mode: string | undefined): ShortcutCommand | undefined {
    return this.resolveHeld(key, mode)?.command;
  }

  /**
   * Every command a shortcut is bound to, for showing conflicts: commands of
   * another mode (when both have one) and the excluded command do not count.
   */
  commandsForKey(key: string, mode: string | undefined, excludedId?: string): ShortcutCommand[] {
    const [normalized] = normalizeShortcuts([key], this.currentSystem());
    if (normalized === undefined) return [];
    return this.entries
      .filter((e) => {
        const m = e.command.mode;
        if (m !== undefined && mode !== undefined && m !== mode) return false;
        if (e.command.id === excludedId && sameMode(m, mode)) return false;
        return e.keys.includes(normalized);
      })
      .map((e) => e.command);
  }

  /**
   * The key shown in menus: the first with Ctrl (Meta on macOS), else on macOS
   * Backspace when both Backspace and Delete are keys, else the first; "" when none.
   */
  preferredShortcut(id: string, mode?: string): string {
    const keys = this.shortcutKeysOf(id, mode);
    const mac = this.currentSystem() === 'macos';
    const token = mac ? 'meta' : 'ctrl';
    const withModifier = keys.find((k) => parseShortcut(k).modifiers.includes(token));
    if (withModifier !== undefined) return withModifier;
    if (mac && keys.includes('backspace') && keys.includes('delete')) return 'backspace';
    return keys[0] ?? '';
  }

  /** Runs the command's action, else forwards it; answers whether it was handled. */
  runCommand(id: string): boolean {
    const command = this.findCommand(id);
    if (command?.action) {
      command.action();
      return true;
    }
    return this.forward(id, command?.mode);
  }

  /** The forwarder's answer; false without forwarder or when it throws. */
  forward(id: string, mode: string | undefined): boolean {
    if (!this.forwarder) return false;
    try {
      return this.forwarder(id, mode) === true;
    } catch (error) {
      console.error('KeyboardManager forwarder threw', error);
      return false;
    }
  }

  /**
   * Handles key presses on the document while the focus layer that is on top
   * now is still on top (no modal dialog above it). Answers the listener, which
   * `destroy` also removes.
   */
  installKeydownHandler(options: KeydownHandlerOptions = {}): ListenerRecord {
    const doc = options.document ?? document;
    const stack = options.focusStack ?? focusLayers();
    const layer = topFocusLayer(stack);
    const record = listen<KeyboardEvent>(doc, 'keydown', (e) => {
      if (topFocusLayer(stack) !== layer) return;
      this.keyPressed(e, options);
    });
    layer.listeners.push(record);
    this.listeners.push(record);
    return record;
  }

  /** One key press; answers whether it was handled (its default is then suppressed). */
  keyPressed(event: KeyboardEvent, options: KeydownHandlerOptions = {}): boolean {
    // Autofill and some input methods send key events without a key.
    if (this.destroyed || typeof event.key !== 'string') return false;
    const shortcut = shortcutOfEvent(event);
    const { key } = parseShortcut(shortcut);
    if (targetUsesKey(event.target, key)) return false;
    if ((event.ctrlKey || event.metaKey) && (key === 'c' || key === 'x' || key === 'v')) {
      options.onClipboardKey?.(event);
      return false;
    }
    const mode = options.currentMode?.();
    let handled = false;
    const command = this.resolve(
      mode,
      (e) => !e.command.held && e.keys.includes(shortcut),
    )?.command;
    if (command)
      handled = command.action ? (command.action(), true) : this.forward(command.id, mode);
    if (!handled) {
      const code = event.code || key;
      if (this.heldKeys.has(code)) {
        handled = true;
      } else {
        const held = this.resolveHeld(shortcut, mode);
        if (held) {
          const alreadyActive = [...this.heldKeys.values()].includes(held);
          this.heldKeys.set(code, held);
          if (!alreadyActive) held.command.setActive?.(true);
          handled = true;
        }
      }
    }
    if (handled) event.preventDefault();
    return handled;
  }

  /** Ends the hold recorded for the released key's code. */
  keyReleased(event: KeyboardEvent): void {
    if (typeof event.key !== 'string' && !event.code) return;
    const code = event.code || parseShortcut(shortcutOfEvent(event)).key;
    const entry = this.heldKeys.get(code);
    if (!entry) return;
    this.heldKeys.delete(code);
    if (![...this.heldKeys.values()].includes(entry)) entry.command.setActive?.(false);
    event.preventDefault();
  }

  /** Ends every hold (the window lost focus or the page was hidden). */
  releaseAll(): void {
    const entries = [...new Set(this.heldKeys.values())];
    this.heldKeys.clear();
    for (const entry of entries) entry.command.setActive?.(false);
  }

  /** Releases every hold and listener. */
  destroy(): void {
    if (this.destroyed) return;
    this.releaseAll();
    this.destroyed = true;
    for (const r of this.listeners) detachListener(r);
    this.listeners.length = 0;
    this.settings.removeListener(this.settingsListener);
  }

  private findEntry(id: string, mode: string | undefined): CommandEntry | undefined {
    this.currentSystem();
    if (mode !== undefined && mode !== '*') {
      return (
        this.entries.find((e) => e.command.id === id && e.command.mode === mode) ??
        this.entries.find((e) => e.command.id === id && e.command.mode === undefined)
      );
    }
    return this.entries.find((e) => e.command.id === id);
  }

  private available(entry: CommandEntry): boolean {
    return !entry.command.develOnly || this.develModeOf();
  }

  private resolve(
    mode: string | undefined,
    matches: (e: CommandEntry) => boolean,
  ): CommandEntry | undefined {
    this.currentSystem();
    const candidates = this.entries.filter((e) => this.available(e) && matches(e));
    if (mode !== undefined) {
      const inMode = candidates.find((e) => e.command.mode === mode);
      if (inMode) return inMode;
    }
    return candidates.find((e) => e.command.mode === undefined);
  }

  private resolveHeld(shortcut: string, mode: string | undefined): CommandEntry | undefined {
    const { key } = parseShortcut(shortcut);
    return this.resolve(
      mode,
      (e) => e.command.held === true && e.keys.some((k) => parseShortcut(k).key === key),
    );
  }

  private declareSetting(command: ShortcutCommand, settingId: string): void {
    const registry = this.settings;
    let root = registry.groups.get(KEYBOARD_GROUP);
    if (!root) {
      root = registerGroup(
        registry,
        new SettingGroup(
          KEYBOARD_GROUP,
          'Keyboard Shortcuts',
          'Configure keyboard shortcuts',
          true,
          false,
          'app',
        ),
      );
    }
    let group = root;
    if (command.mode !== undefined) {
      const id = KEYBOARD_GROUP + '.' + command.mode;
      const existing = registry.groups.get(id);
      if (existing) group = existing;
      else {
        const label = capitalize(command.mode);
        const sub = new SettingGroup(id, label, 'Shortcuts for ' + label, false, false, 'app');
        addSubGroup(root, sub);
        group = registerGroup(registry, sub);
      }
    }
    if (registry.options.has(settingId)) return;
    const label = command.description || command.id;
    registry.register(
      new SettingOption('COMMANDSHORTCUTS', settingId)
        .withGroup(group.id)
        .withLabel(label)
        .withDescription('Keyboard shortcut for ' + label)
        .withDefault([...command.keys])
        .setTranslationNamespace('app')
        .withDevelOnly(command.develOnly === true),
    );
  }

  /** Re-reads every command's keys from its setting. */
  private readUserKeys(system: ShortcutSystem = this.system ?? shortcutSystem()): void {
    this.keysSystem = system;
    for (const entry of this.entries) entry.keys = this.effectiveKeys(entry, system);
  }

  /** The normalised user keys when the setting holds a value, else the normalised defaults. */
  private effectiveKeys(entry: CommandEntry, system: ShortcutSystem): string[] {
    const option = this.settings.options.get(entry.settingId);
    const stored =
      option?.type === 'COMMANDSHORTCUTS' && this.settings.values.has(entry.settingId)
        ? getShortcutsValue(this.settings, entry.settingId)
        : undefined;
    return normalizeShortcuts(stored ?? entry.command.keys, system);
  }
}

// Free forms of the manager's operations ----------------------------------------

export function registerShortcutCommand(manager: KeyboardManager, command: ShortcutCommand): void {
  manager.registerShortcutCommand(command);
}

export function registerCommands(
  manager: KeyboardManager,
  table: readonly ShortcutDefinition[],
  handlers: Readonly<Record<string, CommandHandler | undefined>>,
): void {
  manager.registerCommands(table, handlers);
}

export function setCommandForwarder(
  manager: KeyboardManager,
  forwarder: CommandForwarder | undefined,
): void {
  manager.setCommandForwarder(forwarder);
}

export function findCommand(
  manager: KeyboardManager,
  id: string,
  mode?: string,
): ShortcutCommand | undefined {
  return manager.findCommand(id, mode);
}

export function shortcutKeysOf(manager: KeyboardManager, id: string, mode?: string): string[] {
  return manager.shortcutKeysOf(id, mode);
}

export function runCommand(manager: KeyboardManager, id: string): boolean {
  return manager.runCommand(id);
}

export function commandsForKey(
  manager: KeyboardManager,
  key: string,
  mode: string | undefined,
  excludedId?: string,
): ShortcutCommand[] {
  return manager.commandsForKey(key, mode, excludedId);
}

export function installKeydownHandler(
  manager: KeyboardManager,
  options: KeydownHandlerOptions = {},
): ListenerRecord {
  return manager.installKeydownHandler(options);
}

// Targets that use keys themselves ------------------------------------------------

/** Input types that take no typed text. */
const NON_TEXT_INPUTS = new Set([
  'range',
  'checkbox',
  'radio',
  'button',
  'submit',
  'reset',
  'color',
  'file',
  'image',
]);
const RANGE_KEYS = new Set([
  'arrowup',
  'arrowdown',
  'arrowleft',
  'arrowright',
  'home',
  'end',
  'pageup',
  'pagedown',
]);
const PRESS_KEYS = new Set(['space', 'enter']);

interface ElementLike {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
}

function asElement(target: unknown): ElementLike | undefined {
  if (typeof target !== 'object' || target === null) return undefined;
  const el = target as ElementLike;
  return typeof el.tagName === 'string' ? el : undefined;
}

function inputType(el: ElementLike): string {
  return (el.type ?? 'text').toLowerCase();
}

/** Content-editable elements, text areas, selects and inputs that take typed text. */
export function isEditableElement(element: unknown): boolean {
  const el = asElement(element);
  if (!el) return false;
  if (el.isContentEditable === true) return true;
  const tag = el.tagName!.toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && !NON_TEXT_INPUTS.has(inputType(el));
}

/** Whether a key event goes to an element the user types into. */
export function isTypingTarget(event: { target: EventTarget | null }): boolean {
  return isEditableElement(event.target);
}

/** Whether the target element uses the key itself (typing, moving a slider, pressing a button). */
function targetUsesKey(target: EventTarget | null, key: string): boolean {
  const el = asElement(target);
  if (!el) return false;
  if (isEditableElement(el)) return true;
  const tag = el.tagName!.toUpperCase();
  if (tag === 'BUTTON') return PRESS_KEYS.has(key);
  if (tag !== 'INPUT') return false;
  const type = inputType(el);
  if (type === 'range') return RANGE_KEYS.has(key);
  if (
    type === 'checkbox' ||
    type === 'radio' ||
    type === 'button' ||
    type === 'submit' ||
    type === 'reset'
  )
    return PRESS_KEYS.has(key);
  return false;
}
