// Colour widgets: swatches, the colour button, palettes, channel sliders,
// the saturation/brightness square and the modal colour selector.

import { buildElement, makeSvgElement } from '../foundation/dom';
import { makeTranslator } from '../foundation/i18n';
import {
  appSettings,
  declareBooleanSetting,
  declareStringListSetting,
  getStringListValue,
  setStringListValue,
} from '../foundation/settings';
import { Color } from '../geometry/color';
import { FieldLabel, IconButton, ToggleIconButton } from './buttons';
import { CanvasView } from './canvas-view';
import {
  cssNameOf,
  parseCssColor,
  selectionBorderColor,
  sortPaletteColors,
  webPaletteColors,
  WorkingColor,
} from './color-utils';
import { bindExpanderToSetting, Expander } from './containers';
import { openDialog, type DialogResult } from './dialogs';
import { builtinIcon } from './icons';
import { StringInput } from './inputs';
import { NumberInput } from './number-input';
import { addClass, FieldSet, Panel, Widget } from './widget';

const tr = makeTranslator('app', 'color-selector');

export const DEFAULT_SELECTOR_COLOR = new Color(1, 0.31, 0.5);

// Swatches ------------------------------------------------------------------------

export type SwatchKind = 'generic' | 'stroke' | 'fill' | 'line' | 'text' | 'text-background';

export interface SwatchOptions {
  color?: Color | null;
  unset?: boolean;
  checkerboard?: boolean;
  kind?: SwatchKind;
  size?: number;
  stroke?: string;
  strokeWidth?: number;
}

const SHAPES: Record<Exclude<SwatchKind, 'generic' | 'stroke'>, string> = {
  line: 'M20 80 L24 62 L66 20 L80 34 L38 76 Z',
  fill: 'M22 48 L50 20 L78 48 L50 76 Z M78 48 C88 62 88 74 80 78 C72 74 72 62 78 48 Z',
  text: 'M18 88 L44 12 L56 12 L82 88 L68 88 L62 70 L38 70 L32 88 Z M42 58 L58 58 L50 34 Z',
  'text-background': 'M5 5 L95 5 L95 95 L5 95 Z M18 88 L32 88 L38 70 L62 70 L68 88 L82 88 L56 12 L44 12 Z M42 58 L50 34 L58 58 Z',
};

/** An SVG swatch (100 x 100 view box) of a colour, or the no-colour symbol. */
export function drawColorSwatch(o: SwatchOptions): SVGSVGElement {
  const size = o.size ?? 8;
  const svg = makeSvgElement('svg', { viewBox: '0 0 100 100', width: '100%', height: '100%' }) as SVGSVGElement;
  svg.setAttribute('aria-hidden', 'true');
  const stroke = o.stroke ?? 'var(--separator-color)';
  const sw = o.strokeWidth ?? 2;
  const c = o.color ?? undefined;
  const visible = !!c && !o.unset && c.a > 0;
  const kind = o.kind ?? 'generic';
  const d = kind === 'generic' || kind === 'stroke' ? 'M5 5 L95 5 L95 95 L5 95 Z' : SHAPES[kind];
  const patternId = `checkerboard-${size}`;
  if (o.checkerboard) {
    const defs = makeSvgElement('defs');
    const pattern = makeSvgElement('pattern', { id: patternId, width: size * 2, height: size * 2, patternUnits: 'userSpaceOnUse' });
    pattern.appendChild(makeSvgElement('rect', { width: size * 2, height: size * 2, fill: '#fff', stroke: 'none' }));
    pattern.appendChild(makeSvgElement('rect', { width: size, height: size, fill: '#ccc', stroke: 'none' }));
    pattern.appendChild(makeSvgElement('rect', { x: size, y: size, width: size, height: size, fill: '#ccc', stroke: 'none' }));
    defs.appendChild(pattern);
    svg.appendChild(defs);
    svg.appendChild(makeSvgElement('path', { d, fill: `url(#${patternId})`, stroke: 'none', 'fill-rule': 'evenodd' }));
  }
  if (visible) {
    svg.appendChild(
      makeSvgElement('path', {
        d,
        fill: c.toCss(),
        'fill-opacity': c.a,
        stroke: kind === 'generic' ? stroke : 'none',
        'stroke-width': sw,
        'fill-rule': 'evenodd',
      }),
    );
  } else {
    if (kind === 'generic') svg.appendChild(makeSvgElement('path', { d, fill: 'none', stroke, 'stroke-width': sw }));
    // the no-colour symbol: a crossed circle; the unset one is dashed
    svg.appendChild(
      makeSvgElement('circle', {
        cx: 50,
        cy: 50,
        r: 30,
        fill: 'none',
        stroke,
        'stroke-width': 6,
        'stroke-dasharray': o.unset || !c ? '10 6' : undefined,
      }),
    );
    svg.appendChild(makeSvgElement('path', { d: 'M29 71 L71 29', stroke, 'stroke-width': 6, fill: 'none' }));
  }
  return svg;
}

