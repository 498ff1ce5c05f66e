import { afterEach, describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { solidEvaluationScheduler } from '../document/parametric';
import { readZvl, writeZvl } from '../document/zvl';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { defaultMaterial } from '../mesh/material';
import { buildBox } from '../structures/solids';
import { CsgNode, combineElements } from '../elements/csg-node';
import { newSolidMesh } from '../elements/triangle-mesh';
import { CountingSlots, solidsContext, solidsDocument } from '../elements/testing/solids-fixture';
import { frameBox, gridSpacing, orthoGridLabel, toPlan, wheelFactor, zoomAbout } from './canvas-2d-view';
import { hillshadePixels } from './hillshade';
import { joystickValue } from './joystick';
import { canRemoveStation, editStation, insertStation, removeStation, type LoftStation } from './loft-stations';
import { collapseSolidNodes } from './multipart-collapse';
import { formatSimClock } from './sim-clock-display';

afterEach(() => solidEvaluationScheduler.clear());

describe('2D canvas view', () => {
  it.each([
    [1, 50],
    [0.05, 1000],
    [3, 20],
    [48, 1],
    [0.48, 100],
    [10000, 0.005],
  ])('at zoom %s draws grid lines every %s', (zoom, spacing) => {
    expect(gridSpacing(zoom)).toBeCloseTo(spacing, 12);
  });

  it('keeps the plan point under the pointer fixed through wheel steps both ways', () => {
    const size = { width: 800, height: 600 };
    let view = { center: { x: 120, y: -40 }, zoom: 0.05 };
    const at = { x: 613, y: 97 };
    const fixed = toPlan(view, size, at);
    for (const delta of [-100, -100, 100, -3]) {
      view = zoomAbout(view, size, at, wheelFactor(delta));
      const p = toPlan(view, size, at);
      expect(p.x).toBeCloseTo(fixed.x, 9);
      expect(p.y).toBeCloseTo(fixed.y, 9);
    }
    expect(view.zoom).toBeCloseTo(0.05 * 1.15 * 1.15, 12);
  });

  it('frames a box with the margin and keeps degenerate sides at 1', () => {
    expect(frameBox({ x: 0, y: 0 }, { x: 1000, y: 500 }, { width: 400, height: 400 })).toEqual({ center: { x: 500, y: 250 }, zoom: 0.4 / 1.24 });
    expect(frameBox({ x: 5, y: 5 }, { x: 5, y: 5 }, { width: 100, height: 50 }, 0).zoom).toBe(50);
  });

  it.each([
    [250, 50, 1, true, '250'],
    [2.5, 5, 1, true, '2.5'],
    [2000, 500, 1, false, '2.0'],
    [20000, 5000, 1, false, '20'],
    [100, 20, 87, true, '8700'],
  ])('labels %s (spacing %s, factor %s, model scale %s) as %s', (value, spacing, factor, modelScale, label) => {
    expect(orthoGridLabel(value, spacing, factor, modelScale)).toBe(label);
  });
});

describe('joystick', () => {
  const r = 66;
  const reach = 0.72 * r;
  it.each([
    [0, 0, 0],
    [0.18 * reach, 0, 0],
    [reach, 0, 1],
    [2 * reach, 0, 1],
    [(0.18 + 0.82 / 2) * reach, 0, 0.5],
  ])('an offset of %s px reports length %s', (dx, dy, length) => {
    const v = joystickValue(dx, dy, r);
    expect(Math.hypot(v.x, v.y)).toBeCloseTo(length, 9);
  });
  it('points up for a pointer above the centre and keeps the direction', () => {
    const v = joystickValue(-30, -30, r);
    expect(v.x).toBeLessThan(0);
    expect(v.y).toBeCloseTo(-v.x, 12);
  });
});

describe('hillshade preview', () => {
  it('shades a flat grid evenly in the low-ground tint', () => {
    const px = hillshadePixels({ width: 3, height: 2, values: new Float64Array(6).fill(7), spacing: 10 });
    const l = 0.35 + 0.65 * 0.707;
    const expected = [255 * l * 0.35, 255 * l * 0.55, 255 * l * 0.65, 255].map((v) => Math.round(v));
    for (let i = 0; i < 6; i++) expect(Array.from(px.slice(i * 4, i * 4 + 4))).toEqual(expected);
    expect(expected).toEqual([72, 114, 134, 255]);
  });
  it('lights slopes rising towards the light less than the flat top and tints high ground warmer', () => {
    const values = [0, 10, 20, 20, 20];
    const px = hillshadePixels({ width: 5, height: 1, values, spacing: 10 });
    const red = (i: number) => px[i * 4]!;
    const blue = (i: number) => px[i * 4 + 2]!;
    expect(red(4)).toBeGreaterThan(red(0));
    expect(blue(0)).toBeGreaterThan(blue(4) * 0.9);
  });
});

describe('loft stations', () => {
  const st = (x: number): LoftStation => ({ x, halfWidth: 100, z0: 0, z1: 200, yaw: 0, tilt: 0, twist: 0 });

  it('adds halfway to the next station along the sweep, or 500 beyond the last', () => {
    const list = [st(0), st(1000), st(400)];
    expect(insertStation(list, 0)).toMatchObject({ index: 1, stations: [{ x: 0 }, { x: 200 }, { x: 1000 }, { x: 400 }] });
    expect(insertStation(list, 1).stations[2]!.x).toBe(1500);
    expect(insertStation(list, 2).stations[3]!.x).toBe(700);
  });

  it('removes only while more than two remain and selects the previous station', () => {
    expect(canRemoveStation([st(0), st(1)])).toBe(false);
    expect(removeStation([st(0), st(1)], 1).stations).toHaveLength(2);
    const r = removeStation([st(0), st(1000), st(500)], 1);
    expect(r.stations.map((s) => s.x)).toEqual([0, 500]);
    expect(r.index).toBe(1);
    expect(removeStation([st(0), st(1000), st(500)], 0)).toMatchObject({ index: 1, stations: [{ x: 1000 }, { x: 500 }] });
  });

  it.each([
    ['halfWidth', -5, { halfWidth: 1 }],
    ['z0', 250, { z0: 199 }],
    ['z1', -10, { z1: 1 }],
    ['tilt', 95, { tilt: 80 }],
    ['yaw', -90, { yaw: -80 }],
    ['twist', 1000, { twist: 720 }],
    ['x', 12.5, { x: 12.5 }],
  ] as const)('holds %s = %s within its limits', (field, value, expected) => {
    expect(editStation(st(0), field, value)).toMatchObject(expected);
  });
});

describe('multipart collapse', () => {
  const box = (id: string, x: number) => {
    const e = newSolidMesh(buildBox(10, 10, 10, defaultMaterial()));
    e.pose = new Pose(new Vec3(x, 0, 0));
    return { ...e.toNode(false), id };
  };
  async function plan(ids: string[]) {
    const doc = solidsDocument(solidsContext({ solidSlots: new CountingSlots() }));
    await doc.load(readZvl(writeZvl({ _type: 'Plan', version: '5', _items: ids.map((id, i) => box(id, 20 * i)) }))!);
    return doc.model;
  }

  it('replaces a union left with one part by that part, where it was in the world, in one change', async () => {
    const model = await plan(['2', '3']);
    const [a, b] = model.elements as PlacedElement[];
    const node = combineElements(model, [a!, b!], 'union')!;
    node.pose = new Pose(new Vec3(0, 50, 0));
    model.deleteElements([model.findElement('3')!]);
    const before = model.current;
    collapseSolidNodes(model, model.findElement(node.id) as PlacedElement, true);
    expect(model.current).toBe(before + 1);
    expect(model.elements.map((e) => e.id)).toEqual(['2']);
    const pos = (model.elements[0] as PlacedElement).pose.position;
    expect([pos.x, pos.y, pos.z].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0, 50, 0]);
    model.undo();
    expect(model.elements.map((e) => e.type)).toEqual(['CsgNode']);
  });

  it('deletes nested nodes left empty and keeps a node with two parts', async () => {
    const model = await plan(['2', '3', '4']);
    const [a, b, c] = model.elements as PlacedElement[];
    const inner = combineElements(model, [c!], 'subtract')!;
    const outer = combineElements(model, [a!, b!, model.findElement(inner.id) as PlacedElement], 'union')!;
    model.deleteElements([model.findElement('4')!]);
    collapseSolidNodes(model, model.findElement(outer.id) as PlacedElement, true);
    const kept = model.findElement(outer.id) as CsgNode;
    expect(kept.getChildren().map((e) => e.id)).toEqual(['2', '3']);
    // Without the container itself only the nested nodes are tidied.
    model.deleteElements([model.findElement('3')!]);
    collapseSolidNodes(model, model.findElement(outer.id) as PlacedElement, false);
    expect((model.findElement(outer.id) as CsgNode).getChildren().map((e) => e.id)).toEqual(['2']);
  });
});

describe('simulation clock read-out', () => {
  const today = new Date(2026, 5, 1, 9, 0, 0);
  it.each([
    [{ time: new Date(2026, 5, 1, 7, 5, 9), rate: 60, running: true }, '07:05:09 \u00d760', null],
    [{ time: new Date(2026, 5, 1, 7, 5, 9), rate: 60, running: false }, '07:05:09', null],
    [{ time: new Date(2026, 5, 1, 23, 59, 59), rate: 1, running: true }, '23:59:59', null],
    [{ time: new Date(2026, 11, 24, 18, 0, 0), rate: 2.5, running: true }, '18:00:00 \u00d72.5', '2026-12-24'],
  ])('shows %o as %s', (state, time, date) => {
    expect(formatSimClock(state, today)).toEqual({ time, date });
  });
});
