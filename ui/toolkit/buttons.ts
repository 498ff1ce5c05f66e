// Icons, icon buttons (long press, function selector, auto-repeat), state
// icons and cycle buttons, check boxes, toggle buttons, labels, text buttons,
// and the save, copy and info buttons.

import {
  buildElement,
  iconFromPath,
  listen,
  detachListener,
  renderIcon,
  type IconSource,
  type ListenerRecord,
} from '../foundation/dom';
import { makeTranslator, Translator } from '../foundation/i18n';
import { builtinIcon, ICON_PATHS } from './icons';
import { showPopupAt } from './popup';
import { addClass, makeKeyActivatable, Widget } from './widget';

export type IconSize = 'smaller' | 'small' | 'medium' | 'large';
const ICON_SIZES: readonly IconSize[] = ['smaller', 'small', 'medium', 'large'];

function toIconSource(icon: IconSource | string): IconSource {
  return typeof icon === 'string' ? iconFromPath(icon) : icon;
}

function appendIcon(parent: Element, icon: IconSource | undefined): void {
  if (!icon) return;
  const svg = renderIcon(icon);
  if (svg) parent.appendChild(icon.element ? svg.cloneNode(true) : svg);
}

// Icons ------------------------------------------------------------------------

export class Icon extends Widget {
  icon: IconSource;
  size: IconSize;

  constructor(icon: IconSource | string, size: IconSize = 'small') {
    super();
    this.icon = toIconSource(icon);
    this.size = size;
  }

  override createContainer(): HTMLElement {
    return buildElement('span');
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('icon');
    for (const s of ICON_SIZES) c.classList.toggle(s, s === this.size);
    appendIcon(c, this.icon);
  }

  setSize(size: IconSize): this {
    this.size = size;
    return this.refresh();
  }

  setIcon(icon: IconSource | string): this {
    this.icon = toIconSource(icon);
    return this.refresh();
  }
}

export function iconWidget(icon: IconSource | string, size: IconSize = 'medium'): Icon {
  return new Icon(icon, size);
}

export type MessageKind = 'warning' | 'info' | 'question';

export function messageIcon(kind: MessageKind, size: IconSize = 'medium'): Icon {
  return new Icon(builtinIcon(kind), size);
}

export function setMessageIcon(icon: Icon, kind: MessageKind): Icon {
  return icon.setIcon(builtinIcon(kind));
}

// Icon buttons -----------------------------------------------------------------

/** Called when a button with a function selector opens it (true) or is plainly clicked (false). */
export let multiOptionButtonHook: ((container: HTMLElement, opened: boolean) => void) | undefined;

export function setMultiOptionButtonHook(
  hook: ((container: HTMLElement, opened: boolean) => void) | undefined,
): void {
  multiOptionButtonHook = hook;
}

/** Milliseconds until the next auto-repeat after `done` repeats: 600, then 300, from the sixth on 100. */
export function autoRepeatDelay(done: number): number {
  if (done === 0) return 600;
  return done >= 5 ? 100 : 300;
}

export const LONG_PRESS_MS = 1000;
const TOUCH_SLOP = 10;

export class IconButton extends Widget {
  icon: IconSource | undefined;
  size: IconSize = 'small';
  styleClass = 'icon-button';
  buttonLook = false;
  selected = false;
  autoRepeat = false;
  hasFunctionSelector = false;
  functionSelectorAction: (() => void) | undefined;
  functionSelectorTitle: string | undefined;
  functionSelectorKey: string | undefined;
  private clickHandler: (() => void) | undefined;
  private pressHandler: ((e: Event) => void) | undefined;
  private releaseHandler: ((e: Event) => void) | undefined;
  pressed = false;
  private touchStart: { x: number; y: number } | undefined;
  private touchMoved = false;
  longPressFired = false;
  private longPressTimer: ReturnType<typeof setTimeout> | undefined;
  private repeatTimer: ReturnType<typeof setTimeout> | undefined;
  private repeats = 0;
  private releaseListeners: ListenerRecord[] = [];
  private lastTouch = -Infinity;
  inner: HTMLElement | undefined;

