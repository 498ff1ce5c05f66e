// The editor page with the plan view's aids: everything of the editor page,
// and what the tests of the rulers, the grid and the guidelines read.

export * from './editor-page';
import { layerObjects } from '../../scene/scene';
import { RenderGroup } from '../../scene/scene-object';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import type { EditorCanvas } from '../editor-canvas';
import { pageEditor } from './editor-page';

function canvasOf(): EditorCanvas {
  return pageEditor().display as EditorCanvas;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

function boxOf(el: Element): Box | null {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
}

export interface AidsState {
  viewMode: string;
  horizontalRuler: Box | null;
  verticalRuler: Box | null;
  canvas: Box | null;
  /** Canvas pixels drawn on each ruler (ticks, labels, markers). */
  rulerInk: [number, number];
  gridObjects: number;
  guidelineObjects: number;
  guidelines: { id: string; offset: number; horizontal: boolean; color: string }[];
  drawnStep: { x: number; y: number } | null;
  popup: boolean;
  historyIndex: number;
}

function ink(c: HTMLCanvasElement | null): number {
  if (!c || !c.width || !c.height) return 0;
  const px = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 0 && px[i] < 128) n++;
  return n;
}

export function aidsState(): AidsState {
  const e = pageEditor();
  const c = canvasOf();
  c.viewer.draw();
  const a = c.aids;
  return {
    viewMode: e.viewMode,
    horizontalRuler: boxOf(a.horizontalRuler.getElement()),
    verticalRuler: boxOf(a.verticalRuler.getElement()),
    canvas: boxOf(c.pane.canvas),
    rulerInk: [ink(a.horizontalRuler.canvasElement), ink(a.verticalRuler.canvasElement)],
    gridObjects: layerObjects(e.scene, 'grid').length,
    guidelineObjects: layerObjects(e.scene, 'guidelines').length,
    guidelines: e.guidelines.map((g) => ({ id: g.id, offset: g.offset, horizontal: g.horizontal, color: g.color.toHex(true) })),
    drawnStep: a.drawnStep,
    popup: !!document.querySelector('.guideline-popup'),
    historyIndex: e.model.current,
  };
}

/** Pixels of the grid's colour in a frame of the plan canvas. */
export function gridPixels(): number {
  const c = canvasOf();
  c.viewer.draw();
  const r = c.viewer.renderer();
  if (!(r instanceof WebGlRenderer) || !r.gl) return -1;
  const { width: w, height: h } = c.pane.canvas;
  const px = new Uint8Array(4 * w * h);
  r.gl.readPixels(0, 0, w, h, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
  let n = 0;
  for (let o = 0; o < px.length; o += 4) if (Math.abs(px[o] - 204) <= 3 && px[o] === px[o + 1] && px[o + 1] === px[o + 2]) n++;
  return n;
}

export function setGrid(dx: number, dy: number, locked: boolean): void {
  pageEditor().setGrid(dx, dy, locked);
}

export function undo(): boolean {
  return pageEditor().undo();
}

/** The rulers' presses all happen at one moment from now on, so that two presses count as a double press however slow the machine. */
export function stopRulerClock(): void {
  const a = canvasOf().aids;
  a.horizontalRuler.clock = a.verticalRuler.clock = () => 0;
}

let busyElements = new Map<string, 'computing' | 'waiting'>();
let busyListener: (() => void) | null = null;

/** The busy elements the mesh workers would report, told to the aids as the workers tell them; the first call installs the source. */
export function reportBusy(states: Record<string, 'computing' | 'waiting'>): void {
  busyElements = new Map(Object.entries(states));
  const a = canvasOf().aids;
  if (!busyListener)
    a.setBusySource({
      busyElements: () => busyElements,
      watch: (l) => {
        busyListener = l;
        return () => (busyListener = null);
      },
    });
  else busyListener();
}

export interface BusyState {
  /** Meshes on the "busy" layer (one a pair) and their triangles. */
  meshes: number;
  triangles: number;
  pairs: { id: string; running: boolean; angle: number; position: [number, number, number] }[];
}

/** What the cogwheels show after the next drawn frame. */
export async function busyState(): Promise<BusyState> {
  const c = canvasOf();
  const before = c.viewer.drawCount;
  await new Promise<void>((done) => {
    const check = () => (c.viewer.drawCount > before ? done() : requestAnimationFrame(check));
    pageEditor().requestRedraw();
    requestAnimationFrame(check);
  });
  const objects = layerObjects(pageEditor().scene, 'busy');
  let triangles = 0;
  let meshes = 0;
  for (const o of objects)
    if (o instanceof RenderGroup)
      for (const m of o.meshes) {
        meshes++;
        triangles += m.indices.length / 3;
      }
  return {
    meshes,
    triangles,
    pairs: [...c.aids.busy.shown.values()].map((p) => ({ id: p.id, running: p.running, angle: p.angle, position: [p.position.x, p.position.y, p.position.z] })),
  };
}
