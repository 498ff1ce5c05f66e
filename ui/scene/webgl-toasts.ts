// The notices a renderer shows the user, behind a small interface so that the
// renderer itself does not depend on the toolkit's widgets.

import { showErrorToast, showToast } from '../toolkit/toast';

export interface RendererToasts {
  showToast(text: string): void;
  showErrorToast(text: string, sticky: boolean): void;
}

/** Notices that only reach the console, for renderers without a window. */
export const consoleToasts: RendererToasts = {
  showToast: (text) => console.info(text),
  showErrorToast: (text) => console.error(text),
};

/** The toolkit's toasts. */
export const toolkitToasts: RendererToasts = {
  showToast: (text) => {
    showToast(text);
  },
  showErrorToast: (text, sticky) => {
    showErrorToast(text, sticky);
  },
};
