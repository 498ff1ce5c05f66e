// Drawing generated textures: in the texture worker when one can run, else on
// the main thread with the same code, so that the same id gives the same bytes.

import {
  drawGeneratedTextureNow,
  generatedTextureWork,
  registerBuiltInTextureGenerators,
  type GeneratedImage,
} from './procedural';
import type { TextureWorkerAnswer } from './texture-worker';

/** What the client needs of a worker: the web engine's Worker, or an adapter around a Node worker thread. */
export interface TextureWorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessageerror: ((event: unknown) => void) | null;
}
export type TextureWorkerFactory = (location: string | URL) => TextureWorkerLike;

type Side = 'worker' | 'main';
interface SideStats {
  drawn: number;
  failed: number;
  totalMs: number;
  longestMs: number;
}
interface Job {
  id: string;
  done: (image: GeneratedImage | undefined) => void;
  started: number;
}
/** A job waiting for a worker of a pool, with the code that draws it and its rough cost. */
interface Waiting {
  job: number;
  code: string;
  weight: number;
}
/** One worker of the pool, the jobs it has been sent and the codes it has drawn with. */
interface PoolWorker {
  worker: TextureWorkerLike;
  busy: number;
  codes: Set<string>;
}

const defaultFactory: TextureWorkerFactory | undefined =
  typeof Worker === 'undefined'
    ? undefined
    : (location) => new Worker(location, { type: 'module' }) as unknown as TextureWorkerLike;

/**
 * Workers for a machine: its logical processors minus one (the interface
 * thread keeps one), at least one; two processors are assumed when the
 * number is unknown.
 */
export function texturePoolSize(hardwareConcurrency?: number): number {
  const n =
    hardwareConcurrency ??
    (typeof navigator !== 'undefined' && navigator.hardwareConcurrency
      ? navigator.hardwareConcurrency
      : 2);
  return Math.max(1, Math.floor(n) - 1);
}

/**
 * Draws generated textures in a pool of workers (one unless asked for more),
 * or on the main thread when no worker can run. Every texture is drawn by the
 * same code wherever it runs, so the bytes do not depend on the worker that
 * drew them or on the size of the pool.
 */
export class TextureDrawClient {
  private location: string | URL | undefined;
  private factory: TextureWorkerFactory | undefined = defaultFactory;
  private size = 1;
  private workers: PoolWorker[] = [];
  /** No more workers are made after one could not be made. */
  private full = false;
  private failed = false;
  private nextJob = 1;
  private readonly pending = new Map<number, Job>();
  /** Jobs waiting for a worker: in the order they came for one worker, chosen by cost and code in a pool. */
  private readonly queue: Waiting[] = [];
  private dispatchSoon = false;
  readonly stats: Record<Side, SideStats> = {
    worker: { drawn: 0, failed: 0, totalMs: 0, longestMs: 0 },
    main: { drawn: 0, failed: 0, totalMs: 0, longestMs: 0 },
  };
  now: () => number = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  /**
   * Sets where the worker script lives and how many workers may draw at
   * once, and clears the failed flag; a new location or pool size ends the
   * old workers (their jobs are drawn on the main thread).
   */
  setWorkerLocation(
    location: string | URL | undefined,
    factory?: TextureWorkerFactory,
    workers = 1,
  ): void {
    if (factory) this.factory = factory;
    const size = Math.max(1, Math.floor(workers) || 1);
    if (
      this.location !== undefined &&
      (String(this.location) !== String(location ?? '') || size !== this.size)
    )
      this.fallback();
    this.location = location;
    this.size = size;
    this.failed = false;
    this.full = false;
  }

  /** The side that draws now. */
  side(): Side {
    return this.workers.length > 0 || (this.location !== undefined && !this.failed)
      ? 'worker'
      : 'main';
  }

  /**
   * Starts every worker of the pool now instead of at the first texture, so
   * that their start (loading the worker script, and running the generators
   * once small so that the thread has compiled them) is over by the time a
   * plan asks for its textures. A worker that cannot be made leaves the
   * drawing to those that could, or to the main thread.
   */
  startWorkers(): void {
    for (;;) {
      if (this.workers.length >= this.size) break;
      const w = this.makeWorker();
      if (!w) break;
      w.worker.postMessage({ t: 'warm' });
    }
    if (this.failed) this.fallback();
  }

  /** How many workers are running. */
  workerCount(): number {
    return this.workers.length;
  }

  draw(id: string, done: (image: GeneratedImage | undefined) => void): void {
    const started = this.now();
    if (!this.workerPossible()) {
      this.runOnMainThread({ id, done, started });
      return;
    }
    const job = this.nextJob++;
    this.pending.set(job, { id, done, started });
    const work = generatedTextureWork(id);
    this.queue.push({ job, code: work.code, weight: work.weight });
    if (this.size === 1) {
      this.dispatch();
      // no worker at all could be made: the main thread draws
      if (this.failed) this.fallback();
      return;
    }
    // A pool chooses among all the jobs asked for together (as when a plan
    // opens), so it waits for the asking to end before it hands any out.
    if (this.dispatchSoon) return;
    this.dispatchSoon = true;
    queueMicrotask(() => {
      this.dispatchSoon = false;
      if (this.queue.length === 0) return;
      this.dispatch();
      if (this.failed) this.fallback();
    });
  }

  statsLines(): string[] {
    return (['worker', 'main'] as const)
      .filter((s) => this.stats[s].drawn + this.stats[s].failed > 0)
      .map((s) => {
        const st = this.stats[s];
        let line = `Textures [${s}]: ${st.drawn} drawn, ${Math.round(st.totalMs)} ms (max ${Math.round(st.longestMs)})`;
        if (st.failed > 0) line += `, ${st.failed} failed`;
        return line;
      });
  }

