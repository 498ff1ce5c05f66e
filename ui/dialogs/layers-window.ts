// The Layers window: a floating table of the plan's layers in which visibility, lock and display
// mode are switched, layers are added, given new names and deleted, and all are shown again at
// once. There is at most one; while it is open `layersWindowRefresh` rebuilds its table, so that
// layers added elsewhere (the layer picker) show in it.

import { LAYER_DISPLAYS, Layer, type LayerDisplay, type LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import { buildElement, iconFromPath, renderIcon } from '../foundation/dom';
import { rememberWindowPosition, ToolWindow } from '../editor/tool-window';
import { Button, CycleButton } from '../toolkit/buttons';
import type { DialogHeaderIcon } from '../toolkit/dialog-frame';
import { builtinIcon } from '../toolkit/icons';
import { SingleSelect } from '../toolkit/inputs';
import { ListView, type ListColumn } from '../toolkit/lists';
import { addClass, lazyTranslationFunction, Panel, setTranslationPrefix } from '../toolkit/widget';
import { promptForText } from '../toolkit/dialogs';
import {
  afterLayersChanged,
  deleteLayerOfPlan,
  HIDDEN_ICON,
  LAYER_COLUMN_ORDERS,
  LOCKED_ICON,
  nextLayerId,
  offersDelete,
  renameFromWindow,
  showAllLayers,
  UNLOCKED_ICON,
  VISIBLE_ICON,
  type LayerEditorView,
  type TextPrompt,
} from './layers-model';

const tr = lazyTranslationFunction('app', 'layers-tool-window');

/** Rebuilds the open Layers window's table; null while no window is open. */
export let layersWindowRefresh: (() => void) | null = null;

/** Rebuilds the open Layers window's table, when one is open. */
export function refreshLayersWindow(): void {
  layersWindowRefresh?.();
}

/** What the window gets besides the table and its callbacks. */
export interface LayersWindowOptions {
  /** The title bar's icons that lead to a page of the manual (none without). */
  manualHeaderIcon?: (page: string) => DialogHeaderIcon[];
  /** The text input dialog, the page's own unless told otherwise. */
  prompt?: TextPrompt;
}

let open: LayersWindow | null = null;

/** The window's height as it opens, in CSS pixels. */
const OPEN_HEIGHT = 360;

function displayText(mode: LayerDisplay): string {
  switch (mode) {
    case 'normal':
      return tr('display-normal', 'normal');
    case 'faint':
      return tr('display-faint', 'faint');
    case 'wireframe':
      return tr('display-wireframe', 'wireframe');
    case 'mesh':
      return tr('display-mesh', 'mesh');
    case 'xray':
      return tr('display-xray', 'x-ray');
  }
}

/** One title-bar icon: acts on click, Enter and space, and does not start moving the window. */
function titleIcon(icon: DialogHeaderIcon): HTMLElement {
  const holder = buildElement('span', { class: icon.className ?? 'icon small clickable', title: icon.tooltip, role: 'button', tabindex: 0, 'aria-label': icon.tooltip });
  const svg = renderIcon(iconFromPath(icon.icon));
  if (svg) holder.appendChild(svg);
  // Beside the title rather than floated to the right edge, where the close button lies over it.
  holder.style.cssFloat = 'none';
  holder.style.display = 'inline-block';
  holder.style.verticalAlign = 'middle';
  holder.style.marginLeft = '6px';
  holder.addEventListener('pointerdown', (e) => e.stopPropagation());
  holder.addEventListener('click', () => icon.action?.());
  holder.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    icon.action?.();
  });
  return holder;
}

function textCell(text: string): HTMLElement {
  const span = buildElement('span', { class: 'no-select' });
  span.textContent = text;
  return span;
}

/** The controls of one row, made once per refresh and placed again whenever the list renders. */
interface RowCells {
  vis: CycleButton;
  lock: CycleButton;
  display: SingleSelect;
}

class LayersWindow {
  readonly window = new ToolWindow();
  readonly list: ListView<Layer>;
  private cells = new Map<string, RowCells>();
  private readonly prompt: TextPrompt;

