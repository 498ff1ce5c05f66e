// What the rotate and translate modes share: the selection they act on, the
// steps after every change (linked elements follow silently, the scene and
// the handles are refreshed, the fields too) and what leaving records: the
// links to elements outside cut, the new poses and the followers' changes in
// the one change group the editor runs the leave in; nothing when nothing
// changed. Each shows its fields in a toolbar of the same kind.

import { PlacedElement, unionBounds } from '../../document/element';
import { cutExternalLinks, reposeElements } from '../../document/model';
import type { Box3 } from '../../geometry/box';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { HandleBase } from '../../editor/handles/handle-base';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { isPageElement, ModePanel } from '../../editing/mode-panel';
import type { CoordinateChoice } from './transform';

/** The toolbar of a transform mode: its fields in a mode panel, refreshed after every change. */
export abstract class TransformPanel<M extends TransformMode = TransformMode> {
  protected readonly ui: ModePanel;

  constructor(
    protected readonly mode: M,
    host: HTMLElement,
    className: string,
    title: string,
  ) {
    this.ui = new ModePanel(host, className, title);
  }

  abstract refresh(): void;

  remove(): void {
    this.ui.remove();
  }
}

export abstract class TransformMode extends EditMode {
  selection: PlacedElement[] = [];
  changed = false;
  /** Elements outside the selection that followed it. */
  private readonly followers = new Map<string, PlacedElement>();
  private panel: TransformPanel | null = null;

  constructor(public coords: CoordinateChoice = 'world') {
    super();
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.selection = host.selectedElements().filter((e) => host.model.findElement(e.id) === e);
    this.changed = false;
    this.followers.clear();
  }

  override hasActionWindow(): boolean {
    return true;
  }

  /** The union of the selection's world boxes. */
  box(): Box3 | null {
    return unionBounds(this.selection);
  }

  /** After every change: mark it, let linked elements follow, refresh the scene, handles and fields. */
  protected afterChange(changed = true, handles = true): void {
    const host = this.host;
    if (changed) {
      this.changed = true;
      if (host) for (const f of propagateLinkedChanges(host.model, this.selection, true)) this.followers.set(f.id, f);
      host?.refreshScene(true);
    }
    host?.requestRedraw();
    if (handles) this.rebuildHandles();
    else host?.redrawHandles();
    this.refreshFields();
  }

  protected abstract buildHandles(): HandleBase[];
  /** The mode's toolbar in the page element it is shown in. */
  protected abstract createPanel(host: HTMLElement): TransformPanel;

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (target) this.panel = this.createPanel(target);
  }

  protected refreshPanel(): void {
    this.panel?.refresh();
  }

  rebuildHandles(): void {
    const host = this.host;
    if (!host || this.finished) return;
    host.setHandles(this.buildHandles());
    host.redrawHandles();
  }

  refreshFields(): void {
    if (!this.finished) this.refreshPanel();
  }

  override leave(): void {
    this.panel?.remove();
    this.panel = null;
    const host = this.host;
    if (!host) return;
    host.setHandles([]);
    if (!this.changed) return;
    const model = host.model;
    const moved = this.selection.filter((e) => model.findElement(e.id) === e);
    if (!moved.length) return;
    cutExternalLinks(model, moved);
    reposeElements(model, moved);
    for (const f of this.followers.values()) if (model.findElement(f.id) === f) model.modifyElement(f.id, f);
    host.afterDrop(moved);
  }
}
