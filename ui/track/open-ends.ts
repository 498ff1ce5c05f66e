// The open ends of a plan's top-level track pieces, filed by where they
// are, so that a new piece finds the ends it may join without going through
// every piece of the plan. The index follows the model's records of change:
// a change of a piece files its ends again, a change that cannot name its
// elements (a state put back, a new order) files them all again when next
// asked. Changes of a change group still open are taken in before each
// question, so that the pieces a tool moved in the same group are where
// they are now.

import { operationElementIds, type Model, type ModelOperation } from '../document/model';
import type { Pose } from '../geometry/pose';
import { RefExt } from './placed';
import { CONNECTOR_DISTANCE_TOLERANCE } from './rail';

export interface OpenEnd {
  element: RefExt;
  connector: string;
  pose: Pose;
}

/** Answers the open ends that may match a pose: within reach of its position, each once, in no order. */
export interface OpenEndLookup {
  near(pose: Pose): OpenEnd[];
}

/** Cells of a few times the reach, so that a question looks at four cells at most. */
const CELL = 4 * CONNECTOR_DISTANCE_TOLERANCE;

export class OpenEndIndex implements OpenEndLookup {
  private readonly cells = new Map<string, OpenEnd[]>();
  private readonly filed = new Map<string, { element: RefExt; ends: OpenEnd[]; partners: string[] }>();
  /** Ids to file again before the next question; null: all of them. */
  private pending: Set<string> | null = null;
  private readonly listener = (_undo: boolean, op: ModelOperation): void => this.note(op);

  constructor(readonly model: Model) {
    model.changeListeners.push(this.listener);
  }

  /** Stops following the model. */
  detach(): void {
    const k = this.model.changeListeners.indexOf(this.listener);
    if (k >= 0) this.model.changeListeners.splice(k, 1);
  }

  near(pose: Pose): OpenEnd[] {
    this.catchUp();
    const p = pose.position;
    const r = CONNECTOR_DISTANCE_TOLERANCE;
    const out: OpenEnd[] = [];
    for (let i = Math.floor((p.x - r) / CELL); i <= Math.floor((p.x + r) / CELL); i++)
      for (let j = Math.floor((p.y - r) / CELL); j <= Math.floor((p.y + r) / CELL); j++)
        for (const end of this.cells.get(i + ',' + j) ?? []) {
          const q = end.pose.position;
          if (Math.abs(q.x - p.x) < r && Math.abs(q.y - p.y) < r) out.push(end);
        }
    return out;
  }

  private note(op: ModelOperation): void {
    if (this.pending === null) return;
    const ids = operationElementIds(op);
    if (ids === null) this.pending = null;
    else for (const id of ids) this.pending.add(id);
  }

  private catchUp(): void {
    if (this.pending === null) {
      this.cells.clear();
      this.filed.clear();
      this.pending = new Set();
      for (const e of this.model.elements) if (e instanceof RefExt) this.file(e);
    } else {
      for (const id of this.pending) this.refile(id);
      this.pending.clear();
    }
    const open = this.model.group;
    if (open && open.entries.length) {
      const ids = operationElementIds(open);
      if (ids === null) {
        this.pending = null;
        this.catchUp();
        return;
      }
      // filed now, and again when the group is recorded
      for (const id of ids) this.refile(id);
    }
  }

  /**
   * Files an element's ends again. A piece that joins or leaves another
   * changes its old partner too (which lets go of it) without the change
   * naming that partner, so the partners before and after are filed again.
   */
  private refile(id: string, partners = true): void {
    const old = this.filed.get(id);
    if (partners) {
      const now = this.model.findElement(id);
      const near = new Set([...(old?.partners ?? []), ...(now instanceof RefExt ? [...now.connections.values()].filter((p) => !!p) : [])]);
      near.delete(id);
      for (const p of near) this.refile(p, false);
    }
    if (old) {
      for (const end of old.ends) {
        const key = cellOf(end.pose);
        const list = this.cells.get(key);
        if (!list) continue;
        const k = list.indexOf(end);
        if (k >= 0) list.splice(k, 1);
        if (list.length === 0) this.cells.delete(key);
      }
      this.filed.delete(id);
    }
    const e = this.model.findElement(id);
    if (e instanceof RefExt && e.parent === null) this.file(e);
  }

  private file(e: RefExt): void {
    const ends: OpenEnd[] = [];
    for (const c of e.connectorIds()) {
      if (e.connections.get(c)) continue;
      const pose = e.connectorPose(c);
      if (!pose) continue;
      const end = { element: e, connector: c, pose };
      ends.push(end);
      const key = cellOf(pose);
      const list = this.cells.get(key);
      if (list) list.push(end);
      else this.cells.set(key, [end]);
    }
    this.filed.set(e.id, { element: e, ends, partners: [...e.connections.values()].filter((p) => !!p) });
  }
}

function cellOf(pose: Pose): string {
  return Math.floor(pose.position.x / CELL) + ',' + Math.floor(pose.position.y / CELL);
}
