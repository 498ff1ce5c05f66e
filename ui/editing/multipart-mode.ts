// The multipart editor of a container of parts (a solid node or a group):
// a list of its parts, nested parts indented, with moving a part up or
// down among its siblings, duplicating it, and taking it out of the
// container. A solid node is tidied when parts are taken out and when the
// editor is left: nested nodes left with one part give way to that part,
// nodes left empty go, and so does the edited node itself.

import { PlacedElement } from '../document/element';
import { addChildElements, inChangeGroup, moveElements, renumberElements, takeOutOfParent } from '../document/model';
import { EditMode, type EditorHost, type ViewKind } from '../editor/edit-mode';
import { CsgNode } from '../elements/csg-node';
import { Group } from '../elements/group';
import { lazyTranslationFunction } from '../toolkit/widget';
import { collapseSolidNodes } from './multipart-collapse';
import { isPageElement, ModePanel } from './mode-panel';

export const MULTIPART_MODE_ID = 'multipart-editor';
const tr = lazyTranslationFunction('app', '');

function partsOf(e: PlacedElement): PlacedElement[] {
  return e.getChildren().filter((c): c is PlacedElement => c instanceof PlacedElement);
}

/** A container the editor takes: a solid node or a group with placed parts. */
export function isPartContainer(e: PlacedElement): boolean {
  return (e instanceof CsgNode || e instanceof Group) && partsOf(e).length > 0;
}

export interface PartRow {
  /** "body" followed by "/" and the indices down to the part. */
  id: string;
  path: number[];
  element: PlacedElement;
  depth: number;
}

/** The container's parts, depth first, with their tree ids. */
export function partRows(container: PlacedElement): PartRow[] {
  const out: PartRow[] = [];
  const walk = (e: PlacedElement, path: number[]) => {
    partsOf(e).forEach((p, i) => {
      const here = [...path, i];
      out.push({ id: 'body/' + here.join('/'), path: here, element: p, depth: here.length });
      if (p instanceof CsgNode || p instanceof Group) walk(p, here);
    });
  };
  walk(container, []);
  return out;
}

export class MultipartMode extends EditMode {
  container: PlacedElement | null = null;
  /** Indices down to the selected part. */
  selectedPath: number[] = [0];
  private panel: MultipartPanel | null = null;

  constructor(private readonly target: PlacedElement) {
    super();
    this.modeId = MULTIPART_MODE_ID;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-multipart-editor', 'Edit parts');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const stored = host.model.findElement(this.target.id);
    if (!(stored instanceof PlacedElement) || !isPartContainer(stored)) {
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.container = stored;
    this.buildOptionsPanel();
  }

  /** The container as stored now (operations replace elements). */
  private current(): PlacedElement | null {
    const c = this.container && this.host?.model.findElement(this.container.id);
    return c instanceof PlacedElement ? c : null;
  }

  selectedPart(): PlacedElement | null {
    let e: PlacedElement | null = this.current();
    for (const i of this.selectedPath) {
      if (!e) return null;
      e = partsOf(e)[i] ?? null;
    }
    return e;
  }

  select(path: number[]): void {
    this.selectedPath = path;
    const part = this.selectedPart();
    if (part && this.host) this.host.selectElements([part], true);
    this.panel?.refresh();
  }

  /** Swaps the selected part with its neighbour (−1 before, +1 after) among its parent's parts. */
  movePart(step: -1 | 1): void {
    const host = this.host;
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!host || !part || !(parent instanceof PlacedElement)) return;
    const siblings = partsOf(parent);
    const i = siblings.indexOf(part);
    const j = i + step;
    if (j < 0 || j >= siblings.length) return;
    const all = parent.getChildren();
    moveElements(host.model, [part], parent, all.indexOf(siblings[j]!), part.frame);
    this.afterChange([...this.selectedPath.slice(0, -1), j]);
  }

