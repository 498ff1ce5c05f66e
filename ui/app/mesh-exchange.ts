// Meshes in and out of the window's plan: an STL file comes in through its first look and the
// mesh import dialog (analysis and repair on the window's mesh-operation service), "Process
// mesh…" runs a triangle mesh through the same dialog, and the context menu's Export submenu
// writes the chosen solids as STL, 3MF or glTF once their generated solids are done.

import { PlacedElement } from '../document/element';
import type { ContextMenuEntry } from '../document/plan-elements';
import type { Element } from '../document/element';
import { currentTranslationService, lookupTranslation } from '../foundation/i18n';
import { TriangleMesh, newSolidMesh } from '../elements/triangle-mesh';
import { defaultLengthUnitId } from '../elements/length-format';
import { applyProcessedMeshes, type MeshProcessor } from '../editing/mesh-mode';
import { awaitComposedSolids, composedSolidMesh } from '../exchange/await-solids';
import type { ImportServices } from '../exchange/import-dispatch';
import { stlToMesh } from '../mesh/stl';
import { TriMesh } from '../mesh/trimesh';
import { meshImportDialog } from '../dialogs/mesh-import-dialog';
import { meshImportService, type MeshImportService } from '../dialogs/mesh-import-model';
import { export3mfDialog, exportStlDialog, type SaveExport } from '../dialogs/mesh-export-dialogs';
import { stlImportDialog } from '../dialogs/stl-import-dialog';
import { runWithProcessingDialog } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import { DesktopPlatform } from '../storage/desktop-platform';
import { FileDialogs } from '../storage/file-dialogs';
import type { App } from './app';
import { exportGltf } from './plan-exports';

const solidTr = lazyTranslationFunction('app', 'await-solid-dialog');

/** The dialog's service over the window's mesh-operation service; none without one. */
export function meshImportServiceOf(app: Pick<App, 'meshOperations'>): MeshImportService | null {
  return app.meshOperations ? meshImportService(app.meshOperations) : null;
}

/** An STL file's way in: its first look, then the mesh import dialog; each resulting mesh a solid mesh element. */
export function stlImportDialogs(app: Pick<App, 'meshOperations'>): NonNullable<ImportServices['stlDialogs']> {
  return async (stl, title) => {
    const mesh = stlToMesh(stl);
    if (mesh.triangles.length === 0) throw new Error('No triangles.');
    const unit = defaultLengthUnitId();
    if (!(await stlImportDialog(stl, mesh, unit))) return null;
    const meshes = await meshImportDialog(mesh, { title, unit, service: meshImportServiceOf(app) });
    return meshes ? meshes.map((m) => newSolidMesh(m)) : null;
  };
}

/** "Process mesh…": the mesh import dialog over an element's mesh. */
export function processMeshDialog(app: Pick<App, 'meshOperations'>): MeshProcessor {
  return (mesh, title) => meshImportDialog(mesh, { title, unit: defaultLengthUnitId(), service: meshImportServiceOf(app) });
}

/** The composed solids of the elements once done; null when aborted or when one went missing. */
export async function finishedSolids(elements: readonly PlacedElement[], title: string): Promise<TriMesh[] | null> {
  const { result: done } = await runWithProcessingDialog((aborted) => awaitComposedSolids(elements, { aborted }), {
    title,
    waitingText: solidTr('text', 'Computing geometry…'),
    abortText: solidTr('abort', 'Abort'),
  });
  if (!done) return null;
  const meshes: TriMesh[] = [];
  for (const e of elements) {
    const mesh = composedSolidMesh(e);
    if (!mesh) {
      showErrorToast(solidTr('geometry-changed', 'Geometry changed — operation cancelled.'));
      return null;
    }
    if (!mesh.isEmpty()) meshes.push(mesh);
  }
  return meshes;
}

/** What the mesh entries of the context menu do; the window gives them. */
export interface MeshMenuActions {
  exportStl(solids: PlacedElement[]): void;
  export3mf(solids: PlacedElement[]): void;
  exportGltf(solids: PlacedElement[]): void;
  processMesh(element: TriangleMesh): void;
}

function menuEntry(prefix: string, id: string, key: string, text: string, action?: () => void, children?: ContextMenuEntry[]): ContextMenuEntry {
  return { id, title: text, translationNamespace: 'app', translationPrefix: prefix, translationKey: key, ...(action ? { action } : {}), ...(children ? { children } : {}) };
}

