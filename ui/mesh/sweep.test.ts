import { describe, expect, it } from 'vitest';

import { Path3D } from '../geometry/path3d';
import { polygonSignedArea } from '../geometry/predicates';
import { PolygonPath } from '../geometry/ring';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Dot } from '../geometry/vec3';
import { Color } from '../geometry/color';
import { createMaterial, libraryMaterial } from './material';
import {
  SweepSelfIntersectionError,
  boreProfile,
  lathe,
  offsetLines,
  sampledOffsetLines,
  sweepBore,
  sweepBoreLining,
  sweepDam,
  sweepPolygon,
  sweepProfile,
  sweepTrench,
} from './sweep';
import { TriMesh, triangleMaterial, vertexPosition } from './trimesh';

function path(points: [number, number, number][]): Path3D {
  const p = new Path3D();
  for (const [x, y, z] of points) p.addPoint(new Vec3(x, y, z));
  return p;
}
const square = (a: number, doubled = false) => {
  const pts = [new Vec2(-a, -a), new Vec2(a, -a), new Vec2(a, a), new Vec2(-a, a)];
  return new PolygonPath([doubled ? pts.flatMap((p) => [p, p.clone()]) : pts], doubled);
};
const rect = (x0: number, y0: number, x1: number, y1: number) =>
  new PolygonPath([[new Vec2(x0, y0), new Vec2(x1, y0), new Vec2(x1, y1), new Vec2(x0, y1)]]);

/**
 * Welds coincident positions and checks that every edge is used once in each
 * direction (closed and consistently oriented); returns the enclosed volume.
 */
function closedVolume(mesh: TriMesh): number {
  const ids = new Map<string, number>();
  const id = (i: number) => {
    const p = vertexPosition(mesh, i);
    const key = [p.x, p.y, p.z].map((v) => Math.round(v * 1e4)).join(',');
    let k = ids.get(key);
    if (k === undefined) ids.set(key, (k = ids.size));
    return k;
  };
  const edges = new Map<string, number>();
  let volume = 0;
  for (const t of mesh.triangles) {
    const w = [id(t.a), id(t.b), id(t.c)];
    if (w[0] === w[1] || w[1] === w[2] || w[0] === w[2]) continue;
    for (let k = 0; k < 3; k++) {
      const e = w[k] + '>' + w[(k + 1) % 3];
      edges.set(e, (edges.get(e) ?? 0) + 1);
    }
    const a = vertexPosition(mesh, t.a);
    const b = vertexPosition(mesh, t.b);
    const c = vertexPosition(mesh, t.c);
    volume += vec3Dot(a, b.cross(c)) / 6;
  }
  const faults: string[] = [];
  for (const [e, n] of edges) {
    const [u, v] = e.split('>');
    if (n !== 1) faults.push(`edge ${e} used ${n} times`);
    else if (edges.get(v + '>' + u) !== 1) faults.push(`edge ${e} has no partner`);
    if (faults.length > 3) break;
  }
  expect(faults).toEqual([]);
  return volume;
}

const ngonArea = (n: number, r: number) => (n / 2) * r * r * Math.sin((2 * Math.PI) / n);

