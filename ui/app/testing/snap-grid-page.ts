// The window's frame with the program's settings declared, a text box on the
// plan to drag, and readings of the grid and the box for the snap and grid
// popup's browser test.

import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { TextRect } from '../../elements/text-rect';
import { App } from '../app';
import { createPlanDocument } from '../documents';
import { declareAllSettings } from '../../dialogs/settings-tree';
import { SettingsRegistry } from '../../foundation/settings';
import { Platform } from '../../storage/platform';
import { ModuleStore } from '../../modules/module-store';
import { planProperties } from '../../document/plan-elements';

async function fetchBytes(url: string): Promise<Uint8Array> {
  const r = await fetch(url);
  if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + url);
  return new Uint8Array(await r.arrayBuffer());
}

let app: App | null = null;
let boxId = '';

function need(): App {
  if (!app) throw new Error('no frame on the page');
  return app;
}

/** Mounts the frame over the whole page with a plan holding one 300 x 200 mm box at (30, 40). */
export async function mountFrame(): Promise<void> {
  const doc = createPlanDocument({
    modules: (context) => new ModuleStore({ context, root: '/modules/', fetchBytes }),
    planScale: 87,
  });
  const store = doc.modules as ModuleStore;
  await store.start();
  const settings = new SettingsRegistry();
  declareAllSettings(settings);
  const a = new App({
    platform: new Platform(),
    settings,
    document: doc,
    documentOptions: {},
    moduleStore: store,
    rendererFactories: undefined as never,
    devel: () => false,
  });
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;display:flex;flex-direction:column';
  document.body.appendChild(host);
  a.attach(host);
  await a.canvas!.whenReady();
  app = a;
  const box = new TextRect();
  box.width = 300;
  box.height = 200;
  box.fillColor = new Color(0.3, 0.6, 1, 1);
  box.pose = new Pose(new Vec3(30, 40, 0), new Vec3(1, 0, 0), new Vec3(0, 0, 1));
  const model = a.editor.model;
  model.addElements([box]);
  boxId = model.elements.at(-1)!.id;
  a.editor.refreshScene();
}

export function grid(): { x: number; y: number; locked: boolean } {
  return { ...need().editor.grid };
}

/** The plan's stored grid ("gridCfg"), or nothing. */
export function storedGrid(): { dx: number; dy: number } | null {
  const g = planProperties(need().doc.model).getMap('gridCfg');
  return g ? { dx: g.getFloat('dx'), dy: g.getFloat('dy') } : null;
}

/** The box's lower left corner in the plan, mm. */
export function boxCorner(): { x: number; y: number } {
  const p = (need().editor.model.findElement(boxId) as TextRect).pose.position;
  return { x: p.x, y: p.y };
}

/** Where a plan point is on the page, CSS pixels. */
export function pageOf(x: number, y: number): { x: number; y: number } {
  const c = need().canvas!;
  const s = c.toScreen({ x, y, z: 0 })!;
  const r = c.pane.getElement().getBoundingClientRect();
  const ratio = c.pixelRatio();
  return { x: r.left + s.x / ratio, y: r.top + s.y / ratio };
}

/** Shows the whole box with room around it. */
export function showBox(): void {
  const c = need().canvas!;
  const b = need().editor.planBounds();
  c.fitBox(b, 150 * c.pixelRatio());
}
