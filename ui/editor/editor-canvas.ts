// The editor on the page: a canvas pane with a scene viewer on it, the
// banner above the canvas, and the wiring that hands the pane's pointer
// input to the editor before the viewer navigates. It is the editor's view
// port (projection, camera, fit and pan through the viewer) and its display
// (frames, layer uploads, the banner, the view mode).

import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import type { Pose } from '../geometry/pose';
import { topModalLayer } from '../foundation/focus';
import { notifySettingsChanged, type SettingsRegistry } from '../foundation/settings';
import type { Ray3 } from '../geometry/ray';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { fit2dCamera, isInitialOrbit, type OrbitState } from '../scene/navigation';
import { backgroundColor, colorStepKey, environmentColors, viewLightSet } from './lighting';
import { SkyBackdrop, skyPlace } from './sky';
import { PlanViewAids, VIEW_AID_SETTING_DEFAULTS, type ViewAidSetting } from './view-aids';
import { fitOrbit, type ViewCamera } from './view-settings';
import type { RendererFactories } from '../scene/renderer-chooser';
import type { RendererTextureStore } from '../scene/renderer';
import { SceneViewer, type CanvasPoint, type PointerInfo, type ViewerPointerHandler } from '../scene/scene-viewer';
import { Software2DRenderer } from '../scene/software-2d';
import { SoftwareRenderer } from '../scene/software-renderer';
import { WebGlRenderer } from '../scene/webgl-renderer';
import { CanvasView } from '../toolkit/canvas-view';
import type { EditorDisplay, PointerEventInfo, Editor, ViewModeName } from './editor';
import { coveredTop, type EditorView, type ScreenPoint } from './view-port';

export interface EditorCanvasOptions {
  /** Renderer factories; WebGL with the software renderers when not given. */
  factories?: RendererFactories;
  /** The renderer kinds of the plan view and the 3D views ("renderer2dKind", "renderer3dKind"). */
  kind2d?: string;
  kind3d?: string;
  /** The application's settings (rulers, grid, renderer and light settings); undeclared ones read as their defaults. */
  settings?: SettingsRegistry | null;
  /** Values that win over the settings (tests, the page). */
  settingOverrides?: Record<string, unknown>;
  /** Keeps the settings after the canvas changed one (the scroll bars' hide button). */
  saveSettings?: () => void;
}

/** The view settings the canvas reads, with their defaults. */
export const VIEW_SETTING_DEFAULTS: Record<string, unknown> = {
  ...VIEW_AID_SETTING_DEFAULTS,
  renderer2dKind: 'auto-2d',
  renderer3dKind: 'auto-3d',
  render2dPainterOrder: true,
  render2dSlowObjectAabbCulling: true,
  render3dDirectionalShadow: true,
  render3dDirectionalLight: true,
  render3dDynamicLights: '4',
  render3dDynamicLightShadow: true,
  render2dDirectionalShadow: false,
  render2dDirectionalLight: false,
  renderShadowDirectionalMain: '2048',
  renderShadowPointMain: '512',
};

/** A setting from the registry when declared with a value of the default's type, else the default. */
function settingOf(registry: SettingsRegistry | null, overrides: Record<string, unknown>, key: string): unknown {
  if (key in overrides) return overrides[key];
  const fallback = VIEW_SETTING_DEFAULTS[key];
  const option = registry?.options.get(key);
  if (!registry || !option) return fallback;
  const v = registry.values.get(key) ?? option.defaultValue;
  return fallback === undefined || typeof v === typeof fallback ? v : fallback;
}

/** The renderer kinds each view accepts; others mean automatic. */
const KINDS_2D = ['auto-2d', 'webgpu', 'webgl', 'canvas-wireframe', 'software-2d'];
const KINDS_3D = ['auto-3d', 'webgpu', 'webgl', 'software-3d'];

export function defaultRendererFactories(): RendererFactories {
  return {
    WebGlRenderer: () => new WebGlRenderer(),
    SoftwareRenderer: () => new SoftwareRenderer(),
    Software2DRenderer: () => new Software2DRenderer(),
  };
}

