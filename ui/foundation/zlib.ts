// The zlib container (RFC 1950) around deflate data.

import { ByteReader, readU8, readU32BE } from './bytes';
import { Adler32 } from './checksums';
import { Inflater } from './inflate';

export { zlibCompress } from './deflate';

export interface ZlibOptions {
  /** Size the caller expects; inflating never grows the output past it. */
  expectedSize?: number;
  /** Bound of the output size when the exact size is not known. */
  maxSize?: number;
}

/** Decodes one zlib stream, checking the header, dictionary and Adler-32 trailer. */
export class ZlibDecoder {
  private readonly reader: ByteReader;
  private readonly dictionary: Uint8Array | undefined;
  private readonly options: ZlibOptions;

  constructor(input: ByteReader | Uint8Array, dictionary?: Uint8Array, options: ZlibOptions = {}) {
    this.reader = input instanceof ByteReader ? input : new ByteReader(input);
    this.dictionary = dictionary;
    this.options = options;
  }

  decode(): Uint8Array {
    const r = this.reader;
    const cmf = readU8(r);
    const flg = readU8(r);
    if ((cmf * 256 + flg) % 31 !== 0) throw new Error('bad zlib header checksum');
    const method = cmf & 15;
    if (method !== 8) throw new Error('unsupported compression method ' + method);
    const info = cmf >> 4;
    if (info > 7) throw new Error('illegal window size ' + 2 ** (info + 8));
    if (flg & 0x20) {
      const dictId = readU32BE(r);
      if (!this.dictionary) {
        throw new Error(
          'zlib stream needs the preset dictionary with Adler-32 0x' +
            dictId.toString(16).toUpperCase().padStart(8, '0'),
        );
      }
      if (new Adler32().update(this.dictionary).value !== dictId) {
        throw new Error('the preset dictionary is not the one the zlib stream names');
      }
    }
    const out = new Inflater(r, {
      expectedSize: this.options.expectedSize,
      maxSize: this.options.maxSize,
      dictionary: flg & 0x20 ? this.dictionary : undefined,
    }).decode();
    const expected = readU32BE(r);
    if (new Adler32().update(out).value !== expected) throw new Error('zlib Adler32 mismatch');
    return out;
  }
}

/** Inflates a zlib stream. */
export function zlibDecompress(bytes: Uint8Array, options: ZlibOptions = {}): Uint8Array {
  return new ZlibDecoder(bytes, undefined, options).decode();
}
