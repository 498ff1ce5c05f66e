import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix2D } from '../geometry/matrix';
import { makeVec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';
import type { PrintPaper } from './print-layout';
import {
  addAutoPrintScript,
  pageCssRules,
  pageLayoutCss,
  planPrintHtml,
  type PlanPrintHtmlJob,
} from './print-html';
import type { PrintableElement } from './print-pdf';

const A4: PrintPaper = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };

function line(
  from: [number, number],
  to: [number, number],
  layer: string | null = null,
): PrintableElement {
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

function job(elements: PrintableElement[], more: Partial<PlanPrintHtmlJob> = {}): PlanPrintHtmlJob {
  return {
    title: 'Kolmo - <yard & sidings>',
    paper: A4,
    scale: 1,
    bounds: { lower: { x: 0, y: 0 }, higher: { x: 1000, y: 400 } },
    elements,
    infoRows: [
      { label: 'Plan', value: 'yard & sidings' },
      { label: 'Author', value: '' },
      { label: 'Scale', value: '1:1' },
    ],
    corner: 'bottom-right',
    ...more,
  };
}

const pagesOf = (html: string) => html.split('<div class="page">').slice(1);

describe('the printable page templates', () => {
  it('set the paper and its margins, and size each sheet to the printable area less two pixels', () => {
    expect(pageCssRules({ ...A4, left: 12.34567 })).toBe(
      '@page { size: 210mm 297mm; margin: 15mm 15mm 15mm 12.346mm; }\nhtml, body { margin: 0; padding: 0; }\n',
    );
    const layout = pageLayoutCss(A4);
    expect(layout).toContain(
      '.page { position: relative; width: 180mm; height: 266.471mm; overflow: hidden;',
    );
    expect(layout).toContain('.page + .page { break-before: page;');
    expect(layout).toContain(
      '.page > svg:first-child { display: block; width: 180mm; height: 267mm; }',
    );
  });

  it('put the print script before the end of the body, or at the end without one', () => {
    const page = addAutoPrintScript('<html><body><p>x</p></body></html>');
    expect(page.indexOf('window.print()')).toBeLessThan(page.indexOf('</body>'));
    expect(page.indexOf('window.print()')).toBeGreaterThan(page.indexOf('<p>x</p>'));
    expect(addAutoPrintScript('<p>x</p>')).toMatch(/^<p>x<\/p><script>[\s\S]*<\/script>\n$/);
  });
});

describe('the plan as a printable HTML page', () => {
  it('holds one sheet a tile in printing order, each the SVG of its part of the plan at 1:s', () => {
    const html = planPrintHtml(
      job([line([0, 0], [1000, 0]), line([0, 400], [1000, 400])], { scale: 2 }),
    );
    // 1,000 x 400 mm at 1:2 is 500 x 200 mm on paper: 3 sheets across, 1 down.
    const pages = pagesOf(html);
    expect(pages).toHaveLength(3);
    for (const p of pages) {
      // The tile spans the printable area times the scale: 360 x 534 plan millimetres.
      expect(p).toMatch(/^<svg [^>]*viewBox="0 0 360 534"/);
      expect(p).toMatch(/<path d="M0,(0|400)h1000"/);
    }
    expect(html).toMatch(/^<!DOCTYPE html>/);
    expect(html).toContain('<title>Kolmo - &lt;yard &amp; sidings&gt;</title>');
    expect(() =>
      execFileSync('xmllint', ['--html', '--noout', '-'], {
        input: html,
        stdio: ['pipe', 'pipe', 'pipe'],
      }),
    ).not.toThrow();
  });

  it('draws on a sheet only the elements that meet its tile and whose layer is shown', () => {
    const html = planPrintHtml(
      job(
        [
          line([10, 10], [100, 10], 'a'),
          line([900, 10], [990, 10], 'a'),
          line([10, 20], [990, 20], 'hidden'),
        ],
        { layerFilter: (l) => l !== 'hidden' },
      ),
    );
    const paths = pagesOf(html).map((p) => (p.match(/<path /g) ?? []).length);
    // 1,000 x 400 mm at 1:1 over 180 x 266.5 mm sheets: 6 across, 2 down, the upper row first;
    // the lines near y = 0 lie on the lower row, the first in its first sheet, the second in its last.
    expect(paths).toEqual([0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  });

  it('puts the information box on the sheet of its corner only, without empty rows, escaped', () => {
    const elements = [line([0, 0], [1000, 0]), line([0, 0], [0, 400])];
    for (const [corner, index, css] of [
      ['bottom-right', 11, 'bottom: 8mm; right: 6mm;'],
      ['top-left', 0, 'top: 6mm; left: 6mm;'],
    ] as const) {
      const html = planPrintHtml(job(elements, { corner }));
      const pages = pagesOf(html);
      expect(pages.flatMap((p, i) => (p.includes('print-info') ? [i] : []))).toEqual([index]);
      expect(pages[index]).toContain(
        '<table class="print-info"><tr><th>Plan</th><td>yard &amp; sidings</td></tr><tr><th>Scale</th><td>1:1</td></tr></table>',
      );
      expect(html).toContain(`.print-info { position: absolute; ${css}`);
    }
    const off = planPrintHtml(job(elements, { corner: 'off' }));
    expect(off).not.toContain('print-info');
  });

  it('refuses what the PDF refuses: no scale, no printable area, too many sheets', () => {
    expect(() => planPrintHtml(job([], { scale: 0 }))).toThrow(/scale/);
    expect(() => planPrintHtml(job([], { paper: { ...A4, top: 150, bottom: 150 } }))).toThrow(
      /printable/,
    );
    expect(() => planPrintHtml(job([], { scale: 0.01 }))).toThrow(/sheets, more than 2000/);
  });
});
