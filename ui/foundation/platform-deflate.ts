// The web platform's raw-deflate streams, where the platform has them.

import { concatBytes } from './arrays';
import { outputLimitMessage } from './inflate';

export function hasPlatformInflate(): boolean {
  return typeof DecompressionStream === 'function';
}

export function hasPlatformDeflate(): boolean {
  return typeof CompressionStream === 'function';
}

async function collect(
  stream: ReadableStream<Uint8Array>,
  limit: number,
  onLimit: () => Error,
): Promise<Uint8Array> {
  const reader = stream.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      // Stop the decoder at once: a hostile stream must not fill memory.
      await reader.cancel().catch(() => undefined);
      throw onLimit();
    }
    parts.push(value);
  }
  return parts.length === 0 ? new Uint8Array(0) : concatBytes(parts);
}

function pipe(
  bytes: Uint8Array,
  transform: TransformStream<BufferSource, Uint8Array>,
): ReadableStream<Uint8Array> {
  const writer = transform.writable.getWriter();
  // Errors surface on the readable side; the writer's own promises are only observed.
  writer.write(bytes as Uint8Array<ArrayBuffer>).catch(() => undefined);
  writer.close().catch(() => undefined);
  return transform.readable;
}

/** Inflates raw deflate data with the platform decoder, never beyond maxSize bytes. */
export async function platformInflateRaw(
  bytes: Uint8Array,
  maxSize = Infinity,
): Promise<Uint8Array> {
  const ds = new DecompressionStream('deflate-raw') as unknown as TransformStream<
    BufferSource,
    Uint8Array
  >;
  return collect(pipe(bytes, ds), maxSize, () => new Error(outputLimitMessage(maxSize)));
}

/** Compresses with the platform encoder. */
export async function platformDeflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  const cs = new CompressionStream('deflate-raw') as unknown as TransformStream<
    BufferSource,
    Uint8Array
  >;
  return collect(pipe(bytes, cs), Infinity, () => new Error('unreachable'));
}
