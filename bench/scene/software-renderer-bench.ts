// The software 3D renderer on a lit terrain of about 100k triangles at
// 1280 x 860, against a floor measured in the same run: a plain loop that
// fills as many pixels and depth values as the frame covers. With
// BASELINE=<commit>, run.sh also builds the renderer as it was at that commit,
// which draws the same frame in turn with the current one. The renderer keeps
// a mesh's shaded corners while the light stays as it was: the rows with the
// light changed before every frame show the frame without that.

import { loadavg } from 'node:os';
import { sha256Hex } from '../../ui/foundation/sha256';
import { report } from '../geometry/harness';
import { baselineModule, timeInTurns } from '../mesh/turns';
import { H, W, terrainFrame, type TerrainFrame } from './terrain-scene';

function hashes(f: TerrainFrame): string {
  const d = f.depth();
  const depthBytes = new Uint8Array(d.buffer, d.byteOffset, d.byteLength);
  return `frame sha256 ${sha256Hex(f.image()).slice(0, 16)}, depth ${sha256Hex(depthBytes).slice(0, 16)}`;
}

async function main(): Promise<void> {
  const ours = await terrainFrame();
  const base = await baselineModule<typeof import('./terrain-scene')>();
  const old = base ? await base.terrainFrame() : null;
  let covered = 0;
  const depthOf = ours.depth();
  for (let i = 0; i < depthOf.length; i++) if (depthOf[i] < 1) covered++;
  console.log(`triangles ${ours.triangles}, covered pixels ${covered} of ${W * H}`);
  // the frame itself, so that a faster renderer can be seen to draw the same
  console.log(hashes(ours));
  if (old) {
    const same = hashes(old) === hashes(ours);
    console.log(`baseline: ${hashes(old)} (${same ? 'the same' : 'DIFFERENT'})`);
  }
  const px = new Uint32Array(W * H),
    depth = new Float32Array(W * H);
  const floor = 'floor: fill covered pixels and depths';
  const contenders: [string, () => unknown][] = [
    ['software renderer, full frame', () => ours.render()],
    ['software renderer, full frame, light changed', () => ours.renderRelit()],
    [
      floor,
      () => {
        for (let i = 0; i < covered; i++) {
          px[i] = 0xff336699;
          depth[i] = i / covered;
        }
      },
    ],
  ];
  if (old)
    contenders.splice(
      2,
      0,
      ['baseline software renderer, full frame', () => old.render()],
      ['baseline, full frame, light changed', () => old.renderRelit()],
    );
  const rows = timeInTurns(contenders, 31, 5, true);
  report('Software 3D renderer, 1280 x 860', rows, floor);
  const floorCpu = rows.find((r) => r.name === floor)!.processorMedianMs!;
  console.log("  processor time of the same runs (medians), against the floor's:");
  for (const r of rows)
    console.log(
      `  ${r.name.padEnd(44)} ${r.processorMedianMs!.toFixed(2).padStart(9)} ms   ${(r.processorMedianMs! / floorCpu).toFixed(2)}x`,
    );
  console.log(
    `  load average ${loadavg()
      .map((l) => l.toFixed(2))
      .join(' ')}`,
  );
}

void main();
