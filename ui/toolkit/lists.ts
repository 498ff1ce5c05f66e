// The sortable, selectable table with per-row overlay buttons, and the plain
// keyboard list.

import { buildElement, renderIcon, type IconSource } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { builtinIcon } from './icons';
import { Widget } from './widget';

export interface ListColumn<R> {
  id: string;
  title?: string;
  translationKey?: string;
  teachId?: string;
  comparator?: (a: R, b: R) => number;
}

export interface OverlayButton<R> {
  columnId: string;
  icon: IconSource;
  className?: string;
  alwaysVisible?: boolean;
  tooltip?: string;
  visible?: (row: R) => boolean;
  action: (id: string, row: R) => void;
}

const listTr = new Translator('app', 'list-view');

const collator = typeof Intl !== 'undefined' ? new Intl.Collator() : undefined;

/** Locale order; an absent or empty text sorts first. */
export function compareTextsEmptyFirst(a: string | undefined | null, b: string | undefined | null): number {
  const ea = !a;
  const eb = !b;
  if (ea || eb) return ea === eb ? 0 : ea ? -1 : 1;
  return collator ? collator.compare(a!, b!) : a! < b! ? -1 : a! > b! ? 1 : 0;
}

/** Numeric order; an absent number sorts first. */
export function compareNumbersUndefinedFirst(a: number | undefined | null, b: number | undefined | null): number {
  const ua = a === undefined || a === null || Number.isNaN(a);
  const ub = b === undefined || b === null || Number.isNaN(b);
  if (ua || ub) return ua === ub ? 0 : ua ? -1 : 1;
  return a! - b!;
}

function isInteractive(t: EventTarget | null): boolean {
  return t instanceof Element && !!t.closest('input, button, select, textarea');
}

function checkIcon(checked: boolean): SVGElement | undefined {
  return renderIcon(builtinIcon(checked ? 'boxTicked' : 'boxEmpty'));
}

export const DOUBLE_CLICK_MS = 200;

export class ListView<R = unknown> extends Widget {
  readonly columns: ListColumn<R>[];
  readonly cellRenderer: (columnId: string, row: R) => HTMLElement | string;
  readonly multiSelection: boolean;
  readonly idOf: (row: R) => string;
  rows: R[] = [];
  filter: ((row: R) => boolean) | undefined;
  sortColumn: string | undefined;
  ascending = true;
  selection = new Set<string>();
  overlayButtons: OverlayButton<R>[] = [];
  focusedIndex = -1;
  lastClick: { id: string; time: number } | undefined;
  anchor: string | undefined;
  selectAllToggleShown = false;
  clickSelectsOnly = false;
  hideOverlayOnMulti = false;
  clicksDoNotSelect = false;
  firstCheckboxTeachId: string | undefined;
  private clickHandler: ((id: string, columnId: string) => void) | undefined;
  private selectionHandler: ((ids: string[]) => void) | undefined;
  private activateHandler: ((id: string, columnId: string) => void) | undefined;
  table: HTMLTableElement | undefined;
  private body: HTMLTableSectionElement | undefined;
  private shown: R[] = [];
  private hovered: string | undefined;

  constructor(
    columns: ListColumn<R>[],
    cellRenderer: (columnId: string, row: R) => HTMLElement | string,
    multiSelection = false,
    idOf: (row: R) => string = (r) => String((r as { id?: unknown }).id),
  ) {
    super();
    this.columns = columns;
    this.cellRenderer = cellRenderer;
    this.multiSelection = multiSelection;
    this.idOf = idOf;
    this.focusable = true;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('height100');
    c.style.minHeight = '0';
    c.style.display = 'flex';
    c.style.flexDirection = 'column';
    const box = buildElement('div', { class: 'list scrollable' });
    box.style.flex = '1 1 auto';
    box.style.height = '100%';
    box.style.minHeight = '0';
    const table = buildElement('table', { tabindex: 0, role: 'grid' });
    if (this.multiSelection) table.setAttribute('aria-multiselectable', 'true');
    if (this.ariaLabel) table.setAttribute('aria-label', this.ariaLabel);
    box.addEventListener('focus', () => table.focus());
    table.addEventListener('click', (e) => this.onRowClick(e));
    table.addEventListener('keydown', (e) => this.onKey(e));
    box.appendChild(table);
    c.appendChild(box);
    this.table = table;
    this.renderTable();
  }

