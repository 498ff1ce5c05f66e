// Containers: the tab container, the collapsible expander and the picture element.

import { buildElement, renderIcon, type IconSource } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { appSettings, declareBooleanSetting } from '../foundation/settings';
import { enableAutoRepeat, IconButton } from './buttons';
import { builtinIcon } from './icons';
import { addClass, makeKeyActivatable, Widget } from './widget';

export interface TabSpec {
  title: string;
  hint?: string;
  icon?: IconSource;
  content?: Widget;
  factory?: () => Widget;
  keepContent?: boolean;
}

const tabsTr = new Translator('app', 'tabs');
let tabCounter = 0;

export class TabContainer extends Widget {
  tabs: TabSpec[] = [];
  current = -1;
  private tabElements: HTMLElement[] = [];
  private content: HTMLElement | undefined;
  private strip: HTMLElement | undefined;
  private left: IconButton | undefined;
  private right: IconButton | undefined;
  private observer: ResizeObserver | undefined;
  private changeHandler: ((tab: TabSpec) => void) | undefined;
  private readonly uid = `tabs-${tabCounter++}`;

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('tab-container');
    const header = buildElement('div', { class: 'tab-header' });
    const scroll = (dir: -1 | 1): void => {
      const s = this.strip;
      if (s) s.scrollLeft += (dir * s.clientWidth) / 2;
    };
    this.left = enableAutoRepeat(new IconButton(builtinIcon('arrowLeft'), tabsTr.translate('scroll-left', 'Scroll left')));
    this.right = enableAutoRepeat(new IconButton(builtinIcon('arrowRight'), tabsTr.translate('scroll-right', 'Scroll right')));
    for (const [b, d] of [[this.left, -1], [this.right, 1]] as const) {
      b.setStyleClass('icon small');
      addClass(b, 'tabs-button', 'self-center');
      b.onClick(() => scroll(d));
    }
    const strip = buildElement('div', { class: 'tabs-container' });
    const panel = buildElement('div', { class: 'tabs-panel', role: 'tablist' });
    strip.appendChild(panel);
    this.strip = strip;
    header.append(this.left.getElement(), strip, this.right.getElement());
    const content = buildElement('div', { class: 'tab-content', role: 'tabpanel', id: `${this.uid}-panel` });
    this.content = content;
    c.append(header, content);
    this.tabElements = this.tabs.map((t, i) => this.makeTab(t, i));
    panel.append(...this.tabElements);
    this.observer?.disconnect();
    if (typeof ResizeObserver === 'function') {
      this.observer = new ResizeObserver(() => this.updateScrollButtons());
      this.observer.observe(strip);
      this.observer.observe(panel);
    }
    this.updateScrollButtons();
    const show = this.current >= 0 ? this.current : 0;
    this.current = -1;
    if (this.tabs.length) this.select(show);
  }

  private makeTab(t: TabSpec, i: number): HTMLElement {
    const el = buildElement('div', {
      class: 'tab',
      role: 'tab',
      title: t.hint,
      tabindex: -1,
      id: `${this.uid}-tab-${i}`,
      'aria-selected': 'false',
      'aria-controls': `${this.uid}-panel`,
    });
    if (t.icon) {
      const ic = buildElement('span', { class: 'icon small' });
      const svg = renderIcon(t.icon);
      if (svg) ic.appendChild(svg);
      el.appendChild(ic);
    }
    const title = buildElement('span', { class: 'no-select' });
    title.textContent = t.title;
    el.appendChild(title);
    el.addEventListener('click', () => this.select(i));
    el.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
        e.preventDefault();
        const n = this.tabs.length;
        const next = (i + (e.key === 'ArrowRight' ? 1 : -1) + n) % n;
        this.select(next);
        this.tabElements[next]?.focus();
      } else if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        this.select(i);
      }
    });
    return el;
  }

  private updateScrollButtons(): void {
    const s = this.strip;
    if (!s) return;
    const overflow = s.scrollWidth > s.clientWidth + 1;
    this.left?.setHidden(!overflow);
    this.right?.setHidden(!overflow);
  }

  select(index: number): void {
    const tab = this.tabs[index];
    if (!tab || index === this.current || !this.content) return;
    const prev = this.tabs[this.current];
    const prevEl = this.tabElements[this.current];
    if (prevEl) {
      prevEl.classList.remove('selected');
      prevEl.setAttribute('aria-selected', 'false');
      prevEl.setAttribute('tabindex', '-1');
    }
    this.content.replaceChildren();
    if (prev && prev.factory && !prev.keepContent && prev.content) {
      prev.content.destroy();
      prev.content = undefined;
    }
    if (!tab.content) {
      if (!tab.factory) throw new Error('Tab without content: ' + tab.title);
      tab.content = tab.factory();
    }
    this.current = index;
    this.content.appendChild(tab.content.getElement());
    const el = this.tabElements[index]!;
    el.classList.add('selected');
    el.setAttribute('aria-selected', 'true');
    el.setAttribute('tabindex', '0');
    this.content.setAttribute('aria-labelledby', el.id);
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    tab.content.resize();
    this.changeHandler?.(tab);
  }

  override resize(): void {
    this.updateScrollButtons();
    this.tabs[this.current]?.content?.resize();
  }

  setChangeHandler(handler: (tab: TabSpec) => void): void {
    this.changeHandler = handler;
  }

  override destroy(): void {
    this.observer?.disconnect();
    for (const t of this.tabs) t.content?.destroy();
    super.destroy();
  }
}

