// The client of one mesh back end: the desktop shell's `mesh_op` command
// (through the native transport) or a mesh worker of its own. Whatever the
// back end, a job answers the mesh or report that the interface layer's
// engine would compute, or the back end's refusal, which stands. Only a
// client that never had a back end computes on the interface thread. A back
// end that fails, speaks another message version or answers what cannot be
// read is given up for good: the desktop's jobs then go to a mesh worker
// within a triangle budget, a worker's fail with the reason. A job left
// unanswered too long fails alone: the desktop keeps its later jobs, a
// silent worker is replaced by a new one.

import {
  meshArraysTransferList,
  meshFromArrays,
  meshToArrays,
  type MeshArrays,
} from '../mesh/mesh-forms';
import { TriMesh } from '../mesh/trimesh';
import {
  MESH_OP_MESSAGE_VERSION,
  reportFromMessage,
  type MeshJobAnswer,
  type MeshJobMessage,
} from './mesh-op-messages';
import {
  classifyLocally,
  operandMeshes,
  runBooleanLocally,
  structureLocally,
} from './mesh-op-local';
import { meshOpNow, meshOpStats } from './mesh-op-stats';
import type { MeshReport } from './index';

/** What carries messages to one back end and its answers back. */
export interface MeshOpTransport {
  post(message: MeshJobMessage, transfer: Transferable[]): void;
  /** One handler; a later call replaces it. */
  onMessage(handler: (message: MeshJobAnswer) => void): void;
  terminate(): void;
}

/** What a worker transport needs of a worker (the web engine's Worker has it). */
export interface MeshWorkerLike {
  postMessage(message: unknown, transfer: Transferable[]): void;
  addEventListener(type: string, listener: (event: Event) => void): void;
  terminate(): void;
}

export class WorkerMeshOpTransport implements MeshOpTransport {
  private handler: ((message: MeshJobAnswer) => void) | null = null;

  constructor(private readonly worker: MeshWorkerLike) {
    worker.addEventListener('message', (e) => this.handler?.((e as MessageEvent).data));
    const failed = (e: Event) => {
      const text = (e as ErrorEvent).message;
      this.handler?.({
        t: 'error',
        msg: typeof text === 'string' && text ? text : 'mesh worker failed',
      });
    };
    worker.addEventListener('error', failed);
    worker.addEventListener('messageerror', failed);
  }
  post(message: MeshJobMessage, transfer: Transferable[]): void {
    this.worker.postMessage(message, transfer);
  }
  onMessage(handler: (message: MeshJobAnswer) => void): void {
    this.handler = handler;
  }
  terminate(): void {
    this.handler = null;
    this.worker.terminate();
  }
}

export type NativeTransportFactory = () => MeshOpTransport | null;

/** Set at start-up when the desktop shell is present: makes one transport to its `mesh_op` command per call. */
export let nativeTransportFactory: NativeTransportFactory | null = null;

export function setNativeTransportFactory(factory: NativeTransportFactory | null): void {
  nativeTransportFactory = factory;
}

/** The shell's transport when it is installed; else a new mesh worker, or null where none may or can run. */
export function createMeshOpTransport(
  workerUrl: string | URL | undefined,
  useWorker: boolean,
): MeshOpTransport | null {
  if (nativeTransportFactory) {
    const native = nativeTransportFactory();
    if (native) return native;
  }
  if (!useWorker || typeof Worker === 'undefined' || workerUrl === undefined) return null;
  try {
    return new WorkerMeshOpTransport(new Worker(workerUrl, { type: 'module' }));
  } catch {
    return null;
  }
}

/** Meshes made here from a back end's answer that no caller has taken over yet. */
const unsharedAnswers = new WeakSet<TriMesh>();

/**
 * Whether the mesh was made from a back end's answer and handed only to the
 * job's caller, who may then work on it in place instead of copying it:
 * answers true once per mesh, for the one who takes it over.
 */
export function takeOverAnswer(mesh: TriMesh): boolean {
  return unsharedAnswers.delete(mesh);
}

/** The rejection of every job that a terminated client leaves; not counted as an error. */
export const terminatedError = new Error('terminated');

