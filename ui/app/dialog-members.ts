// The window's dialogs behind the dialog registry: filled once, when the window's App is made,
// so that the commands, menus and tools made before reach them through the registry.

import { aboutDialog } from '../dialogs/about-dialog';
import { dialogsRegistered, registerDialogs, type DialogMembers } from '../dialogs/dialog-registry';
import { inventoryDialog } from '../dialogs/inventory-dialog';
import { reconcilePlanModules } from '../dialogs/module-reconcile-dialog';
import { selectModulesDialog } from '../dialogs/module-selection';
import { stlImportDialog } from '../dialogs/stl-import-dialog';
import { workplaneEditor } from '../dialogs/workplane-editor';
import { parametricElementDialog } from '../tools/parametric/parametric-element-dialog';
import { ScaleMismatchQuestion } from '../track/scale-mismatch';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');

/** The members this window has dialogs for; the others fail when used. */
export function appDialogMembers(): DialogMembers {
  // One scale question per window: a pair kept is not asked again while the window is open.
  const scaleQuestion = new ScaleMismatchQuestion();
  return {
    workplaneEditor: (plane, unit) => workplaneEditor(plane, unit),
    stlImport: (stl, mesh, unit) => stlImportDialog(stl, mesh, unit),
    primitive: (element, textures) => parametricElementDialog(element, textures, tr('primitive-object-dialog/new', 'New Shape')),
    about: (host) => aboutDialog(host),
    inventory: (counts, modules, name, host) => inventoryDialog(counts, modules, name, host),
    moduleSelection: (store, selected, mode, options) => selectModulesDialog(store, selected, mode, options),
    scaleMismatch: (store, names, planScale, change) => scaleQuestion.check(names, (name) => store.trackModule(name)?.scale ?? null, planScale, change),
    moduleReconciliation: async (model, store, decisions) => {
      await reconcilePlanModules(model, store, decisions);
    },
  };
}

/** Fills the window's dialog registry unless it is filled already. */
export function registerAppDialogs(): void {
  if (!dialogsRegistered()) registerDialogs(appDialogMembers());
}