// Used colours --------------------------------------------------------------------

export interface UsedColors {
  stroke: Color[];
  fill: Color[];
}

let usedColorsProvider: (() => UsedColors) | undefined;

/** Installs the provider of the colours used in the open plan; answers the previous one. */
export function setUsedColorsProvider(provider: (() => UsedColors) | undefined): (() => UsedColors) | undefined {
  const old = usedColorsProvider;
  usedColorsProvider = provider;
  return old;
}

// Settings ------------------------------------------------------------------------

const SECTION_SETTINGS = [
  'colorDialogShowUserPalette',
  'colorDialogShowUsedColors',
  'colorDialogShowWebPalette',
  'colorDialogShowCustomColor',
] as const;

function ensureSettings(): void {
  for (const id of SECTION_SETTINGS)
    if (!appSettings.options.has(id)) declareBooleanSetting(appSettings, id, undefined, undefined, undefined, true).hidden = true;
  if (!appSettings.options.has('favorite-colors')) {
    const o = declareStringListSetting(appSettings, 'favorite-colors', undefined, undefined, undefined, []);
    o.scope = 'site';
    o.hidden = true;
  }
}

let settingsSaver: (() => Promise<void>) | undefined;

/** How the selector saves changed settings (installed by the application). */
export function setColorSettingsSaver(saver: (() => Promise<void>) | undefined): void {
  settingsSaver = saver;
}

// Palette -------------------------------------------------------------------------

export class ColorPalette extends Widget {
  colors: Color[] = [];
  columns = 16;
  draggable = false;
  selectedIndex = -1;
  private pickHandler: ((c: Color) => void) | undefined;
  private changeHandler: ((colors: Color[]) => void) | undefined;
  private squares: HTMLElement[] = [];
  private dragIndex = -1;

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('left-content-right', 'color-palette');
    const grid = buildElement('div', { class: 'wrappable', role: 'listbox' });
    grid.setAttribute('aria-label', this.ariaLabel ?? tr.translate('palette', 'Palette'));
    grid.style.display = 'flex';
    grid.style.flexWrap = 'wrap';
    grid.style.maxWidth = `${this.columns * 16}px`;
    this.squares = this.colors.map((color, i) => {
      const name = cssNameOf(color);
      const sq = buildElement('div', {
        class: 'left color-square',
        title: name ?? color.toCss(),
        role: 'option',
        'aria-label': name ?? color.toCss(),
        'aria-selected': i === this.selectedIndex ? 'true' : 'false',
        'data-color': color.toCss(),
        'data-index': i,
        draggable: this.draggable ? 'true' : undefined,
      });
      const s = sq.style;
      s.width = '16px';
      s.height = '16px';
      s.boxSizing = 'border-box';
      s.background = color.toCss();
      s.cursor = 'pointer';
      if (i === this.selectedIndex) s.border = `2px solid ${selectionBorderColor(color)}`;
      sq.addEventListener('click', () => {
        this.select(i);
        this.pickHandler?.(color.clone());
      });
      if (this.draggable) {
        sq.addEventListener('dragstart', (e) => {
          this.dragIndex = i;
          e.dataTransfer?.setData('text/plain', color.toHex());
        });
        sq.addEventListener('dragover', (e) => e.preventDefault());
        sq.addEventListener('drop', (e) => {
          e.preventDefault();
          this.move(this.dragIndex, i);
        });
      }
      grid.appendChild(sq);
      return sq;
    });
    c.appendChild(grid);
    if (this.draggable) {
      const trash = new IconButton(builtinIcon('trash'), tr.translate('remove-bookmark', 'Remove the color'));
      trash.setStyleClass('icon small');
      addClass(trash, 'right', 'palette-trash');
      trash.onClick(() => {
        if (this.selectedIndex >= 0) this.removeAt(this.selectedIndex);
      });
      const el = trash.getElement();
      el.addEventListener('dragover', (e) => e.preventDefault());
      el.addEventListener('drop', (e) => {
        e.preventDefault();
        if (this.dragIndex >= 0) this.removeAt(this.dragIndex);
      });
      c.appendChild(el);
    }
  }

  private select(i: number): void {
    this.selectedIndex = i;
    this.squares.forEach((sq, k) => {
      const col = this.colors[k]!;
      sq.style.border = k === i ? `2px solid ${selectionBorderColor(col)}` : '';
      sq.setAttribute('aria-selected', k === i ? 'true' : 'false');
    });
  }

  move(from: number, to: number): void {
    if (from < 0 || from >= this.colors.length || to < 0 || to >= this.colors.length || from === to) return;
    const [c] = this.colors.splice(from, 1);
    this.colors.splice(to, 0, c!);
    this.selectedIndex = -1;
    this.refresh();
    this.changeHandler?.([...this.colors]);
  }

  removeAt(i: number): void {
    if (i < 0 || i >= this.colors.length) return;
    this.colors.splice(i, 1);
    this.selectedIndex = -1;
    this.dragIndex = -1;
    this.refresh();
    this.changeHandler?.([...this.colors]);
  }

  hasColor(c: Color): boolean {
    const hex = c.toHex();
    return this.colors.some((x) => x.toHex() === hex);
  }

  onPick(handler: (c: Color) => void): this {
    this.pickHandler = handler;
    return this;
  }

  onChange(handler: (colors: Color[]) => void): this {
    this.changeHandler = handler;
    return this;
  }
}

