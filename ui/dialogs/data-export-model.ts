// Rows with declared columns as CSV or JSON text: the quoting rule, the column names, the title
// row, and the two encodings of CSV (UTF-8, or Windows-1252 with "?" for what that code page
// lacks). JSON is always UTF-8.

import { encodeCp1252 } from '../document/cp1252';

export interface ExportColumn<R> {
  id?: string;
  title?: string;
  value(row: R): number | string | null | undefined;
}

export type CsvSeparator = 'comma' | 'semicolon' | 'tab';
export type CsvEncoding = 'utf-8' | 'iso8859_1';

export interface CsvOptions {
  separator: CsvSeparator;
  encoding: CsvEncoding;
  titleRow: boolean;
  quoteAll: boolean;
}

export const DEFAULT_CSV_OPTIONS: Readonly<CsvOptions> = { separator: 'comma', encoding: 'utf-8', titleRow: true, quoteAll: false };

const SEPARATORS: Readonly<Record<CsvSeparator, string>> = { comma: ',', semicolon: ';', tab: '\t' };

/** "a" .. "z", then "aa", "ab", …: the name of the column at a zero-based position. */
export function letterName(index: number): string {
  let n = index;
  let out = '';
  do {
    out = String.fromCharCode(97 + (n % 26)) + out;
    n = Math.floor(n / 26) - 1;
  } while (n >= 0);
  return out;
}

/** A column's name: its id, else its title, else its letter name. */
export function columnName<R>(column: ExportColumn<R>, index: number): string {
  return column.id || column.title || letterName(index);
}

function cellText(v: number | string | null | undefined): string {
  return v === null || v === undefined ? '' : String(v);
}

const NEEDS_QUOTES = /[;,\t"\r\n]/;

function quoted(text: string, always: boolean): string {
  return always || NEEDS_QUOTES.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

export function formatCsv<R>(rows: readonly R[], columns: readonly ExportColumn<R>[], options: CsvOptions = DEFAULT_CSV_OPTIONS): string {
  const sep = SEPARATORS[options.separator];
  const line = (cells: string[]) => cells.map((c) => quoted(c, options.quoteAll)).join(sep);
  const lines: string[] = [];
  if (options.titleRow) lines.push(line(columns.map((c, i) => c.title || columnName(c, i))));
  for (const row of rows) lines.push(line(columns.map((c) => cellText(c.value(row)))));
  return lines.join('\n');
}

export function csvBytes<R>(rows: readonly R[], columns: readonly ExportColumn<R>[], options: CsvOptions = DEFAULT_CSV_OPTIONS): Uint8Array {
  const text = formatCsv(rows, columns, options);
  return options.encoding === 'iso8859_1' ? encodeCp1252(text) : new TextEncoder().encode(text);
}

export function formatJsonRows<R>(rows: readonly R[], columns: readonly ExportColumn<R>[], pretty: boolean): string {
  const names = columns.map((c, i) => columnName(c, i));
  const objects = rows.map((row) => {
    const o: Record<string, unknown> = {};
    columns.forEach((c, i) => (o[names[i]] = c.value(row) ?? null));
    return o;
  });
  return pretty ? JSON.stringify(objects, null, 2) : JSON.stringify(objects);
}

export function jsonBytes<R>(rows: readonly R[], columns: readonly ExportColumn<R>[], pretty: boolean): Uint8Array {
  return new TextEncoder().encode(formatJsonRows(rows, columns, pretty));
}
