// Points looked up by their exact coordinates (both zeros alike), in typed
// arrays with open addressing: no map entries and no lists per point. The
// welding and the patch grouping ask it for every corner of a mesh, most of
// which repeat a point seen before.

const hashView = new Float64Array(3);
const hashWords = new Int32Array(hashView.buffer);

/** A hash of the three coordinates in which 0 and -0 agree. */
export function hashCoordinates(x: number, y: number, z: number): number {
  hashView[0] = x === 0 ? 0 : x;
  hashView[1] = y === 0 ? 0 : y;
  hashView[2] = z === 0 ? 0 : z;
  let h = 0;
  for (let i = 0; i < 6; i++) h = Math.imul(h ^ hashWords[i], 0x9e3779b1) + i;
  return h >>> 0;
}

/**
 * Exact points -> numbers. Made once and reset for each use: typed arrays cost
 * far more to make than to clear, and a table lives for one pass over a mesh.
 */
export class ExactPointTable {
  private xyz = new Float64Array(0);
  private slots = new Int32Array(0);
  private values = new Int32Array(0);
  private mask = 0;
  private count = 0;
  private capacity = 0;

  /** Empties the table, with room for the given number of distinct points. */
  reset(capacity: number): this {
    const n = Math.max(1, capacity);
    let size = 16;
    while (size < 2 * n) size *= 2;
    if (this.values.length < n) {
      this.xyz = new Float64Array(3 * n);
      this.values = new Int32Array(n);
    }
    if (this.slots.length < size) this.slots = new Int32Array(size);
    else this.slots.fill(0, 0, size);
    this.mask = size - 1;
    this.count = 0;
    this.capacity = n;
    return this;
  }

  private slotOf(x: number, y: number, z: number): number {
    const c = this.xyz;
    let i = hashCoordinates(x, y, z) & this.mask;
    for (;;) {
      const k = this.slots[i];
      if (k === 0) return i;
      const o = 3 * (k - 1);
      if (c[o] === x && c[o + 1] === y && c[o + 2] === z) return i;
      i = (i + 1) & this.mask;
    }
  }

  /** The value stored for exactly this point, or -1. */
  get(x: number, y: number, z: number): number {
    const k = this.slots[this.slotOf(x, y, z)];
    return k === 0 ? -1 : this.values[k - 1];
  }

  /** Stores a value for a point not stored yet (a stored one keeps its value). */
  add(x: number, y: number, z: number, value: number): void {
    if (this.count >= this.capacity) throw new Error('exact point table full');
    const s = this.slotOf(x, y, z);
    if (this.slots[s] !== 0) return;
    const n = this.count++;
    this.xyz[3 * n] = x;
    this.xyz[3 * n + 1] = y;
    this.xyz[3 * n + 2] = z;
    this.values[n] = value;
    this.slots[s] = n + 1;
  }
}