  duplicatePart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const parent = part?.parent;
    if (!host || !part || !parent) return;
    const copy = part.clone() as PlacedElement;
    if (copy.label) copy.label += ' copy';
    renumberElements(host.model, [copy]);
    const index = parent.getChildren().indexOf(part) + 1;
    addChildElements(host.model, parent.id, [copy], index);
    const i = this.selectedPath[this.selectedPath.length - 1]!;
    this.afterChange([...this.selectedPath.slice(0, -1), i + 1]);
  }

  /** Takes the selected part out of the container into the container's parent, tidying the solid nodes left behind. */
  takeOutPart(): void {
    const host = this.host;
    const part = this.selectedPart();
    const container = this.current();
    if (!host || !part || !container) return;
    inChangeGroup(host.model, () => {
      // A part nested deeper leaves level by level until it sits beside the container.
      const outer = container.parent?.id ?? null;
      for (let level = 0; level < 64; level++) {
        const e = host.model.findElement(part.id);
        if (!(e instanceof PlacedElement) || !e.parent || e.parent.id === outer) break;
        takeOutOfParent(host.model, [e]);
      }
      const stillThere = host.model.findElement(container.id);
      if (stillThere instanceof PlacedElement) collapseSolidNodes(host.model, stillThere, false);
    });
    const moved = host.model.findElement(part.id);
    if (moved instanceof PlacedElement) host.selectElements([moved], true);
    this.afterChange([0]);
  }

  private afterChange(path: number[]): void {
    this.host?.refreshScene();
    const c = this.current();
    if (!c || partsOf(c).length === 0) {
      this.selectedPath = [];
      this.panel?.refresh();
      return;
    }
    this.select(path);
  }

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (target) this.panel = new MultipartPanel(this, target);
  }

  rows(): PartRow[] {
    const c = this.current();
    return c ? partRows(c) : [];
  }

  override leave(): void {
    this.panel?.remove();
    this.panel = null;
    const host = this.host;
    const c = this.current();
    if (host && c instanceof CsgNode) collapseSolidNodes(host.model, c, true);
  }
}

class MultipartPanel {
  private readonly ui: ModePanel;
  private readonly list: HTMLElement;
  private readonly up: HTMLButtonElement;
  private readonly down: HTMLButtonElement;
  private readonly duplicate: HTMLButtonElement;
  private readonly takeOut: HTMLButtonElement;

  constructor(
    private readonly mode: MultipartMode,
    host: HTMLElement,
  ) {
    const ui = (this.ui = new ModePanel(host, 'multipart-panel', tr('multipart-editor/parts-title', 'Parts')));
    this.list = ui.row();
    this.list.setAttribute('role', 'listbox');
    this.list.setAttribute('aria-label', tr('multipart-editor/parts-title', 'Parts'));
    const buttons = ui.row();
    const button = (text: string, run: () => void) => {
      const b = ui.button(text, run);
      buttons.appendChild(b);
      return b;
    };
    this.up = button(tr('multipart-editor/move-up', 'Move up'), () => mode.movePart(-1));
    this.down = button(tr('multipart-editor/move-down', 'Move down'), () => mode.movePart(1));
    this.duplicate = button(tr('multipart-editor/duplicate', 'Duplicate'), () => mode.duplicatePart());
    this.takeOut = button(tr('multipart-editor/take-out', 'Take out'), () => mode.takeOutPart());
    this.refresh();
  }

  refresh(): void {
    const doc = this.list.ownerDocument;
    this.list.textContent = '';
    const selected = 'body/' + this.mode.selectedPath.join('/');
    for (const row of this.mode.rows()) {
      const item = doc.createElement('div');
      item.setAttribute('role', 'option');
      item.tabIndex = 0;
      item.dataset.treeId = row.id;
      item.setAttribute('aria-selected', String(row.id === selected));
      item.style.paddingLeft = (row.depth - 1) * 12 + 'px';
      const e = row.element;
      item.textContent = e.label ? `${e.label} (${e.type})` : e.type;
      const choose = () => this.mode.select(row.path);
      item.addEventListener('click', choose);
      item.addEventListener('keydown', (ev) => (ev.key === 'Enter' || ev.key === ' ') && choose());
      this.list.appendChild(item);
    }
    const part = this.mode.selectedPart();
    const parent = part?.parent instanceof PlacedElement ? part.parent : null;
    const siblings = parent ? partsOf(parent) : [];
    const i = part ? siblings.indexOf(part) : -1;
    this.up.disabled = i <= 0;
    this.down.disabled = i < 0 || i >= siblings.length - 1;
    this.duplicate.disabled = !part;
    this.takeOut.disabled = !part;
  }

  remove(): void {
    this.ui.remove();
  }
}

/** The multipart editor of a container of parts. */
export function multipartModeFor(element: PlacedElement): MultipartMode | null {
  return isPartContainer(element) ? new MultipartMode(element) : null;
}
