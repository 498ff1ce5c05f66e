// The widget base: one retained object per control, owning exactly one page
// element that is created on first use, with the method vocabulary every
// control shares. Panels arrange child widgets in rows or columns.

import { buildElement, listen, type ListenerRecord, detachListener } from '../foundation/dom';
import {
  currentTranslationService,
  makeTranslator,
  type TranslationFunction,
  type TranslationService,
} from '../foundation/i18n';

/** Leads from a rendered container back to its widget (used by the edit-command router). */
export const widgetOfElement = new WeakMap<Element, Widget>();

export type EditCommand = 'undo' | 'redo' | 'cut' | 'copy' | 'delete' | 'paste' | 'selectAll';

export class Widget {
  container: HTMLElement | undefined;
  hidden = false;
  disabled = false;
  displayBeforeHide: string | undefined;
  focusable = false;
  inert = false;
  cssClasses: string[] = [];
  translationNamespace: string | undefined;
  translationPrefix: string | undefined;
  translationKey: string | undefined;
  hint: string | undefined;
  ariaLabel: string | undefined;
  ariaLabelledBy: string | undefined;
  ariaDescribedBy: string | undefined;
  teachId: string | undefined;
  destroyed = false;

  /** The root element; the base makes an empty block element. */
  createContainer(): HTMLElement {
    return buildElement('div');
  }

  render(): void {
    if (!this.container) {
      const c = this.createContainer();
      this.container = c;
      if (this.hidden) {
        this.displayBeforeHide = c.style.display || undefined;
        c.style.display = 'none';
      }
      this.writeAttributes(c);
      c.className = '';
      for (const cls of this.cssClasses) c.classList.add(cls);
      if (this.disabled) c.classList.add('disabled');
      this.writeAria(c);
      if (this.inert) this.applyInert(c);
      return;
    }
    while (this.container.firstChild) this.container.removeChild(this.container.firstChild);
  }

  protected writeAttributes(c: HTMLElement): void {
    setOrRemove(c, 'data-translation-namespace', this.translationNamespace);
    setOrRemove(c, 'data-translation-prefix', this.translationPrefix);
    setOrRemove(c, 'data-translation-key', this.translationKey);
    setOrRemove(c, 'title', this.hint);
    setOrRemove(c, 'data-teach-id', this.teachId);
  }

  protected writeAria(el: Element): void {
    setOrRemove(el, 'aria-label', this.ariaLabel);
    setOrRemove(el, 'aria-labelledby', this.ariaLabelledBy);
    setOrRemove(el, 'aria-describedby', this.ariaDescribedBy);
  }

  getElement(): HTMLElement {
    if (!this.container) this.render();
    const c = this.container!;
    widgetOfElement.set(c, this);
    return c;
  }

  /** Renders again, only when already rendered. */
  refresh(): this {
    if (this.container) this.render();
    return this;
  }

  setHint(text: string | undefined): this {
    this.hint = text || undefined;
    if (this.container) setOrRemove(this.container, 'title', this.hint);
    return this;
  }

  setTranslationKey(key: string | undefined): this {
    this.translationKey = key;
    if (this.container) setOrRemove(this.container, 'data-translation-key', key);
    return this;
  }

  setTranslationNamespace(namespace: string | undefined): this {
    this.translationNamespace = namespace;
    if (this.container) setOrRemove(this.container, 'data-translation-namespace', namespace);
    return this;
  }

  setDisabled(flag: boolean): this {
    this.disabled = flag;
    this.container?.classList.toggle('disabled', flag);
    return this;
  }

  setFocusable(flag: boolean): this {
    this.focusable = flag;
    return this;
  }

  focus(): void {
    this.getElement().focus();
  }

  hide(): this {
    if (this.hidden) return this;
    this.hidden = true;
    const c = this.container;
    if (c) {
      if (c.style.display !== 'none') this.displayBeforeHide = c.style.display || undefined;
      c.style.display = 'none';
    }
    return this;
  }

  show(): this {
    if (!this.hidden) return this;
    this.hidden = false;
    const c = this.container;
    if (c) c.style.display = this.displayBeforeHide ?? '';
    return this;
  }

  setHidden(flag: boolean): this {
    return flag ? this.hide() : this.show();
  }

  setInert(flag: boolean): this {
    if (flag === this.inert) return this;
    this.inert = flag;
    if (this.container) this.applyInert(this.container);
    return this;
  }

