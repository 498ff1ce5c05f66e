// Generates the object repositories (assets/objects/*.zvl) and the example
// plans with their catalogue (assets/examples/) from the descriptions below.
// Every object is built here from boxes, prisms, polygons and billboard
// trees; nothing is taken from elsewhere. The example layouts are laid from
// the pieces of the shipped track systems (tools/track-library/systems),
// joined connector to connector.
//
//   npx esbuild tools/make-document-assets.ts --bundle --platform=node --format=esm --outfile=/tmp/mda.mjs && node /tmp/mda.mjs
//
// Repositories and current-form plans are passed through the program's own
// reader and writer, so the files are exactly what the program would save.
// The test beside this file checks that the files on disk are what this
// generator makes and that each reads through the document reader.

import { createHash } from 'node:crypto';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { formatNumber } from '../ui/foundation/numeric';
import { encodeCp1252 } from '../ui/document/cp1252';
import { createDocumentContext, createPlanDocument } from '../ui/app/documents';
import { createElement } from '../ui/document/element';
import { formatPoint, writeZvl, type ZvlNode } from '../ui/document/zvl';
import { existsSync } from 'node:fs';
import { readDescriptions as readSystemFolder, SYSTEMS_FOLDER } from './track-library/descriptions';
import { expandPieces, pieceNode } from './track-library/generate';
import { defaultProfile, trackStackHeight } from '../ui/track/profile';

type V3 = [number, number, number];

const num = (v: number): string => formatNumber(v);
/** A point in module form (x, z, y). */
const mpt = (p: V3): string => formatPoint({ x: p[0], y: p[1], z: p[2] }, true);
/** A point in plan form (x, y, z). */
const ppt = (p: V3): string => formatPoint({ x: p[0], y: p[1], z: p[2] }, false);

// ---------------------------------------------------------------- meshes

