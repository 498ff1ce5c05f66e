// The whole track library at a glance: its systems grouped by scale and then
// by maker, in the order lists show them, and a search over the pieces of
// every system by article number and by name. The catalogue lists systems
// only, so the search reads the systems' pieces in the background, one
// system at a time, and answers from what it has read so far. No DOM here.

import { foldText, groupHitsByScale, queryWords, quickPickSearchText, shownByStatus, startsAWordAt, wordStartsOf, type HitGroup, type HitSystemLabel, type WordStarts } from '../track/quick-pick';
import type { Rail } from '../track/rail';

/** What grouping needs to know of a system. */
export interface SystemFacts {
  name: string;
  manufacturer: string | null;
  /** The scale's name as the catalogue gives it ("HO", "N", "G"), or none. */
  system: string | null;
  /** The scale's denominator, or none. */
  scale: number | null;
}

/** The key of a scale group: the name upper-cased, "HO" spelt as "H0"; "" when there is none. */
export function scaleKeyOf(system: string | null): string {
  const key = (system ?? '').trim().toUpperCase();
  return key === 'HO' ? 'H0' : key;
}

/** The two most used scales lead; the others follow from the smallest models to the largest. */
const LEADING_SCALES = ['H0', 'N'];

interface GroupRank {
  lead: number;
  /** The largest denominator of the group, negated: smaller models first. */
  size: number;
  key: string;
}

function compareRanks(a: GroupRank, b: GroupRank): number {
  if (a.lead !== b.lead) return a.lead - b.lead;
  if (a.size !== b.size) return a.size - b.size;
  return compareText(a.key, b.key);
}

const collator = typeof Intl !== 'undefined' ? new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }) : null;
function compareText(a: string, b: string): number {
  return collator ? collator.compare(a, b) : a < b ? -1 : a > b ? 1 : 0;
}

/** The maker's name to group by; the systems without one gather under "". */
export function makerOf(facts: SystemFacts): string {
  return (facts.manufacturer ?? '').trim();
}

/** The product line: the system's name without the maker in front of it. */
export function lineOf(facts: SystemFacts): string {
  const maker = makerOf(facts);
  const name = facts.name.trim();
  if (maker && name.length > maker.length && name.toLowerCase().startsWith(maker.toLowerCase() + ' ')) return name.slice(maker.length + 1).trim();
  return name;
}

export interface MakerGroup<T> {
  maker: string;
  items: T[];
}

export interface ScaleGroup<T> {
  /** "H0", "N", …; "" for the systems that name no scale. */
  key: string;
  /** The denominators of the group's systems, ascending. */
  scales: number[];
  makers: MakerGroup<T>[];
  count: number;
}

/** The heading of a scale group: "H0 · 1:87", "O · 1:43.5, 1:48"; the unnamed group is "Other". */
export function scaleHeading(group: Pick<ScaleGroup<unknown>, 'key' | 'scales'>, other = 'Other'): string {
  const name = group.key || other;
  return group.scales.length ? name + ' · ' + group.scales.map((s) => '1:' + s).join(', ') : name;
}

/**
 * Groups systems by scale (H0 and N first, then smaller models before larger
 * ones, the unnamed scale last), each scale by maker in alphabetical order
 * (the systems of no maker last) and the systems of a maker by name.
 */
export function groupSystems<T>(items: readonly T[], factsOf: (item: T) => SystemFacts): ScaleGroup<T>[] {
  const scales = new Map<string, { denominators: Set<number>; makers: Map<string, T[]>; count: number }>();
  for (const item of items) {
    const f = factsOf(item);
    const key = scaleKeyOf(f.system);
    let g = scales.get(key);
    if (!g) scales.set(key, (g = { denominators: new Set(), makers: new Map(), count: 0 }));
    if (f.scale !== null && Number.isFinite(f.scale) && f.scale > 0) g.denominators.add(f.scale);
    const maker = makerOf(f);
    const list = g.makers.get(maker);
    if (list) list.push(item);
    else g.makers.set(maker, [item]);
    g.count++;
  }
  const rankOf = (key: string, denominators: Set<number>): GroupRank => {
    const lead = key === '' ? LEADING_SCALES.length + 1 : LEADING_SCALES.includes(key) ? LEADING_SCALES.indexOf(key) : LEADING_SCALES.length;
    return { lead, size: denominators.size ? -Math.max(...denominators) : 0, key };
  };
  return [...scales]
    .sort(([ka, a], [kb, b]) => compareRanks(rankOf(ka, a.denominators), rankOf(kb, b.denominators)))
    .map(([key, g]) => ({
      key,
      scales: [...g.denominators].sort((a, b) => a - b),
      count: g.count,
      makers: [...g.makers]
        .sort(([a], [b]) => (a === '' || b === '' ? (a === b ? 0 : a === '' ? 1 : -1) : compareText(a, b)))
        .map(([maker, list]) => ({ maker, items: [...list].sort((x, y) => compareText(factsOf(x).name, factsOf(y).name)) })),
    }));
}

