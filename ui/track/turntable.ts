// Turntables: a piece whose single route is a bridge turning between ports;
// the plan-wide smallest curve radius.

import { Matrix4, matrix4RotationZ, matrix4TransformPoint } from '../geometry/matrix';
import { Vec3, makeVec3, vec3Distance, type Vec3Like } from '../geometry/vec3';
import { planSettingContributions } from '../document/plan-elements';
import type { Rail } from './rail';

/** Bridge speed: 18 degrees per second. */
export const TURNTABLE_SPEED = (18 * Math.PI) / 180 / 1000;
export const PORT_DISTANCE = 3;

export function wrapAngle(a: number): number {
  let x = a % (2 * Math.PI);
  if (x > Math.PI) x -= 2 * Math.PI;
  if (x < -Math.PI) x += 2 * Math.PI;
  return x;
}

export interface TurntablePort {
  id: string;
  position: Vec3;
  angle: number;
}

export class Turntable {
  /** The bridge's current rotation, null before the first step. */
  angle: number | null = null;
  constructor(
    readonly centre: Vec3,
    readonly ports: TurntablePort[],
    readonly basePort: number,
    readonly bridgeEnds: [string, string],
  ) {}

  get positionCount(): number {
    return this.ports.length;
  }
  /** The bridge rotation of position k. */
  positionAngle(k: number): number {
    const n = this.ports.length;
    const i = (((this.basePort + k) % n) + n) % n;
    return wrapAngle(this.ports[i].angle - this.ports[this.basePort].angle);
  }
  /** Moves the bridge towards position k; true when it moved. */
  step(elapsedMs: number, k: number): boolean {
    const target = this.positionAngle(k);
    if (this.angle === null || !(elapsedMs > 0)) {
      const changed = this.angle !== target;
      this.angle = target;
      return changed;
    }
    const diff = wrapAngle(target - this.angle);
    if (diff === 0) return false;
    const max = elapsedMs * TURNTABLE_SPEED;
    const next = Math.abs(diff) <= max ? target : wrapAngle(this.angle + Math.sign(diff) * max);
    if (next === this.angle) return false;
    this.angle = next;
    return true;
  }
  /** The bridge rotation about the vertical axis through the centre. */
  bridgeTransform(): Matrix4 {
    return matrix4RotationZ(this.angle ?? 0, this.centre);
  }
  portAt(point: Vec3Like): TurntablePort | null {
    for (const p of this.ports) if (vec3Distance(p.position, point) < PORT_DISTANCE) return p;
    return null;
  }
  /** The port a bridge end faces now. */
  portFacing(bridgeEnd: string): TurntablePort | null {
    const end = this.ports.find((p) => p.id === bridgeEnd);
    if (!end) return null;
    return this.portAt(matrix4TransformPoint(this.bridgeTransform(), end.position));
  }
  /** The bridge end that faces a port now. */
  bridgeEndAt(portId: string): string | null {
    for (const end of this.bridgeEnds) if (this.portFacing(end)?.id === portId) return end;
    return null;
  }
  /** The first later position at which a bridge end meets a port passing the test, else the next one. */
  nextPosition(k: number, accepts: (portId: string) => boolean): number {
    const n = this.ports.length;
    if (n === 0) return 0;
    for (let step = 1; step < n; step++) {
      const pos = (k + step) % n;
      const rot = matrix4RotationZ(this.positionAngle(pos), this.centre);
      for (const end of this.bridgeEnds) {
        const p = this.ports.find((q) => q.id === end);
        if (!p) continue;
        const port = this.portAt(matrix4TransformPoint(rot, p.position));
        if (port && accepts(port.id)) return pos;
      }
    }
    return (k + 1) % n;
  }
  clone(): Turntable {
    const t = new Turntable(
      this.centre.clone(),
      this.ports.map((p) => ({ ...p, position: p.position.clone() })),
      this.basePort,
      [...this.bridgeEnds],
    );
    t.angle = this.angle;
    return t;
  }
}

/** The turntable of a special/turntable piece with exactly one route, else null. */
export function createTurntable(rail: Rail | null): Turntable | null {
  if (
    !rail ||
    rail.kind !== 'special' ||
    rail.specialSubtype !== 'turntable' ||
    rail.routeElements.size !== 1
  )
    return null;
  const route = [...rail.routeElements.values()][0];
  const a = rail.connectors.get(route.a);
  const b = rail.connectors.get(route.b);
  if (!a || !b) return null;
  const pa = a.pose.position;
  const pb = b.pose.position;
  const centre = makeVec3((pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2);
  const ports: TurntablePort[] = [...rail.connectors.values()].map((c) => ({
    id: c.id,
    position: c.pose.position.clone(),
    angle: Math.atan2(c.pose.position.y - centre.y, c.pose.position.x - centre.x),
  }));
  ports.sort((p, q) => p.angle - q.angle);
  const base = ports.findIndex((p) => p.id === route.a);
  return new Turntable(centre, ports, base, [route.a, route.b]);
}

/** The current position of a placed turntable from its setting text ("s" and the number). */
export function turntablePosition(setting: string | null, n: number): number {
  const m = setting ? /^s(\d+)$/.exec(setting) : null;
  return m && n > 0 ? Number(m[1]) % n : 0;
}

// ---------------------------------------------------------------- smallest radius

/** The default smallest curve radius for a plan scale: 66294 / scale, else 762. */
export function defaultMinTrackRadius(scale: number): number {
  return scale > 0 ? 66294 / scale : 762;
}

/** The plan property of the smallest curve radius. */
export const MIN_TRACK_RADIUS_SETTING = 'minTrackRadius';

planSettingContributions.push({
  name: MIN_TRACK_RADIUS_SETTING,
  type: 'f',
  defaultValue: (view) => {
    const s = view.getter('scale', 'f');
    return defaultMinTrackRadius(typeof s === 'number' ? s : 0);
  },
});

/** The plan's smallest curve radius: its stored property, else the default for its scale; 0 means off (null). */
export function planMinTrackRadius(properties: {
  has(name: string): boolean;
  getFloat(name: string, d?: number): number;
}): number | null {
  const scale = properties.has('scale') ? properties.getFloat('scale', 0) : 0;
  const r = properties.has('minTrackRadius')
    ? properties.getFloat('minTrackRadius', 0)
    : defaultMinTrackRadius(scale);
  return r > 0 ? r : null;
}