class MeshBuilder {
  positions: number[] = [];
  triangles: number[] = [];
  private vertex(p: V3): number {
    this.positions.push(...p);
    return this.positions.length / 3 - 1;
  }
  quad(a: V3, b: V3, c: V3, d: V3): void {
    const [i, j, k, l] = [a, b, c, d].map((p) => this.vertex(p));
    this.triangles.push(i, j, k, i, k, l);
  }
  tri(a: V3, b: V3, c: V3): void {
    const [i, j, k] = [a, b, c].map((p) => this.vertex(p));
    this.triangles.push(i, j, k);
  }
  /** A closed box from (x0, y0, z0) to (x1, y1, z1), faces wound outwards. */
  box(x0: number, y0: number, z0: number, x1: number, y1: number, z1: number): void {
    this.quad([x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [x1, y0, z0]);
    this.quad([x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]);
    this.quad([x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1]);
    this.quad([x1, y1, z0], [x0, y1, z0], [x0, y1, z1], [x1, y1, z1]);
    this.quad([x0, y1, z0], [x0, y0, z0], [x0, y0, z1], [x0, y1, z1]);
    this.quad([x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]);
  }
  /** An upright cylinder of n sides around (cx, cy) from z0 to z1. */
  cylinder(cx: number, cy: number, r: number, z0: number, z1: number, n = 8): void {
    const at = (i: number, z: number): V3 => [
      cx + r * Math.cos((2 * Math.PI * i) / n),
      cy + r * Math.sin((2 * Math.PI * i) / n),
      z,
    ];
    for (let i = 0; i < n; i++) {
      this.quad(at(i, z0), at(i + 1, z0), at(i + 1, z1), at(i, z1));
      this.tri([cx, cy, z1], at(i, z1), at(i + 1, z1));
      this.tri([cx, cy, z0], at(i + 1, z0), at(i, z0));
    }
  }
  node(name: string, color: string, pos: V3 = [0, 0, 0]): ZvlNode {
    const n: ZvlNode = { _type: 'TriangleMesh', name };
    if (pos.some((v) => v !== 0)) n.pos = mpt(pos);
    n.triangles = this.triangles.join(',');
    n.positions = this.positions.map(num).join(',');
    n.color = color;
    return n;
  }
}

// ---------------------------------------------------------------- object kinds

interface Common {
  name: string;
  scale: number;
  system: string;
}

/** A block building of triangles: walls, a gable roof when ridge height > 0, and its maker record. */
function building(o: {
  l: number;
  w: number;
  h: number;
  rh: number;
  rl: number;
  wall: string;
  roof: string;
}): ZvlNode {
  const { l: L, w: W, h: H, rh: R, rl: RL } = o;
  const tris: ZvlNode[] = [];
  const tri = (a: V3, b: V3, c: V3, color: string) =>
    tris.push({ _type: 'Tri', a: mpt(a), b: mpt(b), c: mpt(c), color });
  const quad = (a: V3, b: V3, c: V3, d: V3, color: string) => {
    tri(a, b, c, color);
    tri(a, c, d, color);
  };
  quad([0, 0, 0], [L, 0, 0], [L, 0, H], [0, 0, H], o.wall);
  quad([0, W, 0], [0, 0, 0], [0, 0, H], [0, W, H], o.wall);
  quad([L, W, 0], [0, W, 0], [0, W, H], [L, W, H], o.wall);
  quad([L, 0, 0], [L, W, 0], [L, W, H], [L, 0, H], o.wall);
  quad([0, 0, 0], [0, W, 0], [L, W, 0], [L, 0, 0], o.wall);
  const info: ZvlNode = {
    _type: 'CreatorInfo',
    l: num(L),
    w: num(W),
    h: num(H),
    bc: o.wall,
    rc: o.roof,
  };
  if (R > 0) {
    const r0: V3 = [(L - RL) / 2, W / 2, H + R];
    const r1: V3 = [(L + RL) / 2, W / 2, H + R];
    quad([0, 0, H], [L, 0, H], r1, r0, o.roof);
    quad([L, W, H], [0, W, H], r0, r1, o.roof);
    tri([0, W, H], [0, 0, H], r0, o.roof);
    tri([L, 0, H], [L, W, H], r1, o.roof);
    info.rh = num(R);
    info.rl = num(RL);
  } else quad([0, 0, H], [L, 0, H], [L, W, H], [0, W, H], o.roof);
  return { _type: 'Building', name: 'building', _items: [info, ...tris] };
}

/** A closed, filled polygon; in a repository (module form) or in a plan (plan form, with the given id). */
function polygon(
  points: [number, number][],
  o: {
    height?: number;
    table?: boolean;
    color: string;
    fill: string;
    planId?: string;
    layer?: string;
    /** The height of the polygon's frame (plan form only). */
    z?: number;
  },
): ZvlNode {
  const inPlan = o.planId !== undefined;
  const n: ZvlNode = inPlan
    ? { _type: 'Polygon', id: o.planId }
    : { _type: 'Polygon', name: 'area' };
  if (inPlan && o.z) n.pos = ppt([0, 0, o.z]);
  if (o.layer) n.layer = o.layer;
  n.closed = 'true';
  n.filled = 'true';
  if (o.table) n.table = 'true';
  if (o.height) n.height = num(o.height);
  n.color = o.color;
  n.fillcolor = o.fill;
  n._items = points.map(([x, y]) => ({
    _type: 'P',
    pos: inPlan ? ppt([x, y, 0]) : mpt([x, y, 0]),
  }));
  return n;
}

function polygonGroup(polygons: ZvlNode[]): ZvlNode {
  return { _type: 'Group', name: 'group', _items: polygons };
}

function tree(o: { tex: string; seg: number; r: number; h: number }): ZvlNode {
  return {
    _type: 'BillboardTree',
    name: 'tree',
    tex: o.tex,
    seg: String(o.seg),
    r: num(o.r),
    h: num(o.h),
  };
}

function repObject(c: Common, part: ZvlNode): ZvlNode {
  const n: ZvlNode = { _type: 'RepObject', name: c.name };
  if (c.scale > 0) n.scale = num(c.scale);
  if (c.system) n.system = c.system;
  n._items = [part];
  return n;
}

/** Scale denominators and their gauge texts; 0 is an object drawn without scaling. */
const SCALES: [number, string][] = [
  [87, 'HO'],
  [160, 'N'],
  [120, 'TT'],
  [43.5, 'O'],
  [64, 'S'],
  [32, '1'],
  [0, ''],
];

const WALLS = ['d8c8a8', 'b85c3c', 'e8e0d0', 'a0a0a0', 'c89c6c', 'f0d8b0', '8c6c5c'];
const ROOFS = ['6c3020', '404048', '805040', '2c2c30', '5c4c40'];

// ---------------------------------------------------------------- the eight repositories

function bridges(): ZvlNode[] {
  // Deck lengths in model millimetres at each scale's proportions.
  const kinds = [
    { name: 'Girder bridge, single track', l: 200, w: 50, piers: 0 },
    { name: 'Girder bridge, double track', l: 240, w: 95, piers: 1 },
    { name: 'Viaduct, three arches', l: 360, w: 55, piers: 2 },
    { name: 'Footbridge over the tracks', l: 160, w: 25, piers: 1 },
  ];
  return kinds.map((k, i) => {
    const m = new MeshBuilder();
    const deck = 70;
    m.box(0, 0, deck, k.l, k.w, deck + 8);
    m.box(0, -3, deck + 8, k.l, 0, deck + 20);
    m.box(0, k.w, deck + 8, k.l, k.w + 3, deck + 20);
    m.box(-10, -5, 0, 0, k.w + 5, deck);
    m.box(k.l, -5, 0, k.l + 10, k.w + 5, deck);
    for (let p = 1; p <= k.piers; p++) {
      const x = (k.l * p) / (k.piers + 1);
      m.box(x - 6, 0, 0, x + 6, k.w, deck);
    }
    const [scale, system] = SCALES[i % 2];
    return repObject(
      { name: k.name, scale, system },
      m.node('bridge', i % 2 ? '707070' : '5c6470'),
    );
  });
}

function houseLike(prefix: string, count: number, seed: number): ZvlNode[] {
  const out: ZvlNode[] = [];
  for (let i = 0; i < count; i++) {
    const k = i + seed;
    const l = 80 + ((k * 37) % 9) * 15;
    const w = 60 + ((k * 23) % 5) * 12;
    const h = 45 + ((k * 11) % 4) * 20;
    const flat = k % 5 === 4;
    const [scale, system] = SCALES[k % SCALES.length];
    out.push(
      repObject(
        { name: prefix + ' ' + (i + 1), scale, system },
        building({
          l,
          w,
          h,
          rh: flat ? 0 : 25 + (k % 3) * 10,
          rl: flat ? 0 : l - (k % 2) * 30,
          wall: WALLS[k % WALLS.length],
          roof: ROOFS[k % ROOFS.length],
        }),
      ),
    );
  }
  return out;
}

function buildings(): ZvlNode[] {
  const names = [
    'Goods shed',
    'Signal box',
    'Water tower base',
    'Workshop',
    'Farmhouse',
    'Barn',
    'Warehouse',
    'Factory hall',
    'Garage',
    'Chapel',
    'Inn',
    'Mill',
    'Depot',
    'Kiosk',
  ];
  return houseLike('Building', names.length, 3).map((o, i) => ({ ...o, name: names[i] }));
}

function houses(): ZvlNode[] {
  return houseLike('House', 28, 0);
}

function stations(): ZvlNode[] {
  const out: ZvlNode[] = [];
  const buildingsCount = 13;
  out.push(...houseLike('Station building', buildingsCount, 7));
  // Platforms and shelters as meshes.
  for (let i = 0; i < 25 - buildingsCount; i++) {
    const m = new MeshBuilder();
    const l = 300 + (i % 4) * 100;
    const w = 30 + (i % 3) * 10;
    m.box(0, 0, 0, l, w, 12);
    if (i % 2) {
      for (let x = 20; x < l; x += 80) m.cylinder(x, w / 2, 2, 12, 50, 6);
      m.box(0, 0, 50, l, w, 53);
    }
    const [scale, system] = SCALES[i % 3];
    out.push(
      repObject(
        { name: (i % 2 ? 'Platform with canopy ' : 'Platform ') + (i + 1), scale, system },
        m.node('platform', 'b0a898'),
      ),
    );
  }
  return out;
}

function signals(): ZvlNode[] {
  const names = [
    'Home signal, one arm',
    'Home signal, two arms',
    'Distant signal',
    'Light signal, two lights',
    'Light signal, three lights',
    'Shunting signal',
    'Block signal on gantry',
    'Speed board',
  ];
  return names.map((name, i) => {
    const m = new MeshBuilder();
    const h = 60 + (i % 3) * 20;
    m.box(-4, -4, 0, 4, 4, 4);
    m.cylinder(0, 0, 1.2, 4, h, 6);
    const lights = i < 3 ? 0 : i === 3 ? 2 : i === 4 ? 3 : 1;
    if (lights) m.box(-3, -1.5, h - 6 * lights - 2, 3, 1.5, h);
    else m.box(0, -0.5, h - 8, 18, 0.5, h - 4);
    const [scale, system] = SCALES[i % 2];
    return repObject({ name, scale, system }, m.node('signal', lights ? '202020' : 'c02020'));
  });
}

function environment(): ZvlNode[] {
  const out: ZvlNode[] = [];
  const names = [
    'Pond',
    'Field',
    'Meadow',
    'Car park',
    'Road crossing',
    'Gravel yard',
    'Garden',
    'Sand pit',
    'Lake',
    'Paved square',
    'Vegetable patch',
  ];
  const fills = [
    '4070c0',
    'c8b060',
    '70a040',
    '606060',
    '505050',
    'a09890',
    '60a050',
    'e0d0a0',
    '3060b0',
    '909090',
    '806040',
  ];
  names.forEach((name, i) => {
    const n = 5 + (i % 4);
    const r = 80 + i * 15;
    const ring: [number, number][] = [];
    for (let k = 0; k < n; k++) {
      const a = (2 * Math.PI * k) / n;
      const rr = r * (1 + 0.15 * Math.sin(3 * a + i));
      ring.push([Math.round(rr * Math.cos(a) * 10) / 10, Math.round(rr * Math.sin(a) * 10) / 10]);
    }
    const parts = [polygon(ring, { color: '00000000', fill: fills[i] })];
    if (i % 3 === 0)
      parts.push(
        polygon(
          ring.map(
            ([x, y]) => [Math.round(x * 4) / 10, Math.round(y * 4) / 10] as [number, number],
          ),
          { height: 1, color: '303030', fill: fills[(i + 2) % fills.length] },
        ),
      );
    out.push(repObject({ name, scale: 0, system: '' }, polygonGroup(parts)));
  });
  return out;
}

function tables(): ZvlNode[] {
  const shapes: [string, [number, number][]][] = [
    [
      'Baseboard 100 x 60',
      [
        [0, 0],
        [1000, 0],
        [1000, 600],
        [0, 600],
      ],
    ],
    [
      'Baseboard 120 x 80',
      [
        [0, 0],
        [1200, 0],
        [1200, 800],
        [0, 800],
      ],
    ],
    [
      'Baseboard 150 x 100',
      [
        [0, 0],
        [1500, 0],
        [1500, 1000],
        [0, 1000],
      ],
    ],
    [
      'Corner board',
      [
        [0, 0],
        [1000, 0],
        [1000, 400],
        [400, 400],
        [400, 1000],
        [0, 1000],
      ],
    ],
    [
      'L-shaped layout',
      [
        [0, 0],
        [2400, 0],
        [2400, 600],
        [600, 600],
        [600, 1800],
        [0, 1800],
      ],
    ],
    [
      'U-shaped layout',
      [
        [0, 0],
        [3000, 0],
        [3000, 1800],
        [2400, 1800],
        [2400, 600],
        [600, 600],
        [600, 1800],
        [0, 1800],
      ],
    ],
    [
      'Shelf layout',
      [
        [0, 0],
        [3600, 0],
        [3600, 400],
        [0, 400],
      ],
    ],
    [
      'Round end board',
      [
        [0, 0],
        [1200, 0],
        [1400, 100],
        [1500, 300],
        [1400, 500],
        [1200, 600],
        [0, 600],
      ],
    ],
  ];
  return shapes.map(([name, ring], i) =>
    repObject(
      { name, scale: 0, system: '' },
      polygonGroup([
        polygon(ring, { table: true, height: 20 + (i % 2) * 10, color: '000000', fill: 'c8a878' }),
      ]),
    ),
  );
}

function trees(): ZvlNode[] {
  const kinds = ['Oak', 'Beech', 'Birch', 'Fir', 'Spruce', 'Pine', 'Poplar'];
  const out: ZvlNode[] = [];
  for (let i = 0; i < 21; i++) {
    const kind = kinds[i % kinds.length];
    const size = ['small', 'medium', 'large'][Math.floor(i / kinds.length)];
    const f = [0.6, 1, 1.5][Math.floor(i / kinds.length)];
    const [scale, system] = SCALES[i % 3];
    out.push(
      repObject(
        { name: kind + ', ' + size, scale, system },
        tree({
          tex: 'tree-' + kind.toLowerCase(),
          seg: 2 + (i % 3),
          r: Math.round(50 * f * (i % 2 ? 0.7 : 1)),
          h: Math.round(350 * f),
        }),
      ),
    );
  }
  return out;
}

/** Repository name, objects, and whether the file is UTF-8 with declaration (else Windows-1252 without). */
export const REPOSITORIES: [string, () => ZvlNode[], boolean][] = [
  ['bridges', bridges, true],
  ['buildings', buildings, false],
  ['mainline-signals', signals, true],
  ['environment', environment, false],
  ['houses', houses, false],
  ['stations', stations, true],
  ['tables', tables, true],
  ['trees', trees, false],
];

function repositoryBytes(name: string, objects: ZvlNode[], utf8: boolean): Uint8Array {
  const root: ZvlNode = { _type: 'ObjectRepository', name, _items: objects };
  // Module form in both encodings; only the plan form has a declaration of its own.
  const body = writeZvl(createElement(root, true, createDocumentContext())!.toNode(true), true);
  return utf8
    ? new TextEncoder().encode('<?xml version="1.0" encoding="UTF-8"?>\n' + body)
    : encodeCp1252(body);
}

// ---------------------------------------------------------------- example plans

function hashName(bytes: Uint8Array): string {
  return createHash('sha256').update(bytes).digest('base64url');
}

function properties(scale: number, author: string, description: string): ZvlNode {
  return {
    _type: 'Properties',
    id: '1',
    _items: [
      { _type: 's', id: 'author', value: author },
      { _type: 'text', id: 'description', _items: [{ _type: 'ds', str: description }] },
      { _type: 'f', id: 'scale', value: num(scale) },
    ],
  };
}

/** A loop of pieces of one module, each connected to its neighbours. */
function trackLoop(
  firstId: number,
  count: number,
  radius: number,
  module: string,
  piece: string,
  onBoard = false,
): ZvlNode[] {
  const out: ZvlNode[] = [];
  const z = onBoard ? Math.round(stackHeight(module) * 1000) / 1000 : 0;
  for (let i = 0; i < count; i++) {
    const a = (2 * Math.PI * i) / count;
    const id = firstId + i;
    const prev = firstId + ((i + count - 1) % count);
    const next = firstId + ((i + 1) % count);
    out.push({
      _type: 'RefExt',
      id: String(id),
      pos: ppt([
        Math.round(radius * Math.sin(a) * 1000) / 1000,
        Math.round(radius * (1 - Math.cos(a)) * 1000) / 1000,
        z,
      ]),
      dir: ppt([Math.round(Math.cos(a) * 1e6) / 1e6, Math.round(Math.sin(a) * 1e6) / 1e6, 0]),
      layer: '0',
      refname: piece,
      mod: module,
      ...(onBoard ? { vm: String(ON_BOARD_DISPLAY) } : {}),
      _items: [
        { _type: 'Con', id: 'c0', to: String(prev) },
        { _type: 'Con', id: 'c1', to: String(next) },
      ],
    });
  }
  return out;
}

function layers(id: number, names: [string, string][]): ZvlNode {
  return {
    _type: 'Layers',
    id: String(id),
    _items: names.map(([name, alias]) => ({ _type: 'Layer', name, alias, mode: '3' })),
  };
}

interface Example {
  category: 'simple' | '1-track' | '2-decorated' | '3-scenic' | 'tutorial';
  fileName: string;
  title: string;
  titles?: Record<string, string>;
  descriptions?: Record<string, string>;
  description?: string;
  author: string;
  scale: number;
  version: string;
  bytes: Uint8Array;
}

function planBytes(items: ZvlNode[]): Promise<Uint8Array> {
  return canonicalPlan({ _type: 'Plan', version: '5', _items: items });
}

/** The plan as the program saves it after opening it. */
async function canonicalPlan(root: ZvlNode): Promise<Uint8Array> {
  const doc = createPlanDocument({ log: () => {}, warn: () => {}, error: () => {} });
  await doc.load(root);
  return new TextEncoder().encode(writeZvl(doc.toNode(false), false));
}

// ---------------------------------------------------------------- laying track

// Pieces are laid like a train runs: each new piece is joined by one of its
// connectors to an open end, and its pose follows from the connector poses of
// the shipped library's pieces (the same descriptions the library is built
// from). When a layout is complete, open ends that meet are joined as the
// editor joins matching connectors; a layout that does not close throws.

/** A connector pose in a piece's own frame or in the plan: position and outward heading. */
interface End {
  x: number;
  y: number;
  h: number;
}

interface PieceShape {
  kind: string;
  connectors: Map<string, End>;
}

interface TrackSystem {
  name: string;
  scale: number;
  shapes: Map<string, PieceShape>;
}

function parsePair(text: string): [number, number] {
  const [x, , y] = text.split(',').map(Number);
  return [x, y];
}

let descriptionsCache: ReturnType<typeof readSystemFolder> | null = null;
/** The shipped systems' descriptions; a bundled generator finds them from the repository root it runs in. */
function readDescriptions(): ReturnType<typeof readSystemFolder> {
  descriptionsCache ??= readSystemFolder(
    existsSync(SYSTEMS_FOLDER) ? SYSTEMS_FOLDER : resolve('tools/track-library/systems'),
  );
  return descriptionsCache;
}

/** The connectors of every piece of every shipped system, read from the piece descriptions. */
function trackSystems(): Map<string, TrackSystem> {
  const out = new Map<string, TrackSystem>();
  for (const d of readDescriptions()) {
    const shapes = new Map<string, PieceShape>();
    for (const p of expandPieces(d)) {
      const node = pieceNode(p);
      const connectors = new Map<string, End>();
      for (const c of node._items ?? []) {
        if (c._type !== 'Connector') continue;
        const [x, y] = c.pos ? parsePair(String(c.pos)) : [0, 0];
        const [dx, dy] = c.dir ? parsePair(String(c.dir)) : [1, 0];
        connectors.set(String(c.name), { x, y, h: Math.atan2(dy, dx) });
      }
      shapes.set(p.id, { kind: p.kind, connectors });
    }
    out.set(d.name, { name: d.name, scale: d.scale, shapes });
  }
  return out;
}

let systemsCache: Map<string, TrackSystem> | null = null;
function system(name: string): TrackSystem {
  systemsCache ??= trackSystems();
  const s = systemsCache.get(name);
  if (!s) throw new Error('no track system ' + name);
  return s;
}

/**
 * How far a system's track body reaches below its rail tops (ballast,
 * sleeper and rail height of its profile): a piece whose rail tops are this
 * high stands on the ground at z = 0.
 */
function stackHeight(name: string): number {
  const d = readDescriptions().find((x) => x.name === name);
  if (!d) throw new Error('no track system ' + name);
  const p = defaultProfile(d.scale, d.tracksize, d.bedding, d.roadbed);
  for (const [k, v] of Object.entries(d.profile ?? {})) p.parameters.setFloatParameter(k, v);
  return trackStackHeight(p.values());
}

// Track on a baseboard is built in 3D from its profile; the plan view shows its bedding, sleepers and rails.
const ON_BOARD_DISPLAY = 2 + 8 + 16 + 128;

interface LaidPiece {
  id: number;
  piece: string;
  x: number;
  y: number;
  h: number;
  links: Map<string, number>;
  label?: string;
}

/** An open end: a piece and one of its free connectors. */
interface Port {
  piece: LaidPiece;
  connector: string;
}

// Well inside the editor's own connector tolerance: sectional pieces leave a
// little play where a passing loop closes.
const JOIN_DISTANCE = 1.2;
const JOIN_ANGLE = 0.002;
const wrap = (a: number): number => Math.atan2(Math.sin(a), Math.cos(a));

class TrackLayout {
  readonly pieces: LaidPiece[] = [];
  private nextId: number;
  constructor(
    readonly sys: TrackSystem,
    firstId = 2,
  ) {
    this.nextId = firstId;
  }
  get lastId(): number {
    return this.nextId - 1;
  }
  private shape(piece: string): PieceShape {
    const s = this.sys.shapes.get(piece);
    if (!s) throw new Error(this.sys.name + ' has no piece ' + piece);
    return s;
  }
  /** The plan pose of a connector. */
  endPose(p: Port): End {
    const c = this.shape(p.piece.piece).connectors.get(p.connector);
    if (!c) throw new Error(p.piece.piece + ' has no connector ' + p.connector);
    const cos = Math.cos(p.piece.h);
    const sin = Math.sin(p.piece.h);
    return { x: p.piece.x + cos * c.x - sin * c.y, y: p.piece.y + sin * c.x + cos * c.y, h: wrap(p.piece.h + c.h) };
  }
  /** Places a piece with its frame at a plan pose (x, y, heading). */
  placeAt(piece: string, x: number, y: number, h: number): LaidPiece {
    this.shape(piece);
    const p: LaidPiece = { id: this.nextId++, piece, x, y, h: wrap(h), links: new Map() };
    this.pieces.push(p);
    return p;
  }
  /** Places a piece so that its connector `via` meets the open end `at`, and joins them. */
  attach(at: Port, piece: string, via = 'c0'): LaidPiece {
    const target = this.endPose(at);
    const c = this.shape(piece).connectors.get(via);
    if (!c) throw new Error(piece + ' has no connector ' + via);
    const h = target.h + Math.PI - c.h;
    const cos = Math.cos(h);
    const sin = Math.sin(h);
    const p = this.placeAt(piece, target.x - (cos * c.x - sin * c.y), target.y - (sin * c.x + cos * c.y), h);
    this.link(at, { piece: p, connector: via });
    return p;
  }
  private link(a: Port, b: Port): void {
    if (a.piece.links.has(a.connector) || b.piece.links.has(b.connector))
      throw new Error('connector already joined');
    a.piece.links.set(a.connector, b.piece.id);
    b.piece.links.set(b.connector, a.piece.id);
  }
  /**
   * Lays pieces one after the other from an open end; each is entered at c0
   * (or at the connector after "@": "R1-30°@c1" lays a left curve backwards, turning right)
   * and left at c1 (or at the connector after ">"). Answers the last open end.
   */
  run(from: Port, steps: string[]): Port {
    let at = from;
    for (const step of steps) {
      const m = /^(.*?)(?:@(c\d))?(?:>(c\d))?$/.exec(step)!;
      const via = m[2] ?? 'c0';
      const out = m[3] ?? (via === 'c0' ? 'c1' : 'c0');
      at = { piece: this.attach(at, m[1], via), connector: out };
    }
    return at;
  }
  /** All free connectors. */
  openPorts(): Port[] {
    const out: Port[] = [];
    for (const p of this.pieces)
      for (const c of this.shape(p.piece).connectors.keys()) if (!p.links.has(c)) out.push({ piece: p, connector: c });
    return out;
  }
  /** Joins free connectors that meet; throws when more than `allowedOpen` stay free. */
  close(allowedOpen = 0): void {
    const open = this.openPorts();
    const used = new Set<Port>();
    for (let i = 0; i < open.length; i++) {
      if (used.has(open[i])) continue;
      const a = this.endPose(open[i]);
      for (let j = i + 1; j < open.length; j++) {
        if (used.has(open[j]) || open[j].piece === open[i].piece) continue;
        const b = this.endPose(open[j]);
        if (Math.hypot(a.x - b.x, a.y - b.y) < JOIN_DISTANCE && Math.abs(wrap(a.h - b.h - Math.PI)) < JOIN_ANGLE) {
          this.link(open[i], open[j]);
          used.add(open[i]);
          used.add(open[j]);
          break;
        }
      }
    }
    const left = this.openPorts();
    if (left.length > allowedOpen) {
      const where = left.map((p) => p.piece.piece + '#' + p.piece.id + ':' + p.connector + ' ' + JSON.stringify(this.endPose(p)));
      throw new Error(this.sys.name + ': ' + left.length + ' open ends: ' + where.join('; '));
    }
  }
  /** Plan extent of the piece frames and connectors. */
  bounds(): { x0: number; y0: number; x1: number; y1: number } {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const p of this.pieces)
      for (const c of this.shape(p.piece).connectors.keys()) {
        const e = this.endPose({ piece: p, connector: c });
        x0 = Math.min(x0, e.x);
        y0 = Math.min(y0, e.y);
        x1 = Math.max(x1, e.x);
        y1 = Math.max(y1, e.y);
      }
    return { x0, y0, x1, y1 };
  }
  /**
   * The placed pieces; on a baseboard they stand on its top (at z = 0) and
   * are built in 3D (`onBoard`).
   */
  nodes(layer = '0', onBoard = false): ZvlNode[] {
    const r = (v: number, k: number) => {
      const x = Math.round(v * k) / k;
      return x === 0 ? 0 : x;
    };
    const z = onBoard ? r(stackHeight(this.sys.name), 1000) : 0;
    return this.pieces.map((p) => {
      const n: ZvlNode = { _type: 'RefExt', id: String(p.id) };
      if (r(p.x, 1000) !== 0 || r(p.y, 1000) !== 0 || z !== 0) n.pos = ppt([r(p.x, 1000), r(p.y, 1000), z]);
      const dx = r(Math.cos(p.h), 1e9);
      const dy = r(Math.sin(p.h), 1e9);
      if (dx !== 1 || dy !== 0) n.dir = ppt([dx, dy, 0]);
      if (p.label) n.label = p.label;
      n.layer = layer;
      n.refname = p.piece;
      n.mod = this.sys.name;
      if (onBoard) n.vm = String(ON_BOARD_DISPLAY);
      n._items = [...p.links.entries()]
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([c, to]) => ({ _type: 'Con', id: c, to: String(to) }));
      return n;
    });
  }
}

