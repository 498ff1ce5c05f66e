// The print as a printable HTML page: one page division per sheet holding that sheet's part of
// the plan as SVG, sized in millimetres by the page's CSS so that the browser prints it to scale,
// and the information box as a table on its sheet. The page templates (paper rule, sheet layout,
// the document, the automatic print script) are here too.

import { Box2 } from '../geometry/box';
import { escapeChars, htmlTextEscapes } from '../foundation/html-text';
import {
  infoPageIndex,
  printableAreaOf,
  sheetLayout,
  SHEET_RESERVE_MM,
  tileMeets,
  type InfoBoxCorner,
  type PrintPaper,
  type PrintTile,
} from './print-layout';
import { jobTiles, MAX_PRINT_SHEETS, type InfoRow, type PrintableElement } from './print-pdf';
import { SvgWriter, type PictureUrl } from './svg-writer';

/** Two CSS pixels (in mm) a sheet's page is lower than its printable area, so it never spills onto a further page. */
export const PRINT_PAGE_SLACK_MM = SHEET_RESERVE_MM;

/** Hairlines of the printed SVG, in mm on paper. */
const PRINT_HAIRLINE_MM = 0.13;

/** A length in CSS: at most three decimals, trailing zeros dropped. */
function mm(v: number): string {
  return (Math.round(v * 1000) / 1000).toString() + 'mm';
}

const text = (t: string) => escapeChars(t, htmlTextEscapes);

/** The paper rule of the page and no margin or padding around the document. */
export function pageCssRules(paper: PrintPaper): string {
  return (
    `@page { size: ${mm(paper.width)} ${mm(paper.height)}; margin: ${mm(paper.top)} ${mm(paper.right)} ${mm(paper.bottom)} ${mm(paper.left)}; }\n` +
    'html, body { margin: 0; padding: 0; }\n'
  );
}

/** The sheets: each "page" the printable area (less the slack) with its first SVG filling it. */
export function pageLayoutCss(paper: PrintPaper): string {
  const area = printableAreaOf(paper);
  return (
    `.page { position: relative; width: ${mm(area.width)}; height: ${mm(area.height - PRINT_PAGE_SLACK_MM)}; overflow: hidden; break-inside: avoid; page-break-inside: avoid; }\n` +
    '.page + .page { break-before: page; page-break-before: always; }\n' +
    `.page > svg:first-child { display: block; width: ${mm(area.width)}; height: ${mm(area.height)}; }\n`
  );
}

/** A whole HTML document: nothing but the page itself, inline code and data pictures may load. */
export function htmlDocument(title: string, css: string, body: string): string {
  return (
    '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="UTF-8">\n' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    `<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:">\n` +
    `<title>${text(title)}</title>\n<style>\n${css}</style>\n</head>\n<body>\n${body}\n</body>\n</html>\n`
  );
}

/** The style of a printed list (a table of rows with small pictures, a line of what and when, a signature). */
export const TABLE_PAGE_CSS =
  'body { font-family: Arial, sans-serif; }\n' +
  'table { width: 100%; border-collapse: collapse; }\n' +
  'th, td { padding: 8px; text-align: left; border-bottom: 1px solid #ddd; }\n' +
  'th { background-color: #f2f2f2; }\n' +
  'td.right { text-align: right; }\n' +
  'svg { width: 50px; height: 50px; }\n' +
  'p.meta, p.signature { font-size: 0.9em; color: #555; }\n' +
  'p.signature { margin-top: 10px; }\n';

/** A prepared list as a whole document on the paper. */
export function tablePageHtml(body: string, paper: PrintPaper, title: string): string {
  return htmlDocument(title, pageCssRules(paper) + TABLE_PAGE_CSS, body);
}

/** The sheets as one document: each page body in a "page" division with the overlay and its own extra. */
export function pagedHtml(
  pages: readonly string[],
  paper: PrintPaper,
  title: string,
  extraCss = '',
  overlay = '',
  extras: readonly string[] = [],
): string {
  const body = pages
    .map((p, i) => `<div class="page">${p}${overlay}${extras[i] ?? ''}</div>`)
    .join('\n');
  return htmlDocument(title, pageCssRules(paper) + pageLayoutCss(paper) + extraCss, body);
}

