import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { Model, groupElements } from '../document/model';
import { Color } from '../geometry/color';
import { matrix4Identity, matrix4Translation } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { createMaterial, defaultMaterial } from '../mesh/material';
import { TriMesh, setVertexUv } from '../mesh/trimesh';
import { buildBox } from '../structures/solids';
import { newSolidMesh } from '../elements/triangle-mesh';
import { solidsContext } from '../elements/testing/solids-fixture';
import {
  buildGltf,
  glbBytes,
  glbContainer,
  gltfDialogDefaults,
  gltfDialogEnabled,
  gltfExportBuilder,
  gltfExportFile,
  gltfText,
  type GltfSourceNode,
} from './gltf-export';
import { checkGltf, gltfScenePoints, readGlb } from './testing/gltf-check';

function triangle(): TriMesh {
  const m = new TriMesh(true);
  m.addVertex(new Vec3(0, 0, 0));
  m.addVertex(new Vec3(10, 0, 0));
  m.addVertex(new Vec3(0, 20, 5));
  m.addTriangle(0, 1, 2);
  return m;
}

/** Two triangles in two colours, one of them textured, with normals. */
function twoColours(): TriMesh {
  const m = new TriMesh();
  const red = m.materials.intern(createMaterial(new Color(1, 0, 0, 1), null, 0, 0.5, 2));
  const tex = m.materials.intern(createMaterial(new Color(0.5, 0.5, 0.5, 1), 'wood planks'));
  const n = new Vec3(0, 0, 1);
  for (const [mat, x] of [
    [red, 0],
    [tex, 20],
  ] as const) {
    const a = m.addVertex(new Vec3(x, 0, 0), mat, n);
    const b = m.addVertex(new Vec3(x + 10, 0, 0), mat, n);
    const c = m.addVertex(new Vec3(x, 10, 0), mat, n);
    if (mat === tex)
      [a, b, c].forEach((i, k) => setVertexUv(m, i, new Vec2(k === 1 ? 1 : 0, k === 2 ? 1 : 0)));
    m.addTriangle(a, b, c);
  }
  return m;
}

const node = (
  name: string,
  mesh: TriMesh | null,
  matrix = matrix4Identity(),
  children: GltfSourceNode[] = [],
): GltfSourceNode => ({ name, matrix, mesh, children });

