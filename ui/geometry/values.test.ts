import { describe, expect, it } from 'vitest';
import { Box2, Box3, box3RayInterval, boxCenter, transformBox3, box3BoundingSphere, box3TouchesPoints } from './box';
import { Ray3, Circle, Sphere, closestPointOnSegmentToRay, rayCylinderParameters, distanceToRayLine } from './ray';
import { Plane, planeFromPoints, planeFromPointNormal, planesIntersectionLine, intersectPlaneRay } from './plane';
import { Triangle3, triangleNormal, isDegenerateTriangle, barycentric, volumeAndArea, pointInTriangle3 } from './triangle3';
import { Frustum, frustumCorners, frustumFromMatrix, sphereOutsideFrustum, triangleOutsideFrustum } from './frustum';
import { Pose, exactPose, parsePose, poseAngles, poseFromAngles, poseDelta, poseMatrix, poseOnPlane, poseLocal2D, poseWorldFrom2D } from './pose';
import {
  COLOR_BLACK,
  COLOR_BLUE,
  COLOR_RED,
  COLOR_WHITE,
  COLOR_YELLOW,
  Color,
  colorDistanceFromRed,
  colorToHsv,
  colorsEqual,
  contrastColor,
  linearToSrgb,
  parseColor,
  srgbToLinear,
} from './color';
import { Vec2 } from './vec2';
import { Vec3 } from './vec3';
import { matrix4Frame, matrix4Perspective, matrix4Product, matrix4RotationZ, matrix4Translation, matrix4Multiply, matrix4LookAt } from './matrix';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

describe('boxes', () => {
  it('a Box3 from one point stays empty until a point is added', () => {
    const b = new Box3(v(1, 2, 3));
    expect(b.isEmpty).toBe(true);
    b.addPoint(v(1, 2, 3));
    expect(b.isEmpty).toBe(false);
    expect(b.size()).toEqual(v(0, 0, 0));
    expect(new Box2(new Vec2(4, 5)).isEmpty).toBe(false);
  });
  it('boxes sharing only an edge intersect in a zero-width box', () => {
    const a = new Box2(new Vec2(0, 0), new Vec2(1, 1));
    const b = new Box2(new Vec2(1, 0), new Vec2(2, 1));
    expect(a.intersects(b)).toBe(true);
    const i = a.intersection(b)!;
    expect(i.size()).toEqual(new Vec2(0, 1));
    expect(a.intersection(new Box2(new Vec2(3, 3), new Vec2(4, 4)))).toBeNull();
    expect(a.intersects(new Box2(new Vec2(1.5, 0), new Vec2(2, 1)), 0.25)).toBe(true);
  });
  it('empty boxes take the first box added and are ignored as arguments', () => {
    const e = new Box3();
    e.addBox(new Box3());
    expect(e.isEmpty).toBe(true);
    e.addBox(new Box3(v(-1, 0, 0), v(1, 1, 1)));
    expect([e.lower, e.higher]).toEqual([v(-1, 0, 0), v(1, 1, 1)]);
    expect(e.volume()).toBe(2);
    expect(e.halfSurfaceArea()).toBe(2 + 1 + 2);
    expect(new Box3().volume()).toBe(0);
  });
  it('corners keep their documented order', () => {
    expect(new Box2(new Vec2(0, 0), new Vec2(2, 1)).corners()).toEqual([new Vec2(0, 0), new Vec2(2, 0), new Vec2(2, 1), new Vec2(0, 1)]);
    const c = new Box3(v(0, 0, 0), v(1, 2, 3)).corners();
    expect([c[0], c[1], c[2], c[4], c[7]]).toEqual([v(0, 0, 0), v(0, 0, 3), v(0, 2, 0), v(1, 0, 0), v(1, 2, 3)]);
  });
  it('transformed box encloses the rotated corners', () => {
    const b = new Box3(v(0, 0, 0), v(2, 1, 1));
    const t = transformBox3(b, matrix4Product(matrix4Translation(10, 0, 0), matrix4RotationZ(Math.PI / 2)));
    expect(t.lower.x).toBeCloseTo(9);
    expect(t.higher.x).toBeCloseTo(10);
    expect(t.higher.y).toBeCloseTo(2);
    expect(boxCenter(b)).toEqual(v(1, 0.5, 0.5));
    expect(box3BoundingSphere(b).radius).toBeCloseTo(Math.sqrt(1.5));
  });
  it.each([
    ['ray through a box behind its origin', new Ray3(v(0.5, 0.5, 0.5), v(1, 0, 0)), [-0.5, 0.5]],
    ['ray entering from outside', new Ray3(v(-2, 0.5, 0.5), v(1, 0, 0)), [2, 3]],
    ['ray parallel to a slab and outside it', new Ray3(v(-2, 5, 0.5), v(1, 0, 0)), null],
    ['box behind the ray', new Ray3(v(5, 0.5, 0.5), v(1, 0, 0)), null],
    ['diagonal ray', new Ray3(v(-1, -1, 0.5), v(1, 1, 0)), [1, 2]],
  ])('%s', (_name, ray, expected) => {
    const r = box3RayInterval(new Box3(v(0, 0, 0), v(1, 1, 1)), ray, 0);
    if (expected === null) expect(r).toBeNull();
    else expect(r).toEqual([expect.closeTo(expected[0]), expect.closeTo(expected[1])]);
  });
  it('touching points within a relative tolerance', () => {
    const b = new Box3(v(0, 0, 0), v(1000, 1000, 1000));
    expect(box3TouchesPoints(b, [v(1000.0001, 0, 0), v(1001, 1, 1)])).toBe(true);
    expect(box3TouchesPoints(b, [v(1000.01, 0, 0), v(1001, 1, 1)])).toBe(false);
  });
});

