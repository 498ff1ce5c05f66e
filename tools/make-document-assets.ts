// Generates the object repositories (assets/objects/*.zvl) and the example
// plans with their catalogue (assets/examples/) from the descriptions below.
// Every object is built here from boxes, prisms, polygons and billboard
// trees; nothing is taken from elsewhere.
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
import { createElement, ElementContext } from '../ui/document/element';
import { PlanDocument } from '../ui/document/plan-document';
import '../ui/document/registry';
import '../ui/track/placed';
import '../ui/track/segments';
import { formatPoint, writeZvl, type ZvlNode } from '../ui/document/zvl';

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
  },
): ZvlNode {
  const inPlan = o.planId !== undefined;
  const n: ZvlNode = inPlan
    ? { _type: 'Polygon', id: o.planId }
    : { _type: 'Polygon', name: 'area' };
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
  const body = writeZvl(createElement(root, true, new ElementContext())!.toNode(true), true);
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
): ZvlNode[] {
  const out: ZvlNode[] = [];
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
        0,
      ]),
      dir: ppt([Math.round(Math.cos(a) * 1e6) / 1e6, Math.round(Math.sin(a) * 1e6) / 1e6, 0]),
      layer: '0',
      refname: piece,
      mod: module,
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
  const doc = new PlanDocument(new ElementContext(), undefined, undefined, {
    log: () => {},
    warn: () => {},
    error: () => {},
  });
  await doc.load(root);
  return new TextEncoder().encode(writeZvl(doc.toNode(false), false));
}

async function examples(): Promise<Example[]> {
  const out: Example[] = [];
  // Pieces of the shipped H0 sectional system: 30° curves of radius 360 and 515, straights of 188.3.
  const module = 'H0 sectional A';
  const straight = 188.3;
  out.push({
    category: '1-track',
    fileName: 'circle.zvl',
    title: 'Circle of twelve curves',
    titles: { de: 'Kreis aus zwölf Bogen', fr: 'Cercle de douze courbes' },
    descriptions: {
      de: 'Ein geschlossener Kreis aus Bogenstücken.',
      fr: 'Une boucle fermée de courbes.',
    },
    description: 'A closed loop of sectional curves.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'A closed loop of sectional curves.'),
      ...trackLoop(2, 12, 360, module, 'R1-30°'),
      layers(14, [['0', 'layer 0']]),
    ]),
  });
  const board = polygon(
    [
      [-200, -200],
      [1000, -200],
      [1000, 1000],
      [-200, 1000],
    ],
    { table: true, height: 20, color: '000000', fill: 'c8a878', planId: '14', layer: '1' },
  );
  out.push({
    category: '2-decorated',
    fileName: 'circle-with-town.zvl',
    title: 'Circle with a small town',
    description: 'The circle on a baseboard with a house.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'The circle on a baseboard with a house.'),
      ...trackLoop(2, 12, 360, module, 'R1-30°'),
      board,
      {
        _type: 'PropBuilding',
        id: '15',
        pos: ppt([500, 300, 20]),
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
    description: 'A loop around a lake with trees.',
    author: 'Kolmo',
    scale: 87,
    version: '5',
    bytes: await planBytes([
      properties(87, 'Kolmo', 'A loop around a lake with trees.'),
      ...trackLoop(2, 12, 515, module, 'R3-30°'),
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
        refname: 'G188',
        mod: module,
        _items: [{ _type: 'Con', id: 'c1', to: '3' }],
      },
      {
        _type: 'RefExt',
        id: '3',
        pos: ppt([straight, 0, 0]),
        label: 'Turn me',
        layer: '0',
        refname: 'G188',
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
        refname: 'G188',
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
          { _type: 'S', v: 'G188' },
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
    author: 'Kolmo',
    scale: 87,
    version: '4',
    bytes: encodeCp1252(writeZvl(older, true).replace(/\n/g, '\r')),
  });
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
