// 2D affine and 4 x 4 matrices.
//
// Both act on column vectors. A 4 x 4 matrix is row-major with the
// translation in the fourth column; a product A x B applies B first.
// Matrix2D uses the canvas parameter order a..f: [[a, c, e], [b, d, f], [0, 0, 1]].

import { DIRECTION_EPS, MATRIX_EPS } from './tolerances';
import { Vec2, type Vec2Like } from './vec2';
import { Vec3, Vec4, vec3Cross, vec3Normalize, type Vec3Like } from './vec3';

export type Rows3 = number[][];
export type Rows4 = number[][];

function identity3(): Rows3 {
  return [
    [1, 0, 0],
    [0, 1, 0],
    [0, 0, 1],
  ];
}

/** Product of two 3 x 3 number arrays. */
export function multiply3x3(a: readonly (readonly number[])[], b: readonly (readonly number[])[]): Rows3 {
  const r: Rows3 = [
    [0, 0, 0],
    [0, 0, 0],
    [0, 0, 0],
  ];
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

export class Matrix2D {
  value: Rows3 = identity3();
  /** Values saved by save(), restored by restore(). */
  stack: Rows3[] = [];

  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): this {
    this.value = [
      [a, c, e],
      [b, d, f],
      [0, 0, 1],
    ];
    return this;
  }
  setMatrix(rows: readonly (readonly number[])[]): this {
    this.value = rows.map((r) => r.slice(0, 3));
    return this;
  }
  /** Post-multiplies: the new transform acts on points first, as on a canvas. */
  transform(a: number, b: number, c: number, d: number, e: number, f: number): this {
    this.value = multiply3x3(this.value, [
      [a, c, e],
      [b, d, f],
      [0, 0, 1],
    ]);
    return this;
  }
  translate(x: number, y: number): this {
    return this.transform(1, 0, 0, 1, x, y);
  }
  scale(sx: number, sy = sx): this {
    return this.transform(sx, 0, 0, sy, 0, 0);
  }
  /** Counter-clockwise by the angle, about the pivot when one is given. */
  rotate(angle: number, pivot?: Vec2Like): this {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    if (pivot) this.translate(pivot.x, pivot.y);
    this.transform(c, s, -s, c, 0, 0);
    if (pivot) this.translate(-pivot.x, -pivot.y);
    return this;
  }
  save(): this {
    this.stack.push(this.value.map((r) => r.slice()));
    return this;
  }
  restore(): this {
    const v = this.stack.pop();
    if (v) this.value = v;
    return this;
  }
  /** Cofactor inverse; a singular matrix yields non-finite entries. */
  inverse(): Matrix2D {
    const m = this.value;
    const [a, c, e] = m[0];
    const [b, d, f] = m[1];
    const det = a * d - b * c;
    const r = new Matrix2D();
    r.value = [
      [d / det, -c / det, (c * f - d * e) / det],
      [-b / det, a / det, (b * e - a * f) / det],
      [0, 0, 1],
    ];
    return r;
  }
  isMirroring(eps = MATRIX_EPS): boolean {
    const m = this.value;
    return m[0][0] * m[1][1] - m[0][1] * m[1][0] < -eps;
  }
  /** No rotation or shear and equal diagonal; translation is allowed. */
  isUniformScale(eps = MATRIX_EPS): boolean {
    const m = this.value;
    return Math.abs(m[0][1]) <= eps && Math.abs(m[1][0]) <= eps && Math.abs(m[0][0] - m[1][1]) <= eps;
  }
  clone(): Matrix2D {
    const r = new Matrix2D();
    r.value = this.value.map((row) => row.slice());
    r.stack = this.stack.map((v) => v.map((row) => row.slice()));
    return r;
  }
}

/** a x b (b applied first); the saved stack is not carried over. */
export function matrix2DMultiply(a: Matrix2D, b: Matrix2D): Matrix2D {
  const r = new Matrix2D();
  r.value = multiply3x3(a.value, b.value);
  return r;
}
/** m x (p.x, p.y, w); w = 0 transforms a direction. */
export function matrix2DTransformPoint(m: Matrix2D, p: Vec2Like, w = 1): Vec2 {
  const v = m.value;
  return new Vec2(v[0][0] * p.x + v[0][1] * p.y + v[0][2] * w, v[1][0] * p.x + v[1][1] * p.y + v[1][2] * w);
}
export function matrix2DApplyArray(m: Matrix2D, p: readonly number[]): [number, number] {
  const v = m.value;
  return [v[0][0] * p[0] + v[0][1] * p[1] + v[0][2], v[1][0] * p[0] + v[1][1] * p[1] + v[1][2]];
}

