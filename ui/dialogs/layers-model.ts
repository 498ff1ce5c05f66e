// What the layer picker and the Layers window do to a plan's layer table, without the page:
// the id a new layer gets, the choices of the picker, the orders of the window's columns, the
// rename rules, and what the application does after the window changed or deleted a layer.

import { PlacedElement } from '../document/element';
import { compareLayerIds, isLayerEditable, type Layer, type LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import { iconFromPath, type IconSource } from '../foundation/dom';
import type { SelectOption } from '../toolkit/inputs';
import { compareTextsEmptyFirst } from '../toolkit/lists';
import { ICON_PATHS } from '../toolkit/icons';

/** The text input dialog (label, proposal, title) → the answer, or undefined when cancelled. */
export type TextPrompt = (label: string, initialText: string, title: string) => Promise<string | undefined>;

/** The decimal text of the smallest integer n ≥ 0 that is not yet a layer id. */
export function nextLayerId(table: LayerTable): string {
  for (let n = 0; ; n++) if (!table.has(String(n))) return String(n);
}

/** The words of a layer's states in its tooltip. */
export interface LayerStateWords {
  hidden: string;
  locked: string;
}

/** The layer's label, followed by its hidden and locked states in brackets when it has any. */
export function layerTooltip(layer: Layer, words: LayerStateWords): string {
  const states = [...(layer.visible ? [] : [words.hidden]), ...(layer.locked ? [words.locked] : [])];
  const label = layer.displayLabel;
  return states.length ? label + ' (' + states.join(', ') + ')' : label;
}

/** A layer as a choice: its id, its label as text and its states in the tooltip. */
export function layerChoice(layer: Layer, words: LayerStateWords): SelectOption {
  return { id: layer.id, text: layer.displayLabel, title: layerTooltip(layer, words) };
}

/**
 * A line icon in the foreground colour of disabled controls. The colour is a style of the icon's
 * own element: a style sheet variable in the path's stroke attribute is not read by every web
 * engine.
 */
function inDisabledColour(path: string): IconSource {
  return {
    svgText:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100" style="color: var(--disabled-foreground-color)">' +
      `<path d="${path}" stroke="currentColor" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" fill="none"/></svg>`,
  };
}

/** The struck-through eye of a hidden layer, drawn in the foreground colour of disabled controls. */
export const HIDDEN_ICON: IconSource = inDisabledColour(ICON_PATHS.eyeStruck);
export const VISIBLE_ICON: IconSource = iconFromPath(ICON_PATHS.eye);
/** The closed padlock of a locked layer, drawn in the foreground colour of disabled controls. */
export const LOCKED_ICON: IconSource = inDisabledColour(ICON_PATHS.padlockClosed);
export const UNLOCKED_ICON: IconSource = iconFromPath(ICON_PATHS.padlockOpen);

/** The two small icons of a layer in the picker: its eye (struck through when hidden) and its padlock. */
export function layerStateIcons(layer: Layer): IconSource[] {
  return [iconFromPath(layer.visible ? ICON_PATHS.eye : ICON_PATHS.eyeStruck), iconFromPath(layer.locked ? ICON_PATHS.padlockClosed : ICON_PATHS.padlockOpen)];
}

/**
 * The picker's choices: the automatic entry (id "") first when it has a label, then the
 * layers by id, each with its state icons.
 */
export function pickerOptions(table: LayerTable, autoLabel: string | undefined, words: LayerStateWords): SelectOption[] {
  const out: SelectOption[] = autoLabel === undefined ? [] : [{ id: '', text: autoLabel, title: autoLabel }];
  for (const layer of table.list()) out.push({ ...layerChoice(layer, words), icon: layerStateIcons(layer) });
  return out;
}

/** The id a refresh shows: the preferred one, else the current one, when it is a choice; else the first choice. */
export function shownChoice(options: readonly SelectOption[], preferred: string | undefined, current: string | undefined): string | undefined {
  const wanted = preferred ?? current;
  if (wanted !== undefined && options.some((o) => o.id === wanted)) return wanted;
  return options[0]?.id ?? wanted;
}

/**
 * The picker's rename: an answer whose trimmed text differs from the proposal (the name, or the
 * id when there is none) becomes the name, so blanks alone clear it. Answers whether it changed.
 */
export function renameFromPicker(layer: Layer, answer: string | undefined): boolean {
  if (answer === undefined) return false;
  const text = answer.trim();
  if (text === (layer.name || layer.id)) return false;
  layer.name = text;
  return true;
}

/** The window's rename: a trimmed answer that is not empty and differs from the name replaces it. */
export function renameFromWindow(layer: Layer, answer: string | undefined): boolean {
  const text = answer?.trim() ?? '';
  if (text === '' || text === layer.name) return false;
  layer.name = text;
  return true;
}

/** The last layer stays: only a table of more than one layer offers deleting. */
export function offersDelete(table: LayerTable): boolean {
  return table.size > 1;
}

/** Every layer becomes visible; locks and display modes stay. */
export function showAllLayers(table: LayerTable): void {
  for (const layer of table.list()) layer.visible = true;
}

/** The window's column orders, by column id. */
export const LAYER_COLUMN_ORDERS: Readonly<Record<'vis' | 'lock' | 'display' | 'nr' | 'name', (a: Layer, b: Layer) => number>> = {
  vis: (a, b) => Number(a.visible) - Number(b.visible),
  lock: (a, b) => Number(a.locked) - Number(b.locked),
  display: (a, b) => compareTextsEmptyFirst(a.display, b.display),
  nr: (a, b) => compareLayerIds(a.id, b.id),
  name: (a, b) => compareTextsEmptyFirst(a.name, b.name),
};

// ---------------------------------------------------------------- the application's side

/**
 * Deletes a layer from the plan: every placed element on it, at any depth, goes to no layer in
 * one recorded step (none when no element named it), then the layer leaves the table.
 */
export function deleteLayerOfPlan(model: Model, table: LayerTable, id: string): void {
  const on = model.allElements().filter((e): e is PlacedElement => e instanceof PlacedElement && e.layer === id);
  if (on.length) model.setAttribute(on, 'layer', '');
  table.delete(id);
}

/** What the layer changes act on in the editor: its selection and its drawing. */
export interface LayerEditorView {
  selectedElements(): readonly PlacedElement[];
  selectElements(elements: readonly PlacedElement[], replace: boolean): void;
  /** Rebuilds the plan's drawing for the layers' new states. */
  layerVisibilityChanged(): void;
  requestRedraw(): void;
}

/** After the layers changed: selected elements on hidden or locked layers leave the selection, and the plan is drawn anew. */
export function afterLayersChanged(table: LayerTable, view: LayerEditorView): void {
  const selected = view.selectedElements();
  const kept = selected.filter((e) => isLayerEditable(table, e.layer));
  if (kept.length !== selected.length) view.selectElements(kept, true);
  view.layerVisibilityChanged();
  view.requestRedraw();
}
