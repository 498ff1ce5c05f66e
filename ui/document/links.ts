// Links between elements and the program-wide table of named conditions.

import type { Ray3 } from '../geometry/ray';
import { Vec3, vec3Distance, vec3Dot, vec3Sub, type Vec3Like } from '../geometry/vec3';
import { Element, PlacedElement, ProviderSlot, worldTransform } from './element';
import { LinkPoint, type LinkEndRef } from './link-point';
import type { Model } from './model';

export { pointLinkPoint, surfaceLinkPoint, lineLinkPoint, linkEnd, LinkPoint, Link } from './link-point';
export type { LinkEndRef, LinkPair } from './link-point';

/** "L0", "L1", …: the first id not used by the element's own links and anchors. */
export function nextLinkId(e: PlacedElement): string {
  const used = new Set([...e.providerSlots.keys(), ...e.links.keys(), ...e.listLinks().map((l) => l.own.lid)]);
  for (let i = 0; ; i++) if (!used.has('L' + i)) return 'L' + i;
}

/** Adds an anchor at a world point, kept in the element's own coordinates. */
export function addProviderSlot(e: PlacedElement, worldPoint: LinkPoint, id: string, posId: string | null = null): ProviderSlot {
  if (e.providerSlots.has(id)) throw new Error('trying to add a link with the existing id' + id);
  const local = worldPoint.transform(worldTransform(e, true).inverse());
  const slot = new ProviderSlot();
  slot.context = e.context;
  slot.id = id;
  local.linkId = id;
  local.kind = 'point';
  slot.point = local;
  slot.posId = posId ?? worldPoint.posId ?? (local.position ? e.posIdAt(local.position) : null) ?? null;
  slot.point.posId = slot.posId;
  e.insertChildren([slot]);
  e.providerSlots.set(id, slot);
  return slot;
}

function distanceToRay(ray: Ray3, p: Vec3Like): number {
  const t = Math.max(0, vec3Dot(vec3Sub(p, ray.origin), ray.dir));
  return vec3Distance(ray.at(t), p);
}

/** The snap point of an element closest to a ray, with its distance. */
export function nearestSnapPoint(e: PlacedElement, ray: Ray3): { point: LinkPoint; distance: number } | null {
  let best: { point: LinkPoint; distance: number } | null = null;
  for (const p of e.snapPoints(ray)) {
    if (!p.position) continue;
    const d = distanceToRay(ray, p.position);
    if (!best || d < best.distance) best = { point: p, distance: d };
  }
  return best;
}

/** The world point of a link end: the link's point, else the snap point with that link id. */
export function linkPointOf(model: Model, end: LinkEndRef): LinkPoint | null {
  const e = model.findElement(end.eid);
  if (!(e instanceof PlacedElement)) return null;
  const l = e.getLink(end.lid);
  if (l?.point) return l.point.clone();
  return e.snapPoints(null).find((p) => p.linkId === end.lid)?.clone() ?? null;
}

/** The points of open links of the elements, except those of excluded ids. */
export function openLinkPoints(elements: readonly PlacedElement[], excludedIds: ReadonlySet<string> = new Set()): LinkPoint[] {
  const out: LinkPoint[] = [];
  for (const e of elements) {
    if (excludedIds.has(e.id)) continue;
    for (const l of e.listLinks({ open: true })) if (l.point) out.push(l.point);
  }
  return out;
}

/** All placed elements reachable through links in either direction, the element first. */
export function connectedGroup(model: Model, e: PlacedElement): PlacedElement[] {
  const reverse = new Map<string, Set<string>>();
  for (const x of model.allElements()) {
    for (const id of x.linkedElementIds()) (reverse.get(id) ?? reverse.set(id, new Set()).get(id)!).add(x.id);
  }
  const out: PlacedElement[] = [];
  const seen = new Set<string>();
  const visit = (x: Element) => {
    if (seen.has(x.id) || !(x instanceof PlacedElement)) return;
    seen.add(x.id);
    out.push(x);
    for (const id of [...x.linkedElementIds(), ...(reverse.get(x.id) ?? [])]) {
      const n = model.findElement(id);
      if (n) visit(n);
    }
  };
  visit(e);
  return out;
}

/** Breadth-first along the linked ids, never entering excluded elements. */
export function findLinkPath(model: Model, from: Element, to: Element, ...excluded: Element[]): Element[] | null {
  const ex = new Set(excluded.map((e) => e.id));
  const prev = new Map<string, string | null>([[from.id, null]]);
  const queue = [from.id];
  while (queue.length) {
    const id = queue.shift()!;
    if (id === to.id) {
      const path: Element[] = [];
      for (let c: string | null = id; c !== null; c = prev.get(c)!) path.unshift(model.findElement(c)!);
      return path;
    }
    const e = model.findElement(id);
    for (const n of e?.linkedElementIds() ?? []) {
      if (prev.has(n) || ex.has(n) || !model.findElement(n)) continue;
      prev.set(n, id);
      queue.push(n);
    }
  }
  return null;
}

