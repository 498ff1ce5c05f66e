// The plan editor: one widget that owns the open plan's model, shows it in
// a scene and turns pointer, keyboard and menu input into selections,
// drags, handle moves and recorded model operations. Everything here works
// through the view port (projection, camera) and the display port (the
// canvas side: drawing, layer uploads, the banner), so it runs under Node
// with an orthographic stand-in as well as on the page.

import { Box3 } from '../geometry/box';
import { matrix4Identity, type Matrix4 } from '../geometry/matrix';
import { Plane, planeFromPointNormal } from '../geometry/plane';
import { Pose, poseFromMatrix, poseOnPlane } from '../geometry/pose';
import { Color } from '../geometry/color';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import type { Vec2 } from '../geometry/vec2';
import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Cross, vec3Distance, vec3Length, vec3Sub, type Vec3Like } from '../geometry/vec3';
import { PlacedElement, worldTransform, type DocumentContext, type Element } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { TextureStore } from '../document/services';
import { connectedGroup, type LinkPoint } from '../document/links';
import {
  Model,
  copyWithoutExternalLinks,
  inChangeGroup,
  operationElementIds,
  orderBySelection,
  replaceElements as replaceModelElements,
  type ArrangeMode,
  type ModelOperation,
} from '../document/model';
import { addToLayer, clearLayer, removeFromLayer, Scene } from '../scene/scene';
import { PlanPicker } from './plan-picker';
import { RenderGroup, type SceneObject } from '../scene/scene-object';
import { Widget, lazyTranslationFunction } from '../toolkit/widget';
import { TrackedClock, type EditorClock } from './clock';
import { DecorationObject, LineBuffer, type DecoratedBox } from './decorations';
import { DragSession, largestDimension, rayOnPlane, type DragEnvironment } from './drag';
import type { EditMode, EditorHost, ViewKind } from './edit-mode';
import { EditModeManager, type SingleElementEditor } from './edit-modes';
import { EditorCommands, type AlignMode } from './commands';
import { contextMenuEntries } from './context-menu';
import { editorSettings, type EditorSettings } from './editor-settings';
import { HandleBase } from './handles/handle-base';
import { HandleSet } from './handle-set';
import { HintOverlay, drawPolyline } from './handles/hint-overlay';
import { inertServices, type EditorHooks, type EditorServices } from './hooks';
import { insertPose } from './insert';
import { NO_KEYS, modifiersOf, type HeldKeys, type Modifiers } from './modifiers';
import { SCREEN_NEAR_PIXELS, pickFrom, type PickResult, type SceneHit } from './pick';
import { SceneTexts } from './text-3d';
import type { SceneBuildInput } from './scene-builder';
import { PlanScene } from './plan-scene';
import { FrameLoop } from './frame-loop';
import { PhaseMonitor } from './phase-monitor';
import { editableElements, editedAncestor, onVisibleLayer } from './selection';
import { EditorSelection } from './editor-selection';
import {
  PLANE_SNAP_PLUGIN_ID,
  PlaneSnapPlugin,
  SnapHighlightTracker,
  SnapPluginRegistry,
  beginDragSnapping,
  settingsGetterOf,
  snapHighlight,
  snapPoint as snapPointOf,
  type SnapContext,
  type SnapGuide,
  type SnapSettingKey,
  type SnapSettingsGetter,
} from './snapping';
import { EditorSnapping } from './editor-snapping';
import { PlanSettings } from './plan-settings';
import { ElementEdits } from './element-edits';
import { createModeHost } from './mode-host';
import { ViewControl } from './view-control';
import { PointerRouter, type PointerEventInfo } from './pointer-router';
import { ContextMenuOpener } from './context-menu-opener';
import type { SettingsRegistry } from '../foundation/settings';
import {
  DraggingElementsState,
  DraggingHandleState,
  InteractionState,
  NavigationState,
  RectangleSelectionState,
  emptyPointerRecord,
  type DragPress,
  type InteractionStateName,
  type PointerControl,
  type PointerInput,
  type PointerRecord,
  type StateContext,
} from './states';
import { screenDistance, type EditorView, type ScreenPoint } from './view-port';
import { LookOffsets, chooseRideTarget, drivableElements as drivableOf } from './ride';
import { EditorViewSettings, restoreViewState as restoreViewStateOf, saveViewState as saveViewStateOf, type ViewCamera, type ViewModeName, type ViewState } from './view-settings';

export type { ViewModeName } from './view-settings';

/** The scene layers of the editor, in the order they are made, with their options. */
export const EDITOR_LAYERS: readonly [string, { noBounds?: boolean; noPick?: boolean; noShadow?: boolean; fogLines?: boolean }][] = [
  ['debug', {}],
  ['grid', { noBounds: true }],
  ['plan', { fogLines: true }],
  ['animations', { fogLines: true }],
  ['animation_stamps', { fogLines: true }],
  ['markers', { noPick: true, noBounds: true, noShadow: true }],
  ['hints_below', { noPick: true }],
  ['selection', {}],
  ['guidelines', { noBounds: true, noShadow: true }],
  ['hints', { noPick: true }],
  ['handles', { noShadow: true }],
];

