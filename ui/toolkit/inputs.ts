// Text fields, the drop-down select with its option popup, the combo box and
// the range slider.

import { buildElement, renderIcon, iconFromPath, type IconSource } from '../foundation/dom';
import { FieldLabel, nextCaptionId } from './buttons';
import { showPopup, type ShownPopup } from './popup';
import { filterComboOptions } from './search';
import { addClass, applyAria, Widget } from './widget';

export interface SelectOption {
  id: string;
  text?: string;
  title?: string;
  icon?: IconSource | IconSource[];
  disabled?: boolean;
  header?: boolean;
  bold?: boolean;
}

export type FieldSize = 'default' | 'wide' | 'small' | 'smaller';

function iconsOf(o: SelectOption): IconSource[] {
  return o.icon === undefined ? [] : Array.isArray(o.icon) ? o.icon : [o.icon];
}

function optionText(o: SelectOption): string {
  return o.text ?? (iconsOf(o).length ? '' : o.id);
}

// String input -----------------------------------------------------------------------

export class StringInput extends Widget {
  label: string | undefined;
  labelKey: string | undefined;
  value = '';
  committed = '';
  validationError: string | undefined;
  width: number | string | undefined;
  size: FieldSize = 'default';
  clearable = false;
  placeholder: string | undefined;
  readOnly = false;
  inputType = 'text';
  autocomplete: string | undefined;
  field: HTMLInputElement | undefined;
  captionId: string | undefined;
  /** Extra class for the text field (number inputs). */
  fieldClass: string | undefined;
  /** Called on Enter after the commit. */
  onEnter: (() => void) | undefined;
  private inputHandler: ((text: string) => void) | undefined;
  private changeHandler: ((text: string) => void) | undefined;
  private clearButton: HTMLElement | undefined;
  private holder: HTMLElement | undefined;

