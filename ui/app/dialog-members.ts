// The window's dialogs behind the dialog registry: filled once, when the window's App is made,
// so that the commands, menus and tools made before reach them through the registry.

import { aboutDialog } from '../dialogs/about-dialog';
import { openAnnotationRefreshDialog } from '../dialogs/annotation-refresh-dialog';
import { openDisplayOverridesDialog } from '../dialogs/display-overrides-dialog';
import { openObjectRepositoryDialog } from '../dialogs/object-repository-dialog';
import { openRendererStatsDialog } from '../dialogs/renderer-stats-dialog';
import { dialogsRegistered, registerDialogs, type DialogMembers } from '../dialogs/dialog-registry';
import { inventoryDialog } from '../dialogs/inventory-dialog';
import { reconcilePlanModules } from '../dialogs/module-reconcile-dialog';
import { selectModulesDialog } from '../dialogs/module-selection';
import { stlImportDialog } from '../dialogs/stl-import-dialog';
import { workplaneEditor } from '../dialogs/workplane-editor';
import { exportSvg, exportVersion4 } from './plan-exports';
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
    svgExport: (source) => exportSvg(source),
    version4Export: (source) => exportVersion4(source),
    objectRepository: (textures, context, planScale, options) => openObjectRepositoryDialog(textures, context, planScale, options),
    annotationRefresh: (operations, log) => openAnnotationRefreshDialog(operations, log),
    displayOverrides: (options, changed, presets, log) => openDisplayOverridesDialog(options, changed, presets, log),
    rendererStatistics: (statistics) => openRendererStatsDialog(statistics),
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