describe('planes and rays', () => {
  it('plane through points, projection and ray parameter', () => {
    const p = planeFromPoints(v(0, 0, 2), v(1, 0, 2), v(0, 1, 2))!;
    expect(p.normal).toEqual(v(0, 0, 1));
    expect(p.d).toBe(-2);
    expect(p.project(v(3, 4, 9))).toEqual(v(3, 4, 2));
    const down = new Ray3(v(0, 0, 5), v(0, 0, 1));
    expect(p.rayParameter(down)).toBe(-3);
    expect(p.intersectRay(down)).toBeNull();
    expect(intersectPlaneRay(p, down)).toEqual(v(0, 0, 2));
    expect(p.rayParameter(new Ray3(v(0, 0, 5), v(1, 0, 0)))).toBeNull();
    expect(p.flipped().equals(planeFromPointNormal(v(0, 0, 2), v(0, 0, -5)))).toBe(true);
  });
  it('collinear points and slivers have no plane', () => {
    expect(planeFromPoints(v(0, 0, 0), v(1, 0, 0), v(2, 0, 0))).toBeNull();
    expect(triangleNormal(v(0, 0, 0), v(10, 0, 0), v(5, 1e-6, 0))).toBeNull();
    expect(triangleNormal(v(0, 0, 0), v(10, 0, 0), v(5, 1e-5, 0))).not.toBeNull();
  });
  it('two planes meet in a line lying in both', () => {
    const a = planeFromPointNormal(v(0, 0, 3), v(0, 0, 1));
    const b = planeFromPointNormal(v(2, 0, 0), v(1, 1, 0));
    const line = planesIntersectionLine(a, b)!;
    for (const t of [0, 5]) {
      const p = line.at(t);
      expect(Math.abs(a.normal.dot(p) + a.d)).toBeLessThan(1e-12);
      expect(Math.abs(b.normal.dot(p) + b.d)).toBeLessThan(1e-12);
    }
    expect(planesIntersectionLine(a, planeFromPointNormal(v(0, 0, 9), v(0, 0, 2)))).toBeNull();
  });
  it('sphere, circle and cylinder hits', () => {
    expect(new Sphere(v(0, 0, 0), 1).rayParameters(new Ray3(v(-5, 0, 0), v(1, 0, 0)))).toEqual([4, 6]);
    expect(new Sphere(v(0, 0, 0), 1).rayParameters(new Ray3(v(-5, 1, 0), v(1, 0, 0)))).toEqual([5]);
    expect(new Circle(new Vec2(0, 0), 2).intersectRay({ origin: new Vec2(0, -5), dir: new Vec2(0, 1) })).toEqual([new Vec2(0, -2), new Vec2(0, 2)]);
    const cyl = { origin: v(0, 0, 0), radius: 1, height: 2 };
    expect(rayCylinderParameters(new Ray3(v(-5, 0, 1), v(1, 0, 0)), cyl)).toEqual([4, 6]);
    expect(rayCylinderParameters(new Ray3(v(0, 0, 5), v(0, 0, -1)), cyl)).toEqual([3, 5]);
    expect(rayCylinderParameters(new Ray3(v(-5, 0, 3), v(1, 0, 0)), cyl)).toEqual([]);
  });
  it('closest point of a segment to a ray', () => {
    const ray = new Ray3(v(0, 0, 0), v(1, 0, 0));
    expect(closestPointOnSegmentToRay(ray, v(3, -1, 1), v(3, 1, 1))).toEqual(v(3, 0, 1));
    expect(closestPointOnSegmentToRay(ray, v(3, 2, 1), v(3, 4, 1))).toEqual(v(3, 2, 1));
    expect(closestPointOnSegmentToRay(ray, v(5, 1, 0), v(2, 1, 0))).toEqual(v(2, 1, 0));
    expect(distanceToRayLine(new Ray3(v(0, 0, 0), v(2, 0, 0)), v(5, 3, 4))).toBeCloseTo(5);
  });
});

