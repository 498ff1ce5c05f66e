import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Image2d } from '../elements/image2d';
import { ovalEditor } from '../editor/testing/editor-fixture';
import { aspectHeight, measuredLength, scaleFactor, scaleMeasurement } from './image-measure';
import { ImageMode, imageModeFor } from '../tools/image/image-mode';

describe('image measuring', () => {
  it('doubles the image when 50 mm measured should be 100 mm, the points following the new size', () => {
    const m = { a: { x: 10, y: 10 }, b: { x: 40, y: 50 } };
    const length = measuredLength(m);
    expect(length).toBe(50);
    const f = scaleFactor(length, 100)!;
    expect(f).toBe(2);
    const scaled = scaleMeasurement(m, { width: 200, height: 100 }, { width: 200 * f, height: 100 * f });
    expect(scaled).toEqual({ a: { x: 20, y: 20 }, b: { x: 80, y: 100 } });
    expect(measuredLength(scaled)).toBe(100);
  });

  it('scales the points by each side on its own when the image is stretched', () => {
    expect(scaleMeasurement({ a: { x: 10, y: 10 }, b: null }, { width: 100, height: 100 }, { width: 300, height: 50 })).toEqual({ a: { x: 30, y: 5 }, b: null });
  });

  it.each([
    [null, 100, null],
    [0, 100, null],
    [50, 0, null],
    [50, -10, null],
    [50, Infinity, null],
    [40, 10, 0.25],
  ])('a measured %s and a target %s give the factor %s', (measured, target, factor) => {
    expect(scaleFactor(measured, target)).toBe(factor);
  });

  it('restores the texture aspect: 400 x 200 pixels at 1000 mm wide is 500 mm high', () => {
    expect(aspectHeight(400, 200, 1000)).toBe(500);
    expect(aspectHeight(0, 200, 1000)).toBeNull();
  });
});

describe('image editor', () => {
  function fixture() {
    const f = ovalEditor();
    const img = new Image2d();
    img.id = f.model.nextElementId();
    img.width = 200;
    img.height = 100;
    img.pose = new Pose(new Vec3(0, 300, 0));
    f.model.addElements([img]);
    f.editor.registerSingleElementEditor((e) => imageModeFor(e));
    const stored = f.model.findElement(img.id) as Image2d;
    f.editor.openElementEditor(stored);
    return { ...f, stored, mode: f.editor.mode as ImageMode };
  }

  it('measures by two presses on the image and scales it to a target length as one modify', () => {
    const f = fixture();
    const before = f.model.current;
    f.mode.startMeasuring();
    f.script.click({ x: 10, y: 310 });
    f.script.move({ x: 30, y: 330 });
    f.script.click({ x: 40, y: 350 });
    expect(f.mode.measuring).toBe('done');
    expect(measuredLength(f.mode.measurement)).toBeCloseTo(50, 9);
    f.mode.applyScale(100);
    expect([f.stored.width, f.stored.height]).toEqual([400, 200]);
    expect(measuredLength(f.mode.measurement)).toBeCloseTo(100, 9);
    f.editor.leaveMode();
    expect(f.model.current).toBe(before + 1);
    expect((f.model.findElement(f.stored.id) as Image2d).width).toBe(400);
    f.model.undo();
    expect((f.model.findElement(f.stored.id) as Image2d).width).toBe(200);
  });

  it('records nothing when left unchanged and ignores sizes that are not positive', () => {
    const f = fixture();
    const before = f.model.current;
    f.mode.setSize(0, 50);
    f.mode.setSize(100, -1);
    f.editor.leaveMode();
    expect(f.model.current).toBe(before);
  });

  it('shows another picture chosen with the texture button as one modify, and keeps its picture on an empty choice', () => {
    const f = fixture();
    const before = f.model.current;
    f.mode.setTexture('');
    expect(f.stored.textureId).toBe('');
    f.mode.setTexture('beton.jpg');
    f.editor.leaveMode();
    expect(f.model.current).toBe(before + 1);
    expect((f.model.findElement(f.stored.id) as Image2d).textureId).toBe('beton.jpg');
  });
});
