// Small builders for document elements, SVG and tables, listener records,
// SVG icons and the document-level input helpers.

export const SVG_NS = 'http://www.w3.org/2000/svg';

export type AttributeValue = string | number | boolean | null | undefined;
export type Attributes = Record<string, AttributeValue>;
export type Child = Node | string | null | undefined | false;

function setAttributes(el: Element, attributes: Attributes | undefined): void {
  if (!attributes) return;
  for (const [k, v] of Object.entries(attributes)) {
    if (v === undefined || v === null || v === false) continue;
    el.setAttribute(k, v === true ? '' : String(v));
  }
}

function appendChildren(
  el: Element,
  children: readonly Child[] | undefined,
  textAsSpan: boolean,
): void {
  if (!children) return;
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (typeof c === 'string')
      el.appendChild(textAsSpan ? makeSpan(c) : document.createTextNode(c));
    else el.appendChild(c);
  }
}

export function buildElement<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes?: Attributes,
): HTMLElementTagNameMap[K];
export function buildElement(tag: string, attributes?: Attributes): HTMLElement;
export function buildElement(tag: string, attributes?: Attributes): HTMLElement {
  const el = document.createElement(tag);
  setAttributes(el, attributes);
  return el;
}

/** An element in the SVG namespace; the root "svg" also gets its xmlns attribute. */
export function makeSvgElement(tag: string, attributes?: Attributes): SVGElement {
  const el = document.createElementNS(SVG_NS, tag) as SVGElement;
  if (tag === 'svg') el.setAttribute('xmlns', SVG_NS);
  setAttributes(el, attributes);
  return el;
}

export function makeSvg(
  viewWidth = 100,
  viewHeight = 100,
  width = '100%',
  height = '100%',
): SVGSVGElement {
  return makeSvgElement('svg', {
    viewBox: `0 0 ${viewWidth} ${viewHeight}`,
    width,
    height,
  }) as SVGSVGElement;
}

export type SvgPoint = readonly [number, number] | { readonly x: number; readonly y: number };

export function makeSvgPolyline(
  points: readonly SvgPoint[],
  stroke: string,
  width = 1,
): SVGElement {
  const text = points.map((p) => ('x' in p ? `${p.x},${p.y}` : `${p[0]},${p[1]}`)).join(' ');
  return makeSvgElement('polyline', {
    points: text,
    stroke,
    'stroke-width': width,
    fill: 'none',
    'stroke-linejoin': 'round',
    'stroke-linecap': 'round',
  });
}

export function makeSvgPath(
  d: string,
  stroke: string,
  width = 1,
  lineCap?: string,
  lineJoin?: string,
  fill?: string,
): SVGElement {
  return makeSvgElement('path', {
    d,
    'stroke-width': width,
    stroke,
    fill: fill ?? 'none',
    'fill-rule': fill ? 'evenodd' : undefined,
    'stroke-linejoin': lineJoin,
    'stroke-linecap': lineCap,
  });
}

export function makeDivWithAttributes(
  attributes: Attributes,
  children?: readonly Child[],
): HTMLDivElement {
  const div = buildElement('div', attributes);
  appendChildren(div, children, true);
  return div;
}

export function divWithClass(className: string, children?: readonly Child[]): HTMLDivElement {
  return makeDivWithAttributes({ class: className }, children);
}

/** A div of the children; text children become spans. */
export function makeDiv(children?: readonly Child[]): HTMLDivElement {
  return makeDivWithAttributes({}, children);
}

export function makeSpan(text: string, className?: string): HTMLSpanElement {
  const span = buildElement('span', { class: className });
  span.textContent = text;
  return span;
}

export function makeButtonElement(text: string): HTMLButtonElement {
  const b = buildElement('button', { type: 'button' });
  b.textContent = text;
  return b;
}

export function makeInputElement(type = 'text', attributes?: Attributes): HTMLInputElement {
  return buildElement('input', { type, ...attributes });
}

export function makeLabel(text: string): HTMLLabelElement {
  const l = buildElement('label');
  l.textContent = text;
  return l;
}

