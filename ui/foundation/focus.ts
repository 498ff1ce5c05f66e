// Focus layers: one per open modal, so that keyboard focus, Escape and edit
// commands belong to the topmost modal and focus returns where it was when
// the modal closes. The generic modal element is built on top of them.

import {
  type ListenerRecord,
  type ListenerTarget,
  detachListener,
  listen,
  resolveElement,
} from './dom';

export type ModalResult = 'OK' | 'YES' | 'NO' | 'CLOSE';
const RESULTS: readonly string[] = ['OK', 'YES', 'NO', 'CLOSE'];

interface RemovedTabStop {
  element: Element;
  tabindex: string | null;
}

export class FocusLayer {
  readonly blocksLowerLayers: boolean;
  readonly listeners: ListenerRecord[] = [];
  modal: HTMLElement | undefined;
  resolve: ((result: ModalResult) => void) | undefined;
  onClose: ((result: ModalResult) => void) | undefined;
  readonly removedTabStops: RemovedTabStop[] = [];
  savedSelection: Range | undefined;
  lastFocused: Element | undefined;
  /** The backdrop listener, removed first when the modal closes. */
  backdrop: ListenerRecord | undefined;

  constructor(blocksLowerLayers: boolean) {
    this.blocksLowerLayers = blocksLowerLayers;
  }
}

export function markTransient(el: Element): void {
  el.setAttribute('data-transient', '');
}

/** Whether the node lies inside an element marked "data-transient" (popups, tooltips). */
export function isTransient(node: Node | null | undefined): boolean {
  const el = node instanceof Element ? node : node?.parentElement;
  return !!el?.closest('[data-transient]');
}

export class FocusLayerStack {
  readonly layers: FocusLayer[] = [new FocusLayer(true)];
  pressInTransient = false;
  /** Anchor element -> owning element: a popup counts as part of what opened it. */
  readonly anchors = new WeakMap<Element, Element>();
  readonly doc: Document;

  constructor(doc: Document = document) {
    this.doc = doc;
    // The stack may be made after something already has focus: that element is where focus returns.
    const active = doc.activeElement;
    if (active && active !== doc.body && !isTransient(active)) this.layers[0]!.lastFocused = active;
    const capture = true;
    listen(
      doc,
      'pointerdown',
      (e) => {
        this.pressInTransient = isTransient(e.target as Node | null);
      },
      capture,
    );
    const clear = (): void => {
      this.pressInTransient = false;
    };
    listen(doc, 'pointerup', clear, capture);
    listen(doc, 'pointercancel', clear, capture);
    listen<FocusEvent>(
      doc,
      'focusin',
      (e) => {
        const el = e.target;
        if (!(el instanceof Element) || isTransient(el)) return;
        const layer = this.layerOf(el);
        if (el !== layer.lastFocused) layer.savedSelection = undefined;
        layer.lastFocused = el;
      },
      capture,
    );
    listen<FocusEvent>(
      doc,
      'focusout',
      (e) => {
        const el = e.target;
        if (!(el instanceof Element) || isTransient(el)) return;
        const layer = this.layerOf(el);
        if (el instanceof HTMLElement && el.isContentEditable) {
          const sel = doc.getSelection();
          if (sel && sel.rangeCount > 0) {
            const range = sel.getRangeAt(0);
            if (el.contains(range.startContainer)) layer.savedSelection = range.cloneRange();
          }
        }
        if (!e.relatedTarget && !this.pressInTransient) {
          if (layer.lastFocused) layer.savedSelection = undefined;
          layer.lastFocused = undefined;
        }
      },
      capture,
    );
  }

  /** Makes `anchor` count as part of `owner` when looking up layers. */
  setAnchor(anchor: Element, owner: Element): void {
    this.anchors.set(anchor, owner);
  }

  mapAnchor(el: Element): Element {
    return this.anchors.get(el) ?? el;
  }

