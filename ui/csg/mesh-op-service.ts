// The front door of every mesh job of the interface layer: small jobs run at
// once on the interface thread, larger ones wait in a keyed, cancellable
// queue that feeds a small pool of clients, one job per client at a time, in
// the order they came. Classifications and structure jobs go to one further
// client kept for them.

import type { TriMesh } from '../mesh/trimesh';
import {
  MeshOpClient,
  triangleCount,
  type MeshOpClientOptions,
  type StructureJobOptions,
} from './mesh-op-client';
import { runBooleanLocally } from './mesh-op-local';
import type { BooleanOperation } from './mesh-op-messages';
import { meshOpNow, meshOpStats } from './mesh-op-stats';
import type { MeshReport } from './index';

export interface MeshOpServiceOptions extends MeshOpClientOptions {
  /** Clients in the queue's pool (never below 1). */
  clientCount?: number;
  /** Jobs whose operands hold fewer triangles in total run at once on the interface thread. */
  smallJobTriangles?: number;
  /** Where failures of result handlers and of background solids are reported; the console by default. */
  reportError?: (context: string, error: unknown, elementId?: string) => void;
}

export interface SubmitOptions {
  /** Plane handling of the booleans. */
  ph?: string;
  /** Cancel the queued and running jobs of the same key first (default true). */
  replace?: boolean;
  /** Called when the job is cancelled, before its promise resolves with null. */
  onCancel?: () => void;
}

export interface MeshOpStatus {
  /** Running jobs not cancelled plus queued jobs. */
  pending: number;
  active: number;
  queued: number;
  /** How long the longest running job not cancelled has run so far. */
  longestMs: number;
  /** Solid-node runs in progress. */
  solidJobs: number;
}

/** What the service does for one owner: a job of it runs, or its jobs only wait. */
export type MeshOpOwnerState = 'computing' | 'waiting';

export const SMALL_JOB_TRIANGLES = 500;

/** The pool size for a machine: its logical processors minus one, 2 to 4 (4 processors when unknown). */
export function meshOpClientCount(hardwareConcurrency?: number): number {
  const n =
    hardwareConcurrency ??
    (typeof navigator !== 'undefined' && navigator.hardwareConcurrency
      ? navigator.hardwareConcurrency
      : 4);
  return Math.min(4, Math.max(2, n - 1));
}

function consoleReporter(context: string, error: unknown, elementId?: string): void {
  if (elementId !== undefined) console.error(`[${context}] element ${elementId}`, error);
  else console.error(`[${context}]`, error);
}

interface QueueJob {
  owner: string;
  key: string;
  operation: BooleanOperation;
  options: { ph?: string };
  meshes: readonly (TriMesh | null | undefined)[];
  onResult(mesh: TriMesh | null): void;
  onError(error: unknown): void;
  onCancel(): void;
  cancelled: boolean;
  settled: boolean;
  startTime: number;
}

/** The queue over the pool: first in, first out, one job per client. */
class BackgroundOpQueue {
  readonly clients: MeshOpClient[];
  private readonly queue: QueueJob[] = [];
  private readonly running = new Map<MeshOpClient, QueueJob>();
  private terminated = false;

  constructor(
    options: MeshOpClientOptions,
    count: number,
    private readonly report: (context: string, error: unknown, elementId?: string) => void,
    private readonly statusChanged: () => void,
  ) {
    this.clients = [];
    for (let i = 0; i < count; i++) this.clients.push(new MeshOpClient(options));
  }

  runningJobs(): QueueJob[] {
    return [...this.running.values()];
  }
  queuedJobs(): readonly QueueJob[] {
    return this.queue;
  }
  queuedCount(): number {
    return this.queue.length;
  }

  enqueueJob(job: QueueJob, replace: boolean): void {
    if (replace) this.cancelJobs((j) => j.key === job.key);
    this.queue.push(job);
    this.pumpQueue();
    this.statusChanged();
  }

