// Widgets the editor and its edit modes share: the coordinate and delta
// inputs, the absolute-angle input, the anchor-point selector and the scroll
// bar. The arithmetic of each (angle references, anchor picking and keys,
// thumb sizes) is kept in plain functions beside its widget.

import { buildElement } from '../foundation/dom';
import { degreeUnit, mmUnit, radianUnit, type Unit } from '../foundation/units';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { SingleSelect } from '../toolkit/inputs';
import { NumberInput, lengthInput, numberInput, setStorageUnit } from '../toolkit/number-input';
import { Widget, lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');
const TWO_PI = 2 * Math.PI;

// ---------------------------------------------------------------- CoordinateInput

export type CoordinateMode = 'world' | 'worldDelta' | 'objectDelta' | 'none';

/** The captions of the three inputs of a mode (or the given labels). */
export function coordinateLabels(mode: CoordinateMode | readonly string[]): [string, string, string] {
  if (Array.isArray(mode)) return [mode[0] ?? '', mode[1] ?? '', mode[2] ?? ''];
  return mode === 'worldDelta' || mode === 'objectDelta' ? ['Δx', 'Δy', 'Δz'] : ['x', 'y', 'z'];
}

/** Three number inputs with a unit for x, y and z. */
export class CoordinateInput extends Widget {
  readonly mode: CoordinateMode | readonly string[];
  readonly inputs: [NumberInput, NumberInput, NumberInput];
  vertical = false;
  private value = new Vec3(0, 0, 0);
  private inputHandler: ((v: Vec3) => void) | null = null;
  private changeHandler: ((v: Vec3) => void) | null = null;

  constructor(mode: CoordinateMode | readonly string[] = 'world', quantity = 'length') {
    super();
    this.mode = mode;
    // Lengths are kept in plan millimetres, whatever unit they are shown in.
    const make = (): NumberInput => (quantity === 'length' ? setStorageUnit(lengthInput(), mmUnit) : numberInput().setQuantityKind(quantity));
    this.inputs = [make(), make(), make()];
    this.inputs.forEach((input, i) => {
      input.onInput((v) => {
        this.take(i, v);
        this.inputHandler?.(this.getValue());
      });
      input.onChange((v) => {
        this.take(i, v);
        this.changeHandler?.(this.getValue());
      });
    });
    this.cssClasses.push('coordinate-input');
  }

  private take(i: number, v: number | undefined): void {
    const c = [this.value.x, this.value.y, this.value.z];
    c[i] = v ?? 0;
    this.value = new Vec3(c[0], c[1], c[2]);
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add(this.vertical ? 'top-content-bottom' : 'left-content-right', 'no-height');
    const labels = coordinateLabels(this.mode);
    const axisIcons = this.mode === 'world' || this.mode === 'worldDelta' ? 'world' : this.mode === 'objectDelta' ? 'object' : null;
    const delta = this.mode === 'worldDelta' || this.mode === 'objectDelta';
    this.inputs.forEach((input, i) => {
      const row = buildElement('div', { class: 'left-content-right center no-height coordinate-row' });
      if (axisIcons) row.appendChild(buildElement('span', { class: 'axis-icon ' + axisIcons + '-axis axis-' + 'xyz'[i] }));
      if (delta) {
        const d = buildElement('span', { class: 'delta-caption' });
        d.textContent = 'Δ';
        row.appendChild(d);
      }
      input.setLabel(labels[i]);
      row.appendChild(input.getElement());
      c.appendChild(row);
    });
  }

  setQuantity(kind: string): this {
    for (const i of this.inputs) i.setQuantityKind(kind);
    return this;
  }
  setDisplayUnit(unit: Unit): this {
    for (const i of this.inputs) i.setDisplayUnit(unit);
    return this;
  }
  setMin(v: number | undefined): this {
    for (const i of this.inputs) i.setMin(v);
    return this;
  }
  setMax(v: number | undefined): this {
    for (const i of this.inputs) i.setMax(v);
    return this;
  }
  setStep(v: number): this {
    for (const i of this.inputs) i.setStep(v);
    return this;
  }
  setSize(size: 'default' | 'small' | 'smaller'): this {
    for (const i of this.inputs) i.setSize(size);
    return this;
  }
  setVertical(flag: boolean): this {
    this.vertical = flag;
    return this.refresh();
  }
  setValue(v: Vec3, unit?: Unit): this {
    this.inputs[0].setValue(v.x, unit);
    this.inputs[1].setValue(v.y, unit);
    this.inputs[2].setValue(v.z, unit);
    this.value = new Vec3(this.inputs[0].getValue() ?? 0, this.inputs[1].getValue() ?? 0, this.inputs[2].getValue() ?? 0);
    return this;
  }
  /** The three values in the unit asked for (missing ones 0). */
  getValue(unit?: Unit): Vec3 {
    const [x, y, z] = this.inputs.map((i) => i.getValue(unit) ?? 0);
    return new Vec3(x, y, z);
  }
  onInput(handler: (v: Vec3) => void): this {
    this.inputHandler = handler;
    return this;
  }
  onChange(handler: (v: Vec3) => void): this {
    this.changeHandler = handler;
    return this;
  }
}

// ---------------------------------------------------------------- AbsoluteAngleInput

export type AngleReference = 'from_x' | 'from_x_neg' | 'from_y' | 'from_y_neg';

export const ANGLE_REFERENCES: readonly { id: AngleReference; text: string; key: string }[] = [
  { id: 'from_x', text: 'Counter-clockwise from x-axis', key: 'absolute-angle-input/from-x' },
  { id: 'from_x_neg', text: 'Clockwise from x-axis', key: 'absolute-angle-input/from-x-neg' },
  { id: 'from_y', text: 'Counter-clockwise from y-axis', key: 'absolute-angle-input/from-y' },
  { id: 'from_y_neg', text: 'Clockwise from y-axis', key: 'absolute-angle-input/from-y-neg' },
];

/** The shown text of a reference. */
export function angleReferenceText(id: AngleReference): string {
  switch (id) {
    case 'from_x':
      return tr('absolute-angle-input/from-x', 'Counter-clockwise from x-axis');
    case 'from_x_neg':
      return tr('absolute-angle-input/from-x-neg', 'Clockwise from x-axis');
    case 'from_y':
      return tr('absolute-angle-input/from-y', 'Counter-clockwise from y-axis');
    case 'from_y_neg':
      return tr('absolute-angle-input/from-y-neg', 'Clockwise from y-axis');
  }
}

/** An angle wrapped to [0, 2 pi). */
export function wrapAngle(a: number): number {
  if (!Number.isFinite(a)) return 0;
  const r = a % TWO_PI;
  const w = r < 0 ? r + TWO_PI : r;
  return w >= TWO_PI ? 0 : w;
}

/** The shown angle of a stored one (radians counter-clockwise from +X). */
export function shownAngle(reference: AngleReference, stored: number): number {
  switch (reference) {
    case 'from_x':
      return wrapAngle(stored);
    case 'from_x_neg':
      return wrapAngle(-stored);
    case 'from_y':
      return wrapAngle(stored - Math.PI / 2);
    case 'from_y_neg':
      return wrapAngle(Math.PI / 2 - stored);
  }
}

/** The stored angle of a shown one. */
export function storedAngle(reference: AngleReference, shown: number): number {
  switch (reference) {
    case 'from_x':
      return wrapAngle(shown);
    case 'from_x_neg':
      return wrapAngle(-shown);
    case 'from_y':
      return wrapAngle(shown + Math.PI / 2);
    case 'from_y_neg':
      return wrapAngle(Math.PI / 2 - shown);
  }
}

/** A reference choice and an angle in degrees; the value is kept counter-clockwise from +X. */
export class AbsoluteAngleInput extends Widget {
  reference: AngleReference = 'from_x';
  readonly choice: SingleSelect;
  readonly angle: NumberInput;
  private stored = 0;
  private changeHandler: ((radians: number) => void) | null = null;

  constructor(label?: string, size: 'default' | 'small' | 'smaller' = 'smaller') {
    super();
    this.choice = new SingleSelect(ANGLE_REFERENCES.map((r) => ({ id: r.id, text: angleReferenceText(r.id) })));
    this.choice.setValue(this.reference, true);
    // Kept in radians, shown in degrees from 0 to 360 to the hundredth.
    this.angle = numberInput(label).setSize(size);
    this.angle.storageUnit = radianUnit;
    this.angle.displayUnit = degreeUnit;
    this.angle.setMin(0).setMax(TWO_PI).setDecimals(2);
    this.choice.onChange((id) => this.setReference((id as AngleReference) ?? 'from_x'));
    this.angle.onChange((radians) => {
      this.stored = storedAngle(this.reference, radians ?? 0);
      this.changeHandler?.(this.stored);
    });
    this.cssClasses.push('absolute-angle-input');
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('left-content-right', 'center', 'no-height');
    c.append(this.choice.getElement(), this.angle.getElement());
  }

  /** The shown angle in degrees. */
  shownDegrees(): number {
    return Math.round(((shownAngle(this.reference, this.stored) * 180) / Math.PI) * 100) / 100;
  }
  /** Keeps the stored angle and shows it from the new reference. */
  setReference(reference: AngleReference): this {
    this.reference = reference;
    this.choice.setValue(reference, true);
    this.angle.setValue(shownAngle(this.reference, this.stored));
    return this;
  }
  setValue(radians: number): this {
    this.stored = wrapAngle(radians);
    this.angle.setValue(shownAngle(this.reference, this.stored));
    return this;
  }
  /** Enters a shown angle as the user would. */
  enterDegrees(degrees: number): this {
    this.stored = storedAngle(this.reference, (degrees * Math.PI) / 180);
    this.angle.setValue(shownAngle(this.reference, this.stored));
    this.changeHandler?.(this.stored);
    return this;
  }
  getValue(): number {
    return this.stored;
  }
  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    this.choice.setDisabled(flag);
    this.angle.setDisabled(flag);
    return this;
  }
  onChange(handler: (radians: number) => void): this {
    this.changeHandler = handler;
    return this;
  }
}

