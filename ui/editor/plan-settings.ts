// The document-wide values elements are drawn by: the plan data, the plan
// and annotation scales, the texts drawn into the scene and the texture
// store. A change marks the elements that depend on it for rebuilding and
// shows the plan again.

import { PlacedElement, type DocumentContext } from '../document/element';
import type { Model } from '../document/model';
import type { TextureStore } from '../document/services';
import type { EditMode } from './edit-mode';
import type { EditorHooks } from './hooks';

/** What the plan settings change in the editor. */
export interface PlanSettingsOwner {
  readonly context: DocumentContext;
  readonly model: Model;
  readonly hooks: EditorHooks;
  readonly mode: EditMode | null;
  readonly display: { setTextureStore?(store: unknown): void } | null;
  refreshScene(): void;
}

export class PlanSettings {
  constructor(private readonly owner: PlanSettingsOwner) {}

  setData(key: string, value: unknown): void {
    const o = this.owner;
    o.context.setPlanData(key, value);
    o.hooks.planDataListener?.(key, value);
    let changed = false;
    for (const e of o.model.allElements())
      if (e instanceof PlacedElement && e.dependsOnPlanData(key)) {
        e.markDirty();
        changed = true;
      }
    if (changed) o.refreshScene();
  }

  /** The plan scale; a change drops every element's caches. */
  setScale(scale: number): void {
    const o = this.owner;
    if (o.context.planScale === scale) return;
    o.context.planScale = scale;
    for (const e of o.model.allElements()) if (e instanceof PlacedElement) e.markDirty();
    o.refreshScene();
    o.mode?.planScaleChanged();
  }

  setAnnotationScale(scale: number): void {
    const o = this.owner;
    o.context.annotationScale = scale;
    for (const e of o.model.allElements()) if (e instanceof PlacedElement && e.coordinateKind() === 'annotation') e.markDirty();
    o.refreshScene();
  }

  /** Texts drawn into the scene instead of on the overlay, or not; the scene is rebuilt on a change. */
  setSceneTexts(on: boolean): void {
    const o = this.owner;
    if ((o.context.data.render3dText === true) === on) return;
    o.context.data.render3dText = on;
    o.refreshScene();
  }

  /** The document's texture store, also handed to the renderers. */
  setTextureStore(store: TextureStore | null): void {
    const o = this.owner;
    o.context.data.textureManager = store;
    o.display?.setTextureStore?.(store);
    o.refreshScene();
  }

  /** Asks the texture store for the textures of the elements. */
  preloadTextures(elements: readonly PlacedElement[]): void {
    const store = this.owner.context.data.textureManager;
    if (!store) return;
    for (const e of elements) for (const t of e.usedTextures()) store.request(t);
  }
}
