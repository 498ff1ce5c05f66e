// Drawing generated textures: in the texture worker when one can run, else on
// the main thread with the same code, so that the same id gives the same bytes.

import {
  drawGeneratedTextureNow,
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

const defaultFactory: TextureWorkerFactory | undefined =
  typeof Worker === 'undefined'
    ? undefined
    : (location) => new Worker(location, { type: 'module' }) as unknown as TextureWorkerLike;

export class TextureDrawClient {
  private location: string | URL | undefined;
  private factory: TextureWorkerFactory | undefined = defaultFactory;
  private worker: TextureWorkerLike | null = null;
  private failed = false;
  private nextJob = 1;
  private readonly pending = new Map<number, Job>();
  readonly stats: Record<Side, SideStats> = {
    worker: { drawn: 0, failed: 0, totalMs: 0, longestMs: 0 },
    main: { drawn: 0, failed: 0, totalMs: 0, longestMs: 0 },
  };
  now: () => number = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  /** Sets where the worker script lives and clears the failed flag; a new location ends the old worker. */
  setWorkerLocation(location: string | URL | undefined, factory?: TextureWorkerFactory): void {
    if (factory) this.factory = factory;
    if (this.location !== undefined && String(this.location) !== String(location ?? ''))
      this.fallback();
    this.location = location;
    this.failed = false;
  }

  /** The side that draws now. */
  side(): Side {
    return this.worker || (this.location !== undefined && !this.failed) ? 'worker' : 'main';
  }

  draw(id: string, done: (image: GeneratedImage | undefined) => void): void {
    const started = this.now();
    const w = this.getWorker();
    if (w) {
      const job = this.nextJob++;
      this.pending.set(job, { id, done, started });
      w.postMessage({ t: 'draw', job, id });
      return;
    }
    this.runOnMainThread({ id, done, started });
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

  private getWorker(): TextureWorkerLike | null {
    if (this.worker) return this.worker;
    if (this.location === undefined || this.failed || !this.factory) return null;
    try {
      const w = this.factory(this.location);
      w.onmessage = (e) => this.onAnswer(e.data as TextureWorkerAnswer);
      w.onerror = () => this.fail();
      w.onmessageerror = () => this.fail();
      this.worker = w;
      return w;
    } catch {
      this.failed = true;
      return null;
    }
  }

  private onAnswer(a: TextureWorkerAnswer): void {
    if (!a || typeof a !== 'object') return;
    if (a.t === 'result') {
      const job = this.pending.get(a.job);
      if (!job) return;
      this.pending.delete(a.job);
      this.complete(job, { width: a.width, height: a.height, channels: 3, samples: a.samples });
    } else if (a.t === 'error') {
      if (typeof a.job !== 'number' || !this.pending.has(a.job)) {
        if (typeof a.job !== 'number') this.fail();
        return;
      }
      const job = this.pending.get(a.job)!;
      this.pending.delete(a.job);
      this.complete(job, undefined);
    }
  }

  private fail(): void {
    this.failed = true;
    this.fallback();
  }

  /** Ends the worker and draws every pending job on the main thread. */
  private fallback(): void {
    const w = this.worker;
    this.worker = null;
    if (w) {
      w.onmessage = null;
      w.onerror = null;
      w.onmessageerror = null;
      w.terminate();
    }
    const jobs = [...this.pending.values()];
    this.pending.clear();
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
