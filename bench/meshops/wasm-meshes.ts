// Test meshes and request frames shared by the WebAssembly benchmark runners: the
// same closed spheres and terrain blocks the native benchmarks use, built here in
// the script so both runners feed the module identical bytes.

export interface RawMesh {
  positions: Float64Array;
  triangles: Uint32Array;
}

export function sphere(triangles: number, r = 100): RawMesh {
  const stacks = Math.round(Math.sqrt(triangles / 4)) + 1;
  const slices = 2 * (stacks - 1);
  const pts: number[] = [0, 0, r];
  for (let i = 1; i < stacks; i++)
    for (let j = 0; j < slices; j++) {
      const th = (Math.PI * i) / stacks;
      const ph = (2 * Math.PI * j) / slices;
      pts.push(r * Math.sin(th) * Math.cos(ph), r * Math.sin(th) * Math.sin(ph), r * Math.cos(th));
    }
  pts.push(0, 0, -r);
  const ring = (i: number, j: number) => 1 + (i - 1) * slices + (j % slices);
  const bottom = pts.length / 3 - 1;
  const tris: number[] = [];
  for (let j = 0; j < slices; j++) tris.push(0, ring(1, j), ring(1, j + 1));
  for (let i = 1; i + 1 < stacks; i++)
    for (let j = 0; j < slices; j++) {
      tris.push(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
      tris.push(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
    }
  for (let j = 0; j < slices; j++) tris.push(bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j));
  return { positions: Float64Array.from(pts), triangles: Uint32Array.from(tris) };
}

export function terrain(triangles: number): RawMesh {
  const n = Math.round(Math.sqrt(triangles / 4));
  const size = 10000;
  const height = (i: number, j: number) =>
    300 + 120 * Math.sin(i * 0.21) * Math.cos(j * 0.17) + 15 * ((i * 7 + j * 13) % 5);
  const pts: number[] = [];
  for (let layer = 0; layer < 2; layer++)
    for (let i = 0; i <= n; i++)
      for (let j = 0; j <= n; j++)
        pts.push((size * i) / n, (size * j) / n, layer === 0 ? height(i, j) : 0);
  const at = (layer: number, i: number, j: number) => layer * (n + 1) * (n + 1) + i * (n + 1) + j;
  const tris: number[] = [];
  for (let i = 0; i < n; i++)
    for (let j = 0; j < n; j++) {
      tris.push(
        at(0, i, j),
        at(0, i + 1, j),
        at(0, i + 1, j + 1),
        at(0, i, j),
        at(0, i + 1, j + 1),
        at(0, i, j + 1),
      );
      tris.push(
        at(1, i, j),
        at(1, i + 1, j + 1),
        at(1, i + 1, j),
        at(1, i, j),
        at(1, i, j + 1),
        at(1, i + 1, j + 1),
      );
    }
  const rim: [number, number][] = [];
  for (let i = 0; i < n; i++) rim.push([i, 0]);
  for (let j = 0; j < n; j++) rim.push([n, j]);
  for (let i = n; i > 0; i--) rim.push([i, n]);
  for (let j = n; j > 0; j--) rim.push([0, j]);
  for (let k = 0; k < rim.length; k++) {
    const [i0, j0] = rim[k];
    const [i1, j1] = rim[(k + 1) % rim.length];
    const t0 = at(0, i0, j0),
      t1 = at(0, i1, j1),
      b0 = at(1, i0, j0),
      b1 = at(1, i1, j1);
    tris.push(b0, b1, t1, b0, t1, t0);
  }
  return { positions: Float64Array.from(pts), triangles: Uint32Array.from(tris) };
}

export function shifted(m: RawMesh, dx: number, dy: number, dz: number): RawMesh {
  const positions = Float64Array.from(m.positions);
  for (let i = 0; i < positions.length; i += 3) {
    positions[i] += dx;
    positions[i + 1] += dy;
    positions[i + 2] += dz;
  }
  return { positions, triangles: m.triangles };
}

/** A request frame over several meshes without attributes or materials. */
export function requestMany(header: string, meshes: RawMesh[]): Uint8Array {
  const enc = new TextEncoder();
  const h = enc.encode(header);
  const table = enc.encode('[]');
  let size = 12 + h.length + 12;
  for (const m of meshes)
    size += 16 + table.length + 4 * m.triangles.length + 8 * m.positions.length;
  const out = new Uint8Array(size);
  const dv = new DataView(out.buffer);
  let at = 0;
  const u32 = (x: number) => {
    dv.setUint32(at, x, true);
    at += 4;
  };
  out.set(enc.encode('MOPR'), 0);
  at = 4;
  u32(1);
  u32(h.length);
  out.set(h, at);
  at += h.length;
  out.set(enc.encode('MMSH'), at);
  at += 4;
  u32(1);
  u32(meshes.length);
  for (const m of meshes) {
    u32(0);
    u32(m.positions.length / 3);
    u32(m.triangles.length / 3);
    u32(table.length);
    out.set(table, at);
    at += table.length;
    for (const i of m.triangles) u32(i);
    for (const c of m.positions) {
      dv.setFloat64(at, c, true);
      at += 8;
    }
  }
  return out;
}
