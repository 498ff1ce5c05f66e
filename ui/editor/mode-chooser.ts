// The mode chooser: a small floating panel with "Translate" and "Rotate"
// (when transform modes exist) and, for one selected element, a button per
// editor offered for it. The buttons are worked out without the page; the
// view puts them into a floating panel or a container of the application.

import { currentTranslationService, lookupTranslation } from '../foundation/i18n';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { ModeChooserView } from './edit-modes';
import type { FloatingPanel, FloatingPanelFactory } from './floating-panel';
import type { Editor } from './editor';

const tr = lazyTranslationFunction('app', '');

export interface ChooserButton {
  id: string;
  /** Translation key in "app". */
  key: string;
  /** The shown text. */
  title: string;
  icon: string | null;
  disabled: boolean;
  /** The button of the active mode. */
  active: boolean;
  run(): void;
}

/** The buttons the chooser shows now. */
export function modeChooserButtons(editor: Editor): ChooserButton[] {
  const out: ChooserButton[] = [];
  const factory = editor.hooks.transformModeFactory;
  const selection = editor.selectedElements();
  const active = editor.mode?.modeId ?? null;
  if (factory) {
    const none = selection.length === 0;
    out.push(
      { id: 'translation', key: 'mode-selector/translation', title: tr('mode-selector/translation', 'Translate'), icon: null, disabled: none, active: active === 'translate', run: () => void editor.commands.transform('translate') },
      { id: 'rotation', key: 'mode-selector/rotation', title: tr('mode-selector/rotation', 'Rotate'), icon: null, disabled: none, active: active === 'rotation', run: () => void editor.commands.transform('rotate') },
    );
  }
  if (selection.length === 1) {
    const element = selection[0];
    for (const mode of editor.editorsFor(element)) {
      const id = mode.modeId;
      const key = 'mode-selector/mode-' + id;
      out.push({ id: 'mode-' + id, key, title: lookupTranslation(currentTranslationService(), 'app', key, id), icon: mode.icon(), disabled: false, active: active === id, run: () => editor.openElementEditor(element, id) });
    }
  }
  return out;
}

export const MODE_CHOOSER_PLACE = { settingsPrefix: 'modeChooser', left: 20, top: 80, width: 220 } as const;

export interface ModeChooserOptions {
  /** Where the panel opens; without it the chooser has no floating panel. */
  panels?: FloatingPanelFactory | null;
  /** A container of the application that takes the place of the floating panel. */
  container?: HTMLElement | null;
  /** Whether the user may edit the plan; without the right the chooser is emptied and closed. */
  canEdit?: () => boolean;
}

/** The chooser on the page. */
export class ModeChooser implements ModeChooserView {
  private panel: FloatingPanel | null = null;
  private closed = false;

  constructor(
    private readonly editor: Editor,
    private readonly options: ModeChooserOptions,
  ) {}

  private target(): HTMLElement | null {
    if (this.options.container) return this.options.container;
    if (this.panel?.isOpen) return this.panel.content;
    const panels = this.options.panels;
    if (!panels || this.closed) return null;
    this.panel = panels({
      title: tr('mode-selector/title', 'Edit Modes'),
      settingsPrefix: MODE_CHOOSER_PLACE.settingsPrefix,
      left: MODE_CHOOSER_PLACE.left,
      top: MODE_CHOOSER_PLACE.top,
      width: MODE_CHOOSER_PLACE.width,
      onClose: () => {
        this.panel = null;
        this.closed = true;
      },
    });
    return this.panel.content;
  }

  refresh(): void {
    if (this.editor.viewerOnly) return;
    if (this.options.canEdit && !this.options.canEdit()) {
      if (this.options.container) this.options.container.replaceChildren();
      this.close();
      return;
    }
    const buttons = modeChooserButtons(this.editor);
    // An empty chooser stays out of the way until there is something to choose.
    if (!buttons.length && !this.panel && !this.options.container) return;
    const target = this.target();
    if (!target) return;
    const doc = target.ownerDocument;
    target.replaceChildren(
      ...buttons.map((b) => {
        const el = doc.createElement('button');
        el.type = 'button';
        el.className = 'mode-chooser-button' + (b.active ? ' selected' : '');
        el.dataset.modeButton = b.id;
        el.dataset.translationNamespace = 'app';
        el.dataset.translationKey = b.key;
        el.textContent = b.title;
        el.disabled = b.disabled;
        el.addEventListener('click', () => b.run());
        return el;
      }),
    );
    if (target !== this.options.container) this.panel?.contentChanged?.();
  }

  close(): void {
    const p = this.panel;
    this.panel = null;
    p?.close();
  }
}