  private complete(job: Job, image: GeneratedImage | undefined): void {
    const st = this.stats[this.side()];
    const ms = this.now() - job.started;
    if (image) st.drawn++;
    else st.failed++;
    st.totalMs += ms;
    st.longestMs = Math.max(st.longestMs, ms);
    job.done(image);
  }

  private runOnMainThread(job: Job): void {
    registerBuiltInTextureGenerators();
    let image: GeneratedImage | undefined;
    try {
      image = drawGeneratedTextureNow(job.id);
    } catch {
      image = undefined;
    }
    this.complete(job, image);
  }

  private workerPossible(): boolean {
    return (
      this.workers.length > 0 || (this.location !== undefined && !this.failed && !!this.factory)
    );
  }

  /**
   * Sends waiting jobs to workers. A single worker takes every job at once
   * and works through them in order; in a pool each worker has one job at a
   * time, so that the next job goes to whichever worker finishes first.
   */
  private dispatch(): void {
    while (this.queue.length > 0) {
      const w = this.freeWorker();
      if (!w) return;
      const { job, code } = this.queue.splice(this.size === 1 ? 0 : this.choose(w), 1)[0];
      const entry = this.pending.get(job);
      if (!entry) continue;
      w.busy++;
      w.codes.add(code);
      w.worker.postMessage({ t: 'draw', job, id: entry.id });
    }
  }

  /**
   * Which waiting job a free worker of the pool takes. Each thread compiles
   * and warms up a generator's code the first time it draws with it, which
   * costs about as much again as drawing, so a worker keeps to the codes it
   * has drawn with while jobs of them wait. Otherwise it joins the code with
   * the most work waiting for each worker already on it (counting itself).
   * Within a code the costliest job goes first, so that the longest ones
   * do not come last; equal ones in the order they came.
   */
  private choose(w: PoolWorker): number {
    const waiting = new Map<string, number>();
    for (const q of this.queue) waiting.set(q.code, (waiting.get(q.code) ?? 0) + q.weight);
    let code: string | undefined;
    let best = -1;
    for (const [c, work] of waiting) {
      if (w.codes.has(c)) {
        code = c;
        break;
      }
      let on = 1;
      for (const other of this.workers) if (other !== w && other.codes.has(c)) on++;
      if (work / on > best) {
        best = work / on;
        code = c;
      }
    }
    let pick = -1;
    for (let i = 0; i < this.queue.length; i++) {
      const q = this.queue[i];
      if (q.code === code && (pick < 0 || q.weight > this.queue[pick].weight)) pick = i;
    }
    return pick;
  }

  private freeWorker(): PoolWorker | null {
    if (this.size === 1) return this.workers[0] ?? this.makeWorker();
    for (const w of this.workers) if (w.busy === 0) return w;
    return this.workers.length < this.size ? this.makeWorker() : null;
  }

  private makeWorker(): PoolWorker | null {
    if (this.full || this.failed || this.location === undefined || !this.factory) return null;
    let entry: PoolWorker;
    try {
      const w = this.factory(this.location);
      entry = { worker: w, busy: 0, codes: new Set() };
      w.onmessage = (e) => this.onAnswer(entry, e.data as TextureWorkerAnswer);
      w.onerror = () => this.fail();
      w.onmessageerror = () => this.fail();
    } catch {
      // the workers made so far go on drawing; without any, the main thread draws
      this.full = true;
      if (this.workers.length === 0) this.failed = true;
      return null;
    }
    this.workers.push(entry);
    return entry;
  }

  private onAnswer(from: PoolWorker, a: TextureWorkerAnswer): void {
    if (!a || typeof a !== 'object') return;
    if (a.t === 'result') {
      const job = this.pending.get(a.job);
      if (!job) return;
      this.pending.delete(a.job);
      this.finished(from);
      this.complete(job, { width: a.width, height: a.height, channels: 3, samples: a.samples });
    } else if (a.t === 'error') {
      if (typeof a.job !== 'number' || !this.pending.has(a.job)) {
        if (typeof a.job !== 'number') this.fail();
        return;
      }
      const job = this.pending.get(a.job)!;
      this.pending.delete(a.job);
      this.finished(from);
      this.complete(job, undefined);
    }
  }

  /** A worker answered one of its jobs: it takes the next waiting one. */
  private finished(from: PoolWorker): void {
    if (from.busy > 0) from.busy--;
    if (this.workers.includes(from)) this.dispatch();
  }

  private fail(): void {
    this.failed = true;
    this.fallback();
  }

  /** Ends every worker and draws every pending job on the main thread, in the order they came. */
  private fallback(): void {
    const workers = this.workers;
    this.workers = [];
    for (const { worker: w } of workers) {
      w.onmessage = null;
      w.onerror = null;
      w.onmessageerror = null;
      w.terminate();
    }
    const jobs = [...this.pending.entries()].sort((a, b) => a[0] - b[0]).map(([, j]) => j);
    this.pending.clear();
    this.queue.length = 0;
    for (const job of jobs) this.runOnMainThread(job);
  }
}

/** The client the texture stores draw through. */
export const textureDrawClient = new TextureDrawClient();

export function drawGeneratedTexture(
  id: string,
  done: (image: GeneratedImage | undefined) => void,
): void {
  textureDrawClient.draw(id, done);
}
export function textureDrawingStats(): string[] {
  return textureDrawClient.statsLines();
}
