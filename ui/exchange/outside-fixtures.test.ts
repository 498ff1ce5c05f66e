// Files written by other tools, imported the way File › Import… takes them: DXF drawings written
// by python3-ezdxf (R12 and 2000), a 3MF package and a GLB file made by a small script of their
// own (tests/fixtures/exchange/make-fixtures.py). Spoilt copies of them (cut short, absurd counts,
// blocks inserting themselves) give their error and add nothing.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDocumentContext } from '../app/documents';
import { PlacedElement, type Element } from '../document/element';
import { Group } from '../elements/group';
import { TriangleMesh } from '../elements/triangle-mesh';
import { Box3 } from '../geometry/box';
import { matrix4Identity } from '../geometry/matrix';
import { readDxf } from './dxf-reader';
import { importByExtension, type ImportServices } from './import-dispatch';
import { isClosedSolid, meshFacts } from './mesh-export';

let dir = '';
const fixture = (name: string) => new Uint8Array(readFileSync(join(dir, name)));
interface EzdxfFacts {
  counts: Record<string, number>;
  lower: number[];
  upper: number[];
  layers: Record<string, number>;
}
let facts: Record<string, EzdxfFacts> = {};

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'kolmo-outside-'));
  execFileSync(
    '/usr/bin/python3',
    [join(process.cwd(), 'tests/fixtures/exchange/make-fixtures.py'), dir],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  facts = JSON.parse(readFileSync(join(dir, 'extents.json'), 'utf8'));
}, 60_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Import services that place a 3D file as it comes and record what is said. */
function services(): ImportServices & { toasts: string[]; logs: string[] } {
  const toasts: string[] = [];
  const logs: string[] = [];
  return {
    textures: null,
    companions: new Map(),
    pending: [],
    placement: async () => matrix4Identity(),
    toast: (text, ...args) =>
      void toasts.push(args.reduce((t, a, i) => t.replace('{' + i + '}', a), text)),
    log: (m) => void logs.push(m),
    toasts,
    logs,
  };
}

/** The world bounds of everything placed under the imported elements, once they are in a plan. */
function worldBounds(elements: readonly Element[]): Box3 {
  const context = createDocumentContext({});
  const place = (e: Element) => {
    e.context = context;
    if (e instanceof Group) e.getChildren().forEach(place);
  };
  elements.forEach(place);
  const box = new Box3();
  for (const e of elements) if (e instanceof PlacedElement) box.addBox(e.boundingBox()!);
  return box;
}

function meshesUnder(elements: readonly Element[]): TriangleMesh[] {
  const out: TriangleMesh[] = [];
  const walk = (e: Element) => {
    if (e instanceof TriangleMesh) out.push(e);
    else if (e instanceof Group) e.getChildren().forEach(walk);
  };
  elements.forEach(walk);
  return out;
}

describe('DXF written by python3-ezdxf', () => {
  it.each(['drawing-r12.dxf', 'drawing-r2000.dxf'])(
    '%s reads to the entities ezdxf wrote and comes in over the extents ezdxf gives',
    async (name) => {
      const warnings: string[] = [];
      const model = readDxf(fixture(name), (w) => warnings.push(w));
      const counts: Record<string, number> = {};
      for (const e of model.entities) counts[e.type] = (counts[e.type] ?? 0) + 1;
      expect(counts).toEqual(facts[name].counts);
      for (const [layer, colour] of Object.entries(facts[name].layers))
        expect(model.tables.get('LAYER')?.layers?.get(layer)?.color, layer).toBe(colour);
      const inserts = model.entities.filter((e) => e.type === 'INSERT');
      expect(
        inserts.map((e) => [
          e.name,
          e.position.x,
          e.position.y,
          e.scaleX,
          e.rotation,
          e.columnCount,
          e.rowCount,
          e.columnSpacing,
          e.rowSpacing,
        ]),
      ).toEqual([
        ['TREE', 700, 200, 2, 90, 1, 1, 0, 0],
        ['TREE', -400, 300, 1, 0, 3, 2, 40, 50],
      ]);
      expect(model.blocks.get('TREE')?.entities.map((e) => e.type)).toEqual(['CIRCLE', 'LINE']);

      const s = services();
      await importByExtension(name, fixture(name), s);
      expect(s.toasts).toEqual([]);
      expect(s.pending).toHaveLength(1);
      const group = s.pending[0] as Group;
      // Each entity an element (points have none; the 3D faces make one mesh, added last), each of
      // the 1 + 6 block copies a group.
      const kinds = (t: string) => model.entities.filter((e) => e.type === t).length;
      expect(group.getChildren().length).toBe(
        model.entities.length - kinds('POINT') - kinds('3DFACE') - kinds('INSERT') + 1 + 7,
      );
      const box = worldBounds(s.pending);
      const [lower, upper] = [facts[name].lower, facts[name].upper];
      expect(
        [box.lower.x, box.lower.y, box.higher.x, box.higher.y].map(
          (v) => Math.round(v * 100) / 100,
        ),
      ).toEqual([lower[0], lower[1], upper[0], upper[1]]);
      expect(meshesUnder(s.pending).map((m) => m.mesh.triangles.length)).toEqual([2]);
    },
  );
});

