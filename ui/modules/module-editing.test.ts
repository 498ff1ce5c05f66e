import { describe, expect, it } from 'vitest';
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

  it.each([
    ['switch', []],
    ['bogus', ['Unknown rail type: bogus']],
  ])('a %s starts with "c0" only', (kind, warnings) => {
    const warned: string[] = [];
    const node = newRailNode(
      { id: 'X', kind, radius: 1, angle: 1, length: 1 },
      { warn: (m: string) => warned.push(m) },
    );
    expect((node._items ?? []).map((n) => [n._type, n.name])).toEqual([['Connector', 'c0']]);
    expect(warned).toEqual(warnings);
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
