// SolidPrimitive: the parametric basic solid (sphere, box, cylinder, cone,
// torus, four regular polyhedra, egg, pyramid) that the user inserts and
// combines with CsgNode. Its sizes are prototype millimetres: the mesh is
// built once per kind and parameter state and scaled by 1/plan scale.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { mmUnit } from '../foundation/units';
import { displayFactoryOf, worldTransform, type DisplayObject, type Element, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { HandleSet, ParametricElement, mirrorXWithin, type HandleDefinition } from '../document/parametric';
import { Color } from '../geometry/color';
import { Matrix4, matrix4Multiply, matrix4Scaling } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import { Material, createMaterial } from '../mesh/material';
import { TriMesh, applyPreviewLook } from '../mesh/trimesh';
import {
  buildBox,
  buildCone,
  buildCylinder,
  buildDodecahedron,
  buildEgg,
  buildIcosahedron,
  buildPolyhedron,
  buildPyramid,
  buildSphere,
  buildTorus,
} from '../structures/solids';
import { transformedMesh, type OuterSolidTransform } from './solid-helpers';

export const SOLID_KINDS = [
  'sphere',
  'box',
  'cylinder',
  'cone',
  'torus',
  'tetrahedron',
  'octahedron',
  'icosahedron',
  'dodecahedron',
  'egg',
  'pyramid',
] as const;
export type SolidKind = (typeof SOLID_KINDS)[number];

/** The regular tetrahedron: its vertices and outward faces. */
export const TETRAHEDRON = {
  vertices: [new Vec3(1, 1, 1), new Vec3(1, -1, -1), new Vec3(-1, 1, -1), new Vec3(-1, -1, 1)],
  faces: [
    [0, 1, 2],
    [0, 3, 1],
    [0, 2, 3],
    [1, 3, 2],
  ],
} as const;

/** The regular octahedron: vertices +X, -X, +Y, -Y, +Z, -Z and its outward faces. */
export const OCTAHEDRON = {
  vertices: [new Vec3(1, 0, 0), new Vec3(-1, 0, 0), new Vec3(0, 1, 0), new Vec3(0, -1, 0), new Vec3(0, 0, 1), new Vec3(0, 0, -1)],
  faces: [
    [0, 2, 4],
    [2, 1, 4],
    [1, 3, 4],
    [3, 0, 4],
    [2, 0, 5],
    [1, 2, 5],
    [3, 1, 5],
    [0, 3, 5],
  ],
} as const;

// ---------------------------------------------------------------- the table of kinds

function length(name: string, min: number | string, max: number | string, defaultValue: number): ConfigKeyDef {
  return { name, type: 'f', unit: mmUnit, min, max, defaultValue };
}
function count(name: string, min: number, max: number, defaultValue: number): ConfigKeyDef {
  return { name, type: 'i', min, max, defaultValue };
}
function material(color: Color): ConfigKeyDef {
  return { name: 'material', type: 'material', defaultValue: createMaterial(color), semantics: 'fillcolor' };
}

const RED = new Color(1, 0, 0, 1);
const GREEN = new Color(0, 1, 0, 1);
const BLUE = new Color(0, 0, 1, 1);
const YELLOW = new Color(1, 1, 0, 1);
const MAGENTA = new Color(1, 0, 1, 1);
const CYAN = new Color(0, 1, 1, 1);
const ORANGE = new Color(1, 0.64, 0, 1);

const EDGE = length('edge', 3, 100000, 1000);
const EDGE_HANDLE: HandleDefinition = { axes: 0, position: ['edge', '0', 'edge'], assign: [['edge', 'x']] };
const SIZE_Z_HANDLE: HandleDefinition = { axes: 1, position: ['0', '0', 'sizeZ'], assign: [['sizeZ', 'z']] };

interface KindEntry {
  parameters: readonly ConfigKeyDef[];
  handles: readonly HandleDefinition[];
}

/** Per kind: its parameters (with the material of its colour) and its handles. */
export const SOLID_TABLE: Readonly<Record<SolidKind, KindEntry>> = {
  sphere: {
    parameters: [length('radius', 3, 100000, 1000), count('segments', 3, 128, 16), material(RED)],
    handles: [],
  },
  cylinder: {
    parameters: [length('radius', 3, 100000, 500), length('sizeZ', 3, 250000, 1000), count('segments', 3, 128, 16), material(GREEN)],
    handles: [SIZE_Z_HANDLE],
  },
  cone: {
    parameters: [
      length('radius', 0, 100000, 500),
      length('sizeZ', 3, 250000, 1000),
      length('topRadius', 0, 100000, 0),
      count('segments', 3, 128, 16),
      material(BLUE),
    ],
    handles: [SIZE_Z_HANDLE, { axes: 0, position: ['topRadius', '0', 'sizeZ'], assign: [['topRadius', 'x']] }],
  },
  pyramid: {
    parameters: [
      length('sizeX', 3, 250000, 2000),
      length('sizeY', 3, 250000, 2000),
      length('sizeZ', 3, 150000, 1500),
      length('topSizeX', 0, 250000, 0),
      length('topSizeY', 0, 250000, 0),
      material(YELLOW),
    ],
    handles: [
      { axes: 0, position: ['sizeX', 'sizeY', '0'], assign: [['sizeX', 'x'], ['sizeY', 'y']] },
      SIZE_Z_HANDLE,
      { axes: 0, position: ['topSizeX', '0', 'sizeZ'], assign: [['topSizeX', 'x']] },
      { axes: 0, position: ['0', 'topSizeY', 'sizeZ'], assign: [['topSizeY', 'y']] },
    ],
  },
  box: {
    parameters: [length('sizeX', 3, 250000, 1000), length('sizeY', 3, 250000, 1000), length('sizeZ', 3, 250000, 1000), material(YELLOW)],
    handles: [
      { axes: 0, position: ['sizeX', 'sizeY', '0'], assign: [['sizeX', 'x'], ['sizeY', 'y']] },
      { axes: 1, position: ['sizeX/2', 'sizeY/2', 'sizeZ'], assign: [['sizeZ', 'z']] },
    ],
  },
  torus: {
    parameters: [
      length('r', 2, 'radius-10', 250),
      length('radius', 'r+10', 250000, 1000),
      count('r-segments', 3, 128, 16),
      count('R-segments', 3, 128, 64),
      material(MAGENTA),
    ],
    handles: [{ axes: 0, position: ['radius-r', '0', 'r'], assign: [['r', 'radius-x']] }],
  },
  egg: {
    parameters: [length('height', 3, 150000, 300), length('radius', 3, 100000, 200), count('segments', 3, 256, 32), material(RED)],
    handles: [{ axes: 1, position: ['0', '0', 'height'], assign: [['height', 'z']] }],
  },
  tetrahedron: { parameters: [EDGE, material(CYAN)], handles: [EDGE_HANDLE] },
  octahedron: { parameters: [EDGE, material(BLUE)], handles: [EDGE_HANDLE] },
  icosahedron: { parameters: [EDGE, material(GREEN)], handles: [EDGE_HANDLE] },
  dodecahedron: { parameters: [EDGE, material(ORANGE)], handles: [EDGE_HANDLE] },
};

export function isSolidKind(kind: unknown): kind is SolidKind {
  return typeof kind === 'string' && (SOLID_KINDS as readonly string[]).includes(kind);
}

// ---------------------------------------------------------------- meshes

type View = ReturnType<ParametricElement['parameterView']>;

/** The mesh of a kind in prototype millimetres, from the element's parameter view. */
export function primitiveMesh(kind: SolidKind, view: View): TriMesh {
  const f = (n: string) => view.getFloatValue(n);
  const i = (n: string) => view.getIntegerValue(n);
  const m = view.getMaterial<Material>('material') ?? createMaterial(RED);
  switch (kind) {
    case 'sphere':
      return buildSphere(f('radius'), i('segments'), m);
    case 'box':
      return buildBox(f('sizeX'), f('sizeY'), f('sizeZ'), m);
    case 'cylinder':
      return buildCylinder(f('radius'), f('sizeZ'), i('segments'), m);
    case 'cone':
      return buildCone(f('radius'), f('sizeZ'), f('topRadius'), i('segments'), m);
    case 'torus': {
      // Values read from a file may break the limits; the tube never reaches the axis.
      const ring = Math.max(f('radius'), 12);
      const tube = Math.min(Math.max(f('r'), 2), ring - 10);
      return buildTorus(tube, ring, i('r-segments'), i('R-segments'), m);
    }
    case 'egg':
      return buildEgg(f('height'), f('radius'), i('segments'), m);
    case 'pyramid':
      return buildPyramid(f('sizeX'), f('sizeY'), f('topSizeX'), f('topSizeY'), f('sizeZ'), m);
    case 'tetrahedron':
      return buildPolyhedron(TETRAHEDRON.vertices, TETRAHEDRON.faces, m, f('edge'));
    case 'octahedron':
      return buildPolyhedron(OCTAHEDRON.vertices, OCTAHEDRON.faces, m, f('edge'));
    case 'icosahedron':
      return buildIcosahedron(f('edge'), m);
    case 'dodecahedron':
      return buildDodecahedron(f('edge'), m);
  }
}

// ---------------------------------------------------------------- the element

export class SolidPrimitive extends ParametricElement implements OuterSolidTransform {
  readonly solidTransformIsOuter = true as const;
  declare kind: SolidKind;

  static override readonly fields: readonly Field<SolidPrimitive>[] = [
    { name: 'kind', replaces: 'kind', type: 'enum', values: SOLID_KINDS, default: 'sphere', fallback: 'sphere', when: 'always', onRead: (e) => e.markDirty() },
  ];

  private cached: { kind: SolidKind; version: number; mesh: TriMesh } | null = null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'SolidPrimitive';
  }

  override variants(): string[] {
    return [...SOLID_KINDS];
  }
  override setVariant(kind: string): void {
    this.setKind(kind);
  }
  /** Another kind (anything unknown is a sphere). */
  setKind(kind: string): void {
    this.kind = isSolidKind(kind) ? kind : 'sphere';
    this.markDirty();
  }
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return SOLID_TABLE[this.kind].parameters;
  }
  override handles(): HandleSet {
    return new HandleSet(this, [...SOLID_TABLE[this.kind].handles]);
  }
  override isSolid(): boolean {
    return true;
  }

  /** The mesh in prototype millimetres, built again when the kind or a parameter changed. */
  localMesh(): TriMesh {
    const version = this.parameters.changeVersion;
    const c = this.cached;
    if (c && c.kind === this.kind && c.version === version) return c.mesh;
    const mesh = primitiveMesh(this.kind, this.parameterView());
    this.cached = { kind: this.kind, version, mesh };
    return mesh;
  }
  /** The mesh scaled by 1/plan scale in the element's transform, mapped by the given one. */
  override buildMesh(transform: Matrix4 | null = null): TriMesh {
    return transformedMesh(this.localMesh(), this.buildTransform(transform ?? undefined));
  }
  override usedTextures(): string[] {
    const t = this.parameterView().getMaterial<Material>('material')?.texture;
    return t ? [t] : [];
  }
  /** The self solid in the element's own transform (it lives in plan coordinates). */
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    const f = displayFactoryOf(this);
    if (!f?.meshObject) return null;
    let mesh = this.ensureSelfSolid();
    if (this.renderMode() === 'preview') {
      mesh = mesh.clone();
      applyPreviewLook(mesh);
    }
    return f.meshObject(mesh, matrix4Multiply(transform, worldTransform(this, true).inverse()));
  }

  /** Lengths still at their defaults scale too: they are stored first. */
  override scaleLengthParameters(s: number): void {
    for (const d of this.parameterDeclarations()) {
      if (d.type === 'f' && d.unit === mmUnit && !this.parameters.hasFloatParameter(d.name) && typeof d.defaultValue === 'number') {
        this.parameters.setFloatParameter(d.name, d.defaultValue);
      }
    }
    super.scaleLengthParameters(s);
  }
  /** How far the mesh reaches below the origin, in plan millimetres (0 when it does not). */
  override baseOffset(): number {
    const b = this.localMesh().bounds();
    if (b.isEmpty) return 0;
    const size = Math.hypot(b.higher.x - b.lower.x, b.higher.y - b.lower.y, b.higher.z - b.lower.z);
    const tolerance = Math.max(1e-15, 1e-7 * size);
    return -b.lower.z > tolerance ? -b.lower.z / this.planScale() : 0;
  }
  /** The tetrahedron cannot be mirrored; box and pyramid mirror within their width, the others in x about their origin. */
  override mirrorTransform(view: unknown): Matrix4 | null {
    switch (this.kind) {
      case 'tetrahedron':
        return null;
      case 'box':
      case 'pyramid':
        return mirrorXWithin((view as View).getFloatValue('sizeX'));
      default:
        return matrix4Scaling(new Vec3(-1, 1, 1));
    }
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    if (other instanceof SolidPrimitive) this.cached = other.cached;
  }
}
