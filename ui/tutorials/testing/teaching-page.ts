// A page for the teaching bubbles: controls with teach ids at chosen places, a bare settings
// registry whose saves are counted, a record of what reached the page beneath the bubbles, and
// the runner's functions (the exports are `window.__test`).

import { SettingsRegistry } from '../../foundation/settings';
import { IconButton, setMultiOptionButtonHook, withFunctionSelector } from '../../toolkit/buttons';
import { openDialog, type OpenDialog } from '../../toolkit/dialogs';
import { builtinIcon } from '../../toolkit/icons';
import { functionSelectorTeaching } from '../function-selector';
import { installTeachingServices } from '../teaching-settings';
import { showTeaching, type TeachingRequest } from '../teaching';

export {
  closeTeaching,
  isTeachingActive,
  nextTeachingStep,
  previousTeachingStep,
  showTeaching,
} from '../teaching';
export { markTeachingSeen, teachingSeen, teachingsDisabled } from '../teaching-settings';

let settings = new SettingsRegistry();
let saves = 0;
const reached: string[] = [];
let dialog: OpenDialog | null = null;

export interface PlacedControl {
  id: string;
  left: number;
  top: number;
  width?: number;
  height?: number;
  hidden?: boolean;
  /** An input field instead of a button. */
  input?: boolean;
}

/** A fresh page: the controls at their places, empty settings, nothing recorded. */
export function setUp(controls: readonly PlacedControl[]): void {
  dialog?.close();
  dialog = null;
  document.body.replaceChildren();
  settings = new SettingsRegistry();
  saves = 0;
  reached.length = 0;
  installTeachingServices({ settings, save: () => saves++ });
  for (const c of controls) addControl(c);
}

/** A control at its place (a fixed button, or a text field) that records the presses reaching it. */
export function addControl(c: PlacedControl): void {
  const el = document.createElement(c.input ? 'input' : 'button');
  el.setAttribute('data-teach-id', c.id);
  if (!c.input) el.textContent = c.id;
  el.style.cssText = `position:fixed;box-sizing:border-box;margin:0;padding:0;min-width:0;left:${c.left}px;top:${c.top}px;width:${c.width ?? 60}px;height:${c.height ?? 24}px`;
  if (c.hidden) el.style.display = 'none';
  for (const name of ['mousedown', 'click']) el.addEventListener(name, () => reached.push(name + ':' + c.id));
  document.body.appendChild(el);
}

/** Keys that reach the page's own handlers (bubbling to the document), as their names. */
document.addEventListener('keydown', (e) => reached.push('key:' + e.key));

export function reachedPage(): string[] {
  return [...reached];
}

export function savedCount(): number {
  return saves;
}

export function seenList(): unknown {
  return settings.values.get('seenTeachings') ?? [];
}

/** A teaching of the page's controls, in the "demo" namespace. */
export function teach(ids: readonly string[], more: Partial<TeachingRequest> = {}): boolean {
  return showTeaching({
    namespace: 'demo',
    steps: ids.map((id) => ({ id, text: 'About ' + id })),
    ...more,
  });
}

/** What the bubble shows and where it is, or none. */
export function bubbleState(): {
  text: string;
  counter: string;
  arrow: string | null;
  rect: { left: number; top: number; right: number; bottom: number };
  skipAll: boolean;
} | null {
  const b = document.querySelector<HTMLElement>('.teaching-bubble');
  if (!b) return null;
  const r = b.getBoundingClientRect();
  const arrow = [...b.classList].find((c) => c.startsWith('arrow-')) ?? null;
  return {
    text: b.querySelector('.teaching-content')?.textContent ?? '',
    counter: b.querySelector('.teaching-counter')?.textContent ?? '',
    arrow,
    rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    skipAll: !!b.querySelector('.teaching-skip-all-container'),
  };
}

/** The highlight frame's rectangle, or none. */
export function highlightRect(): { left: number; top: number; width: number; height: number } | null {
  const h = document.querySelector<HTMLElement>('.teaching-highlight');
  if (!h || h.style.display === 'none') return null;
  const r = h.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** Opens a dialog holding a control with the teach id "inside"; the dialog's content element is `window.__dialogRoot`. */
export function openDialogWithControl(): void {
  const root = document.createElement('div');
  const b = document.createElement('button');
  b.textContent = 'inside';
  b.setAttribute('data-teach-id', 'inside');
  root.appendChild(b);
  (window as unknown as { __dialogRoot: HTMLElement }).__dialogRoot = root;
  dialog = openDialog('Dialog', root, ['CLOSE']);
}

export function teachInDialog(): boolean {
  const root = (window as unknown as { __dialogRoot: HTMLElement }).__dialogRoot;
  return showTeaching({ namespace: 'demo', steps: [{ id: 'inside', text: 'In the dialog' }], root });
}

/** A button with more functions (the toolkit's multi-option kind) at a place, its hook the application's. */
export function addMultiOptionButton(left: number, top: number): void {
  setMultiOptionButtonHook(functionSelectorTeaching);
  const button = new IconButton(builtinIcon('plus'), 'Add');
  button.onClick(() => reached.push('run:multi'));
  withFunctionSelector(button, () => reached.push('open:multi'));
  const el = button.getElement();
  el.classList.add('multi');
  el.style.cssText = `position:fixed;left:${left}px;top:${top}px`;
  document.body.appendChild(el);
}