  constructor(label?: string) {
    super();
    this.label = label;
    this.focusable = true;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom', 'no-height', 'no-width');
    if (this.label !== undefined) {
      const caption = new FieldLabel(this.label);
      this.captionId ??= nextCaptionId();
      caption.elementId = this.captionId;
      caption.translationKey = this.labelKey;
      c.appendChild(caption.getElement());
    }
    const holder = buildElement('div', { class: 'string-input-container' });
    holder.style.position = 'relative';
    holder.style.display = 'inline-block';
    this.holder = holder;
    this.applyWidth();
    const field = buildElement('input', {
      type: this.inputType,
      autocomplete: this.autocomplete,
      placeholder: this.placeholder,
      class: this.fieldClass,
    });
    field.value = this.value;
    field.readOnly = this.readOnly;
    field.disabled = this.disabled;
    field.style.width = '100%';
    applyAria(this, field);
    if (this.captionId && this.label !== undefined && !this.ariaLabelledBy)
      field.setAttribute('aria-labelledby', this.captionId);
    if (!field.hasAttribute('aria-label') && !field.hasAttribute('aria-labelledby')) {
      const name = this.hint ?? this.placeholder;
      if (name) field.setAttribute('aria-label', name);
    }
    field.addEventListener('input', () => {
      this.value = field.value;
      this.inputHandler?.(this.value);
      this.updateClearButton();
    });
    field.addEventListener('change', () => this.commitChange());
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.defaultPrevented) {
        this.value = field.value;
        this.commitChange();
        this.onEnter?.();
      }
    });
    holder.appendChild(field);
    this.field = field;
    if (this.clearable) {
      const clear = buildElement('span', { class: 'clear-button clickable no-select', 'aria-hidden': 'true' });
      clear.textContent = '×';
      const st = clear.style;
      st.position = 'absolute';
      st.right = '8px';
      st.top = '50%';
      st.transform = 'translateY(-50%)';
      clear.addEventListener('mousedown', (e) => e.preventDefault());
      clear.addEventListener('click', () => {
        this.setValue('');
        this.inputHandler?.('');
        field.focus();
      });
      holder.appendChild(clear);
      this.clearButton = clear;
    } else this.clearButton = undefined;
    c.appendChild(holder);
    this.updateClearButton();
    if (this.validationError) {
      const err = new FieldLabel(this.validationError);
      addClass(err, 'validation-error');
      c.appendChild(err.getElement());
    }
  }

  private applyWidth(): void {
    const c = this.container;
    const h = this.holder;
    if (!c || !h) return;
    h.classList.remove('default-size', 'wide', 'small', 'smaller');
    if (this.width !== undefined) {
      const w = typeof this.width === 'number' ? `${this.width}px` : this.width;
      h.style.width = w;
      c.style.flex = w.endsWith('%') ? '1 1 auto' : '0 0 auto';
    } else {
      h.style.width = '';
      h.classList.add(this.size === 'default' ? 'default-size' : this.size);
      c.style.flex = '0 0 auto';
    }
  }

  private updateClearButton(): void {
    if (!this.clearButton) return;
    const show = this.value !== '' && !this.disabled && !this.readOnly;
    this.clearButton.style.display = show ? '' : 'none';
  }

  setValue(text: string, silent = false): this {
    this.value = text;
    if (this.field) this.field.value = text;
    this.updateClearButton();
    if (silent) this.committed = text;
    else this.commitChange();
    return this;
  }

  getValue(): string {
    return this.field ? this.field.value : this.value;
  }

  onInput(handler: (text: string) => void): this {
    this.inputHandler = handler;
    return this;
  }

  onChange(handler: (text: string) => void): this {
    this.changeHandler = handler;
    return this;
  }

  /** Reports when the text differs from the last committed one. */
  commitChange(): void {
    const v = this.getValue();
    this.value = v;
    if (v === this.committed) return;
    this.committed = v;
    this.changeHandler?.(v);
  }

  setPlaceholder(text: string | undefined): this {
    this.placeholder = text;
    if (this.field) {
      if (text) this.field.placeholder = text;
      else this.field.removeAttribute('placeholder');
    }
    return this;
  }

  setWidth(width: number | string | undefined): this {
    this.width = width;
    this.applyWidth();
    return this;
  }

  setSize(size: FieldSize): this {
    this.size = size;
    this.width = undefined;
    this.applyWidth();
    return this;
  }

  setLabel(text: string | undefined, key?: string): this {
    this.label = text;
    if (key !== undefined) this.labelKey = key;
    return this.refresh();
  }

  setClearable(flag: boolean): this {
    this.clearable = flag;
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    if (this.field) this.field.disabled = flag;
    this.updateClearButton();
    return this;
  }

  setReadOnly(flag: boolean): this {
    this.readOnly = flag;
    if (this.field) this.field.readOnly = flag;
    this.updateClearButton();
    return this;
  }

  override focus(): void {
    this.getElement();
    this.field?.focus();
  }

  blur(): void {
    this.field?.blur();
  }
}

export function setValidationError(input: StringInput, text: string | undefined): StringInput {
  input.validationError = text || undefined;
  const v = input.getValue();
  input.refresh();
  if (input.field) input.field.value = v;
  return input;
}

export function readOnlyStringInput(text = '', label?: string): StringInput {
  const s = new StringInput(label);
  s.readOnly = true;
  return s.setValue(text, true);
}

// Text area -------------------------------------------------------------------------