/** Up to 8 distinct paths from a to b, shortest first. */
export function findLinkPaths(model: Model, a: Element, b: Element): Element[][] {
  const first = findLinkPath(model, a, b);
  if (!first) return [];
  const paths = [first];
  const key = (p: Element[]) => p.map((e) => e.id).sort().join(',');
  const keys = new Set([key(first)]);
  const fromA = a.linkedElementIds().filter((id) => id !== b.id);
  const fromB = b.linkedElementIds().filter((id) => id !== a.id);
  outer: for (const xi of fromA) {
    for (const yi of fromB) {
      if (paths.length >= 8) break outer;
      if (yi === xi) continue;
      const x = model.findElement(xi);
      const y = model.findElement(yi);
      if (!x || !y) continue;
      const mid = findLinkPath(model, x, y, a, b);
      if (!mid) continue;
      const p = [a, ...mid, b];
      const k = key(p);
      if (keys.has(k)) continue;
      keys.add(k);
      paths.push(p);
    }
  }
  return paths.sort((p, q) => p.length - q.length);
}

export interface RelinkResult {
  links: { elementId: string; linkId: string; otherElementId: string; otherLinkId: string }[];
  changed: PlacedElement[];
}

export const RELINK_SCREEN_DISTANCE = 15;
export const RELINK_DROP_DISTANCE = 50;

/**
 * After a drag: each moved element's source points connect to the nearest
 * target point of another, unmoved element within 15 screen pixels that is
 * not already joined to a third element; a connected link whose partner
 * point is farther than 50 model millimetres is dropped. The caller records
 * the changes.
 */
export function relinkMovedElements(
  model: Model,
  moved: readonly PlacedElement[],
  movingIds: ReadonlySet<string>,
  candidates: readonly PlacedElement[],
  toScreen: (p: Vec3) => { x: number; y: number } | null,
): RelinkResult {
  const result: RelinkResult = { links: [], changed: [] };
  const changed = new Set<PlacedElement>();
  // The unmoved elements' target points, measured once on the screen and
  // filed in cells of the reach, so that each moved point looks at its
  // neighbourhood only (not at every point of the plan).
  const targets: { c: PlacedElement; r: LinkPoint; rs: { x: number; y: number } }[] = [];
  const cells = new Map<string, number[]>();
  const cell = (v: number): number => Math.floor(v / RELINK_SCREEN_DISTANCE);
  for (const c of candidates) {
    if (movingIds.has(c.id)) continue;
    for (const r of c.snapPoints(null)) {
      if ((r.usage !== 'both' && r.usage !== 'target') || !r.source || !r.linkId || !r.position) continue;
      const rs = toScreen(r.position);
      if (!rs || !Number.isFinite(rs.x) || !Number.isFinite(rs.y)) continue;
      const key = cell(rs.x) + ',' + cell(rs.y);
      (cells.get(key) ?? cells.set(key, []).get(key)!).push(targets.length);
      targets.push({ c, r, rs });
    }
  }
  const near = (qs: { x: number; y: number }): number[] => {
    const cx = cell(qs.x),
      cy = cell(qs.y);
    const out: number[] = [];
    for (let dx = -1; dx <= 1; dx++) for (let dy = -1; dy <= 1; dy++) out.push(...(cells.get(cx + dx + ',' + (cy + dy)) ?? []));
    // in the order the candidates were given, so that equal distances resolve as they always did
    return out.sort((a, b) => a - b);
  };
  for (const p of moved) {
    for (const q of p.snapPoints(null)) {
      if (q.role !== 'source' || (q.usage !== 'both' && q.usage !== 'source') || !q.linkId || !q.position) continue;
      const t = q.linkId;
      // A connection to another moved element stays as it is, whatever lies near.
      const linked = p.linkedEnd(t);
      if (linked && movingIds.has(linked.eid)) continue;
      const qs = toScreen(q.position);
      let best: { eid: string; lid: string } | null = null;
      let bestD = RELINK_SCREEN_DISTANCE;
      if (qs && Number.isFinite(qs.x) && Number.isFinite(qs.y)) {
        for (const k of near(qs)) {
          const { c, r, rs } = targets[k];
          if (c === p) continue;
          const d = Math.hypot(rs.x - qs.x, rs.y - qs.y);
          if (d > bestD) continue;
          // A link end already joined to another element is taken: joining it as well would
          // leave that element pointing at an end that points elsewhere (or cut its connection).
          const owner = r.source instanceof PlacedElement ? r.source : c;
          const held = owner.linkedEnd(r.linkId!);
          if (held && held.eid && !(held.eid === p.id && held.lid === t)) continue;
          bestD = d;
          best = { eid: r.source!.id, lid: r.linkId! };
        }
      }
      let connected = linked;
      if (connected) {
        if (best && (best.eid !== connected.eid || best.lid !== connected.lid)) {
          p.setLink(t, best);
          p.markDirty();
          changed.add(p);
          result.links.push({ elementId: p.id, linkId: t, otherElementId: best.eid, otherLinkId: best.lid });
          continue;
        }
        if (best) continue;
        const other = model.findElement(connected.eid);
        let at: Vec3 | null = linkPointOf(model, connected)?.position ?? null;
        if (!at && other instanceof PlacedElement) {
          let d = Infinity;
          for (const s of other.snapPoints(null)) {
            if (s.position && vec3Distance(s.position, q.position) < d) {
              d = vec3Distance(s.position, q.position);
              at = s.position;
            }
          }
        }
        if (!at || vec3Distance(at, q.position) > RELINK_DROP_DISTANCE) {
          p.setLink(t, null);
          p.markDirty();
          changed.add(p);
          connected = null;
        }
      }
      if (!connected && best) {
        p.setLink(t, best);
        p.markDirty();
        changed.add(p);
        result.links.push({ elementId: p.id, linkId: t, otherElementId: best.eid, otherLinkId: best.lid });
      }
    }
  }
  result.changed = [...changed];
  return result;
}

