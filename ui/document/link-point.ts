// Points that links attach to, and the two ends of a recorded link.

import { Vec3, type Vec3Like } from '../geometry/vec3';
import { type Matrix4, matrix4TransformPoint, matrix4TransformVector } from '../geometry/matrix';
import { vec3Normalize } from '../geometry/vec3';

export type LinkPointKind = 'point' | 'surface' | 'line';
export type LinkUsage = 'both' | 'source' | 'target';
export type LinkRole = 'off' | 'source';
export type LinkType = 'soft' | 'hard';

export class LinkPoint {
  position: Vec3 | null = null;
  dir: Vec3 | null = null;
  up: Vec3 | null = null;
  hint: string | null = null;
  priority = 0;
  /** The element offering the point; typed loosely to keep this module free of the element classes. */
  source: { id: string } | null = null;
  posId: string | null = null;
  kind: LinkPointKind = 'point';
  usage: LinkUsage = 'both';
  role: LinkRole = 'off';
  linkId: string | null = null;

  clone(): LinkPoint {
    const p = new LinkPoint();
    Object.assign(p, this);
    p.position = this.position?.clone() ?? null;
    p.dir = this.dir?.clone() ?? null;
    p.up = this.up?.clone() ?? null;
    return p;
  }

  /** A copy moved by a matrix: the position as a point, dir and up as normalised directions. */
  transform(m: Matrix4): LinkPoint {
    const p = this.clone();
    if (this.position) p.position = matrix4TransformPoint(m, this.position);
    if (this.dir) p.dir = vec3Normalize(matrix4TransformVector(m, this.dir));
    if (this.up) p.up = vec3Normalize(matrix4TransformVector(m, this.up));
    return p;
  }
}

function makePoint(kind: LinkPointKind, position: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null, hint: string | null = null, priority = 0, source: { id: string } | null = null, posId: string | null = null): LinkPoint {
  const p = new LinkPoint();
  p.kind = kind;
  p.position = position ? new Vec3(position.x, position.y, position.z) : null;
  p.dir = dir ? new Vec3(dir.x, dir.y, dir.z) : null;
  p.up = up ? new Vec3(up.x, up.y, up.z) : null;
  p.hint = hint;
  p.priority = priority;
  p.source = source;
  p.posId = posId;
  return p;
}

export function pointLinkPoint(position: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null, hint: string | null = null, priority = 0, source: { id: string } | null = null, posId: string | null = null): LinkPoint {
  return makePoint('point', position, dir, up, hint, priority, source, posId);
}
export function surfaceLinkPoint(position: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null, hint: string | null = null, priority = 0, source: { id: string } | null = null, posId: string | null = null): LinkPoint {
  return makePoint('surface', position, dir, up, hint, priority, source, posId);
}
export function lineLinkPoint(position: Vec3Like | null, dir?: Vec3Like | null, up?: Vec3Like | null, hint: string | null = null, priority = 0, source: { id: string } | null = null, posId: string | null = null): LinkPoint {
  return makePoint('line', position, dir, up, hint, priority, source, posId);
}

/** One end of a link: element id and link id. */
export interface LinkEndRef {
  eid: string;
  lid: string;
}

export interface LinkPair {
  a: LinkEndRef;
  b: LinkEndRef;
}

export function linkEnd(eid: string, lid: string): LinkEndRef {
  return { eid, lid };
}

export function linkPairJson(pair: LinkPair): { a: LinkEndRef; b: LinkEndRef } {
  return { a: { eid: pair.a.eid, lid: pair.a.lid }, b: { eid: pair.b.eid, lid: pair.b.lid } };
}

/** The runtime view of one link of an element. */
export class Link {
  private pointValue: LinkPoint | null = null;
  constructor(
    readonly own: LinkEndRef,
    readonly other: LinkEndRef | null,
    readonly type: LinkType,
    point: LinkPoint | null = null,
  ) {
    this.point = point;
  }
  get point(): LinkPoint | null {
    return this.pointValue;
  }
  /** A point without link id takes the own end's. */
  set point(p: LinkPoint | null) {
    if (p && p.linkId === null) p.linkId = this.own.lid;
    this.pointValue = p;
  }
  get open(): boolean {
    return this.other === null;
  }
}