describe('a 3MF package and a GLB file of another writer', () => {
  it('3MF: both copies of the red cube where the build item and the components put them, closed', async () => {
    const s = services();
    await importByExtension('cubes.3mf', fixture('cubes.3mf'), s);
    expect(s.toasts).toEqual([]);
    const meshes = meshesUnder(s.pending);
    expect(meshes).toHaveLength(2);
    for (const m of meshes) {
      expect(isClosedSolid(m.mesh)).toBe(true);
      expect(meshFacts([m.mesh]).volume).toBeCloseTo(8000, 6);
      const colours = new Set(m.mesh.materials.materials.map((x) => x.color.toHex6()));
      expect(colours).toEqual(new Set(['ff0000']));
    }
    const placed = meshes
      .map((m) => meshFacts([m.solidMesh()]).bounds)
      .map((b) =>
        [b.lower.x, b.lower.y, b.lower.z, b.higher.x, b.higher.y, b.higher.z].map(
          (v) => Math.round(v * 1e6) / 1e6,
        ),
      );
    expect(placed.sort((a, b) => a[0] - b[0])).toEqual([
      [100, 200, 0, 120, 220, 20],
      [140, 200, 0, 160, 220, 20],
    ]);
  });

  it('GLB: the green cube moved by its parent node, closed and facing outwards', async () => {
    const s = services();
    await importByExtension('cube.glb', fixture('cube.glb'), s);
    expect(s.toasts).toEqual([]);
    const meshes = meshesUnder(s.pending);
    expect(meshes).toHaveLength(1);
    const world = meshes[0].solidMesh();
    const f = meshFacts([world]);
    // 0.04 on a side: the numbers as the file has them (the import preview scales them).
    expect(f.volume).toBeCloseTo(0.04 ** 3, 12);
    expect(isClosedSolid(world)).toBe(true);
    const b = f.bounds;
    expect(
      [b.lower.x, b.lower.y, b.lower.z, b.higher.x, b.higher.y, b.higher.z].map(
        (v) => Math.round(v * 1e9) / 1e9,
      ),
    ).toEqual([0.08, 0.18, -0.02, 0.12, 0.22, 0.02]);
    expect(new Set(meshes[0].mesh.materials.materials.map((x) => x.color.toHex6()))).toEqual(
      new Set(['00ff00']),
    );
  });
});

describe('spoilt outside files', () => {
  const spoil = (name: string, change: (b: Uint8Array) => Uint8Array) => change(fixture(name));
  const glbWithJson = (edit: (json: Record<string, any>) => void) => (b: Uint8Array) => {
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    const jsonLength = view.getUint32(12, true);
    const json = JSON.parse(new TextDecoder().decode(b.subarray(20, 20 + jsonLength)));
    edit(json);
    let text = new TextEncoder().encode(JSON.stringify(json));
    const padded = new Uint8Array(Math.ceil(text.length / 4) * 4).fill(0x20);
    padded.set(text);
    text = padded;
    const rest = b.subarray(20 + jsonLength);
    const out = new Uint8Array(20 + text.length + rest.length);
    const o = new DataView(out.buffer);
    o.setUint32(0, 0x46546c67, true);
    o.setUint32(4, 2, true);
    o.setUint32(8, out.length, true);
    o.setUint32(12, text.length, true);
    o.setUint32(16, 0x4e4f534a, true);
    out.set(text, 20);
    out.set(rest, 20 + text.length);
    return out;
  };

  it.each([
    [
      'cube.glb',
      'cut in half',
      (b: Uint8Array) => b.subarray(0, b.length >> 1),
      'Failed to import glTF: cube.glb (GLB chunk runs past the end of the file)',
    ],
    [
      'cube.glb',
      'claiming a billion vertices',
      glbWithJson((j) => (j.accessors[0].count = 1e9)),
      'Failed to import glTF: cube.glb (glTF: accessor 0 needs more bytes than its buffer view holds)',
    ],
    [
      'cube.glb',
      'with an index view past its buffer',
      glbWithJson((j) => (j.bufferViews[2].byteLength = 1 << 30)),
      'Failed to import glTF: cube.glb (glTF: buffer view 2 lies outside its buffer)',
    ],
    [
      'cube.glb',
      'whose node is its own parent',
      glbWithJson((j) => (j.nodes[1].children = [0])),
      'Failed to import glTF: cube.glb (glTF: node 0 contains itself)',
    ],
    [
      'cubes.3mf',
      'cut short',
      (b: Uint8Array) => b.subarray(0, b.length - 200),
      'Failed to import 3MF: cubes.3mf (3MF: not a ZIP package (ZIP EOCD not found))',
    ],
    [
      'cubes.3mf',
      'that is no package',
      () => new TextEncoder().encode('<model/>'),
      'Failed to import 3MF: cubes.3mf (3MF: not a ZIP package (ZIP EOCD not found))',
    ],
  ] as const)(
    '%s %s says so naming the file and adds nothing',
    async (name, _how, change, said) => {
      const s = services();
      await importByExtension(name, spoil(name, change as (b: Uint8Array) => Uint8Array), s);
      expect(s.pending).toEqual([]);
      expect(s.toasts).toEqual([said]);
    },
  );

  it('a DXF cut short mid-entity brings what was read before the cut, a block inserting itself ends', async () => {
    const text = new TextDecoder('latin1').decode(fixture('drawing-r12.dxf'));
    const cut = new TextEncoder().encode(text.slice(0, text.indexOf('3DFACE') + 20));
    const s = services();
    await importByExtension('cut.dxf', cut, s);
    expect(s.toasts).toEqual([]);
    expect(s.pending).toHaveLength(1);
    const self = text.replace(
      /(  0\r?\nBLOCK\r?\n[\s\S]*?  2\r?\nTREE\r?\n[\s\S]*?)(  0\r?\nENDBLK)/,
      (_m, head: string, end: string) =>
        head + '  0\nINSERT\n  8\n0\n  2\nTREE\n 10\n5\n 20\n5\n 30\n0\n' + end,
    );
    expect(self).not.toBe(text);
    const t = services();
    await importByExtension('self.dxf', new TextEncoder().encode(self), t);
    expect(t.pending).toHaveLength(1);
    expect(t.logs.some((m) => /Blocks nested deeper|block copies/.test(m))).toBe(true);
  });
});
