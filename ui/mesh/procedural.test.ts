import { build } from 'esbuild';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { sha256Hex } from '../foundation/sha256';
import {
  drawGeneratedTextureNow,
  fractalNoise,
  fractalNoiseRows,
  generatorId,
  generatorPresets,
  layoutCourses,
  parseGeneratedTextureId,
  registerBuiltInTextureGenerators,
  seededRandom,
  textureGeneratorSchema,
  valueNoise,
  valueNoiseRows,
  warmUpTextureGenerators,
  type GeneratedImage,
} from './procedural';
import { MATERIAL_LIBRARY } from './material';
import { TextureDrawClient, texturePoolSize, type TextureWorkerLike } from './texture-client';

// Each texture takes a fraction of a second to draw; a loaded machine needs more than the default time.
vi.setConfig({ testTimeout: 180_000, hookTimeout: 60_000 });

registerBuiltInTextureGenerators();
const draw = (id: string) => drawGeneratedTextureNow(id);
const digest = (id: string) => sha256Hex(draw(id)!.samples).slice(0, 16);

describe('generated texture ids', () => {
  it.each([
    ['gen:brick', { name: 'brick', params: {} }],
    [
      'gen:wood: knots = 0.5 ,board=90,board=120,junk,=x',
      { name: 'wood', params: { knots: '0.5', board: '120' } },
    ],
    ['gen:', undefined],
    ['gen::a=1', undefined],
    ['brick', undefined],
    [null, undefined],
  ])('%s', (id, expected) => {
    const spec = parseGeneratedTextureId(id);
    expect(spec && { name: spec.name, params: Object.fromEntries(spec.params) }).toEqual(expected);
  });

  it('builds ids in the given order', () => {
    expect(generatorId('roof')).toBe('gen:roof');
    expect(
      generatorId('wood', [
        ['wood', '996633'],
        ['board', 150],
        ['knots', 0.35],
      ]),
    ).toBe('gen:wood:wood=996633,board=150,knots=0.35');
  });
});

describe('random numbers and noise', () => {
  it('Mulberry32 gives the published sequence', () => {
    const r = seededRandom(1);
    expect([r(), r(), r()].map((v) => Math.round(v * 4294967296))).toEqual([
      2693262067, 11749833, 2265367787,
    ]);
    // Far into the stream, where the state has wrapped many times.
    const q = seededRandom(0xdeadbeef);
    for (let i = 0; i < 100000; i++) q();
    expect(Math.round(q() * 4294967296)).toBe(4055427811);
  });

  it('value noise is periodic and bounded; fractal noise is centred', () => {
    const n = valueNoise(seededRandom(7), 5);
    expect(n(0.3, 0.7)).toBe(n(1.3, -0.3));
    const f = fractalNoise(seededRandom(9), [100, 30], [0.6, 0.4]);
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = 0; i < 2000; i++) {
      const v = f(i * 7.3, i * 3.1);
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    expect(lo).toBeGreaterThanOrEqual(-1);
    expect(hi).toBeLessThanOrEqual(1);
    expect(lo).toBeLessThan(-0.2);
    expect(hi).toBeGreaterThan(0.2);
  });

  it('noise a row at a time gives the noise point by point, whatever rows or textures came before', () => {
    // rows at repeated x coordinates (looked up from tables after the first), a
    // row between them at other ones, points in between, and coordinates that
    // are not finite numbers; in millimetres for the fractal noise, in periods
    // for the value noise
    const cases = [
      [valueNoise(seededRandom(4), 7), valueNoiseRows(seededRandom(4), 7), 0.001],
      [
        fractalNoise(seededRandom(8), [200, 45, 9], [0.5, 0.3, 0.2]),
        fractalNoiseRows(seededRandom(8), [200, 45, 9], [0.5, 0.3, 0.2]),
        1,
      ],
    ] as const;
    for (const [noise, rows, unit] of cases) {
      const xs = Float64Array.from({ length: 40 }, (_, i) => (i * 26.5 - 30) * unit);
      const moved = xs.slice();
      moved[17] += 0.25 * unit;
      const odd = xs.slice();
      odd[3] = NaN;
      odd[9] = Infinity;
      const asks: [Float64Array, number][] = [
        [xs, 0],
        [xs, 310.5],
        [xs, -77],
        [moved, 12],
        [moved, 13],
        [xs, 999.9],
        [odd, 5],
        [odd, 6],
        [xs, 6],
      ];
      const out = new Float64Array(xs.length);
      const scratch = new Float64Array(xs.length);
      for (const [i, [x, y]] of asks.entries()) {
        // a texture drawn meanwhile fills its lattices in memory of its own, not in the noise's
        if (i === 3) drawGeneratedTextureNow(generatorPresets()[0]!, 64);
        rows.row(x, x.length, y * unit, out);
        expect(Array.from(out)).toEqual(Array.from(x, (v) => noise(v, y * unit)));
        // points between rows leave the next row alone
        rows.points(
          x,
          x.map((v) => v * 0.5),
          x.length,
          scratch,
        );
      }
    }
  });

  it('courses start left of the tile and cover it', () => {
    const units = layoutCourses(
      2,
      83,
      12,
      1008,
      (r) => ({ lengths: [240], offset: r * 126 }),
      seededRandom(3),
    );
    const row1 = units.filter((u) => u.y === 83);
    expect(units[0].x).toBe(-252);
    expect(row1[0].x).toBe(126 - 252);
    expect(row1[row1.length - 1].x + 240).toBeGreaterThanOrEqual(1008);
  });
});