/** The position of each system's name in the grouped order. */
export function systemOrder(items: readonly SystemFacts[]): Map<string, number> {
  const order = new Map<string, number>();
  for (const g of groupSystems(items, (f) => f)) for (const m of g.makers) for (const f of m.items) order.set(f.name, order.size);
  return order;
}

// ---------------------------------------------------------------- search

/** A system as a hit shows it. */
export type HitSystem = HitSystemLabel;

export interface LibraryHit {
  module: string;
  pieceId: string;
  /** The article number (the piece's id when it has none). */
  article: string;
  /** What the catalogue calls the piece ("Straight 248 mm"), or "". */
  name: string;
  kind: string;
  system: HitSystem;
  /** 0: the number as typed; 1: a number starting so; 2: the words found in number, name or system. */
  rank: number;
}

export interface LibraryAnswer {
  /** The best hits, at most the limit asked for: by rank, then in the library's order. */
  hits: LibraryHit[];
  /** How many pieces match in all. */
  total: number;
  /** Whether every system has been read; until then more hits may come. */
  complete: boolean;
}

/** What the search needs of the module store. */
export interface LibrarySource {
  allModuleInfos(): readonly (SystemFacts & { catalogStatus: string | null })[];
  loadModule(name: string): Promise<{ name: string; version: number; pieces(): Rail[] }>;
  trackModule(name: string): { loaded: boolean; version: number; pieces(): Rail[] } | null;
  addListener?(fn: () => void): () => void;
}

interface IndexedPiece {
  pieceId: string;
  article: string;
  name: string;
  kind: string;
  piece: Rail;
  /** The article number folded, letters and digits only. */
  compact: string;
  searchText: string;
  wordStarts: WordStarts;
}

interface IndexedSystem {
  system: HitSystem;
  version: number;
  status: string | null;
  pieces: IndexedPiece[];
}

/** Letters and digits only, folded: "20-000" and "20 000" both become "20000". */
export function compactNumber(text: string): string {
  return foldText(text).replace(/[^\p{L}\p{N}]+/gu, '');
}

function hitSystemOf(f: SystemFacts): HitSystem {
  return { name: f.name, maker: makerOf(f), line: lineOf(f), scaleKey: scaleKeyOf(f.system), scale: f.scale };
}

function indexPieces(system: HitSystem, pieces: readonly Rail[]): IndexedPiece[] {
  return pieces.map((piece) => {
    const article = piece.displayName();
    const name = piece.remark ?? '';
    const searchText = quickPickSearchText([article, piece.id, name, system.name, system.maker, system.scaleKey]);
    return { pieceId: piece.id, article, name, kind: piece.kind, piece, compact: compactNumber(article), searchText, wordStarts: wordStartsOf(searchText) };
  });
}

export interface LibrarySearchOptions {
  /** Lets the page breathe between two systems; a macrotask by default. */
  pause?: () => Promise<void>;
  log?: Pick<Console, 'warn'>;
}

const macrotask = (): Promise<void> => new Promise((done) => setTimeout(done, 0));

/**
 * The search over every system of the library. `start` reads the systems in
 * the background in the grouped order, one at a time with a pause between
 * them, so that nothing waits for all of them; listeners hear of each one
 * read. Systems loaded or changed meanwhile by others are taken in as well.
 */
export class LibrarySearch {
  private readonly systems = new Map<string, IndexedSystem>();
  private order = new Map<string, number>();
  private running: Promise<void> | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly pause: () => Promise<void>;
  private readonly log: Pick<Console, 'warn'>;
  /** Systems read (or given up on) of those to read. */
  progress = { done: 0, total: 0, failed: 0 };

