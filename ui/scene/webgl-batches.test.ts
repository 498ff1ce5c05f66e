import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import {
  matrix4AxisAngle,
  matrix4Product,
  matrix4Scaling,
  matrix4Translation,
  type Matrix4,
} from '../geometry/matrix';
import { RenderMesh, addColoredQuad, addTexturedQuad, setVertexColor } from './render-mesh';
import {
  batchRenderMeshes,
  layerBatches,
  type LayerBatches,
  type PlacedMesh,
  sortTrianglesBackToFront,
  splitLargeMeshByMap,
  splitTexturedBatch,
  textureRuns,
  MARKER_COLOR,
  type Batch,
} from './webgl-batches';

/** A triangle mesh of separate triangles with n vertices (n a multiple of 3). */
function triangles(n: number, colored = n): RenderMesh {
  const m = new RenderMesh(0);
  for (let i = 0; i < n; i++) m.addVertex({ x: i, y: i % 7, z: 0 }, { x: 0, y: 0, z: 1 });
  for (let i = 0; i + 2 < n; i += 3) m.indices.push(i, i + 1, i + 2);
  for (let i = 0; i < colored; i++) setVertexColor(m, i, new Color(0.1, 0.2, 0.3, 1));
  return m;
}

/** The first field in which two lists of batches differ ("" when none); typed arrays compared element by element. */
function batchDifference(a: readonly Batch[], b: readonly Batch[]): string {
  if (a.length !== b.length) return `${a.length} batches against ${b.length}`;
  for (let i = 0; i < a.length; i++) {
    const x = a[i] as unknown as Record<string, unknown>;
    const y = b[i] as unknown as Record<string, unknown>;
    for (const key of new Set([...Object.keys(x), ...Object.keys(y)])) {
      const p = x[key];
      const q = y[key];
      if (ArrayBuffer.isView(p) && ArrayBuffer.isView(q)) {
        const pa = p as unknown as ArrayLike<number>;
        const qa = q as unknown as ArrayLike<number>;
        if (pa.length !== qa.length) return `batch ${i} ${key}: length ${pa.length} against ${qa.length}`;
        for (let k = 0; k < pa.length; k++)
          if (!Object.is(pa[k], qa[k])) return `batch ${i} ${key}[${k}]: ${pa[k]} against ${qa[k]}`;
      } else if (JSON.stringify(p) !== JSON.stringify(q)) return `batch ${i} ${key}`;
    }
  }
  return '';
}

