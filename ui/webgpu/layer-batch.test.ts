import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { frustumFromMatrix, Frustum } from '../geometry/frustum';
import { matrix4Identity, matrix4Perspective } from '../geometry/matrix';
import { RenderMesh, addColoredQuad, addTexturedQuad, setVertexColor } from '../scene/render-mesh';
import { Instance, RenderGroup } from '../scene/scene-object';
import {
  CHUNK_INDEX_TARGET,
  PAINT_STEP,
  boxOutsideFrustum,
  buildLayerBatchData,
  chunkRuns,
  type DrawChunk,
} from './layer-batch';

/** A triangle mesh of n separate triangles along x from x0, at height z. */
function triangles(n: number, x0 = 0, z = 5): RenderMesh {
  const m = new RenderMesh(0);
  for (let i = 0; i < n; i++) {
    const a = m.addVertex({ x: x0 + i, y: 0, z });
    const b = m.addVertex({ x: x0 + i + 1, y: 0, z });
    const c = m.addVertex({ x: x0 + i, y: 1, z });
    m.addTriangle(a, b, c);
  }
  return m;
}

function lines(x0: number, z = 3): RenderMesh {
  const m = new RenderMesh(1);
  const a = m.addVertex({ x: x0, y: 0, z });
  const b = m.addVertex({ x: x0 + 1, y: 0, z });
  m.addLine(a, b);
  return m;
}

describe('merged-buffer chunks', () => {
  // index counts of the merged meshes -> index counts of the chunks
  it.each([
    ['four meshes of 3,000 indices', [3000, 3000, 3000, 3000], [9000, 3000]],
    ['a chunk just short of the target takes one more mesh', [8190, 6, 3], [8196, 3]],
    ['a chunk past the target is closed', [CHUNK_INDEX_TARGET + 1, 3], [CHUNK_INDEX_TARGET + 1, 3]],
    ['one mesh far beyond the target stays one chunk', [30000], [30000]],
  ])('%s', (_name, counts, expected) => {
    const objects = counts.map((c, i) => new RenderGroup([triangles(c / 3, 100 * i)]));
    const t = buildLayerBatchData(objects, 'normal')!.triangles!;
    expect(t.chunks.map((c) => c.count)).toEqual(expected);
    // chunks tile the index list
    let first = 0;
    for (const c of t.chunks) {
      expect(c.first).toBe(first);
      first += c.count;
    }
    expect(first).toBe(t.indexCount);
  });

  it('a chunk holds the union of the bounds of the objects whose meshes it holds', () => {
    const objects = [0, 1, 2, 3].map((i) => new RenderGroup([triangles(3000 / 3, 1000 * i)]));
    const t = buildLayerBatchData(objects, 'normal')!.triangles!;
    expect(t.chunks[0].bounds.lower.x).toBe(0);
    expect(t.chunks[0].bounds.higher.x).toBe(3000);
    expect(t.chunks[1].bounds.lower.x).toBe(3000);
  });
});

