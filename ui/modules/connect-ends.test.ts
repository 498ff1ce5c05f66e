import { describe, expect, it } from 'vitest';
import {
  connectTwoEnds,
  straightArcConnection,
  type ConnectSegment,
  type P2,
} from './connect-ends';

const p = (x: number, y: number): P2 => ({ x, y });
const deg = (a: number): P2 => p(Math.cos((a * Math.PI) / 180), Math.sin((a * Math.PI) / 180));

function heading(s: ConnectSegment, atEnd: boolean): P2 {
  if (s.kind === 'line') {
    const d = Math.hypot(s.to.x - s.from.x, s.to.y - s.from.y);
    return p((s.to.x - s.from.x) / d, (s.to.y - s.from.y) / d);
  }
  const at = atEnd ? s.to : s.from;
  const r = p((at.x - s.center.x) / s.radius, (at.y - s.center.y) / s.radius);
  return s.sweep > 0 ? p(-r.y, r.x) : p(r.y, -r.x);
}

/** The path runs from a heading dA to b arriving against dB, without gaps or kinks; answers the arc radii. */
function expectJoined(segments: ConnectSegment[] | null, a: P2, dA: P2, b: P2, dB: P2): number[] {
  expect(segments).not.toBeNull();
  const list = segments!;
  const close = (u: P2, v: P2, tol = 1e-6) =>
    expect(Math.hypot(u.x - v.x, u.y - v.y)).toBeLessThan(tol);
  close(list[0]!.from, a);
  close(heading(list[0]!, false), dA);
  list.forEach((s, k) => {
    if (s.kind === 'arc') {
      close(p(Math.hypot(s.from.x - s.center.x, s.from.y - s.center.y), 0), p(s.radius, 0));
      close(p(Math.hypot(s.to.x - s.center.x, s.to.y - s.center.y), 0), p(s.radius, 0));
    }
    const next = list[k + 1];
    if (next) {
      close(s.to, next.from);
      close(heading(s, true), heading(next, false));
    }
  });
  const last = list[list.length - 1]!;
  close(last.to, b);
  close(heading(last, true), p(-dB.x, -dB.y));
  return list
    .filter((s): s is Extract<ConnectSegment, { kind: 'arc' }> => s.kind === 'arc')
    .map((s) => s.radius);
}

describe('joining two track ends', () => {
  it('two connectors facing each other on one line get one straight', () => {
    const s = connectTwoEnds(p(0, 0), p(1, 0), p(250, 0), p(-1, 0), 10);
    expect(s).toEqual([{ kind: 'line', from: p(0, 0), to: p(250, 0) }]);
  });

  it('ends whose rays meet get the straight that evens their distances and one tangent arc', () => {
    // a heads +X; b lies up and to the right, heading down into the gap: a left quarter turn.
    const a = p(0, 0);
    const b = p(500, 300);
    const s = connectTwoEnds(a, p(1, 0), b, p(0, -1), 10);
    expect(s!.map((x) => x.kind)).toEqual(['line', 'arc']);
    expect(expectJoined(s, a, p(1, 0), b, p(0, -1))).toEqual([expect.closeTo(300, 6)]);
  });

  it('refuses an arc below the minimum radius and rays that do not meet ahead', () => {
    expect(straightArcConnection(p(0, 0), p(1, 0), p(100, 50), p(0, -1), 60)).toBeNull();
    expect(straightArcConnection(p(0, 0), p(1, 0), p(-100, 50), p(0, -1), 1)).toBeNull();
    expect(straightArcConnection(p(0, 0), p(1, 0), p(0, 50), p(1, 0), 1)).toBeNull();
  });

  it.each([
    ['side by side', p(0, 300)],
    ['the second end further along', p(120, 300)],
    ['the second end further back', p(-80, -300)],
  ])('two parallel ends pointing the same way 300 mm apart get a U-turn (%s)', (_label, b) => {
    const s = connectTwoEnds(p(0, 0), p(1, 0), b, p(1, 0), 10);
    expect(expectJoined(s, p(0, 0), p(1, 0), b, p(1, 0))).toEqual([
      expect.closeTo(150, 6),
      expect.closeTo(150, 6),
    ]);
  });

  it('gives no U-turn when half the distance is below the minimum radius', () => {
    expect(connectTwoEnds(p(0, 0), p(1, 0), p(0, 40), p(1, 0), 30)).toBeNull();
  });

  it.each([
    ['offset ends facing each other', p(0, 0), deg(0), p(600, 120), deg(180)],
    ['ends whose rays part before they could meet', p(0, 0), deg(-5), p(600, 200), deg(175)],
  ])('%s get an S-curve of two halves', (_label, a, dA, b, dB) => {
    const s = connectTwoEnds(a, dA, b, dB, 10);
    const radii = expectJoined(s, a, dA, b, dB);
    expect(radii.length).toBe(2);
    expect(radii.every((r) => r >= 10)).toBe(true);
  });
});
