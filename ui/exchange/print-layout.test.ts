import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix2D } from '../geometry/matrix';
import { makeVec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';
import { POINTS_PER_MM } from './pdf-document';
import {
  fitScale,
  infoPageIndex,
  pageCountText,
  printableAreaOf,
  printTiles,
  scaleText,
  sheetLayout,
  SHEET_RESERVE_MM,
  type PrintPaper,
} from './print-layout';
import { infoBoxLayout, planPrintPdf, wrapText, type PlanPrintJob, type PrintableElement } from './print-pdf';
import { interpretContent, readPdf, refUnder, streamText } from './testing/pdf-reader';

const A4: PrintPaper = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };
const area = printableAreaOf(A4);
/** A measure of fixed advance: 2 mm a character, 2.5 in bold. */
const measure = (text: string, bold: boolean) => text.length * (bold ? 2.5 : 2);

function hasTool(name: string): boolean {
  try {
    execFileSync('which', [name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('the scale that fits a plan on one sheet', () => {
  // Printable area 180 x (267 - 50.8/96) mm; the plan's reduction r decides.
  it.each([
    ['a plan smaller than the sheet', 100, 100, 1],
    ['an empty plan', 0, 0, 1],
    ['r = 2.3 across', 180 * 2.3, 10, 3],
    ['r = 2 exactly: the rule rounds 2.5 up', 360, 10, 3],
    ['r = 9.6', 180 * 9.6, 10, 10],
    ['r = 10 starts the steps of five', 1800, 10, 15],
    ['r = 12.3', 180 * 12.3, 10, 15],
    ['r = 40.2 down', 10, area.usableHeight * 40.2, 45],
  ])('%s', (_name, width, height, scale) => {
    expect(fitScale(area, width, height)).toBe(scale);
  });
});

describe('sheets across and down', () => {
  it.each([
    // plan size, scale, across, down
    [100, 100, 1, 1, 1],
    [360, 100, 1, 3, 1], // exactly two sheets wide: three columns, the plan centred
    [359, 100, 1, 2, 1],
    [1000, 10, 1, 6, 1],
    [1000, 1000, 5, 2, 1],
    [100, 2 * area.usableHeight, 1, 1, 3],
  ])('a plan of %s x %s mm at 1:%s lies on %s x %s sheets, centred', (w, h, s, across, down) => {
    const layout = sheetLayout(area, w, h, s);
    expect([layout.across, layout.down]).toEqual([across, down]);
    expect(layout.marginX).toBeCloseTo((across * area.width - w / s) / 2, 9);
    expect(layout.marginY).toBeCloseTo((down * area.usableHeight - h / s) / 2, 9);
    expect(pageCountText(layout)).toBe(`${across * down} (${across}x${down})`);
  });
});

describe('tiles', () => {
  const scale = 2;
  const layout = sheetLayout(area, 500, 1000, scale);
  const tiles = printTiles(area, layout, scale, { x: 10, y: 20, z: -3 });

  it('come row by row from the top, columns from the left', () => {
    expect(layout).toMatchObject({ across: 2, down: 2 });
    expect(tiles.map((t) => [t.row, t.column])).toEqual([
      [1, 0],
      [1, 1],
      [0, 0],
      [0, 1],
    ]);
  });

  it('meet side by side and overlap vertically by the sheet reserve', () => {
    const [topLeft, topRight, bottomLeft] = tiles;
    expect(topRight.minX - topLeft.minX).toBeCloseTo(topLeft.width, 9);
    expect(bottomLeft.minY + bottomLeft.height - topLeft.minY).toBeCloseTo(SHEET_RESERVE_MM * scale, 9);
    expect(topLeft.width).toBeCloseTo(area.width * scale, 9);
    expect(topLeft.height).toBeCloseTo(area.height * scale, 9);
    expect(topLeft.minZ).toBe(-3);
  });

  it('centre the plan: the margins are as wide on both sides', () => {
    const first = tiles[2];
    const last = tiles[1];
    const left = 10 - first.minX;
    const right = last.minX + last.width - (10 + 500);
    expect(left).toBeCloseTo(right, 9);
  });
});

describe('the sheet of the information box', () => {
  it.each([
    ['off', -1],
    ['top-left', 0],
    ['top-right', 2],
    ['bottom-left', 6],
    ['bottom-right', 8],
  ] as const)('%s on a 3 x 3 layout is sheet %s', (corner, index) => {
    expect(infoPageIndex(corner, { across: 3, down: 3 })).toBe(index);
  });
});

describe('the scale as text', () => {
  it.each([
    [1, '1:1'],
    [87, '1:87'],
    [22.5, '1:22.5'],
    [1 / 3, '3:1'],
    [0.4, '2.5:1'],
    [12.345, '1:12.35'],
  ])('%s reads %s', (s, text) => {
    expect(scaleText(s)).toBe(text);
  });
});

describe('the information box', () => {
  const rows = [
    { label: 'Plan', value: 'Station' },
    { label: 'Scale', value: '1:87' },
  ];

  it('is sized by the widest label and value and placed in its corner', () => {
    // Label column 5 x 2.5 + 4 mm ("Scale" in bold), value column 7 x 2 + 4 mm ("Station").
    const cases = [
      ['top-left', 21, 276],
      ['top-right', 195 - 6 - 34.5, 276],
    ] as const;
    for (const [corner, x, top] of cases) {
      const box = infoBoxLayout(rows, corner, A4, measure)!;
      expect(box.labelWidth).toBeCloseTo(5 * 2.5 + 4, 9);
      expect(box.width).toBeCloseTo(5 * 2.5 + 4 + 7 * 2 + 4, 9);
      expect(box.x).toBeCloseTo(x, 9);
      expect(box.y + box.height).toBeCloseTo(top, 9);
    }
  });

  it('sits 8 mm above the usable area in the bottom corners', () => {
    const box = infoBoxLayout(rows, 'bottom-left', A4, measure)!;
    expect(box.y).toBeCloseTo(15 + SHEET_RESERVE_MM + 8, 9);
  });

  it('is absent when off or without rows, and leaves out empty values', () => {
    expect(infoBoxLayout(rows, 'off', A4, measure)).toBeNull();
    expect(infoBoxLayout([], 'top-left', A4, measure)).toBeNull();
    const box = infoBoxLayout([...rows, { label: 'Description', value: '' }], 'top-left', A4, measure)!;
    expect(box.rows.map((r) => r.label)).toEqual(['Plan', 'Scale']);
  });

  it('wraps values at 70 mm', () => {
    expect(wrapText('aaaa bbbb cccc', 16, measure)).toEqual(['aaaa', 'bbbb', 'cccc']);
    expect(wrapText('aaaa bbbb cccc', 18, measure)).toEqual(['aaaa bbbb', 'cccc']);
    expect(wrapText('a'.repeat(50), 70, measure)).toEqual(['a'.repeat(50)]);
    const long = infoBoxLayout([{ label: 'D', value: 'word '.repeat(30) }], 'top-left', A4, measure)!;
    expect(long.rows[0].value.length).toBeGreaterThan(1);
    expect(long.width - long.labelWidth).toBeLessThanOrEqual(70 + 4);
  });
});

/** A straight line in plan millimetres. */
function straight(from: [number, number], to: [number, number], layer: string | null = null): PrintableElement {
  return {
    layer,
    boundingBox: () => ({
      lower: { x: Math.min(from[0], to[0]), y: Math.min(from[1], to[1]) },
      higher: { x: Math.max(from[0], to[0]), y: Math.max(from[1], to[1]) },
    }),
    draw2d: (c) =>
      c.drawPath(
        new VectorPath().moveTo(makeVec2(...from)).lineTo(makeVec2(...to)),
        new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), lineWidth: 1 }),
        new Matrix2D(),
      ),
  };
}

interface PrintedPage {
  mediaBox: number[];
  content: string;
}

function printedPages(bytes: Uint8Array): PrintedPage[] {
  const pdf = readPdf(bytes);
  expect(pdf.problems).toEqual([]);
  const pages: PrintedPage[] = [];
  for (const [, o] of [...pdf.objects].sort((a, b) => a[0] - b[0])) {
    if (!/\/Type \/Page\b/.test(o.text) || /\/Type \/Pages/.test(o.text)) continue;
    const box = /\/MediaBox \[([^\]]*)\]/.exec(o.text)![1].trim().split(/\s+/).map(Number);
    pages.push({ mediaBox: box, content: streamText(pdf.objects.get(refUnder(o.text, '/Contents')!)) });
  }
  return pages;
}