describe('layer batches', () => {
  it('the plan view lays object p onto z = p x PAINT_STEP, lines too; 3D keeps the heights', () => {
    const objects = [
      new RenderGroup([triangles(1, 0, 40)]),
      new RenderGroup([lines(0, 40)]),
      new RenderGroup([triangles(1, 0, -7), lines(5, 99)]),
    ];
    const flat = buildLayerBatchData(objects, 'fast2d')!;
    const tz = Array.from(flat.triangles!.pos.filter((_, i) => i % 3 === 2));
    expect(tz).toEqual([0, 0, 0, 2, 2, 2].map((p) => Math.fround(p * PAINT_STEP)));
    const lz = Array.from(flat.lines!.pos.filter((_, i) => i % 3 === 2));
    expect(lz).toEqual([1, 1, 2, 2].map((p) => Math.fround(p * PAINT_STEP)));
    const normal = buildLayerBatchData(objects, 'normal')!;
    expect(Array.from(normal.triangles!.pos.filter((_, i) => i % 3 === 2))).toEqual([
      40, 40, 40, -7, -7, -7,
    ]);
    // lines are merged in the plan view only
    expect(normal.lines).toBeNull();
    expect(normal.overflow.map((e) => e.position)).toEqual([1, 2]);
  });

  it('merges opaque triangles, textured ones after the plain ones, and leaves programs, transparency and instances to overflow', () => {
    const water = triangles(2);
    water.program = 'water';
    const glass = triangles(1);
    glass.transparent = true;
    const textured = new RenderMesh(0, 1);
    addTexturedQuad(
      textured,
      { x: 0, y: 0, z: 0 },
      { x: 1, y: 0, z: 0 },
      { x: 1, y: 1, z: 0 },
      { x: 0, y: 1, z: 0 },
      new Color(1, 1, 1, 1),
      't',
    );
    const hidden = triangles(1);
    hidden.pickOnly = true;
    const node = new RenderGroup([triangles(1)]);
    const objects = [
      new RenderGroup([triangles(1)]),
      new RenderGroup([water]),
      new RenderGroup([triangles(1), glass, hidden]),
      new Instance(node, matrix4Identity()),
      new RenderGroup([textured]),
    ];
    const b = buildLayerBatchData(objects, 'fast2d')!;
    expect(b.triangles!.plainCount).toBe(6);
    expect(b.triangles!.indexCount).toBe(12);
    expect(
      b.triangles!.groups.map((g) => [g.texture, g.shadowTexture, g.casts, g.first, g.count]),
    ).toEqual([['t', 't', true, 6, 6]]);
    expect(b.overflow.map((e) => [e.position, e.meshes.length])).toEqual([
      [1, 1],
      [2, 1],
      [3, 0],
    ]);
    expect(b.overflow[0].meshes[0]).toBe(water);
    expect(b.overflow[1].meshes[0]).toBe(glass);
  });

  it('puts the shadowless meshes last in 3D and counts only the others for shadow passes', () => {
    const a = triangles(2, 0);
    const quiet = triangles(5, 10);
    quiet.noShadow = true;
    const c = triangles(1, 20);
    const b = buildLayerBatchData(
      [new RenderGroup([a]), new RenderGroup([quiet]), new RenderGroup([c])],
      'normal',
    )!.triangles!;
    expect(b.indexCount).toBe(24);
    expect(b.shadowIndexCount).toBe(9);
    // the third object's triangle now comes second: its vertices follow the first mesh's six
    expect(Array.from(b.idx.subarray(6, 9))).toEqual([6, 7, 8]);
    expect(b.pos[3 * 6]).toBe(20);
    const flat = buildLayerBatchData([new RenderGroup([a]), new RenderGroup([quiet])], 'fast2d')!;
    expect(flat.triangles!.shadowIndexCount).toBe(flat.triangles!.indexCount);
  });

  it('fills what a mesh lacks: white triangles and black lines without colours, up normals without normals', () => {
    const m = new RenderMesh(0);
    m.normals = null;
    const v = [0, 1, 2].map((i) => m.addVertex({ x: i, y: i % 2, z: 0 }));
    m.indices.push(...v);
    setVertexColor(m, 0, new Color(0.2, 0.4, 0.6, 1));
    const l = lines(0);
    const b = buildLayerBatchData([new RenderGroup([m]), new RenderGroup([l])], 'fast2d')!;
    expect(Array.from(b.triangles!.col).map((x) => +x.toFixed(2))).toEqual([
      0.2, 0.4, 0.6, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    ]);
    expect(Array.from(b.triangles!.nrm)).toEqual([0, 0, 1, 0, 0, 1, 0, 0, 1]);
    expect(Array.from(b.lines!.col)).toEqual([0, 0, 0, 1, 0, 0, 0, 1]);
  });

  it('gives no batch for a layer with nothing to draw', () => {
    const only = triangles(1);
    only.pickOnly = true;
    expect(buildLayerBatchData([new RenderGroup([only])], 'fast2d')).toBeNull();
    expect(buildLayerBatchData([], 'normal')).toBeNull();
  });

  it('keeps an uncoloured quad white in the merged colours', () => {
    const m = new RenderMesh(0);
    addColoredQuad(
      m,
      { x: 0, y: 0, z: 0 },
      { x: 1, y: 0, z: 0 },
      { x: 1, y: 1, z: 0 },
      { x: 0, y: 1, z: 0 },
      null,
    );
    const b = buildLayerBatchData([new RenderGroup([m])], 'normal')!;
    expect(new Set(b.triangles!.col)).toEqual(new Set([1]));
  });
});

