// Scenery of older plans: block buildings made of triangles with the record
// of the generator that made them, and trees drawn as crossed billboards.
// The document upgrades both to parametric elements on load when those are
// present; it reads them through getAttribute, so every field here answers
// there in its file form.

import { Color, parseColor } from '../geometry/color';
import type { Matrix4 } from '../geometry/matrix';
import { poseMatrix } from '../geometry/pose';
import { matrix4ScaleFactor, matrix4TransformPoint } from '../geometry/matrix';
import { makeVec2 } from '../geometry/vec2';
import { makeVec3 } from '../geometry/vec3';
import {
  Element,
  PlacedElement,
  scaleChildren,
  splitTransform,
  type DisplayObject,
  type ElementFactory,
  type FactoryMap,
  type MadeFor,
} from '../document/element';
import type { Field } from '../document/fields';
import { createMaterial } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';
import { meshAndLinesObject } from './line-display';
import { Tri } from './segments';

const NUMBER_FIELDS = ['l', 'w', 'h', 'rl', 'rh', 'vdl'] as const;
const COLOUR_FIELDS = ['rc', 'bc'] as const;
const TEXT_FIELDS = ['creator', 'bf', 'bb', 'bl', 'br'] as const;
type CreatorNumber = (typeof NUMBER_FIELDS)[number];
type CreatorColour = (typeof COLOUR_FIELDS)[number];
type CreatorText = (typeof TEXT_FIELDS)[number];

function numberOr(text: string, fallback: number): number {
  const v = parseFloat(text);
  return Number.isFinite(v) ? v : fallback;
}

/** A field of the generator record, kept in one of its records and written only when set. */
function creatorField(name: string, type: 'number' | 'colour' | 'text', record: 'numbers' | 'colours' | 'texts'): Field<CreatorInfo> {
  const values = (e: CreatorInfo): Record<string, unknown> => e[record];
  return {
    name,
    type,
    when: 'set',
    answers: true,
    scale: type === 'number' && name !== 'vdl' ? 'model' : 'none',
    get: (e) => values(e)[name],
    set: (e, v) => {
      if (v === undefined) delete values(e)[name];
      else values(e)[name] = v;
    },
    // Sizes read 100 when unreadable; a colour that does not read leaves the one before.
    ...(type === 'number' ? { parse: (text: string) => numberOr(text, 100) } : {}),
    ...(type === 'colour'
      ? {
          read: (e: CreatorInfo, text: string) => {
            const c = parseColor(text);
            if (c) values(e)[name] = c;
          },
        }
      : {}),
  };
}

/** The generator record of an older block building; each field is written only when set. */
export class CreatorInfo extends Element {
  numbers: Partial<Record<CreatorNumber, number>> = {};
  colours: Partial<Record<CreatorColour, Color>> = {};
  texts: Partial<Record<CreatorText, string>> = {};
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'CreatorInfo';
  }
  /** Creator, sizes (length, width, height, ridge length and height, vdl), roof and body colour, wall textures. */
  static override readonly fields: readonly Field<CreatorInfo>[] = [
    creatorField('creator', 'text', 'texts'),
    ...NUMBER_FIELDS.map((n) => creatorField(n, 'number', 'numbers')),
    ...COLOUR_FIELDS.map((n) => creatorField(n, 'colour', 'colours')),
    ...TEXT_FIELDS.slice(1).map((n) => creatorField(n, 'text', 'texts')),
  ];
  /** Length, width, height and the other sizes; 100 when not set. */
  size(name: CreatorNumber): number {
    return this.numbers[name] ?? 100;
  }
}

const BUILDING_FACTORIES: FactoryMap = new Map<string, ElementFactory>([
  ['CreatorInfo', () => new CreatorInfo()],
  ['Tri', () => new Tri()],
]);

const LIGHT_GREY = new Color(0.83, 0.83, 0.83, 1);
const WHITE = new Color(1, 1, 1, 1);

