// The quick-pick bar: a strip of piece cells under the plan with scroll
// buttons, kind buttons, a search field and the archive box. A click makes a
// piece the one to insert; a drag hands it to the plan's drag-and-drop.

import type { SettingsRegistry } from '../foundation/settings';
import { Widget, lazyTranslationFunction } from '../toolkit/widget';
import { fillPlaceholders } from '../foundation/i18n';
import {
  barDragIntent,
  clampBarScroll,
  groupHitsByScale,
  hitSystemText,
  RAIL_TYPE_ORDER,
  railInfoTypeKey,
  type HitSystemLabel,
  type QuickPickEntry,
  type QuickPickList,
} from './quick-pick';
import type { Rail } from './rail';

const tr = lazyTranslationFunction('app', 'quickpick-bar');
const trInfo = lazyTranslationFunction('app', 'rail-info');

/** The English type labels by rail-info type key. */
export const RAIL_TYPE_LABELS: Readonly<Record<string, string>> = {
  straight: 'Straight',
  curve: 'Curve',
  switch: 'Switch',
  'switch-left': 'Left switch',
  'switch-right': 'Right switch',
  'switch-three-way': 'Three-way switch',
  'switch-curved-left': 'Curved left switch',
  'switch-curved-right': 'Curved right switch',
  'switch-symmetric': 'Symmetric switch',
  crossing: 'Crossing',
  crossswitch: 'Crossing switch',
  flex: 'Flex track',
  transition: 'Transition',
  special: 'Special',
  'special-turntable': 'Turntable',
  'special-turntable-adapter': 'Turntable adapter',
  'special-transfer-table': 'Transfer table',
  'special-bumper-block': 'Bumper block',
};

export const MATERIAL_LABELS: Readonly<Record<string, string>> = {
  nickel_silver: 'Nickel silver',
  brass: 'Brass',
  steel: 'Steel',
  zinc: 'Zinc',
  aluminum: 'Aluminum',
  other: 'Other',
  unknown: 'Unknown',
};

export function railTypeLabel(piece: Rail): string {
  const key = railInfoTypeKey(piece);
  return trInfo('type/' + key, RAIL_TYPE_LABELS[key] ?? key);
}

/** The info bubble of a piece: its title and lines, each only when present. */
export function pieceBubble(piece: Rail): { title: string; lines: string[] } {
  const info = piece.railInfo();
  const lines = [railTypeLabel(piece)];
  if (info.material) lines.push(tr('material', 'Material: ') + trInfo('material/' + info.material, MATERIAL_LABELS[info.material] ?? info.material));
  if (info.radius) lines.push(tr('radius', 'Radius: ') + info.radius);
  if (info.length) lines.push(tr('length', 'Length: ') + info.length);
  if (info.angle) lines.push(tr('angle', 'Angle: ') + info.angle);
  if (info.remark) lines.push(tr('remark', 'Remark: ') + info.remark);
  return { title: piece.displayName(), lines };
}

/** A piece the search found somewhere in the library. */
export interface BarLibraryHit {
  module: string;
  pieceId: string;
  article: string;
  name: string;
  system: HitSystemLabel;
}

/** The search over every system of the library, and what choosing one of its hits does. */
export interface BarLibrary {
  /** Begins reading the systems in the background; called when the search field is first used. */
  start(): void;
  search(query: string, limit: number, showDiscontinued: boolean): { hits: BarLibraryHit[]; total: number; complete: boolean };
  readonly progress: { done: number; total: number; failed: number };
  onChange(fn: () => void): () => void;
  choose(hit: BarLibraryHit): void;
}

/** The most hits the list under the search field shows at once. */
export const LIBRARY_HIT_LIMIT = 60;

export interface QuickPickBarOptions {
  list: QuickPickList;
  settings: SettingsRegistry | null;
  /** The piece-chosen step: the piece becomes the one to insert. */
  choose(entry: QuickPickEntry): void;
  /** Hands a piece to the plan's drag-and-drop; none without one. */
  dragOut?(entry: QuickPickEntry, event: PointerEvent, icon: HTMLCanvasElement): void;
  /** The archive setting changed: the list is filtered again. */
  archiveChanged?(on: boolean): void;
  /** The search across the whole library; without one the field filters the bar only. */
  library?: BarLibrary;
}