describe('triangles', () => {
  const tri = new Triangle3(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0));
  it.each([
    ['through the interior', new Ray3(v(0.2, 0.2, 1), v(0, 0, -1)), 1],
    ['through a vertex', new Ray3(v(1, 0, 1), v(0, 0, -1)), 1],
    ['starting on the plane', new Ray3(v(0.2, 0.2, 0), v(0, 0, -1)), null],
    ['outside', new Ray3(v(0.8, 0.8, 1), v(0, 0, -1)), null],
    ['parallel', new Ray3(v(0.2, 0.2, 1), v(1, 0, 0)), null],
    ['pointing away', new Ray3(v(0.2, 0.2, 1), v(0, 0, 1)), null],
  ])('ray %s', (_name, ray, t) => {
    expect(tri.rayParameter(ray)).toBe(t);
  });
  it('degeneracy, barycentric weights and volume', () => {
    expect(isDegenerateTriangle(new Triangle3(v(0, 0, 0), v(1, 0, 0), v(1, 1e-9, 0)))).toBe(true);
    expect(isDegenerateTriangle(tri)).toBe(false);
    const w = barycentric(tri, v(0.25, 0.25, 0));
    expect([w.x, w.y, w.z]).toEqual([expect.closeTo(0.5), expect.closeTo(0.25), expect.closeTo(0.25)]);
    // Unit tetrahedron with outward counter-clockwise faces.
    const o = v(0, 0, 0), x = v(1, 0, 0), y = v(0, 1, 0), z = v(0, 0, 1);
    const faces = [new Triangle3(o, y, x), new Triangle3(o, x, z), new Triangle3(o, z, y), new Triangle3(x, y, z)];
    expect(volumeAndArea(faces).volume).toBeCloseTo(1 / 6);
  });
  it('point in a 3D triangle within tolerance of its plane', () => {
    expect(pointInTriangle3(v(0.3, 0.3, 1e-8), tri)).toBe(true);
    expect(pointInTriangle3(v(0.3, 0.3, 1e-3), tri)).toBe(false);
    expect(pointInTriangle3(v(0.6, 0.6, 0), tri)).toBe(false);
  });
});

describe('frustum', () => {
  const view = matrix4LookAt(v(0, 0, 10), v(0, 0, 1), v(0, 1, 0));
  const f = frustumFromMatrix(new Frustum(), matrix4Multiply(matrix4Perspective(90, 1, 1, 1, 100), view));
  it('culls spheres and triangles outside', () => {
    expect(sphereOutsideFrustum(f, new Sphere(v(0, 0, 0), 1))).toBe(false);
    expect(sphereOutsideFrustum(f, new Sphere(v(0, 0, 20), 1))).toBe(true);
    expect(sphereOutsideFrustum(f, new Sphere(v(50, 0, 0), 1))).toBe(true);
    expect(triangleOutsideFrustum(f, v(0, 0, 11), v(1, 0, 11), v(0, 1, 11))).toBe(true);
    expect(triangleOutsideFrustum(f, v(0, 0, -500), v(1, 0, -500), v(0, 1, -500))).toBe(false);
  });
  it('corners lie on the near and far planes', () => {
    const c = frustumCorners(f);
    expect(c[0].z).toBeCloseTo(9);
    expect(c[0].x).toBeCloseTo(-1);
    expect(c[0].y).toBeCloseTo(1);
    expect(c[6].z).toBeCloseTo(-90);
    expect(c[6].x).toBeCloseTo(100);
  });
});

