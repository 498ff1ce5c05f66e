// The tutorial runner: a short sequence of speech bubbles, each pointing at a control of the
// interface (found by its "data-teach-id") and explaining it, with previous, next and close,
// a link into the manual where a step names a page, and on the first step the offer to skip
// all tutorials. One runner per window.

import { buildElement, detachListener, listen, type ListenerRecord } from '../foundation/dom';
import { focusLayers, markTransient, restoreFocus, topModalLayer } from '../foundation/focus';
import { Translator } from '../foundation/i18n';
import { hasManualOpener, openManualPage } from '../manual/manual-link';
import { Checkbox, IconButton } from '../toolkit/buttons';
import { builtinIcon } from '../toolkit/icons';
import { addClass } from '../toolkit/widget';
import { highlightRect, placeBubble, rectContains, type Rect } from './placement';
import {
  markTeachingSeen,
  setTeachingsDisabled,
  teachingsDisabled,
  teachingWanted,
} from './teaching-settings';

export interface TeachingStep {
  /** The teach id of the anchor, and the key of the text. */
  id: string;
  /** The English text. */
  text: string;
  /** A page of the manual that says more. */
  manualPage?: string;
}

export interface TeachingRequest {
  /** Translation namespace and prefix of the step texts (found under prefix + "/teach"). */
  namespace: string;
  prefix?: string;
  steps: readonly TeachingStep[];
  /** Shown once: the id goes into the seen list when the teaching starts. */
  teachingId?: string;
  /** Where the anchors are looked for; the page body when not given. */
  root?: HTMLElement;
  /** Shown even when seen already or tutorials are off. */
  force?: boolean;
}

const tr = new Translator('app', 'teaching');

/** How long after a bubble moved the presses left over from a fast double click are kept back. */
export const DOUBLE_CLICK_GUARD_MS = 700;
const GUARDED_EVENTS = ['pointerdown', 'mousedown', 'mouseup', 'click', 'dblclick'];

interface ShownStep {
  step: TeachingStep;
  text: string;
}

interface Runner {
  request: TeachingRequest;
  root: HTMLElement;
  steps: ShownStep[];
  index: number;
  bubble: HTMLElement | null;
  highlight: HTMLElement | null;
  listeners: ListenerRecord[];
  /** The anchor's rectangle when the bubble was last placed, to follow it when it moves. */
  lastAnchor: string;
  frame: number | null;
}

let runner: Runner | null = null;