/** What the editor asks of the canvas side. */
export interface EditorDisplay {
  /** Draws a frame now. */
  draw(): void;
  /** The layers whose objects changed (their renderer copies are rebuilt). */
  layersChanged(ids: Iterable<string>): void;
  setWheelZooms(on: boolean): void;
  /** Shows the banner above the canvas, or hides it (null). */
  showBanner(text: string | null): void;
  /** Puts the view into a view mode (projection and navigation). */
  applyViewMode(mode: ViewModeName): void;
  /** Hands the renderers the texture store (when it is one they can draw from). */
  setTextureStore?(store: unknown): void;
  /** The lights, background, fog or tone mapping of the view settings changed. */
  applyEnvironment?(): void;
  /** The element the canvas sits in (modes put their panels beside it). */
  readonly container?: unknown;
}

export interface VectorEditorOptions {
  viewerOnly?: boolean;
  /** A plan size used as the bounds of an empty plan. */
  defaultExtent?: { x: number; y: number };
  pageRectangle?: { a: { x: number; y: number }; b: { x: number; y: number } };
  clock?: EditorClock;
  /** The application's settings; undeclared settings read as their defaults. */
  settingsRegistry?: SettingsRegistry | null;
  /** Values that win over the registry (tests, the page). */
  settingOverrides?: Record<string, unknown>;
  /** The developer mode ("devel"). */
  devel?: () => boolean;
  hooks?: EditorHooks;
  services?: Partial<EditorServices>;
  layers?: LayerTable | null;
}

export type { SingleElementEditor } from './edit-modes';


const editLevel = lazyTranslationFunction('app', 'edit-level');

export { CLICK_TOLERANCE, LONG_PRESS_TOLERANCE, AUTO_PAN_STEP, type PointerEventInfo } from './pointer-router';
export { MAX_FRAME_STEP } from './frame-loop';
export { ORBIT_HOLD } from './orbit-gesture';
export { PASTE_OFFSET } from './states';

const Z_PLANE = (): Plane => planeFromPointNormal(new Vec3(0, 0, 0), new Vec3(0, 0, 1));

export class VectorEditor extends Widget implements StateContext {
  readonly model: Model;
  readonly context: DocumentContext;
  readonly layers: LayerTable | null;
  readonly scene = new Scene();
  readonly clock: TrackedClock;
  readonly settings: EditorSettings;
  readonly hooks: EditorHooks;
  readonly services: EditorServices;
  /** The snapping settings, read on every call. */
  readonly snapSettings: SnapSettingsGetter;
  /** The snap context, snapping a point and the snap point marker. */
  readonly snapping: EditorSnapping;
  /** The scene made from the plan, the split selection and its decorations. */
  readonly planScene: PlanScene;
  /** The frames drawn. */
  readonly frames: FrameLoop;
  readonly viewerOnly: boolean;
  readonly defaultExtent: { x: number; y: number };
  readonly pageRectangle: { a: { x: number; y: number }; b: { x: number; y: number } };

  view: EditorView | null = null;
  display: EditorDisplay | null = null;

  /** The selected elements, the anchor, the focus and the related ids. */
  readonly selection: EditorSelection;
  /** The ids related to the selection (linked to it, its placed ancestors, linking to it). */
  get relatedIds(): ReadonlySet<string> {
    return this.selection.relatedIds;
  }
  enteredGroup: PlacedElement | null = null;
  mode: EditMode | null = null;
  viewMode: ViewModeName = '2d';
  workingPlane: Plane = Z_PLANE();
  grid = { x: 10, y: 10, locked: true };
  /** The plan's `Guideline` elements (colour, offset, horizontal flag). */
  guidelines: (Element & { offset: number; horizontal: boolean; color: Color })[] = [];
  /** The view, environment, clock and grid settings kept in the plan's properties. */
  readonly viewSettings: EditorViewSettings;
  /** The plan data, the scales, the scene texts and the texture store elements are drawn by. */
  readonly planSettings: PlanSettings;
  /** Inserting, duplicating and replacing elements. */
  readonly edits: ElementEdits;
  /** The plan's bounds and fitting them, the view modes, the saved camera, the ride views. */
  readonly viewControl: ViewControl;
  /** The look offsets of the ride camera. */
  get look(): LookOffsets {
    return this.viewControl.look;
  }
  /** The handles of the mode, laid out for the view. */
  readonly handleSet: HandleSet;
  get handles(): HandleBase[] {
    return this.handleSet.list;
  }
  /** Entering and leaving modes, the element editors and the mode chooser. */
  readonly modes: EditModeManager;
  /** The command table's handlers, deleting, grouping, align and arrange. */
  readonly commands: EditorCommands;
  readonly selectionListeners: ((selection: readonly PlacedElement[]) => void)[] = [];
  /** Told after each rebuild of the scene from the plan, whole or of the elements a change named. */
  readonly sceneRefreshListeners: (() => void)[] = [];
  /** Run by destroy after the editor's own steps (the canvas side goes there). */
  readonly destroyCallbacks: (() => void)[] = [];
  /** The on-screen modifier toggles that are switched on. */
  readonly toggles = new Set<string>();
  pointerEditing: boolean;
  dragEnabled: boolean;

