// The module editor ("openModuleEditor"): the window's track modules with the drawing of a
// piece in an editor of its own, which takes the window's tools that edit drawn elements.

import type { EditorKit } from '../../editor/kit';
import { openModuleEditor } from '../../dialogs/module-editor';
import { PresetStore } from '../../storage/presets';
import { AppJsonStorage } from '../../storage/json-store';
import { drawingTools } from '../drawing-tools';
import type { Tool, ToolServices } from '../services';
import { PieceEditor } from './piece-editor';

function developerMode(services: ToolServices): boolean {
  return services.settings.options.has('devel') && services.settings.getBooleanValue('devel');
}

export const moduleEditorTool: Tool = {
  id: 'module-editor',
  install(kit: EditorKit, services: ToolServices): void {
    const saveSettings = (): void =>
      void services.platform
        .saveSettings(services.settings)
        .catch((e: unknown) => console.warn('Settings not saved:', e));
    kit.commands.handle(
      'openModuleEditor',
      () =>
        void openModuleEditor({
          store: services.moduleStore,
          settings: services.settings,
          saveSettings,
          context: services.document().context,
          devel: () => developerMode(services),
          drawingEditor: () =>
            new PieceEditor({
              context: services.document().context,
              settingsRegistry: services.settings,
              rendererFactories: services.rendererFactories,
              devel: () => developerMode(services),
              readPaste: (data) => services.clipboard.readPaste(data),
              clipboardCodec: services.clipboard.codec,
              regularPolygonStore: new PresetStore('regular-polygon', {
                storage: new AppJsonStorage(services.platform.jsonStore()),
              }),
              tools: drawingTools(services.tools),
            }),
        }).catch((e: unknown) => console.error('Module editor failed', e)),
    );
  },
};