describe('generators', () => {
  it('every preset draws 512 x 512 RGB and is pinned', () => {
    const presets = generatorPresets();
    for (const [id, hash] of PINNED) {
      const image = draw(id)!;
      expect([image.width, image.height, image.channels, image.samples.length]).toEqual([
        512, 512, 3, 786432,
      ]);
      expect(digest(id), id).toBe(hash);
    }
    expect(PINNED.map(([id]) => id)).toEqual(presets);
  });

  it("a texture's bytes do not depend on what the thread drew before it", () => {
    // The lattices of one texture are made where the thread's previous texture had its own: a
    // warm-up at a small side, then every preset in the reverse order draws the pinned bytes.
    warmUpTextureGenerators();
    for (const [id, hash] of [...PINNED].reverse()) expect(digest(id), id).toBe(hash);
  });

  it('every generated texture of the material library is pinned at another side too', () => {
    // The benchmarks draw at other sides than 512: the bytes there are kept as well.
    const ids = [
      ...new Set(
        MATERIAL_LIBRARY.map((e) => e.material.texture).filter((t) => t?.startsWith('gen:')),
      ),
    ] as string[];
    const hashes = Object.fromEntries(
      ids.map((id) => [id, sha256Hex(drawGeneratedTextureNow(id, 320)!.samples).slice(0, 16)]),
    );
    expect(hashes).toEqual(LIBRARY_AT_320);
  });

  it('"gen:brick" is red brick; a seed gives another piece of it; a colour with "#" is ignored', () => {
    const img = draw('gen:brick')!;
    const mean = [0, 1, 2].map(
      (c) => img.samples.filter((_, i) => i % 3 === c).reduce((a, b) => a + b, 0) / (512 * 512),
    );
    expect(mean[0]).toBeGreaterThan(mean[1] + 20);
    expect(digest('gen:brick:seed=1')).not.toBe(digest('gen:brick'));
    expect(digest('gen:brick:brick=#964A37')).toBe(digest('gen:brick'));
    expect(digest('gen:brick:bond=herringbone')).toBe(digest('gen:brick'));
    expect(digest('gen:brick:seed=10099713')).toBe(digest('gen:brick'));
  });

  it('shares are clamped: knots=2 puts a knot on every board like knots=1', () => {
    expect(digest('gen:wood:knots=2')).toBe(digest('gen:wood:knots=1'));
    expect(digest('gen:wood:knots=1')).not.toBe(digest('gen:wood:knots=0'));
    expect(digest('gen:corrugated:weathering=-3')).toBe(digest('gen:corrugated:weathering=0'));
  });

  it('unknown generators and invalid ids draw nothing', () => {
    expect(draw('gen:marzipan')).toBeUndefined();
    expect(draw('gen:')).toBeUndefined();
  });

  it('publishes parameter schemas with the seed among the details', () => {
    const schema = textureGeneratorSchema('stone')!;
    expect(schema.map((k) => k.name)).toEqual(['kind', 'stone', 'seed']);
    expect(schema[0].options).toEqual(['ashlar', 'setts', 'granite', 'sandstone', 'marble']);
    expect(schema[2]).toMatchObject({ type: 'i', min: 0, max: 16777215, details: true });
    expect(textureGeneratorSchema('wood')!.find((k) => k.name === 'board')).toMatchObject({
      min: 40,
      max: 400,
      defaultValue: 150,
    });
  });
});

