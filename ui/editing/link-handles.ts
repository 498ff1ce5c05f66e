// Handles whose point is linked to another element: the first move of a
// drag cuts the link the handle's end had, every move looks for a link
// target under the dragged point, and the release links the end to it.
// The edited element's own links change in memory (its modify records them
// when the mode is left); a new link needs an anchor on its target, and
// those anchors are recorded, before the modify, for the links still there.

import { PlacedElement } from '../document/element';
import type { LinkEndRef, LinkPoint } from '../document/link-point';
import { nextLinkId } from '../document/links';
import { addLinkAnchorToElement, type Model } from '../document/model';
import { LinkedPoseParameter } from '../document/parameters';
import { ParametricElement } from '../document/parametric';
import { Pose } from '../geometry/pose';
import type { Vec3 } from '../geometry/vec3';
import type { Modifiers } from '../editor/modifiers';

/** Finds the link target under a dragged world point (another element's link point), or none. */
export type LinkTargetFinder = (point: Vec3, modifiers: Modifiers) => LinkPoint | null;

interface PendingAnchor {
  targetId: string;
  anchor: string;
  pose: Pose;
  posId: string | null;
}

/** The other end of one of the element's links, or none. */
export function linkedEnd(e: PlacedElement, lid: string): LinkEndRef | null {
  // Linked poses are links only in the element's list.
  const l = e.getLink(lid) ?? e.listLinks().find((k) => k.own.lid === lid) ?? null;
  return l?.other ? { ...l.other } : null;
}

export class LinkHandleSession {
  /** Anchors made for links during the mode, by target and anchor id. */
  private readonly anchors = new Map<string, PendingAnchor>();
  private dragged: string | null = null;
  private target: LinkPoint | null = null;

  constructor(
    private readonly element: PlacedElement,
    private readonly find: LinkTargetFinder,
  ) {}

  /** A drag of the handle of link lid moved to a world point: its link is cut once, a target looked up. */
  moved(lid: string, point: Vec3, modifiers: Modifiers): void {
    if (this.dragged !== lid) {
      this.dragged = lid;
      if (linkedEnd(this.element, lid)) this.element.setLink(lid, null);
    }
    const t = this.find(point, modifiers);
    this.target = t?.source && t.source.id !== this.element.id && t.position ? t : null;
  }

  /** The drag ended: a target found on the last move gets an anchor and the end is linked to it. True when linked. */
  released(lid: string): boolean {
    const target = this.dragged === lid ? this.target : null;
    this.dragged = null;
    this.target = null;
    if (!target?.source || !target.position) return false;
    const owner = this.element.context?.findElement(target.source.id) ?? null;
    if (!(owner instanceof PlacedElement)) return false;
    const anchor = this.freeAnchor(owner);
    this.anchors.set(owner.id + '\n' + anchor, { targetId: owner.id, anchor, pose: new Pose(target.position, target.dir ?? undefined, target.up ?? undefined), posId: target.posId });
    this.element.setLink(lid, { eid: owner.id, lid: anchor });
    return true;
  }

  /** An anchor id the target does not use and no link of this session took. */
  private freeAnchor(owner: PlacedElement): string {
    const base = nextLinkId(owner);
    let n = Number(base.slice(1));
    while (this.anchors.has(owner.id + '\nL' + n) || owner.providerSlots.has('L' + n) || owner.links.has('L' + n)) n++;
    return 'L' + n;
  }

  /** The anchors made here that the element's links still use are added to their targets (before the element's modify). */
  recordAnchors(model: Model): void {
    const used = new Set(this.element.listLinks().map((l) => l.other).filter((l): l is LinkEndRef => !!l).map((l) => l.eid + '\n' + l.lid));
    for (const [key, a] of this.anchors) {
      if (!used.has(key)) continue;
      const target = model.findElement(a.targetId);
      if (!(target instanceof PlacedElement) || target.providerSlots.has(a.anchor)) continue;
      addLinkAnchorToElement(model, a.targetId, a.pose, a.anchor, a.posId);
    }
  }
}

/** The names of the element's linked-pose parameters that are linked to another element. */
export function linkedPoseNames(e: ParametricElement): string[] {
  const out: string[] = [];
  for (const [name, v] of e.parameters.values) if (v instanceof LinkedPoseParameter && v.linkEnd && v.linkEnd.eid !== e.id) out.push(name);
  return out;
}

/** The link id a declared handle carries, or none. */
export function handleLinkId(extra: unknown): string | null {
  const id = (extra as { linkId?: unknown } | null | undefined)?.linkId;
  return typeof id === 'string' && id ? id : null;
}
