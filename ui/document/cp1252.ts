// Windows-1252, the single-byte encoding of module files, object repositories
// and version-4 plans. Bytes 0x80–0x9F carry typographic characters there,
// not the C1 controls of Latin-1.

/** The characters of bytes 0x80–0x9F; the five unassigned bytes stand for themselves. */
const HIGH_TABLE: readonly number[] = [
  0x20ac, 0x81, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d, 0x017d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d, 0x017e, 0x0178,
];

const REVERSE = new Map<number, number>();
HIGH_TABLE.forEach((code, i) => REVERSE.set(code, 0x80 + i));

const QUESTION_MARK = 0x3f;

/** The byte of one character, or -1 when Windows-1252 has none. */
export function cp1252Byte(code: number): number {
  if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) return code;
  return REVERSE.get(code) ?? -1;
}

/**
 * Text as Windows-1252 bytes; a character the code page lacks is written "?"
 * (one per character, also for characters outside the basic plane).
 */
export function encodeCp1252(text: string, onUnmappable?: (char: string) => void): Uint8Array {
  const out = new Uint8Array(text.length);
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    let b = code < 0x80 ? code : cp1252Byte(code);
    if (b < 0) {
      let char = text[i];
      if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low <= 0xdfff) {
          code = text.codePointAt(i)!;
          char = text.slice(i, i + 2);
          i++;
        }
      }
      onUnmappable?.(char);
      b = QUESTION_MARK;
    }
    out[n++] = b;
  }
  return n === out.length ? out : out.slice(0, n);
}

/** The distinct characters of a text that Windows-1252 cannot hold, in order of first appearance. */
export function unencodableCp1252(text: string): string[] {
  const seen = new Set<string>();
  encodeCp1252(text, (c) => seen.add(c));
  return [...seen];
}

const CHUNK = 0x4000;

/** Windows-1252 bytes as text. */
export function decodeCp1252(bytes: Uint8Array): string {
  const parts: string[] = [];
  const buf = new Uint16Array(Math.min(CHUNK, bytes.length));
  for (let start = 0; start < bytes.length; start += CHUNK) {
    const end = Math.min(bytes.length, start + CHUNK);
    for (let i = start; i < end; i++) {
      const b = bytes[i];
      buf[i - start] = b >= 0x80 && b < 0xa0 ? HIGH_TABLE[b - 0x80] : b;
    }
    parts.push(String.fromCharCode.apply(null, buf.subarray(0, end - start) as unknown as number[]));
  }
  return parts.join('');
}
