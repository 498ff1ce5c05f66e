// Reading a DXF of 100,000 entities (lines, polylines, arcs, circles and 3D faces, written by
// python3-ezdxf), against python3-ezdxf reading the same file, in turns in the same run. Our rows:
// the reader alone (the file read into its entities), and the whole import (also turned into
// plan elements, as File › Import… does). Each side's time includes reading the file's bytes.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Color } from '../../ui/geometry/color';
import { Pose } from '../../ui/geometry/pose';
import { readDxf } from '../../ui/exchange/dxf-reader';
import { dxfEntitiesToElements } from '../../ui/exchange/file-imports';

const PYTHON = process.env.BENCH_PYTHON ?? '/usr/bin/python3';
const ENTITIES = Number(process.env.BENCH_ENTITIES ?? 100000);

const WRITE = `
import sys, math, random, ezdxf
random.seed(7)
doc = ezdxf.new('R2000')
msp = doc.modelspace()
for name in ('track', 'scenery', 'notes'):
    doc.layers.add(name)
n = int(sys.argv[2])
for i in range(n):
    x, y = random.uniform(-5000, 5000), random.uniform(-5000, 5000)
    layer = ('track', 'scenery', 'notes')[i % 3]
    k = i % 20
    if k < 8:
        msp.add_line((x, y, 0), (x + random.uniform(-50, 50), y + random.uniform(-50, 50), 0), dxfattribs={'layer': layer})
    elif k < 12:
        msp.add_lwpolyline([(x + j * 10, y + random.uniform(-5, 5)) for j in range(5)], close=(i % 2 == 0), dxfattribs={'layer': layer})
    elif k < 15:
        msp.add_arc((x, y), random.uniform(1, 100), random.uniform(0, 180), random.uniform(180, 360), dxfattribs={'layer': layer})
    elif k < 17:
        msp.add_circle((x, y), random.uniform(1, 100), dxfattribs={'layer': layer, 'color': 1 + i % 7})
    else:
        msp.add_3dface([(x, y, 0), (x + 10, y, 0), (x + 10, y + 10, 5), (x, y + 10, 5)], dxfattribs={'layer': layer})
doc.saveas(sys.argv[1])
`;

const READ = `
import sys, time, json, ezdxf
times = []
for _ in range(int(sys.argv[2])):
    t0 = time.perf_counter()
    doc = ezdxf.readfile(sys.argv[1])
    n = len(doc.modelspace())
    times.append((time.perf_counter() - t0) * 1000)
print(json.dumps({'ms': times, 'entities': n}))
`;

function python(script: string, args: string[]): string {
  const r = spawnSync(PYTHON, ['-c', script, ...args], {
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  if (r.status !== 0) throw new Error('python3-ezdxf failed: ' + r.stderr);
  return r.stdout;
}

const median = (s: number[]) => [...s].sort((a, b) => a - b)[s.length >> 1];

function main(): void {
  const dir = mkdtempSync(path.join(tmpdir(), 'kolmo-dxf-bench-'));
  try {
    const file = path.join(dir, 'entities.dxf');
    python(WRITE, [file, String(ENTITIES)]);
    const ours: number[] = [];
    const whole: number[] = [];
    const theirs: number[] = [];
    let counts = { ours: 0, elements: 0, theirs: 0 };
    const readOurs = () => readDxf(new Uint8Array(readFileSync(file)), () => {});
    readOurs();
    const rounds = Number(process.env.BENCH_ROUNDS ?? 4);
    const perRound = 3;
    for (let r = 0; r < rounds; r++) {
      const answer = JSON.parse(python(READ, [file, String(perRound)])) as {
        ms: number[];
        entities: number;
      };
      theirs.push(...answer.ms);
      counts.theirs = answer.entities;
      for (let i = 0; i < perRound; i++) {
        let t0 = performance.now();
        const model = readOurs();
        ours.push(performance.now() - t0);
        counts.ours = model.entities.length;
        t0 = performance.now();
        const m = readOurs();
        const group = dxfEntitiesToElements(
          m,
          new Pose(),
          m.entities,
          1,
          new Color(0, 0, 0, 1),
          () => {},
        );
        whole.push(performance.now() - t0);
        counts.elements = group.getChildren().length;
      }
    }
    const base = median(theirs);
    console.log(
      `\nReading a DXF of ${ENTITIES} entities (${(statSync(file).size / 1e6).toFixed(1)} MB, written by python3-ezdxf), ${rounds} rounds of ${perRound} runs in turns`,
    );
    console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').trim()}`);
    const row = (name: string, s: number[], n: string) =>
      console.log(
        `  ${name.padEnd(42)} median ${median(s).toFixed(1).padStart(8)} ms   best ${Math.min(...s)
          .toFixed(1)
          .padStart(8)} ms   ${(median(s) / base).toFixed(2)}x   ${n}`,
      );
    row('python3-ezdxf: ezdxf.readfile', theirs, counts.theirs + ' entities');
    row('ours: readDxf', ours, counts.ours + ' entities');
    row('ours: readDxf and the plan elements', whole, counts.elements + ' elements');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

main();
