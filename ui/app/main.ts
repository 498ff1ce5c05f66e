// Entry of the interface layer's bundle: every window's start page runs the start-up once.
import { browserStartupPage, startInterface } from './interface-startup';

function start(): void {
  void startInterface(browserStartupPage());
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