/** Resolves on the next macrotask, so a burst of local runs does not hold the interface in one task. */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        channel.port2.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** The desktop's own time limit on one mesh job, counted from its start there. */
export const HOST_JOB_LIMIT_MS = 120_000;
/**
 * A job without an answer this long after it started on its back end fails:
 * longer than the desktop's own limit, so that the desktop's answer (its
 * refusal when the time is up) always comes first.
 */
export const DEFAULT_SILENT_BACKEND_MS = HOST_JOB_LIMIT_MS + 30_000;
/** Most triangles a job may bring to the mesh worker that stands in for the desktop's engine given up. */
export const FALLBACK_TRIANGLE_BUDGET = 200_000;

export interface MeshOpClientOptions {
  workerUrl?: string | URL;
  useWorker?: boolean;
  /** Milliseconds after which a job's back end, silent since the job started on it, counts as failed. */
  silentBackendMs?: number;
}

export interface RunOptions {
  ph?: string;
}

export interface StructureJobOptions {
  target?: number;
  maxerr?: number;
}

interface Entry {
  /** Triangles of the job's operands. */
  tris: number;
  /** Where the job waits for its back end, while it is there. */
  lane?: Lane;
  /** Starts the job's silence clock: called when the job starts on its back end. */
  started?: () => void;
  resolve(value: unknown): void;
  reject(error: unknown): void;
  /** The same job with the interface layer's engine. */
  fallback(): unknown;
  /** Builds the job's message afresh (its buffers travel away with every post). */
  message(id: number): { message: MeshJobMessage; transfer: Transferable[] };
  timer?: ReturnType<typeof setTimeout>;
}

/**
 * The jobs posted to one back end, oldest first. A back end takes its jobs
 * in the order they came (a worker one at a time, the desktop's queue first
 * in, first out), so a job has started there at the latest when every job
 * before it has been answered: its silence clock starts then, not when it
 * was posted behind them.
 */
class Lane {
  private readonly entries: Entry[] = [];
  add(entry: Entry): void {
    this.remove(entry);
    entry.lane = this;
    this.entries.push(entry);
    if (this.entries.length === 1) entry.started?.();
  }
  remove(entry: Entry): void {
    if (entry.lane !== this) return;
    entry.lane = undefined;
    const i = this.entries.indexOf(entry);
    if (i < 0) return;
    this.entries.splice(i, 1);
    if (i === 0 && this.entries.length > 0) this.entries[0].started?.();
  }
}

/** The desktop's queue is one for every client of the window. */
const nativeLane = new Lane();

/** Warned once per window: the mesh workers run without their engine module. */
let warnedScriptEngine = false;

export function triangleCount(meshes: readonly (TriMesh | null | undefined)[]): number {
  let n = 0;
  for (const m of meshes) n += m ? m.triangles.length : 0;
  return n;
}

export class MeshOpClient {
  transport: MeshOpTransport | null;
  /** True once the client runs everything itself. */
  local = false;
  /** The engine the worker announced: "wasm" or "ts". */
  engine: string | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Entry>();
  private readonly classifying = new Map<number, Entry>();
  private readonly localEntries = new Set<Entry>();
  private readonly silentMs: number;
  /** Whether the transport is the desktop's. */
  private native = false;
  /** The worker stands in for the desktop's engine given up: jobs over the triangle budget are refused. */
  private standIn = false;
  /** Why the back end was given up with nothing in its place: every later job fails with it. */
  private givenUp: string | null = null;
  private lane = new Lane();

  constructor(private readonly options: MeshOpClientOptions = {}) {
    this.silentMs = options.silentBackendMs ?? DEFAULT_SILENT_BACKEND_MS;
    this.transport = this.connect();
  }

  private connect(): MeshOpTransport | null {
    const t = this.standIn ? this.connectWorker() : createMeshOpTransport(this.options.workerUrl, this.options.useWorker ?? true);
    this.native = t !== null && !(t instanceof WorkerMeshOpTransport);
    this.lane = this.native ? nativeLane : new Lane();
    t?.onMessage((m) => {
      if (this.transport === t) this.handleBackendMessage(m);
    });
    return t;
  }

  /** A mesh worker of this client's own, never the desktop's transport; null where none can run. */
  private connectWorker(): MeshOpTransport | null {
    const url = this.options.workerUrl;
    if (!(this.options.useWorker ?? true) || typeof Worker === 'undefined' || url === undefined) return null;
    try {
      return new WorkerMeshOpTransport(new Worker(url, { type: 'module' }));
    } catch {
      return null;
    }
  }