  constructor(icon?: IconSource | string, hint?: string, translationKey?: string) {
    super();
    this.icon = icon === undefined ? undefined : toIconSource(icon);
    this.hint = hint;
    this.translationKey = translationKey;
    this.focusable = true;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.setAttribute('role', 'button');
    markTooltipKey(c, this.translationKey);
    if (this.hint && !this.ariaLabel) c.setAttribute('aria-label', this.hint);
    this.applyTabIndex(c);
    c.setAttribute('aria-pressed', this.selected ? 'true' : 'false');
    if (!this.selected) c.removeAttribute('aria-pressed');
    const inner = buildElement('div');
    inner.className = this.innerClasses();
    if (this.hint) inner.title = this.hint;
    appendIcon(inner, this.icon);
    this.inner = inner;
    if (this.hasFunctionSelector) {
      c.classList.add('left-content-right', 'no-width');
      const sel = buildElement('div', {
        class: 'icon-button function-selector right',
        title: this.functionSelectorTitle,
        'data-translation-key': this.functionSelectorKey,
        'data-translation-skip-text': this.functionSelectorKey ? 'true' : undefined,
      });
      const tri = makeTriangle();
      sel.appendChild(tri);
      sel.addEventListener('click', (e) => {
        e.stopPropagation();
        if (this.disabled) return;
        multiOptionButtonHook?.(c, true);
        this.functionSelectorAction?.();
      });
      c.appendChild(inner);
      c.appendChild(sel);
    } else c.appendChild(inner);
    if (!c.dataset.wired) {
      c.dataset.wired = '1';
      this.wire(c);
    }
  }

  private innerClasses(): string {
    const cls = [this.styleClass];
    if (this.buttonLook) cls.push('button-look');
    cls.push('hoverable', this.size);
    if (this.selected) cls.push('selected');
    if (this.disabled) cls.push('disabled');
    if (this.hasFunctionSelector) cls.push('less-padding-right');
    return cls.join(' ');
  }

  private applyTabIndex(c: HTMLElement): void {
    if (!this.focusable || this.disabled || this.inert) c.removeAttribute('tabindex');
    else c.setAttribute('tabindex', '0');
    if (this.disabled) c.setAttribute('aria-disabled', 'true');
    else if (!this.inert) c.removeAttribute('aria-disabled');
  }

