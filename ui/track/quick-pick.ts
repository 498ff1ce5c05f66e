// The logic of the quick-pick bar and of the insertion controller: which
// pieces the bar shows for a query, in which order and with which caption,
// and the choices the insertion mode cycles through (the piece per kind,
// the docking connector, the target connector). No drawing here.

import type { LinkPair } from '../document/link-point';
import { inChangeGroup, type Model } from '../document/model';
import type { Pose } from '../geometry/pose';
import { Vec3, type Vec3Like } from '../geometry/vec3';
import { dockAt } from './gap-close';
import type { OpenEndLookup } from './open-ends';
import { connectMatchingConnectors, type RefExt } from './placed';
import type { Rail, RailKind } from './rail';

/** A piece offered by the bar: its module's name and the piece. */
export interface QuickPickPiece {
  module: string;
  piece: Rail;
}

/** Sorting and kind-button order of the rail kinds; anything else comes last. */
export const RAIL_TYPE_ORDER: Readonly<Record<string, number>> = {
  straight: 0,
  curve: 1,
  switch: 2,
  crossing: 3,
  crossswitch: 4,
  flex: 5,
  transition: 6,
  special: 7,
};
export function railTypeOrder(kind: string): number {
  return RAIL_TYPE_ORDER[kind] ?? 8;
}

/** A catalogue figure counts when it is given and not zero. */
function given(text: string | null): string | null {
  if (text === null) return null;
  const t = text.trim();
  if (t === '') return null;
  const v = parseFloat(t);
  return v === 0 ? null : t;
}

/** The caption of a cell: "R" + radius (and the angle), else the length; none for flex and special pieces. */
export function quickPickCaption(piece: Rail): string {
  if (piece.kind === 'flex' || piece.kind === 'special') return '';
  const radius = given(piece.infoRadius);
  if (radius !== null) {
    const angle = given(piece.infoAngle);
    return 'R' + radius + (angle !== null ? ' ' + angle + '°' : '');
  }
  return given(piece.infoLength) ?? '';
}

const COMBINING = /\p{M}+/gu;
/** Lower-cased with the diacritics taken off. */
const ASCII = /^[\x00-\x7f]*$/;
export function foldText(text: string): string {
  const lower = text.toLowerCase();
  return ASCII.test(lower) ? lower : lower.normalize('NFD').replace(COMBINING, '');
}

/** The searched text: folded, and a second copy with ä, ö, ü as ae, oe, ue when that differs. */
export function quickPickSearchText(parts: readonly (string | null)[]): string {
  const lower = parts
    .filter((p): p is string => p !== null && p !== '')
    .join(' ')
    .toLowerCase();
  const folded = foldText(lower);
  const spelled = foldText(lower.replace(/ä/g, 'ae').replace(/ö/g, 'oe').replace(/ü/g, 'ue'));
  return spelled === folded ? folded : folded + ' ' + spelled;
}

/** The words of a query, folded; empty words dropped. */
export function queryWords(query: string): string[] {
  return foldText(query)
    .split(/\s+/)
    .filter((w) => w.length > 0);
}

const isWordChar = (code: number): boolean =>
  (code >= 48 && code <= 57) ||
  (code >= 97 && code <= 122) ||
  (code >= 65 && code <= 90) ||
  // Beyond ASCII only the slow test; folded texts rarely reach it.
  (code > 127 && /[\p{L}\p{N}]/u.test(String.fromCharCode(code)));

/** Whether the word starts a word of the text: at its beginning or after a character that is no letter or digit. */
export function startsAWord(text: string, word: string): boolean {
  let at = text.indexOf(word);
  while (at >= 0) {
    if (at === 0 || !isWordChar(text.charCodeAt(at - 1))) return true;
    at = text.indexOf(word, at + 1);
  }
  return false;
}

/** Where the words of a text start, by the code of their first character. */
export type WordStarts = Map<number, number[]>;

export function wordStartsOf(text: string): WordStarts {
  const out: WordStarts = new Map();
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (!isWordChar(c) || (i > 0 && isWordChar(text.charCodeAt(i - 1)))) continue;
    const list = out.get(c);
    if (list) list.push(i);
    else out.set(c, [i]);
  }
  return out;
}

