// The quick-pick bar: a strip of piece cells under the plan with scroll
// buttons, kind buttons, a search field and the archive box. A click makes a
// piece the one to insert; a drag hands it to the plan's drag-and-drop.

import type { SettingsRegistry } from '../foundation/settings';
import { Widget, lazyTranslationFunction } from '../toolkit/widget';
import {
  barDragIntent,
  clampBarScroll,
  RAIL_TYPE_ORDER,
  railInfoTypeKey,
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

export interface QuickPickBarOptions {
  list: QuickPickList;
  settings: SettingsRegistry | null;
  /** The piece-chosen step: the piece becomes the one to insert. */
  choose(entry: QuickPickEntry): void;
  /** Hands a piece to the plan's drag-and-drop; none without one. */
  dragOut?(entry: QuickPickEntry, event: PointerEvent, icon: HTMLCanvasElement): void;
  /** The archive setting changed: the list is filtered again. */
  archiveChanged?(on: boolean): void;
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
    });
    // Keys typed here are the query, not commands of the plan.
    search.addEventListener('keydown', (e) => e.stopPropagation());
    root.appendChild(search);
    this.search = search;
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
