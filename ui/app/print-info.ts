// The information rows a printed plan carries (its name, scale, author and description), for
// the print dialog's information box.

import { baseName } from '../foundation/file-names';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'kolmo/print');

export interface PrintInfoSource {
  /** The plan's file or display name. */
  name: string;
  /** The plan scale's divisor (87 for 1:87). */
  scale: number;
  author: string;
  /** The description as plain text. */
  description: string;
}

export interface PrintInfoRow {
  label: string;
  value: string;
}

const twoDecimals = (n: number): string => String(Math.round(n * 100) / 100);

/** "1:87" for a scale divisor of 1 or more, else the enlargement ("2:1" for 0.5). */
export function scaleText(scale: number): string {
  if (!(scale > 0) || !Number.isFinite(scale)) return '';
  return scale >= 1 ? '1:' + twoDecimals(scale) : twoDecimals(1 / scale) + ':1';
}

/** The rows with a value: Plan, Scale, Author, Description. */
export function printInfoRows(source: PrintInfoSource): PrintInfoRow[] {
  const rows: PrintInfoRow[] = [
    { label: tr('info-name', 'Plan'), value: baseName(source.name) },
    { label: tr('info-scale', 'Scale'), value: scaleText(source.scale) },
    { label: tr('info-author', 'Author'), value: source.author.trim() },
    { label: tr('info-description', 'Description'), value: source.description.trim() },
  ];
  return rows.filter((r) => r.value !== '');
}
