import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: [
      'ui/exchange/canvas-drawing.ts',
      'ui/exchange/pictures.ts',
      'ui/exchange/pdf-writer.ts',
      'ui/exchange/pdf-document.ts',
      'ui/exchange/testing/fixture-plan.ts',
      'ui/geometry/matrix.ts',
      'ui/text/rich-text.ts',
    ],
  });
});
afterAll(async () => {
  await t?.close();
});

describe('drawing back ends in the page', () => {
  it('draws the fixture plan on a canvas: the filled rectangle, its frame and the label where the plan has them', async () => {
    const px = await t.page.evaluate(() => {
      const x = (window as any).__test;
      const canvas = document.createElement('canvas');
      canvas.width = 400;
      canvas.height = 200;
      const ctx = canvas.getContext('2d')!;
      // 2 pixels per millimetre, the plan's y up
      ctx.setTransform(2, 0, 0, -2, 0, 200);
      x.drawFixture(new x.CanvasDrawing(ctx));
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      const at = (mx: number, my: number) =>
        Array.from(ctx.getImageData(Math.round(mx * 2), Math.round(200 - my * 2), 1, 1).data);
      const label = ctx.getImageData(80, 30, 40, 20).data;
      let dark = 0;
      for (let i = 0; i < label.length; i += 4) if (label[i + 3] > 128 && label[i] < 100) dark++;
      // the 0.5 mm red frame across the rectangle's left edge at x = 10
      const row = ctx.getImageData(16, 150, 8, 1).data;
      let frame = 0;
      for (let i = 0; i < row.length; i += 4)
        if (row[i + 3] > 0 && row[i + 1] < 100) frame = Math.max(frame, row[i]);
      return { inside: at(40, 25), frame, outside: at(90, 60), dark };
    });
    expect(px.inside).toEqual([0, 255, 0, 255]);
    expect(px.frame).toBeGreaterThan(100);
    expect(px.outside[3]).toBe(0);
    expect(px.dark).toBeGreaterThan(10);
    expect(t.errors).toEqual([]);
  });

  it('puts a text into a PDF page as a 300 dpi picture with its alpha mask under the invisible text', async () => {
    const r = await t.page.evaluate(() => {
      const x = (window as any).__test;
      const doc = new x.PdfDocument();
      const page = doc.createPage();
      const w = new x.PdfWriter(doc, page);
      w.start({ x: 0, y: 0 }, { x: 0, y: 0, width: 210, height: 297 }, 1);
      w.richText(
        x.richTextFromString('Gleis 1'),
        25.4,
        12.7,
        'top',
        new x.Matrix2D().translate(20, 20),
      );
      w.end();
      doc.addPage(page, 210, 297);
      const images = doc.objects.filter(
        (o: any) => o.contents[0]?.dict?.get?.('/Subtype')?.text === '/Image',
      );
      const sizes = images.map((o: any) => [
        o.contents[0].dict.get('/Width').value,
        o.contents[0].dict.get('/Height').value,
      ]);
      return { sizes, names: page.imageNames.size, bytes: doc.write().length };
    });
    // one picture of 300 × 150 pixels and its mask of the same size
    expect(r.sizes).toEqual([
      [300, 150],
      [300, 150],
    ]);
    expect(r.names).toBe(1);
    expect(r.bytes).toBeGreaterThan(1000);
    expect(t.errors).toEqual([]);
  });

  it('prepares pictures for print: opaque ones as JPEG at 300 dpi of their printed size, translucent ones as pixels', async () => {
    const r = await t.page.evaluate(() => {
      const x = (window as any).__test;
      const picture = (alpha: number) => {
        const c = document.createElement('canvas');
        c.width = 1000;
        c.height = 500;
        const ctx = c.getContext('2d')!;
        ctx.fillStyle = `rgba(200, 50, 0, ${alpha})`;
        ctx.fillRect(0, 0, 1000, 500);
        return c;
      };
      const prepare = x.printPdfPicture({ opaqueToJpeg: true, limitResolution: true });
      const opaque = prepare(picture(1), 25.4, 12.7);
      const clear = prepare(picture(0.5), 25.4, 12.7);
      const url = x.printPictureUrl({ opaqueToJpeg: true, limitResolution: true })(
        picture(1),
        25.4,
        12.7,
      );
      const doc = new x.PdfDocument();
      const page = doc.createPage();
      const w = new x.PdfWriter(doc, page, { preparePicture: prepare });
      w.start({ x: 0, y: 0 }, { x: 0, y: 0, width: 210, height: 297 }, 1);
      const pic = picture(1);
      w.image(pic, 25.4, 12.7, new x.Matrix2D());
      w.image(pic, 25.4, 12.7, new x.Matrix2D().translate(50, 0));
      w.end();
      const filters = doc.objects
        .map((o: any) => o.contents[0]?.dict?.get?.('/Filter')?.text)
        .filter(Boolean);
      return {
        opaque: [opaque.width, opaque.height, !!opaque.jpeg, opaque.jpeg?.[0]],
        clear: [clear.width, clear.height, !!clear.rgba],
        url: url.slice(0, 23),
        filters,
      };
    });
    expect(r.opaque).toEqual([300, 150, true, 0xff]);
    expect(r.clear).toEqual([300, 150, true]);
    expect(r.url).toBe('data:image/jpeg;base64,');
    // the picture is embedded once (as DCT) for both placements
    expect(r.filters.filter((f: string) => f === '/DCTDecode')).toHaveLength(1);
    expect(t.errors).toEqual([]);
  });

  it('hands a texture to the glTF file as a PNG data URL: its own, or its picture drawn anew; none while loading', async () => {
    const r = await t.page.evaluate(() => {
      const x = (window as any).__test;
      const canvas = document.createElement('canvas');
      canvas.width = 8;
      canvas.height = 4;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#ff0000';
      g.fillRect(0, 0, 8, 4);
      const png = canvas.toDataURL('image/png');
      const textures: Record<string, { state: string; dataUrl?: string; source?: unknown }> = {
        own: { state: 'ready', dataUrl: png },
        drawn: { state: 'ready', dataUrl: canvas.toDataURL('image/jpeg'), source: canvas },
        loading: { state: 'pending', source: canvas },
      };
      const store = { texture: (id: string) => textures[id] ?? null };
      const url = (id: string) => x.texturePngDataUrl(store, id);
      return {
        own: url('own') === png,
        drawn: url('drawn')?.slice(0, 22),
        loading: url('loading'),
        missing: url('missing'),
      };
    });
    expect(r).toEqual({ own: true, drawn: 'data:image/png;base64,', loading: null, missing: null });
    expect(t.errors).toEqual([]);
  });
});
