import { describe, expect, it } from 'vitest';
import { writeZvl } from '../document/zvl';
import {
  buildRoutesFromSegments,
  defaultSettings,
  makeDrivable,
  newRailNode,
  newRailProblem,
  railFromNode,
  type SegmentEndsLike,
} from './module-editing';

const module = { gauge: 16.5, bedding: 30, trackMaterial: 'nickel_silver' as const };
const quiet = { warn: () => {} };

function settingsOf(rail: ReturnType<typeof railFromNode>): Record<string, [string, string][]> {
  return Object.fromEntries([...rail.settings].map(([id, s]) => [id, [...s.pairs].sort()]));
}

describe('a new piece made drivable', () => {
  it.each([
    ['curve', { radius: 437.5, angle: 30, length: 0 }, 437.5 * (Math.PI / 6)],
    ['straight', { radius: 0, angle: 0, length: 188.3 }, 188.3],
  ])(
    'a %s gets one route from c0 to c1 of its length and the setting s0 both ways',
    (kind, numbers, length) => {
      const drawn = railFromNode(newRailNode({ id: 'N1', kind, ...numbers }, quiet), module, null);
      expect(drawn.routeElements.size).toBe(0);
      const rail = makeDrivable(drawn, null, quiet);
      const routes = [...rail.routeElements.values()];
      expect(routes.map((r) => [r.id, r.a, r.b])).toEqual([['p0', 'c0', 'c1']]);
      expect(rail.pathLength()).toBeCloseTo(length, 6);
      expect(settingsOf(rail)).toEqual({
        s0: [
          ['c0', 'c1'],
          ['c1', 'c0'],
        ],
      });
      expect(rail.getChildren().length).toBe(0);
      // Once more changes nothing: the route's own segments are found again.
      const again = makeDrivable(rail, null, quiet);
      expect([...again.routeElements.values()].map((r) => [r.a, r.b])).toEqual([['c0', 'c1']]);
      expect(again.pathLength()).toBeCloseTo(length, 6);
    },
  );

  // L 200, R 400, a 30°: the left arc ends at (200, 53.59); its mirror image at (200, -53.59).
  const Y = 400 * (1 - Math.cos(Math.PI / 6));
  it.each([
    [
      'a left switch',
      { kind: 'switch', switchType: 'left' },
      [
        ['c0', 0, 0, 180],
        ['c1', 200, 0, 0],
        ['c2', 200, Y, 30],
      ],
      ['c0>c1', 'c0>c2'],
    ],
    [
      'a right switch: the branch first',
      { kind: 'switch', switchType: 'right' },
      [
        ['c0', 0, 0, 180],
        ['c1', 200, -Y, -30],
        ['c2', 200, 0, 0],
      ],
      ['c0>c1', 'c0>c2'],
    ],
    [
      'a three-way switch',
      { kind: 'switch', switchType: 'three_way' },
      [
        ['c0', 0, 0, 180],
        ['c1', 200, -Y, -30],
        ['c2', 200, 0, 0],
        ['c3', 200, Y, 30],
      ],
      ['c0>c1', 'c0>c2', 'c0>c3'],
    ],
    [
      'a curved left switch: arcs of 2R over a/2 and R over a',
      { kind: 'switch', switchType: 'curved_left' },
      [
        ['c0', 0, 0, 180],
        ['c1', 800 * Math.sin(Math.PI / 12), 800 * (1 - Math.cos(Math.PI / 12)), 15],
        ['c2', 200, Y, 30],
      ],
      ['c0>c1', 'c0>c2'],
    ],
    [
      'a symmetric switch: the straight only',
      { kind: 'switch', switchType: 'symmetric' },
      [
        ['c0', 0, 0, 180],
        ['c1', 200, 0, 0],
      ],
      ['c0>c1'],
    ],
    [
      'a crossing: the second straight through the middle at the angle',
      { kind: 'crossing' },
      [
        ['c0', 0, 0, 180],
        ['c1', 100 - 100 * Math.cos(Math.PI / 6), -50, -150],
        ['c2', 200, 0, 0],
        ['c3', 100 + 100 * Math.cos(Math.PI / 6), 50, 30],
      ],
      ['c0>c2', 'c1>c3'],
    ],
    [
      'a crossing switch: and two arcs tangent to both straights',
      { kind: 'crossswitch' },
      [
        ['c0', 0, 0, 180],
        ['c1', 100 - 100 * Math.cos(Math.PI / 6), -50, -150],
        ['c2', 200, 0, 0],
        ['c3', 100 + 100 * Math.cos(Math.PI / 6), 50, 30],
      ],
      ['c0>c2', 'c0>c3', 'c1>c3', 'c1>c2'],
    ],
    [
      'a turntable: 5 connectors asked become 6 on the pit around (R, 0), the bridge 2R long',
      { kind: 'special', specialType: 'turntable', connectors: 5, outerRadius: 450 },
      [
        ['c0', 0, 0, 180],
        ['c1', 200, -400 * Math.sin(Math.PI / 3), -120],
        ['c2', 600, -400 * Math.sin(Math.PI / 3), -60],
        ['c3', 800, 0, 0],
        ['c4', 600, 400 * Math.sin(Math.PI / 3), 60],
        ['c5', 200, 400 * Math.sin(Math.PI / 3), 120],
      ],
      ['c0>c3'],
    ],
    [
      'a turntable adapter: a straight of R2 − R',
      { kind: 'special', specialType: 'turntable_adapter', outerRadius: 450 },
      [
        ['c0', 0, 0, 180],
        ['c1', 50, 0, 0],
      ],
      ['c0>c1'],
    ],
  ] as const)('%s', (_n, spec, connectors, routes) => {
    const node = newRailNode({ id: 'N', length: 200, radius: 400, angle: 30, ...spec }, quiet);
    const rail = makeDrivable(railFromNode(node, module, null), null, quiet);
    const round = (x: number) => Math.round(x * 100) / 100 + 0;
    expect(
      [...rail.connectors.values()].map((c) => [
        c.id,
        round(c.pose.position.x),
        round(c.pose.position.y),
        round((Math.atan2(c.pose.dir.y, c.pose.dir.x) * 180) / Math.PI),
      ]),
    ).toEqual(connectors.map(([id, x, y, a]) => [id, round(x), round(y), a]));
    expect([...rail.routeElements.values()].map((r) => r.a + '>' + r.b)).toEqual(routes);
    expect(rail.subtype()).toBe(
      spec.kind === 'switch'
        ? spec.switchType
        : spec.kind === 'special'
          ? spec.specialType
          : 'none',
    );
  });

  it.each([
    ['a turntable', 'turntable', 'circles of the pit and the outer rim', ['CSeg', 'CSeg']],
    [
      'a turntable adapter',
      'turntable_adapter',
      'two rim arcs and their edges',
      ['CSeg', 'CSeg', 'LSeg', 'LSeg'],
    ],
  ])('%s keeps its %s as drawing', (_n, specialType, _what, drawing) => {
    const node = newRailNode(
      {
        id: 'T',
        kind: 'special',
        specialType,
        length: 0,
        radius: 400,
        angle: 30,
        outerRadius: 450,
      },
      quiet,
    );
    const rail = makeDrivable(railFromNode(node, module, null), null, quiet);
    expect(rail.getChildren().map((c) => c.type)).toEqual(drawing);
    // The adapter's info length is what lies between the two rims.
    if (specialType === 'turntable_adapter') expect(node.info1).toBe('50');
  });

  it.each([
    [
      { kind: 'special', specialType: 'bumper_block' },
      'Unhandled special element type: bumper_block',
    ],
    [{ kind: 'bogus' }, 'Unknown rail type: bogus'],
  ])('%o starts with "c0" only and says why', (spec, warning) => {
    const warned: string[] = [];
    const node = newRailNode(
      { id: 'X', radius: 1, angle: 1, length: 1, ...spec },
      { warn: (m: string) => warned.push(m) },
    );
    expect((node._items ?? []).map((n) => [n._type, n.name])).toEqual([['Connector', 'c0']]);
    expect(warned).toEqual([warning]);
  });

  it('marks a new flex piece as flexible track in its file', () => {
    const node = newRailNode({ id: 'F', kind: 'flex', radius: 0, angle: 0, length: 300 }, quiet);
    const rail = railFromNode(node, module, null);
    expect(rail.flex).toBe(true);
    expect(writeZvl(rail.toNode(true), true)).toContain('lflex="true"');
  });

  it('writes the info texts with two decimals and refuses an empty or taken id', () => {
    const node = newRailNode(
      { id: ' R9 ', kind: 'curve', radius: 360.004, angle: 22.5, length: 0, remark: 'mine' },
      quiet,
    );
    expect([node.name, node.info0, node.info2, node.remark]).toEqual(['R9', '360', '22.5', 'mine']);
    expect(
      newRailProblem({ id: '  ', kind: 'curve', radius: 1, angle: 1, length: 0 }, new Set()),
    ).toBe('id-required');
    expect(
      newRailProblem({ id: 'R9', kind: 'curve', radius: 1, angle: 1, length: 0 }, new Set(['R9'])),
    ).toBe('id-used');
  });
});