  visibleRows(): R[] {
    const rows = this.filter ? this.rows.filter(this.filter) : [...this.rows];
    const col = this.columns.find((k) => k.id === this.sortColumn);
    if (this.sortColumn !== undefined && col?.comparator) {
      const cmp = col.comparator;
      rows.sort((a, b) => (this.ascending ? cmp(a, b) : cmp(b, a)));
    } else if (this.sortColumn === undefined) {
      const sel = (r: R): number => (this.selection.has(this.idOf(r)) ? 0 : 1);
      rows.sort((a, b) => (this.ascending ? sel(a) - sel(b) : sel(b) - sel(a)));
    }
    return rows;
  }

  private renderTable(): void {
    const table = this.table;
    if (!table) return;
    table.replaceChildren();
    const head = buildElement('thead');
    const hr = buildElement('tr');
    this.columns.forEach((col, i) => {
      const th = buildElement('th', { class: 'sticky', 'data-translation-key': col.translationKey });
      if (i === 0 && this.multiSelection) {
        const lead = buildElement('span');
        if (this.selectAllToggleShown) {
          const filtered = this.filter ? this.rows.filter(this.filter) : this.rows;
          const all = filtered.length > 0 && filtered.every((r) => this.selection.has(this.idOf(r)));
          const toggle = buildElement('span', {
            class: 'icon small clickable select-all-toggle',
            role: 'checkbox',
            'aria-checked': all ? 'true' : 'false',
            'aria-label': listTr.translate('select-all', 'Select all'),
          });
          const svg = checkIcon(all);
          if (svg) toggle.appendChild(svg);
          toggle.addEventListener('mousedown', (e) => {
            e.preventDefault();
            this.selectAll(!all);
          });
          lead.appendChild(toggle);
        } else {
          lead.className = 'clickable sort-by-selection';
          lead.textContent = this.sortColumn === undefined ? (this.ascending ? '✓ ↑' : '✓ ↓') : '✓';
          lead.addEventListener('click', () => {
            if (this.sortColumn === undefined) this.ascending = !this.ascending;
            else {
              this.sortColumn = undefined;
              this.ascending = true;
            }
            this.renderTable();
          });
        }
        th.appendChild(lead);
      }
      const title = buildElement('span');
      title.textContent =
        (col.title ?? '') +
        (col.comparator && this.sortColumn === col.id ? (this.ascending ? ' ↑' : ' ↓') : '');
      th.appendChild(title);
      if (col.comparator) {
        th.classList.add('clickable');
        if (!col.title) th.classList.add('center');
        th.setAttribute('aria-sort', this.sortColumn === col.id ? (this.ascending ? 'ascending' : 'descending') : 'none');
        title.addEventListener('click', () => this.sortBy(col.id, this.sortColumn === col.id ? !this.ascending : true));
      }
      hr.appendChild(th);
    });
    head.appendChild(hr);
    table.appendChild(head);
    const body = buildElement('tbody');
    this.body = body;
    this.shown = this.visibleRows();
    this.shown.forEach((row, index) => body.appendChild(this.renderRow(row, index)));
    table.appendChild(body);
    this.updateOverlayVisibility();
  }