// ---- Matrix4 ----

function identity4(): Rows4 {
  return [
    [1, 0, 0, 0],
    [0, 1, 0, 0],
    [0, 0, 1, 0],
    [0, 0, 0, 1],
  ];
}

function det3(m: Rows4): number {
  return (
    m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])
  );
}

export class Matrix4 {
  rows: Rows4;
  constructor(rows?: Rows4) {
    this.rows = rows ?? identity4();
  }
  /** Cofactor inverse; a singular matrix yields non-finite entries. */
  inverse(): Matrix4 {
    const m = this.rows;
    const a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
    const a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
    const a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
    const a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];
    const b00 = a00 * a11 - a01 * a10;
    const b01 = a00 * a12 - a02 * a10;
    const b02 = a00 * a13 - a03 * a10;
    const b03 = a01 * a12 - a02 * a11;
    const b04 = a01 * a13 - a03 * a11;
    const b05 = a02 * a13 - a03 * a12;
    const b06 = a20 * a31 - a21 * a30;
    const b07 = a20 * a32 - a22 * a30;
    const b08 = a20 * a33 - a23 * a30;
    const b09 = a21 * a32 - a22 * a31;
    const b10 = a21 * a33 - a23 * a31;
    const b11 = a22 * a33 - a23 * a32;
    const det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    const k = 1 / det;
    return new Matrix4([
      [(a11 * b11 - a12 * b10 + a13 * b09) * k, (a02 * b10 - a01 * b11 - a03 * b09) * k, (a31 * b05 - a32 * b04 + a33 * b03) * k, (a22 * b04 - a21 * b05 - a23 * b03) * k],
      [(a12 * b08 - a10 * b11 - a13 * b07) * k, (a00 * b11 - a02 * b08 + a03 * b07) * k, (a32 * b02 - a30 * b05 - a33 * b01) * k, (a20 * b05 - a22 * b02 + a23 * b01) * k],
      [(a10 * b10 - a11 * b08 + a13 * b06) * k, (a01 * b08 - a00 * b10 - a03 * b06) * k, (a30 * b04 - a31 * b02 + a33 * b00) * k, (a21 * b02 - a20 * b04 - a23 * b00) * k],
      [(a11 * b07 - a10 * b09 - a12 * b06) * k, (a00 * b09 - a01 * b07 + a02 * b06) * k, (a31 * b01 - a30 * b03 - a32 * b00) * k, (a20 * b03 - a21 * b01 + a22 * b00) * k],
    ]);
  }
  clone(): Matrix4 {
    return new Matrix4(this.rows.map((r) => r.slice()));
  }
  /** The entries column by column: the GPU uniform layout. */
  toColumnMajor(out?: Float32Array | number[]): Float32Array | number[] {
    const o = out ?? new Float32Array(16);
    const m = this.rows;
    for (let c = 0; c < 4; c++) for (let r = 0; r < 4; r++) o[c * 4 + r] = m[r][c];
    return o;
  }
  /** Mirroring transforms reverse the winding of triangles. */
  isMirroring(): boolean {
    return det3(this.rows) < 0;
  }
  mirrors(): boolean {
    return this.isMirroring();
  }
  isUniformScale(eps = MATRIX_EPS): boolean {
    const m = this.rows;
    if (m[3][0] !== 0 || m[3][1] !== 0 || m[3][2] !== 0 || m[3][3] !== 1) return false;
    for (let r = 0; r < 3; r++) for (let c = 0; c < 4; c++) if (r !== c && Math.abs(m[r][c]) > eps) return false;
    return Math.abs(m[0][0] - m[1][1]) <= eps && Math.abs(m[1][1] - m[2][2]) <= eps && Math.abs(m[0][0] - m[2][2]) <= eps;
  }
  log(): void {
    for (const r of this.rows) console.log('[' + r.join(',') + ']');
  }
}

