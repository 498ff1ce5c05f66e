// A hill-shaded picture of a height grid, for the heightmap import preview:
// light from the upper left by the cell's gradient, tinted from green-blue
// low ground to warm high ground.

export interface HeightGrid {
  width: number;
  height: number;
  /** Row by row, `width` values a row. */
  values: ArrayLike<number>;
  spacing: number;
}

/** RGBA bytes of the shaded grid (row by row, opaque). */
export function hillshadePixels(grid: HeightGrid): Uint8ClampedArray {
  const { width: w, height: h, values } = grid;
  const out = new Uint8ClampedArray(w * h * 4);
  if (w <= 0 || h <= 0) return out;
  const spacing = Math.max(grid.spacing, 0.000001);
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < w * h; i++) {
    const v = values[i]!;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const range = Math.max(max - min, 0.000001);
  const at = (x: number, y: number) => values[Math.min(h - 1, Math.max(0, y)) * w + Math.min(w - 1, Math.max(0, x))]!;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const dx = (at(x + 1, y) - at(x - 1, y)) / (2 * spacing);
      const dy = (at(x, y + 1) - at(x, y - 1)) / (2 * spacing);
      const l = 0.35 + 0.65 * Math.max(0, (0.5 * dx + 0.5 * dy + 0.707) / Math.sqrt(dx * dx + dy * dy + 1));
      const n = (at(x, y) - min) / range;
      const o = (y * w + x) * 4;
      out[o] = 255 * l * (0.35 + 0.65 * n);
      out[o + 1] = 255 * l * (0.55 + 0.35 * n);
      out[o + 2] = 255 * l * (0.45 + 0.2 * (1 - n));
      out[o + 3] = 255;
    }
  }
  return out;
}

/** Draws the shaded grid onto a canvas sized to the grid. */
export function hillshadePreview(grid: HeightGrid, canvas: HTMLCanvasElement): void {
  canvas.width = Math.max(1, grid.width);
  canvas.height = Math.max(1, grid.height);
  const ctx = canvas.getContext('2d');
  if (!ctx || grid.width <= 0 || grid.height <= 0) return;
  const image = ctx.createImageData(grid.width, grid.height);
  image.data.set(hillshadePixels(grid));
  ctx.putImageData(image, 0, 0);
}
