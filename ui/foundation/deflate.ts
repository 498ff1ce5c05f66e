// Deflate encoder (raw and zlib-wrapped output).
//
// Matches are searched directly in the input: the whole input is in memory,
// so a position-indexed hash chain over it finds the same matches as a
// sliding window of twice the maximal distance would, without copying.

import { Adler32, Crc32 } from './checksums';
import {
  CODE_LENGTH_ORDER,
  DIST_BASE,
  DIST_EXTRA,
  LENGTH_BASE,
  LENGTH_EXTRA,
  fixedLiteralLengths,
} from './inflate';
import { BitWriter, reverseBits } from './huffman';

const MIN_MATCH = 3;
const MAX_MATCH = 258;
const WINDOW = 32768;
const WMASK = WINDOW - 1;
/** Farthest distance searched, leaving room for a full match plus look-ahead. */
const MAX_DIST = WINDOW - (MAX_MATCH + MIN_MATCH + 1);
const HASH_SIZE = 32768;
const HASH_MASK = HASH_SIZE - 1;
const SYMBOL_BUFFER = 16384;
const NO_DATA = new Uint8Array(0);
/** A length-3 match farther than this costs more than three literals. */
const TOO_FAR = 4096;

interface LevelConfig {
  /** Chain shortening threshold: searches start with a quarter of the chain once a match this long exists. */
  good: number;
  /** Lazy levels: longest match that still tries the next position; greedy levels: longest match whose strings are inserted. */
  lazy: number;
  nice: number;
  chain: number;
  greedy: boolean;
}

const LEVELS: LevelConfig[] = [
  { good: 0, lazy: 0, nice: 0, chain: 0, greedy: true }, // unused
  { good: 4, lazy: 4, nice: 8, chain: 4, greedy: true },
  { good: 4, lazy: 5, nice: 16, chain: 8, greedy: true },
  { good: 4, lazy: 6, nice: 32, chain: 32, greedy: true },
  { good: 4, lazy: 4, nice: 16, chain: 16, greedy: false },
  { good: 8, lazy: 16, nice: 32, chain: 32, greedy: false },
  { good: 8, lazy: 16, nice: 128, chain: 128, greedy: false },
  { good: 8, lazy: 32, nice: 128, chain: 256, greedy: false },
  { good: 32, lazy: 128, nice: 258, chain: 1024, greedy: false },
  { good: 32, lazy: 258, nice: 258, chain: 4096, greedy: false },
];

// Length (3..258) -> length code index 0..28, distance -> distance code.
const LENGTH_CODE = new Uint8Array(259);
for (let c = 0; c < 29; c++) {
  const top = c === 28 ? 258 : LENGTH_BASE[c]! + (1 << LENGTH_EXTRA[c]!) - 1;
  for (let l = LENGTH_BASE[c]!; l <= top && l <= 258; l++) LENGTH_CODE[l] = c;
}
LENGTH_CODE[258] = 28;
const DIST_CODE_SMALL = new Uint8Array(513); // distances 1..512
for (let c = 0; c < 30; c++) {
  const top = DIST_BASE[c]! + (1 << DIST_EXTRA[c]!) - 1;
  for (let d = DIST_BASE[c]!; d <= top && d <= 512; d++) DIST_CODE_SMALL[d] = c;
}
const DIST_CODE_LARGE = new Uint8Array(256); // (distance - 1) >> 7 for distances above 512
for (let c = 16; c < 30; c++) {
  const top = DIST_BASE[c]! + (1 << DIST_EXTRA[c]!) - 1;
  for (let d = DIST_BASE[c]!; d <= top; d += 128) DIST_CODE_LARGE[(d - 1) >> 7] = c;
}
function distCode(d: number): number {
  return d <= 512 ? DIST_CODE_SMALL[d]! : DIST_CODE_LARGE[(d - 1) >> 7]!;
}

/** Scratch of `canonicalCodes` (a block builds three codes; typed arrays cost more to make than to clear). */
const CODE_COUNTS = new Uint16Array(16);
const NEXT_CODES = new Uint16Array(16);

const FIXED_LIT_LEN = fixedLiteralLengths();
const FIXED_LIT_CODE = canonicalCodes(FIXED_LIT_LEN, 288);
const FIXED_DIST_LEN = new Uint8Array(30).fill(5);
const FIXED_DIST_CODE = canonicalCodes(FIXED_DIST_LEN, 30);

/** Canonical codes for the lengths, already bit-reversed for LSB-first output. */
function canonicalCodes(
  lengths: Uint8Array,
  n: number,
  out: Uint16Array = new Uint16Array(n),
): Uint16Array {
  const count = CODE_COUNTS.fill(0);
  for (let i = 0; i < n; i++) count[lengths[i]!]!++;
  count[0] = 0;
  const next = NEXT_CODES.fill(0);
  let code = 0;
  for (let l = 1; l < 16; l++) {
    code = (code + count[l - 1]!) << 1;
    next[l] = code;
  }
  for (let i = 0; i < n; i++) {
    const l = lengths[i]!;
    out[i] = l ? reverseBits(next[l]!++, l) : 0;
  }
  return out;
}