// ---------------------------------------------------------------- layouts

/** What the layouts of one sectional system are made of. */
interface SectionalKit {
  system: string;
  /** Short name used in file names. */
  slug: string;
  /** Curve for small ovals and its number per half circle. */
  curve: [string, number];
  /** A wider curve for the larger ovals. */
  wide: [string, number];
  /** Inner and outer curves of a double-track oval (radii one track spacing apart), if the system has them. */
  double?: [string, number, string, number];
  straight: string;
  left: string;
  right: string;
  /** The straight as long as a switch's straight route. */
  switchStraight: string;
  counter: string;
  /** A bumper, where the system has one whose figures are published. */
  bumper?: string;
}

const KITS: SectionalKit[] = [
  { system: 'Märklin C-Gleis H0', slug: 'mc', curve: ['24130', 6], wide: ['24330', 6], double: ['24130', 6, '24230', 6], straight: '24188', left: '24611', right: '24612', switchStraight: '24188', counter: '24224', bumper: '24977' },
  { system: 'Trix C-Gleis H0', slug: 'tc', curve: ['62130', 6], wide: ['62330', 6], double: ['62130', 6, '62230', 6], straight: '62188', left: '62611', right: '62612', switchStraight: '62188', counter: '62224', bumper: '62977' },
  { system: 'Märklin M-Gleis H0', slug: 'mm', curve: ['5100', 6], wide: ['5200', 6], double: ['5100', 6, '5200', 6], straight: '5106', left: '5202 L', right: '5202 R', switchStraight: '5106', counter: '5206' },
  { system: 'PIKO A-Gleis H0', slug: 'pa', curve: ['55211', 6], wide: ['55213', 6], double: ['55211', 6, '55212', 6], straight: '55201', left: '55220', right: '55221', switchStraight: '55200', counter: '55219' },
  { system: 'PIKO N (1960s track)', slug: 'pn', curve: ['5/4153', 4], wide: ['5/4157', 4], double: ['5/4153', 4, '5/4157', 4], straight: '5/4150', left: '5/4165', right: '5/4166', switchStraight: '5/4151', counter: '5/4163' },
];

const times = (n: number, s: string): string[] => new Array<string>(n).fill(s);

/** Plain straights of a system (no feeder, uncoupler or other special track), longest first. */
function plainStraights(name: string): [string, number][] {
  const d = readDescriptions().find((x) => x.name === name)!;
  return expandPieces(d)
    .filter((p) => p.kind === 'straight' && !p.feature && !p.status)
    .map((p) => [p.id, (p as { length: number }).length] as [string, number])
    .sort((a, b) => b[1] - a[1]);
}

const solved = new Map<string, [string[], string[]]>();
/**
 * Straights between the switches of a passing loop: those on the main track
 * and those on the loop, so that both routes are equally long in the
 * direction of the track.
 */
function loopStraights(k: SectionalKit): [string[], string[]] {
  const hit = solved.get(k.system);
  if (hit) return hit;
  const out = solveLoop(k.system, k.right, [k.counter], plainStraights(k.system));
  solved.set(k.system, out);
  return out;
}

/**
 * Straights on the main track and on the loop between a right switch and
 * its left counterpart laid backwards, the loop leaving by the diverging
 * route and turned back parallel by `counter` at both ends: up to `most`
 * of `straights` (longest first) on each, fewest pieces, then closest.
 */
function solveLoop(systemName: string, right: string, counter: string[], straights: [string, number][], most = 3): [string[], string[]] {
  const t = new TrackLayout(system(systemName));
  const sw = t.placeAt(right, 0, 0, 0);
  const branch = t.endPose(t.run({ piece: sw, connector: 'c2' }, counter));
  const main = t.endPose({ piece: sw, connector: 'c1' });
  const need = 2 * (branch.x - main.x);
  const combos: [string[], number][] = [[[], 0]];
  for (let n = 0; n < most; n++)
    for (const [ids, len] of [...combos])
      if (ids.length === n) for (const [id, l] of straights) if (!ids.length || l <= straights.find((s) => s[0] === ids[ids.length - 1])![1]) combos.push([[...ids, id], len + l]);
  let best: [string[], string[], number] | null = null;
  for (const [a, la] of combos)
    for (const [b, lb] of combos) {
      const err = Math.abs(la - lb - need);
      const size = a.length + b.length;
      if (err < JOIN_DISTANCE - 0.05 && (!best || size < best[0].length + best[1].length || (size === best[0].length + best[1].length && err < best[2])))
        best = [a, b, err];
    }
  if (!best) throw new Error(systemName + ': no straights make a passing loop');
  return [best[0], best[1]];
}

/** A closed oval laid anticlockwise from the origin: bottom run, half circle, top run, half circle. */
function oval(t: TrackLayout, curve: [string, number], bottom: string[], top: string[], y = 0): LaidPiece[] {
  const first = t.placeAt(bottom[0], 0, y, 0);
  const before = t.pieces.length - 1;
  let end = t.run({ piece: first, connector: 'c1' }, bottom.slice(1));
  end = t.run(end, times(curve[1], curve[0]));
  end = t.run(end, top);
  t.run(end, times(curve[1], curve[0]));
  return t.pieces.slice(before);
}

/** The laid pieces of a run with the given piece name, in laying order. */
const named = (pieces: LaidPiece[], piece: string): LaidPiece[] => pieces.filter((p) => p.piece === piece);

/** Straight pieces standing for the switches of a run, for the opposite side of an oval. */
function plainSide(k: SectionalKit, side: string[]): string[] {
  return side.map((s) => (s.startsWith(k.left) || s.startsWith(k.right) ? k.switchStraight : s));
}

/** Run of a passing loop on the outside of an anticlockwise oval, with `extra` pieces on both tracks. */
function loopRun(k: SectionalKit, extra: string[]): string[] {
  const [main] = loopStraights(k);
  return [k.right, ...main, ...extra, k.left + '@c1>c0'];
}
function layLoops(t: TrackLayout, k: SectionalKit, laid: LaidPiece[], extra: string[]): void {
  const [, loop] = loopStraights(k);
  for (const sw of named(laid, k.right)) t.run({ piece: sw, connector: 'c2' }, [k.counter, ...loop, ...extra, k.counter]);
}

type Builder = (k: SectionalKit) => TrackLayout;

/** Whether the system's straights close a passing loop between its switches. */
function hasLoops(k: SectionalKit): boolean {
  try {
    loopStraights(k);
    return true;
  } catch {
    return false;
  }
}

/** Layouts that need a passing loop, and those laid instead in systems whose straights do not close one. */
const NEEDS_LOOP = new Set(['passing-loop', 'two-stations', 'station', 'terminus']);
const WITHOUT_LOOP = new Set(['goods-siding', 'large-oval', 'yard-terminus']);
/** Layouts that end track at a bumper. */
const NEEDS_BUMPER = new Set(['station', 'terminus', 'goods-siding', 'yard-terminus', 'shunting-puzzle']);
function layoutsFor(k: SectionalKit): string[] {
  const loops = hasLoops(k);
  return Object.keys(LAYOUTS).filter(
    (n) =>
      (n !== 'double-track' || !!k.double) &&
      (k.bumper !== undefined || !NEEDS_BUMPER.has(n)) &&
      (loops ? !WITHOUT_LOOP.has(n) : !NEEDS_LOOP.has(n)),
  );
}
/** The bumper of a kit whose layout needs one. */
const bumperOf = (k: SectionalKit): string => {
  if (k.bumper === undefined) throw new Error(k.system + ' has no bumper');
  return k.bumper;
};

const LAYOUTS: Record<string, Builder> = {
  oval: (k) => {
    const t = new TrackLayout(system(k.system));
    const side = times(2, k.straight);
    oval(t, k.curve, side, side);
    t.close();
    return t;
  },
  'passing-loop': (k) => {
    const t = new TrackLayout(system(k.system));
    const bottom = [k.straight, ...loopRun(k, times(2, k.straight)), k.straight];
    const laid = oval(t, k.curve, bottom, plainSide(k, bottom));
    layLoops(t, k, laid, times(2, k.straight));
    t.close();
    return t;
  },
  'double-track': (k) => {
    const t = new TrackLayout(system(k.system));
    const [inner, ni, outer, no] = k.double!;
    const side = times(3, k.straight);
    oval(t, [inner, ni], side, side);
    const ri = radiusOf(k.system, inner);
    const ro = radiusOf(k.system, outer);
    oval(t, [outer, no], side, side, -(ro - ri));
    t.close();
    return t;
  },
  'two-stations': (k) => {
    const t = new TrackLayout(system(k.system));
    const side = [k.straight, ...loopRun(k, times(3, k.straight)), k.straight];
    const laid = oval(t, k.wide, side, side);
    layLoops(t, k, laid, times(3, k.straight));
    t.close();
    return t;
  },
  station: (k) => {
    const t = new TrackLayout(system(k.system));
    const bottom = [k.straight, ...loopRun(k, times(3, k.straight)), k.straight];
    const top = plainSide(k, bottom);
    // A goods siding on the outside of the far side: a right switch laid in place of its straight.
    const i = top.indexOf(k.switchStraight, 1);
    top[i] = k.right;
    const laid = oval(t, k.curve, bottom, top);
    layLoops(t, k, laid.slice(0, bottom.length), times(3, k.straight));
    const siding = named(laid.slice(bottom.length), k.right)[0];
    t.run({ piece: siding, connector: 'c2' }, [k.counter, k.straight, k.straight, bumperOf(k)]);
    t.close();
    return t;
  },
  terminus: (k) => {
    const t = new TrackLayout(system(k.system));
    const first = t.placeAt(k.straight, 0, 0, 0);
    const before = t.pieces.length;
    t.run({ piece: first, connector: 'c1' }, [k.straight, k.left, k.straight, ...loopRun(k, times(2, k.straight)), k.straight, bumperOf(k)]);
    const laid = t.pieces.slice(before);
    t.run({ piece: named(laid, k.left)[0], connector: 'c2' }, [k.counter + '@c1', k.straight, k.straight, bumperOf(k)]);
    layLoops(t, k, laid, times(2, k.straight));
    // The line's open end leads on to the rest of the railway.
    t.close(1);
    return t;
  },
  'goods-siding': (k) => {
    const t = new TrackLayout(system(k.system));
    // The switch on the far side stands where a straight of its length is on the near side.
    const laid = oval(t, k.curve, [k.switchStraight, ...times(3, k.straight)], [k.right, ...times(3, k.straight)]);
    t.run({ piece: named(laid, k.right)[0], connector: 'c2' }, [k.counter, k.straight, bumperOf(k)]);
    t.close();
    return t;
  },
  'large-oval': (k) => {
    const t = new TrackLayout(system(k.system));
    const side = times(4, k.straight);
    oval(t, k.wide, side, side);
    t.close();
    return t;
  },
  'yard-terminus': (k) => {
    const t = new TrackLayout(system(k.system));
    const first = t.placeAt(k.straight, 0, 0, 0);
    const before = t.pieces.length;
    t.run({ piece: first, connector: 'c1' }, [k.straight, k.left, k.straight, k.right, k.straight, k.straight, bumperOf(k)]);
    const laid = t.pieces.slice(before);
    t.run({ piece: named(laid, k.left)[0], connector: 'c2' }, [k.counter + '@c1', k.straight, k.straight, bumperOf(k)]);
    t.run({ piece: named(laid, k.right)[0], connector: 'c2' }, [k.counter, k.straight, k.straight, bumperOf(k)]);
    // The line's open end leads on to the rest of the railway.
    t.close(1);
    return t;
  },
  'shunting-puzzle': (k) => {
    const t = new TrackLayout(system(k.system));
    const first = t.placeAt(k.straight, 0, 0, 0);
    t.attach({ piece: first, connector: 'c0' }, bumperOf(k));
    const before = t.pieces.length;
    t.run({ piece: first, connector: 'c1' }, [k.straight, k.right, k.straight, k.left, k.straight, k.straight, bumperOf(k)]);
    const laid = t.pieces.slice(before);
    t.run({ piece: named(laid, k.right)[0], connector: 'c2' }, [k.counter, k.straight, k.straight, bumperOf(k)]);
    t.run({ piece: named(laid, k.left)[0], connector: 'c2' }, [k.counter + '@c1', k.straight, bumperOf(k)]);
    t.close();
    return t;
  },
};