describe('batchRenderMeshes', () => {
  it('merges below 64,000 vertices and splits large meshes into chunks', () => {
    const cases: [number[], number[]][] = [
      [
        [30000, 30000, 30000],
        [60000, 30000],
      ],
      [[130002], [63999, 63999, 2004]],
      [
        [63999, 3],
        [63999, 3],
      ],
      [
        [30000, 70002, 3],
        [30000, 63999, 6003, 3],
      ],
    ];
    for (const [sizes, expected] of cases) {
      const batches = batchRenderMeshes(
        sizes.map((n) => triangles(n, 0)),
        1,
      );
      expect(
        batches.map((b) => b.vertexCount),
        sizes.join(','),
      ).toEqual(expected);
      for (const b of batches) {
        expect(Math.max(...b.indices)).toBeLessThan(b.vertexCount);
      }
    }
  });

  it('renumbers chunk vertices in first use order and keeps shared ones', () => {
    const m = new RenderMesh(0);
    for (let i = 0; i < 64002; i++) m.addVertex({ x: i, y: 0, z: 0 });
    // a fan: every triangle uses vertex 0 and two fresh ones, in reverse order
    for (let i = 64001; i > 1; i -= 2) m.indices.push(0, i, i - 1);
    const [first, second] = batchRenderMeshes([m], 1);
    expect(Array.from(first.indices.subarray(0, 6))).toEqual([0, 1, 2, 0, 3, 4]);
    expect(first.positions[3]).toBe(64001);
    expect(second.positions[0]).toBe(0);
    expect([first.vertexCount, second.vertexCount]).toEqual([63997, 5]);
    // vertices beyond the colour storage of a chunked mesh are black
    expect(Array.from(first.colors.subarray(0, 4))).toEqual([0, 0, 0, 1]);
  });

  it('chunks a large mesh as the map of vertices met would: repeated corners, reused vertices, part colours, lines, runs of separate triangles', () => {
    const lit = new RenderMesh(0);
    for (let i = 0; i < 90000; i++) lit.addVertex({ x: i, y: (i * 7) % 13, z: i % 5 }, { x: 0, y: (i % 3) / 2, z: 1 });
    // Triangles that come back to earlier vertices, and some with a corner twice.
    for (let t = 0; t < 70000; t++) {
      const a = (t * 17) % 90000;
      const b = t % 11 === 0 ? a : (t * 31 + 5) % 90000;
      lit.indices.push(a, b, (t * 7 + 3) % 90000);
    }
    for (let i = 0; i < 50000; i++) setVertexColor(lit, i, new Color(i / 50000, 0.5, 0.25, 1));
    const lines = new RenderMesh(1);
    for (let i = 0; i < 70000; i++) lines.addVertex({ x: i, y: 1, z: 2 });
    for (let i = 0; i + 1 < 70000; i++) lines.indices.push(i, (i * 13) % 70000);
    // Separate triangles, as flat shading makes them: each chunk is a run of consecutive vertices.
    const flat = triangles(130002, 70001);
    flat.metalness.array[5] = 0.25;
    for (const [m, mode] of [
      [lit, 1],
      [lines, 0],
      [flat, 1],
    ] as const) {
      const batches = batchRenderMeshes([m], mode);
      expect(batches.length).toBeGreaterThan(1);
      expect(batchDifference(batches, splitLargeMeshByMap(m, mode, null))).toBe('');
    }
  });

  it('gives uncoloured vertices the marker colour', () => {
    const [b] = batchRenderMeshes([triangles(3, 0), triangles(3, 1)], 1);
    expect(Array.from(b.colors.subarray(0, 4))).toEqual(Array.from(new Float32Array(MARKER_COLOR)));
    expect(Array.from(b.colors.subarray(12, 16))).toEqual(
      Array.from(new Float32Array([0.1, 0.2, 0.3, 1])),
    );
    expect(Array.from(b.colors.subarray(16, 20))).toEqual(
      Array.from(new Float32Array(MARKER_COLOR)),
    );
    expect(Array.from(b.indices)).toEqual([0, 1, 2, 3, 4, 5]);
  });
});

describe('batch runs kept between builds', () => {
  /** All positions of a build's batches in drawing order, as one list. */
  const positions = (batches: { positions: Float32Array }[]): number[] => batches.flatMap((b) => [...b.positions]);

  const shared = (n: number): RenderMesh => {
    const m = triangles(n);
    m.shared = true;
    return m;
  };
  it.each<[string, (list: RenderMesh[]) => RenderMesh[]]>([
    ['one mesh replaced', (l) => l.map((m, i) => (i === 900 ? shared(30) : m))],
    ['one mesh inserted', (l) => [...l.slice(0, 900), shared(15), ...l.slice(900)]],
    ['one mesh removed', (l) => l.filter((_, i) => i !== 900)],
  ])('%s merges only the runs near it and draws what merging all of them draws', (_name, change) => {
    const first = Array.from({ length: 3000 }, () => shared(30));
    const runs = { previous: new Map(), next: new Map() };
    const before = batchRenderMeshes(first, 1, null, runs);
    const second = change(first);
    const again = { previous: runs.next, next: new Map() };
    const after = batchRenderMeshes(second, 1, null, again);
    const fresh = after.filter((b) => !before.includes(b));
    expect(fresh.length).toBeGreaterThan(0);
    expect(fresh.length).toBeLessThanOrEqual(3);
    expect(after.length).toBeGreaterThan(10);
    expect(positions(after)).toEqual(positions(batchRenderMeshes(second, 1)));
  });

  it('merges runs of plain meshes anew, since those may have changed in place', () => {
    const list = Array.from({ length: 600 }, () => triangles(30));
    const runs = { previous: new Map(), next: new Map() };
    const before = batchRenderMeshes(list, 1, null, runs);
    const after = batchRenderMeshes(list, 1, null, { previous: runs.next, next: new Map() });
    expect(after.some((b) => before.includes(b))).toBe(false);
  });
});

