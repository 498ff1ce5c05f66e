// Laying track in the window: the quick-pick bar in the frame's strip under
// the toolbar, the "inserting_rails" mode on the plan area driven by the
// insertion session, and the commands that start them ("a" lays track, "m"
// chooses the active modules).

import { EditMode, type EditorHost, type ViewKind } from '../editor/edit-mode';
import type { LinkPoint } from '../document/links';
import type { Vec3 } from '../geometry/vec3';
import type { Ray3 } from '../geometry/ray';
import type { Modifiers } from '../editor/modifiers';
import type { ScreenPoint } from '../editor/view-port';
import { sceneObjectOf } from '../editor/scene-builder';
import { startExternalDrag } from '../editor/drop';
import { RenderGroup, type SceneObject } from '../scene/scene-object';
import { boxRenderMesh } from '../scene/conversions';
import { Color } from '../geometry/color';
import {
  InsertionController,
  InsertingSession,
  INSERTING_RAILS,
  type InsertionHost,
} from '../track/inserting-mode';
import { selectModulesDialog } from '../dialogs/module-selection';
import { openModuleEditor } from '../dialogs/module-editor';
import { PieceEditor } from '../tools/module-editor/piece-editor';
import { planClipboard, readPastedItems } from './plan-exchange';
import { PresetStore } from '../storage/presets';
import { AppJsonStorage } from '../storage/json-store';
import {
  railDisplayContextEntries,
  railDisplayPresetStores,
  storeNewTrackDefaults,
} from '../dialogs/rail-display';
import {
  applyNewTrackDefaults,
  newTrackDefaultsFrom,
  newTrackDefaultsValue,
} from '../dialogs/rail-display-defaults';
import { helixContextEntries } from '../track/helix-dialog';
import { OpenEndIndex } from '../track/open-ends';
import { makeTrackPiece, RefExt } from '../track/placed';
import { activateModulesFromPlan, modulesOfPieces } from '../track/quick-pick';
import { QuickPickBar, type BarLibrary, type BarLibraryHit } from '../track/quick-pick-bar';
import { LibrarySearch } from '../modules/library-index';
import { ScaleMismatchQuestion } from '../track/scale-mismatch';
import type { QuickPickEntry } from '../track/quick-pick';
import { installTrackTools } from './track-tools';
import { showErrorToast, showInfoToast, showToast, showWarningToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { App } from './app';
import { drawingTools, TOOLS } from '../tools/index';

const tr = lazyTranslationFunction('app', 'quickpick-bar');

const STRAIGHT_ICON =
  '<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg"><path d="M50 15 V85 M30 15 H70 M30 85 H70" fill="none" stroke="currentColor" stroke-width="8"/></svg>';

/** The editor mode around the insertion session. */
export class InsertingRailsMode extends EditMode {
  constructor(readonly session: InsertingSession) {
    super();
    this.modeId = INSERTING_RAILS;
  }
  override icon(): string {
    return STRAIGHT_ICON;
  }
  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    // Nothing to lay: the mode is left again once its activation is through.
    if (!this.session.start()) queueMicrotask(() => host.leaveMode());
  }
  override pointerDown(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    button: number,
    screen: readonly ScreenPoint[],
  ): boolean {
    return this.session.pointerDown(planPoint, screen[0] ?? null, button);
  }
  override move(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    screen: readonly ScreenPoint[],
  ): boolean {
    return this.session.move(planPoint, screen[0] ?? null);
  }
  override pointerUp(
    _screen: readonly ScreenPoint[],
    button: number,
    _modifiers: Modifiers,
  ): boolean {
    return this.session.pointerUp(button);
  }
  override acceptsRightPress(): boolean {
    return true;
  }
  override usesRightButton(): boolean {
    return true;
  }
  override handleCommand(id: string): boolean {
    return this.session.handleCommand(id);
  }
  override leave(): void {
    this.session.leave();
  }
}

export interface TrackLaying {
  controller: InsertionController;
  bar: QuickPickBar;
  session: InsertingSession;
  /** Starts the inserting mode (command "addNewRail"). */
  addNewRail(): void;
  /** The module choice (command "selectModules"). */
  selectModules(): Promise<void>;
  /** Makes modules active, loading those not loaded yet; answers the names that failed. */
  activate(names: Iterable<string>, replace: boolean): Promise<string[]>;
}

const layings = new WeakMap<App, TrackLaying>();

export function trackLayingOf(app: App): TrackLaying | null {
  return layings.get(app) ?? null;
}

function previewObjects(app: App, controller: InsertionController): SceneObject[] {
  const is2d = app.editor.is2d;
  const out: SceneObject[] = [];
  for (const e of controller.preview) {
    const o = sceneObjectOf(is2d ? e.object2d() : e.sceneObject());
    if (o) out.push(o);
  }
  return out;
}

