// The notices a renderer shows the user, behind a small interface so that the
// renderer itself does not depend on the toolkit's widgets.

export interface RendererToasts {
  showToast(text: string): void;
  showErrorToast(text: string, sticky: boolean): void;
}

/** Notices that only reach the console, for renderers without a window. */
export const consoleToasts: RendererToasts = {
  showToast: (text) => console.info(text),
  showErrorToast: (text) => console.error(text),
};