export function setPaletteColors(palette: ColorPalette, colors: readonly Color[], sort = true): ColorPalette {
  palette.colors = sort ? sortPaletteColors(colors) : colors.map((c) => c.clone());
  palette.selectedIndex = -1;
  return palette.refresh();
}

/** Marks the square of the colour (compared by rrggbbaa), or none. */
export function markPaletteColor(palette: ColorPalette, color: Color | undefined): ColorPalette {
  const hex = color?.toHex();
  const i = hex === undefined ? -1 : palette.colors.findIndex((c) => c.toHex() === hex);
  if (i !== palette.selectedIndex) {
    palette.selectedIndex = i;
    palette.refresh();
  }
  return palette;
}

export function removePaletteColor(palette: ColorPalette, color: Color): ColorPalette {
  const hex = color.toHex();
  const i = palette.colors.findIndex((c) => c.toHex() === hex);
  if (i >= 0) palette.removeAt(i);
  return palette;
}

// Channel sliders and the square ------------------------------------------------------

const STEP = 1 / 256;

function clamp01(v: number): number {
  return Math.max(0, Math.min(1, v));
}

function drawMarkerTriangles(ctx: CanvasRenderingContext2D, w: number, h: number, vertical: boolean, value: number): void {
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = '#fff';
  ctx.strokeStyle = '#000';
  ctx.lineWidth = 1;
  const tri = (pts: [number, number][]): void => {
    ctx.beginPath();
    ctx.moveTo(pts[0]![0], pts[0]![1]);
    for (const p of pts.slice(1)) ctx.lineTo(p[0], p[1]);
    ctx.closePath();
    ctx.fill();
    ctx.stroke();
  };
  if (vertical) {
    const y = value * (h - 1) + 0.5;
    tri([[0.5, y - 5], [5.5, y], [0.5, y + 5]]);
    tri([[w - 0.5, y - 5], [w - 5.5, y], [w - 0.5, y + 5]]);
  } else {
    const x = value * (w - 1) + 0.5;
    tri([[x - 5, 0.5], [x, 5.5], [x + 5, 0.5]]);
    tri([[x - 5, h - 0.5], [x, h - 5.5], [x + 5, h - 0.5]]);
  }
}

function strip(view: CanvasView, vertical: boolean, length: number): void {
  view.useDevicePixelRatio = false;
  view.yUp = false;
  view.enablePointerCapture();
  view.setFixedCanvasSize(vertical ? 20 : length, vertical ? length : 20);
  view.addOverlayCanvas();
}

export class ColorChannelSlider extends Widget {
  value = 0;
  readonly vertical: boolean;
  readonly label: HTMLElement | undefined;
  readonly withNumberField: boolean;
  checkerboard = false;
  readonly view = new CanvasView();
  number: NumberInput | undefined;
  private changeHandler: ((v: number) => void) | undefined;
  private colorAt: ((t: number) => string) | undefined;
  private pressed = false;

  constructor(label?: HTMLElement, vertical = false, withNumberField = false) {
    super();
    this.label = label;
    this.vertical = vertical;
    this.withNumberField = withNumberField;
    strip(this.view, vertical, 256);
    const at = (p: { x: number; y: number }): number => clamp01((vertical ? p.y : p.x) / 255);
    this.view.downListeners.push((ps) => {
      this.pressed = true;
      this.setValue(at(ps[0]!), true);
      return true;
    });
    this.view.moveListeners.push((ps) => {
      if (!this.pressed) return false;
      this.setValue(at(ps[0]!), true);
      return true;
    });
    this.view.upListeners.push(() => {
      this.pressed = false;
      return true;
    });
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add(this.vertical ? 'top-content-bottom' : 'left-content-right', 'center', 'no-width', 'no-height');
    if (this.label) c.appendChild(this.label);
    const holder = this.view.getElement();
    holder.style.width = this.vertical ? '20px' : '256px';
    holder.style.height = this.vertical ? '256px' : '20px';
    holder.style.flex = '0 0 auto';
    holder.setAttribute('tabindex', '0');
    holder.setAttribute('role', 'slider');
    holder.setAttribute('aria-valuemin', '0');
    holder.setAttribute('aria-valuemax', '1');
    holder.setAttribute('aria-valuenow', String(this.value));
    holder.setAttribute('aria-orientation', this.vertical ? 'vertical' : 'horizontal');
    if (this.ariaLabel) holder.setAttribute('aria-label', this.ariaLabel);
    holder.addEventListener('keydown', (e) => {
      let d = 0;
      if (e.key === 'ArrowRight' || e.key === '+') d = STEP;
      else if (e.key === 'ArrowLeft' || e.key === '-') d = -STEP;
      else if (e.key === 'ArrowUp') d = this.vertical ? -STEP : STEP;
      else if (e.key === 'ArrowDown') d = this.vertical ? STEP : -STEP;
      else return;
      e.preventDefault();
      this.setValue(clamp01(this.value + d), true);
    });
    c.appendChild(holder);
    if (this.withNumberField) {
      const n = new NumberInput().setSize('smaller');
      n.min = 0;
      n.max = 255;
      n.stacked = true;
      n.ariaLabel = this.ariaLabel;
      n.setValue(Math.round(this.value * 255));
      n.onChange((v) => {
        if (v !== undefined) this.setValue(v / 255, true);
      });
      this.number = n;
      c.appendChild(n.getElement());
    }
    this.redraw();
  }