describe('sweeps: closed, consistently oriented, with their closed-form volumes', () => {
  const straight = path([
    [0, 0, 0],
    [1000, 0, 0],
    [2500, 0, 0],
  ]);
  const bent = path([
    [0, 0, 0],
    [1000, 0, 0],
    [1000, 1000, 0],
    [1000, 1000, 800],
  ]);

  it.each([
    ['a square along a straight line', () => sweepProfile(square(100), straight), 200 * 200 * 2500],
    [
      'a square with doubled corners',
      () => sweepProfile(square(100, true), straight),
      200 * 200 * 2500,
    ],
    ['a square around mitred corners', () => sweepProfile(square(100), bent), 200 * 200 * 2800],
    [
      'a textured square around mitred corners',
      () => sweepProfile(square(50), bent, { material: libraryMaterial('brick_red')! }),
      100 * 100 * 2800,
    ],
    [
      'the same as geometry only',
      () => sweepProfile(square(50), bent, { output: 'geometric' }),
      100 * 100 * 2800,
    ],
    ['an offset rectangle', () => sweepProfile(rect(0, 0, 300, 40), straight), 300 * 40 * 2500],
    [
      'a rectangle with a hole',
      () =>
        sweepProfile(
          new PolygonPath([
            [new Vec2(-200, -100), new Vec2(200, -100), new Vec2(200, 100), new Vec2(-200, 100)],
            [new Vec2(-50, -50), new Vec2(50, -50), new Vec2(50, 50), new Vec2(-50, 50)],
          ]),
          straight,
        ),
      (400 * 200 - 100 * 100) * 2500,
    ],
    [
      'a round bore with walls below the springing line',
      () => sweepBore(straight, 2000, 0, 'round', libraryMaterial('concrete')!),
      Math.abs(polygonSignedArea(boreProfile(2000, 0, 'round', false, -2))) * 2500,
    ],
    [
      'an arched bore',
      () => sweepBore(straight, 1500, 4000, 'arch', libraryMaterial('concrete')!, false),
      Math.abs(polygonSignedArea(boreProfile(1500, 4000, 'arch', false, -2))) * 2500,
    ],
    [
      'a rectangular bore lining',
      () =>
        sweepBoreLining(
          straight,
          2300,
          4300,
          2000,
          4000,
          'rect',
          0,
          -300,
          libraryMaterial('concrete')!,
        ),
      (4600 * 4600 - 4000 * 4000) * 2500,
    ],
    [
      'a trench',
      () =>
        sweepTrench(
          straight,
          1000,
          1,
          500,
          libraryMaterial('earth')!,
          true,
          undefined,
          libraryMaterial('gravel')!,
        ),
      ((2500 * (2000 + 1000)) / 2) * (500 + 0.5),
    ],
    [
      'a dam',
      () =>
        sweepDam(
          straight,
          1000,
          0.5,
          300,
          libraryMaterial('earth')!,
          false,
          undefined,
          libraryMaterial('asphalt_new')!,
        ),
      2500 * ((1000 + 2200) / 2) * 300,
    ],
    [
      'a polygon with edge materials',
      () =>
        sweepPolygon(
          straight,
          [new Vec2(0, 0), new Vec2(100, 0), new Vec2(0, 100)],
          libraryMaterial('oak')!,
          true,
          undefined,
          [libraryMaterial('iron')!],
        ),
      5000 * 2500,
    ],
  ])('%s', (_, build, volume) => {
    const mesh = build();
    expect(closedVolume(mesh)).toBeCloseTo(volume, -1);
    expect(Math.abs(closedVolume(mesh) - volume) / volume).toBeLessThan(1e-9);
  });

  it('a path that rolls gives mitred sections and stays closed', () => {
    const rolled = new Path3D({ hasUpVectors: true });
    for (let i = 0; i <= 6; i++) {
      const a = (Math.PI / 6) * (i / 6);
      rolled.addPoint(new Vec3(500 * i, 0, 0), new Vec3(0, -Math.sin(a), Math.cos(a)));
    }
    const volume = closedVolume(sweepProfile(square(100), rolled));
    // Each side quad is twisted by 5 degrees and split along one diagonal, which adds or cuts off a little.
    expect(Math.abs(volume / (200 * 200 * 3000) - 1)).toBeLessThan(0.04);
  });

  it('a closed circular path gives a ring without caps', () => {
    const n = 48;
    const R = 5000;
    const circle = path(
      Array.from(
        { length: n + 1 },
        (_, i) =>
          [R * Math.cos((2 * Math.PI * i) / n), R * Math.sin((2 * Math.PI * i) / n), 0] as [
            number,
            number,
            number,
          ],
      ),
    );
    const mesh = sweepProfile(square(100), circle);
    // 48 sections, 4 sides each, two triangles per side and section, nothing for caps.
    expect(mesh.triangles.length).toBe(n * 4 * 2);
    const perimeter = n * 2 * R * Math.sin(Math.PI / n);
    expect(
      Math.abs(closedVolume(mesh) - 200 * 200 * perimeter) / (200 * 200 * perimeter),
    ).toBeLessThan(1e-9);
  });

  it('edge materials colour their own side only; a point override can set the normal', () => {
    const straight2 = path([
      [0, 0, 0],
      [1000, 0, 0],
    ]);
    const tri = [new Vec2(0, 0), new Vec2(100, 0), new Vec2(0, 100)];
    const mesh = sweepPolygon(straight2, tri, libraryMaterial('oak')!, true, undefined, [
      libraryMaterial('iron')!,
    ]);
    const iron = mesh.materials.materials.findIndex((m) => m.id === 'iron');
    const sides = mesh.triangles.map((t) => triangleMaterial(mesh, t));
    // The bottom edge (points 0 to 1) is iron; the two other sides and the two caps are oak.
    expect(sides.filter((m) => m === iron).length).toBe(2);
    expect(sides.length).toBe(8);
    for (const t of mesh.triangles.filter((t) => triangleMaterial(mesh, t) === iron)) {
      expect(mesh.vertices![t.a].position.z).toBeCloseTo(0, 9);
    }
    const bent = sweepProfile(square(100), straight2, {
      caps: false,
      pointOverrides: [{ normal: new Vec2(0, -1) }],
    });
    const n = bent.vertices![0].normal!;
    expect([n.x, n.y, n.z].map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual([0, 0, -1]);
  });

  it('doubled corners give two vertices per corner, each with its own side normal', () => {
    const sharp = sweepProfile(square(100, true), straight, { caps: false });
    const smooth = sweepProfile(square(100), straight, { caps: false });
    expect(sharp.vertices!.length).toBe(3 * 8);
    expect(smooth.vertices!.length).toBe(3 * 4);
    const rounded = (i: number) => {
      const n = sharp.vertices![i].normal!;
      return [n.x, n.y, n.z].map((v) => Math.round(v * 1e9) / 1e9 + 0);
    };
    // The first corner's two vertices: the left side (+Y) and the bottom (-Z).
    expect([rounded(0), rounded(1)]).toEqual([
      [0, 1, 0],
      [0, 0, -1],
    ]);
    const m = smooth.vertices![0].normal!;
    expect(Math.abs(m.z)).toBeCloseTo(Math.SQRT1_2, 12);
  });
});

describe('clearance and self-intersection', () => {
  it('the inner edge of a wide profile is held at the bend radius instead of folding over', () => {
    // An S-curve of two quarter circles of radius 1.5 m, sampled every 5 degrees; the profile is 4 m wide.
    const R = 1500;
    const pts: [number, number, number][] = [];
    for (let i = 0; i <= 18; i++) {
      const a = (Math.PI / 2) * (i / 18);
      pts.push([R * Math.sin(a), R - R * Math.cos(a), 0]);
    }
    for (let i = 1; i <= 18; i++) {
      const b = (Math.PI / 2) * (i / 18);
      pts.push([2 * R - R * Math.cos(b), R + R * Math.sin(b), 0]);
    }
    const sCurve = path(pts);
    const profile = rect(-2000, 0, 2000, 100);
    const clamped = sweepProfile(profile, sCurve, { caps: false });
    const free = sweepProfile(profile, sCurve, { caps: false, noClearance: true });
    const centres = [new Vec3(0, R, 0), new Vec3(2 * R, R, 0)];
    /** How far the section's nearest point lies from the centre of its bend. */
    const innerGap = (m: TriMesh, k: number) => {
      const c = centres[k < 18 ? 0 : 1];
      return Math.min(
        ...[0, 1, 2, 3].map((i) =>
          Math.hypot(
            m.vertices![4 * k + i].position.x - c.x,
            m.vertices![4 * k + i].position.y - c.y,
          ),
        ),
      );
    };
    for (const k of [3, 9, 15, 21, 27, 33]) {
      expect(innerGap(free, k)).toBeGreaterThan(400);
      expect(innerGap(clamped, k)).toBeLessThan(0.05 * R);
    }
    expect(closedVolume(sweepProfile(profile, sCurve))).toBeGreaterThan(0);
  });

  it('a centre line that comes back beside itself is refused unless the check is skipped', () => {
    const hairpin = path([
      [0, 0, 0],
      [5000, 0, 0],
      [5000, 1000, 0],
      [0, 1000, 0],
    ]);
    expect(() => sweepProfile(square(600), hairpin)).toThrow(SweepSelfIntersectionError);
    expect(() => sweepProfile(square(600), hairpin)).toThrow(
      'Sweep parameters self-intersect: the centerline comes closer to itself than the profile is wide.',
    );
    expect(() =>
      sweepProfile(square(600), hairpin, { skipSelfIntersectionCheck: true }),
    ).not.toThrow();
    expect(() => sweepProfile(square(300), hairpin)).not.toThrow();
  });

  it('refuses an empty profile and an empty path', () => {
    expect(() =>
      sweepProfile(
        new PolygonPath([]),
        path([
          [0, 0, 0],
          [1, 0, 0],
        ]),
      ),
    ).toThrow('polygon path has no loops');
    expect(() => sweepProfile(square(1), new Path3D())).toThrow('empty path');
    expect(() => lathe(new PolygonPath([]))).toThrow('polygon path has no loops');
  });
});

describe('lathe: closed, consistently oriented, with their closed-form volumes', () => {
  const ring = rect(300, 0, 500, 200);
  it.each([
    [
      'a full turn of a rectangle (welded seam)',
      () => lathe(ring, { segments: 24 }),
      200 * (ngonArea(24, 500) - ngonArea(24, 300)),
    ],
    [
      'a full turn of a textured rectangle',
      () => lathe(ring, { segments: 24, material: libraryMaterial('brick_red')! }),
      200 * (ngonArea(24, 500) - ngonArea(24, 300)),
    ],
    [
      'half a turn with caps',
      () => lathe(ring, { segments: 12, angle: Math.PI }),
      200 * ((500 * 500 - 300 * 300) / 2) * 12 * Math.sin(Math.PI / 12),
    ],
    [
      'an axis curve closing at both poles',
      () =>
        lathe(new PolygonPath([[new Vec2(0, 0), new Vec2(5, 5), new Vec2(0, 10)]]), {
          segments: 16,
        }),
      (2 / 3) * ngonArea(16, 5) * 5,
    ],
  ])('%s', (_, build, volume) => {
    const mesh = build();
    expect(Math.abs(closedVolume(mesh) - volume) / volume).toBeLessThan(1e-9);
  });

  it('an axis curve gets single triangles at the poles and no caps', () => {
    const mesh = lathe(new PolygonPath([[new Vec2(0, 0), new Vec2(5, 5), new Vec2(0, 10)]]), {
      segments: 16,
    });
    expect(mesh.triangles.length).toBe(2 * 16);
    const top = mesh.vertices!.filter((v) => v.position.z === 10);
    expect(top.every((v) => v.normal!.z > 0.999)).toBe(true);
  });

  it('texture coordinates run round the turn and take v from the given list', () => {
    const photo = createMaterial(new Color(1, 1, 1, 1), 'label.png');
    const mesh = lathe(rect(300, 0, 500, 200), {
      segments: 4,
      material: photo,
      vCoordinates: [0, 0.25, 0.5, 0.75],
    });
    const uv = mesh.vertices!.map((v) => [v.uv!.x, v.uv!.y]);
    // Five rings of five points (the ring repeats its first point): u = k / 4, v = 1 - the listed value.
    expect(uv.length).toBe(25);
    expect(uv.slice(0, 5)).toEqual([
      [0, 1],
      [0, 0.75],
      [0, 0.5],
      [0, 0.25],
      [0, 1],
    ]);
    expect(uv[24]).toEqual([1, 1]);
  });

  it('half a turn lies on one side and has caps at 0 and pi', () => {
    const mesh = lathe(ring, { segments: 12, angle: Math.PI });
    expect(mesh.vertices!.every((v) => v.position.y >= -1e-9)).toBe(true);
    expect(mesh.triangles.length).toBe(12 * 8 + 2 * 2);
  });
});

describe('offset lines', () => {
  it('a straight band lies at half the width on either side', () => {
    const band = offsetLines(
      path([
        [0, 0, 0],
        [1000, 0, 0],
        [3000, 0, 0],
      ]),
      1000,
    );
    expect(band.left.map((p) => [p.x, p.y])).toEqual([
      [0, 500],
      [1000, 500],
      [3000, 500],
    ]);
    expect(band.right.map((p) => [p.x, p.y])).toEqual([
      [0, -500],
      [1000, -500],
      [3000, -500],
    ]);
    expect(band.up).toEqual(new Vec3(0, 0, 1));
  });

  it('the inner edge of a tight bend is held at the bend radius; the outer keeps its width', () => {
    const R = 300;
    const pts: [number, number, number][] = [[-1000, 0, 0]];
    for (let i = 0; i <= 18; i++) {
      const a = (Math.PI / 2) * (i / 18);
      pts.push([R * Math.sin(a), R - R * Math.cos(a), 0]);
    }
    pts.push([R, 1000, 0]);
    const band = sampledOffsetLines(path(pts), 1000);
    const centre = new Vec3(0, R, 0);
    for (let k = 4; k <= 16; k++) {
      expect(band.left[k].distance(centre)).toBeLessThan(0.05 * R);
      expect(band.right[k].distance(centre)).toBeCloseTo(R + 500, -1);
    }
  });
});
