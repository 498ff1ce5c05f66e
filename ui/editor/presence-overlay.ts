// What other participants of a shared session do, drawn over the plan: each
// one's cursor as a small marker with a halo, translucent boxes over what
// it has selected and, shifted by its drag, over what it drags, in the
// participant's colour, with its name following the cursor.

import type { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import type { Vec3 } from '../geometry/vec3';
import { RenderMesh, addColoredQuad, setVertexColor } from '../scene/render-mesh';
import { presenceColor } from './presence';

export interface Participant {
  cursor?: Vec3 | null;
  name: string;
  selected: readonly string[];
  dragged?: { ids: readonly string[]; offset: Vec3 } | null;
}

export const CURSOR_RADIUS_PIXELS = 4;
export const HALO_FACTOR = 1.8;

export interface PresenceShape {
  kind: 'cursor' | 'halo' | 'selected' | 'dragged';
  color: Color;
  /** Cursor and halo: centre and radius (plan units); boxes: their corners. */
  centre?: Vec3;
  radius?: number;
  box?: { x0: number; y0: number; x1: number; y1: number; z: number };
}

/** The shapes of all participants: cursors with halos, boxes over selected (not dragged) and dragged elements. */
export function presenceShapes(participants: ReadonlyMap<string, Participant>, boundsOf: (id: string) => Box3 | null, pixelSize: number): PresenceShape[] {
  const out: PresenceShape[] = [];
  for (const [id, p] of participants) {
    const base = presenceColor(id);
    const tint = (a: number): Color => new Color(base.r, base.g, base.b, a);
    if (p.cursor) {
      const r = CURSOR_RADIUS_PIXELS * pixelSize;
      out.push({ kind: 'halo', color: tint(0.3), centre: p.cursor, radius: r * HALO_FACTOR });
      out.push({ kind: 'cursor', color: tint(1), centre: p.cursor, radius: r });
    }
    const dragged = new Set(p.dragged?.ids ?? []);
    for (const e of p.selected) {
      if (dragged.has(e)) continue;
      const b = boundsOf(e);
      if (b && !b.isEmpty) out.push({ kind: 'selected', color: tint(0.22), box: { x0: b.lower.x, y0: b.lower.y, x1: b.higher.x, y1: b.higher.y, z: b.higher.z } });
    }
    const o = p.dragged?.offset;
    for (const e of dragged) {
      const b = boundsOf(e);
      if (b && !b.isEmpty && o) out.push({ kind: 'dragged', color: tint(0.35), box: { x0: b.lower.x + o.x, y0: b.lower.y + o.y, x1: b.higher.x + o.x, y1: b.higher.y + o.y, z: b.higher.z + o.z } });
    }
  }
  return out;
}

/** The shapes as one translucent mesh for the "presence" layer. */
export function presenceMesh(shapes: readonly PresenceShape[]): RenderMesh {
  const mesh = new RenderMesh(0);
  mesh.transparent = true;
  mesh.noShadow = true;
  const up = { x: 0, y: 0, z: 1 };
  for (const s of shapes) {
    if (s.box) {
      const { x0, y0, x1, y1, z } = s.box;
      addColoredQuad(mesh, { x: x0, y: y0, z }, { x: x1, y: y0, z }, { x: x1, y: y1, z }, { x: x0, y: y1, z }, s.color);
    } else if (s.centre && s.radius) {
      const c = mesh.addVertex(s.centre, up);
      setVertexColor(mesh, c, s.color);
      const n = 20;
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const v = mesh.addVertex({ x: s.centre.x + s.radius * Math.cos(a), y: s.centre.y + s.radius * Math.sin(a), z: s.centre.z }, up);
        setVertexColor(mesh, v, s.color);
      }
      for (let i = 0; i < n; i++) mesh.addTriangle(c, c + 1 + i, c + 1 + ((i + 1) % n));
    }
  }
  return mesh;
}

/** The name labels: one element per participant with a cursor on the canvas, removed for those who left. */
export class PresenceLabels {
  private readonly labels = new Map<string, HTMLElement>();
  constructor(private readonly host: HTMLElement) {}

  /** Places each label at its cursor's CSS point (null: off the canvas, hidden). */
  update(participants: ReadonlyMap<string, Participant>, cssPointOf: (p: Vec3) => { x: number; y: number } | null, width: number, height: number): void {
    for (const [id, el] of this.labels)
      if (!participants.has(id)) {
        el.remove();
        this.labels.delete(id);
      }
    for (const [id, p] of participants) {
      let el = this.labels.get(id);
      if (!el) {
        el = this.host.ownerDocument.createElement('div');
        el.className = 'presence-label';
        el.style.cssText = 'position:absolute;pointer-events:none;padding:1px 4px;border-radius:3px;color:white;font:12px sans-serif;white-space:nowrap';
        el.style.background = presenceColor(id).toCss();
        this.host.appendChild(el);
        this.labels.set(id, el);
      }
      el.textContent = p.name;
      const at = p.cursor ? cssPointOf(p.cursor) : null;
      const inside = !!at && at.x >= 0 && at.y >= 0 && at.x <= width && at.y <= height;
      el.style.display = inside ? 'block' : 'none';
      if (inside) el.style.transform = `translate(${Math.round(at!.x + 8)}px, ${Math.round(at!.y + 8)}px)`;
    }
  }

  clear(): void {
    for (const el of this.labels.values()) el.remove();
    this.labels.clear();
  }
}
