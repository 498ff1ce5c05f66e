// Mirroring track: reflecting placed pieces cannot just reflect geometry,
// since a left switch mirrored is the right switch, another article. Each
// piece is replaced by its mirror counterpart from its module where there
// is one, and its connections, heights, switch setting, label and the
// elements anchored on it are carried over through the connector map.

import { Element, PlacedElement, splitTransform } from '../document/element';
import type { LinkPair } from '../document/link-point';
import { inChangeGroup, unlinkElements, type Model } from '../document/model';
import {
  Matrix4,
  matrix4Multiply,
  matrix4Product,
  matrix4RotationZ,
  matrix4Scaling,
  matrix4TransformPoint,
  matrix4Translation,
} from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { fillPlaceholders, makeTranslator } from '../foundation/i18n';
import { TrackSideElement, trackAnchorOf, anchorLinkId, TRACK_ANCHOR } from './equipment';
import type { TrackModuleRecord, TrackModuleStore } from './module-store';
import { RefExt, connectMatchingConnectors } from './placed';
import { Connector, Rail, RailPath, Setting } from './rail';
import { CSeg, Polygon, Tri, TrackSegment } from './segments';

export type MirrorAxis = 'x' | 'y';

/** A way the candidate is the mirror image of a piece. */
export interface CounterpartMatch {
  piece: Rail;
  /** Piece connector id → counterpart connector id. */
  connectors: Map<string, string>;
  /** From the counterpart's frame into the piece's frame reflected across its X axis. */
  alignment: Matrix4;
  /** Hausdorff distance of the drawing points under this alignment. */
  distance: number;
}

export interface MirrorResult {
  /** The mirrored elements, under their old ids. */
  elements: Element[];
  symmetric: number;
  counterpart: number;
  modified: number;
  /** Piece ids, one entry per placed piece. */
  copied: string[];
  kept: string[];
  unresolved: string[];
  /** Element ids of the kept pieces (selected afterwards). */
  keptElements: string[];
  movedNotReshaped: number;
  undeclared: string[];
  /** Ids of the undeclared pieces that have no route (the summary warns of these only). */
  routeless: string[];
  /** All placed pieces mirrored, of every kind. */
  rails: number;
}

const POSITION_TOLERANCE = 1;
const ANGLE_TOLERANCE = Math.PI / 180;
/** Reflection across a piece's own X axis. */
const LOCAL_X_REFLECTION = matrix4Scaling(new Vec3(1, -1, 1));

const angleOf = (x: number, y: number): number => Math.atan2(y, x);
const angleDiff = (a: number, b: number): number => {
  let d = (a - b) % (2 * Math.PI);
  if (d > Math.PI) d -= 2 * Math.PI;
  if (d < -Math.PI) d += 2 * Math.PI;
  return d;
};

/** Points of the piece's drawing and of its routes, in its frame. */
function drawingPoints(rail: Rail): Vec3[] {
  const out: Vec3[] = [];
  const visit = (e: Element, frame: Matrix4): void => {
    if (!(e instanceof PlacedElement)) return;
    const m = matrix4Multiply(frame, poseMatrix(e.pose));
    if (e instanceof Polygon) for (const p of e.points) out.push(matrix4TransformPoint(m, p));
    else if (e instanceof Tri)
      for (const p of [e.a, e.b, e.c]) out.push(matrix4TransformPoint(m, p));
    for (const c of e.getChildren()) visit(c, m);
  };
  const identity = new Matrix4();
  for (const c of rail.getChildren()) visit(c, identity);
  for (const r of rail.routes()) for (const p of r.path.points) out.push(p);
  return out;
}

/** Symmetric Hausdorff distance in the plan. */
function hausdorff(a: readonly Vec3[], b: readonly Vec3[]): number {
  if (a.length === 0 || b.length === 0) return a.length === b.length ? 0 : Infinity;
  const directed = (p: readonly Vec3[], q: readonly Vec3[]): number => {
    let worst = 0;
    for (const x of p) {
      let best = Infinity;
      for (const y of q) {
        const d = (x.x - y.x) ** 2 + (x.y - y.y) ** 2;
        if (d < best) best = d;
      }
      if (best > worst) worst = best;
    }
    return Math.sqrt(worst);
  };
  return Math.max(directed(a, b), directed(b, a));
}

