// Regenerates the bundle icons in assets/icons/ with ImageMagick's `convert`:
// a curved piece of track (two rails over sleepers) on a rounded blue tile.
//   node tools/make-icons.mjs
// The PNGs and the .ico come from `convert`; the .icns container is assembled
// here from the 128, 256 and 512 pixel PNGs.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'assets', 'icons');
mkdirSync(out, { recursive: true });

// Track curving around the tile's lower-left corner.
const cx = 70;
const cy = 460;
const point = (r, deg) => {
  const a = (deg * Math.PI) / 180;
  return `${(cx + r * Math.cos(a)).toFixed(1)},${(cy + r * Math.sin(a)).toFixed(1)}`;
};
const draw = [];
draw.push("fill '#24507a' stroke none roundrectangle 16,16 496,496 88,88");
draw.push("stroke '#9a7b55' stroke-width 20 stroke-linecap butt fill none");
for (let deg = -86; deg <= -4; deg += 6.5) draw.push(`line ${point(205, deg)} ${point(345, deg)}`);
draw.push("stroke '#e9edf2' stroke-width 16 stroke-linecap round fill none");
for (const r of [235, 315]) {
  // Short straight pieces: IM's open paths get closed when stroked.
  for (let deg = -92; deg < 2; deg += 2) draw.push(`line ${point(r, deg)} ${point(r, deg + 2)}`);
}
const master = join(out, 'master.png');
execFileSync('convert', ['-size', '512x512', 'xc:none', '-draw', draw.join(' '), master]);

const sizes = [32, 128, 256, 512];
for (const s of sizes) {
  execFileSync('convert', [
    master,
    '-resize',
    `${s}x${s}`,
    '-depth',
    '8',
    '-strip',
    join(out, `${s}x${s}.png`),
  ]);
}
execFileSync('convert', [
  join(out, '256x256.png'),
  '-define',
  'icon:auto-resize=256,128,64,48,32,16',
  join(out, 'icon.ico'),
]);

// ICNS: "icns" + total length, then (type, length incl. 8-byte header, PNG data) chunks.
const chunks = [
  ['ic07', '128x128.png'],
  ['ic08', '256x256.png'],
  ['ic09', '512x512.png'],
].map(([type, file]) => {
  const png = readFileSync(join(out, file));
  const head = Buffer.alloc(8);
  head.write(type, 0, 'ascii');
  head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const body = Buffer.concat(chunks);
const head = Buffer.alloc(8);
head.write('icns', 0, 'ascii');
head.writeUInt32BE(body.length + 8, 4);
writeFileSync(join(out, 'icon.icns'), Buffer.concat([head, body]));
execFileSync('rm', ['-f', master]);
