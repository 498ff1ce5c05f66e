// The main window object: the plan area with the editor, the open plan, its document handle
// and the frame around them (toolbar row, quick-pick strip, side panels, status footer). The
// App gets every service from the start-up; it makes none of its own.

import { currentTranslationService } from '../foundation/i18n';
import { Color } from '../geometry/color';
import type { Editor, ViewModeName } from '../editor/editor';
import type { EditorCanvas } from '../editor/editor-canvas';
import { createEditorKit, type EditorKit } from '../editor/kit';
import { installSnapSettingsButton, SnapSettingsModel } from '../editor/snap-settings-popup';
import { feedEditor } from './editor-feeds';
import { SelectionProperties } from '../editing/properties-panel';
import { layerFieldChooser } from '../dialogs/layer-picker';
import type { ContextMenuEntry } from '../editor/edit-mode';
import { PlacedElement } from '../document/element';
import { PlanDocument, type PlanDocumentOptions } from '../document/plan-document';
import { Properties } from '../document/plan-elements';
import { parseZvl, type ZvlNode } from '../document/zvl';
import type { ModuleStore } from '../modules/module-store';
import type { MeshOpService } from '../csg/mesh-op-service';
import type { RendererFactories } from '../scene/renderer-chooser';
import type { SettingsRegistry } from '../foundation/settings';
import { DocumentHandle, type DocumentAddress } from '../storage/document-handle';
import type { Platform } from '../storage/platform';
import { beginBusy, endBusy } from '../toolkit/dialogs';
import { Label } from '../toolkit/buttons';
import { showErrorToast, showToast } from '../toolkit/toast';
import { addClass, lazyTranslationFunction, Panel, setFixedHeight } from '../toolkit/widget';
import { TabContainer } from '../toolkit/containers';
import { TextureStore } from '../mesh/texture-store';
import { webGpuTextureStore } from '../webgpu/textures';
import { RefExt } from '../track/placed';
import { openingNotice } from '../modules/opening-notice';
import { importLegacyPlan } from './legacy-import';
import { initialViewMode, isViewMode } from './view-choice';
import { StatusBar } from './status-bar';
import { registerAppDialogs } from './dialog-members';

export type AppLog = Pick<Console, 'log' | 'warn' | 'error'>;

/** What later parts of the frame plug into the App; each does nothing until its part exists. */
export interface AppHooks {
  /** The plan-wide view settings of a loaded plan (scale, annotation scale, location). */
  applyPlanViewSettings?(app: App): void;
  /** Restores a stored view (camera, ride target); the mode is restored by the App. */
  restoreViewConfig?(app: App, viewCfg: Properties): void;
  /** The trains stored in the plan. */
  restoreTrains?(app: App): void;
  /** Reconciles the plan's modules and vehicles with the user's libraries. */
  reconcilePlan?(app: App): Promise<void>;
  /** The entries of the plan's context menu. */
  planContextMenu?(app: App): ContextMenuEntry[];
  /** Told the current document address (the backup front). */
  addressChanged?(address: DocumentAddress): void;
}

export interface AppServices {
  platform: Platform;
  settings: SettingsRegistry;
  /** The window's first plan document, with its context and services. */
  document: PlanDocument;
  /** How further plan documents of the window are made over the same context and model. */
  documentOptions: PlanDocumentOptions;
  moduleStore: ModuleStore;
  rendererFactories: RendererFactories;
  devel: () => boolean;
  log?: AppLog;
  hooks?: AppHooks;
  /** The window's mesh-operation service (analysis and repair of imported meshes). */
  meshOperations?: MeshOpService | null;
}

export interface AppOptions {
  /** The small overview canvas of the left panel (on by default). */
  overviewCanvas?: boolean;
  /** Opens the feedback dialog; with one, a floating "Feedback" button is shown. */
  feedbackAction?: (() => void) | null;
  /** Plan scale divisor of a new plan when the setting "defaultPlanScale" is not declared. */
  defaultPlanScale?: number;
}

const tr = lazyTranslationFunction('app', '');

/** A setting's value when it is declared with that type; undefined otherwise. */
function declaredNumber(registry: SettingsRegistry, id: string): number | undefined {
  const o = registry.options.get(id);
  if (!o) return undefined;
  if (o.type === 'INTEGER') return registry.getIntegerValue(id);
  if (o.type === 'FLOAT') return registry.getFloatValue(id);
  return undefined;
}

