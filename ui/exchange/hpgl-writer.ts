// HPGL export: every polyline as a pen-up move to its first point and a
// pen-down run through the others, in plotter units of 40 per millimetre,
// scaled down when the drawing is larger than the 819.175 mm of a plot
// (coordinates 0..32767), or at true scale on request, which HP-GL/2's
// coordinate range allows for any plan. The export writes the text in
// Windows-1252.

import { encodeCp1252 } from '../document/cp1252';
import { Box2 } from '../geometry/box';
import { DrawingContext3D, type DrawingCapabilities, type Point3 } from './drawing-context';

/** The largest side of a plot in millimetres. */
export const HPGL_PLOT_SIZE = 819.175;
export const HPGL_UNITS_PER_MM = 40;
/** The largest side at true scale: HP-GL/2 coordinates reach 2^30 - 1 plotter units. */
export const HPGL2_PLOT_SIZE = (2 ** 30 - 1) / HPGL_UNITS_PER_MM;

export interface HpglWriterOptions {
  /** Plots at 40 units per millimetre whatever the size, with coordinates past 32767 (HP-GL/2). */
  trueScale?: boolean;
}

/** The plot scale of a drawing whose larger side is `side` millimetres: 1, or less when it must shrink to fit. */
export function hpglPlotScale(side: number, options: HpglWriterOptions = {}): number {
  const limit = options.trueScale ? HPGL2_PLOT_SIZE : HPGL_PLOT_SIZE;
  return side > limit ? limit / side : 1;
}

export class HpglWriter extends DrawingContext3D {
  readonly capabilities: DrawingCapabilities = { fills: false, text: false };
  /** Plot scale: 1, or less when the drawing must shrink to fit the plot. */
  scale = 1;
  constructor(readonly options: HpglWriterOptions = {}) {
    super();
  }
  private readonly out: string[] = [];
  /** Points outside the bounds seen so far (they are written all the same). */
  outside = 0;
  log: (message: string) => void = (m) => console.warn('[HPGL] ' + m);

  override setBounds(box: Box2): void {
    super.setBounds(box);
    const size = box.isEmpty ? { x: 0, y: 0 } : box.size();
    this.scale = hpglPlotScale(Math.max(size.x, size.y), this.options);
  }

  override start(): void {
    this.out.push('IN;SP1;');
  }

  private point(p: Point3): string {
    const b = this.bounds;
    if (
      !b.isEmpty &&
      (p.x < b.lower.x - 1e-9 ||
        p.y < b.lower.y - 1e-9 ||
        p.x > b.higher.x + 1e-9 ||
        p.y > b.higher.y + 1e-9)
    ) {
      if (this.outside++ === 0) this.log(`point ${p.x},${p.y} lies outside the plot bounds`);
    }
    const k = HPGL_UNITS_PER_MM * this.scale;
    const x = Math.round((p.x - b.lower.x) * k);
    const y = Math.round((p.y - b.lower.y) * k);
    return `${x === 0 ? 0 : x},${y === 0 ? 0 : y}`;
  }

  polyline(points: readonly Point3[], closed: boolean): void {
    if (points.length === 0) return;
    const list = closed && points.length > 1 ? [...points, points[0]] : points;
    const rest = list.slice(1).map((p) => this.point(p));
    this.out.push(`PU${this.point(list[0])};PD${rest.join(',')};\n`);
  }

  result(): string {
    return this.out.join('') + 'PU;';
  }
}

/** The plot as the file's bytes (Windows-1252). */
export function hpglBytes(text: string): Uint8Array {
  return encodeCp1252(text);
}
