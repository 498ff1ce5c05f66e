import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { BusyIndicators, GEAR_SPEED, busyTargets, cogPlacement, gearOutline, type BusyState, type BusyTarget } from './busy-indicators';

const box = (w: number, d: number, h: number, z = 0) => new Box3(new Vec3(0, 0, z), new Vec3(w, d, z + h));

describe('where the cogwheels stand', () => {
  it.each([
    // element size, plan scale, size, height above the top
    [[400, 200, 50], 1, 300, 75],
    [[8000, 1000, 3000], 1, 2000, 600],
    [[40000, 100, 10], 1, 4000, 1000],
    [[100, 100, 500], 1, 300, 100],
    // at 1:87 the limits are lengths of the prototype: 300 and 4000 prototype millimetres
    [[46, 46, 46], 87, 11.5, 9.2],
    [[120, 40, 2], 87, 30, 7.5],
    [[4000, 40, 2], 87, 4000 / 87, 1000 / 87],
    [[10, 10, 0.1], 87, 300 / 87, 75 / 87],
  ])('over %j at 1:%d: size %f, %f above', (size, scale, s, above) => {
    const b = box(size[0], size[1], size[2]);
    const p = cogPlacement(b, null, scale);
    expect(p.size).toBeCloseTo(s, 12);
    expect(p.scale).toBeCloseTo(s / 138, 12);
    expect(p.position.z - size[2]).toBeCloseTo(above, 9);
    expect(p.position.x).toBe(size[0] / 2);
  });

  it('stands above a higher parent', () => {
    expect(cogPlacement(box(400, 200, 50), 1000).position.z).toBe(1075);
  });
});

describe('the gears', () => {
  it('have their teeth between root and tip circles of module 6', () => {
    for (const teeth of [12, 9]) {
      const r = gearOutline(6, teeth).map((p) => Math.hypot(p.x, p.y));
      expect(Math.max(...r)).toBeCloseTo(3 * teeth + 6, 6);
      expect(Math.min(...r)).toBeGreaterThan(3 * teeth - 7.6);
    }
  });

  it('turn while computing, stand while waiting, and go when their element is done', () => {
    const b = new BusyIndicators();
    b.update(new Map([['1', { state: 'computing', bounds: box(400, 200, 50) }], ['2', { state: 'waiting', bounds: box(400, 200, 50) }]] as const));
    expect(b.step(1000)).toBe(true);
    expect(b.shown.get('1')!.angle).toBeCloseTo(1000 * GEAR_SPEED, 12);
    expect(b.shown.get('2')!.angle).toBe(0);
    // the second gear meshes: 12/9 as fast the other way, offset by half a tooth
    const [a, c] = BusyIndicators.gearAngles(0.9);
    expect(a).toBe(0.9);
    expect(c).toBeCloseTo(-1.2 + Math.PI / 9, 12);
    b.update(new Map([['2', { state: 'computing', bounds: box(400, 200, 50) }]] as const));
    expect([...b.shown.keys()]).toEqual(['2']);
    expect(b.meshes()).toHaveLength(1);
  });
});

describe('comparing the busy elements with the shown pairs', () => {
  const at = (state: BusyState, x = 0): BusyTarget => ({ state, bounds: new Box3(new Vec3(x, 0, 0), new Vec3(x + 400, 200, 50)) });
  // each row: the busy elements reported after the first report of 'a' computing and 'b' waiting
  it.each<[string, [string, BusyTarget][], boolean, Record<string, boolean>]>([
    ['the same again', [['a', at('computing')], ['b', at('waiting')]], false, { a: true, b: false }],
    ['one moved', [['a', at('computing', 500)], ['b', at('waiting')]], true, { a: true, b: false }],
    ['the waiting one started', [['a', at('computing')], ['b', at('computing')]], true, { a: true, b: true }],
    ['one finished', [['b', at('waiting')]], true, { b: false }],
    ['one came', [['a', at('computing')], ['b', at('waiting')], ['c', at('waiting')]], true, { a: true, b: false, c: false }],
    ['all finished', [], true, {}],
  ])('%s', (_, next, changed, running) => {
    const b = new BusyIndicators();
    expect(b.update(new Map([['a', at('computing')], ['b', at('waiting')]]))).toBe(true);
    b.step(100);
    expect(b.update(new Map(next))).toBe(changed);
    expect(Object.fromEntries([...b.shown].map(([id, ind]) => [id, ind.running]))).toEqual(running);
    expect(b.meshes()).toHaveLength(next.length);
    // a pair that goes on computing keeps turning from where it was
    if (running.a) expect(b.shown.get('a')!.angle).toBeCloseTo(100 * GEAR_SPEED, 12);
  });

  it('shows only busy elements that are found with bounds', () => {
    const bounds = box(400, 200, 50);
    const found: Record<string, { bounds: Box3; parentTop: number | null } | null> = {
      shown: { bounds, parentTop: 900 },
      gone: null,
      flat: { bounds: new Box3(), parentTop: null },
    };
    const targets = busyTargets(new Map<string, BusyState>([['shown', 'computing'], ['gone', 'computing'], ['flat', 'waiting']]), (id) => found[id]);
    expect([...targets.keys()]).toEqual(['shown']);
    expect(targets.get('shown')).toEqual({ state: 'computing', bounds, parentTop: 900 });
  });
});