/**
 * Hash chain slot of position p (at most n - 3). The hash covers four bytes:
 * chains then hold few candidates that share only three bytes, so the bounded
 * chain walk reaches the long matches more often. Past the end of the input
 * the missing byte counts as zero.
 */
function hashAt(d: Uint8Array, p: number, n: number): number {
  return ((Math.imul(wordAt(d, p, n), 66521) + 66521) >>> 16) & HASH_MASK;
}

/** Bytes p and p + 1, the first lowest; bytes past the end count as zero. */
function pairAt(d: Uint8Array, p: number, n: number): number {
  return (p < n ? d[p]! : 0) | (p + 1 < n ? d[p + 1]! << 8 : 0);
}

/** The four bytes the hash of position p covers, the first lowest. */
function wordAt(d: Uint8Array, p: number, n: number): number {
  return d[p]! | (d[p + 1]! << 8) | (d[p + 2]! << 16) | ((p + 3 < n ? d[p + 3]! : 0) << 24);
}

/**
 * min(gap, 65535) without a branch: on incompressible input a two-step link
 * passes 65,535 about as often as not, so a branch on it is mispredicted.
 */
function capLink(gap: number): number {
  return (gap | ((65535 - gap) >> 31)) & 0xffff;
}

/**
 * Longest match at s, walking the chain from candidate cur for at most
 * `chain` candidates; only a match longer than prevLength counts. Returns the
 * best length (at most the bytes left) in the low 9 bits and, when a longer
 * match was found, its distance above them; a distance of 0 means none.
 *
 * The walk is bound by the latency of the chain links, so it is kept a small
 * leaf with every value in a local: constants are written out rather than
 * read from the module scope, and nothing is stored outside the function.
 * A candidate is compared only when the two bytes at the current best length
 * and the first two bytes agree; most are rejected by the first load.
 */
function longestMatch(
  d: Uint8Array,
  words: DataView,
  prev: Uint16Array,
  s: number,
  cur: number,
  prevLength: number,
  chain: number,
  niceLength: number,
): number {
  const n = d.length;
  const maxLen = n - s < 258 ? n - s : 258;
  // No candidate can beat a best length that already takes all bytes left.
  if (prevLength >= maxLen) return maxLen;
  const nice = niceLength < maxLen ? niceLength : maxLen;
  let best = prevLength;
  let start = s;
  // Farthest distance searched: the window less a full match plus look-ahead.
  const limit = s > 32506 ? s - 32506 : 0;
  const s0 = d[s]!;
  const s1 = d[s + 1]!;
  let end1 = d[s + best - 1]!;
  let end0 = d[s + best]!;
  do {
    if (
      d[cur + best] === end0 &&
      d[cur + best - 1] === end1 &&
      d[cur] === s0 &&
      d[cur + 1] === s1
    ) {
      // Four bytes at a time while they fit, then the last few (or the differing word's) one by one.
      let len = 2;
      const wordEnd = maxLen - 4;
      while (len <= wordEnd && words.getUint32(cur + len, true) === words.getUint32(s + len, true))
        len += 4;
      while (len < maxLen && d[cur + len] === d[s + len]) len++;
      if (len > best) {
        start = cur;
        best = len;
        if (len >= nice) break;
        end1 = d[s + best - 1]!;
        end0 = d[s + best]!;
      }
    }
    cur -= prev[cur & 0x7fff]!;
  } while (cur > limit && --chain !== 0);
  return ((s - start) << 9) | (best < maxLen ? best : maxLen);
}

/**
 * `longestMatch` over the tables of the lazy levels, from the chain's first
 * two candidates cur and next. Entry p & 32767 of `links` holds the bytes
 * p, p + 1 (high half) and the distance back to the second-previous position
 * of the same hash (low half). The chain p0 > p1 > p2 > ... is walked as its
 * two halves p0, p2, ... and p1, p3, ... side by side: each half moves on by
 * its own two-step links, so two link loads are in flight at once instead of
 * one after the other, while the candidates are still taken in the chain's
 * own order, so the chosen match and the step count are those of the plain
 * walk. The load that yields a candidate's next link also yields its first
 * two bytes; the two bytes at the current best length are one more load from
 * the same table.
 */