describe('glTF export', () => {
  it('writes one triangle as a valid document: node matrix column-major, position bounds, 16-bit indices', () => {
    const result = buildGltf([node('7', triangle(), matrix4Translation(100, 200, 300))]);
    const json = result.json as Record<string, any>;
    expect(checkGltf(json)).toEqual([]);
    expect(json.asset).toEqual({ version: '2.0', generator: 'vector-editor-gltf-exporter' });
    expect(json.scenes).toEqual([{ nodes: [0] }]);
    expect(json.nodes).toEqual([
      { name: '7', matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1], mesh: 0 },
    ]);
    expect(json.accessors[0]).toEqual({
      bufferView: 0,
      componentType: 5126,
      count: 3,
      type: 'VEC3',
      min: [0, 0, 0],
      max: [10, 20, 5],
    });
    expect(json.accessors[1]).toMatchObject({
      bufferView: 1,
      componentType: 5123,
      count: 3,
      type: 'SCALAR',
    });
    expect(json.bufferViews).toEqual([
      { buffer: 0, byteOffset: 0, byteLength: 36, target: 34962 },
      { buffer: 0, byteOffset: 36, byteLength: 6, target: 34963 },
    ]);
    expect(json.buffers[0].byteLength).toBe(44);
    expect(json.meshes[0].primitives).toEqual([
      { attributes: { POSITION: 0 }, indices: 1, material: 0, mode: 4 },
    ]);
    expect(JSON.parse(gltfText(result))).toEqual(json);
    expect(gltfText(result).split('\n')[1]).toBe('  "asset": {');
  });

  it('writes "scenes": [{}] and no buffers without any mesh, and leaves the matrix out of an identity node', () => {
    const empty = buildGltf([]);
    expect(empty.json.scenes).toEqual([{}]);
    expect(empty.json.buffers).toBeUndefined();
    expect(empty.json.nodes).toBeUndefined();
    expect(checkGltf(empty.json)).toEqual([]);
    const plain = buildGltf([node('a', triangle())]).json as Record<string, any>;
    expect(plain.nodes[0]).not.toHaveProperty('matrix');
  });

  it('groups triangles by material into primitives with normals, texture coordinates and deduplicated materials', () => {
    const textures = new Map([['wood planks', 'data:image/png;base64,iVBORw0KGgo=']]);
    const result = buildGltf([node('1', twoColours()), node('2', twoColours())], {
      includeTextures: true,
      inlineTextures: true,
      textureDataUrl: (id) => textures.get(id) ?? null,
    });
    const json = result.json as Record<string, any>;
    expect(checkGltf(json)).toEqual([]);
    expect(
      json.meshes[0].primitives.map((p: { attributes: object }) => Object.keys(p.attributes)),
    ).toEqual([
      ['POSITION', 'NORMAL', 'TEXCOORD_0'],
      ['POSITION', 'NORMAL', 'TEXCOORD_0'],
    ]);
    expect(json.materials).toHaveLength(2);
    const [red, wood] = json.materials;
    expect(red.pbrMetallicRoughness).toEqual({
      baseColorFactor: [1, 0, 0, 1],
      metallicFactor: 0,
      roughnessFactor: 0.5,
    });
    // an emission of 2 would take red past 1; glTF caps emissive factors there
    expect(red.emissiveFactor).toEqual([1, 0, 0]);
    expect(wood.pbrMetallicRoughness.baseColorFactor).toEqual([1, 1, 1, 1]);
    expect(wood.pbrMetallicRoughness.baseColorTexture).toEqual({ index: 0 });
    expect(json.images).toEqual([{ uri: 'data:image/png;base64,iVBORw0KGgo=' }]);
    expect(json.textures).toEqual([{ source: 0 }]);
    const untextured = buildGltf([node('1', twoColours())]).json as Record<string, any>;
    expect(untextured.images).toBeUndefined();
    expect(untextured.materials[1].pbrMetallicRoughness.baseColorFactor[0]).toBeCloseTo(0.214, 3);
  });

  it('uses 32-bit indices beyond 65535 vertices', () => {
    const m = new TriMesh(true);
    for (let i = 0; i < 21846; i++) {
      const a = m.addVertex(new Vec3(i, 0, 0));
      m.addVertex(new Vec3(i + 1, 0, 0));
      m.addVertex(new Vec3(i, 1, 0));
      m.addTriangle(a, a + 1, a + 2);
    }
    const json = buildGltf([node('big', m)]).json as Record<string, any>;
    expect(json.accessors[0].count).toBe(65538);
    expect(json.accessors[1].componentType).toBe(5125);
    expect(checkGltf(json)).toEqual([]);
  });

  it('adds the camera, the lights with their intensities and cones, and puts everything under a Y-up node', () => {
    const result = buildGltf([node('1', triangle())], {
      includeCamera: true,
      cameraFrame: {
        position: { x: 0, y: -100, z: 50 },
        direction: { x: 0, y: 1, z: 0 },
        up: { x: 0, y: 0, z: 1 },
      },
      includeLights: true,
      intensitiesInLux: true,
      lights: [
        {
          kind: 2,
          position: { x: 0, y: 0, z: 1000 },
          direction: { x: 0, y: 0, z: -1 },
          intensity: 2,
        },
        { kind: 1, position: { x: 10, y: 0, z: 0 }, range: 200 },
        {
          kind: 3,
          position: { x: 0, y: 0, z: 100 },
          direction: { x: 1, y: 0, z: 0 },
          color: new Color(1, 1, 1, 1),
        },
        { kind: 4, position: { x: 0, y: 0, z: 0 } },
      ],
      wrapYUp: true,
    });
    const json = result.json as Record<string, any>;
    expect(checkGltf(json)).toEqual([]);
    expect(json.nodes.map((n: { name: string }) => n.name)).toEqual([
      '1',
      'ExportCamera',
      'directional-light',
      'point-light',
      'spot-light',
      'Y-up',
    ]);
    expect(json.scenes).toEqual([{ nodes: [5] }]);
    expect(json.nodes[5]).toEqual({
      name: 'Y-up',
      matrix: [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1],
      children: [0, 1, 2, 3, 4],
    });
    // looking along +y with +z up: right is +x, up +z, back −y
    expect(json.nodes[1].matrix).toEqual([1, 0, 0, 0, 0, 0, 1, 0, -0, -1, -0, 0, 0, -100, 50, 1]);
    expect(json.cameras).toEqual([
      {
        type: 'perspective',
        perspective: { yfov: (50 * Math.PI) / 180, znear: 10, zfar: 10000000 },
      },
    ]);
    expect(json.extensionsUsed).toEqual(['KHR_lights_punctual']);
    const lights = json.extensions.KHR_lights_punctual.lights;
    expect(lights.map((l: { type: string; intensity: number }) => [l.type, l.intensity])).toEqual([
      ['directional', 1366],
      ['point', 10000],
      ['spot', 2500 * 2500],
    ]);
    expect(lights[1].range).toBe(200);
    expect(lights[0]).not.toHaveProperty('range');
    expect(lights[2].spot.innerConeAngle).toBeCloseTo((12 * Math.PI) / 180, 12);
    expect(lights[2].spot.outerConeAngle).toBeCloseTo((25 * Math.PI) / 180, 12);
    // the spot's −z axis turned onto its direction +x
    const spot = json.nodes[4].matrix;
    expect([spot[8], spot[9], spot[10]].map((v: number) => v + 0)).toEqual([-1, 0, 0]);
    expect(json.nodes[4].extensions).toEqual({ KHR_lights_punctual: { light: 2 } });
  });
});

