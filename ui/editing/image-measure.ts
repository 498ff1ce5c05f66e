// The image editor's arithmetic: a measured line on the image that scales
// with it, the factor that makes the measured length a target length, and
// the height that restores the texture's aspect ratio.

export interface Point2 {
  x: number;
  y: number;
}

export interface Measurement {
  a: Point2 | null;
  b: Point2 | null;
}

/** The distance of the two points in the image's local millimetres, or null while one is missing. */
export function measuredLength(m: Measurement): number | null {
  return m.a && m.b ? Math.hypot(m.b.x - m.a.x, m.b.y - m.a.y) : null;
}

/** The points after the image went from one size to another: x by the width ratio, y by the height ratio. */
export function scaleMeasurement(m: Measurement, from: { width: number; height: number }, to: { width: number; height: number }): Measurement {
  const sx = from.width > 0 ? to.width / from.width : 1;
  const sy = from.height > 0 ? to.height / from.height : 1;
  const s = (p: Point2 | null) => (p ? { x: p.x * sx, y: p.y * sy } : null);
  return { a: s(m.a), b: s(m.b) };
}

/** The factor that turns the measured length into the target, or null when it is not finite and positive. */
export function scaleFactor(measured: number | null, target: number): number | null {
  if (measured === null || !(measured > 0)) return null;
  const f = target / measured;
  return Number.isFinite(f) && f > 0 ? f : null;
}

/** The height that gives the image the texture's aspect ratio at the current width, or null without a texture size. */
export function aspectHeight(textureWidth: number, textureHeight: number, width: number): number | null {
  if (!(textureWidth > 0) || !(textureHeight > 0)) return null;
  return (textureHeight / textureWidth) * width;
}
