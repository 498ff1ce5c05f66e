// The window's frame on a test page as the program builds it: the laying
// page's App with the frame's controls (toolbars, side-panel handles, the
// view-mode buttons over the plan) installed last, as the start-up does.

import { frameOf, installFrame } from '../frame';
import { mountFrame, mountedApp } from './laying-page';

export { layingState } from './laying-page';

export async function mountWindow(): Promise<void> {
  await mountFrame();
  installFrame(mountedApp());
}

/** The parts of the window that take room on the page now. */
export function partsOnScreen(): string[] {
  const app = mountedApp();
  const frame = frameOf(app)!;
  const parts = {
    properties: app.propertiesSection,
    drawingToolbar: frame.drawingToolbar,
    leftHandle: frame.leftHandle,
    viewModeButtons: frame.overlay,
    quickPick: app.quickPick,
    statusBar: app.statusBar,
  };
  return Object.entries(parts)
    .filter(([, w]) => {
      const r = w.getElement().getBoundingClientRect();
      return w.getElement().isConnected && r.width > 0 && r.height > 0;
    })
    .map(([name]) => name);
}