const KIND_GLYPHS: Readonly<Record<string, string>> = {
  straight: '│',
  curve: '╮',
  switch: 'Y',
  crossing: 'X',
  crossswitch: 'Ж',
  flex: '~',
  transition: '/',
  special: '◎',
};

const themeColour = (el: Element, name: string, fallback: string): string => {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
};

function setting(settings: SettingsRegistry | null, id: string, fallback: boolean): boolean {
  return settings?.options.has(id) ? settings.getBooleanValue(id) : fallback;
}

export class QuickPickBar extends Widget {
  readonly options: QuickPickBarOptions;
  canvas: HTMLCanvasElement | null = null;
  private bubble: HTMLElement | null = null;
  private archive: HTMLButtonElement | null = null;
  search: HTMLInputElement | null = null;
  /** The library's hits under the search field, while it has a query. */
  hitsBox: HTMLElement | null = null;
  /** The hits listed, in list order, and the one Enter chooses. */
  listedHits: BarLibraryHit[] = [];
  highlightedHit = 0;
  /** Closed by a choice or Escape: the list stays closed until the query changes. */
  private hitsDismissed = false;
  private libraryListener: (() => void) | null = null;
  scroll = 0;
  hovered = -1;
  selected: { module: string; piece: string } | null = null;
  private press: { x: number; y: number; index: number; id: number } | null = null;
  private dragging: 'none' | 'scroll' | 'drag-out' = 'none';
  private readonly icons = new Map<string, HTMLCanvasElement>();
  private iconKey = '';

  constructor(options: QuickPickBarOptions) {
    super();
    this.options = options;
    this.cssClasses.push('quick-pick-bar');
  }

  get ratio(): number {
    return (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  }
  get cellSize(): number {
    return 50 * this.ratio;
  }
  get entries(): readonly QuickPickEntry[] {
    return this.options.list.shown;
  }

  override createContainer(): HTMLElement {
    const doc = document;
    const root = doc.createElement('div');
    root.style.cssText = 'display:flex;flex-direction:row;align-items:stretch;height:50px;position:relative;width:100%';
    const button = (text: string, title: string, action: () => void, cls: string): HTMLButtonElement => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.title = title;
      b.className = cls;
      // Narrow glyph buttons: the cells get the rest of the strip.
      b.style.cssText = 'flex:0 0 auto;width:28px;min-width:0;padding:0;margin:0;font-size:16px';
      b.addEventListener('click', action);
      root.appendChild(b);
      return b;
    };
    for (const kind of Object.keys(RAIL_TYPE_ORDER))
      button(KIND_GLYPHS[kind] ?? kind, trInfo('type/' + kind, RAIL_TYPE_LABELS[kind] ?? kind), () => this.jumpToKind(kind), 'rail-type-filter kind-' + kind);
    const search = doc.createElement('input');
    search.type = 'search';
    search.className = 'quick-pick-search';
    search.setAttribute('aria-label', tr('search', 'Search pieces'));
    search.style.cssText = 'flex:0 0 8em;width:8em;min-width:0;margin:auto 2px';
    search.addEventListener('input', () => {
      this.options.list.setQuery(search.value);
      this.listChanged();
      this.hitsDismissed = false;
      this.showLibraryHits();
    });
    // Keys typed here are the query, not commands of the plan.
    search.addEventListener('keydown', (e) => {
      e.stopPropagation();
      this.searchKey(e);
    });
    search.addEventListener('focus', () => {
      const library = this.options.library;
      if (library && !this.libraryListener) {
        this.libraryListener = library.onChange(() => this.showLibraryHits());
        library.start();
      }
      this.hitsDismissed = false;
      this.showLibraryHits();
    });
    search.addEventListener('blur', () => this.hideLibraryHits());
    root.appendChild(search);
    this.search = search;
    const hits = doc.createElement('div');
    hits.className = 'quick-pick-library';
    hits.setAttribute('role', 'listbox');
    hits.setAttribute('aria-label', tr('library-hits', 'Pieces found in the whole library'));
    hits.style.cssText =
      'position:fixed;z-index:1000;display:none;min-width:26em;max-width:44em;max-height:60vh;overflow:auto;background:var(--default-background-color,#fff);color:var(--default-foreground-color,#000);border:1px solid currentColor;padding:2px 0;font-size:13px;box-shadow:0 2px 8px rgba(0,0,0,0.3)';
    // A press in the list keeps the keys in the search field.
    hits.addEventListener('mousedown', (e) => e.preventDefault());
    this.hitsBox = hits;
    button('◀', tr('scroll-left', 'Scroll left'), () => this.scrollBy(-this.cellSize), 'quick-pick-scroll-left');
    const canvas = doc.createElement('canvas');
    canvas.className = 'quick-pick-box';
    canvas.style.cssText = 'flex:1 1 auto;min-width:0;height:50px;touch-action:none';
    root.appendChild(canvas);
    this.canvas = canvas;
    button('▶', tr('scroll-right', 'Scroll right'), () => this.scrollBy(this.cellSize), 'quick-pick-scroll-right');
    this.archive = button('', tr('show-discontinued-elements', 'Show discontinued elements'), () => this.toggleArchive(), 'quick-pick-archive');
    const bubble = doc.createElement('div');
    bubble.className = 'quick-pick-bubble';
    bubble.style.cssText = 'position:absolute;top:100%;z-index:20;display:none;pointer-events:none;background:var(--default-background-color,#fff);color:var(--default-foreground-color,#000);border:1px solid currentColor;padding:4px;white-space:pre;font-size:12px';
    root.appendChild(bubble);
    this.bubble = bubble;
    canvas.addEventListener('pointerdown', (e) => this.pointerDown(e));
    canvas.addEventListener('pointermove', (e) => this.pointerMove(e));
    canvas.addEventListener('pointerup', (e) => this.pointerUp(e));
    canvas.addEventListener('pointerleave', () => {
      if (this.press) return;
      this.hovered = -1;
      this.hideBubble();
      this.draw();
    });
    canvas.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
    this.showArchiveState();
    return root;
  }

