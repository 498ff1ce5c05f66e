// The notices a renderer shows the user, behind a small interface so that the
// renderer itself does not depend on the toolkit's widgets.

import { makeTranslator } from '../foundation/i18n';

export interface RendererToasts {
  showToast(text: string): void;
  showErrorToast(text: string, sticky: boolean): void;
}

/** Notices that only reach the console, for renderers without a window. */
export const consoleToasts: RendererToasts = {
  showToast: (text) => console.info(text),
  showErrorToast: (text) => console.error(text),
};

/** Tells that the view lost its graphics context or device; it stays up until it is restored. */
export function showContextLost(toasts: RendererToasts): void {
  const tr = makeTranslator('app');
  toasts.showErrorToast(
    tr.translate('renderer/context-lost', 'The 3D view lost its graphics context'),
    true,
  );
}

/** Tells that the view draws again after a lost context or device. */
export function showContextRestored(toasts: RendererToasts): void {
  const tr = makeTranslator('app');
  toasts.showToast(tr.translate('renderer/context-restored', 'The 3D view is restored'));
}