function longestMatchPacked(
  d: Uint8Array,
  links: Int32Array,
  s: number,
  cur: number,
  next: number,
  prevLength: number,
  chain: number,
  niceLength: number,
): number {
  // Every operation below runs on every call, whatever the position: an
  // operation that only the first or the last positions skip or reach would
  // leave the compiled walk without type feedback for it, and throw it away
  // when reached.
  const left = d.length - s;
  const maxLen = left < 258 ? left : 258;
  if (prevLength >= maxLen) return maxLen;
  const nice = niceLength < maxLen ? niceLength : maxLen;
  let best = prevLength | 0;
  let start = s;
  const back = s - 32506;
  const limit = back & ~(back >> 31);
  const first = d[s]! | (d[s + 1]! << 8);
  let ends = d[s + best - 1]! | (d[s + best]! << 8);
  // Candidates go in pairs, a then b; an odd chain length stops after the last a.
  let pairs = (chain + 1) >> 1;
  const oddStop = chain & 1 ? 1 : -1;
  let a = cur | 0;
  // The chain's second candidate; looked at only when within reach.
  let b = next | 0;
  for (;;) {
    const ea = links[a & 0x7fff]!;
    const eb = links[b & 0x7fff]!;
    if (links[(a + best - 1) & 0x7fff]! >>> 16 === ends && ea >>> 16 === first) {
      let len = 2;
      while (len < maxLen && d[a + len] === d[s + len]) len++;
      if (len > best) {
        start = a;
        best = len;
        if (len >= nice) break;
        ends = d[s + best - 1]! | (d[s + best]! << 8);
      }
    }
    if (b <= limit || pairs === oddStop) break;
    if (links[(b + best - 1) & 0x7fff]! >>> 16 === ends && eb >>> 16 === first) {
      let len = 2;
      while (len < maxLen && d[b + len] === d[s + len]) len++;
      if (len > best) {
        start = b;
        best = len;
        if (len >= nice) break;
        ends = d[s + best - 1]! | (d[s + best]! << 8);
      }
    }
    a = (a - (ea & 0xffff)) | 0;
    if (--pairs === 0 || a <= limit) break;
    b = (b - (eb & 0xffff)) | 0;
  }
  return ((s - start) << 9) | (best < maxLen ? best : maxLen);
}

/**
 * Builds length-limited Huffman code lengths from frequencies with a binary
 * min-heap. Alphabets with fewer than two used symbols get dummy symbols so
 * that every code sent is complete.
 */
export class CodeBuilder {
  readonly n: number;
  readonly limit: number;
  readonly lengths: Uint8Array;
  readonly codes: Uint16Array;
  private readonly heap: Int32Array;
  private readonly parent: Int32Array;
  private readonly weight: Float64Array;
  private readonly freq: Uint32Array;
  private readonly depth: Uint8Array;

  constructor(n: number, limit: number) {
    this.n = n;
    this.limit = limit;
    this.lengths = new Uint8Array(n);
    this.codes = new Uint16Array(n);
    this.heap = new Int32Array(2 * n + 1);
    this.parent = new Int32Array(2 * n);
    this.weight = new Float64Array(2 * n);
    this.freq = new Uint32Array(n);
    this.depth = new Uint8Array(2 * n);
  }

  build(freq: Uint32Array | Uint16Array): void {
    const n = this.n;
    const lengths = this.lengths;
    lengths.fill(0);
    const f = this.freq;
    let used = 0;
    for (let i = 0; i < n; i++) {
      const v = freq[i]!;
      f[i] = v;
      if (v) used++;
    }
    for (let start = 0; used < 2; start++) {
      if (!f[start]) {
        f[start] = 1;
        used++;
      }
    }
    // Leaves 0..n-1, inner nodes from n on. The heap orders by weight, then
    // by node number; the sift loops are written out so that no closure is
    // made per block.
    const heap = this.heap;
    const w = this.weight;
    const parent = this.parent;
    let size = 0;
    for (let node = 0; node < n; node++) {
      const wn = f[node]!;
      if (!wn) continue;
      w[node] = wn;
      let i = size++;
      while (i > 0) {
        const p = (i - 1) >> 1;
        const hp = heap[p]!;
        const wp = w[hp]!;
        if (!(wn < wp || (wn === wp && node < hp))) break;
        heap[i] = hp;
        i = p;
      }
      heap[i] = node;
    }
    let next = n;
    while (size > 1) {
      const a = heap[0]!;
      this.siftDownLast(--size);
      const b = heap[0]!;
      this.siftDownLast(--size);
      const wn = w[a]! + w[b]!;
      w[next] = wn;
      parent[a] = next;
      parent[b] = next;
      const node = next++;
      let i = size++;
      while (i > 0) {
        const p = (i - 1) >> 1;
        const hp = heap[p]!;
        const wp = w[hp]!;
        if (!(wn < wp || (wn === wp && node < hp))) break;
        heap[i] = hp;
        i = p;
      }
      heap[i] = node;
    }
    const root = next - 1;
    // Depths: inner nodes were created in order, so walk them from the root down.
    const depth = this.depth;
    depth[root] = 0;
    for (let node = root - 1; node >= n; node--)
      depth[node] = Math.min(255, depth[parent[node]!]! + 1);
    const limit = this.limit;
    let overflow = false;
    for (let i = 0; i < n; i++) {
      if (!f[i]) continue;
      const d = Math.min(255, depth[parent[i]!]! + 1);
      lengths[i] = d;
      if (d > limit) overflow = true;
    }
    if (overflow) this.repairLengths();
    canonicalCodes(lengths, n, this.codes);
  }