// ---------------------------------------------------------------- AnchorPointSelector

export interface AnchorPoint {
  anchor: Vec3;
  origin: boolean;
}

export type AnchorKind = 'box' | 'origin';

const HALVES = [0, 0.5, 1];

/** The points offered: a 3 x 3 grid (2D) or 3 x 3 x 3 (3D), then the origin when asked for. */
export function anchorPoints(is3d: boolean, withOrigin: boolean): AnchorPoint[] {
  const out: AnchorPoint[] = [];
  for (const z of is3d ? HALVES : [0]) for (const y of HALVES) for (const x of HALVES) out.push({ anchor: new Vec3(x, y, z), origin: false });
  if (withOrigin) out.push({ anchor: is3d ? new Vec3(0.25, -0.1, -0.1) : new Vec3(-0.1, -0.1, 0), origin: true });
  return out;
}

/** The margin around the drawing: room for the origin point in 2D. */
export function anchorMargin(is3d: boolean, withOrigin: boolean): number {
  return !is3d && withOrigin ? 38 : 14;
}

/**
 * Where a unit-box point is drawn on a square canvas of the side given:
 * in 2D straight (y downwards); in 3D rotated by -25 degrees about the
 * vertical and projected with 30 degree axes, at 0.52 of the inner side.
 */