function selectorOf(id: string): string {
  return '[data-teach-id="' + (typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(id) : id.replace(/["\\]/g, '\\$&')) + '"]';
}

/** The rendered element of a teach id inside the root (the root itself included), or none. */
function anchorOf(root: HTMLElement, id: string): HTMLElement | null {
  const selector = selectorOf(id);
  const candidates: Element[] = root.matches(selector) ? [root] : [];
  candidates.push(...Array.from(root.querySelectorAll(selector)));
  for (const el of candidates) if (el instanceof HTMLElement && el.getClientRects().length > 0) return el;
  return null;
}

function viewSize(): { width: number; height: number } {
  return { width: window.innerWidth, height: window.innerHeight };
}

function rectOf(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** Whether keys typed now go into text: a text field, a text area or an editable element. */
function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(target.type);
}

/** Whether a modal dialog stands above the layer the root belongs to. */
function blockedByModal(root: HTMLElement): boolean {
  const top = topModalLayer();
  if (!top) return false;
  return focusLayers().layerOf(root) !== top;
}

/**
 * Starts a teaching; answers whether it started. Nothing starts while tutorials are off or
 * when this teaching was shown already (unless forced), behind a modal dialog the root is not
 * part of, or when none of its anchors is on the page.
 */
export function showTeaching(request: TeachingRequest): boolean {
  if (typeof document === 'undefined') return false;
  if (!teachingWanted(request)) return false;
  const root = request.root ?? document.body;
  if (blockedByModal(root)) return false;
  closeTeaching();
  const texts = new Translator(request.namespace, request.prefix ? request.prefix + '/teach' : 'teach');
  const steps = request.steps
    .filter((s) => anchorOf(root, s.id) !== null)
    .map((step) => ({ step, text: texts.translate(step.id, step.text) }));
  if (steps.length === 0) return false;
  if (request.teachingId) markTeachingSeen(request.teachingId);
  const r: Runner = { request, root, steps, index: 0, bubble: null, highlight: null, listeners: [], lastAnchor: '', frame: null };
  runner = r;
  r.listeners.push(
    listen<KeyboardEvent>(document, 'keydown', (e) => onKey(r, e), true),
    listen(window, 'resize', () => reposition(r)),
    listen(window, 'scroll', () => reposition(r), true),
  );
  showStep(r, 0);
  followAnchor(r);
  return true;
}

/** Closes the running teaching, if any. */
export function closeTeaching(): void {
  const r = runner;
  if (!r) return;
  runner = null;
  for (const l of r.listeners) detachListener(l);
  r.listeners.length = 0;
  if (r.frame !== null) cancelAnimationFrame(r.frame);
  const hadFocus = !!r.bubble?.contains(document.activeElement);
  r.bubble?.remove();
  r.highlight?.remove();
  r.bubble = null;
  r.highlight = null;
  // The keys go back to where they were before the bubble took them.
  if (hadFocus) restoreFocus(focusLayers(), undefined);
}

/** The next step; after the last one the teaching closes. */
export function nextTeachingStep(): void {
  const r = runner;
  if (!r) return;
  if (r.index + 1 >= r.steps.length) closeTeaching();
  else showStep(r, r.index + 1);
}

export function previousTeachingStep(): void {
  const r = runner;
  if (!r || r.index === 0) return;
  showStep(r, r.index - 1);
}

export function isTeachingActive(): boolean {
  return runner !== null;
}

function onKey(r: Runner, e: KeyboardEvent): void {
  if (runner !== r || typingIn(e.target) || blockedByModal(r.root)) return;
  if (e.key === 'Escape') closeTeaching();
  else if (e.key === 'ArrowRight') nextTeachingStep();
  else if (e.key === 'ArrowLeft') previousTeachingStep();
  else return;
  e.preventDefault();
  e.stopPropagation();
}

function showStep(r: Runner, index: number): void {
  const hadFocus = !!r.bubble?.contains(document.activeElement);
  r.bubble?.remove();
  r.highlight?.remove();
  r.bubble = null;
  r.highlight = null;
  r.index = index;
  const shown = r.steps[index]!;
  const anchor = anchorOf(r.root, shown.step.id);
  anchor?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const bubble = buildBubble(r, shown, index);
  markTransient(bubble);
  document.body.appendChild(bubble);
  r.bubble = bubble;
  const highlight = buildElement('div', { class: 'teaching-highlight' });
  markTransient(highlight);
  document.body.appendChild(highlight);
  r.highlight = highlight;
  reposition(r);
  // Who went on with the keyboard stays on the new bubble's way forward.
  if (hadFocus) bubble.querySelector<HTMLElement>('.teaching-nav > :last-child')?.focus({ preventScroll: true });
}

/** Places bubble and highlight at the current step's anchor (the window's middle without one). */
function reposition(r: Runner): void {
  const bubble = r.bubble;
  if (runner !== r || !bubble) return;
  const anchor = anchorOf(r.root, r.steps[r.index]!.step.id);
  const anchorRect = anchor ? rectOf(anchor) : null;
  r.lastAnchor = JSON.stringify(anchorRect);
  const view = viewSize();
  const place = placeBubble(anchorRect, { width: bubble.offsetWidth, height: bubble.offsetHeight }, view);
  bubble.style.left = place.left + 'px';
  bubble.style.top = place.top + 'px';
  bubble.classList.remove('arrow-top', 'arrow-bottom', 'arrow-left', 'arrow-right');
  bubble.style.removeProperty('--arrow-x');
  bubble.style.removeProperty('--arrow-y');
  if (place.arrow) {
    bubble.classList.add('arrow-' + place.arrow);
    const vertical = place.arrow === 'top' || place.arrow === 'bottom';
    bubble.style.setProperty(vertical ? '--arrow-x' : '--arrow-y', place.arrowOffset + 'px');
  }
  const frame = anchorRect ? highlightRect(anchorRect, view) : null;
  const h = r.highlight;
  if (!h) return;
  h.style.display = frame ? '' : 'none';
  if (frame) {
    h.style.left = frame.left + 'px';
    h.style.top = frame.top + 'px';
    h.style.width = frame.width + 'px';
    h.style.height = frame.height + 'px';
  }
}

/**
 * Follows the anchor when it moves without the window resizing or scrolling (a dialog that is
 * dragged or sizes itself after opening): one rectangle read per frame, a new placement only
 * when it changed. While a modal dialog stands above the teaching's controls, the bubble
 * waits out of sight (and leaves the keys to the dialog).
 */
function followAnchor(r: Runner): void {
  if (typeof requestAnimationFrame !== 'function') return;
  const tick = (): void => {
    if (runner !== r) return;
    const hidden = blockedByModal(r.root) ? 'hidden' : '';
    if (r.bubble && r.bubble.style.visibility !== hidden) r.bubble.style.visibility = hidden;
    if (r.highlight && r.highlight.style.visibility !== hidden) r.highlight.style.visibility = hidden;
    const anchor = anchorOf(r.root, r.steps[r.index]!.step.id);
    if (JSON.stringify(anchor ? rectOf(anchor) : null) !== r.lastAnchor) reposition(r);
    r.frame = requestAnimationFrame(tick);
  };
  r.frame = requestAnimationFrame(tick);
}

/**
 * A press that lands where the navigation row was, now that the bubble went elsewhere (the
 * second click of a fast double click), is kept from the control beneath for a moment.
 */
function guardOldNavigation(oldNav: Rect): void {
  const records: ListenerRecord[] = [];
  const until = performance.now() + DOUBLE_CLICK_GUARD_MS;
  const swallow = (e: Event): void => {
    if (performance.now() > until || !(e instanceof MouseEvent)) return;
    if (!rectContains(oldNav, e.clientX, e.clientY)) return;
    const bubble = runner?.bubble;
    if (bubble && e.target instanceof Node && bubble.contains(e.target)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  for (const name of GUARDED_EVENTS) records.push(listen(window, name, swallow, true));
  setTimeout(() => {
    for (const rec of records) detachListener(rec);
  }, DOUBLE_CLICK_GUARD_MS);
}

/** Runs a navigation action from the bubble's row, guarding the row's old place afterwards. */
function navigate(r: Runner, action: () => void): void {
  if (runner !== r) return;
  const nav = r.bubble?.querySelector('.teaching-nav');
  const oldNav = nav ? rectOf(nav) : null;
  action();
  if (oldNav) guardOldNavigation(oldNav);
}

/** A navigation button: the second click of a double click does not count again. */
function navButton(icon: Parameters<typeof builtinIcon>[0], hint: string, action: () => void): IconButton {
  const b = addClass(new IconButton(builtinIcon(icon), hint), 'teaching-nav-btn');
  b.size = 'small';
  b.onClick(action);
  b.getElement().addEventListener(
    'click',
    (e) => {
      if (e.detail > 1) e.stopImmediatePropagation();
    },
    true,
  );
  return b;
}

function buildBubble(r: Runner, shown: ShownStep, index: number): HTMLElement {
  const count = r.steps.length;
  const last = index === count - 1;
  const bubble = buildElement('div', { class: 'teaching-bubble', role: 'dialog', 'aria-live': 'polite' });

  const header = buildElement('div', { class: 'teaching-header' });
  const close = addClass(new IconButton(builtinIcon('close'), tr.translate('close', 'Close tutorial')), 'teaching-close');
  close.size = 'smaller';
  close.onClick(() => closeTeaching());
  header.appendChild(close.getElement());
  bubble.appendChild(header);

  const content = buildElement('div', { class: 'teaching-content' });
  content.textContent = shown.text;
  bubble.appendChild(content);

  const page = shown.step.manualPage;
  if (page && hasManualOpener()) {
    const link = buildElement('div', { class: 'teaching-manual-link clickable', role: 'link', tabindex: '0' });
    link.textContent = tr.translate('manual-link', 'More in the manual');
    const open = (): void =>
      void openManualPage(page).catch((e: unknown) => console.warn('The manual could not be opened:', e));
    link.addEventListener('click', open);
    link.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      open();
    });
    bubble.appendChild(link);
  }

  if (index === 0) {
    const skip = buildElement('div', { class: 'teaching-skip-all-container' });
    const box = new Checkbox(tr.translate('skip-all', 'Skip all tutorials'));
    box.setChecked(teachingsDisabled());
    box.onChange((on) => setTeachingsDisabled(on));
    skip.appendChild(box.getElement());
    bubble.appendChild(skip);
  }

  const nav = buildElement('div', { class: 'teaching-nav left-content-right center' });
  const previous = navButton('arrowLeft', tr.translate('previous', 'Previous'), () => navigate(r, previousTeachingStep));
  if (index === 0) previous.setDisabled(true);
  const counter = buildElement('span', { class: 'teaching-counter content' });
  counter.textContent = index + 1 + ' / ' + count;
  const next = last
    ? navButton('tick', tr.translate('done', 'Done'), () => navigate(r, nextTeachingStep))
    : navButton('arrowRight', tr.translate('next', 'Next'), () => navigate(r, nextTeachingStep));
  nav.append(previous.getElement(), counter, next.getElement());
  bubble.appendChild(nav);
  return bubble;
}
