// A path whose two ends are linked to link points of other elements: its
// start to link "a", its end to link "b". When the element at one end moves,
// that end follows it.

import { Element, PlacedElement, worldTransform, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { Link, pointLinkPoint, type LinkPoint } from '../document/link-point';
import { matrix4TransformPoint } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import { makeVec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { subPathEnd, subPathStart } from '../geometry/vector-path';
import { Path, renormalizeSubPath } from './path';

export const CONNECTOR_START = 'a';
export const CONNECTOR_END = 'b';

/** The current world point of the other end of a link: its link point, else its snap point of that link id. */
export function linkedPoint(e: Element, other: { eid: string; lid: string }): Vec3 | null {
  const o = e.context?.findElement(other.eid) ?? null;
  if (!(o instanceof PlacedElement)) return null;
  const l = o.getLink(other.lid);
  if (l?.point?.position) return l.point.position.clone();
  const p = o.snapPoints(null).find((q) => q.linkId === other.lid);
  return p?.position ? p.position.clone() : null;
}

export class ConnectorLine extends Path {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'ConnectorLine';
    this.kind = 'connector_line';
  }

  static override readonly fields: readonly Field<ConnectorLine>[] = [
    // The ends of older files; the links say the same now.
    ...['fromId', 'fromLinkId', 'toId', 'toLinkId'].map(
      (name): Field<ConnectorLine> => ({ name, type: 'text', key: null, internal: true, read: () => {}, write: () => {} }),
    ),
  ];

  override i18nNamespace(): string {
    return 'ConnectorLine';
  }

  /** The first point of the first sub-path and the last of the last, in the element's coordinates. */
  ends(): { start: Vec3; end: Vec3 } | null {
    const subs = this.path.subPaths.filter((s) => s.segments.length > 0);
    if (subs.length === 0) return null;
    const a = subPathStart(subs[0]!);
    const b = subPathEnd(subs[subs.length - 1]!);
    return { start: new Vec3(a.x, a.y, 0), end: new Vec3(b.x, b.y, 0) };
  }

  /** Its two ends as link sources ("a", "b"); every other segment start and sub-path end as a path point. */
  protected override localSnapPoints(): LinkPoint[] {
    const out: LinkPoint[] = [];
    const subs = this.path.subPaths;
    const first = subs.findIndex((s) => s.segments.length > 0);
    let last = -1;
    subs.forEach((s, i) => {
      if (s.segments.length > 0) last = i;
    });
    subs.forEach((sub, g) => {
      const segs = sub.segments;
      segs.forEach((seg, m) => {
        if (g === first && m === 0) out.push(this.endPoint(seg.a, CONNECTOR_START));
        else out.push(this.point(seg.a, null, 'path_point', 1.5, g + ',' + m + ',start'));
        if (m === segs.length - 1) {
          if (g === last) out.push(this.endPoint(seg.b, CONNECTOR_END));
          else out.push(this.point(seg.b, null, 'path_point', 1.5, g + ',' + m + ',end'));
        }
      });
    });
    return out;
  }
  private endPoint(p: { x: number; y: number }, id: string): LinkPoint {
    const lp = pointLinkPoint(new Vec3(p.x, p.y, 0), null, null, id === CONNECTOR_START ? 'connector_start' : 'connector_end', 1, this, null);
    lp.linkId = id;
    lp.role = 'source';
    return lp;
  }
  override snapPoints(ray: Ray3 | null): LinkPoint[] {
    return super.snapPoints(ray);
  }

  /** The path's other links, then "a" at its first point and "b" at its last (connected when a link of that id exists). */
  override listLinks(filter: { open?: boolean } = {}): Link[] {
    const out = super.listLinks(filter).filter((l) => l.own.lid !== CONNECTOR_START && l.own.lid !== CONNECTOR_END);
    const ends = this.ends();
    const w = worldTransform(this, true);
    for (const id of [CONNECTOR_START, CONNECTOR_END]) {
      const ref = this.links.get(id);
      const other = ref?.other ? { ...ref.other } : null;
      if (filter.open !== undefined && filter.open !== (other === null)) continue;
      const at = ends ? (id === CONNECTOR_START ? ends.start : ends.end) : null;
      const point = at ? pointLinkPoint(matrix4TransformPoint(w, at), null, null, id === CONNECTOR_START ? 'connector_start' : 'connector_end', 0, this, null) : null;
      out.push(new Link({ eid: this.id, lid: id }, other, ref?.linkType ?? 'soft', point));
    }
    return out;
  }
  override getLink(id: string): Link | null {
    if (id !== CONNECTOR_START && id !== CONNECTOR_END) return super.getLink(id);
    return this.listLinks().find((l) => l.own.lid === id) ?? null;
  }

  /**
   * After elements moved: the end whose linked element moved goes to that
   * link's current point. Nothing changes when the line moved together with
   * the elements of both its connected ends.
   */
  override followLinkedElements(movedIds: ReadonlySet<string>): boolean {
    const a = this.links.get(CONNECTOR_START)?.other ?? null;
    const b = this.links.get(CONNECTOR_END)?.other ?? null;
    if (movedIds.has(this.id) && (!a || movedIds.has(a.eid)) && (!b || movedIds.has(b.eid))) return false;
    const subs = this.path.subPaths.filter((s) => s.segments.length > 0);
    if (subs.length === 0) return false;
    const inverse = worldTransform(this, true).inverse();
    const target = (end: { eid: string; lid: string } | null) => {
      if (!end || !movedIds.has(end.eid)) return null;
      const p = linkedPoint(this, end);
      return p ? matrix4TransformPoint(inverse, p) : null;
    };
    const ta = target(a);
    const tb = target(b);
    if (!ta && !tb) return false;
    const path = this.path.clone();
    const live = path.subPaths.filter((s) => s.segments.length > 0);
    const first = live[0]!;
    const last = live[live.length - 1]!;
    let changed = false;
    if (ta) {
      const seg = first.segments[0]!;
      if (seg.a.x !== ta.x || seg.a.y !== ta.y) {
        seg.setStartPoint(makeVec2(ta.x, ta.y));
        changed = true;
      }
    }
    if (tb) {
      const seg = last.segments[last.segments.length - 1]!;
      if (seg.b.x !== tb.x || seg.b.y !== tb.y) {
        seg.setEndPoint(makeVec2(tb.x, tb.y));
        changed = true;
      }
    }
    if (!changed) return false;
    renormalizeSubPath(first);
    if (last !== first) renormalizeSubPath(last);
    const wasInternal = this.internalUpdate;
    this.internalUpdate = true;
    try {
      this.setPath(path);
    } finally {
      this.internalUpdate = wasInternal;
    }
    return true;
  }
}