// A left switch drawn as two segments from c0: a straight to c1 and a left arc to c2.
const c0 = { id: 'c0', position: { x: 0, y: 0, z: 0 }, direction: { x: -1, y: 0, z: 0 } };
const c1 = { id: 'c1', position: { x: 100, y: 0, z: 0 }, direction: { x: 1, y: 0, z: 0 } };
const a = Math.PI / 6;
const r = 200;
const tip = { x: r * Math.sin(a), y: r * (1 - Math.cos(a)), z: 0 };
const c2 = { id: 'c2', position: tip, direction: { x: Math.cos(a), y: Math.sin(a), z: 0 } };
const straight: SegmentEndsLike = {
  start: { x: 0, y: 0, z: 0 },
  end: { x: 100, y: 0, z: 0 },
  startTangent: { x: -1, y: 0, z: 0 },
  endTangent: { x: 1, y: 0, z: 0 },
};
const arc: SegmentEndsLike = {
  start: { x: 0, y: 0, z: 0 },
  end: tip,
  startTangent: { x: -1, y: 0, z: 0 },
  endTangent: c2.direction,
};

describe('routes and settings from a drawing', () => {
  it('a switch drawn with two routes from c0 gets s0 and s1, each c0 to its branch and the branch ends back to c0', () => {
    const routes = buildRoutesFromSegments([c0, c1, c2], [straight, arc]);
    expect(routes.map((x) => [x.id, x.from, x.to, x.segments])).toEqual([
      ['p0', 'c0', 'c1', [0]],
      ['p1', 'c0', 'c2', [1]],
    ]);
    expect(defaultSettings('switch', routes, ['c0', 'c1', 'c2'])).toEqual([
      {
        id: 's0',
        paths: [
          ['c0', 'c1'],
          ['c1', 'c0'],
          ['c2', 'c0'],
        ],
      },
      {
        id: 's1',
        paths: [
          ['c0', 'c2'],
          ['c1', 'c0'],
          ['c2', 'c0'],
        ],
      },
    ]);
  });

  it('a switch with two connectors shared by several routes gets no settings and a warning', () => {
    const warned: string[] = [];
    const routes = [
      { id: 'p0', from: 'c0', to: 'c1', segments: [0] },
      { id: 'p1', from: 'c0', to: 'c2', segments: [1] },
      { id: 'p2', from: 'c1', to: 'c3', segments: [2] },
    ];
    expect(
      defaultSettings('switch', routes, ['c0', 'c1', 'c2', 'c3'], undefined, {
        warn: (m: string) => warned.push(m),
      }),
    ).toEqual([]);
    expect(warned).toEqual(['Switch has 2 connectors with multiple paths, expected 1.']);
  });

  it.each([
    [
      'a segment that ends off the connector',
      { ...straight, end: { x: 100.6, y: 0, z: 0 } },
      [['c0', '']],
    ],
    [
      'a segment facing the wrong way at the connector',
      { ...straight, startTangent: { x: 1, y: 0, z: 0 }, endTangent: { x: -1, y: 0, z: 0 } },
      [],
    ],
    ['a chain of two halves', null, [['c0', 'c1']]],
  ])('%s', (_label, seg, expected) => {
    const halves: SegmentEndsLike[] = [
      {
        start: { x: 0, y: 0, z: 0 },
        end: { x: 50, y: 0, z: 0 },
        startTangent: { x: -1, y: 0, z: 0 },
        endTangent: { x: 1, y: 0, z: 0 },
      },
      {
        start: { x: 100, y: 0, z: 0 },
        end: { x: 50, y: 0, z: 0 },
        startTangent: { x: 1, y: 0, z: 0 },
        endTangent: { x: -1, y: 0, z: 0 },
      },
    ];
    const routes = buildRoutesFromSegments([c0, c1], seg ? [seg] : halves);
    expect(routes.filter((x) => x.from === 'c0').map((x) => [x.from, x.to])).toEqual(expected);
  });

  it.each([
    [
      'crossing',
      2,
      [
        {
          id: 's0',
          paths: [
            ['a', 'b'],
            ['b', 'a'],
            ['c', 'd'],
            ['d', 'c'],
          ],
        },
      ],
    ],
    ['crossing', 3, []],
    ['curve', 2, []],
    [
      'special',
      1,
      [
        {
          id: 's0',
          paths: [
            ['a', 'b'],
            ['b', 'a'],
          ],
        },
      ],
    ],
  ])('%s with %s routes', (kind, count, expected) => {
    const all = [
      { id: 'p0', from: 'a', to: 'b', segments: [0] },
      { id: 'p1', from: 'c', to: 'd', segments: [1] },
      { id: 'p2', from: 'e', to: 'f', segments: [2] },
    ].slice(0, count);
    expect(defaultSettings(kind, all, [])).toEqual(expected);
  });
});
