// Interface-layer CSG on the interface thread against the engine's
// WebAssembly module on the same small jobs (100 to 500 operand triangles,
// the size that runs on the interface thread): unions, subtractions and
// intersections of spheres, cylinders and boxes, in general position and
// with shared planes. Each job reports the median of repeated calls after a
// warm-up, for the script engine, the module alone (its request already
// encoded) and the module with encoding the request and decoding the answer,
// the three timed in turn.
// Usage: bench/csg/small-jobs.sh [FILTER] (node csg-bench.mjs WASM [FILTER] once bundled)
import { readFileSync } from 'node:fs';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';
import { runMeshOp } from '../../ui/csg/csg';
import { box, sphere } from '../../ui/csg/testing/meshes';
import { decodeMeshList, encodeMeshOpRequest } from '../../ui/mesh/mesh-forms';
import { TriMesh } from '../../ui/mesh/trimesh';
import { Vec3 } from '../../ui/geometry/vec3';

/** A closed cylinder along z with the given number of sides. */
function cylinder(
  cx: number,
  cy: number,
  r: number,
  z0: number,
  z1: number,
  sides: number,
): TriMesh {
  const m = new TriMesh(true);
  for (let i = 0; i < sides; i++) {
    const a = (2 * Math.PI * i) / sides;
    m.addVertex(new Vec3(cx + r * Math.cos(a), cy + r * Math.sin(a), z0));
    m.addVertex(new Vec3(cx + r * Math.cos(a), cy + r * Math.sin(a), z1));
  }
  const bottom = m.addVertex(new Vec3(cx, cy, z0));
  const top = m.addVertex(new Vec3(cx, cy, z1));
  for (let i = 0; i < sides; i++) {
    const b0 = 2 * i;
    const b1 = 2 * ((i + 1) % sides);
    m.addTriangle(b0, b1, b1 + 1);
    m.addTriangle(b0, b1 + 1, b0 + 1);
    m.addTriangle(bottom, b1, b0);
    m.addTriangle(top, b0 + 1, b1 + 1);
  }
  return m;
}

interface Job {
  name: string;
  op: 'union' | 'subtract' | 'intersect';
  meshes: TriMesh[];
}

const jobs: Job[] = [
  {
    name: 'union/spheres/112',
    op: 'union',
    meshes: [sphere([0, 0, 0], 10, 8, 5), sphere([6, 2, 1], 8, 8, 5)],
  },
  {
    name: 'union/spheres/240',
    op: 'union',
    meshes: [sphere([0, 0, 0], 10, 12, 6), sphere([6, 2, 1], 8, 12, 6)],
  },
  {
    name: 'union/spheres/480',
    op: 'union',
    meshes: [sphere([0, 0, 0], 10, 16, 8), sphere([6, 2, 1], 8, 16, 8)],
  },
  {
    name: 'subtract/box-cylinder/108',
    op: 'subtract',
    meshes: [box([0, 0, 0], [10, 10, 4]), cylinder(5, 5, 2, -1, 5, 24)],
  },
  {
    name: 'subtract/box-cylinder/204',
    op: 'subtract',
    meshes: [box([0, 0, 0], [10, 10, 4]), cylinder(5, 5, 2, -1, 5, 48)],
  },
  {
    name: 'subtract/box-flush-cylinder/204',
    op: 'subtract',
    meshes: [box([0, 0, 0], [10, 10, 4]), cylinder(5, 5, 2, 2, 4, 48)],
  },
  {
    name: 'intersect/spheres/240',
    op: 'intersect',
    meshes: [sphere([0, 0, 0], 10, 12, 6), sphere([6, 2, 1], 8, 12, 6)],
  },
  {
    name: 'union/row-of-boxes/120',
    op: 'union',
    meshes: Array.from({ length: 10 }, (_, i) => box([0.5 * i, 0, 0], [0.5 * i + 1, 1, 1])),
  },
  {
    name: 'union/stacked-boxes/96',
    op: 'union',
    meshes: Array.from({ length: 8 }, (_, i) => box([i % 2, 0, i], [(i % 2) + 2, 1, i + 1])),
  },
  {
    name: 'subtract/sphere-boxes/348',
    op: 'subtract',
    meshes: [
      sphere([0, 0, 0], 10, 16, 10),
      box([-2, -12, -12], [2, 12, 12]),
      box([-12, -2, -12], [12, 2, 12]),
    ],
  },
];

/**
 * Medians of the three ways of running a job, timed in turn call by call, so
 * that a busy machine slows all three alike.
 */
function medians(fns: (() => unknown)[], budgetMs = 3000, minRounds = 9): number[] {
  for (let i = 0; i < 5; i++) for (const fn of fns) fn();
  const times: number[][] = fns.map(() => []);
  const start = performance.now();
  while (times[0].length < minRounds || (performance.now() - start < budgetMs && times[0].length < 300)) {
    fns.forEach((fn, k) => {
      const t0 = performance.now();
      fn();
      times[k].push(performance.now() - t0);
    });
  }
  return times.map((t) => t.sort((a, b) => a - b)[t.length >> 1]);
}

/** The 1, 5 and 15 minute load averages, where the system tells them: a busy machine moves these figures. */
function loadAverages(): string {
  try {
    return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  } catch {
    return 'unknown';
  }
}

const [wasmPath, filter] = process.argv.slice(2);
const engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
const loadBefore = loadAverages();
console.log('\ninterface-layer CSG against the WebAssembly engine, small jobs (median ms)');
console.log(
  `  ${'job'.padEnd(34)} ${'tris'.padStart(5)} ${'script'.padStart(9)} ${'wasm'.padStart(9)} ${'wasm+wire'.padStart(10)} ${'ratio'.padStart(7)} ${'ratio/wire'.padStart(10)}`,
);
// Every job once on both engines first, so that no job pays for code still being compiled.
for (let round = 0; round < 5; round++)
  for (const job of jobs) {
    runMeshOp(job.op, job.meshes, { ph: 'auto' });
    engine.run(encodeMeshOpRequest({ op: job.op, ph: 'auto' }, job.meshes));
  }
const ratios: number[] = [];
for (const job of jobs) {
  if (filter && !job.name.includes(filter)) continue;
  const tris = job.meshes.reduce((n, m) => n + m.triangles.length, 0);
  const request = encodeMeshOpRequest({ op: job.op, ph: 'auto' }, job.meshes);
  const [script, wasm, wire] = medians([
    () => runMeshOp(job.op, job.meshes, { ph: 'auto' }),
    () => engine.run(request),
    () => decodeMeshList(engine.run(encodeMeshOpRequest({ op: job.op, ph: 'auto' }, job.meshes))),
  ]);
  ratios.push(script / wire);
  console.log(
    `  ${job.name.padEnd(34)} ${String(tris).padStart(5)} ${script.toFixed(2).padStart(9)} ${wasm.toFixed(2).padStart(9)} ${wire.toFixed(2).padStart(10)} ${(script / wasm).toFixed(2).padStart(6)}x ${(script / wire).toFixed(2).padStart(9)}x`,
  );
}
if (ratios.length > 0) {
  const geo = Math.exp(ratios.reduce((s, r) => s + Math.log(r), 0) / ratios.length);
  console.log(`  geometric mean of script / (wasm + wire): ${geo.toFixed(2)}x (target <= 1.5x)`);
}
console.log(`  load average before ${loadBefore}, after ${loadAverages()}`);