  pumpQueue(): void {
    while (!this.terminated && this.queue.length > 0) {
      const client = this.clients.find((c) => !this.running.has(c));
      if (!client) return;
      void this.executeJob(client, this.queue.shift()!);
    }
  }

  private async executeJob(client: MeshOpClient, job: QueueJob): Promise<void> {
    job.startTime = meshOpNow();
    this.running.set(client, job);
    let result: TriMesh | null = null;
    let failure: { error: unknown } | null = null;
    try {
      result = await client.run(job.operation, job.meshes, job.options);
    } catch (e) {
      failure = { error: e };
    }
    if (this.running.get(client) === job) this.running.delete(client);
    if (job.settled) return;
    if (job.cancelled) this.settleJob(job, 'cancel');
    else if (failure) this.settleJob(job, 'error', failure.error);
    else this.settleJob(job, 'result', result);
    // The next job starts first, so that the status told includes it.
    this.pumpQueue();
    this.statusChanged();
  }

  settleJob(job: QueueJob, how: 'result' | 'error' | 'cancel', value?: unknown): void {
    if (job.settled) return;
    job.settled = true;
    try {
      if (how === 'result') job.onResult(value as TriMesh | null);
      else if (how === 'error') job.onError(value);
      else job.onCancel();
    } catch (e) {
      this.report(`background op ${how} handler`, e, job.owner);
    }
  }

  /** Cancels the matching jobs: queued ones settle at once, running ones when their client ends. */
  cancelJobs(match: (job: QueueJob) => boolean): number {
    let count = 0;
    for (let i = this.queue.length - 1; i >= 0; i--) {
      const job = this.queue[i];
      if (!match(job)) continue;
      count++;
      job.cancelled = true;
      this.queue.splice(i, 1);
      this.settleJob(job, 'cancel');
    }
    for (const job of this.running.values()) {
      if (job.cancelled || !match(job)) continue;
      count++;
      job.cancelled = true;
    }
    return count;
  }

  /** True when something was pending. */
  cancelAll(): boolean {
    const anything = this.queue.length > 0 || this.runningJobs().some((j) => !j.cancelled);
    for (const job of this.queue) {
      if (job.cancelled) continue;
      job.cancelled = true;
      this.settleJob(job, 'cancel');
    }
    this.queue.length = 0;
    for (const job of this.running.values()) job.cancelled = true;
    return anything;
  }

  terminate(): void {
    this.cancelAll();
    const running = this.runningJobs();
    this.running.clear();
    for (const job of running) this.settleJob(job, 'cancel');
    this.terminated = true;
    for (const c of this.clients) c.terminate();
    this.clients.length = 0;
  }
}

export class MeshOpService {
  /** Receives the status whenever it may have changed. */
  onStatus: ((status: MeshOpStatus) => void) | null = null;
  /** Told, after onStatus, whenever the status may have changed. */
  readonly statusListeners = new Set<() => void>();
  readonly reportError: (context: string, error: unknown, elementId?: string) => void;
  private readonly queue: BackgroundOpQueue;
  private readonly smallJobTriangles: number;
  private classifier: MeshOpClient | null = null;
  private readonly solidRuns = new Map<string, number>();
  private solidRunTotal = 0;

  constructor(private readonly options: MeshOpServiceOptions = {}) {
    this.smallJobTriangles = options.smallJobTriangles ?? SMALL_JOB_TRIANGLES;
    this.reportError = options.reportError ?? consoleReporter;
    this.queue = new BackgroundOpQueue(
      options,
      Math.max(1, Math.floor(options.clientCount ?? 1)),
      (c, e, id) => this.reportError(c, e, id),
      () => this.reportStatus(),
    );
  }

  /** The clients of the pool, in the order they were made. */
  get clients(): readonly MeshOpClient[] {
    return this.queue.clients;
  }