describe('texture groups', () => {
  /** A textured mesh of unit quads at x = 10 k for the k-th texture given. */
  function texturedQuads(...quads: [number, string][]): RenderMesh {
    const m = new RenderMesh(0, 1);
    for (const [k, id] of quads)
      addTexturedQuad(
        m,
        { x: 10 * k, y: 0, z: 7 },
        { x: 10 * k + 1, y: 0, z: 7 },
        { x: 10 * k + 1, y: 1, z: 7 },
        { x: 10 * k, y: 1, z: 7 },
        new Color(1, 1, 1, 1),
        id,
      );
    return m;
  }
  const plainQuad = (k: number): RenderMesh => {
    const m = new RenderMesh(0);
    addColoredQuad(
      m,
      { x: 10 * k, y: 0, z: 0 },
      { x: 10 * k + 1, y: 0, z: 0 },
      { x: 10 * k + 1, y: 1, z: 0 },
      { x: 10 * k, y: 1, z: 0 },
      null,
    );
    return m;
  };
  /** Per group: its textures, shadow flag and the quads (x / 10 of each triangle's first corner). */
  function described(t: NonNullable<ReturnType<typeof buildLayerBatchData>>['triangles']) {
    return t!.groups.map((g) => {
      const quads: number[] = [];
      for (let i = g.first; i < g.first + g.count; i += 3)
        quads.push(Math.floor(t!.pos[3 * t!.idx[i]] / 10));
      return [g.texture, g.shadowTexture, g.casts, quads];
    });
  }

  it('groups the textured triangles of a layer by texture, each object keeping the order of its own', () => {
    const objects = [
      new RenderGroup([texturedQuads([0, 'a'])]),
      new RenderGroup([texturedQuads([1, 'b']), texturedQuads([2, 'a'])]),
      // one mesh of two textures casts its shadow cut out by the first
      new RenderGroup([texturedQuads([3, 'b'], [4, 'a'])]),
      new RenderGroup([plainQuad(5), texturedQuads([6, 'a'])]),
    ];
    for (const mode of ['normal', 'fast2d'] as const) {
      const t = buildLayerBatchData(objects, mode)!.triangles!;
      expect(t.plainCount).toBe(6);
      expect(t.groups[0].first).toBe(6);
      // an object's "a" quads after its "b" quads stay after them, in draws of their own
      expect(described(t)).toEqual([
        ['a', 'a', true, [0, 0, 6, 6]],
        ['b', 'b', true, [1, 1, 3, 3]],
        ['a', 'a', true, [2, 2]],
        ['a', 'b', true, [4, 4]],
      ]);
      // groups and their chunks tile the indices after the plain ones
      let next = t.plainCount;
      for (const g of t.groups) {
        expect(g.first).toBe(next);
        expect(g.chunks.reduce((n, c) => n + c.count, 0)).toBe(g.count);
        next += g.count;
      }
      expect(next).toBe(t.indexCount);
    }
    const flat = buildLayerBatchData(objects, 'fast2d')!.triangles!;
    // the fourth object's quad lies on its paint plane, with its texture coordinates
    const v = flat.idx[flat.groups[0].first + 6];
    expect(flat.pos[3 * v + 2]).toBe(Math.fround(3 * PAINT_STEP));
    expect([0, 1].includes(flat.uvs![2 * v])).toBe(true);
  });

  it.each([
    ['with coordinates and texture ids', (_m: RenderMesh): void => {}, ['t', 't', true]],
    ['shadowless', (m: RenderMesh): void => void (m.noShadow = true), ['t', 't', false]],
    [
      'without texture coordinates: drawn plain',
      (m: RenderMesh): void => void (m.uvs = null),
      [null, null, true],
    ],
    [
      'without texture ids: drawn plain',
      (m: RenderMesh): void => void (m.vertexTextures = null),
      [null, null, true],
    ],
  ] as const)('a textured mesh %s', (_n, change, [texture, shadowTexture, casts]) => {
    const m = texturedQuads([0, 't'], [1, 't']);
    change(m);
    const t = buildLayerBatchData([new RenderGroup([m])], 'normal')!.triangles!;
    expect(described(t)).toEqual([[texture, shadowTexture, casts, [0, 0, 1, 1]]]);
    expect(t.shadowIndexCount).toBe(0);
  });
});

