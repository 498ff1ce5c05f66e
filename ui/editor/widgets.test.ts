import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { SettingsRegistry } from '../foundation/settings';
import { meterUnit } from '../foundation/units';
import {
  AbsoluteAngleInput,
  CoordinateInput,
  anchorAfterKey,
  anchorFill,
  anchorMargin,
  anchorPointInBox,
  anchorPoints,
  clampScrollCentre,
  coordinateLabels,
  pickAnchorPoint,
  projectAnchor,
  scrollCentreAfterDrag,
  scrollCentreAfterPage,
  scrollThumb,
  shownAngle,
  storedAngle,
  wrapAngle,
  type AngleReference,
} from './widgets';
import {
  ToolWindow,
  clampMovePosition,
  clampOpenPosition,
  clampResize,
  rememberWindowPosition,
  rememberWindowSize,
  sizeOfShare,
  sizeShare,
  toolWindowCursor,
} from './tool-window';

const deg = (d: number) => (d * Math.PI) / 180;
const toDeg = (r: number) => (r * 180) / Math.PI;

describe('AbsoluteAngleInput', () => {
  it.each<[AngleReference, number, number]>([
    ['from_x', 30, 30],
    ['from_x_neg', 30, 330],
    ['from_y', 30, 120],
    ['from_y_neg', 30, 60],
    ['from_x', 360, 0],
    ['from_x_neg', 0, 0],
    ['from_y', 300, 30],
    ['from_y_neg', 135, 315],
  ])('with reference %s stores the shown %s degrees as %s degrees and shows them back', (ref, shown, stored) => {
    const b = storedAngle(ref, deg(shown));
    expect(toDeg(b)).toBeCloseTo(stored, 9);
    expect(b).toBeGreaterThanOrEqual(0);
    expect(b).toBeLessThan(2 * Math.PI);
    expect(toDeg(shownAngle(ref, b))).toBeCloseTo(shown % 360, 9);
  });

  it('wraps any angle into [0, 2 pi)', () => {
    for (const [a, w] of [
      [-Math.PI / 2, 1.5 * Math.PI],
      [2 * Math.PI, 0],
      [7 * Math.PI, Math.PI],
      [-1e-18, 0],
      [NaN, 0],
    ])
      expect(wrapAngle(a)).toBeCloseTo(w, 12);
    expect(wrapAngle(-1e-18)).toBeLessThan(2 * Math.PI);
  });

  it('keeps the stored angle when the reference changes and refreshes the shown one', () => {
    const input = new AbsoluteAngleInput();
    const reported: number[] = [];
    input.onChange((r) => reported.push(r));
    input.setReference('from_y').enterDegrees(30);
    expect(toDeg(input.getValue())).toBeCloseTo(120, 9);
    input.setReference('from_x_neg');
    expect(toDeg(input.getValue())).toBeCloseTo(120, 9);
    expect(input.shownDegrees()).toBeCloseTo(240, 9);
    expect(reported.map(toDeg).map((d) => Math.round(d))).toEqual([120]);
  });
});

describe('CoordinateInput labels', () => {
  it.each([
    ['world', ['x', 'y', 'z']],
    ['none', ['x', 'y', 'z']],
    ['worldDelta', ['Δx', 'Δy', 'Δz']],
    ['objectDelta', ['Δx', 'Δy', 'Δz']],
  ] as const)('mode %s', (mode, labels) => expect(coordinateLabels(mode)).toEqual(labels));
  it('takes an explicit list', () => expect(coordinateLabels(['a', 'b', 'c'])).toEqual(['a', 'b', 'c']));
  it('keeps plan millimetres and reads them in the unit asked for, missing values as 0', () => {
    const input = new CoordinateInput('worldDelta');
    input.setValue(new Vec3(1500, -2, 0));
    expect(input.getValue()).toEqual(new Vec3(1500, -2, 0));
    const m = input.getValue(meterUnit);
    expect([m.x, m.y, m.z]).toEqual([1.5, -0.002, 0]);
    input.inputs[2].setNullable(true).setValue(undefined);
    expect(input.getValue().z).toBe(0);
  });
});

