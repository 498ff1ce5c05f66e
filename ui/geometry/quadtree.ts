// Point quadtree: nodes split into four quadrants once they hold more than
// `capacity` items, down to `maxLevel`; deeper leaves grow without limit.

import { Box2 } from './box';
import { Vec2, type Vec2Like } from './vec2';

export class QuadTree<T> {
  readonly box: Box2;
  readonly level: number;
  readonly pointOf: (item: T) => Vec2Like;
  readonly capacity: number;
  readonly maxLevel: number;
  readonly centre: Vec2;
  content: T[] = [];
  children: QuadTree<T>[] | null = null;
  /**
   * Items whose point lies outside the box. They are kept here rather than
   * dropped, so that queries and removal still find them.
   */
  overflow: T[] = [];

  constructor(box: Box2, level: number, pointOf: (item: T) => Vec2Like, capacity = 4, maxLevel = 5) {
    this.box = box.clone();
    this.level = level;
    this.pointOf = pointOf;
    this.capacity = capacity;
    this.maxLevel = maxLevel;
    this.centre = new Vec2((box.lower.x + box.higher.x) / 2, (box.lower.y + box.higher.y) / 2);
  }

  /** Index of the quadrant of q: +1 right of the centre, +2 above it (centre lines go up and right). */
  quadrantOf(q: Vec2Like): number {
    return (q.x >= this.centre.x ? 1 : 0) + (q.y >= this.centre.y ? 2 : 0);
  }

  put(item: T): void {
    const q = this.pointOf(item);
    if (!this.box.contains(q)) {
      this.overflow.push(item);
      return;
    }
    this.putInside(item, q);
  }

  private putInside(item: T, q: Vec2Like): void {
    if (!this.children) {
      if (this.content.length < this.capacity || this.level > this.maxLevel) {
        this.content.push(item);
        return;
      }
      this.split();
    }
    this.children![this.quadrantOf(q)].putInside(item, q);
  }

  private split(): void {
    const { lower, higher } = this.box;
    const c = this.centre;
    this.children = [0, 1, 2, 3].map((k) => {
      const lo = new Vec2(k & 1 ? c.x : lower.x, k & 2 ? c.y : lower.y);
      const hi = new Vec2(k & 1 ? higher.x : c.x, k & 2 ? higher.y : c.y);
      return new QuadTree<T>(new Box2(lo, hi), this.level + 1, this.pointOf, this.capacity, this.maxLevel);
    });
    const items = this.content;
    this.content = [];
    for (const it of items) {
      const q = this.pointOf(it);
      this.children[this.quadrantOf(q)].putInside(it, q);
    }
  }

  /** Removes the item (compared by identity); returns whether it was found. */
  remove(item: T): boolean {
    const o = this.overflow.indexOf(item);
    if (o >= 0) {
      this.overflow.splice(o, 1);
      return true;
    }
    return this.removeInside(item, this.pointOf(item));
  }

  private removeInside(item: T, q: Vec2Like): boolean {
    const i = this.content.indexOf(item);
    if (i >= 0) {
      this.content.splice(i, 1);
      return true;
    }
    if (!this.children) return false;
    return this.children[this.quadrantOf(q)].removeInside(item, q);
  }

  /** Items whose point lies within r of p (inclusive). */
  query(p: Vec2Like, r: number, out: T[] = []): T[] {
    const r2 = r * r;
    for (const it of this.overflow) {
      const q = this.pointOf(it);
      if ((q.x - p.x) ** 2 + (q.y - p.y) ** 2 <= r2) out.push(it);
    }
    this.queryInside(p, r2, out);
    return out;
  }

  private queryInside(p: Vec2Like, r2: number, out: T[]): void {
    const { lower, higher } = this.box;
    const dx = p.x < lower.x ? lower.x - p.x : p.x > higher.x ? p.x - higher.x : 0;
    const dy = p.y < lower.y ? lower.y - p.y : p.y > higher.y ? p.y - higher.y : 0;
    if (dx * dx + dy * dy > r2) return;
    for (const it of this.content) {
      const q = this.pointOf(it);
      if ((q.x - p.x) ** 2 + (q.y - p.y) ** 2 <= r2) out.push(it);
    }
    if (this.children) for (const c of this.children) c.queryInside(p, r2, out);
  }
}
