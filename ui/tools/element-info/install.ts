// "Info…" on one placed piece: its catalogue information with that of its module.

import type { EditorKit } from '../../editor/kit';
import type { Tool, ToolServices } from '../services';
import { elementInfoEntries } from './element-info-entries';

export const elementInfoTool: Tool = {
  id: 'element-info',
  install(kit: EditorKit, services: ToolServices): void {
    const store = services.moduleStore;
    kit.contextMenus.register((selection) =>
      elementInfoEntries(selection, {
        module: (name) => {
          const record = store.trackModule(name);
          if (!record) return null;
          const info = record.info;
          return { ...info, scale: record.scale, trackMaterial: record.trackMaterial, catalogStatus: record.catalogStatus, gauge: record.gauge, bedding: record.bedding };
        },
        openUrl: (url) => void services.platform.openUrlInBrowser(url).catch((err: unknown) => console.warn('Could not open', url, err)),
      }),
    );
  },
};
