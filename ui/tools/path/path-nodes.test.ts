import { describe, expect, it } from 'vitest';
import { CubicSegment, QuadSegment } from '../../geometry/segments';
import { parseSvgPathData, toSvgPathData } from '../../geometry/svg-path-data';
import { Vec2 } from '../../geometry/vec2';
import {
  angleConstrainedPoint,
  bendSegment,
  canCombine,
  canSplit,
  combineNodes,
  deleteNode,
  dragControl,
  moveNodes,
  pathNodes,
  setNodeContinuity,
  splitNode,
} from './path-nodes';

const svg = (text: string) => parseSvgPathData(text);
const text = (p: ReturnType<typeof svg>) => toSvgPathData(p, true);
const node = (p: ReturnType<typeof svg>, sub: number, index: number) => pathNodes(p).find((n) => n.sub === sub && n.index === index)!;

describe('the nodes of a path', () => {
  it.each([
    ['an open sub-path of n segments has n + 1 nodes', 'M0 0L10 0L10 10', 3],
    ['a closed one has n nodes', 'M0 0L10 0L10 10Z', 3],
    ['a zero-length close segment shares the start node', 'M0 0L10 0L10 10L0 0Z', 3],
  ])('%s', (_name, data, count) => {
    const nodes = pathNodes(svg(data));
    expect(nodes).toHaveLength(count);
    // The start of a closed outline meets both the first and the closing segment.
    if (data.endsWith('Z')) expect(nodes[0].ends.length).toBeGreaterThanOrEqual(2);
  });

  it('moves the controls next to a moved node with it', () => {
    const p = svg('M0 0C0 10 20 10 20 0L40 0');
    moveNodes(p, [node(p, 0, 1)], new Vec2(5, 5));
    expect(text(p)).toBe('M0,0C0,10 25,15 25,5L40,0');
  });
});

describe('deleting a node', () => {
  it.each([
    ['the middle of three nodes leaves one straight segment', 'M0 0C0 10 20 10 20 0L40 0', 0, 1, 'changed', 'M0,0H40'],
    ['an open end removes its segment', 'M0 0L20 0L40 0', 0, 0, 'changed', 'M20,0H40'],
    ['the only segment deletes the element', 'M0 0L20 0', 0, 1, 'delete-element', null],
    ['the start of a closed outline joins its neighbours', 'M0 0L10 0L10 10L0 10Z', 0, 0, 'changed', 'M10,0V10H0z'],
    ['the start with a zero-length close joins its neighbours', 'M0 0L10 0L10 10L0 10L0 0Z', 0, 0, 'changed', 'M10,0V10H0z'],
    ['an inner node of a closed outline', 'M0 0L10 0L10 10L0 10Z', 0, 2, 'changed', 'M0,0H10L0,10z'],
    ['a one-segment sub-path goes with its node', 'M0 0L10 0M0 20L10 20L20 20', 0, 0, 'changed', 'M0,20H10H20'],
  ])('%s', (_name, data, sub, index, result, after) => {
    const p = svg(data);
    expect(deleteNode(p, node(p, sub, index))).toBe(result);
    if (after) expect(text(p)).toBe(after);
  });
});

