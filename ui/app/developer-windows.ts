// The developer windows of the frame: the scene drawn by the software 3D renderer, the ray
// tracer on request, and the scene debugger with the shadow map of the renderer in force.
// Each is a tool window 200 px high whose width follows the plan area's aspect ratio; a
// command whose window is already open only brings it to the front.

import type { Pose } from '../geometry/pose';
import { ToolWindow } from '../editor/tool-window';
import { RayTraceRenderer } from '../scene/ray-trace';
import type { Renderer } from '../scene/renderer';
import { SoftwareRenderer } from '../scene/software-renderer';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { App } from './app';

const tr = lazyTranslationFunction('app', '');

export type DeveloperWindowId = 'sceneDebugger' | 'raytracer' | 'softwareRenderer';

/** The keyboard commands that open the windows, in the order of the command table. */
export const DEVELOPER_WINDOW_IDS: readonly DeveloperWindowId[] = ['sceneDebugger', 'raytracer', 'softwareRenderer'];

export const DEVELOPER_WINDOW_HEIGHT = 200;

export interface AreaSize {
  width: number;
  height: number;
}

/** The window's width at the given height for the plan area's aspect ratio (square while the area has no size). */
export function developerWindowWidth(area: AreaSize, height = DEVELOPER_WINDOW_HEIGHT): number {
  if (!(area.width > 0) || !(area.height > 0)) return height;
  return Math.max(1, Math.round((height * area.width) / area.height));
}

/** An open developer window as the registry keeps it. */
export interface OpenDeveloperWindow {
  raise(): void;
  close(): void;
}

/** Opens the window of an id at a size; `closed` is called once when it goes away. */
export type DeveloperWindowOpener = (id: DeveloperWindowId, size: AreaSize, closed: () => void) => OpenDeveloperWindow;

/** The developer windows of one frame: at most one of each kind. */
export class DeveloperWindows {
  private readonly windows = new Map<DeveloperWindowId, OpenDeveloperWindow>();

  constructor(
    private readonly opener: DeveloperWindowOpener,
    private readonly areaSize: () => AreaSize,
  ) {}

  show(id: DeveloperWindowId): void {
    const open = this.windows.get(id);
    if (open) {
      open.raise();
      return;
    }
    const size = { width: developerWindowWidth(this.areaSize()), height: DEVELOPER_WINDOW_HEIGHT };
    let window: OpenDeveloperWindow | null = null;
    const closed = (): void => {
      if (window && this.windows.get(id) === window) this.windows.delete(id);
    };
    window = this.opener(id, size, closed);
    this.windows.set(id, window);
  }

  isOpen(id: DeveloperWindowId): boolean {
    return this.windows.has(id);
  }

  closeAll(): void {
    for (const w of [...this.windows.values()]) w.close();
    this.windows.clear();
  }
}

/** The keyboard handlers of the developer commands. */
export function developerWindowHandlers(windows: DeveloperWindows): Record<DeveloperWindowId, () => void> {
  return {
    sceneDebugger: () => windows.show('sceneDebugger'),
    raytracer: () => windows.show('raytracer'),
    softwareRenderer: () => windows.show('softwareRenderer'),
  };
}

// ---------------------------------------------------------------- on the page

/** What the windows draw from: the plan area's scene viewer. */
export interface DeveloperView {
  /** Gives a renderer of its own the view's scene and settings. */
  configureRenderer(r: Renderer): void;
  cameraPose(): Pose;
  /** The renderer in force in the plan area. */
  renderer(): Renderer;
}

/** A renderer that can show its shadow map: the light frusta drawn again and the map copied into a canvas. */
export interface ShadowMapSource {
  drawLightFrusta(): void;
  copyShadowMapTo(canvas: HTMLCanvasElement): boolean;
}

export function shadowMapSourceOf(r: Renderer): ShadowMapSource | null {
  const s = r as Partial<ShadowMapSource>;
  return typeof s.copyShadowMapTo === 'function' && typeof s.drawLightFrusta === 'function' ? (s as ShadowMapSource) : null;
}

function element<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const e = doc.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function canvasOf(doc: Document, size: AreaSize): HTMLCanvasElement {
  const c = element(doc, 'canvas', 'developer-canvas');
  c.width = size.width;
  c.height = size.height;
  c.style.width = size.width + 'px';
  c.style.height = size.height + 'px';
  return c;
}

/** Draws the view's scene with a renderer of its own into the canvas; false when it could not. */
async function renderInto(renderer: Renderer, canvas: HTMLCanvasElement, view: DeveloperView, area: AreaSize): Promise<boolean> {
  if (!(await renderer.initialize(canvas))) return false;
  view.configureRenderer(renderer);
  // The plan view's scale is for the plan area's width; the window is narrower.
  if (renderer.orthographic && area.width > 0) renderer.setScale(view.renderer().viewScale() * (canvas.width / area.width));
  renderer.render(view.cameraPose());
  return true;
}

