// The aids around and above the plan canvas: the grid and the guidelines on
// their scene layers, the two rulers, the texts of the plan drawn on the
// overlay canvas in the plan view, and the cogwheels over elements whose
// solids the mesh workers compute. The editor canvas calls `beforeFrame`
// before every drawn frame; everything is redrawn only when what it shows
// changed (the view, the grid, the guidelines, the settings).

import type { Element } from '../document/element';
import { PlacedElement } from '../document/element';
import { addToLayer, clearLayer, layerObjects, type Scene } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import { drawTextBlock, type BlockContext, type TextBlock } from '../text/text-blocks';
import type { Pose } from '../geometry/pose';
import { DynamicLightSelector, selectDynamicLights, type SpotLight, type SpotLightRequest } from '../scene/lights';
import { LineBuffer } from './decorations';
import { drawnGridStep, viewRectOf, writeGridLines, writeGuidelineLines, type GridSpacing, type GuidelineLike, type ViewRect } from './grid';
import { GuidelineEditor, type GuidelineElement } from './guidelines';
import { Ruler, type RulerPoint, type RulerView } from './rulers';
import { PlanScrollBars } from './scroll-bars';
import { BlinkingMarker, TransientEffects, type TransientEffect } from './effects';
import { BusyIndicators, busyTargets, type BusySource } from './busy-indicators';
import { PresenceLabels, presenceMesh, presenceShapes, type Participant } from './presence-overlay';
import { SCENE_TEXT_TYPES } from './text-3d';
import { onVisibleLayer } from './selection';
import type { VectorEditor } from './vector-editor';

/** The settings the aids read, with their defaults. */
export const VIEW_AID_SETTING_DEFAULTS = {
  showGrid: false,
  keep2dGridIn3d: false,
  showRulersIn2d: true,
  showScrollbarsIn2d: true,
  render3dText: false,
} as const;
export type ViewAidSetting = keyof typeof VIEW_AID_SETTING_DEFAULTS;

/** What the aids need of the canvas side. */
export interface ViewAidsCanvas {
  readonly scene: Scene;
  /** Canvas pixels per CSS pixel. */
  pixelRatio(): number;
  canvasSize(): { width: number; height: number };
  isOrthographic(): boolean;
  scale(): number;
  /** Layers whose objects changed. */
  layersChanged(ids: Iterable<string>): void;
  /** Pans the plan view by canvas pixels (the plan follows). */
  pan(pixels: { x: number; y: number }): void;
  setCursor(name: string): void;
  /** The overlay canvas over the plan canvas (same size), made when first asked; null to remove it. */
  overlay(wanted: boolean): HTMLCanvasElement | null;
  /** The rulers' or scroll bars' visibility changed: the canvas gets the room left. */
  relayout(): void;
  /** The lamps chosen for a 3D frame changed: the 3D light set becomes ambient, sun and these. */
  lampsChanged(lamps: readonly SpotLight[]): void;
  /** The most lamps lit at once ("render3dDynamicLights") and whether the first casts a shadow. */
  lampLimits(): { max: number; shadow: boolean };
  /** Where the participants' name labels go (over the canvas). */
  labelHost(): HTMLElement;
  /** CSS pixels from the canvas's top left of a plan point. */
  cssPointOf(point: { x: number; y: number; z: number }): { x: number; y: number } | null;
  /** A scroll bar moved the view centre (plan x or y). */
  scrollTo(axis: 'x' | 'y', centre: number): void;
  /** The scroll bars' hide button: the setting goes off and is saved. */
  hideScrollBars(): void;
}

/** The text blocks of an element and its placed children (a container's own block first). */
export function collectTextBlocks(e: PlacedElement, out: TextBlock[], visible: (e: PlacedElement) => boolean): void {
  if (!visible(e)) return;
  const b = e.textBlock() as TextBlock | null;
  if (b) out.push(b);
  for (const c of e.getChildren()) if (c instanceof PlacedElement) collectTextBlocks(c, out, visible);
}

/** The 2D transform from plan millimetres to overlay pixels (y down) for a view. */
export function planToOverlay(centre: { x: number; y: number }, width: number, height: number, scale: number): [number, number, number, number, number, number] {
  return [scale, 0, 0, -scale, width / 2 - centre.x * scale, height / 2 + centre.y * scale];
}