export function projectAnchor(p: Vec3, is3d: boolean, side: number, margin: number): { x: number; y: number } {
  const inner = side - 2 * margin;
  if (!is3d) return { x: margin + p.x * inner, y: margin + p.y * inner };
  const a = (-25 * Math.PI) / 180;
  const cx = p.x - 0.5,
    cy = p.y - 0.5,
    cz = p.z - 0.5;
  const rx = cx * Math.cos(a) - cy * Math.sin(a);
  const ry = cx * Math.sin(a) + cy * Math.cos(a);
  const c30 = Math.cos(Math.PI / 6),
    s30 = Math.sin(Math.PI / 6);
  const scale = 0.52 * inner;
  return { x: side / 2 + (rx - ry) * c30 * scale, y: side / 2 + ((rx + ry) * s30 - cz) * scale };
}

/** The point nearest to a press within 15 pixels, or null. */
export function pickAnchorPoint(points: readonly AnchorPoint[], at: { x: number; y: number }, is3d: boolean, side: number, margin: number): AnchorPoint | null {
  let best: AnchorPoint | null = null;
  let bestD = 15;
  for (const p of points) {
    const s = projectAnchor(p.anchor, is3d, side, margin);
    const d = Math.hypot(s.x - at.x, s.y - at.y);
    if (d <= bestD) {
      best = p;
      bestD = d;
    }
  }
  return best;
}

