// A page with the plan editor on the shipped example plan (two pieces of
// track) for the browser tests of the drawing and annotation types: a
// rounded rectangle path, a dimension line between two track ends, a text
// box, a symbol and an image. The texts are drawn on a canvas over the plan
// as the plan view's text overlay does. Every helper answers plain data.

import { createPlanDocument } from '../../app/documents';
import { WindowTextureStore } from '../../app/textures';
import { PlacedElement, elementTypes } from '../../document/element';
import type { PlanDocument } from '../../document/plan-document';
import { readZvl, type ZvlNode } from '../../document/zvl';
import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { ModuleStore } from '../../modules/module-store';
import { richTextFromString } from '../../text/rich-text';
import { RefExt } from '../../track/placed';
import { webGlTextureStore } from '../../scene/webgl-textures';
import { EditorCanvas } from '../../editor/editor-canvas';
import { VectorEditor, type ViewModeName } from '../../editor/vector-editor';
import { DimensionLine, newDimensionLine } from '../dimension-line';
import { Image2d } from '../image2d';
import { installElements } from '../install';
import { newRectanglePath, type Path } from '../path';
import { Shape } from '../shape';
import { drawTextBlock, type BlockContext, type TextBlock } from '../../text/text-blocks';
import { TextRect } from '../text-rect';

let doc: PlanDocument | null = null;
let editor: VectorEditor | null = null;
let canvas: EditorCanvas | null = null;
let host: HTMLDivElement | null = null;
let overlay: HTMLCanvasElement | null = null;
let textures: WindowTextureStore | null = null;
const errors: string[] = [];

async function fetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

function moduleNames(node: ZvlNode, out = new Set<string>()): Set<string> {
  if (node._type === 'RefExt' && typeof node.mod === 'string') out.add(node.mod);
  for (const c of node._items ?? []) moduleNames(c, out);
  return out;
}

function need(): { editor: VectorEditor; canvas: EditorCanvas; doc: PlanDocument } {
  if (!editor || !canvas || !doc) throw new Error('no editor on the page');
  return { editor, canvas, doc };
}
function placed(id: string): PlacedElement {
  const e = need().doc.model.findElement(id);
  if (!(e instanceof PlacedElement)) throw new Error('no element ' + id);
  return e;
}
/** Adds one element and answers the id the model gave it. */
function add(e: PlacedElement): string {
  const { doc: d, editor: ed } = need();
  d.model.addElements([e]);
  ed.refreshScene();
  return d.model.elements.at(-1)!.id;
}

/** Opens the example plan "tutorial/first-steps.zvl" (served under /examples/) at 1:87. */
export async function mountDrawingPage(options: { width?: number; height?: number } = {}): Promise<{ renderer: string; pieces: string[] }> {
  tearDown();
  errors.length = 0;
  textures = new WindowTextureStore();
  const d = createPlanDocument({
    modules: (context) => new ModuleStore({ context, root: '/modules/', fetchBytes }),
    textures,
    planScale: 87,
  });
  installElements(elementTypes, d.context.data);
  const store = d.modules as ModuleStore;
  await store.start();
  const config = JSON.parse(new TextDecoder().decode(await fetchBytes('/examples/config.json'))) as Record<string, unknown>;
  const catalogue = JSON.parse(new TextDecoder().decode(await fetchBytes('/examples/' + String(config.finalConfig ?? config.config)))) as Record<string, { file: string }>;
  const node = readZvl(await fetchBytes('/examples/' + catalogue['tutorial/first-steps.zvl']!.file));
  if (!node) throw new Error('the example is not a plan');
  for (const name of moduleNames(node)) await store.loadModule(name).catch((e) => errors.push(String(e)));
  await d.load(node);
  doc = d;
  host = document.createElement('div');
  host.style.cssText = `position:absolute;left:20px;top:30px;width:${options.width ?? 900}px;height:${options.height ?? 560}px`;
  document.body.appendChild(host);
  const ed = new VectorEditor(d.model, { layers: d.layerTable });
  editor = ed;
  // Without the plan view's scroll bars, as the page's pointer tests were written for.
  canvas = EditorCanvas.attach(ed, host, { settingOverrides: { showScrollbarsIn2d: false } });
  ed.setTextureStore(textures);
  // The renderers draw from the store through their own view of it.
  canvas.setTextureStore(webGlTextureStore(textures));
  await canvas.whenReady();
  overlay = document.createElement('canvas');
  overlay.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;pointer-events:none';
  host.appendChild(overlay);
  ed.fitView();
  return { renderer: canvas.viewer.renderer().name(), pieces: d.model.elements.filter((e) => e instanceof RefExt).map((e) => e.id) };
}