export class TextArea extends Widget {
  label: string | undefined;
  value = '';
  placeholder: string | undefined;
  wrap = true;
  area: HTMLTextAreaElement | undefined;
  private inputHandler: ((text: string) => void) | undefined;

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom');
    const id = nextCaptionId();
    if (this.label !== undefined) {
      const l = buildElement('label', { id });
      l.textContent = this.label;
      c.appendChild(l);
    }
    const area = buildElement('textarea', { placeholder: this.placeholder });
    applyAria(this, area);
    if (this.label !== undefined && !this.ariaLabelledBy) area.setAttribute('aria-labelledby', id);
    if (!area.hasAttribute('aria-labelledby') && !area.hasAttribute('aria-label') && this.placeholder)
      area.setAttribute('aria-label', this.placeholder);
    area.value = this.value;
    area.style.width = '100%';
    area.style.flex = '1 1 auto';
    if (!this.wrap) {
      area.style.whiteSpace = 'pre';
      area.style.overflow = 'auto';
      area.wrap = 'off';
    }
    area.addEventListener('input', () => {
      this.value = area.value;
      this.inputHandler?.(this.value);
    });
    c.appendChild(area);
    this.area = area;
  }

  setValue(text: string): this {
    this.value = text;
    if (this.area) this.area.value = text;
    return this;
  }

  getValue(): string {
    return this.area ? this.area.value : this.value;
  }

  onInput(handler: (text: string) => void): this {
    this.inputHandler = handler;
    return this;
  }

  setPlaceholder(text: string): this {
    this.placeholder = text;
    return this.refresh();
  }

  setLabel(text: string): this {
    this.label = text;
    return this.refresh();
  }

  setWrap(flag: boolean): this {
    this.wrap = flag;
    return this.refresh();
  }

  override focus(): void {
    this.getElement();
    this.area?.focus();
  }
}

// Option popup ----------------------------------------------------------------------

function isSelectable(o: SelectOption): boolean {
  return !o.disabled && !o.header;
}

function optionEntry(o: SelectOption): HTMLElement {
  const el = buildElement('div', { class: 'popup-menu-entry', title: o.title });
  if (o.header) el.classList.add('header');
  if (o.disabled) el.classList.add('disabled');
  for (const icon of iconsOf(o)) {
    const holder = buildElement('span', { class: 'icon-button' });
    const svg = renderIcon(icon);
    if (svg) holder.appendChild(svg);
    el.appendChild(holder);
  }
  const text = buildElement('span', { class: 'no-select' });
  text.textContent = optionText(o);
  if (o.bold) text.style.fontWeight = '600';
  el.appendChild(text);
  return el;
}

export class OptionPopup {
  options: SelectOption[] = [];
  preselected: string | undefined;
  focusedIndex = -1;
  readonly entries = new Map<string, HTMLElement>();
  private elements: HTMLElement[] = [];
  popup: ShownPopup | undefined;

  addOptions(options: readonly SelectOption[]): this {
    this.options.push(...options);
    return this;
  }

  clear(): this {
    this.options = [];
    return this;
  }

  select(id: string | undefined): this {
    this.preselected = id;
    return this;
  }

  focusOption(index: number): void {
    const el = this.elements[index];
    if (!el) return;
    this.focusedIndex = index;
    el.focus();
  }

  private step(dir: 1 | -1): void {
    const n = this.options.length;
    for (let k = 1; k <= n; k++) {
      const i = (((this.focusedIndex + dir * k) % n) + n) % n;
      if (isSelectable(this.options[i]!)) {
        this.focusOption(i);
        return;
      }
    }
  }