  protected applyInert(c: HTMLElement): void {
    if (this.inert) {
      c.setAttribute('tabindex', '-1');
      c.setAttribute('aria-hidden', 'true');
      c.setAttribute('aria-disabled', 'true');
    } else {
      c.removeAttribute('aria-hidden');
      c.removeAttribute('aria-disabled');
      c.setAttribute('tabindex', this.focusable ? '0' : '-1');
    }
  }

  destroy(): void {
    this.destroyed = true;
  }

  /** The size of the available space changed. */
  resize(): void {}

  /** Compact presentation for toolbars that overflow. */
  setCompact(_flag: boolean): this {
    return this;
  }

  measureWidth(_minimal = false): number {
    return this.getElement().getBoundingClientRect().width;
  }

  canExecuteEditCommand(_command: EditCommand): boolean {
    return false;
  }

  executeEditCommand(_command: EditCommand): void {}

  getClipboardContent(): unknown {
    return undefined;
  }

  pasteClipboardContent(_data: unknown): Promise<boolean> {
    return Promise.resolve(false);
  }
}

function setOrRemove(el: Element, name: string, value: string | undefined): void {
  if (value === undefined || value === '') el.removeAttribute(name);
  else el.setAttribute(name, value);
}

// Free helpers ------------------------------------------------------------------

export function addClass<W extends Widget>(widget: W, ...classes: string[]): W {
  for (const cls of classes) {
    for (const c of cls.split(/\s+/)) {
      if (!c) continue;
      if (!widget.cssClasses.includes(c)) widget.cssClasses.push(c);
      widget.container?.classList.add(c);
    }
  }
  return widget;
}

export function removeClass<W extends Widget>(widget: W, ...classes: string[]): W {
  for (const cls of classes) {
    for (const c of cls.split(/\s+/)) {
      if (!c) continue;
      const i = widget.cssClasses.indexOf(c);
      if (i >= 0) widget.cssClasses.splice(i, 1);
      widget.container?.classList.remove(c);
    }
  }
  return widget;
}

export function toggleClass<W extends Widget>(widget: W, cls: string, flag: boolean): W {
  return flag ? addClass(widget, cls) : removeClass(widget, cls);
}

export function setClickable<W extends Widget>(widget: W, flag: boolean): W {
  return toggleClass(widget, 'clickable', flag);
}

export function setAriaLabel<W extends Widget>(widget: W, text: string | undefined): W {
  widget.ariaLabel = text;
  if (widget.container) setOrRemove(widget.container, 'aria-label', text);
  return widget;
}

export function setAriaLabelledBy<W extends Widget>(widget: W, id: string | undefined): W {
  widget.ariaLabelledBy = id;
  if (widget.container) setOrRemove(widget.container, 'aria-labelledby', id);
  return widget;
}

/** Copies the widget's accessibility attributes onto an inner element. */
export function applyAria(widget: Widget, element: Element): void {
  setOrRemove(element, 'aria-label', widget.ariaLabel);
  setOrRemove(element, 'aria-labelledby', widget.ariaLabelledBy);
  setOrRemove(element, 'aria-describedby', widget.ariaDescribedBy);
}

export function setTranslationPrefix<W extends Widget>(widget: W, prefix: string | undefined): W {
  widget.translationPrefix = prefix;
  if (widget.container) setOrRemove(widget.container, 'data-translation-prefix', prefix);
  return widget;
}

export function setTeachId<W extends Widget>(widget: W, id: string | undefined): W {
  widget.teachId = id;
  if (widget.container) setOrRemove(widget.container, 'data-teach-id', id);
  return widget;
}

/** Tab stop; Enter or Space runs the action instead of the default. */
export function makeKeyActivatable(element: HTMLElement, action: (e: KeyboardEvent) => void): void {
  element.setAttribute('tabindex', '0');
  element.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    action(e);
  });
}

// Element widgets and panels ----------------------------------------------------

/** Wraps an element that already exists; its render does nothing. */
export class ElementWidget extends Widget {
  constructor(readonly element: HTMLElement) {
    super();
    this.container = element;
  }
  override render(): void {}
}

export function wrapElement(element: HTMLElement): ElementWidget {
  return new ElementWidget(element);
}

export type PanelDirection = 0 | 1 | 2;

export interface ResizableEdges {
  left: boolean;
  right: boolean;
  top: boolean;
  bottom: boolean;
}