export class PlanViewAids {
  readonly guidelineEditor: GuidelineEditor;
  readonly horizontalRuler: Ruler<GuidelineElement>;
  readonly verticalRuler: Ruler<GuidelineElement>;
  readonly scrollBars: PlanScrollBars;
  /** The short-lived effects; frames are asked for while one runs. */
  readonly effects: TransientEffects;
  /** Whatever offers lamps (the plan's lamps, the application's vehicle head lights) appends its requests here. */
  readonly lightProviders: ((out: SpotLightRequest[]) => void)[] = [];
  private readonly lampSelector = new DynamicLightSelector();
  /** The lamps of the last 3D frame. */
  chosenLamps: SpotLight[] = [];
  /** Other participants of a shared session, by id; call `presenceChanged` after a change. */
  readonly participants = new Map<string, Participant>();
  private presenceKey = '';
  private presenceVersion = 0;
  private labels: PresenceLabels | null = null;
  private lastEffectTime: number | null = null;
  /** The cogwheels over busy elements. */
  readonly busy = new BusyIndicators();
  private busySource: BusySource | null = null;
  private stopWatchingBusy: (() => void) | null = null;
  /** The busy elements are compared with the shown pairs before the next frame. */
  private busyDue = false;
  private lastBusyTime: number | null = null;
  private planRect: ViewRect | null | undefined = undefined;
  private readonly gridLines = new LineBuffer();
  private readonly guideLines = new LineBuffer();
  private gridKey = '';
  private guideKey = '';
  private rulersShown: boolean | null = null;
  private textElements: PlacedElement[] | null = null;
  private overlayDrawn = false;
  private readonly modelListener = (): void => {
    this.textElements = null;
    this.planRect = undefined;
  };
  /** The step of the grid last drawn (the rulers' ticks), or nothing. */
  drawnStep: GridSpacing | null = null;
  /** The view rectangle of the last 2D frame. */
  lastRect: ViewRect | null = null;

  constructor(
    readonly editor: VectorEditor,
    readonly canvas: ViewAidsCanvas,
    readonly setting: <K extends ViewAidSetting>(key: K) => (typeof VIEW_AID_SETTING_DEFAULTS)[K] | boolean,
    /** Page coordinates of a point of a ruler. */
    pageOf: (ruler: 'horizontal' | 'vertical', at: RulerPoint) => RulerPoint,
  ) {
    this.guidelineEditor = new GuidelineEditor({
      model: editor.model,
      get grid() {
        return editor.grid;
      },
      snapsToGrid: () => editor.snapSettings('snapGrid') !== false,
      guidelinesChanged: () => {
        this.guideKey = '';
        editor.requestRedraw();
      },
      pan: (d) => {
        const k = canvas.pixelRatio();
        canvas.pan({ x: d.x * k, y: -d.y * k });
        editor.requestRedraw();
      },
      setCursor: (n) => canvas.setCursor(n),
    });
    this.horizontalRuler = new Ruler<GuidelineElement>(true, this.guidelineEditor.rulerCallbacks((at) => pageOf('horizontal', at)));
    this.verticalRuler = new Ruler<GuidelineElement>(false, this.guidelineEditor.rulerCallbacks((at) => pageOf('vertical', at)));
    this.scrollBars = new PlanScrollBars(
      (axis, centre) => canvas.scrollTo(axis, centre),
      () => canvas.hideScrollBars(),
    );
    this.effects = new TransientEffects(() => editor.requestRedraw());
    if (!editor.scene.layers.has('presence')) editor.scene.addLayer('presence', { noPick: true, noBounds: true, noShadow: true });
    if (!editor.scene.layers.has('busy')) editor.scene.addLayer('busy', { noPick: true, noBounds: true, noShadow: true });
    editor.model.changeListeners.push(this.modelListener);
    editor.sceneRefreshListeners.push(this.refreshListener);
  }

  private readonly refreshListener = (): void => {
    if (this.busySource || this.busy.shown.size) this.busyDue = true;
  };