/** The margin of "fit", CSS pixels. */
export const FIT_MARGIN = 5;

function keysOf(info: PointerInfo): PointerEventInfo {
  const e = info.event as Partial<MouseEvent>;
  return { shiftKey: !!e.shiftKey, ctrlKey: !!e.ctrlKey, altKey: !!e.altKey, metaKey: !!e.metaKey, buttons: e.buttons ?? 0 };
}

export class EditorCanvas implements EditorView, EditorDisplay, ViewCamera {
  readonly root: HTMLDivElement;
  readonly banner: HTMLDivElement;
  readonly pane: CanvasView;
  readonly viewer: SceneViewer;
  /** The grid, guidelines, rulers and plan texts. */
  readonly aids: PlanViewAids;
  /** The row above the canvas (corner, horizontal ruler) and the element holding the canvas. */
  readonly topRow: HTMLDivElement;
  readonly content: HTMLDivElement;
  private readonly kind2d: string | null;
  private readonly kind3d: string | null;
  private readonly setting: (key: string) => unknown;
  private readonly registry: SettingsRegistry | null;
  private readonly overrides: Record<string, unknown>;
  private readonly saveSettings: (() => void) | null;
  private readonly onSettings = (): void => this.settingsChanged();
  private environmentKey = '';
  /** The sky objects behind the 3D views. */
  readonly sky = new SkyBackdrop();
  private kindInForce = '';
  /** The last plan-view fit: what it showed, and the canvas size it was made for. */
  private lastFit: { scale: number; camera: string; box: Box3; margin: number; width: number; height: number } | null = null;
  private resized = false;
  private destroyed = false;
  private readonly handlers: [ViewerPointerHandler[], ViewerPointerHandler][];
  private readonly onKey = (e: KeyboardEvent): void => {
    const t = e.target as HTMLElement | null;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
    // A modal dialog above the plan owns the keys: its Escape closes it, and must not cancel
    // (and so swallow) an operation in the plan beneath.
    const modal = topModalLayer()?.modal;
    if (modal && !modal.contains(this.root)) return;
    if (this.editor.keyDown(e.key)) e.preventDefault();
  };
  private readonly onResize = (): void => this.resizedPane();
  private readonly onBanner = (): void => this.editor.bannerClicked();
  /** The pointer went off the canvas: a paste then no longer lands under it. */
  private readonly onLeave = (): void => this.editor.pointerLeft();