  setValue(value: number, report = false): this {
    this.value = clamp01(value);
    this.view.container?.setAttribute('aria-valuenow', this.value.toFixed(3));
    this.number?.setValue(Math.round(this.value * 255));
    this.drawMarker();
    if (report) this.changeHandler?.(this.value);
    return this;
  }

  onChange(handler: (v: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  /** Draws one line per position in the colour for that position. */
  draw(colorAt: (t: number) => string): void {
    this.colorAt = colorAt;
    this.redraw();
  }

  private redraw(): void {
    const ctx = this.view.canvas.getContext('2d');
    if (!ctx || !this.colorAt) return this.drawMarker();
    const w = this.view.canvas.width;
    const h = this.view.canvas.height;
    ctx.clearRect(0, 0, w, h);
    if (this.checkerboard) {
      for (let y = 0; y < h; y += 8)
        for (let x = 0; x < w; x += 8) {
          ctx.fillStyle = ((x + y) / 8) % 2 === 0 ? '#fff' : '#ccc';
          ctx.fillRect(x, y, 8, 8);
        }
    }
    const n = this.vertical ? h : w;
    for (let i = 0; i < n; i++) {
      ctx.fillStyle = this.colorAt(i / (n - 1));
      if (this.vertical) ctx.fillRect(0, i, w, 1);
      else ctx.fillRect(i, 0, 1, h);
    }
    this.drawMarker();
  }

  private drawMarker(): void {
    const o = this.view.overlay;
    const ctx = o?.getContext('2d');
    if (!o || !ctx) return;
    drawMarkerTriangles(ctx, o.width, o.height, this.vertical, this.value);
  }
}

export class SaturationValueSquare extends Widget {
  s = 0;
  v = 0;
  readonly view = new CanvasView();
  private changeHandler: ((s: number, v: number) => void) | undefined;
  private hue = 0;
  private pressed = false;

  constructor() {
    super();
    strip(this.view, false, 256);
    this.view.setFixedCanvasSize(256, 256);
    const at = (p: { x: number; y: number }): void => {
      this.setValue(clamp01(p.x / 255), clamp01(p.y / 255), true);
    };
    this.view.downListeners.push((ps) => {
      this.pressed = true;
      at(ps[0]!);
      return true;
    });
    this.view.moveListeners.push((ps) => {
      if (this.pressed) at(ps[0]!);
      return this.pressed;
    });
    this.view.upListeners.push(() => {
      this.pressed = false;
      return true;
    });
  }

  override render(): void {
    super.render();
    const c = this.container!;
    const holder = this.view.getElement();
    holder.style.width = '256px';
    holder.style.height = '256px';
    holder.style.border = '1px solid var(--separator-color)';
    holder.setAttribute('tabindex', '0');
    holder.setAttribute('role', 'slider');
    holder.setAttribute('aria-label', this.ariaLabel ?? tr.translate('square', 'Saturation and brightness'));
    holder.setAttribute('aria-valuenow', this.s.toFixed(3));
    holder.addEventListener('keydown', (e) => {
      let ds = 0;
      let dv = 0;
      if (e.key === 'ArrowRight') ds = STEP;
      else if (e.key === 'ArrowLeft') ds = -STEP;
      else if (e.key === 'ArrowUp') dv = -STEP;
      else if (e.key === 'ArrowDown') dv = STEP;
      else return;
      e.preventDefault();
      this.setValue(clamp01(this.s + ds), clamp01(this.v + dv), true);
    });
    c.appendChild(holder);
    this.draw(this.hue);
  }

  setValue(s: number, v: number, report = false): this {
    this.s = s;
    this.v = v;
    this.view.container?.setAttribute('aria-valuenow', s.toFixed(3));
    this.drawMarker();
    if (report) this.changeHandler?.(s, v);
    return this;
  }

  onChange(handler: (s: number, v: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  /** Saturation grows to the right, brightness downwards, for the hue. */
  draw(hue: number): void {
    this.hue = hue;
    const cv = this.view.canvas;
    const ctx = cv.getContext('2d');
    if (!ctx) return;
    const w = cv.width;
    const h = cv.height;
    const img = ctx.createImageData(w, h);
    for (let y = 0; y < h; y++) {
      const v = y / (h - 1);
      for (let x = 0; x < w; x++) {
        const s = x / (w - 1);
        const c = hsvRgb(hue, s, v);
        const i = (y * w + x) * 4;
        img.data[i] = c[0];
        img.data[i + 1] = c[1];
        img.data[i + 2] = c[2];
        img.data[i + 3] = 255;
      }
    }
    ctx.putImageData(img, 0, 0);
    this.drawMarker();
  }

  private drawMarker(): void {
    const o = this.view.overlay;
    const ctx = o?.getContext('2d');
    if (!o || !ctx) return;
    ctx.clearRect(0, 0, o.width, o.height);
    const x = Math.round(this.s * 255) + 0.5;
    const y = Math.round(this.v * 255) + 0.5;
    for (const [width, color] of [[3, '#fff'], [1, '#000']] as const) {
      ctx.strokeStyle = color;
      ctx.lineWidth = width;
      ctx.beginPath();
      ctx.moveTo(0, y);
      ctx.lineTo(x - 2, y);
      ctx.moveTo(x + 2, y);
      ctx.lineTo(o.width, y);
      ctx.moveTo(x, 0);
      ctx.lineTo(x, y - 2);
      ctx.moveTo(x, y + 2);
      ctx.lineTo(x, o.height);
      ctx.stroke();
    }
  }
}

function hsvRgb(h: number, s: number, v: number): [number, number, number] {
  const i = Math.floor(h * 6) % 6;
  const f = h * 6 - Math.floor(h * 6);
  const p = v * (1 - s);
  const q = v * (1 - f * s);
  const t = v * (1 - (1 - f) * s);
  const rgb = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][i]!;
  return [Math.round(rgb[0]! * 255), Math.round(rgb[1]! * 255), Math.round(rgb[2]! * 255)];
}

function cssRgba(c: Color): string {
  return `rgba(${Math.round(c.r * 255)}, ${Math.round(c.g * 255)}, ${Math.round(c.b * 255)}, ${c.a})`;
}

// The colour selector --------------------------------------------------------------

export interface ColorSelectorOptions {
  onLiveChange?: (c: Color | undefined) => void;
  hideNoColor?: boolean;
  nullable?: boolean;
  alphaEditable?: boolean;
  strokeColors?: Color[];
  fillColors?: Color[];
  showBookmarks?: boolean;
}

/** The open selector (for tests and the colour button): its parts by role. */
export interface ColorSelectorParts {
  working: WorkingColor;
  isUnset(): boolean;
  sliders: Record<'r' | 'g' | 'b' | 'a' | 'h' | 's' | 'v', ColorChannelSlider | undefined>;
  hueBar: ColorChannelSlider;
  square: SaturationValueSquare;
  text: StringInput;
  bookmarks: ColorPalette | undefined;
  web: ColorPalette;
}

export let lastColorSelector: ColorSelectorParts | undefined;

function caption(text: string, hint: string): HTMLElement {
  const l = new FieldLabel(text).getElement();
  l.title = hint;
  l.style.width = '1.5em';
  return l;
}

/** Opens the modal colour selector; the chosen colour arrives through onLiveChange. */
export function showColorSelector(initial: Color | undefined | null, options: ColorSelectorOptions = {}): Promise<DialogResult> {
  ensureSettings();
  const strokeColors = options.strokeColors ?? (options.fillColors ? [] : usedColorsProvider?.().stroke);
  const fillColors = options.fillColors ?? (options.strokeColors ? [] : usedColorsProvider?.().fill);
  const nullable = options.nullable === true;
  const initialColor = initial ? initial.clone() : undefined;
  const working = new WorkingColor(initialColor ?? DEFAULT_SELECTOR_COLOR);
  let unset = nullable && !initialColor;
  let first = true;
  let typing = false;
  const alpha = options.alphaEditable === true;

  const content = new Panel(2);
  addClass(content, 'color-selector', 'no-height');
  const expanders: { exp: Expander; setting: string; before: boolean }[] = [];
  const section = (title: string, key: string, setting: (typeof SECTION_SETTINGS)[number], body: Widget): void => {
    const exp = new Expander(title, body);
    exp.translationKey = key;
    bindExpanderToSetting(exp, setting);
    exp.settingName = undefined; // written when the dialog closes
    expanders.push({ exp, setting, before: appSettings.getBooleanValue(setting) });
    content.addElement(exp);
  };

  let bookmarks: ColorPalette | undefined;
  let bookmarksChanged = false;
  if (options.showBookmarks) {
    bookmarks = new ColorPalette();
    bookmarks.draggable = true;
    bookmarks.ariaLabel = tr.translate('uer-palette-label', 'Bookmarked Colors');
    const stored = getStringListValue(appSettings, 'favorite-colors')
      .map((h) => parseCssColor('#' + h))
      .filter((c): c is Color => !!c);
    setPaletteColors(bookmarks, stored, false);
    bookmarks.onPick((c) => pick(c));
    bookmarks.onChange(() => {
      bookmarksChanged = true;
      update();
    });
    section(tr.translate('uer-palette-label', 'Bookmarked Colors'), 'uer-palette-label', 'colorDialogShowUserPalette', bookmarks);
  }
  if ((strokeColors && strokeColors.length) || (fillColors && fillColors.length)) {
    const used = new Panel(2);
    for (const [label, hint, colors] of [
      [tr.translate('stroke-colors', 'Stroke colors'), tr.translate('stroke-colors-hint', 'Colors used for lines'), strokeColors ?? []],
      [tr.translate('fill-colors', 'Fill colors'), tr.translate('fill-colors-hint', 'Colors used for filled objects'), fillColors ?? []],
    ] as const) {
      const l = new FieldLabel(label);
      l.hint = hint;
      const p = new ColorPalette();
      p.columns = 40;
      p.ariaLabel = label;
      setPaletteColors(p, colors, false);
      p.onPick((c) => pick(c));
      used.addElements([l, p]);
    }
    section(tr.translate('used-colors-label', 'Used colors'), 'used-colors-label', 'colorDialogShowUsedColors', used);
  }
  const web = new ColorPalette();
  web.columns = 40;
  web.ariaLabel = tr.translate('web-palette-label', 'Web palette');
  setPaletteColors(web, webPaletteColors(), false);
  web.onPick((c) => pick(c));
  section(tr.translate('web-palette-label', 'Web palette'), 'web-palette-label', 'colorDialogShowWebPalette', web);

  // custom editor
  const square = new SaturationValueSquare();
  const hueBar = new ColorChannelSlider(undefined, true);
  hueBar.ariaLabel = tr.translate('hue', 'Hue');
  const slider = (key: 'r' | 'g' | 'b' | 'a' | 'h' | 's' | 'v', text: string, hint: string, number: boolean): ColorChannelSlider => {
    const s = new ColorChannelSlider(caption(text, hint), false, number);
    s.ariaLabel = hint;
    if (key === 'a') s.checkerboard = true;
    return s;
  };
  const sliders: ColorSelectorParts['sliders'] = {
    r: slider('r', tr.translate('r', 'R'), tr.translate('red', 'Red'), true),
    g: slider('g', tr.translate('g', 'G'), tr.translate('green', 'Green'), true),
    b: slider('b', tr.translate('b', 'B'), tr.translate('blue', 'Blue'), true),
    a: alpha ? slider('a', tr.translate('a', 'A'), tr.translate('alpha', 'Alpha'), true) : undefined,
    h: slider('h', tr.translate('h', 'H'), tr.translate('hue', 'Hue'), false),
    s: slider('s', tr.translate('s', 'S'), tr.translate('saturation', 'Saturation'), false),
    v: slider('v', tr.translate('v', 'V'), tr.translate('brightness', 'Brightness'), false),
  };
  for (const ch of ['r', 'g', 'b', 'a'] as const)
    sliders[ch]?.onChange((v) => {
      working.setChannel(ch, v);
      unset = false;
      update();
    });
  for (const ch of ['h', 's', 'v'] as const)
    sliders[ch]!.onChange((v) => {
      working.setHsv(ch, v);
      unset = false;
      update();
    });
  hueBar.onChange((v) => {
    working.setHsv('h', v);
    unset = false;
    update();
  });
  square.onChange((s, v) => {
    working.s = s;
    working.setHsv('v', v);
    unset = false;
    update();
  });
  const rgb = new FieldSet(tr.translate('rgb', 'RGB'), undefined, [sliders.r, sliders.g, sliders.b, sliders.a]);
  const hsv = new FieldSet(tr.translate('hsv', 'HSV'), undefined, [sliders.h, sliders.s, sliders.v]);
  const custom = new Panel(1, [square, hueBar, new Panel(2, [rgb, hsv])]);
  addClass(custom, 'scrollable', 'gap-8');
  section(tr.translate('custom-color-label', 'Custom'), 'custom-color-label', 'colorDialogShowCustomColor', custom);

  // bottom row
  const bottom = new Panel(1);
  addClass(bottom, 'center', 'gap-8', 'space-top');
  const swatchBox = (label: string): HTMLElement => {
    const b = buildElement('div', { class: 'icon medium', role: 'img', 'aria-label': label, title: label });
    return b;
  };
  const initialSwatch = swatchBox(tr.translate('initial-color', 'Initial color'));
  initialSwatch.classList.add('clickable');
  initialSwatch.appendChild(drawColorSwatch({ color: initialColor, unset: !initialColor, checkerboard: alpha }));
  initialSwatch.addEventListener('click', () => {
    if (initialColor) {
      working.setColor(initialColor);
      unset = false;
    } else if (nullable) unset = true;
    update();
  });
  const newSwatch = swatchBox(tr.translate('new-color', 'New color'));
  const wrapEl = (el: HTMLElement): Widget => {
    const w = new Widget();
    w.container = el;
    return w;
  };
  bottom.addElements([wrapEl(initialSwatch), wrapEl(newSwatch)]);
  if (!options.hideNoColor) {
    const none = new IconButton(builtinIcon('close'), tr.translate('no-color', 'No color'), 'no-color');
    none.getElement().classList.add('no-color-button');
    none.onClick(() => {
      working.setColor(new Color(working.color.r, working.color.g, working.color.b, 0));
      unset = false;
      update();
    });
    bottom.addElement(none);
  }
  if (nullable) {
    const clear = new IconButton(builtinIcon('trash'), tr.translate('unset', 'Unset'), 'unset');
    clear.getElement().classList.add('unset-button');
    clear.onClick(() => {
      unset = true;
      update();
    });
    bottom.addElement(clear);
  }
  const text = new StringInput();
  text.ariaLabel = tr.translate('color-text', 'Color');
  text.setSize('small');
  text.onInput((t) => {
    typing = true;
    if (t.trim() === '' && nullable) unset = true;
    else {
      // the field shows rrggbbaa without "#" when alpha is editable; read that form too
      const bare = /^[0-9a-f]{6}([0-9a-f]{2})?$/i.test(t.trim());
      const c = parseCssColor(bare ? '#' + t.trim() : t);
      if (!c) {
        typing = false;
        return;
      }
      working.setColor(c);
      unset = false;
    }
    update();
    typing = false;
  });
  bottom.addElement(text);
  let star: ToggleIconButton | undefined;
  if (bookmarks) {
    star = new ToggleIconButton(builtinIcon('star'), builtinIcon('star', 'currentColor'));
    star.setHint(tr.translate('bookmark', 'Bookmark the color'));
    star.onChange((on) => {
      if (!bookmarks || unset) return;
      if (on && !bookmarks.hasColor(working.color)) bookmarks.colors.push(working.color.clone());
      if (!on) removePaletteColor(bookmarks, working.color);
      bookmarksChanged = true;
      bookmarks.refresh();
      update();
    });
    bottom.addElement(star);
  }
  content.addElement(bottom);

  const pick = (c: Color): void => {
    working.setColor(c);
    unset = false;
    update();
  };

  const update = (): void => {
    const c = working.color;
    const at = (f: (t: number) => Color): ((t: number) => string) => (t) => cssRgba(f(t));
    sliders.r!.draw(at((t) => new Color(t, c.g, c.b, 1)));
    sliders.g!.draw(at((t) => new Color(c.r, t, c.b, 1)));
    sliders.b!.draw(at((t) => new Color(c.r, c.g, t, 1)));
    sliders.a?.draw(at((t) => new Color(c.r, c.g, c.b, t)));
    const hsvAt = (h: number, s: number, v: number): string => {
      const [r, g, b] = hsvRgb(h, s, v);
      return `rgb(${r}, ${g}, ${b})`;
    };
    sliders.h!.draw((t) => hsvAt(t, working.s, working.v));
    sliders.s!.draw((t) => hsvAt(working.h, t, working.v));
    sliders.v!.draw((t) => hsvAt(working.h, working.s, t));
    square.draw(working.h);
    newSwatch.replaceChildren(drawColorSwatch({ color: unset ? undefined : c, unset, checkerboard: alpha }));
    if (!typing) text.setValue(unset ? '' : alpha ? c.toHex() : c.toCss(), true);
    sliders.r!.setValue(c.r);
    sliders.g!.setValue(c.g);
    sliders.b!.setValue(c.b);
    sliders.a?.setValue(c.a);
    sliders.h!.setValue(working.h);
    sliders.s!.setValue(working.s);
    sliders.v!.setValue(working.v);
    hueBar.setValue(working.h);
    square.setValue(working.s, working.v);
    markPaletteColor(web, unset ? undefined : c);
    if (bookmarks) markPaletteColor(bookmarks, unset ? undefined : c);
    star?.setSelected(!unset && !!bookmarks?.hasColor(c), true);
    if (first && unset) {
      first = false;
      return;
    }
    first = false;
    options.onLiveChange?.(unset ? undefined : c.clone());
  };

  lastColorSelector = {
    working,
    isUnset: () => unset,
    sliders,
    hueBar,
    square,
    text,
    bookmarks,
    web,
  };

  const dialog = openDialog(tr.translate('title', 'Color Selector'), content, ['CLOSE', 'OK'], {
    headerIcons: [
      {
        icon: 'M50 8 A42 42 0 1 1 49.9 8 Z M36 38 C36 22 64 22 64 38 C64 50 50 50 50 62 M50 74 L50 76',
        tooltip: tr.translate('help', 'Help'),
        action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: 'color-selector-dialog' })),
      },
    ],
    onOpen: () => {
      hueBar.draw((t) => {
        const [r, g, b] = hsvRgb(t, 1, 1);
        return `rgb(${r}, ${g}, ${b})`;
      });
      update();
    },
    onClose: () => {
      let changed = false;
      if (bookmarks && bookmarksChanged) {
        setStringListValue(appSettings, 'favorite-colors', bookmarks.colors.map((c) => c.toHex()));
        changed = true;
      }
      for (const { exp, setting, before } of expanders) {
        if (exp.expanded !== before) {
          appSettings.setBooleanValue(setting, exp.expanded);
          changed = true;
        }
      }
      if (changed && settingsSaver) settingsSaver().catch((e: unknown) => console.error('[color selector] saving settings failed', e));
    },
  });
  return dialog.result;
}

