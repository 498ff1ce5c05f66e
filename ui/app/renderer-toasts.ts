// The renderer's notices shown as the toolkit's toasts. The binding lives with the
// application so that the scene never depends on the widget set.

import type { RendererToasts } from '../scene/webgl-toasts';
import { showErrorToast, showToast } from '../toolkit/toast';

export const toolkitToasts: RendererToasts = {
  showToast: (text) => {
    showToast(text);
  },
  showErrorToast: (text, sticky) => {
    showErrorToast(text, sticky);
  },
};
