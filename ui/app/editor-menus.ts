// The plan editor's part in the window's start-up: its command table in the window's keyboard
// manager, the application's entries in its context menu, and the context-menu entries of the
// element types that offer one (the element's name, the side of the track a pole stands on).

import { worldTransform } from '../document/element';
import { registerSetNameEntry } from '../document/plan-elements';
import { promptForText } from '../toolkit/dialogs';
import { showInfoToast } from '../toolkit/toast';
import { registerTrackSideContextMenus } from '../track/equipment';
import { registerDimensionLineMenu } from '../editing/dimension-mode';
import { installTransformModes } from '../editing/install';
import { installInPlaceEditors } from '../editing/element-editors';
import { installElementEditors, registerPathMenus } from '../editing/install-editors';
import { registerShapeMenu } from '../editing/shape-paths';
import type { App } from './app';
import { forwardedModesOf, keyboardOf } from './tools';
import { meshExportTarget, processMeshDialog, registerMeshMenus } from './mesh-exchange';

export function registerEditorMenus(app: App): void {
  const model = app.doc.model;
  const menus = app.editor.contextMenus;
  registerSetNameEntry(menus, model, {
    ask: async (o) =>
      (await promptForText(o.prompt, o.value, o.title, { placeholder: o.placeholder })) ?? null,
  });
  registerTrackSideContextMenus(menus, model);
  registerDimensionLineMenu(menus, model);
  registerPathMenus(menus, model, (elements) => app.editor.selectElements(elements, true), {
    developer: () => app.editor.isDeveloper(),
    show: (element, pieces) => {
      const hints = app.editor.hints;
      hints.clear();
      const m = worldTransform(element, true);
      for (const p of pieces) hints.addPath(p.path, p.style, m);
      hints.update();
      app.editor.requestRedraw();
    },
    writeText: (text) => app.platform.writeClipboard({ text }),
    readText: async () => (await app.platform.readClipboard())?.text ?? '',
    message: (text) => void showInfoToast(text),
  });
  registerShapeMenu(menus, model, (paths) => app.editor.selectElements(paths, true));
  // Process mesh… and the Export submenu of chosen solids.
  registerMeshMenus(app, meshExportTarget(app));
  app.editor.hooks.contextMenuContributor = () => app.planContextMenu();
  // The rotate and translate modes stand behind the transform commands (and the chooser's buttons).
  installTransformModes(app.editor.hooks);
  // Paths, polygons and parametric elements open in their editors.
  installElementEditors(app.editor, { processMesh: processMeshDialog(app) });
  // Text boxes are typed into in place.
  installInPlaceEditors(app.editor, {
    blinkingCaret: () =>
      app.settings.options.has('blinkingTextCursor')
        ? app.settings.getBooleanValue('blinkingTextCursor')
        : true,
  });
  // The arrow keys of the rotate and translate modes go to those modes.
  app.editor.commands.register(keyboardOf(app), [
    ...forwardedModesOf(app),
    'rotation',
    'translate',
  ]);
}
