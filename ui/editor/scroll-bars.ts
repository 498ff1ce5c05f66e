// The scroll bars of the plan view: the horizontal one under the canvas
// with the button that hides both, the vertical one at its right. Their
// range covers the plan and the view together; the vertical bar counts y
// downwards (the top of the plan at the top).

import { buildElement } from '../foundation/dom';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { ViewRect } from './grid';
import { ScrollBar } from './widgets';

export interface ScrollRange {
  minimum: number;
  maximum: number;
  from: number;
  to: number;
}

/** The ranges of both bars for the plan's extent (the view's own when the plan is empty) and the view. */
export function scrollRanges(plan: ViewRect | null, view: ViewRect): { horizontal: ScrollRange; vertical: ScrollRange } {
  const p = plan ?? view;
  return {
    horizontal: { minimum: Math.min(p.left, view.left), maximum: Math.max(p.right, view.right), from: view.left, to: view.right },
    // negated as 0 - y, so that a y of 0 stays 0 and never becomes -0
    vertical: { minimum: Math.min(0 - p.top, 0 - view.top), maximum: Math.max(0 - p.bottom, 0 - view.bottom), from: 0 - view.top, to: 0 - view.bottom },
  };
}

const tr = lazyTranslationFunction('app', '');

export class PlanScrollBars {
  readonly horizontal = new ScrollBar('horizontal');
  readonly vertical = new ScrollBar('vertical');
  readonly hideButton: HTMLElement;
  /** The row under the canvas: the horizontal bar and the hide button. */
  readonly bottomRow: HTMLElement;
  private shown: boolean | null = null;
  private key = '';
  view: ViewRect | null = null;

  constructor(
    /** A new view centre (plan x or y) from one of the bars. */
    onScroll: (axis: 'x' | 'y', centre: number) => void,
    onHide: () => void,
  ) {
    this.horizontal.onScroll((c) => onScroll('x', c));
    this.vertical.onScroll((c) => onScroll('y', 0 - c));
    this.hideButton = buildElement('div', { class: 'plan-scrollbars-hide hover-highlight' });
    this.hideButton.textContent = '×';
    this.hideButton.title = tr('plan-scrollbars/hide', 'Hide the scrollbars. Settings, under “Appearance & Workspace”, brings them back.');
    this.hideButton.dataset.translationKey = 'plan-scrollbars/hide';
    // The key's text is the tooltip: translating the page must leave the "×" in place.
    this.hideButton.dataset.translationSkipText = 'true';
    this.hideButton.style.cssText = 'width:14px;min-width:14px;text-align:center;cursor:pointer;line-height:14px;font-size:12px';
    this.hideButton.addEventListener('click', () => onHide());
    this.bottomRow = buildElement('div', { class: 'bottom left-content-right plan-scrollbars' });
    this.bottomRow.style.cssText = 'display:flex;height:14px;flex:0 0 auto';
    const h = this.horizontal.getElement();
    h.style.flex = '1 1 auto';
    h.style.position = 'relative';
    const v = this.vertical.getElement();
    v.style.width = '14px';
    v.style.flex = '0 0 auto';
    v.style.position = 'relative';
    this.bottomRow.append(h, this.hideButton);
  }

  /** Shows or hides both bars; answers whether that changed. */
  setVisible(flag: boolean): boolean {
    if (flag === this.shown) return false;
    this.shown = flag;
    this.bottomRow.style.display = flag ? 'flex' : 'none';
    this.vertical.getElement().style.display = flag ? 'block' : 'none';
    this.key = '';
    return true;
  }

  get visible(): boolean {
    return this.shown === true;
  }

  update(plan: ViewRect | null, view: ViewRect): void {
    this.view = view;
    if (!this.shown) return;
    const r = scrollRanges(plan, view);
    const key = JSON.stringify(r);
    if (key === this.key) return;
    this.key = key;
    this.horizontal.setRange(r.horizontal.minimum, r.horizontal.maximum).setVisible(r.horizontal.from, r.horizontal.to);
    this.vertical.setRange(r.vertical.minimum, r.vertical.maximum).setVisible(r.vertical.from, r.vertical.to);
  }
}
