// Contour levels of a height grid by marching squares.

export interface ContourPoint {
  x: number;
  y: number;
}

export type HeightSampler = (i: number, j: number) => number;

/**
 * The contour of one level over a grid of (columns + 1) x (rows + 1) samples,
 * sample (i, j) standing at (originX + i * cellW, originY + j * cellH). The
 * segments are joined into polylines; a closed one repeats its first point.
 */
export function marchingSquares(
  columns: number,
  rows: number,
  originX: number,
  originY: number,
  cellW: number,
  cellH: number,
  sampler: HeightSampler,
  level: number,
  interpolate = true,
): ContourPoint[][] {
  const w = columns + 1;
  const h = rows + 1;
  const v = new Float64Array(w * h);
  for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) v[j * w + i] = sampler(i, j);

  // Crossing points are keyed by edge so that neighbouring cells share them exactly:
  // horizontal edge (i,j)-(i+1,j) has key 2*(j*w+i), vertical edge (i,j)-(i,j+1) key 2*(j*w+i)+1.
  const points = new Map<number, ContourPoint>();
  const point = (key: number): ContourPoint => {
    let p = points.get(key);
    if (p) return p;
    const idx = key >> 1;
    const i = idx % w;
    const j = (idx - i) / w;
    const a = v[idx]!;
    const b = key & 1 ? v[idx + w]! : v[idx + 1]!;
    const t = interpolate && a !== b ? (level - a) / (b - a) : 0.5;
    p =
      key & 1
        ? { x: originX + i * cellW, y: originY + (j + t) * cellH }
        : { x: originX + (i + t) * cellW, y: originY + j * cellH };
    points.set(key, p);
    return p;
  };

  const segments: [number, number][] = [];
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < columns; i++) {
      const k = j * w + i;
      const a = v[k]! >= level ? 1 : 0; // (i, j)
      const b = v[k + 1]! >= level ? 1 : 0; // (i+1, j)
      const c = v[k + w + 1]! >= level ? 1 : 0; // (i+1, j+1)
      const d = v[k + w]! >= level ? 1 : 0; // (i, j+1)
      const code = a | (b << 1) | (c << 2) | (d << 3);
      if (code === 0 || code === 15) continue;
      const bottom = 2 * k;
      const top = 2 * (k + w);
      const left = 2 * k + 1;
      const right = 2 * (k + 1) + 1;
      switch (code) {
        case 1:
        case 14:
          segments.push([left, bottom]);
          break;
        case 2:
        case 13:
          segments.push([bottom, right]);
          break;
        case 3:
        case 12:
          segments.push([left, right]);
          break;
        case 4:
        case 11:
          segments.push([right, top]);
          break;
        case 6:
        case 9:
          segments.push([bottom, top]);
          break;
        case 7:
        case 8:
          segments.push([left, top]);
          break;
        case 5:
        case 10: {
          // Saddle: the centre value decides which corners connect.
          const centre = (v[k]! + v[k + 1]! + v[k + w + 1]! + v[k + w]!) / 4 >= level ? 1 : 0;
          if ((code === 5) === (centre === 1)) {
            segments.push([left, top], [bottom, right]);
          } else {
            segments.push([left, bottom], [right, top]);
          }
          break;
        }
      }
    }
  }
  return joinSegments(segments).map((keys) => keys.map(point));
}

function joinSegments(segments: [number, number][]): number[][] {
  const byPoint = new Map<number, number[]>();
  segments.forEach(([a, b], s) => {
    for (const p of [a, b]) {
      const list = byPoint.get(p);
      if (list) list.push(s);
      else byPoint.set(p, [s]);
    }
  });
  const used = new Uint8Array(segments.length);
  const next = (at: number): number | undefined => {
    for (const s of byPoint.get(at) ?? []) {
      if (!used[s]) {
        used[s] = 1;
        const [a, b] = segments[s]!;
        return a === at ? b : a;
      }
    }
    return undefined;
  };
  const lines: number[][] = [];
  // Open chains first, started at their ends, then the closed loops.
  const starts = [...byPoint.keys()].filter((p) => byPoint.get(p)!.length === 1);
  const run = (start: number): void => {
    const line = [start];
    let at: number | undefined = start;
    while ((at = next(at)) !== undefined) line.push(at);
    if (line.length > 1) lines.push(line);
  };
  for (const p of starts) run(p);
  segments.forEach(([a], s) => {
    if (!used[s]) run(a);
  });
  return lines;
}

/**
 * Contour polylines at every level base + k * interval between the grid's
 * minimum and maximum, keyed by the level rounded to 9 decimals.
 */
export function contourLines(
  columns: number,
  rows: number,
  originX: number,
  originY: number,
  cellW: number,
  cellH: number,
  sampler: HeightSampler,
  interval: number,
  base = 0,
): Map<number, ContourPoint[][]> {
  if (!(interval > 0)) throw new Error('heightInterval must be positive');
  let min = Infinity;
  let max = -Infinity;
  for (let j = 0; j <= rows; j++) {
    for (let i = 0; i <= columns; i++) {
      const z = sampler(i, j);
      if (z < min) min = z;
      if (z > max) max = z;
    }
  }
  const out = new Map<number, ContourPoint[][]>();
  if (!(min <= max)) return out;
  const first = base + Math.ceil((min - base) / interval) * interval;
  for (let k = 0; ; k++) {
    const level = first + k * interval;
    if (level > max) break;
    const key = Math.round(level * 1e9) / 1e9;
    const lines = marchingSquares(columns, rows, originX, originY, cellW, cellH, sampler, level);
    if (lines.length > 0) out.set(key, lines);
  }
  return out;
}