  private wire(c: HTMLElement): void {
    c.addEventListener('mousedown', (e) => {
      if (e.button !== 0 || performance.now() - this.lastTouch < 800) return;
      this.press(e);
    });
    c.addEventListener(
      'touchstart',
      (e) => {
        this.lastTouch = performance.now();
        const t = e.touches[0];
        this.touchStart = t ? { x: t.clientX, y: t.clientY } : undefined;
        this.touchMoved = false;
        this.press(e);
      },
      { passive: true },
    );
    c.addEventListener(
      'touchmove',
      (e) => {
        const t = e.touches[0];
        if (!t || !this.touchStart) return;
        if (Math.hypot(t.clientX - this.touchStart.x, t.clientY - this.touchStart.y) > TOUCH_SLOP) {
          this.touchMoved = true;
          this.cancelLongPress();
          this.stopAutoRepeat();
        }
      },
      { passive: true },
    );
    c.addEventListener('mouseleave', () => this.stopAutoRepeat());
    c.addEventListener('click', (e) => {
      if (e.target instanceof Element && e.target.closest('.function-selector')) return;
      this.handleClick();
    });
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      if (!this.longPressFired) this.runClickAction();
    });
  }

  private press(e: Event): void {
    const suppressMenu = (ev: Event): void => ev.preventDefault();
    this.longPressFired = false;
    this.pressed = true;
    this.removeReleaseListeners();
    this.releaseListeners.push(listen(window, 'contextmenu', suppressMenu, true));
    const release = (ev: Event): void => this.release(ev);
    for (const name of ['mouseup', 'pointerup', 'touchend', 'touchcancel', 'pointercancel'])
      this.releaseListeners.push(listen(window, name, release, true));
    this.releaseListeners.push(listen(window, 'blur', release));
    if (this.disabled) return;
    this.pressHandler?.(e);
    if (this.hasFunctionSelector && this.functionSelectorAction) {
      this.longPressTimer = setTimeout(() => {
        this.longPressTimer = undefined;
        this.longPressFired = true;
        if (this.container) multiOptionButtonHook?.(this.container, true);
        this.functionSelectorAction?.();
      }, LONG_PRESS_MS);
    } else if (this.autoRepeat) this.startAutoRepeat();
  }

  private release(e: Event): void {
    if (!this.pressed) return;
    this.pressed = false;
    this.removeReleaseListeners();
    this.cancelLongPress();
    this.stopAutoRepeat();
    const moved = e.type === 'touchend' && this.touchMoved;
    if (!this.disabled && !moved) this.releaseHandler?.(e);
  }

  private removeReleaseListeners(): void {
    for (const r of this.releaseListeners) detachListener(r);
    this.releaseListeners = [];
  }

  private startAutoRepeat(): void {
    this.stopAutoRepeat();
    this.repeats = 0;
    const tick = (): void => {
      this.repeatTimer = setTimeout(() => {
        this.repeats++;
        this.clickHandler?.();
        tick();
      }, autoRepeatDelay(this.repeats));
    };
    tick();
  }

  private stopAutoRepeat(): void {
    if (this.repeatTimer !== undefined) clearTimeout(this.repeatTimer);
    this.repeatTimer = undefined;
  }

  cancelLongPress(): void {
    if (this.longPressTimer !== undefined) clearTimeout(this.longPressTimer);
    this.longPressTimer = undefined;
  }

  private handleClick(): void {
    if (this.disabled || this.longPressFired) return;
    if (this.touchMoved) {
      this.touchMoved = false;
      return;
    }
    if (this.hasFunctionSelector && this.container) multiOptionButtonHook?.(this.container, false);
    this.clickHandler?.();
  }

  private runClickAction(): void {
    if (this.disabled) return;
    this.clickHandler?.();
  }

  /** Runs the click action as if clicked. */
  click(): void {
    this.handleClick();
  }

  onClick(handler: () => void): this {
    this.clickHandler = handler;
    return this;
  }

  onPress(handler: (e: Event) => void): this {
    this.pressHandler = handler;
    return this;
  }

  onRelease(handler: (e: Event) => void): this {
    this.releaseHandler = handler;
    return this;
  }

  setStyleClass(cls: string): this {
    this.styleClass = cls;
    return this.refresh();
  }

  setButtonLook(flag: boolean): this {
    this.buttonLook = flag;
    return this.refresh();
  }

  setSelected(flag: boolean): this {
    this.selected = flag;
    if (this.inner) this.inner.classList.toggle('selected', flag);
    if (this.container) {
      if (flag) this.container.setAttribute('aria-pressed', 'true');
      else this.container.removeAttribute('aria-pressed');
    }
    return this;
  }

  setSize(size: IconSize): this {
    this.size = size;
    return this.refresh();
  }

  setIcon(icon: IconSource | string | undefined): this {
    this.icon = icon === undefined ? undefined : toIconSource(icon);
    return this.refresh();
  }

  override setTranslationKey(key: string | undefined): this {
    super.setTranslationKey(key);
    if (this.container) markTooltipKey(this.container, key);
    return this;
  }

  override setHint(text: string | undefined): this {
    super.setHint(text);
    if (this.inner) {
      if (text) this.inner.title = text;
      else this.inner.removeAttribute('title');
    }
    if (this.container && text && !this.ariaLabel) this.container.setAttribute('aria-label', text);
    return this;
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    if (this.inner) this.inner.classList.toggle('disabled', flag);
    if (this.container) this.applyTabIndex(this.container);
    return this;
  }

  override setFocusable(flag: boolean): this {
    super.setFocusable(flag);
    if (this.container) this.applyTabIndex(this.container);
    return this;
  }

  override destroy(): void {
    this.cancelLongPress();
    this.stopAutoRepeat();
    this.removeReleaseListeners();
    this.clickHandler = undefined;
    this.pressHandler = undefined;
    this.releaseHandler = undefined;
    super.destroy();
  }
}

