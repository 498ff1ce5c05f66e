import { afterEach, describe, expect, it, vi } from 'vitest';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4Identity, matrix4Multiply, matrix4RotationZ, matrix4Scaling, matrix4Translation } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { VectorPath } from '../geometry/vector-path';
import { Material, ShaderProgram, createMaterial, materialWithTexture } from '../mesh/material';
import { TriMesh, setMeshMaterial } from '../mesh/trimesh';
import { buildBox } from '../structures/solids';
import {
  addTube,
  boxRenderMesh,
  cylinderRenderMesh,
  materialGroupKey,
  meshToRenderGroup,
  meshToRenderMesh,
  meshToRenderMeshes,
  meshTriangles,
  renderMeshesToMesh,
  setNormalsDebug,
} from './conversions';
import { drawPath3d, extrudePolygon, extrudedOutlines, shapeRenderMesh } from './drawing';
import {
  aciColor,
  arbitraryAxisMatrix,
  drawDxfEntities,
  expandBulges,
  makeDxfTarget,
  type DxfDocument,
  type DxfEntity,
} from './dxf';
import { RenderMesh, renderVertexPosition, vertexColor, vertexTexture } from './render-mesh';
import { RenderGroup } from './scene-object';
import { referenceMeshToRenderMesh, referenceMeshToRenderMeshes } from './testing/reference-conversions';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);
const GREY = createMaterial(new Color(0.5, 0.5, 0.5, 1));

afterEach(() => vi.restoreAllMocks());

/** Signed volume of the triangles of render meshes. */
function volume(meshes: readonly RenderMesh[]): number {
  let s = 0;
  for (const m of meshes) {
    for (let o = 0; o + 2 < m.indices.length; o += 3) {
      const [a, b, c] = [0, 1, 2].map((k) => renderVertexPosition(m, m.indices[o + k]));
      s +=
        (a.x * (b.y * c.z - b.z * c.y) -
          a.y * (b.x * c.z - b.z * c.x) +
          a.z * (b.x * c.y - b.y * c.x)) /
        6;
    }
  }
  return s;
}

/** A vertex-record quad strip: one square per material. */
function twoMaterialMesh(a: Material, b: Material): TriMesh {
  const mesh = new TriMesh();
  const ia = mesh.materials.intern(a),
    ib = mesh.materials.intern(b);
  for (const [mi, x] of [
    [ia, 0],
    [ib, 2],
  ]) {
    const p = [v(x, 0, 0), v(x + 1, 0, 0), v(x + 1, 1, 0), v(x, 1, 0)].map((q) =>
      mesh.addVertex(q, mi),
    );
    mesh.vertices![p[0]].uv = new Vec2(0, 0);
    mesh.vertices![p[2]].uv = new Vec2(2, 4);
    mesh.addTriangle(p[0], p[1], p[2]);
    mesh.addTriangle(p[0], p[2], p[3]);
  }
  return mesh;
}

describe('material group keys', () => {
  it.each([
    ['plain opaque', GREY, '|o|p|'],
    [
      'transparent texture',
      materialWithTexture(createMaterial(new Color(1, 1, 1, 0.5)), 'glass'),
      '|t|x|',
    ],
  ])('%s', (_n, m, key) => expect(materialGroupKey(m)).toBe(key));
  it('program parameters in sorted order, vectors as objects', () => {
    const m = GREY.clone();
    m.program = new ShaderProgram('fire');
    const key = materialGroupKey(m);
    expect(
      key.startsWith(
        'fire|o|p|{"axisLocked":true,"coreColor":{"x":1,"y":0.85,"z":0.35},"flickerSpeed":6,',
      ),
    ).toBe(true);
    const json = JSON.parse(key.split('|').slice(3).join('|'));
    expect(Object.keys(json)).toEqual(Object.keys(json).slice().sort());
  });
});

