import { QUATERNION_MIN_LENGTH } from './tolerances';

export class Quaternion {
  constructor(
    public x = 0,
    public y = 0,
    public z = 0,
    public w = 1,
  ) {}
  /** Hamilton product this x q, normalised. */
  multiply(q: Quaternion): Quaternion {
    const { x, y, z, w } = this;
    const r = new Quaternion(
      w * q.x + x * q.w + y * q.z - z * q.y,
      w * q.y - x * q.z + y * q.w + z * q.x,
      w * q.z + x * q.y - y * q.x + z * q.w,
      w * q.w - x * q.x - y * q.y - z * q.z,
    );
    return r.normalize();
  }
  lengthSquared(): number {
    return this.x * this.x + this.y * this.y + this.z * this.z + this.w * this.w;
  }
  length(): number {
    return Math.sqrt(this.lengthSquared());
  }
  /** Divides in place; a quaternion shorter than 1e-12 becomes the identity. */
  normalize(): this {
    const len = this.length();
    if (!(len >= QUATERNION_MIN_LENGTH)) {
      this.x = this.y = this.z = 0;
      this.w = 1;
    } else {
      this.x /= len;
      this.y /= len;
      this.z /= len;
      this.w /= len;
    }
    return this;
  }
}
