// Booleans in the engine's WebAssembly module beside the reference library's
// WebAssembly build (npm manifold-3d, a benchmark-only dependency) on the same
// meshes: difference and union of two offset spheres, the union of ten
// spheres on a ring (all with "ph":"auto"), n x n unit blocks united with a
// slab lying on their tops, and a terrain plate of 100k triangles minus a box
// sharing its bottom and one wall. One case per process so that the peak
// resident size printed is the case's own.
// Usage: node wasm-compare.mjs WASM CASE [ours|ref|both] [RUNS]
//   CASE: subtract/spheres/20k, union/spheres/100k, union/ring10/20k,
//         union/grid_slab/40, subtract/terrain_box/100k, ...
import { readFileSync } from 'node:fs';

import Module from 'manifold-3d';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';

import { type RawMesh, requestMany, shifted, sphere, terrain } from './wasm-meshes';

const BOX_FACES = [
  0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7,
  1, 7, 5,
];

function appendBox(pts: number[], tris: number[], lo: number[], hi: number[]): void {
  const b = pts.length / 3;
  for (let k = 0; k < 8; k++)
    pts.push(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]);
  for (const f of BOX_FACES) tris.push(b + f);
}

function box(lo: number[], hi: number[]): RawMesh {
  const pts: number[] = [];
  const tris: number[] = [];
  appendBox(pts, tris, lo, hi);
  return { positions: Float64Array.from(pts), triangles: Uint32Array.from(tris) };
}

/** n x n unit blocks one apart in one mesh (as in meshes.h). */
function blockGrid(n: number): RawMesh {
  const pts: number[] = [];
  const tris: number[] = [];
  for (let i = 0; i < n; i++)
    for (let j = 0; j < n; j++) appendBox(pts, tris, [2 * i, 2 * j, 0], [2 * i + 1, 2 * j + 1, 1]);
  return { positions: Float64Array.from(pts), triangles: Uint32Array.from(tris) };
}

function caseMeshes(name: string): { op: string; meshes: RawMesh[] } {
  const [op, shape, size] = name.split('/');
  if (shape === 'spheres') {
    const triangles = size === '1M' ? 1_000_000 : size === '100k' ? 100_000 : 20_000;
    const a = sphere(triangles);
    return { op, meshes: [a, shifted(a, 37, 21, 13)] };
  }
  if (shape === 'ring10') {
    const ring: RawMesh[] = [];
    for (let i = 0; i < 10; i++) {
      const a = (2 * Math.PI * i) / 10;
      ring.push(shifted(sphere(20_000), 250 * Math.cos(a), 250 * Math.sin(a), 7 * i));
    }
    return { op, meshes: ring };
  }
  if (shape === 'grid_slab') {
    const n = Number(size);
    return { op, meshes: [blockGrid(n), box([-0.5, -0.5, 1], [2 * n - 0.5, 2 * n - 0.5, 1.25])] };
  }
  if (shape === 'terrain_box')
    return { op, meshes: [terrain(100_000), box([2500, 0, 0], [7500, 5000, 1000])] };
  throw new Error(`unknown case ${name}`);
}

const median = (t: number[]) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
const rssMb = () => (process.resourceUsage().maxRSS / 1024).toFixed(0);

const [wasmPath, caseName, which = 'both', runsText = '3'] = process.argv.slice(2);
const runs = Number(runsText);
const { op, meshes } = caseMeshes(caseName);
const input = meshes.reduce((s, m) => s + m.triangles.length / 3, 0);

if (which === 'ours' || which === 'both') {
  const engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
  const frame = requestMany(`{"op":"${op}","ph":"auto"}`, meshes);
  const times: number[] = [];
  let bytes = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    bytes = engine.run(frame).length;
    times.push(performance.now() - start);
  }
  const memory = (engine.exports.memory.buffer.byteLength / (1 << 20)).toFixed(0);
  console.log(
    `ours_wasm/${caseName}`.padEnd(40) +
      ` ${median(times).toFixed(1).padStart(10)} ms  runs=${times.map((t) => t.toFixed(0)).join(',')} input_triangles=${input} answer_bytes=${bytes} module_memory_mb=${memory} peak_rss_mb=${rssMb()}`,
  );
}

if (which === 'ref' || which === 'both') {
  const wasm = await Module();
  wasm.setup();
  const { Manifold, Mesh } = wasm;
  // Inputs as the reference library's own mesh records (single precision
  // positions), built outside the timing; the timing covers making its solids,
  // the operation and reading the result back as a mesh.
  const records = meshes.map(
    (m) =>
      new Mesh({
        numProp: 3,
        vertProperties: Float32Array.from(m.positions),
        triVerts: Uint32Array.from(m.triangles),
      }),
  );
  const times: number[] = [];
  let outTriangles = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    const solids = records.map((rec) => new Manifold(rec));
    let result;
    if (op === 'union')
      result = solids.length === 2 ? solids[0].add(solids[1]) : Manifold.union(solids);
    else if (op === 'subtract') result = solids[0].subtract(solids[1]);
    else result = solids[0].intersect(solids[1]);
    const out = result.getMesh();
    times.push(performance.now() - start);
    outTriangles = out.triVerts.length / 3;
    for (const s of solids) s.delete();
    result.delete();
  }
  console.log(
    `manifold_wasm/${caseName}`.padEnd(40) +
      ` ${median(times).toFixed(1).padStart(10)} ms  runs=${times.map((t) => t.toFixed(0)).join(',')} input_triangles=${input} output_triangles=${outTriangles} peak_rss_mb=${rssMb()}`,
  );
}
