import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({ entry: ['ui/mesh/image-helpers.ts', 'ui/mesh/png.ts'] });
});
afterAll(async () => {
  await t?.close();
});

describe('image helpers in the browser', () => {
  it('scales an image to 300 pixels per inch at its placed size, JPEG only when opaque', async () => {
    const r = await t.page.evaluate(() => {
      const m = (window as any).__test;
      const canvas = document.createElement('canvas');
      canvas.width = 6000;
      canvas.height = 40;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#336699';
      ctx.fillRect(0, 0, 6000, 40);
      const opaque = m.prepareImageForPrint(canvas, 100, 100, {
        limitResolution: true,
        opaqueToJpeg: true,
      });
      ctx.clearRect(0, 0, 10, 10);
      const clear = m.prepareImageForPrint(canvas, 100, 100, {
        limitResolution: true,
        opaqueToJpeg: true,
      });
      const same = m.prepareImageForPrint(canvas, 100, 100, {});
      return {
        width: opaque.width,
        height: opaque.height,
        jpeg: String(opaque.jpegDataUrl).slice(0, 23),
        clearJpeg: clear.jpegDataUrl ?? null,
        unchanged: same.source === canvas,
      };
    });
    expect(r).toEqual({
      width: 1181,
      height: 8,
      jpeg: 'data:image/jpeg;base64,',
      clearJpeg: null,
      unchanged: true,
    });
  });

  it('writes image data as a PNG that the decoder reads back pixel for pixel', async () => {
    const r = await t.page.evaluate(() => {
      const m = (window as any).__test;
      const data = new ImageData(7, 5);
      for (let i = 0; i < data.data.length; i++) data.data[i] = (i * 37) & 255;
      for (let i = 3; i < data.data.length; i += 4) data.data[i] = 255;
      const url: string = m.imageDataToPngDataUrl(data);
      const bytes = Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0));
      const png = m.decodePngOrThrow(bytes);
      const rgba: number[] = [];
      for (let i = 0; i < 35; i++) {
        for (let k = 0; k < 3; k++) rgba.push(png.samples[i * png.channels + k]);
        rgba.push(png.channels === 4 ? png.samples[i * 4 + 3] : 255);
      }
      return {
        same: rgba.every((v, i) => v === data.data[i]),
        width: png.width,
        height: png.height,
      };
    });
    expect(r).toEqual({ same: true, width: 7, height: 5 });
  });
});
