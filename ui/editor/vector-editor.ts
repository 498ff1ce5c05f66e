// The plan editor: one widget that owns the open plan's model, shows it in
// a scene and turns pointer, keyboard and menu input into selections,
// drags, handle moves and recorded model operations. Everything here works
// through the view port (projection, camera) and the display port (the
// canvas side: drawing, layer uploads, the banner), so it runs under Node
// with an orthographic stand-in as well as on the page.
//
// The editor holds the model, the view and the state of interaction in
// force, and hands each concern to a named part: the selection
// (EditorSelection), the scene made from the plan (PlanScene), the frames
// (FrameLoop), picking (PlanPicker), snapping (EditorSnapping), the handles
// (HandleSet), the pointer steps every event shares (PointerRouter), the
// context menu (ContextMenuOpener), the view and the ride views
// (ViewControl), the plan-wide drawing settings (PlanSettings), inserting and
// replacing elements (ElementEdits), group levels (GroupLevels), the modes
// (EditModeManager) and the command table (EditorCommands). The interaction
// states (./states) answer the pointer themselves; navigation is the root.

import type { Box3 } from '../geometry/box';
import type { Color } from '../geometry/color';
import { planeFromPointNormal, type Plane } from '../geometry/plane';
import type { Ray3 } from '../geometry/ray';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { PlacedElement, type DocumentContext, type Element } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { LinkPoint } from '../document/links';
import type { TextureStore } from '../document/services';
import { operationElementIds, type ArrangeMode, type Model, type ModelOperation } from '../document/model';
import type { SettingsRegistry } from '../foundation/settings';
import { Scene } from '../scene/scene';
import { Widget } from '../toolkit/widget';
import { TrackedClock, type EditorClock } from './clock';
import { EditorCommands, type AlignMode } from './commands';
import { ContextMenuProviders } from './context-menu';
import { ContextMenuOpener } from './context-menu-opener';
import type { DragSession } from './drag';
import type { EditMode, EditorHost } from './edit-mode';
import { EditModeManager, type SingleElementEditor } from './edit-modes';
import { EditorSelection } from './editor-selection';
import { editorSettings, type EditorSettings } from './editor-settings';
import { EditorSnapping } from './editor-snapping';
import { ElementEdits } from './element-edits';
import { FrameLoop } from './frame-loop';
import { GroupLevels } from './group-levels';
import { HandleSet } from './handle-set';
import type { HandleBase } from './handles/handle-base';
import { HintOverlay } from './handles/hint-overlay';
import { inertServices, type EditorHooks, type EditorServices } from './hooks';
import { createModeHost } from './mode-host';
import { modifiersOf, type HeldKeys, type Modifiers } from './modifiers';
import { PhaseMonitor } from './phase-monitor';
import type { PickResult } from './pick';
import { PlanPicker } from './plan-picker';
import { PlanScene } from './plan-scene';
import { PlanSettings } from './plan-settings';
import { PointerRouter, type PointerEventInfo } from './pointer-router';
import type { LookOffsets } from './ride';
import type { SceneBuildInput } from './scene-builder';
import { onVisibleLayer } from './selection';
import { settingsGetterOf, type SnapContext, type SnapPluginRegistry, type SnapSettingKey, type SnapSettingsGetter } from './snapping';
import {
  DraggingElementsState,
  DraggingHandleState,
  NavigationState,
  RectangleSelectionState,
  type DragPress,
  type InteractionState,
  type InteractionStateName,
  type PointerRecord,
  type StateContext,
} from './states';
import type { SceneTexts } from './text-3d';
import { ViewControl } from './view-control';
import type { EditorView, ScreenPoint } from './view-port';
import { EditorViewSettings, type ViewCamera, type ViewModeName, type ViewState } from './view-settings';

export type { ViewModeName } from './view-settings';
export type { SingleElementEditor } from './edit-modes';
export { CLICK_TOLERANCE, LONG_PRESS_TOLERANCE, AUTO_PAN_STEP, type PointerEventInfo } from './pointer-router';
export { MAX_FRAME_STEP } from './frame-loop';
export { ORBIT_HOLD } from './orbit-gesture';
export { PASTE_OFFSET } from './states';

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
  /** The context-menu providers of this editor; a list of its own when not given. */
  contextMenus?: ContextMenuProviders;
}