  /** Where the busy elements come from (the mesh workers); none shows no cogwheels. */
  setBusySource(source: BusySource | null): void {
    this.stopWatchingBusy?.();
    this.busySource = source;
    this.stopWatchingBusy = source ? source.watch(() => this.busyChanged()) : null;
    this.busyChanged();
  }

  /** The mesh workers' jobs changed: the pairs are compared again before the next frame. */
  busyChanged(): void {
    this.busyDue = true;
    this.editor.requestRedraw();
  }

  /** Compares the busy elements with the shown pairs, turns the computing ones and redraws their layer when that changed. */
  private drawBusy(): void {
    let changed = false;
    if (this.busyDue) {
      this.busyDue = false;
      const model = this.editor.model;
      const states = this.busySource?.busyElements() ?? new Map();
      changed = this.busy.update(
        busyTargets(states, (id) => {
          const e = model.findElement(id);
          const bounds = e instanceof PlacedElement ? e.boundingBox() : null;
          if (!bounds) return null;
          const parent = e!.parent instanceof PlacedElement ? e!.parent.boundingBox() : null;
          return { bounds, parentTop: parent && !parent.isEmpty ? parent.higher.z : null };
        }),
        this.editor.context.planScale,
      );
    }
    const now = this.editor.clock.now();
    const elapsed = this.lastBusyTime === null ? 0 : Math.min(200, Math.max(0, now - this.lastBusyTime));
    const turning = this.busy.step(elapsed);
    this.lastBusyTime = turning ? now : null;
    if (!changed && !turning) return;
    const scene = this.canvas.scene;
    clearLayer(scene, 'busy');
    const meshes = this.busy.meshes();
    if (meshes.length) addToLayer(scene, 'busy', new RenderGroup(meshes));
    this.canvas.layersChanged(['busy']);
    if (turning) this.editor.requestRedraw();
  }

  /** The participants changed: the overlay is drawn again with the next frame. */
  presenceChanged(): void {
    this.presenceVersion++;
    this.editor.requestRedraw();
  }

  /** Clears the presence overlay (all participants gone). */
  clearPresence(): void {
    this.participants.clear();
    this.presenceChanged();
  }

  private drawPresence(): void {
    const scene = this.canvas.scene;
    const scale = this.canvas.scale();
    const key = this.participants.size ? `${this.presenceVersion}:${scale}:${this.canvas.isOrthographic()}` : 'none';
    if (key !== this.presenceKey) {
      this.presenceKey = key;
      clearLayer(scene, 'presence');
      if (this.participants.size) {
        const pixel = this.canvas.isOrthographic() && scale > 0 ? this.canvas.pixelRatio() / scale : 1;
        const bounds = (id: string) => {
          const e = this.editor.model.findElement(id);
          return e instanceof PlacedElement ? e.boundingBox() : null;
        };
        addToLayer(scene, 'presence', new RenderGroup([presenceMesh(presenceShapes(this.participants, bounds, pixel))]));
      }
      this.canvas.layersChanged(['presence']);
    }
    if (this.participants.size || this.labels) {
      this.labels ??= new PresenceLabels(this.canvas.labelHost());
      const { width, height } = this.canvas.canvasSize();
      const k = this.canvas.pixelRatio();
      this.labels.update(this.participants, (p) => this.canvas.cssPointOf(p), width / k, height / k);
    }
  }

  addTransientEffect(effect: TransientEffect): void {
    this.effects.add(effect);
  }

  /** Blinks a ring at a pose for two seconds. */
  blinkAt(pose: Pose): void {
    this.addTransientEffect(new BlinkingMarker(this.canvas.scene, pose, (id) => this.canvas.layersChanged([id])));
  }

  /** The lamps nearest the camera among all offered; the light set changes only when the choice does. */
  private chooseLamps(camera: Pose): void {
    const requests: SpotLightRequest[] = [];
    for (const p of this.lightProviders) p(requests);
    const { max, shadow } = this.canvas.lampLimits();
    const chosen = requests.length ? selectDynamicLights(this.lampSelector, requests, camera, max, shadow) : [];
    const same = chosen.length === this.chosenLamps.length && chosen.every((l, i) => l === this.chosenLamps[i]);
    if (same) return;
    this.chosenLamps = chosen;
    this.canvas.lampsChanged(chosen);
  }

