// The mesh entries of the plan's context menu: "Process mesh…" runs a triangle mesh through
// the mesh import dialog, and the Export submenu writes the chosen solids as STL, 3MF or glTF
// once their generated solids are done.

import { PlacedElement, type Element } from '../../document/element';
import type { ContextMenuEntry } from '../../document/plan-elements';
import type { EditorKit } from '../../editor/kit';
import { currentTranslationService, lookupTranslation } from '../../foundation/i18n';
import { TriangleMesh } from '../../elements/triangle-mesh';
import { defaultLengthUnitId } from '../../elements/length-format';
import { awaitComposedSolids, composedSolidMesh } from '../../exchange/await-solids';
import type { TriMesh } from '../../mesh/trimesh';
import { export3mfDialog, exportStlDialog, type SaveExport } from '../../dialogs/mesh-export-dialogs';
import { runWithProcessingDialog } from '../../toolkit/dialogs';
import { showErrorToast } from '../../toolkit/toast';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { MeshExportTarget, MeshProcessor } from '../services';
import { applyProcessedMeshes } from './mesh-mode';

const solidTr = lazyTranslationFunction('app', 'await-solid-dialog');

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

/** Offers the mesh entries in the context menu of the kit's editor. */
export function registerMeshMenus(kit: EditorKit, target: MeshExportTarget, processMesh: MeshProcessor): void {
  const editor = kit.editor;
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
      void processMesh(element.mesh, lookupTranslation(currentTranslationService(), 'app', 'mesh-editor-mode/process-mesh-title', 'Process mesh'))
        .then((meshes) => {
          const model = editor.model;
          if (!meshes?.length || model.findElement(element.id) !== element) return;
          const added = applyProcessedMeshes(model, element, meshes);
          editor.refreshScene(true);
          if (added.length) editor.selectElements([element, ...added], true);
        })
        .catch((e) => console.error('Process mesh failed', e));
    },
  };
  editor.contextMenus.register((selection) => meshMenuEntries(selection, actions));
}