/**
 * Every alignment under which the candidate is the mirror image of the
 * piece, best first: the piece reflected across its X axis with its first
 * connector laid on each connector of the candidate; every connector meets
 * an unused one within 1 mm and 1°, and (unless only connectors are asked)
 * every route a route between the mapped connectors of the same length
 * (1 mm) through the same points at a quarter, half and three quarters.
 */
export function mirrorCounterparts(
  piece: Rail,
  candidate: Rail,
  connectorsOnly = false,
): CounterpartMatch[] {
  const own = [...piece.connectors.values()].map((c) => ({
    id: c.id,
    x: c.pose.position.x,
    y: -c.pose.position.y,
    h: -angleOf(c.pose.dir.x, c.pose.dir.y),
  }));
  const theirs = [...candidate.connectors.values()].map((c) => ({
    id: c.id,
    x: c.pose.position.x,
    y: c.pose.position.y,
    h: angleOf(c.pose.dir.x, c.pose.dir.y),
  }));
  if (own.length === 0 || own.length !== theirs.length) return [];
  const routes = piece.routes();
  const candidateRoutes = candidate.routes();
  const ownPoints = drawingPoints(piece).map((p) => new Vec3(p.x, -p.y, p.z));
  const theirPoints = drawingPoints(candidate);
  const out: CounterpartMatch[] = [];
  for (const target of theirs) {
    const t = target.h - own[0].h;
    // Reflected piece frame → candidate frame.
    const forward = matrix4Product(
      matrix4Translation(target.x, target.y, 0),
      matrix4RotationZ(t),
      matrix4Translation(-own[0].x, -own[0].y, 0),
    );
    const map = (x: number, y: number): Vec3 => matrix4TransformPoint(forward, new Vec3(x, y, 0));
    const connectors = new Map<string, string>();
    const used = new Set<string>();
    let ok = true;
    for (const c of own) {
      const p = map(c.x, c.y);
      const hit = theirs.find(
        (o) =>
          !used.has(o.id) &&
          Math.hypot(o.x - p.x, o.y - p.y) <= POSITION_TOLERANCE &&
          Math.abs(angleDiff(o.h, c.h + t)) <= ANGLE_TOLERANCE,
      );
      if (!hit) {
        ok = false;
        break;
      }
      used.add(hit.id);
      connectors.set(c.id, hit.id);
    }
    if (!ok) continue;
    if (!connectorsOnly) {
      for (const r of routes) {
        const a = connectors.get(r.from);
        const b = connectors.get(r.to);
        const length = r.path.length;
        const found = candidateRoutes.some((o) => {
          const same = o.from === a && o.to === b;
          const back = o.from === b && o.to === a;
          if (!(same || back) || Math.abs(o.path.length - length) > POSITION_TOLERANCE)
            return false;
          return [0.25, 0.5, 0.75].every((f) => {
            const mine = r.path.poseAt(f * length).position;
            const p = map(mine.x, -mine.y);
            const q = o.path.poseAt(f * o.path.length, back).position;
            return Math.hypot(p.x - q.x, p.y - q.y) <= POSITION_TOLERANCE;
          });
        });
        if (!found) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
    }
    const moved = ownPoints.map((p) => {
      const q = matrix4TransformPoint(forward, p);
      return new Vec3(q.x, q.y, p.z);
    });
    out.push({
      piece: candidate,
      connectors,
      alignment: forward.inverse(),
      distance: hausdorff(moved, theirPoints),
    });
  }
  return out.sort((p, q) => p.distance - q.distance);
}

// ---------------------------------------------------------------- counterparts per module

const cache = new WeakMap<
  TrackModuleRecord,
  { version: number; byPiece: Map<string, CounterpartMatch | null> }
>();

function versionOf(record: TrackModuleRecord): number {
  const v = (record as { version?: number }).version;
  return typeof v === 'number' ? v : record.profileVersion;
}

/**
 * The counterpart of a catalogue piece in its module: the piece its mirror
 * attribute names, else a piece whose mirror attribute names it, else the
 * piece itself (a piece with routes, or a bumper block, by its first
 * self-match; one without routes only when its drawing matches within 1 mm).
 * Cached per module version, as a plan holds many copies of few articles.
 */
export function findCounterpart(record: TrackModuleRecord, piece: Rail): CounterpartMatch | null {
  let entry = cache.get(record);
  const version = versionOf(record);
  if (!entry || entry.version !== version) {
    entry = { version, byPiece: new Map() };
    cache.set(record, entry);
  }
  if (entry.byPiece.has(piece.id)) return entry.byPiece.get(piece.id)!;
  const declared: Rail[] = [];
  if (piece.mirror && piece.mirror !== piece.id) {
    const named = record.piece(piece.mirror);
    if (named) declared.push(named);
  }
  if (declared.length === 0)
    for (const p of record.pieces()) if (p !== piece && p.mirror === piece.id) declared.push(p);
  let found: CounterpartMatch | null = null;
  for (const d of declared) {
    const best = mirrorCounterparts(piece, d)[0];
    if (best) {
      found = best;
      break;
    }
  }
  if (!found) {
    const self = mirrorCounterparts(piece, piece);
    const hasRoutes = piece.routeElements.size > 0;
    if (hasRoutes || piece.specialSubtype === 'bumper_block') found = self.find(() => true) ?? null;
    else found = self[0] && self[0].distance <= POSITION_TOLERANCE ? self[0] : null;
  }
  entry.byPiece.set(piece.id, found);
  return found;
}

/** Whether the module declares a counterpart of the piece either way. */
function hasDeclaredCounterpart(record: TrackModuleRecord, piece: Rail): boolean {
  if (piece.mirror && record.piece(piece.mirror)) return true;
  return record.pieces().some((p) => p !== piece && p.mirror === piece.id);
}

// ---------------------------------------------------------------- mirroring

/** Reflection of the world about the centre of the elements' plan extent. */
export function mirrorMatrix(elements: readonly Element[], axis: MirrorAxis): Matrix4 {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const add = (p: { x: number; y: number }): void => {
    minX = Math.min(minX, p.x);
    maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  };
  for (const e of elements) {
    if (e instanceof RefExt) {
      // The routes' centre lines: what the piece covers, without building its body.
      const w = e.world();
      for (const r of e.routes()) for (const p of r.path.points) add(matrix4TransformPoint(w, p));
      for (const c of e.connectorIds()) {
        const p = e.connectorPose(c);
        if (p) add(p.position);
      }
      continue;
    }
    const box = e instanceof PlacedElement ? e.boundingBox() : null;
    if (box && !box.isEmpty && Number.isFinite(box.lower.x) && Number.isFinite(box.higher.x)) {
      add(box.lower);
      add(box.higher);
    } else if (e instanceof PlacedElement) add(e.pose.position);
  }
  const cx = Number.isFinite(minX) ? (minX + maxX) / 2 : 0;
  const cy = Number.isFinite(minY) ? (minY + maxY) / 2 : 0;
  return axis === 'x'
    ? matrix4Product(
        matrix4Translation(cx, 0, 0),
        matrix4Scaling(new Vec3(-1, 1, 1)),
        matrix4Translation(-cx, 0, 0),
      )
    : matrix4Product(
        matrix4Translation(0, cy, 0),
        matrix4Scaling(new Vec3(1, -1, 1)),
        matrix4Translation(0, -cy, 0),
      );
}

/** The setting's active pairs as one text, its connector ids mapped when a map is given. */
const settingPairs = (s: Setting, map: ReadonlyMap<string, string> | null): string =>
  [...s.pairs]
    .map(
      ([from, to]) =>
        (map ? (map.get(from) ?? '?') : from) + '>' + (map ? (map.get(to) ?? '?') : to),
    )
    .sort()
    .join('|');

/** Reflects one drawing or route element of a piece across the piece's X axis. */
function reflectPieceChild(e: Element): void {
  if (e instanceof PlacedElement) {
    const p = e.pose;
    const pos = new Vec3(p.position.x, -p.position.y, p.position.z);
    const dir = new Vec3(p.dir.x, -p.dir.y, p.dir.z);
    // An arc turns the other way when seen from below.
    const upSign = e instanceof CSeg ? -1 : 1;
    const up = new Vec3(p.up.x * upSign, -p.up.y * upSign, p.up.z * upSign);
    e.pose = new Pose(pos, dir, up);
    if (e instanceof Polygon) e.points = e.points.map((q) => new Vec3(q.x, -q.y, q.z));
    if (e instanceof Tri) {
      e.a = new Vec3(e.a.x, -e.a.y, e.a.z);
      e.b = new Vec3(e.b.x, -e.b.y, e.b.z);
      e.c = new Vec3(e.c.x, -e.c.y, e.c.z);
    }
    e.markDirty?.(false);
  }
  if (!(e instanceof TrackSegment) && !(e instanceof Connector))
    for (const c of e.getChildren()) reflectPieceChild(c);
}

const SUBTYPE_SWAP: Record<string, string> = {
  left: 'right',
  right: 'left',
  curved_left: 'curved_right',
  curved_right: 'curved_left',
};

/** The piece reflected across its own X axis: connectors, segments and drawing; left and right switch subtypes swapped. */
export function mirroredPiece(rail: Rail): Rail {
  const copy = rail.clone() as Rail;
  for (const c of copy.connectors.values()) reflectPieceChild(c);
  for (const r of copy.routeElements.values())
    for (const s of r.getChildren()) reflectPieceChild(s);
  for (const c of copy.getChildren()) reflectPieceChild(c);
  if (copy.kind === 'switch')
    copy.switchSubtype = (SUBTYPE_SWAP[copy.switchSubtype] ??
      copy.switchSubtype) as Rail['switchSubtype'];
  copy.invalidateRoutes();
  return copy;
}

const neg = (v: number): number => (v === 0 ? 0 : -v);
const negated = <T extends { roll: number; rollRate: number }>(ec: T): T => ({
  ...ec,
  roll: neg(ec.roll),
  rollRate: neg(ec.rollRate),
});

/** Carries the per-connector values of the old piece into the new one through the map; unmapped entries are dropped. */
function carryOver(
  old: RefExt,
  next: RefExt,
  map: ReadonlyMap<string, string>,
  oldPiece: Rail,
  newPiece: Rail,
): void {
  next.endConditions = new Map();
  for (const [c, ec] of old.endConditions) {
    const to = map.get(c);
    if (to) next.endConditions.set(to, negated(ec));
  }
  next.rollSamples = new Map();
  for (const [key, values] of old.rollSamples) {
    const [from, to] = key.split('>');
    const a = map.get(from);
    const b = map.get(to);
    if (!a || !b) continue;
    const route = newPiece.routeElementBetween(a, b);
    if (!route) continue;
    const flipped = route.a === b;
    const out = values.map(neg);
    next.rollSamples.set(route.a + '>' + route.b, flipped ? out.reverse() : out);
  }
  next.connections = new Map();
  for (const [c, id] of old.connections) {
    const to = map.get(c);
    if (to) next.connections.set(to, id);
  }
  next.setting = null;
  const was = old.setting ? oldPiece.settings.get(old.setting) : null;
  if (was) {
    const wanted = settingPairs(was, map);
    for (const s of newPiece.settings.values())
      if (settingPairs(s, null) === wanted) next.setting = s.id;
  }
}

/** Where the old frame's local point lands in the new frame after the reflection. */
function reflectedLocal(oldWorld: Matrix4, newWorld: Matrix4, reflection: Matrix4, p: Vec3): Vec3 {
  return matrix4TransformPoint(matrix4Product(newWorld.inverse(), reflection, oldWorld), p);
}

function originOf(store: TrackModuleStore | null, name: string): string {
  const s = store as unknown as { originOf?: (n: string) => string } | null;
  return s && typeof s.originOf === 'function' ? s.originOf(name) : 'official';
}

/**
 * Mirrors the elements about the centre of their extent, across the X axis
 * ("x": X negated) or the Y axis ("y"), as one change group.
 */
export function mirrorElements(
  model: Model,
  elements: readonly Element[],
  axis: MirrorAxis,
  store: TrackModuleStore | null,
): MirrorResult {
  const result: MirrorResult = {
    elements: [],
    symmetric: 0,
    counterpart: 0,
    modified: 0,
    copied: [],
    kept: [],
    unresolved: [],
    keptElements: [],
    movedNotReshaped: 0,
    undeclared: [],
    routeless: [],
    rails: 0,
  };
  const M = mirrorMatrix(elements, axis);
  const ids = new Set(elements.map((e) => e.id));
  /** Element id → connector map of the mirrored piece; null keeps the ids (a piece only moved). */
  const maps = new Map<string, Map<string, string> | null>();
  const replaced: { id: string; element: Element }[] = [];

  for (const e of elements) {
    if (e instanceof RefExt) {
      result.rails++;
      replaced.push({ id: e.id, element: mirrorPiece(e, M, store, result, maps) });
      continue;
    }
    if (!(e instanceof PlacedElement)) continue;
    if (e instanceof TrackSideElement) {
      const anchor = trackAnchorOf(e, (id) => model.findElement(id));
      // On a piece mirrored with it: placed again from its anchor below.
      if (anchor && ids.has(anchor.track.id)) continue;
    }
    // Every type that can make a mirrored copy of itself does (segments accept any similarity
    // though they declare no scaling kind); the rest only move.
    try {
      replaced.push({ id: e.id, element: e.getScaled(M) });
      continue;
    } catch {
      // Falls back to moving the pose.
    }
    const copy = e.clone() as PlacedElement;
    copy.pose = splitTransform(e, M).pose;
    result.movedNotReshaped++;
    replaced.push({ id: e.id, element: copy });
  }

  inChangeGroup(model, () => {
    // Connections leaving the set no longer meet: both sides let go.
    const leaving: LinkPair[] = [];
    for (const e of elements) {
      if (!(e instanceof RefExt)) continue;
      for (const [c, other] of e.connections) {
        if (ids.has(other)) continue;
        const o = model.findElement(other);
        const back = o instanceof RefExt ? o.connectorTowards(e.id) : null;
        if (back !== null) leaving.push({ a: { eid: e.id, lid: c }, b: { eid: other, lid: back } });
      }
    }
    if (leaving.length) unlinkElements(model, leaving);
    for (const r of replaced) {
      if (r.element instanceof RefExt) {
        for (const [c, other] of [...r.element.connections]) {
          const back = replaced.find((x) => x.id === other)?.element;
          const ok =
            ids.has(other) &&
            back instanceof RefExt &&
            [...back.connections.values()].includes(r.id);
          if (!ok) r.element.connections.delete(c);
        }
      }
    }
    for (const r of replaced) model.modifyElement(r.id, r.element);
    const now = replaced.map((r) => model.findElement(r.id)!).filter((e) => e !== null);
    result.elements = now;
    connectMatchingConnectors(model, now);
    // Elements anchored on a mirrored piece stay on its track position.
    const lookup = (id: string): Element | null => model.findElement(id);
    for (const e of model.allElements()) {
      if (!(e instanceof TrackSideElement)) continue;
      const link = e.links.get(TRACK_ANCHOR)?.other;
      if (!link || !maps.has(link.eid)) continue;
      const map = maps.get(link.eid)!;
      const [a, b, s] = link.lid.split(',');
      const ma = map ? map.get(a) : a;
      const mb = map ? map.get(b) : b;
      const copy = e.clone() as TrackSideElement;
      copy.context = e.context;
      if (ma && mb)
        copy.setLink(TRACK_ANCHOR, {
          eid: link.eid,
          lid: anchorLinkId({ a: ma, b: mb, s: Number(s) }),
        });
      if (!(ma && mb && copy.placeFromAnchor(lookup))) {
        // No route to stand on any more: it goes where its spot is mirrored to.
        copy.pose = splitTransform(e, M).pose;
        result.movedNotReshaped++;
      }
      model.modifyElement(e.id, copy);
    }
  });
  return result;

  function mirrorPiece(
    e: RefExt,
    M: Matrix4,
    store: TrackModuleStore | null,
    result: MirrorResult,
    maps: Map<string, Map<string, string> | null>,
  ): RefExt {
    const oldWorld = poseMatrix(e.pose);
    const next = e.clone() as RefExt;
    next.context = e.context;
    const moveOnly = (): RefExt => {
      next.pose = poseFromMatrix(matrix4Product(M, oldWorld, LOCAL_X_REFLECTION));
      maps.set(e.id, null);
      return next;
    };
    const applyLabel = (newWorld: Matrix4): void => {
      if (e.textpos) next.textpos = reflectedLocal(oldWorld, newWorld, M, e.textpos);
      if (e.textRotation !== null && e.textRotation !== undefined)
        next.textRotation = -e.textRotation;
    };

    if (e.inline) {
      const mirrored = mirroredPiece(e.inline);
      next.setInline(mirrored);
      const map = new Map([...e.inline.connectors.keys()].map((k) => [k, k]));
      const newWorld = matrix4Product(M, oldWorld, LOCAL_X_REFLECTION);
      next.pose = poseFromMatrix(newWorld);
      carryOver(e, next, map, e.inline, mirrored);
      applyLabel(newWorld);
      maps.set(e.id, map);
      result.modified++;
      return next;
    }
    const record = e.mod ? (store?.trackModule(e.mod) ?? null) : null;
    const piece = record?.loaded && e.refname ? record.piece(e.refname) : null;
    if (!record || !piece) {
      result.unresolved.push(e.refname ?? '');
      return moveOnly();
    }
    const official = originOf(store, record.name) === 'official';
    const match = findCounterpart(record, piece);
    if (match) {
      const newWorld = matrix4Product(M, oldWorld, LOCAL_X_REFLECTION, match.alignment);
      next.refname = match.piece.id;
      next.catalog = null;
      next.resolveCatalogPiece();
      next.pose = poseFromMatrix(newWorld);
      carryOver(e, next, match.connectors, piece, match.piece);
      applyLabel(newWorld);
      maps.set(e.id, match.connectors);
      if (match.piece === piece) result.symmetric++;
      else result.counterpart++;
      if (!official && piece.routeElements.size === 0 && !hasDeclaredCounterpart(record, piece)) {
        result.undeclared.push(piece.id);
        result.routeless.push(piece.id);
      }
      return next;
    }
    if (official) {
      const align =
        mirrorCounterparts(piece, piece)[0] ?? mirrorCounterparts(piece, piece, true)[0] ?? null;
      const map = align?.connectors ?? new Map<string, string>();
      const newWorld = align
        ? matrix4Product(M, oldWorld, LOCAL_X_REFLECTION, align.alignment)
        : matrix4Product(M, oldWorld, LOCAL_X_REFLECTION);
      next.pose = poseFromMatrix(newWorld);
      carryOver(e, next, map, piece, piece);
      applyLabel(newWorld);
      maps.set(e.id, map);
      result.kept.push(piece.id);
      result.keptElements.push(e.id);
      return next;
    }
    // A piece of the user's own module: a custom mirrored copy.
    const mirrored = mirroredPiece(piece);
    next.setInline(mirrored);
    const map = new Map([...piece.connectors.keys()].map((k) => [k, k]));
    const newWorld = matrix4Product(M, oldWorld, LOCAL_X_REFLECTION);
    next.pose = poseFromMatrix(newWorld);
    carryOver(e, next, map, piece, mirrored);
    applyLabel(newWorld);
    maps.set(e.id, map);
    result.copied.push(piece.id);
    if (!hasDeclaredCounterpart(record, piece)) {
      result.undeclared.push(piece.id);
      if (piece.routeElements.size === 0) result.routeless.push(piece.id);
    }
    return next;
  }
}

// ---------------------------------------------------------------- summary

const distinct = (ids: readonly string[]): string => [...new Set(ids)].join(', ');

/** The toast after mirroring; the parts present joined by "; ". */
export function mirrorSummary(result: MirrorResult): string {
  const T = makeTranslator('app', 'mirror-plan');
  const parts = [fillPlaceholders(T.translate('mirrored', 'Mirrored {0} rails'), [result.rails])];
  if (result.copied.length)
    parts.push(
      fillPlaceholders(
        T.translate('copied', '{0} without a mirror image in their module, now custom: {1}'),
        [result.copied.length, distinct(result.copied)],
      ),
    );
  if (result.kept.length)
    parts.push(
      fillPlaceholders(
        T.translate(
          'kept',
          '{0} without a mirror image in the catalogue, kept as the same article and selected: {1}',
        ),
        [result.kept.length, distinct(result.kept)],
      ),
    );
  if (result.unresolved.length)
    parts.push(
      fillPlaceholders(
        T.translate('unresolved', '{0} with a module that is not loaded, only moved'),
        [result.unresolved.length],
      ),
    );
  if (result.movedNotReshaped)
    parts.push(
      fillPlaceholders(
        T.translate('moved', '{0} other elements moved to the mirrored spot but not reshaped'),
        [result.movedNotReshaped],
      ),
    );
  // Copied pieces with routes are named above already; the warning is about those without a route.
  const routeless = result.undeclared.filter((id) => result.routeless.includes(id));
  if (routeless.length)
    parts.push(
      fillPlaceholders(
        T.translate(
          'undeclared',
          '{0} pieces without a route have no mirror image in their module and may be wrong: {1}',
        ),
        [new Set(routeless).size, distinct(routeless)],
      ),
    );
  return parts.join('; ');
}