  /** Steps the effects by the time since the last frame that had any (at most 200 ms). */
  private stepEffects(): void {
    if (!this.effects.active) {
      this.lastEffectTime = null;
      return;
    }
    const now = this.editor.clock.now();
    const elapsed = this.lastEffectTime === null ? 0 : Math.min(200, Math.max(0, now - this.lastEffectTime));
    this.lastEffectTime = now;
    if (this.effects.step(elapsed)) this.editor.requestRedraw();
  }

  /** Whether the scroll bars are shown: the plan view with "showScrollbarsIn2d". */
  scrollBarsVisible(): boolean {
    return this.editor.viewMode === '2d' && this.setting('showScrollbarsIn2d') !== false;
  }

  /** Whether the rulers are shown: the plan view with "showRulersIn2d". */
  rulersVisible(): boolean {
    return this.editor.viewMode === '2d' && this.setting('showRulersIn2d') !== false;
  }

  /** Shows or hides the rulers for the view mode and the settings; answers whether that changed. */
  updateVisibility(): boolean {
    const shown = this.rulersVisible();
    const bars = this.scrollBars.setVisible(this.scrollBarsVisible());
    if (shown === this.rulersShown && !bars) return false;
    this.rulersShown = shown;
    for (const r of [this.horizontalRuler, this.verticalRuler]) {
      if (shown) r.show();
      else r.hide();
    }
    this.canvas.relayout();
    return true;
  }

  /** The plan's extent for the scroll bars (the scene's bounds, measured again after a change). */
  private planExtent(): ViewRect | null {
    if (this.planRect === undefined) {
      const b = this.canvas.scene.bounds();
      this.planRect = b.isEmpty ? null : { left: b.lower.x, bottom: b.lower.y, right: b.higher.x, top: b.higher.y };
    }
    return this.planRect;
  }

  /** Runs before each drawn frame with the camera of the frame. */
  beforeFrame(camera: Pose): void {
    this.stepEffects();
    if (!this.canvas.isOrthographic()) this.chooseLamps(camera);
    const ortho = this.canvas.isOrthographic();
    const { width, height } = this.canvas.canvasSize();
    const scale = this.canvas.scale();
    const rect = ortho && scale > 0 ? viewRectOf(camera.position, width, height, scale) : null;
    this.lastRect = rect;
    this.updateVisibility();
    this.drawGrid(rect, width, height, scale);
    this.drawGuidelines(rect);
    if (rect && this.rulersShown) {
      const k = this.canvas.pixelRatio();
      const view: RulerView = { centre: { x: camera.position.x, y: camera.position.y }, scale: scale / k, step: this.drawnStep, canvasWidth: width / k, canvasHeight: height / k };
      const guides = this.editor.guidelines as GuidelineElement[];
      for (const r of [this.horizontalRuler, this.verticalRuler]) {
        if (r.controller.guidelines !== guides) r.setGuidelines(guides);
        r.update(view, k);
      }
    }
    if (rect && this.scrollBars.visible) this.scrollBars.update(this.planExtent(), rect);
    this.drawPresence();
    this.drawBusy();
    this.drawTexts(rect ? camera : null, width, height, scale);
  }

  private drawGrid(rect: ViewRect | null, width: number, height: number, scale: number): void {
    const scene = this.canvas.scene;
    if (!rect) {
      // The 3D views keep the last plan grid only when asked to.
      if (this.setting('keep2dGridIn3d') === true) return;
      this.drawnStep = null;
      if (this.gridKey !== 'none') {
        this.gridKey = 'none';
        clearLayer(scene, 'grid');
        this.canvas.layersChanged(['grid']);
      }
      return;
    }
    const shown = this.setting('showGrid') === true && width > 10 && height > 10;
    const step = drawnGridStep(this.editor.grid, scale);
    this.drawnStep = step;
    // The grid is drawn a little beyond the view, so that small pans keep the lines drawn.
    const key = shown && step ? [step.x, step.y, Math.floor(rect.left / (step.x * 20)), Math.floor(rect.bottom / (step.y * 20)), Math.round((rect.right - rect.left) / step.x), Math.round((rect.top - rect.bottom) / step.y)].join(',') : 'none';
    if (key === this.gridKey) return;
    this.gridKey = key;
    clearLayer(scene, 'grid');
    if (key !== 'none' && step) {
      const w = rect.right - rect.left;
      const h = rect.top - rect.bottom;
      const left = Math.floor(rect.left / (step.x * 20)) * step.x * 20;
      const bottom = Math.floor(rect.bottom / (step.y * 20)) * step.y * 20;
      const wide = { left: left - step.x, bottom: bottom - step.y, right: left + w + 21 * step.x, top: bottom + h + 21 * step.y };
      this.gridLines.clear();
      writeGridLines(wide, step, this.gridLines, 0);
      const meshes = this.gridLines.toMeshes();
      if (meshes.length) addToLayer(scene, 'grid', new RenderGroup(meshes));
    }
    this.canvas.layersChanged(['grid']);
  }

