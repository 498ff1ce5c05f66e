// The handles a mode shows, on the "handles" layer: laid out for the view
// (turned to the camera, sized in pixels, crowded ones fanned out) whenever
// the camera or the scale changed or a handle asks for it. While a handle is
// held the others keep the fan they had, so that nothing jumps under the
// pointer.

import type { Vec2 } from '../geometry/vec2';
import type { Vec3 } from '../geometry/vec3';
import { addToLayer, clearLayer, type Scene } from '../scene/scene';
import type { EditorSettings } from './editor-settings';
import type { InteractionStateName } from './states';
import type { HandleBase } from './handles/handle-base';
import { applyHandleLayout, layoutHandles } from './handles/handle-layout';
import { handleSizePixels } from './handles/handle-shapes';
import type { EditorView } from './view-port';

/** What the handles read of the editor. */
export interface HandleSetOwner {
  readonly scene: Scene;
  readonly view: EditorView | null;
  readonly settings: EditorSettings;
  /** While a handle is held ("dragging_handle") the fan stays as it is. */
  readonly state: InteractionStateName;
  /** Uploads a changed layer and draws. */
  refreshLayer(name: string): void;
}

export class HandleSet {
  /** The handles in the mode's order. */
  list: HandleBase[] = [];
  private fan: Map<HandleBase, Vec2 | null> | null = null;
  private layoutKey = '';

  constructor(private readonly owner: HandleSetOwner) {}

  /** Shows these handles instead of the ones shown. */
  set(handles: readonly HandleBase[]): void {
    this.list = [...handles];
    this.fan = null;
    this.layoutKey = '';
    this.redraw();
  }

  /** Lays the handles out for the current view and puts their meshes on the "handles" layer. */
  redraw(): void {
    this.layout(true);
    this.show();
    this.owner.refreshLayer('handles');
  }

  /** Before a frame: lays the handles out again when the view or a handle changed; answers whether it did (the layer is then filled anew). */
  relayout(): boolean {
    if (!this.layout()) return false;
    this.show();
    return true;
  }

  /** Takes the handles away (the mode was left). */
  clear(): void {
    this.list = [];
    clearLayer(this.owner.scene, 'handles');
  }

  private show(): void {
    const scene = this.owner.scene;
    clearLayer(scene, 'handles');
    for (const h of this.list) addToLayer(scene, 'handles', h.mesh());
  }

  /** Re-lays the handles when the camera or scale changed or a handle is dirty; true when it did. */
  layout(force = false): boolean {
    const view = this.owner.view;
    if (!view || this.list.length === 0) return false;
    const pose = view.cameraPose();
    const key = pose.toString() + '|' + view.scale();
    if (!force && key === this.layoutKey && !this.list.some((h) => h.dirty)) return false;
    this.layoutKey = key;
    for (const h of this.list) (h as { turnToCamera?: (d: Vec3) => void }).turnToCamera?.(pose.dir);
    const settings = this.owner.settings;
    const size = handleSizePixels(settings.get('handleSize'), settings.get('optimizeForTouch')) * (view.pixelRatio() || 1);
    const layout = layoutHandles({
      handles: this.list,
      project: (p) => view.toScreen(p),
      pixelSize: (p) => view.pixelSizeAt(p),
      size,
      previousFan: this.owner.state === 'dragging_handle' ? this.fan : null,
    });
    this.fan = layout.fan;
    applyHandleLayout(layout);
    return true;
  }
}