function softwareRendererContent(doc: Document, view: DeveloperView, size: AreaSize, area: AreaSize): HTMLElement {
  const box = element(doc, 'div', 'developer-software-renderer');
  const canvas = canvasOf(doc, size);
  box.appendChild(canvas);
  void renderInto(new SoftwareRenderer(), canvas, view, area).catch((e: unknown) => console.error('Software renderer failed', e));
  return box;
}

function raytracerContent(doc: Document, view: DeveloperView, size: AreaSize, area: AreaSize): HTMLElement {
  const box = element(doc, 'div', 'developer-raytracer');
  const button = element(doc, 'button', 'developer-render', tr('kolmo/developer/render', 'Render'));
  const canvas = canvasOf(doc, size);
  const renderer = new RayTraceRenderer();
  button.addEventListener('click', () => {
    const start = performance.now();
    void renderInto(renderer, canvas, view, area)
      .then(() => console.log('render time', Math.round(performance.now() - start), 'ms'))
      .catch((e: unknown) => console.error('Ray tracer failed', e));
  });
  box.append(button, canvas);
  return box;
}

function sceneDebuggerContent(doc: Document, view: DeveloperView, size: AreaSize): HTMLElement {
  const box = element(doc, 'div', 'developer-scene-debugger');
  const tabs = element(doc, 'div', 'developer-tabs');
  const scenePane = element(doc, 'div', 'developer-tab-scene');
  const shadowPane = element(doc, 'div', 'developer-tab-shadow-map');
  const sceneTab = element(doc, 'button', 'developer-tab', tr('kolmo/developer/scene', 'scene'));
  const shadowTab = element(doc, 'button', 'developer-tab', tr('kolmo/developer/shadow-map', 'Shadow map'));
  tabs.append(sceneTab, shadowTab);

  const showScene = (): void => {
    const stats = view.renderer().getStats();
    const lines = [stats.renderer + ': ' + stats.objects, ...stats.layers.map((l) => l.id + ' (' + l.objects + ')' + (l.visible ? '' : ' [hidden]'))];
    scenePane.replaceChildren(...lines.map((t) => element(doc, 'div', 'developer-line', t)));
  };
  const showShadowMap = (): void => {
    const source = shadowMapSourceOf(view.renderer());
    if (!source) {
      shadowPane.replaceChildren(element(doc, 'div', 'developer-note', tr('kolmo/developer/no-shadow-map', 'The renderer in use shows no shadow map.')));
      return;
    }
    const canvas = canvasOf(doc, { width: size.height, height: size.height });
    const update = element(doc, 'button', 'developer-update', tr('kolmo/developer/update', 'Update'));
    update.addEventListener('click', () => {
      source.drawLightFrusta();
      source.copyShadowMapTo(canvas);
    });
    shadowPane.replaceChildren(update, canvas);
  };
  const select = (shadow: boolean): void => {
    scenePane.hidden = shadow;
    shadowPane.hidden = !shadow;
    sceneTab.classList.toggle('selected', !shadow);
    shadowTab.classList.toggle('selected', shadow);
    if (shadow) showShadowMap();
    else showScene();
  };
  sceneTab.addEventListener('click', () => select(false));
  shadowTab.addEventListener('click', () => select(true));
  box.append(tabs, scenePane, shadowPane);
  select(false);
  return box;
}

const TITLES: Record<DeveloperWindowId, [string, string]> = {
  sceneDebugger: ['kolmo/developer/scene-debugger', 'Scene debugger'],
  raytracer: ['kolmo/developer/raytracer', 'Raytracer'],
  softwareRenderer: ['kolmo/developer/software-renderer', 'Software Renderer'],
};

/** The page's opener: a tool window with the content of the id. */
export function pageDeveloperWindowOpener(doc: Document, view: DeveloperView, area: () => AreaSize): DeveloperWindowOpener {
  return (id, size, closed) => {
    const content =
      id === 'sceneDebugger' ? sceneDebuggerContent(doc, view, size) : id === 'raytracer' ? raytracerContent(doc, view, size, area()) : softwareRendererContent(doc, view, size, area());
    const window = new ToolWindow();
    window.setOnClose(closed);
    window.setWidth(size.width + 10).setHeight(size.height + 60);
    const [key, title] = TITLES[id];
    window.open(tr(key, title), content, undefined, false);
    // One above the other, so that no window hides another's buttons.
    window.move(20, 60 + DEVELOPER_WINDOW_IDS.indexOf(id) * (size.height + 80));
    return { raise: () => void window.setRaised(true), close: () => window.close() };
  };
}

const perApp = new WeakMap<App, DeveloperWindows>();

/** The developer windows of this window's App, made on first use. */
export function developerWindowsOf(app: App): DeveloperWindows | null {
  const canvas = app.canvas;
  if (!canvas) return null;
  let windows = perApp.get(app);
  if (!windows) {
    const area = (): AreaSize => canvas.canvasSize();
    windows = new DeveloperWindows(pageDeveloperWindowOpener(canvas.container.ownerDocument, canvas.viewer, area), area);
    perApp.set(app, windows);
  }
  return windows;
}