describe('AnchorPointSelector', () => {
  it('offers 9 points in 2D and 27 in 3D, the origin beside the box', () => {
    expect(anchorPoints(false, false)).toHaveLength(9);
    expect(anchorPoints(true, false)).toHaveLength(27);
    const withOrigin = anchorPoints(false, true);
    expect(withOrigin.at(-1)).toEqual({ anchor: new Vec3(-0.1, -0.1, 0), origin: true });
    expect(anchorPoints(true, true).at(-1)!.anchor).toEqual(new Vec3(0.25, -0.1, -0.1));
    expect([anchorMargin(false, true), anchorMargin(false, false), anchorMargin(true, true)]).toEqual([38, 14, 14]);
  });

  it('picks the nearest point within 15 pixels, the origin among them', () => {
    const points = anchorPoints(false, true);
    const side = 110,
      m = anchorMargin(false, true);
    const at = (p: Vec3) => projectAnchor(p, false, side, m);
    const corner = at(new Vec3(1, 1, 0));
    expect(pickAnchorPoint(points, { x: corner.x - 5, y: corner.y + 10 }, false, side, m)!.anchor).toEqual(new Vec3(1, 1, 0));
    expect(pickAnchorPoint(points, { x: corner.x + 12, y: corner.y + 12 }, false, side, m)).toBeNull();
    const o = at(new Vec3(-0.1, -0.1, 0));
    expect(pickAnchorPoint(points, o, false, side, m)!.origin).toBe(true);
    // in 3D every one of the 27 points can be picked where it is drawn
    const cube = anchorPoints(true, false);
    for (const p of cube) expect(pickAnchorPoint(cube, projectAnchor(p.anchor, true, 130, 14), true, 130, 14)).toBe(p);
  });

  it.each<[string, boolean, boolean, [number, number, number], [number, number, number] | null]>([
    ['ArrowLeft', false, false, [0.5, 0.5, 0], [0, 0.5, 0]],
    ['ArrowLeft', false, false, [0, 0.5, 0], [0, 0.5, 0]],
    ['ArrowRight', false, false, [1, 0, 0], [1, 0, 0]],
    ['ArrowUp', false, false, [0.5, 0.5, 0], [0.5, 0, 0]],
    ['ArrowDown', false, false, [0.5, 0.5, 0], [0.5, 1, 0]],
    ['ArrowUp', false, true, [0.5, 0.5, 0.5], [0.5, 1, 0.5]],
    ['ArrowDown', false, true, [0.5, 0.5, 0.5], [0.5, 0, 0.5]],
    ['ArrowUp', true, true, [0.5, 0.5, 0.5], [0.5, 0.5, 1]],
    ['ArrowDown', true, true, [0.5, 0.5, 0], [0.5, 0.5, 0]],
    ['PageUp', false, true, [0, 0, 0], [0, 0, 0.5]],
    ['PageDown', false, true, [0, 0, 1], [0, 0, 0.5]],
    ['PageUp', false, false, [0, 0, 0], null],
    ['Enter', false, true, [0, 0, 0], null],
  ])('%s (shift %s, 3D %s) moves %j to %j', (key, shift, is3d, from, to) => {
    const r = anchorAfterKey(new Vec3(...from), key, shift, is3d);
    expect(r ? [r.x, r.y, r.z] : null).toEqual(to);
  });

  it('names the point of a box and colours points by x', () => {
    const box = new Box3(new Vec3(-10, 0, 2), new Vec3(10, 40, 6));
    expect(anchorPointInBox(box, new Vec3(0.5, 1, 0))).toEqual(new Vec3(0, 40, 2));
    expect(anchorPointInBox(box, new Vec3(0, 0.5, 1))).toEqual(new Vec3(-10, 20, 6));
    expect(anchorPoints(false, true).map(anchorFill).slice(0, 3).concat(anchorFill(anchorPoints(false, true)[9]))).toEqual(['#f0a0a0', '#a4d8a4', '#a0c0f0', '#ffffff']);
  });
});

