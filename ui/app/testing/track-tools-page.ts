// The track-laying page with helpers for the track-planning tools: pieces
// laid end to end as a fixture, selections, where pieces, connectors and
// the flex editor's handles are on the page, and the state of gaps.

import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { dockAt } from '../../track/gap-close';
import { checkTrackConnections, connectMatchingConnectors, makeTrackPiece, RefExt } from '../../track/placed';
import { installMenus } from '../frame-menus';
import { trackLayingOf } from '../../tools/track-laying/track-laying';
import { FlexEditor } from '../../tools/flex/flex-tools';
import { mountedApp } from './laying-page';

export * from './laying-page';

const app = mountedApp;
const piece = (id: string): RefExt => {
  const e = app().doc.model.findElement(id);
  if (!(e instanceof RefExt)) throw new Error('no piece ' + id);
  return e;
};

/** Makes the modules active (loading them) as the module choice would. */
export async function activateModules(names: string[]): Promise<void> {
  const failed = await trackLayingOf(app().kit)!.activate(names, true);
  if (failed.length) throw new Error('not loaded: ' + failed.join(', '));
}

/** Lays pieces end to end (each by c0 at the previous c1) from a point heading +X, joined; answers their ids. */
export function layChain(module: string, pieceIds: string[], x: number, y: number): string[] {
  const a = app();
  const model = a.doc.model;
  let at = new Pose(new Vec3(x, y, 0), new Vec3(1, 0, 0));
  const out: RefExt[] = [];
  for (const id of pieceIds) {
    const e = makeTrackPiece(id, module, model.context);
    e.id = model.nextElementId();
    if (!dockAt(e, 'c0', at)) throw new Error('piece ' + id + ' not resolved');
    model.addElements([e]);
    const placed = model.findElement(e.id) as RefExt;
    out.push(placed);
    at = placed.connectorPose('c1')!;
  }
  connectMatchingConnectors(model, out);
  a.editor.refreshScene();
  return out.map((e) => e.id);
}

/** Lays one piece docked by a connector at another piece's connector, joined; answers its id. */
export function layAt(module: string, pieceId: string, dock: string, onId: string, onConnector: string): string {
  const a = app();
  const model = a.doc.model;
  const e = makeTrackPiece(pieceId, module, model.context);
  e.id = model.nextElementId();
  if (!dockAt(e, dock, piece(onId).connectorPose(onConnector)!)) throw new Error('piece ' + pieceId + ' not resolved');
  model.addElements([e]);
  const placed = model.findElement(e.id) as RefExt;
  connectMatchingConnectors(model, [placed]);
  a.editor.refreshScene();
  return placed.id;
}

/** The frame's menus as the native menu bar gets them (a click there arrives as window.__handleMenuClick). */
export function installFrameMenus(): void {
  installMenus(app());
}

/** Shows the whole plan in the plan area. */
export function fitView(): void {
  app().editor.fitView(40);
}

export function selectPieces(ids: string[]): void {
  const a = app();
  a.editor.selectElements(ids.map(piece), true);
  a.editor.refreshScene();
}

function toPage(p: Vec3): { x: number; y: number } {
  const a = app();
  const s = a.canvas!.cssPointOf(p);
  if (!s) throw new Error('not on screen');
  const r = a.canvas!.pane.canvas.getBoundingClientRect();
  return { x: r.left + s.x, y: r.top + s.y };
}

/** Where on the page a point along the piece's first route lies (at the fraction of its length). */
export function pagePointOnPiece(id: string, fraction = 0.5): { x: number; y: number } {
  const e = piece(id);
  const path = e.worldRoutePaths()[0];
  return toPage(path.poseAt(path.length * fraction).position);
}

export function pageOfWorld(x: number, y: number): { x: number; y: number } {
  return toPage(new Vec3(x, y, 0));
}

export interface PieceState {
  id: string;
  refname: string | null;
  inline: boolean;
  segment: string | null;
  connections: Record<string, string>;
  ends: Record<string, { x: number; y: number; dx: number; dy: number }>;
}

export function pieceState(id: string): PieceState {
  const e = piece(id);
  const p = e.piece();
  const seg = p ? [...p.routeElements.values()][0]?.segments()[0] : undefined;
  const ends: PieceState['ends'] = {};
  for (const c of e.connectorIds()) {
    const pose = e.connectorPose(c)!;
    ends[c] = { x: pose.position.x, y: pose.position.y, dx: pose.dir.x, dy: pose.dir.y };
  }
  return { id, refname: e.refname, inline: !!e.inline, segment: seg?.type ?? null, connections: Object.fromEntries(e.connections), ends };
}

/** Every piece of the plan: ids, and whether the document's connection check passes. */
export function planPieces(): { ids: string[]; connectionsOk: boolean } {
  const a = app();
  const quiet = { error: () => {}, warn: () => {} };
  return {
    ids: a.placedElements().filter((e): e is RefExt => e instanceof RefExt).map((e) => e.id),
    connectionsOk: checkTrackConnections(a.doc.model, quiet),
  };
}

export function deletePieces(ids: string[]): void {
  const a = app();
  a.doc.model.deleteElements(ids.map(piece));
  a.editor.refreshScene();
}

/** Every connector of the plan's pieces that is joined to nothing, with its height. */
export function freeEnds(): { id: string; connector: string; z: number }[] {
  return app()
    .placedElements()
    .filter((e): e is RefExt => e instanceof RefExt)
    .flatMap((e) => e.connectorIds().filter((c) => !e.connections.get(c)).map((c) => ({ id: e.id, connector: c, z: e.connectorPose(c)!.position.z })));
}

/** The plan distance between two connectors. */
export function connectorGap(a: string, ca: string, b: string, cb: string): number {
  const p = piece(a).connectorPose(ca)!.position;
  const q = piece(b).connectorPose(cb)!.position;
  return Math.hypot(p.x - q.x, p.y - q.y);
}

/** The flex editor's handles on the page: control points p0..p3 and direction handles d0, d3. */
export function flexHandles(): Record<string, { x: number; y: number }> | null {
  const mode = app().editor.mode;
  if (!(mode instanceof FlexEditor) || !mode.edit) return null;
  const edit = mode.edit;
  const out: Record<string, { x: number; y: number }> = {};
  edit.points.forEach((p, i) => (out['p' + i] = toPage(p)));
  out.d0 = toPage(edit.directionHandle(0));
  out.d3 = toPage(edit.directionHandle(3));
  return out;
}

/** Selected element ids and their types. */
export function selection(): { id: string; type: string }[] {
  return app().editor.selectedElements().map((e) => ({ id: e.id, type: e.type }));
}

export function planScale(): number {
  return app().doc.context.planScale;
}
