// Rewrites a WebAssembly binary so that its defined memory has no maximum.
// Usage: node drop-memory-max.mjs IN.wasm OUT.wasm
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const bytes = readFileSync(input);

function readLeb(buf, pos) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const b = buf[pos++];
    value += (b & 0x7f) * 2 ** shift;
    shift += 7;
    if ((b & 0x80) === 0) return [value, pos];
  }
}
function leb(value) {
  const out = [];
  do {
    let b = value % 128;
    value = Math.floor(value / 128);
    if (value > 0) b |= 0x80;
    out.push(b);
  } while (value > 0);
  return out;
}

const parts = [bytes.subarray(0, 8)];
let pos = 8;
let changed = false;
while (pos < bytes.length) {
  const id = bytes[pos];
  const [size, body] = readLeb(bytes, pos + 1);
  const end = body + size;
  if (id === 5) {
    let [count, p] = readLeb(bytes, body);
    const entries = [];
    for (let i = 0; i < count; i++) {
      const flags = bytes[p++];
      let min;
      [min, p] = readLeb(bytes, p);
      if (flags & 1) [, p] = readLeb(bytes, p);
      if (flags & ~1) throw new Error('unexpected memory flags ' + flags);
      entries.push(0, ...leb(min));
      changed = true;
    }
    const content = [...leb(count), ...entries];
    parts.push(Uint8Array.from([5, ...leb(content.length), ...content]));
  } else {
    parts.push(bytes.subarray(pos, end));
  }
  pos = end;
}
if (!changed) throw new Error('no memory section found');
writeFileSync(output, Buffer.concat(parts));
