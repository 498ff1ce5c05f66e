import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { makeHatchPattern, StrokeStyle } from '../geometry/line-style';
import { Matrix2D } from '../geometry/matrix';
import { makeVec2 } from '../geometry/vec2';
import { VectorPath, quadTo } from '../geometry/vector-path';
import { richTextFromString, createFont } from '../text/rich-text';
import { PdfCanvas, placeRichText } from './pdf-canvas';
import { PdfDocument, pdfFontFamilyOf, pdfStringBytes, standardFontName } from './pdf-document';
import { PdfWriter } from './pdf-writer';
import { interpretContent, readPdf, refUnder, streamText } from './testing/pdf-reader';

const text = (b: Uint8Array) => Array.from(b, (c) => String.fromCharCode(c)).join('');

function hasTool(name: string): boolean {
  try {
    execFileSync('which', [name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/** A document with an A4 page holding a path, a line and text, and a square page holding two pictures. */
function sampleDocument(): PdfDocument {
  const doc = new PdfDocument();
  doc.setTitle('Plan – Bahnhof');
  const page = doc.createPage();
  const w = new PdfWriter(doc, page, { rasterizeText: () => null });
  w.start({ x: 0, y: 0 }, { x: 10, y: 10, width: 190, height: 277 }, 1);
  w.drawPath(
    new VectorPath()
      .moveTo(makeVec2(0, 0))
      .lineTo(makeVec2(50, 0))
      .lineTo(makeVec2(50, 30))
      .close(),
    new StrokeStyle({
      strokeColor: new Color(1, 0, 0, 1),
      fillColor: new Color(0, 1, 0, 1),
      lineWidth: 0.5,
    }),
    new Matrix2D(),
  );
  w.polyline(
    [
      { x: 0, y: 100 },
      { x: 100, y: 100 },
    ],
    false,
  );
  w.richText(
    richTextFromString('Gleis 1 (Süd) € – 中', { font: createFont('Liberation Sans') }),
    60,
    10,
    'top',
    new Matrix2D().translate(10, 150),
  );
  w.end();
  doc.addPage(page, 210, 297);
  const page2 = doc.createPage();
  const opaque = { width: 2, height: 1, rgba: Uint8Array.of(255, 0, 0, 255, 0, 0, 255, 255) };
  const clear = { width: 1, height: 1, rgba: Uint8Array.of(0, 0, 0, 128) };
  const w2 = new PdfWriter(doc, page2);
  w2.start({ x: 0, y: 0 }, { x: 0, y: 0, width: 100, height: 100 }, 1);
  w2.image(opaque, 20, 10, new Matrix2D().translate(5, 5));
  w2.image(opaque, 20, 10, new Matrix2D().translate(5, 50));
  w2.image(clear, 10, 10, new Matrix2D().translate(50, 50));
  w2.end();
  doc.addPage(page2, 100, 100);
  return doc;
}

describe('the PDF file', () => {
  it('is sound: every object where the cross references say, stream lengths exact, the trailer naming catalogue and info', () => {
    const bytes = sampleDocument().write();
    const pdf = readPdf(bytes);
    expect(pdf.problems).toEqual([]);
    expect(pdf.trailer).toContain('/Root 2 0 R');
    expect(pdf.trailer).toContain('/Info 1 0 R');
    expect(pdf.objects.get(1)!.text).toContain('/Producer (Kolmo simple PDF support)');
    expect(pdf.objects.get(2)!.text).toMatch(
      /\/Type \/Catalog[\s\S]*\/PrintScaling \/None[\s\S]*\/Pages 3 0 R/,
    );
    const pages = pdf.objects.get(3)!.text;
    expect(pages).toContain('/Count 2');
    expect(pdf.objects.get(4)!.text).toBe('[/PDF /Text /ImageB /ImageC ]\r\n');
    const kids = [...pages.matchAll(/(\d+) 0 R/g)].map((m) => Number(m[1]));
    expect(kids).toHaveLength(2);
    const [a4, square] = kids.map((k) => pdf.objects.get(k)!.text);
    expect(a4).toContain('/MediaBox [0 0 595.276 841.89 ]');
    expect(square).toContain('/MediaBox [0 0 283.465 283.465 ]');
    expect(a4).toContain('/Parent 3 0 R');
    // the first page's text used one font, named in its resources
    expect(a4).toMatch(/\/Font <<\/F1 \d+ 0 R/);
  });

  it('dates the document in the PDF date form', () => {
    const doc = new PdfDocument();
    const date = new Date(2026, 11, 16, 9, 5, 7);
    doc.setCreationDate(date);
    const info = readPdf(doc.write()).objects.get(1)!.text;
    expect(info).toMatch(/\/CreationDate \(D:20261216090507(Z|[+-]\d\d'\d\d')\)/);
  });

  it('writes text strings beyond ASCII as UTF-16 and names the standard fonts in WinAnsi', () => {
    const pdf = readPdf(sampleDocument().write());
    expect(pdf.objects.get(1)!.text).toMatch(/\/Title <FEFF0050006C0061006E00202013/);
    const font = [...pdf.objects.values()].find((o) => o.text.includes('/Type /Font'))!.text;
    expect(font).toContain('/Subtype /Type1');
    expect(font).toContain('/Encoding /WinAnsiEncoding');
    expect(font).toContain('/BaseFont /Helvetica');
  });

  it('gives a picture an alpha mask only when some pixel is not opaque, and embeds a picture once per size', () => {
    const pdf = readPdf(sampleDocument().write());
    const images = [...pdf.objects.values()].filter((o) => o.text.includes('/Subtype /Image'));
    const rgb = images.filter((o) => o.text.includes('/DeviceRGB'));
    expect(rgb).toHaveLength(2);
    const [opaque, clear] = rgb;
    expect(opaque.text).not.toContain('/SMask');
    expect(opaque.stream).toEqual(Uint8Array.of(255, 0, 0, 0, 0, 255));
    const mask = refUnder(clear.text, '/SMask')!;
    expect(pdf.objects.get(mask)!.text).toContain('/DeviceGray');
    expect(pdf.objects.get(mask)!.stream).toEqual(Uint8Array.of(128));
    const page2 = [...pdf.objects.values()].find((o) => o.text.includes('/MediaBox [0 0 283.465'))!;
    const content = streamText(pdf.objects.get(refUnder(page2.text, '/Contents')!));
    expect(interpretContent(content).images).toEqual(['/Im1', '/Im1', '/Im2']);
  });

  it.skipIf(!hasTool('pdfinfo'))(
    'opens in pdfinfo with the asked paper sizes and its text found by pdftotext',
    () => {
      const dir = mkdtempSync(join(tmpdir(), 'kolmo-pdf-'));
      try {
        const file = join(dir, 'plan.pdf');
        writeFileSync(file, sampleDocument().write());
        const info = execFileSync('pdfinfo', ['-f', '1', '-l', '2', file], { encoding: 'utf8' });
        expect(info).toMatch(/Pages:\s+2/);
        expect(info).toMatch(/Page\s+1 size:\s+595\.27\d x 841\.89 pts \(A4\)/);
        expect(info).toMatch(/Page\s+2 size:\s+283\.46\d x 283\.46\d pts/);
        expect(info).toMatch(/Title:\s+Plan – Bahnhof/);
        const extracted = execFileSync('pdftotext', ['-f', '1', '-l', '1', file, '-'], {
          encoding: 'utf8',
        });
        expect(extracted).toContain('Gleis 1 (Süd) € – ?');
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  );
});

describe('the PDF file in outside checkers', () => {
  it.skipIf(!hasTool('qpdf'))('passes qpdf --check', () => {
    const dir = mkdtempSync(join(tmpdir(), 'kolmo-pdf-'));
    try {
      const file = join(dir, 'plan.pdf');
      writeFileSync(file, sampleDocument().write());
      const out = execFileSync('qpdf', ['--check', file], { encoding: 'utf8' });
      expect(out).toContain('No syntax or stream encoding errors found');
      expect(out).toContain('PDF Version: 1.4');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('PDF strings and fonts', () => {
  it.each([
    ['a(b)c\\d', '(a\\(b\\)c\\\\d)'],
    ['tab\tline\nreturn\r', '(tab\\tline\\nreturn\\r)'],
    ['Grüße', '(Gr\xfc\xdfe)'],
    ['€ „quoted“ – —', '(\x80 \x84quoted\x93 \x96 \x97)'],
    ['中文 😀', '(?? ?)'],
  ])('%j is written %j', (input, written) => {
    expect(text(pdfStringBytes(input))).toBe(written);
  });

  it.each([
    ['sans-serif', 'Helvetica'],
    ['Courier New', 'Courier'],
    ['DejaVu Sans Mono', 'Courier'],
    ['Georgia', 'Times-Roman'],
    ['Liberation Serif', 'Times-Roman'],
    ['Arial', 'Helvetica'],
  ])('the font %s is drawn in %s', (name, base) => {
    expect(standardFontName(pdfFontFamilyOf(name), false, false)).toBe(base);
  });

  it('picks the bold and italic faces and shares one object per face', () => {
    const doc = new PdfDocument();
    expect(standardFontName(0, true, true)).toBe('Times-BoldItalic');
    expect(standardFontName(2, false, true)).toBe('Courier-Oblique');
    const a = doc.font(1, true, false);
    const b = doc.font(1, true, false);
    const c = doc.font(0, false, false);
    expect(a).toBe(b);
    expect([a.name, a.baseFont, c.name]).toEqual(['/F1', 'Helvetica-Bold', '/F2']);
  });
});

describe('PDF page content', () => {
  function pageContent(draw: (w: PdfWriter) => void, scale = 1, offset = { x: 0, y: 0 }): string {
    const doc = new PdfDocument({ compressContent: false });
    const page = doc.createPage();
    const w = new PdfWriter(doc, page, { rasterizeText: () => null });
    w.start(offset, { x: 10, y: 20, width: 1180, height: 260 }, scale);
    draw(w);
    w.end();
    doc.addPage(page, 1200, 300);
    const pdf = readPdf(doc.write());
    return streamText(
      pdf.objects.get(
        refUnder(
          page.dict.get('/Contents') ? pdf.objects.get(page.object.number)!.text : '',
          '/Contents',
        )!,
      ),
    );
  }

  it('clips to the printable rectangle and places a 1,000 mm line 1,000 mm long on paper at 1:1', () => {
    const content = pageContent((w) =>
      w.polyline(
        [
          { x: 0, y: 0 },
          { x: 1000, y: 0 },
        ],
        false,
      ),
    );
    expect(
      content.startsWith('28.35 56.69 3344.88 737.01 re W n 0.200 w /DeviceRGB CS /DeviceRGB cs '),
    ).toBe(true);
    const [line] = interpretContent(content).lines;
    const mm = (v: number) => (v * 25.4) / 72;
    expect(mm(line.points[1].x - line.points[0].x)).toBeCloseTo(1000, 1);
    expect(mm(line.points[0].x)).toBeCloseTo(10, 2);
    expect(mm(line.points[0].y)).toBeCloseTo(20, 2);
  });

  it('moves by the offset, then scales by the print scale', () => {
    const content = pageContent(
      (w) =>
        w.polyline(
          [
            { x: 100, y: 100 },
            { x: 1100, y: 100 },
          ],
          false,
        ),
      0.5,
      { x: -100, y: -100 },
    );
    const [line] = interpretContent(content).lines;
    const mm = (v: number) => (v * 25.4) / 72;
    expect(mm(line.points[0].x)).toBeCloseTo(10, 2);
    expect(mm(line.points[1].x - line.points[0].x)).toBeCloseTo(500, 1);
  });

  it.each([1, 1 / 87, 1 / 160, 4])(
    'draws a line of width 0 as a hairline of 0.13 mm on paper at scale %s',
    (scale) => {
      const content = pageContent((w) => {
        w.lineWidth = 0;
        w.drawPath(
          new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(10, 0)),
          new StrokeStyle({ strokeColor: new Color(0, 0, 0, 1), lineWidth: 0 }),
          new Matrix2D().scale(3),
        );
        w.polyline(
          [
            { x: 0, y: 0 },
            { x: 0, y: 10 },
          ],
          false,
        );
      }, scale);
      const lines = interpretContent(content).lines;
      expect(lines).toHaveLength(2);
      for (const l of lines) expect((l.width * 25.4) / 72).toBeCloseTo(0.13, 4);
    },
  );

  it('writes every path of repeated transforms and styles in full, whatever buffer the content starts in', () => {
    // Two styles in turn under one transform, then under another: many times what a small buffer holds.
    const content = (buffer?: Uint8Array): string => {
      const doc = new PdfDocument({ compressContent: false });
      const w = new PdfWriter(doc, doc.createPage(), {}, buffer);
      w.start();
      const path = new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(10, 5));
      const styles = [
        new StrokeStyle({ strokeColor: new Color(1, 0, 0, 1), lineWidth: 2 }),
        new StrokeStyle({ strokeColor: new Color(0, 0, 1, 1), fillColor: new Color(0, 1, 0, 1) }),
      ];
      for (let i = 0; i < 300; i++)
        w.drawPath(path, styles[i % 2], new Matrix2D().translate(i < 150 ? 1 : 2, 0));
      return text(w.canvas.contentBytes());
    };
    const fresh = content();
    expect(content(new Uint8Array(7))).toBe(fresh);
    expect(content(new Uint8Array(1 << 16).fill(0x21))).toBe(fresh);
    const count = (s: string) => fresh.split(s).length - 1;
    expect(
      count(
        'q 1.000000 0.000000 0.000000 1.000000 1.000000 0.000000 cm 1.000 0.000 0.000 SC 2.000000 w 0 J 0 j 4.000000 M [] 0 d 0.00 0.00 m 10.00 5.00 l  S Q ',
      ),
    ).toBe(75);
    expect(
      count(
        'q 1.000000 0.000000 0.000000 1.000000 2.000000 0.000000 cm 0.000 1.000 0.000 sc 0.000 0.000 1.000 SC ',
      ),
    ).toBe(75);
    expect(interpretContent(fresh).lines).toHaveLength(300);
  });

  it('writes a hatched path as fill, hatch lines without dash and then the dashed stroke', () => {
    const content = pageContent((w) => {
      const style = new StrokeStyle({
        strokeColor: new Color(0, 0, 1, 1),
        fillColor: new Color(1, 1, 0, 1),
        lineWidth: 0.7,
        dashes: [2, 1],
        hatch: makeHatchPattern(0, 2, 0.1, new Color(1, 0, 0, 1)),
      });
      w.drawPath(
        new VectorPath()
          .moveTo(makeVec2(0, 0))
          .lineTo(makeVec2(10, 0))
          .lineTo(makeVec2(10, 5))
          .lineTo(makeVec2(0, 5))
          .close(),
        style,
        new Matrix2D(),
      );
    });
    const fill = content.indexOf(' f* ');
    const hatch = content.indexOf('1.000 0.000 0.000 SC', fill);
    const stroke = content.indexOf('0.000 0.000 1.000 SC', hatch);
    expect(fill).toBeGreaterThan(0);
    expect(hatch).toBeGreaterThan(fill);
    expect(content.slice(hatch, stroke)).toContain('[] 0 d');
    expect(stroke).toBeGreaterThan(hatch);
    expect(content.slice(stroke)).toContain('[2.000 1.000] 0.000 d');
    expect(content.slice(stroke)).toMatch(/ h {2}S /);
    // horizontal hatch lines at y = 0, 2 and 4 across a box 5 high
    expect(content.slice(hatch, stroke).match(/ m /g)).toHaveLength(3);
  });

  it('writes a filled polygon closed with fill and stroke, and a triangle as a fill in the stroke colour', () => {
    const content = pageContent((w) => {
      w.polygon(
        { filled: true, fillColor: new Color(0, 1, 0, 1), strokeColor: new Color(0, 0, 0, 1) },
        [
          { x: 0, y: 0 },
          { x: 10, y: 0 },
          { x: 0, y: 10 },
        ],
      );
      w.setStrokeColor(new Color(0.5, 0, 0, 1));
      w.triangle({ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 0, y: 1 });
    });
    expect(content).toContain('0.00 0.00 m 10.00 0.00 l 0.00 10.00 l 0.00 0.00 l  B* ');
    expect(content).toContain('0.500 0.000 0.000 sc ');
    expect(content).toMatch(/0\.00 1\.00 l 0\.00 0\.00 l {2}f\* $/);
  });

  it('writes text invisibly over its picture at the place of its box', () => {
    const content = pageContent((w) =>
      w.richText(richTextFromString('Halt (B)'), 40, 10, 'top', new Matrix2D().translate(100, 50)),
    );
    const [t] = interpretContent(content).texts;
    expect(t.text).toBe('Halt (B)');
    expect(t.invisible).toBe(true);
    expect(t.font).toBe('/F1');
    const mm = (v: number) => (v * 25.4) / 72;
    expect(mm(t.x)).toBeCloseTo(110, 1);
    expect(mm(t.y)).toBeGreaterThan(20 + 50);
    expect(mm(t.y)).toBeLessThan(20 + 60);
  });
});

describe('rich text in a PDF', () => {
  it('writes the lines that fit and the one passing the bottom of the box, and no more', () => {
    const doc = new PdfDocument();
    const c = new PdfCanvas(doc, doc.createPage());
    const rich = richTextFromString('eins zwei drei vier fünf sechs sieben acht', {
      font: createFont('Liberation Sans', 10),
    });
    placeRichText(c, rich, 12, 5, {}, 'top');
    const written = interpretContent(text(c.contentBytes())).texts;
    expect(written.every((t) => t.invisible)).toBe(true);
    const lines = [...new Set(written.map((t) => t.y))];
    // 10 pt lines are about 4.5 mm apart: the first fits, the second passes 5 mm
    expect(lines).toHaveLength(2);
    expect(written.map((t) => t.text).join(' ')).toContain('eins');
    expect(written.map((t) => t.text).join(' ')).not.toContain('acht');
  });
});

describe('PDF path operators', () => {
  it('writes a quadratic as its cubic, leaves out zero-length lines and empty sub-paths', () => {
    const doc = new PdfDocument();
    const c = new PdfCanvas(doc, doc.createPage());
    const p = new VectorPath().moveTo(makeVec2(0, 0));
    quadTo(p, makeVec2(3, 3), makeVec2(6, 0));
    p.lineTo(makeVec2(6, 0)).close();
    p.moveTo(makeVec2(9, 9));
    c.path(p);
    c.paint('stroke');
    expect(text(c.contentBytes())).toBe('0.00 0.00 m 2.00 2.00 4.00 2.00 6.00 0.00 c h  S ');
  });
});
