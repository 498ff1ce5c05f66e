// The inventory of a plan: the catalogue track pieces it uses, counted per article (a piece in a
// group, or shown again by a reference, counts each time it is shown), flexible track with the
// length laid, and the pieces whose module or article is not known listed apart. Against them
// the pieces the user owns, with prices: rows, totals, the columns of the data export, the saved
// JSON list and the printed list. No DOM here.

import type { Element } from '../document/element';
import { Ref } from '../elements/ref';
import { normalisePieceName } from '../track/module-store';
import { RefExt } from '../track/placed';
import type { Rail } from '../track/rail';
import type { ExportColumn } from './data-export-model';

/** The key of a piece in the inventory: the module, "/" and the catalogue name as lookups read it. */
export function inventoryKey(module: string, name: string): string {
  return module + '/' + normalisePieceName(name);
}

/** One article of the plan. */
export interface InventoryEntry {
  key: string;
  module: string;
  /** The catalogue name as the plan names it. */
  name: string;
  /** The id of the catalogue piece drawn for it. */
  element: string;
  count: number;
  /** The summed path length (mm) of every piece of this article. */
  length: number;
  /** Flexible track: what counts is the length laid. */
  flex: boolean;
}

export interface InventoryCounts {
  /** The path length (mm) of every placed catalogue piece. */
  totalLength: number;
  entries: Map<string, InventoryEntry>;
  /** The number of placed catalogue pieces. */
  count: number;
  /** Pieces whose module or article is not in the library, by key. */
  unknown: InventoryEntry[];
}

function addTo(map: Map<string, InventoryEntry>, e: RefExt, piece: Rail | null, length: number): InventoryEntry {
  const module = e.mod ?? '';
  // As the catalogue spells it: a plan may carry escaped brackets or a damaged degree sign.
  const name = normalisePieceName(e.refname ?? '');
  const key = inventoryKey(module, name);
  let entry = map.get(key);
  if (!entry) {
    entry = { key, module, name, element: piece?.id ?? name, count: 0, length: 0, flex: false };
    map.set(key, entry);
  } else if (piece && e.catalog && e.catalog.catalogStatus !== 'deprecated') {
    // Two spellings of one article: the one still in the catalogue is the one shown.
    const shown = e.moduleRecord?.piece(entry.element);
    if (shown?.catalogStatus === 'deprecated') entry.element = e.catalog.id;
  }
  entry.count += 1;
  entry.length += length;
  if (piece?.flex || e.catalog?.flex) entry.flex = true;
  return entry;
}

/**
 * Counts the catalogue track among the elements: every piece at the top level, inside groups
 * and behind references (a reference shows its target once more, so its pieces count again; a
 * reference that only carves shows nothing). A chain of references that loops is followed once.
 */
export function countInventory(elements: readonly Element[]): InventoryCounts {
  const entries = new Map<string, InventoryEntry>();
  const unknown = new Map<string, InventoryEntry>();
  let totalLength = 0;
  let count = 0;
  const following = new Set<Ref>();
  const visit = (e: Element): void => {
    if (e instanceof RefExt) {
      if (!e.mod && !e.refname && e.inline) return;
      const piece = e.piece();
      if (!piece || !e.mod || !e.refname) {
        addTo(unknown, e, null, 0);
        return;
      }
      const length = piece.pathLength();
      addTo(entries, e, piece, length);
      totalLength += length;
      count += 1;
      return;
    }
    if (e instanceof Ref) {
      if (e.carveOnly || following.has(e)) return;
      const target = e.targetElement();
      if (!target) return;
      following.add(e);
      try {
        visit(target);
      } finally {
        following.delete(e);
      }
      return;
    }
    // What a library holds is shown only through references to it.
    if (e.type !== 'Lib') for (const c of e.getChildren()) visit(c);
  };
  for (const e of elements) visit(e);
  return { totalLength, entries, count, unknown: [...unknown.values()] };
}

/** What the user owns of one article. */
export interface InventoryItem {
  module: string;
  name: string;
  available: number;
  /** Unknown when absent. */
  price?: number;
}

/** One line of the inventory: what the plan uses against what is owned. */
export interface InventoryRow {
  key: string;
  module: string;
  name: string;
  element: string;
  count: number;
  length: number;
  flex: boolean;
  available: number;
  remaining: number;
  price: number | null;
}

/**
 * The rows: one per article the plan uses, with what is owned of it; with `showUnused` also
 * one per owned article the plan does not use.
 */
