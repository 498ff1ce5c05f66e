// The ride views: the body the camera rides on (the chosen one, else the
// first drivable element or a body the application offers) and the look
// offsets of the ride camera, turned by joystick rates that ease towards
// their targets.

import type { Element } from '../document/element';
import { PlacedElement } from '../document/element';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';

/** The drivable elements of a plan, in plan order (children included). */
export function drivableElements(elements: readonly Element[]): PlacedElement[] {
  return elements.filter((e): e is PlacedElement => e instanceof PlacedElement && e.isDrivable());
}

/** The ride target: the element with the id when it is drivable, else the first drivable element, else the first offered body. */
export function chooseRideTarget<T = never>(id: string, drivable: readonly PlacedElement[], offered: readonly T[] = []): PlacedElement | T | null {
  if (id) {
    const chosen = drivable.find((e) => e.id === id);
    if (chosen) return chosen;
  }
  return drivable[0] ?? offered[0] ?? null;
}

/** Radians per millisecond at a full joystick deflection. */
export const LOOK_RATE = 0.001;
/** How fast the applied rate may change: per millisecond of frame time. */
export const LOOK_EASE = 0.001 / 180;
export const PITCH_LIMIT = 1.15;

const clamp1 = (v: number): number => (Number.isFinite(v) ? Math.max(-1, Math.min(1, v)) : 0);

/** The look offsets of the ride camera (yaw about +Z, pitch about the camera's right axis). */
export class LookOffsets {
  yaw = 0;
  pitch = 0;
  /** Applied rates, radians per millisecond. */
  rateX = 0;
  rateY = 0;
  private targetX = 0;
  private targetY = 0;

  setLookRates(x: number, y: number): void {
    this.targetX = clamp1(x);
    this.targetY = clamp1(y);
  }

  /** Whether the camera still turns or eases (frames are wanted). */
  get moving(): boolean {
    return this.rateX !== 0 || this.rateY !== 0 || this.targetX !== 0 || this.targetY !== 0;
  }

  reset(): void {
    this.yaw = this.pitch = this.rateX = this.rateY = this.targetX = this.targetY = 0;
  }

  step(elapsedMs: number): void {
    const dt = Math.max(0, elapsedMs);
    const ease = (rate: number, target: number): number => {
      const want = target * LOOK_RATE;
      const max = LOOK_EASE * dt;
      return rate + Math.max(-max, Math.min(max, want - rate));
    };
    this.rateX = ease(this.rateX, this.targetX);
    this.rateY = ease(this.rateY, this.targetY);
    let yaw = this.yaw + this.rateX * dt;
    // within [-pi, pi]
    yaw = ((((yaw + Math.PI) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) - Math.PI;
    this.yaw = yaw;
    this.pitch = Math.max(-PITCH_LIMIT, Math.min(PITCH_LIMIT, this.pitch + this.rateY * dt));
  }
}

function rotate(v: Vec3, axis: Vec3, angle: number): Vec3 {
  // Rodrigues' rotation of v about a unit axis
  const c = Math.cos(angle),
    s = Math.sin(angle);
  const d = v.x * axis.x + v.y * axis.y + v.z * axis.z;
  const cx = axis.y * v.z - axis.z * v.y,
    cy = axis.z * v.x - axis.x * v.z,
    cz = axis.x * v.y - axis.y * v.x;
  return new Vec3(v.x * c + cx * s + axis.x * d * (1 - c), v.y * c + cy * s + axis.y * d * (1 - c), v.z * c + cz * s + axis.z * d * (1 - c));
}

/** The body's camera pose turned by the look yaw about +Z and then by the look pitch about the camera's right axis. */
export function rideCameraPose(body: Pose, yaw: number, pitch: number): Pose {
  const z = new Vec3(0, 0, 1);
  let dir = rotate(body.dir, z, yaw);
  let up = rotate(body.up, z, yaw);
  const right = new Pose(body.position, dir, up).right();
  dir = rotate(dir, right, pitch);
  up = rotate(up, right, pitch);
  return new Pose(body.position.clone(), dir, up);
}
