// Puts the transform modes behind the editor's transform commands: "rotate"
// and "translate" act about the world axes, "rotateObject" and
// "translateObject" about each element's own axes. The arrow keys of the
// rotate and translate modes go to those modes.

import type { EditMode } from '../../editor/edit-mode';
import type { EditorHooks } from '../../editor/hooks';
import type { EditorKit } from '../../editor/kit';
import { RotateMode } from './rotate-mode';
import { TranslateMode } from './translate-mode';

export type TransformKind = 'rotate' | 'rotateObject' | 'translate' | 'translateObject';

export function transformModeFor(kind: TransformKind): EditMode {
  switch (kind) {
    case 'rotate':
      return new RotateMode('world');
    case 'rotateObject':
      return new RotateMode('object');
    case 'translate':
      return new TranslateMode('world');
    case 'translateObject':
      return new TranslateMode('object');
  }
}

/** Gives an editor's hooks the transform-mode factory. */
export function installTransformModes(hooks: EditorHooks): void {
  hooks.transformModeFactory = transformModeFor;
}

export const transformTool = {
  id: 'transform',
  install(kit: EditorKit): void {
    installTransformModes(kit.editor.hooks);
    kit.commands.forwardMode('rotation');
    kit.commands.forwardMode('translate');
  },
};