  /** The layer an element belongs to: the topmost modal containing it, else the base layer. */
  layerOf(el: Element): FocusLayer {
    const target = this.mapAnchor(el);
    for (let i = this.layers.length - 1; i > 0; i--) {
      const m = this.layers[i]!.modal;
      if (m && m.contains(target)) return this.layers[i]!;
    }
    return this.layers[0]!;
  }

  /** Removes a layer: the top one is popped (focus moves back), a lower one just goes. */
  removeLayer(layer: FocusLayer): void {
    const i = this.layers.indexOf(layer);
    if (i <= 0) return;
    if (i === this.layers.length - 1) {
      popFocusLayer(this);
      return;
    }
    this.layers.splice(i, 1);
    for (const r of layer.listeners) detachListener(r);
    layer.listeners.length = 0;
  }

  listenInTopLayer<E extends Event = Event>(
    event: string,
    handler: (e: E) => void,
  ): ListenerRecord {
    return listenInLayer(this, window, event, handler);
  }
}

let windowStack: FocusLayerStack | undefined;

/** The focus-layer stack of this window, created on first use. */
export function focusLayers(): FocusLayerStack {
  if (!windowStack) windowStack = new FocusLayerStack(document);
  return windowStack;
}

export function pushFocusLayer(
  blocksLowerLayers = true,
  stack: FocusLayerStack = focusLayers(),
): FocusLayer {
  const layer = new FocusLayer(blocksLowerLayers);
  stack.layers.push(layer);
  return layer;
}

export function topFocusLayer(stack: FocusLayerStack = focusLayers()): FocusLayer {
  return stack.layers[stack.layers.length - 1]!;
}

export function topModalLayer(stack: FocusLayerStack = focusLayers()): FocusLayer | undefined {
  for (let i = stack.layers.length - 1; i > 0; i--)
    if (stack.layers[i]!.modal) return stack.layers[i];
  return undefined;
}

export function layerOfModal(stack: FocusLayerStack, modal: Element): FocusLayer | undefined {
  return stack.layers.find((l) => l.modal === modal);
}

export function popFocusLayer(stack: FocusLayerStack = focusLayers()): void {
  if (stack.layers.length <= 1) {
    console.warn("don't pop last layer");
    return;
  }
  const layer = stack.layers.pop()!;
  for (const r of layer.listeners) detachListener(r);
  layer.listeners.length = 0;
  restoreFocus(stack, layer.modal);
}

/**
 * When focus is lost, or still inside the element that is closing, focuses
 * the top layer's last focused element again (and its saved text selection).
 */
export function restoreFocus(stack: FocusLayerStack, closing: Element | undefined): void {
  const doc = stack.doc;
  const active = doc.activeElement;
  const lost =
    !active ||
    active === doc.body ||
    !active.isConnected ||
    isTransient(active) ||
    (closing !== undefined && closing.contains(stack.mapAnchor(active)));
  if (!lost) return;
  const layer = topFocusLayer(stack);
  const el = layer.lastFocused;
  if (!(el instanceof HTMLElement || el instanceof SVGElement) || !el.isConnected) return;
  const saved = layer.savedSelection;
  el.focus({ preventScroll: true });
  if (el instanceof HTMLElement && el.isContentEditable && saved) {
    const sel = doc.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(saved);
    layer.savedSelection = saved;
  }
}

/** A listener that runs only while the layer on top at registration is still on top. */
export function listenInLayer<E extends Event = Event>(
  stack: FocusLayerStack,
  target: ListenerTarget,
  event: string,
  handler: (e: E) => void,
): ListenerRecord {
  const layer = topFocusLayer(stack);
  const r = listen<E>(target, event, (e) => {
    if (topFocusLayer(stack) === layer) handler(e);
  });
  layer.listeners.push(r);
  return r;
}

// Modals ---------------------------------------------------------------------

const FOCUSABLE =
  'a[href], area[href], button, input, select, textarea, iframe, frame, [tabindex], [contenteditable=""], [contenteditable="true"]';

