import { describe, expect, it, vi } from 'vitest';
import { Vec2 } from './vec2';
import { IndexedRing, ringWithHolesBridged } from './ring';
import { seededRandom as rng } from './random';

/** FNV-1a over the bits of every coordinate, with the point count of each outline. */
function outlineHash(outlines: readonly (readonly Vec2[])[]): string {
  const f = new Float64Array(1);
  const w = new Uint32Array(f.buffer);
  let h = 0x811c9dc5;
  const mix = (v: number): void => {
    h = Math.imul(h ^ (v & 0xff), 0x01000193);
    h = Math.imul(h ^ ((v >>> 8) & 0xff), 0x01000193);
    h = Math.imul(h ^ ((v >>> 16) & 0xff), 0x01000193);
    h = Math.imul(h ^ (v >>> 24), 0x01000193);
  };
  for (const o of outlines) {
    mix(o.length);
    for (const p of o) {
      f[0] = p.x;
      mix(w[0]);
      mix(w[1]);
      f[0] = p.y;
      mix(w[0]);
      mix(w[1]);
    }
  }
  return (h >>> 0).toString(16).padStart(8, '0');
}

/**
 * Outlines with holes of every kind the bridging meets: wavy circles with
 * grids of holes (up to 450), lattices of squares sharing corners and sides
 * and touching the outline, stars with holes that overlap, each at scales
 * from 1e-3 to 1e6, some with repeated and collinear points and hole corners
 * put on outer corners.
 */
function corpus(seed: number, cases: number, withNaN: boolean): { outer: Vec2[]; holes: Vec2[][] }[] {
  const rand = rng(seed);
  const pick = <T,>(a: readonly T[]): T => a[Math.floor(rand() * a.length)];
  const out: { outer: Vec2[]; holes: Vec2[][] }[] = [];
  for (let t = 0; t < cases; t++) {
    const scale = pick([1e-3, 1, 37.5, 1e3, 1e6]);
    const off = pick([0, 0.1, -123.25]) * scale;
    const S = (x: number, y: number): Vec2 => new Vec2(x * scale + off, y * scale + off);
    const kind = t % 4;
    let outer: Vec2[] = [];
    const holes: Vec2[][] = [];
    if (kind === 0) {
      const n = pick([8, 30, 200, 1000]);
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const r = 1 + 0.04 * Math.sin(a * 37) + 0.003 * rand();
        outer.push(S(r * Math.cos(a), r * Math.sin(a)));
      }
      const g = pick([1, 3, 5, 10, 21]);
      for (let gx = 0; gx < g; gx++)
        for (let gy = 0; gy < g; gy++) {
          const cx = -0.6 + (1.2 * (gx + 0.5)) / g, cy = -0.6 + (1.2 * (gy + 0.5)) / g;
          const m = 3 + Math.floor(rand() * (g > 10 ? 6 : 20));
          const rr = (0.6 / g) * (0.3 + 0.6 * rand());
          const h: Vec2[] = [];
          for (let k = 0; k < m; k++) {
            const a = (-2 * Math.PI * k) / m + rand() * 0.1;
            h.push(S(cx + rr * Math.cos(a), cy + rr * Math.sin(a)));
          }
          if (rand() < 0.3) h.reverse();
          holes.push(h);
        }
    } else if (kind === 1) {
      const g = pick([2, 4, 8, 16]);
      outer = rand() < 0.5 ? [S(0, 0), S(g, 0), S(g, g), S(0, g)] : [S(0, 0), S(g / 2, 0), S(g, 0), S(g, g / 2), S(g, g), S(0, g), S(0, g / 2)];
      for (let i = 0; i < g; i++)
        for (let j = 0; j < g; j++) {
          const r = rand();
          if (r < 0.45 && (i + j) % 2 === 0) holes.push([S(i, j), S(i, j + 1), S(i + 1, j + 1), S(i + 1, j)]);
          else if (r < 0.5) holes.push([S(i + 0.25, j + 0.25), S(i + 0.75, j + 0.25), S(i + 0.5, j + 0.75)]);
        }
    } else if (kind === 2) {
      const n = 5 + Math.floor(rand() * 300);
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const r = 0.5 + rand();
        outer.push(S(r * Math.cos(a), r * Math.sin(a)));
      }
      const nh = Math.floor(rand() * 40);
      for (let k = 0; k < nh; k++) {
        const cx = rand() - 0.5, cy = rand() - 0.5, rr = 0.02 + 0.1 * rand();
        const m = 3 + Math.floor(rand() * 8);
        const h: Vec2[] = [];
        for (let j = 0; j < m; j++) {
          const a = (-2 * Math.PI * j) / m;
          h.push(S(cx + rr * Math.cos(a), cy + rr * Math.sin(a)));
        }
        holes.push(h);
      }
    } else {
      const n = 1000;
      for (let i = 0; i < n; i++) {
        const a = (2 * Math.PI * i) / n;
        const r = 1 + 0.04 * Math.sin(a * 37) + 0.005 * rand();
        outer.push(S(r * Math.cos(a), r * Math.sin(a)));
      }
      const gx = pick([15, 30]), gy = pick([5, 15]);
      for (let i = 0; i < gx; i++)
        for (let j = 0; j < gy; j++) {
          const cx = -0.6 + (1.2 * (i + 0.5)) / gx, cy = -0.375 + (0.75 * (j + 0.5)) / gy;
          const rr = Math.min(1.2 / gx, 0.75 / gy) * 0.3;
          const h: Vec2[] = [];
          for (let k = 0; k < 6; k++) {
            const a = (-2 * Math.PI * k) / 6;
            h.push(S(cx + rr * Math.cos(a), cy + rr * Math.sin(a)));
          }
          holes.push(h);
        }
    }
    const damage = (r: Vec2[]): void => {
      if (rand() < 0.15) {
        const i = Math.floor(rand() * r.length);
        r.splice(i, 0, new Vec2(r[i].x, r[i].y));
      }
      if (rand() < 0.15) {
        const i = Math.floor(rand() * (r.length - 1));
        r.splice(i + 1, 0, new Vec2((r[i].x + r[i + 1].x) / 2, (r[i].y + r[i + 1].y) / 2));
      }
      if (withNaN && rand() < 0.05) {
        const i = Math.floor(rand() * r.length);
        r[i] = new Vec2(rand() < 0.5 ? NaN : r[i].x, NaN);
      }
    };
    if (rand() < 0.5) {
      damage(outer);
      for (const h of holes) damage(h);
    }
    if (rand() < 0.3 && holes.length > 0) {
      const h = pick(holes), o = pick(outer);
      h[Math.floor(rand() * h.length)] = new Vec2(o.x, o.y);
    }
    out.push({ outer, holes });
  }
  return out;
}

