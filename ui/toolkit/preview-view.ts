// A small 3D view of render groups, drawn by the software renderer, which
// works in every web engine.

import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { addLight, ambientLight, directionalLight, LightSet } from '../scene/lights';
import type { RendererTextureStore } from '../scene/renderer';
import { addStatic, clearLayer, type Scene } from '../scene/scene';
import type { SceneObject } from '../scene/scene-object';
import { SoftwareRenderer } from '../scene/software-renderer';
import { CanvasView } from './canvas-view';
import { Widget } from './widget';

export interface PreviewNode {
  group?: SceneObject;
  children?: PreviewNode[];
}

/** The camera that looks at a box from (-1, -1, 0.7), 2.45 times the centre-to-corner distance away. */
export function previewCamera(box: Box3): Pose {
  const c = new Vec3((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2, (box.lower.z + box.higher.z) / 2);
  let r = Math.hypot(box.higher.x - c.x, box.higher.y - c.y, box.higher.z - c.z);
  if (!(r > 0) || !Number.isFinite(r)) r = 1;
  const len = Math.hypot(1, 1, 0.7);
  const dir = new Vec3(-1 / len, -1 / len, 0.7 / len);
  const d = 2.45 * r;
  const eye = new Vec3(c.x + dir.x * d, c.y + dir.y * d, c.z + dir.z * d);
  // the pose's second vector points from the target back to the eye
  return new Pose(eye, dir, new Vec3(0, 0, 1));
}

export class PreviewView extends Widget {
  readonly view = new CanvasView();
  readonly renderer = new SoftwareRenderer();
  groups: SceneObject[] = [];
  pose: Pose | undefined;
  slideAnimation = false;
  private ready: Promise<boolean> | undefined;
  private frameRequested = false;

  constructor() {
    super();
    this.view.yUp = false;
    this.view.resizeListeners.push(() => this.draw());
    const lights = new LightSet();
    addLight(lights, ambientLight(0.5));
    addLight(lights, directionalLight(new Vec3(-1, 1, -1), 0.9));
    this.renderer.lights = lights;
  }

  get scene(): Scene {
    return this.renderer.scene;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('preview-view');
    c.style.position = 'relative';
    c.style.width = c.style.width || '100%';
    c.style.height = c.style.height || '100%';
    c.appendChild(this.view.getElement());
    this.ready ??= this.renderer.initialize(this.view.canvas as unknown as Parameters<SoftwareRenderer['initialize']>[0]);
    void this.ready.then(() => this.draw());
  }

  /** Replaces what is shown and frames it. */
  set(...groups: SceneObject[]): this {
    this.groups = groups;
    const s = this.renderer.scene;
    clearLayer(s, 'static');
    for (const g of groups) addStatic(s, g);
    const box = new Box3();
    for (const g of groups) box.addBox(g.bounds());
    this.frame(box);
    return this;
  }

  frame(box: Box3): this {
    this.pose = previewCamera(box);
    this.draw();
    return this;
  }

  setTextureStore(store: RendererTextureStore | null): this {
    this.renderer.setTextureStore(store);
    this.draw();
    return this;
  }

  override resize(): void {
    this.view.resize(false);
  }

  /** Draws at the next animation frame. */
  draw(): void {
    if (this.frameRequested || !this.ready) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      void this.ready!.then((ok) => {
        if (ok && this.pose) this.renderer.render(this.pose);
      });
    });
  }
}

export function showObjectTree(view: PreviewView, ...nodes: PreviewNode[]): PreviewView {
  const groups: SceneObject[] = [];
  const walk = (n: PreviewNode): void => {
    if (n.group) groups.push(n.group);
    for (const c of n.children ?? []) walk(c);
  };
  for (const n of nodes) walk(n);
  return view.set(...groups);
}

/** Marks the view for sliding replacements (the motion itself comes with the scene viewer). */
export function enableSlideAnimation(view: PreviewView): PreviewView {
  view.slideAnimation = true;
  return view;
}
