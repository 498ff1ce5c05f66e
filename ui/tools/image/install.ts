// Images open in the image editor in place.

import type { EditorKit } from '../../editor/kit';
import { imageModeFor } from './image-mode';

export const imageTool = {
  id: 'image',
  install(kit: EditorKit): void {
    kit.registerElementEditor((e) => imageModeFor(e));
  },
};