  private constructor(
    readonly editor: Editor,
    host: HTMLElement,
    options: EditorCanvasOptions,
  ) {
    this.kind2d = options.kind2d ?? null;
    this.kind3d = options.kind3d ?? null;
    const registry = options.settings ?? null;
    const overrides = options.settingOverrides ?? {};
    this.registry = registry;
    this.overrides = overrides;
    this.saveSettings = options.saveSettings ?? null;
    this.setting = (key) => settingOf(registry, overrides, key);
    const doc = host.ownerDocument;
    this.root = doc.createElement('div');
    this.root.className = 'editor top-content-bottom';
    this.root.style.cssText = 'position:relative;width:100%;height:100%;overflow:hidden;display:flex;flex-direction:column';
    // A top row (the corner over the vertical ruler, then the horizontal ruler) and the middle row
    // (the vertical ruler, then the canvas with the banner floating at its top).
    this.topRow = doc.createElement('div');
    this.topRow.className = 'top left-content-right';
    this.topRow.style.cssText = 'display:flex;flex:0 0 auto';
    const corner = doc.createElement('div');
    corner.className = 'left ruler-corner';
    corner.style.cssText = 'width:20px;min-width:20px;height:20px';
    const middle = doc.createElement('div');
    middle.className = 'content left-content-right';
    middle.style.cssText = 'display:flex;flex:1 1 auto;min-height:0;position:relative';
    this.content = doc.createElement('div');
    this.content.className = 'content';
    this.content.style.cssText = 'position:relative;flex:1 1 auto;min-width:0;overflow:hidden';
    this.banner = doc.createElement('div');
    this.banner.className = 'edit-level-banner';
    this.banner.style.cssText =
      'position:absolute;left:0;right:0;top:0;z-index:10;display:none;padding:4px 8px;background:#fff3c4;border-bottom:1px solid #d8b64b;cursor:pointer;font:13px sans-serif';
    this.banner.addEventListener('click', this.onBanner);
    this.pane = new CanvasView();
    this.pane.enablePointerCapture(true);
    this.content.append(this.banner, this.pane.getElement());
    this.aids = new PlanViewAids(editor, this, (key: ViewAidSetting) => this.setting(key) as boolean, (which, at) => {
      const el = (which === 'horizontal' ? this.aids.horizontalRuler : this.aids.verticalRuler).getElement().getBoundingClientRect();
      return { x: el.left + at.x, y: el.top + at.y };
    });
    this.topRow.append(corner, this.aids.horizontalRuler.getElement());
    middle.append(this.aids.verticalRuler.getElement(), this.content, this.aids.scrollBars.vertical.getElement());
    this.root.append(this.topRow, middle, this.aids.scrollBars.bottomRow);
    registry?.addListener(this.onSettings);
    host.appendChild(this.root);
    this.pane.resize(true);
    this.viewer = new SceneViewer({ factories: options.factories ?? defaultRendererFactories() });
    this.viewer.setClearColor(new Color(1, 1, 1, 1));
    this.viewer.setCulling(false);
    this.viewer.setCapabilities({ directionalShadow: false, cubeMap: false });
    this.viewer.setOrthographic(true);
    // The plan view's drawing order from its first frame, as a change of view or of the settings
    // sets it (else the first frames of a plan were drawn in depth order and again at once).
    this.applyPlanViewOrder(true);
    this.applyEnvironment();
    this.viewer.setNavigationMode(0);
    const e = editor;
    const down: ViewerPointerHandler = (points, button, rays, info, isTouch) => {
      const keys = keysOf(info);
      const handled = e.pointerDown(keys, rays, button, points, isTouch);
      if (!handled && button === 2 && !keys.altKey && (keys.buttons & 1) === 0) e.openContextMenu(points[0] ?? { x: 0, y: 0 }, true);
      return handled;
    };
    const move: ViewerPointerHandler = (points, _button, rays, info, isTouch) => e.pointerMove(keysOf(info), rays, points, isTouch);
    const up: ViewerPointerHandler = (points, button, rays, info, isTouch) => e.pointerUp(keysOf(info), rays, points, button, isTouch);
    // The editor's handlers run before the viewer's navigation.
    this.handlers = [
      [this.viewer.pressHandlers, down],
      [this.viewer.moveHandlers, move],
      [this.viewer.releaseHandlers, up],
    ];
    for (const [list, h] of this.handlers) list.unshift(h);
    this.pane.resizeListeners.push(this.onResize);
    doc.defaultView?.addEventListener('keydown', this.onKey);
    this.pane.getElement().addEventListener('pointerleave', this.onLeave);
    // A frame resizes the canvas to its element without telling the resize listeners, so a
    // layout change drawn before the resize observer reports it would leave the old fit on
    // screen (and the observer then finds nothing changed): the frame refits first.
    this.viewer.preDraw.push(() => this.refitIfResized());
    this.viewer.preDraw.push((pose) => this.aids.beforeFrame(pose));
    this.aids.updateVisibility();
    this.kindInForce = this.rendererKind(true);
    this.viewer.initialize(this.pane, editor.scene, this.kindInForce);
  }

  /** The renderer kind of the plan view or the 3D views: the option, else the setting; unknown kinds mean automatic. */
  private rendererKind(is2d: boolean): string {
    const asked = (is2d ? this.kind2d : this.kind3d) ?? String(this.setting(is2d ? 'renderer2dKind' : 'renderer3dKind'));
    const known = is2d ? KINDS_2D : KINDS_3D;
    return known.includes(asked) ? asked : is2d ? 'auto-2d' : 'auto-3d';
  }