describe('mesh to render mesh', () => {
  it('flat shading in single-material mode; faces stay outward under a mirroring matrix', () => {
    const box = buildBox(1, 2, 3, GREY).toSingleMaterial();
    const rm = meshToRenderMesh(box, matrix4Translation(1, 0, 0));
    expect(rm.vertexCount).toBe(36);
    expect(volume([rm])).toBeCloseTo(6, 9);
    expect(rm.materialSpace).not.toBeNull();
    const mirrored = meshToRenderMesh(box, matrix4Scaling(v(-1, 1, 1)));
    expect(volume([mirrored])).toBeCloseTo(6, 9);
    const vr = meshToRenderMesh(buildBox(1, 2, 3, GREY), matrix4Scaling(v(-1, 1, 1)));
    expect(volume([vr])).toBeCloseTo(6, 9);
    // the normal of a -x face stays pointing away from the box
    for (let i = 0; i < vr.vertexCount; i++) {
      const p = renderVertexPosition(vr, i),
        n = vr.vertexNormal(i)!;
      expect(n.x * (p.x + 0.5) + n.y * (p.y - 1) + n.z * (p.z - 1.5)).toBeGreaterThan(0);
    }
  });

  it('a mesh whose materials use two programs gets no program; one program is kept with its parameters', () => {
    const a = GREY.clone();
    a.program = new ShaderProgram('water');
    const b = GREY.clone();
    b.program = new ShaderProgram('wood');
    expect(meshToRenderMesh(twoMaterialMesh(a, b), null).program).toBeNull();
    const one = meshToRenderMesh(twoMaterialMesh(a, a.clone()), null);
    expect(one.program).toBe('water');
    expect(one.programParams!.get('waveAmp')).toBe(0.2);
  });

  it('two material groups: opaque textured then transparent plain', () => {
    const tex = materialWithTexture(GREY, 'brick');
    tex.repeat = true;
    tex.texScale = new Vec2(2, 4);
    const glass = createMaterial(new Color(0.5, 0.7, 1, 0.4));
    const meshes = meshToRenderMeshes(twoMaterialMesh(tex, glass), matrix4Identity());
    expect(meshes.length).toBe(2);
    expect(meshes[0].transparent).toBe(false);
    expect(meshes[0].textureMode).toBe(1);
    expect(vertexTexture(meshes[0], 2)).toEqual({
      id: 'brick',
      uv: expect.objectContaining({ x: 1, y: 1 }),
    });
    expect(meshes[1].transparent).toBe(true);
    expect(meshes[1].textureMode).toBe(0);
    expect(vertexColor(meshes[1], 0).a).toBeCloseTo(0.4, 6);
  });

  it('render meshes back to a mesh, and the debug overlays', () => {
    const rm = meshToRenderMesh(buildBox(1, 1, 1, GREY), null);
    const lines = new RenderMesh(1);
    lines.addVertex(v(0, 0, 0));
    const back = renderMeshesToMesh([rm, lines]);
    expect(back.triangles.length).toBe(12);
    expect(back.materials.materials.length).toBe(1);
    expect(back.vertices![0].normal).toBeDefined();
    expect(renderMeshesToMesh([lines]).isSingleMaterial()).toBe(true);
    expect(meshTriangles(back)[0].color!.r).toBeCloseTo(0.5, 6);
    setNormalsDebug(true);
    try {
      const g = meshToRenderGroup(buildBox(1, 1, 1, GREY), null);
      expect(g.meshes.length).toBe(3);
      expect(g.meshes[1].indices.length / 2).toBe(36);
    } finally {
      setNormalsDebug(false);
    }
    expect(meshToRenderGroup(buildBox(1, 1, 1, GREY), null).meshes.length).toBe(1);
  });
});

/** Everything a render mesh holds that is drawn or read, buffers as far as they are filled. */
function renderMeshContents(m: RenderMesh): unknown {
  const view = (b: { view(): Float32Array } | null) => (b ? Array.from(b.view()) : null);
  return {
    primitive: m.primitive,
    textureMode: m.textureMode,
    positions: view(m.positions),
    normals: view(m.normals),
    colors: view(m.colors),
    metalness: view(m.metalness),
    roughness: view(m.roughness),
    emission: view(m.emission),
    uvs: view(m.uvs),
    vertexTextures: m.vertexTextures,
    indices: m.indices,
    vertexCount: m.vertexCount,
    coloredCount: m.coloredCount,
    transparent: m.transparent,
    program: m.program,
    programParams: m.programParams ? [...m.programParams] : null,
    materialSpace: m.materialSpace?.rows ?? null,
  };
}