  /** The label under which this client's jobs are counted. */
  backendLabel(): string {
    if (this.givenUp !== null && !this.local) return 'given-up';
    if (this.local || !this.transport) return 'main-fallback';
    if (this.native) return 'native';
    if (this.engine === 'wasm') return 'worker-wasm';
    if (this.engine === 'ts') return 'worker-ts';
    return 'worker';
  }

  union(
    meshes: readonly (TriMesh | null | undefined)[],
    options: RunOptions = {},
  ): Promise<TriMesh | null> {
    return this.run('union', meshes, options);
  }
  subtract(
    meshes: readonly (TriMesh | null | undefined)[],
    options: RunOptions = {},
  ): Promise<TriMesh | null> {
    return this.run('subtract', meshes, options);
  }
  intersect(
    meshes: readonly (TriMesh | null | undefined)[],
    options: RunOptions = {},
  ): Promise<TriMesh | null> {
    return this.run('intersect', meshes, options);
  }

  run(
    operation: string,
    meshes: readonly (TriMesh | null | undefined)[],
    options: RunOptions = {},
  ): Promise<TriMesh | null> {
    const operands = operandMeshes(meshes);
    const ph = options.ph;
    return this.send<TriMesh | null>(
      operation,
      triangleCount(operands),
      () => runBooleanLocally(operation, operands, ph),
      (id) => {
        const m = operands.map((x) => meshToArrays(x)!);
        return {
          message: { t: 'run', id, op: operation, m, ph: ph ?? 'auto' },
          transfer: meshArraysTransferList(m),
        };
      },
      this.pending,
      true,
    );
  }

  classify(mesh: TriMesh, findSelfIntersections = true): Promise<MeshReport> {
    return this.send<MeshReport>(
      'classify',
      mesh.triangles.length,
      () => classifyLocally(mesh, findSelfIntersections),
      (id) => {
        const m = meshToArrays(mesh)!;
        const message: MeshJobMessage = { t: 'classify', id, m };
        if (!findSelfIntersections) message.dsi = false;
        return { message, transfer: meshArraysTransferList([m]) };
      },
      this.classifying,
      false,
    );
  }

  runStructureOp(
    mesh: TriMesh,
    operation: string,
    options: StructureJobOptions = {},
  ): Promise<TriMesh> {
    const local = () => structureLocally(mesh, operation, options);
    // The native engine has no structure operations: on the desktop they run here.
    if (this.transport && !this.local && this.native) {
      return this.send<TriMesh>(
        'struct:' + operation,
        mesh.triangles.length,
        local,
        null,
        this.pending,
        false,
      );
    }
    return this.send<TriMesh>(
      'struct:' + operation,
      mesh.triangles.length,
      local,
      (id) => {
        const m = meshToArrays(mesh)!;
        const message: MeshJobMessage = { t: 'struct', id, m, op: operation };
        if (options.target !== undefined) message.target = options.target;
        if (options.maxerr !== undefined) message.maxerr = options.maxerr;
        return { message, transfer: meshArraysTransferList([m]) };
      },
      this.pending,
      false,
    );
  }

  terminate(): void {
    this.dropTransport();
    this.local = true;
    const entries = [...this.localEntries, ...this.pending.values(), ...this.classifying.values()];
    this.localEntries.clear();
    this.pending.clear();
    this.classifying.clear();
    for (const e of entries) {
      clearTimeout(e.timer);
      e.lane?.remove(e);
      e.reject(terminatedError);
    }
  }

  // ---- sending