describe('poses', () => {
  it.each([
    ['1,2,3', v(1, 2, 3), v(1, 0, 0), v(0, 1, 0)],
    ['', v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)],
    ['0,0,0;0,0,1;0,0,1', v(0, 0, 0), v(0, 0, 1), v(1, 0, 0)],
    ['0,0,0;1,0,0;1,0,0', v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)],
    ['0,0,0;0,0,0;0,0,0', v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)],
    ['5,0,0;2,0,0;1,0,1', v(5, 0, 0), v(1, 0, 0), v(0, 0, 1)],
  ])('parsePose(%j)', (text, position, dir, up) => {
    const p = parsePose(text);
    expect(p.position).toEqual(position);
    for (const [a, b] of [
      [p.dir, dir],
      [p.up, up],
    ])
      expect(a.distance(b)).toBeLessThan(1e-15);
  });
  it('text form round trip', () => {
    expect(new Pose().toString()).toBe('0,0,0;1,0,0;0,0,1');
    const p = poseFromAngles(v(1.25, -3, 7.5), 0.4, 0.1, -0.2);
    const back = parsePose(p.toString());
    expect(back.position.distance(p.position)).toBeLessThan(1e-9);
    expect(back.dir.distance(p.dir)).toBeLessThan(1e-9);
    expect(back.up.distance(p.up)).toBeLessThan(1e-9);
    expect(p.equals(p.clone())).toBe(true);
  });
  it('angles round trip', () => {
    const a = poseAngles(poseFromAngles(v(1, 2, 3), 0.3, 0.2, -0.4));
    expect([a.heading, a.pitch, a.roll]).toEqual([expect.closeTo(0.3, 12), expect.closeTo(0.2, 12), expect.closeTo(-0.4, 12)]);
  });
  it('delta moves one pose onto another', () => {
    const from = poseFromAngles(v(1, 2, 3), 0.5, 0, 0);
    const to = poseFromAngles(v(-4, 0, 1), -1.2, 0.3, 0.1);
    const moved = from.transform(poseMatrix(poseDelta(from, to)));
    expect(moved.position.distance(to.position)).toBeLessThan(1e-9);
    expect(moved.dir.distance(to.dir)).toBeLessThan(1e-9);
    expect(moved.up.distance(to.up)).toBeLessThan(1e-9);
  });
  it('pose on a plane and local 2D coordinates', () => {
    const p = poseOnPlane(planeFromPointNormal(v(0, 0, 5), v(1, 0, 0)), v(3, 1, 1));
    expect(p.position).toEqual(v(0, 1, 1));
    expect(p.up.distance(v(1, 0, 0))).toBe(0);
    expect(p.dir.distance(v(0, 1, 0))).toBeLessThan(1e-15);
    const q = poseLocal2D(p, v(0, 3, 4));
    expect(poseWorldFrom2D(p, q).distance(v(0, 3, 4))).toBeLessThan(1e-12);
    expect(new Plane().normal).toEqual(v(0, 0, 1));
  });
  it('a change makes a new pose of the vectors as given and leaves the old one as it was', () => {
    const negZero = new Vec3();
    negZero.y = -0;
    const base = new Pose(v(1, 2, 3), v(0, 1, 0));
    const baseText = base.toString();
    const cases: [string, Pose, Vec3, Vec3, Vec3][] = [
      ['withPosition', base.withPosition(negZero), negZero, base.dir, base.up],
      ['withDir, not normalised', base.withDir(v(0, 2, 0)), base.position, v(0, 2, 0), base.up],
      ['withUp, not made perpendicular', base.withUp(v(0, 1, 1)), base.position, base.dir, v(0, 1, 1)],
      ['translated', base.translated(v(1, -2, 0.5)), v(2, 0, 3.5), base.dir, base.up],
      ['exactPose', exactPose(negZero, v(3, 0, 0), v(0, 0, 2)), negZero, v(3, 0, 0), v(0, 0, 2)],
    ];
    for (const [name, p, position, dir, up] of cases) {
      expect([p.position, p.dir, p.up], name).toEqual([position, dir, up]);
      expect(p, name).not.toBe(base);
    }
    expect(Object.is(base.withPosition(negZero).position.y, -0)).toBe(true);
    expect(base.toString()).toBe(baseText);
  });
  it('works out its transform once, as the frame of its vectors, and compares equal to a pose never asked for it', () => {
    const p = exactPose(v(1, 2, 3), v(0, 2, 0), v(0, 0, 3));
    const m = poseMatrix(p);
    expect(m.rows).toEqual(matrix4Frame(p.position, p.dir, p.up).rows);
    expect(p.matrix).toBe(m);
    expect(p.withUp(v(1, 0, 0)).matrix.rows).toEqual(matrix4Frame(p.position, p.dir, v(1, 0, 0)).rows);
    expect(p.clone().matrix.rows).toEqual(m.rows);
    expect(p).toEqual(exactPose(v(1, 2, 3), v(0, 2, 0), v(0, 0, 3)));
  });
});

