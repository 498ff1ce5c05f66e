// The texture worker: draws generated textures off the interface thread. It
// runs as a module worker in the web engine and as a worker thread under Node.

import {
  drawGeneratedTextureNow,
  registerBuiltInTextureGenerators,
  warmUpTextureGenerators,
} from './procedural';

export interface TextureDrawMessage {
  t: 'draw';
  job: number;
  id: string;
}
/** Asks a worker started ahead of its textures to run its generators once, small, unanswered. */
export interface TextureWarmMessage {
  t: 'warm';
}
export type TextureWorkerAnswer =
  | {
      t: 'result';
      job: number;
      width: number;
      height: number;
      channels: number;
      samples: Uint8Array;
    }
  | { t: 'error'; job: number; msg: string };

/** Answers one message; messages other than "draw" and "warm" are ignored. */
export function handleTextureMessage(
  message: unknown,
  post: (answer: TextureWorkerAnswer, transfer: ArrayBuffer[]) => void,
): void {
  const m = message as Partial<TextureDrawMessage> | Partial<TextureWarmMessage> | null;
  if (m?.t === 'warm') {
    warmUpTextureGenerators();
    return;
  }
  if (!m || m.t !== 'draw') return;
  const job = typeof m.job === 'number' ? m.job : 0;
  const id = String(m.id);
  try {
    registerBuiltInTextureGenerators();
    const image = drawGeneratedTextureNow(id);
    if (!image) {
      post({ t: 'error', job, msg: 'no generator for ' + id }, []);
      return;
    }
    const samples = image.samples;
    post(
      {
        t: 'result',
        job,
        width: image.width,
        height: image.height,
        channels: image.channels,
        samples,
      },
      [samples.buffer as ArrayBuffer],
    );
  } catch (err) {
    post(
      {
        t: 'error',
        job,
        msg: err instanceof Error && err.message ? err.message : 'texture worker failed',
      },
      [],
    );
  }
}

interface NodePort {
  on(event: 'message', listener: (m: unknown) => void): void;
  postMessage(m: unknown, transfer?: ArrayBuffer[]): void;
}

function nodeParentPort(): NodePort | null {
  if (typeof process === 'undefined' || typeof process.getBuiltinModule !== 'function') return null;
  const threads = process.getBuiltinModule('node:worker_threads') as
    { parentPort: NodePort | null; isMainThread: boolean } | undefined;
  return threads && !threads.isMainThread ? threads.parentPort : null;
}

const port = nodeParentPort();
if (port) {
  port.on('message', (m) =>
    handleTextureMessage(m, (a, transfer) => port.postMessage(a, transfer)),
  );
} else if (
  typeof self !== 'undefined' &&
  typeof (globalThis as { document?: unknown }).document === 'undefined' &&
  'postMessage' in self
) {
  const scope = self as unknown as {
    onmessage: ((e: MessageEvent) => void) | null;
    postMessage(m: unknown, transfer: Transferable[]): void;
  };
  scope.onmessage = (e) =>
    handleTextureMessage(e.data, (a, transfer) => scope.postMessage(a, transfer));
}
