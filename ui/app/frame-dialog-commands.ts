// The frame's commands that open a dialog of their own: Insert › Object repository…, View ›
// Display overrides…, View › Renderer stats… (developer mode) and Tools › Track annotations….

import { PlacedElement } from '../document/element';
import { TextureStore } from '../mesh/texture-store';
import { textureDrawClient, textureDrawingStats } from '../mesh/texture-client';
import { webGpuTextureStore } from '../webgpu/textures';
import type { RepositoryTextures } from '../dialogs/object-repository-dialog';
import { dialogRegistry } from '../dialogs/dialog-registry';
import type { RendererStatistics } from '../dialogs/renderer-stats-model';
import { displayOverridePresets } from '../dialogs/display-overrides-dialog';
import { AppJsonStorage } from '../storage/json-store';
import { PresetStore, presetMigration } from '../storage/presets';
import {
  railDisplayFromJson,
  railDisplayToJson,
  type RailDisplayOptions,
} from '../document/rail-display';
import { RefExt } from '../track/placed';
import { annotationKind, TrackAnnotation, trackAnchorOf } from '../track/equipment';
import { inChangeGroup } from '../document/model';
import type { AnnotationRefreshOperations } from '../dialogs/annotation-refresh-dialog';
import { countRefresh, type AnnotationRegionEntry } from '../dialogs/annotation-refresh-model';
import type { App } from './app';
import type { CommandHandler } from '../editor/keyboard';

function repositoryTextures(app: App): RepositoryTextures | null {
  const textures = app.doc.textures;
  if (!(textures instanceof TextureStore)) return null;
  return {
    renderer: webGpuTextureStore(textures),
    request: (id, settled) => textures.requestTexture(id, () => settled()),
  };
}

/** Insert › Object repository…: the chosen object goes into the plan as a new element. */
export async function insertFromObjectRepository(app: App): Promise<PlacedElement | null> {
  const object = await dialogRegistry().objectRepository(
    repositoryTextures(app),
    app.doc.context,
    app.doc.context.planScale,
    {
      log: app.platform.log ?? console,
    },
  );
  if (!object) return null;
  app.editor.insertElement(object);
  return object;
}

const OVERRIDES_KEY = 'railDisplayOverrides';

/** The plan's rail display overrides now (a copy). */
export function planDisplayOverrides(app: App): RailDisplayOptions {
  const v = app.editor.getPlanData(OVERRIDES_KEY);
  return v && typeof v === 'object'
    ? railDisplayFromJson(railDisplayToJson(v as RailDisplayOptions))
    : {};
}

/** Makes the record the plan's overrides and draws the track again with them. */
export function applyDisplayOverrides(app: App, record: RailDisplayOptions): void {
  app.editor.setPlanData(OVERRIDES_KEY, record);
  // Track pieces read the overrides while they build their drawings: every one is built again.
  for (const e of app.doc.model.allElements()) if (e instanceof RefExt) e.markDirty();
  app.editor.refreshScene();
  app.editor.requestRedraw();
}

/** View › Display overrides…: edits shown at once, kept on OK, the plan's own restored otherwise. */
export async function showDisplayOverrides(app: App): Promise<void> {
  const log = app.platform.log ?? console;
  const records = new AppJsonStorage(app.platform.jsonStore());
  const store = new PresetStore('display-overrides', {
    storage: records,
    migration: presetMigration('display-overrides', records, app.settings),
  });
  await dialogRegistry().displayOverrides(
    planDisplayOverrides(app),
    (record) => applyDisplayOverrides(app, record),
    displayOverridePresets(store),
    log,
  );
}

/**
 * The plan's track annotations as the refresh dialog lists them. Markers are not yet gathered into
 * the regions their track encloses: each marker is a region of its own, "not on a track" when it has
 * no anchor and "unresolved" otherwise, and a refresh applies nothing but says so.
 */
export function annotationRegionsOf(app: App): AnnotationRegionEntry[] {
  const model = app.doc.model;
  const lookup = (id: string) => model.findElement(id);
  const out: AnnotationRegionEntry[] = [];
  for (const e of model.allElements()) {
    if (!(e instanceof TrackAnnotation)) continue;
    const anchor = trackAnchorOf(e, lookup);
    const piece = anchor?.track;
    out.push({
      id: 'region:' + e.id,
      markers: [e.id],
      kind: e.kind ?? '',
      name: e.str('regionId'),
      track: piece ? piece.refname || piece.mod || piece.id : '',
      markerCount: anchor ? 1 : 0,
      status: anchor ? 'unresolved' : 'dangling',
    });
  }
  return out;
}

export function annotationRefreshOperations(app: App): AnnotationRefreshOperations {
  const model = () => app.doc.model;
  const placed = (ids: readonly string[]) =>
    ids
      .map((id) => model().findElement(id))
      .filter((e): e is PlacedElement => e instanceof PlacedElement);
  return {
    regions: () => annotationRegionsOf(app),
    kindLabel: (kind) => annotationKind(kind)?.label ?? kind,
    rename: (region, name) =>
      inChangeGroup(model(), () => {
        for (const e of placed(region.markers)) {
          if (!(e instanceof TrackAnnotation) || e.str('regionId') === name) continue;
          const copy = e.clone() as TrackAnnotation;
          copy.parameters.set('regionId', 's', name);
          model().modifyElement(e.id, copy);
        }
      }),
    select: (ids) => app.editor.selectElements(placed(ids), true),
    editRegion: (id) => app.editor.selectElements(placed([id]), true),
    refresh: (regions) => countRefresh(regions.map((r) => r.status)),
  };
}

/** What View › Renderer stats… shows of the window now. */
export function rendererStatisticsOf(app: App): RendererStatistics {
  const scene = app.editor.scene;
  const layers = [...scene.layers.values()].map((l) => ({
    id: l.id,
    objects: l.objects.length,
    hidden: !l.visible,
  }));
  const used = new Set<string>();
  for (const e of app.placedElements()) for (const id of e.usedTextures()) used.add(id);
  const store = app.doc.textures;
  const textures =
    store instanceof TextureStore
      ? [...store.entries.values()].map((t) => ({
          id: t.id,
          width: t.width,
          height: t.height,
          standard: t.builtIn,
          used: used.has(t.id),
          source: t.src,
        }))
      : [];
  return {
    renderer: app.canvas?.viewer.renderer().name() ?? 'none',
    objects: layers.reduce((n, l) => n + l.objects, 0),
    textureDrawing: textureDrawClient.side(),
    textureDrawingLines: textureDrawingStats(),
    layers,
    textures,
  };
}

/** The handlers of these commands; the renderer statistics only in developer mode. */
export function frameDialogHandlers(app: App): Record<string, CommandHandler> {
  const failed = (what: string) => (e: unknown) =>
    (app.platform.log ?? console).error(what + ' failed', e);
  return {
    insertObjectRepository: () =>
      void insertFromObjectRepository(app).catch(failed('Object repository')),
    refreshTrackAnnotations: () =>
      void dialogRegistry().annotationRefresh(
        annotationRefreshOperations(app),
        app.platform.log ?? console,
      ).catch(failed('Track annotations')),
    showDisplayOverrides: () => void showDisplayOverrides(app).catch(failed('Display overrides')),
    showRenderstats: () => {
      if (!app.settings.options.has('devel') || !app.settings.getBooleanValue('devel')) return;
      void dialogRegistry().rendererStatistics(rendererStatisticsOf(app)).catch(failed('Renderer stats'));
    },
  };
}