  private renderRow(row: R, index: number): HTMLTableRowElement {
    const id = this.idOf(row);
    const selected = this.selection.has(id);
    const tr = buildElement('tr', { class: 'list-entry', 'data-id': id, 'aria-selected': selected ? 'true' : 'false' });
    if (selected) tr.classList.add('selected');
    if (index === this.focusedIndex) tr.classList.add('focused');
    this.columns.forEach((col, ci) => {
      const td = buildElement('td', { 'data-column-id': col.id });
      // the first cell of a multi-selection row holds its toggle and its content in one row
      let cell: HTMLElement = td;
      if (ci === 0 && this.multiSelection) {
        cell = buildElement('div', { class: 'list-cell-with-toggle' });
        cell.style.display = 'flex';
        cell.style.alignItems = 'center';
        cell.style.gap = '4px';
        td.appendChild(cell);
        const box = buildElement('span', {
          class: 'icon small row-toggle',
          role: 'checkbox',
          'aria-checked': selected ? 'true' : 'false',
          'aria-label': listTr.translate('select-row', 'Select'),
          'data-teach-id': index === 0 ? this.firstCheckboxTeachId : undefined,
        });
        const svg = checkIcon(selected);
        if (svg) box.appendChild(svg);
        cell.appendChild(box);
      }
      const content = this.cellRenderer(col.id, row);
      const el = typeof content === 'string' ? document.createTextNode(content) : content;
      const buttons = this.overlayButtons.filter((b) => b.columnId === col.id && (!b.visible || b.visible(row)));
      if (this.overlayButtons.some((b) => b.columnId === col.id)) {
        const wrap = buildElement('div', { class: 'table-cell-with-buttons' });
        const grow = buildElement('div');
        grow.style.flex = '1 1 auto';
        grow.appendChild(el);
        wrap.appendChild(grow);
        const holder = buildElement('div', { class: 'overlay-buttons-container' });
        for (const b of buttons) {
          const btn = buildElement('span', {
            class: `icon small overlay-button${b.className ? ' ' + b.className : ''}${b.alwaysVisible ? ' always-visible' : ''}`,
            tabindex: -1,
            role: 'button',
            title: b.tooltip,
            'aria-label': b.tooltip,
          });
          btn.style.marginLeft = '5px';
          const svg = renderIcon(b.icon);
          if (svg) btn.appendChild(svg);
          const run = (e: Event): void => {
            e.stopPropagation();
            e.preventDefault();
            b.action(id, row);
          };
          btn.addEventListener('click', run);
          btn.addEventListener('keydown', (e) => {
            if (e.key === 'Enter' || e.key === ' ') run(e);
          });
          holder.appendChild(btn);
        }
        wrap.appendChild(holder);
        wrap.style.flex = '1 1 auto';
        cell.appendChild(wrap);
        td.addEventListener('mouseenter', () => {
          this.hovered = id;
          this.updateOverlayVisibility();
        });
        td.addEventListener('mouseleave', () => {
          if (this.hovered === id) this.hovered = undefined;
          this.updateOverlayVisibility();
        });
      } else cell.appendChild(el);
      tr.appendChild(td);
    });
    return tr;
  }

  private updateOverlayVisibility(): void {
    if (!this.body) return;
    const multi = this.selection.size > 1 && this.hideOverlayOnMulti;
    for (const tr of Array.from(this.body.rows)) {
      const id = tr.getAttribute('data-id')!;
      const selected = this.selection.has(id);
      const visible = !multi && (selected || this.hovered === id);
      for (const b of Array.from(tr.querySelectorAll<HTMLElement>('.overlay-button'))) {
        const always = b.classList.contains('always-visible');
        b.style.visibility = always || visible ? 'visible' : 'hidden';
        b.setAttribute('tabindex', (always || visible) && selected ? '0' : '-1');
      }
    }
  }

  private selectionChanged(silent: boolean): void {
    // sorted by selection the order changes; otherwise the rows are marked where they are
    if (this.sortColumn === undefined || !this.body) this.renderTable();
    else this.markSelection();
    if (!silent) this.selectionHandler?.([...this.selection]);
  }

