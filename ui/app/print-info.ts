// The rows of the information box a print carries: the plan's name, the print scale, and the
// author and description from the plan's properties. Rows without a value are left out.

import { fileStem } from '../foundation/file-names';
import type { InfoRow } from '../exchange/print-pdf';
import { scaleText } from '../exchange/print-layout';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'kolmo');

export interface PrintInfoSource {
  fileName: string;
  author: string;
  /** The description as plain text. */
  description: string;
}

export function printInfoRows(source: PrintInfoSource, scale: number): InfoRow[] {
  const rows: InfoRow[] = [
    { label: tr('print/info-name', 'Plan'), value: fileStem(source.fileName) },
    { label: tr('print/info-scale', 'Scale'), value: scaleText(scale) },
    { label: tr('print/info-author', 'Author'), value: source.author },
    { label: tr('print/info-description', 'Description'), value: source.description.trim() },
  ];
  return rows.filter((r) => r.value !== '');
}