  private send<T>(
    kind: string,
    trisIn: number,
    fallback: () => T,
    message: ((id: number) => { message: MeshJobMessage; transfer: Transferable[] }) | null,
    map: Map<number, Entry>,
    localOnPostFailure: boolean,
  ): Promise<T> {
    const start = meshOpNow();
    return new Promise<T>((resolve, reject) => {
      const entry: Entry = {
        tris: trisIn,
        resolve: (v) => {
          const mesh = v as { triangles?: unknown[] } | null;
          const out =
            kind === 'classify' || !mesh || !Array.isArray(mesh.triangles)
              ? 0
              : mesh.triangles.length;
          meshOpStats.record(this.backendLabel(), kind, meshOpNow() - start, trisIn, out);
          resolve(v as T);
        },
        reject: (e) => {
          if (e !== terminatedError) meshOpStats.recordError(this.backendLabel());
          reject(e);
        },
        fallback,
        message:
          message ??
          (() => {
            throw new Error('this job runs only on the interface thread');
          }),
      };
      if (this.givenUp !== null && !this.local) {
        entry.reject(new Error(this.givenUp));
        return;
      }
      if (this.local || !this.transport || !message) {
        this.runLocally(entry);
        return;
      }
      const refusal = this.overBudget(entry);
      if (refusal) {
        entry.reject(refusal);
        return;
      }
      const id = this.nextId++;
      map.set(id, entry);
      try {
        this.post(id, entry);
      } catch (e) {
        if (localOnPostFailure) {
          // Still waiting: given up with the back end, the job goes where its others go.
          this.giveUp(`the mesh back end could not take a job (${e instanceof Error ? e.message : String(e)})`);
        } else {
          this.forget(id, entry);
          entry.reject(e);
        }
      }
    });
  }

  private post(id: number, entry: Entry): void {
    const { message, transfer } = entry.message(id);
    this.transport!.post(message, transfer);
    clearTimeout(entry.timer);
    entry.timer = undefined;
    entry.started = () => {
      clearTimeout(entry.timer);
      entry.timer = setTimeout(() => this.jobSilent(id, entry), this.silentMs);
    };
    this.lane.add(entry);
  }

  private forget(id: number, entry: Entry): void {
    clearTimeout(entry.timer);
    entry.lane?.remove(entry);
    if (this.pending.get(id) === entry) this.pending.delete(id);
    if (this.classifying.get(id) === entry) this.classifying.delete(id);
  }

  private runLocally(entry: Entry): void {
    clearTimeout(entry.timer);
    entry.lane?.remove(entry);
    this.localEntries.add(entry);
    void nextTask().then(() => {
      if (!this.localEntries.delete(entry)) return;
      let value: unknown;
      try {
        value = entry.fallback();
      } catch (e) {
        entry.reject(e);
        return;
      }
      entry.resolve(value);
    });
  }

  private dropTransport(): void {
    const t = this.transport;
    this.transport = null;
    t?.terminate();
  }

  /** The refusal of a job too large for the worker standing in for the desktop's engine. */
  private overBudget(entry: Entry): Error | null {
    if (!this.standIn || entry.tris <= FALLBACK_TRIANGLE_BUDGET) return null;
    return new Error(
      `the mesh job has ${entry.tris} triangles; without the desktop's engine at most ${FALLBACK_TRIANGLE_BUDGET} are taken`,
    );
  }

  /**
   * The back end is given up for good. The desktop's engine is replaced by a
   * mesh worker, which takes the waiting and later jobs within its triangle
   * budget and deadline; otherwise they fail with the reason. None runs on
   * this thread.
   */
  private giveUp(reason: string): void {
    const wasNative = this.native;
    this.dropTransport();
    this.engine = null;
    const waiting: [number, Entry, Map<number, Entry>][] = [];
    for (const map of [this.pending, this.classifying])
      for (const [id, e] of map) waiting.push([id, e, map]);
    for (const [id, e] of waiting) this.forget(id, e);
    if (wasNative && !this.standIn) {
      this.standIn = true;
      this.transport = this.connect();
    }
    if (!this.transport) {
      this.standIn = false;
      this.givenUp = reason;
      for (const [, e] of waiting) e.reject(new Error(reason));
      return;
    }
    for (const [id, e, map] of waiting) {
      const refusal = this.overBudget(e);
      if (refusal) {
        e.reject(refusal);
        continue;
      }
      map.set(id, e);
      try {
        this.post(id, e);
      } catch (err) {
        this.forget(id, e);
        e.reject(err);
      }
    }
  }