  /** Removes the heap's top: the element at `last` moves down from the root. */
  private siftDownLast(last: number): void {
    const heap = this.heap;
    const w = this.weight;
    const node = heap[last]!;
    const wn = w[node]!;
    let i = 0;
    for (;;) {
      let c = 2 * i + 1;
      if (c >= last) break;
      let hc = heap[c]!;
      let wc = w[hc]!;
      if (c + 1 < last) {
        const h2 = heap[c + 1]!;
        const w2 = w[h2]!;
        if (w2 < wc || (w2 === wc && h2 < hc)) {
          c++;
          hc = h2;
          wc = w2;
        }
      }
      if (!(wc < wn || (wc === wn && hc < node))) break;
      heap[i] = hc;
      i = c;
    }
    heap[i] = node;
  }

  /**
   * Clamps the lengths to the limit, then restores the Kraft sum and hands the
   * lengths back out, the longest to the deepest (least frequent) symbols.
   */
  private repairLengths(): void {
    const n = this.n;
    const lengths = this.lengths;
    const f = this.freq;
    const limit = this.limit;
    const symbols: number[] = [];
    for (let i = 0; i < n; i++) if (f[i]) symbols.push(i);
    const count = new Uint32Array(Math.max(limit, 32) + 1);
    for (const s of symbols) count[Math.min(limit, lengths[s]!)]!++;
    let total = 0;
    for (let l = 1; l <= limit; l++) total += count[l]! * 2 ** (limit - l);
    const full = 2 ** limit;
    for (let rounds = 0; total > full && rounds < 100000; rounds++) {
      count[limit]!--;
      for (let l = limit - 1; l > 0; l--) {
        if (count[l]) {
          count[l]!--;
          count[l + 1]! += 2;
          break;
        }
      }
      total--;
    }
    symbols.sort((a, b) => lengths[b]! - lengths[a]! || f[a]! - f[b]! || b - a);
    let k = 0;
    for (let l = limit; l > 0; l--) for (let c = count[l]!; c > 0; c--) lengths[symbols[k++]!] = l;
  }
}

export class Deflater {
  readonly mode: 0 | 1;
  readonly level: number;
  /**
   * Hash heads: the greedy levels keep the last position of each hash at h;
   * the lazy levels keep it at 2h and the one before it at 2h + 1, so that
   * inserting a position yields its two-step link without following a link.
   */
  private readonly head = new Int32Array(2 * HASH_SIZE);
  /**
   * Chain links as the distance back to the previous position of the same
   * hash, capped at 65,535: farther than any match may reach, so a capped
   * link ends the walk just as the exact one would. Half the size of
   * absolute positions, so the chain walk stays in the first-level cache
   * more often.
   */
  private readonly prev: Uint16Array;
  /**
   * The lazy levels insert every position in order, which lets the chain
   * carry the input's bytes along: entry p & 32767 holds the distance back
   * to the second-previous position of p's hash in its low half (capped as
   * `prev` is) and
   * bytes p, p + 1 in its high half. The bytes of a position are
   * written 258 positions ahead of its insertion (a search at s reads them up
   * to s + 256); the entry so overwritten belongs to a position already out
   * of reach.
   */
  private readonly links: Int32Array;
  /** Buffered symbols: a literal's byte, or a match as distance << 16 | (length - 3). */
  private readonly syms = new Int32Array(SYMBOL_BUFFER);
  private symCount = 0;
  private readonly litFreq = new Uint32Array(286);
  private readonly distFreq = new Uint32Array(30);
  private readonly litTree = new CodeBuilder(286, 15);
  private readonly distTree = new CodeBuilder(30, 15);
  private readonly clTree = new CodeBuilder(19, 7);
  readonly crc = new Crc32();
  readonly adler = new Adler32();
  private out = new BitWriter();
  /** Whether the last result is the output buffer itself rather than a copy. */
  private outHandedOut = false;
  private blockStart = 0;
  private data: Uint8Array = new Uint8Array(0);

  constructor(mode: 0 | 1 = 0, level = 6) {
    this.mode = mode;
    this.level = Number.isInteger(level) && level >= 1 && level <= 9 ? level : 6;
    const greedy = LEVELS[this.level]!.greedy;
    this.prev = new Uint16Array(greedy ? WINDOW : 0);
    this.links = new Int32Array(greedy ? 0 : WINDOW);
  }

  reset(): void {
    this.head.fill(0);
    this.prev.fill(0);
    this.links.fill(0);
    this.symCount = 0;
    this.litFreq.fill(0);
    this.distFreq.fill(0);
    this.crc.reset();
    this.adler.reset();
    // A coder used again writes into the buffer of its last input, unless that was handed out.
    if (this.outHandedOut) {
      this.out = new BitWriter();
      this.outHandedOut = false;
    } else {
      this.out.pos = 0;
      this.out.acc = 0;
      this.out.count = 0;
    }
    this.blockStart = 0;
  }