function declaredBoolean(app: App, id: string): boolean {
  return app.settings.options.has(id) ? app.settings.getBooleanValue(id) : false;
}

const JOIN_MARKER_MS = 800;
const JOIN_MARKER = new Color(0, 0.75, 0, 1);

/** A short-lived green marker over each newly joined connector, lifted along its up vector. */
function showJoinMarkers(app: App, links: readonly { a: { eid: string; lid: string } }[]): void {
  const editor = app.editor;
  const group = new RenderGroup();
  for (const link of links) {
    const e = app.doc.model.findElement(link.a.eid);
    const pose = e instanceof RefExt ? e.connectorPose(link.a.lid) : null;
    if (!pose) continue;
    const size = 6;
    const p = pose.position;
    const u = pose.up;
    group.add(
      boxRenderMesh(
        { x: p.x + u.x * size, y: p.y + u.y * size, z: p.z + u.z * size },
        size,
        size,
        size,
        JOIN_MARKER.clone(),
      ),
    );
  }
  if (group.meshes.length === 0) return;
  const below = editor.hintsBelow;
  below.add(group);
  below.update();
  editor.requestRedraw();
  editor.clock.setTimeout(() => {
    below.clear();
    below.update();
    editor.requestRedraw();
  }, JOIN_MARKER_MS);
}

const INTRO_KEY = 'quick-pick-intro';

/** The bar's first-use hints, once per installation (remembered under "quick-pick-intro"). */
function offerIntroHints(): void {
  let storage: Storage | null = null;
  try {
    storage = typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    storage = null;
  }
  if (!storage || storage.getItem(INTRO_KEY)) return;
  storage.setItem(INTRO_KEY, '1');
  showToast(
    [
      tr(
        'quick-pick-box',
        'This bar holds the track of the modules you just activated. Drag a piece down into the plan to place it, or click it to make it the piece the next track is added with.',
      ),
      tr(
        'quick-pick-archive',
        'The archive box adds the pieces that are no longer in production to the bar.',
      ),
      tr(
        'rail-type-filter',
        'These buttons jump the bar to a kind of track - straight, curve, switch and so on.',
      ),
    ].join('\n'),
    { icon: 'info', durationMs: 15000 },
  );
}

