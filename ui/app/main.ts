// Entry of the interface layer's bundle: every window's start page runs the start-up once.
import { installErrorReports } from '../error-reports/error-reports';
import { browserStartupPage, startInterface } from './interface-startup';

function start(): void {
  // Errors of the start-up itself are reported too.
  installErrorReports(window);
  void startInterface(browserStartupPage());
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
