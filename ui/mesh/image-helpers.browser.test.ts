import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: [
      'ui/mesh/image-helpers.ts',
      'ui/mesh/png.ts',
      'ui/geometry/vector-path.ts',
      'ui/geometry/line-style.ts',
      'ui/geometry/color.ts',
      'ui/geometry/vec2.ts',
    ],
  });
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

  it('adds a path with lines, an arc and a close to a canvas with its style', async () => {
    const r = await t.page.evaluate(() => {
      const m = (window as any).__test;
      const path = new m.VectorPath();
      path.moveTo(new m.Vec2(10, 10));
      path.lineTo(new m.Vec2(90, 10));
      m.arcTo(path, 40, 40, 0, false, true, new m.Vec2(90, 90));
      path.lineTo(new m.Vec2(10, 90));
      path.lineTo(new m.Vec2(10, 10));
      path.close();
      const style = new m.StrokeStyle({
        strokeColor: new m.Color(1, 0, 0, 1),
        fillColor: new m.Color(0, 0, 1, 0.5),
        lineWidth: 3,
        dashes: [4, 2],
      });
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 200;
      const ctx = canvas.getContext('2d')!;
      ctx.beginPath();
      m.drawPathOnCanvas(ctx, path, style);
      const empty = document.createElement('canvas').getContext('2d')!;
      empty.beginPath();
      m.drawPathOnCanvas(empty, new m.VectorPath(), style);
      return {
        inside: ctx.isPointInPath(50, 50),
        inArc: ctx.isPointInPath(125, 50),
        outside: ctx.isPointInPath(150, 150),
        stroke: ctx.strokeStyle,
        fill: ctx.fillStyle,
        width: ctx.lineWidth,
        dash: ctx.getLineDash(),
        emptyStroke: empty.strokeStyle,
      };
    });
    expect(r).toEqual({
      inside: true,
      inArc: true,
      outside: false,
      stroke: '#ff0000',
      fill: 'rgba(0, 0, 255, 0.5)',
      width: 3,
      dash: [4, 2],
      emptyStroke: '#000000',
    });
  });

  it('reads the pixels of an image element and of a canvas', async () => {
    const r = await t.page.evaluate(async () => {
      const m = (window as any).__test;
      const canvas = document.createElement('canvas');
      canvas.width = 3;
      canvas.height = 2;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#102030';
      ctx.fillRect(0, 0, 3, 2);
      const img = new Image();
      img.src = m.imageToPngDataUrl(canvas);
      await img.decode();
      const a = m.pixelBufferFromImage(canvas);
      const b = m.pixelBufferFromImage(img);
      return {
        a: [a.width, a.height, ...a.buffer.slice(0, 4)],
        b: [b.width, b.height, ...b.buffer.slice(20, 24)],
      };
    });
    expect(r).toEqual({ a: [3, 2, 16, 32, 48, 255], b: [3, 2, 16, 32, 48, 255] });
  });
});