  override render(): void {
    super.render();
    this.draw();
  }

  private showArchiveState(): void {
    // An open box while the discontinued pieces are shown, a closed one otherwise.
    if (this.archive) this.archive.textContent = this.options.list.showDiscontinued ? '⊔' : '▭';
  }

  private toggleArchive(): void {
    const on = !this.options.list.showDiscontinued;
    const settings = this.options.settings;
    if (settings?.options.has('show-discontinued-elements')) settings.setBooleanValue('show-discontinued-elements', on);
    this.options.list.setShowDiscontinued(on);
    this.options.archiveChanged?.(on);
    this.showArchiveState();
    this.listChanged();
  }

  /** Arrow keys move through the library's hits, Enter chooses one, Escape closes the list. */
  private searchKey(e: KeyboardEvent): void {
    // Ctrl+F in the field starts a new search, as it does from the plan.
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      this.search?.select();
      this.hitsDismissed = false;
      this.showLibraryHits();
      return;
    }
    const shown = this.hitsBox?.style.display === 'block';
    if (!shown) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = this.listedHits.length;
      if (n === 0) return;
      this.highlightedHit = (this.highlightedHit + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
      this.markHighlightedHit(true);
    } else if (e.key === 'Enter') {
      const hit = this.listedHits[this.highlightedHit];
      if (!hit) return;
      e.preventDefault();
      this.chooseHit(hit);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      this.hitsDismissed = true;
      this.hideLibraryHits();
    }
  }

  private chooseHit(hit: BarLibraryHit): void {
    this.hitsDismissed = true;
    this.hideLibraryHits();
    // The keys go back to the plan, where the chosen piece is laid.
    this.search?.blur();
    this.options.library?.choose(hit);
  }

  hideLibraryHits(): void {
    if (this.hitsBox) this.hitsBox.style.display = 'none';
  }

  /** Lists the library's pieces that match the query, by scale and system, under the search field. */
  showLibraryHits(): void {
    const library = this.options.library;
    const box = this.hitsBox;
    const field = this.search;
    if (!library || !box || !field) return;
    const query = field.value;
    if (this.hitsDismissed || query.trim() === '' || (typeof document !== 'undefined' && document.activeElement !== field)) {
      this.listedHits = [];
      this.hideLibraryHits();
      return;
    }
    const answer = library.search(query, LIBRARY_HIT_LIMIT, this.options.list.showDiscontinued);
    const doc = box.ownerDocument;
    const before = this.listedHits[this.highlightedHit];
    this.listedHits = [];
    box.replaceChildren();
    const line = (cls: string, text: string, css: string): HTMLElement => {
      const el = doc.createElement('div');
      el.className = cls;
      el.textContent = text;
      el.style.cssText = css;
      box.appendChild(el);
      return el;
    };
    for (const group of groupHitsByScale(answer.hits)) {
      line('library-scale', group.scaleKey || tr('other-scale', 'Other'), 'font-weight:bold;padding:4px 8px 0;border-top:1px solid rgba(128,128,128,0.4)');
      for (const { system, hits } of group.systems) {
        const label = hitSystemText(system, tr('other-scale', 'Other'));
        line('library-system', label, 'padding:2px 8px 0 16px;opacity:0.8;font-style:italic');
        for (const hit of hits) {
          const b = doc.createElement('div');
          b.className = 'library-hit';
          b.setAttribute('role', 'option');
          b.dataset.module = hit.module;
          b.dataset.piece = hit.pieceId;
          b.title = [hit.article, hit.name, label].filter((x) => x !== '').join(' — ');
          b.style.cssText = 'padding:1px 8px 1px 28px;cursor:pointer;white-space:nowrap;overflow:hidden;text-overflow:ellipsis';
          const number = doc.createElement('b');
          number.textContent = hit.article;
          b.append(number, hit.name ? ' ' + hit.name : '');
          const index = this.listedHits.length;
          b.addEventListener('click', () => this.chooseHit(hit));
          b.addEventListener('mousemove', () => {
            if (this.highlightedHit === index) return;
            this.highlightedHit = index;
            this.markHighlightedHit(false);
          });
          box.appendChild(b);
          this.listedHits.push(hit);
        }
      }
    }
    // The highlight stays on its piece while more systems come in.
    const kept = before ? this.listedHits.findIndex((h) => h.module === before.module && h.pieceId === before.pieceId) : -1;
    this.highlightedHit = kept >= 0 ? kept : 0;
    const p = library.progress;
    let status: string;
    if (!answer.complete)
      status = fillPlaceholders(tr('library-reading', 'Searching the whole library… {done} of {total} systems read'), { done: p.done, total: p.total });
    else if (answer.total === 0) status = fillPlaceholders(tr('library-no-hit', 'No piece in the library matches "{query}"'), { query: query.trim() });
    else if (answer.total > answer.hits.length)
      status = fillPlaceholders(tr('library-more', '{shown} of {total} pieces shown: type more to narrow the search'), { shown: answer.hits.length, total: answer.total });
    else if (answer.total === 1) status = tr('library-found-one', '1 piece found in the whole library');
    else status = fillPlaceholders(tr('library-found', '{total} pieces found in the whole library'), { total: answer.total });
    if (answer.complete && p.failed > 0) status += ' ' + fillPlaceholders(tr('library-failed', '({failed} systems could not be read)'), { failed: p.failed });
    const statusLine = line('library-status', status, 'padding:2px 8px;opacity:0.8');
    box.insertBefore(statusLine, box.firstChild);
    // Over the plan, outside the strip that holds the bar (the strip cuts off what leaves it).
    if (box.parentNode !== doc.body) doc.body.appendChild(box);
    const at = field.getBoundingClientRect();
    box.style.left = Math.max(0, at.left) + 'px';
    box.style.top = at.bottom + 2 + 'px';
    box.style.display = 'block';
    this.markHighlightedHit(false);
  }

  private markHighlightedHit(scroll: boolean): void {
    const rows = this.hitsBox ? [...this.hitsBox.querySelectorAll<HTMLElement>('.library-hit')] : [];
    rows.forEach((row, i) => {
      const on = i === this.highlightedHit;
      row.classList.toggle('highlighted', on);
      row.setAttribute('aria-selected', on ? 'true' : 'false');
      row.style.background = on ? 'var(--default-selected-background-color,#38f)' : '';
      row.style.color = on ? 'var(--default-selected-foreground-color,#fff)' : '';
      if (on && scroll) row.scrollIntoView?.({ block: 'nearest' });
    });
  }

  /** The list was filled or filtered again. */
  listChanged(): void {
    this.scroll = clampBarScroll(this.scroll, 0, this.cellSize, this.entries.length);
    this.hovered = -1;
    this.draw();
  }

  /** Marks the piece as selected and scrolls it into view. */
  select(choice: { module: string; piece: string } | null): void {
    this.selected = choice;
    const i = choice ? this.options.list.indexOf(choice.module, choice.piece) : -1;
    if (i >= 0 && this.canvas) {
      const w = this.canvas.width || this.cellSize;
      const left = i * this.cellSize;
      if (left < this.scroll || left + this.cellSize > this.scroll + w) this.scroll = clampBarScroll(left, 0, this.cellSize, this.entries.length);
    }
    this.draw();
  }

  jumpToKind(kind: string): void {
    const i = this.options.list.firstOfKind(kind);
    if (i < 0) return;
    this.scroll = clampBarScroll(i * this.cellSize, 0, this.cellSize, this.entries.length);
    this.choose(i);
  }

  scrollBy(delta: number): void {
    this.scroll = clampBarScroll(this.scroll, delta, this.cellSize, this.entries.length);
    this.draw();
  }

  private choose(index: number): void {
    const entry = this.entries[index];
    if (!entry) return;
    this.selected = { module: entry.module, piece: entry.piece.id };
    this.draw();
    this.options.choose(entry);
  }

  /** The cell under a point given in CSS pixels of the canvas, or -1. */
  indexAt(cssX: number): number {
    const i = Math.floor((cssX * this.ratio + this.scroll) / this.cellSize);
    return i >= 0 && i < this.entries.length ? i : -1;
  }

  private local(e: PointerEvent): { x: number; y: number } {
    const r = this.canvas!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  private pointerDown(e: PointerEvent): void {
    if (e.button !== 0) return;
    const p = this.local(e);
    const index = this.indexAt(p.x);
    this.press = { x: e.clientX, y: e.clientY, index, id: e.pointerId };
    this.dragging = 'none';
    this.hovered = index;
    try {
      this.canvas?.setPointerCapture(e.pointerId);
    } catch {
      // A synthetic pointer has no capture to take.
    }
    this.showBubble(index);
    this.draw();
  }

  private pointerMove(e: PointerEvent): void {
    const p = this.local(e);
    const press = this.press;
    if (!press) {
      const index = this.indexAt(p.x);
      if (index !== this.hovered) {
        this.hovered = index;
        this.showBubble(index);
        this.draw();
      }
      return;
    }
    const dx = e.clientX - press.x;
    const dy = e.clientY - press.y;
    if (this.dragging === 'none') this.dragging = barDragIntent(dx, dy, setting(this.options.settings, 'quickPickBarDragScroll', false));
    if (this.dragging === 'scroll') {
      this.scrollBy(-(e.movementX || 0) * this.ratio);
    } else if (this.dragging === 'drag-out') {
      this.press = null;
      this.dragging = 'none';
      try {
        this.canvas?.releasePointerCapture(press.id);
      } catch {
        // Released already.
      }
      const entry = this.entries[press.index];
      if (!entry) return;
      this.hideBubble();
      this.choose(press.index);
      this.options.dragOut?.(entry, e, this.iconOf(entry, 100));
    }
  }

  private pointerUp(e: PointerEvent): void {
    const press = this.press;
    this.press = null;
    if (!press) return;
    const wasDrag = this.dragging !== 'none';
    this.dragging = 'none';
    if (wasDrag) return;
    this.choose(this.indexAt(this.local(e).x));
  }

  private wheel(e: WheelEvent): void {
    e.preventDefault();
    let delta = e.deltaX;
    if (setting(this.options.settings, 'quickPickBarVerticalScroll', true)) delta += e.deltaY;
    this.scrollBy(delta * this.ratio);
  }

  private showBubble(index: number): void {
    const bubble = this.bubble;
    const entry = this.entries[index];
    if (!bubble || !this.canvas) return;
    if (!entry) {
      this.hideBubble();
      return;
    }
    const b = pieceBubble(entry.piece);
    bubble.textContent = [b.title, ...b.lines].join('\n');
    const left = this.canvas.offsetLeft + (index * this.cellSize - this.scroll) / this.ratio;
    bubble.style.left = Math.max(0, left) + 'px';
    bubble.style.display = 'block';
  }

  private hideBubble(): void {
    if (this.bubble) this.bubble.style.display = 'none';
  }

  /** The piece seen from above, fitted into a square of the given canvas pixels around its centre. */
  iconOf(entry: QuickPickEntry, size: number, foreground = '#000'): HTMLCanvasElement {
    const key = size + '|' + foreground;
    if (key !== this.iconKey && size === this.cellSize) {
      this.icons.clear();
      this.iconKey = key;
    }
    const cacheKey = entry.module + '/' + entry.piece.id;
    const cached = size === this.cellSize ? this.icons.get(cacheKey) : undefined;
    if (cached) return cached;
    const c = document.createElement('canvas');
    c.width = c.height = size;
    const g = c.getContext('2d');
    const routes = entry.piece.routes();
    const lines = routes.map((r) => r.path.points.map((p) => ({ x: p.x, y: p.y }))).filter((l) => l.length > 1);
    if (g) {
      if (lines.length === 0) {
        g.strokeStyle = '#f00';
        g.lineWidth = 5;
        g.beginPath();
        g.moveTo(size * 0.2, size * 0.2);
        g.lineTo(size * 0.8, size * 0.8);
        g.moveTo(size * 0.8, size * 0.2);
        g.lineTo(size * 0.2, size * 0.8);
        g.stroke();
      } else {
        let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
        for (const l of lines)
          for (const p of l) {
            minX = Math.min(minX, p.x);
            maxX = Math.max(maxX, p.x);
            minY = Math.min(minY, p.y);
            maxY = Math.max(maxY, p.y);
          }
        const bedding = routes[0]?.bedding || 30;
        const span = Math.max(maxX - minX, maxY - minY, 1) + bedding;
        const k = (size * 0.8) / span;
        const cx = (minX + maxX) / 2;
        const cy = (minY + maxY) / 2;
        g.lineCap = 'butt';
        for (const [width, colour] of [
          [bedding * k, '#b8b0a0'],
          [Math.max(1, 0.06 * size), foreground],
        ] as const) {
          g.strokeStyle = colour;
          g.lineWidth = width;
          for (const l of lines) {
            g.beginPath();
            l.forEach((p, i) => {
              const x = size / 2 + (p.x - cx) * k;
              const y = size / 2 - (p.y - cy) * k;
              if (i === 0) g.moveTo(x, y);
              else g.lineTo(x, y);
            });
            g.stroke();
          }
        }
      }
    }
    if (size === this.cellSize) this.icons.set(cacheKey, c);
    return c;
  }

  draw(): void {
    const canvas = this.canvas;
    if (!canvas) return;
    const ratio = this.ratio;
    const w = Math.max(1, Math.round((canvas.clientWidth || 300) * ratio));
    const h = Math.round(50 * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) return;
    const cell = this.cellSize;
    const colours = {
      selected: [themeColour(canvas, '--default-selected-background-color', '#ff0'), themeColour(canvas, '--default-selected-foreground-color', '#fff')],
      hovered: [themeColour(canvas, '--default-hover-background-color', '#ff0'), themeColour(canvas, '--default-hover-foreground-color', '#fff')],
      normal: [themeColour(canvas, '--default-background-color', '#fff'), themeColour(canvas, '--default-foreground-color', '#000')],
    };
    g.fillStyle = colours.normal[0]!;
    g.fillRect(0, 0, w, h);
    const entries = this.entries;
    const first = Math.max(0, Math.floor(this.scroll / cell));
    for (let i = first; i < entries.length; i++) {
      const x = i * cell - this.scroll;
      if (x > w) break;
      const e = entries[i]!;
      const isSelected = this.selected !== null && this.selected.module === e.module && this.selected.piece === e.piece.id;
      const [bg, fg] = isSelected ? colours.selected : i === this.hovered ? colours.hovered : colours.normal;
      g.fillStyle = bg!;
      g.fillRect(x, 0, cell, h);
      g.drawImage(this.iconOf(e, cell, colours.normal[1]!), x, 0);
      g.textAlign = 'center';
      g.fillStyle = fg === bg ? colours.normal[1]! : fg!;
      g.font = 10 * ratio + 'px sans-serif';
      g.textBaseline = 'bottom';
      g.fillText(e.piece.displayName().split(/\s+/)[0] ?? '', x + cell / 2, h - ratio, cell);
      if (e.caption) {
        g.font = 9 * ratio + 'px sans-serif';
        g.textBaseline = 'top';
        g.lineWidth = 3 * ratio;
        g.strokeStyle = bg!;
        g.strokeText(e.caption, x + cell / 2, ratio, cell);
        g.fillText(e.caption, x + cell / 2, ratio, cell);
      }
    }
  }
}