function bridged(outer: Vec2[], holes: Vec2[][]): IndexedRing {
  return ringWithHolesBridged({ outer: new IndexedRing(outer), holes: holes.map((h) => new IndexedRing(h)) });
}

describe('ringWithHolesBridged outlines', () => {
  // The bridged outlines, point for point, of a seeded corpus; any change to
  // the bridging order, the bridge choice or the splicing changes the hash.
  it.each([
    [11, 48, false, 'c51054d4', 56453],
    [12, 24, true, 'a228d2ac', 25741],
  ])('corpus %i (%i outlines, NaN points %s)', (seed, cases, withNaN, hash, points) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const outs = corpus(seed, cases, withNaN).map((c) => bridged(c.outer, c.holes).points);
      expect(outs.reduce((s, o) => s + o.length, 0)).toBe(points);
      expect(outlineHash(outs)).toBe(hash);
    } finally {
      warn.mockRestore();
    }
  });

  const v = (x: number, y: number): Vec2 => new Vec2(x, y);
  const square = (x: number, y: number, s: number): Vec2[] => [v(x, y), v(x + s, y), v(x + s, y + s), v(x, y + s)];
  it.each([
    // The NaN point makes the area NaN, so the outer is reversed and starts at it, and its box is NaN.
    ['an outer starting at a NaN point', [...square(0, 0, 10), v(NaN, NaN)], [square(4, 4, 2).reverse()]],
    ['an outer corner with a NaN y', [v(0, 0), v(10, 0), v(10, NaN), v(10, 10), v(0, 10)], [square(4, 4, 2).reverse(), square(1, 1, 1)]],
    ['a hole point with NaN x', square(0, 0, 10), [[v(4, 4), v(4, 6), v(NaN, 7), v(6, 6), v(6, 4)], square(1, 4, 2), square(7, 4, 2)]],
  ])('joins every hole of %s', (_, outer, holes) => {
    const ring = bridged(outer, holes);
    expect(ring.count).toBe(outer.length + holes.reduce((s, h) => s + h.length + 2, 0));
    const key = (p: Vec2): string => `${p.x},${p.y}`;
    const keys = new Set(ring.points.map(key));
    for (const p of [...outer, ...holes.flat()]) expect(keys.has(key(p))).toBe(true);
  });
});