  /** The pointer handling every press, move and release goes through before the state in force. */
  readonly input: PointerRouter;
  /** The pointer as the last events left it. */
  get pointer(): PointerRecord {
    return this.input.pointer;
  }
  /** The context menu and when it stays shut. */
  readonly menu: ContextMenuOpener;
  readonly hints: HintOverlay;
  readonly hintsBelow: HintOverlay;
  /** What lies under the pointer. */
  readonly picking: PlanPicker;
  /** The root state, in force while nothing holds the pointer. */
  readonly navigation: NavigationState;
  private stateNode: InteractionState;
  private readonly changeListener = (isUndoRedo: boolean, op: ModelOperation) => this.modelChanged(isUndoRedo, op);
  private readonly monitor = new PhaseMonitor();
  private destroyedFlag = false;
  private hostObject: EditorHost | null = null;

  constructor(model: Model, options: VectorEditorOptions = {}) {
    super();
    const editor = this;
    this.model = model;
    this.context = model.context;
    this.layers = options.layers ?? model.context.data.layerConfig ?? null;
    this.clock = new TrackedClock(options.clock);
    const overrides = options.settingOverrides ?? {};
    this.settings = editorSettings(options.settingsRegistry ?? null, overrides);
    const registryGetter = options.settingsRegistry ? settingsGetterOf(options.settingsRegistry, options.devel) : null;
    this.snapSettings = (key: SnapSettingKey) =>
      key in overrides ? overrides[key] : registryGetter ? registryGetter(key) : key === 'devel' ? (options.devel?.() ?? false) : undefined;
    this.hooks = options.hooks ?? {};
    this.input = new PointerRouter(this, this.monitor);
    this.menu = new ContextMenuOpener(this, this.input.pointer);
    this.selection = new EditorSelection({
      model,
      layers: this.layers,
      get enteredGroup() {
        return editor.enteredGroup;
      },
      selectionChanged: () => this.selectionChanged(),
      selectionNotified: (selected) => this.notifySelection(selected),
    });
    this.viewSettings = new EditorViewSettings(this);
    this.viewControl = new ViewControl(this);
    this.planSettings = new PlanSettings(this);
    this.edits = new ElementEdits(this);
    this.services = { ...inertServices(), clock: this.viewSettings.clock, ...options.services };
    this.viewerOnly = !!options.viewerOnly;
    this.pointerEditing = !this.viewerOnly;
    this.dragEnabled = !this.viewerOnly;
    this.defaultExtent = options.defaultExtent ?? { x: 1000, y: 1000 };
    this.pageRectangle = options.pageRectangle ?? { a: { x: 0, y: 0 }, b: { x: 210, y: 297 } };
    for (const [id, layerOptions] of EDITOR_LAYERS) this.scene.addLayer(id, layerOptions);
    this.planScene = new PlanScene(
      {
        model,
        layers: this.layers,
        context: this.context,
        scene: this.scene,
        selection: this.selection,
        get is2d() {
          return editor.is2d;
        },
        get enteredGroup() {
          return editor.enteredGroup;
        },
        get state() {
          return editor.state;
        },
        get destroyedEditor() {
          return editor.destroyedFlag;
        },
        modeOverlayObjects: () => this.mode?.overlayObjects() ?? [],
        guides: () => this.stateNode.guides(),
        sceneObjectsChanged: () => this.picking.sceneChanged(),
        requestPreviewSolids: (elements) => this.services.background.requestPreviewSolids(elements),
        layersChanged: (ids) => this.layersChanged(ids),
        sceneRefreshed: () => {
          for (const l of [...this.sceneRefreshListeners]) l();
        },
      },
      this.monitor,
    );
    this.frames = new FrameLoop(
      {
        clock: this.clock,
        get services() {
          return editor.services;
        },
        hooks: this.hooks,
        get destroyedEditor() {
          return editor.destroyedFlag;
        },
        animatedElements: () => this.planScene.animated,
        animationsMoved: () => this.refreshScene(this.planScene.isSplit),
        updateWheelZoom: () => this.display?.setWheelZooms(!this.is2d || this.settings.get('zoomOnScroll')),
        beforeDraw: () => {
          if (this.handleSet.relayout()) this.display?.layersChanged(['handles']);
        },
        draw: () => this.display?.draw(),
      },
      this.monitor,
    );
    this.handleSet = new HandleSet({
      scene: this.scene,
      get view() {
        return editor.view;
      },
      settings: this.settings,
      handleHeld: () => this.state === 'dragging_handle',
      handlesChanged: () => this.refreshLayer('handles'),
    });
    this.picking = new PlanPicker(this.scene, {
      get view() {
        return editor.view;
      },
      layers: this.layers,
      get enteredGroup() {
        return editor.enteredGroup;
      },
      get handles() {
        return editor.handles;
      },
      selectedSingle: () => this.selection.single(),
      selectionScope: () => this.selection.scope(),
      ownerOf: (object) => this.planScene.ownerOf(object),
    });
    this.hints = new HintOverlay(this.scene, 'hints', (id) => this.refreshLayer(id));
    this.hintsBelow = new HintOverlay(this.scene, 'hints_below', (id) => this.refreshLayer(id));
    this.snapping = new EditorSnapping(
      {
        model,
        layers: this.layers,
        get guidelines() {
          return editor.guidelines;
        },
        get grid() {
          return editor.grid;
        },
        get view() {
          return editor.view;
        },
        get enteredGroup() {
          return editor.enteredGroup;
        },
        get workingPlane() {
          return editor.workingPlane;
        },
        get snapSettings() {
          return editor.snapSettings;
        },
        pointer: this.input.pointer,
        planPointOf: (ray) => this.input.planPointOf(ray),
      },
      this.hintsBelow,
    );
    this.navigation = new NavigationState(this);
    this.stateNode = this.navigation;
    this.modes = new EditModeManager(this);
    this.commands = new EditorCommands(this);
    this.cssClasses.push('editor');
    model.changeListeners.push(this.changeListener);
    this.reloadGuidelines();
  }

