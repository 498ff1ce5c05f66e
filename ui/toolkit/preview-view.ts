// A small 3D view of render groups: a scene viewer in trackball navigation
// (drag to turn about the shown objects, wheel to zoom) on a white ground,
// drawn by the software renderer, which works in every web engine. With the
// slide animation on, a replacement slides the old objects out and the new
// ones in while the camera glides over to them.
//
// Frames are asked for only while there is something to draw: one frame
// after a change, every frame while a slide plays. A view taken out of the
// page (its dialog closed) asks for no further frame; a slide still playing
// then jumps to its end.

import { Box3 } from '../geometry/box';
import { COLOR_WHITE } from '../geometry/color';
import { matrix4Translation } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import { addLight, ambientLight, directionalLight, LightSet } from '../scene/lights';
import type { Renderer, RendererTextureStore } from '../scene/renderer';
import { addInstanceToLayer, addStatic, clearLayer, releaseNodes, Scene } from '../scene/scene';
import type { Instance, SceneObject } from '../scene/scene-object';
import { SceneViewer } from '../scene/scene-viewer';
import { SoftwareRenderer } from '../scene/software-renderer';
import { CanvasView } from './canvas-view';
import { previewOrbit, SlideQueue, slidePlan, slideStep, type SlidePlan } from './preview-motion';
import { Widget } from './widget';

export { previewCamera, previewOrbit } from './preview-motion';

export interface PreviewNode {
  group?: SceneObject;
  children?: PreviewNode[];
}

/** The renderer of previews; the software one needs no graphics context, of which a page gets only a few. */
const PREVIEW_RENDERER_KIND = 'software-3d';

function boundsOf(groups: readonly SceneObject[]): Box3 {
  const box = new Box3();
  for (const g of groups) box.addBox(g.bounds());
  return box;
}

/** A slide on its way: its plan, when its first frame came, and the moving copies of old and new objects. */
interface RunningSlide {
  plan: SlidePlan;
  startedAt: number | undefined;
  outgoing: Instance[];
  incoming: Instance[];
}

export class PreviewView extends Widget {
  readonly view = new CanvasView();
  readonly viewer = new SceneViewer({ factories: { SoftwareRenderer: () => new SoftwareRenderer() } });
  groups: SceneObject[] = [];
  slideAnimation = false;
  private readonly previewScene = new Scene();
  private initialized = false;
  /** The animation frame asked for, 0 when none is. */
  private frameHandle = 0;
  private slide: RunningSlide | null = null;
  private readonly queue = new SlideQueue<SceneObject[]>();

  constructor() {
    super();
    const v = this.viewer;
    const lights = new LightSet();
    addLight(lights, ambientLight(0.5));
    addLight(lights, directionalLight(new Vec3(-1, 1, -1), 0.9));
    v.setLights(lights);
    v.setClearColor(COLOR_WHITE);
    v.setNavigationMode(2);
    // previews show anything from a small part to a hall: a wheel step changes the distance by a share of it
    v.multiplicativeZoom = true;
    // grabbing the view while a slide plays ends the slide, so that the drag turns what is shown
    v.pressHandlers.push(() => {
      if (this.slide) this.endMotion(true);
      return false;
    });
  }

  get scene(): Scene {
    return this.previewScene;
  }

  /** The renderer in force (a stand-in while the software renderer is being set up). */
  get renderer(): Renderer {
    return this.viewer.renderer();
  }

  /** Whether the view waits for an animation frame (a frame to draw or a slide playing). */
  get running(): boolean {
    return this.frameHandle !== 0;
  }

  /** Whether a slide plays. */
  get sliding(): boolean {
    return this.slide !== null;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('preview-view');
    c.style.position = 'relative';
    c.style.width = c.style.width || '100%';
    c.style.height = c.style.height || '100%';
    c.appendChild(this.view.getElement());
    if (!this.initialized && !this.destroyed) {
      this.initialized = true;
      this.viewer.initialize(this.view, this.previewScene, PREVIEW_RENDERER_KIND);
    }
    this.draw();
  }

  /** Replaces what is shown and frames it; with the slide animation on, the new objects slide in. */
  set(...groups: SceneObject[]): this {
    if (this.slideAnimation && this.groups.length > 0 && groups.length > 0 && this.isShown()) {
      if (this.queue.offer(groups)) this.startSlide(groups);
      return this;
    }
    if (this.slide) this.endMotion(false);
    this.showGroups(groups);
    this.frame(boundsOf(groups));
    return this;
  }