/**
 * Marks an icon-only control whose key's text is its tooltip: translating the page then leaves
 * its content alone (the text would otherwise become a caption beside the icon); the owner
 * gives it the translated tooltip.
 */
export function markTooltipKey(element: Element, key: string | undefined): void {
  if (key) element.setAttribute('data-translation-skip-text', 'true');
  else element.removeAttribute('data-translation-skip-text');
}

function makeTriangle(): SVGElement {
  const svg = renderIcon(iconFromPath('M10 35 L90 35 L50 90 Z', { fill: 'currentColor' }))!;
  svg.setAttribute('width', '100%');
  svg.setAttribute('height', '90%');
  return svg;
}

export function withFunctionSelector(button: IconButton, action: () => void): IconButton {
  button.hasFunctionSelector = true;
  button.functionSelectorAction = action;
  return button.refresh();
}

export function setHasFunctionSelector(button: IconButton, flag: boolean): IconButton {
  button.hasFunctionSelector = flag;
  return button.refresh();
}

export function setFunctionSelectorTitle(
  button: IconButton,
  tooltip: string,
  translationKey?: string,
): IconButton {
  button.functionSelectorTitle = tooltip;
  button.functionSelectorKey = translationKey;
  return button.refresh();
}

export function enableAutoRepeat(button: IconButton): IconButton {
  button.autoRepeat = true;
  return button;
}

// State icons and cycle buttons -------------------------------------------------

export interface IconState {
  id: number;
  icon: IconSource;
  translationKey?: string;
  hint?: string;
}

export class StateIcon extends Widget {
  states: IconState[] = [];
  state = 0;
  buttonLook = false;
  styleClass = 'icon-button';
  size: IconSize = 'small';
  /** Whether the shown button takes focus itself (off when an outer control does). */
  buttonFocusable = true;
  protected pressHandler: ((state: number) => void) | undefined;
  button: IconButton | undefined;

  constructor(states: readonly (IconState | IconSource | string)[] = []) {
    super();
    addStates(this, ...states);
  }

  override createContainer(): HTMLElement {
    return buildElement('span');
  }

  override render(): void {
    super.render();
    this.button?.destroy();
    this.button = this.makeStateButton();
    this.container!.appendChild(this.button.getElement());
  }

  makeStateButton(): IconButton {
    const s = this.states.find((x) => x.id === this.state) ?? this.states[0];
    const b = new IconButton(s?.icon, s?.hint, s?.translationKey);
    b.size = this.size;
    b.styleClass = this.styleClass;
    b.buttonLook = this.buttonLook;
    b.disabled = this.disabled;
    b.focusable = this.buttonFocusable;
    b.onClick(() => this.pressed());
    return b;
  }

  protected pressed(): void {
    this.pressHandler?.(this.state);
  }

  onPress(handler: (state: number) => void): this {
    this.pressHandler = handler;
    return this;
  }

  setButtonLook(flag: boolean): this {
    this.buttonLook = flag;
    return this.refresh();
  }

  setStyleClass(cls: string): this {
    this.styleClass = cls;
    return this.refresh();
  }

  setSize(size: IconSize): this {
    this.size = size;
    return this.refresh();
  }

  /** Ignored for ids outside the states and for the current one. */
  setState(id: number, _silent = false): this {
    if (!Number.isInteger(id) || id < 0 || id >= this.states.length || id === this.state) return this;
    this.state = id;
    return this.redraw();
  }

