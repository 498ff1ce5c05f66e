// The editor's selection: the selected ids in selection order (and the same
// as a set), the anchor a Shift press chains from, the focus element, the ids
// related to the selection, and the chains of linked elements a Shift press
// walks through. Every change a user makes goes through `select`, `deselect`
// or `clear` and is reported to the owner, who redraws and tells the
// listeners; a drag takes the selection over quietly.

import { PlacedElement } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import {
  editableElements,
  isSelectable,
  linkChains,
  normaliseSelection,
  onVisibleLayer,
  relatedIdsOf,
  type SelectionScope,
} from './selection';

/** What the selection asks of the editor. */
export interface SelectionOwner {
  readonly model: Model;
  readonly layers: LayerTable | null;
  readonly enteredGroup: PlacedElement | null;
  /** After every change of the selection (the scene shows it). */
  selectionChanged(selected: readonly PlacedElement[]): void;
  /** Tells the listeners of the selection. */
  selectionNotified(selected: readonly PlacedElement[]): void;
}

export class EditorSelection {
  /** The selected ids in selection order, and the same as a set. */
  private list: string[] = [];
  private members = new Set<string>();
  /**
   * The ids related to the selection (linked to it, its placed ancestors,
   * linking to it), made when first asked after a selection change: a live
   * rectangle selection changes the selection on every move and never asks.
   */
  private related: Set<string> | null = new Set<string>();
  /** The element a Shift press chains from: the first of a selection that was empty. */
  anchor: PlacedElement | null = null;
  /** The element selected alone last. */
  focus: PlacedElement | null = null;
  private chains: PlacedElement[][] = [];
  private chainIndex = 0;
  private chainEnd: PlacedElement | null = null;

  constructor(private readonly owner: SelectionOwner) {}

  get ids(): readonly string[] {
    return this.list;
  }
  private setIds(ids: string[]): void {
    this.list = ids;
    this.members = new Set(ids);
  }

  get relatedIds(): ReadonlySet<string> {
    return (this.related ??= relatedIdsOf(this.owner.model, this.elements()));
  }

  /** What may be selected: the visible editable elements at the level of the entered group. */
  scope(): SelectionScope {
    return { model: this.owner.model, layers: this.owner.layers, enteredGroup: this.owner.enteredGroup };
  }

  elements(): PlacedElement[] {
    const model = this.owner.model;
    const out: PlacedElement[] = [];
    for (const id of this.list) {
      const e = model.findElement(id);
      if (e instanceof PlacedElement) out.push(e);
    }
    return out;
  }
  has(e: PlacedElement): boolean {
    return this.members.has(e.id);
  }
  get size(): number {
    return this.list.length;
  }
  /** The selected element when exactly one is selected. */
  single(): PlacedElement | null {
    if (this.list.length !== 1) return null;
    const e = this.owner.model.findElement(this.list[0]);
    return e instanceof PlacedElement ? e : null;
  }
  /** Whether the selection is these ids in this order. */
  isExactly(ids: readonly string[]): boolean {
    return ids.length === this.list.length && ids.every((id, i) => id === this.list[i]);
  }

  /**
   * Selects elements on visible layers (inside an entered group only its
   * children); replacing clears the anchor and the focus. The first element
   * of a selection that was empty becomes the anchor, a single selected
   * element the focus.
   */
  select(elements: readonly PlacedElement[], replace = false, silent = false): void {
    const scope = this.scope();
    const kept = elements.filter((e) => isSelectable(e, scope));
    if (replace) {
      this.setIds([]);
      this.anchor = null;
      this.focus = null;
    }
    const wasEmpty = this.list.length === 0;
    for (const e of kept)
      if (!this.members.has(e.id)) {
        this.list.push(e.id);
        this.members.add(e.id);
      }
    this.changed(wasEmpty, silent);
  }

  /** Removes one element from the selection. */
  deselect(e: PlacedElement, silent = false): void {
    if (!this.members.has(e.id)) return;
    this.setIds(this.list.filter((id) => id !== e.id));
    if (this.anchor === e) this.anchor = null;
    this.changed(false, silent);
  }