  // ---------------------------------------------------------------- wiring

  /** Connects the view port and the canvas side, and shows the plan. */
  attachView(view: EditorView, display: EditorDisplay | null): void {
    this.view = view;
    this.display = display;
    this.refreshScene();
  }

  get state(): InteractionStateName {
    return this.stateNode.name;
  }
  /** The state in force. */
  get activeState(): InteractionState {
    return this.stateNode;
  }
  get is2d(): boolean {
    return this.viewMode === '2d';
  }
  get destroyedEditor(): boolean {
    return this.destroyedFlag;
  }

  /** Puts the state of this name in force (a state of interaction entered by name holds nothing). */
  setState(state: InteractionStateName): void {
    if (state === this.stateNode.name) return;
    if (state === 'navigation') this.enterState(this.navigation);
    else if (state === 'rectangle_selection') this.enterState(new RectangleSelectionState(this));
    else if (state === 'dragging_handle') this.enterState(new DraggingHandleState(this));
    else this.enterState(new DraggingElementsState(this));
  }

  /** Puts a state in force; the one in force is left first. */
  enterState(state: InteractionState): void {
    const leaving = this.stateNode;
    leaving.leave();
    this.stateNode = state;
    state.enter();
  }

  returnToNavigation(): void {
    this.setState('navigation');
  }

  private cssPixels(): number {
    return this.view?.pixelRatio() || 1;
  }

  toScreen(point: Vec3Like): ScreenPoint | null {
    return this.view?.toScreen(point) ?? null;
  }

  setCursor(name: string): void {
    this.view?.setCursor(name);
  }

  // ---------------------------------------------------------------- settings of the plan

  setPlanData(key: string, value: unknown): void {
    this.planSettings.setData(key, value);
  }
  getPlanData(key: string): unknown {
    return this.context.getPlanData(key);
  }
  /** The plan scale; a change drops every element's caches. */
  setPlanScale(scale: number): void {
    this.planSettings.setScale(scale);
  }
  /** The camera of the attached view, when it offers one. */
  viewCamera(): ViewCamera | null {
    return this.viewControl.camera();
  }
  environmentChanged(): void {
    this.viewControl.environmentChanged();
  }
  /** Reads the plan-wide view settings of the plan's properties into the editor. */
  applyPlanProperties(): void {
    this.viewSettings.applyPlanProperties();
  }
  /** Writes scale, annotation scale, place and environment into the plan's properties. */
  storePlanSettings(): void {
    this.viewSettings.storePlanSettings();
  }
  setGrid(dx: number, dy: number, locked: boolean): void {
    this.viewSettings.setGrid(dx, dy, locked);
    this.requestRedraw();
  }
  saveViewState(): ViewState | null {
    return this.viewControl.saveViewState();
  }
  /** Puts a saved view back; setMode and setRide replace the editor's own steps (the application's view modes and ride). */
  restoreViewState(state: Partial<ViewState> & { mode: ViewModeName }, setMode?: (mode: ViewModeName) => void, setRide?: (id: string) => void): void {
    this.viewControl.restoreViewState(state, setMode, setRide);
  }
  /** The elements the ride views can ride. */
  drivableElements(): PlacedElement[] {
    return this.viewControl.drivableElements();
  }
  /** The body the ride views ride (nothing: none); a new one starts looking straight ahead. */
  setRideTarget(element: PlacedElement | null): void {
    this.viewControl.setRideTarget(element);
  }
  /** Joystick rates of the ride camera's look, each within [-1, 1]. */
  setLookRates(x: number, y: number): void {
    this.viewControl.setLookRates(x, y);
  }
  setAnnotationScale(scale: number): void {
    this.planSettings.setAnnotationScale(scale);
  }