/**
 * A mesh of every kind of vertex the conversion meets: four materials (two
 * of them equal but separate entries, one textured and repeating, one
 * transparent), corners with and without normals and uvs, a vertex no
 * triangle uses, a degenerate triangle, a vertex shared by two groups and
 * a triangle whose corners lie in two groups.
 */
function mixedRecordMesh(): TriMesh {
  const mesh = new TriMesh();
  const tex = materialWithTexture(GREY, 'brick');
  tex.repeat = true;
  tex.texScale = new Vec2(2, 4);
  const mats = [
    mesh.materials.intern(createMaterial(new Color(0.2, 0.4, 0.6, 1), null, 0.1, 0.9, 0.3)),
    mesh.materials.intern(tex),
    mesh.materials.intern(createMaterial(new Color(0.5, 0.7, 1, 0.4))),
  ];
  mesh.materials.materials.push(mesh.materials.materials[0].clone());
  mats.push(3);
  let k = 0;
  for (let q = 0; q < 12; q++) {
    const mi = mats[q % 4];
    const x = 3 * q;
    const ids = [v(x, 0, 0), v(x + 1, 0.3 * q, 0), v(x + 1, 1, 0.5), v(x, 1, -0.25 * q)].map((p, i) =>
      mesh.addVertex(p, mi, (q + i) % 3 === 0 ? v(0.1 * i, 1, 0.2 * q) : undefined),
    );
    if (mi === mats[1]) {
      mesh.vertices![ids[0]].uv = new Vec2(0.5, 0.25);
      mesh.vertices![ids[2]].uv = new Vec2(2, 4 + q);
    }
    mesh.addTriangle(ids[0], ids[1], ids[2]);
    mesh.addTriangle(ids[0], ids[2], ids[3]);
    if (q % 5 === 0) mesh.addTriangle(ids[0], ids[0], ids[1]);
    if (q > 0 && q % 4 === 1) mesh.addTriangle(ids[1], k, ids[3]);
    k = ids[2];
  }
  mesh.addVertex(v(99, 99, 99), mats[0]);
  return mesh;
}

describe('render meshes written straight from the vertex records', () => {
  const mirror = matrix4Multiply(matrix4Translation(5, -2, 1), matrix4Scaling(v(-1, 2, 1)));
  const matrices: [string, Matrix4 | null][] = [
    ['no matrix', null],
    ['a rotation and translation', matrix4Multiply(matrix4Translation(10, 20, 30), matrix4RotationZ(0.7))],
    ['a mirror with uneven scale', mirror],
  ];
  const programmed = (): TriMesh => {
    const a = GREY.clone();
    a.program = new ShaderProgram('water');
    return twoMaterialMesh(a, a.clone());
  };
  const meshes: [string, () => TriMesh][] = [
    ['mixed records', mixedRecordMesh],
    ['one program', programmed],
    ['a box in one material', () => buildBox(2, 3, 4, GREY)],
    [
      'one material with a degenerate triangle',
      () => {
        const mesh = new TriMesh(true);
        setMeshMaterial(mesh, createMaterial(new Color(0.3, 0.6, 0.9, 0.5), null, 0.2, 0.7, 0.1));
        const ids = [v(0, 0, 0), v(4, 0, 0), v(4, 3, 1), v(0, 3, -1), v(8, 0, 0)].map((p) => mesh.addVertex(p));
        mesh.addTriangle(ids[0], ids[1], ids[2]);
        mesh.addTriangle(ids[0], ids[2], ids[3]);
        mesh.addTriangle(ids[0], ids[1], ids[4]);
        mesh.addTriangle(ids[1], ids[1], ids[3]);
        return mesh;
      },
    ],
    ['no triangles', () => new TriMesh()],
  ];
  it.each(meshes.flatMap(([name, make]) => matrices.map(([mname, m]) => [name, mname, make, m] as const)))(
    '%s under %s: the same render meshes as the record-by-record conversion',
    (_name, _mname, make, matrix) => {
      const mesh = make();
      const materialMatrix = matrix ? matrix4Scaling(2) : null;
      expect(renderMeshContents(meshToRenderMesh(mesh, matrix, materialMatrix))).toEqual(
        renderMeshContents(referenceMeshToRenderMesh(mesh, matrix, materialMatrix)),
      );
      const fast = meshToRenderMeshes(mesh, matrix, materialMatrix).map(renderMeshContents);
      expect(fast).toEqual(referenceMeshToRenderMeshes(mesh, matrix, materialMatrix).map(renderMeshContents));
    },
  );
});