  private markSelection(): void {
    const body = this.body!;
    for (const tr of Array.from(body.rows)) {
      const on = this.selection.has(tr.getAttribute('data-id')!);
      if (tr.classList.contains('selected') === on) continue;
      tr.classList.toggle('selected', on);
      tr.setAttribute('aria-selected', on ? 'true' : 'false');
      const box = tr.querySelector('.row-toggle');
      if (box) {
        box.setAttribute('aria-checked', on ? 'true' : 'false');
        const svg = checkIcon(on);
        if (svg) box.replaceChildren(svg);
      }
    }
    const toggle = this.table?.querySelector('.select-all-toggle');
    if (toggle) {
      const filtered = this.filter ? this.rows.filter(this.filter) : this.rows;
      const all = filtered.length > 0 && filtered.every((r) => this.selection.has(this.idOf(r)));
      if ((toggle.getAttribute('aria-checked') === 'true') !== all) this.renderHeaderOnly();
    }
    this.updateOverlayVisibility();
  }

  private renderHeaderOnly(): void {
    // the select-all toggle lives in the header; rebuilding the table is the simple way to redraw it
    this.renderTable();
  }

  private rowOf(e: Event): HTMLTableRowElement | undefined {
    const t = e.target instanceof Element ? e.target.closest('tr.list-entry') : null;
    return t instanceof HTMLTableRowElement ? t : undefined;
  }

  private onRowClick(e: MouseEvent): void {
    const tr = this.rowOf(e);
    if (!tr) return;
    const id = tr.getAttribute('data-id')!;
    const cell = (e.target as Element).closest('td');
    const columnId = cell?.getAttribute('data-column-id') ?? '';
    const now = performance.now();
    const plain = !e.shiftKey && !e.ctrlKey && !e.metaKey;
    if (plain && this.lastClick && this.lastClick.id === id && now - this.lastClick.time < DOUBLE_CLICK_MS) {
      this.lastClick = undefined;
      this.activateHandler?.(id, columnId);
      return;
    }
    this.lastClick = { id, time: now };
    const index = this.shown.findIndex((r) => this.idOf(r) === id);
    if ((e.target as Element).closest('.row-toggle')) {
      this.focusedIndex = index;
      this.toggleRow(id);
      this.anchor = id;
      return;
    }
    const interactive = isInteractive(e.target);
    if (!interactive && !this.clicksDoNotSelect) {
      this.focusedIndex = index;
      if (this.multiSelection) {
        if (e.shiftKey) {
          if (this.anchor === undefined) {
            this.selectOnly(id);
            this.anchor = id;
          } else this.selectRange(this.anchor, id);
        } else {
          if (e.ctrlKey || e.metaKey) this.toggleRow(id);
          else if (this.clickSelectsOnly) this.selectOnly(id);
          else this.toggleRow(id);
          this.anchor = id;
        }
      } else {
        if (!(this.selection.size === 1 && this.selection.has(id))) this.selectOnly(id);
        this.anchor = id;
      }
    }
    if (!interactive) this.clickHandler?.(id, columnId);
  }

  private selectRange(from: string, to: string): void {
    const ids = this.shown.map((r) => this.idOf(r));
    let a = ids.indexOf(from);
    let b = ids.indexOf(to);
    if (a < 0) a = b;
    if (a > b) [a, b] = [b, a];
    this.selection = new Set(ids.slice(a, b + 1));
    this.selectionChanged(false);
  }

