// The selection decorations: wire boxes around the selected elements (and
// around the groups the user entered), and three axis arrows at the lower
// corner of each selected element. Written as coloured line segments into
// flat buffers, so that a selection of thousands of elements costs one
// pass, then made one line mesh for the "dynamic" layer.

import { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { RenderMesh, type FloatBuffer } from '../scene/render-mesh';
import { SceneObject, type PickHit } from '../scene/scene-object';

export const DECORATION_GROWTH = 3;
export const ENTERED_COLOR = new Color(1, 0.64, 0, 1);
export const SELECTED_COLOR = new Color(1, 0, 0, 1);
export const NESTED_COLOR = new Color(1, 0, 1, 1);
export const AXIS_COLORS: readonly Color[] = [new Color(1, 0, 0, 1), new Color(0, 0.75, 0.5, 1), new Color(0, 0, 1, 1)];

export interface DecoratedBox {
  bounds: Box3;
  kind: 'entered' | 'selected' | 'nested';
}

/**
 * Coloured line segments in growing flat buffers, kept from one use to the
 * next: allocating the buffers of a selection of thousands of elements
 * again on every change made the engine collect the whole heap every other
 * time. `toMeshes` answers views into the buffers, so a buffer must not be
 * written again while its meshes are shown (the editor takes turns with two).
 */
export class LineBuffer {
  positions = new Float32Array(6 * 64);
  colors = new Float32Array(8 * 64);
  count = 0;
  /** The metalness (0.5), roughness (0.5) and emission (0) of every vertex, each in its own array. */
  private metal = new Float32Array(0);
  private rough = new Float32Array(0);
  private zero = new Float32Array(0);
  /** Makes room for this many more segments at once (a large selection would otherwise grow the buffers a dozen times). */
  reserve(more: number): void {
    const need = 6 * (this.count + more);
    if (need <= this.positions.length) return;
    let cap = this.positions.length;
    while (cap < need) cap *= 2;
    this.resize(cap);
  }
  /** Empties the buffer for about this many segments; buffers far larger than that are given back. */
  clear(expected = 0): void {
    this.count = 0;
    const want = 6 * Math.max(64, expected);
    if (this.positions.length > 8 * want) this.resize(want);
  }
  private resize(cap: number): void {
    const p = new Float32Array(cap);
    p.set(this.positions.subarray(0, Math.min(cap, 6 * this.count)));
    this.positions = p;
    const q = new Float32Array((cap / 6) * 8);
    q.set(this.colors.subarray(0, Math.min(q.length, 8 * this.count)));
    this.colors = q;
    if (this.metal.length > cap / 3) {
      this.metal = new Float32Array(0);
      this.rough = new Float32Array(0);
      this.zero = new Float32Array(0);
    }
  }
  add(ax: number, ay: number, az: number, bx: number, by: number, bz: number, c: Color): void {
    if (6 * (this.count + 1) > this.positions.length) this.reserve(1);
    const o = 6 * this.count,
      k = 8 * this.count;
    const P = this.positions,
      C = this.colors;
    P[o] = ax;
    P[o + 1] = ay;
    P[o + 2] = az;
    P[o + 3] = bx;
    P[o + 4] = by;
    P[o + 5] = bz;
    C[k] = C[k + 4] = c.r;
    C[k + 1] = C[k + 5] = c.g;
    C[k + 2] = C[k + 6] = c.b;
    C[k + 3] = C[k + 7] = c.a;
    this.count++;
  }
  segment(a: Vec3Like, b: Vec3Like, c: Color): void {
    this.add(a.x, a.y, a.z, b.x, b.y, b.z, c);
  }
  /**
   * Line meshes of every segment, at most `CHUNK_SEGMENTS` segments each;
   * empty when there is none. The meshes view the buffer's arrays (no copy).
   */
  toMeshes(): RenderMesh[] {
    const n = this.count;
    if (n === 0) return [];
    const P = this.positions,
      C = this.colors;
    const v = 2 * n;
    if (this.metal.length < v) {
      const size = Math.max(v, this.positions.length / 3);
      this.metal = new Float32Array(size).fill(0.5);
      this.rough = new Float32Array(size).fill(0.5);
      this.zero = new Float32Array(size);
    }
    const { metal, rough, zero } = this;
    const out: RenderMesh[] = [];
    for (let first = 0; first < n; first += CHUNK_SEGMENTS) {
      const count = Math.min(CHUNK_SEGMENTS, n - first);
      const a = 2 * first,
        b = a + 2 * count;
      const mesh = new RenderMesh(1);
      mesh.noShadow = true;
      adopt(mesh.positions, P.subarray(3 * a, 3 * b));
      adopt(mesh.colors, C.subarray(4 * a, 4 * b));
      adopt(mesh.metalness, metal.subarray(a, b));
      adopt(mesh.roughness, rough.subarray(a, b));
      adopt(mesh.emission, zero.subarray(a, b));
      mesh.vertexCount = b - a;
      mesh.coloredCount = b - a;
      mesh.indices = count === CHUNK_SEGMENTS ? fullChunkIndices() : identityIndices(b - a);
      out.push(mesh);
    }
    return out;
  }
}

/** Segments per decoration mesh: a selection of thousands of elements is drawn as a few meshes of this size. */
export const CHUNK_SEGMENTS = 8192;

function adopt(buffer: FloatBuffer, values: Float32Array): void {
  buffer.array = values;
  buffer.length = values.length;
}

function identityIndices(n: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < n; i++) out.push(i);
  return out;
}

