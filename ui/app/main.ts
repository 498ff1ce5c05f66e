// Entry of the interface layer's bundle: every window's start page runs the start-up once.
import { menuParts } from './frame-menus';
import { browserStartupPage, startInterface } from './interface-startup';
import { laterParts } from './later-parts';

function start(): void {
  void startInterface(browserStartupPage(), laterParts(menuParts()));
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