/** An anchor with attributes, used for downloads (href and download). */
export function makeAnchor(attributes: Attributes, text?: string): HTMLAnchorElement {
  const a = buildElement('a', attributes);
  if (text !== undefined) a.textContent = text;
  return a;
}

export function makeCell(content?: Child): HTMLTableCellElement {
  const td = buildElement('td');
  appendChildren(td, [content], false);
  return td;
}

export function makeHeaderCell(content?: Child): HTMLTableCellElement {
  const th = buildElement('th', { class: 'sticky' });
  appendChildren(th, [content], false);
  return th;
}

export function makeRow(cells: readonly (HTMLTableCellElement | Child)[]): HTMLTableRowElement {
  const tr = buildElement('tr');
  for (const c of cells) {
    if (c instanceof HTMLTableCellElement) tr.appendChild(c);
    else tr.appendChild(makeCell(c));
  }
  return tr;
}

export function makeTable(
  headRow: HTMLTableRowElement | undefined,
  bodyRows: readonly HTMLTableRowElement[],
): HTMLTableElement {
  const table = buildElement('table');
  if (headRow) buildAppend(table, 'thead').appendChild(headRow);
  const body = buildAppend(table, 'tbody');
  for (const r of bodyRows) body.appendChild(r);
  return table;
}

function buildAppend(parent: Element, tag: string): HTMLElement {
  const el = buildElement(tag);
  parent.appendChild(el);
  return el;
}

/** The element of that id, or the element itself. */
export function resolveElement<T extends Element = HTMLElement>(idOrElement: string | T): T | null {
  return typeof idOrElement === 'string'
    ? (document.getElementById(idOrElement) as T | null)
    : idOrElement;
}

export function showElement(elementOrId: string | HTMLElement, visible: boolean): void {
  const el = resolveElement<HTMLElement>(elementOrId);
  if (el) el.style.display = visible ? 'block' : 'none';
}

export function removeChildren(el: Node): void {
  while (el.firstChild) el.removeChild(el.firstChild);
}

// Listener records ---------------------------------------------------------

export type ListenerTarget = EventTarget;

export interface ListenerRecord {
  readonly target: ListenerTarget;
  readonly event: string;
  readonly handler: (e: Event) => void;
  readonly capture: boolean;
}

export function attachListener(r: ListenerRecord): void {
  r.target.addEventListener(r.event, r.handler, { capture: r.capture, passive: false });
}

export function detachListener(r: ListenerRecord): void {
  r.target.removeEventListener(r.event, r.handler, { capture: r.capture });
}

/** Attaches a handler (never passive) and returns its record for detaching. */
export function listen<E extends Event = Event>(
  target: ListenerTarget,
  event: string,
  handler: (e: E) => void,
  capture = false,
): ListenerRecord {
  const r: ListenerRecord = { target, event, handler: handler as (e: Event) => void, capture };
  attachListener(r);
  return r;
}

// Icons ----------------------------------------------------------------------

export interface IconStyle {
  color?: string;
  strokeWidth?: number;
  fill?: string;
  width?: string | number;
  height?: string | number;
  viewWidth?: number;
  viewHeight?: number;
}

/** Path data in a 100 x 100 box with a style, a ready SVG element, or SVG text. */
export interface IconSource {
  path?: string;
  style?: IconStyle;
  element?: SVGElement;
  svgText?: string;
}

export function iconFromPath(path: string, style: IconStyle = {}): IconSource {
  return { path, style };
}

export function renderIcon(icon: IconSource): SVGElement | undefined {
  if (icon.element) return icon.element;
  if (icon.path !== undefined) {
    const s = icon.style ?? {};
    const vw = s.viewWidth ?? 100;
    const vh = s.viewHeight ?? 100;
    const svg = makeSvg(vw, vh, String(s.width ?? vw), String(s.height ?? vh));
    svg.appendChild(
      makeSvgPath(
        icon.path,
        s.color ?? 'currentColor',
        s.strokeWidth ?? 5,
        'round',
        'round',
        s.fill,
      ),
    );
    return svg;
  }
  if (icon.svgText !== undefined) {
    const doc = new DOMParser().parseFromString(icon.svgText, 'image/svg+xml');
    const root = doc.documentElement;
    if (
      !root ||
      root.localName !== 'svg' ||
      root.namespaceURI !== SVG_NS ||
      doc.querySelector('parsererror')
    ) {
      console.error('Error parsing SVG string');
      return undefined;
    }
    return document.importNode(root, true) as unknown as SVGElement;
  }
  throw new Error('No svg element in holder');
}