/** An older block building: its triangles and the record of its generator. */
export class Building extends PlacedElement {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Building';
  }
  override childFactories(): FactoryMap | null {
    return BUILDING_FACTORIES;
  }
  /** "autocreated" is accepted and ignored. */
  static override readonly fields: readonly Field[] = [{ name: 'autocreated', type: 'boolean', key: null, internal: true, read: () => {}, write: () => {} }];
  creatorInfo(): CreatorInfo | null {
    return (this.getChildren().find((c) => c instanceof CreatorInfo) as CreatorInfo) ?? null;
  }
  triangles(): Tri[] {
    return this.getChildren().filter((c): c is Tri => c instanceof Tri);
  }
  /** Its triangles in its own frame, textured when a triangle names a texture. */
  buildingMesh(): TriMesh {
    const mesh = new TriMesh();
    for (const t of this.triangles()) {
      const m = poseMatrix(t.pose);
      const material = createMaterial(t.triColor ?? this.fillColor ?? LIGHT_GREY);
      if (t.tex) material.texture = t.tex;
      const k = mesh.materials.intern(material);
      const uvs = [t.auv, t.buv, t.cuv].map((uv) => {
        const [u, v] = (uv ?? '0,0').split(',').map((x) => numberOr(x, 0));
        return makeVec2(u ?? 0, v ?? 0);
      });
      const ids = [t.a, t.b, t.c].map((p, i) => {
        const id = mesh.addVertex(matrix4TransformPoint(m, p), k);
        if (t.tex) mesh.vertices![id].uv = uvs[i];
        return id;
      });
      mesh.addTriangle(ids[0], ids[1], ids[2]);
    }
    return mesh;
  }
  usesTextures(): boolean {
    return this.triangles().some((t) => !!t.tex);
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    return meshAndLinesObject(this, this.buildingMesh(), [], LIGHT_GREY, transform);
  }
  /** Its triangles transformed (a building from a repository is resized to the plan's scale). */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const copy = this.clone();
    copy.pose = pose;
    scaleChildren(this, copy, local);
    copy.markDirty();
    return copy;
  }
}

/** An older tree of crossed billboards; everything but the texture is always written. */
export class BillboardTree extends PlacedElement {
  declare tex: string | null;
  /** Planes, radius and height. */
  declare seg: number;
  declare r: number;
  declare h: number;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'BillboardTree';
  }
  static override readonly fields: readonly Field[] = [
    { name: 'tex', type: 'text', default: null, when: 'set', answers: true },
    { name: 'seg', type: 'integer', default: 3, when: 'always', precision: 'plain', answers: true, parse: (text) => Math.round(numberOr(text, 3)) },
    { name: 'r', type: 'number', default: 50, finite: true, when: 'always', answers: true, scale: 'model' },
    { name: 'h', type: 'number', default: 350, finite: true, when: 'always', answers: true, scale: 'model' },
  ];
  /**
   * seg vertical planes through the trunk's axis, evenly turned, each 2r
   * wide and h high and textured on both faces.
   */
  treeMesh(): TriMesh {
    const mesh = new TriMesh();
    const material = createMaterial(this.fillColor ?? this.color ?? WHITE);
    if (this.tex) material.texture = this.tex;
    const k = mesh.materials.intern(material);
    const n = Math.max(1, this.seg);
    const uv = [makeVec2(0, 0), makeVec2(1, 0), makeVec2(1, 1), makeVec2(0, 1)];
    for (let i = 0; i < n; i++) {
      const a = (Math.PI * i) / n;
      const dx = Math.cos(a) * this.r;
      const dy = Math.sin(a) * this.r;
      const corners = [
        makeVec3(-dx, -dy, 0),
        makeVec3(dx, dy, 0),
        makeVec3(dx, dy, this.h),
        makeVec3(-dx, -dy, this.h),
      ];
      const ids = corners.map((c, j) => {
        const id = mesh.addVertex(c, k);
        if (this.tex) mesh.vertices![id].uv = uv[j];
        return id;
      });
      mesh.addTriangle(ids[0], ids[1], ids[2]);
      mesh.addTriangle(ids[0], ids[2], ids[3]);
      mesh.addTriangle(ids[0], ids[2], ids[1]);
      mesh.addTriangle(ids[0], ids[3], ids[2]);
    }
    return mesh;
  }
  override buildSceneObject(transform: Matrix4): DisplayObject | null {
    return meshAndLinesObject(this, this.treeMesh(), [], WHITE, transform);
  }
  /** Radius and height scaled alike; a tree cannot be stretched in one direction only. */
  override getScaled(matrix: Matrix4): PlacedElement {
    const { pose, local } = splitTransform(this, matrix);
    const k = matrix4ScaleFactor(local);
    const r = local.rows;
    const uniform = [0, 1, 2].every((i) => Math.abs(Math.hypot(r[0][i], r[1][i], r[2][i]) - k) <= 1e-9 * Math.max(1, k));
    if (!uniform || !(k > 0)) throw new Error('A billboard tree scales only uniformly');
    const copy = this.clone();
    copy.pose = pose;
    copy.r = this.r * k;
    copy.h = this.h * k;
    copy.markDirty();
    return copy;
  }
}