const Z_PLANE = (): Plane => planeFromPointNormal(new Vec3(0, 0, 0), new Vec3(0, 0, 1));

export class VectorEditor extends Widget implements StateContext {
  readonly model: Model;
  readonly context: DocumentContext;
  readonly layers: LayerTable | null;
  readonly scene = new Scene();
  readonly clock: TrackedClock;
  readonly settings: EditorSettings;
  /** The snapping settings, read on every call. */
  readonly snapSettings: SnapSettingsGetter;
  readonly hooks: EditorHooks;
  /** The context-menu providers of this editor (the tools installed on it register theirs there). */
  readonly contextMenus: ContextMenuProviders;
  readonly services: EditorServices;
  readonly viewerOnly: boolean;
  readonly defaultExtent: { x: number; y: number };
  readonly pageRectangle: { a: { x: number; y: number }; b: { x: number; y: number } };
  pointerEditing: boolean;
  dragEnabled: boolean;

  view: EditorView | null = null;
  display: EditorDisplay | null = null;
  viewMode: ViewModeName = '2d';
  workingPlane: Plane = Z_PLANE();
  grid = { x: 10, y: 10, locked: true };
  /** The plan's `Guideline` elements (colour, offset, horizontal flag). */
  guidelines: (Element & { offset: number; horizontal: boolean; color: Color })[] = [];
  enteredGroup: PlacedElement | null = null;
  mode: EditMode | null = null;

  // The parts the editor hands its concerns to.
  /** The selected elements, the anchor, the focus and the related ids. */
  readonly selection: EditorSelection;
  /** The scene made from the plan, the split selection and its decorations. */
  readonly planScene: PlanScene;
  /** The frames drawn. */
  readonly frames: FrameLoop;
  /** What lies under the pointer. */
  readonly picking: PlanPicker;
  /** The snap context, snapping a point and the snap point marker. */
  readonly snapping: EditorSnapping;
  /** The handles of the mode, laid out for the view. */
  readonly handleSet: HandleSet;
  /** The pointer handling every press, move and release goes through before the state in force. */
  readonly input: PointerRouter;
  /** The context menu and when it stays shut. */
  readonly menu: ContextMenuOpener;
  /** The view, environment, clock and grid settings kept in the plan's properties. */
  readonly viewSettings: EditorViewSettings;
  /** The plan's bounds and fitting them, the view modes, the saved camera, the ride views. */
  readonly viewControl: ViewControl;
  /** The plan data, the scales, the scene texts and the texture store elements are drawn by. */
  readonly planSettings: PlanSettings;
  /** Inserting, duplicating and replacing elements. */
  readonly edits: ElementEdits;
  /** Entering and leaving elements to edit their children. */
  readonly groups: GroupLevels;
  /** Entering and leaving modes, the element editors and the mode chooser. */
  readonly modes: EditModeManager;
  /** The command table's handlers, deleting, grouping, align and arrange. */
  readonly commands: EditorCommands;
  readonly hints: HintOverlay;
  readonly hintsBelow: HintOverlay;
  /** The root state, in force while nothing holds the pointer. */
  readonly navigation: NavigationState;