  /** Puts the editor on the page inside the host element and shows its plan. */
  static attach(editor: Editor, host: HTMLElement, options: EditorCanvasOptions = {}): EditorCanvas {
    const canvas = new EditorCanvas(editor, host, options);
    editor.attachView(canvas, canvas);
    canvas.applySceneTexts();
    editor.destroyCallbacks.push(() => canvas.destroy());
    canvas.fitBox(editor.planBounds(), FIT_MARGIN * canvas.pixelRatio());
    return canvas;
  }

  /** Makes ready what the view draws with, in the page's next tasks (see `SceneViewer.prepareDrawing`). */
  prepareDrawing(): void {
    if (!this.destroyed) this.viewer.prepareDrawing();
  }

  /** Resolves when the renderer is ready. */
  whenReady(): Promise<void> {
    return this.viewer.whenReady();
  }

  /**
   * The lights, clear colour, environment colours, fog and tone mapping of
   * the view settings for the current view (the plan view: the 2D ambient
   * light and, when asked for, the sun; the 3D views: ambient, sun, lamps).
   */
  applyEnvironment(): void {
    const vs = this.editor.viewSettings;
    const is2d = this.viewer.isOrthographic();
    const lighting = vs.currentLighting();
    const directional = this.setting(is2d ? 'render2dDirectionalLight' : 'render3dDirectionalLight') !== false;
    this.viewer.setLights(viewLightSet(vs.lighting, lighting, is2d, directional, is2d ? [] : this.aids?.chosenLamps ?? []));
    const backdrop = !is2d && vs.sky.backdrop !== 'none';
    const bg = backgroundColor(vs.lighting, is2d, backdrop, lighting);
    this.viewer.setClearColor(bg);
    // The environment lights the 3D views only; the plan view shows colours as they are.
    const key = is2d ? '2d' : colorStepKey(bg);
    if (key !== this.environmentKey) {
      this.environmentKey = key;
      const env = is2d ? null : environmentColors(bg);
      this.viewer.setEnvironmentColors(env?.sky ?? null, env?.ground ?? null);
    }
    const place = skyPlace(this.editor.getPlanData('position'));
    const skyContext = is2d
      ? null
      : { date: new Date(vs.clock.time()), ...place, northAngle: vs.lighting.northAngle, background: bg, sunDisc: vs.lighting.posMode === 'simulation', starCount: 0 };
    this.viewer.setBackdrop(this.sky.update(vs.sky, skyContext));
    const fog = !is2d ? vs.fog : null;
    if (fog) this.viewer.setFog(fog.color, fog.start, fog.end);
    // No fog: a start beyond any distance, where the programs leave colours alone.
    else this.viewer.setFog(bg, 1e30, 1e30);
    this.viewer.setToneMapping(is2d ? { operator: 'clip', exposure: 1 } : vs.tone3d);
  }

  // ---------------------------------------------------------------- camera

  setOrthographic(on: boolean): void {
    this.viewer.setOrthographic(on);
  }
  setScale(pixelsPerMm: number): void {
    this.viewer.setScale(pixelsPerMm);
  }
  setCamera(pose: Pose): void {
    this.viewer.setCamera(pose);
  }
  orbitState(): OrbitState {
    return this.viewer.orbitState();
  }
  setOrbit(pivot: Vec3, height: number, distance: number, angle: number): void {
    this.viewer.setOrbit(pivot, height, distance, angle);
  }

  // ---------------------------------------------------------------- aids

  get scene() {
    return this.editor.scene;
  }
  /** The overlay canvas over the plan canvas, or none. */
  overlay(wanted: boolean): HTMLCanvasElement | null {
    if (!wanted) {
      if (this.pane.overlay) this.pane.removeOverlayCanvas();
      return null;
    }
    return this.pane.addOverlayCanvas();
  }
  scrollTo(axis: 'x' | 'y', centre: number): void {
    const mode = this.editor.viewMode;
    if (this.viewer.isOrthographic()) {
      const p = this.viewer.cameraPose();
      const at = p.position.clone();
      if (axis === 'x') at.x = centre;
      else at.y = centre;
      this.viewer.setCamera(p.withPosition(at));
    } else if (mode === '3d_kolmo' || mode === '3d_trackball') {
      const o = this.viewer.orbitState();
      const pivot = o.pivot.clone();
      if (axis === 'x') pivot.x = centre;
      else pivot.y = centre;
      this.viewer.setOrbit(pivot, o.height, o.distance, o.angle);
    } else return;
    this.viewer.draw();
  }