  // ---------------------------------------------------------------- selection

  /** The anchor a Shift press chains from. */
  get selectionAnchor(): PlacedElement | null {
    return this.selection.anchor;
  }
  set selectionAnchor(e: PlacedElement | null) {
    this.selection.anchor = e;
  }
  selectedElements(): PlacedElement[] {
    return this.selection.elements();
  }
  selectedIds(): readonly string[] {
    return this.selection.ids;
  }
  isSelected(e: PlacedElement): boolean {
    return this.selection.has(e);
  }
  hasSelection(): boolean {
    return this.selection.size > 0;
  }
  /** Selects elements (see `EditorSelection.select`). */
  selectElements(elements: readonly PlacedElement[], replace = false, silent = false): void {
    this.selection.select(elements, replace, silent);
  }
  deselect(e: PlacedElement, silent = false): void {
    this.selection.deselect(e, silent);
  }
  clearSelection(silent = false): void {
    this.selection.clear(silent);
  }
  selectAll(filter?: (e: PlacedElement) => boolean): void {
    this.selection.selectAll(filter);
  }
  normaliseSelection(): void {
    this.selection.normalise();
  }
  /** Replaces the anchor and focus by the model's current instances (after a replay or a mode change). */
  refreshAnchorInstances(): void {
    this.selection.refreshAnchorInstances();
  }

  private selectionChanged(): void {
    if (this.planScene.isSplit) this.refreshSelectionLayer();
    else this.drawSelectionDecorations();
    this.hintsBelow.clear();
  }

  private notifySelection(selected: readonly PlacedElement[]): void {
    this.hooks.onSelectionChanged?.(selected);
    for (const l of this.selectionListeners) l(selected);
    this.modes.refreshChooser();
  }

  // ---------------------------------------------------------------- picking

  /** Plan units per canvas pixel at a point. */
  private pixelSize(p: Vec3Like): number {
    return this.view?.pixelSizeAt(p) ?? 1;
  }

  pickAt(ray: Ray3 | null, screen: ScreenPoint | null): PickResult<HandleBase> | null {
    return this.picking.pickAt(ray, screen);
  }

  /** The element under the pointer (for modes). */
  pickElement(rays: readonly Ray3[], points: readonly ScreenPoint[]): PlacedElement | null {
    return this.pickAt(rays[0] ?? null, points[0] ?? null)?.element ?? null;
  }

  // ---------------------------------------------------------------- snapping

  /** The snap plug-ins, begun with every element drag. */
  get snapPlugins(): SnapPluginRegistry {
    return this.snapping.plugins;
  }


  private snapFor(planPoint: Vec3 | null): LinkPoint | null {
    const excluded =
      this.state === 'dragging_elements'
        ? this.stateNode.snapExclusions()
        : this.state === 'dragging_handle'
          ? (this.mode?.handleSnapExclusions() ?? new Set<string>())
          : new Set<string>();
    return this.snapping.snapPoint(planPoint, excluded);
  }

  // ---------------------------------------------------------------- pointer dispatch

  /** The modifier record of an event's keys and the on-screen toggles. */
  modifiersOf(keys: HeldKeys): Modifiers {
    return modifiersOf(keys, this.toggles);
  }

  pointerDown(event: PointerEventInfo, rays: readonly Ray3[], button: number, screenPoints: readonly ScreenPoint[], isTouch: boolean, modifiers: Modifiers = this.modifiersOf(event)): boolean {
    return this.input.pointerDown(event, rays, button, screenPoints, isTouch, modifiers);
  }
  pointerMove(event: PointerEventInfo, rays: readonly Ray3[], screenPoints: readonly ScreenPoint[], isTouch = false, modifiers: Modifiers = this.modifiersOf(event)): boolean {
    return this.input.pointerMove(event, rays, screenPoints, isTouch, modifiers);
  }
  pointerUp(event: PointerEventInfo, rays: readonly Ray3[], screenPoints: readonly ScreenPoint[], button: number, isTouch = false, modifiers: Modifiers = this.modifiersOf(event)): boolean {
    return this.input.pointerUp(event, rays, screenPoints, button, isTouch, modifiers);
  }
  /** The pointer went off the plan's canvas (onto another part of the page, or out of the window). */
  pointerLeft(): void {
    this.input.pointerLeft();
  }

