// The editor of every parametric element that has no editor of its own (terrain excepted).

import { ParametricElement } from '../../document/parametric';
import type { EditorKit } from '../../editor/kit';
import { ParametricElementEditorMode } from './parametric-mode';

export const parametricTool = {
  id: 'parametric',
  drawing: true,
  install(kit: EditorKit): void {
    kit.registerElementEditor((e) => (e instanceof ParametricElement && e.type !== 'ParametricTerrain' ? new ParametricElementEditorMode() : null), {
      priority: -100,
      fallback: true,
    });
  },
};
