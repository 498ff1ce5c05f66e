// Meshes in and out of the window's plan: an STL file comes in through its first look and the
// mesh import dialog (analysis and repair on the window's mesh-operation service), "Process
// mesh…" runs a triangle mesh through the same dialog, and the context menu's exports of chosen
// solids are saved where the window has a file dialog (the mesh tool offers those entries).

import { newSolidMesh } from '../elements/triangle-mesh';
import { defaultLengthUnitId } from '../elements/length-format';
import type { MeshExportTarget, MeshProcessor } from '../tools/services';
import type { ImportServices } from '../exchange/import-dispatch';
import { stlToMesh } from '../mesh/stl';
import { meshImportDialog } from '../dialogs/mesh-import-dialog';
import { meshImportService, type MeshImportService } from '../dialogs/mesh-import-model';
import { dialogRegistry } from '../dialogs/dialog-registry';
import { showInfoToast } from '../toolkit/toast';
import { DesktopPlatform } from '../storage/desktop-platform';
import { FileDialogs } from '../storage/file-dialogs';
import type { App } from './app';
import { exportGltf } from './plan-exports';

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
    if (!(await dialogRegistry().stlImport(stl, mesh, unit))) return null;
    const meshes = await meshImportDialog(mesh, { title, unit, service: meshImportServiceOf(app) });
    return meshes ? meshes.map((m) => newSolidMesh(m)) : null;
  };
}

/** "Process mesh…": the mesh import dialog over an element's mesh. */
export function processMeshDialog(app: Pick<App, 'meshOperations'>): MeshProcessor {
  return (mesh, title) => meshImportDialog(mesh, { title, unit: defaultLengthUnitId(), service: meshImportServiceOf(app) });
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
