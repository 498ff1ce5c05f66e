// Text blocks: the texts of shapes, text boxes, dimension labels and the
// compass readout as the 2D overlay and the drawing back ends show them. A
// block is a box in a frame of the plan with a rich text laid out in it.

import { Matrix4, matrix4Multiply, matrix4RotationZ, matrix4Translation } from '../geometry/matrix';
import { MM_PER_POINT, RichText, createFont, defaultCharAttributes, richTextFromString, type TextAlignment } from './rich-text';
import { TextLayout } from './layout';
import { defaultTextMeasurer, type FontMetrics, type TextMeasurer } from './measurer';
import { drawTextLayout, type DrawingContext } from './draw-canvas';
import type { Color } from '../geometry/color';

export type VerticalAlign = 'top' | 'center' | 'bottom';
export const VERTICAL_ALIGNS: readonly VerticalAlign[] = ['top', 'center', 'bottom'];

export interface Paddings {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What an element shows as text on the 2D overlay. */
export interface TextBlock {
  text: RichText;
  /** From the block's own frame (x right, y up, the box's lower left at the origin) to the plan. */
  transform: Matrix4;
  width: number;
  height: number;
  vAlign: VerticalAlign;
  paddings: Paddings;
  /** Layout units (plan millimetres) per point of the text's font sizes. */
  scale: number;
  lineWidth?: number;
  fill?: Color | null;
  stroke?: Color | null;
  /** The text editor's caret index and selection, while the element is edited. */
  cursor?: number | null;
  selection?: { start: number; end: number } | null;
  /** The text already laid out for the content box (kept by the text box editor while it types). */
  layout?: TextLayout | null;
}

/** Average advance and Arial's ascent and descent, for a layout where no canvas measures text. */
class EstimatingMeasurer implements TextMeasurer {
  advance(text: string): number {
    let w = 0;
    for (const ch of text) w += ch === ' ' ? 0.28 : 0.55;
    return w;
  }
  metrics(): FontMetrics {
    return { ascent: 0.905, descent: 0.212 };
  }
}

let fallback: TextMeasurer | null = null;

/** The installed text measurer; an estimating one where the platform has no canvas to measure with. */
export function textMeasurer(): TextMeasurer {
  try {
    return defaultTextMeasurer();
  } catch {
    return (fallback ??= new EstimatingMeasurer());
  }
}

/** The text laid out in a width (Infinity: no wrapping), in layout units of a scale per point. */
export function layoutText(text: RichText, width: number, scale = 1): TextLayout {
  return new TextLayout(text, textMeasurer(), { width, scale });
}

/** A one-line label in the default font, its em height in plan millimetres. */
export function labelText(text: string): RichText {
  return richTextFromString(text, { font: createFont() });
}

/** The layout scale for a label whose em height is the given length. */
export function labelScale(height: number): number {
  return height / defaultCharAttributes().font.size;
}

/** The em height in millimetres of a font size in points at the scale of 1 mm per point. */
export function pointsToMm(points: number): number {
  return points * MM_PER_POINT;
}

/** A block centred on a point of a frame, turned by an angle, with the text's own size as its box. */
export function centredBlock(text: RichText, frame: Matrix4, x: number, y: number, angle: number, scale: number): TextBlock {
  const layout = layoutText(text, Infinity, scale);
  const w = layout.width;
  const h = layout.height;
  const transform = matrix4Multiply(
    frame,
    matrix4Multiply(matrix4Multiply(matrix4Translation(x, y, 0), matrix4RotationZ(angle)), matrix4Translation(-w / 2, -h / 2, 0)),
  );
  return { text, transform, width: w, height: h, vAlign: 'top', paddings: { left: 0, top: 0, right: 0, bottom: 0 }, scale };
}

/** The paragraph alignment mirrored left for right ("start" for "end"). */
export function mirroredAlignment(a: TextAlignment): TextAlignment {
  switch (a) {
    case 'left':
      return 'right';
    case 'right':
      return 'left';
    case 'start':
      return 'end';
    case 'end':
      return 'start';
    default:
      return a;
  }
}

/** A copy of a text with every paragraph alignment mirrored. */
export function mirroredText(text: RichText): RichText {
  const t = text.clone();
  for (const r of t.runs) r.paragraph.alignment = mirroredAlignment(r.paragraph.alignment);
  return t;
}

/** What drawing a block needs of a 2D canvas context. */
export type BlockContext = DrawingContext & Pick<CanvasRenderingContext2D, 'transform' | 'strokeRect' | 'strokeStyle' | 'lineWidth'>;

/**
 * Draws a block on a 2D canvas whose current transform maps plan
 * millimetres to pixels (y down on the canvas, so the plan's y is flipped by
 * the caller's transform): the box fill and frame, then the text.
 */
export function drawTextBlock(ctx: BlockContext, block: TextBlock): void {
  const r = block.transform.rows;
  ctx.save();
  // The block's frame (y up) to the plan, then its box flipped so that text runs down from the top.
  ctx.transform(r[0][0], r[1][0], r[0][1], r[1][1], r[0][3], r[1][3]);
  ctx.transform(1, 0, 0, -1, 0, block.height);
  if (block.fill && block.fill.a > 0) {
    ctx.fillStyle = block.fill.toRgba();
    ctx.fillRect(0, 0, block.width, block.height);
  }
  if (block.stroke && block.stroke.a > 0 && (block.lineWidth ?? 0) > 0) {
    ctx.strokeStyle = block.stroke.toRgba();
    ctx.lineWidth = block.lineWidth!;
    ctx.strokeRect(0, 0, block.width, block.height);
  }
  const p = block.paddings;
  const inner = Math.max(0, block.width - p.left - p.right);
  const layout = block.layout ?? layoutText(block.text, block.width > 0 ? inner : Infinity, block.scale);
  drawTextLayout(ctx, layout, { x: p.left, y: p.top, height: Math.max(0, block.height - p.top - p.bottom), vAlign: block.vAlign }, block.cursor != null ? { caret: { index: block.cursor } } : {});
  ctx.restore();
}