export function inventoryRows(counts: InventoryCounts, owned: ReadonlyMap<string, InventoryItem>, showUnused: boolean): InventoryRow[] {
  const rows: InventoryRow[] = [];
  for (const e of counts.entries.values()) {
    const item = owned.get(e.key);
    const available = item?.available ?? 0;
    rows.push({ ...e, available, remaining: available - e.count, price: item?.price ?? null });
  }
  if (showUnused) {
    for (const [key, item] of owned) {
      if (counts.entries.has(key) || !(item.available > 0)) continue;
      rows.push({
        key,
        module: item.module,
        name: item.name,
        element: normalisePieceName(item.name),
        count: 0,
        length: 0,
        flex: false,
        available: item.available,
        remaining: item.available,
        price: item.price ?? null,
      });
    }
  }
  return rows;
}

/** A row after the user changed what is owned or its price. */
export function withOwned(row: InventoryRow, available: number, price: number | null): InventoryRow {
  return { ...row, available, remaining: available - row.count, price };
}

export interface InventoryTotals {
  /** Σ available × price. */
  value: number;
  /** Σ missing × price over the rows that lack pieces. */
  missingPrice: number;
}

export function inventoryTotals(rows: readonly InventoryRow[]): InventoryTotals {
  let value = 0;
  let missingPrice = 0;
  for (const r of rows) {
    const price = r.price ?? 0;
    value += r.available * price;
    if (r.remaining < 0) missingPrice += -r.remaining * price;
  }
  return { value, missingPrice };
}

/** A sum of money as shown: two decimals. */
export function money(value: number | null): string {
  return (value ?? 0).toFixed(2);
}

/** The owned item of a row, as the stored list keeps it. */
export function itemOf(row: InventoryRow): InventoryItem {
  return row.price === null ? { module: row.module, name: row.name, available: row.available } : { module: row.module, name: row.name, available: row.available, price: row.price };
}

/**
 * The list stored when the dialog closes: what is owned (available > 0), then every row's item
 * when it owns or prices something, and none when it does neither.
 */
export function itemsToStore(owned: ReadonlyMap<string, InventoryItem>, rows: readonly InventoryRow[]): InventoryItem[] {
  const list = new Map<string, InventoryItem>();
  for (const [key, item] of owned) if (item.available > 0) list.set(key, item);
  for (const r of rows) {
    if (r.available !== 0 || (r.price ?? 0) !== 0) list.set(r.key, itemOf(r));
    else list.delete(r.key);
  }
  return [...list.values()];
}

/** "Save inventory as JSON": the rows that own or price something, the price 0 when unknown. */
export function inventoryJsonText(rows: readonly InventoryRow[]): string {
  const list = rows
    .filter((r) => r.available > 0 || (r.price ?? 0) > 0)
    .map((r) => ({ module: r.module, name: r.name, available: r.available, price: r.price ?? 0 }));
  return JSON.stringify(list, null, 2);
}

/** The titles of the columns, translated by the caller. */
export interface InventoryColumnTitles {
  element: string;
  module: string;
  used: string;
  length: string;
  available: string;
  remaining: string;
  price: string;
}

const round = (v: number, decimals: number): number => {
  const f = 10 ** decimals;
  const r = Math.round(v * f) / f;
  return Object.is(r, -0) ? 0 : r;
};

/** The columns of the data export: the length laid (mm) after the count, the price only when shown. */
export function inventoryExportColumns(titles: InventoryColumnTitles, showPrice: boolean): ExportColumn<InventoryRow>[] {
  const columns: ExportColumn<InventoryRow>[] = [
    { id: 'element', title: titles.element, value: (r) => r.name },
    { id: 'module', title: titles.module, value: (r) => r.module },
    { id: 'used', title: titles.used, value: (r) => r.count },
    { id: 'length', title: titles.length, value: (r) => round(r.length, 1) },
    { id: 'available', title: titles.available, value: (r) => r.available },
    { id: 'remaining', title: titles.remaining, value: (r) => r.remaining },
  ];
  if (showPrice) columns.push({ id: 'price', title: titles.price, value: (r) => (r.price === null ? null : round(r.price, 2)) });
  return columns;
}

// ---------------------------------------------------------------- the picture of a piece

const svgNumber = (v: number): string => String(round(v, 2));

/**
 * A piece seen from above in a square of `size` px: its routes as lines in `colour` over the
 * bedding; a red X when it has nothing to draw.
 */