describe('GLB', () => {
  it('pads a 13-byte JSON chunk with three blanks and writes header and chunk lengths', () => {
    const json = '{"a":"12345"}';
    expect(json.length).toBe(13);
    const glb = glbContainer(json, Uint8Array.of(1, 2, 3, 4, 5));
    const view = new DataView(glb.buffer);
    expect(view.getUint32(12, true)).toBe(16);
    expect(Array.from(glb.subarray(33, 36))).toEqual([0x20, 0x20, 0x20]);
    expect(view.getUint32(36, true)).toBe(8);
    expect(Array.from(glb.subarray(44))).toEqual([1, 2, 3, 4, 5, 0, 0, 0]);
    expect(readGlb(glb).problems).toEqual([]);
  });

  it('moves the buffer into the BIN chunk; the container and the document check clean', () => {
    const result = buildGltf([
      node('1', twoColours()),
      node('2', triangle(), matrix4Translation(5, 0, 0)),
    ]);
    const { json, bin, problems } = readGlb(glbBytes(result));
    expect(problems).toEqual([]);
    expect(json!.buffers).toEqual([{ byteLength: result.binary.length }]);
    expect(checkGltf(json!, bin)).toEqual([]);
    expect(Array.from(bin!.subarray(0, result.binary.length))).toEqual(Array.from(result.binary));
  });

  it('checks a document without a BIN chunk', () => {
    const { json, bin, problems } = readGlb(glbBytes(buildGltf([])));
    expect(problems).toEqual([]);
    expect(bin).toBeNull();
    expect(checkGltf(json!, bin)).toEqual([]);
  });
});

describe('glTF nodes from plan elements', () => {
  it('exports a group with its children at their local matrices and drops what has nothing to show', () => {
    const model = new Model(solidsContext());
    const a = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    a.id = 'a';
    a.pose = new Pose(new Vec3(100, 0, 0));
    const b = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    b.id = 'b';
    b.pose = new Pose(new Vec3(100, 50, 0));
    const empty = newSolidMesh(new TriMesh());
    empty.id = 'empty';
    model.addElements([a, b, empty]);
    const [sa, sb, se] = model.elements as PlacedElement[];
    const group = groupElements(model, [sa, sb]) as PlacedElement;
    const json = gltfExportBuilder([group, se]).json as Record<string, any>;
    expect(checkGltf(json)).toEqual([]);
    expect(json.nodes.map((n: { name: string }) => n.name)).toEqual([group.id, 'a', 'b']);
    const world = (n: number) => json.nodes[n].matrix?.slice(12, 15) ?? [0, 0, 0];
    const g = world(0);
    expect([world(1)[0] + g[0], world(1)[1] + g[1]]).toEqual([100, 0]);
    expect([world(2)[0] + g[0], world(2)[1] + g[1]]).toEqual([100, 50]);
    // a single group passed alone gives its children as the roots
    const alone = gltfExportBuilder([group]).json as Record<string, any>;
    expect(alone.scenes[0].nodes).toHaveLength(2);
  });
});