describe('boxes, cylinders and tubes', () => {
  it('line box, solid box and cylinder', () => {
    const lines = boxRenderMesh(v(0, 0, 0), 2, 4, 6, new Color(1, 0, 0, 1), true);
    expect(lines.vertexCount).toBe(8);
    expect(lines.indices.length).toBe(24);
    const solid = boxRenderMesh(v(10, 0, 0), 2, 4, 6, new Color(1, 0, 0, 1));
    expect(volume([solid])).toBeCloseTo(48, 9);
    const b = new RenderGroup([solid]).bounds();
    expect(b.lower).toEqual(v(9, -2, -3));
    const cyl = cylinderRenderMesh(1, 5, new Color(0, 0, 1, 1));
    expect(volume([cyl])).toBeCloseTo(8 * Math.sin(Math.PI / 8) * 5, 5);
  });

  it('a tube bends with mitred rings that stay on its radius', () => {
    const m = new RenderMesh();
    addTube(m, null, [v(0, 0, 0), v(100, 0, 0), v(100, 100, 0)], undefined, 10);
    expect(m.indices.length / 3).toBe(2 * 16 * 2);
    // the last ring lies around the end point, 10 from it
    const last = renderVertexPosition(m, m.vertexCount - 2);
    expect(Math.hypot(last.x - 100, last.z)).toBeCloseTo(10, 6);
    expect(last.y).toBeCloseTo(100, 6);
    expect(vertexColor(m, 0).r).toBeCloseTo(0.8, 6);
  });
});