function radiusOf(systemName: string, curve: string): number {
  const d = readDescriptions().find((x) => x.name === systemName)!;
  const p = expandPieces(d).find((x) => x.id === curve);
  if (p?.kind === 'curve') return p.radius;
  throw new Error(systemName + ': no curve ' + curve);
}

/** What the layouts of a flex-track system are made of: straight pointwork and unbent flex. */
interface FlexKit {
  system: string;
  slug: string;
  stub: string;
  flex: string;
  left: string;
  right: string;
  bumper: string;
}
// No flex-track range with published pointwork figures ships at present; its layouts are kept for when one does.
const FLEX_KITS: FlexKit[] = [];

const FLEX_LAYOUTS: Record<string, (k: FlexKit) => TrackLayout> = {
  'shunting-puzzle': (k) => {
    const t = new TrackLayout(system(k.system));
    const first = t.placeAt(k.flex, 0, 0, 0);
    t.attach({ piece: first, connector: 'c0' }, k.bumper);
    const before = t.pieces.length;
    t.run({ piece: first, connector: 'c1' }, [k.stub, k.right, k.stub, k.left, k.flex, k.bumper]);
    const laid = t.pieces.slice(before);
    t.run({ piece: named(laid, k.right)[0], connector: 'c2' }, [k.flex, k.bumper]);
    t.run({ piece: named(laid, k.left)[0], connector: 'c2' }, [k.flex, k.bumper]);
    t.close();
    return t;
  },
  'yard-fan': (k) => {
    const t = new TrackLayout(system(k.system));
    const first = t.placeAt(k.flex, 0, 0, 0);
    const before = t.pieces.length;
    t.run({ piece: first, connector: 'c1' }, [k.left, k.stub, k.left, k.stub, k.left, k.flex, k.bumper]);
    const laid = t.pieces.slice(before);
    for (const sw of named(laid, k.left)) t.run({ piece: sw, connector: 'c2' }, [k.flex, k.bumper]);
    // The lead's open end comes from the main line.
    t.close(1);
    return t;
  },
};

// ---------------------------------------------------------------- the library's larger systems

/**
 * What the example of one of the library's larger systems is laid from: its
 * standard curve and straight, the straights that fill a run to length, and
 * a right switch and its left mirror image. Where one of the system's
 * curves turns the diverging route back parallel (`counter`), the oval gets
 * a passing loop; otherwise a siding leaves one switch.
 */
interface LibraryKit {
  system: string;
  /** Short name used in file names. */
  slug: string;
  curve: [string, number];
  /** The standard straight; a system without plain straights is laid of curves and switches alone. */
  straight?: string;
  /** Further straights a run may be filled with. */
  fill: string[];
  right: string;
  left: string;
  /** Laid after a right switch's diverging route, these turn it back parallel to the main track. */
  counter?: string[];
  /** Where a siding ends: the pieces after the switch's diverging route; the last may be a bumper. */
  siding?: string[];
}

// The twenty systems with the most articles besides those with kits above (and the systems tied
// with the twentieth), each with its own standard pieces.
const LIBRARY_KITS: LibraryKit[] = [
  { system: 'Tomix Fine Track N', slug: 'tomix-n', curve: ['1121', 4], straight: '1021', fill: ['1022', '1026', '1025', '1023', '1024'], right: '1241/81', left: '1242/82', counter: ['1123'] },
  { system: 'Ross Custom Switches O', slug: 'ross-o', curve: ['O72', 8], straight: 'O20', fill: ['O20L', 'O15', 'O10'], right: '140', left: '141', counter: ['O64'] },
  { system: 'Kato Unitrack N', slug: 'kato-n', curve: ['20-120', 4], straight: '20-020', fill: ['20-000', '20-010', '20-030', '20-040', '20-092A', '20-092B', '20-091A', '20-091B'], right: '20-221', left: '20-220', counter: ['20-160'] },
  { system: 'Rokuhan Z', slug: 'rokuhan-z', curve: ['R002', 4], straight: 'R001', fill: ['R009', 'R024', 'R030'], right: 'R040', left: 'R039', counter: ['R012'] },
  { system: 'Tillig Modellgleis TT', slug: 'tillig-tt', curve: ['83106', 6], straight: '83101', fill: ['83102', '83105', '83103', '83104', '83120'], right: '83331', left: '83332', counter: ['83107'] },
  { system: 'Tillig Elite H0', slug: 'tillig-elite-h0', curve: ['85140', 6], straight: '85118', fill: ['85124', '85130'], right: '85343', left: '85344', siding: ['85124', '85124'] },
  { system: 'Lionel FasTrack', slug: 'lionel-fastrack', curve: ['6-12015', 4], straight: '6-12014', fill: ['6-12024', '6-12025', '6-12026'], right: '6-81950', left: '6-81951', counter: ['6-12022'] },
  { system: 'Märklin K-Gleis H0', slug: 'maerklin-k-h0', curve: ['2221', 6], straight: '2200', fill: ['2209', '2206', '2207', '2201', '2202', '2208', '2203', '2204'], right: '2263', left: '2262', counter: ['2232'] },
  { system: 'Atlas code 55 N', slug: 'atlas-code55-n', curve: ['2018', 8], straight: '2002', fill: ['2003', '2004', '2005', '2006', '2007', '2008'], right: '2051', left: '2050', counter: ['2029'] },
  { system: 'Bachmann E-Z Track HO (nickel silver)', slug: 'bachmann-ez-ho', curve: ['44501/44401', 6], straight: '44511/44411', fill: ['44514', '44512', '44513', '44592A', '44592B', '44592C', '44592D', '44592E'], right: '44131/44562/44462', left: '44130/44561/44461', counter: ['44501/44401'] },
  { system: 'Fleischmann Modellgleis H0', slug: 'fleischmann-h0', curve: ['6024', 4], straight: '6001', fill: ['6005', '6002', '6010', '6003', '6004'], right: '6071', left: '6070', counter: ['6032'] },
  { system: 'Kato HO Unitrack', slug: 'kato-ho', curve: ['2-210', 8], straight: '2-150', fill: ['2-180', '2-160', '2-130', '2-193', '2-140', '2-120', '2-192', '2-111', '2-105'], right: '2-841', left: '2-840', counter: ['2-270'] },
  { system: 'Atlas O 3-rail', slug: 'atlas-o', curve: ['6060', 8], straight: '6050', fill: ['6058', '6053', '6051', '6052', '6015'], right: '6076', left: '6075', counter: ['6066'] },
  { system: 'Fleischmann piccolo N', slug: 'piccolo-n', curve: ['9120', 4], straight: '9101', fill: ['9100', '9102', '9103', '9104'], right: '9171', left: '9170', counter: ['9136'] },
  // Its only straights are transition pieces to other rail heights: the oval is of curves and switches.
  { system: 'Walthers Shinohara code 83 HO', slug: 'shinohara-83-ho', curve: ['948-848', 6], fill: [], right: '948-8804', left: '948-8803', siding: ['948-848'] },
  { system: 'Bachmann E-Z Track N', slug: 'bachmann-ez-n', curve: ['44801', 6], straight: '44829A', fill: ['44829B', '44899A', '44899B', '44829C', '44899C', '44899D'], right: '44862', left: '44861', counter: ['44801'] },
  // The switches' angles match none of the curves: a siding to a buffer stop.
  { system: 'Atlas code 83 HO', slug: 'atlas-code83-ho', curve: ['512/532', 6], straight: '510/520', fill: ['521', '522'], right: '541/543', left: '540/542', siding: ['521', '518'] },
  { system: 'Roco Line H0', slug: 'roco-line-h0', curve: ['42423', 6], straight: '42410', fill: ['42412', '42411', '42413'], right: '42441', left: '42440', counter: ['42428'] },
  { system: 'Atlas code 80 N', slug: 'atlas-code80-n', curve: ['2520', 6], straight: '2501', fill: ['2509A', '2509B', '2509C'], right: '2751', left: '2750', counter: ['2526'] },
  { system: 'Minitrix N', slug: 'minitrix-n', curve: ['14922', 6], straight: '14904', fill: ['14902', '14905', '14906', '14907', '14909', '14908', '14903'], right: '14937', left: '14936', counter: ['14918'] },
];

/** The length of a straight of a system. */
function straightLength(systemName: string, id: string): number {
  const d = readDescriptions().find((x) => x.name === systemName)!;
  const p = expandPieces(d).find((x) => x.id === id);
  if (p?.kind !== 'straight') throw new Error(systemName + ': no straight ' + id);
  return p.length;
}

/** How far a run laid from the origin along +x reaches. */
function runLength(systemName: string, steps: string[]): number {
  const t = new TrackLayout(system(systemName));
  const first = t.placeAt(steps[0], 0, 0, 0);
  const end = t.endPose(t.run({ piece: first, connector: 'c1' }, steps.slice(1)));
  if (Math.abs(end.y) > 0.01 || Math.abs(end.h) > 1e-5) throw new Error(systemName + ': run ' + steps.join(' ') + ' does not end straight ahead');
  return end.x;
}

/** Up to four of the kit's straights as long as a run (within a quarter millimetre), fewest pieces, then closest; null when none are. */
function straightsAsLong(k: LibraryKit, length: number): string[] | null {
  if (!k.straight) return null;
  const pieces = [k.straight, ...k.fill].map((id) => [id, straightLength(k.system, id)] as [string, number]);
  let best: { ids: string[]; err: number } | null = null;
  const grow = (from: number, ids: string[], len: number): void => {
    const err = Math.abs(len - length);
    if (ids.length && err < 0.25 && (!best || ids.length < best.ids.length || (ids.length === best.ids.length && err < best.err))) best = { ids, err };
    if (ids.length === 4 || len > length) return;
    for (let i = from; i < pieces.length; i++) grow(i, [...ids, pieces[i][0]], len + pieces[i][1]);
  };
  grow(0, [], 0);
  return (best as { ids: string[] } | null)?.ids ?? null;
}

/** The kit's standard straight, `n` times (none without one). */
const standard = (k: LibraryKit, n: number): string[] => (k.straight ? times(n, k.straight) : []);

const isSwitch = (k: LibraryKit, step: string): boolean => step === k.right || step.startsWith(k.left + '@');

/**
 * The far side of an oval: the near side with straights as long as its
 * switches in their place, else the near side again (switches and all).
 */
function farSide(k: LibraryKit, near: string[]): string[] {
  const instead = straightsAsLong(k, runLength(k.system, near.filter((s) => isSwitch(k, s))));
  if (!instead) return near;
  const at = near.findIndex((s) => isSwitch(k, s));
  return [...near.slice(0, at), ...instead, ...near.slice(at).filter((s) => !isSwitch(k, s))];
}

type LibraryLayout = 'passing-loop' | 'passing-loops' | 'goods-siding' | 'spur' | 'spurs';

/** The layout a kit gets and its track. */
function libraryLayout(k: LibraryKit): { name: LibraryLayout; track: TrackLayout } {
  const t = new TrackLayout(system(k.system));
  if (k.counter) {
    const [main, loop] = solveLoop(
      k.system,
      k.right,
      k.counter,
      [k.straight!, ...k.fill].map((id) => [id, straightLength(k.system, id)] as [string, number]).sort((a, b) => b[1] - a[1]),
      4,
    );
    const extra = standard(k, 2);
    const near = [...standard(k, 1), k.right, ...main, ...extra, k.left + '@c1>c0', ...standard(k, 1)];
    const far = farSide(k, near);
    const laid = oval(t, k.curve, near, far);
    for (const sw of named(laid, k.right)) t.run({ piece: sw, connector: 'c2' }, [...k.counter, ...loop, ...extra, ...k.counter]);
    t.close();
    return { name: far === near ? 'passing-loops' : 'passing-loop', track: t };
  }
  const siding = k.siding ?? [];
  const bumper = siding.length > 0 && system(k.system).shapes.get(siding[siding.length - 1])?.connectors.size === 1;
  if (!k.straight) {
    // Without straights each side is a switch, the far one laid backwards; a spur curves away from each.
    const laid = oval(t, k.curve, [k.right], [k.left + '@c1>c0']);
    t.run({ piece: named(laid, k.right)[0], connector: 'c2' }, siding.map((s) => s + '@c1'));
    t.run({ piece: named(laid, k.left)[0], connector: 'c2' }, siding);
    t.close(2);
    return { name: 'spurs', track: t };
  }
  const near = [k.straight, k.right, k.straight];
  const laid = oval(t, k.curve, near, farSide(k, near));
  // Where no straights stand for the switch, the far side has one too, with a siding of its own.
  const switches = named(laid, k.right);
  for (const sw of switches) t.run({ piece: sw, connector: 'c2' }, siding);
  t.close(bumper ? 0 : switches.length);
  return { name: bumper ? 'goods-siding' : 'spur', track: t };
}