// The colour button -----------------------------------------------------------------

export class ColorButton extends Widget {
  color: Color = new Color(0, 0, 0, 1);
  kind: SwatchKind = 'generic';
  nullable = false;
  unset = false;
  alphaEditable = false;
  hideNoColor = false;
  title: string | undefined;
  private changeHandler: ((c: Color | undefined) => void) | undefined;
  private inputHandler: ((c: Color | undefined) => void) | undefined;
  private clickOverride: (() => void) | undefined;

  constructor(title?: string, translationKey?: string) {
    super();
    this.title = title;
    this.translationKey = translationKey;
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('span');
    const open = (): void => {
      if (this.disabled) return;
      if (this.clickOverride) this.clickOverride();
      else void this.openSelector();
    };
    c.addEventListener('click', open);
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      open();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.setAttribute('role', 'button');
    c.setAttribute('tabindex', this.disabled ? '-1' : '0');
    const label = this.title ?? tr.translate('color-button', 'Color');
    c.setAttribute('aria-label', label);
    c.title = label;
    const inner = buildElement('div', { class: 'icon-button' });
    if (this.kind === 'generic') inner.classList.add('button', 'colorselector');
    const box = buildElement('span', { class: 'icon small' });
    box.appendChild(
      drawColorSwatch({
        color: this.unset ? undefined : this.color,
        unset: this.unset,
        checkerboard: this.alphaEditable,
        kind: this.kind,
        size: 25 / 2,
        stroke: this.kind === 'generic' ? 'var(--separator-color)' : undefined,
        strokeWidth: 2,
      }),
    );
    inner.appendChild(box);
    c.appendChild(inner);
  }