  readonly selectionListeners: ((selection: readonly PlacedElement[]) => void)[] = [];
  /** Told after each rebuild of the scene from the plan, whole or of the elements a change named. */
  readonly sceneRefreshListeners: (() => void)[] = [];
  /** Run by destroy after the editor's own steps (the canvas side goes there). */
  readonly destroyCallbacks: (() => void)[] = [];
  /** The on-screen modifier toggles that are switched on. */
  readonly toggles = new Set<string>();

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
    this.contextMenus = options.contextMenus ?? new ContextMenuProviders();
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
    this.groups = new GroupLevels(this);
    this.services = { ...inertServices(), clock: this.viewSettings.clock, ...options.services };
    this.viewerOnly = !!options.viewerOnly;
    this.pointerEditing = !this.viewerOnly;
    this.dragEnabled = !this.viewerOnly;
    this.defaultExtent = options.defaultExtent ?? { x: 1000, y: 1000 };
    this.pageRectangle = options.pageRectangle ?? { a: { x: 0, y: 0 }, b: { x: 210, y: 297 } };
    for (const [id, layerOptions] of EDITOR_LAYERS) this.scene.addLayer(id, layerOptions);
    this.planScene = new PlanScene(this, this.monitor);
    this.frames = new FrameLoop(this, this.monitor);
    this.handleSet = new HandleSet(this);
    this.picking = new PlanPicker(this);
    this.hints = new HintOverlay(this.scene, 'hints', (id) => this.refreshLayer(id));
    this.hintsBelow = new HintOverlay(this.scene, 'hints_below', (id) => this.refreshLayer(id));
    this.snapping = new EditorSnapping(this);
    this.navigation = new NavigationState(this);
    this.stateNode = this.navigation;
    this.modes = new EditModeManager(this);
    this.commands = new EditorCommands(this);
    this.cssClasses.push('editor');
    model.changeListeners.push(this.changeListener);
    this.reloadGuidelines();
  }

  /** Connects the view port and the canvas side, and shows the plan. */
  attachView(view: EditorView, display: EditorDisplay | null): void {
    this.view = view;
    this.display = display;
    this.refreshScene();
  }

  get is2d(): boolean {
    return this.viewMode === '2d';
  }
  get destroyedEditor(): boolean {
    return this.destroyedFlag;
  }
  /** The view scale a mode gets: CSS pixels per plan millimetre. */
  cssScale(): number {
    return this.view ? this.view.scale() / (this.view.pixelRatio() || 1) : 1;
  }
  toScreen(point: Vec3Like): ScreenPoint | null {
    return this.view?.toScreen(point) ?? null;
  }
  setCursor(name: string): void {
    this.view?.setCursor(name);
  }

  // ---------------------------------------------------------------- the state of interaction

  get state(): InteractionStateName {
    return this.stateNode.name;
  }
  /** The state in force. */
  get activeState(): InteractionState {
    return this.stateNode;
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
    this.stateNode.leave();
    this.stateNode = state;
    state.enter();
  }
  returnToNavigation(): void {
    this.setState('navigation');
  }

  // ---------------------------------------------------------------- pointer and keys

  /** The pointer as the last events left it. */
  get pointer(): PointerRecord {
    return this.input.pointer;
  }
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
  pickAt(ray: Ray3 | null, screen: ScreenPoint | null): PickResult<HandleBase> | null {
    return this.picking.pickAt(ray, screen);
  }
  /** The element under the pointer (for modes). */
  pickElement(rays: readonly Ray3[], points: readonly ScreenPoint[]): PlacedElement | null {
    return this.pickAt(rays[0] ?? null, points[0] ?? null)?.element ?? null;
  }

  // ---------------------------------------------------------------- selection

  /** The ids related to the selection (linked to it, its placed ancestors, linking to it). */
  get relatedIds(): ReadonlySet<string> {
    return this.selection.relatedIds;
  }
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
  /** After the visibility of layers changed: selected elements on hidden layers leave the selection. */
  layerVisibilityChanged(): void {
    this.selection.retain((e) => onVisibleLayer(e, this.layers));
    this.picking.forgetIndex();
    this.refreshScene();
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

  // ---------------------------------------------------------------- drags, handles and snapping

  /**
   * Starts a drag of existing elements (a press on the selection) or of new
   * ones (insert, duplicate, paste, palette): they follow the pointer until
   * the release. `press` tells where an existing selection was grabbed (the
   * snap source is chosen from there) and, in 3D, a drag plane of its own.
   */
  startDrag(elements: readonly PlacedElement[], existing: boolean, startPoint?: Vec3 | null, press?: DragPress): void {
    if (!this.dragEnabled || !this.view) return;
    if (this.state === 'dragging_elements') this.cancelDrag();
    if (this.state !== 'navigation') {
      console.log('Should not start a new drag if the old one is not finished');
      return;
    }
    if (this.mode) this.leaveMode();
    this.hintsBelow.clear();
    this.snapping.clearHighlight();
    DraggingElementsState.begin(this, elements, existing, startPoint, press);
  }
  /** The running drag of elements. */
  get drag(): DragSession | null {
    return this.stateNode instanceof DraggingElementsState ? this.stateNode.session : null;
  }
  draggedElements(): PlacedElement[] {
    const drag = this.drag;
    return drag ? [...drag.elements] : [];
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
  /** Puts the new elements of a drag just started (a paste) where the user sees them at once (see `DraggingElementsState.placeNew`). */
  placeNewDrag(): void {
    if (this.stateNode instanceof DraggingElementsState) this.stateNode.placeNew();
  }

  get handles(): HandleBase[] {
    return this.handleSet.list;
  }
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

  /** The snap plug-ins, begun with every element drag. */
  get snapPlugins(): SnapPluginRegistry {
    return this.snapping.plugins;
  }
  /** Everything snapping reads: the model, the grid, the last ray and pointer position, the view. */
  snapContext(): SnapContext {
    return this.snapping.context();
  }
  /** A point snapped onto the grid, guidelines and the elements' points, or nothing. */
  snapPoint(point: Vec3 | null, excludedIds?: ReadonlySet<string>): LinkPoint | null {
    return this.snapping.snapPoint(point, excludedIds);
  }

  // ---------------------------------------------------------------- escape, undo and redo

  escape(): void {
    if (this.state === 'dragging_elements') this.cancelDrag();
    else this.leaveMode();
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
    return this.monitor.run(name, fn);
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
  /** The developer mode ("devel"). */
  isDeveloper(): boolean {
    return this.snapSettings('devel') === true;
  }
  /** The setting "menu_density". */
  menuDensity(): string {
    return this.settings.get('menu_density');
  }

  // ---------------------------------------------------------------- modes and groups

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
  /** The host the modes edit through. */
  modeHost(): EditorHost {
    return (this.hostObject ??= createModeHost(this));
  }

  /** Enters an element to edit its children; null returns to the top level. */
  setEnteredGroup(element: PlacedElement | null): void {
    this.groups.enter(element);
  }
  /** Leaves one group level: to the entered group's enterable parent, else the top level; the group left becomes the selection. */
  exitGroup(): void {
    this.groups.exit();
  }
  /** A click on the banner leaves the mode or the group. */
  bannerClicked(): void {
    if (this.mode) this.leaveMode();
    else this.exitGroup();
  }

  // ---------------------------------------------------------------- new and replaced elements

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

  // ---------------------------------------------------------------- plan-wide settings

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
  setAnnotationScale(scale: number): void {
    this.planSettings.setAnnotationScale(scale);
  }
  /** Texts drawn into the scene instead of on the overlay, or not; the scene is rebuilt on a change. */
  setSceneTexts(on: boolean): void {
    this.planSettings.setSceneTexts(on);
  }
  /** The document's texture store, also handed to the renderers. */
  setTextureStore(store: TextureStore | null): void {
    this.planSettings.setTextureStore(store);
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
  /** The camera of the attached view, when it offers one. */
  viewCamera(): ViewCamera | null {
    return this.viewControl.camera();
  }
  environmentChanged(): void {
    this.viewControl.environmentChanged();
  }
  saveViewState(): ViewState | null {
    return this.viewControl.saveViewState();
  }
  /** Puts a saved view back; setMode and setRide replace the editor's own steps (the application's view modes and ride). */
  restoreViewState(state: Partial<ViewState> & { mode: ViewModeName }, setMode?: (mode: ViewModeName) => void, setRide?: (id: string) => void): void {
    this.viewControl.restoreViewState(state, setMode, setRide);
  }
  /** The look offsets of the ride camera. */
  get look(): LookOffsets {
    return this.viewControl.look;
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

  // ---------------------------------------------------------------- scene and frames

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
  /** The wire boxes and axis arrows of the selection and the entered groups, on "dynamic". */
  drawSelectionDecorations(): void {
    this.planScene.drawDecorations();
  }
  /** Uploads a changed layer and draws. */
  refreshLayer(name: string): void {
    this.display?.layersChanged([name]);
    this.requestRedraw();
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

  // ---------------------------------------------------------------- model changes and lifecycle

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