const clampHalf = (v: number) => Math.min(1, Math.max(0, Math.round(v * 2) / 2));

/** The anchor after a key, or null when the key does nothing. */
export function anchorAfterKey(anchor: Vec3, key: string, shift: boolean, is3d: boolean): Vec3 | null {
  let { x, y, z } = anchor;
  switch (key) {
    case 'ArrowLeft':
      x -= 0.5;
      break;
    case 'ArrowRight':
      x += 0.5;
      break;
    case 'ArrowUp':
      if (is3d && shift) z += 0.5;
      else y += is3d ? 0.5 : -0.5;
      break;
    case 'ArrowDown':
      if (is3d && shift) z -= 0.5;
      else y += is3d ? -0.5 : 0.5;
      break;
    case 'PageUp':
      if (!is3d) return null;
      z += 0.5;
      break;
    case 'PageDown':
      if (!is3d) return null;
      z -= 0.5;
      break;
    default:
      return null;
  }
  return new Vec3(clampHalf(x), clampHalf(y), is3d ? clampHalf(z) : 0);
}

/** The point of a box an anchor names: lower + (upper - lower) x anchor, per component. */
export function anchorPointInBox(box: Box3, anchor: Vec3): Vec3 {
  const l = box.lower,
    h = box.higher;
  return new Vec3(l.x + (h.x - l.x) * anchor.x, l.y + (h.y - l.y) * anchor.y, l.z + (h.z - l.z) * anchor.z);
}

/** The fill of a point that is neither chosen nor under the pointer. */
export function anchorFill(p: AnchorPoint): string {
  if (p.origin) return '#ffffff';
  return p.anchor.x < 0.25 ? '#f0a0a0' : p.anchor.x > 0.75 ? '#a0c0f0' : '#a4d8a4';
}

const sameAnchor = (a: Vec3, b: Vec3) => Math.abs(a.x - b.x) < 1e-9 && Math.abs(a.y - b.y) < 1e-9 && Math.abs(a.z - b.z) < 1e-9;

/** A square canvas showing a box with its anchor points, one of them chosen. */
export class AnchorPointSelector extends Widget {
  anchor = new Vec3(0.5, 0.5, 0);
  originChosen = false;
  hovered: AnchorPoint | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private changeHandler: ((anchor: Vec3, kind: AnchorKind) => void) | null = null;

  constructor(
    readonly is3d = false,
    readonly withOrigin = false,
    readonly side = 96,
  ) {
    super();
    this.focusable = true;
    this.cssClasses.push('anchor-point-selector');
  }

  points(): AnchorPoint[] {
    return anchorPoints(this.is3d, this.withOrigin);
  }
  get margin(): number {
    return anchorMargin(this.is3d, this.withOrigin);
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.tabIndex = 0;
    const canvas = buildElement('canvas') as HTMLCanvasElement;
    canvas.width = canvas.height = this.side;
    canvas.style.width = canvas.style.height = this.side + 'px';
    this.canvas = canvas;
    const local = (e: PointerEvent) => {
      const r = canvas.getBoundingClientRect();
      return { x: ((e.clientX - r.left) * this.side) / (r.width || this.side), y: ((e.clientY - r.top) * this.side) / (r.height || this.side) };
    };
    canvas.addEventListener('pointerdown', (e) => {
      const p = pickAnchorPoint(this.points(), local(e), this.is3d, this.side, this.margin);
      if (p) this.choose(p);
    });
    canvas.addEventListener('pointermove', (e) => {
      this.hovered = pickAnchorPoint(this.points(), local(e), this.is3d, this.side, this.margin);
      this.draw();
    });
    canvas.addEventListener('pointerleave', () => {
      this.hovered = null;
      this.draw();
    });
    c.addEventListener('keydown', (e) => {
      const next = anchorAfterKey(this.anchor, e.key, e.shiftKey, this.is3d);
      if (!next) return;
      e.preventDefault();
      this.choose({ anchor: next, origin: false });
    });
    c.appendChild(canvas);
    this.draw();
  }

  /** Takes a point as the user's choice and reports it. */
  choose(p: AnchorPoint): void {
    if (p.origin) this.originChosen = true;
    else {
      this.originChosen = false;
      this.anchor = p.anchor.clone();
    }
    this.draw();
    this.changeHandler?.(this.anchor.clone(), p.origin ? 'origin' : 'box');
  }

