// Colour widgets: swatches, palettes, channel sliders and the
// saturation/brightness square. The colour selector and the colour button
// that opens it are in color-selector.ts.

import { buildElement, makeSvgElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { Color } from '../geometry/color';
import { IconButton } from './buttons';
import { CanvasView } from './canvas-view';
import { cssNameOf, selectionBorderColor, sortPaletteColors } from './color-utils';
import { builtinIcon } from './icons';
import { NumberInput } from './number-input';
import { addClass, Widget } from './widget';

const tr = new Translator('app', 'color-selector');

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

export function hsvRgb(h: number, s: number, v: number): [number, number, number] {
  const i = Math.floor(h * 6) % 6;
  const f = h * 6 - Math.floor(h * 6);
  const p = v * (1 - s);
  const q = v * (1 - f * s);
  const t = v * (1 - (1 - f) * s);
  const rgb = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][i]!;
  return [Math.round(rgb[0]! * 255), Math.round(rgb[1]! * 255), Math.round(rgb[2]! * 255)];
}

