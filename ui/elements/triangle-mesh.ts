// TriangleMesh: an arbitrary imported or generated mesh carried in the plan,
// in the element's own coordinates (an optional extra transform lies between
// the pose and the mesh). With the solid flag it takes part in carving and
// CSG as a solid. The older "SolidMesh" reads as a solid TriangleMesh.

import { PlacedElement, displayFactoryOf, splitTransform, worldTransform, type DisplayObject, type Element, type ScalingKind, type SolidResult, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { surfaceLinkPoint, type LinkPoint } from '../document/link-point';
import type { DrawingBackend2D } from '../document/path-helpers';
import type { ZvlNode } from '../document/zvl';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { Ray3 } from '../geometry/ray';
import { readMeshProperties, writeMeshProperties, type MeshPropertyObject } from '../mesh/mesh-forms';
import { TriMesh } from '../mesh/trimesh';
import { MeshOutline, NO_SOLID, transformedMesh, type OuterSolidTransform } from './solid-helpers';

/** The attributes that hold the mesh (with its "material" child nodes). */
const MESH_ATTRIBUTES = ['triangles', 'positions', 'materials', 'normals', 'uvs'] as const;

function meshField(name: (typeof MESH_ATTRIBUTES)[number]): Field<TriangleMesh> {
  return {
    name,
    type: 'compound',
    key: null,
    internal: true,
    read: (e, text) => void ((e.meshRead ??= {})[name] = text),
    // The first writes them all; an extra transform is put into the mesh written.
    write:
      name === 'triangles'
        ? (e, node) => writeMeshProperties(e.extraTransform ? e.mesh.transformed(e.extraTransform) : e.mesh, node as unknown as MeshPropertyObject)
        : () => {},
  };
}

export class TriangleMesh extends PlacedElement implements OuterSolidTransform {
  readonly solidTransformIsOuter = true as const;
  /** The mesh in the element's own coordinates. */
  mesh = new TriMesh();
  /** Applied between the pose and the mesh; null: none. */
  extraTransform: Matrix4 | null = null;
  /** Takes part in carving and CSG as a solid. */
  declare solid: boolean;
  /** The mesh attributes and material nodes while the element is read. */
  meshRead: MeshPropertyObject | null = null;
  /**
   * As the file had it, for writing an element back as it was read: the
   * order of its attributes, and the mesh read without "material" nodes
   * (its materials are then the default, which is not written for it).
   */
  private readOrder: readonly string[] | null = null;
  private meshWithoutMaterials: TriMesh | null = null;
  private readonly outline = new MeshOutline();

  static override readonly fields: readonly Field<TriangleMesh>[] = [
    ...MESH_ATTRIBUTES.map(meshField),
    { name: 'solid', type: 'boolean', default: false },
  ];

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'TriangleMesh';
  }

  // ---- files

  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    const older = node._type === 'SolidMesh' || this.type === 'SolidMesh';
    this.readOrder = Object.keys(node).filter((k) => k !== '_type' && k !== '_items');
    super.fromNode(node, moduleForm);
    if (older) {
      this.solid = true;
      this.type = 'TriangleMesh';
    }
  }
  override consumeChildNode(node: ZvlNode, moduleForm: boolean): boolean {
    if (node._type === 'material') {
      const read = (this.meshRead ??= {});
      (read._items ??= []).push(node as unknown as Record<string, unknown>);
      return true;
    }
    return super.consumeChildNode(node, moduleForm);
  }
  override afterLoad(): void {
    super.afterLoad();
    if (this.children && this.children.length === 0) this.children = null;
    if (this.meshRead) {
      const withMaterials = (this.meshRead._items ?? []).length > 0;
      this.mesh = readMeshProperties(this.meshRead);
      this.meshWithoutMaterials = withMaterials ? null : this.mesh;
      this.meshRead = null;
    }
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    node._type = 'TriangleMesh';
    if (this.mesh === this.meshWithoutMaterials && node._items) node._items = node._items.filter((n) => n._type !== 'material');
    if (node._items && node._items.length === 0) delete node._items;
    this.keepReadOrder(node);
  }
  /** The same attributes as read are written in the order they were read. */
  private keepReadOrder(node: ZvlNode): void {
    // The id is "name" in the module form and "id" in the plan form: read in one, written in the other.
    const order = this.readOrder?.map((k) => (k === 'name' && !('name' in node) && 'id' in node ? 'id' : k === 'id' && !('id' in node) && 'name' in node ? 'name' : k));
    if (!order) return;
    const written = Object.keys(node).filter((k) => k !== '_type' && k !== '_items');
    if (written.length !== order.length || !order.every((k) => k in node)) return;
    const values = new Map(written.map((k) => [k, node[k]]));
    const items = node._items;
    for (const k of written) delete node[k];
    delete node._items;
    for (const k of order) node[k] = values.get(k)!;
    if (items) node._items = items;
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (!(other instanceof TriangleMesh)) return;
    // Meshes are replaced, never changed in place, so copies share them.
    this.mesh = other.mesh;
    this.extraTransform = other.extraTransform ? other.extraTransform.clone() : null;
    this.readOrder = other.readOrder;
    this.meshWithoutMaterials = other.meshWithoutMaterials;
  }

  // ---- solid and display

  override isSolid(): boolean {
    return this.solid;
  }
  /** From the mesh's coordinates to plan coordinates: the riding frame, the pose and the extra transform. */
  meshToPlan(): Matrix4 {
    const w = worldTransform(this, true);
    return this.extraTransform ? matrix4Multiply(w, this.extraTransform) : w;
  }
  /** The mesh in plan coordinates, mapped by the given transform. */
  override solidMesh(transform: Matrix4 | null = null): TriMesh {
    return transformedMesh(this.mesh, matrix4Multiply(transform ?? matrix4Identity(), this.meshToPlan()));
  }
  override solidForPhase(phase: string, transform: Matrix4 | null = null): SolidResult {
    if (phase !== 'self' && phase !== 'composed') return NO_SOLID;
    return { mesh: this.solidMesh(transform), ready: true, version: this.shapeCount };
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const f = displayFactoryOf(this);
    if (!f?.meshObject || this.mesh.isEmpty()) return null;
    return f.meshObject(this.mesh, this.extraTransform ? matrix4Multiply(transform, this.extraTransform) : transform);
  }
  /** The mesh as a hidden-line view from above. */
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.outline.draw(context, this.mesh, matrix4Multiply(transform ?? matrix4Identity(), this.meshToPlan()));
    this.drawChildren2d(context, transform);
  }
  override usedTextures(): string[] {
    return this.mesh.textureIds();
  }
  /** A pick ray on the mesh offers the hit as a surface point. */
  override snapPoints(ray: unknown | null): LinkPoint[] {
    if (!(ray instanceof Ray3)) return [];
    const hit = this.pick(ray);
    if (!hit) return [];
    const p = surfaceLinkPoint(ray.at(hit.t), null, hit.normal, 'face', 5, this, 'face');
    p.usage = 'target';
    return [p];
  }

  // ---- scaling

  override scalingKind(): ScalingKind {
    return 'non-uniform';
  }
  /** A copy with the new pose whose mesh takes the rest of the transform (and the extra transform, then cleared). */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    copy.mesh = this.mesh.transformed(this.extraTransform ? matrix4Multiply(local, this.extraTransform) : local);
    copy.extraTransform = null;
    copy.markDirty();
    return copy;
  }
}

/** A TriangleMesh with the solid flag set. */
export function newSolidMesh(mesh: TriMesh = new TriMesh()): TriangleMesh {
  const e = new TriangleMesh();
  e.mesh = mesh;
  e.solid = true;
  return e;
}