export function addTabs(container: TabContainer, ...tabs: TabSpec[]): TabContainer {
  for (const t of tabs) if (!t.content && !t.factory) throw new Error('Tab without content: ' + t.title);
  container.tabs.push(...tabs);
  return container.refresh();
}

export function onTabChange(container: TabContainer, handler: (tab: TabSpec) => void): TabContainer {
  container.setChangeHandler(handler);
  return container;
}

// Expander -----------------------------------------------------------------------

export class Expander extends Widget {
  title: string;
  content: Widget | undefined;
  expanded = true;
  settingName: string | undefined;
  private toggleHandler: ((expanded: boolean) => void) | undefined;
  private body: HTMLElement | undefined;
  private arrow: HTMLElement | undefined;
  private headerEl: HTMLElement | undefined;
  private observer: ResizeObserver | undefined;

  constructor(title = '', content?: Widget) {
    super();
    this.title = title;
    this.content = content;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom', 'no-height');
    const header = buildElement('div', {
      class: 'top clickable expander-header left-content-right center',
      role: 'button',
      'aria-expanded': String(this.expanded),
    });
    const arrow = buildElement('span', { class: `arrow ${this.expanded ? 'arrow-down' : 'arrow-right'}` });
    // The key names the title's text: on the whole expander, translating the page would put
    // the text in front of its header.
    c.removeAttribute('data-translation-key');
    const title = buildElement('span', { class: 'no-select half-space-left', 'data-translation-key': this.translationKey });
    title.textContent = this.title;
    header.append(arrow, title);
    makeKeyActivatable(header, () => setExpanded(this, !this.expanded));
    header.addEventListener('click', () => setExpanded(this, !this.expanded));
    const body = buildElement('div', { class: 'expander-body' });
    const inner = buildElement('div');
    if (this.content) inner.appendChild(this.content.getElement());
    body.appendChild(inner);
    c.append(header, body);
    this.body = body;
    this.arrow = arrow;
    this.headerEl = header;
    this.observer?.disconnect();
    const follow = (): void => {
      body.style.height = this.expanded ? `${inner.offsetHeight}px` : '0px';
    };
    if (typeof ResizeObserver === 'function') {
      this.observer = new ResizeObserver(follow);
      this.observer.observe(inner);
    }
    follow();
    this.applyInertContent();
  }

  private applyInertContent(): void {
    this.content?.setInert(!this.expanded || this.inert);
    if (this.body) {
      if (!this.expanded || this.inert) this.body.setAttribute('inert', '');
      else this.body.removeAttribute('inert');
    }
  }

  applyExpanded(flag: boolean): void {
    this.expanded = flag;
    if (this.arrow) this.arrow.className = `arrow ${flag ? 'arrow-down' : 'arrow-right'}`;
    this.headerEl?.setAttribute('aria-expanded', String(flag));
    if (this.body) {
      const inner = this.body.firstElementChild as HTMLElement | null;
      this.body.style.height = flag ? `${inner?.offsetHeight ?? 0}px` : '0px';
    }
    this.applyInertContent();
    if (this.settingName) appSettings.setBooleanValue(this.settingName, flag);
    this.toggleHandler?.(flag);
  }

  override setInert(flag: boolean): this {
    super.setInert(flag);
    this.applyInertContent();
    return this;
  }

  setContent(content: Widget | undefined): this {
    this.content = content;
    return this.refresh();
  }

  override setTranslationKey(key: string | undefined): this {
    this.translationKey = key;
    return this.refresh();
  }

  setToggleHandler(handler: (expanded: boolean) => void): void {
    this.toggleHandler = handler;
  }

  override destroy(): void {
    this.observer?.disconnect();
    this.content?.destroy();
    super.destroy();
  }
}