  /** Opens over the anchor and answers the chosen id, or the preselected one when nothing was chosen. */
  open(anchor: HTMLElement): Promise<string | undefined> {
    return new Promise((resolve) => {
      const box = buildElement('div', { role: 'listbox' });
      this.entries.clear();
      this.elements = [];
      let chosen: string | undefined;
      let tab = 1;
      if (this.preselected !== undefined && !this.options.some((o) => o.id === this.preselected))
        console.log(`${this.preselected} is not an option`);
      this.options.forEach((o, i) => {
        const el = optionEntry(o);
        if (!o.header) {
          el.setAttribute('role', 'option');
          el.setAttribute('aria-selected', o.id === this.preselected ? 'true' : 'false');
        }
        if (o.disabled) el.setAttribute('aria-disabled', 'true');
        if (isSelectable(o)) el.setAttribute('tabindex', String(tab++));
        if (o.id === this.preselected) el.classList.add('selected');
        el.addEventListener('click', () => {
          if (!isSelectable(o)) return;
          chosen = o.id;
          this.popup?.close('done');
        });
        el.addEventListener('focus', () => (this.focusedIndex = i));
        this.entries.set(o.id, el);
        this.elements.push(el);
        box.appendChild(el);
      });
      box.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          this.step(e.key === 'ArrowDown' ? 1 : -1);
        } else if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          const o = this.options[this.focusedIndex];
          if (o && isSelectable(o)) {
            chosen = o.id;
            this.popup?.close('done');
          }
        }
      });
      const r = anchor.getBoundingClientRect();
      this.popup = showPopup(
        { left: r.left, top: r.top, width: 1, height: 1 },
        box,
        'below',
        () => {
          this.popup = undefined;
          anchor.focus();
          resolve(chosen ?? this.preselected);
        },
        () => {
          const pre = this.options.findIndex((o) => o.id === this.preselected);
          if (pre >= 0 && isSelectable(this.options[pre]!)) this.focusOption(pre);
          else this.focusOption(this.options.findIndex(isSelectable));
        },
      );
    });
  }
}

// Single select -------------------------------------------------------------------

const TRIANGLE_DOWN = 'M10 20 L90 20 L50 85 Z';

function downTriangle(w: number, h: number): SVGElement {
  const svg = renderIcon(iconFromPath(TRIANGLE_DOWN, { fill: 'currentColor', strokeWidth: 0 }))!;
  svg.setAttribute('width', String(w));
  svg.setAttribute('height', String(h));
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('aria-hidden', 'true');
  return svg;
}

export class SingleSelect extends Widget {
  options: SelectOption[] = [];
  value: string | undefined;
  showArrow = true;
  private changeHandler: ((id: string | undefined) => void) | undefined;
  private popupOpen = false;

  constructor(options: readonly SelectOption[] = []) {
    super();
    this.options = [...options];
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('div');
    const open = (): void => void this.openPopup();
    c.addEventListener('click', open);
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      open();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('single-select', 'hoverable', 'left-content-right', 'center', 'no-width', 'clickable');
    const current = this.options.find((o) => o.id === this.value);
    const withIcons = this.options.some((o) => iconsOf(o).length > 0);
    c.classList.toggle('icon-select', withIcons);
    c.setAttribute('role', 'button');
    c.setAttribute('aria-haspopup', 'listbox');
    if (this.disabled) {
      c.removeAttribute('tabindex');
      c.setAttribute('aria-disabled', 'true');
    } else c.setAttribute('tabindex', '0');
    if (current && iconsOf(current).length) {
      const holder = buildElement('div', { class: 'left' });
      for (const icon of iconsOf(current)) {
        const b = buildElement('span', { class: 'icon-button no-padding' });
        const svg = renderIcon(icon);
        if (svg) b.appendChild(svg);
        holder.appendChild(b);
      }
      c.appendChild(holder);
    }
    const text = buildElement('span', { class: 'no-select left single-select-text' });
    const shown = current ? optionText(current) : '?';
    text.textContent = shown;
    if (current?.title) text.title = current.title;
    text.addEventListener('mouseenter', () => {
      if (text.scrollWidth > text.clientWidth)
        text.title = current?.title ? `${shown}\n${current.title}` : shown;
    });
    c.appendChild(text);
    // the spoken name starts with what the control is for and keeps the shown choice
    if (this.ariaLabel) c.setAttribute('aria-label', shown ? `${this.ariaLabel}: ${shown}` : this.ariaLabel);
    else if (!shown && current?.title) c.setAttribute('aria-label', current.title);
    if (this.showArrow) c.appendChild(downTriangle(15, 10));
  }

  async openPopup(): Promise<void> {
    if (this.disabled || this.popupOpen) return;
    this.popupOpen = true;
    const p = new OptionPopup().addOptions(this.options).select(this.value);
    const id = await p.open(this.getElement());
    this.popupOpen = false;
    if (id !== undefined && id !== this.value) this.setValue(id);
  }

