// The plan editor's part in the window's start-up: the element types' entries of its context
// menu (the element's name, the side of the track a pole stands on), the tools of the tool
// list, the application's entries, and the editor's command table in the window's keyboard
// manager.

import { registerSetNameEntry } from '../document/plan-elements';
import { promptForText } from '../toolkit/dialogs';
import { registerTrackSideContextMenus } from '../track/equipment';
import type { App } from './app';
import { installTools } from './tool-services';
import { keyboardOf } from './tools';

export function registerEditorMenus(app: App): void {
  const model = app.doc.model;
  const menus = app.editor.contextMenus;
  registerSetNameEntry(menus, model, {
    ask: async (o) =>
      (await promptForText(o.prompt, o.value, o.title, { placeholder: o.placeholder })) ?? null,
  });
  registerTrackSideContextMenus(menus, model);
  installTools(app);
  app.editor.hooks.contextMenuContributor = () => app.planContextMenu();
  // The editor's commands, with the arrow keys of the modes that act on their own commands.
  app.editor.commands.register(keyboardOf(app), app.kit.commands.forwardedModes());
}