const PINNED: [string, string][] = [
  ['gen:brick:bond=stretcher,age=new,brick=964A37,mortar=C9C5BB', '1371039efbd4d1ff'],
  ['gen:brick:bond=stretcher,age=old,brick=8B4737,mortar=C9C5BB', '05df989c363faa79'],
  ['gen:brick:bond=cross,age=new,brick=944836,mortar=C4C0B6', 'ae31b2514ad3dd06'],
  ['gen:brick:bond=flemish,age=new,brick=924736,mortar=C4C0B6', '25cd8b061ac4e3d7'],
  ['gen:brick:bond=stretcher,age=new,brick=BCA585,mortar=C6C1B6', '8c84705a00632364'],
  ['gen:brick:bond=block,age=new,brick=4A4C58,mortar=96948E', 'e08c3665f353b451'],
  ['gen:roof:kind=plain,colour=9C4F3A', '6b5c09450b2cf317'],
  ['gen:roof:kind=pantile,colour=984A34', '9083d82cb10ba915'],
  ['gen:roof:kind=slate,colour=4A4E52', 'd9060f2ba04c0fa8'],
  ['gen:roof:kind=pantile,colour=7C7B77', 'c9b5a4182c040202'],
  ['gen:rust:amount=light,metal=7C7A72,rust=A56A3C', '4cf6111fe8744e57'],
  ['gen:rust:amount=medium,metal=6E6A63,rust=9A5A32', '07066f80e8218861'],
  ['gen:rust:amount=heavy,metal=5A554E,rust=8A4A28', 'b506137dc3e9f105'],
  ['gen:rust:amount=light,metal=6E6A63,rust=8A6A4A', '96c52d79130ff18b'],
  ['gen:patina:amount=medium,metal=B87333,verdigris=6FBFA6', 'e13a061952579f0d'],
  ['gen:patina:amount=heavy,metal=8A5A2B,verdigris=63B79E', 'ce5fd94ff2fee62d'],
  ['gen:stone:kind=ashlar,stone=A8A296', 'c5fa2d8e43e12ed8'],
  ['gen:stone:kind=ashlar,stone=C2A878', 'b05c3e91b7105e89'],
  ['gen:stone:kind=ashlar,stone=6E6E6B', 'c2a093af4b41f031'],
  ['gen:stone:kind=granite,stone=4D4D4D', '9cf1935559327bd6'],
  ['gen:stone:kind=sandstone,stone=C2A878', 'd706b28312faeee3'],
  ['gen:corrugated:profile=sine,sheet=9AA0A0,weathering=0.5', '1d1037ca37d91b6c'],
  ['gen:corrugated:profile=sine,sheet=6E7A6B,weathering=0.35', '86cb6d7567b665f3'],
  ['gen:corrugated:profile=box,sheet=A8ACAB,weathering=0.3', '18f16616fd1125ff'],
  ['gen:surface:kind=concrete,colour=999999,wear=0', '0c28f496f630c7f8'],
  ['gen:surface:kind=concrete,colour=8C8A83,wear=0.75', 'd781331fece722f7'],
  ['gen:surface:kind=precast,colour=A8A8A2,wear=0.2', '9e11915b7acf369f'],
  ['gen:surface:kind=asphalt,colour=3C3C3E,wear=0', '1bae69157ae40bb8'],
  ['gen:surface:kind=asphalt,colour=6A6A68,wear=0.7', 'e55ac3e00868d805'],
  ['gen:surface:kind=sand,colour=C9B58A,wear=0', 'ca9163d81682e4a6'],
  ['gen:surface:kind=earth,colour=6B5334,wear=0.3', '08c7d5facf768dab'],
  ['gen:surface:kind=felt,colour=3A3A38,wear=0.3', '5944df0dffc89120'],
  ['gen:wood:wood=996633,board=150,grain=1,knots=0.3', '4ea79be11a69219b'],
  ['gen:wood:wood=B39966,board=150,grain=0.85,knots=0.55', 'ef2a3d83e217a384'],
  ['gen:wood:wood=3E2C22,board=250,grain=0.7,knots=0.3', 'e9d7bdc300654e7b'],
  ['gen:wood:wood=9A958C,board=150,grain=1,knots=0.4', '1d8657cee4f259db'],
  ['gen:wood:wood=D8D4CB,board=150,grain=0.15,knots=0.1', 'bbaac3f33c298dcd'],
];