describe('DXF', () => {
  it('bulges, colours and the arbitrary axis', () => {
    const pts = expandBulges(
      [{ position: { x: 0, y: 0 }, bulge: 1 }, { position: { x: 2, y: 0 } }],
      false,
    );
    expect(pts.length).toBe(19);
    for (const p of pts) expect(Math.hypot(p.x - 1, p.y)).toBeCloseTo(1, 12);
    expect(pts[9].y).toBeCloseTo(-1, 12);
    const closed = expandBulges(
      [{ position: { x: 0, y: 0 } }, { position: { x: 1, y: 0 } }, { position: { x: 1, y: 1 } }],
      true,
    );
    expect(closed.length).toBe(3);
    expect(aciColor(7)).toEqual(new Color(0, 0, 0, 1));
    expect(aciColor(300)).toEqual(new Color(0, 0, 0, 1));
    expect(aciColor(0)).toEqual(new Color(0, 0, 0, 1));
    expect(aciColor(1)).toEqual(new Color(1, 0, 0, 1));
    expect(aciColor(250)).toEqual(new Color(51 / 255, 51 / 255, 51 / 255, 1));
    expect(aciColor(21)).toEqual(new Color(1, 191 / 255, 170 / 255, 1));
    const down = arbitraryAxisMatrix(v(0, 0, -1)).rows;
    expect([down[0][0], down[1][0], down[2][0]]).toEqual([-1, 0, 0]);
  });

  function fixture(): { document: DxfDocument; entities: DxfEntity[] } {
    const blocks = new Map([
      [
        'door',
        {
          name: 'door',
          entities: [
            {
              type: 'LINE',
              colorIndex: 0,
              start: { x: 0, y: 0 },
              end: { x: 1, y: 0 },
            } as DxfEntity,
          ],
        },
      ],
      [
        'dots',
        { name: 'dots', entities: [{ type: 'POINT', position: { x: 0, y: 0 } } as DxfEntity] },
      ],
      [
        'self',
        {
          name: 'self',
          entities: [
            { type: 'LINE', start: { x: 0, y: 0 }, end: { x: 0, y: 1 } },
            { type: 'INSERT', name: 'self' },
          ] as DxfEntity[],
        },
      ],
      [
        'loopA',
        {
          name: 'loopA',
          entities: [
            { type: 'LINE', end: { x: 1, y: 1 } },
            { type: 'INSERT', name: 'loopB' },
          ] as DxfEntity[],
        },
      ],
      [
        'loopB',
        {
          name: 'loopB',
          entities: [
            { type: 'LINE', end: { x: 2, y: 1 } },
            { type: 'INSERT', name: 'loopA' },
          ] as DxfEntity[],
        },
      ],
    ]);
    const document: DxfDocument = { blocks, layers: new Map([['walls', { color: 3 }]]) };
    const entities = [
      { type: 'LINE', layer: 'walls', start: { x: 0, y: 0, z: 0 }, end: { x: 10, y: 0, z: 0 } },
      {
        type: 'ARC',
        colorIndex: 1,
        center: { x: 0, y: 0 },
        radius: 5,
        startAngle: 0,
        endAngle: 90,
      },
      { type: 'CIRCLE', center: { x: 0, y: 0 }, radius: 2 },
      { type: 'INSERT', name: 'door', colorIndex: 5, position: { x: 100, y: 0 }, rotation: 90 },
      {
        type: 'INSERT',
        name: 'dots',
        columnCount: 200,
        rowCount: 100,
        columnSpacing: 1,
        rowSpacing: 1,
      },
      {
        type: 'POLYLINE',
        polyfaceMesh: true,
        vertices: [
          { position: { x: 0, y: 0 } },
          { position: { x: 1, y: 0 } },
          { position: { x: 1, y: 1 } },
          { position: { x: 0, y: 1 } },
          { faceRecord: true, faceIndices: [1, -2, 3] },
          { faceRecord: true, faceIndices: [1, 2, 9] },
        ],
      },
      {
        type: '3DFACE',
        corners: [
          { x: 0, y: 0 },
          { x: 1, y: 0 },
          { x: 1, y: 1 },
          { x: 1, y: 1 },
        ],
      },
      {
        type: 'LWPOLYLINE',
        flags: 1,
        vertices: [
          { position: { x: 0, y: 0 } },
          { position: { x: 1, y: 0 } },
          { position: { x: 1, y: 1 } },
          { position: { x: 0, y: 1 } },
        ],
      },
      { type: 'INSERT', name: 'missing' },
      { type: 'INSERT', name: 'self' },
      { type: 'INSERT', name: 'loopA' },
    ] as DxfEntity[];
    return { document, entities };
  }

  it('draws the fixture drawing with its counts and log texts', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { document, entities } = fixture();
    const target = makeDxfTarget();
    drawDxfEntities(target, document, null, entities, new Color(0, 0, 0, 1), matrix4Identity());
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([
      'MINSERT dots wants 20000 instances, capped at 10000',
      'Block not found missing',
      'Block self inserts itself, cut off',
      'Block loopA inserts itself, cut off',
    ]);
    // line 2 + arc 9 + circle 32 + door 2 + points 10000 + polyface 4 + face 3 + polyline 4 + self 2 + loops 4
    expect(target.lines.vertexCount).toBe(10062);
    // 1 + 8 + 32 + 1 + 2 + 3 + 4 + 1 + 2
    expect(target.lines.indices.length / 2).toBe(54);
    expect(target.triangles.indices.length / 3).toBe(2);
    expect(vertexColor(target.lines, 0)).toEqual(new Color(0, 1, 0, 1));
    // the door, turned by 90 degrees at (100, 0), in the insert's colour
    const door = renderVertexPosition(target.lines, 44);
    expect(door.x).toBeCloseTo(100, 9);
    expect(door.y).toBeCloseTo(1, 9);
    expect(vertexColor(target.lines, 44)).toEqual(new Color(0, 0, 1, 1));
    const arcEnd = renderVertexPosition(target.lines, 10);
    expect(arcEnd.x).toBeCloseTo(0, 9);
    expect(arcEnd.y).toBeCloseTo(5, 9);
  });

  it('cuts off block nesting beyond the depth limit', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const blocks = new Map(
      Array.from({ length: 40 }, (_, i) => [
        'b' + i,
        {
          name: 'b' + i,
          entities: [
            { type: 'POINT', position: { x: i, y: 0 } },
            { type: 'INSERT', name: 'b' + (i + 1) },
          ] as DxfEntity[],
        },
      ]),
    );
    const target = makeDxfTarget();
    drawDxfEntities(
      target,
      { blocks, layers: new Map() },
      null,
      [{ type: 'INSERT', name: 'b0' } as DxfEntity],
      new Color(0, 0, 0, 1),
      matrix4Identity(),
    );
    expect(target.lines.vertexCount).toBe(32);
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([
      'Block nesting deeper than 32 at b32, cut off',
    ]);
  });
});