  constructor(
    private readonly source: LibrarySource,
    options: LibrarySearchOptions = {},
  ) {
    this.pause = options.pause ?? macrotask;
    this.log = options.log ?? console;
    source.addListener?.(() => this.takeLoaded());
  }

  get started(): boolean {
    return this.running !== null;
  }
  get complete(): boolean {
    return this.running !== null && this.progress.done >= this.progress.total;
  }

  onChange(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private changed(): void {
    for (const fn of [...this.listeners]) fn();
  }

  private infos(): Map<string, SystemFacts & { catalogStatus: string | null }> {
    const infos = new Map(this.source.allModuleInfos().map((i) => [i.name, i] as const));
    this.order = systemOrder([...infos.values()]);
    return infos;
  }

  /** Starts reading every system once; answers when all have been read. */
  start(): Promise<void> {
    this.running ??= this.readAll();
    return this.running;
  }

  private async readAll(): Promise<void> {
    const infos = this.infos();
    const names = [...infos.keys()].sort((a, b) => (this.order.get(a) ?? 0) - (this.order.get(b) ?? 0));
    this.progress = { done: 0, total: names.length, failed: 0 };
    this.changed();
    for (const name of names) {
      try {
        const record = await this.source.loadModule(name);
        this.take(name, infos.get(name)!, record);
      } catch (e) {
        this.progress.failed++;
        this.log.warn('The search could not read the system "' + name + '"', e);
      }
      this.progress.done++;
      this.changed();
      await this.pause();
    }
  }

  private take(name: string, facts: SystemFacts & { catalogStatus: string | null }, record: { version: number; pieces(): Rail[] }): boolean {
    const known = this.systems.get(name);
    if (known && known.version === record.version) return false;
    const system = hitSystemOf(facts);
    this.systems.set(name, { system, version: record.version, status: facts.catalogStatus, pieces: indexPieces(system, record.pieces()) });
    return true;
  }

  /** Takes in the systems the store has loaded or changed since they were read. */
  private takeLoaded(): void {
    if (!this.running) return;
    let any = false;
    for (const [name, facts] of this.infos()) {
      const r = this.source.trackModule(name);
      if (r?.loaded && this.take(name, facts, r)) any = true;
    }
    // A system no longer known (an own module removed) leaves the search.
    for (const name of [...this.systems.keys()])
      if (!this.order.has(name)) {
        this.systems.delete(name);
        any = true;
      }
    if (any) this.changed();
  }

  /**
   * The pieces that match the query: the article number as typed (spaces and
   * dashes aside) first, then numbers that start so, then every piece whose
   * number, name or system has every word of the query at a word start.
   * Deprecated systems and pieces never show, discontinued ones only when asked.
   */
  search(query: string, limit = 100, showDiscontinued = false): LibraryAnswer {
    const words = queryWords(query);
    const compact = compactNumber(query);
    const found: { hit: IndexedPiece; system: IndexedSystem; rank: number; order: number; at: number }[] = [];
    if (words.length > 0) {
      for (const [name, s] of this.systems) {
        if (s.status === 'deprecated' || (s.status === 'discontinued' && !showDiscontinued)) continue;
        const order = this.order.get(name) ?? Number.MAX_SAFE_INTEGER;
        s.pieces.forEach((p, at) => {
          if (!shownByStatus(p.piece, showDiscontinued)) return;
          let rank = -1;
          if (compact !== '' && p.compact === compact) rank = 0;
          else if (compact !== '' && p.compact.startsWith(compact) && /\p{N}/u.test(compact)) rank = 1;
          else if (words.every((w) => startsAWordAt(p.searchText, p.wordStarts, w))) rank = 2;
          if (rank >= 0) found.push({ hit: p, system: s, rank, order, at });
        });
      }
    }
    found.sort((a, b) => a.rank - b.rank || a.order - b.order || a.at - b.at);
    return {
      total: found.length,
      complete: this.complete,
      hits: found.slice(0, Math.max(0, limit)).map(({ hit, system, rank }) => ({
        module: system.system.name,
        pieceId: hit.pieceId,
        article: hit.article,
        name: hit.name,
        kind: hit.kind,
        system: system.system,
        rank,
      })),
    };
  }
}

/** Hits gathered under their scale and then their system, in the order they came. */
export const groupHits: (hits: readonly LibraryHit[]) => HitGroup<LibraryHit>[] = groupHitsByScale;