  setOptions(options: readonly SelectOption[]): this {
    this.options = [...options];
    return this.refresh();
  }

  addOptions(options: readonly SelectOption[]): this {
    this.options.push(...options);
    return this.refresh();
  }

  clear(): this {
    this.options = [];
    return this.refresh();
  }

  /** Reports unless silent, also when the value did not change. */
  setValue(id: string | undefined, silent = false): this {
    this.value = id;
    this.refresh();
    if (!silent) this.changeHandler?.(id);
    return this;
  }

  getValue(): string | undefined {
    return this.value;
  }

  onChange(handler: (id: string | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    return this.refresh();
  }
}

export function selectWithoutArrow(options: readonly SelectOption[] = []): SingleSelect {
  const s = new SingleSelect(options);
  s.showArrow = false;
  return s;
}

// Combo box ----------------------------------------------------------------------

export class ComboBox extends Widget {
  options: SelectOption[] = [];
  value = '';
  committed = '';
  label: string | undefined;
  size: FieldSize = 'default';
  selectedIndex = -1;
  filtering = false;
  decorate: ((o: SelectOption) => Partial<SelectOption>) | undefined;
  commitHook: ((text: string, index: number) => void) | undefined;
  private inputHandler: ((text: string, index: number) => void) | undefined;
  private changeHandler: ((text: string, index: number) => void) | undefined;
  readonly input = new StringInput();
  private arrow: HTMLElement | undefined;
  list:
    | {
        element: HTMLElement;
        popup: ShownPopup;
        filtered: SelectOption[];
        highlighted: number;
        entries: HTMLElement[];
      }
    | undefined;
  private lastOutsideClose = -Infinity;

  constructor(options: readonly (string | SelectOption)[] = []) {
    super();
    this.focusable = true;
    setComboOptions(this, options);
    this.input.onInput((t) => this.typed(t));
    this.input.onChange(() => this.commitChange());
  }

  override createContainer(): HTMLElement {
    const c = buildElement('div');
    // capture: the list's keys come before the field's own Enter handling
    c.addEventListener('keydown', (e) => {
      if (e.target === this.input.field) this.onKey(e);
    }, true);
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('combo-box');
    if (this.label !== undefined) {
      const caption = new FieldLabel(this.label);
      const id = nextCaptionId();
      caption.elementId = id;
      caption.translationKey = this.translationKey;
      this.input.ariaLabelledBy = id;
      c.appendChild(caption.getElement());
    }
    const row = buildElement('div', { class: 'left-content-right center no-width' });
    this.input.size = this.size;
    this.input.disabled = this.disabled;
    this.input.hint ??= this.hint;
    const field = this.input.getElement();
    this.input.refresh();
    if (this.input.field) {
      this.input.field.value = this.value;
      this.input.field.setAttribute('role', 'combobox');
      this.input.field.setAttribute('aria-expanded', 'false');
      this.input.field.setAttribute('aria-autocomplete', this.filtering ? 'list' : 'none');
    }
    row.appendChild(field);
    const arrow = buildElement('div', { class: 'hoverable clickable half-space-left', 'aria-hidden': 'true' });
    arrow.style.alignSelf = 'stretch';
    arrow.style.display = 'flex';
    arrow.style.alignItems = 'center';
    arrow.appendChild(downTriangle(15, 10));
    arrow.addEventListener('mousedown', (e) => {
      e.preventDefault();
      if (performance.now() - this.lastOutsideClose < 300) return;
      if (this.list) this.closeList();
      else this.openList(true);
    });
    this.arrow = arrow;
    this.updateArrow();
    row.appendChild(arrow);
    c.appendChild(row);
  }

  private updateArrow(): void {
    this.arrow?.classList.toggle('disabled', this.disabled || this.options.length === 0);
  }