/** The plan's view record, when its properties carry one with a mode. */
function storedViewMode(doc: PlanDocument): { mode: ViewModeName; properties: Properties } | null {
  const p = doc.model.allElements().find((e): e is Properties => e instanceof Properties);
  const mode = p?.getMap('viewCfg')?.getString('mode', '');
  return p && isViewMode(mode) ? { mode, properties: p } : null;
}

export class App {
  readonly handle: DocumentHandle;
  /** The plan editor with its keyboard and what the tools installed on it registered. */
  readonly kit: EditorKit;
  readonly editor: Editor;
  readonly moduleStore: ModuleStore;
  readonly platform: Platform;
  readonly meshOperations: MeshOpService | null;
  readonly settings: SettingsRegistry;
  readonly hooks: AppHooks;
  doc: PlanDocument;
  canvas: EditorCanvas | null = null;
  /** True while a plan is being loaded: module-store changes wait for its end. */
  loading = false;
  /** Whether the open plan uses modules that were not loaded yet when it was read. */
  modulesPending = false;
  /** Set by the start-up's last step. */
  startupFinished = false;
  /** The user's display defaults of new track, as the preset store keeps them. */
  railDisplayDefaults: unknown = null;
  strokeColor = new Color(0, 0, 0, 1);
  fillColor = new Color(0.8, 0.8, 0.8, 1);

  // the frame
  readonly frame: Panel;
  readonly toolbarRow: Panel;
  readonly quickPick: Panel;
  readonly leftPanel: Panel;
  readonly leftTools: Panel;
  readonly propertiesSection: Panel;
  readonly selectionProperties: SelectionProperties;
  readonly rightPanel: Panel;
  readonly rightTabs: TabContainer;
  readonly footer: Panel;
  readonly statusBar: StatusBar;
  feedbackButton: HTMLElement | null = null;
  /** Told each view mode the plan area switches to. */
  readonly viewModeListeners: ((mode: ViewModeName) => void)[] = [];
  /** Told when the plan's name or address changed. */
  readonly addressListeners: (() => void)[] = [];
  /**
   * Told when an opened plan is read and shown in its view, before its first frame is drawn:
   * what the frame shows for the plan (the quick-pick bar of its modules) is laid out before
   * that frame, so that it is not drawn at a size the plan area no longer has.
   */
  readonly planOpenedListeners: (() => void)[] = [];

  private readonly log: AppLog;
  private readonly documentOptions: PlanDocumentOptions;
  private readonly options: AppOptions;
  readonly rendererFactories: RendererFactories;
  private modulesChanged = false;

  constructor(services: AppServices, options: AppOptions = {}) {
    registerAppDialogs();
    this.platform = services.platform;
    this.meshOperations = services.meshOperations ?? null;
    this.settings = services.settings;
    this.moduleStore = services.moduleStore;
    this.hooks = services.hooks ?? {};
    this.log = services.log ?? console;
    this.documentOptions = services.documentOptions;
    this.rendererFactories = services.rendererFactories;
    this.options = options;
    this.doc = services.document;
    this.handle = new DocumentHandle(this.platform.appId, 'unnamed.zvl');
    this.kit = createEditorKit({
      model: this.doc.model,
      editor: { layers: this.doc.layerTable, settingsRegistry: services.settings, devel: services.devel },
      keyboard: { settings: services.settings },
      canvasHost: {
        options: {
          factories: this.rendererFactories,
          settings: this.settings,
          saveSettings: () =>
            void this.platform
              .saveSettings(this.settings)
              .catch((e: unknown) => this.log.warn('Settings not saved:', e)),
        },
      },
    });
    this.editor = this.kit.editor;
    addClass(this.editor, 'content', 'plan-area');

    // Frame: top rows, the middle row (left panel, plan area, right panel), the footer.
    this.toolbarRow = addClass(new Panel(1), 'top', 'toolbar-row');
    this.quickPick = addClass(new Panel(1), 'top', 'quick-pick');
    setFixedHeight(this.quickPick, 50);
    // Filled by the toolbar and the quick-pick bar; an empty strip is not shown.
    this.toolbarRow.hide();
    this.quickPick.hide();
    const propertiesBody = addClass(new Panel(2), 'no-height', 'properties-body');
    const propertiesTitle = addClass(new Label(tr('kolmo/properties', 'Properties')), 'bold');
    // The heading follows a change of language, as the window's other texts do.
    currentTranslationService().addLanguageListener(() => propertiesTitle.setText(tr('kolmo/properties', 'Properties')));
    this.propertiesSection = addClass(
      new Panel(2, [
        propertiesTitle,
        propertiesBody,
      ]),
      'properties-section',
      'padded',
      'no-height',
    );
    // The one selected parametric element shows its properties there; each edit is one undo step.
    this.selectionProperties = new SelectionProperties(propertiesBody, this.doc.model, { chooseLayer: layerFieldChooser(this.doc.layerTable) });
    this.editor.selectionListeners.push((selection) => this.selectionProperties.show(selection));
    this.leftTools = addClass(new Panel(2, [this.propertiesSection]), 'kolmo-left-tools');
    this.leftPanel = addClass(new Panel(1, [this.leftTools]), 'left', 'left-tool-panel');
    this.rightTabs = new TabContainer();
    this.rightPanel = addClass(new Panel(2, [this.rightTabs]), 'right', 'right-tool-panel');
    // The right panel holds the tabs of later tools; without any it stays out of the way.
    this.rightPanel.hide();
    const middle = addClass(
      new Panel(1, [this.leftPanel, this.editor, this.rightPanel]),
      'content',
      'app-middle',
    );
    this.statusBar = new StatusBar();
    this.footer = addClass(new Panel(1, [this.statusBar]), 'bottom', 'footer');
    this.frame = addClass(
      new Panel(2, [this.toolbarRow, this.quickPick, middle, this.footer]),
      'content',
      'app-frame',
    );

    this.moduleStore.addListener(() => this.moduleStoreChanged());
    this.moduleStore.planUsesModule = (name) => this.doc.requestedModules.has(name);
    this.doc.model.changeListeners.push(() => this.statusBar.showModified(this.isModified()));
    this.resetPlan();
  }

