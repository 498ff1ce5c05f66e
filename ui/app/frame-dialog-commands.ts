// The frame's commands that open a dialog of their own: Insert › Object repository…, View ›
// Display overrides…, View › Renderer stats… (developer mode) and Tools › Track annotations….

import { PlacedElement } from '../document/element';
import { TextureStore } from '../mesh/texture-store';
import { textureDrawClient, textureDrawingStats } from '../mesh/texture-client';
import { webGpuTextureStore } from '../webgpu/textures';
import { openObjectRepositoryDialog, type RepositoryTextures } from '../dialogs/object-repository-dialog';
import { openRendererStatsDialog } from '../dialogs/renderer-stats-dialog';
import type { RendererStatistics } from '../dialogs/renderer-stats-model';
import type { App } from './app';
import type { CommandHandler } from '../editor/keyboard';

function repositoryTextures(app: App): RepositoryTextures | null {
  const textures = app.doc.textures;
  if (!(textures instanceof TextureStore)) return null;
  return { renderer: webGpuTextureStore(textures), request: (id, settled) => textures.requestTexture(id, () => settled()) };
}

/** Insert › Object repository…: the chosen object goes into the plan as a new element. */
export async function insertFromObjectRepository(app: App): Promise<PlacedElement | null> {
  const object = await openObjectRepositoryDialog(repositoryTextures(app), app.doc.context, app.doc.context.planScale, {
    log: app.platform.log ?? console,
  });
  if (!object) return null;
  app.editor.insertElement(object);
  return object;
}

/** What View › Renderer stats… shows of the window now. */
export function rendererStatisticsOf(app: App): RendererStatistics {
  const scene = app.editor.scene;
  const layers = [...scene.layers.values()].map((l) => ({ id: l.id, objects: l.objects.length, hidden: !l.visible }));
  const used = new Set<string>();
  for (const e of app.placedElements()) for (const id of e.usedTextures()) used.add(id);
  const store = app.doc.textures;
  const textures =
    store instanceof TextureStore
      ? [...store.entries.values()].map((t) => ({ id: t.id, width: t.width, height: t.height, standard: t.builtIn, used: used.has(t.id), source: t.src }))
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
  const failed = (what: string) => (e: unknown) => (app.platform.log ?? console).error(what + ' failed', e);
  return {
    insertObjectRepository: () => void insertFromObjectRepository(app).catch(failed('Object repository')),
    showRenderstats: () => {
      if (!app.settings.options.has('devel') || !app.settings.getBooleanValue('devel')) return;
      void openRendererStatsDialog(rendererStatisticsOf(app)).catch(failed('Renderer stats'));
    },
  };
}