export class Panel extends Widget {
  elements: Widget[] = [];
  direction: PanelDirection = 0;
  fixedWidth: number | undefined;
  fixedHeight: number | undefined;
  widthResizable = false;
  heightResizable = false;
  resizableEdges: ResizableEdges = { left: false, right: true, top: false, bottom: true };
  private resizers: HTMLElement[] = [];

  constructor(direction: PanelDirection = 0, children: readonly unknown[] = []) {
    super();
    this.setDirection(direction);
    this.addElements(children);
  }

  setDirection(direction: PanelDirection): this {
    this.direction = direction;
    if (direction === 1) {
      removeClass(this, 'top-content-bottom');
      addClass(this, 'left-content-right');
    } else if (direction === 2) {
      removeClass(this, 'left-content-right');
      addClass(this, 'top-content-bottom');
    }
    return this;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    for (const w of this.elements) c.appendChild(w.getElement());
    this.applySize(c);
    this.buildResizers(c);
  }

  private applySize(c: HTMLElement): void {
    c.style.width = this.fixedWidth !== undefined ? `${this.fixedWidth}px` : '';
    c.style.height = this.fixedHeight !== undefined ? `${this.fixedHeight}px` : '';
    c.classList.toggle(
      'fp-fixed-width',
      this.widthResizable && this.fixedWidth !== undefined,
    );
  }

  addElement(widget: Widget): this {
    this.elements.push(widget);
    if (this.container) {
      const first = this.resizers[0];
      const el = widget.getElement();
      if (first && first.parentNode === this.container) this.container.insertBefore(el, first);
      else this.container.appendChild(el);
    }
    return this;
  }

  /** Adds the members that are widgets; anything else is ignored. */
  addElements(list: readonly unknown[]): this {
    for (const w of list) if (w instanceof Widget) this.addElement(w);
    return this;
  }

  clear(destroy = true): this {
    for (const w of this.elements) {
      w.container?.remove();
      if (destroy) w.destroy();
    }
    this.elements = [];
    return this;
  }

  removeElement(widget: Widget): this {
    const i = this.elements.indexOf(widget);
    if (i >= 0) {
      this.elements.splice(i, 1);
      widget.container?.remove();
    }
    return this;
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    this.container?.setAttribute('aria-disabled', flag ? 'true' : 'false');
    for (const w of this.elements) w.setDisabled(flag);
    return this;
  }

  override setInert(flag: boolean): this {
    const changed = flag !== this.inert;
    super.setInert(flag);
    if (changed) for (const w of this.elements) w.setInert(flag);
    return this;
  }

  override resize(): void {
    for (const w of this.elements) w.resize();
  }

  override measureWidth(minimal = false): number {
    if (this.fixedWidth !== undefined) return this.fixedWidth;
    const widths = this.elements.map((w) => w.measureWidth(minimal));
    if (this.direction === 2) return widths.reduce((a, b) => Math.max(a, b), 0);
    return widths.reduce((a, b) => a + b, 0);
  }

  override destroy(): void {
    for (const w of this.elements) w.destroy();
    super.destroy();
  }

  private buildResizers(c: HTMLElement): void {
    for (const r of this.resizers) r.remove();
    this.resizers = [];
    if (!this.widthResizable && !this.heightResizable) return;
    c.style.position = 'relative';
    const e = this.resizableEdges;
    const strip = (edge: 'left' | 'right' | 'top' | 'bottom' | 'corner'): void => {
      const s = buildElement('div', { class: `fp-resizer fp-resizer-${edge}` });
      const st = s.style;
      st.position = 'absolute';
      st.background = 'transparent';
      st.boxSizing = 'border-box';
      st.zIndex = '1';
      if (edge === 'left' || edge === 'right') {
        st.top = '0';
        st.bottom = '0';
        st.width = '5px';
        st[edge] = '0';
        st.cursor = 'ew-resize';
        st[edge === 'right' ? 'borderRight' : 'borderLeft'] = '1px solid var(--separator-color)';
      } else if (edge === 'top' || edge === 'bottom') {
        st.left = '0';
        st.right = '0';
        st.height = '5px';
        st[edge] = '0';
        st.cursor = 'ns-resize';
      } else {
        st.right = '0';
        st.bottom = '0';
        st.width = '10px';
        st.height = '10px';
        st.cursor = 'nwse-resize';
        st.zIndex = '2';
      }
      s.addEventListener('mousedown', (ev) => {
        ev.preventDefault();
        this.startResizeDrag(edge, ev.clientX, ev.clientY);
      });
      c.appendChild(s);
      this.resizers.push(s);
    };
    if (this.widthResizable) {
      if (e.right) strip('right');
      if (e.left) strip('left');
    }
    if (this.heightResizable) {
      if (e.bottom) strip('bottom');
      if (e.top) strip('top');
    }
    if (this.widthResizable && this.heightResizable && e.right && e.bottom) strip('corner');
  }

