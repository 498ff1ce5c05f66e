// Classification in the engine's WebAssembly module (the mesh worker's road):
// closed spheres and terrain blocks of 10k, 100k and 1M triangles, with and
// without the self-intersection search; difference and union of two offset
// spheres of 20k, 100k and 1M triangles each and the union of ten
// overlapping spheres. Every case reports its first call apart from the median
// of the repeated calls after it: a first call may also pay for growing the
// module's memory and, early in the process, for code still being compiled.
// Usage: node wasm-bench.mjs WASM [FILTER]
import { readFileSync } from 'node:fs';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';

import { type RawMesh, requestMany, shifted, sphere, terrain } from './wasm-meshes';

function request(header: string, m: RawMesh): Uint8Array {
  const h = new TextEncoder().encode(header);
  const table = new TextEncoder().encode('[]');
  const v = m.positions.length / 3;
  const t = m.triangles.length / 3;
  const size = 12 + h.length + 12 + 16 + table.length + 12 * t + 24 * v;
  const out = new Uint8Array(size);
  const dv = new DataView(out.buffer);
  let at = 0;
  const u32 = (x: number) => {
    dv.setUint32(at, x, true);
    at += 4;
  };
  out.set(new TextEncoder().encode('MOPR'), 0);
  at = 4;
  u32(1);
  u32(h.length);
  out.set(h, at);
  at += h.length;
  out.set(new TextEncoder().encode('MMSH'), at);
  at += 4;
  u32(1);
  u32(1);
  u32(0);
  u32(v);
  u32(t);
  u32(table.length);
  out.set(table, at);
  at += table.length;
  for (const i of m.triangles) u32(i);
  for (const c of m.positions) {
    dv.setFloat64(at, c, true);
    at += 8;
  }
  return out;
}

const [wasmPath, filter] = process.argv.slice(2);
const engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
// The first call apart from the median of the calls after it (the one call
// itself when there is only one).
function summary(times: number[]): string {
  const rest = times.slice(1).sort((a, b) => a - b);
  const steady = rest.length ? rest[Math.floor(rest.length / 2)] : times[0];
  return `${steady.toFixed(1).padStart(10)} ms  first=${times[0].toFixed(1)} ms runs=${times.length}`;
}

console.log('wasm classification (ms per call: median of the repeated calls, and the first call)');
for (const [sizeName, triangles, runs] of [
  ['10k', 10_000, 9],
  ['100k', 100_000, 3],
  ['1M', 1_000_000, 4],
] as const) {
  for (const [shapeName, make] of [
    ['sphere', sphere],
    ['terrain', terrain],
  ] as const) {
    const mesh = make(triangles);
    for (const dsi of [false, true]) {
      const name = `wasm_classify/${shapeName}/${sizeName}/${dsi ? 'selfx' : 'no_selfx'}`;
      if (filter && !name.includes(filter)) continue;
      const frame = request(dsi ? '{"op":"classify"}' : '{"op":"classify","dsi":false}', mesh);
      const times: number[] = [];
      let report = '';
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        report = new TextDecoder().decode(engine.run(frame));
        times.push(performance.now() - start);
      }
      const cls = JSON.parse(report).watertightClass as string;
      console.log(`${name.padEnd(40)} ${summary(times)}  triangles=${mesh.triangles.length / 3} class=${cls}`);
    }
  }
}

console.log('wasm booleans (ms per call: median of the repeated calls, and the first call)');
const cases: [string, RawMesh[], string, number][] = [];
for (const [sizeName, triangles, runs] of [
  ['20k', 20_000, 5],
  ['100k', 100_000, 3],
  ['1M', 1_000_000, 1],
] as const) {
  const a = sphere(triangles);
  for (const op of ['subtract', 'union']) cases.push([`wasm_boolean/${op}/spheres/${sizeName}`, [a, shifted(a, 37, 21, 13)], op, runs]);
}
const ring: RawMesh[] = [];
for (let i = 0; i < 10; i++) {
  const a = (2 * Math.PI * i) / 10;
  ring.push(shifted(sphere(20_000), 250 * Math.cos(a), 250 * Math.sin(a), 7 * i));
}
cases.push(['wasm_boolean/union/ring10/20k', ring, 'union', 3]);
for (const [name, meshes, op, runs] of cases) {
  if (filter && !name.includes(filter)) continue;
  const frame = requestMany(`{"op":"${op}"}`, meshes);
  const times: number[] = [];
  let bytes = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    bytes = engine.run(frame).length;
    times.push(performance.now() - start);
  }
  const memory = (engine.exports.memory.buffer.byteLength / (1 << 20)).toFixed(0);
  console.log(`${name.padEnd(40)} ${summary(times)}  answer_bytes=${bytes} module_memory_mb=${memory}`);
}
