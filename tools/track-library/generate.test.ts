import { describe, expect, it } from 'vitest';
import { buildLibrary, buildModule, type ArticleDescription, type SystemDescription } from './generate';
import { validateModule } from './validate';
import type { ReferencePose, ReferenceTable } from './descriptions';

const rad = (d: number): number => (d * Math.PI) / 180;
const c0: ReferencePose = [0, 0, 180];

/**
 * Pieces of every construction with the end poses worked out by hand from
 * their figures, the way a catalogue's drawing gives them.
 */
const cases: { article: ArticleDescription; poses: Record<string, ReferencePose> }[] = [
  {
    // Staggered three-way: the left route leaves 40 mm after the right one.
    article: { kind: 'three_way', article: 'W3', length: 200, left: { lead: 40, radius: 500, angle: 15 }, right: { radius: 500, angle: 15 } },
    poses: {
      c0,
      c1: [200, 0, 0],
      c2: [40 + 500 * Math.sin(rad(15)), 500 * (1 - Math.cos(rad(15))), 15],
      c3: [500 * Math.sin(rad(15)), -500 * (1 - Math.cos(rad(15))), -15],
    },
  },
  {
    // A diverging end published as a pose: the arc is fitted from the points with a tail straight.
    article: { kind: 'switch', side: 'right', article: 'WE', length: 210, diverging: { end: [200, 30, 15] } },
    poses: { c0, c1: [210, 0, 0], c2: [200, -30, -15] },
  },
  {
    // A published end pose with its radius: lead and tail follow (here no lead, a 50 mm tail).
    article: {
      kind: 'switch',
      article: 'WT',
      length: 180,
      diverging: { end: [500 * Math.sin(rad(15)) + 50 * Math.cos(rad(15)), 500 * (1 - Math.cos(rad(15))) + 50 * Math.sin(rad(15)), 15], radius: 500 },
    },
    poses: { c0, c1: [180, 0, 0], c2: [500 * Math.sin(rad(15)) + 50 * Math.cos(rad(15)), 500 * (1 - Math.cos(rad(15))) + 50 * Math.sin(rad(15)), 15] },
  },
  {
    article: { kind: 'y_switch', article: 'WY', left: { radius: 600, angle: 12 }, right: { radius: 600, angle: 12 } },
    poses: { c0, c1: [600 * Math.sin(rad(12)), 600 * (1 - Math.cos(rad(12))), 12], c2: [600 * Math.sin(rad(12)), -600 * (1 - Math.cos(rad(12))), -12] },
  },
  {
    // Routes of unequal length crossing off their middles.
    article: { kind: 'crossing', article: 'K30', length: 200, length2: 100, angle: 30, at: 120, at2: 40 },
    poses: {
      c0,
      c1: [200, 0, 0],
      c2: [120 - 40 * Math.cos(rad(30)), -40 * Math.sin(rad(30)), 210],
      c3: [120 + 60 * Math.cos(rad(30)), 60 * Math.sin(rad(30)), 30],
    },
  },
  {
    article: { kind: 'single_slip', pair: { left: 'EKW L', right: 'EKW R' }, article: '', length: 200, angle: 15 },
    poses: {
      c0,
      c1: [200, 0, 0],
      c2: [100 - 100 * Math.cos(rad(15)), -100 * Math.sin(rad(15)), 195],
      c3: [100 + 100 * Math.cos(rad(15)), 100 * Math.sin(rad(15)), 15],
    },
  },
  {
    article: { kind: 'double_slip', article: 'DKW', length: 200, angle: 15 },
    poses: {
      c0,
      c1: [200, 0, 0],
      c2: [100 - 100 * Math.cos(rad(15)), -100 * Math.sin(rad(15)), 195],
      c3: [100 + 100 * Math.cos(rad(15)), 100 * Math.sin(rad(15)), 15],
    },
  },
  {
    article: { kind: 'scissors', article: 'DW', length: 400, spacing: 50, radius: 500, angle: 10 },
    poses: { c0, c1: [400, 0, 0], c2: [0, 50, 180], c3: [400, 50, 0] },
  },
  { article: { kind: 'double_straight', article: 'G2', length: 100, spacing: 40 }, poses: { c0, c1: [100, 0, 0], c2: [0, -40, 180], c3: [100, -40, 0] } },
  {
    article: { kind: 'double_curve', article: 'R2', radius: 300, spacing: 40, angle: 30 },
    poses: { c0, c1: [150, 300 * (1 - Math.cos(rad(30))), 30], c2: [0, -40, 180], c3: [170, -40 + 340 * (1 - Math.cos(rad(30))), 30] },
  },
  {
    // Catch points: the diverging route runs off the piece and ends in nothing.
    article: { kind: 'catch_point', article: 'SW', length: 120, diverging: { radius: 300, angle: 10 } },
    poses: { c0, c1: [120, 0, 0] },
  },
  { article: { kind: 'bumper', article: 'PB', length: 60 }, poses: { c0 } },
];