export function matrix4Identity(): Matrix4 {
  return new Matrix4();
}
/** Filled row by row; missing entries keep the identity's values. */
export function matrix4FromValues(values: readonly number[]): Matrix4 {
  const m = identity4();
  for (let i = 0; i < 16 && i < values.length; i++) m[i >> 2][i & 3] = values[i];
  return new Matrix4(m);
}
export function matrix4Translation(x = 0, y = 0, z = 0): Matrix4 {
  return new Matrix4([
    [1, 0, 0, x],
    [0, 1, 0, y],
    [0, 0, 1, z],
    [0, 0, 0, 1],
  ]);
}
export function matrix4TranslationVec3(v: Vec3Like): Matrix4 {
  return matrix4Translation(v.x, v.y, v.z);
}
/** Uniform scaling by a number, or per axis by a vector. */
export function matrix4Scaling(s: number | Vec3Like): Matrix4 {
  const [x, y, z] = typeof s === 'number' ? [s, s, s] : [s.x, s.y, s.z];
  return new Matrix4([
    [x, 0, 0, 0],
    [0, y, 0, 0],
    [0, 0, z, 0],
    [0, 0, 0, 1],
  ]);
}
function aboutPivot(m: Matrix4, pivot?: Vec3Like): Matrix4 {
  return pivot ? matrix4AboutPoint(pivot, m) : m;
}
export function matrix4RotationX(angle: number, pivot?: Vec3Like): Matrix4 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return aboutPivot(
    new Matrix4([
      [1, 0, 0, 0],
      [0, c, -s, 0],
      [0, s, c, 0],
      [0, 0, 0, 1],
    ]),
    pivot,
  );
}
export function matrix4RotationY(angle: number, pivot?: Vec3Like): Matrix4 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return aboutPivot(
    new Matrix4([
      [c, 0, s, 0],
      [0, 1, 0, 0],
      [-s, 0, c, 0],
      [0, 0, 0, 1],
    ]),
    pivot,
  );
}
/** Counter-clockwise seen from above. */
export function matrix4RotationZ(angle: number, pivot?: Vec3Like): Matrix4 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return aboutPivot(
    new Matrix4([
      [c, -s, 0, 0],
      [s, c, 0, 0],
      [0, 0, 1, 0],
      [0, 0, 0, 1],
    ]),
    pivot,
  );
}
/** Right-handed rotation about a unit axis through the origin. */
export function matrix4AxisAngle(axis: Vec3Like, angle: number): Matrix4 {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const t = 1 - c;
  const { x, y, z } = axis;
  return new Matrix4([
    [c + t * x * x, t * x * y - s * z, t * x * z + s * y, 0],
    [t * x * y + s * z, c + t * y * y, t * y * z - s * x, 0],
    [t * x * z - s * y, t * y * z + s * x, c + t * z * z, 0],
    [0, 0, 0, 1],
  ]);
}
export function matrix4RotationAbout(axis: Vec3Like, pivot: Vec3Like, angle: number): Matrix4 {
  return matrix4AboutPoint(pivot, matrix4AxisAngle(axis, angle));
}
/** T(pivot) x m x T(-pivot). */
export function matrix4AboutPoint(pivot: Vec3Like, m: Matrix4): Matrix4 {
  return matrix4Product(matrix4Translation(pivot.x, pivot.y, pivot.z), m, matrix4Translation(-pivot.x, -pivot.y, -pivot.z));
}
/** Frame with X forward along dir, Y to the left, Z up, placed at origin. */
export function matrix4Frame(origin: Vec3Like, dir: Vec3Like, up: Vec3Like): Matrix4 {
  return matrix4FrameOf(origin.x, origin.y, origin.z, dir.x, dir.y, dir.z, up.x, up.y, up.z);
}
/** matrix4Frame of the numbers of origin, dir and up, worked out without vectors in between. */
export function matrix4FrameOf(ox: number, oy: number, oz: number, dx: number, dy: number, dz: number, ux: number, uy: number, uz: number): Matrix4 {
  // as vec3Normalize: a vector shorter than DIRECTION_EPS becomes zero
  let len = Math.sqrt(dx * dx + dy * dy + dz * dz);
  const Xk = len >= DIRECTION_EPS;
  const Xx = Xk ? dx / len : 0;
  const Xy = Xk ? dy / len : 0;
  const Xz = Xk ? dz / len : 0;
  let cx = uy * Xz - uz * Xy;
  let cy = uz * Xx - ux * Xz;
  let cz = ux * Xy - uy * Xx;
  len = Math.sqrt(cx * cx + cy * cy + cz * cz);
  const Yk = len >= DIRECTION_EPS;
  const Yx = Yk ? cx / len : 0;
  const Yy = Yk ? cy / len : 0;
  const Yz = Yk ? cz / len : 0;
  cx = Xy * Yz - Xz * Yy;
  cy = Xz * Yx - Xx * Yz;
  cz = Xx * Yy - Xy * Yx;
  len = Math.sqrt(cx * cx + cy * cy + cz * cz);
  const Zk = len >= DIRECTION_EPS;
  const Zx = Zk ? cx / len : 0;
  const Zy = Zk ? cy / len : 0;
  const Zz = Zk ? cz / len : 0;
  return new Matrix4([
    [Xx, Yx, Zx, ox],
    [Xy, Yy, Zy, oy],
    [Xz, Yz, Zz, oz],
    [0, 0, 0, 1],
  ]);
}
/** View matrix; `back` is the view's +Z axis, pointing from the scene towards the eye. */
export function matrix4LookAt(eye: Vec3Like, back: Vec3Like, up: Vec3Like): Matrix4 {
  const X = vec3Normalize(vec3Cross(up, back));
  const Y = vec3Normalize(vec3Cross(back, X));
  const Z = vec3Normalize(back);
  const row = (a: Vec3): number[] => [a.x, a.y, a.z, -(a.x * eye.x + a.y * eye.y + a.z * eye.z)];
  return new Matrix4([row(X), row(Y), row(Z), [0, 0, 0, 1]]);
}
/** fov is the angle across the width; clip z runs from -1 (near) to 1 (far). */
export function matrix4Perspective(fovDeg: number, width: number, height: number, near: number, far: number): Matrix4 {
  const t = Math.tan((fovDeg * Math.PI) / 360);
  return new Matrix4([
    [1 / t, 0, 0, 0],
    [0, width / (height * t), 0, 0],
    [0, 0, -(far + near) / (far - near), (-2 * far * near) / (far - near)],
    [0, 0, -1, 0],
  ]);
}
export function matrix4Orthographic(left: number, right: number, top: number, bottom: number, near: number, far: number): Matrix4 {
  return new Matrix4([
    [2 / (right - left), 0, 0, (left + right) / (left - right)],
    [0, 2 / (top - bottom), 0, (bottom + top) / (bottom - top)],
    [0, 0, 2 / (near - far), (near + far) / (near - far)],
    [0, 0, 0, 1],
  ]);
}
/** a x b; an `out` that is a or b is refused. */
export function matrix4Multiply(a: Matrix4, b: Matrix4, out?: Matrix4): Matrix4 {
  if (out && (out === a || out === b)) throw new Error('cannot inplace multiply with result in left or right');
  const A = a.rows;
  const B = b.rows;
  const r = out ? out.rows : identity4();
  for (let i = 0; i < 4; i++) {
    const ai = A[i];
    const ri = r[i];
    for (let j = 0; j < 4; j++) ri[j] = ai[0] * B[0][j] + ai[1] * B[1][j] + ai[2] * B[2][j] + ai[3] * B[3][j];
  }
  return out ?? new Matrix4(r);
}
/** m1 x m2 x ... (the last acts first); one argument is returned itself. */
export function matrix4Product(...ms: Matrix4[]): Matrix4 {
  if (ms.length === 0) return new Matrix4();
  let r = ms[0];
  for (let i = 1; i < ms.length; i++) r = matrix4Multiply(r, ms[i]);
  return r;
}
export function matrix4Transpose(m: Matrix4): Matrix4 {
  const r = identity4();
  for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) r[i][j] = m.rows[j][i];
  return new Matrix4(r);
}
/** Affine transform of a point, without perspective division. */
export function matrix4TransformPoint(m: Matrix4, p: Vec3Like): Vec3 {
  return matrix4TransformPointW(m, p, 1);
}
/** Rows 0-2 of m x (p, w); w = 0 transforms a direction. */
export function matrix4TransformPointW(m: Matrix4, p: Vec3Like, w = 1): Vec3 {
  const r = m.rows;
  const v = new Vec3();
  v.x = r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3] * w;
  v.y = r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3] * w;
  v.z = r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3] * w;
  return v;
}
/** Upper-left 3 x 3 times v. */
export function matrix4TransformVector(m: Matrix4, v: Vec3Like): Vec3 {
  return matrix4TransformPointW(m, v, 0);
}
export function matrix4TransformPoints(m: Matrix4, points: readonly Vec3Like[]): Vec3[] {
  return points.map((p) => matrix4TransformPointW(m, p, 1));
}
export function matrix4TransformXyz(m: Matrix4, x: number, y: number, z: number, w = 1): [number, number, number] {
  const r = m.rows;
  return [
    r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3] * w,
    r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3] * w,
    r[2][0] * x + r[2][1] * y + r[2][2] * z + r[2][3] * w,
  ];
}
/** m x (x, y, z, 1) without division; the caller divides by w'. */
export function matrix4TransformHomogeneous(m: Matrix4, x: number, y: number, z: number, out?: number[]): number[] {
  const r = m.rows;
  const o = out ?? [0, 0, 0, 0];
  for (let i = 0; i < 4; i++) o[i] = r[i][0] * x + r[i][1] * y + r[i][2] * z + r[i][3];
  return o;
}
export function matrix4TransformVec4(m: Matrix4, h: Vec4): Vec4 {
  const r = m.rows;
  const [x, y, z, w] = h.data;
  const o = new Vec4();
  for (let i = 0; i < 4; i++) o.data[i] = r[i][0] * x + r[i][1] * y + r[i][2] * z + r[i][3] * w;
  return o;
}
/** First three rows of a column (0 = X axis ... 3 = translation). */
export function matrix4Column(m: Matrix4, index: number): Vec3 {
  const r = m.rows;
  const v = new Vec3();
  v.x = r[0][index];
  v.y = r[1][index];
  v.z = r[2][index];
  return v;
}
/** Length of the first column: the scale of a similarity transform. */
export function matrix4ScaleFactor(m: Matrix4): number {
  const r = m.rows;
  return Math.sqrt(r[0][0] * r[0][0] + r[1][0] * r[1][0] + r[2][0] * r[2][0]);
}
/** A world transform that turns about the vertical only, without scaling. */
export function matrix4IsLevelRigid(m: Matrix4): boolean {
  const r = m.rows;
  const eps = 1e-12;
  return (
    Math.abs(r[2][0]) <= eps &&
    Math.abs(r[2][1]) <= eps &&
    Math.abs(r[0][2]) <= eps &&
    Math.abs(r[1][2]) <= eps &&
    Math.abs(r[2][2] - 1) <= eps &&
    Math.abs(r[0][0] * r[0][0] + r[1][0] * r[1][0] - 1) <= eps &&
    Math.abs(r[0][0] - r[1][1]) <= eps &&
    Math.abs(r[0][1] + r[1][0]) <= eps &&
    Math.abs(r[3][0]) + Math.abs(r[3][1]) + Math.abs(r[3][2]) <= eps &&
    Math.abs(r[3][3] - 1) <= eps
  );
}
/** Rotation, mirroring and uniform scaling: orthogonal upper columns of equal length. */
export function matrix4IsSimilarity(m: Matrix4): boolean {
  const cols = [matrix4Column(m, 0), matrix4Column(m, 1), matrix4Column(m, 2)];
  const s = cols[0].lengthSquared();
  if (!(s > MATRIX_EPS)) return false;
  for (let i = 0; i < 3; i++)
    for (let j = i; j < 3; j++) {
      const expected = i === j ? s : 0;
      if (!(Math.abs(cols[i].dot(cols[j]) - expected) <= MATRIX_EPS * s)) return false;
    }
  return true;
}
/** The same numbers in every place, to the bit. */
export function matrix4Identical(a: Matrix4, b: Matrix4): boolean {
  for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) if (!Object.is(a.rows[i][j], b.rows[i][j])) return false;
  return true;
}
export function matrix4Equals(a: Matrix4 | null | undefined, b: Matrix4 | null | undefined, eps = MATRIX_EPS): boolean {
  if (!a || !b) return false;
  for (let i = 0; i < 4; i++) for (let j = 0; j < 4; j++) if (!(Math.abs(a.rows[i][j] - b.rows[i][j]) < eps)) return false;
  return true;
}
