// What the last frame drew, so that the next one need only draw the part of
// the canvas where something changed while the rest of the last frame stays
// in the drawing buffer. A frame is described by its settings (a key: view,
// canvas size, uniforms, layer order) and by what it drew: each layer's
// object list with the batches it was drawn from, and each instance with its
// placement, its node's version and its layer. Whatever differs between two
// frames is damage: the world boxes of the old and the new drawing of it.

import { Box3 } from '../geometry/box';
import type { Matrix4 } from '../geometry/matrix';
import type { Scene } from './scene';
import type { Instance, SceneObject } from './scene-object';

interface DrawnLayer {
  /** The renderer's batches of the layer when it was drawn: a rebuild of the layer makes new ones. */
  entry: unknown;
  objects: SceneObject[];
  /** The objects' bounds; empty when none has any. */
  bounds: Box3;
  /** Whether every object has finite bounds (else a change of the layer cannot be placed). */
  bounded: boolean;
}

interface DrawnInstance {
  transform: Matrix4;
  version: number;
  slot: number;
  layer: string | null;
  hidden: boolean;
  bounds: Box3;
}

/** The damage of a frame: everything to draw, nothing changed, or the world boxes of what changed. */
export type Damage = 'all' | Box3[];

function finiteBox(b: Box3): boolean {
  return (
    !b.isEmpty &&
    Number.isFinite(b.lower.x) &&
    Number.isFinite(b.lower.y) &&
    Number.isFinite(b.lower.z) &&
    Number.isFinite(b.higher.x) &&
    Number.isFinite(b.higher.y) &&
    Number.isFinite(b.higher.z)
  );
}