  labelHost(): HTMLElement {
    return this.content;
  }

  lampsChanged(): void {
    this.applyEnvironment();
  }
  lampLimits(): { max: number; shadow: boolean } {
    const n = Number.parseInt(String(this.setting('render3dDynamicLights')), 10);
    return { max: [0, 1, 2, 4, 8].includes(n) ? n : 4, shadow: this.setting('render3dDynamicLightShadow') !== false };
  }

  hideScrollBars(): void {
    const r = this.registry;
    if (r?.options.get('showScrollbarsIn2d')) {
      r.setBooleanValue('showScrollbarsIn2d', false);
      notifySettingsChanged(r);
      this.saveSettings?.();
    } else this.overrides.showScrollbarsIn2d = false;
    this.settingsChanged();
  }

  /** Texts in the scene with the setting "render3dText" in developer mode. */
  applySceneTexts(): void {
    this.editor.setSceneTexts(this.setting('render3dText') === true && this.editor.isDeveloper());
  }

  /** Painter order (with its culling of slow objects) in the plan view with the settings, depth order elsewhere. */
  private applyPlanViewOrder(is2d: boolean): void {
    const painter = is2d && this.setting('render2dPainterOrder') !== false;
    this.viewer.setPainterOrder(painter);
    this.viewer.setViewRectCulling(painter && this.setting('render2dSlowObjectAabbCulling') !== false);
    this.viewer.setDepthTest(!painter);
  }

  /** A changed setting: renderer, shadows, lights, painter order, rulers and scroll bars again (no fit). */
  private settingsChanged(): void {
    if (this.destroyed) return;
    const is2d = this.editor.viewMode === '2d';
    // The same renderer kind keeps its renderer (asking again would rebuild every layer).
    const kind = this.rendererKind(is2d);
    if (kind !== this.kindInForce) {
      this.kindInForce = kind;
      this.viewer.switchRenderer(kind);
    }
    this.applyPlanViewOrder(is2d);
    this.applySceneTexts();
    this.applyEnvironment();
    this.aids.updateVisibility();
    this.editor.requestRedraw();
  }

  /** The canvas takes the room the rulers and scroll bars leave. */
  relayout(): void {
    this.topRow.style.display = this.aids.rulersVisible() ? 'flex' : 'none';
    // Not the pane's first resize (which puts the view into the plan view): the canvas only
    // takes the room the rulers leave, and a plan view still showing its fit is fitted again.
    this.pane.resize(true);
    this.refitIfUnmoved();
  }

  // ---------------------------------------------------------------- view port

  pixelRatio(): number {
    return this.viewer.paneScale();
  }
  canvasSize(): { width: number; height: number } {
    return this.viewer.canvasSize();
  }
  isOrthographic(): boolean {
    return this.viewer.isOrthographic();
  }
  scale(): number {
    return this.viewer.scale();
  }
  cameraPose(): Pose {
    return this.viewer.cameraPose();
  }
  toScreen(point: Vec3Like): ScreenPoint | null {
    return this.viewer.toScreen(point);
  }
  screenRay(point: ScreenPoint): Ray3 | null {
    return this.viewer.screenRay(point);
  }
  pixelSizeAt(point: Vec3Like): number {
    return this.viewer.pixelSizeAt(point) / this.pixelRatio();
  }
  /** Places the camera on the box; the fitted view is drawn at the next frame (one draw however many fits come before it). */
  fitBox(box: Box3, margin: number): void {
    if (this.viewer.isOrthographic()) {
      // The size the element has now, which a layout change may have altered since the last frame.
      this.pane.resize(true);
      this.place2dFit(box, margin);
    } else {
      // The orbit keeps the angle it looks from; an orbit not placed yet looks from the plan's front, as the plan view shows it.
      const current = this.viewer.orbitState();
      const o = fitOrbit(box, isInitialOrbit(current) ? Number.NaN : current.angle);
      this.viewer.setOrbit(o.pivot, o.height, o.distance, o.angle);
    }
    this.editor.requestRedraw();
  }
  pan(pixels: ScreenPoint): void {
    if (this.viewer.isOrthographic()) this.viewer.pan2d(pixels);
  }
  setCursor(name: string): void {
    this.pane.setCursor(name);
  }

