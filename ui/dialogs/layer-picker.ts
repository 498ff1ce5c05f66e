// The layer picker: a compact choice of one of the plan's layers (each shown with its eye and
// padlock), with buttons that add a layer and give the chosen one a new name; and the small
// dialog around it that asks for a layer.

import { initLayer, type LayerTable } from '../document/layers';
import { IconButton } from '../toolkit/buttons';
import type { DialogHeaderIcon } from '../toolkit/dialog-frame';
import { promptForText, showDialog, type DialogOptions, type DialogResult } from '../toolkit/dialogs';
import { builtinIcon } from '../toolkit/icons';
import { SingleSelect } from '../toolkit/inputs';
import { addClass, lazyTranslationFunction, Panel, setTranslationPrefix } from '../toolkit/widget';
import { nextLayerId, pickerOptions, renameFromPicker, shownChoice, type TextPrompt } from './layers-model';
import { refreshLayersWindow } from './layers-window';

const tr = lazyTranslationFunction('app', 'layer-picker');

/** Shows a modal dialog and answers its pressed button. */
export type DialogShower = (title: string, content: Panel, buttons: readonly DialogResult[], options: DialogOptions) => Promise<DialogResult>;

/** The dialogs the picker and its dialog open: the toolkit's own unless told otherwise. */
export interface LayerDialogs {
  prompt: TextPrompt;
  show: DialogShower;
}

const PAGE_DIALOGS: LayerDialogs = {
  prompt: (label, text, title) => promptForText(label, text, title),
  show: (title, content, buttons, options) => showDialog(title, content, buttons, options),
};

export class LayerPicker extends Panel {
  readonly select = new SingleSelect();
  readonly addButton: IconButton;
  readonly renameButton: IconButton;
  /** The automatic entry's label; without one the picker offers only the layers. */
  autoLabel: string | undefined = undefined;
  private selected: ((id: string) => void) | undefined;

  constructor(
    readonly table: LayerTable,
    /** Told after the picker itself added a layer or gave one a new name. */
    readonly changed?: () => void,
    private readonly dialogs: LayerDialogs = PAGE_DIALOGS,
  ) {
    super(1);
    addClass(this, 'center', 'layer-picker');
    this.setTranslationNamespace('app');
    setTranslationPrefix(this, 'layer-picker');
    this.addButton = addClass(new IconButton(builtinIcon('plus'), tr('add', 'Add layer…'), 'add'), 'add-layer');
    this.renameButton = addClass(new IconButton(builtinIcon('pencil'), tr('rename', 'Rename layer…'), 'rename'), 'rename-layer');
    this.addButton.onClick(() => void this.addLayer());
    this.renameButton.onClick(() => void this.renameLayer());
    // The select reports only what the user picks; the picker's own settings are silent.
    this.select.onChange((id) => this.selected?.(id ?? ''));
    this.addElements([this.select, this.addButton, this.renameButton]);
    this.refresh();
  }

  /** Called with the id of every layer the user picks (or the picker added). */
  onSelect(callback: (id: string) => void): this {
    this.selected = callback;
    return this;
  }

  /** The chosen id (undefined while nothing is). */
  value(): string | undefined {
    return this.select.getValue();
  }

  /** Focuses the select, once it is on the page. */
  override focus(): void {
    if (this.select.container) this.select.focus();
  }

  /** The choices anew from the table, showing the preferred id, else the current one, else the first choice. */
  override refresh(preferred?: string): this {
    super.refresh();
    const options = pickerOptions(this.table, this.autoLabel, { hidden: tr('hidden', 'hidden'), locked: tr('locked', 'locked') });
    this.select.setOptions(options);
    this.select.setValue(shownChoice(options, preferred, this.select.getValue()), true);
    return this;
  }

  /** Asks for the new layer's name; a layer of the next free number with that name is added and picked. */
  async addLayer(): Promise<void> {
    const id = nextLayerId(this.table);
    const answer = await this.dialogs.prompt(tr('name-prompt', 'Layer name'), tr('default-layer-name', 'Layer') + ' ' + id, tr('add-title', 'Add layer'));
    const name = answer?.trim() ?? '';
    if (name === '') return;
    this.table.set(initLayer({ name: id, alias: name, mode: '3' }, false));
    this.refresh(id);
    this.changed?.();
    this.selected?.(id);
    this.focus();
  }

  /** Asks for a new name of the chosen layer (nothing for the automatic entry). */
  async renameLayer(): Promise<void> {
    const id = this.select.getValue();
    const layer = id === undefined ? undefined : this.table.get(id);
    if (!layer) return;
    const answer = await this.dialogs.prompt(tr('name-prompt', 'Layer name'), layer.name || layer.id, tr('rename-title', 'Rename layer'));
    if (!renameFromPicker(layer, answer)) return;
    this.refresh(layer.id);
    this.changed?.();
    this.focus();
  }
}

/** Gives the picker its automatic entry (id "") with the label, "Automatic" unless told; answers the picker. */
export function setAutoLabel(picker: LayerPicker, label?: string): LayerPicker {
  picker.autoLabel = label ?? tr('auto', 'Automatic');
  return picker.refresh();
}

/** Selects the id without telling the selection callback; answers the picker. */
export function selectLayer(picker: LayerPicker, id: string): LayerPicker {
  picker.select.setValue(id, true);
  return picker;
}

/** The chosen layer and the button that closed the dialog. */
export interface LayerChoice {
  layerId: string;
  button: DialogResult;
}

/** How a dialog around the picker is shown: its header icons and the dialogs to open (the page's own unless told). */
export interface LayerDialogOptions {
  headerIcons?: DialogHeaderIcon[];
  dialogs?: LayerDialogs;
}

/**
 * A dialog with a picker preset to the current id: answers the last picked id on OK, else the
 * current one. An automatic label of null leaves the automatic entry out.
 */
export async function askForLayer(
  title: string,
  table: LayerTable,
  current: string,
  changed: (() => void) | undefined,
  autoLabel: string | null | undefined,
  options: LayerDialogOptions = {},
): Promise<LayerChoice> {
  const dialogs = options.dialogs ?? PAGE_DIALOGS;
  const picker = new LayerPicker(table, changed, dialogs);
  if (autoLabel !== null) setAutoLabel(picker, autoLabel);
  selectLayer(picker, current);
  let picked = current;
  picker.onSelect((id) => (picked = id));
  const headerIcons = options.headerIcons?.length ? { headerIcons: options.headerIcons } : {};
  const button = await dialogs.show(title, picker, ['CLOSE', 'OK'], { onOpen: () => picker.focus(), ...headerIcons });
  return { layerId: button === 'OK' ? picked : current, button };
}

/** Asks for a layer in the dialog "Choose layer"; without a label the automatic entry reads "Automatic", null leaves it out. */
export function chooseLayer(
  table: LayerTable,
  current: string,
  changed?: () => void,
  autoLabel?: string | null,
  dialogs?: LayerDialogs,
): Promise<LayerChoice> {
  return askForLayer(tr('choose-title', 'Choose layer'), table, current, changed, autoLabel, dialogs ? { dialogs } : {});
}

/**
 * The layer property field's chooser: the dialog "Choose layer" with the automatic entry, whose
 * added or renamed layers also show in an open Layers window; answers the id on OK, else null.
 */
export function layerFieldChooser(table: LayerTable, dialogs?: LayerDialogs): (current: string) => Promise<string | null> {
  return async (current) => {
    const { layerId, button } = await chooseLayer(table, current, refreshLayersWindow, undefined, dialogs);
    return button === 'OK' ? layerId : null;
  };
}