/** The examples of the library's larger systems: file name, system and the free track ends they keep. */
export function libraryExamples(): { id: string; system: string; openEnds: number }[] {
  return LIBRARY_KITS.map((k) => {
    const { name, track } = libraryLayout(k);
    return { id: '1-track/' + name + '-' + k.slug + '.zvl', system: k.system, openEnds: track.openPorts().length };
  });
}

// ---------------------------------------------------------------- texts

type Lang = 'de' | 'es' | 'fr' | 'it' | 'zh';
const LANGS: Lang[] = ['de', 'es', 'fr', 'it', 'zh'];
/** English first, then the languages above in that order. */
type Texts = [string, string, string, string, string, string];

function localized(t: Texts): Record<Lang, string> {
  return { de: t[1], es: t[2], fr: t[3], it: t[4], zh: t[5] };
}
const withSystem = (t: Texts, name: string): Texts => t.map((s) => s + ' (' + name + ')') as Texts;

const LAYOUT_TEXTS: Record<string, { title: Texts; description: Texts }> = {
  oval: {
    title: ['Oval', 'Oval', 'Óvalo', 'Ovale', 'Ovale', '椭圆形线路'],
    description: [
      'A closed oval of curves and straights.',
      'Ein geschlossenes Oval aus Bogen und Geraden.',
      'Un óvalo cerrado de curvas y rectas.',
      'Un ovale fermé de courbes et de droites.',
      'Un ovale chiuso di curve e rettilinei.',
      '由弯轨和直轨组成的闭合椭圆形线路。',
    ],
  },
  'passing-loop': {
    title: ['Oval with passing loop', 'Oval mit Ausweichgleis', 'Óvalo con vía de apartadero', 'Ovale avec voie d’évitement', 'Ovale con binario di incrocio', '带会让线的椭圆形线路'],
    description: [
      'An oval with a passing loop, so that two trains can pass each other.',
      'Ein Oval mit Ausweichgleis, an dem sich zwei Züge begegnen können.',
      'Un óvalo con apartadero donde dos trenes pueden cruzarse.',
      'Un ovale avec une voie d’évitement où deux trains peuvent se croiser.',
      'Un ovale con un binario di incrocio dove due treni possono incrociarsi.',
      '带会让线的椭圆形线路，两列火车可以在此交会。',
    ],
  },
  'double-track': {
    title: ['Double-track oval', 'Zweigleisiges Oval', 'Óvalo de doble vía', 'Ovale à double voie', 'Ovale a doppio binario', '双线椭圆形线路'],
    description: [
      'Two ovals side by side at the track spacing of the system.',
      'Zwei Ovale nebeneinander im Gleisabstand des Systems.',
      'Dos óvalos paralelos a la distancia entre vías del sistema.',
      'Deux ovales côte à côte à l’entraxe du système.',
      'Due ovali affiancati all’interasse del sistema.',
      '按该系统线间距并列的两条椭圆形线路。',
    ],
  },
  'two-stations': {
    title: ['Large oval with two stations', 'Großes Oval mit zwei Bahnhöfen', 'Óvalo grande con dos estaciones', 'Grand ovale avec deux gares', 'Ovale grande con due stazioni', '带两座车站的大椭圆形线路'],
    description: [
      'A wide oval with a passing loop on each side.',
      'Ein weites Oval mit je einem Ausweichgleis auf beiden Seiten.',
      'Un óvalo amplio con un apartadero en cada lado.',
      'Un grand ovale avec une voie d’évitement de chaque côté.',
      'Un ovale ampio con un binario di incrocio su ciascun lato.',
      '两侧各有一条会让线的大半径椭圆形线路。',
    ],
  },
  station: {
    title: ['Station with sidings', 'Bahnhof mit Ladegleis', 'Estación con vía de carga', 'Gare avec voie de débord', 'Stazione con binario merci', '带货物侧线的车站'],
    description: [
      'An oval with a station loop and a goods siding ending at a buffer stop.',
      'Ein Oval mit Bahnhofsgleis und einem Ladegleis mit Prellbock.',
      'Un óvalo con vía de estación y una vía de carga que termina en una topera.',
      'Un ovale avec une voie de gare et une voie de débord terminée par un heurtoir.',
      'Un ovale con binario di stazione e un binario merci che termina con un paraurti.',
      '带车站股道和一条以车挡结束的货物侧线的椭圆形线路。',
    ],
  },
  terminus: {
    title: ['Branch line terminus', 'Endbahnhof einer Nebenbahn', 'Terminal de ramal', 'Terminus de ligne secondaire', 'Capolinea di una linea secondaria', '支线终点站'],
    description: [
      'A terminus with a run-round loop and a goods siding; the line leaves at the open end.',
      'Ein Endbahnhof mit Umfahrgleis und Ladegleis; die Strecke führt am offenen Ende weiter.',
      'Una estación terminal con vía de maniobra y vía de carga; la línea sigue por el extremo abierto.',
      'Un terminus avec voie de contournement et voie de débord ; la ligne continue à l’extrémité libre.',
      'Un capolinea con binario di aggiramento e binario merci; la linea prosegue dall’estremità aperta.',
      '带机车调头线和货物侧线的终点站；线路从开放端继续延伸。',
    ],
  },
  'goods-siding': {
    title: ['Oval with goods siding', 'Oval mit Ladegleis', 'Óvalo con vía de carga', 'Ovale avec voie de débord', 'Ovale con binario merci', '带货物侧线的椭圆形线路'],
    description: [
      'An oval with a siding that ends at a buffer stop.',
      'Ein Oval mit einem Ladegleis, das an einem Prellbock endet.',
      'Un óvalo con una vía de carga que termina en una topera.',
      'Un ovale avec une voie de débord terminée par un heurtoir.',
      'Un ovale con un binario merci che termina con un paraurti.',
      '带一条以车挡结束的货物侧线的椭圆形线路。',
    ],
  },
  'large-oval': {
    title: ['Large oval', 'Großes Oval', 'Óvalo grande', 'Grand ovale', 'Ovale grande', '大椭圆形线路'],
    description: [
      'A wide oval with long straights.',
      'Ein weites Oval mit langen Geraden.',
      'Un óvalo amplio con rectas largas.',
      'Un grand ovale avec de longues lignes droites.',
      'Un ovale ampio con lunghi rettilinei.',
      '带长直线段的大半径椭圆形线路。',
    ],
  },
  'yard-terminus': {
    title: ['Small terminus', 'Kleiner Endbahnhof', 'Pequeña estación terminal', 'Petit terminus', 'Piccolo capolinea', '小型终点站'],
    description: [
      'Two platform tracks and a goods siding at the end of a line; the line leaves at the open end.',
      'Zwei Bahnsteiggleise und ein Ladegleis am Ende einer Strecke; die Strecke führt am offenen Ende weiter.',
      'Dos vías de andén y una vía de carga al final de una línea; la línea sigue por el extremo abierto.',
      'Deux voies à quai et une voie de débord en bout de ligne ; la ligne continue à l’extrémité libre.',
      'Due binari di stazione e un binario merci al termine di una linea; la linea prosegue dall’estremità aperta.',
      '线路尽头的两条站台线和一条货物侧线；线路从开放端继续延伸。',
    ],
  },
  'shunting-puzzle': {
    title: ['Shunting puzzle', 'Rangierpuzzle', 'Puzle de maniobras', 'Puzzle de manœuvre', 'Puzzle di manovra', '调车谜题'],
    description: [
      'Three sidings and a head shunt for sorting wagons.',
      'Drei Abstellgleise und ein Ausziehgleis zum Ordnen von Wagen.',
      'Tres vías muertas y una vía de maniobra para ordenar vagones.',
      'Trois voies de garage et un tiroir pour trier les wagons.',
      'Tre binari di ricovero e un binario di manovra per ordinare i carri.',
      '三条存车线和一条牵出线，用于编组车辆。',
    ],
  },
  'yard-fan': {
    title: ['Fan of sidings', 'Gleisharfe', 'Haz de vías', 'Faisceau de voies', 'Fascio di binari', '扇形存车线'],
    description: [
      'Four sidings fanning out from a lead track.',
      'Vier Abstellgleise, die von einem Zufahrgleis abzweigen.',
      'Cuatro vías muertas que salen de una vía de acceso.',
      'Quatre voies de garage issues d’une voie d’accès.',
      'Quattro binari di ricovero che si diramano da un binario di accesso.',
      '从一条引线分出的四条存车线。',
    ],
  },
};

const DECORATED_TEXTS: Record<string, { title: Texts; description: Texts }> = {
  oval: {
    title: ['Oval with a small town', 'Oval mit kleiner Stadt', 'Óvalo con un pueblo', 'Ovale avec une petite ville', 'Ovale con un paesino', '带小镇的椭圆形线路'],
    description: [
      'The oval on a baseboard, with houses and a label.',
      'Das Oval auf einer Anlagenplatte, mit Häusern und einer Beschriftung.',
      'El óvalo sobre un tablero, con casas y un rótulo.',
      'L’ovale sur un plateau, avec des maisons et une étiquette.',
      'L’ovale su un piano, con case e un’etichetta.',
      '放在底板上的椭圆形线路，带房屋和标注。',
    ],
  },
  station: {
    title: ['Station with buildings', 'Bahnhof mit Gebäuden', 'Estación con edificios', 'Gare avec bâtiments', 'Stazione con edifici', '带建筑的车站'],
    description: [
      'The station on a baseboard, with a station building, a goods shed and a platform area.',
      'Der Bahnhof auf einer Anlagenplatte, mit Empfangsgebäude, Güterschuppen und Bahnsteig.',
      'La estación sobre un tablero, con edificio de viajeros, almacén y andén.',
      'La gare sur un plateau, avec bâtiment voyageurs, halle aux marchandises et quai.',
      'La stazione su un piano, con fabbricato viaggiatori, magazzino merci e marciapiede.',
      '放在底板上的车站，带站房、货棚和站台。',
    ],
  },
  terminus: {
    title: ['Terminus with goods yard', 'Endbahnhof mit Güteranlage', 'Terminal con patio de mercancías', 'Terminus avec cour marchandises', 'Capolinea con scalo merci', '带货场的终点站'],
    description: [
      'The terminus on a shelf board, with buildings, a yard area and labels.',
      'Der Endbahnhof auf einem Regalbrett, mit Gebäuden, Ladestraße und Beschriftungen.',
      'El terminal sobre un estante, con edificios, patio y rótulos.',
      'Le terminus sur une planche étagère, avec bâtiments, cour et étiquettes.',
      'Il capolinea su una mensola, con edifici, piazzale e etichette.',
      '放在搁板上的终点站，带建筑、货场和标注。',
    ],
  },
  'shunting-puzzle': {
    title: ['Shunting puzzle with industry', 'Rangierpuzzle mit Industrie', 'Puzle de maniobras con industria', 'Puzzle de manœuvre avec industrie', 'Puzzle di manovra con industria', '带工厂的调车谜题'],
    description: [
      'The shunting puzzle on a shelf board, with a factory and a warehouse.',
      'Das Rangierpuzzle auf einem Regalbrett, mit Fabrik und Lagerhaus.',
      'El puzle de maniobras sobre un estante, con una fábrica y un almacén.',
      'Le puzzle de manœuvre sur une planche étagère, avec une usine et un entrepôt.',
      'Il puzzle di manovra su una mensola, con una fabbrica e un magazzino.',
      '放在搁板上的调车谜题，带工厂和仓库。',
    ],
  },
};

const SCENIC_TEXTS: Record<string, { title: Texts; description: Texts }> = {
  'passing-loop': {
    title: ['Lakeside line', 'Strecke am See', 'Línea junto al lago', 'Ligne au bord du lac', 'Linea in riva al lago', '湖畔线路'],
    description: [
      'An oval around a lake, with meadows, fields and trees.',
      'Ein Oval um einen See, mit Wiesen, Feldern und Bäumen.',
      'Un óvalo alrededor de un lago, con prados, campos y árboles.',
      'Un ovale autour d’un lac, avec prés, champs et arbres.',
      'Un ovale intorno a un lago, con prati, campi e alberi.',
      '环绕湖泊的椭圆形线路，有草地、田野和树木。',
    ],
  },
  'two-stations': {
    title: ['Countryside line', 'Strecke über Land', 'Línea por el campo', 'Ligne de campagne', 'Linea di campagna', '乡间线路'],
    description: [
      'A large oval through fields and woods, with a village beside the line.',
      'Ein großes Oval durch Felder und Wald, mit einem Dorf an der Strecke.',
      'Un óvalo grande entre campos y bosques, con un pueblo junto a la línea.',
      'Un grand ovale à travers champs et bois, avec un village au bord de la ligne.',
      'Un ovale grande tra campi e boschi, con un paese lungo la linea.',
      '穿过田野和树林的大椭圆形线路，沿线有一个村庄。',
    ],
  },
};

