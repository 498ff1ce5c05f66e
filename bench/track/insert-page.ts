// Page side of the insertion benchmark: the window's frame with laying
// track wired as the program wires it, a plan of generated straights (or
// none), and the inserting mode docked at the open end of one piece. A
// sample is the time from the Enter key's keydown to the end of the next
// drawn frame that shows the new piece joined to the previous one, the
// GPU's work included.

import { App } from '../../ui/app/app';
import { createPlanDocument } from '../../ui/app/documents';
import { attachKeyboardManager, registerTools } from '../../ui/app/tools';
import { trackLayingOf } from '../../ui/tools/track-laying/track-laying';
import { toolServicesOf } from '../../ui/app/tool-services';
import { trackLayingTool } from '../../ui/tools/track-laying/install';
import { flexTool } from '../../ui/tools/flex/install';
import { arcTool } from '../../ui/tools/arc/install';
import { closeGapTool } from '../../ui/tools/close-gap/install';
import { measureTool } from '../../ui/tools/measure/install';
import { elementInfoTool } from '../../ui/tools/element-info/install';
import { moduleEditorTool } from '../../ui/tools/module-editor/install';
import type { LinkPair } from '../../ui/document/links';
import { linkElements } from '../../ui/document/model';
import { SettingsRegistry } from '../../ui/foundation/settings';
import { Pose } from '../../ui/geometry/pose';
import { Vec3 } from '../../ui/geometry/vec3';
import { ModuleStore } from '../../ui/modules/module-store';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { Platform } from '../../ui/storage/platform';
import { dockAt } from '../../ui/track/gap-close';
import { makeTrackPiece, RefExt } from '../../ui/track/placed';

const C = 'Märklin C-Gleis H0';
const STRAIGHT = '24188';
let app: App | null = null;
let frameEnd: (() => void) | null = null;

async function fetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

/** Rows of joined straights, `count` pieces in all; answers the pieces. */
function generatedTrack(a: App, count: number, perRow: number): RefExt[] {
  const model = a.doc.model;
  const out: RefExt[] = [];
  const pairs: LinkPair[] = [];
  for (let i = 0; i < count; i++) {
    const row = Math.floor(i / perRow);
    const prev = i % perRow === 0 ? null : out[i - 1];
    const e = makeTrackPiece(STRAIGHT, C, model.context);
    e.id = String(i + 1);
    dockAt(e, 'c0', prev ? prev.connectorPose('c1')! : new Pose(new Vec3(0, row * 120, 0), new Vec3(1, 0, 0)));
    out.push(e);
    if (prev) pairs.push({ a: { eid: prev.id, lid: 'c1' }, b: { eid: e.id, lid: 'c0' } });
  }
  model.addElements(out);
  if (pairs.length) linkElements(model, pairs);
  return out.map((e) => model.findElement(e.id) as RefExt);
}

function finishGpu(): void {
  const r = app!.canvas!.viewer.renderer();
  if (r instanceof WebGlRenderer && r.gl) r.gl.readPixels(0, 0, 1, 1, r.gl.RGBA, r.gl.UNSIGNED_BYTE, new Uint8Array(4));
}

/** The frame with `pieces` generated straights and the inserting mode at the open end of a lone piece beside them. */
export async function setUp(pieces: number, width = 1200, height = 800): Promise<{ renderer: string; pieces: number }> {
  const doc = createPlanDocument({ modules: (context) => new ModuleStore({ context, root: '/modules/', fetchBytes }), planScale: 87 });
  const store = doc.modules as ModuleStore;
  await store.start();
  const a = new App({ platform: new Platform(), settings: new SettingsRegistry(), document: doc, documentOptions: {}, moduleStore: store, rendererFactories: undefined as never, devel: () => false });
  const host = document.createElement('div');
  host.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;display:flex;flex-direction:column`;
  document.body.appendChild(host);
  a.attach(host);
  a.kit.install([trackLayingTool, flexTool, arcTool, closeGapTool, measureTool, elementInfoTool, moduleEditorTool], toolServicesOf(a));
  registerTools(a);
  attachKeyboardManager(a);
  await a.canvas!.whenReady();
  app = a;
  const laying = trackLayingOf(a.kit)!;
  const failed = await laying.activate([C], true);
  if (failed.length) throw new Error('not loaded: ' + failed.join(', '));
  generatedTrack(a, pieces, 100);
  // The lone piece the new track continues from, below the generated rows.
  const start = makeTrackPiece(STRAIGHT, C, a.doc.model.context);
  start.id = a.doc.model.nextElementId();
  dockAt(start, 'c0', new Pose(new Vec3(0, -400, 0), new Vec3(1, 0, 0)));
  a.doc.model.addElements([start]);
  const placed = a.doc.model.findElement(start.id) as RefExt;
  a.editor.refreshScene();
  a.editor.fitView();
  laying.controller.choosePiece({ module: C, piece: STRAIGHT });
  a.editor.selectElements([placed], true);
  a.editor.getElement().focus?.();
  laying.addNewRail();
  a.canvas!.viewer.postDraw.push(() => {
    finishGpu();
    const done = frameEnd;
    frameEnd = null;
    done?.();
  });
  return { renderer: a.canvas!.viewer.renderer().name(), pieces: a.placedElements().length };
}

function nextFrame(): Promise<number> {
  return new Promise((ok) => {
    frameEnd = () => ok(performance.now());
    app!.editor.requestRedraw();
  });
}

let pending: Promise<number> | null = null;

/**
 * Arms one sample: after the next frame, the Enter key's keydown (caught
 * first, on the window) starts the clock and the first frame drawn after
 * the new piece is in the plan stops it. The key itself comes from the
 * browser's input, as a person's does.
 */
export async function armSample(): Promise<void> {
  const a = app!;
  await nextFrame();
  // counted over the top level only while sampling: going through every element would add to the time measured
  const model = a.doc.model;
  const before = model.elements.length;
  const placedBefore = a.placedElements().length;
  pending = new Promise<number>((ok, fail) => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== 'Enter') return;
      window.removeEventListener('keydown', onKey, true);
      const t0 = performance.now();
      const wait = () => {
        frameEnd = () => {
          if (model.elements.length === before) return wait();
          const t1 = performance.now();
          // The new piece is the one selected after the insertion.
          const [fresh] = a.editor.selectedElements();
          if (a.placedElements().length !== placedBefore + 1 || !(fresh instanceof RefExt) || fresh.connections.size === 0) fail(new Error('Enter laid no joined piece'));
          else ok(t1 - t0);
        };
      };
      wait();
    };
    window.addEventListener('keydown', onKey, true);
  });
}

/** The armed sample's milliseconds, once its frame was drawn. */
export function sampleResult(): Promise<number> {
  const p = pending!;
  pending = null;
  return p;
}

export function mode(): string | null {
  return app?.editor.mode?.modeId ?? null;
}