  /** A key pressed over the editor; true when handled. */
  keyDown(name: string): boolean {
    return this.stateNode.key(name);
  }

  /** Opens the context menu (a long press, or the right button). */
  openContextMenu(at: ScreenPoint, byRight: boolean): void {
    this.menu.open(at, byRight);
  }

  // ---------------------------------------------------------------- drag

  /**
   * Starts a drag of existing elements (a press on the selection) or of new
   * ones (insert, duplicate, paste, palette): they follow the pointer until
   * the release. `press` tells where an existing selection was grabbed (the
   * snap source is chosen from there) and, in 3D, a drag plane of its own.
   */
  startDrag(
    elements: readonly PlacedElement[],
    existing: boolean,
    startPoint?: Vec3 | null,
    press?: DragPress,
  ): void {
    if (!this.dragEnabled || !this.view) return;
    if (this.state === 'dragging_elements') this.cancelDrag();
    if (this.state !== 'navigation') {
      console.log('Should not start a new drag if the old one is not finished');
      return;
    }
    this.finishMode();
    this.hintsBelow.clear();
    this.snapping.clearHighlight();
    DraggingElementsState.begin(this, elements, existing, startPoint, press);
  }

  /** The running drag of elements. */
  get drag(): DragSession | null {
    return this.stateNode instanceof DraggingElementsState ? this.stateNode.session : null;
  }

  /** Records the drag as one undo step, reconnects the dropped elements and returns to navigation. */
  endDrag(): void {
    if (this.stateNode instanceof DraggingElementsState) this.stateNode.drop();
    else console.trace('not dragging elements');
  }

  /** Drops the drag: the model is as before it; the selection keeps the ids that still exist. */
  cancelDrag(): void {
    if (this.stateNode instanceof DraggingElementsState) this.stateNode.cancel();
  }

  /**
   * Puts the new elements of a drag just started (a paste) where the user sees them at once:
   * their first element's position under the pointer while it is over the plan; with the pointer
   * elsewhere a little right of and below where they were, never hidden under what they were
   * copied from. From there they follow the pointer as ever.
   */
  placeNewDrag(): void {
    if (this.stateNode instanceof DraggingElementsState) this.stateNode.placeNew();
  }

  draggedElements(): PlacedElement[] {
    const drag = this.drag;
    return drag ? [...drag.elements] : [];
  }

  // ---------------------------------------------------------------- handles

  setHandles(handles: readonly HandleBase[]): void {
    this.handleSet.set(handles);
  }

  /** Lays the handles out for the current view and puts their meshes on the "handles" layer. */
  redrawHandles(): void {
    this.handleSet.redraw();
  }

  /** Another handle takes over the pointer while one is held. */
  replaceDraggedHandle(handle: HandleBase, point: Vec3): void {
    if (this.stateNode instanceof DraggingHandleState) this.stateNode.replace(handle, point);
  }

  // ---------------------------------------------------------------- escape, undo and redo

  escape(): void {
    if (this.state === 'dragging_elements') this.cancelDrag();
    else this.leaveMode();
  }

  escapeDefault(): void {
    this.escape();
  }

  canUndo(): boolean {
    return !!this.mode || this.state === 'dragging_elements' || this.model.canUndo();
  }
  canRedo(): boolean {
    return !!this.mode || (this.state !== 'dragging_elements' && this.model.canRedo());
  }

  undo(): boolean {
    if (this.mode?.undo()) return true;
    if (this.state === 'dragging_elements') {
      this.cancelDrag();
      return true;
    }
    if (!this.model.canUndo()) return false;
    this.leaveMode();
    this.services.background.reset();
    this.model.undo();
    this.clearSelection();
    this.refreshScene();
    return true;
  }

  redo(): boolean {
    if (this.mode?.redo()) return true;
    if (this.state === 'dragging_elements' || !this.model.canRedo()) return false;
    this.leaveMode();
    this.services.background.reset();
    this.model.redo();
    this.clearSelection();
    this.refreshScene();
    return true;
  }

  // ---------------------------------------------------------------- commands

  /** Runs a command as a monitored phase: a nested start logs a trace, more than one scene update or draw logs the counts. */
  timed<T>(name: string, fn: () => T): T {
    const own = this.monitor.begin(name);
    try {
      return fn();
    } finally {
      if (own) this.monitor.end();
    }
  }

  canExecute(command: string): boolean {
    return this.commands.canExecute(command);
  }
  executeCommand(command: string): boolean {
    return this.commands.executeCommand(command);
  }
  /** Deletes elements in one change group; a former link neighbour becomes the selection. */
  deleteElements(list: readonly PlacedElement[]): void {
    this.commands.deleteElements(list);
  }
  alignElements(elements: readonly PlacedElement[], x: AlignMode, y: AlignMode, z: AlignMode): void {
    this.commands.alignElements(elements, x, y, z);
  }
  arrangeElements(mode: ArrangeMode): void {
    this.commands.arrangeElements(mode);
  }
  hasGroupInSelection(): boolean {
    return this.commands.hasGroupInSelection();
  }