/** Texts of the layouts of the library's larger systems that the sectional kits do not have. */
const LIBRARY_TEXTS: Record<LibraryLayout, { title: Texts; description: Texts }> = {
  'passing-loop': LAYOUT_TEXTS['passing-loop'],
  'goods-siding': LAYOUT_TEXTS['goods-siding'],
  'passing-loops': {
    title: ['Oval with two passing loops', 'Oval mit zwei Ausweichgleisen', 'Óvalo con dos apartaderos', 'Ovale avec deux voies d’évitement', 'Ovale con due binari di incrocio', '带两条会让线的椭圆形线路'],
    description: [
      'An oval with a passing loop on each side, laid from the system’s switches and curves.',
      'Ein Oval mit je einem Ausweichgleis auf beiden Seiten, aus den Weichen und Bogen des Systems gelegt.',
      'Un óvalo con un apartadero en cada lado, montado con los desvíos y las curvas del sistema.',
      'Un ovale avec une voie d’évitement de chaque côté, posé avec les aiguillages et les courbes du système.',
      'Un ovale con un binario di incrocio su ciascun lato, posato con gli scambi e le curve del sistema.',
      '两侧各有一条会让线的椭圆形线路，由该系统的道岔和弯轨铺成。',
    ],
  },
  spur: {
    title: ['Oval with a spur', 'Oval mit Stichgleis', 'Óvalo con una vía muerta', 'Ovale avec une voie en impasse', 'Ovale con un binario tronco', '带一条尽头线的椭圆形线路'],
    description: [
      'An oval with a short spur off a switch; the spur ends open.',
      'Ein Oval mit einem kurzen Stichgleis an einer Weiche; das Stichgleis endet offen.',
      'Un óvalo con una corta vía muerta que sale de un desvío; la vía termina abierta.',
      'Un ovale avec une courte voie en impasse partant d’un aiguillage ; la voie se termine ouverte.',
      'Un ovale con un breve binario tronco che parte da uno scambio; il binario termina aperto.',
      '带一条从道岔分出的短尽头线的椭圆形线路；尽头线末端开放。',
    ],
  },
  spurs: {
    title: ['Oval with two spurs', 'Oval mit zwei Stichgleisen', 'Óvalo con dos vías muertas', 'Ovale avec deux voies en impasse', 'Ovale con due binari tronchi', '带两条尽头线的椭圆形线路'],
    description: [
      'An oval of curves and two switches, with a short spur curving away from each switch; the spurs end open.',
      'Ein Oval aus Bogen und zwei Weichen, an jeder Weiche ein kurzes Stichgleis im Bogen; die Stichgleise enden offen.',
      'Un óvalo de curvas y dos desvíos, con una corta vía muerta en curva en cada desvío; las vías terminan abiertas.',
      'Un ovale de courbes et de deux aiguillages, avec une courte voie en impasse en courbe à chaque aiguillage ; les voies se terminent ouvertes.',
      'Un ovale di curve e due scambi, con un breve binario tronco in curva a ogni scambio; i binari terminano aperti.',
      '由弯轨和两组道岔组成的椭圆形线路，每组道岔分出一条弯曲的短尽头线；尽头线末端开放。',
    ],
  },
};

// ---------------------------------------------------------------- scenery

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}
const r1 = (v: number): number => Math.round(v * 10) / 10;

/** Baseboards are this thick, their top at z = 0, where the scenery and the track's bedding stand. */
const BOARD_HEIGHT = 20;

/** Drawn and scenic elements of a plan, with ids following the track's. */
class Scenery {
  readonly nodes: ZvlNode[] = [];
  private box: Box;
  constructor(
    private nextId: number,
    track: Box,
    readonly scale: number,
  ) {
    this.box = { ...track };
  }
  get lastId(): number {
    return this.nextId - 1;
  }
  private grow(x0: number, y0: number, x1: number, y1: number): void {
    this.box = {
      x0: Math.min(this.box.x0, x0),
      y0: Math.min(this.box.y0, y0),
      x1: Math.max(this.box.x1, x1),
      y1: Math.max(this.box.y1, y1),
    };
  }
  /** A building of the given prototype size in metres, centred at (x, y), its length along x. */
  building(x: number, y: number, l: number, w: number, h: number, layer: string): void {
    const s = this.scale;
    const ml = (l * 1000) / s;
    const mw = (w * 1000) / s;
    this.grow(x - ml / 2, y - mw / 2, x + ml / 2, y + mw / 2);
    this.nodes.push({
      _type: 'PropBuilding',
      id: String(this.nextId++),
      pos: ppt([r1(x - ml / 2), r1(y - mw / 2), 0]),
      layer,
      kind: 'simple_building',
      _items: [
        {
          _type: 'parameters',
          _items: [
            { _type: 'f', id: 'sizeX', value: num(l * 1000) },
            { _type: 'f', id: 'sizeY', value: num(w * 1000) },
            { _type: 'f', id: 'sizeZ', value: num(h * 1000) },
            { _type: 'f', id: 'roofHeight', value: num(Math.round(w * 400)) },
          ],
        },
      ],
    });
  }
  /** A tree of the given prototype height in metres. */
  tree(x: number, y: number, height: number, layer: string): void {
    const s = this.scale;
    const r = (height * 1000) / 3.5 / s;
    this.grow(x - r, y - r, x + r, y + r);
    this.nodes.push({
      _type: 'PropTree',
      id: String(this.nextId++),
      pos: ppt([r1(x), r1(y), 0]),
      layer,
      kind: 'billboard_tree',
      _items: [
        {
          _type: 'parameters',
          _items: [
            { _type: 'f', id: 'height', value: num(height * 1000) },
            { _type: 'f', id: 'radius', value: num(Math.round((height * 1000) / 3.5)) },
            { _type: 'i', id: 'segments', value: '3' },
          ],
        },
      ],
    });
  }
  /**
   * A filled area: a slab standing on the board, 0.6 m of the prototype
   * thick, so that it shows above the board's top at any distance the 3D
   * view is seen from.
   */
  area(points: [number, number][], fill: string, layer: string): void {
    for (const [x, y] of points) this.grow(x, y, x, y);
    this.nodes.push(
      polygon(
        points.map(([x, y]) => [r1(x), r1(y)]),
        { color: '00000000', fill, planId: String(this.nextId++), layer, height: r1(600 / this.scale) },
      ),
    );
  }
  /** A rounded area (lake, pond, field) of radii rx, ry around (cx, cy). */
  blob(cx: number, cy: number, rx: number, ry: number, fill: string, layer: string, seed: number): void {
    const pts: [number, number][] = [];
    const n = 14;
    for (let k = 0; k < n; k++) {
      const a = (2 * Math.PI * k) / n;
      const f = 1 + 0.12 * Math.sin(3 * a + seed) + 0.06 * Math.cos(5 * a + 2 * seed);
      pts.push([cx + rx * f * Math.cos(a), cy + ry * f * Math.sin(a)]);
    }
    this.area(pts, fill, layer);
  }
  /** A text label; size in points. */
  text(x: number, y: number, text: string, size: number, layer: string): void {
    this.nodes.push({ _type: 'Text', id: String(this.nextId++), pos: ppt([r1(x), r1(y), 0]), text, size: num(size), layer });
  }
  /** The baseboard under everything placed so far, with a margin; its top is the ground at z = 0. */
  baseboard(margin: number, layer: string): ZvlNode {
    const b = this.box;
    const m = margin;
    const ring: [number, number][] = [
      [b.x0 - m, b.y0 - m],
      [b.x1 + m, b.y0 - m],
      [b.x1 + m, b.y1 + m],
      [b.x0 - m, b.y1 + m],
    ].map(([x, y]) => [Math.round(x / 10) * 10, Math.round(y / 10) * 10] as [number, number]);
    return polygon(ring, { table: true, height: BOARD_HEIGHT, z: -BOARD_HEIGHT, color: '000000', fill: 'c8a878', planId: String(this.nextId++), layer });
  }
}

// ---------------------------------------------------------------- the examples

interface Plan {
  track: TrackLayout;
  extra?: ZvlNode[];
  layers: [string, string][];
}

const isBaseboard = (n: ZvlNode): boolean => n._type === 'Polygon' && n.table === 'true';

async function planExample(
  category: Example['category'],
  fileName: string,
  texts: { title: Texts; description: Texts },
  scale: number,
  plan: Plan,
): Promise<Example> {
  const extra = plan.extra ?? [];
  const lastId = Math.max(plan.track.lastId, ...extra.map((n) => Number(n.id)));
  return {
    category,
    fileName,
    title: texts.title[0],
    titles: localized(texts.title),
    description: texts.description[0],
    descriptions: localized(texts.description),
    author: 'Kolmo',
    scale,
    version: '5',
    // The plan view paints in the plan's order, so a baseboard goes before the track it carries;
    // the rest of the scenery lies beside the track and follows it.
    bytes: await planBytes([
      properties(scale, 'Kolmo', texts.description[0]),
      ...extra.filter(isBaseboard),
      ...plan.track.nodes('0', extra.some(isBaseboard)),
      ...extra.filter((n) => !isBaseboard(n)),
      layers(lastId + 1, plan.layers),
    ]),
  };
}

const TRACK_LAYER: [string, string] = ['0', 'layer 0'];

/** Houses, a label and a baseboard around an oval-shaped layout; trees and water when scenic. */
function ovalScenery(k: SectionalKit, t: TrackLayout, curve: string, scenic: boolean, village: string): ZvlNode[] {
  const sys = system(k.system);
  const b = t.bounds();
  const s = new Scenery(t.lastId + 1, b, sys.scale);
  const R = radiusOf(k.system, curve);
  // The inside of the oval: between the two straight sides.
  const cy = (b.y0 + b.y1) / 2;
  const inner = { x0: b.x0 + 0.6 * R, x1: b.x1 - 0.6 * R, y0: cy - 0.55 * R, y1: cy + 0.55 * R };
  const w = inner.x1 - inner.x0;
  const houseLen = (10 * 1000) / sys.scale;
  if (scenic) {
    s.blob((inner.x0 + inner.x1) / 2, cy, w * 0.32, (inner.y1 - inner.y0) * 0.32, '4070c0', '1', 1);
    for (let i = 0; i < 6; i++) {
      const a = (2 * Math.PI * i) / 6 + 0.3;
      s.tree((inner.x0 + inner.x1) / 2 + w * 0.45 * Math.cos(a), cy + (inner.y1 - inner.y0) * 0.45 * Math.sin(a), 12 + (i % 3) * 4, '1');
    }
    s.blob(b.x0 - 0.1 * R, b.y1 + 0.35 * R, 0.5 * R, 0.25 * R, '70a040', '1', 2);
    s.blob(b.x1 + 0.1 * R, b.y0 - 0.35 * R, 0.5 * R, 0.25 * R, 'c8b060', '1', 3);
    for (let i = 0; i < 4; i++) s.tree(b.x1 - 0.1 * R - i * 0.3 * R, b.y1 + 0.3 * R + (i % 2) * 0.15 * R, 15 + (i % 2) * 5, '1');
    const houses = Math.max(1, Math.min(3, Math.floor((b.x1 - b.x0) / (houseLen * 3))));
    for (let i = 0; i < houses; i++) s.building(b.x0 + 0.4 * R + i * houseLen * 1.6, b.y0 - 0.3 * R, 10, 8, 6 + (i % 2) * 3, '2');
    s.text((b.x0 + b.x1) / 2, b.y0 - 0.55 * R, village, 14, '2');
  } else {
    const n = Math.max(1, Math.min(4, Math.floor(w / (houseLen * 1.5))));
    for (let i = 0; i < n; i++) {
      const x = inner.x0 + ((i + 0.5) * w) / n;
      s.building(x, cy + ((i % 2) - 0.5) * 0.4 * R, 10 + (i % 3) * 2, 8, 6 + (i % 2) * 3, '2');
    }
    s.text((inner.x0 + inner.x1) / 2, inner.y0, village, 12, '2');
  }
  return [s.baseboard(0.35 * R, '3'), ...s.nodes];
}

/** Buildings, a yard area and labels along a linear layout, on a shelf board. */
function lineScenery(k: SectionalKit | FlexKit, t: TrackLayout, names: [string, string]): ZvlNode[] {
  const sys = system(k.system);
  const b = t.bounds();
  const s = new Scenery(t.lastId + 1, b, sys.scale);
  const m = 1000 / sys.scale;
  const y = b.y1 + 8 * m;
  s.area(
    [
      [b.x0 + (b.x1 - b.x0) * 0.45, b.y1 + 2 * m],
      [b.x1 - 6 * m, b.y1 + 2 * m],
      [b.x1 - 6 * m, b.y1 + 14 * m],
      [b.x0 + (b.x1 - b.x0) * 0.45, b.y1 + 14 * m],
    ],
    'a09890',
    '1',
  );
  s.building(b.x0 + (b.x1 - b.x0) * 0.25, y + 4 * m, 20, 12, 8, '2');
  s.building(b.x0 + (b.x1 - b.x0) * 0.3 + 20 * m, y + 2 * m, 12, 8, 6, '2');
  s.text(b.x0 + (b.x1 - b.x0) * 0.25, y + 14 * m, names[0], 12, '2');
  s.text(b.x0 + (b.x1 - b.x0) * 0.7, b.y1 + 18 * m, names[1], 10, '2');
  s.tree(b.x1 - 3 * m, b.y0 - 6 * m, 14, '1');
  s.tree(b.x0 + 3 * m, b.y0 - 6 * m, 10, '1');
  // Beyond the bumpers too, which reach past their one connector.
  return [s.baseboard(10 * m, '3'), ...s.nodes];
}

const SCENERY_LAYERS: [string, string][] = [TRACK_LAYER, ['1', 'landscape'], ['2', 'buildings'], ['3', 'baseboard']];

