// The mode "close-gap-preview": a close-gap solution shown over the plan while its dialog is open.

import { EditMode } from '../../editor/edit-mode';
import { sceneObjectOf } from '../../editor/scene-builder';
import type { VectorEditor } from '../../editor/vector-editor';
import type { RefExt } from '../../track/placed';

export const CLOSE_GAP_PREVIEW = 'close-gap-preview';

/** Shows a close-gap solution over the plan while its dialog is open. */
export class CloseGapPreviewMode extends EditMode {
  constructor() {
    super();
    this.modeId = CLOSE_GAP_PREVIEW;
  }
  show(editor: VectorEditor, pieces: readonly RefExt[]): void {
    const hints = editor.hints;
    hints.clear();
    for (const p of pieces) {
      const o = sceneObjectOf(editor.is2d ? p.object2d() : p.sceneObject());
      if (o) hints.add(o);
    }
    hints.update();
    editor.requestRedraw();
  }
  override leave(): void {
    const hints = this.host?.hints;
    hints?.clear();
    hints?.update();
    this.host?.requestRedraw();
  }
}