export function tearDown(): void {
  editor?.destroy();
  host?.remove();
  editor = null;
  canvas = null;
  doc = null;
  host = null;
  overlay = null;
  textures = null;
}

/** A rectangle with rounded corners from (x, y) to (x + w, y + h), in plan millimetres. */
export function addRectangle(x: number, y: number, w: number, h: number, radius: number): string {
  const p = newRectanglePath(new Color(0.1, 0.3, 0.1), new Color(0.75, 0.9, 0.7));
  p.setShapeBox(new Vec2(x, y), new Vec2(x + w, y + h));
  p.parameterView().setter('pathShape.cornerRadius', 'f', radius);
  const ls = p.lineStyle.clone();
  ls.lineWidth = 1;
  p.lineStyle = ls;
  return add(p);
}

/** The variant, the bounds of the path's geometry (element coordinates) and its number of arcs. */
export function pathInfo(id: string): { variant: string; bounds: number[]; arcs: number } {
  const p = placed(id) as Path;
  const b = p.path.bounds();
  return { variant: p.currentVariant(), bounds: [b.lower.x, b.lower.y, b.higher.x, b.higher.y], arcs: p.path.subPaths.reduce((n, s) => n + s.segments.filter((g) => g.kind === 'arc').length, 0) };
}

/** A track end's place in the plan. */
function endOf(pieceId: string, connector: string): Vec3 {
  const e = placed(pieceId);
  const pose = e instanceof RefExt ? e.connectorPose(connector) : null;
  if (!pose) throw new Error('no end ' + connector + ' on ' + pieceId);
  return pose.position;
}

/** A dimension line from one track end to another, both ends linked. */
export function addDimensionBetween(a: [string, string], b: [string, string]): string {
  const s = need().doc.context.planScale;
  const pa = endOf(...a);
  const pb = endOf(...b);
  const d = newDimensionLine(new Vec3(pa.x * s, pa.y * s, 0), new Vec3(pb.x * s, pb.y * s, 0));
  d.setLink('a', { eid: a[0], lid: a[1] });
  d.setLink('b', { eid: b[0], lid: b[1] });
  return add(d);
}

export function dimensionInfo(id: string): { value: number; label: string; endsApart: number | null } {
  const d = placed(id) as DimensionLine;
  const drawing = d.drawing();
  const links = ['a', 'b'].map((k) => d.links.get(k)?.other ?? null);
  const ends = links.every((l) => l) ? links.map((l) => endOf(l!.eid, l!.lid)) : null;
  return { value: drawing.value, label: drawing.label.text, endsApart: ends ? Math.hypot(ends[1]!.x - ends[0]!.x, ends[1]!.y - ends[0]!.y) : null };
}

export function addTextBox(x: number, y: number, text: string): string {
  const t = new TextRect();
  t.pose = new Pose(new Vec3(x, y, 0));
  t.width = 120;
  t.height = 30;
  t.lineWidth = 0.5;
  t.color = new Color(0, 0, 0);
  t.fillColor = new Color(1, 1, 0.85);
  t.parameters.setText('text', richTextFromString(text));
  t.parameters.setFloatParameter('padding', 3);
  return add(t);
}

export function addSymbol(x: number, y: number, symbol: string): string {
  const s = new Shape();
  s.setSymbol(symbol);
  s.pose = new Pose(new Vec3(x, y, 0));
  return add(s);
}

/** An image of the PNG served at the url, its texture embedded as a data URL; resolves once the image has loaded. */
export async function addImage(x: number, y: number, url: string, width: number, height: number): Promise<{ id: string; state: string }> {
  const bytes = await fetchBytes(url);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  const dataUrl = 'data:image/png;base64,' + btoa(binary);
  const store = textures!;
  await new Promise<void>((resolve) => store.loadTexture('room-scan', dataUrl, () => resolve()));
  const img = new Image2d();
  img.textureId = 'room-scan';
  img.width = width;
  img.height = height;
  img.pose = new Pose(new Vec3(x, y, 0));
  img.color = new Color(0.2, 0.2, 0.2);
  img.lineWidth = 1;
  return { id: add(img), state: store.texture('room-scan')!.state };
}

export function elementInfo(id: string): { type: string; bounds: number[] | null; textBlock: string | null } {
  const e = placed(id);
  const b = e.boundingBox();
  const block = e.textBlock() as TextBlock | null;
  return { type: e.type, bounds: b && !b.isEmpty ? [b.lower.x, b.lower.y, b.higher.x, b.higher.y] : null, textBlock: block ? block.text.plainText() : null };
}

