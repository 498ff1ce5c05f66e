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
