// The editing tool set's panels in the frame: the align and arrange panels
// under "Properties" in the left tool column, and the simulation clock's
// read-out in the view-mode overlay (a press opens the environment tool,
// where the clock is set).

import { runCommand } from '../editor/keyboard';
import { alignPanel, arrangePanel } from '../editing/align-panels';
import { simClockDisplay, type SimClockState } from '../editing/sim-clock-display';
import { addClass, lazyTranslationFunction, wrapElement } from '../toolkit/widget';
import type { App } from './app';
import { keyboardOf } from './tools';

const tr = lazyTranslationFunction('app', '');

/** The plan's clock as the read-out shows it: nothing while its animation is off. */
export function planClockState(app: Pick<App, 'editor'>): SimClockState | null {
  const clock = app.editor.viewSettings.clock;
  if (!clock.running()) return null;
  return { time: new Date(clock.time()), rate: clock.mode === 'running' ? clock.speed : 1, running: clock.mode !== 'fixed' };
}

const installed = new WeakSet<App>();

/** What the panels need of the frame: the view-mode overlay on the plan area. */
export interface PanelHost {
  readonly overlay: { getElement(): HTMLElement };
}

/** Puts the panels into the frame, once per window. */
export function installEditingPanels(app: App, frame: PanelHost): void {
  if (installed.has(app)) return;
  installed.add(app);
  const doc = app.editor.getElement().ownerDocument;
  const box = doc.createElement('div');
  box.className = 'editing-panels';
  alignPanel(box, app.editor);
  arrangePanel(box, app.editor);
  app.leftTools.addElement(addClass(wrapElement(box), 'no-height'));
  const clock = simClockDisplay(
    () => planClockState(app),
    () => void runCommand(keyboardOf(app), 'environment-tool'),
  );
  clock.element.title = tr('sim-clock-display/open-environment', 'Show environment tool');
  frame.overlay.getElement().appendChild(clock.element);
}