let fullChunk: readonly number[] | null = null;
/**
 * The indices of a full chunk, 0 to 2 x CHUNK_SEGMENTS - 1, made once and
 * shared by every full decoration mesh: building a list of half a million
 * indices for each change of a large selection cost more than all the rest.
 * Frozen, so that nothing can change it for the other meshes.
 */
function fullChunkIndices(): number[] {
  fullChunk ??= Object.freeze(identityIndices(2 * CHUNK_SEGMENTS));
  return fullChunk as number[];
}

/** The twelve edges of a box grown by 3 mm per axis. */
export function wireBox(bounds: Box3, color: Color, out: LineBuffer): void {
  const g = DECORATION_GROWTH;
  const x0 = bounds.lower.x - g,
    y0 = bounds.lower.y - g,
    z0 = bounds.lower.z - g;
  const x1 = bounds.higher.x + g,
    y1 = bounds.higher.y + g,
    z1 = bounds.higher.z + g;
  for (let i = 0; i < 2; i++) {
    const z = i === 0 ? z0 : z1;
    out.add(x0, y0, z, x1, y0, z, color);
    out.add(x1, y0, z, x1, y1, z, color);
    out.add(x1, y1, z, x0, y1, z, color);
    out.add(x0, y1, z, x0, y0, z, color);
  }
  out.add(x0, y0, z0, x0, y0, z1, color);
  out.add(x1, y0, z0, x1, y0, z1, color);
  out.add(x1, y1, z0, x1, y1, z1, color);
  out.add(x0, y1, z0, x0, y1, z1, color);
}

/** The length of the axis arrows of a box: 0.35 of its smallest dimension, within 10 to 50 mm. */
export function axisArrowLength(bounds: Box3): number {
  const s = bounds.size();
  return Math.min(50, Math.max(10, 0.35 * Math.min(s.x, s.y, s.z)));
}

/** Segments of one box's wire frame and axis arrows. */
export const SEGMENTS_PER_BOX = 12;
export const SEGMENTS_PER_ARROWS = 15;