  clear(silent = false): void {
    if (this.list.length === 0 && !this.anchor && !this.focus) return;
    this.select([], true, silent);
  }

  /** Keeps the selected elements that pass the test (told as a change when some went). */
  retain(keep: (e: PlacedElement) => boolean): void {
    const kept = this.elements().filter(keep);
    if (kept.length === this.list.length) return;
    this.setIds(kept.map((e) => e.id));
    this.changed(false, false);
  }

  private changed(wasEmpty: boolean, silent: boolean): void {
    const selected = this.elements();
    if (wasEmpty && selected.length) this.anchor = selected[0];
    if (selected.length === 1) this.focus = selected[0];
    this.related = null;
    this.owner.selectionChanged(selected);
    if (!silent) this.owner.selectionNotified(selected);
  }

  /** Tells the listeners of the selection as it is. */
  notify(selected: readonly PlacedElement[] = this.elements()): void {
    this.owner.selectionNotified(selected);
  }

  /** Selects every editable element on a visible layer (that passes the filter). */
  selectAll(filter?: (e: PlacedElement) => boolean): void {
    const layers = this.owner.layers;
    this.select(
      editableElements(this.scope()).filter((e) => onVisibleLayer(e, layers) && (!filter || filter(e))),
      true,
    );
  }

  /** The selection as the elements the user edits (see `normaliseSelection`), quietly. */
  normalise(): void {
    const next = normaliseSelection(this.elements(), this.owner.enteredGroup);
    const anchor = this.anchor;
    this.setIds(next.map((e) => e.id));
    if (anchor && !next.includes(anchor)) this.anchor = next[0] ?? null;
    this.related = null;
  }

  /** Replaces the anchor and focus by the model's current instances (after a replay or a mode change). */
  refreshAnchorInstances(): void {
    const model = this.owner.model;
    const current = (e: PlacedElement | null): PlacedElement | null => {
      if (!e) return null;
      const m = model.findElement(e.id);
      return m instanceof PlacedElement ? m : null;
    };
    this.anchor = current(this.anchor);
    this.focus = current(this.focus);
    this.chainEnd = null;
    this.chains = [];
  }

  // ---------------------------------------------------------------- quiet changes of a drag and of the plan

  /** The dragged elements become the selection, their related ids made at once; nobody is told. */
  adopt(elements: readonly PlacedElement[]): void {
    this.setIds(elements.map((e) => e.id));
    this.related = relatedIdsOf(this.owner.model, elements);
  }
  /** The selection becomes these ids; nobody is told. */
  resetIds(ids: readonly string[]): void {
    this.setIds([...ids]);
  }
  /** Drops the ids of elements the plan no longer holds. */
  prune(): void {
    const model = this.owner.model;
    const before = this.list.length;
    this.setIds(this.list.filter((id) => model.findElement(id) instanceof PlacedElement));
    if (this.list.length !== before) this.related = null;
  }
  forgetRelated(): void {
    this.related = null;
  }

  // ---------------------------------------------------------------- chains

  /**
   * A Shift press on an element with an anchor: the chains of linked elements
   * from the anchor to it (computed anew for another element), the next one
   * selected on every press. Answers whether a chain was selected.
   */
  armChain(target: PlacedElement): boolean {
    const anchor = this.anchor;
    if (!anchor) return false;
    if (target !== this.chainEnd || this.chains.length === 0) {
      this.chains = linkChains(this.owner.model, anchor, target);
      this.chainIndex = 0;
    }
    const chain = this.chains[this.chainIndex] ?? [anchor];
    this.select(chain, true);
    this.anchor = anchor;
    this.chainEnd = target;
    this.chainIndex = (this.chainIndex + 1) % Math.max(1, this.chains.length);
    return true;
  }
  forgetChains(): void {
    this.chains = [];
    this.chainIndex = 0;
    this.chainEnd = null;
  }
}
