// Prints the advance widths (thousandths of an em) of printable ASCII in a
// TrueType face, for the glyph-width table of ui/track/glyph-widths.ts.
// Usage: node tools/glyph-widths.mjs [font.ttf]
import { readFileSync } from 'node:fs';

const file = process.argv[2] ?? '/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf';
const buf = readFileSync(file);
const u16 = (o) => buf.readUInt16BE(o);
const i16 = (o) => buf.readInt16BE(o);
const u32 = (o) => buf.readUInt32BE(o);

const tables = new Map();
const count = u16(4);
for (let i = 0; i < count; i++) {
  const o = 12 + i * 16;
  tables.set(buf.toString('latin1', o, o + 4), u32(o + 8));
}
const need = (t) => {
  const o = tables.get(t);
  if (o === undefined) throw new Error('no ' + t + ' table in ' + file);
  return o;
};
const unitsPerEm = u16(need('head') + 18);
const metricCount = u16(need('hhea') + 34);
const hmtx = need('hmtx');
const advance = (g) => u16(hmtx + 4 * Math.min(g, metricCount - 1));

// The Unicode BMP subtable (format 4) of cmap.
const cmap = need('cmap');
let sub = -1;
for (let i = 0; i < u16(cmap + 2); i++) {
  const r = cmap + 4 + i * 8;
  const platform = u16(r);
  const encoding = u16(r + 2);
  const at = cmap + u32(r + 4);
  if (u16(at) === 4 && ((platform === 3 && encoding === 1) || platform === 0)) sub = at;
}
if (sub < 0) throw new Error('no format-4 cmap');
const segX2 = u16(sub + 6);
const ends = sub + 14;
const starts = ends + segX2 + 2;
const deltas = starts + segX2;
const ranges = deltas + segX2;
function glyphOf(c) {
  for (let i = 0; i < segX2 / 2; i++) {
    if (u16(ends + 2 * i) < c) continue;
    const start = u16(starts + 2 * i);
    if (start > c) return 0;
    const delta = i16(deltas + 2 * i);
    const ro = u16(ranges + 2 * i);
    if (ro === 0) return (c + delta) & 0xffff;
    const g = u16(ranges + 2 * i + ro + 2 * (c - start));
    return g === 0 ? 0 : (g + delta) & 0xffff;
  }
  return 0;
}

const widths = [];
for (let c = 32; c <= 126; c++) widths.push(Math.round((advance(glyphOf(c)) * 1000) / unitsPerEm));
const rows = [];
for (let i = 0; i < widths.length; i += 16)
  rows.push('  ' + widths.slice(i, i + 16).join(', ') + ',');
console.log(rows.join('\n'));