const mirrorY = (p: ReferencePose): ReferencePose => [p[0], -p[1], p[2] === 180 ? 180 : -p[2]];

function system(articles: ArticleDescription[]): SystemDescription {
  return {
    name: 'Constructions',
    maker: 'Test maker',
    line: 'Test line',
    sources: { T: 'hand-worked figures' },
    source: 'T',
    scale: 87,
    system: 'HO',
    tracksize: 16.5,
    bedding: 36,
    roadbed: true,
    trackMaterial: 'nickel_silver',
    articles,
  };
}

function referenceOf(): ReferenceTable {
  const articles: ReferenceTable['articles'] = {};
  for (const { article, poses } of cases) {
    if (article.pair) {
      const l = typeof article.pair.left === 'string' ? article.pair.left : article.pair.left.article;
      const r = typeof article.pair.right === 'string' ? article.pair.right : article.pair.right.article;
      articles[l] = { src: 'T', ...poses };
      // A right-hand slip is the left one turned over: the same crossing with its curve on the other side.
      articles[r] = { src: 'T', ...(article.kind === 'single_slip' ? poses : Object.fromEntries(Object.entries(poses).map(([k, p]) => [k, mirrorY(p)]))) };
    } else articles[article.id ?? article.article] = { src: 'T', ...poses };
  }
  return { system: 'Constructions', tolerance: { mm: 0.01, deg: 0.001, note: 'exact figures' }, sources: { T: 'hand-worked figures' }, articles };
}

describe('the piece constructions', () => {
  it('put every connector where the figures put it, with routes that run from end to end', () => {
    const d = system(cases.map((c) => c.article));
    const lib = buildLibrary([d]);
    const problems = validateModule(d, buildModule(d), lib.files.get(lib.moduleFiles.get(d.name)!)!, referenceOf()).problems;
    expect(problems).toEqual([]);
  });

  it('give scissors, slips and double-track pieces the routes of their settings', () => {
    const m = buildModule(system(cases.map((c) => c.article)));
    const ends = (id: string): string[] => [...m.piece(id)!.routeElements.values()].map((r) => r.a + '-' + r.b);
    expect(ends('DW')).toEqual(['c0-c1', 'c2-c3', 'c0-c3', 'c2-c1']);
    expect(ends('DKW')).toEqual(['c0-c1', 'c2-c3', 'c0-c3', 'c2-c1']);
    expect(ends('EKW L')).toEqual(['c0-c1', 'c2-c3', 'c0-c3']);
    expect(ends('EKW R')).toEqual(['c0-c1', 'c2-c3', 'c2-c1']);
    expect(ends('SW')).toEqual(['c0-c1', 'c0-']);
    expect(m.piece('DW')!.settings.size).toBe(3);
  });

  it('draw a bumper as wide as the system bedding', () => {
    const node = buildModule(system([{ kind: 'bumper', article: 'PB', length: 60 }])).piece('PB')!.toNode(true);
    const block = (node._items ?? []).find((n) => n._type === 'Polygon')!;
    const ys = (block._items ?? []).map((p) => Number(String(p.pos).split(',')[2]));
    expect(Math.max(...ys) - Math.min(...ys)).toBe(36);
  });

  // A description claims no width its sources do not give; the module still needs one, or it is drawn 30 mm wide in every scale.
  it.each([
    { scale: 22.5, tracksize: 45, width: 81 },
    { scale: 160, tracksize: 9, width: 16.2 },
    { scale: 87, tracksize: 16.5, width: 29.7 },
  ])('draw a system without a published bedding as wide as the default sleepers of 1:$scale', ({ scale, tracksize, width }) => {
    const { bedding: _, ...d } = { ...system([{ kind: 'bumper', article: 'PB', length: 60 }]), scale, tracksize };
    const module = buildModule(d);
    const block = (module.piece('PB')!.toNode(true)._items ?? []).find((n) => n._type === 'Polygon')!;
    const ys = (block._items ?? []).map((p) => Number(String(p.pos).split(',')[2]));
    expect(Math.max(...ys) - Math.min(...ys)).toBeCloseTo(width, 6);
    expect(module.bedding).toBeCloseTo(width, 6);
    expect(buildLibrary([d]).records[0].bedding).toBeCloseTo(width, 6);
  });

  it.each([
    { name: 'a route that cannot reach its end pose', article: { kind: 'switch', article: 'X', length: 100, diverging: { end: [10, 50, 5] } } },
    { name: 'a reverse curve too long for its piece', article: { kind: 'scissors', article: 'X', length: 100, spacing: 50, radius: 500, angle: 10 } },
  ] as { name: string; article: ArticleDescription }[])('refuse $name, naming the piece', ({ article }) => {
    expect(() => buildModule(system([article]))).toThrow(/Constructions\/X: /);
  });
});