// ---------------------------------------------------------------- conditions

type Observer = { names: ReadonlySet<string>; wake: () => void };

/** Named booleans published by sources ("blocks", "switches"); names never published are false. */
export class ConditionTable {
  private values = new Map<string, boolean>();
  private published = new Map<string, Set<string>>();
  private observers = new Set<Observer>();
  version = 0;

  get(name: string): boolean {
    return this.values.get(name) ?? false;
  }

  /** Wakes on changes of the names (all names when the list is empty); returns the unsubscribe function. */
  observe(names: readonly string[], wake: () => void): () => void {
    const o: Observer = { names: new Set(names), wake };
    this.observers.add(o);
    return () => this.observers.delete(o);
  }

  publish(source: string, values: ReadonlyMap<string, boolean> | Readonly<Record<string, boolean>>): void {
    const entries: [string, boolean][] = values instanceof Map ? [...values.entries()] : Object.entries(values);
    const changed = new Set<string>();
    for (const [name, v] of entries) {
      if (this.get(name) !== v) {
        this.values.set(name, v);
        changed.add(name);
      }
    }
    const now = new Set(entries.map(([n]) => n));
    for (const name of this.published.get(source) ?? []) {
      if (!now.has(name) && this.get(name)) {
        this.values.set(name, false);
        changed.add(name);
      }
    }
    this.published.set(source, now);
    if (changed.size === 0) return;
    this.version++;
    for (const o of [...this.observers]) {
      if (o.names.size === 0 || [...o.names].some((n) => changed.has(n))) o.wake();
    }
  }
}

export const conditionTable = new ConditionTable();

/** A boolean expression over named switches with "!", "&", "|" and brackets; any error makes it false. */
export function evaluateCondition(text: string, table: { get(name: string): boolean } = conditionTable): boolean {
  const tokens: string[] = [];
  let name = '';
  const flush = () => {
    const t = name.trim();
    if (t) tokens.push(t);
    name = '';
  };
  for (const c of text) {
    if ('()!&|'.includes(c)) {
      flush();
      tokens.push(c);
    } else name += c;
  }
  flush();
  if (tokens.length === 0) return true;
  let i = 0;
  const fail = (m: string): never => {
    throw new Error(m);
  };
  const unary = (): boolean => {
    if (i >= tokens.length) fail('unexpected end of condition');
    const t = tokens[i++];
    if (t === '!') return !unary();
    if (t === '(') {
      const v = or();
      if (tokens[i] !== ')') fail('missing )');
      i++;
      return v;
    }
    if ('()&|'.includes(t)) fail("unexpected '" + t + "'");
    if (t === 'true') return true;
    if (t === 'false') return false;
    return table.get(t);
  };
  const and = (): boolean => {
    let v = unary();
    while (tokens[i] === '&') {
      i++;
      const r = unary();
      v = v && r;
    }
    return v;
  };
  const or = (): boolean => {
    let v = and();
    while (tokens[i] === '|') {
      i++;
      const r = and();
      v = v || r;
    }
    return v;
  };
  try {
    const v = or();
    if (i < tokens.length) fail("unexpected '" + tokens[i] + "'");
    return v;
  } catch {
    return false;
  }
}