  constructor(
    private readonly table: LayerTable,
    private readonly changed: () => void,
    private readonly deleteLayer: ((id: string) => void) | undefined,
    options: LayersWindowOptions,
  ) {
    this.prompt = options.prompt ?? ((label, text, title) => promptForText(label, text, title));
    const column = (id: keyof typeof LAYER_COLUMN_ORDERS, title: string, key: string): ListColumn<Layer> => ({ id, title, translationKey: key, comparator: LAYER_COLUMN_ORDERS[id] });
    this.list = new ListView<Layer>(
      [
        column('vis', tr('column-visibility', 'Visibility'), 'column-visibility'),
        column('lock', tr('column-locked', 'Locked'), 'column-locked'),
        column('display', tr('column-display', 'Display'), 'column-display'),
        column('nr', tr('column-number', 'No.'), 'column-number'),
        column('name', tr('column-name', 'Name'), 'column-name'),
      ],
      (columnId, layer) => this.cell(columnId, layer),
      false,
      (layer) => layer.id,
    );
    addClass(this.list, 'content', 'layers-list');
    this.list.addOverlayButton({
      columnId: 'name',
      icon: builtinIcon('pencil'),
      className: 'rename-layer',
      tooltip: tr('rename', 'Rename'),
      action: (id) => void this.rename(id),
    });
    this.list.addOverlayButton({
      columnId: 'name',
      icon: builtinIcon('trash'),
      className: 'delete-layer',
      tooltip: tr('delete-layer', 'Delete Layer'),
      visible: () => offersDelete(this.table),
      action: (id) => this.delete(id),
    });
    const add = addClass(new Button(tr('add-layer', 'Add Layer'), builtinIcon('plus')), 'add-layer').setTranslationKey('add-layer');
    add.onClick(() => this.add());
    const showAll = addClass(new Button(tr('show-all-layers', 'Show all layers'), VISIBLE_ICON), 'show-all-layers').setTranslationKey('show-all-layers');
    showAll.onClick(() => this.showAll());
    const body = addClass(new Panel(2, [addClass(new Panel(1, [add, showAll]), 'top'), this.list]), 'not-scrollable', 'layers-tool-window');
    body.setTranslationNamespace('app');
    setTranslationPrefix(body, 'layers-tool-window');
    rememberWindowPosition(this.window, 'layersToolWindow');
    // The list takes the room the window gives it (its own height follows the window's), so the
    // window opens tall enough for a handful of rows; the style sheet keeps it inside the screen.
    this.window.setHeight(OPEN_HEIGHT);
    for (const icon of options.manualHeaderIcon?.('layer-tool-dialog') ?? []) this.window.titleButtons.push(titleIcon(icon));
    this.window.setOnClose(() => this.closed());
    this.refresh();
    this.window.open(tr('title', 'Layers'), body, undefined, false);
  }

  private cell(columnId: string, layer: Layer): HTMLElement | string {
    const cells = this.cellsOf(layer);
    switch (columnId) {
      case 'vis':
        return cells.vis.getElement();
      case 'lock':
        return cells.lock.getElement();
      case 'display':
        return cells.display.getElement();
      case 'nr':
        return textCell(layer.id);
      default:
        return textCell(layer.name);
    }
  }

