// The geometry of the three benchmark scenes as plain arrays, shared by both
// renderers so that they draw exactly the same thing.

/** A grid of cols x rows quads (2 triangles each) at (ox, oy), facing +z. */
export function grid(cols, rows, ox, oy, size) {
  const n = (cols + 1) * (rows + 1);
  const positions = new Float32Array(3 * n);
  const normals = new Float32Array(3 * n);
  let k = 0;
  for (let j = 0; j <= rows; j++)
    for (let i = 0; i <= cols; i++) {
      positions[3 * k] = ox + (i / cols) * size;
      positions[3 * k + 1] = oy + (j / rows) * size;
      positions[3 * k + 2] = Math.sin(i * 0.3) * Math.cos(j * 0.2) * size * 0.02;
      normals[3 * k + 2] = 1;
      k++;
    }
  const indices = new Uint32Array(6 * cols * rows);
  let o = 0;
  for (let j = 0; j < rows; j++)
    for (let i = 0; i < cols; i++) {
      const a = j * (cols + 1) + i;
      const b = a + 1;
      const c = a + cols + 1;
      const d = c + 1;
      indices.set([a, b, d, a, d, c], o);
      o += 6;
    }
  return { positions, normals, indices };
}

/** 1M triangles: 100 grids of 100 x 50 quads on a 10 x 10 board. */
export function manyTriangles() {
  const meshes = [];
  for (let y = 0; y < 10; y++)
    for (let x = 0; x < 10; x++) meshes.push(grid(100, 50, x * 10 - 50, y * 10 - 50, 9.5));
  return meshes;
}

/** A small box (12 triangles) and 10,000 placements on a 100 x 100 board. */
export function instances() {
  const s = 0.3;
  const positions = [];
  const normals = [];
  const indices = [];
  const face = (n, u, v) => {
    const base = positions.length / 3;
    for (const [a, b] of [
      [-1, -1],
      [1, -1],
      [1, 1],
      [-1, 1],
    ]) {
      positions.push(
        s * (n[0] + a * u[0] + b * v[0]),
        s * (n[1] + a * u[1] + b * v[1]),
        s * (n[2] + a * u[2] + b * v[2]),
      );
      normals.push(...n);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  };
  face([0, 0, 1], [1, 0, 0], [0, 1, 0]);
  face([0, 0, -1], [0, 1, 0], [1, 0, 0]);
  face([1, 0, 0], [0, 1, 0], [0, 0, 1]);
  face([-1, 0, 0], [0, 0, 1], [0, 1, 0]);
  face([0, 1, 0], [0, 0, 1], [1, 0, 0]);
  face([0, -1, 0], [1, 0, 0], [0, 0, 1]);
  const offsets = [];
  for (let y = 0; y < 100; y++) for (let x = 0; x < 100; x++) offsets.push([x - 49.5, y - 49.5, 0]);
  return {
    mesh: {
      positions: new Float32Array(positions),
      normals: new Float32Array(normals),
      indices: new Uint32Array(indices),
    },
    offsets,
  };
}

/** 2,000 line paths of 50 segments each. */
export function linePaths() {
  const paths = [];
  for (let p = 0; p < 2000; p++) {
    const pts = new Float32Array(3 * 51);
    const y0 = (p / 2000) * 100 - 50;
    for (let i = 0; i <= 50; i++) {
      pts[3 * i] = (i / 50) * 100 - 50;
      pts[3 * i + 1] = y0 + Math.sin(i * 0.4 + p) * 0.5;
      pts[3 * i + 2] = 0;
    }
    paths.push(pts);
  }
  return paths;
}