/** Whether the word starts a word of the text, looked up among the text's word starts. */
export function startsAWordAt(text: string, starts: WordStarts, word: string): boolean {
  if (word.length === 0) return true;
  const c = word.charCodeAt(0);
  // A word that does not begin with a letter or digit may begin anywhere after a separator.
  if (!isWordChar(c)) return startsAWord(text, word);
  const at = starts.get(c);
  if (!at) return false;
  for (const i of at) if (text.startsWith(word, i)) return true;
  return false;
}

export interface QuickPickEntry extends QuickPickPiece {
  caption: string;
  /** What a query is matched against. */
  searchText: string;
  wordStarts: WordStarts;
  order: number;
  /** The info radius of a curve as a number (Infinity when not a number). */
  radius: number;
  length: number;
}

export function quickPickEntry(p: QuickPickPiece): QuickPickEntry {
  const caption = quickPickCaption(p.piece);
  const r = parseFloat(p.piece.infoRadius ?? '');
  const searchText = quickPickSearchText([
    p.piece.displayName(),
    p.piece.id,
    p.module,
    p.piece.remark,
    caption,
  ]);
  return {
    ...p,
    caption,
    searchText,
    wordStarts: wordStartsOf(searchText),
    order: railTypeOrder(p.piece.kind),
    radius: Number.isFinite(r) ? r : Infinity,
    length: p.piece.pathLength(),
  };
}

/** Rail-type order; curves among themselves by radius; then by path length. Ties keep module and file order. */
export function compareQuickPick(a: QuickPickEntry, b: QuickPickEntry): number {
  if (a.order !== b.order) return a.order - b.order;
  if (a.order === 1 && a.radius !== b.radius) return a.radius < b.radius ? -1 : 1;
  return a.length - b.length;
}

export function shownByStatus(piece: Rail, showDiscontinued: boolean): boolean {
  const status = piece.catalogStatus ?? 'active';
  if (status === 'deprecated') return false;
  if (status === 'discontinued') return showDiscontinued;
  return true;
}

/**
 * The bar's pieces: filled once with every piece of the active modules, then
 * filtered and sorted again whenever the query or the archive setting changes.
 */
export class QuickPickList {
  private entries: QuickPickEntry[] = [];
  /** The entries the archive setting lets through, kept between key strokes. */
  private byStatus: QuickPickEntry[] = [];
  /** The shown pieces, in bar order. */
  shown: QuickPickEntry[] = [];
  query = '';
  showDiscontinued = false;

  fill(pieces: readonly QuickPickPiece[]): void {
    this.entries = pieces.map(quickPickEntry).sort(compareQuickPick);
    this.filterStatus();
  }
  setQuery(query: string): void {
    this.query = query;
    this.refilter();
  }
  setShowDiscontinued(on: boolean): void {
    this.showDiscontinued = on;
    this.filterStatus();
  }
  private filterStatus(): void {
    this.byStatus = this.entries.filter((e) => shownByStatus(e.piece, this.showDiscontinued));
    this.refilter();
  }
  refilter(): void {
    const words = queryWords(this.query);
    // Entries are sorted once at fill; filtering keeps that order.
    const out: QuickPickEntry[] = [];
    for (const e of this.byStatus) {
      let all = true;
      for (const w of words)
        if (!startsAWordAt(e.searchText, e.wordStarts, w)) {
          all = false;
          break;
        }
      if (all) out.push(e);
    }
    this.shown = out;
  }
  /** Position in the bar of the piece, or -1. */
  indexOf(module: string, pieceId: string): number {
    return this.shown.findIndex((e) => e.module === module && e.piece.id === pieceId);
  }
  firstOfKind(kind: string): number {
    return this.shown.findIndex((e) => e.piece.kind === kind);
  }
}

// ---------------------------------------------------------------- library hits

/** The system of a piece found in the whole library. */
export interface HitSystemLabel {
  name: string;
  maker: string;
  /** The product line: the system's name without its maker. */
  line: string;
  /** The scale group: "H0", "N", …; "" when the system names none. */
  scaleKey: string;
  scale: number | null;
}

export interface HitGroup<H extends { system: HitSystemLabel }> {
  scaleKey: string;
  systems: { system: HitSystemLabel; hits: H[] }[];
}

/** Hits gathered under their scale and then their system, each group where its first hit came. */
export function groupHitsByScale<H extends { system: HitSystemLabel }>(hits: readonly H[]): HitGroup<H>[] {
  const out: HitGroup<H>[] = [];
  for (const h of hits) {
    let scale = out.find((g) => g.scaleKey === h.system.scaleKey);
    if (!scale) out.push((scale = { scaleKey: h.system.scaleKey, systems: [] }));
    let sys = scale.systems.find((s) => s.system.name === h.system.name);
    if (!sys) scale.systems.push((sys = { system: h.system, hits: [] }));
    sys.hits.push(h);
  }
  return out;
}