describe('ScrollBar arithmetic', () => {
  const g = { minimum: 0, maximum: 1000, from: 250, to: 350, track: 200 };
  it('sizes the thumb by the visible share, at least 24 pixels, and places it by the window start', () => {
    expect(scrollThumb({ ...g, from: 0, to: 500 })).toEqual({ length: 100, offset: 0 });
    expect(scrollThumb({ ...g, from: 500, to: 1000 })).toEqual({ length: 100, offset: 100 });
    const small = scrollThumb(g);
    expect(small.length).toBe(24);
    expect(small.offset).toBeCloseTo((250 / 900) * 176, 9);
  });
  it('moves the centre by the pointer travel scaled to the range and clamps it', () => {
    expect(scrollCentreAfterDrag(g, 17.6)).toBeCloseTo(300 + 90, 9);
    expect(scrollCentreAfterDrag(g, 1000)).toBe(950);
    expect(scrollCentreAfterDrag(g, -1000)).toBe(50);
    expect(clampScrollCentre(g, 10)).toBe(50);
  });
  it('pages by one visible size towards a press beside the thumb', () => {
    expect(scrollCentreAfterPage(g, 5)).toBe(200);
    expect(scrollCentreAfterPage(g, 190)).toBe(400);
    expect(scrollCentreAfterPage(g, scrollThumb(g).offset + 5)).toBeNull();
  });
});

describe('ToolWindow placement', () => {
  const screen = { width: 1280, height: 800 };
  it('reopens a window remembered beyond the screen at most 50 pixels from the right and bottom edges', () => {
    expect(clampOpenPosition(3000, 2000, screen)).toEqual({ left: 1230, top: 750 });
    expect(clampOpenPosition(-40, -5, screen)).toEqual({ left: 0, top: 0 });
    expect(clampOpenPosition(100, 200, screen)).toEqual({ left: 100, top: 200 });
  });
  it('keeps a moved window reachable and sizes within 40 to 95 percent', () => {
    expect(clampMovePosition(-500, -10, 300, screen)).toEqual({ left: -260, top: 0 });
    expect(clampMovePosition(2000, 900, 300, screen)).toEqual({ left: 1260, top: 780 });
    expect(clampResize({ width: 100, height: 5000 }, screen)).toEqual({ width: 512, height: 760 });
  });
  it('remembers sizes as per-mille shares of at most 0.95', () => {
    expect(sizeShare(640, 1280)).toBe(500);
    expect(sizeShare(333.3, 1000)).toBe(333);
    expect(sizeOfShare(500, 1280)).toBe(640);
    expect(sizeOfShare(990, 1000)).toBe(950);
    expect(sizeOfShare(0, 1000)).toBeNull();
  });
  it.each<[number, number, boolean, boolean, string]>([
    [295, 195, false, false, 'nwse-resize'],
    [295, 100, false, false, 'ew-resize'],
    [150, 193, false, false, 'ns-resize'],
    [285, 100, false, false, 'default'],
    [285, 100, true, false, 'ew-resize'],
    [150, 100, false, true, 'move'],
  ])('at (%s, %s) in a 300 x 200 window (touch %s, panel %s) shows %s', (x, y, touch, panel, cursor) => {
    expect(toolWindowCursor(x, y, { width: 300, height: 200 }, touch, panel)).toBe(cursor);
  });
  it('declares hidden settings for the remembered place and shares', () => {
    const registry = new SettingsRegistry();
    const w = new ToolWindow();
    rememberWindowPosition(w, 'layersWindow', { left: 40, top: 60 }, registry);
    rememberWindowSize(w);
    expect(w.position).toEqual({ left: 40, top: 60 });
    for (const id of ['layersWindowLeft', 'layersWindowTop', 'layersWindowWidthShare', 'layersWindowHeightShare']) expect(registry.options.get(id)?.hidden).toBe(true);
    registry.setIntegerValue('layersWindowLeft', 900);
    const again = new ToolWindow();
    rememberWindowPosition(again, 'layersWindow', { left: 40, top: 60 }, registry);
    expect(again.position).toEqual({ left: 900, top: 60 });
    expect(registry.getIntegerValue('layersWindowWidthShare')).toBe(0);
  });
});