  private cellsOf(layer: Layer): RowCells {
    let cells = this.cells.get(layer.id);
    if (cells) return cells;
    const vis = addClass(
      new CycleButton([
        { id: 0, icon: HIDDEN_ICON, hint: tr('hidden', 'Hidden'), translationKey: 'hidden' },
        { id: 1, icon: VISIBLE_ICON, hint: tr('visible', 'Visible'), translationKey: 'visible' },
      ]),
      'center',
      'layer-visibility',
    );
    vis.setState(layer.visible ? 1 : 0, true);
    vis.onChange((state) => {
      layer.visible = state === 1;
      this.changed();
    });
    const lock = addClass(
      new CycleButton([
        { id: 0, icon: UNLOCKED_ICON, hint: tr('unlocked', 'Unlocked'), translationKey: 'unlocked' },
        { id: 1, icon: LOCKED_ICON, hint: tr('locked', 'Locked'), translationKey: 'locked' },
      ]),
      'center',
      'layer-lock',
    );
    lock.setState(layer.locked ? 1 : 0, true);
    lock.onChange((state) => {
      layer.locked = state === 1;
      this.changed();
    });
    const display = addClass(new SingleSelect(LAYER_DISPLAYS.map((mode) => ({ id: mode, text: displayText(mode) }))), 'layer-display');
    display.setValue(layer.display, true);
    display.onChange((mode) => {
      if (!mode || !(LAYER_DISPLAYS as readonly string[]).includes(mode)) return;
      layer.display = mode as LayerDisplay;
      this.changed();
    });
    cells = { vis, lock, display };
    this.cells.set(layer.id, cells);
    return cells;
  }

  /** All layers of the table anew, sorted by number. */
  refresh(): void {
    const old = this.cells;
    this.cells = new Map();
    this.list.setData(this.table.list());
    this.list.sortBy('nr', true);
    for (const cells of old.values()) for (const w of Object.values(cells)) w.destroy();
  }

  /** On top of the other windows, its scroll positions kept. */
  bringToFront(): void {
    const el = this.window.getElement();
    const scrolled = [...el.querySelectorAll<HTMLElement>('.scrollable')].map((s) => [s, s.scrollTop, s.scrollLeft] as const);
    el.parentElement?.appendChild(el);
    for (const [s, top, left] of scrolled) {
      s.scrollTop = top;
      s.scrollLeft = left;
    }
    this.window.focus();
  }

  private async rename(id: string): Promise<void> {
    const layer = this.table.get(id);
    if (!layer) return;
    const answer = await this.prompt(tr('rename-prompt', 'New name'), layer.name, tr('rename-layer-title', 'Rename Layer'));
    if (!renameFromWindow(layer, answer)) return;
    this.changed();
    this.refresh();
  }

  private delete(id: string): void {
    if (!offersDelete(this.table)) return;
    if (this.deleteLayer) this.deleteLayer(id);
    else this.table.delete(id);
    this.changed();
    this.refresh();
  }

  private add(): void {
    const id = nextLayerId(this.table);
    this.table.set(new Layer(id, tr('default-layer-name', 'Layer') + ' ' + id, true, false, 'normal'));
    this.changed();
    this.refresh();
    this.list.selectOnly(id);
  }

  private showAll(): void {
    showAllLayers(this.table);
    this.changed();
    this.refresh();
  }

  private closed(): void {
    if (open === this) {
      open = null;
      layersWindowRefresh = null;
    }
  }
}

/**
 * Opens the Layers window on the table, or brings the open one to the front. The changed
 * callback follows every change made in it; the delete callback, when given, takes over deleting
 * a layer (without it the layer only leaves the table).
 */
export function showLayersToolWindow(layerTable: LayerTable, changed: () => void, deleteLayer?: (id: string) => void, options: LayersWindowOptions = {}): void {
  if (open) {
    open.bringToFront();
    return;
  }
  const w = new LayersWindow(layerTable, changed, deleteLayer, options);
  open = w;
  layersWindowRefresh = () => w.refresh();
}

/** The plan the window works on in the application: its layers, its current model and its editor. */
export interface LayersToolHost {
  layers: LayerTable;
  model(): Model;
  view(): LayerEditorView;
  manualHeaderIcon?: (page: string) => DialogHeaderIcon[];
}

/**
 * The application's Layers window: a deleted layer takes its elements off any layer in one
 * recorded step, and after each change the selection keeps only editable elements and the plan
 * is drawn anew.
 */
export function openLayersTool(host: LayersToolHost): void {
  showLayersToolWindow(
    host.layers,
    () => afterLayersChanged(host.layers, host.view()),
    (id) => deleteLayerOfPlan(host.model(), host.layers, id),
    host.manualHeaderIcon ? { manualHeaderIcon: host.manualHeaderIcon } : {},
  );
}