export function setExpanded(expander: Expander, flag: boolean): Expander {
  if (flag !== expander.expanded) expander.applyExpanded(flag);
  return expander;
}

export function setExpanderTitle(expander: Expander, text: string): Expander {
  expander.title = text;
  return expander.refresh();
}

export function onExpandToggle(expander: Expander, handler: (expanded: boolean) => void): Expander {
  expander.setToggleHandler(handler);
  return expander;
}

/** Binds the expander to a boolean setting that stores its state. */
export function bindExpanderToSetting(expander: Expander, name: string): Expander {
  if (appSettings.options.has(name)) {
    expander.expanded = appSettings.getBooleanValue(name);
    expander.refresh();
  }
  expander.settingName = name;
  return expander;
}

export function bindToTransformAnchorSetting(expander: Expander): Expander {
  if (!appSettings.options.has('transformAnchorExpanded')) {
    declareBooleanSetting(appSettings, 'transformAnchorExpanded', undefined, undefined, undefined, false).hidden = true;
  }
  return bindExpanderToSetting(expander, 'transformAnchorExpanded');
}

// Picture element -------------------------------------------------------------------

const imageTr = new Translator('app', 'image-element');

export class ImageElement extends Widget {
  url: string | undefined;
  placeholderText: string | undefined;
  sizeBadge = false;
  lazy = false;
  width: string | number = '100%';
  height: string | number = '100%';
  altText = '';
  private clickHandler: (() => void) | undefined;

  constructor(url?: string) {
    super();
    this.url = url;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('div');
    const run = (): void => {
      if (!this.disabled) this.clickHandler?.();
    };
    c.addEventListener('click', run);
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      run();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    const s = c.style;
    s.position = 'relative';
    s.display = 'flex';
    s.alignItems = 'center';
    s.justifyContent = 'center';
    s.width = typeof this.width === 'number' ? `${this.width}px` : this.width;
    s.height = typeof this.height === 'number' ? `${this.height}px` : this.height;
    if (this.focusable) c.setAttribute('tabindex', '0');
    if (this.clickHandler && this.focusable) c.setAttribute('role', 'button');
    if (this.url) {
      const img = buildElement('img', { src: this.url, alt: this.altText });
      img.style.maxWidth = '100%';
      img.style.maxHeight = '100%';
      if (this.lazy) {
        img.loading = 'lazy';
        img.decoding = 'async';
      }
      c.appendChild(img);
      if (this.sizeBadge) {
        const badge = buildElement('span', { class: 'image-size-badge no-select' });
        const b = badge.style;
        b.position = 'absolute';
        b.right = '5px';
        b.bottom = '5px';
        b.background = 'rgba(0, 0, 0, 0.5)';
        b.color = '#fff';
        b.fontSize = '12px';
        b.padding = '1px 4px';
        b.borderRadius = '3px';
        img.addEventListener('load', () => {
          badge.textContent = `${img.naturalWidth}x${img.naturalHeight}`;
        });
        c.appendChild(badge);
      }
    } else {
      const box = buildElement('div', { class: 'image-placeholder' });
      const b = box.style;
      b.width = '38px';
      b.height = '38px';
      b.border = '2px solid var(--separator-color)';
      b.borderRadius = '4px';
      b.margin = '8px';
      b.fontSize = '12px';
      b.display = 'flex';
      b.alignItems = 'center';
      b.justifyContent = 'center';
      b.textAlign = 'center';
      box.textContent = this.placeholderText ?? imageTr.translate('no-image', 'No Image');
      c.appendChild(box);
    }
  }

  setWidth(w: string | number): this {
    this.width = w;
    return this.refresh();
  }

  setHeight(h: string | number): this {
    this.height = h;
    return this.refresh();
  }

  onClick(handler: () => void): this {
    this.clickHandler = handler;
    return this.refresh();
  }

  override setFocusable(flag: boolean): this {
    super.setFocusable(flag);
    return this.refresh();
  }
}

/** Re-renders only when the picture comes or goes. */
export function setImageSource(element: ImageElement, url: string | undefined): ImageElement {
  const had = !!element.url;
  element.url = url || undefined;
  if (had !== !!element.url) return element.refresh();
  const img = element.container?.querySelector('img');
  if (img && url) img.src = url;
  return element;
}

export function setPlaceholderText(element: ImageElement, text: string): ImageElement {
  element.placeholderText = text;
  return element.refresh();
}

export function lazyImageElement(url?: string): ImageElement {
  const e = new ImageElement(url);
  e.lazy = true;
  return e;
}

export function sizedImageElement(url?: string): ImageElement {
  const e = new ImageElement(url);
  e.sizeBadge = true;
  return e;
}