export function iconDiv(path: string, className?: string, style?: IconStyle): HTMLDivElement {
  const div = buildElement('div', { class: className });
  const icon = renderIcon(iconFromPath(path, style));
  if (icon) div.appendChild(icon);
  return div;
}

// Input helpers ----------------------------------------------------------------

/**
 * Follows a drag over the whole document: every move goes to onMove (with the
 * first changed touch or the mouse event) and is kept from other handlers; the
 * end removes the listeners and calls onEnd.
 */
export function trackDrag(
  kind: 'touch' | 'mouse',
  onMove: (p: Touch | MouseEvent) => void,
  onEnd: (e: Event) => void,
): void {
  const records: ListenerRecord[] = [];
  const move = (e: Event): void => {
    e.preventDefault();
    e.stopPropagation();
    if (kind === 'touch') {
      const t = (e as TouchEvent).changedTouches[0];
      if (t) onMove(t);
    } else onMove(e as MouseEvent);
  };
  const end = (e: Event): void => {
    e.preventDefault();
    for (const r of records) detachListener(r);
    onEnd(e);
  };
  if (kind === 'touch') {
    records.push(listen(document, 'touchmove', move, true));
    records.push(listen(document, 'touchend', end, true));
    records.push(listen(document, 'touchcancel', end, true));
  } else {
    records.push(listen(document, 'mousemove', move, true));
    records.push(listen(document, 'mouseup', end, true));
  }
}

/** Keeps the CSS variable "--vh100" at the window's inner height in pixels. */
export function trackViewportHeight(callback?: () => void): ListenerRecord {
  const update = (): void => {
    document.documentElement.style.setProperty('--vh100', `${window.innerHeight}px`);
    callback?.();
  };
  update();
  return listen(window, 'resize', update);
}

/** A canvas that fills its (positioned) container, without touch gestures or text selection. */
export function makeFillingCanvas(): HTMLCanvasElement {
  const c = buildElement('canvas');
  const s = c.style;
  s.position = 'absolute';
  s.left = '0';
  s.top = '0';
  s.width = '100%';
  s.height = '100%';
  s.touchAction = 'none';
  s.userSelect = 'none';
  s.setProperty('-webkit-user-select', 'none');
  s.setProperty('-webkit-touch-callout', 'none');
  return c;
}

const BUTTON_MASK = [1, 4, 2, 8, 16];

/** The buttons mask bit of a pointer button number (0 main, 1 middle, 2 secondary, 3, 4). */
export function buttonMaskOf(button: number): number {
  return BUTTON_MASK[button] ?? 0;
}

export function isNotMouse(e: { pointerType?: string }): boolean {
  return e.pointerType !== 'mouse';
}

/** Calls the handlers in order until one reports that it handled the event. */
export function callUntilHandled<E>(
  handlers: readonly ((e: E) => boolean | void)[],
  e: E,
): boolean {
  for (const h of handlers) if (h(e) === true) return true;
  return false;
}

export function setUnion<T>(a: ReadonlySet<T>, b: ReadonlySet<T>): Set<T> {
  const out = new Set(a);
  for (const x of b) out.add(x);
  return out;
}

/** Loads a module script once; a failure rejects with the script's name. */
const scriptLoads = new Map<string, Promise<void>>();
export function loadModuleScript(src: string): Promise<void> {
  let p = scriptLoads.get(src);
  if (p) return p;
  p = new Promise<void>((resolve, reject) => {
    const s = buildElement('script', { type: 'module', src });
    s.onload = () => resolve();
    s.onerror = () => {
      scriptLoads.delete(src);
      s.remove();
      reject(new Error('Failed to load script: ' + src));
    };
    document.head.appendChild(s);
  });
  scriptLoads.set(src, p);
  return p;
}

/** The input-overlay script used by recorded tutorials. */
export function loadInputOverlay(): Promise<void> {
  return loadModuleScript('input-overlay.js');
}
