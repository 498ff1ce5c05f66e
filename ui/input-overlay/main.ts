// Entry of the page script "input-overlay.js": defines `window.inputOverlay` and lets Ctrl+Shift+I
// switch the overlay. The program loads it when its setting is switched on; any other page may
// load it too, which is why it carries everything it needs.

import { createInputOverlayInterface, TOGGLE_SHORTCUT, type InputOverlayInterface } from './api';

const page = window as Window & typeof globalThis & { inputOverlay?: InputOverlayInterface };

// A page that loaded the script before keeps its overlay.
if (!page.inputOverlay) {
  const overlay = createInputOverlayInterface(page);
  page.inputOverlay = overlay;
  overlay.enableShortcut(TOGGLE_SHORTCUT);
}