  /** Compresses the whole input into one stream. */
  compress(input: Uint8Array): Uint8Array {
    this.reset();
    this.data = input;
    // Room for the worst case at once, so that the buffer is never copied to
    // grow: a block costs at most its bytes stored plus five bytes of header
    // (a block too long to store costs less than its bytes), and the symbol
    // writer asks for eight bytes a buffered symbol beyond its position.
    const n = input.length;
    const blocks = Math.floor(n / (SYMBOL_BUFFER - 1)) + 1;
    const bound = n + 6 * blocks + 8 * Math.min(n, SYMBOL_BUFFER) + 40;
    // Exactly this size (growing would round up to a power of two).
    if (bound > this.out.buf.length) this.out.buf = new Uint8Array(bound);
    if (this.mode === 1) {
      const lvl = Math.min(3, Math.floor((this.level - 1) / 2));
      const cmf = 0x78;
      let flg = lvl << 6;
      flg += 31 - ((cmf * 256 + flg) % 31);
      if (flg - (lvl << 6) === 31) flg -= 31;
      this.out.writeByte(cmf);
      this.out.writeByte(flg);
      this.adler.update(input);
    }
    const cfg = LEVELS[this.level]!;
    if (cfg.greedy) this.runGreedy(cfg);
    else this.runLazy(cfg);
    this.flushBlock(input.length, true);
    this.out.flush();
    if (this.mode === 1) {
      const a = this.adler.value;
      this.out.writeByte(a >>> 24);
      this.out.writeByte((a >>> 16) & 255);
      this.out.writeByte((a >>> 8) & 255);
      this.out.writeByte(a & 255);
    }
    this.data = NO_DATA;
    // Incompressible input fills nearly all of the buffer: hand it out as it
    // is rather than copying it once more.
    const out = this.out;
    if (out.pos >= out.buf.length - (out.buf.length >> 4)) {
      this.outHandedOut = true;
      return out.buf.subarray(0, out.pos);
    }
    return out.result();
  }