  async openSelector(): Promise<DialogResult> {
    const oldColor = this.color.clone();
    const oldUnset = this.unset;
    let live = false;
    let final: Color | undefined = this.unset ? undefined : this.color.clone();
    const r = await showColorSelector(this.unset ? undefined : this.color, {
      nullable: this.nullable,
      alphaEditable: this.alphaEditable,
      hideNoColor: this.hideNoColor,
      showBookmarks: true,
      onLiveChange: (c) => {
        live = true;
        final = c;
        if (c) {
          this.color = c.clone();
          this.unset = false;
        } else if (this.nullable) this.unset = true;
        this.refresh();
        this.inputHandler?.(c);
      },
    });
    if (r === 'OK') this.changeHandler?.(final ? final.clone() : undefined);
    else if (live) {
      this.color = oldColor;
      this.unset = oldUnset;
      this.refresh();
      this.inputHandler?.(oldUnset ? undefined : oldColor.clone());
    }
    return r;
  }

  setColor(c: Color | undefined | null): this {
    if (!c) this.unset = this.nullable;
    else {
      this.color = c.clone();
      this.unset = false;
    }
    return this.refresh();
  }

  getColor(): Color | undefined {
    return this.unset ? undefined : this.color.clone();
  }

  onChange(handler: (c: Color | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }

  onInput(handler: (c: Color | undefined) => void): this {
    this.inputHandler = handler;
    return this;
  }

  /** Replaces the selector. */
  onClick(handler: (() => void) | undefined): this {
    this.clickOverride = handler;
    return this;
  }

  setNullable(flag: boolean): this {
    this.nullable = flag;
    if (!flag) this.unset = false;
    return this.refresh();
  }
}

export function setColorIconKind(button: ColorButton, kind: SwatchKind): ColorButton {
  button.kind = kind;
  return button.refresh();
}

export function enableAlpha(button: ColorButton): ColorButton {
  button.alphaEditable = true;
  return button.refresh();
}

export function hideNoColorButton(button: ColorButton): ColorButton {
  button.hideNoColor = true;
  return button;
}