/** Where a plan point is shown, in CSS pixels of the page. */
export function pagePointOf(x: number, y: number): [number, number] {
  const c = need().canvas;
  const p = c.cssPointOf(new Vec3(x, y, 0));
  if (!p) throw new Error('the point is not shown');
  const r = c.pane.canvas.getBoundingClientRect();
  return [r.left + p.x, r.top + p.y];
}

export function piecePosition(id: string): [number, number] {
  const p = placed(id).pose.position;
  return [p.x, p.y];
}

export function undo(): boolean {
  const ok = need().editor.undo();
  need().editor.refreshScene();
  return ok;
}

export function setViewMode(mode: ViewModeName): Promise<void> {
  const { editor: e, canvas: c } = need();
  e.setViewMode(mode);
  return c.whenReady();
}

export function fit(): void {
  need().editor.fitView();
}

/** Draws the plan, then every text block of the plan on the overlay; answers how many blocks were drawn. */
export function draw(): number {
  const { canvas: c, doc: d, editor: e } = need();
  c.viewer.draw();
  const o = overlay!;
  const dpr = window.devicePixelRatio || 1;
  o.width = Math.round(o.clientWidth * dpr);
  o.height = Math.round(o.clientHeight * dpr);
  const ctx = o.getContext('2d')!;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, o.width, o.height);
  if (e.viewMode !== '2d') return 0;
  const origin = c.cssPointOf(new Vec3(0, 0, 0));
  const ux = c.cssPointOf(new Vec3(1, 0, 0));
  const uy = c.cssPointOf(new Vec3(0, 1, 0));
  if (!origin || !ux || !uy) return 0;
  const blocks: TextBlock[] = [];
  for (const el of d.model.elements) if (el instanceof PlacedElement) {
    const b = el.textBlock() as TextBlock | null;
    if (b) blocks.push(b);
  }
  for (const b of blocks) {
    ctx.setTransform(dpr * (ux.x - origin.x), dpr * (ux.y - origin.y), dpr * (uy.x - origin.x), dpr * (uy.y - origin.y), dpr * origin.x, dpr * origin.y);
    drawTextBlock(ctx as unknown as BlockContext, b);
  }
  return blocks.length;
}

/** Pixels of the plan canvas and of the overlay that are not background. */
export function drawnPixels(): { plan: number; text: number } {
  const { canvas: c } = need();
  const cv = c.pane.canvas;
  const r = c.viewer.renderer() as unknown as { gl?: WebGLRenderingContext };
  c.viewer.draw();
  let px: Uint8Array | Uint8ClampedArray;
  if (r.gl) {
    px = new Uint8Array(4 * cv.width * cv.height);
    r.gl.readPixels(0, 0, cv.width, cv.height, r.gl.RGBA, r.gl.UNSIGNED_BYTE, px);
  } else px = cv.getContext('2d')?.getImageData(0, 0, cv.width, cv.height).data ?? new Uint8Array(0);
  let plan = 0;
  for (let i = 0; i + 3 < px.length; i += 4) if (!(px[i]! > 245 && px[i + 1]! > 245 && px[i + 2]! > 245)) plan++;
  const o = overlay!;
  const t = o.getContext('2d')!.getImageData(0, 0, o.width, o.height).data;
  let text = 0;
  for (let i = 3; i < t.length; i += 4) if (t[i]! > 0) text++;
  return { plan, text };
}

/** The colour of the plan canvas at a plan point (CSS pixels mapped to the canvas). */
export function colourAt(x: number, y: number): [number, number, number] {
  const { canvas: c } = need();
  const p = c.cssPointOf(new Vec3(x, y, 0))!;
  const cv = c.pane.canvas;
  const k = cv.width / cv.clientWidth;
  const px = Math.round(p.x * k);
  const py = Math.round(p.y * k);
  const r = c.viewer.renderer() as unknown as { gl?: WebGLRenderingContext };
  // Read in the same task as the frame is drawn: the drawing buffer is not kept after it is shown.
  c.viewer.draw();
  if (r.gl) {
    const out = new Uint8Array(4);
    r.gl.readPixels(px, cv.height - 1 - py, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, out);
    return [out[0]!, out[1]!, out[2]!];
  }
  const d = cv.getContext('2d')!.getImageData(px, py, 1, 1).data;
  return [d[0]!, d[1]!, d[2]!];
}

export function state(): { selection: string[]; historyIndex: number; errors: string[] } {
  const { editor: e, doc: d } = need();
  return { selection: [...e.selectedIds()], historyIndex: d.model.current, errors: [...errors] };
}