const LIBRARY_AT_320: Record<string, string> = {
  'gen:brick:bond=block,age=new,brick=4A4C58,mortar=96948E': 'b5f52b5568bfe915',
  'gen:brick:bond=cross,age=new,brick=944836,mortar=C4C0B6': '3583480966cc81bc',
  'gen:brick:bond=flemish,age=new,brick=924736,mortar=C4C0B6': '2c78600b8808d8b1',
  'gen:brick:bond=stretcher,age=new,brick=964A37,mortar=C9C5BB': 'df84432ac9ce7dc8',
  'gen:brick:bond=stretcher,age=new,brick=BCA585,mortar=C6C1B6': '7a6ab999f7270e17',
  'gen:brick:bond=stretcher,age=old,brick=8B4737,mortar=C9C5BB': '3fbe944a5971d0fb',
  'gen:corrugated:profile=sine,sheet=9AA0A0,weathering=0.5': 'c08923e1d08187e5',
  'gen:patina:amount=heavy,metal=8A5A2B,verdigris=63B79E': '9013ddd4e0cc4e47',
  'gen:roof:kind=pantile,colour=7C7B77': '3e9cd4216ee44df0',
  'gen:roof:kind=pantile,colour=984A34': 'eceaa2c32709e2f3',
  'gen:roof:kind=plain,colour=9C4F3A': '932d2bf58e77a9de',
  'gen:roof:kind=slate,colour=4A4E52': 'c3246e2e13135f00',
  'gen:rust:amount=heavy,metal=5A554E,rust=8A4A28': 'e4955d86d01af4fe',
  'gen:rust:amount=light,metal=6E6A63,rust=8A6A4A': '78b0be44a82d55f9',
  'gen:rust:amount=light,metal=7C7A72,rust=A56A3C': '7c84f3430d5a5773',
  'gen:rust:amount=medium,metal=6E6A63,rust=9A5A32': '68f08708c6ca98a7',
  'gen:stone:kind=ashlar,stone=A8A296': '5e2cc1e2a912e4d0',
  'gen:stone:kind=granite,stone=4D4D4D': 'f5acbaf59c1a78ff',
  'gen:stone:kind=marble,stone=E6E6D9': '992658566b0db135',
  'gen:stone:kind=sandstone,stone=C2A878': '1505c4b8e29b48d5',
  'gen:stone:kind=setts,stone=7A756E': '3d13ee102503f78f',
  'gen:surface:kind=asphalt,colour=3C3C3E,wear=0': '2fb89eb139127f34',
  'gen:surface:kind=asphalt,colour=6A6A68,wear=0.7': '0523749f2cd02b31',
  'gen:surface:kind=concrete,colour=8C8A83,wear=0.75': '57e35c75da24ff35',
  'gen:surface:kind=concrete,colour=999999,wear=0': '1f7c9f30a2492e82',
  'gen:surface:kind=earth,colour=6B5334,wear=0.3': 'a9bba657820d0336',
  'gen:surface:kind=felt,colour=3A3A38,wear=0.3': '36327a6570c41156',
  'gen:surface:kind=precast,colour=A8A8A2,wear=0.2': '5abc50d5a8f76027',
  'gen:surface:kind=sand,colour=C9B58A,wear=0': '60ab4866421d0957',
  'gen:wood:wood=3E2C22,board=250,grain=0.7,knots=0.3': '24f0dc8295aede2b',
  'gen:wood:wood=996633,board=150,grain=1,knots=0.3': 'fd139906a30e2b48',
  'gen:wood:wood=9A958C,board=150,grain=1,knots=0.4': '884f75ab1c4f392f',
  'gen:wood:wood=B39966,board=150,grain=0.85,knots=0.55': 'e7af2beccabd201d',
  'gen:wood:wood=D8D4CB,board=150,grain=0.15,knots=0.1': '5e69544f826e5abd',
};

