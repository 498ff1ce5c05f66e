// "Inventory": the catalogue pieces a plan uses against those the user owns, with what remains
// or is missing, prices and totals; the list is printed, exported (CSV or JSON), saved and read
// as JSON, and read from the lists of older program generations. What the user owns is stored
// when the dialog closes, and only when it changed.

import { buildElement } from '../foundation/dom';
import { fillPlaceholders } from '../foundation/i18n';
import type { SettingsRegistry } from '../foundation/settings';
import { baseName } from '../foundation/file-names';
import { Button, Checkbox, Label } from '../toolkit/buttons';
import { openDialog } from '../toolkit/dialogs';
import { compareNumbersUndefinedFirst, compareTextsEmptyFirst, ListView, type ListColumn } from '../toolkit/lists';
import { numberInput } from '../toolkit/number-input';
import { showPopup } from '../toolkit/popup';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { addClass, FieldSet, lazyTranslationFunction, Panel, setFixedHeight } from '../toolkit/widget';
import type { TrackModuleRecord } from '../track/module-store';
import { exportDataDialog } from './data-export-dialog';
import {
  inventoryExportColumns,
  inventoryJsonText,
  inventoryPrintHtml,
  inventoryRows,
  inventoryTotals,
  itemOf,
  itemsToStore,
  money,
  piecePreviewSvg,
  withOwned,
  type InventoryColumnTitles,
  type InventoryCounts,
  type InventoryEntry,
  type InventoryItem,
  type InventoryRow,
} from './inventory-model';
import { inventorySignature, itemsByKey, parseInventory, parseLegacyInventory, type InventoryStore } from './inventory-store';
import { helpIcon } from './library-dialogs';
import { showPrintDialog, type HtmlPrintTarget } from './print-dialog';

const tr = lazyTranslationFunction('app', 'inventory');

/** The six settings of the dialog, with their defaults. */
export const INVENTORY_SETTINGS = {
  ShowUnused: false,
  ShowPrice: true,
  PrintDate: false,
  PrintTime: false,
  PrintFilename: false,
  PrintSignatureKolmo5: false,
} as const;
type InventorySetting = keyof typeof INVENTORY_SETTINGS;

export interface InventoryFilter {
  name: string;
  extensions: string[];
}

export interface InventoryDialogHost {
  settings: SettingsRegistry | null;
  store: InventoryStore;
  /** Lets the user choose one file; null when none was chosen. Absent where there is no file dialog. */
  chooseFile?: (filter: InventoryFilter) => Promise<{ name: string; bytes: Uint8Array } | null>;
  /** Saves bytes under a suggested name through the save dialog. */
  saveFile?: (extension: string, suggestion: string, bytes: Uint8Array) => Promise<unknown>;
  /** Where the printed list goes. */
  print: HtmlPrintTarget;
  saveSettings?: () => Promise<void>;
  /** A length (mm) in the user's length unit. */
  formatLength: (mm: number) => string;
  /** The pieces counted again (after a module has arrived); the counts given are kept without one. */
  recount?: () => InventoryCounts;
  /** Calls back when the module store changes; answers the call that stops it. */
  watchModules?: (listener: () => void) => () => void;
  log?: Pick<Console, 'warn' | 'error'>;
}

/** The module store as the dialog sees it: the pieces to draw. */
export interface InventoryModules {
  trackModule(name: string): TrackModuleRecord | null;
}

function setting(registry: SettingsRegistry | null, id: InventorySetting): boolean {
  return registry?.options.has(id) ? registry.getBooleanValue(id) : INVENTORY_SETTINGS[id];
}

function columnTitles(): InventoryColumnTitles {
  return {
    element: tr('column-element', 'Element'),
    module: tr('column-module', 'Module'),
    used: tr('column-used', 'Used'),
    length: tr('column-length', 'Length'),
    available: tr('column-available', 'Available'),
    remaining: tr('column-remaining', 'Remaining'),
    price: tr('column-price', 'Price'),
  };
}

/** The printed date: the local date, or date and time. */
function printedDate(withTime: boolean, now = new Date()): string {
  return withTime ? now.toLocaleString() : now.toLocaleDateString();
}