  /** Looks at the box centre from (-1, -1, 0.7), 2.45 times the centre-to-corner distance away. */
  frame(box: Box3): this {
    const o = previewOrbit(box);
    this.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
    this.draw();
    return this;
  }

  setTextureStore(store: RendererTextureStore | null): this {
    this.viewer.setTextureStore(store);
    this.draw();
    return this;
  }

  override resize(): void {
    this.view.resize(false);
  }

  /** Draws at the next animation frame (a playing slide draws every frame anyway). */
  draw(): void {
    if (this.frameHandle !== 0 || this.destroyed) return;
    this.frameHandle = requestAnimationFrame((now) => this.onFrame(now));
  }

  /** Draws now. */
  drawNow(): void {
    if (this.destroyed || !this.isShown()) return;
    this.viewer.draw();
  }

  override destroy(): void {
    if (this.frameHandle !== 0) cancelAnimationFrame(this.frameHandle);
    this.frameHandle = 0;
    this.slide = null;
    this.queue.clear();
    this.viewer.destroy();
    this.view.destroy();
    super.destroy();
  }

  private isShown(): boolean {
    return !!this.container?.isConnected;
  }

  private showGroups(groups: SceneObject[]): void {
    this.groups = groups;
    const s = this.previewScene;
    clearLayer(s, 'static');
    for (const g of groups) addStatic(s, g);
    this.viewer.rebuildAll();
  }

  private onFrame(now: number): void {
    this.frameHandle = 0;
    if (this.destroyed) return;
    if (!this.isShown()) {
      // out of the page: no more frames; a slide ends where it would have ended
      if (this.slide) this.endMotion(false);
      return;
    }
    const slide = this.slide;
    if (slide) {
      slide.startedAt ??= now;
      const step = slideStep(slide.plan, now - slide.startedAt);
      if (step.done) {
        this.finishSlide();
      } else {
        const o = step.orbit;
        this.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
        const place = (list: Instance[], by: Vec3): void => {
          const m = matrix4Translation(by.x, by.y, by.z);
          for (const inst of list) inst.setTransform(m);
        };
        place(slide.outgoing, step.outgoing);
        place(slide.incoming, step.incoming);
        this.frameHandle = requestAnimationFrame((t) => this.onFrame(t));
      }
    }
    this.viewer.draw();
  }

  private startSlide(groups: SceneObject[]): void {
    const camera = this.viewer.cameraPose();
    const pivot = this.viewer.orbitState().pivot;
    const plan = slidePlan(camera, pivot, boundsOf(this.groups), boundsOf(groups));
    const s = this.previewScene;
    clearLayer(s, 'static');
    const outgoing = this.groups.map((g) => addInstanceToLayer(s, 'static', g, matrix4Translation(), this));
    const start = plan.offset;
    const r = plan.right;
    const incoming = groups.map((g) =>
      addInstanceToLayer(s, 'static', g, matrix4Translation(-r.x * start, -r.y * start, -r.z * start), this),
    );
    this.groups = groups;
    this.slide = { plan, startedAt: undefined, outgoing, incoming };
    this.draw();
  }

  /** The slide's end: the new objects in place, the camera on the orbit it glided to; then the next one waiting. */
  private finishSlide(): void {
    this.settleSlide();
    const next = this.queue.finished();
    if (next) this.startSlide(next.value);
  }

  /**
   * Ends the motion at once: the slide at its end and, when a replacement
   * waits, that one shown framed without sliding. With draw, a frame follows.
   */
  private endMotion(draw: boolean): void {
    const waiting = this.queue.clear();
    this.settleSlide();
    if (waiting) {
      this.showGroups(waiting.value);
      const o = previewOrbit(boundsOf(waiting.value));
      this.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
    }
    if (draw) this.drawNow();
  }

  /** Puts the running slide's end state in place: the new objects where they belong, the camera on the target orbit. */
  private settleSlide(): void {
    const slide = this.slide;
    if (!slide) return;
    this.slide = null;
    this.showGroups(this.groups);
    releaseNodes(this.previewScene, [...slide.outgoing, ...slide.incoming].map((i) => i.node), true);
    const o = slide.plan.to;
    this.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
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

/** From now on a replacement slides the old objects out and the new ones in (700 ms). */
export function enableSlideAnimation(view: PreviewView): PreviewView {
  view.slideAnimation = true;
  return view;
}