// ---- the worker ----

const root = fileURLToPath(new URL('../../', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'texture-worker-'));
const script = join(dir, 'texture-worker.mjs');
afterAll(() => rmSync(dir, { recursive: true, force: true }));
beforeAll(async () => {
  const out = await build({
    entryPoints: [join(root, 'ui/mesh/texture-worker.ts')],
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
    logLevel: 'silent',
  });
  writeFileSync(script, out.outputFiles[0].text);
});

/** A Node worker thread behind the web engine's worker interface. */
function nodeWorker(location: string | URL): TextureWorkerLike {
  const w = new Worker(location);
  const like: TextureWorkerLike = {
    postMessage: (m) => w.postMessage(m),
    terminate: () => void w.terminate(),
    onmessage: null,
    onerror: null,
    onmessageerror: null,
  };
  w.on('message', (data) => like.onmessage?.({ data }));
  w.on('error', (e) => like.onerror?.(e));
  w.on('messageerror', (e) => like.onmessageerror?.(e));
  return like;
}

const drawWith = (client: TextureDrawClient, id: string) =>
  new Promise<GeneratedImage | undefined>((resolve) => client.draw(id, resolve));

describe('the texture worker', () => {
  it('draws the same bytes as the main thread and matches answers to jobs', async () => {
    const client = new TextureDrawClient();
    client.setWorkerLocation(script, nodeWorker);
    const ids = ['gen:roof:kind=slate', 'gen:marzipan', 'gen:surface:kind=felt,seed=5'];
    const order: string[] = [];
    const results = await Promise.all(
      ids.map((id) => drawWith(client, id).then((r) => (order.push(id), r))),
    );
    expect(order.sort()).toEqual([...ids].sort());
    expect(Buffer.from(results[0]!.samples).equals(Buffer.from(draw(ids[0])!.samples))).toBe(true);
    expect(results[1]).toBeUndefined();
    expect(Buffer.from(results[2]!.samples).equals(Buffer.from(draw(ids[2])!.samples))).toBe(true);
    const lines = client.statsLines();
    expect(lines.length).toBe(1);
    expect(lines[0]).toMatch(/^Textures \[worker\]: 2 drawn, \d+ ms \(max \d+\), 1 failed$/);
    client.setWorkerLocation(undefined);
  });

  it('a pool of workers draws the bytes of one worker and of the main thread', async () => {
    const ids = [
      'gen:brick:bond=flemish,age=old',
      'gen:roof:kind=pantile',
      'gen:rust:amount=heavy',
      'gen:stone:kind=marble',
      'gen:corrugated:profile=box,weathering=0.4',
      'gen:surface:kind=earth,wear=0.3',
      'gen:wood:knots=1',
    ];
    const drawAll = async (workers: number) => {
      const client = new TextureDrawClient();
      client.setWorkerLocation(script, nodeWorker, workers);
      // the pool as the program starts it: its workers warmed up before the first texture
      if (workers > 1) client.startWorkers();
      const images = await Promise.all(ids.map((id) => drawWith(client, id)));
      const count = client.workerCount();
      client.setWorkerLocation(undefined);
      return { digests: images.map((im) => sha256Hex(im!.samples).slice(0, 16)), count };
    };
    const [pool, single] = await Promise.all([drawAll(3), drawAll(1)]);
    expect(pool.count).toBe(3);
    expect(single.count).toBe(1);
    expect(pool.digests).toEqual(ids.map(digest));
    expect(single.digests).toEqual(ids.map(digest));
  });

  it('a pool starts the costliest jobs, keeps each worker to its generator and gives the next to the first that finishes', async () => {
    const client = new TextureDrawClient();
    const fakes: TextureWorkerLike[] = [];
    const posted: [number, string][] = [];
    client.setWorkerLocation(
      'fake.mjs',
      () => {
        const k = fakes.length;
        const fake: TextureWorkerLike = {
          postMessage: (m) => void posted.push([k, (m as { id: string }).id]),
          terminate: () => {},
          onmessage: null,
          onerror: null,
          onmessageerror: null,
        };
        fakes.push(fake);
        return fake;
      },
      2,
    );
    const jobOf = new Map<string, number>();
    const order: string[] = [];
    // ashlar is the costliest texture here and stone the code with the most work
    const ids = [
      'gen:wood',
      'gen:stone:kind=ashlar',
      'gen:brick',
      'gen:wood:knots=1',
      'gen:stone:kind=setts',
      'gen:roof',
    ];
    ids.forEach((id, k) => jobOf.set(id, k + 1));
    const pending = ids.map((id) => drawWith(client, id).then((r) => (order.push(id), r)));
    // the jobs asked for together are handed out once the asking is over
    expect(posted).toEqual([]);
    await Promise.resolve();
    expect(posted).toEqual([
      [0, 'gen:stone:kind=ashlar'],
      [1, 'gen:wood'],
    ]);
    const answer = (worker: number, id: string) =>
      fakes[worker].onmessage!({
        data: {
          t: 'result',
          job: jobOf.get(id),
          width: 1,
          height: 1,
          channels: 3,
          samples: new Uint8Array(3),
        },
      });
    // each worker goes on with its own generator while one of its jobs waits
    answer(1, 'gen:wood');
    answer(0, 'gen:stone:kind=ashlar');
    expect(posted.slice(2)).toEqual([
      [1, 'gen:wood:knots=1'],
      [0, 'gen:stone:kind=setts'],
    ]);
    // then it takes the generator with the most work waiting, and an error frees it too
    answer(0, 'gen:stone:kind=setts');
    fakes[1].onmessage!({ data: { t: 'error', job: 4, msg: 'no generator' } });
    expect(posted.slice(4)).toEqual([
      [0, 'gen:roof'],
      [1, 'gen:brick'],
    ]);
    // a crash of one worker ends the pool: its job and the other worker's go to the main thread
    fakes[0].onerror!(new Error('crashed'));
    const images = await Promise.all(pending);
    expect(order).toEqual([
      'gen:wood',
      'gen:stone:kind=ashlar',
      'gen:stone:kind=setts',
      'gen:wood:knots=1',
      'gen:brick',
      'gen:roof',
    ]);
    expect(images[3]).toBeUndefined();
    expect(sha256Hex(images[2]!.samples).slice(0, 16)).toBe(digest('gen:brick'));
    expect(sha256Hex(images[5]!.samples).slice(0, 16)).toBe(digest('gen:roof'));
    expect(fakes.length).toBe(2);
    expect(client.side()).toBe('main');
  });

  it('a pool started ahead has its workers before the first texture; those that cannot be made are left out', async () => {
    for (const [makeable, workers, side] of [
      [3, 3, 'worker'],
      [2, 2, 'worker'],
      [0, 0, 'main'],
    ] as const) {
      const client = new TextureDrawClient();
      const posted: unknown[] = [];
      let made = 0;
      client.setWorkerLocation(
        'fake.mjs',
        () => {
          if (made === makeable) throw new Error('no more workers');
          made++;
          return {
            postMessage: (m) => void posted.push(m),
            terminate: () => {},
            onmessage: null,
            onerror: null,
            onmessageerror: null,
          };
        },
        3,
      );
      client.startWorkers();
      expect(client.workerCount(), `${makeable} makeable`).toBe(workers);
      client.startWorkers();
      expect(made).toBe(makeable);
      expect(client.side()).toBe(side);
      // each worker started ahead runs its generators once before any texture
      expect(posted).toEqual(Array(workers).fill({ t: 'warm' }));
      const image = drawWith(client, 'gen:wood');
      await Promise.resolve();
      expect(posted.length).toBe(workers > 0 ? workers + 1 : 0);
      if (workers === 0)
        expect(sha256Hex((await image)!.samples).slice(0, 16)).toBe(digest('gen:wood'));
    }
  });

  it.each([
    [8, 7],
    [2, 1],
    [1, 1],
    [0, 1],
  ])('a machine of %i processors gets %i texture workers', (cores, workers) => {
    expect(texturePoolSize(cores)).toBe(workers);
  });

  it('answers an unknown generator with its error text', async () => {
    const w = new Worker(script);
    const answer = await new Promise<unknown>((resolve) => {
      w.on('message', resolve);
      w.postMessage({ t: 'ping' });
      w.postMessage({ t: 'warm' });
      w.postMessage({ t: 'draw', job: 7, id: 'gen:marzipan:x=1' });
    });
    await w.terminate();
    expect(answer).toEqual({ t: 'error', job: 7, msg: 'no generator for gen:marzipan:x=1' });
  });

  it('a worker that cannot start leaves the drawing to the main thread', async () => {
    const client = new TextureDrawClient();
    client.setWorkerLocation('nowhere.mjs', () => {
      throw new Error('no workers here');
    });
    const image = await drawWith(client, 'gen:stone:kind=marble');
    expect(
      Buffer.from(image!.samples).equals(Buffer.from(draw('gen:stone:kind=marble')!.samples)),
    ).toBe(true);
    expect(client.statsLines()).toEqual([expect.stringMatching(/^Textures \[main\]: 1 drawn, /)]);
  });

  it('a worker that fails hands its pending jobs to the main thread', async () => {
    const client = new TextureDrawClient();
    let fake: TextureWorkerLike | undefined;
    const posted: unknown[] = [];
    client.setWorkerLocation('fake.mjs', () => {
      fake = {
        postMessage: (m) => void posted.push(m),
        terminate: () => {},
        onmessage: null,
        onerror: null,
        onmessageerror: null,
      };
      return fake;
    });
    const pending = [drawWith(client, 'gen:rust'), drawWith(client, 'gen:patina')];
    expect(posted).toEqual([
      { t: 'draw', job: 1, id: 'gen:rust' },
      { t: 'draw', job: 2, id: 'gen:patina' },
    ]);
    fake!.onerror!(new Error('crashed'));
    const [rust, patina] = await Promise.all(pending);
    expect(digest('gen:rust')).toBe(sha256Hex(rust!.samples).slice(0, 16));
    expect(digest('gen:patina')).toBe(sha256Hex(patina!.samples).slice(0, 16));
    expect(client.side()).toBe('main');
    expect(client.statsLines()).toEqual([expect.stringMatching(/^Textures \[main\]: 2 drawn/)]);
  });
});