describe('colours', () => {
  it.each([
    ['#ff0000', [255, 0, 0, 255]],
    ['ff000080', [255, 0, 0, 128]],
    ['#abc', [0xaa, 0xbb, 0xcc, 255]],
    ['12', [18, 0, 0, 255]],
    ['ff0000zz', [255, 0, 0, 255]],
    ['zz00ff', [0, 0, 255, 255]],
    ['#1g2233', [1, 0x22, 0x33, 255]],
  ])('parseColor(%j)', (text, rgba) => {
    const c = parseColor(text)!;
    expect([c.r, c.g, c.b, c.a].map((x) => Math.round(x * 255))).toEqual(rgba);
  });
  it('no colour for an empty text', () => {
    expect(parseColor('')).toBeUndefined();
    expect(parseColor(undefined)).toBeUndefined();
  });
  it('hex and style-sheet texts', () => {
    expect(COLOR_RED.toHex(true)).toBe('ff0000');
    expect(COLOR_RED.toHex()).toBe('ff0000ff');
    expect(new Color(1.2, -0.1, 0.5, 0.5).toHex(true)).toBe('ff008080');
    expect(new Color(0.2, 0.4, 0.6).toCss()).toBe('#336699');
    expect(new Color(1.2, 0, 0.5, 0.25).toRgba()).toBe('rgba(306, 0, 128, 0.250)');
    expect(parseColor(new Color(0.1, 0.7, 0.3, 0.4).toHex())!.toHex()).toBe(new Color(0.1, 0.7, 0.3, 0.4).toHex());
  });
  it('equality, contrast and HSV', () => {
    expect(colorsEqual(undefined, null)).toBe(true);
    expect(colorsEqual(COLOR_RED, undefined)).toBe(false);
    expect(colorsEqual(COLOR_RED, new Color(1, 0, 0, 1))).toBe(true);
    expect(contrastColor(COLOR_YELLOW)).toBe(COLOR_BLACK);
    expect(contrastColor(COLOR_BLUE)).toBe(COLOR_WHITE);
    expect(colorToHsv(new Color(0, 0.5, 1))).toEqual({ h: expect.closeTo(7 / 12), s: 1, v: 1 });
    expect(colorToHsv(new Color(1, 0, 0.5)).h).toBeCloseTo(11 / 12);
    expect(colorDistanceFromRed(COLOR_RED)).toBe(0);
    expect(colorDistanceFromRed(new Color(0, 1, 1))).toBeCloseTo(0.6);
    expect(() => ((COLOR_RED as Color).r = 0)).toThrow();
  });
  it('sRGB transfer functions invert each other', () => {
    for (const x of [0, 0.002, 0.04, 0.2, 0.5, 1]) expect(linearToSrgb(srgbToLinear(x))).toBeCloseTo(x, 12);
  });
});
