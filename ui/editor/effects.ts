// Short-lived effects of the plan view: each steps with the elapsed time of
// a frame and says when it is finished; while any is running the view asks
// for frames. The blinking marker points at a place (the application shows
// it at link ends): a green and blue ring that blinks for two seconds.

import { Color } from '../geometry/color';
import type { Pose } from '../geometry/pose';
import { vec3Cross } from '../geometry/vec3';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import { addToLayer, layerObjects, type Scene } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';

export interface TransientEffect {
  /** Advances by the elapsed milliseconds; true once finished. */
  step(elapsedMs: number): boolean;
  /** Takes the effect's objects out of the scene (finished or dropped). */
  dispose?(): void;
}

/** The running effects of a view. */
export class TransientEffects {
  private readonly running = new Set<TransientEffect>();
  constructor(private readonly changed: () => void = () => {}) {}
  add(effect: TransientEffect): void {
    this.running.add(effect);
    this.changed();
  }
  get active(): boolean {
    return this.running.size > 0;
  }
  /** Steps every effect; finished ones are disposed of and dropped. Answers whether any is left. */
  step(elapsedMs: number): boolean {
    for (const e of [...this.running]) {
      let done = true;
      try {
        done = e.step(elapsedMs);
      } catch (err) {
        console.error('transient effect failed', err);
      }
      if (done) {
        this.running.delete(e);
        e.dispose?.();
      }
    }
    if (this.running.size === 0) this.changed();
    return this.running.size > 0;
  }
  clear(): void {
    for (const e of this.running) e.dispose?.();
    this.running.clear();
  }
}

const GREEN = new Color(0, 1, 0, 1);
const BLUE = new Color(0, 0, 1, 1);

/** A flat ring about a pose's position in the plane across its up vector: outer rim green, inner rim blue. */
export function ringMesh(pose: Pose, outer = 40, inner = 30, segments = 64): RenderMesh {
  const mesh = new RenderMesh(0);
  mesh.noShadow = true;
  const up = pose.up;
  const a = pose.dir;
  const b = vec3Cross(up, a);
  const p = pose.position;
  for (let i = 0; i < segments; i++) {
    const t = (2 * Math.PI * i) / segments;
    const c = Math.cos(t),
      s = Math.sin(t);
    for (const [r, color] of [
      [outer, GREEN],
      [inner, BLUE],
    ] as const) {
      const v = mesh.addVertex({ x: p.x + r * (c * a.x + s * b.x), y: p.y + r * (c * a.y + s * b.y), z: p.z + r * (c * a.z + s * b.z) }, up);
      setVertexColor(mesh, v, color);
    }
  }
  for (let i = 0; i < segments; i++) {
    const o0 = 2 * i,
      i0 = o0 + 1,
      o1 = (2 * (i + 1)) % (2 * segments),
      i1 = o1 + 1;
    mesh.addTriangle(o0, o1, i1);
    mesh.addTriangle(o0, i1, i0);
  }
  return mesh;
}

export const BLINK_PHASE_MS = 250;
export const BLINK_DURATION_MS = 2000;

/** A ring at a pose on the "animations" layer, 250 ms on and 250 ms off, gone at the first off phase after 2 s. */
export class BlinkingMarker implements TransientEffect {
  private readonly group: RenderGroup;
  private elapsed = 0;
  private shown = false;

  constructor(
    private readonly scene: Scene,
    pose: Pose,
    private readonly layerChanged: (id: string) => void = () => {},
  ) {
    this.group = new RenderGroup([ringMesh(pose)]);
    this.show(true);
  }

  private show(on: boolean): void {
    if (on === this.shown) return;
    this.shown = on;
    const objects = layerObjects(this.scene, 'animations');
    if (on) addToLayer(this.scene, 'animations', this.group);
    else {
      const k = objects.indexOf(this.group);
      if (k >= 0) objects.splice(k, 1);
      this.scene.invalidate();
    }
    this.layerChanged('animations');
  }

  step(elapsedMs: number): boolean {
    this.elapsed += Math.max(0, elapsedMs);
    const on = Math.floor(this.elapsed / BLINK_PHASE_MS) % 2 === 0;
    if (!on && this.elapsed >= BLINK_DURATION_MS) {
      this.show(false);
      return true;
    }
    this.show(on);
    return false;
  }

  dispose(): void {
    this.show(false);
  }
}
