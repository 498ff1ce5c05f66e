import { describe, expect, it } from 'vitest';
import {
  Matrix2D,
  Matrix4,
  matrix2DMultiply,
  matrix2DTransformPoint,
  matrix4AxisAngle,
  matrix4Equals,
  matrix4Frame,
  matrix4FromValues,
  matrix4Identity,
  matrix4IsSimilarity,
  matrix4LookAt,
  matrix4Multiply,
  matrix4Perspective,
  matrix4Product,
  matrix4RotationZ,
  matrix4RotationX,
  matrix4Scaling,
  matrix4Translation,
  matrix4TransformPoint,
  matrix4TransformHomogeneous,
  matrix4ScaleFactor,
} from './matrix';
import { Vec2 } from './vec2';
import { Vec3, vec3Cross, vec3Normalize } from './vec3';

function expectNear(m: Matrix4, rows: number[][], eps = 1e-12): void {
  for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) expect(Math.abs(m.rows[i][j] - rows[i][j])).toBeLessThan(eps);
}

describe('Matrix4', () => {
  it('refuses an in-place product', () => {
    const a = matrix4Translation(1, 2, 3);
    const b = matrix4RotationZ(0.3);
    expect(() => matrix4Multiply(a, b, a)).toThrow('cannot inplace multiply with result in left or right');
    expect(() => matrix4Multiply(a, b, b)).toThrow('cannot inplace multiply with result in left or right');
  });
  it('product of none is the identity and of one is that matrix itself', () => {
    const m = matrix4Translation(1, 2, 3);
    expect(matrix4Product().rows).toEqual(matrix4Identity().rows);
    expect(matrix4Product(m)).toBe(m);
    // The last factor acts first: rotate, then translate.
    const p = matrix4TransformPoint(matrix4Product(m, matrix4RotationZ(Math.PI / 2)), new Vec3(1, 0, 0));
    expect(p.x).toBeCloseTo(1);
    expect(p.y).toBeCloseTo(3);
  });
  it('column-major layout puts the translation at 12..14', () => {
    const c = matrix4Translation(1, 2, 3).toColumnMajor();
    expect(c instanceof Float32Array).toBe(true);
    expect([c[12], c[13], c[14], c[15]]).toEqual([1, 2, 3, 1]);
  });
  it('frame of +X forward and +Z up is the identity', () => {
    expectNear(matrix4Frame(new Vec3(), new Vec3(1, 0, 0), new Vec3(0, 0, 1)), matrix4Identity().rows);
  });
  it.each([
    ['unit axes', [1, 2, 3], [0, 1, 0], [0, 0, 1]],
    ['long and tilted', [-4, 0.5, 9], [3, -4, 0.25], [0.1, 0.2, 5]],
    ['up not square to dir', [0, 0, 0], [1, 1, 0], [1, 0, 1]],
    ['up along dir', [1, 1, 1], [0, 0, 2], [0, 0, 1]],
    ['no dir', [1, 1, 1], [0, 0, 0], [0, 0, 1]],
    ['dir below the smallest direction', [0, 0, 0], [1e-17, 0, 0], [0, 0, 1]],
    ['negative zeros', [-0, 0, -0], [-0, 1, 0], [0, -0, 1]],
  ])('frame with %s is the columns of normalised dir, up x dir and their cross, bit for bit', (_name, o, d, u) => {
    const [origin, dir, up] = [o, d, u].map(([x, y, z]) => new Vec3(x, y, z));
    const X = vec3Normalize(dir);
    const Y = vec3Normalize(vec3Cross(up, X));
    const Z = vec3Normalize(vec3Cross(X, Y));
    const want = [
      [X.x, Y.x, Z.x, origin.x],
      [X.y, Y.y, Z.y, origin.y],
      [X.z, Y.z, Z.z, origin.z],
      [0, 0, 0, 1],
    ];
    const got = matrix4Frame(origin, dir, up).rows;
    for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) expect(Object.is(got[i][j], want[i][j]), `${i},${j}: ${got[i][j]} vs ${want[i][j]}`).toBe(true);
  });
  it.each([
    ['rotation and translation', matrix4Product(matrix4Translation(5, -2, 7), matrix4AxisAngle(new Vec3(1, 2, 2).normalize(), 0.7))],
    ['scaled and sheared', matrix4FromValues([2, 0.5, 0, 1, 0, 3, 0.2, 0, 0.1, 0, 4, -3])],
    ['perspective', matrix4Perspective(60, 800, 600, 0.1, 1000)],
  ])('inverse undoes %s', (_name, m) => {
    expectNear(matrix4Multiply(m, m.inverse()), matrix4Identity().rows, 1e-9);
  });
  it('similarity, mirroring and uniform scale', () => {
    const rot = matrix4AxisAngle(new Vec3(0, 0.6, 0.8), 1.1);
    expect(matrix4IsSimilarity(matrix4Product(matrix4Scaling(3), rot))).toBe(true);
    expect(matrix4IsSimilarity(matrix4Scaling(new Vec3(1, 2, 1)))).toBe(false);
    expect(matrix4IsSimilarity(matrix4Scaling(0))).toBe(false);
    expect(matrix4ScaleFactor(matrix4Product(matrix4Scaling(3), rot))).toBeCloseTo(3);
    const mirror = matrix4Scaling(new Vec3(-1, 1, 1));
    expect(mirror.isMirroring() && mirror.mirrors() && matrix4IsSimilarity(mirror)).toBe(true);
    expect(matrix4Scaling(2).isUniformScale()).toBe(true);
    expect(matrix4Translation(1, 0, 0).isUniformScale()).toBe(false);
  });
  it('rotations are right-handed', () => {
    const p = matrix4TransformPoint(matrix4RotationX(Math.PI / 2), new Vec3(0, 1, 0));
    expect(p.z).toBeCloseTo(1);
    const q = matrix4TransformPoint(matrix4RotationZ(Math.PI / 2, new Vec3(1, 1, 0)), new Vec3(2, 1, 0));
    expect([q.x, q.y]).toEqual([expect.closeTo(1), expect.closeTo(2)]);
  });
  it('look-at maps the eye to the origin and the scene to -Z', () => {
    const v = matrix4LookAt(new Vec3(0, -10, 0), new Vec3(0, -1, 0), new Vec3(0, 0, 1));
    const eye = matrix4TransformPoint(v, new Vec3(0, -10, 0));
    const target = matrix4TransformPoint(v, new Vec3(0, 0, 0));
    expect(eye.length()).toBeCloseTo(0);
    expect(target.z).toBeCloseTo(-10);
  });
  it('perspective maps near to -1 and far to +1', () => {
    const m = matrix4Perspective(90, 2, 1, 1, 100);
    const n = matrix4TransformHomogeneous(m, 0, 0, -1);
    const f = matrix4TransformHomogeneous(m, 0, 0, -100);
    expect(n[2] / n[3]).toBeCloseTo(-1);
    expect(f[2] / f[3]).toBeCloseTo(1);
    // fov across the width: x at the edge of a 90 degree view maps to 1.
    const edge = matrix4TransformHomogeneous(m, 1, 0, -1);
    expect(edge[0] / edge[3]).toBeCloseTo(1);
  });
  it('equality is false for a missing matrix', () => {
    expect(matrix4Equals(matrix4Identity(), undefined)).toBe(false);
    expect(matrix4Equals(matrix4Identity(), matrix4FromValues([1 + 1e-10]))).toBe(true);
  });
});

