// Triangle meshes: the mesh editor in developer mode, and where the window saves exports, the
// context menu's "Process mesh…" and the Export submenu of chosen solids.

import type { EditorKit } from '../../editor/kit';
import type { DrawingToolServices } from '../services';
import { registerMeshMenus } from './mesh-menus';
import { meshModeFor } from './mesh-mode';

export const meshTool = {
  id: 'mesh',
  drawing: true,
  install(kit: EditorKit, services: DrawingToolServices): void {
    if (services.meshExport && services.processMesh) registerMeshMenus(kit, services.meshExport, services.processMesh);
    const editor = kit.editor;
    kit.registerElementEditor((e) => meshModeFor(e, () => editor.isDeveloper(), { processMesh: services.processMesh }));
  },
};