/** How a hit's system reads: "Kato · Unitrack N · N 1:160". */
export function hitSystemText(s: HitSystemLabel, other = 'Other'): string {
  const scale = (s.scaleKey || other) + (s.scale !== null && Number.isFinite(s.scale) ? ' 1:' + s.scale : '');
  return [s.maker, s.line, scale].filter((x) => x !== '').join(' · ');
}

// ---------------------------------------------------------------- bar gestures

/** The key of a piece's type label: its kind, or the switch or special subtype with it. */
export function railInfoTypeKey(piece: Rail): string {
  if (piece.kind === 'switch') {
    const sub = piece.switchSubtype;
    return sub === 'none' ? 'switch' : 'switch-' + sub.replace(/_/g, '-');
  }
  if (piece.kind === 'special') {
    const sub = piece.specialSubtype;
    return sub === 'none' ? 'special' : 'special-' + sub.replace(/_/g, '-');
  }
  return piece.kind;
}

/** The bar's scroll offset after a wheel or button move, clamped to 0..(count - 1) cells. */
export function clampBarScroll(
  offset: number,
  delta: number,
  cellSize: number,
  count: number,
): number {
  const max = Math.max(0, count - 1) * cellSize;
  const next = offset + (Number.isFinite(delta) ? delta : 0);
  return Math.min(max, Math.max(0, next));
}

/** Pixels a pressed pointer moves before a drag starts. */
export const BAR_DRAG_START_PX = 5;

/**
 * What a pressed pointer's move does: nothing yet within 5 px; then, with
 * drag-scrolling on, a mostly horizontal move scrolls the bar and a mostly
 * vertical one drags the piece out; with it off every drag drags the piece out.
 */
export function barDragIntent(
  dx: number,
  dy: number,
  dragScroll: boolean,
): 'none' | 'scroll' | 'drag-out' {
  const distance = Math.hypot(dx, dy);
  if (!(distance > BAR_DRAG_START_PX)) return 'none';
  if (!dragScroll) return 'drag-out';
  return Math.abs(dy) / distance <= 0.5 ? 'scroll' : 'drag-out';
}

// ---------------------------------------------------------------- insertion choices

export interface PieceChoice {
  module: string;
  piece: string;
}

/** An open connector the new piece may dock at. */
export interface TargetConnector {
  elementId: string;
  connector: string;
  pose: Pose;
}

/**
 * With three or more targets, their order by the angle of their position
 * around the centroid (counter-clockwise, from the -X side below the centroid); fewer stay as given.
 */
export function orderTargets<T extends { pose: Pose }>(targets: readonly T[]): T[] {
  if (targets.length < 3) return [...targets];
  let cx = 0;
  let cy = 0;
  for (const t of targets) {
    cx += t.pose.position.x;
    cy += t.pose.position.y;
  }
  cx /= targets.length;
  cy /= targets.length;
  const angle = (t: T): number => Math.atan2(t.pose.position.y - cy, t.pose.position.x - cx);
  return targets
    .map((t, i) => ({ t, i, a: angle(t) }))
    .sort((p, q) => p.a - q.a || p.i - q.i)
    .map((p) => p.t);
}

/**
 * The docking connector of the new piece: at a target "c0" the piece's first
 * connector that is not "c0", else its "c0" (its first without one); then
 * the docking index counts on from there, wrapping.
 */
export function dockingConnector(
  connectors: readonly string[],
  targetConnector: string | null,
  dockingIndex: number,
): string | null {
  const n = connectors.length;
  if (n === 0) return null;
  let preferred: number;
  if (targetConnector === 'c0') {
    preferred = connectors.findIndex((c) => c !== 'c0');
    if (preferred < 0) preferred = 0;
  } else {
    preferred = Math.max(0, connectors.indexOf('c0'));
  }
  return connectors[(((preferred + dockingIndex) % n) + n) % n];
}

/** Which piece is chosen per kind, and which connectors dock where. */
export class InsertionChoices {
  pieceToInsert: PieceChoice | null = null;
  railType: RailKind | string = 'straight';
  private readonly lastOfKind = new Map<string, PieceChoice>();
  dockingIndex = 0;
  targetIndex = 0;
  targets: TargetConnector[] = [];
  freePlacement = false;