describe('pieces described as routes of steps', () => {
  const rad2 = (d: number): number => (d * Math.PI) / 180;
  const r = 500;
  const a = 10;
  // A scissors crossover at 40 mm spacing: two straights and two reverse curves, the second reaching connectors the first placed.
  const bend = 2 * r * (1 - Math.cos(rad2(a)));
  const mid = (40 - bend) / Math.sin(rad2(a));
  const length = 2 * r * Math.sin(rad2(a)) + mid * Math.cos(rad2(a)) + 20;
  const scissors: ArticleDescription = {
    kind: 'routes',
    article: 'DKW-X',
    type: 'crossswitch',
    connectors: { c2: [0, 40, 180] },
    routes: [
      { from: 'c0', to: 'c1', steps: [{ s: length }] },
      { from: 'c2', to: 'c3', steps: [{ s: length }] },
      // Published steps off by a few hundredths: the last arc is fitted through the connector.
      { from: 'c0', to: 'c3', steps: [{ s: 10 }, { r, a }, { s: mid }, { r: r + 0.05, a: -a }, { s: 10 }] },
      { from: 'c2', to: 'c1', steps: [{ s: 10 }, { r, a: -a }, { s: mid }, { r, a }, { s: 10 }] },
    ],
  };
  const system = (articles: ArticleDescription[]): SystemDescription => ({
    name: 'Routes test',
    maker: 'Test maker',
    line: 'Test line',
    sources: { T: 'a test table' },
    source: 'T',
    scale: 87,
    system: 'HO',
    tracksize: 16.5,
    bedding: 30,
    roadbed: false,
    trackMaterial: 'nickel_silver',
    articles,
  });

  it('routes a scissors crossover along its four routes, each diagonal reaching the other track', () => {
    const module = buildModule(system([scissors]));
    const rail = module.piece('DKW-X')!;
    const pose = (id: string): number[] => [rail.connectors.get(id)!.pose.position.x, rail.connectors.get(id)!.pose.position.y];
    expect(pose('c1')[0]).toBeCloseTo(length, 6);
    expect(pose('c3')).toEqual([expect.closeTo(length, 6), expect.closeTo(40, 6)]);
    const routes = rail.routes().map((x) => [x.from, x.to].join('-'));
    expect(routes).toEqual(['c0-c1', 'c2-c3', 'c0-c3', 'c2-c1']);
    expect(rail.settings.size).toBe(4);
    const table: ReferenceTable = {
      system: 'Routes test',
      tolerance: { mm: 0.2, deg: 0.05, note: 'test' },
      sources: { T: 'a test table' },
      articles: { 'DKW-X': { src: 'T', c0, c1: [length, 0, 0], c2: [0, 40, 180], c3: [length, 40, 0] } },
    };
    expect(validateModule(system([scissors]), module, null, table).problems).toEqual([]);
  });

  it('refuses a route that ends farther from its connector than the published figures allow', () => {
    const bad = { ...scissors, routes: scissors.routes.map((x, i) => (i === 2 ? { ...x, steps: [{ s: 10 }, { r, a }, { s: mid + 1 }, { r, a: -a }, { s: 10 }] } : x)) };
    expect(() => buildModule(system([bad]))).toThrow(/ends .* from its connector/);
  });

  it('sets a three-way switch of steps one route at a time from its points', () => {
    const threeWay: ArticleDescription = {
      kind: 'routes',
      article: 'W3-S',
      type: 'switch',
      subtype: 'three_way',
      settings: 'switch',
      routes: [
        { from: 'c0', to: 'c1', steps: [{ s: 200 }] },
        { from: 'c0', to: 'c2', steps: [{ s: 30 }, { r: 600, a: 12 }] },
        { from: 'c0', to: 'c3', steps: [{ r: 600, a: -12 }, { s: 30 }] },
      ],
    };
    const rail = buildModule(system([threeWay])).piece('W3-S')!;
    expect(rail.settings.size).toBe(3);
    const c2 = rail.connectors.get('c2')!.pose.position;
    expect(c2.x).toBeCloseTo(30 + 600 * Math.sin(rad2(12)), 6);
    expect(c2.y).toBeCloseTo(600 * (1 - Math.cos(rad2(12))), 6);
    const c3 = rail.connectors.get('c3')!.pose.position;
    expect(c3.x).toBeCloseTo(600 * Math.sin(rad2(12)) + 30 * Math.cos(rad2(12)), 6);
    expect(c3.y).toBeCloseTo(-(600 * (1 - Math.cos(rad2(12))) + 30 * Math.sin(rad2(12))), 6);
  });
});