  setAnchor(anchor: Vec3): this {
    this.anchor = anchor.clone();
    this.originChosen = false;
    this.draw();
    return this;
  }
  onChange(handler: (anchor: Vec3, kind: AnchorKind) => void): this {
    this.changeHandler = handler;
    return this;
  }

  private draw(): void {
    const g = this.canvas?.getContext('2d');
    if (!g) return;
    const side = this.side,
      m = this.margin;
    const at = (x: number, y: number, z: number) => projectAnchor(new Vec3(x, y, z), this.is3d, side, m);
    g.clearRect(0, 0, side, side);
    const poly = (pts: [number, number, number][], fill: string | null, stroke: string, dash: number[] = []) => {
      g.beginPath();
      pts.forEach(([x, y, z], i) => {
        const p = at(x, y, z);
        if (i === 0) g.moveTo(p.x, p.y);
        else g.lineTo(p.x, p.y);
      });
      g.closePath();
      if (fill) {
        g.fillStyle = fill;
        g.fill();
      }
      g.setLineDash(dash);
      g.strokeStyle = stroke;
      g.stroke();
      g.setLineDash([]);
    };
    if (this.is3d) {
      const faces: [number, number, number][][] = [
        [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
        [[0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]],
        [[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]],
        [[0, 1, 0], [1, 1, 0], [1, 1, 1], [0, 1, 1]],
      ];
      for (const f of faces) poly(f, 'rgba(128,128,128,0.12)', '#888');
      const slices = ['rgba(229,57,53,0.12)', 'rgba(255,152,0,0.12)', 'rgba(30,136,229,0.12)'];
      HALVES.forEach((x, i) => poly([[x, 0, 0], [x, 1, 0], [x, 1, 1], [x, 0, 1]], slices[i], 'rgba(0,0,0,0.15)'));
    } else {
      poly([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], 'rgba(128,128,128,0.12)', '#888');
      poly([[0.5, 0, 0], [0.5, 1, 0]], null, '#aaa', [3, 3]);
      poly([[0, 0.5, 0], [1, 0.5, 0]], null, '#aaa', [3, 3]);
    }
    const arrow = (to: [number, number, number], color: string) => {
      const a = at(0, 0, 0),
        b = at(...to);
      g.beginPath();
      g.moveTo(a.x, a.y);
      g.lineTo(b.x, b.y);
      g.strokeStyle = color;
      g.lineWidth = 2;
      g.stroke();
      g.lineWidth = 1;
    };
    arrow([0.35, 0, 0], '#E53935');
    arrow([0, 0.35, 0], '#43A047');
    if (this.is3d) arrow([0, 0, 0.35], '#1E88E5');
    for (const p of this.points()) {
      const s = projectAnchor(p.anchor, this.is3d, side, m);
      const chosen = p.origin ? this.originChosen : !this.originChosen && sameAnchor(p.anchor, this.anchor);
      const hover = !chosen && this.hovered !== null && sameAnchor(this.hovered.anchor, p.anchor);
      g.beginPath();
      g.arc(s.x, s.y, chosen ? 9 : hover ? 8 : 7, 0, TWO_PI);
      g.fillStyle = chosen ? '#2196F3' : hover ? '#90CAF9' : anchorFill(p);
      g.fill();
      if (chosen) {
        g.strokeStyle = '#ffffff';
        g.lineWidth = 2;
        g.stroke();
        g.beginPath();
        g.arc(s.x, s.y, 11, 0, TWO_PI);
        g.strokeStyle = '#1565C0';
        g.stroke();
        g.lineWidth = 1;
      } else {
        g.strokeStyle = '#666';
        g.stroke();
      }
    }
  }
}

// ---------------------------------------------------------------- ScrollBar

export interface ScrollGeometry {
  minimum: number;
  maximum: number;
  from: number;
  to: number;
  /** Length of the track in pixels. */
  track: number;
}

/** The thumb's length and offset along the track, pixels. */
export function scrollThumb(g: ScrollGeometry): { length: number; offset: number } {
  const range = g.maximum - g.minimum;
  const visible = g.to - g.from;
  const length = Math.min(g.track, Math.max(24, range > 0 ? (visible / range) * g.track : g.track));
  const free = range - visible;
  const offset = free > 0 ? ((g.from - g.minimum) / free) * (g.track - length) : 0;
  return { length, offset: Math.min(g.track - length, Math.max(0, offset)) };
}

/** A centre clamped so that the visible window stays inside the range. */
export function clampScrollCentre(g: ScrollGeometry, centre: number): number {
  const half = (g.to - g.from) / 2;
  const lo = g.minimum + half,
    hi = g.maximum - half;
  if (lo > hi) return (g.minimum + g.maximum) / 2;
  return Math.min(hi, Math.max(lo, centre));
}

/** The centre after the thumb was dragged by a pointer travel in pixels. */
export function scrollCentreAfterDrag(g: ScrollGeometry, travel: number): number {
  const visible = g.to - g.from;
  const { length } = scrollThumb(g);
  const free = g.track - length;
  const centre = (g.from + g.to) / 2 + (free > 0 ? (travel * (g.maximum - g.minimum - visible)) / free : 0);
  return clampScrollCentre(g, centre);
}

/** The centre after a press on the track at a pixel beside the thumb: one visible size towards it. */
export function scrollCentreAfterPage(g: ScrollGeometry, pressAt: number): number | null {
  const { length, offset } = scrollThumb(g);
  const visible = g.to - g.from;
  const centre = (g.from + g.to) / 2;
  if (pressAt < offset) return clampScrollCentre(g, centre - visible);
  if (pressAt > offset + length) return clampScrollCentre(g, centre + visible);
  return null;
}

export class ScrollBar extends Widget {
  geometry: Omit<ScrollGeometry, 'track'> = { minimum: 0, maximum: 1, from: 0, to: 1 };
  private thumb: HTMLElement | null = null;
  private scrollHandler: ((centre: number) => void) | null = null;