/** Quads textured with 'a', 'missing' and 'b', and a coloured one, in one mesh. */
function texturedMesh(): RenderMesh {
  const m = new RenderMesh(0, 1);
  const q = (x: number) => [
    { x, y: 0, z: 0 },
    { x: x + 1, y: 0, z: 0 },
    { x: x + 1, y: 1, z: 0 },
    { x, y: 1, z: 0 },
  ];
  addTexturedQuad(m, ...(q(0) as [never, never, never, never]), null, 'a');
  addTexturedQuad(m, ...(q(2) as [never, never, never, never]), null, 'missing');
  addTexturedQuad(m, ...(q(4) as [never, never, never, never]), null, 'b');
  addColoredQuad(m, ...(q(6) as [never, never, never, never]), new Color(1, 0, 0, 1));
  return m;
}

describe('textured batches', () => {
  it('keeps triangles with an available texture and sends the rest to a plain batch', () => {
    const [b] = batchRenderMeshes([texturedMesh()], 2, (id) => id !== 'missing');
    const { textured, plain } = splitTexturedBatch(b);
    expect(textured!.indices.length).toBe(12);
    expect(plain!.indices.length).toBe(12);
    expect(plain!.mode).toBe(1);
    expect(plain!.positions).toBe(b.positions);
    expect(textureRuns(textured!).map(([id, , n]) => [id, n])).toEqual([
      ['a', 6],
      ['b', 6],
    ]);
    // without a store no texture is available
    const none = splitTexturedBatch(batchRenderMeshes([texturedMesh()], 2, null)[0]);
    expect(none.textured).toBeNull();
    expect(none.plain!.indices.length).toBe(24);
  });

  it('copies UVs only for available textures', () => {
    const [b] = batchRenderMeshes([texturedMesh()], 2, (id) => id === 'a');
    expect(Array.from(b.textureAvailable!.subarray(0, 8))).toEqual([0, 0, 0, 0, -1, -1, -1, -1]);
    expect(Array.from(b.uvs!.subarray(8, 16))).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(Array.from(b.uvs!.subarray(0, 8))).toEqual([0, 0, 0, 1, 1, 1, 1, 0]);
  });
});

describe('layerBatches', () => {
  it('leaves out transparent, pick-only and program meshes and puts shadow casters first', () => {
    const flagged = (f: (m: RenderMesh) => void, n = 3) => {
      const m = triangles(n);
      f(m);
      return m;
    };
    const lines = new RenderMesh(1);
    lines.addVertex({ x: 0, y: 0, z: 0 });
    lines.addVertex({ x: 1, y: 0, z: 0 });
    lines.addLine(0, 1);
    const meshes = [
      flagged((m) => (m.noShadow = true), 6),
      flagged(() => {}, 3),
      flagged((m) => (m.transparent = true)),
      flagged((m) => (m.pickOnly = true)),
      flagged((m) => (m.program = 'water')),
      lines,
    ];
    const lb = layerBatches(meshes, null);
    expect(lb.plain.map((b) => b.vertexCount)).toEqual([3, 6]);
    expect(lb.shadowPlain).toBe(1);
    expect(lb.lines.map((b) => b.vertexCount)).toEqual([2]);
    expect(lb.lines[0].normals).toBeNull();
  });
});