  /** Puts the frame into the page and the editor's canvas into the plan area. */
  attach(host: HTMLElement): void {
    host.appendChild(this.frame.getElement());
    this.canvas = this.kit.attachCanvas();
    this.installSnapSettings();
    this.editor.destroyCallbacks.push(feedEditor(this.editor, this.canvas.aids));
    // The renderers read textures through their own view of the window's store.
    const textures = this.doc.textures;
    this.canvas.setTextureStore(
      textures instanceof TextureStore ? webGpuTextureStore(textures) : null,
    );
    if (this.options.feedbackAction)
      this.addFeedbackButton(host.ownerDocument, this.options.feedbackAction);
  }

  /** The snap and grid popup's button at the top left of the plan view. */
  private installSnapSettings(): void {
    const editor = this.editor;
    const model = new SnapSettingsModel(
      {
        get grid() {
          return editor.grid;
        },
        setGrid: (dx, dy, locked) => {
          editor.viewSettings.setGrid(dx, dy, locked);
          editor.requestRedraw();
        },
        persistGrid: () => editor.viewSettings.gridSettingsToProperties(),
        saveSettings: () =>
          void this.platform
            .saveSettings(this.settings)
            .catch((e: unknown) => this.log.warn('Settings not saved:', e)),
        devel: () => editor.snapSettings('devel') === true,
        log: this.log,
      },
      this.settings,
    );
    installSnapSettingsButton(this.canvas!.content, model);
  }

  private addFeedbackButton(doc: Document, action: () => void): void {
    const a = doc.createElement('a');
    a.className = 'floating-feedback';
    a.href = '#';
    a.dataset.translationKey = 'statusbar-feedback-button';
    a.textContent = tr('statusbar-feedback-button', 'Feedback');
    a.title = tr('kolmo/statusbar/feedback', 'Send feedback');
    a.addEventListener('click', (e) => {
      e.preventDefault();
      action();
    });
    doc.body.appendChild(a);
    this.feedbackButton = a;
  }

  // ---------------------------------------------------------------- the open plan

  getFileName(): string {
    return this.handle.getName();
  }

  isModified(): boolean {
    return this.handle.isModified();
  }

  /** No unsaved changes: the handle, the model's history mark and the save-state label. */
  markSaved(): void {
    this.handle.markSaved();
    this.statusBar.showModified(this.isModified());
  }

  /** Unsaved changes that the model does not know of (a restored backup, a handed unsaved plan). */
  markModified(): void {
    // No history position is the saved one any more.
    this.doc.model.savedIndex = -1;
    this.statusBar.showModified(true);
  }

  private trackChanges(): void {
    const model = this.doc.model;
    this.handle.setChangeTracker({
      isModified: () => model.isModified(),
      markSaved: () => model.markSaved(),
      historyMark: () => model.current,
    });
  }

