// Base64 in the standard alphabet, data URLs and blob reading.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const ENC = new Uint8Array(64);
for (let i = 0; i < 64; i++) ENC[i] = ALPHABET.charCodeAt(i);

// Character code -> 6-bit value; 255 marks a character outside the alphabet.
const DEC = new Uint8Array(128).fill(255);
for (let i = 0; i < 64; i++) DEC[ALPHABET.charCodeAt(i)] = i;
DEC['-'.charCodeAt(0)] = 62;
DEC['_'.charCodeAt(0)] = 63;

/** Standard alphabet, padded with "=" to a multiple of four characters. */
export function encodeBase64(bytes: Uint8Array): string {
  const n = bytes.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = ENC[v >>> 18]!;
    out[o++] = ENC[(v >>> 12) & 63]!;
    out[o++] = ENC[(v >>> 6) & 63]!;
    out[o++] = ENC[v & 63]!;
  }
  const rest = n - i;
  if (rest > 0) {
    const v = (bytes[i]! << 16) | (rest > 1 ? bytes[i + 1]! << 8 : 0);
    out[o++] = ENC[v >>> 18]!;
    out[o++] = ENC[(v >>> 12) & 63]!;
    out[o++] = rest > 1 ? ENC[(v >>> 6) & 63]! : 61;
    out[o++] = 61;
  }
  // Chunked to stay below the argument limit of fromCharCode.
  let s = '';
  for (let k = 0; k < out.length; k += 0x8000) {
    s += String.fromCharCode.apply(null, out.subarray(k, k + 0x8000) as unknown as number[]);
  }
  return s;
}

/**
 * Decodes Base64 (also the URL-safe "-" and "_"); blanks and control
 * characters before any character are skipped. Errors name the byte offset.
 */
export function decodeBase64(text: string): Uint8Array {
  const out = new Uint8Array(Math.floor((text.length * 3) / 4) + 3);
  let o = 0;
  let acc = 0;
  let count = 0; // characters in the current group, padding included
  let padded = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c <= 32) continue;
    if (padded && c !== 61) {
      throw new Error(`not base64: byte ${i} is past the padding`);
    }
    if (c === 61) {
      // Padding is only valid after two or three characters of a group.
      if (count < 2) throw new Error('not base64: it ends in the middle of a group');
      padded = true;
      count++;
      if (count > 4) throw new Error(`not base64: byte ${i} is past the padding`);
      continue;
    }
    const v = c < 128 ? DEC[c]! : 255;
    if (v === 255) throw new Error(`not base64: byte ${i} is '${text[i]}'`);
    acc = (acc << 6) | v;
    count++;
    if (count === 4) {
      out[o++] = (acc >>> 16) & 255;
      out[o++] = (acc >>> 8) & 255;
      out[o++] = acc & 255;
      acc = 0;
      count = 0;
    }
  }
  if (padded) {
    if (count !== 4) throw new Error('not base64: it ends in the middle of a group');
    // Count the data characters before the padding of the last group.
    let data = 0;
    let seen = 0;
    for (let i = text.length - 1; i >= 0 && seen < 4; i--) {
      const c = text.charCodeAt(i);
      if (c <= 32) continue;
      seen++;
      if (c !== 61) data++;
    }
    o = flushPartial(out, o, acc, data);
  } else if (count === 1) {
    throw new Error('not base64: it ends in the middle of a group');
  } else if (count > 1) {
    o = flushPartial(out, o, acc, count);
  }
  return out.slice(0, o);
}

/** Writes the bytes of a final group of 2 or 3 data characters held in acc. */
function flushPartial(out: Uint8Array, o: number, acc: number, chars: number): number {
  if (chars === 2) {
    out[o++] = (acc >>> 4) & 255;
  } else if (chars === 3) {
    out[o++] = (acc >>> 10) & 255;
    out[o++] = (acc >>> 2) & 255;
  }
  return o;
}

export const Base64 = { encode: encodeBase64, decode: decodeBase64 };

/** A data URL as a blob: Base64 after ";base64", percent-encoded UTF-8 otherwise. */
export function dataUrlToBlob(url: string): Blob {
  if (!url.startsWith('data:')) throw new Error('Not a data URL');
  const comma = url.indexOf(',');
  if (comma < 0) throw new Error('Not a data URL');
  const media = url.slice(5, comma);
  const payload = url.slice(comma + 1);
  const semi = media.indexOf(';');
  const type = (semi >= 0 ? media.slice(0, semi) : media) || 'text/plain';
  let bytes: Uint8Array;
  if (media.endsWith(';base64')) {
    bytes = decodeBase64(payload);
  } else {
    bytes = new TextEncoder().encode(decodeURIComponent(payload));
  }
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type });
}

export async function readBlobAsBytes(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

export async function readBlobAsDataUrl(blob: Blob): Promise<string> {
  const bytes = await readBlobAsBytes(blob);
  return `data:${blob.type || 'application/octet-stream'};base64,${encodeBase64(bytes)}`;
}