  private typed(text: string): void {
    this.value = text;
    this.selectedIndex = this.indexOfText(text);
    this.inputHandler?.(text, this.selectedIndex);
    if (!this.filtering) return;
    if (!this.list) this.openList(false);
    else {
      this.list.filtered = this.filtered(false);
      this.list.highlighted = 0;
      this.drawList();
      this.list.popup.reposition();
    }
  }

  private indexOfText(text: string): number {
    return this.options.findIndex((o) => (o.text ?? o.id) === text);
  }

  filtered(all: boolean): SelectOption[] {
    const decorated = this.options.map((o) => (this.decorate ? { ...o, ...this.decorate(o) } : o));
    return all ? decorated : filterComboOptions(decorated, this.value, this.filtering);
  }

  openList(fromArrow: boolean): void {
    if (this.disabled || this.options.length === 0 || this.list) return;
    const filtered = this.filtered(fromArrow);
    let highlighted = 0;
    if (!this.filtering && this.selectedIndex >= 0) {
      const sel = this.options[this.selectedIndex]!;
      highlighted = Math.max(0, filtered.findIndex((o) => o.id === sel.id));
    }
    const element = buildElement('div', { role: 'listbox' });
    const field = this.input.field!;
    element.style.minWidth = `${field.getBoundingClientRect().width}px`;
    const r = field.getBoundingClientRect();
    const popup = showPopup(
      { left: r.left, top: r.top, width: r.width, height: r.height },
      element,
      'below',
      (reason) => {
        if (reason === 'outside') this.lastOutsideClose = performance.now();
        this.list = undefined;
        field.setAttribute('aria-expanded', 'false');
      },
      undefined,
      true,
    );
    this.list = { element, popup, filtered, highlighted, entries: [] };
    field.setAttribute('aria-expanded', 'true');
    this.drawList();
    popup.reposition();
  }

  private drawList(): void {
    const list = this.list;
    if (!list) return;
    list.element.replaceChildren();
    list.entries = [];
    if (list.filtered.length === 0) {
      const e = optionEntry({ id: '', text: '—', disabled: true });
      e.classList.add('dense');
      list.element.appendChild(e);
      return;
    }
    list.filtered.forEach((o, i) => {
      const e = optionEntry(o);
      e.classList.add('dense');
      e.style.whiteSpace = 'nowrap';
      e.setAttribute('role', 'option');
      if (i === list.highlighted) e.classList.add('selected');
      e.setAttribute('aria-selected', i === list.highlighted ? 'true' : 'false');
      e.addEventListener('mousemove', () => {
        if (list.highlighted === i) return;
        list.highlighted = i;
        list.entries.forEach((x, k) => x.classList.toggle('selected', k === i));
      });
      e.addEventListener('mousedown', (ev) => {
        ev.preventDefault();
        if (!o.disabled) this.choose(o);
      });
      list.entries.push(e);
      list.element.appendChild(e);
    });
  }

  closeList(): void {
    this.list?.popup.close('done');
    this.list = undefined;
  }

  private moveHighlight(dir: 1 | -1): void {
    const list = this.list!;
    const n = list.filtered.length;
    for (let k = 1; k <= n; k++) {
      const i = (((list.highlighted + dir * k) % n) + n) % n;
      if (!list.filtered[i]!.disabled) {
        list.highlighted = i;
        break;
      }
    }
    list.entries.forEach((x, k) => x.classList.toggle('selected', k === list.highlighted));
    list.entries[list.highlighted]?.scrollIntoView({ block: 'nearest' });
  }

  private onKey(e: KeyboardEvent): void {
    if (!this.list) {
      if (e.key === 'ArrowDown' && this.options.length) {
        e.preventDefault();
        e.stopPropagation();
        this.openList(false);
      }
      return;
    }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      this.moveHighlight(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      const o = this.list.filtered[this.list.highlighted];
      if (o && !o.disabled) {
        e.preventDefault();
        e.stopPropagation();
        this.choose(o);
      }
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      this.closeList();
    }
  }