  /** A new, empty plan in place of the open one. */
  resetPlan(): void {
    const model = this.doc.model;
    this.editor.leaveMode();
    this.editor.clearSelection(true);
    model.reset();
    this.doc.layerTable.clear();
    this.moduleStore.clearPlanModules();
    this.handle.savedAt = 0;
    this.handle.renewTransientAddress();
    this.doc = new PlanDocument(this.doc.context, model, this.doc.layerTable, this.documentOptions);
    this.trackChanges();
    this.doc.context.planScale =
      declaredNumber(this.settings, 'defaultPlanScale') ?? this.options.defaultPlanScale ?? 87;
    this.editor.refreshScene();
    this.markSaved();
    this.showName();
  }

  private showName(): void {
    this.statusBar.showName(this.getFileName());
    for (const listener of this.addressListeners) listener();
  }

  /** The open plan's address: the handle, the page title, the status bar, the backup front. */
  setAddress(address: DocumentAddress, titleWord = 'Kolmo'): void {
    this.handle.setDocumentHandle(address);
    const doc =
      this.editor.container?.ownerDocument ?? (typeof document !== 'undefined' ? document : null);
    if (doc) doc.title = titleWord + ' - ' + this.getFileName();
    this.showName();
    this.hooks.addressChanged?.(address);
  }

  /** Forgets the open plan's address (it becomes a never-saved plan again). */
  clearAddress(): void {
    this.handle.renewTransientAddress();
    this.showName();
  }

  /**
   * Opens a plan: a parsed plan tree or the bytes of a plan file. Anything that fails (the
   * file does not parse, the plan does not load) leaves an empty plan, tells the user and
   * is passed on.
   */
  async loadPlanBytes(plan: ZvlNode | Uint8Array): Promise<void> {
    let busy = false;
    try {
      await beginBusy('dots', tr('dialog/processing-title', 'Processing'));
      busy = true;
    } catch (e) {
      this.log.warn('[kolmo] startIndefiniteProcessing failed, continuing without dialog', e);
    }
    this.loading = true;
    let loaded = false;
    try {
      // The scene is built once, when the plan is read, at its own scale and in its view.
      const held = this.editor.holdSceneBuilds();
      try {
        this.resetPlan();
        const node = plan instanceof Uint8Array ? parseZvl(plan) : plan;
        if (!node) throw new Error('The file holds no plan');
        await this.doc.load(node);
        // The pieces' shapes, and with them the plan's extent and height, come with their modules.
        const modules = [...this.doc.requestedModules];
        this.modulesPending = modules.some((name) => !this.moduleStore.trackModule(name)?.loaded);
        if (this.modulesPending)
          await Promise.allSettled(modules.map((name) => this.moduleStore.loadModule(name)));
        this.editor.applyPlanProperties();
        this.hooks.applyPlanViewSettings?.(this);
        this.restoreView();
      } finally {
        held.release();
      }
      this.hooks.restoreTrains?.(this);
      loaded = true;
      this.planOpened();
      // The opened plan is drawn now, while the page would wait for its next frame.
      this.editor.drawRequestedFrame();
    } catch (e) {
      this.log.error('Error loading plan:', e);
      showErrorToast(tr('kolmo/plan-load-failed-hint', 'The plan could not be loaded'));
      this.resetPlan();
      this.clearAddress();
      throw e;
    } finally {
      this.loading = false;
      if (busy) endBusy();
      if (this.modulesChanged) this.moduleStoreChanged();
    }
    if (loaded) this.tellOpeningNotice();
    if (loaded && this.hooks.reconcilePlan) {
      try {
        await this.hooks.reconcilePlan(this);
      } catch (e) {
        this.log.error('Module or vehicle reconciliation failed', e);
      }
    }
  }

  /**
   * The plan area makes ready what it draws a plan with while the page waits for the plan's
   * file (the graphics driver's first use of its programs), instead of in the plan's first frame.
   */
  prepareDrawing(): void {
    this.canvas?.prepareDrawing();
  }