  private runLazy(cfg: LevelConfig): void {
    const d = this.data;
    const n = d.length;
    const head = this.head;
    const links = this.links;
    const syms = this.syms;
    const litFreq = this.litFreq;
    const distFreq = this.distFreq;
    const lazy = cfg.lazy;
    const good = cfg.good;
    const chainLength = cfg.chain;
    const niceLength = cfg.nice;
    const maxInsert = n - MIN_MATCH;
    let symCount = this.symCount;
    let s = 0;
    let matchLength = MIN_MATCH - 1;
    let matchStart = 0;
    let available = false;
    // Every position up to maxInsert is hashed once, in order, so the four
    // bytes of the next one are rolled in rather than read again.
    let word = n >= MIN_MATCH ? wordAt(d, 0, n) : 0;
    for (let p = 0; p < 258 && p < n; p++) links[p] = pairAt(d, p, n) << 16;
    while (s < n) {
      let hashHead = 0;
      let hashNext = 0;
      if (s <= maxInsert) {
        const h = ((Math.imul(word, 66521) + 66521) >>> 16) & 0x7fff;
        hashHead = head[2 * h]!;
        hashNext = head[2 * h + 1]!;
        head[2 * h] = s;
        head[2 * h + 1] = hashHead;
        const gap2 = s - hashNext;
        links[s & 0x7fff] = (word << 16) | capLink(gap2);
        word = (word >>> 8) | ((s + 4 < n ? d[s + 4]! : 0) << 24);
        const q = s + 258;
        links[q & 0x7fff] = pairAt(d, q, n) << 16;
      }
      const prevLength = matchLength;
      const prevMatch = matchStart;
      matchLength = MIN_MATCH - 1;
      if (hashHead !== 0 && prevLength < lazy && s - hashHead <= MAX_DIST) {
        const r = longestMatchPacked(
          d,
          links,
          s,
          hashHead,
          hashNext,
          prevLength,
          prevLength >= good ? chainLength >> 2 : chainLength,
          niceLength,
        );
        const found = r & 511;
        if (found > prevLength) {
          matchLength = found;
          matchStart = s - (r >>> 9);
          if (found === MIN_MATCH && s - matchStart > TOO_FAR) {
            matchLength = MIN_MATCH - 1;
            matchStart = prevMatch;
          }
        } else {
          matchLength = found;
        }
      }
      if (prevLength >= MIN_MATCH && matchLength <= prevLength) {
        const dist = s - 1 - prevMatch;
        syms[symCount++] = (dist << 16) | (prevLength - MIN_MATCH);
        litFreq[257 + LENGTH_CODE[prevLength]!]!++;
        distFreq[dist <= 512 ? DIST_CODE_SMALL[dist]! : DIST_CODE_LARGE[(dist - 1) >> 7]!]!++;
        // Insert the strings of the match (the first two positions are in already).
        const stop = s - 1 + prevLength;
        const insertEnd = stop <= maxInsert ? stop : maxInsert + 1;
        let p = s + 1;
        // Away from the end every byte read is inside the input.
        const safeEnd = n - 260;
        const plainEnd = insertEnd < safeEnd ? insertEnd : safeEnd;
        for (; p < plainEnd; p++) {
          const h = ((Math.imul(word, 66521) + 66521) >>> 16) & 0x7fff;
          const gap2 = p - head[2 * h + 1]!;
          head[2 * h + 1] = head[2 * h]!;
          head[2 * h] = p;
          links[p & 0x7fff] = (word << 16) | capLink(gap2);
          word = (word >>> 8) | (d[p + 4]! << 24);
          links[(p + 258) & 0x7fff] = (d[p + 258]! | (d[p + 259]! << 8)) << 16;
        }
        for (; p < insertEnd; p++) {
          const h = ((Math.imul(word, 66521) + 66521) >>> 16) & 0x7fff;
          const gap2 = p - head[2 * h + 1]!;
          head[2 * h + 1] = head[2 * h]!;
          head[2 * h] = p;
          links[p & 0x7fff] = (word << 16) | capLink(gap2);
          word = (word >>> 8) | ((p + 4 < n ? d[p + 4]! : 0) << 24);
          const q = p + 258;
          links[q & 0x7fff] = pairAt(d, q, n) << 16;
        }
        s = stop;
        available = false;
        matchLength = MIN_MATCH - 1;
        if (symCount === SYMBOL_BUFFER - 1) {
          this.symCount = symCount;
          this.flushBlock(s, false);
          symCount = 0;
        }
      } else if (available) {
        const c = d[s - 1]!;
        syms[symCount++] = c;
        litFreq[c]!++;
        if (symCount === SYMBOL_BUFFER - 1) {
          this.symCount = symCount;
          this.flushBlock(s, false);
          symCount = 0;
        }
        s++;
      } else {
        available = true;
        s++;
      }
      if (available && matchLength < MIN_MATCH) {
        // A run of literals: byte s - 1 waits and no match is pending, so the
        // search at s starts from length 2 with the whole chain, and its
        // byte s - 1 is a literal whatever it finds. Most positions of
        // incompressible data end here, so they get the least work: the
        // first two candidates are tested for three equal bytes without
        // regard to their distance, and the chain is walked only when one
        // passes or a third candidate is within reach. Away from the end,
        // so that no read needs a bound test.
        const runEnd = n - 260;
        while (s < runEnd) {
          const w = word;
          const h = ((Math.imul(w, 66521) + 66521) >>> 16) & 0x7fff;
          const q = head[2 * h]!;
          const b = head[2 * h + 1]!;
          head[2 * h] = s;
          head[2 * h + 1] = q;
          const gap2 = s - b;
          links[s & 0x7fff] = (w << 16) | capLink(gap2);
          word = (w >>> 8) | (d[s + 4]! << 24);
          links[(s + 258) & 0x7fff] = (d[s + 258]! | (d[s + 259]! << 8)) << 16;
          const c = d[s - 1]!;
          syms[symCount++] = c;
          litFreq[c]!++;
          const ea = links[q & 0x7fff]!;
          const first = w & 0xffff;
          const ends = (w >>> 8) & 0xffff;
          if (
            (((ea >>> 16) ^ first) | ((links[(q + 1) & 0x7fff]! >>> 16) ^ ends)) === 0 ||
            (((links[b & 0x7fff]! >>> 16) ^ first) | ((links[(b + 1) & 0x7fff]! >>> 16) ^ ends)) ===
              0 ||
            q - (ea & 0xffff) > s - 32506
          ) {
            if (q !== 0 && s - q <= MAX_DIST) {
              const r = longestMatchPacked(
                d,
                links,
                s,
                q,
                b,
                MIN_MATCH - 1,
                chainLength,
                niceLength,
              );
              const found = r & 511;
              if (found >= MIN_MATCH && !(found === MIN_MATCH && r >>> 9 > TOO_FAR)) {
                matchLength = found;
                matchStart = s - (r >>> 9);
              }
            }
          }
          if (symCount === SYMBOL_BUFFER - 1) {
            this.symCount = symCount;
            this.flushBlock(s, false);
            symCount = 0;
          }
          s++;
          if (matchLength >= MIN_MATCH) break;
        }
      }
    }
    if (available) {
      const c = d[s - 1]!;
      syms[symCount++] = c;
      litFreq[c]!++;
    }
    this.symCount = symCount;
  }