/** Builds the bar and the controller of the window and puts the bar into the frame. */
export function installTrackLaying(app: App): TrackLaying {
  const existing = layings.get(app);
  if (existing) return existing;
  const editor = app.editor;
  // the open ends of the plan shown, followed from its model's records of change
  let openEnds: OpenEndIndex | null = null;
  const host: InsertionHost = {
    get model() {
      return app.doc.model;
    },
    get context() {
      return app.doc.context;
    },
    selectedPieces: () => editor.selectedElements().filter((e): e is RefExt => e instanceof RefExt),
    // the selection draws its own decorations: nothing of the plan's scene changes with it
    selectElements: (list) => editor.selectElements(list, true),
    colours: () => ({ line: app.strokeColor.clone(), fill: app.fillColor.clone() }),
    previewChanged: () => {
      // The preview sits on the hints, so moving it redraws nothing of the plan.
      const hints = editor.hints;
      hints.clear();
      for (const o of previewObjects(app, controller)) hints.add(o);
      hints.update();
      editor.requestRedraw();
    },
    placementView: () => ({
      project: (p) => editor.toScreen(p),
      sightDirection: (p) => {
        if (editor.is2d) return { x: 0, y: 0, z: -1 };
        const eye = editor.viewCamera()?.cameraPose().position;
        return eye ? { x: p.x - eye.x, y: p.y - eye.y, z: p.z - eye.z } : { x: 0, y: 0, z: -1 };
      },
    }),
    reportLinks: (links) => showJoinMarkers(app, links),
    applyNewTrackDisplay: (e) =>
      applyNewTrackDefaults(e, newTrackDefaultsFrom(app.railDisplayDefaults)),
    snapDistance: () =>
      app.settings.options.has('snapDistance') ? app.settings.getIntegerValue('snapDistance') : 100,
    openEnds: () => {
      if (openEnds?.model !== app.doc.model) {
        openEnds?.detach();
        openEnds = new OpenEndIndex(app.doc.model);
      }
      return openEnds;
    },
    // Adding the piece, joining it and selecting it each rebuild the plan's scene; held, it is built once.
    batch: (steps) => {
      const hold = editor.holdSceneBuilds();
      try {
        return steps();
      } finally {
        hold.release();
      }
    },
  };
  const controller = new InsertionController(host);
  controller.list.showDiscontinued = declaredBoolean(app, 'show-discontinued-elements');
  const session = new InsertingSession(controller);
  const store = app.moduleStore;
  // A piece picked from track of another scale first asks whether the plan takes that scale.
  const scaleQuestion = new ScaleMismatchQuestion();
  const pieceChosen = async (entry: { module: string; piece: { id: string } }): Promise<void> => {
    await scaleQuestion.check(
      [entry.module],
      (m) => store.trackModule(m)?.scale ?? null,
      app.doc.context.planScale,
      (scale) => {
        editor.setPlanScale(scale);
        return true;
      },
    );
    controller.choosePiece({ module: entry.module, piece: entry.piece.id });
  };
  const choose = (entry: QuickPickEntry): void =>
    void pieceChosen(entry).catch((e: unknown) => console.error('Choosing the piece failed', e));
  // A piece found in a system that is not active yet makes that system active beside the others.
  const librarySearch = new LibrarySearch(store);
  const chooseFound = async (hit: BarLibraryHit): Promise<void> => {
    const failed = await activate([hit.module], false);
    if (failed.length > 0) {
      showErrorToast(tr('could-not-load', 'Could not load:') + ' ' + failed.join(', '));
      return;
    }
    await pieceChosen({ module: hit.module, piece: { id: hit.pieceId } });
  };
  const library: BarLibrary = {
    start: () => void librarySearch.start().catch((e: unknown) => console.error('Reading the library for the search failed', e)),
    search: (query, limit, showDiscontinued) => librarySearch.search(query, limit, showDiscontinued),
    get progress() {
      return librarySearch.progress;
    },
    onChange: (fn) => librarySearch.onChange(fn),
    choose: (hit) => void chooseFound(hit).catch((e: unknown) => console.error('Choosing the piece failed', e)),
  };
  const bar = new QuickPickBar({
    list: controller.list,
    settings: app.settings,
    choose,
    library,
    dragOut: (entry, _event, icon) => {
      // The piece is gripped at its connector "c0" (else its first one).
      const e = makeTrackPiece(entry.piece.id, entry.module, app.doc.context, host.colours());
      applyNewTrackDefaults(e, newTrackDefaultsFrom(app.railDisplayDefaults));
      const grip = e.connectorIds().includes('c0') ? 'c0' : e.connectorIds()[0];
      const reference = grip ? (e.connectorPose(grip)?.position ?? null) : null;
      icon.style.width = icon.style.height = '100px';
      startExternalDrag(editor, [e], icon, null, reference);
    },
    archiveChanged: () =>
      void app.platform
        .saveSettings(app.settings)
        .catch((e: unknown) => console.warn('Settings not saved:', e)),
  });
  controller.listeners.push(() => {
    bar.listChanged();
    bar.select(controller.choices.pieceToInsert);
    if (controller.list.shown.length > 0 || controller.activeModules.size > 0) app.quickPick.show();
  });
  app.quickPick.addElement(bar);

  const activate = async (names: Iterable<string>, replace: boolean): Promise<string[]> => {
    const wanted = [...names];
    const next = activateModulesFromPlan(
      controller.activeModules,
      wanted,
      replace,
      (m) => store.trackModule(m)?.catalogStatus ?? null,
      {
        showDiscontinuedElements: declaredBoolean(app, 'show-discontinued-elements'),
        showDiscontinuedModules: declaredBoolean(app, 'show-discontinued-modules'),
      },
    );
    for (const [id, on] of [
      ['show-discontinued-elements', next.settings.showDiscontinuedElements],
      ['show-discontinued-modules', next.settings.showDiscontinuedModules],
    ] as const)
      if (app.settings.options.has(id) && app.settings.getBooleanValue(id) !== on)
        app.settings.setBooleanValue(id, on);
    controller.list.showDiscontinued = next.settings.showDiscontinuedElements;
    controller.activeModules = next.active;
    const missing = [...next.active].filter((m) => !store.trackModule(m)?.loaded);
    const failed: string[] = [];
    if (missing.length > 0) {
      const toast = showToast(tr('loading', 'Loading:') + ' ' + missing.join(', ') + '…', {
        sticky: true,
      });
      const results = await Promise.allSettled(missing.map((m) => store.loadModule(m)));
      toast.close();
      results.forEach((r, i) => {
        if (r.status === 'rejected' || !store.trackModule(missing[i]!)?.loaded)
          failed.push(missing[i]!);
      });
    }
    controller.refill();
    return failed;
  };

  const laying: TrackLaying = {
    controller,
    bar,
    session,
    addNewRail: () => {
      if (editor.mode?.modeId === INSERTING_RAILS) return;
      if (controller.list.shown.length === 0 && !controller.choices.pieceToInsert) {
        showWarningToast(tr('no-pieces', 'No track in the bar: choose modules first (M)'));
        return;
      }
      editor.activateMode(new InsertingRailsMode(session));
    },
    selectModules: async () => {
      const chosen = await selectModulesDialog(store, controller.activeModules, 'activate', {
        settings: app.settings,
        saveSettings: () =>
          void app.platform
            .saveSettings(app.settings)
            .catch((e: unknown) => console.warn('Settings not saved:', e)),
      });
      if (!chosen) return;
      const failed = await activate(chosen, true);
      if (failed.length > 0)
        showErrorToast(tr('could-not-load', 'Could not load:') + ' ' + failed.join(', '));
      else showInfoToast(tr('track-ready', 'Track ready to use'));
      if (controller.list.shown.length > 0) offerIntroHints();
    },
    activate,
  };
  layings.set(app, laying);

  // The modules a plan uses become the active ones when it is opened: before its first frame
  // (the bar they fill takes room from the plan area), and again when its address changes.
  const activateUsed = (): void => {
    const used = modulesOfPieces(
      app.placedElements().filter((e): e is RefExt => e instanceof RefExt),
    );
    if (used.length > 0) void activate(used, true);
  };
  app.planOpenedListeners.push(activateUsed);
  app.addressListeners.push(activateUsed);
  // Modules that arrive later fill the bar; the others the library search reads leave it as it is.
  let filledFrom = '';
  store.addListener(() => {
    const active = [...controller.activeModules].map((m) => {
      const r = store.trackModule(m);
      return r?.loaded ? m + '\u0000' + r.version : '';
    });
    const key = active.join('\u0001');
    if (active.some((a) => a !== '') && key !== filledFrom) {
      filledFrom = key;
      controller.refill();
    }
  });
  // "Edit Rail Display…" on placed pieces; the record can become the defaults of new track.
  editor.contextMenus.register((selection) =>
    railDisplayContextEntries(selection, {
      model: () => app.doc.model,
      storeNewTrackDefaults: async (record) => {
        app.railDisplayDefaults = newTrackDefaultsValue(record);
        await storeNewTrackDefaults(railDisplayPresetStores(app.platform, app.settings), record);
      },
    }),
  );
  // "Create helix…" on one selected curve.
  editor.contextMenus.register((selection) =>
    helixContextEntries(selection, {
      model: () => app.doc.model,
      planScale: () => app.doc.context.planScale,
      select: (pieces) => {
        editor.selectElements(pieces, true);
        editor.refreshScene();
      },
    }),
  );
  // Flex editing, closing gaps and measuring.
  installTrackTools(
    app,
    () =>
      [...controller.activeModules]
        .map((m) => store.trackModule(m))
        .filter((m): m is NonNullable<typeof m> => !!m?.loaded),
    host.snapDistance,
  );
  // The window's keyboard hands the mode's own commands to it.
  const withModes = app as unknown as { forwardedModes?: readonly string[] };
  withModes.forwardedModes = [...new Set([...(withModes.forwardedModes ?? []), INSERTING_RAILS])];
  return laying;
}