describe('chunk runs', () => {
  const chunk = (first: number, x: number): DrawChunk => ({
    first,
    count: 10,
    bounds: new Box3({ x, y: 0, z: 0 }, { x: x + 1, y: 1, z: 0 }),
  });
  const three = [chunk(0, 0), chunk(10, 10), chunk(20, 20)];
  const inside = (xs: number[]) => (b: Box3) => xs.includes(b.lower.x);

  it.each([
    ['only the middle chunk visible: one draw of its range', inside([10]), [[10, 10]]],
    [
      'first and third visible: two draws',
      inside([0, 20]),
      [
        [0, 10],
        [20, 10],
      ],
    ],
    ['first two visible: one draw over both', inside([0, 10]), [[0, 20]]],
    ['none visible: nothing', inside([]), []],
    ['culling off: one draw of everything', null, [[0, 30]]],
  ] as const)('%s', (_n, visible, expected) => {
    expect(chunkRuns(three, 30, visible as ((b: Box3) => boolean) | null)).toEqual(expected);
  });

  it('draws a single chunk whole and counts a chunk without bounds as visible', () => {
    expect(chunkRuns([chunk(0, 100)], 10, () => false)).toEqual([[0, 10]]);
    const unbounded: DrawChunk = { first: 10, count: 10, bounds: new Box3() };
    expect(chunkRuns([chunk(0, 100), unbounded], 20, () => false)).toEqual([[10, 10]]);
  });
});

describe('chunk boxes against the 3D view', () => {
  // the eye at the origin looking down -z, a right angle wide: |x| <= -z and |y| <= -z are seen, from z = -1 to -100
  const f = frustumFromMatrix(new Frustum(), matrix4Perspective(90, 1, 1, 1, 100));
  const box = (x0: number, y0: number, z0: number, x1: number, y1: number, z1: number): Box3 =>
    new Box3({ x: x0, y: y0, z: z0 }, { x: x1, y: y1, z: z1 });
  // the constructor passes over a NaN, so it is put in afterwards
  const notANumber = (b: Box3): Box3 => {
    b.lower.x = NaN;
    return b;
  };
  it.each([
    ['in front of the eye', box(-1, -1, -11, 1, 1, -9), false],
    ['wholly right of the view', box(20, 0, -11, 21, 1, -9), true],
    ['wholly below the view', box(0, -30, -11, 1, -20, -9), true],
    ['across the right side', box(5, 0, -11, 15, 1, -9), false],
    ['reaching just into the view', box(9.9, 0, -10, 11, 1, -10), false],
    ['behind the eye', box(-1, -1, 1, 1, 1, 2), true],
    ['between the eye and the near plane', box(-0.1, -0.1, -0.5, 0.1, 0.1, -0.2), true],
    ['beyond the far plane: left to the clipping', box(-1, -1, -300, 1, 1, -200), false],
    ['around the eye', box(-5, -5, -5, 5, 5, 5), false],
    ['with a coordinate that is not a number', notANumber(box(20, 20, -11, 21, 21, -9)), false],
  ] as const)('%s', (_n, b, outside) => {
    expect(boxOutsideFrustum(f, b)).toBe(outside);
  });
});