describe('combining and splitting nodes', () => {
  it('closes an open sub-path from its start and end, offers nothing for inner nodes', () => {
    const p = svg('M0 0L10 0L10 10L0 10');
    expect(canCombine(p, [node(p, 0, 1), node(p, 0, 2)])).toBe(false);
    expect(combineNodes(p, node(p, 0, 1), node(p, 0, 2))).toEqual({ ok: false, message: 'path-editor/close-loop-needs-both-ends' });
    expect(canCombine(p, [node(p, 0, 0), node(p, 0, 3)])).toBe(true);
    expect(combineNodes(p, node(p, 0, 0), node(p, 0, 3))).toEqual({ ok: true });
    expect(text(p)).toBe('M0,0H10V10H0z');
  });

  it('joins two sub-paths, turning them so that the chosen ends meet', () => {
    const p = svg('M0 0L10 0M30 0L20 0');
    // The first's end and the second's end: the second runs backwards.
    expect(combineNodes(p, node(p, 0, 1), node(p, 1, 1))).toEqual({ ok: true });
    expect(p.subPaths).toHaveLength(1);
    expect(text(p)).toBe('M0,0H20H30');
  });

  it('offers combine for one end only with another end within 5', () => {
    const near = svg('M0 0L10 0M13 0L30 0');
    expect(canCombine(near, [node(near, 0, 1)])).toBe(true);
    const far = svg('M0 0L10 0M16 0L30 0');
    expect(canCombine(far, [node(far, 0, 1)])).toBe(false);
  });

  it.each([
    ['an open path at an inner node becomes two', 'M0 0L10 0L20 0', 1, 'M0,0H10 M10,0H20'],
    ['a closed outline opens at its start', 'M0 0L10 0L10 10Z', 0, 'M0,0H10V10L0,0'],
    ['a closed outline opens at another node, starting there', 'M0 0L10 0L10 10Z', 1, 'M10,0V10L0,0H10'],
  ])('split: %s', (_name, data, index, after) => {
    const p = svg(data);
    expect(canSplit(p, [node(p, 0, index)])).toBe(true);
    expect(splitNode(p, node(p, 0, index))).toBe(true);
    expect(text(p)).toBe(after);
  });
});

describe('continuity and control points', () => {
  it.each([
    // Controls (−10, 0) at distance 10 and (0, 20) at distance 20 about the node (0, 0): u = normalise((10, 20)).
    ['smooth keeps each distance', 1 as const, 10, 20],
    ['symmetric takes their mean', 2 as const, 15, 15],
  ])('%s', (_name, c, din, dout) => {
    const p = svg('M-50 0C-40 0 -10 0 0 0C0 20 40 20 50 0');
    setNodeContinuity(p, node(p, 0, 1), c);
    const [a, b] = p.subPaths[0].segments as CubicSegment[];
    const u = new Vec2(10, 20).normalize();
    expect(a.c2.x).toBeCloseTo(-u.x * din, 9);
    expect(a.c2.y).toBeCloseTo(-u.y * din, 9);
    expect(b.c1.x).toBeCloseTo(u.x * dout, 9);
    expect(b.c1.y).toBeCloseTo(u.y * dout, 9);
  });

  it('projects the control onto the line of a straight neighbour', () => {
    const p = svg('M-50 0L0 0C5 10 40 20 50 0');
    setNodeContinuity(p, node(p, 0, 1), 1);
    expect((p.subPaths[0].segments[1] as CubicSegment).c1).toEqual(new Vec2(5, 0));
  });

  it.each([
    // Node (0, 0); incoming control (−10, 0) or (−5, 0), the outgoing one (10, 0) dragged to (6, −8).
    ['symmetric reflects the dragged control through the node', 'M-50 0C-40 0 -10 0 0 0C10 0 40 20 50 0', 2, [-6, 8]],
    ['smooth keeps the opposite distance on the ray through the node', 'M-50 0C-40 0 -5 0 0 0C10 0 40 20 50 0', 1, [-3, 4]],
  ])('dragging a control: %s', (_name, data, continuity, [x, y]) => {
    const p = svg(data);
    const nodes = pathNodes(p);
    expect(nodes[1].continuity).toBe(continuity);
    dragControl(p, nodes, { sub: 0, seg: 1, atStart: true }, new Vec2(6, -8));
    const c2 = (p.subPaths[0].segments[0] as CubicSegment).c2;
    expect(c2.x).toBeCloseTo(x, 9);
    expect(c2.y).toBeCloseTo(y, 9);
  });
});

