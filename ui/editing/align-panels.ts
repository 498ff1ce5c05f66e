// The align and arrange panels of the left tool column: nine buttons that
// align the selected elements to the union of their bounds on one axis, and
// four that change their drawing order (disabled while nothing is selected).

import type { PlacedElement } from '../document/element';
import type { ArrangeMode } from '../document/model';
import type { AlignMode } from '../editor/commands';
import { currentTranslationService } from '../foundation/i18n';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');

/** What the panels ask of the plan editor. */
export interface AlignTarget {
  selectedElements(): PlacedElement[];
  readonly selectionListeners: ((selection: readonly PlacedElement[]) => void)[];
  readonly commands: {
    alignElements(elements: readonly PlacedElement[], x: AlignMode, y: AlignMode, z: AlignMode): void;
    arrangeElements(mode: ArrangeMode): void;
  };
}

interface PanelButton {
  key: string;
  /** The tooltip in the language in force. */
  hint: () => string;
  symbol: string;
  run: () => void;
}

/**
 * A panel of symbol buttons under a heading. Its heading and tooltips follow a change of
 * language; the answer's `stop` ends that.
 */
function panel(container: HTMLElement, className: string, title: () => string, rows: PanelButton[][]): { root: HTMLElement; buttons: HTMLButtonElement[]; stop: () => void } {
  const doc = container.ownerDocument;
  const root = doc.createElement('section');
  root.className = 'editing-mode-panel ' + className;
  const heading = doc.createElement('h3');
  root.appendChild(heading);
  const buttons: HTMLButtonElement[] = [];
  const hints: (() => string)[] = [];
  for (const row of rows) {
    const r = doc.createElement('div');
    r.className = 'editing-row';
    for (const b of row) {
      const el = doc.createElement('button');
      el.type = 'button';
      el.dataset.key = b.key;
      el.textContent = b.symbol;
      el.addEventListener('click', b.run);
      r.appendChild(el);
      buttons.push(el);
      hints.push(b.hint);
    }
    root.appendChild(r);
  }
  const texts = (): void => {
    const t = title();
    root.setAttribute('aria-label', t);
    heading.textContent = t;
    buttons.forEach((el, i) => {
      const hint = hints[i]!();
      el.title = hint;
      el.setAttribute('aria-label', hint);
    });
  };
  texts();
  const service = currentTranslationService();
  service.addLanguageListener(texts);
  container.appendChild(root);
  return { root, buttons, stop: () => service.removeLanguageListener(texts) };
}

/** The align panel; answers its element. */
export function alignPanel(container: HTMLElement, editor: AlignTarget): HTMLElement {
  const align = (x: AlignMode, y: AlignMode, z: AlignMode) => () => editor.commands.alignElements(editor.selectedElements(), x, y, z);
  return panel(container, 'align-panel', () => tr('alignment-ui/align-title', 'Align'), [
    [
      { key: 'left', hint: () => tr('alignment-ui/align-left', 'Align left edges'), symbol: '\u21e4', run: align(1, 0, 0) },
      { key: 'mid', hint: () => tr('alignment-ui/align-mid', 'Center horizontally'), symbol: '\u2194', run: align(2, 0, 0) },
      { key: 'right', hint: () => tr('alignment-ui/align-right', 'Align right edges'), symbol: '\u21e5', run: align(3, 0, 0) },
    ],
    [
      { key: 'top', hint: () => tr('alignment-ui/align-top', 'Align top edges'), symbol: '\u2912', run: align(0, 3, 0) },
      { key: 'center', hint: () => tr('alignment-ui/align-center', 'Center vertically'), symbol: '\u2195', run: align(0, 2, 0) },
      { key: 'bottom', hint: () => tr('alignment-ui/align-bottom', 'Align bottom edges'), symbol: '\u2913', run: align(0, 1, 0) },
    ],
    [
      { key: 'top3d', hint: () => tr('alignment-ui/align-top3d', 'Align top in 3D'), symbol: '\u2191', run: align(0, 0, 3) },
      { key: 'center3d', hint: () => tr('alignment-ui/align-center3d', 'Center in 3D'), symbol: '\u2261', run: align(0, 0, 2) },
      { key: 'bottom3d', hint: () => tr('alignment-ui/align-bottom3d', 'Align bottom in 3D'), symbol: '\u2193', run: align(0, 0, 1) },
    ],
  ]).root;
}

/** The arrange panel; its buttons follow the selection. Answers its element and a function that stops following. */
export function arrangePanel(container: HTMLElement, editor: AlignTarget): { element: HTMLElement; stop: () => void } {
  const arrange = (mode: ArrangeMode) => () => editor.commands.arrangeElements(mode);
  const { root, buttons, stop: stopTexts } = panel(container, 'arrange-panel', () => tr('arrange-ui/arrange-panel', 'Arrange'), [
    [
      { key: 'raise-to-top', hint: () => tr('arrange-ui/raise-to-top', 'Raise to top'), symbol: '\u21c8', run: arrange(0) },
      { key: 'raise', hint: () => tr('arrange-ui/raise', 'Raise'), symbol: '\u2191', run: arrange(1) },
      { key: 'lower', hint: () => tr('arrange-ui/lower', 'Lower'), symbol: '\u2193', run: arrange(2) },
      { key: 'lower-to-bottom', hint: () => tr('arrange-ui/lower-to-bottom', 'Lower to bottom'), symbol: '\u21ca', run: arrange(3) },
    ],
  ]);
  const follow = (selection: readonly PlacedElement[]) => {
    for (const b of buttons) b.disabled = selection.length === 0;
  };
  follow(editor.selectedElements());
  editor.selectionListeners.push(follow);
  return {
    element: root,
    stop: () => {
      const i = editor.selectionListeners.indexOf(follow);
      if (i >= 0) editor.selectionListeners.splice(i, 1);
      stopTexts();
      root.remove();
    },
  };
}
