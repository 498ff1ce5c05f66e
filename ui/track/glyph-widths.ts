// Advance widths of the bundled sans-serif face in thousandths of an em,
// used to estimate label widths where an old file stored a label shifted by
// half its width.

/** Width of characters missing from the table. */
export const UNKNOWN_GLYPH_WIDTH = 556;

// Printable ASCII from the space (32) to the tilde (126), as printed by
// tools/glyph-widths.mjs from the bundled sans-serif face.
const ASCII_WIDTHS: readonly number[] = [
  278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
  556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
  611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
  667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
  222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
];

export function glyphWidth(ch: string): number {
  const c = ch.codePointAt(0) ?? 0;
  return c >= 32 && c <= 126 ? ASCII_WIDTHS[c - 32] : UNKNOWN_GLYPH_WIDTH;
}

/** Estimated width of a text at a height in millimetres (points converted at 25.4/72). */
export function textWidth(text: string, height: number): number {
  let w = 0;
  for (const ch of text) w += glyphWidth(ch);
  return (w / 1000) * height * (25.4 / 72);
}

/** Half the estimated label width: how far legacy files moved a label along the piece. */
export function legacyLabelOffset(text: string, height: number): number {
  return textWidth(text, height) / 2;
}