  // ---------------------------------------------------------------- display

  draw(): void {
    if (!this.destroyed) this.viewer.draw();
  }
  layersChanged(ids: Iterable<string>): void {
    if (this.destroyed) return;
    this.viewer.syncSceneSlots();
    for (const id of new Set(ids)) this.viewer.rebuildLayer(id);
  }
  setWheelZooms(on: boolean): void {
    this.pane.setWheelZooms(on);
  }
  showBanner(text: string | null): void {
    this.banner.textContent = text ?? '';
    this.banner.style.display = text ? 'block' : 'none';
  }
  get container(): HTMLElement {
    return this.root;
  }
  setTextureStore(store: unknown): void {
    // The renderers draw from a store that offers decoded pixels (the mesh texture store does).
    const s = store as Partial<RendererTextureStore> | null;
    if (!s || typeof s.cpuTexture === 'function') this.viewer.setTextureStore(s as RendererTextureStore | null);
  }
  /**
   * Puts the view into a mode: shadow range, renderer, painter order and
   * culling, projection, navigation, lights and the rulers; the plan view is
   * fitted, the orbit view the first time it is shown, and the trackball
   * the first time turns about the plan's centre.
   */
  applyViewMode(mode: ViewModeName): void {
    const is2d = mode === '2d';
    const rides = mode === '3d_camera' || mode === '3d_follow';
    const vs = this.editor.viewSettings;
    const scale = this.editor.context.planScale || 1;
    this.viewer.setShadowRange(rides ? 150000 / scale : 0);
    this.kindInForce = this.rendererKind(is2d);
    this.viewer.switchRenderer(this.kindInForce);
    this.applyPlanViewOrder(is2d);
    this.viewer.setOrthographic(is2d);
    this.viewer.setNavigationMode(is2d || rides ? 0 : mode === '3d_trackball' ? 2 : 1);
    const directionalShadow = this.setting(is2d ? 'render2dDirectionalShadow' : 'render3dDirectionalShadow') === true;
    this.viewer.setCapabilities({ directionalShadow, cubeMap: false });
    const mainShadow = Number.parseInt(String(this.setting('renderShadowDirectionalMain')), 10);
    const pointShadow = Number.parseInt(String(this.setting('renderShadowPointMain')), 10);
    this.viewer.setDirectionalShadowSize(Number.isFinite(mainShadow) && mainShadow > 0 ? mainShadow : 2048, false);
    this.viewer.setConeShadowSize(Number.isFinite(pointShadow) && pointShadow > 0 ? pointShadow : 512, false);
    if (is2d) this.overlay(true);
    else this.overlay(false);
    this.applyEnvironment();
    this.aids.updateVisibility();
    const bounds = this.editor.planBounds();
    if (is2d) this.fitBox(bounds, FIT_MARGIN * this.pixelRatio());
    else if (mode === '3d_kolmo' && !vs.orbitPlaced) {
      vs.orbitPlaced = true;
      this.fitBox(bounds, FIT_MARGIN * this.pixelRatio());
    } else if (mode === '3d_trackball' && !vs.trackballPlaced) {
      vs.trackballPlaced = true;
      const o = this.viewer.orbitState();
      if (isInitialOrbit(o)) {
        // Nothing placed the orbit yet: the trackball starts from the fitted view.
        this.fitBox(bounds, FIT_MARGIN * this.pixelRatio());
        return;
      }
      const b = bounds.isEmpty ? new Box3(new Vec3(0, 0, 0), new Vec3(210, 297, 0)) : bounds;
      const centre = new Vec3((b.lower.x + b.higher.x) / 2, (b.lower.y + b.higher.y) / 2, (b.lower.z + b.higher.z) / 2);
      const distance = o.distance > 0 ? o.distance : 2 * Math.max(b.size().x, b.size().y, 1);
      const height = Number.isFinite(o.height) && o.height !== 0 ? o.height : distance * Math.tan(Math.PI / 6);
      this.viewer.setOrbit(centre, height, distance, o.angle);
      this.viewer.draw();
    } else this.viewer.draw();
  }