/** The length in mm of the drawn lines inside the printable rectangle of the sheet. */
function visibleLength(page: PrintedPage, paper: PrintPaper): number {
  const clip = {
    x0: paper.left * POINTS_PER_MM,
    x1: (paper.width - paper.right) * POINTS_PER_MM,
    y0: (paper.bottom + SHEET_RESERVE_MM) * POINTS_PER_MM,
    y1: (paper.height - paper.top) * POINTS_PER_MM,
  };
  let total = 0;
  for (const line of interpretContent(page.content).lines) {
    for (let i = 1; i < line.points.length; i++) {
      const a = line.points[i - 1];
      const b = line.points[i];
      const len = Math.hypot(b.x - a.x, b.y - a.y);
      if (len === 0) continue;
      // The part of the segment inside the clip (parametric clipping against the four sides).
      let t0 = 0;
      let t1 = 1;
      const cut = (p: number, q: number) => {
        if (p === 0) return q >= 0;
        const r = q / p;
        if (p < 0) t0 = Math.max(t0, r);
        else t1 = Math.min(t1, r);
        return true;
      };
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      if (!(cut(-dx, a.x - clip.x0) && cut(dx, clip.x1 - a.x) && cut(-dy, a.y - clip.y0) && cut(dy, clip.y1 - a.y))) continue;
      if (t1 > t0) total += ((t1 - t0) * len) / POINTS_PER_MM;
    }
  }
  return total;
}