async function systemExamples(): Promise<Example[]> {
  const out: Example[] = [];
  const towns = ['Altdorf', 'Bergheim', 'Seefeld', 'Lindau', 'Westend', 'Mühlbach', 'Rosenau', 'Kirchberg', 'Talheim'];
  for (const k of KITS) {
    const sys = system(k.system);
    for (const name of layoutsFor(k)) {
      out.push(
        await planExample('1-track', name + '-' + k.slug + '.zvl', textsFor(LAYOUT_TEXTS[name], k.system), sys.scale, {
          track: LAYOUTS[name](k),
          layers: [TRACK_LAYER],
        }),
      );
    }
  }
  for (const k of FLEX_KITS) {
    const sys = system(k.system);
    for (const [name, build] of Object.entries(FLEX_LAYOUTS))
      out.push(
        await planExample('1-track', name + '-' + k.slug + '.zvl', textsFor(LAYOUT_TEXTS[name], k.system), sys.scale, {
          track: build(k),
          layers: [TRACK_LAYER],
        }),
      );
  }
  for (const k of LIBRARY_KITS) {
    const { name, track } = libraryLayout(k);
    out.push(
      await planExample('1-track', name + '-' + k.slug + '.zvl', textsFor(LIBRARY_TEXTS[name], k.system), system(k.system).scale, {
        track,
        layers: [TRACK_LAYER],
      }),
    );
  }
  for (const [i, k] of KITS.entries()) {
    const sys = system(k.system);
    const town = towns[i];
    const loops = hasLoops(k);
    for (const name of ['oval', 'station']) {
      if (name === 'station' && k.bumper === undefined) continue;
      const t = LAYOUTS[name === 'station' && !loops ? 'goods-siding' : name](k);
      out.push(
        await planExample('2-decorated', name + '-' + k.slug + '.zvl', textsFor(DECORATED_TEXTS[name], k.system), sys.scale, {
          track: t,
          extra: ovalScenery(k, t, k.curve[0], false, town),
          layers: SCENERY_LAYERS,
        }),
      );
    }
    if (k.bumper === undefined) continue;
    const t = LAYOUTS[loops ? 'terminus' : 'yard-terminus'](k);
    out.push(
      await planExample('2-decorated', 'terminus-' + k.slug + '.zvl', textsFor(DECORATED_TEXTS.terminus, k.system), sys.scale, {
        track: t,
        extra: lineScenery(k, t, [town, 'Goods yard']),
        layers: SCENERY_LAYERS,
      }),
    );
  }
  for (const k of FLEX_KITS) {
    const sys = system(k.system);
    const t = FLEX_LAYOUTS['shunting-puzzle'](k);
    out.push(
      await planExample('2-decorated', 'shunting-puzzle-' + k.slug + '.zvl', textsFor(DECORATED_TEXTS['shunting-puzzle'], k.system), sys.scale, {
        track: t,
        extra: lineScenery(k, t, ['Works', 'Warehouse']),
        layers: SCENERY_LAYERS,
      }),
    );
  }
  for (const [i, k] of KITS.entries()) {
    const sys = system(k.system);
    const loops = hasLoops(k);
    for (const name of ['passing-loop', 'two-stations']) {
      const t = LAYOUTS[loops ? name : name === 'passing-loop' ? 'oval' : 'large-oval'](k);
      out.push(
        await planExample('3-scenic', name + '-' + k.slug + '.zvl', textsFor(SCENIC_TEXTS[name], k.system), sys.scale, {
          track: t,
          extra: ovalScenery(k, t, name === 'two-stations' ? k.wide[0] : k.curve[0], true, towns[(i + 4) % towns.length]),
          layers: SCENERY_LAYERS,
        }),
      );
    }
  }
  return out;
}

function textsFor(t: { title: Texts; description: Texts }, systemName: string): { title: Texts; description: Texts } {
  return { title: withSystem(t.title, systemName), description: t.description };
}

// ---------------------------------------------------------------- tutorials

const TUTORIAL_TEXTS: Record<string, { title: Texts; description: Texts }> = {
  'half-circle': {
    title: ['Curves: six make a half circle', 'Bogen: sechs ergeben einen Halbkreis', 'Curvas: seis forman un semicírculo', 'Courbes : six font un demi-cercle', 'Curve: sei formano un semicerchio', '弯轨：六节组成半圆'],
    description: [
      'Six 30° curves joined end to end turn the track by 180°. Add six more to close the circle.',
      'Sechs aneinandergefügte 30°-Bogen drehen das Gleis um 180°. Mit sechs weiteren schließt sich der Kreis.',
      'Seis curvas de 30° unidas giran la vía 180°. Con seis más se cierra el círculo.',
      'Six courbes de 30° mises bout à bout tournent la voie de 180°. Six de plus ferment le cercle.',
      'Sei curve da 30° unite girano il binario di 180°. Con altre sei il cerchio si chiude.',
      '六节30°弯轨首尾相接，使线路转过180°。再加六节即可闭合成圆。',
    ],
  },
  'switch-routes': {
    title: ['A switch and its two routes', 'Eine Weiche und ihre zwei Fahrwege', 'Un desvío y sus dos itinerarios', 'Un aiguillage et ses deux itinéraires', 'Uno scambio e i suoi due itinerari', '道岔及其两条进路'],
    description: [
      'The straight route continues ahead; the curved route is brought parallel again by a counter curve. Both end at buffer stops.',
      'Der gerade Fahrweg führt geradeaus weiter; der abzweigende wird mit einem Gegenbogen wieder parallel geführt. Beide enden an Prellböcken.',
      'El itinerario recto sigue de frente; el desviado vuelve a ser paralelo con una contracurva. Ambos terminan en toperas.',
      'L’itinéraire droit continue tout droit ; l’itinéraire dévié redevient parallèle grâce à une contre-courbe. Les deux finissent sur un heurtoir.',
      'L’itinerario diritto prosegue dritto; quello deviato torna parallelo con una controcurva. Entrambi terminano con un paraurti.',
      '直向进路一直向前；侧向进路经反向弯轨后恢复平行。两者均以车挡结束。',
    ],
  },
  'passing-loop-parts': {
    title: ['How a passing loop closes', 'Wie sich ein Ausweichgleis schließt', 'Cómo se cierra un apartadero', 'Comment se ferme une voie d’évitement', 'Come si chiude un binario di incrocio', '会让线如何闭合'],
    description: [
      'Two switches, two counter curves and straights of matching length: both tracks meet again exactly.',
      'Zwei Weichen, zwei Gegenbogen und passend lange Geraden: beide Gleise treffen sich wieder genau.',
      'Dos desvíos, dos contracurvas y rectas de la longitud adecuada: las dos vías vuelven a unirse con exactitud.',
      'Deux aiguillages, deux contre-courbes et des droites de longueur adaptée : les deux voies se rejoignent exactement.',
      'Due scambi, due controcurve e rettilinei della lunghezza giusta: i due binari si ricongiungono esattamente.',
      '两组道岔、两节反向弯轨和长度相配的直轨：两条股道精确地重新相接。',
    ],
  },
  layers: {
    title: ['Layers: track, scenery and baseboard', 'Ebenen: Gleise, Landschaft und Platte', 'Capas: vías, paisaje y tablero', 'Calques : voies, paysage et plateau', 'Livelli: binari, paesaggio e piano', '图层：轨道、景观和底板'],
    description: [
      'The track, the landscape, the buildings and the baseboard each lie on their own layer, to be shown or hidden separately.',
      'Gleise, Landschaft, Gebäude und Platte liegen auf eigenen Ebenen und lassen sich einzeln ein- und ausblenden.',
      'Las vías, el paisaje, los edificios y el tablero están en capas propias que se muestran u ocultan por separado.',
      'Les voies, le paysage, les bâtiments et le plateau sont chacun sur leur calque, affichable ou masquable séparément.',
      'Binari, paesaggio, edifici e piano stanno ciascuno su un proprio livello, da mostrare o nascondere separatamente.',
      '轨道、景观、建筑和底板各在自己的图层上，可分别显示或隐藏。',
    ],
  },
  'track-spacing': {
    title: ['Parallel tracks', 'Parallele Gleise', 'Vías paralelas', 'Voies parallèles', 'Binari paralleli', '平行股道'],
    description: [
      'Curves of neighbouring radii keep two tracks at the track spacing all the way round.',
      'Bogen benachbarter Radien halten zwei Gleise auf der ganzen Runde im Gleisabstand.',
      'Curvas de radios contiguos mantienen dos vías a la distancia entre vías en todo el recorrido.',
      'Des courbes de rayons voisins gardent deux voies à l’entraxe sur tout le tour.',
      'Curve di raggi adiacenti mantengono due binari all’interasse per tutto il giro.',
      '相邻半径的弯轨使两条股道全程保持线间距。',
    ],
  },
  'buffer-stops': {
    title: ['Sidings end at buffer stops', 'Stumpfgleise enden am Prellbock', 'Las vías muertas terminan en toperas', 'Les voies de garage finissent sur un heurtoir', 'I binari tronchi terminano con un paraurti', '尽头线以车挡结束'],
    description: [
      'Every siding of this small yard ends at a buffer stop, so no track end is left open.',
      'Jedes Stumpfgleis dieses kleinen Bahnhofs endet an einem Prellbock, kein Gleisende bleibt offen.',
      'Cada vía muerta de esta pequeña playa termina en una topera; no queda ningún extremo abierto.',
      'Chaque voie de garage de ce petit faisceau finit sur un heurtoir ; aucune extrémité ne reste libre.',
      'Ogni binario tronco di questo piccolo scalo termina con un paraurti; nessuna estremità resta aperta.',
      '这个小车场的每条尽头线都以车挡结束，没有留下开放的线路端头。',
    ],
  },
  labels: {
    title: ['Labels on track pieces', 'Beschriftungen an Gleisstücken', 'Rótulos en las piezas de vía', 'Étiquettes sur les éléments de voie', 'Etichette sui pezzi di binario', '轨道件上的标注'],
    description: [
      'Each track of the station carries a label with its number.',
      'Jedes Gleis des Bahnhofs trägt eine Beschriftung mit seiner Nummer.',
      'Cada vía de la estación lleva un rótulo con su número.',
      'Chaque voie de la gare porte une étiquette avec son numéro.',
      'Ogni binario della stazione porta un’etichetta con il suo numero.',
      '车站的每条股道都标有股道编号。',
    ],
  },
};

async function tutorialExamples(): Promise<Example[]> {
  const k = KITS[0];
  const sys = system(k.system);
  const out: Example[] = [];
  const tut = (fileName: string, plan: Plan) =>
    planExample('tutorial', fileName + '.zvl', TUTORIAL_TEXTS[fileName], sys.scale, plan);

  let t = new TrackLayout(sys);
  const first = t.placeAt(k.curve[0], 0, 0, 0);
  first.label = '30°';
  t.run({ piece: first, connector: 'c1' }, times(5, k.curve[0]));
  t.close(2);
  out.push(await tut('half-circle', { track: t, layers: [TRACK_LAYER] }));

  t = new TrackLayout(sys);
  const lead = t.placeAt(k.straight, 0, 0, 0);
  const sw = t.attach({ piece: lead, connector: 'c1' }, k.left);
  sw.label = 'switch';
  t.run({ piece: sw, connector: 'c1' }, [k.straight, bumperOf(k)]);
  const counter = t.attach({ piece: sw, connector: 'c2' }, k.counter, 'c1');
  counter.label = 'counter curve';
  t.run({ piece: counter, connector: 'c0' }, [k.straight, bumperOf(k)]);
  t.close(1);
  out.push(await tut('switch-routes', { track: t, layers: [TRACK_LAYER] }));

  t = new TrackLayout(sys);
  const start = t.placeAt(k.straight, 0, 0, 0);
  const before = t.pieces.length;
  t.run({ piece: start, connector: 'c1' }, [...loopRun(k, []), k.straight]);
  const laid = t.pieces.slice(before);
  layLoops(t, k, laid, []);
  for (const p of t.pieces) if (p.piece === k.counter) p.label = 'counter curve';
  t.close(2);
  out.push(await tut('passing-loop-parts', { track: t, layers: [TRACK_LAYER] }));

  t = LAYOUTS.oval(k);
  out.push(
    await tut('layers', {
      track: t,
      extra: ovalScenery(k, t, k.curve[0], false, 'Altdorf'),
      layers: SCENERY_LAYERS,
    }),
  );

  const n = KITS.find((x) => x.slug === 'pn')!;
  t = LAYOUTS['double-track'](n);
  t.pieces[0].label = 'inner track';
  t.pieces.find((p) => p.y < -1 && p.piece === n.straight)!.label = 'outer track';
  out.push(
    await planExample('tutorial', 'track-spacing.zvl', TUTORIAL_TEXTS['track-spacing'], system(n.system).scale, {
      track: t,
      layers: [TRACK_LAYER],
    }),
  );

  t = LAYOUTS['shunting-puzzle'](k);
  for (const p of t.pieces) if (p.piece === bumperOf(k)) p.label = 'buffer stop';
  out.push(await tut('buffer-stops', { track: t, layers: [TRACK_LAYER] }));

  t = LAYOUTS.station(k);
  const numbered = [...t.pieces].filter((p) => p.piece === k.straight);
  // The middle straight of the main track, of the loop and of the siding.
  const main = numbered.slice(0, 6);
  main[3].label = 'Track 1';
  const loop = t.pieces.filter((p) => p.piece === k.straight && p.y < -1);
  loop[Math.floor(loop.length / 2)].label = 'Track 2';
  const siding = t.pieces.filter((p) => p.piece === k.straight && p.y > 2 * radiusOf(k.system, k.curve[0]) + 1);
  if (siding.length) siding[0].label = 'Track 3';
  out.push(await tut('labels', { track: t, layers: [TRACK_LAYER] }));
  return out;
}

// ---------------------------------------------------------------- older files