describe('placed meshes', () => {
  /**
   * The meshes of a few nodes: lit and partly coloured, textured, lines, without shadow,
   * see-through, large, and two whose buffers end before their vertices do.
   */
  function nodeMeshes(): RenderMesh[] {
    const lit = triangles(9, 5);
    lit.normals!.array.fill(0, 3, 6); // a zero normal stays as it is
    const quads = texturedMesh();
    const lines = new RenderMesh(1);
    for (let i = 0; i < 4; i++) lines.addVertex({ x: i, y: i * i, z: 1 });
    lines.addPolyline([0, 1, 2, 3], true);
    const unshaded = triangles(6);
    unshaded.noShadow = true;
    const seeThrough = triangles(3);
    seeThrough.transparent = true;
    // buffers shorter than the vertex count, with values left behind them in their storage
    const shortSurface = triangles(6);
    shortSurface.metalness.resize(2);
    shortSurface.normals!.resize(7);
    const shortColors = triangles(6);
    shortColors.colors.resize(9);
    return [lit, quads, lines, unshaded, seeThrough, shortSurface, shortColors, triangles(64002)];
  }

  function differences(a: LayerBatches, b: LayerBatches): string[] {
    const out = (['plain', 'textured', 'lines'] as const)
      .map((kind) => [kind, batchDifference(a[kind], b[kind])])
      .filter(([, d]) => d !== '')
      .map(([kind, d]) => `${kind}: ${d}`);
    if (a.shadowPlain !== b.shadowPlain || a.shadowTextured !== b.shadowTextured) out.push('shadow casters');
    return out;
  }

  const turned = matrix4Product(
    matrix4Translation(5, -2, 3),
    matrix4AxisAngle({ x: 0.6, y: 0, z: 0.8 }, 0.7),
    matrix4Scaling({ x: 2, y: 0.5, z: 1.5 }),
  );
  it.each<[string, Matrix4[]]>([
    ['turned, moved and stretched', [turned]],
    ['mirrored', [matrix4Scaling({ x: -1, y: 1, z: 1 })]],
    ['flattened (no inverse)', [matrix4Scaling({ x: 1, y: 0, z: 1 })]],
    ['two copies of each node', [turned, matrix4Translation(0.1, 0.2, 0.3)]],
  ])('give the batches of their moved copies, bit for bit: %s', (_name, transforms) => {
    const meshes = nodeMeshes();
    const own = () => meshes.map((m) => [...m.positions.array, ...(m.normals?.array ?? [])]);
    const before = own();
    const placed: PlacedMesh[] = transforms.flatMap((transform) =>
      meshes.map((mesh) => ({ mesh, transform })),
    );
    const available = (id: string) => id !== 'missing';
    const copies = layerBatches(
      placed.map((p) => p.mesh.clone(p.transform)),
      available,
    );
    expect(differences(layerBatches(placed, available), copies)).toEqual([]);
    // the nodes' own meshes stay where they are
    expect(own()).toEqual(before);
  });
});

describe('sortTrianglesBackToFront', () => {
  it('orders by mean view depth, farthest first, and leaves single triangles alone', () => {
    const m = new RenderMesh(0);
    for (const z of [5, -10, 0])
      for (const x of [0, 1, 2]) m.addVertex({ x, y: x === 2 ? 1 : 0, z });
    m.indices.push(0, 1, 2, 3, 4, 5, 6, 7, 8);
    const [b] = batchRenderMeshes([m], 1);
    // the camera looks down -z from above: view z = world z - 100
    sortTrianglesBackToFront(b, [0, 0, 1, -100]);
    expect(Array.from(b.indices)).toEqual([3, 4, 5, 6, 7, 8, 0, 1, 2]);
    const [one] = batchRenderMeshes([triangles(3)], 1);
    sortTrianglesBackToFront(one, [0, 0, 1, 0]);
    expect(Array.from(one.indices)).toEqual([0, 1, 2]);
  });
});