/** The Export submenu for one or more solids, and "Process mesh…" for exactly one triangle mesh. */
export function meshMenuEntries(selection: readonly Element[], actions: MeshMenuActions): ContextMenuEntry[] {
  const out: ContextMenuEntry[] = [];
  const solids = selection.filter((e): e is PlacedElement => e instanceof PlacedElement && e.isSolid());
  if (selection.length === 1 && selection[0] instanceof TriangleMesh) {
    const mesh = selection[0];
    out.push(menuEntry('mesh-editor-mode', 'process_mesh', 'process-mesh-context-menu', lookupTranslation(currentTranslationService(), 'app', 'mesh-editor-mode/process-mesh-context-menu', 'Process mesh…'), () => actions.processMesh(mesh)));
  }
  if (solids.length > 0)
    out.push(
      menuEntry('csg-editors', 'export_menu', 'export-context-menu', lookupTranslation(currentTranslationService(), 'app', 'csg-editors/export-context-menu', 'Export'), undefined, [
        menuEntry('csg-editors', 'export_stl', 'export-stl-context-menu', lookupTranslation(currentTranslationService(), 'app', 'csg-editors/export-stl-context-menu', 'STL…'), () => actions.exportStl(solids)),
        menuEntry('csg-editors', 'export_3mf', 'export-3mf-context-menu', lookupTranslation(currentTranslationService(), 'app', 'csg-editors/export-3mf-context-menu', '3MF…'), () => actions.export3mf(solids)),
        menuEntry('csg-editors', 'export_gltf', 'export-gltf-context-menu', lookupTranslation(currentTranslationService(), 'app', 'csg-editors/export-gltf-context-menu', 'glTF…'), () => actions.exportGltf(solids)),
      ]),
    );
  return out;
}

/** Where the window's exports are saved; null where there is no file dialog. */
export interface MeshExportTarget {
  save: SaveExport | null;
  exportGltf(elements: PlacedElement[]): void;
}

/** Where the context menu's exports of chosen solids are saved: only where there is a file dialog. */
export function meshExportTarget(app: App): MeshExportTarget {
  const platform = app.platform;
  if (!(platform instanceof DesktopPlatform)) return { save: null, exportGltf: () => {} };
  const dialogs = new FileDialogs(platform, (text) => void showInfoToast(text));
  const save = (ext: string, suggestion: string, bytes: Uint8Array) => dialogs.saveFileWithDialog(ext, suggestion, bytes);
  return {
    save,
    exportGltf: (elements) =>
      void exportGltf({ elements: () => elements, planName: () => 'object', saveFileWithDialog: save, settings: app.settings, log: console }).catch((e) => console.error('Export failed', e)),
  };
}

/** Offers the mesh entries in the plan's context menu of this window. */
export function registerMeshMenus(app: App, target: MeshExportTarget): void {
  const exportWith = (run: (meshes: TriMesh[], save: SaveExport) => Promise<boolean>, dialogTitle: string) => (solids: PlacedElement[]) => {
    const save = target.save;
    if (!save) return;
    void (async () => {
      const meshes = await finishedSolids(solids, dialogTitle);
      if (meshes) await run(meshes, save);
    })().catch((e) => console.error('Export failed', e));
  };
  const actions: MeshMenuActions = {
    exportStl: exportWith((meshes, save) => exportStlDialog(meshes, save, defaultLengthUnitId()), lookupTranslation(currentTranslationService(), 'app', 'export-stl-dialog/title', 'Export STL')),
    export3mf: exportWith((meshes, save) => export3mfDialog(meshes, save, { unit: defaultLengthUnitId() }), lookupTranslation(currentTranslationService(), 'app', 'export-3mf-dialog/title', 'Export 3MF')),
    exportGltf: (solids) => target.exportGltf(solids),
    processMesh: (element) => {
      void processMeshDialog(app)(element.mesh, lookupTranslation(currentTranslationService(), 'app', 'mesh-editor-mode/process-mesh-title', 'Process mesh'))
        .then((meshes) => {
          const model = app.editor.model;
          if (!meshes?.length || model.findElement(element.id) !== element) return;
          const added = applyProcessedMeshes(model, element, meshes);
          app.editor.refreshScene(true);
          if (added.length) app.editor.selectElements([element, ...added], true);
        })
        .catch((e) => console.error('Process mesh failed', e));
    },
  };
  app.editor.contextMenus.register((selection) => meshMenuEntries(selection, actions));
}