  private choose(o: SelectOption): void {
    this.closeList();
    const index = this.options.findIndex((x) => x.id === o.id);
    if (index >= 0) selectComboOption(this, index);
    else {
      this.value = o.text ?? o.id;
      this.input.setValue(this.value, true);
      this.commitChange();
    }
  }

  setValue(text: string, silent = false): this {
    this.value = text;
    this.selectedIndex = this.indexOfText(text);
    this.input.setValue(text, true);
    if (silent) this.committed = text;
    else this.commitChange();
    return this;
  }

  getValue(): string {
    return this.value;
  }

  onInput(handler: (text: string, index: number) => void): this {
    this.inputHandler = handler;
    return this;
  }

  onChange(handler: (text: string, index: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  commitChange(): void {
    this.value = this.input.getValue();
    this.selectedIndex = this.indexOfText(this.value);
    if (this.value === this.committed) return;
    this.committed = this.value;
    if (this.commitHook) this.commitHook(this.value, this.selectedIndex);
    else this.changeHandler?.(this.value, this.selectedIndex);
  }

  setSize(size: FieldSize): this {
    this.size = size;
    this.input.setSize(size);
    return this;
  }

  setLabel(text: string): this {
    this.label = text;
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    this.input.setDisabled(flag);
    this.updateArrow();
    return this;
  }

  override focus(): void {
    this.getElement();
    this.input.focus();
  }
}

export function setComboOptions(box: ComboBox, list: readonly (string | SelectOption)[]): ComboBox {
  box.options = list.map((o) => (typeof o === 'string' ? { id: o, text: o } : o));
  box.selectedIndex = box.options.findIndex((o) => (o.text ?? o.id) === box.value);
  box.refresh();
  return box;
}

export function enableFiltering(box: ComboBox): ComboBox {
  box.filtering = true;
  return box;
}

/** Selects by index: the text becomes the option's text (or id), shown silently, and a change is committed. */
export function selectComboOption(box: ComboBox, index: number): ComboBox {
  const o = box.options[index];
  if (!o) return box;
  box.selectedIndex = index;
  box.value = o.text ?? o.id;
  box.input.setValue(box.value, true);
  box.commitChange();
  return box;
}

// Slider -----------------------------------------------------------------------------

export class Slider extends Widget {
  min = 0;
  max = 100;
  step: number | 'any' = 'any';
  value = 0;
  field: HTMLInputElement | undefined;
  private inputHandler: ((v: number) => void) | undefined;
  private changeHandler: ((v: number) => void) | undefined;

  override createContainer(): HTMLElement {
    const f = buildElement('input', { type: 'range' });
    f.addEventListener('input', () => {
      this.value = Number(f.value);
      this.inputHandler?.(this.value);
    });
    f.addEventListener('change', () => {
      this.value = Number(f.value);
      this.changeHandler?.(this.value);
    });
    this.field = f;
    return f;
  }

  override render(): void {
    super.render();
    const f = this.field!;
    f.min = String(this.min);
    f.max = String(this.max);
    f.step = String(this.step);
    f.value = String(this.value);
    f.disabled = this.disabled;
    if (!this.ariaLabel && !this.ariaLabelledBy && this.hint) f.setAttribute('aria-label', this.hint);
  }

  setMin(v: number): this {
    this.min = v;
    return this.refresh();
  }

  setMax(v: number): this {
    this.max = v;
    return this.refresh();
  }

  setStep(v: number | 'any'): this {
    this.step = v;
    return this.refresh();
  }

  setValue(v: number): this {
    this.value = v;
    if (this.field) this.field.value = String(v);
    return this;
  }

  getValue(): number {
    return this.field ? Number(this.field.value) : this.value;
  }

  onInput(handler: (v: number) => void): this {
    this.inputHandler = handler;
    return this;
  }

  onChange(handler: (v: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    if (this.field) this.field.disabled = flag;
    return this;
  }
}