describe('Matrix2D', () => {
  it('post-multiplies like a canvas and restores saved values', () => {
    const m = new Matrix2D();
    m.translate(10, 0);
    m.save();
    m.rotate(Math.PI / 2);
    const p = matrix2DTransformPoint(m, new Vec2(1, 0));
    expect([p.x, p.y]).toEqual([expect.closeTo(10), expect.closeTo(1)]);
    m.restore();
    expect(matrix2DTransformPoint(m, new Vec2(1, 0))).toEqual(new Vec2(11, 0));
    m.restore();
    expect(m.value[0][2]).toBe(10);
  });
  it('rotation about a pivot keeps the pivot', () => {
    const m = new Matrix2D().rotate(1.2, new Vec2(3, 4));
    const p = matrix2DTransformPoint(m, new Vec2(3, 4));
    expect([p.x, p.y]).toEqual([expect.closeTo(3), expect.closeTo(4)]);
  });
  it('inverse, mirroring and uniform scale', () => {
    const m = new Matrix2D().setTransform(2, 0.5, -0.3, 1.5, 7, -2);
    const id = matrix2DMultiply(m, m.inverse()).value;
    for (let i = 0; i < 3; i++) for (let j = 0; j < 3; j++) expect(id[i][j]).toBeCloseTo(i === j ? 1 : 0, 12);
    expect(new Matrix2D().scale(-1, 1).isMirroring()).toBe(true);
    expect(new Matrix2D().scale(2).translate(5, 5).isUniformScale()).toBe(true);
    expect(new Matrix2D().rotate(0.1).isUniformScale()).toBe(false);
    const c = m.save().clone();
    expect(c.stack.length).toBe(1);
    expect(m.inverse().stack.length).toBe(0);
  });
});