/** Opens the inventory of the counted pieces; resolves once it is closed and what changed is on its way to the stores. */
export async function inventoryDialog(counts: InventoryCounts, modules: InventoryModules | null, planName: string | null, host: InventoryDialogHost): Promise<void> {
  const log = host.log ?? console;
  const registry = host.settings;
  const flags = Object.fromEntries(Object.keys(INVENTORY_SETTINGS).map((k) => [k, setting(registry, k as InventorySetting)])) as Record<InventorySetting, boolean>;

  let owned = new Map<string, InventoryItem>();
  let loadedSignature = inventorySignature([]);
  try {
    const record = await host.store.load();
    owned = itemsByKey(record.items);
    loadedSignature = inventorySignature(record.items);
  } catch (e) {
    log.error('Failed to load inventory:', e);
  }

  let current = counts;
  let rows: InventoryRow[] = [];
  const titles = columnTitles();
  const pieceOf = (r: InventoryRow) => modules?.trackModule(r.module)?.piece(r.element) ?? null;

  // ---- the table
  const numberCell = (value: number, decimals: number, apply: (v: number) => void): HTMLElement => {
    const input = numberInput();
    input.min = 0;
    input.decimals = decimals;
    if (decimals > 0) input.step = 0.01;
    input.size = 'small';
    input.setValue(value);
    input.onChange((v) => apply(Math.max(0, v ?? 0)));
    return input.getElement();
  };
  const text = (value: string, cls?: string): HTMLElement => {
    const span = buildElement('span', cls ? { class: cls } : {});
    span.textContent = value;
    return span;
  };
  // The remaining count of each row as shown, changed in place so that an edit keeps the focus.
  const remainingCells = new Map<string, HTMLElement>();
  const edit = (row: InventoryRow, available: number, price: number | null) => {
    Object.assign(row, withOwned(row, available, price));
    owned.set(row.key, itemOf(row));
    const shown = remainingCells.get(row.key);
    if (shown) {
      shown.textContent = String(row.remaining);
      shown.classList.toggle('error', row.remaining < 0);
    }
    showTotals();
  };
  const cell = (columnId: string, r: InventoryRow): HTMLElement | string => {
    switch (columnId) {
      case 'element':
        return text(r.name, 'no-select');
      case 'module':
        return text(r.module, 'no-select');
      case 'preview': {
        const holder = buildElement('span', { class: 'inventory-preview' });
        holder.innerHTML = piecePreviewSvg(pieceOf(r), 'currentColor');
        return holder;
      }
      case 'used':
        return text(String(r.count), 'right');
      case 'length':
        return text(r.flex || r.length > 0 ? host.formatLength(r.length) : '', 'right');
      case 'available':
        return numberCell(r.available, 0, (v) => edit(r, Math.round(v), r.price));
      case 'remaining': {
        const span = text(String(r.remaining), r.remaining < 0 ? 'right error' : 'right');
        remainingCells.set(r.key, span);
        return span;
      }
      case 'price':
        return numberCell(r.price ?? 0, 2, (v) => edit(r, r.available, v));
      default:
        return '';
    }
  };
  const columns = (): ListColumn<InventoryRow>[] => [
    { id: 'element', title: titles.element, translationKey: 'column-element', comparator: (a, b) => compareTextsEmptyFirst(a.name, b.name) },
    { id: 'module', title: titles.module, translationKey: 'column-module', comparator: (a, b) => compareTextsEmptyFirst(a.module, b.module) },
    { id: 'preview', title: tr('column-preview', 'Preview'), translationKey: 'column-preview' },
    { id: 'used', title: titles.used, translationKey: 'column-used', comparator: (a, b) => compareNumbersUndefinedFirst(a.count, b.count) },
    { id: 'length', title: titles.length, translationKey: 'column-length', comparator: (a, b) => compareNumbersUndefinedFirst(a.length, b.length) },
    { id: 'available', title: titles.available, translationKey: 'column-available', comparator: (a, b) => compareNumbersUndefinedFirst(a.available, b.available) },
    { id: 'remaining', title: titles.remaining, translationKey: 'column-remaining', comparator: (a, b) => compareNumbersUndefinedFirst(a.remaining, b.remaining) },
    ...(flags.ShowPrice ? [{ id: 'price', title: titles.price, translationKey: 'column-price', comparator: (a: InventoryRow, b: InventoryRow) => compareNumbersUndefinedFirst(a.price, b.price) }] : []),
  ];
  let list = new ListView<InventoryRow>(columns(), cell, false, (r) => r.key);
  list.sortBy('element', true);
  const tablePanel = new Panel(2, [list]);
  setFixedHeight(tablePanel, 260);

  // ---- totals and the pieces not in the library
  const totals = new Label('');
  addClass(totals, 'inventory-totals');
  const showTotals = () => {
    let line = tr('total-length', 'total length') + ' = ' + host.formatLength(current.totalLength);
    if (flags.ShowPrice) {
      const t = inventoryTotals(rows);
      line += ', ' + tr('inventory-value', 'inventory value') + ' = ' + money(t.value) + ', ' + tr('missing-elements-price', 'missing elements price') + ' = ' + money(t.missingPrice);
    }
    totals.setText(line);
  };
  const unknownBox = buildElement('div', { class: 'inventory-unknown' });
  const unknownSet = new FieldSet(tr('unknown-title', 'Pieces not in the library'), undefined, [wrapDiv(unknownBox)]);
  const showUnknown = (list: readonly InventoryEntry[]) => {
    unknownBox.replaceChildren();
    for (const e of list) {
      const line = buildElement('div');
      line.textContent = fillPlaceholders(tr('unknown-entry', '{count} × {name} ({module})'), { count: String(e.count), name: e.name, module: e.module || '—' });
      unknownBox.appendChild(line);
    }
    unknownSet.getElement().style.display = list.length > 0 ? '' : 'none';
  };

  const rebuild = () => {
    rows = inventoryRows(current, owned, flags.ShowUnused);
    list.setData(rows);
    showTotals();
    showUnknown(current.unknown);
  };

  // ---- the toolbar
  const visibleColumns = () => inventoryExportColumns(titles, flags.ShowPrice);
  const tool = (key: string, label: string, act: () => Promise<unknown> | void) => {
    const b = new Button(label);
    addClass(b, 'space-right');
    b.getElement().setAttribute('data-action', key);
    b.onClick(() => {
      void Promise.resolve()
        .then(act)
        .catch((e) => log.error('Inventory action failed: ' + key, e));
    });
    return b;
  };
  const tools: Button[] = [];
  const choose = host.chooseFile;
  if (choose) {
    tools.push(
      tool('load-inventory-json', tr('load-inventory-json', 'Load inventory from JSON'), async () => {
        const file = await choose({ name: tr('filter-name', 'JSON inventory'), extensions: ['json'] });
        if (!file) return;
        const record = parseInventory(new TextDecoder().decode(file.bytes), log);
        if (!record) {
          showErrorToast(tr('load-failed', 'Inventory load failed: Invalid format'));
          return;
        }
        owned = itemsByKey(record.items);
        rebuild();
        showInfoToast(tr('load-success', 'Successfully loaded inventory'));
      }),
    );
  }
  const save = host.saveFile;
  if (save) {
    tools.push(
      tool('save-inventory', tr('save-inventory', 'Save inventory as JSON'), () =>
        save('json', tr('inventory-filename', 'inventory.json'), new TextEncoder().encode(inventoryJsonText(rows))),
      ),
    );
  }
  if (choose) {
    tools.push(
      tool('import-legacy-inventory', tr('import-legacy-inventory', 'Import Kolmo 2/3/4 inventory'), async () => {
        const file = await choose({ name: tr('legacy-filter-name', 'Kolmo 2/3/4 inventory'), extensions: ['inv'] });
        if (!file) return;
        const items = parseLegacyInventory(file.bytes);
        if (items.length === 0) {
          showErrorToast(tr('import-failed', 'Inventory import failed.'));
          return;
        }
        owned = itemsByKey(items);
        rebuild();
        showInfoToast(tr('inventory-import-success', 'Successfully imported inventory'));
      }),
    );
  }
  tools.push(
    tool('print-inventory', tr('print-inventory', 'Print inventory'), () => {
      const body = inventoryPrintHtml(
        rows,
        {
          title: tr('dialog-title', 'Inventory'),
          columns: titles,
          preview: tr('column-preview', 'Preview'),
          fileLabel: tr('file-label', 'File'),
          dateLabel: tr('date-label', 'Date'),
          totalLength: tr('total-length', 'total length'),
          inventoryValue: tr('inventory-value', 'inventory value'),
          missingPrice: tr('missing-elements-price', 'missing elements price'),
          signature: tr('printed-with-kolmo', 'Printed with Kolmo 5'),
        },
        {
          showPrice: flags.ShowPrice,
          fileName: flags.PrintFilename && planName ? baseName(planName) : null,
          date: flags.PrintDate ? printedDate(flags.PrintTime) : null,
          signature: flags.PrintSignatureKolmo5,
          totalLength: host.formatLength(current.totalLength),
          preview: (r) => piecePreviewSvg(pieceOf(r), '#000'),
          length: (r) => host.formatLength(r.length),
        },
      );
      return showPrintDialog(body, tr('print-title', 'Kolmo - Inventory'), tr('print-html-filename', 'inventory.html'), host.print);
    }),
    tool('export-inventory', tr('export-inventory', 'Export inventory data'), () =>
      exportDataDialog(rows, visibleColumns(), save ? { save: (name, bytes) => save(name.slice(name.lastIndexOf('.') + 1), name, bytes) } : {}),
    ),
  );
  const settingsButton = tool('open-settings', tr('open-settings', 'Settings'), () => openSettingsPopup(settingsButton.getElement(), flags, () => {
    // The price column comes and goes with its setting.
    const fresh = new ListView<InventoryRow>(columns(), cell, false, (r) => r.key);
    fresh.sortBy(list.sortColumn ?? 'element', list.ascending);
    tablePanel.getElement().replaceChildren(fresh.getElement());
    list = fresh;
    rebuild();
  }));
  tools.push(settingsButton);
  const toolbar = addClass(new Panel(1, tools), 'space-bottom', 'inventory-toolbar');
  toolbar.getElement().style.flexWrap = 'wrap';
  toolbar.getElement().style.gap = '4px';
  for (const b of tools) b.getElement().style.whiteSpace = 'nowrap';

  rebuild();
  const content = new Panel(2, [toolbar, tablePanel, addClass(new Panel(1, [totals]), 'space-top'), unknownSet]);
  const stopWatching = host.watchModules?.(() => {
    if (host.recount) current = host.recount();
    rebuild();
  });
  const dialog = openDialog(tr('dialog-title', 'Inventory'), content, ['CLOSE'], {
    titleKey: 'inventory/dialog-title',
    headerIcons: [helpIcon('inventory-dialog')],
  });
  // At least 640 × 480; wider where the columns need it, so that no column is cut off.
  dialog.dialog.style.minWidth = '640px';
  dialog.dialog.style.minHeight = '480px';
  dialog.dialog.classList.add('inventory-dialog');
  await dialog.result;
  stopWatching?.();

  // ---- what changed goes to the stores
  const items = itemsToStore(owned, rows);
  if (inventorySignature(items) !== loadedSignature) {
    void host.store
      .store(items, Date.now())
      .then((ok) => {
        if (!ok) showErrorToast(tr('account-save-failed', 'The inventory was saved on this device, but not in your account.'));
      })
      .catch((e) => log.error('Could not store the inventory', e));
  }
  if (registry) {
    for (const id of Object.keys(INVENTORY_SETTINGS) as InventorySetting[]) {
      if (!registry.options.has(id)) continue;
      registry.setBooleanValue(id, id === 'PrintTime' ? flags.PrintTime && flags.PrintDate : flags[id]);
    }
    try {
      await host.saveSettings?.();
    } catch (e) {
      log.warn('Settings not saved:', e);
    }
  }
}