  /** Texts drawn into the scene instead of on the overlay, or not; the scene is rebuilt on a change. */
  setSceneTexts(on: boolean): void {
    this.planSettings.setSceneTexts(on);
  }

  /** The developer mode ("devel"). */
  isDeveloper(): boolean {
    return this.snapSettings('devel') === true;
  }
  /** The setting "menu_density". */
  menuDensity(): string {
    return this.settings.get('menu_density');
  }

  // ---------------------------------------------------------------- modes

  get editorProviders(): readonly SingleElementEditor[] {
    return this.modes.providers;
  }
  registerSingleElementEditor(provider: (element: PlacedElement) => EditMode | null, options: { priority?: number; fallback?: boolean } = {}): void {
    this.modes.registerSingleElementEditor(provider, options);
  }
  /** The modes offered for one element: by priority, non-fallback first, then registration order; fallbacks only when nothing else is offered. */
  editorsFor(element: PlacedElement): EditMode[] {
    return this.modes.editorsFor(element);
  }
  openElementEditor(element: PlacedElement, modeId?: string): void {
    this.modes.openElementEditor(element, modeId);
  }
  activateMode(mode: EditMode): void {
    this.modes.activate(mode);
  }
  /** Leaves the mode: its edits commit in one change group, its handles and hints go. Without a mode, leaves one group level. */
  leaveMode(asPartOfActivation = false): void {
    this.modes.leave(asPartOfActivation);
  }

  /** What a left mode leaves behind: its handles, the hints and the snap highlight. */
  clearModeDecorations(): void {
    this.handleSet.clear();
    this.hints.clear();
    this.hintsBelow.clear();
    this.snapping.clearHighlight();
  }

  /** The view scale a mode gets: CSS pixels per plan millimetre. */
  cssScale(): number {
    return this.view ? this.view.scale() / this.cssPixels() : 1;
  }

  /** Finishes a mode before something else takes over (a drag, an insert). */
  private finishMode(): void {
    if (this.mode) this.leaveMode();
  }

  /** The host the modes edit through. */
  modeHost(): EditorHost {
    return (this.hostObject ??= createModeHost(this));
  }

  // ---------------------------------------------------------------- groups

  /** Enters an element to edit its children; null returns to the top level. */
  setEnteredGroup(element: PlacedElement | null): void {
    this.enteredGroup = element;
    this.context.data.interaction?.groupEntered(element);
    let levels = 0;
    for (let g: Element | null = element; g; g = g.parent) if (g instanceof PlacedElement && g.isEnterable()) levels++;
    this.display?.showBanner(
      element ? editLevel('inside', 'Editing inside another element') + (levels > 1 ? ' (' + levels + ')' : '') + ' — ' + editLevel('leave', 'Esc or click here to leave') : null,
    );
    this.picking.forgetIndex();
    this.clearSelection();
    this.refreshScene();
  }

  /** Leaves one group level: to the entered group's enterable parent, else the top level; the group left becomes the selection. */
  exitGroup(): void {
    const left = this.enteredGroup;
    if (!left) return;
    let parent: Element | null = left.parent;
    while (parent && !(parent instanceof PlacedElement && parent.isEnterable())) parent = parent.parent;
    this.setEnteredGroup(parent instanceof PlacedElement ? parent : null);
    this.selectElements([left], true);
  }

  /** A click on the banner leaves the mode or the group. */
  bannerClicked(): void {
    if (this.mode) this.leaveMode();
    else this.exitGroup();
  }

  // ---------------------------------------------------------------- insert and duplicate

  /** Places a new element under the view centre (or in the looked-at part of the working plane) and drags it until the release. */
  insertElement(element: PlacedElement): void {
    this.edits.insert(element);
  }

  /** Copies the selection (links among the copies kept) and drags the copies. */
  duplicateSelection(): void {
    this.edits.duplicateSelection();
  }

  /** Replaces an element by another in one change group. */
  replaceElement(id: string, element: PlacedElement, select = false): void {
    const old = this.model.findElement(id);
    if (old) this.replaceElements([old], [element], select);
  }

  /** Deletes the old elements and adds the new ones (fresh ids) under their common parent, in one change group. */
  replaceElements(oldElements: readonly Element[], newElements: readonly Element[], select = false): void {
    this.edits.replace(oldElements, newElements, select);
  }

  /** The document's texture store, also handed to the renderers. */
  setTextureStore(store: TextureStore | null): void {
    this.planSettings.setTextureStore(store);
  }

