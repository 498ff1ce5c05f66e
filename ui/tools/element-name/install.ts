// "Set name…" (or "Rename…") on one placed element: the name asked for in a prompt.

import { registerSetNameEntry } from '../../document/plan-elements';
import type { EditorKit } from '../../editor/kit';
import { promptForText } from '../../toolkit/dialogs';

export const elementNameTool = {
  id: 'element-name',
  install(kit: EditorKit): void {
    registerSetNameEntry(kit.contextMenus, kit.model, {
      ask: async (o) => (await promptForText(o.prompt, o.value, o.title, { placeholder: o.placeholder })) ?? null,
    });
  },
};