  /**
   * A job had no answer within the limit from its start: it fails alone. The
   * desktop keeps taking the later jobs (its own limits end a job there); a
   * worker that has not answered is stuck, and a new one takes its other jobs.
   */
  private jobSilent(id: number, entry: Entry): void {
    if (this.local || !this.transport) return;
    const seconds = Math.round(this.silentMs / 1000);
    this.forget(id, entry);
    entry.reject(new Error(`the mesh back end did not answer within ${seconds} s`));
    if (this.native) {
      console.warn(`[mesh-op] a mesh job had no answer within ${seconds} s of its start — it fails; later jobs go on`);
      return;
    }
    console.warn(`[mesh-op] the mesh worker did not answer within ${seconds} s — starting a new one`);
    this.replaceBackend(false);
  }

  /** The worker ended (or is stuck): a new one takes the jobs it had not answered. */
  private replaceBackend(outOfMemory = true): void {
    this.dropTransport();
    this.engine = null;
    if (outOfMemory) console.warn('[mesh-op] the mesh worker ran out of memory and ended — starting a new one');
    this.transport = this.connect();
    if (!this.transport) {
      this.giveUp('no new mesh worker could be started');
      return;
    }
    for (const map of [this.pending, this.classifying]) {
      for (const [id, entry] of [...map]) {
        try {
          this.post(id, entry);
        } catch {
          map.delete(id);
          this.runLocally(entry);
        }
      }
    }
  }

  // ---- answers

  private take(map: Map<number, Entry>, id: unknown): Entry | undefined {
    if (typeof id !== 'number') return undefined;
    const entry = map.get(id);
    if (entry) {
      map.delete(id);
      clearTimeout(entry.timer);
      entry.lane?.remove(entry);
    }
    return entry;
  }

  private settleFromBackend(
    id: number,
    entry: Entry,
    map: Map<number, Entry>,
    make: () => unknown,
  ): void {
    let value: unknown;
    try {
      value = make();
    } catch (e) {
      console.warn(
        '[mesh-op] the backend answered in a wire this build cannot read — not using it again. Is the worker bundle stale?',
        e,
      );
      // The job waits again, to go with the others.
      map.set(id, entry);
      this.giveUp('the mesh back end answered in a form this build cannot read');
      return;
    }
    entry.resolve(value);
  }

  handleBackendMessage(message: MeshJobAnswer): void {
    if (this.local) return;
    const m = message as Partial<MeshJobAnswer> & Record<string, unknown>;
    if (!m || typeof m !== 'object') return;
    switch (m.t) {
      case 'ready': {
        this.engine = typeof m.engine === 'string' ? m.engine : null;
        if (m.v !== MESH_OP_MESSAGE_VERSION) {
          console.warn(
            `[mesh-op] the worker speaks message version ${m.v === undefined ? '(none)' : String(m.v)}, this build speaks 1 — its mesh jobs fail. Rebuild it with lib/helper3d/make-meshops-worker.`,
          );
          this.giveUp('the mesh worker is of another version than this build');
          return;
        }
        if (this.engine === 'ts' && !warnedScriptEngine) {
          warnedScriptEngine = true;
          console.warn(
            "[mesh-op] the mesh engine module could not be loaded — the mesh workers run the interface layer's engine (worker-ts)",
          );
        }
        return;
      }
      case 'classify_result': {
        const entry = this.take(this.classifying, m.id);
        if (entry)
          this.settleFromBackend(m.id as number, entry, this.classifying, () =>
            reportFromMessage(m.c as never),
          );
        return;
      }
      case 'result': {
        const entry = this.take(this.pending, m.id);
        if (entry)
          this.settleFromBackend(m.id as number, entry, this.pending, () => {
            if (m.m == null) return null;
            const mesh = meshFromArrays(m.m as MeshArrays);
            unsharedAnswers.add(mesh);
            return mesh;
          });
        return;
      }
      case 'error': {
        if (typeof m.id !== 'number') {
          console.warn(`[mesh-op] the backend failed (${String(m.msg)}) — not using it again`);
          this.giveUp(`the mesh back end failed (${String(m.msg)})`);
          return;
        }
        const err = new Error(typeof m.msg === 'string' ? m.msg : String(m.msg));
        if (typeof m.st === 'string') err.stack = m.st;
        const entry = this.take(this.pending, m.id) ?? this.take(this.classifying, m.id);
        entry?.reject(err);
        if (m.end === true) this.replaceBackend();
        return;
      }
    }
  }
}