  private runGreedy(cfg: LevelConfig): void {
    const d = this.data;
    const n = d.length;
    const words = new DataView(d.buffer, d.byteOffset, n);
    const head = this.head;
    const prev = this.prev;
    const syms = this.syms;
    const litFreq = this.litFreq;
    const distFreq = this.distFreq;
    const insertLimit = cfg.lazy;
    const chainLength = cfg.chain;
    const niceLength = cfg.nice;
    const chainShort = MIN_MATCH - 1 >= cfg.good ? chainLength >> 2 : chainLength;
    const maxInsert = n - MIN_MATCH;
    let symCount = this.symCount;
    let s = 0;
    while (s < n) {
      let hashHead = 0;
      if (s <= maxInsert) {
        const h = hashAt(d, s, n);
        hashHead = head[h]!;
        const gap = s - hashHead;
        prev[s & WMASK] = gap < 65535 ? gap : 65535;
        head[h] = s;
      }
      let r = 0;
      if (hashHead !== 0 && s - hashHead <= MAX_DIST)
        r = longestMatch(d, words, prev, s, hashHead, MIN_MATCH - 1, chainShort, niceLength);
      const len = r & 511;
      if (len >= MIN_MATCH) {
        const dist = r >>> 9;
        syms[symCount++] = (dist << 16) | (len - MIN_MATCH);
        litFreq[257 + LENGTH_CODE[len]!]!++;
        distFreq[dist <= 512 ? DIST_CODE_SMALL[dist]! : DIST_CODE_LARGE[(dist - 1) >> 7]!]!++;
        if (len <= insertLimit) {
          const stop = s + len;
          const insertEnd = stop <= maxInsert ? stop : maxInsert + 1;
          for (let p = s + 1; p < insertEnd; p++) {
            const h = hashAt(d, p, n);
            const gap = p - head[h]!;
            prev[p & WMASK] = gap < 65535 ? gap : 65535;
            head[h] = p;
          }
        }
        s += len;
      } else {
        const c = d[s]!;
        syms[symCount++] = c;
        litFreq[c]!++;
        s++;
      }
      if (symCount === SYMBOL_BUFFER - 1) {
        this.symCount = symCount;
        this.flushBlock(s, false);
        symCount = 0;
      }
    }
    this.symCount = symCount;
  }

  /** Writes the buffered symbols (input bytes blockStart..end) as one block in its cheapest form. */
  private flushBlock(end: number, last: boolean): void {
    const out = this.out;
    const litFreq = this.litFreq;
    const distFreq = this.distFreq;
    litFreq[256] = 1;
    const storedLen = end - this.blockStart;

    let extraBits = 0;
    for (let c = 0; c < 29; c++) extraBits += litFreq[257 + c]! * LENGTH_EXTRA[c]!;
    for (let c = 0; c < 30; c++) extraBits += distFreq[c]! * DIST_EXTRA[c]!;

    let fixedBits = 3 + extraBits;
    for (let i = 0; i < 286; i++) fixedBits += litFreq[i]! * FIXED_LIT_LEN[i]!;
    for (let i = 0; i < 30; i++) fixedBits += distFreq[i]! * 5;

    const lt = this.litTree;
    const dt = this.distTree;
    lt.build(litFreq);
    dt.build(distFreq);
    let hlit = 286;
    while (hlit > 257 && lt.lengths[hlit - 1] === 0) hlit--;
    let hdist = 30;
    while (hdist > 1 && dt.lengths[hdist - 1] === 0) hdist--;
    const rle = runLengths(lt.lengths, hlit, dt.lengths, hdist);
    const clFreq = CODE_LENGTH_FREQ.fill(0);
    for (let i = 0; i < rle.count; i++) clFreq[rle.sym[i]!]!++;
    const ct = this.clTree;
    ct.build(clFreq);
    let hclen = 19;
    while (hclen > 4 && ct.lengths[CODE_LENGTH_ORDER[hclen - 1]!] === 0) hclen--;
    let dynBits = 3 + 14 + 3 * hclen + extraBits;
    for (let i = 0; i < 19; i++) dynBits += clFreq[i]! * ct.lengths[i]!;
    dynBits += clFreq[16]! * 2 + clFreq[17]! * 3 + clFreq[18]! * 7;
    for (let i = 0; i < 286; i++) dynBits += litFreq[i]! * lt.lengths[i]!;
    for (let i = 0; i < 30; i++) dynBits += distFreq[i]! * dt.lengths[i]!;

    let storedBits = Infinity;
    if (storedLen <= 65535) {
      const pad = (8 - ((out.count + 3) & 7)) & 7;
      storedBits = 3 + pad + 32 + 8 * storedLen;
    }

    const bfinal = last ? 1 : 0;
    if (storedBits <= fixedBits && storedBits <= dynBits) {
      out.write(bfinal, 3);
      out.alignToByte();
      out.writeByte(storedLen & 255);
      out.writeByte(storedLen >>> 8);
      out.writeByte(~storedLen & 255);
      out.writeByte((~storedLen >>> 8) & 255);
      out.writeBytes(this.data, this.blockStart, end);
    } else if (fixedBits <= dynBits) {
      out.write(bfinal | 2, 3);
      this.writeSymbols(FIXED_LIT_CODE, FIXED_LIT_LEN, FIXED_DIST_CODE, FIXED_DIST_LEN);
    } else {
      out.write(bfinal | 4, 3);
      out.write(hlit - 257, 5);
      out.write(hdist - 1, 5);
      out.write(hclen - 4, 4);
      for (let i = 0; i < hclen; i++) out.write(ct.lengths[CODE_LENGTH_ORDER[i]!]!, 3);
      for (let i = 0; i < rle.count; i++) {
        const sym = rle.sym[i]!;
        out.write(ct.codes[sym]!, ct.lengths[sym]!);
        if (sym === 16) out.write(rle.extra[i]!, 2);
        else if (sym === 17) out.write(rle.extra[i]!, 3);
        else if (sym === 18) out.write(rle.extra[i]!, 7);
      }
      this.writeSymbols(lt.codes, lt.lengths, dt.codes, dt.lengths);
    }
    this.symCount = 0;
    litFreq.fill(0);
    distFreq.fill(0);
    this.blockStart = end;
  }