  /** After the visibility of layers changed: selected elements on hidden layers leave the selection. */
  layerVisibilityChanged(): void {
    this.selection.retain((e) => onVisibleLayer(e, this.layers));
    this.picking.forgetIndex();
    this.refreshScene();
  }

  // ---------------------------------------------------------------- view

  /** The bounds of the plan's elements (visible layers unless asked otherwise); the default extent for an empty plan. */
  planBounds(includeHidden = false): Box3 {
    return this.viewControl.planBounds(includeHidden);
  }

  /** Shows the whole plan. */
  fitView(margin = 5): void {
    this.viewControl.fit(margin);
  }

  /** Switches between the plan view and the 3D views (projection, navigation and the objects drawn). */
  setViewMode(mode: ViewModeName): void {
    this.viewControl.setViewMode(mode);
  }

  // ---------------------------------------------------------------- scene

  /** The texts drawn into the scene ("render3dText" in developer mode). */
  get sceneTexts(): SceneTexts {
    return this.planScene.texts;
  }

  /** What a scene build reads beside the plan; the related ids only when the selection is split out. */
  sceneBuildInput(keepSplit: boolean): SceneBuildInput {
    return this.planScene.buildInput(keepSplit);
  }

  /**
   * Rebuilds the scene from the plan; with keepSplit the selected and
   * related elements are drawn on "selection" so that a drag rebuilds only
   * them; selection-only refreshes just that layer.
   */
  refreshScene(keepSplit = false, selectionOnly = false): void {
    this.planScene.refresh(keepSplit, selectionOnly);
  }

  /** Holds scene builds until the answered release (see `PlanScene.hold`). */
  holdSceneBuilds(): { release(): void } {
    return this.planScene.hold();
  }

  /** Refreshes the split selection layer (splitting the selection out first when it is not). */
  refreshSelectionLayer(): void {
    this.planScene.refreshSelectionLayer();
  }

  refreshLayer(name: string): void {
    this.layersChanged([name]);
  }

  private layersChanged(ids: Iterable<string>): void {
    this.display?.layersChanged(ids);
    this.requestRedraw();
  }

  /** The wire boxes and axis arrows of the selection and the entered groups, on "dynamic". */
  drawSelectionDecorations(): void {
    this.planScene.drawDecorations();
  }

  /** Schedules one frame (at most one is pending). */
  requestRedraw(): void {
    this.frames.request();
  }

  /**
   * Draws the frame asked for now instead of at the next animation frame. Once a plan has been
   * read the page waits for the compositor before that frame comes; drawing it at once (its
   * batches, the graphics driver's first use of its programs) fills that wait instead of
   * following it. Nothing happens when no frame is asked for.
   */
  drawRequestedFrame(): void {
    this.frames.drawPending();
  }

  /** Whether a frame is pending. */
  get redrawPending(): boolean {
    return this.frames.pending;
  }

  // ---------------------------------------------------------------- model changes

  private reloadGuidelines(): void {
    this.guidelines = this.model
      .allElements()
      .filter((e): e is Element & { offset: number; horizontal: boolean; color: Color } => e.type === 'Guideline' && typeof (e as { offset?: unknown }).offset === 'number');
  }

  private modelChanged(_isUndoRedo: boolean, op: ModelOperation): void {
    this.picking.forgetIndex();
    this.selection.prune();
    if (op.touchedTypes.has('Guideline')) this.reloadGuidelines();
    this.planScene.planChanged(operationElementIds(op));
  }

  // ---------------------------------------------------------------- lifecycle

  /**
   * Stops everything the editor started: presence, effects, timers, the
   * mode, the background evaluation and the listeners. Each step that fails
   * logs its own text and the others still run.
   */
  override destroy(): void {
    if (this.destroyedFlag) return;
    const step = (text: string, fn: () => void): void => {
      try {
        fn();
      } catch (e) {
        console.error(text, e);
      }
    };
    step('destroy: stopping the presence broadcaster failed', () => this.services.presence.stop());
    if (this.state === 'dragging_elements') step('destroy: cancelling the drag failed', () => this.cancelDrag());
    this.clock.clearAll();
    this.frames.forget();
    this.input.forgetTimers();
    step('destroy: leaving the mode failed', () => this.leaveMode(true));
    step('destroy: closing the mode chooser failed', () => this.modes.chooser?.close());
    step('destroy: closing the action window failed', () => this.modes.closeWindows());
    step('destroy: closing the instrument panel failed', () => this.modes.windows?.closeInstrumentPanel());
    step('destroy: stopping background CSG failed', () => this.services.background.terminate());
    for (const cb of this.destroyCallbacks.splice(0)) step('destroy: removing the canvas failed', cb);
    const i = this.model.changeListeners.indexOf(this.changeListener);
    if (i >= 0) this.model.changeListeners.splice(i, 1);
    this.selectionListeners.length = 0;
    this.destroyedFlag = true;
    super.destroy();
  }
}