  private drawGuidelines(rect: ViewRect | null): void {
    const scene = this.canvas.scene;
    const list: GuidelineLike[] = [...(this.editor.guidelines as GuidelineLike[])];
    const p = this.guidelineEditor.provisional;
    if (p && Number.isFinite(p.offset)) list.push(p);
    if (!rect || list.length === 0) {
      if (this.guideKey !== 'none') {
        this.guideKey = 'none';
        if (layerObjects(scene, 'guidelines').length) {
          clearLayer(scene, 'guidelines');
          this.canvas.layersChanged(['guidelines']);
        }
      }
      return;
    }
    const key = [rect.left, rect.bottom, rect.right, rect.top, ...list.map((g) => `${g.horizontal ? 'h' : 'v'}${g.offset}:${g.color.toHex()}`)].join(',');
    if (key === this.guideKey) return;
    this.guideKey = key;
    clearLayer(scene, 'guidelines');
    this.guideLines.clear();
    writeGuidelineLines(list, rect, this.guideLines, 0.5);
    const meshes = this.guideLines.toMeshes();
    if (meshes.length) addToLayer(scene, 'guidelines', new RenderGroup(meshes));
    this.canvas.layersChanged(['guidelines']);
  }

  /** The plan's texts over the plan view; the overlay goes in the 3D views. */
  private drawTexts(camera: Pose | null, width: number, height: number, scale: number): void {
    if (!camera) {
      this.canvas.overlay(false);
      this.overlayDrawn = false;
      return;
    }
    const layers = this.editor.layers;
    // texts drawn into the scene are not drawn over it again
    const inScene = this.editor.context.data.render3dText === true;
    const visible = (e: PlacedElement): boolean => onVisibleLayer(e, layers) && !(inScene && SCENE_TEXT_TYPES.has(e.type));
    this.textElements ??= this.editor.model.elements.filter((e: Element): e is PlacedElement => e instanceof PlacedElement && hasText(e));
    const blocks: TextBlock[] = [];
    for (const e of this.textElements) collectTextBlocks(e, blocks, visible);
    if (blocks.length === 0 && !this.overlayDrawn) return;
    const o = this.canvas.overlay(true);
    if (!o) return;
    if (o.width !== width) o.width = width;
    if (o.height !== height) o.height = height;
    const ctx = o.getContext('2d');
    if (!ctx) throw new Error('No context for overlay');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, o.width, o.height);
    this.overlayDrawn = blocks.length > 0;
    const t = planToOverlay(camera.position, width, height, scale);
    for (const b of blocks) {
      ctx.setTransform(...t);
      drawTextBlock(ctx as unknown as BlockContext, b);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  destroy(): void {
    this.stopWatchingBusy?.();
    this.stopWatchingBusy = null;
    this.busySource = null;
    const refresh = this.editor.sceneRefreshListeners;
    const k = refresh.indexOf(this.refreshListener);
    if (k >= 0) refresh.splice(k, 1);
    this.effects.clear();
    this.labels?.clear();
    this.guidelineEditor.popup?.close('done');
    const list = this.editor.model.changeListeners;
    const i = list.indexOf(this.modelListener);
    if (i >= 0) list.splice(i, 1);
  }
}

/** Whether an element or one of its placed children shows a text. */
function hasText(e: PlacedElement): boolean {
  if (e.textBlock()) return true;
  for (const c of e.getChildren()) if (c instanceof PlacedElement && hasText(c)) return true;
  return false;
}
