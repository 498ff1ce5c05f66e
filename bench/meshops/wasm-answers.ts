// Answer digests of request frames in the engine's WebAssembly module, in the
// form meshops_answers prints them natively: name, answer length and the
// 64-bit FNV-1a digest of the answer bytes, or the engine's error.
// Usage: node wasm-answers.mjs WASM FRAME.bin...
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

import { MeshopsModule } from '../../lib/helper3d/meshops-module';

// 64-bit FNV-1a in four 16-bit limbs (the prime is 2^40 + 0x1b3), exact in
// plain numbers and far quicker than BigInt over answers of many megabytes.
function fnv1a(bytes: Uint8Array): string {
  let h0 = 0x2325;
  let h1 = 0x8422;
  let h2 = 0x9ce4;
  let h3 = 0xcbf2;
  for (let i = 0; i < bytes.length; i++) {
    h0 ^= bytes[i];
    const r0 = h0 * 0x1b3;
    const r1 = h1 * 0x1b3 + (r0 >>> 16);
    const r2 = h2 * 0x1b3 + h0 * 0x100 + Math.floor(r1 / 0x10000);
    const r3 = h3 * 0x1b3 + h1 * 0x100 + Math.floor(r2 / 0x10000);
    h0 = r0 & 0xffff;
    h1 = r1 % 0x10000;
    h2 = r2 % 0x10000;
    h3 = r3 % 0x10000;
  }
  const hex = (x: number) => x.toString(16).padStart(4, '0');
  return hex(h3) + hex(h2) + hex(h1) + hex(h0);
}

const [wasmPath, ...frames] = process.argv.slice(2);
const engine = await MeshopsModule.fromBytes(readFileSync(wasmPath));
for (const path of frames) {
  const frame = new Uint8Array(readFileSync(path));
  try {
    const answer = engine.run(frame);
    console.log(`${basename(path)} ${answer.length} ${fnv1a(answer)}`);
  } catch (e) {
    console.log(`${basename(path)} error ${e instanceof Error ? e.message : String(e)}`);
  }
}