  /** A 2D view that still shows what was last fitted is fitted again when the canvas changes size. */
  private resizedPane(): void {
    if (!this.resized) {
      this.resized = true;
      if (this.editor.viewMode !== '2d') this.editor.setViewMode('2d');
    }
    this.refitIfUnmoved();
  }

  private refitIfUnmoved(): void {
    if (this.unmovedFit()) this.fitBox(this.lastFit!.box, this.lastFit!.margin);
  }

  /** The plan view still shows the last fit (neither panned nor zoomed since). */
  private unmovedFit(): boolean {
    const f = this.lastFit;
    return !!f && this.viewer.isOrthographic() && f.scale === this.viewer.scale() && f.camera === this.viewer.cameraPose().toString();
  }

  /** Before a frame: a canvas no longer the size of the unmoved fit is fitted again (without a frame of its own). */
  private refitIfResized(): void {
    const f = this.lastFit;
    if (!f) return;
    const { width, height } = this.viewer.canvasSize();
    if ((width !== f.width || height !== f.height) && this.unmovedFit()) this.place2dFit(f.box, f.margin);
  }

  /** Camera and scale showing the box on the canvas as it is now, below what covers the canvas's top; no frame. */
  private place2dFit(box: Box3, margin: number): void {
    const { width, height } = this.viewer.canvasSize();
    const fit = fit2dCamera(box, width, height, margin, this.coveredTopPixels(), this.viewer.scale());
    this.viewer.setCamera(fit.camera);
    this.viewer.setScale(fit.scale);
    this.lastFit = { scale: this.viewer.scale(), camera: this.viewer.cameraPose().toString(), box: box.clone(), margin, width, height };
  }

  /**
   * Canvas pixels of the canvas's top hidden by page elements over it (the
   * edit-level banner, a strip laid over the plan): those at the middle of
   * its top edge drawn above it, not the canvas's own ancestors; elements
   * the pointer passes through (the text overlay) are not found there.
   */
  private coveredTopPixels(): number {
    const canvas = this.pane.canvas;
    const doc = canvas.ownerDocument;
    if (typeof doc.elementsFromPoint !== 'function') return 0;
    const r = canvas.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return 0;
    const bottoms: number[] = [];
    for (const el of doc.elementsFromPoint(r.left + r.width / 2, r.top + 1)) {
      if (el === canvas) break;
      if (!el.contains(canvas)) bottoms.push(el.getBoundingClientRect().bottom);
    }
    return coveredTop(r, bottoms) * this.pixelRatio();
  }

  /** CSS pixels from the canvas's top left of a plan point (for tests and overlays). */
  cssPointOf(point: Vec3Like): CanvasPoint | null {
    const s = this.toScreen(point);
    return s ? this.viewer.toCss(s) : null;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.registry?.removeListener(this.onSettings);
    this.aids.destroy();
    for (const [list, h] of this.handlers) {
      const i = list.indexOf(h);
      if (i >= 0) list.splice(i, 1);
    }
    const i = this.pane.resizeListeners.indexOf(this.onResize);
    if (i >= 0) this.pane.resizeListeners.splice(i, 1);
    this.root.ownerDocument.defaultView?.removeEventListener('keydown', this.onKey);
    this.banner.removeEventListener('click', this.onBanner);
    this.pane.getElement().removeEventListener('pointerleave', this.onLeave);
    this.viewer.destroy();
    this.pane.destroy();
    this.root.remove();
  }
}
