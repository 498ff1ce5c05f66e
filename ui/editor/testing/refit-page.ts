// The editor page with what the tests of refitting the plan view after a
// layout change use: the editor's element made shorter by the page (as a
// strip appearing above it does), frames drawn at chosen moments, and the
// plan's outline as shown on the canvas.

export * from './editor-page';
import type { EditorCanvas } from '../editor-canvas';
import { pageEditor } from './editor-page';

function canvasOf(): EditorCanvas {
  return pageEditor().display as EditorCanvas;
}

/** The element holding the editor is made shorter by the page's layout; nobody tells the editor. */
export function shrinkEditorBy(pixels: number): void {
  const host = canvasOf().root.parentElement!;
  host.style.height = `${host.getBoundingClientRect().height - pixels}px`;
}

/** A frame now, as one requested before the layout changed would be drawn. */
export function drawNow(): void {
  canvasOf().viewer.draw();
}

/** Resolves at the start of the second frame from now: what the layout change made the resize observer report has been handled. */
export function afterTwoFrames(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

/** Fits the plan and draws it at once. */
export function fitNow(): void {
  pageEditor().fitView();
  canvasOf().viewer.draw();
}

/** Pans the plan view by CSS pixels, as a drag would. */
export function panBy(dx: number, dy: number): void {
  const c = canvasOf();
  const r = c.pixelRatio();
  c.pan({ x: dx * r, y: dy * r });
}

export interface ShownPlan {
  scale: number;
  eye: [number, number];
  /** The canvas's size in CSS pixels. */
  canvas: { width: number; height: number };
  /** The plan's bounds on the canvas, CSS pixels from its top left. */
  plan: { left: number; top: number; right: number; bottom: number };
}

export function shownPlan(): ShownPlan {
  const e = pageEditor();
  const c = canvasOf();
  const b = e.planBounds();
  const corners = [
    c.cssPointOf({ x: b.lower.x, y: b.lower.y, z: 0 })!,
    c.cssPointOf({ x: b.higher.x, y: b.higher.y, z: 0 })!,
  ];
  const box = c.pane.canvas.getBoundingClientRect();
  const p = c.viewer.cameraPose().position;
  return {
    scale: c.viewer.scale(),
    eye: [p.x, p.y],
    canvas: { width: box.width, height: box.height },
    plan: {
      left: Math.min(corners[0].x, corners[1].x),
      top: Math.min(corners[0].y, corners[1].y),
      right: Math.max(corners[0].x, corners[1].x),
      bottom: Math.max(corners[0].y, corners[1].y),
    },
  };
}

/** A strip of the given height laid over the top of the canvas (as a banner over the plan is); null removes it. */
export function coverCanvasTop(pixels: number | null): void {
  document.getElementById('top-cover')?.remove();
  if (pixels === null) return;
  const r = canvasOf().pane.canvas.getBoundingClientRect();
  const strip = document.createElement('div');
  strip.id = 'top-cover';
  strip.style.cssText = `position:fixed;left:${r.left}px;top:${r.top}px;width:${r.width}px;height:${pixels}px;background:#fc0;z-index:10`;
  document.body.appendChild(strip);
}