/** The page with a script that prints it once loaded and closes the window when printing ends. */
export function addAutoPrintScript(html: string): string {
  const script =
    '<script>\nwindow.addEventListener("load", function () {\n' +
    '  var query = window.matchMedia("print");\n' +
    '  query.addEventListener("change", function (e) { if (!e.matches) setTimeout(function () { window.close(); }, 100); });\n' +
    '  window.print();\n});\n</script>\n';
  const at = html.lastIndexOf('</body>');
  return at < 0 ? html + script : html.slice(0, at) + script + html.slice(at);
}

export interface PlanPrintHtmlJob {
  title: string;
  paper: PrintPaper;
  scale: number;
  bounds: { lower: { x: number; y: number; z?: number }; higher: { x: number; y: number } };
  elements: readonly PrintableElement[];
  layerFilter?: (layer: string | null) => boolean;
  infoRows: readonly InfoRow[];
  corner: InfoBoxCorner;
  /** How pictures become data URLs at their printed size (the SVG writer's own when absent). */
  pictureUrl?: PictureUrl;
}

function infoCss(corner: InfoBoxCorner): string {
  const vertical = corner.startsWith('top') ? 'top: 6mm;' : 'bottom: 8mm;';
  const side = corner.endsWith('left') ? 'left: 6mm;' : 'right: 6mm;';
  return (
    `.print-info { position: absolute; ${vertical} ${side} border-collapse: collapse; font: 9pt Arial, sans-serif; background: white; border: 1px solid #999; }\n` +
    '.print-info th, .print-info td { border: 1px solid #ccc; padding: 1mm 2mm; text-align: left; vertical-align: top; }\n' +
    '.print-info th { font-weight: 600; white-space: nowrap; }\n' +
    '.print-info td { max-width: 70mm; }\n'
  );
}

function infoTable(rows: readonly InfoRow[]): string {
  const kept = rows.filter((r) => r.value !== '');
  if (kept.length === 0) return '';
  return `<table class="print-info">${kept.map((r) => `<tr><th>${text(r.label)}</th><td>${text(r.value)}</td></tr>`).join('')}</table>`;
}

function tileSvg(job: PlanPrintHtmlJob, tile: PrintTile): string {
  const s = job.scale;
  const url = job.pictureUrl;
  const writer = new SvgWriter({
    hairlineMm: PRINT_HAIRLINE_MM,
    // Pictures are prepared for the size they are printed at: the plan size divided by the scale.
    ...(url
      ? { pictureUrl: (picture: unknown, w: number, h: number) => url(picture, w / s, h / s) }
      : {}),
  });
  writer.setBounds(
    new Box2(
      { x: tile.minX, y: tile.minY },
      { x: tile.minX + tile.width, y: tile.minY + tile.height },
    ),
  );
  writer.elementFilter = job.layerFilter ?? null;
  writer.start();
  for (const e of job.elements) {
    if (!writer.showsLayer(e.layer)) continue;
    const b = e.boundingBox();
    if (!b || b.isEmpty || !tileMeets(tile, b)) continue;
    writer.beginElement(e.layer ?? '', e.id ?? '');
    e.draw2d(writer);
    writer.endElement();
  }
  writer.end();
  return writer.result().trimEnd();
}

/** The whole print as one printable HTML document, the same sheets the PDF has. */
export function planPrintHtml(job: PlanPrintHtmlJob): string {
  const { paper, scale } = job;
  if (!(scale > 0) || !Number.isFinite(scale))
    throw new Error('The print scale must be a positive number');
  const area = printableAreaOf(paper);
  if (!(area.width > 0 && area.usableHeight > 0))
    throw new Error('The margins leave no printable area on the page');
  const b = job.bounds;
  const count = sheetLayout(area, b.higher.x - b.lower.x, b.higher.y - b.lower.y, scale);
  if (count.across * count.down > MAX_PRINT_SHEETS) {
    throw new Error(
      `The print would take ${count.across * count.down} sheets, more than ${MAX_PRINT_SHEETS}; choose a larger scale factor`,
    );
  }
  const { tiles, across, down } = jobTiles(job);
  const infoIndex = infoPageIndex(job.corner, { across, down });
  const table = infoIndex >= 0 ? infoTable(job.infoRows) : '';
  const pages = tiles.map((tile) => tileSvg(job, tile));
  const extras = pages.map((_p, i) => (i === infoIndex ? table : ''));
  return pagedHtml(pages, paper, job.title, table ? infoCss(job.corner) : '', '', extras);
}

/** The page as the file's bytes (UTF-8). */
export function printHtmlBytes(html: string): Uint8Array {
  return new TextEncoder().encode(html);
}
