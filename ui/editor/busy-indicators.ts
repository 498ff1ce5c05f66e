// Busy indicators of background solid computations: a pair of meshing
// cogwheels over each element whose solid is being computed (turning) or
// waits in the workers' queue (standing still, in grey).

import type { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { clamp } from '../geometry/scalar';
import { Vec3 } from '../geometry/vec3';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';

export const GEAR_MODULE = 6;
export const GEAR_TEETH: readonly [number, number] = [12, 9];
export const GEAR_THICKNESS = 10;
/** Radians per millisecond of the first gear while computing. */
export const GEAR_SPEED = 0.00135;
/** The size the gear pair is drawn at by scale 1. */
const GEAR_PAIR_SIZE = 138;

/**
 * Where a pair stands over an element: the centre of its bounds, above its
 * top (or its parent's when higher), and its scale. The pair's size limits
 * and least height are lengths of the prototype, so a model of a small plan
 * scale gets small cogwheels (at 1:87 a 300 mm pair would hide the plan).
 */
export function cogPlacement(bounds: Box3, parentTop: number | null = null, planScale = 1): { position: Vec3; size: number; scale: number } {
  const k = planScale > 0 && Number.isFinite(planScale) ? planScale : 1;
  const w = bounds.higher.x - bounds.lower.x;
  const d = bounds.higher.y - bounds.lower.y;
  const h = bounds.higher.z - bounds.lower.z;
  const size = clamp(0.25 * Math.max(w, d), 300 / k, 4000 / k);
  const top = Math.max(bounds.higher.z, parentTop ?? -Infinity);
  const z = top + Math.max(40 / k, 0.2 * h, 0.25 * size);
  return { position: new Vec3((bounds.lower.x + bounds.higher.x) / 2, (bounds.lower.y + bounds.higher.y) / 2, z), size, scale: size / GEAR_PAIR_SIZE };
}

/** The outline of an involute gear (module, teeth, pressure angle), counter-clockwise, about its centre. */
export function gearOutline(module: number, teeth: number, pressureDeg = 20, flankPoints = 4): { x: number; y: number }[] {
  const rp = (module * teeth) / 2;
  const rb = rp * Math.cos((pressureDeg * Math.PI) / 180);
  const ra = rp + module;
  const rf = Math.max(rp - 1.25 * module, 0.5 * rb);
  const inv = (a: number): number => Math.tan(a) - a;
  // half the tooth's angular thickness at the base circle
  const halfBase = Math.PI / (2 * teeth) + inv(Math.acos(rb / rp));
  const tMax = Math.sqrt((ra / rb) ** 2 - 1);
  const out: { x: number; y: number }[] = [];
  const at = (r: number, a: number) => out.push({ x: r * Math.cos(a), y: r * Math.sin(a) });
  for (let k = 0; k < teeth; k++) {
    const c = (2 * Math.PI * k) / teeth;
    at(rf, c - halfBase - 0.1 / teeth);
    // rising flank, then the falling one mirrored
    for (let i = 0; i <= flankPoints; i++) {
      const t = (tMax * i) / flankPoints;
      at(rb * Math.sqrt(1 + t * t), c - halfBase + inv(Math.atan(t)));
    }
    for (let i = flankPoints; i >= 0; i--) {
      const t = (tMax * i) / flankPoints;
      at(rb * Math.sqrt(1 + t * t), c + halfBase - inv(Math.atan(t)));
    }
    at(rf, c + halfBase + 0.1 / teeth);
  }
  return out;
}

/** A gear extruded by its thickness about a centre, turned by an angle, scaled; the outline is star-shaped, so fans close it. */
export function gearMesh(centre: Vec3, teeth: number, angle: number, scale: number, color: Color, out = new RenderMesh(0)): RenderMesh {
  const outline = gearOutline(GEAR_MODULE, teeth);
  const c = Math.cos(angle),
    s = Math.sin(angle);
  const half = (GEAR_THICKNESS / 2) * scale;
  const ring = (z: number, n: Vec3): number[] =>
    outline.map((p) => {
      const v = out.addVertex(new Vec3(centre.x + scale * (p.x * c - p.y * s), centre.y + scale * (p.x * s + p.y * c), centre.z + z), n);
      setVertexColor(out, v, color);
      return v;
    });
  const up = new Vec3(0, 0, 1);
  const down = new Vec3(0, 0, -1);
  for (const [z, n] of [
    [half, up],
    [-half, down],
  ] as const) {
    const mid = out.addVertex(new Vec3(centre.x, centre.y, centre.z + z), n);
    setVertexColor(out, mid, color);
    const r = ring(z, n);
    for (let i = 0; i < r.length; i++) {
      const a = r[i],
        b = r[(i + 1) % r.length];
      if (z > 0) out.addTriangle(mid, a, b);
      else out.addTriangle(mid, b, a);
    }
  }
  // The side faces point away from the centre.
  const side = (z: number): number[] =>
    outline.map((p) => {
      const r = Math.hypot(p.x, p.y) || 1;
      const n = new Vec3((p.x * c - p.y * s) / r, (p.x * s + p.y * c) / r, 0);
      const v = out.addVertex(new Vec3(centre.x + scale * (p.x * c - p.y * s), centre.y + scale * (p.x * s + p.y * c), centre.z + z), n);
      setVertexColor(out, v, color);
      return v;
    });
  const top = side(half);
  const bottom = side(-half);
  for (let i = 0; i < top.length; i++) {
    const j = (i + 1) % top.length;
    out.addTriangle(bottom[i], bottom[j], top[j]);
    out.addTriangle(bottom[i], top[j], top[i]);
  }
  return out;
}

export type BusyState = 'computing' | 'waiting';

/** Where the busy elements come from: the mesh workers' jobs and queues. */
export interface BusySource {
  busyElements(): ReadonlyMap<string, BusyState>;
  /** Calls the listener whenever the busy elements may have changed; answers how to stop. */
  watch(listener: () => void): () => void;
}

/** What a busy element's pair needs of it: its bounds and the top of its parent. */
export interface BusyTarget {
  state: BusyState;
  bounds: Box3;
  parentTop?: number | null;
}

export interface BusyIndicator {
  id: string;
  position: Vec3;
  scale: number;
  running: boolean;
  angle: number;
  finished: boolean;
}

/** The busy elements that can be shown: those found with bounds (an element gone meanwhile has none). */
export function busyTargets(
  states: ReadonlyMap<string, BusyState>,
  measure: (id: string) => { bounds: Box3; parentTop: number | null } | null,
): Map<string, BusyTarget> {
  const out = new Map<string, BusyTarget>();
  for (const [id, state] of states) {
    const m = measure(id);
    if (m && !m.bounds.isEmpty) out.set(id, { state, bounds: m.bounds, parentTop: m.parentTop });
  }
  return out;
}

/** The indicators shown, by element id. */
export class BusyIndicators {
  readonly shown = new Map<string, BusyIndicator>();

  /**
   * The elements busy now (with their bounds and parent top): new ones get a
   * pair, gone ones are finished and removed. Answers whether what is shown
   * changed (a pair came or went, moved, or started or stopped turning).
   */
  update(busy: ReadonlyMap<string, BusyTarget>, planScale = 1): boolean {
    let changed = false;
    for (const [id, ind] of this.shown) if (!busy.has(id)) ind.finished = true;
    for (const [id, b] of busy) {
      const p = cogPlacement(b.bounds, b.parentTop ?? null, planScale);
      const running = b.state === 'computing';
      const ind = this.shown.get(id);
      if (ind && !ind.finished) {
        if (ind.position.distanceSquared(p.position) !== 0 || ind.scale !== p.scale || ind.running !== running) changed = true;
        ind.position = p.position;
        ind.scale = p.scale;
        ind.running = running;
      } else {
        this.shown.set(id, { id, position: p.position, scale: p.scale, running, angle: 0, finished: false });
        changed = true;
      }
    }
    for (const [id, ind] of this.shown)
      if (ind.finished) {
        this.shown.delete(id);
        changed = true;
      }
    return changed;
  }

  /** Turns the computing pairs; answers whether any turns. */
  step(elapsedMs: number): boolean {
    let any = false;
    for (const ind of this.shown.values())
      if (ind.running) {
        ind.angle += GEAR_SPEED * Math.max(0, elapsedMs);
        any = true;
      }
    return any;
  }

  /** The two gears of a pair side by side at half their centre distance from its position; the second turns against the first. */
  static gearAngles(angle: number): [number, number] {
    return [angle, (-GEAR_TEETH[0] / GEAR_TEETH[1]) * angle + Math.PI / GEAR_TEETH[1]];
  }

  meshes(standard = new Color(0.75, 0.6, 0.2, 1), grey = new Color(0.6, 0.6, 0.6, 1)): RenderMesh[] {
    const out: RenderMesh[] = [];
    const halfDistance = (GEAR_MODULE * (GEAR_TEETH[0] + GEAR_TEETH[1])) / 4;
    for (const ind of this.shown.values()) {
      const [a, b] = BusyIndicators.gearAngles(ind.angle);
      const color = ind.running ? standard : grey;
      const m = new RenderMesh(0);
      const d = halfDistance * ind.scale;
      gearMesh(new Vec3(ind.position.x - d, ind.position.y, ind.position.z), GEAR_TEETH[0], a, ind.scale, color, m);
      gearMesh(new Vec3(ind.position.x + d, ind.position.y, ind.position.z), GEAR_TEETH[1], b, ind.scale, color, m);
      out.push(m);
    }
    return out;
  }
}