  redraw(): this {
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    this.button?.setDisabled(flag);
    return this;
  }
}

/** Appends states: a text is path data with its position as id; icons without id get their position. */
export function addStates(icon: StateIcon, ...states: (IconState | IconSource | string)[]): StateIcon {
  for (const s of states) {
    const id = icon.states.length;
    if (typeof s === 'string') icon.states.push({ id, icon: iconFromPath(s) });
    else if ('id' in s && typeof s.id === 'number' && 'icon' in s) icon.states.push(s as IconState);
    else icon.states.push({ id, icon: s as IconSource });
  }
  return icon;
}

export class CycleButton extends StateIcon {
  onStart: (() => void) | undefined;
  onPauseCallback: (() => void) | undefined;
  private changeHandler: ((state: number) => void) | undefined;

  onChange(handler: (state: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  protected override pressed(): void {
    super.pressed();
    if (this.states.length === 0) return;
    this.setState((this.state + 1) % this.states.length);
  }

  override setState(id: number, silent = false): this {
    const before = this.state;
    super.setState(id);
    if (this.state === before) return this;
    if (this.state === 1) this.onStart?.();
    if (this.state === 0) this.onPauseCallback?.();
    if (!silent) this.changeHandler?.(this.state);
    return this;
  }
}

const animationTr = new Translator('app', '');

export function startPauseButton(onStart?: () => void): CycleButton {
  const b = new CycleButton([
    {
      id: 0,
      icon: builtinIcon('play'),
      hint: animationTr.translate('start-animation-button', 'Start'),
      translationKey: 'start-animation-button',
    },
    {
      id: 1,
      icon: builtinIcon('pause'),
      hint: animationTr.translate('stop-animation-button', 'Pause'),
      translationKey: 'stop-animation-button',
    },
  ]);
  b.onStart = onStart;
  addClass(b, 'inline');
  return b;
}

export function onPause(button: CycleButton, callback: () => void): CycleButton {
  button.onPauseCallback = callback;
  return button;
}

// Check boxes and toggle buttons --------------------------------------------------

let captionCounter = 0;
/** A page-wide running id for captions ("l-0-" and a number). */
export function nextCaptionId(): string {
  return `l-0-${captionCounter++}`;
}

export class Checkbox extends Widget {
  label: string;
  title: string | undefined;
  checked = false;
  size: IconSize = 'small';
  labelKey: string | undefined;
  private changeHandler: ((checked: boolean) => void) | undefined;
  private box: StateIcon | undefined;

  constructor(label = '', tooltip?: string) {
    super();
    this.label = label;
    this.title = tooltip;
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('div');
    c.addEventListener('mousedown', () => {
      if (this.disabled) return;
      c.classList.add('pressed');
      const up = listen(window, 'mouseup', () => {
        c.classList.remove('pressed');
        detachListener(up);
      });
    });
    c.addEventListener('click', () => {
      if (!this.disabled) this.toggle();
    });
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      if (!this.disabled) this.toggle();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('left-content-right', 'center', 'clickable', 'checkbox');
    c.setAttribute('role', 'checkbox');
    c.setAttribute('aria-checked', this.checked ? 'true' : 'false');
    if (this.disabled) {
      c.removeAttribute('tabindex');
      c.setAttribute('aria-disabled', 'true');
    } else {
      c.setAttribute('tabindex', '0');
      c.removeAttribute('aria-disabled');
    }
    if (this.title) c.title = this.title;
    const box = new StateIcon([builtinIcon('boxEmpty'), builtinIcon('boxTicked')]);
    box.buttonFocusable = false;
    box.size = this.size;
    box.state = this.checked ? 1 : 0;
    box.disabled = this.disabled;
    addClass(box, 'half-space-right');
    this.box = box;
    c.appendChild(box.getElement());
    const id = nextCaptionId();
    const span = buildElement('span', {
      class: 'no-select',
      id,
      'data-translation-key': this.labelKey,
    });
    span.textContent = this.label;
    c.setAttribute('aria-labelledby', id);
    c.appendChild(span);
    // the inner state button is decoration here; the check box itself is the control
    box.button?.getElement().removeAttribute('role');
  }

  toggle(): this {
    this.checked = !this.checked;
    this.refresh();
    this.changeHandler?.(this.checked);
    return this;
  }

  getValue(): boolean {
    return this.checked;
  }

  /** Sets the tick without reporting; undefined leaves it. */
  setChecked(flag: boolean | undefined): this {
    if (flag === undefined || flag === this.checked) return this;
    this.checked = flag;
    return this.refresh();
  }

  onChange(handler: (checked: boolean) => void): this {
    this.changeHandler = handler;
    return this;
  }

  setSize(size: IconSize): this {
    this.size = size;
    return this.refresh();
  }

  setLabel(text: string): this {
    this.label = text;
    return this.refresh();
  }

  setTitle(text: string | undefined): this {
    this.title = text;
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    return this.refresh();
  }

  override setTranslationKey(key: string | undefined): this {
    this.labelKey = key;
    return this.refresh();
  }

  get stateIcon(): StateIcon | undefined {
    return this.box;
  }
}

export class ToggleIconButton extends Widget {
  icon: IconSource;
  selectedIcon: IconSource | undefined;
  styleClass: string;
  selected = false;
  private changeHandler: ((selected: boolean) => void) | undefined;
  button: IconButton | undefined;

  constructor(icon: IconSource | string, selectedIcon?: IconSource | string, cls = 'icon-button') {
    super();
    this.icon = toIconSource(icon);
    this.selectedIcon = selectedIcon === undefined ? undefined : toIconSource(selectedIcon);
    this.styleClass = cls;
  }

  override createContainer(): HTMLElement {
    return buildElement('span');
  }

  override render(): void {
    super.render();
    this.button?.destroy();
    const b = new IconButton(
      this.selected && this.selectedIcon ? this.selectedIcon : this.icon,
      this.hint,
      this.translationKey,
    );
    b.styleClass = this.styleClass;
    b.selected = this.selected;
    b.disabled = this.disabled;
    b.onClick(() => this.setSelected(!this.selected, false));
    this.button = b;
    this.container!.removeAttribute('title');
    this.container!.appendChild(b.getElement());
  }

  setSelected(flag: boolean, silent = true): this {
    if (flag === this.selected) return this;
    this.selected = flag;
    this.refresh();
    if (!silent) this.changeHandler?.(flag);
    return this;
  }

  onChange(handler: (selected: boolean) => void): this {
    this.changeHandler = handler;
    return this;
  }
}

// Labels and text buttons ----------------------------------------------------------

export class Label extends Widget {
  text: string;
  private clickHandler: (() => void) | undefined;

  constructor(text = '') {
    super();
    this.text = text;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('span');
    c.addEventListener('click', () => this.clickHandler?.());
    return c;
  }

  override render(): void {
    super.render();
    this.container!.textContent = this.text;
  }

  setText(text: string): this {
    this.text = text;
    if (this.container) this.container.textContent = text;
    return this;
  }

  onClick(handler: () => void): this {
    this.clickHandler = handler;
    return this;
  }
}

export function textLabel(text: string): Label {
  return new Label(text);
}

export class FieldLabel extends Widget {
  text: string;
  elementId: string | undefined;
  forId: string | undefined;
  private clickHandler: (() => void) | undefined;

  constructor(text = '') {
    super();
    this.text = text;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('label');
    c.addEventListener('click', () => this.clickHandler?.());
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.textContent = this.text;
    if (this.elementId) c.id = this.elementId;
    if (this.forId) (c as HTMLLabelElement).htmlFor = this.forId;
  }

  setText(text: string): this {
    this.text = text;
    if (this.container) this.container.textContent = text;
    return this;
  }

  onClick(handler: () => void): this {
    this.clickHandler = handler;
    return this;
  }
}

export function fieldLabel(text: string): FieldLabel {
  return new FieldLabel(text);
}

export function setElementId<W extends FieldLabel>(widget: W, id: string): W {
  widget.elementId = id;
  if (widget.container) widget.container.id = id;
  return widget;
}

export class Button extends Widget {
  text: string;
  icon: IconSource | undefined;
  private clickHandler: (() => void) | undefined;

  constructor(text = '', icon?: IconSource | string) {
    super();
    this.text = text;
    this.icon = icon === undefined ? undefined : toIconSource(icon);
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const b = buildElement('button', { type: 'button' });
    b.addEventListener('click', () => {
      if (!this.disabled) this.clickHandler?.();
    });
    return b;
  }

  override render(): void {
    super.render();
    const b = this.container as HTMLButtonElement;
    b.disabled = this.disabled;
    if (this.icon) {
      const holder = buildElement('span', { class: 'icon small space-right' });
      appendIcon(holder, this.icon);
      b.appendChild(holder);
    }
    b.appendChild(document.createTextNode(this.text));
  }

  onClick(handler: () => void): this {
    this.clickHandler = handler;
    return this;
  }

  setText(text: string): this {
    this.text = text;
    return this.refresh();
  }

  setIcon(icon: IconSource | string | undefined): this {
    this.icon = icon === undefined ? undefined : toIconSource(icon);
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    if (this.container) (this.container as HTMLButtonElement).disabled = flag;
    return this;
  }
}

// Save, copy and info buttons --------------------------------------------------------

type Deferred<T> = T | Promise<T> | (() => T | Promise<T>);

async function resolveDeferred<T>(v: Deferred<T>): Promise<T> {
  return typeof v === 'function' ? await (v as () => T | Promise<T>)() : await v;
}

export type SaveContent = string | Uint8Array | Blob | null | undefined;

/** Saves bytes under a name with one file-type filter; the platform installs its own. */
export type SaveFileHandler = (name: string, type: string, data: Blob) => Promise<void>;

let saveFileHandler: SaveFileHandler = async (name, _type, data) => {
  const url = URL.createObjectURL(data);
  const a = buildElement('a', { href: url, download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
};

export function setSaveFileHandler(handler: SaveFileHandler): SaveFileHandler {
  const old = saveFileHandler;
  saveFileHandler = handler;
  return old;
}

const saveTr = new Translator('app', 'save-file-button');

export class SaveFileButton extends Widget {
  text: string;
  fileName: Deferred<string>;
  fileType: string | undefined;
  content: Deferred<SaveContent>;
  private iconButton: IconButton | undefined;

  constructor(text: string, fileName: Deferred<string>, content: Deferred<SaveContent>) {
    super();
    this.text = text;
    this.fileName = fileName;
    this.content = content;
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    return buildElement('span');
  }

  override render(): void {
    super.render();
    const c = this.container!;
    if (this.text) {
      const b = buildElement('button', { type: 'button', class: 'button' });
      b.disabled = this.disabled;
      const holder = buildElement('span', { class: 'inline' });
      const icon = buildElement('span', { class: 'icon small space-right' });
      appendIcon(icon, builtinIcon('save'));
      holder.appendChild(icon);
      b.appendChild(holder);
      b.appendChild(document.createTextNode(this.text));
      b.addEventListener('click', () => void this.save());
      c.appendChild(b);
    } else {
      this.iconButton?.destroy();
      const ib = new IconButton(builtinIcon('save'), this.hint ?? saveTr.translate('save', 'Save'));
      ib.disabled = this.disabled;
      ib.onClick(() => void this.save());
      this.iconButton = ib;
      c.appendChild(ib.getElement());
    }
  }

  /** Resolves name and content and saves; a content function answering undefined cancels. */
  async save(): Promise<boolean> {
    if (this.disabled) return false;
    const name = await resolveDeferred(this.fileName);
    const dot = name.lastIndexOf('.');
    const type = this.fileType ?? (dot >= 0 ? name.slice(dot + 1) : '');
    let content: SaveContent;
    if (typeof this.content === 'function') {
      content = await (this.content as () => SaveContent | Promise<SaveContent>)();
      if (content === undefined || content === null) return false;
    } else content = await this.content;
    const blob =
      content instanceof Blob
        ? content
        : new Blob(content === undefined || content === null ? [] : [content as BlobPart]);
    await saveFileHandler(name, type, blob);
    return true;
  }

  setText(text: string): this {
    this.text = text;
    return this.refresh();
  }

  setContent(content: Deferred<SaveContent>): this {
    this.content = content;
    return this;
  }
}

export function setSaveFileName(button: SaveFileButton, name: Deferred<string>): SaveFileButton {
  button.fileName = name;
  return button;
}

export interface InfoTextSource {
  key: string;
  defaultText: string;
  namespace: string;
  prefix: string;
}

export class InfoButton extends Icon {
  text: string;
  source: InfoTextSource | undefined;

  constructor(text = '', hint?: string) {
    super(builtinIcon('info'), 'small');
    this.text = text;
    this.hint = hint;
    addClass(this, 'clickable');
  }

  override createContainer(): HTMLElement {
    const c = buildElement('span');
    c.style.cursor = 'pointer';
    c.setAttribute('role', 'button');
    makeKeyActivatable(c, () => showInfoPopup(this));
    c.addEventListener('click', () => showInfoPopup(this));
    c.addEventListener('touchstart', (e) => {
      e.preventDefault();
      showInfoPopup(this);
    });
    return c;
  }

  override render(): void {
    super.render();
    const label = this.hint || this.shownText();
    if (label) this.container!.setAttribute('aria-label', label);
  }

  shownText(): string {
    const s = this.source;
    if (!s) return this.text;
    return makeTranslator(s.namespace, s.prefix).translate(s.key, s.defaultText);
  }

  setText(text: string): this {
    this.text = text;
    this.source = undefined;
    return this.refresh();
  }
}

export function setInfoTextKey(
  button: InfoButton,
  key: string,
  defaultText: string,
  prefix = '',
): InfoButton {
  button.source = { key, defaultText, namespace: 'app', prefix };
  return button.refresh();
}

export function showInfoPopup(button: InfoButton): void {
  const r = button.getElement().getBoundingClientRect();
  const box = buildElement('div', { class: 'context-tool-container' });
  box.textContent = button.shownText();
  showPopupAt(r.right, r.bottom, box);
}

// Icon bitmaps -----------------------------------------------------------------------

/** The RGBA bytes of an icon path (100 x 100 box) stroked at the given size. */
export function rasterizeIcon(
  path: string,
  width: number,
  height: number,
  strokeColor: string,
  lineWidth = 3,
  oversampling = 1,
): Uint8ClampedArray {
  const hw = Math.max(1, Math.round(width * oversampling));
  const hh = Math.max(1, Math.round(height * oversampling));
  const hi = buildElement('canvas', { width: hw, height: hh });
  const ctx = hi.getContext('2d');
  if (!ctx) throw new Error('Could not get high-res canvas context');
  // the path is scaled into the canvas; the line keeps its width in pixels
  const scaled = new Path2D();
  scaled.addPath(new Path2D(path), new DOMMatrix([hw / 100, 0, 0, hh / 100, 0, 0]));
  ctx.strokeStyle = strokeColor;
  ctx.lineWidth = lineWidth * oversampling;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.stroke(scaled);
  if (oversampling === 1) return ctx.getImageData(0, 0, hw, hh).data;
  const out = buildElement('canvas', { width, height });
  const octx = out.getContext('2d');
  if (!octx) throw new Error('Could not get final canvas context');
  octx.imageSmoothingEnabled = true;
  octx.imageSmoothingQuality = 'high';
  octx.drawImage(hi, 0, 0, width, height);
  return octx.getImageData(0, 0, width, height).data;
}

export { ICON_PATHS };