  constructor(readonly orientation: 'horizontal' | 'vertical') {
    super();
    this.cssClasses.push('scroll-bar', orientation);
  }

  private trackLength(): number {
    const r = this.container?.getBoundingClientRect();
    return r ? (this.orientation === 'horizontal' ? r.width : r.height) : 0;
  }
  private full(): ScrollGeometry {
    return { ...this.geometry, track: this.trackLength() };
  }
  private along(e: PointerEvent): number {
    const r = this.container!.getBoundingClientRect();
    return this.orientation === 'horizontal' ? e.clientX - r.left : e.clientY - r.top;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    const thumb = buildElement('div', { class: 'scroll-bar-thumb' });
    this.thumb = thumb;
    c.appendChild(thumb);
    thumb.addEventListener('pointerdown', (e) => {
      e.stopPropagation();
      e.preventDefault();
      const start = this.along(e);
      const g = this.full();
      thumb.setPointerCapture?.(e.pointerId);
      const move = (m: PointerEvent) => this.scrollHandler?.(scrollCentreAfterDrag(g, this.along(m) - start));
      const up = () => {
        thumb.removeEventListener('pointermove', move);
        thumb.removeEventListener('pointerup', up);
        thumb.removeEventListener('pointercancel', up);
      };
      thumb.addEventListener('pointermove', move);
      thumb.addEventListener('pointerup', up);
      thumb.addEventListener('pointercancel', up);
    });
    c.addEventListener('pointerdown', (e) => {
      const centre = scrollCentreAfterPage(this.full(), this.along(e));
      if (centre !== null) this.scrollHandler?.(centre);
    });
    this.layout();
  }

  /** Places the thumb for the current range and window. */
  layout(): void {
    if (!this.thumb) return;
    const { length, offset } = scrollThumb(this.full());
    const s = this.thumb.style;
    if (this.orientation === 'horizontal') {
      s.left = offset + 'px';
      s.width = length + 'px';
    } else {
      s.top = offset + 'px';
      s.height = length + 'px';
    }
  }

  setRange(minimum: number, maximum: number): this {
    this.geometry = { ...this.geometry, minimum, maximum };
    this.layout();
    return this;
  }
  setVisible(from: number, to: number): this {
    this.geometry = { ...this.geometry, from, to };
    this.layout();
    return this;
  }
  onScroll(handler: (centre: number) => void): this {
    this.scrollHandler = handler;
    return this;
  }
}