/** X, Y and Z arrows from the lower corner, each with a head of four lines a quarter of its length long. */
export function axisArrows(bounds: Box3, out: LineBuffer): void {
  const length = axisArrowLength(bounds);
  const head = length / 4;
  const half = head / 2;
  const x = bounds.lower.x,
    y = bounds.lower.y,
    z = bounds.lower.z;
  // X: the head lines bend back along x and out along y and z
  let c = AXIS_COLORS[0];
  const tx = x + length;
  out.add(x, y, z, tx, y, z, c);
  out.add(tx, y, z, tx - head, y + half, z, c);
  out.add(tx, y, z, tx - head, y - half, z, c);
  out.add(tx, y, z, tx - head, y, z + half, c);
  out.add(tx, y, z, tx - head, y, z - half, c);
  c = AXIS_COLORS[1];
  const ty = y + length;
  out.add(x, y, z, x, ty, z, c);
  out.add(x, ty, z, x + half, ty - head, z, c);
  out.add(x, ty, z, x - half, ty - head, z, c);
  out.add(x, ty, z, x, ty - head, z + half, c);
  out.add(x, ty, z, x, ty - head, z - half, c);
  c = AXIS_COLORS[2];
  const tz = z + length;
  out.add(x, y, z, x, y, tz, c);
  out.add(x, y, tz, x + half, y, tz - head, c);
  out.add(x, y, tz, x - half, y, tz - head, c);
  out.add(x, y, tz, x, y + half, tz - head, c);
  out.add(x, y, tz, x, y - half, tz - head, c);
}

/** The decorations of a selection into a line buffer (emptied first). */
export function writeDecorations(boxes: readonly DecoratedBox[], out: LineBuffer = new LineBuffer()): LineBuffer {
  const segments = boxes.length * (SEGMENTS_PER_BOX + SEGMENTS_PER_ARROWS);
  out.clear(segments);
  out.reserve(segments);
  for (const d of boxes) {
    if (d.bounds.isEmpty) continue;
    const color = d.kind === 'entered' ? ENTERED_COLOR : d.kind === 'nested' ? NESTED_COLOR : SELECTED_COLOR;
    wireBox(d.bounds, color, out);
    if (d.kind !== 'entered') axisArrows(d.bounds, out);
  }
  return out;
}

/**
 * The decorations of a selection as one scene object whose line meshes are
 * written when first asked for, which is when the next frame draws them: a
 * rubber band changes the selection on every pointer move, often faster
 * than frames are drawn, and only the selection a frame shows needs its
 * quarter of a million segments written. The bounds come from the boxes
 * without writing anything, and lines are never hit by a pick.
 * `buffer` hands out the line buffer to write into when the meshes are
 * made (the editor's two in turn); `extra` adds further segments (guides).
 */
export class DecorationObject extends SceneObject {
  private meshes: RenderMesh[] | null = null;
  constructor(
    private readonly boxes: readonly DecoratedBox[],
    private readonly buffer: () => LineBuffer,
    private readonly extra: ((out: LineBuffer) => void) | null = null,
    private readonly extraPoints: readonly Vec3Like[] = [],
  ) {
    super();
  }

  /** Whether the meshes were written (a frame or a caller asked for them). */
  get written(): boolean {
    return this.meshes !== null;
  }

  override renderMeshes(): RenderMesh[] {
    if (!this.meshes) {
      const lines = writeDecorations(this.boxes, this.buffer());
      this.extra?.(lines);
      this.meshes = lines.toMeshes();
    }
    return this.meshes;
  }

  /** The box of every segment the meshes hold, worked out from the boxes. */
  override bounds(): Box3 {
    if (!this.cachedBounds) {
      const b = new Box3();
      const g = DECORATION_GROWTH;
      for (const d of this.boxes) {
        const box = d.bounds;
        if (box.isEmpty) continue;
        const l = box.lower,
          h = box.higher;
        if (d.kind === 'entered') {
          b.addPoint(new Vec3(l.x - g, l.y - g, l.z - g));
          b.addPoint(new Vec3(h.x + g, h.y + g, h.z + g));
          continue;
        }
        // the arrows reach their length from the lower corner, their heads an eighth of it aside
        const length = axisArrowLength(box);
        const low = Math.max(g, length / 8);
        b.addPoint(new Vec3(l.x - low, l.y - low, l.z - low));
        b.addPoint(new Vec3(Math.max(h.x + g, l.x + length), Math.max(h.y + g, l.y + length), Math.max(h.z + g, l.z + length)));
      }
      for (const p of this.extraPoints) b.addPoint(p);
      this.cachedBounds = b;
    }
    return this.cachedBounds;
  }

  override pick(): PickHit | null {
    return null;
  }
}
