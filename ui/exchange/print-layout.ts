// Laying a plan out to scale over sheets of paper: the scale that fits it, how many sheets
// across and down, where each sheet's part of the plan lies, and which sheet carries the
// information box. Pure arithmetic in millimetres; the writers draw what it answers.

/** Two CSS pixels at 96 dpi (in mm) kept free at the foot of each sheet, so that a sheet never spills onto a further page. */
export const SHEET_RESERVE_MM = 50.8 / 96;

/** A sheet: paper size and margins in millimetres. */
export interface PrintPaper {
  width: number;
  height: number;
  top: number;
  left: number;
  right: number;
  bottom: number;
}

/** The part of a sheet inside its margins, and the height a tile may use of it. */
export interface PrintableArea {
  width: number;
  height: number;
  usableHeight: number;
}

export function printableAreaOf(paper: PrintPaper): PrintableArea {
  const width = paper.width - paper.left - paper.right;
  const height = paper.height - paper.top - paper.bottom;
  return { width, height, usableHeight: height - SHEET_RESERVE_MM };
}

/**
 * The scale denominator that fits a plan of this size (plan millimetres) on one sheet: no
 * enlargement, whole numbers up to 10, beyond that multiples of 5, always rounded up.
 */
export function fitScale(area: PrintableArea, planWidth: number, planHeight: number): number {
  const r = 1 / Math.min(area.width / Math.max(planWidth, 1), area.usableHeight / Math.max(planHeight, 1));
  if (!(r >= 1)) return 1;
  if (r < 10) return Math.round(r + 0.5);
  return Math.round(r / 5 + 0.5) * 5;
}

/** Sheets across and down at a scale, and the margin that centres the plan on them (paper mm). */
export interface SheetLayout {
  across: number;
  down: number;
  marginX: number;
  marginY: number;
}

export function sheetLayout(area: PrintableArea, planWidth: number, planHeight: number, scale: number): SheetLayout {
  const w = planWidth / scale;
  const h = planHeight / scale;
  const across = Math.max(1, Math.round(0.5 + w / area.width));
  const down = Math.max(1, Math.round(0.5 + h / area.usableHeight));
  return {
    across,
    down,
    marginX: (across * area.width - w) / 2,
    marginY: (down * area.usableHeight - h) / 2,
  };
}

/** The text of the page count: "4 (2x2)". */
export function pageCountText(layout: Pick<SheetLayout, 'across' | 'down'>): string {
  return `${layout.across * layout.down} (${layout.across}x${layout.down})`;
}

/** One sheet's part of the plan, in plan millimetres. */
export interface PrintTile {
  row: number;
  column: number;
  minX: number;
  minY: number;
  minZ: number;
  width: number;
  height: number;
}

/**
 * The tiles in printing order: rows from the top down, columns from the left. Each tile spans a
 * whole printable height, so vertically neighbouring tiles overlap by the reserve at the foot.
 */
export function printTiles(
  area: PrintableArea,
  layout: SheetLayout,
  scale: number,
  planMin: { x: number; y: number; z?: number },
): PrintTile[] {
  const tiles: PrintTile[] = [];
  for (let row = layout.down - 1; row >= 0; row--) {
    for (let column = 0; column < layout.across; column++) {
      tiles.push({
        row,
        column,
        minX: planMin.x + column * area.width * scale - layout.marginX * scale,
        minY: planMin.y + row * area.usableHeight * scale - layout.marginY * scale,
        minZ: planMin.z ?? 0,
        width: area.width * scale,
        height: area.height * scale,
      });
    }
  }
  return tiles;
}

export type InfoBoxCorner = 'off' | 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

export const INFO_BOX_CORNERS: readonly InfoBoxCorner[] = ['off', 'top-left', 'top-right', 'bottom-left', 'bottom-right'];

export function infoBoxCornerOf(value: string | null | undefined): InfoBoxCorner {
  return (INFO_BOX_CORNERS as readonly string[]).includes(value ?? '') ? (value as InfoBoxCorner) : 'off';
}

/** The index (in printing order) of the sheet at that corner of the assembled plan; -1 without a box. */
export function infoPageIndex(corner: InfoBoxCorner, layout: Pick<SheetLayout, 'across' | 'down'>): number {
  const { across, down } = layout;
  switch (corner) {
    case 'top-left':
      return 0;
    case 'top-right':
      return across - 1;
    case 'bottom-left':
      return (down - 1) * across;
    case 'bottom-right':
      return (down - 1) * across + across - 1;
    default:
      return -1;
  }
}

/** Whether a tile's plan box meets an element's plan bounds. */
export function tileMeets(tile: PrintTile, bounds: { lower: { x: number; y: number }; higher: { x: number; y: number } }): boolean {
  return (
    bounds.lower.x <= tile.minX + tile.width &&
    bounds.higher.x >= tile.minX &&
    bounds.lower.y <= tile.minY + tile.height &&
    bounds.higher.y >= tile.minY
  );
}

/** "1:" + s for s ≥ 1, else (1 ÷ s) + ":1"; at most two decimals, no trailing zeros. */
export function scaleText(scale: number): string {
  const short = (v: number) => String(Math.round(v * 100) / 100);
  return scale >= 1 ? '1:' + short(scale) : short(1 / scale) + ':1';
}
