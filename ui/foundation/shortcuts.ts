// Keyboard-shortcut strings such as "ctrl+shift+z".

const MODIFIERS = new Set(['ctrl', 'meta', 'alt', 'shift', 'mod']);

export interface ParsedShortcut {
  modifiers: string[];
  key: string;
}

/**
 * Leading modifier names move into the modifier list while more than one part
 * remains; the rest, joined with "+", is the key (so "ctrl++" has the key "+").
 */
export function parseShortcut(text: string): ParsedShortcut {
  const parts = text.split('+');
  const modifiers: string[] = [];
  while (parts.length > 1 && MODIFIERS.has(parts[0]!)) modifiers.push(parts.shift()!);
  return { modifiers, key: parts.join('+') };
}

export interface ShortcutKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const KEY_NAMES: Record<string, string> = {
  ' ': 'space',
  spacebar: 'space',
  esc: 'escape',
  del: 'delete',
};
const MODIFIER_KEYS: Record<string, string> = {
  ctrl: 'ctrl',
  control: 'ctrl',
  meta: 'meta',
  alt: 'alt',
  shift: 'shift',
};

/** The shortcut text of a key event; a lone modifier gives the modifier chain only. */
export function shortcutOfEvent(e: ShortcutKeyEvent): string {
  let prefix = '';
  if (e.ctrlKey) prefix += 'ctrl+';
  if (e.metaKey) prefix += 'meta+';
  if (e.altKey) prefix += 'alt+';
  if (e.shiftKey) prefix += 'shift+';
  const lower = e.key.toLowerCase();
  if (
    Object.prototype.hasOwnProperty.call(MODIFIER_KEYS, lower) &&
    prefix.includes(MODIFIER_KEYS[lower]! + '+')
  ) {
    return prefix.slice(0, -1);
  }
  const key = Object.prototype.hasOwnProperty.call(KEY_NAMES, lower) ? KEY_NAMES[lower]! : lower;
  return prefix + key;
}

// Platforms ---------------------------------------------------------------------

/** The operating system shortcuts are matched and shown for. */
export type ShortcutSystem = 'macos' | 'linux' | 'windows';

function detectSystem(): ShortcutSystem {
  const nav = (globalThis as { navigator?: { userAgent?: string } }).navigator;
  const agent = nav?.userAgent ?? '';
  if (/Mac OS X|Macintosh/.test(agent)) return 'macos';
  if (/Windows/.test(agent)) return 'windows';
  return 'linux';
}

let currentSystem: ShortcutSystem = detectSystem();

/** Set once at start-up from the platform object; the browser's own answer is only a first guess. */
export function setShortcutSystem(system: ShortcutSystem): void {
  currentSystem = system;
}

export function shortcutSystem(): ShortcutSystem {
  return currentSystem;
}

// Normalising -------------------------------------------------------------------

const MODIFIER_ORDER = ['ctrl', 'meta', 'alt', 'shift'];

/**
 * One shortcut in the form key events produce: lower case, "mod" resolved for
 * the platform, "spacebar" and " " as "space", and the modifiers in the order
 * ctrl, meta, alt, shift (a hand-written "shift+ctrl+z" still matches the
 * event's "ctrl+shift+z"). Empty text gives "".
 */
export function normalizeShortcut(text: string, system: ShortcutSystem = currentSystem): string {
  const lower = text.toLowerCase();
  const trimmed = lower.trim();
  if (trimmed === '') return lower.length > 0 && lower === ' ' ? 'space' : '';
  const { modifiers, key } = parseShortcut(trimmed);
  const held = new Set(
    modifiers.map((m) => (m === 'mod' ? (system === 'macos' ? 'meta' : 'ctrl') : m)),
  );
  const name = key === 'spacebar' || key === ' ' || key === '' ? 'space' : key;
  const prefix = MODIFIER_ORDER.filter((m) => held.has(m));
  return [...prefix, name].join('+');
}

