// The editor's side of the guidelines the rulers drag: a new guideline
// becomes a red `Guideline` element of the plan (its offset on the grid
// while grid snapping is on), a dragged one moves for display only until the
// release records its offset and colour in one change group, and its popup
// edits the offset and colour or deletes it.

import { Color } from '../geometry/color';
import { formatNumber } from '../geometry/scalar';
import type { Element } from '../document/element';
import { inChangeGroup, renumberElements, type Model } from '../document/model';
import { newGuideline } from '../document/guideline';
import { ColorButton } from '../toolkit/color-selector';
import { mmUnit } from '../foundation/units';
import { lengthInput, setStorageUnit } from '../toolkit/number-input';
import { showPopupAt, type ShownPopup } from '../toolkit/popup';
import { lazyTranslationFunction } from '../toolkit/widget';
import { roundToGrid } from './grid';
import type { RulerCallbacks, RulerPoint } from './rulers';

export type GuidelineElement = Element & { offset: number; horizontal: boolean; color: Color };

/** What the guideline side asks of the editor. */
export interface GuidelineHost {
  readonly model: Model;
  readonly grid: { x: number; y: number };
  /** Whether grid snapping is on ("snapGrid"). */
  snapsToGrid(): boolean;
  /** The guidelines were moved or a provisional one changed: draw them again. */
  guidelinesChanged(): void;
  /** Pans the plan view by CSS pixels. */
  pan(delta: RulerPoint): void;
  setCursor(name: string): void;
}

const tr = lazyTranslationFunction('app', '');

export class GuidelineEditor {
  /** The guideline being pulled out of a ruler, not yet in the plan. */
  provisional: { horizontal: boolean; offset: number; color: Color } | null = null;
  popup: ShownPopup | null = null;

  constructor(readonly host: GuidelineHost) {}

  private rounded(horizontal: boolean, coordinate: number): number {
    if (!this.host.snapsToGrid()) return coordinate;
    // A horizontal line lies at a y, a vertical one at an x.
    return roundToGrid(coordinate, horizontal ? this.host.grid.y : this.host.grid.x);
  }

  beginGuideline(horizontal: boolean): void {
    this.provisional = { horizontal, offset: NaN, color: new Color(1, 0, 0, 1) };
  }
  moveNewGuideline(coordinate: number): void {
    if (!this.provisional) return;
    this.provisional.offset = this.rounded(this.provisional.horizontal, coordinate);
    this.host.guidelinesChanged();
  }
  dropNewGuideline(): void {
    this.provisional = null;
    this.host.guidelinesChanged();
  }

  createGuidelineAt(horizontal: boolean, coordinate: number): GuidelineElement | null {
    const g = newGuideline(horizontal, this.rounded(horizontal, coordinate));
    g.color = new Color(1, 0, 0, 1);
    const model = this.host.model;
    renumberElements(model, [g]);
    model.addElements([g]);
    return (model.findElement(g.id) as GuidelineElement | null) ?? null;
  }

  /** Moves a guideline for display; the release records it. */
  moveGuideline(g: GuidelineElement, coordinate: number): void {
    g.offset = this.rounded(g.horizontal, coordinate);
    this.host.guidelinesChanged();
  }

  /** Records a new offset and colour (either may be nothing) as one change. */
  commitGuideline(g: GuidelineElement, offset: number | null, color: Color | null): void {
    const model = this.host.model;
    const live = model.findElement(g.id) as GuidelineElement | null;
    if (!live) return;
    const target = offset === null ? null : this.rounded(live.horizontal, offset);
    inChangeGroup(model, () => {
      if (target !== null) model.setAttribute([live], 'offset', formatNumber(target));
      if (color) model.setAttribute([live], 'color', color.toHex(true));
    });
    this.host.guidelinesChanged();
  }

  deleteGuideline(g: GuidelineElement): void {
    const live = this.host.model.findElement(g.id);
    if (live) this.host.model.deleteElements([live]);
    this.host.guidelinesChanged();
  }

  /** The popup of a guideline at a page point: its offset, its colour, and a delete button; closing it commits the changes. */
  openPopup(g: GuidelineElement, pageX: number, pageY: number, doc: Document = document): ShownPopup {
    this.popup?.close('done');
    const startOffset = g.offset;
    let offset: number | null = null;
    let color: Color | null = null;
    let deleted = false;
    const box = doc.createElement('div');
    box.className = 'guideline-popup';
    box.style.cssText = 'display:flex;gap:6px;align-items:center;padding:6px';
    // Offsets are plan millimetres; the input shows them in the user's length unit.
    const input = setStorageUnit(lengthInput(), mmUnit);
    input.setValue(startOffset);
    input.onChange((v) => {
      if (typeof v === 'number' && Number.isFinite(v)) offset = v;
    });
    const colorButton = new ColorButton(tr('rulers/guideline/color', 'Color'));
    colorButton.setColor(g.color);
    colorButton.onChange((c) => {
      if (!c) return;
      color = c.clone();
      // The colour selector is a dialog of its own: the popup may be gone when it answers.
      if (!this.popup) this.commitGuideline(g, null, color);
    });
    const del = doc.createElement('button');
    del.className = 'button guideline-delete';
    del.dataset.translationKey = 'rulers/guideline/delete';
    del.textContent = tr('rulers/guideline/delete', 'delete');
    del.addEventListener('click', () => {
      deleted = true;
      this.popup?.close('done');
    });
    box.append(input.getElement(), colorButton.getElement(), del);
    const popup = showPopupAt(pageX, pageY, box, () => {
      if (this.popup === popup) this.popup = null;
      if (deleted) this.deleteGuideline(g);
      else if (offset !== null || color) this.commitGuideline(g, offset !== null && offset !== startOffset ? offset : null, color);
    });
    this.popup = popup;
    return popup;
  }

  /** The callbacks of a ruler over this editor; the popup opens at the ruler point on the page. */
  rulerCallbacks(pageOf: (at: RulerPoint) => RulerPoint): RulerCallbacks<GuidelineElement> {
    return {
      beginGuideline: (h) => this.beginGuideline(h),
      createGuidelineAt: (h, c) => this.createGuidelineAt(h, c),
      moveNewGuideline: (c) => this.moveNewGuideline(c),
      moveGuideline: (g, c) => this.moveGuideline(g, c),
      commitGuideline: (g, o, c) => this.commitGuideline(g, o, c),
      dropNewGuideline: () => this.dropNewGuideline(),
      deleteGuideline: (g) => this.deleteGuideline(g),
      pan: (d) => this.host.pan(d),
      editGuideline: (g, at) => {
        const p = pageOf(at);
        this.openPopup(g, p.x, p.y);
      },
      setCursor: (n) => this.host.setCursor(n),
    };
  }
}