  private onKey(e: KeyboardEvent): void {
    const t = e.target as Element;
    if (t !== this.table && (isInteractive(t) || t.closest('.overlay-button'))) {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      this.table?.focus();
    }
    const n = this.shown.length;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (n === 0) return;
      if (this.focusedIndex < 0) this.focusedIndex = e.key === 'ArrowDown' ? 0 : n - 1;
      else this.focusedIndex = Math.max(0, Math.min(n - 1, this.focusedIndex + (e.key === 'ArrowDown' ? 1 : -1)));
      this.markFocused();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const r = this.shown[this.focusedIndex];
      if (r) this.activateHandler?.(this.idOf(r), this.columns[0]?.id ?? '');
    } else if (e.key === ' ') {
      e.preventDefault();
      const r = this.shown[this.focusedIndex];
      if (!r) return;
      const id = this.idOf(r);
      if (this.multiSelection) this.toggleRow(id);
      else this.selectOnly(id);
      this.anchor = id;
    }
  }

  private markFocused(): void {
    if (!this.body) return;
    Array.from(this.body.rows).forEach((tr, i) => tr.classList.toggle('focused', i === this.focusedIndex));
    this.body.rows[this.focusedIndex]?.scrollIntoView({ block: 'nearest' });
  }

  setData(rows: readonly R[]): this {
    this.rows = [...rows];
    const ids = new Set(this.rows.map(this.idOf));
    const kept = [...this.selection].filter((id) => ids.has(id));
    const changed = kept.length !== this.selection.size;
    this.selection = new Set(kept);
    this.renderTable();
    if (changed) this.selectionHandler?.([...this.selection]);
    return this;
  }

  getData(): R[] {
    return [...this.rows];
  }

  clear(): this {
    return this.setData([]);
  }

  sortBy(columnId: string | undefined, ascending = true): this {
    this.sortColumn = columnId;
    this.ascending = ascending;
    this.renderTable();
    return this;
  }

  setSelection(ids: Iterable<string>, silent = false): this {
    this.selection = new Set(ids);
    this.selectionChanged(silent);
    return this;
  }

  getSelection(): string[] {
    return [...this.selection];
  }

  isSelected(id: string): boolean {
    return this.selection.has(id);
  }

  selectOnly(id: string, silent = false): this {
    this.selection = new Set([id]);
    this.focusedIndex = this.visibleRows().findIndex((r) => this.idOf(r) === id);
    this.selectionChanged(silent);
    this.body?.rows[this.focusedIndex]?.scrollIntoView({ block: 'nearest' });
    return this;
  }

  setRowSelected(id: string, flag: boolean): this {
    if (!this.multiSelection) {
      this.selection = flag ? new Set([id]) : new Set([...this.selection].filter((x) => x !== id));
    } else if (flag) this.selection.add(id);
    else this.selection.delete(id);
    this.selectionChanged(false);
    return this;
  }

  toggleRow(id: string): this {
    return this.setRowSelected(id, !this.selection.has(id));
  }

  /** True: exactly the filtered rows; false: the filtered rows leave the selection. */
  selectAll(flag: boolean): this {
    const filtered = (this.filter ? this.rows.filter(this.filter) : this.rows).map(this.idOf);
    if (flag) this.selection = new Set(filtered);
    else for (const id of filtered) this.selection.delete(id);
    this.selectionChanged(false);
    return this;
  }

  onClick(handler: (id: string, columnId: string) => void): this {
    this.clickHandler = handler;
    return this;
  }

  onSelectionChange(handler: (ids: string[]) => void): this {
    this.selectionHandler = handler;
    return this;
  }

  onActivate(handler: (id: string, columnId: string) => void): this {
    this.activateHandler = handler;
    return this;
  }

  addOverlayButton(button: OverlayButton<R>): this {
    if (!button.columnId) throw new Error('columnId must be specified for overlay buttons');
    if (!this.columns.some((c) => c.id === button.columnId))
      throw new Error("Column with id '" + button.columnId + "' does not exist");
    this.overlayButtons.push(button);
    this.renderTable();
    return this;
  }

  setClickSelectsOnly(flag: boolean): this {
    this.clickSelectsOnly = flag;
    return this;
  }

  setHideOverlayButtonsOnMultiSelection(flag: boolean): this {
    this.hideOverlayOnMulti = flag;
    this.updateOverlayVisibility();
    return this;
  }

  firstPage(): this {
    this.table?.parentElement?.scrollTo({ top: 0 });
    return this;
  }

  override focus(): void {
    this.getElement();
    this.table?.focus();
  }
}

