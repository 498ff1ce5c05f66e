// Meshes shared by all elements of a type (built once per key while the
// program runs) and instanced moving parts.

import { Box3, transformBox3 } from '../geometry/box';
import { Color } from '../geometry/color';
import type { Matrix4 } from '../geometry/matrix';
import { Material } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';

/** The material entry every part mesh is built with; a request with a material replaces it. */
export const PLACEHOLDER_MATERIAL = new Material(new Color(1, 0, 1, 1), null, 0.123, 0.456);

/** Mesh repair of the mesh-operation subsystem (closing small holes); absent until that subsystem installs it. */
export const partMeshRepair: { closeSmallHoles: ((mesh: TriMesh) => TriMesh) | null } = { closeSmallHoles: null };

const repaired = new Map<string, TriMesh>();
const unrepaired = new Map<string, TriMesh>();

function withMaterial(mesh: TriMesh, material: Material | null | undefined): TriMesh {
  if (!material) return mesh;
  const copy = new TriMesh(mesh.isSingleMaterial());
  copy.triangles = mesh.triangles.map((t) => ({ ...t }));
  if (mesh.positions) copy.positions = mesh.positions.map((p) => p.clone());
  if (mesh.vertices) copy.vertices = mesh.vertices.map((v) => ({ ...v, position: v.position.clone() }));
  copy.materials = mesh.materials.clone();
  const list = copy.materials.materials;
  for (let i = 0; i < list.length; i++) if (list[i].equals(PLACEHOLDER_MATERIAL)) list[i] = material.clone();
  copy.invalidateBounds();
  return copy;
}

/** The mesh of a key, built once and repaired; with a material a copy whose placeholder entry is replaced. */
export function cachedPartMesh(key: string, builder: (placeholder: Material) => TriMesh, material?: Material | null): TriMesh {
  let mesh = repaired.get(key);
  if (!mesh) {
    mesh = builder(PLACEHOLDER_MATERIAL);
    if (partMeshRepair.closeSmallHoles) mesh = partMeshRepair.closeSmallHoles(mesh);
    repaired.set(key, mesh);
  }
  return withMaterial(mesh, material);
}

export function cachedPartMeshUnrepaired(key: string, builder: (placeholder: Material) => TriMesh, material?: Material | null): TriMesh {
  let mesh = unrepaired.get(key);
  if (!mesh) {
    mesh = builder(PLACEHOLDER_MATERIAL);
    unrepaired.set(key, mesh);
  }
  return withMaterial(mesh, material);
}

export interface PartPlacement {
  key: string;
  transform: Matrix4;
}

/** The bounding box of each part key, forgotten when a call no longer uses it. */
export class PartBoundsCache {
  private boxes = new Map<string, Box3>();
  bounds(parts: readonly PartPlacement[], boxOf: (key: string) => Box3): Box3 {
    const used = new Set<string>();
    const out = new Box3();
    for (const p of parts) {
      used.add(p.key);
      let b = this.boxes.get(p.key);
      if (!b) {
        b = boxOf(p.key);
        this.boxes.set(p.key, b);
      }
      if (!b.isEmpty) out.addBox(transformBox3(b, p.transform));
    }
    for (const k of [...this.boxes.keys()]) if (!used.has(k)) this.boxes.delete(k);
    return out;
  }
}

/** The instancing service of the scene layer "animation_stamps". */
export interface StampLayer {
  createGroup(key: string): unknown;
  releaseGroup(group: unknown): void;
  addInstance(group: unknown, transform: Matrix4): unknown;
  setInstanceTransform(instance: unknown, transform: Matrix4): void;
  removeInstance(instance: unknown): void;
}

/** Moving parts drawn as instances: one render group per distinct key, one instance per part. */
export class AnimationStampSet {
  private groups = new Map<string, unknown>();
  private instances: { key: string; instance: unknown }[] = [];
  constructor(readonly layer: StampLayer) {}

  update(parts: readonly PartPlacement[]): void {
    const sameKeys = parts.length === this.instances.length && parts.every((p, i) => p.key === this.instances[i].key);
    if (sameKeys) {
      parts.forEach((p, i) => this.layer.setInstanceTransform(this.instances[i].instance, p.transform));
      return;
    }
    this.detach();
    const wanted = new Set(parts.map((p) => p.key));
    for (const [k, g] of [...this.groups]) {
      if (!wanted.has(k)) {
        this.layer.releaseGroup(g);
        this.groups.delete(k);
      }
    }
    for (const p of parts) {
      let g = this.groups.get(p.key);
      if (g === undefined) {
        g = this.layer.createGroup(p.key);
        this.groups.set(p.key, g);
      }
      this.instances.push({ key: p.key, instance: this.layer.addInstance(g, p.transform) });
    }
  }

  /** Removes the instances and keeps the groups. */
  detach(): void {
    for (const i of this.instances) this.layer.removeInstance(i.instance);
    this.instances = [];
  }

  /** Removes the instances and frees the groups. */
  release(): void {
    this.detach();
    for (const g of this.groups.values()) this.layer.releaseGroup(g);
    this.groups.clear();
  }
}
