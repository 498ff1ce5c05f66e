// The overlay's interface on the page (`window.inputOverlay`): one overlay per page, created on
// first use, and the keyboard shortcut that switches it on and off.

import type { InputOverlayConfig } from './config';
import type { LabelOverrides } from './labels';
import { InputOverlay, type OverlayWindow } from './overlay';
import type { OverlayPosition } from './pointer';

export interface Shortcut {
  readonly ctrl?: boolean;
  readonly meta?: boolean;
  readonly alt?: boolean;
  readonly shift?: boolean;
  readonly key: string;
}

/** Ctrl+Shift+I, with neither meta nor alt. */
export const TOGGLE_SHORTCUT: Shortcut = { ctrl: true, shift: true, meta: false, alt: false, key: 'i' };

export interface InputOverlayInterface {
  /** Installs the overlay when it is not, else uninstalls it; answers whether it is installed now. */
  toggle(): boolean;
  install(): void;
  uninstall(): void;
  /** The page's one overlay: created with `config` on first use, configured with it afterwards. */
  get(config?: Partial<InputOverlayConfig>): InputOverlay;
  /** Lets the shortcut toggle the overlay; only the first registration counts. */
  enableShortcut(shortcut: Shortcut): void;
  cyclePosition(): OverlayPosition;
  setPosition(position: OverlayPosition): void;
  setLanguage(code: string): void;
  setStrings(strings: LabelOverrides): void;
  setTranslations(translations: Record<string, LabelOverrides>): void;
}

/** Whether a key event is the shortcut: the modifiers exactly as given, the key in any case. */
export function matchesShortcut(
  e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>,
  s: Shortcut,
): boolean {
  return (
    typeof e.key === 'string' &&
    e.key.toLowerCase() === s.key.toLowerCase() &&
    e.ctrlKey === !!s.ctrl &&
    e.metaKey === !!s.meta &&
    e.altKey === !!s.alt &&
    e.shiftKey === !!s.shift
  );
}

export function createInputOverlayInterface(win: OverlayWindow, log: Pick<Console, 'log'> = console): InputOverlayInterface {
  let overlay: InputOverlay | null = null;
  let shortcutTaken = false;
  const get = (config?: Partial<InputOverlayConfig>): InputOverlay => {
    if (!overlay) overlay = new InputOverlay(win, config);
    else overlay.configure(config);
    return overlay;
  };
  const api: InputOverlayInterface = {
    toggle: () => {
      const o = get();
      if (o.isInstalled()) o.uninstall();
      else o.install();
      return o.isInstalled();
    },
    install: () => get().install(),
    uninstall: () => overlay?.uninstall(),
    get,
    enableShortcut: (shortcut) => {
      if (shortcutTaken) return;
      shortcutTaken = true;
      // Seen on the way down, before the page's own key handlers.
      win.addEventListener(
        'keydown',
        (e) => {
          if (!matchesShortcut(e, shortcut)) return;
          e.preventDefault();
          e.stopPropagation();
          const on = api.toggle();
          log.log('Input Overlay ' + get().label(on ? 'enabled' : 'disabled'));
        },
        { capture: true },
      );
    },
    cyclePosition: () => get().cyclePosition(),
    setPosition: (position) => get().setPosition(position),
    setLanguage: (code) => get().setLanguage(code),
    setStrings: (strings) => get().setStrings(strings),
    setTranslations: (translations) => get().setTranslations(translations),
  };
  return api;
}