const OLDER_TEXTS: { title: Texts; description: Texts } = {
  title: ['Older file: oval', 'Ältere Datei: Oval', 'Archivo antiguo: óvalo', 'Ancien fichier : ovale', 'File precedente: ovale', '旧版文件：椭圆形线路'],
  description: [
    'An oval saved in the older file form; it is converted when opened.',
    'Ein Oval in der älteren Dateiform; es wird beim Öffnen umgewandelt.',
    'Un óvalo guardado en el formato antiguo; se convierte al abrirlo.',
    'Un ovale enregistré dans l’ancien format ; il est converti à l’ouverture.',
    'Un ovale salvato nel formato precedente; viene convertito all’apertura.',
    '以旧版文件格式保存的椭圆形线路，打开时会自动转换。',
  ],
};

/** A layout in the older form: module-form elements, Windows-1252, the header with the scale. */
function olderPlanBytes(t: TrackLayout, scale: number, remark: string): Uint8Array {
  const pieces = t.nodes().map((n) => {
    const m: ZvlNode = { _type: 'RefExt', name: n.id };
    const p = t.pieces.find((x) => String(x.id) === n.id)!;
    if (n.pos) m.pos = mpt([Math.round(p.x * 1000) / 1000, Math.round(p.y * 1000) / 1000, 0]);
    if (n.dir) m.dir = mpt([Math.round(Math.cos(p.h) * 1e9) / 1e9, Math.round(Math.sin(p.h) * 1e9) / 1e9, 0]);
    m.layer = '0';
    m.refname = n.refname;
    m.mod = n.mod;
    m._items = (n._items ?? []).map((c) => ({ _type: 'Con', name: c.id, to: c.to }));
    return m;
  });
  const root: ZvlNode = {
    _type: 'Plan',
    author: 'Kolmo',
    remark,
    _items: [
      { _type: 'PlanProperties', name: '1', _items: [{ _type: 'Scale', defaultScale: '1:' + num(scale) }] },
      ...pieces,
      { _type: 'Layers', name: String(t.lastId + 1), _items: [{ _type: 'Layer', name: '0', alias: 'Gleise', mode: '3' }] },
    ],
  };
  return encodeCp1252(writeZvl(root, true).replace(/\n/g, '\r\n'));
}

function olderExamples(): Example[] {
  return KITS.filter((k) => ['tc', 'mm', 'pa', 'pn'].includes(k.slug)).map((k) => {
    const sys = system(k.system);
    const texts = textsFor(OLDER_TEXTS, k.system);
    return {
      category: 'simple' as const,
      fileName: 'oval-' + k.slug + '.zvl',
      title: texts.title[0],
      titles: localized(texts.title),
      description: texts.description[0],
      descriptions: localized(texts.description),
      author: 'Kolmo',
      scale: sys.scale,
      version: '4',
      bytes: olderPlanBytes(LAYOUTS.oval(k), sys.scale, 'Oval – ' + k.system),
    };
  });
}

async function examples(): Promise<Example[]> {
  const out: Example[] = [];
  // Pieces of the Märklin C-Gleis: 30° curves of radius 360 and 515, straights of 188.3.
  const module = 'Märklin C-Gleis H0';
  const straight = 188.3;
  out.push({
    category: '1-track',
    fileName: 'circle.zvl',
    title: 'Circle of twelve curves',
    titles: localized(['', 'Kreis aus zwölf Bogen', 'Círculo de doce curvas', 'Cercle de douze courbes', 'Cerchio di dodici curve', '十二节弯轨组成的圆']),
    descriptions: localized(['', 'Ein geschlossener Kreis aus Bogenstücken.', 'Un circuito cerrado de curvas.', 'Une boucle fermée de courbes.', 'Un anello chiuso di curve.', '由弯轨组成的闭合环线。']),
    description: 'A closed loop of sectional curves.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'A closed loop of sectional curves.'),
      ...trackLoop(2, 12, 360, module, '24130'),
      layers(14, [['0', 'layer 0']]),
    ]),
  });
  // Under the whole circle (radius 360 about (0, 360)) and the house beside it.
  const board = polygon(
    [
      [-500, -200],
      [700, -200],
      [700, 900],
      [-500, 900],
    ],
    { table: true, height: BOARD_HEIGHT, z: -BOARD_HEIGHT, color: '000000', fill: 'c8a878', planId: '14', layer: '1' },
  );
  out.push({
    category: '2-decorated',
    fileName: 'circle-with-town.zvl',
    title: 'Circle with a small town',
    titles: localized(['', 'Kreis mit kleiner Stadt', 'Círculo con un pueblo', 'Cercle avec une petite ville', 'Cerchio con un paesino', '带小镇的圆形线路']),
    descriptions: localized(['', 'Der Kreis auf einer Anlagenplatte mit einem Haus.', 'El círculo sobre un tablero con una casa.', 'Le cercle sur un plateau avec une maison.', 'Il cerchio su un piano con una casa.', '放在底板上的圆形线路，带一座房屋。']),
    description: 'The circle on a baseboard with a house.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'The circle on a baseboard with a house.'),
      board,
      ...trackLoop(2, 12, 360, module, '24130', true),
      {
        _type: 'PropBuilding',
        id: '15',
        pos: ppt([500, 300, 0]),
        layer: '2',
        kind: 'simple_building',
        _items: [
          {
            _type: 'parameters',
            _items: [
              { _type: 'f', id: 'sizeX', value: '7830' },
              { _type: 'f', id: 'sizeY', value: '6090' },
              { _type: 'f', id: 'sizeZ', value: '5220' },
              { _type: 'f', id: 'roofHeight', value: '2610' },
            ],
          },
        ],
      },
      layers(16, [
        ['0', 'layer 0'],
        ['1', 'baseboard'],
        ['2', 'scenery'],
      ]),
    ]),
  });
  out.push({
    category: '3-scenic',
    fileName: 'lakeside.zvl',
    title: 'Lakeside line',
    titles: localized(['', 'Strecke am See', 'Línea junto al lago', 'Ligne au bord du lac', 'Linea in riva al lago', '湖畔线路']),
    descriptions: localized(['', 'Ein Rundkurs um einen See mit Bäumen.', 'Un circuito alrededor de un lago con árboles.', 'Une boucle autour d’un lac avec des arbres.', 'Un anello intorno a un lago con alberi.', '环绕湖泊的环线，周围有树木。']),
    description: 'A loop around a lake with trees.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'A loop around a lake with trees.'),
      ...trackLoop(2, 12, 515, module, '24330'),
      polygon(
        [
          [40, 300],
          [-160, 420],
          [-60, 600],
          [100, 640],
          [160, 480],
        ],
        { color: '00000000', fill: '4070c0', planId: '14', layer: '1' },
      ),
      ...[0, 1, 2, 3, 4].map((k) => ({
        _type: 'PropTree',
        id: String(15 + k),
        pos: ppt([-300 + k * 150, 1100 - (k % 2) * 80, 0]),
        layer: '1',
        kind: 'billboard_tree',
        _items: [
          {
            _type: 'parameters',
            _items: [
              { _type: 'f', id: 'height', value: String(30450 + k * 2000) },
              { _type: 'f', id: 'radius', value: '4350' },
              { _type: 'i', id: 'segments', value: '3' },
            ],
          },
        ],
      })),
      layers(20, [
        ['0', 'layer 0'],
        ['1', 'landscape'],
      ]),
    ]),
  });
  out.push({
    category: 'tutorial',
    fileName: 'first-steps.zvl',
    title: 'First steps: two pieces',
    titles: localized(['', 'Erste Schritte: zwei Gleisstücke', 'Primeros pasos: dos piezas', 'Premiers pas : deux éléments', 'Primi passi: due pezzi', '入门：两节轨道']),
    descriptions: localized(['', 'Zwei verbundene Gleisstücke zum Verschieben, Drehen und Erweitern.', 'Dos piezas unidas para mover, girar y ampliar.', 'Deux éléments reliés à déplacer, tourner et prolonger.', 'Due pezzi collegati da spostare, ruotare e ampliare.', '两节相连的轨道，可移动、旋转和延伸。']),
    description: 'Two connected pieces to move, turn and extend.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'Two connected pieces to move, turn and extend.'),
      {
        _type: 'RefExt',
        id: '2',
        label: 'Drag me',
        layer: '0',
        refname: '24188',
        mod: module,
        _items: [{ _type: 'Con', id: 'c1', to: '3' }],
      },
      {
        _type: 'RefExt',
        id: '3',
        pos: ppt([straight, 0, 0]),
        label: 'Turn me',
        layer: '0',
        refname: '24188',
        mod: module,
        _items: [{ _type: 'Con', id: 'c0', to: '2' }],
      },
      layers(4, [['0', 'layer 0']]),
    ]),
  });
  // The older form: no version, module form, Windows-1252, carriage returns as line ends,
  // and a string table the program does not know (kept as it is).
  const older: ZvlNode = {
    _type: 'Plan',
    author: 'Kolmo',
    remark: 'Small shunting yard – older file',
    _items: [
      {
        _type: 'PlanProperties',
        name: '1',
        _items: [
          { _type: 'Scale', defaultScale: '1:87' },
          { _type: 'Raster', dx: '50', dz: '50' },
        ],
      },
      ...[0, 1, 2].map((k) => ({
        _type: 'RefExt',
        name: String(2 + k),
        pos: mpt([k * straight, 0, 0]),
        layer: '0',
        refname: '24188',
        mod: module,
        _items: [
          ...(k > 0 ? [{ _type: 'Con', name: 'c0', to: String(1 + k) }] : []),
          ...(k < 2 ? [{ _type: 'Con', name: 'c1', to: String(3 + k) }] : []),
        ],
      })),
      {
        _type: 'Text',
        name: '5',
        pos: mpt([0, -60, 0]),
        text: 'Yard – Gleis 1',
        size: '40',
        layer: '0',
      },
      {
        _type: 'BillboardTree',
        name: '6',
        pos: mpt([300, 200, 0]),
        tex: 'tree-oak',
        seg: '3',
        r: '50',
        h: '350',
        layer: '0',
      },
      {
        _type: 'StringPool',
        count: '2',
        _items: [
          { _type: 'S', v: '24188' },
          { _type: 'S', v: module },
        ],
      },
      {
        _type: 'Layers',
        name: '7',
        _items: [{ _type: 'Layer', name: '0', alias: 'Gleise', mode: '3' }],
      },
    ],
  };
  out.push({
    category: 'simple',
    fileName: 'small-yard.zvl',
    title: 'Small yard (older file)',
    titles: localized(['', 'Kleiner Bahnhof (ältere Datei)', 'Pequeña playa de vías (archivo antiguo)', 'Petit faisceau (ancien fichier)', 'Piccolo scalo (file precedente)', '小车场（旧版文件）']),
    description: 'Three straights, a text and a tree in the older file form.',
    descriptions: localized(['', 'Drei Geraden, ein Text und ein Baum in der älteren Dateiform.', 'Tres rectas, un texto y un árbol en el formato antiguo.', 'Trois droites, un texte et un arbre dans l’ancien format.', 'Tre rettilinei, un testo e un albero nel formato precedente.', '旧版文件格式中的三节直轨、一段文字和一棵树。']),
    author: 'Kolmo',
    scale: 87,
    version: '4',
    bytes: encodeCp1252(writeZvl(older, true).replace(/\n/g, '\r')),
  });
  out.push(...(await systemExamples()), ...(await tutorialExamples()), ...olderExamples());
  return out;
}

// ---------------------------------------------------------------- all files

/** Every generated file by its path below assets/. */
export async function documentAssets(): Promise<Map<string, Uint8Array>> {
  const files = new Map<string, Uint8Array>();
  for (const [name, make, utf8] of REPOSITORIES)
    files.set('objects/' + name + '.zvl', repositoryBytes(name, make(), utf8));
  const catalogue: Record<string, Record<string, unknown>> = {};
  for (const e of await examples()) {
    const hash = hashName(e.bytes);
    const file = 'final_' + hash + '.zvl';
    files.set('examples/' + file, e.bytes);
    const entry: Record<string, unknown> = {
      file,
      hash,
      size: e.bytes.length,
      title: e.title,
      category: e.category,
      fileName: e.fileName,
      author: e.author,
    };
    if (e.description) entry.description = e.description;
    entry.scale = num(e.scale);
    entry.version = e.version;
    if (e.titles) entry.titles = e.titles;
    if (e.descriptions) entry.descriptions = e.descriptions;
    catalogue[e.category + '/' + e.fileName] = entry;
  }
  const catalogueBytes = new TextEncoder().encode(JSON.stringify(catalogue, null, 1) + '\n');
  const catalogueName = 'final_' + hashName(catalogueBytes) + '.json';
  files.set('examples/' + catalogueName, catalogueBytes);
  files.set(
    'examples/config.json',
    new TextEncoder().encode(JSON.stringify({ finalConfig: catalogueName }) + '\n'),
  );
  return files;
}

async function main(): Promise<void> {
  // Types whose classes are not registered yet keep every attribute as read and
  // say so once per attribute; the files are checked by their test instead.
  console.warn = () => {};
  const fs = await import('node:fs');
  const path = await import('node:path');
  const root = path.resolve(process.argv[2] ?? 'assets');
  const files = await documentAssets();
  // Payloads of earlier runs carry other hashes; they are removed so that only the catalogue's files ship.
  const examplesDir = path.join(root, 'examples');
  if (fs.existsSync(examplesDir))
    for (const f of fs.readdirSync(examplesDir))
      if (f.startsWith('final_') && !files.has('examples/' + f))
        fs.rmSync(path.join(examplesDir, f));
  for (const [name, bytes] of files) {
    const full = path.join(root, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, bytes);
  }
  console.log('wrote ' + files.size + ' files under ' + root);
}

// Run when this file (or its bundle) is the program, not when a test imports it.
if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) void main();