function sameObjects(a: readonly SceneObject[], b: readonly SceneObject[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function drawnLayer(entry: unknown, objects: readonly SceneObject[]): DrawnLayer {
  const bounds = new Box3();
  let bounded = true;
  for (const o of objects) {
    const b = o.bounds();
    // an object without extent draws nothing; one with a broken box could draw anywhere
    if (b.isEmpty) continue;
    if (!finiteBox(b)) bounded = false;
    else bounds.addBox(b);
  }
  return { entry, objects: objects.slice(), bounds, bounded };
}

export class FrameDamage {
  private key: string | null = null;
  private layers = new Map<string, DrawnLayer>();
  private instances = new Map<Instance, DrawnInstance>();
  /** The scene the instances were recorded from and its count of instance changes then. */
  private scene: Scene | null = null;
  private record = -1;
  /** The recorded instances by slot, and each slot's version when recorded: a node drawn anew damages all its copies. */
  private bySlot = new Map<number, Set<Instance>>();
  private slotVersions: number[] = [];

  /** Forgets the last frame: the next one is drawn whole. */
  reset(): void {
    this.key = null;
    this.layers = new Map();
    this.instances = new Map();
    this.scene = null;
    this.record = -1;
    this.bySlot = new Map();
    this.slotVersions = [];
  }

  /**
   * Records the frame about to be drawn and answers its damage against the
   * last one: "all" when there is no last frame, the settings differ or a
   * change cannot be placed; else the world boxes of what changed (none:
   * the last frame shows this one already). `entryOf` answers the object
   * the renderer draws a layer's objects from, which a rebuild replaces.
   * Only the instances the scene reports changed since the last frame, and
   * the copies of nodes drawn anew, are looked at.
   */
  update(
    key: string,
    scene: Scene,
    layerIds: readonly string[],
    entryOf: (id: string) => unknown,
  ): Damage {
    const whole = this.key !== key;
    this.key = key;
    const boxes: Box3[] = [];
    let placeable = true;
    const damage = (b: Box3): void => {
      if (b.isEmpty) return;
      if (!finiteBox(b)) placeable = false;
      else boxes.push(b);
    };
    const layers = new Map<string, DrawnLayer>();
    for (const id of layerIds) {
      const objects = scene.layers.get(id)?.objects ?? [];
      const entry = entryOf(id);
      const old = this.layers.get(id);
      if (old && old.entry === entry && sameObjects(old.objects, objects)) {
        layers.set(id, old);
        continue;
      }
      const now = drawnLayer(entry, objects);
      layers.set(id, now);
      if (whole) continue;
      if (!now.bounded || (old && !old.bounded)) placeable = false;
      damage(now.bounds);
      if (old) damage(old.bounds);
    }
    if (!whole) for (const [id, old] of this.layers) if (!layers.has(id)) damage(old.bounds);
    this.layers = layers;

    const changed = this.scene === scene ? scene.instancesChangedSince(this.record) : null;
    this.scene = scene;
    this.record = scene.instanceRecord();
    const versions = scene.slotVersions;
    const look = (inst: Instance): void => {
      const old = this.instances.get(inst);
      if (!scene.holds(inst)) {
        if (!old) return;
        this.forget(inst, old);
        if (!whole) damage(old.bounds);
        return;
      }
      const version = versions[inst.slot] ?? -1;
      if (
        old &&
        old.transform === inst.transform &&
        old.version === version &&
        old.layer === inst.layerId &&
        old.hidden === inst.hidden &&
        old.slot === inst.slot
      )
        return;
      if (old) this.forget(inst, old);
      const now = {
        transform: inst.transform,
        version,
        slot: inst.slot,
        layer: inst.layerId,
        hidden: inst.hidden,
        bounds: inst.bounds(),
      };
      this.remember(inst, now);
      if (whole) return;
      damage(now.bounds);
      if (old) damage(old.bounds);
    };
    if (changed === null) {
      for (const inst of scene.instances()) look(inst);
      for (const [inst, old] of this.instances)
        if (!scene.holds(inst)) {
          this.forget(inst, old);
          if (!whole) damage(old.bounds);
        }
    } else for (const inst of changed) look(inst);
    // Copies of a node whose drawing changed, found by slot.
    for (const [slot, list] of this.bySlot) {
      const version = versions[slot] ?? -1;
      if (this.slotVersions[slot] === version) continue;
      for (const inst of [...list]) look(inst);
      this.slotVersions[slot] = version;
    }
    return whole || !placeable ? 'all' : boxes;
  }

  /**
   * Whether a frame with this key would find nothing changed since the last frame recorded:
   * the same settings, every layer drawn from the same batches and objects, no instance
   * changed, no node drawn anew. Records nothing; any doubt answers false.
   */
  unchanged(
    key: string,
    scene: Scene,
    layerIds: readonly string[],
    entryOf: (id: string) => unknown,
  ): boolean {
    if (this.key === null || this.key !== key || this.scene !== scene) return false;
    if (layerIds.length !== this.layers.size) return false;
    for (const id of layerIds) {
      const old = this.layers.get(id);
      if (
        !old ||
        old.entry !== entryOf(id) ||
        !sameObjects(old.objects, scene.layers.get(id)?.objects ?? [])
      )
        return false;
    }
    const changed = scene.instancesChangedSince(this.record);
    if (changed === null || changed.length > 0) return false;
    const versions = scene.slotVersions;
    for (const slot of this.bySlot.keys())
      if (this.slotVersions[slot] !== (versions[slot] ?? -1)) return false;
    return true;
  }

  private remember(inst: Instance, drawn: DrawnInstance): void {
    this.instances.set(inst, drawn);
    let list = this.bySlot.get(drawn.slot);
    if (!list) {
      this.bySlot.set(drawn.slot, (list = new Set()));
      this.slotVersions[drawn.slot] = drawn.version;
    }
    list.add(inst);
  }

  private forget(inst: Instance, drawn: DrawnInstance): void {
    this.instances.delete(inst);
    const list = this.bySlot.get(drawn.slot);
    list?.delete(inst);
    if (list && list.size === 0) this.bySlot.delete(drawn.slot);
  }

  /** The bounds of a layer's objects in the recorded frame (null: not recorded). */
  layerBounds(id: string): Box3 | null {
    return this.layers.get(id)?.bounds ?? null;
  }
}

/** A rectangle of the canvas in pixels, counted from the bottom left as the drawing buffer counts them. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The pixels a set of world boxes may cover, through a projection to canvas
 * pixels, grown by a margin for lines and edge pixels and clipped to the
 * canvas; null when nothing of them lies on it.
 */
export function damagedPixels(
  boxes: readonly Box3[],
  project: (p: { x: number; y: number; z: number }) => { x: number; y: number },
  width: number,
  height: number,
  margin: number,
): PixelRect | null {
  let x0 = Infinity,
    y0 = Infinity,
    x1 = -Infinity,
    y1 = -Infinity;
  for (const b of boxes)
    for (const c of b.corners()) {
      const p = project(c);
      x0 = Math.min(x0, p.x);
      y0 = Math.min(y0, p.y);
      x1 = Math.max(x1, p.x);
      y1 = Math.max(y1, p.y);
    }
  if (!(x1 >= x0 && y1 >= y0)) return null;
  const left = Math.max(0, Math.floor(x0 - margin));
  const bottom = Math.max(0, Math.floor(y0 - margin));
  const right = Math.min(width, Math.ceil(x1 + margin));
  const top = Math.min(height, Math.ceil(y1 + margin));
  if (right <= left || top <= bottom) return null;
  return { x: left, y: bottom, width: right - left, height: top - bottom };
}