  private startResizeDrag(
    edge: 'left' | 'right' | 'top' | 'bottom' | 'corner',
    x0: number,
    y0: number,
  ): void {
    const rect = this.getElement().getBoundingClientRect();
    const w0 = this.fixedWidth ?? rect.width;
    const h0 = this.fixedHeight ?? rect.height;
    const records: ListenerRecord[] = [];
    records.push(
      listen<MouseEvent>(document, 'mousemove', (ev) => {
        ev.preventDefault();
        const dx = ev.clientX - x0;
        const dy = ev.clientY - y0;
        if (edge === 'right' || edge === 'corner') setFixedWidth(this, Math.max(10, w0 + dx));
        if (edge === 'left') setFixedWidth(this, Math.max(10, w0 - dx));
        if (edge === 'bottom' || edge === 'corner') setFixedHeight(this, Math.max(10, h0 + dy));
        if (edge === 'top') setFixedHeight(this, Math.max(10, h0 - dy));
      }),
    );
    records.push(
      listen(document, 'mouseup', () => {
        for (const r of records) detachListener(r);
      }),
    );
  }
}

export class FieldSet extends Panel {
  label: string | undefined;
  labelKey: string | undefined;

  constructor(label?: string, labelKey?: string, children: readonly unknown[] = []) {
    super(0, children);
    this.label = label;
    this.labelKey = labelKey;
  }

  override createContainer(): HTMLElement {
    return buildElement('fieldset');
  }

  override render(): void {
    super.render();
    if (this.label !== undefined || this.labelKey !== undefined) {
      const legend = buildElement('legend', { 'data-translation-key': this.labelKey });
      legend.textContent = this.label ?? '';
      this.container!.insertBefore(legend, this.container!.firstChild);
    }
  }

  setLabel(text: string, key?: string): this {
    this.label = text;
    if (key !== undefined) this.labelKey = key;
    return this.refresh();
  }
}

export function columnPanel(...children: unknown[]): Panel {
  return new Panel(2, children);
}

export function rowPanel(...children: unknown[]): Panel {
  return new Panel(1, children);
}

export function setFixedWidth(panel: Panel, px: number | undefined): void {
  if (panel.fixedWidth === px) return;
  panel.fixedWidth = px;
  const c = panel.container;
  if (c) {
    c.style.width = px !== undefined ? `${px}px` : '';
    c.classList.toggle('fp-fixed-width', panel.widthResizable && px !== undefined);
  }
  panel.resize();
}

export function setFixedHeight(panel: Panel, px: number | undefined): void {
  if (panel.fixedHeight === px) return;
  panel.fixedHeight = px;
  if (panel.container) panel.container.style.height = px !== undefined ? `${px}px` : '';
  panel.resize();
}

export function enableWidthResize(panel: Panel): Panel {
  panel.widthResizable = true;
  return panel.refresh();
}

export function enableHeightResize(panel: Panel): Panel {
  panel.heightResizable = true;
  return panel.refresh();
}

/** The height strip sits on the top edge instead of the bottom. */
export function resizeFromTop(panel: Panel): Panel {
  panel.resizableEdges = { ...panel.resizableEdges, top: true, bottom: false };
  return panel.refresh();
}

// Texts ------------------------------------------------------------------------

/** The translation service in force. */
export function translationService(): TranslationService {
  return currentTranslationService();
}

/** Like translationFunction, but binds to the service in force at every call. */
export function lazyTranslationFunction(namespace: string, prefix = ''): TranslationFunction {
  return (localKey, defaultText) => makeTranslator(namespace, prefix).translate(localKey, defaultText);
}

// Timing -----------------------------------------------------------------------

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Resolves on the next turn of the event loop, so long loops let input and drawing through. */
export function yieldToEventLoop(): Promise<void> {
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Runs the function with the arguments of the last call, 100 ms after that call. */
export function debounce<A extends unknown[]>(fn: (...args: A) => void, ms = 100): (...args: A) => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return (...args: A) => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      fn(...args);
    }, ms);
  };
}