/** Each entry normalised; empty entries dropped and duplicates removed, keeping the first. */
export function normalizeShortcuts(
  texts: readonly string[],
  system: ShortcutSystem = currentSystem,
): string[] {
  const out: string[] = [];
  for (const text of texts) {
    const s = normalizeShortcut(text, system);
    if (s && !out.includes(s)) out.push(s);
  }
  return out;
}

// Display and accelerators ------------------------------------------------------

const MAC_MODIFIER_SYMBOLS: Record<string, string> = {
  mod: '⌘',
  meta: '⌘',
  ctrl: '⌃',
  shift: '⇧',
  alt: '⌥',
};
const MODIFIER_NAMES: Record<string, string> = {
  mod: 'Ctrl',
  meta: 'Ctrl',
  ctrl: 'Ctrl',
  shift: 'Shift',
  alt: 'Alt',
};
const KEY_SYMBOLS: Record<string, string> = {
  space: '␣',
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  enter: '↵',
  backspace: 'Backspace',
  delete: 'Del',
  escape: 'Esc',
};
const MAC_KEY_SYMBOLS: Record<string, string> = { backspace: '⌫', delete: '⌦' };

function own(table: Record<string, string>, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

function splitPrefix(text: string): { prefix: string; rest: string } {
  const colon = text.indexOf(':');
  // A lone ":" or a shortcut ending in ":" is a key, not a context prefix.
  if (colon < 0 || colon === text.length - 1) return { prefix: '', rest: text };
  return { prefix: text.slice(0, colon + 1), rest: text.slice(colon + 1) };
}

/** The display form: "mod+shift+z" as "Ctrl+Shift+Z", on macOS "⌘⇧Z". A context prefix ending in ":" stays in front. */
export function formatShortcut(text: string, system: ShortcutSystem = currentSystem): string {
  const { prefix, rest } = splitPrefix(text);
  if (rest === '') return prefix;
  const { modifiers, key } = parseShortcut(rest.toLowerCase());
  const mac = system === 'macos';
  const mods = modifiers.map((m) => (mac ? MAC_MODIFIER_SYMBOLS[m]! : MODIFIER_NAMES[m]!));
  // A lone modifier (the key of a held command such as "shift") reads like the modifier.
  let shown =
    (mac ? (own(MAC_KEY_SYMBOLS, key) ?? own(MAC_MODIFIER_SYMBOLS, key)) : undefined) ??
    own(KEY_SYMBOLS, key) ??
    own(MODIFIER_NAMES, key);
  if (shown === undefined)
    shown = key.length === 1 || /^f\d{1,2}$/.test(key) ? key.toUpperCase() : key;
  return prefix + (mac ? mods.join('') + shown : [...mods, shown].join('+'));
}

const ACCELERATOR_NAMES: Record<string, string> = {
  mod: 'CommandOrControl',
  meta: 'CommandOrControl',
  ctrl: 'Control',
  shift: 'Shift',
  alt: 'Alt',
  arrowup: 'Up',
  arrowdown: 'Down',
  arrowleft: 'Left',
  arrowright: 'Right',
};

/**
 * The native menu accelerator ("mod+s" → "CommandOrControl+S"), or undefined
 * where the platform cannot have one: on Linux a shortcut without a modifier
 * other than Shift would steal the key from text fields.
 */
export function acceleratorOf(
  text: string,
  system: ShortcutSystem = currentSystem,
): string | undefined {
  const { rest } = splitPrefix(text);
  if (rest.trim() === '') return undefined;
  const { modifiers, key } = parseShortcut(rest.toLowerCase());
  if (system === 'linux' && modifiers.every((m) => m === 'shift')) return undefined;
  const name = (part: string): string =>
    own(ACCELERATOR_NAMES, part) ?? part.charAt(0).toUpperCase() + part.slice(1);
  return [...modifiers, key].map(name).join('+');
}