  submit(
    owner: string,
    key: string,
    operation: BooleanOperation,
    meshes: readonly (TriMesh | null | undefined)[] | null | undefined,
    options: SubmitOptions = {},
  ): Promise<TriMesh | null> {
    if (!meshes || meshes.length === 0) return Promise.resolve(null);
    const ph = options.ph;
    if (triangleCount(meshes) < this.smallJobTriangles) {
      const start = meshOpNow();
      try {
        const result = runBooleanLocally(operation, meshes, ph);
        meshOpStats.record(
          'main-small',
          operation,
          meshOpNow() - start,
          triangleCount(meshes),
          result ? result.triangles.length : 0,
        );
        return Promise.resolve(result);
      } catch (e) {
        meshOpStats.recordError('main-small');
        return Promise.reject(e);
      }
    }
    return new Promise<TriMesh | null>((resolve, reject) => {
      const job: QueueJob = {
        owner,
        key: owner + key,
        operation,
        options: ph === undefined ? {} : { ph },
        meshes,
        onResult: resolve,
        onError: reject,
        onCancel: () => {
          try {
            options.onCancel?.();
          } finally {
            resolve(null);
          }
        },
        cancelled: false,
        settled: false,
        startTime: 0,
      };
      this.queue.enqueueJob(job, options.replace !== false);
    });
  }

  status(): MeshOpStatus {
    const now = meshOpNow();
    const live = this.queue.runningJobs().filter((j) => !j.cancelled);
    const queued = this.queue.queuedCount();
    let longestMs = 0;
    for (const j of live) longestMs = Math.max(longestMs, now - j.startTime);
    return {
      pending: live.length + queued,
      active: live.length,
      queued,
      longestMs,
      solidJobs: this.solidRunTotal,
    };
  }

  pendingCount(): number {
    return this.status().pending;
  }

  /**
   * The owners with work here: computing while one of their jobs runs, or
   * while their solid run is between jobs; waiting while their jobs are
   * only queued.
   */
  busyOwners(): Map<string, MeshOpOwnerState> {
    const out = new Map<string, MeshOpOwnerState>();
    for (const j of this.queue.runningJobs()) if (!j.cancelled) out.set(j.owner, 'computing');
    for (const j of this.queue.queuedJobs()) if (!out.has(j.owner)) out.set(j.owner, 'waiting');
    for (const owner of this.solidRuns.keys()) if (!out.has(owner)) out.set(owner, 'computing');
    return out;
  }

  private reportStatus(): void {
    const listener = this.onStatus;
    if (listener) {
      try {
        listener(this.status());
      } catch (e) {
        this.reportError('mesh-op status', e);
      }
    }
    for (const l of [...this.statusListeners]) {
      try {
        l();
      } catch (e) {
        this.reportError('mesh-op status', e);
      }
    }
  }

  cancelOwner(owner: string): void {
    if (this.queue.cancelJobs((j) => j.owner === owner) > 0) this.reportStatus();
  }

  cancelAll(): void {
    if (this.queue.cancelAll()) this.reportStatus();
  }

  private dedicated(): MeshOpClient {
    return (this.classifier ??= new MeshOpClient(this.options));
  }

  classify(mesh: TriMesh, findSelfIntersections = true): Promise<MeshReport> {
    return this.dedicated().classify(mesh, findSelfIntersections);
  }

  structureOp(
    mesh: TriMesh,
    operation: string,
    options: StructureJobOptions = {},
  ): Promise<TriMesh> {
    return this.dedicated().runStructureOp(mesh, operation, options);
  }

  /** Ends the classification client; the next classification starts a new one. */
  closeClassifier(): void {
    const c = this.classifier;
    this.classifier = null;
    c?.terminate();
  }

  terminate(): void {
    this.queue.terminate();
    this.closeClassifier();
  }

  solidRunStarted(owner: string): void {
    this.solidRuns.set(owner, (this.solidRuns.get(owner) ?? 0) + 1);
    this.solidRunTotal++;
    this.reportStatus();
  }

  solidRunEnded(owner: string): void {
    const n = this.solidRuns.get(owner) ?? 0;
    if (n > 1) this.solidRuns.set(owner, n - 1);
    else this.solidRuns.delete(owner);
    if (n > 0) this.solidRunTotal--;
    this.reportStatus();
  }
}