export function showSelectAllToggle<R>(view: ListView<R>): ListView<R> {
  view.selectAllToggleShown = true;
  view.refresh();
  return view;
}

export function setRowFilter<R>(view: ListView<R>, predicate: ((row: R) => boolean) | undefined): ListView<R> {
  view.filter = predicate;
  view.refresh();
  return view;
}

// The plain keyboard list -----------------------------------------------------------

export class ListWidget<T = unknown> extends Widget {
  readonly renderer: (item: T) => HTMLElement;
  items: T[] = [];
  selectedIndex = -1;
  chosen: T | undefined;
  focusedIndex = -1;
  toggle = false;
  private selectionHandler: ((items: T[]) => void) | undefined;

  constructor(renderer: (item: T) => HTMLElement) {
    super();
    this.renderer = renderer;
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('div', { role: 'listbox' });
    c.addEventListener('keydown', (e) => {
      const n = this.items.length;
      if (!n) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const d = e.key === 'ArrowDown' ? 1 : -1;
        this.focusItem(this.focusedIndex < 0 ? (d > 0 ? 0 : n - 1) : (this.focusedIndex + d + n) % n);
      } else if (e.key === ' ' || e.key === 'Enter') {
        e.preventDefault();
        if (this.focusedIndex >= 0) this.choose(this.focusedIndex);
      }
    });
    c.addEventListener('click', (e) => {
      const entry = e.target instanceof Element ? e.target.closest('.list-entry') : null;
      if (!entry) return;
      const i = Number(entry.getAttribute('data-id'));
      this.focusedIndex = i;
      this.choose(i);
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('list', 'scrollable');
    c.setAttribute('tabindex', '0');
    this.items.forEach((item, i) => {
      const e = buildElement('div', {
        class: 'list-entry',
        'data-id': i,
        role: 'option',
        'aria-selected': i === this.selectedIndex ? 'true' : 'false',
      });
      if (i === this.selectedIndex) e.classList.add('selected');
      if (i === this.focusedIndex) e.classList.add('focused');
      e.appendChild(this.renderer(item));
      c.appendChild(e);
    });
  }

  private choose(i: number): void {
    if (this.toggle && i === this.selectedIndex) this.select(-1);
    else this.select(i);
  }

  setData(items: readonly T[]): this {
    this.items = [...items];
    this.selectedIndex = -1;
    this.chosen = undefined;
    this.focusedIndex = -1;
    return this.refresh();
  }

  clear(): this {
    return this.setData([]);
  }

  /** -1 deselects; reports the chosen item (or none) unless silent. */
  select(index: number, silent = false): this {
    this.selectedIndex = index >= 0 && index < this.items.length ? index : -1;
    this.chosen = this.selectedIndex >= 0 ? this.items[this.selectedIndex] : undefined;
    this.refresh();
    if (!silent) this.selectionHandler?.(this.chosen === undefined ? [] : [this.chosen]);
    return this;
  }

  focusItem(index: number): this {
    this.focusedIndex = index;
    const c = this.container;
    if (c) {
      Array.from(c.children).forEach((e, i) => e.classList.toggle('focused', i === index));
      c.children[index]?.scrollIntoView({ block: 'nearest' });
    }
    return this;
  }

  onSelectionChange(handler: (items: T[]) => void): this {
    this.selectionHandler = handler;
    return this;
  }

  setToggle(flag: boolean): this {
    this.toggle = flag;
    return this;
  }
}

export function selectListItem<T>(list: ListWidget<T>, item: T, silent = false): ListWidget<T> {
  return list.select(list.items.indexOf(item), silent);
}

export class TextListWidget extends ListWidget<string> {
  constructor() {
    super((item) => {
      const s = buildElement('span', { class: 'no-select' });
      s.textContent = item;
      return s;
    });
  }
}