  /** Opens an older binary plan (".kmo"); one that cannot be read leaves the open plan as it was. */
  async importLegacyPlan(bytes: Uint8Array): Promise<void> {
    this.loading = true;
    const held = this.editor.holdSceneBuilds();
    try {
      await importLegacyPlan(bytes, this, (m) => this.log.log(m));
      // The older formats name their modules only with the pieces: the pieces' shapes, and
      // with them the plan's extent, come once those are read.
      const modules = new Set<string>();
      for (const e of this.placedElements()) if (e instanceof RefExt && e.mod) modules.add(e.mod);
      const missing = [...modules].filter((name) => !this.moduleStore.trackModule(name)?.loaded);
      if (missing.length > 0)
        await Promise.allSettled(missing.map((name) => this.moduleStore.loadModule(name)));
      this.editor.applyPlanProperties();
      this.restoreView();
      held.release();
      this.planOpened();
      this.editor.drawRequestedFrame();
    } finally {
      held.release();
      this.loading = false;
      if (this.modulesChanged) this.moduleStoreChanged();
    }
    this.tellOpeningNotice();
  }

  /**
   * Says once, when a plan has opened and its modules have come or failed, what it could not
   * take: pieces that resolve to nothing (kept and saved as read) and values replaced on reading.
   */
  private tellOpeningNotice(): void {
    let lines: string[];
    try {
      lines = openingNotice(this.doc, this.moduleStore);
    } catch (e) {
      this.log.error('Could not tell what the opened plan could not take', e);
      return;
    }
    if (lines.length === 0) return;
    this.log.warn('[kolmo] The opened plan could not take everything:\n' + lines.join('\n'));
    const text = new Panel(2, lines.map((line) => new Label(line)));
    // Read as a list: each line from the left.
    Object.assign(text.getElement().style, { alignItems: 'flex-start', textAlign: 'left' });
    showToast(addClass(text, 'open-notice'), { icon: 'warning', textClass: 'warning-color', sticky: true });
  }

  private planOpened(): void {
    for (const listener of [...this.planOpenedListeners]) {
      try {
        listener();
      } catch (e) {
        this.log.error('A part of the window failed to follow the opened plan', e);
      }
    }
  }

  /** The legacy import's new, empty plan. */
  replacePlan(): PlanDocument {
    this.resetPlan();
    return this.doc;
  }

  /** After an import: the imported elements are drawn (the view is chosen once their modules are read). */
  showImportedPlan(): void {
    this.editor.refreshScene();
  }

  /** The stored view mode, else the 3D view for a plan with height and the plan view for a flat one. */
  private restoreView(): void {
    const stored = storedViewMode(this.doc);
    this.editor.refreshScene();
    // The modules that arrived while the plan loaded are drawn now; the end of the load need
    // not build the whole scene once more for them.
    this.modulesChanged = false;
    if (stored) {
      // The stored camera, orbit and scale come back with the mode; a record without a camera is fitted.
      const state = this.editor.viewSettings.storedViewState(stored.properties);
      if (state) this.editor.restoreViewState(state, (mode) => this.setViewMode(mode));
      else this.setViewMode(stored.mode);
      this.hooks.restoreViewConfig?.(this, stored.properties);
      if (state?.camera) return;
    } else {
      this.setViewMode(initialViewMode(null, this.editor.planBounds(true)));
    }
    this.editor.fitView();
  }

  /** The view, grid, place and environment of the editor into the plan's properties (before the plan is written). */
  storeViewSettings(): void {
    this.editor.storePlanSettings();
    this.editor.viewSettings.viewSettingsToProperties();
    this.editor.viewSettings.gridSettingsToProperties();
  }

  private moduleStoreChanged(): void {
    if (this.loading) {
      this.modulesChanged = true;
      return;
    }
    this.modulesChanged = false;
    // Pieces whose module arrived are drawn now.
    this.editor.refreshScene();
  }

  // ---------------------------------------------------------------- the frame

  setViewMode(mode: ViewModeName): void {
    this.editor.setViewMode(mode);
    for (const listener of this.viewModeListeners) listener(this.editor.viewMode);
  }

  planContextMenu(): ContextMenuEntry[] {
    return this.hooks.planContextMenu?.(this) ?? [];
  }

  /** The window changed size: the plan area follows. */
  resize(): void {
    this.canvas?.pane.resize(false);
    this.editor.requestRedraw();
  }

  escape(): void {
    this.editor.escape();
  }

  setStrokeColor(color: Color): void {
    this.strokeColor = color.clone();
  }

  setFillColor(color: Color): void {
    this.fillColor = color.clone();
  }

  /** Everything drawn again (the debug handle's "x"). */
  redrawAll(): void {
    this.editor.refreshScene();
    this.editor.requestRedraw();
  }

  /** Placed elements of the open plan (for the debug handle and tests). */
  placedElements(): PlacedElement[] {
    return this.doc.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  }
}
