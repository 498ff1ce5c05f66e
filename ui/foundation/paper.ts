// Named paper sizes (portrait, millimetres) and page records.

export interface PaperSize {
  readonly name: string;
  readonly width: number;
  readonly height: number;
}

export interface PageLayout {
  width: number;
  height: number;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const table: [string, number, number][] = [
  ['A0', 841, 1189],
  ['A1', 594, 841],
  ['A2', 420, 594],
  ['A3', 297, 420],
  ['A4', 210, 297],
  ['A5', 148, 210],
  ['A6', 105, 148],
  ['A7', 74, 105],
  ['Letter', 215.9, 279.4],
  ['Legal', 215.9, 355.6],
  ['Tabloid', 279.4, 431.8],
];

/** Paper sizes by name, in table order. */
export const paperSizes: ReadonlyMap<string, PaperSize> = new Map(
  table.map(([name, width, height]) => [name, Object.freeze({ name, width, height })]),
);

/** The default page size. */
export const paperA4: PaperSize = paperSizes.get('A4')!;

export function paperSizeByName(name: string): PaperSize | undefined {
  return paperSizes.get(name);
}

export function normalizeOrientation(text: string | undefined | null): 'landscape' | 'portrait' {
  return typeof text === 'string' && text.toLowerCase() === 'landscape' ? 'landscape' : 'portrait';
}

/** Width and height left inside the margins. */
export function printableArea(page: PageLayout): { width: number; height: number } {
  return {
    width: page.width - page.left - page.right,
    height: page.height - page.top - page.bottom,
  };
}