  /** The bar's shown pieces, in bar order. */
  constructor(private readonly bar: () => readonly QuickPickEntry[]) {}

  choosePiece(choice: PieceChoice, kind: string): void {
    this.pieceToInsert = choice;
    this.railType = kind;
    this.lastOfKind.set(kind, choice);
  }
  private kindOf(choice: PieceChoice): string | null {
    const e = this.bar().find((x) => x.module === choice.module && x.piece.id === choice.piece);
    return e ? e.piece.kind : null;
  }
  /** The remembered piece of the kind when the bar still shows it, else the kind's first; null when the bar has none. */
  selectRailType(kind: string): PieceChoice | null {
    const bar = this.bar();
    const remembered = this.lastOfKind.get(kind);
    const still =
      remembered &&
      bar.some((e) => e.module === remembered.module && e.piece.id === remembered.piece)
        ? remembered
        : null;
    const first = bar.find((e) => e.piece.kind === kind);
    const choice = still ?? (first ? { module: first.module, piece: first.piece.id } : null);
    this.railType = kind;
    if (choice) this.choosePiece(choice, kind);
    return choice;
  }
  /** The next (step 1) or previous (-1) piece of the current kind in the bar, cyclic; from the first when the current one is not among them. */
  stepOfKind(step: 1 | -1): PieceChoice | null {
    const kind = this.pieceToInsert
      ? (this.kindOf(this.pieceToInsert) ?? this.railType)
      : this.railType;
    const ofKind = this.bar().filter((e) => e.piece.kind === kind);
    if (ofKind.length === 0) return null;
    const cur = this.pieceToInsert;
    const at = cur
      ? ofKind.findIndex((e) => e.module === cur.module && e.piece.id === cur.piece)
      : -1;
    const next = at < 0 ? ofKind[0] : ofKind[(at + step + ofKind.length) % ofKind.length];
    const choice = { module: next.module, piece: next.piece.id };
    this.choosePiece(choice, kind);
    return choice;
  }
  /** Next docking connector among the new piece's open connectors. */
  nextDocking(openConnectorCount: number): void {
    this.dockingIndex = openConnectorCount > 0 ? (this.dockingIndex + 1) % openConnectorCount : 0;
  }
  nextTarget(): void {
    if (this.targets.length === 0 || this.freePlacement) return;
    this.targetIndex = (this.targetIndex + 1) % this.targets.length;
  }
  /**
   * The targets of a fresh start or after an insertion: the open connectors
   * of the selection (ordered around their centroid), else every open
   * connector of the plan in free placement.
   */
  setTargets(
    selectionOpen: readonly TargetConnector[],
    planOpen: () => readonly TargetConnector[],
  ): void {
    if (selectionOpen.length > 0) {
      this.targets = orderTargets(selectionOpen);
      this.freePlacement = false;
    } else {
      this.targets = [...planOpen()];
      this.freePlacement = true;
    }
    this.targetIndex = 0;
  }
  /** The current target (the index wraps to 0 when out of range), or null. */
  currentTarget(): TargetConnector | null {
    if (this.targets.length === 0) return null;
    if (this.targetIndex >= this.targets.length) this.targetIndex = 0;
    return this.targets[this.targetIndex];
  }
  /** The mode starts: the docking index goes back to 0. */
  startMode(): void {
    this.dockingIndex = 0;
  }
}

/** A release after less than this many screen pixels of travel confirms the insertion. */
export const CLICK_TRAVEL_PX = 20;
export function isInsertClick(travelPx: number): boolean {
  return travelPx < CLICK_TRAVEL_PX;
}

// ---------------------------------------------------------------- placement

/** The open connector ids of a new piece, in piece order. */
export function newPieceConnectors(e: RefExt): string[] {
  return e.connectorIds().filter((c) => !e.connections.get(c));
}

/** Docks the new piece at the target by the connector the docking rule gives; that connector, or null. */
export function placeDocked(
  e: RefExt,
  target: TargetConnector,
  dockingIndex: number,
): string | null {
  const c = dockingConnector(newPieceConnectors(e), target.connector, dockingIndex);
  if (c === null || !dockAt(e, c, target.pose)) return null;
  return c;
}

/** What free placement needs of the view: screen projection and the line of sight through a point. */
export interface PlacementView {
  /** Screen pixels, or null when the point is not in view. */
  project(p: Vec3Like): { x: number; y: number } | null;
  /** A direction of the line of sight through a point (straight down in the plan view). */
  sightDirection(p: Vec3Like): Vec3Like;
}