/** Elements whose tab stop an open modal has taken. */
const takenTabStops = new WeakSet<Element>();

export interface OpenModalOptions {
  /** A click on the backdrop (the modal element itself) closes; default true. */
  backdropCloses?: boolean;
  onClose?: (result: ModalResult) => void;
  onShown?: () => void;
  /** Asked before closing; false keeps the modal open. */
  beforeClose?: (result: ModalResult) => boolean | Promise<boolean>;
  stack?: FocusLayerStack;
}

/** Shows a modal element and resolves with its result once it closes. */
export function openModal(
  elementOrId: string | HTMLElement,
  options: OpenModalOptions = {},
): Promise<ModalResult> {
  const el = resolveElement<HTMLElement>(elementOrId);
  if (!el) return Promise.reject(new Error('No modal element: ' + String(elementOrId)));
  const stack = options.stack ?? focusLayers();
  const doc = stack.doc;
  return new Promise<ModalResult>((resolve) => {
    const layer = pushFocusLayer(true, stack);
    layer.modal = el;
    layer.resolve = resolve;
    layer.onClose = options.onClose;

    for (const f of Array.from(doc.querySelectorAll(FOCUSABLE))) {
      if (el.contains(f) || takenTabStops.has(f) || f.getAttribute('tabindex') === '-1') continue;
      layer.removedTabStops.push({ element: f, tabindex: f.getAttribute('tabindex') });
      takenTabStops.add(f);
      f.setAttribute('tabindex', '-1');
    }

    let closing = false;
    const requestClose = (result: ModalResult): void => {
      if (closing || !layerOfModal(stack, el)) return;
      closing = true;
      const ask = options.beforeClose ? options.beforeClose(result) : true;
      const finish = (ok: boolean): void => {
        closing = false;
        if (ok) closeModal(el, result, stack);
      };
      if (ask instanceof Promise) ask.then(finish, () => finish(false));
      else finish(ask);
    };

    listenInLayer<KeyboardEvent>(stack, doc.defaultView ?? window, 'keydown', (e) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      requestClose('CLOSE');
    });
    if (options.backdropCloses !== false) {
      layer.backdrop = listenInLayer(stack, el, 'click', (e) => {
        if (e.target === el) requestClose('CLOSE');
      });
    }
    for (const button of Array.from(el.querySelectorAll('.ixo-close-button'))) {
      listenInLayer(stack, button, 'click', () => {
        const r = button.getAttribute('data-result') ?? '';
        requestClose(RESULTS.includes(r) ? (r as ModalResult) : 'CLOSE');
      });
    }

    el.style.display = 'flex';
    doc.body.classList.add('modal-open');
    if (!el.contains(doc.activeElement)) {
      if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
      el.focus();
    }
    options.onShown?.();
  });
}

/** Closes an open modal with a result; nothing happens for an element that is not open. */
export function closeModal(
  el: HTMLElement,
  result: ModalResult = 'CLOSE',
  stack: FocusLayerStack = focusLayers(),
): void {
  const layer = layerOfModal(stack, el);
  if (!layer) return;
  if (layer.backdrop) {
    detachListener(layer.backdrop);
    layer.backdrop = undefined;
  }
  layer.resolve?.(result);
  for (const { element, tabindex } of layer.removedTabStops) {
    takenTabStops.delete(element);
    if (tabindex === null) element.removeAttribute('tabindex');
    else element.setAttribute('tabindex', tabindex);
  }
  layer.removedTabStops.length = 0;
  stack.removeLayer(layer);
  el.style.display = 'none';
  if (!topModalLayer(stack)) stack.doc.body.classList.remove('modal-open');
  layer.onClose?.(result);
}

/** Closes the topmost modal, if any. */
export function closeTopModal(
  result: ModalResult = 'CLOSE',
  stack: FocusLayerStack = focusLayers(),
): void {
  const layer = topModalLayer(stack);
  if (layer?.modal) closeModal(layer.modal, result, stack);
}