describe('extrusions and paths', () => {
  const square = [new Vec2(0, 0), new Vec2(0, 10), new Vec2(10, 10), new Vec2(10, 0)];

  it('extruded polygons and outlines', () => {
    const solid = extrudePolygon(square, { height: 5, baseZ: 1 });
    expect(volume([solid])).toBeCloseTo(500, 9);
    expect(vertexColor(solid, 0).r).toBeCloseTo(230 / 255, 6);
    const flat = extrudePolygon(square, {});
    expect(flat.indices.length / 3).toBe(2);
    expect(flat.vertexNormal(0)).toEqual(v(0, 0, 1));
    const lines = extrudePolygon(square, { height: 5, lineMode: true, closed: true });
    expect(lines.indices.length / 2).toBe(4 + 4 + 4);
    const outlines = extrudedOutlines([square], { height: 2 });
    expect(outlines.indices.length / 2).toBe(3 + 3 + 4);
  });

  it('shapes with holes get walls along every loop and texture coordinates by the rules', () => {
    const mat = materialWithTexture(GREY, 'stone');
    const hole = [new Vec2(2, 2), new Vec2(4, 2), new Vec2(4, 4), new Vec2(2, 4)];
    const slab = shapeRenderMesh(
      { outer: square, holes: [hole] },
      { height: 3, material: mat },
      null,
    );
    expect(volume([slab])).toBeCloseTo((100 - 4) * 3, 9);
    expect(slab.textureMode).toBe(1);
    const top = vertexTexture(slab, 0)!;
    expect(top.id).toBe('stone');
    expect(top.uv.x).toBeGreaterThanOrEqual(0);
    expect(top.uv.x).toBeLessThanOrEqual(1);
  });

  it('drawPath3d of a closed square: flat at height 0, a closed solid at height 10', () => {
    const path = new VectorPath()
      .moveTo(new Vec2(0, 0))
      .lineTo(new Vec2(20, 0))
      .lineTo(new Vec2(20, 20))
      .lineTo(new Vec2(0, 20))
      .close();
    const style = new StrokeStyle({ fillColor: new Color(0, 0.5, 0, 1) });
    const flat = new RenderGroup();
    drawPath3d(flat, null, path, style, 0);
    expect(flat.meshes.length).toBe(1);
    expect(flat.meshes[0].indices.length / 3).toBe(2);
    const solid = new RenderGroup();
    drawPath3d(solid, null, path, style, 10);
    expect(solid.meshes.length).toBe(1);
    expect(volume(solid.meshes)).toBeCloseTo(4000, 6);
    const stroked = new RenderGroup();
    drawPath3d(
      stroked,
      null,
      path,
      new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), lineWidth: 2 }),
      0,
    );
    expect(stroked.meshes.length).toBe(1);
    expect(volume(stroked.meshes)).toBe(0);
    expect(stroked.meshes[0].primitive).toBe(0);
    const thin = new RenderGroup();
    drawPath3d(thin, null, path, new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1) }), 5);
    expect(thin.meshes[0].primitive).toBe(1);
  });
});
