// The plan editor's part in the window's start-up: the tools of the tool list, the
// application's entries of the context menu, and the editor's command table in the window's
// keyboard manager.

import type { App } from './app';
import { installTools } from './tool-services';
import { keyboardOf } from './tools';

/** The tools of the tool list on the window's plan editor, the application's entries of its context menu, its command table in the window's keyboard. */
export function installPlanEditor(app: App): void {
  installTools(app);
  app.editor.hooks.contextMenuContributor = () => app.planContextMenu();
  // The editor's commands, with the arrow keys of the modes that act on their own commands.
  app.editor.commands.register(keyboardOf(app), app.kit.commands.forwardedModes());
}