function job(elements: PrintableElement[], more: Partial<PlanPrintJob> = {}): PlanPrintJob {
  const lower = { x: Infinity, y: Infinity };
  const higher = { x: -Infinity, y: -Infinity };
  for (const e of elements) {
    const b = e.boundingBox()!;
    lower.x = Math.min(lower.x, b.lower.x);
    lower.y = Math.min(lower.y, b.lower.y);
    higher.x = Math.max(higher.x, b.higher.x);
    higher.y = Math.max(higher.y, b.higher.y);
  }
  return {
    title: 'Kolmo - test',
    paper: A4,
    scale: 1,
    bounds: { lower, higher },
    elements,
    infoRows: [
      { label: 'Plan', value: 'test' },
      { label: 'Scale', value: '1:1' },
    ],
    corner: 'off',
    measure,
    now: new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
    ...more,
  };
}

describe('a plan printed to PDF', () => {
  it.each([
    ['across', [0, 0], [1000, 0], 6, 1],
    ['down', [0, 0], [0, 1000], 1, 4],
    ['diagonally', [0, 0], [600, 800], 4, 4],
  ] as const)('a 1,000 mm straight drawn %s measures 1,000 mm on the sheets of a 1:1 print', (_name, from, to, across, down) => {
    const pages = printedPages(planPrintPdf(job([straight([...from], [...to])])));
    expect(pages.length).toBe(across * down);
    for (const p of pages) {
      expect(p.mediaBox[2] / POINTS_PER_MM).toBeCloseTo(210, 2);
      expect(p.mediaBox[3] / POINTS_PER_MM).toBeCloseTo(297, 2);
    }
    const total = pages.reduce((sum, p) => sum + visibleLength(p, A4), 0);
    expect(Math.abs(total - 1000)).toBeLessThan(0.1);
  });

  it('measures the plan divided by the scale at 1:10 on landscape paper', () => {
    const landscape: PrintPaper = { width: 297, height: 210, top: 10, left: 12, right: 8, bottom: 20 };
    const pages = printedPages(planPrintPdf(job([straight([0, 0], [5000, 0])], { paper: landscape, scale: 10 })));
    expect(pages[0].mediaBox[2] / POINTS_PER_MM).toBeCloseTo(297, 2);
    const total = pages.reduce((sum, p) => sum + visibleLength(p, landscape), 0);
    expect(Math.abs(total - 500)).toBeLessThan(0.1);
  });

  it('draws only the elements whose layer passes the filter', () => {
    const elements = [straight([0, 0], [100, 0], 'shown'), straight([0, 50], [100, 50], 'hidden')];
    const pages = printedPages(planPrintPdf(job(elements, { layerFilter: (l) => l !== 'hidden' })));
    expect(pages.length).toBe(1);
    expect(visibleLength(pages[0], A4)).toBeCloseTo(100, 1);
  });

  it('puts the information box on the sheet of its corner only, and none when off', () => {
    const elements = [straight([0, 0], [1000, 0]), straight([0, 0], [0, 400])];
    for (const [corner, index] of [
      ['bottom-right', 11],
      ['bottom-left', 6],
      ['top-right', 5],
      ['top-left', 0],
      ['off', -1],
    ] as const) {
      const pages = printedPages(planPrintPdf(job(elements, { corner })));
      expect(pages.length).toBe(12);
      const withText = pages.flatMap((p, i) => (interpretContent(p.content).texts.length > 0 ? [i] : []));
      expect(withText).toEqual(index < 0 ? [] : [index]);
      if (index >= 0) expect(interpretContent(pages[index].content).texts.map((t) => t.text)).toEqual(['Plan', 'test', 'Scale', '1:1']);
    }
  });

  it('writes the same file whatever was printed before it', () => {
    // Pages are written into one buffer kept from page to page and from print to print.
    const large = () => planPrintPdf(job([straight([0, 0], [1000, 0]), straight([0, 0], [0, 400])], { corner: 'top-left' }));
    const small = () => planPrintPdf(job([straight([0, 0], [10, 0])]));
    const first = [large(), small()];
    expect(small()).toEqual(first[1]);
    expect(large()).toEqual(first[0]);
  });

  it('refuses a scale that is not positive, margins that leave nothing and a print of too many sheets', () => {
    expect(() => planPrintPdf(job([straight([0, 0], [10, 0])], { scale: 0 }))).toThrow(/scale/);
    expect(() => planPrintPdf(job([straight([0, 0], [10, 0])], { paper: { ...A4, left: 150, right: 60 } }))).toThrow(/printable/);
    // A mistyped scale on a large plan: refused before a single sheet is drawn.
    expect(() => planPrintPdf(job([straight([0, 0], [20000, 10000])], { scale: 0.1 }))).toThrow(/sheets, more than 2000/);
  });

  it.skipIf(!hasTool('qpdf') || !hasTool('pdfinfo'))('passes qpdf --check and pdfinfo gives the paper in mm and the title', () => {
    const dir = mkdtempSync(join(tmpdir(), 'kolmo-print-'));
    try {
      const file = join(dir, 'print.pdf');
      writeFileSync(file, planPrintPdf(job([straight([0, 0], [1000, 0])], { corner: 'top-right' })));
      expect(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' })).toMatch(/No syntax or stream encoding errors/);
      const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
      expect(info).toMatch(/Pages:\s+6/);
      expect(info).toMatch(/Title:\s+Kolmo - test/);
      const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info)!;
      expect(Number(size[1]) / POINTS_PER_MM).toBeCloseTo(210, 1);
      expect(Number(size[2]) / POINTS_PER_MM).toBeCloseTo(297, 1);
      expect(info).toMatch(/CreationDate:.*2026/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
