import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { presenceShapes, type Participant } from './presence-overlay';

describe('the shapes of other participants', () => {
  it('draws cursors with halos and boxes over selected and, shifted, over dragged elements', () => {
    const bounds = new Map([
      ['a', new Box3(new Vec3(0, 0, 0), new Vec3(10, 10, 2))],
      ['b', new Box3(new Vec3(20, 0, 0), new Vec3(30, 10, 2))],
    ]);
    const people = new Map<string, Participant>([
      ['1', { cursor: new Vec3(5, 5, 0), name: 'Ana', selected: ['a', 'b', 'gone'], dragged: { ids: ['b'], offset: new Vec3(100, 0, 0) } }],
      ['x', { name: 'Bo', selected: ['a'] }],
    ]);
    const shapes = presenceShapes(people, (id) => bounds.get(id) ?? null, 0.5);
    expect(shapes.map((s) => [s.kind, s.color.toHex6(), +s.color.a.toFixed(2)])).toEqual([
      ['halo', '3cb44b', 0.3],
      ['cursor', '3cb44b', 1],
      ['selected', '3cb44b', 0.22],
      ['dragged', '3cb44b', 0.35],
      ['selected', '808080', 0.22],
    ]);
    // 4 pixels at 0.5 mm per pixel, the halo 1.8 times that
    expect(shapes[1].radius).toBe(2);
    expect(shapes[0].radius).toBeCloseTo(3.6, 12);
    expect(shapes[3].box).toEqual({ x0: 120, y0: 0, x1: 130, y1: 10, z: 2 });
  });
});