export function piecePreviewSvg(piece: Rail | null, colour: string, size = 50): string {
  const open = `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">`;
  let lines: { x: number; y: number }[][] = [];
  let bedding = 30;
  try {
    const routes = piece?.routes() ?? [];
    bedding = routes[0]?.bedding || 30;
    lines = routes.map((r) => r.path.points.map((p) => ({ x: p.x, y: p.y }))).filter((l) => l.length > 1 && l.every((p) => Number.isFinite(p.x) && Number.isFinite(p.y)));
  } catch {
    lines = [];
  }
  if (lines.length === 0) {
    const a = svgNumber(size * 0.2);
    const b = svgNumber(size * 0.8);
    return open + `<path d="M${a} ${a}L${b} ${b}M${b} ${a}L${a} ${b}" stroke="#f00" stroke-width="5" fill="none"/></svg>`;
  }
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const l of lines)
    for (const p of l) {
      minX = Math.min(minX, p.x);
      maxX = Math.max(maxX, p.x);
      minY = Math.min(minY, p.y);
      maxY = Math.max(maxY, p.y);
    }
  const k = (size * 0.8) / (Math.max(maxX - minX, maxY - minY, 1) + bedding);
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  const d = lines
    .map((l) => l.map((p, i) => (i === 0 ? 'M' : 'L') + svgNumber(size / 2 + (p.x - cx) * k) + ' ' + svgNumber(size / 2 - (p.y - cy) * k)).join(''))
    .join('');
  return (
    open +
    `<path d="${d}" stroke="#b8b0a0" stroke-width="${svgNumber(bedding * k)}" fill="none"/>` +
    `<path d="${d}" stroke="${colour}" stroke-width="${svgNumber(Math.max(1, 0.06 * size))}" fill="none"/></svg>`
  );
}

// ---------------------------------------------------------------- the printed list

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export interface InventoryPrintTexts {
  title: string;
  columns: InventoryColumnTitles;
  preview: string;
  fileLabel: string;
  dateLabel: string;
  totalLength: string;
  inventoryValue: string;
  missingPrice: string;
  signature: string;
}

export interface InventoryPrintOptions {
  showPrice: boolean;
  /** The plan's base name when it is to be printed; null for none. */
  fileName: string | null;
  /** The date (and time) as it is to be printed; null for none. */
  date: string | null;
  signature: boolean;
  /** The total length as written in the length unit. */
  totalLength: string;
  /** The picture of a row's piece (black). */
  preview: (row: InventoryRow) => string;
  /** The length laid of a row as written in the length unit. */
  length: (row: InventoryRow) => string;
}

/** The HTML body of the printed inventory: heading, what and when, the table and the totals. */
export function inventoryPrintHtml(rows: readonly InventoryRow[], texts: InventoryPrintTexts, o: InventoryPrintOptions): string {
  const out: string[] = [`<h1>${escapeHtml(texts.title)}</h1>`];
  const meta: string[] = [];
  if (o.fileName) meta.push(escapeHtml(texts.fileLabel) + ': ' + escapeHtml(o.fileName));
  if (o.date) meta.push(escapeHtml(texts.dateLabel) + ': ' + escapeHtml(o.date));
  if (meta.length > 0) out.push(`<p class="meta">${meta.join(' | ')}</p>`);
  const c = texts.columns;
  const heads = [c.element, c.module, texts.preview, c.used, c.length, c.remaining, c.available, ...(o.showPrice ? [c.price] : [])];
  out.push('<table class="list">');
  out.push('<tr>' + heads.map((h) => `<th>${escapeHtml(h)}</th>`).join('') + '</tr>');
  for (const r of rows) {
    const cells = [
      `<td><span class="no-select">${escapeHtml(r.name)}</span></td>`,
      `<td><span class="no-select">${escapeHtml(r.module)}</span></td>`,
      `<td>${o.preview(r)}</td>`,
      `<td class="right">${r.count}</td>`,
      `<td class="right">${r.flex || r.length > 0 ? escapeHtml(o.length(r)) : ''}</td>`,
      `<td class="right">${r.remaining}</td>`,
      `<td class="right">${r.available}</td>`,
    ];
    if (o.showPrice) cells.push(`<td class="right">${money(r.price)}</td>`);
    out.push('<tr class="list-entry">' + cells.join('') + '</tr>');
  }
  out.push('</table>');
  let totals = escapeHtml(texts.totalLength) + ' = ' + escapeHtml(o.totalLength);
  if (o.showPrice) {
    const t = inventoryTotals(rows);
    totals += ', ' + escapeHtml(texts.inventoryValue) + ' = ' + money(t.value) + ', ' + escapeHtml(texts.missingPrice) + ' = ' + money(t.missingPrice);
  }
  out.push(`<p>${totals}</p>`);
  if (o.signature) out.push(`<p class="signature">${escapeHtml(texts.signature)}</p>`);
  return out.join('\n');
}