  private writeSymbols(lc: Uint16Array, ll: Uint8Array, dc: Uint16Array, dl: Uint8Array): void {
    const out = this.out;
    out.ensure(this.symCount * 8 + 16);
    const buf = out.buf;
    let pos = out.pos;
    let acc = out.acc;
    let cnt = out.count;
    const syms = this.syms;
    // Read before the loop, so that code compiled while the loop runs knows these loads.
    const eobCode = lc[256]!;
    const eobLen = ll[256]!;
    for (let i = 0; i < this.symCount; i++) {
      const e = syms[i]!;
      const dist = e >>> 16;
      const v = e & 0xffff;
      if (dist === 0) {
        acc |= lc[v]! << cnt;
        cnt += ll[v]!;
      } else {
        const li = LENGTH_CODE[v + MIN_MATCH]!;
        const sym = 257 + li;
        acc |= lc[sym]! << cnt;
        cnt += ll[sym]!;
        const le = LENGTH_EXTRA[li]!;
        if (le) {
          acc |= (v + MIN_MATCH - LENGTH_BASE[li]!) << cnt;
          cnt += le;
        }
        while (cnt >= 8) {
          buf[pos++] = acc;
          acc >>>= 8;
          cnt -= 8;
        }
        const dcode = distCode(dist);
        acc |= dc[dcode]! << cnt;
        cnt += dl[dcode]!;
        const de = DIST_EXTRA[dcode]!;
        if (de) {
          while (cnt >= 8) {
            buf[pos++] = acc;
            acc >>>= 8;
            cnt -= 8;
          }
          acc |= (dist - DIST_BASE[dcode]!) << cnt;
          cnt += de;
        }
      }
      while (cnt >= 8) {
        buf[pos++] = acc;
        acc >>>= 8;
        cnt -= 8;
      }
    }
    acc |= eobCode << cnt;
    cnt += eobLen;
    while (cnt >= 8) {
      buf[pos++] = acc;
      acc >>>= 8;
      cnt -= 8;
    }
    out.pos = pos;
    out.acc = acc & 0xff;
    out.count = cnt;
  }
}

/** Scratch of `flushBlock`'s code-length code: the symbols' counts, the run-length symbols and their extra bits. */
const CODE_LENGTH_FREQ = new Uint32Array(19);
const RUN_SYMBOLS = new Uint8Array(286 + 30);
const RUN_EXTRAS = new Uint8Array(286 + 30);

/** Run-length coding of the two code-length lists with the symbols 16, 17 and 18 (in shared scratch arrays). */
function runLengths(
  a: Uint8Array,
  na: number,
  b: Uint8Array,
  nb: number,
): { sym: Uint8Array; extra: Uint8Array; count: number } {
  // At most one symbol per length: the scratch holds the longest lists (286 and 30).
  const sym = na + nb <= RUN_SYMBOLS.length ? RUN_SYMBOLS : new Uint8Array(na + nb);
  const extra = na + nb <= RUN_EXTRAS.length ? RUN_EXTRAS : new Uint8Array(na + nb);
  let count = 0;
  const scan = (len: Uint8Array, n: number): void => {
    let i = 0;
    while (i < n) {
      const l = len[i]!;
      let run = 1;
      while (i + run < n && len[i + run] === l) run++;
      if (l === 0) {
        let left = run;
        while (left >= 11) {
          const r = Math.min(138, left);
          sym[count] = 18;
          extra[count++] = r - 11;
          left -= r;
        }
        if (left >= 3) {
          sym[count] = 17;
          extra[count++] = left - 3;
          left = 0;
        }
        while (left-- > 0) sym[count++] = 0;
      } else {
        sym[count++] = l;
        let left = run - 1;
        while (left >= 3) {
          const r = Math.min(6, left);
          sym[count] = 16;
          extra[count++] = r - 3;
          left -= r;
        }
        while (left-- > 0) sym[count++] = l;
      }
      i += run;
    }
  };
  scan(a, na);
  scan(b, nb);
  return { sym, extra, count };
}

/** Raw deflate stream of the bytes. */
export function deflateRaw(bytes: Uint8Array): Uint8Array {
  return new Deflater(0, 6).compress(bytes);
}

/** zlib stream (header 0x78 0x9C, big-endian Adler-32 trailer) of the bytes. */
export function zlibCompress(bytes: Uint8Array): Uint8Array {
  return new Deflater(1, 6).compress(bytes);
}
