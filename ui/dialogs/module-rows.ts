// The rows of the module selection table and the rules that show, hide and
// order them. No DOM here, so that the dialog and its tests share one truth.

import { searchKeyOf, matchesSearch } from '../toolkit/search';
import { compareTextsEmptyFirst } from '../toolkit/lists';
import type { ModuleOrigin } from '../modules/module-store';
import { groupSystems, makerOf, scaleKeyOf, systemOrder, type ScaleGroup } from '../modules/library-index';

export interface ModuleRow {
  /** Unique; the row id. */
  name: string;
  manufacturer: string | null;
  system: string | null;
  scale: number | null;
  description: string | null;
  /** "active", "deprecated", another status such as "discontinued", or none. */
  status: string | null;
  origin: ModuleOrigin;
  /** A library module that replaces a shipped one. */
  replacesShipped: boolean;
  /** The shipped module it replaces changed since the user took it over. */
  shippedChanged: boolean;
  /** Search key of name, manufacturer, system and description. */
  searchKey: string;
}

/** What the store tells about its modules, as the table needs it. */
export interface ModuleRowSource {
  allModuleInfos(): readonly {
    name: string;
    manufacturer: string | null;
    system: string | null;
    scale: number | null;
    remarks: string | null;
    catalogStatus: string | null;
  }[];
  originOf(name: string): ModuleOrigin;
  overridesShipped(name: string): boolean;
  shippedChanged(name: string): boolean;
}

export function moduleRowsOf(store: ModuleRowSource): ModuleRow[] {
  return store.allModuleInfos().map((m) => {
    const origin = store.originOf(m.name);
    const library = origin === 'library';
    return {
      name: m.name,
      manufacturer: m.manufacturer,
      system: m.system,
      scale: m.scale,
      description: m.remarks,
      status: m.catalogStatus,
      origin,
      replacesShipped: library && store.overridesShipped(m.name),
      shippedChanged: library && store.shippedChanged(m.name),
      searchKey: searchKeyOf([m.name, m.manufacturer ?? '', m.system ?? '', m.remarks ?? '']),
    };
  });
}

/** Deprecated modules are never offered; active ones (or without status) always; others only with the archive box open. */
export function moduleVisibleByStatus(
  status: string | null | undefined,
  showDiscontinued: boolean,
): boolean {
  if (status === 'deprecated') return false;
  if (!status || status === 'active') return true;
  return showDiscontinued;
}

export interface RowFilterState {
  filter: string;
  onlyOwn: boolean;
  showDiscontinued: boolean;
  favourites: ReadonlySet<string>;
  /** The names selected when the dialog opened. */
  initiallySelected: ReadonlySet<string>;
}

/**
 * The filter text and "only own modules" hide any row; past them a favourite
 * or initially selected module always shows, any other by its status.
 */
export function moduleRowVisible(row: ModuleRow, s: RowFilterState): boolean {
  if (s.filter.trim() && !matchesSearch(row.searchKey, s.filter)) return false;
  if (s.onlyOwn && row.origin !== 'library') return false;
  if (s.favourites.has(row.name) || s.initiallySelected.has(row.name)) return true;
  return moduleVisibleByStatus(row.status, s.showDiscontinued);
}

/** Favourites first, then selected rows, then in the order given (the grouped order), then by name. */
export function compareByFavourite(
  favourites: ReadonlySet<string>,
  selected: () => ReadonlySet<string>,
  order?: ReadonlyMap<string, number>,
): (a: ModuleRow, b: ModuleRow) => number {
  return (a, b) => {
    const fa = favourites.has(a.name) ? 0 : 1;
    const fb = favourites.has(b.name) ? 0 : 1;
    if (fa !== fb) return fa - fb;
    const sel = selected();
    const sa = sel.has(a.name) ? 0 : 1;
    const sb = sel.has(b.name) ? 0 : 1;
    if (sa !== sb) return sa - sb;
    const oa = order?.get(a.name);
    const ob = order?.get(b.name);
    if (oa !== undefined && ob !== undefined && oa !== ob) return oa - ob;
    return compareTextsEmptyFirst(a.name, b.name);
  };
}

/** The rows grouped by scale and then maker, in the order the table lists them. */
export function moduleGroupsOf(rows: readonly ModuleRow[]): ScaleGroup<ModuleRow>[] {
  return groupSystems(rows, (r) => r);
}

/** The position of each row in the grouped order. */
export function groupedOrderOf(rows: readonly ModuleRow[]): Map<string, number> {
  return systemOrder(rows);
}

/** A scale group, or one maker within it, that the table is narrowed to; null for all rows. */
export interface GroupChoice {
  scale: string;
  maker: string | null;
}

export function rowInGroup(row: ModuleRow, choice: GroupChoice | null): boolean {
  if (!choice) return true;
  if (scaleKeyOf(row.system) !== choice.scale) return false;
  return choice.maker === null || makerOf(row) === choice.maker;
}

/** Larger denominators first; modules without a scale last. */
export function compareScale(a: ModuleRow, b: ModuleRow): number {
  const ua = a.scale === null || !Number.isFinite(a.scale);
  const ub = b.scale === null || !Number.isFinite(b.scale);
  if (ua || ub) return ua === ub ? 0 : ua ? 1 : -1;
  return b.scale! - a.scale!;
}

export function scaleText(scale: number | null): string {
  return scale === null || !Number.isFinite(scale) ? '?' : '1:' + scale;
}

/** The names that stay favourites: those kept ticked, once each, in the order given. */
export function favouritesToStore(list: Iterable<string>): string[] {
  return [...new Set(list)];
}