describe('glTF export dialog', () => {
  const context = { hasCameraFrame: true, hasLights: false, hasTextureStore: true, binary: false };
  it('offers the camera, lights and textures only where there are any, and inlining only for glTF with textures', () => {
    const choices = gltfDialogDefaults(context);
    expect(choices).toEqual({
      exportCamera: true,
      exportLights: false,
      sunInLux: false,
      exportTextures: true,
      inlineTextures: true,
      yUp: true,
      binary: false,
    });
    const enabled = gltfDialogEnabled(context, choices);
    expect([
      enabled.exportCamera,
      enabled.exportLights,
      enabled.sunInLux,
      enabled.exportTextures,
      enabled.inlineTextures,
    ]).toEqual([true, false, false, true, true]);
    expect(gltfDialogEnabled(context, { ...choices, binary: true }).inlineTextures).toBe(false);
    expect(gltfDialogEnabled(context, { ...choices, exportTextures: false }).inlineTextures).toBe(
      false,
    );
    expect(
      gltfDialogEnabled({ ...context, hasLights: true }, { ...choices, exportLights: true })
        .sunInLux,
    ).toBe(true);
  });

  it('names the file after the plan, and GLB inlines the pictures whatever the check box says', () => {
    const m = new TriMesh();
    const mat = m.materials.intern(createMaterial(new Color(1, 1, 1, 1), 'tex'));
    [new Vec3(0, 0, 0), new Vec3(1, 0, 0), new Vec3(0, 1, 0)].forEach((p) => m.addVertex(p, mat));
    m.addTriangle(0, 1, 2);
    const model = new Model(solidsContext());
    model.addElements([newSolidMesh(m)]);
    const sources = { textureDataUrl: () => 'data:image/png;base64,AAAA' };
    const choices = { ...gltfDialogDefaults(context), inlineTextures: false };
    const gltf = gltfExportFile(model.elements, choices, context, 'Bahnhof.zvl', sources);
    expect(gltf.fileName).toBe('Bahnhof.gltf');
    expect(JSON.parse(new TextDecoder().decode(gltf.bytes)).images).toEqual([{ uri: 'tex' }]);
    const glb = gltfExportFile(
      model.elements,
      { ...choices, binary: true },
      context,
      'Bahnhof.zvl',
      sources,
    );
    expect(glb.fileName).toBe('Bahnhof.glb');
    const { json, bin, problems } = readGlb(glb.bytes);
    expect(problems).toEqual([]);
    expect(json!.images).toEqual([{ uri: 'data:image/png;base64,AAAA' }]);
    expect(checkGltf(json!, bin)).toEqual([]);
  });
});

describe('glTF file units', () => {
  const context = { hasCameraFrame: true, hasLights: false, hasTextureStore: false, binary: false };
  const extent = (points: [number, number, number][], axis: number) => {
    const v = points.map((p) => p[axis]);
    return [Math.min(...v), Math.max(...v)];
  };

  it.each([
    ['Y up', true],
    ['Z up', false],
  ])('writes a plan in millimetres in metres (%s): mesh, placement and the camera', (_, yUp) => {
    const model = new Model(solidsContext());
    const mesh = newSolidMesh(triangle());
    mesh.pose = new Pose(new Vec3(948000, 2000, 300));
    model.addElements([mesh]);
    const cameraFrame = { position: { x: 0, y: -2000, z: 1500 }, direction: { x: 0, y: 1, z: 0 }, up: { x: 0, y: 0, z: 1 } };
    const choices = { ...gltfDialogDefaults(context), yUp };
    const file = gltfExportFile(model.elements, choices, context, 'plan.zvl', { cameraFrame });
    const json = JSON.parse(new TextDecoder().decode(file.bytes));
    expect(checkGltf(json)).toEqual([]);
    const points = gltfScenePoints(json);
    // The triangle spans 10 mm in x from 948 m; up is y in the Y-up file, z otherwise.
    const up = yUp ? 1 : 2;
    const [x0, x1] = extent(points, 0);
    expect(x0).toBeCloseTo(948, 6);
    expect(x1 - x0).toBeCloseTo(0.01, 6);
    expect(extent(points, up)[1]).toBeCloseTo(0.305, 6);
    const camera = json.nodes.find((n: { name: string }) => n.name === 'ExportCamera');
    expect(camera.matrix.slice(12, 15)).toEqual([0, -2, 1.5]);
    expect(json.cameras[0].perspective).toMatchObject({ znear: 0.01, zfar: 10000 });
  });
});