describe('bending a segment', () => {
  it.each([
    ['a cubic picked near its start', 'M0 0C30 0 70 0 100 0', 0.2, new Vec2(20, 30)],
    ['a cubic picked past the clamp', 'M0 0C30 40 70 -40 100 0', 0.99, new Vec2(90, -10)],
    ['a straight segment becomes a cubic through the pointer', 'M0 0L100 0', 0.5, new Vec2(50, 40)],
    ['a quadratic', 'M0 0Q50 0 100 0', 0.3, new Vec2(30, -20)],
  ])('%s', (_name, data, t, target) => {
    const p = svg(data);
    const s = bendSegment(p, 0, 0, t, target)!;
    expect(s instanceof CubicSegment || s instanceof QuadSegment).toBe(true);
    const tc = Math.min(0.95, Math.max(0.05, t));
    const q = s.pointAt(tc);
    expect(Math.abs(q.x - target.x)).toBeLessThan(1e-9);
    expect(Math.abs(q.y - target.y)).toBeLessThan(1e-9);
    expect(p.subPaths[0].segments[0]).toBe(s);
  });

  it('moves the two controls by the weighted formula', () => {
    const p = svg('M0 0C30 0 70 0 100 0');
    const s = bendSegment(p, 0, 0, 0.25, new Vec2(25, 10)) as CubicSegment;
    // d = target − curve point at 0.25; w = 1 − 1/(1 + e^(−4)).
    const point = 3 * 0.75 ** 2 * 0.25 * 30 + 3 * 0.75 * 0.25 ** 2 * 70 + 0.25 ** 3 * 100;
    const d = new Vec2(25 - point, 10);
    const w = 1 - 1 / (1 + Math.exp(-4));
    const k1 = (1 - w) / (3 * 0.75 ** 2 * 0.25);
    const k2 = w / (3 * 0.75 * 0.25 ** 2);
    expect(s.c1.x).toBeCloseTo(30 + d.x * k1, 9);
    expect(s.c1.y).toBeCloseTo(d.y * k1, 9);
    expect(s.c2.x).toBeCloseTo(70 + d.x * k2, 9);
    expect(s.c2.y).toBeCloseTo(d.y * k2, 9);
  });

  it('keeps a symmetric neighbour symmetric', () => {
    const p = svg('M0 0C10 0 40 10 50 10C60 10 90 0 100 0');
    expect(pathNodes(p)[1].continuity).toBe(2);
    bendSegment(p, 0, 0, 0.5, new Vec2(25, 30));
    const [a, b] = p.subPaths[0].segments as CubicSegment[];
    expect(b.c1.x).toBeCloseTo(100 - a.c2.x, 9);
    expect(b.c1.y).toBeCloseTo(20 - a.c2.y, 9);
  });
});

describe('the angle constraint on a dragged node', () => {
  const deg = (a: number): number => (a * Math.PI) / 180;
  const polar = (from: [number, number], angle: number, length: number): Vec2 =>
    new Vec2(from[0] + Math.cos(deg(angle)) * length, from[1] + Math.sin(deg(angle)) * length);
  // Path, node index, pointer direction from the neighbour (degrees), expected direction.
  it.each<[string, string, number, [number, number], number, number]>([
    ['the last node turns to a 15° step of the line', 'M0 0L100 0L150 20', 2, [100, 0], 50, 45],
    ['steps count from the segment beyond the neighbour when that is nearer', 'M0 0L100 10L150 20', 2, [100, 10], 10, (Math.atan2(10, 100) * 180) / Math.PI],
    ['the first node looks across its outgoing segment', 'M0 0L100 0L150 20', 0, [100, 0], 183, 180],
    ['a path of one segment takes plain 15° steps', 'M0 0L100 0', 1, [0, 0], 22, 15],
  ])('%s', (_name, data, index, neighbour, pointer, expected) => {
    const path = parseSvgPathData(data);
    const node = pathNodes(path)[index];
    const got = angleConstrainedPoint(path, node, polar(neighbour, pointer, 80));
    const want = polar(neighbour, expected, 80);
    expect(got.x).toBeCloseTo(want.x, 9);
    expect(got.y).toBeCloseTo(want.y, 9);
  });
});
