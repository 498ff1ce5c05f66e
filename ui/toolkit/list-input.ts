// Editing a list of values: one editor per row, remove and move buttons,
// an add button, and copy and paste of the whole list as text.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { FieldLabel, IconButton } from './buttons';
import { CopyButton } from './copy-button';
import { builtinIcon } from './icons';
import { ListView } from './lists';
import { showErrorToast } from './toast';
import { Widget } from './widget';

export interface ClipboardCodec<V> {
  format(values: readonly V[]): string;
  parse(text: string): V[];
}

export type EditorSize = 'default' | 'smaller';

const tr = new Translator('app', 'array-input');

interface Row<V> {
  id: string;
  value: V;
}

export class ListInput<V> extends Widget {
  values: V[] = [];
  editorFactory: ((value: V, change: (v: V) => void, size: EditorSize) => Widget) | undefined;
  newItemFactory: ((values: readonly V[]) => V) | undefined;
  columnTitle = '';
  addTooltip = tr.translate('array-add', 'Add entry');
  codec: ClipboardCodec<V> | undefined;
  editorSize: EditorSize = 'default';
  label: string | undefined;
  /** How the clipboard is read; replaceable for hosts without the asynchronous clipboard. */
  readClipboard: () => Promise<string> = () => navigator.clipboard.readText();
  private changeHandler: ((values: V[]) => void) | undefined;
  view: ListView<Row<V>> | undefined;

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom', 'no-height', 'list-input');
    if (this.label !== undefined) c.appendChild(new FieldLabel(this.label).getElement());
    const view = new ListView<Row<V>>(
      [{ id: 'value', title: this.columnTitle }],
      (_col, row) => {
        const i = Number(row.id);
        if (!this.editorFactory) return String(row.value);
        return this.editorFactory(row.value, (v) => {
          this.values[i] = v;
          this.report(false);
        }, this.editorSize).getElement();
      },
      false,
      (r) => r.id,
    );
    view.clicksDoNotSelect = true;
    const move = (i: number, d: number): void => {
      const j = i + d;
      if (j < 0 || j >= this.values.length) return;
      [this.values[i], this.values[j]] = [this.values[j]!, this.values[i]!];
      this.report(true);
    };
    view.addOverlayButton({
      columnId: 'value',
      icon: builtinIcon('trash'),
      alwaysVisible: true,
      tooltip: tr.translate('array-remove', 'Remove entry'),
      action: (id) => {
        this.values.splice(Number(id), 1);
        this.report(true);
      },
    });
    view.addOverlayButton({
      columnId: 'value',
      icon: builtinIcon('arrowUp'),
      alwaysVisible: true,
      tooltip: tr.translate('array-up', 'Move up'),
      action: (id) => move(Number(id), -1),
    });
    view.addOverlayButton({
      columnId: 'value',
      icon: builtinIcon('arrowDown'),
      alwaysVisible: true,
      tooltip: tr.translate('array-down', 'Move down'),
      action: (id) => move(Number(id), 1),
    });
    this.view = view;
    c.appendChild(view.getElement());
    const buttons = buildElement('div', { class: 'left-content-right no-width' });
    const add = new IconButton(builtinIcon('plus'), this.addTooltip, 'array-add');
    add.onClick(() => {
      if (!this.newItemFactory) return;
      this.values.push(this.newItemFactory(this.values));
      this.report(true);
    });
    buttons.appendChild(add.getElement());
    if (this.codec) {
      const codec = this.codec;
      const copy = new CopyButton(() => codec.format(this.values), tr.translate('array-copy', 'Copy the list as text'), 'array-copy');
      const paste = new IconButton(builtinIcon('paste'), tr.translate('array-paste', 'Replace the list from the clipboard'), 'array-paste');
      paste.onClick(() => void this.paste());
      buttons.append(copy.getElement(), paste.getElement());
    }
    c.appendChild(buttons);
    this.refreshTable();
  }

  async paste(): Promise<boolean> {
    if (!this.codec) return false;
    let text: string;
    try {
      text = await this.readClipboard();
    } catch (error) {
      console.error('Failed to read the clipboard:', error);
      showErrorToast(tr.translate('array-paste-failed', 'Paste failed'));
      return false;
    }
    const values = this.codec.parse(text);
    if (values.length === 0) {
      showErrorToast(tr.translate('array-paste-empty', 'Nothing to paste: the clipboard is not a list'));
      return false;
    }
    this.values = values;
    this.report(true);
    return true;
  }

  private refreshTable(): void {
    this.view?.setData(this.values.map((value, i) => ({ id: String(i), value })));
  }

  private report(redraw: boolean): void {
    if (redraw) this.refreshTable();
    this.changeHandler?.([...this.values]);
  }

  setLabel(text: string): this {
    this.label = text;
    return this.refresh();
  }

  onChange(handler: (values: V[]) => void): this {
    this.changeHandler = handler;
    return this;
  }

  setEditorFactory(f: (value: V, change: (v: V) => void, size: EditorSize) => Widget): this {
    this.editorFactory = f;
    return this.refresh();
  }

  setNewItemFactory(f: (values: readonly V[]) => V): this {
    this.newItemFactory = f;
    return this;
  }

  setHeaderTexts(columnTitle: string, addTooltip: string): this {
    this.columnTitle = columnTitle;
    this.addTooltip = addTooltip;
    return this.refresh();
  }

  setClipboardCodec(codec: ClipboardCodec<V> | undefined): this {
    this.codec = codec;
    return this.refresh();
  }

  useSmallerEditors(): this {
    this.editorSize = 'smaller';
    return this.refresh();
  }
}

export function setListValues<V>(list: ListInput<V>, values: readonly V[]): ListInput<V> {
  list.values = [...values];
  list.refresh();
  return list;
}
