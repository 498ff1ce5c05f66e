// The editor of a parametric element: resize grips for sized elements, one
// point handle per declared handle the view can move, an undo history of its
// own while the mode runs, linked elements following every change, its
// properties in the side panel, and one modify of the element (and of each
// follower) when it is left. A handle whose point is linked (and a linked
// pose of the element) cuts its link when dragged and links to the target
// it is dropped on.

import type { PlacedElement } from '../../document/element';
import { ParametricElement, type HandleSet } from '../../document/parametric';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { ResizeGrips } from '../../editor/handles/resize-grips';
import { ElementSnapshotHistory } from '../../editor/handles/snapshot-history';
import { Vec3 } from '../../geometry/vec3';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { TextureStoreLike } from '../../toolkit/texture-widgets';
import { LinkHandleSession } from '../../editing/link-handles';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { isPageElement } from '../../editing/mode-panel';
import { ParametricHandles } from '../../editing/parametric-handles';
import { ParametricSidePanel } from '../../editing/parametric-side-panel';

export const PARAMETRIC_MODE_ID = 'parametric-element-editor-mode';
const tr = lazyTranslationFunction('app', '');

export class ParametricElementEditorMode extends EditMode {
  element: ParametricElement | null = null;
  edited = false;
  /** The element's handles on the canvas while the mode runs. */
  overlay: ParametricHandles | null = null;
  private history: ElementSnapshotHistory | null = null;
  private editing = false;
  private readonly followers = new Map<string, PlacedElement>();
  private links: LinkHandleSession | null = null;
  panel: ParametricSidePanel | null = null;

  constructor() {
    super();
    this.modeId = PARAMETRIC_MODE_ID;
  }

  get handleSet(): HandleSet | null {
    return this.overlay?.handleSet ?? null;
  }
  get grips(): ResizeGrips | null {
    return this.overlay?.grips ?? null;
  }
  /** The indices of the declared handles shown. */
  get shown(): number[] {
    return this.overlay?.shown ?? [];
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-parametric-element-editor-mode', 'Edit parameters');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof ParametricElement) || e.type === 'ParametricTerrain' || host.model.findElement(e.id) !== e) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    this.element = e;
    this.history = new ElementSnapshotHistory({ elements: () => (this.element ? [this.element] : []), onRestored: () => this.afterRestore() });
    this.edited = false;
    this.followers.clear();
    this.links = new LinkHandleSession(e, (point, modifiers) => this.snapLinkPoint(point, e.id, modifiers));
    this.overlay?.dispose();
    this.overlay = new ParametricHandles(host, {
      element: () => this.element,
      viewNormal: () => this.viewNormal(),
      beginEdit: () => this.beginEdit(),
      endEdit: () => this.endEdit(),
      refresh: (handles) => this.afterChange(handles),
      rebuild: () => this.rebuildOverlay(),
      released: () => this.panel?.update(),
      links: () => this.links,
    });
    this.rebuildOverlay();
    this.buildOptionsPanel();
  }

  override buildOptionsPanel(): void {
    this.panel?.dispose();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    const e = this.element;
    if (!target || !e || this.finished) return;
    const textures = (e.context?.data.textureManager ?? null) as TextureStoreLike | null;
    this.panel = new ParametricSidePanel(target, e, this, textures);
  }

  /** The view's normal in the plan view; none in 3D. */
  private viewNormal(): Vec3 | null {
    return this.viewKind === '2d' ? new Vec3(0, 0, 1) : null;
  }

  /** Builds grips and handles again from the element. */
  rebuildOverlay(): void {
    if (!this.element || !this.host || this.finished) return;
    this.overlay?.rebuild();
  }

  protected beginEdit(): void {
    if (this.editing) return;
    this.editing = true;
  }

  protected endEdit(): void {
    if (!this.editing) return;
    this.editing = false;
    this.history?.commit();
  }

  /** After every change: it counts as an edit, linked elements follow, the scene and handles refresh. */
  protected afterChange(handles = true): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    this.history?.markChanged();
    this.edited = true;
    e.markDirty();
    for (const f of propagateLinkedChanges(host.model, [e], true)) this.followers.set(f.id, f);
    host.refreshScene(true);
    if (handles) this.refreshHandles();
    host.requestRedraw();
  }

  /** Handle positions follow the element; a changed set of handles or size mode builds the overlay again. */
  private refreshHandles(): void {
    if (!this.element || !this.host) return;
    this.overlay?.refresh();
  }

  protected afterRestore(): void {
    const e = this.element;
    if (!e || !this.host) return;
    for (const f of propagateLinkedChanges(this.host.model, [e], true)) this.followers.set(f.id, f);
    this.host.refreshScene(true);
    this.rebuildOverlay();
    this.panel?.update();
  }

  override undo(): boolean {
    if (!this.history) return false;
    this.endEdit();
    const done = this.history.undo();
    this.edited = this.history.canUndo();
    return done;
  }

  override redo(): boolean {
    if (!this.history) return false;
    const done = this.history.redo();
    if (done) this.edited = true;
    return done;
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.rebuildOverlay();
  }

  /** A parameter changed from outside the handles (a panel field): one edit. */
  parameterEdited(): void {
    this.beginEdit();
    this.afterChange();
    this.endEdit();
  }

  /** A side-panel field wrote a value. */
  fieldChanged(): void {
    this.parameterEdited();
  }

  /** Another variant was chosen: one edit; its handles and fields are built anew. */
  variantChanged(): void {
    const e = this.element;
    if (!e || !this.host) return;
    this.beginEdit();
    this.history?.markChanged();
    this.edited = true;
    e.markDirty();
    for (const f of propagateLinkedChanges(this.host.model, [e], true)) this.followers.set(f.id, f);
    this.host.refreshScene(true);
    this.rebuildOverlay();
    this.endEdit();
    // Rebuilt after the panel's own handler returned: the choice that reported it is still on the page.
    queueMicrotask(() => this.panel?.rebuild());
  }

  /**
   * The plan got another scale: lengths show in other units and the element
   * may have been rebuilt, so handles and fields are made again, once the
   * change that reported it has finished.
   */
  override planScaleChanged(): void {
    clearTimeout(this.scaleTimer);
    this.scaleTimer = setTimeout(() => {
      if (this.finished || !this.host || !this.element) return;
      this.rebuildOverlay();
      this.buildOptionsPanel();
    }, 0);
  }
  private scaleTimer: ReturnType<typeof setTimeout> | undefined = undefined;

  /** Lengths shown in another scale: the grips and fields show them again. */
  scaleDisplayChanged(): void {
    this.panel?.update();
  }

  override leave(): void {
    const host = this.host;
    const e = this.element;
    if (!host) return;
    clearTimeout(this.scaleTimer);
    host.setHandles([]);
    this.overlay?.dispose();
    this.panel?.dispose();
    this.panel = null;
    this.endEdit();
    if (!e || !this.edited || host.model.findElement(e.id) !== e) return;
    e.refreshProviderSlots();
    // Links made in the mode need their anchors on the targets before the element's modify refers to them.
    this.links?.recordAnchors(host.model);
    host.model.modifyElement(e.id, e);
    for (const f of this.followers.values()) if (host.model.findElement(f.id) === f) host.model.modifyElement(f.id, f);
  }
}