function wrapDiv(element: HTMLElement): Panel {
  const p = new Panel(2);
  p.getElement().appendChild(element);
  return p;
}

/** The popup of the six settings; "Include time" only while "Print date" is on. */
function openSettingsPopup(anchor: HTMLElement, flags: Record<InventorySetting, boolean>, changed: () => void): void {
  const box = (id: InventorySetting, label: string): Checkbox => {
    const c = new Checkbox(label).setChecked(flags[id]);
    c.getElement().setAttribute('data-setting', id);
    return c;
  };
  const unused = box('ShowUnused', tr('setting-show-unused', 'Show unused available items'));
  const price = box('ShowPrice', tr('setting-show-price', 'Show price'));
  const date = box('PrintDate', tr('setting-print-date', 'Print date'));
  const time = box('PrintTime', tr('setting-print-time', 'Include time'));
  const file = box('PrintFilename', tr('setting-print-filename', 'Print filename'));
  const signature = box('PrintSignatureKolmo5', tr('setting-print-signature', 'Printed with Kolmo 5'));
  time.setDisabled(!flags.PrintDate);
  unused.onChange((on) => ((flags.ShowUnused = on), changed()));
  price.onChange((on) => ((flags.ShowPrice = on), changed()));
  date.onChange((on) => {
    flags.PrintDate = on;
    if (!on) {
      flags.PrintTime = false;
      time.setChecked(false);
    }
    time.setDisabled(!on);
  });
  time.onChange((on) => (flags.PrintTime = on));
  file.onChange((on) => (flags.PrintFilename = on));
  signature.onChange((on) => (flags.PrintSignatureKolmo5 = on));
  const panel = addClass(new Panel(2, [unused, price, date, time, file, signature]), 'padded');
  const r = anchor.getBoundingClientRect();
  showPopup({ left: r.left, top: r.bottom, width: r.width, height: 0 }, panel.getElement());
}