/**
 * Ctrl+F: the quick-pick bar's search field takes the keys, its text selected so that typing
 * replaces the last search. False while the bar has no search field.
 */
export function focusTrackSearch(app: App, bar: Pick<QuickPickBar, 'search'>): boolean {
  const field = bar.search;
  if (!field) return false;
  app.quickPick.show();
  field.focus();
  field.select();
  return true;
}

/** The handlers of the commands that start laying track. */
function developerMode(app: App): boolean {
  return app.settings.options.has('devel') && app.settings.getBooleanValue('devel');
}

export function trackLayingHandlers(app: App): Record<string, () => void> {
  const laying = installTrackLaying(app);
  return {
    addNewRail: () => laying.addNewRail(),
    findTrack: () => void focusTrackSearch(app, laying.bar),
    selectModules: () =>
      void laying
        .selectModules()
        .catch((e: unknown) => console.error('Module selection failed', e)),
    openModuleEditor: () =>
      void openModuleEditor({
        store: app.moduleStore,
        settings: app.settings,
        saveSettings: () =>
          void app.platform
            .saveSettings(app.settings)
            .catch((e: unknown) => console.warn('Settings not saved:', e)),
        context: app.doc.context,
        devel: () => developerMode(app),
        drawingEditor: () =>
          new PieceEditor({
            context: app.doc.context,
            settingsRegistry: app.settings,
            rendererFactories: app.rendererFactories,
            devel: () => developerMode(app),
            readPaste: (data) => readPastedItems(app.platform, data),
            clipboardCodec: planClipboard(app).codec,
            tools: drawingTools(TOOLS),
            regularPolygonStore: new PresetStore('regular-polygon', {
              storage: new AppJsonStorage(app.platform.jsonStore()),
            }),
          }),
      }).catch((e: unknown) => console.error('Module editor failed', e)),
  };
}