const nearestOnLine = (o: Vec3Like, d: Vec3Like, t: Vec3Like): Vec3Like => {
  const dd = d.x * d.x + d.y * d.y + d.z * d.z || 1;
  const k = ((t.x - o.x) * d.x + (t.y - o.y) * d.y + (t.z - o.z) * d.z) / dd;
  return { x: o.x + d.x * k, y: o.y + d.y * k, z: o.z + d.z * k };
};

/**
 * Free placement: the docking connector (docking index among the piece's
 * connectors) goes onto the work-plane point, orientation unchanged; then the
 * nearest pair of a new open end and a target within the snap distance (screen
 * pixels) docks the piece there by the docking rule. Answers the target
 * docked at, or null (also when there is no point).
 */
export function placeFree(
  e: RefExt,
  point: Vec3Like | null,
  dockingIndex: number,
  targets: readonly TargetConnector[],
  view: PlacementView,
  snapDistance = 100,
): TargetConnector | null {
  const ids = newPieceConnectors(e);
  if (ids.length === 0 || !point) return null;
  const dock = ids[((dockingIndex % ids.length) + ids.length) % ids.length];
  const at = e.connectorPose(dock);
  if (!at) return null;
  const p = e.pose.position;
  e.pose = e.pose.withPosition(new Vec3(p.x + point.x - at.position.x, p.y + point.y - at.position.y, p.z + point.z - at.position.z));
  let best: TargetConnector | null = null;
  let bestDistance = Infinity;
  for (const c of ids) {
    const pose = e.connectorPose(c);
    if (!pose) continue;
    const sight = view.sightDirection(pose.position);
    for (const t of targets) {
      const a = view.project(t.pose.position);
      const b = view.project(nearestOnLine(pose.position, sight, t.pose.position));
      if (!a || !b) continue;
      const d = Math.hypot(a.x - b.x, a.y - b.y);
      if (d < bestDistance) {
        bestDistance = d;
        best = t;
      }
    }
  }
  if (!best || !(bestDistance < snapDistance)) return null;
  return placeDocked(e, best, dockingIndex) !== null ? best : null;
}

/**
 * Inserts the preview pieces in one change group with fresh ids and joins
 * their open ends to every matching open end of the plan (looked up by place
 * when a lookup is given). Answers the inserted elements (to be selected,
 * and the new targets) and the new links.
 */
export function confirmInsertion(
  model: Model,
  preview: readonly RefExt[],
  openEnds?: OpenEndLookup,
): { elements: RefExt[]; links: LinkPair[] } {
  return inChangeGroup(model, () => {
    const taken = new Set<string>();
    const fresh = preview.map((e) => {
      const c = e.clone() as RefExt;
      c.context = e.context;
      c.id = model.nextElementId(taken);
      taken.add(c.id);
      return c;
    });
    model.addElements(fresh);
    const elements = fresh.map((e) => model.findElement(e.id) as RefExt);
    const links = connectMatchingConnectors(model, elements, undefined, openEnds);
    return { elements, links };
  });
}

// ---------------------------------------------------------------- active modules

/**
 * The active modules after a plan's pieces name theirs: on opening a plan
 * they replace the set, later they extend it. When replacing and one of them
 * is discontinued while either archive setting is off, both settings are
 * switched on so that its pieces show.
 */
export function activateModulesFromPlan(
  active: ReadonlySet<string>,
  planModules: Iterable<string>,
  replace: boolean,
  statusOf: (module: string) => string | null,
  settings: { showDiscontinuedElements: boolean; showDiscontinuedModules: boolean },
): {
  active: Set<string>;
  settings: { showDiscontinuedElements: boolean; showDiscontinuedModules: boolean };
} {
  const used = [...new Set(planModules)];
  const next = replace ? new Set(used) : new Set([...active, ...used]);
  let out = { ...settings };
  if (
    replace &&
    (!settings.showDiscontinuedElements || !settings.showDiscontinuedModules) &&
    used.some((m) => statusOf(m) === 'discontinued')
  )
    out = { showDiscontinuedElements: true, showDiscontinuedModules: true };
  return { active: next, settings: out };
}

/** The module names the placed pieces use, in plan order. */
export function modulesOfPieces(pieces: readonly RefExt[]): string[] {
  const out = new Set<string>();
  for (const p of pieces) if (p.mod) out.add(p.mod);
  return [...out];
}
