// Text metrics for the layout. Widths and heights are given per em (a font
// size of 1), so that the layout can scale them to any unit: points, pixels
// or plan millimetres. The canvas measurer asks a 2D context at a fixed
// reference size, which keeps hinting at tiny sizes out of the numbers and
// lets it run under Node with a stand-in context.

import type { Font } from './rich-text';

export interface FontMetrics {
  /** Above the baseline, per em. */
  ascent: number;
  /** Below the baseline, per em (positive). */
  descent: number;
}

export interface TextMeasurer {
  /** Advance width of the text in the font's family and weight, per em (the font's size is not used). */
  advance(text: string, font: Font): number;
  /** Ascent and descent of the font, per em. */
  metrics(font: Font): FontMetrics;
}

/** What the canvas measurer needs of a 2D context. */
export interface MeasuringContext {
  font: string;
  measureText(text: string): {
    width: number;
    fontBoundingBoxAscent?: number;
    fontBoundingBoxDescent?: number;
  };
}

const GENERIC_FAMILIES = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'math',
  'emoji',
]);

/** The CSS family list of a font: its family, quoted unless generic, with a sans-serif fallback. */
export function cssFontFamily(family: string): string {
  const name = family.trim() || 'Arial';
  if (GENERIC_FAMILIES.has(name.toLowerCase())) return name;
  return `"${name.replace(/["\\]/g, '')}", sans-serif`;
}

/** The CSS font shorthand of a font at a size in pixels. */
export function cssFont(font: Font, px: number): string {
  return `${font.italic ? 'italic ' : ''}${font.bold ? 'bold ' : ''}${px}px ${cssFontFamily(font.family)}`;
}

/** Arial's ascent and descent per em, used when the context reports no font box. */
const FALLBACK_METRICS: FontMetrics = { ascent: 0.905, descent: 0.212 };

/** Entries kept before the width cache starts afresh. */
const WIDTH_CACHE_LIMIT = 50000;

export class CanvasTextMeasurer implements TextMeasurer {
  /** The pixel size text is measured at. */
  static readonly REFERENCE_PX = 100;
  private readonly widths = new Map<string, number>();
  private readonly fontMetrics = new Map<string, FontMetrics>();

  constructor(readonly context: MeasuringContext) {}

  private select(font: Font): string {
    const css = cssFont(font, CanvasTextMeasurer.REFERENCE_PX);
    if (this.context.font !== css) this.context.font = css;
    return css;
  }

  advance(text: string, font: Font): number {
    if (text === '') return 0;
    const key = `${font.bold ? 'b' : ''}${font.italic ? 'i' : ''}:${font.family}\u0000${text}`;
    const cached = this.widths.get(key);
    if (cached !== undefined) return cached;
    this.select(font);
    const w = this.context.measureText(text).width / CanvasTextMeasurer.REFERENCE_PX;
    if (this.widths.size >= WIDTH_CACHE_LIMIT) this.widths.clear();
    this.widths.set(key, w);
    return w;
  }

  metrics(font: Font): FontMetrics {
    const key = `${font.bold ? 'b' : ''}${font.italic ? 'i' : ''}:${font.family}`;
    const cached = this.fontMetrics.get(key);
    if (cached) return cached;
    this.select(font);
    const m = this.context.measureText('Hg');
    const ref = CanvasTextMeasurer.REFERENCE_PX;
    const ascent = m.fontBoundingBoxAscent;
    const descent = m.fontBoundingBoxDescent;
    const metrics =
      typeof ascent === 'number' && typeof descent === 'number' && ascent + descent > 0
        ? { ascent: ascent / ref, descent: descent / ref }
        : FALLBACK_METRICS;
    this.fontMetrics.set(key, metrics);
    return metrics;
  }
}

let installed: TextMeasurer | undefined;

/** Installs the measurer that layouts use when none is given (the application installs a canvas one). */
export function setDefaultTextMeasurer(measurer: TextMeasurer | undefined): void {
  installed = measurer;
}

/** The measurer installed, if any: what measured texts depend on. */
export function installedTextMeasurer(): TextMeasurer | undefined {
  return installed;
}

/**
 * The installed measurer; without one, a canvas measurer on an offscreen
 * canvas where the platform has one.
 */
export function defaultTextMeasurer(): TextMeasurer {
  if (installed) return installed;
  const Offscreen = (
    globalThis as {
      OffscreenCanvas?: new (w: number, h: number) => { getContext(kind: '2d'): unknown };
    }
  ).OffscreenCanvas;
  const ctx = Offscreen ? (new Offscreen(1, 1).getContext('2d') as MeasuringContext | null) : null;
  if (!ctx) throw new Error('No text measurer installed');
  installed = new CanvasTextMeasurer(ctx);
  return installed;
}
