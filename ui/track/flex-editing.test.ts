import { beforeAll, describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import type { Model } from '../document/model';
import { dockAt } from './gap-close';
import {
  BezierFlexEdit,
  bezierWorldPoints,
  flexFromBezier,
  flexFromStraight,
  isBezierFlex,
  isStraightFlex,
  nearestSnapTarget,
  StraightFlexEdit,
  straightWorldEnds,
} from './flex-editing';
import { makeTrackPiece, type RefExt } from './placed';
import { connectorsMatch } from './rail';
import { shippedModel } from './testing/shipped-library';

const PIKO = 'PIKO A-Gleis H0';
const FLEX = '55209';

let model: Model;
beforeAll(async () => {
  ({ model } = await shippedModel([PIKO]));
});

const flexAt = (x: number, y: number): RefExt => {
  const e = makeTrackPiece(FLEX, PIKO, model.context);
  // Docked at an end pointing out along +X, the piece runs on along +X.
  dockAt(e, 'c0', new Pose({ x, y, z: 0 }, { x: 1, y: 0, z: 0 }));
  return e;
};
const close = (a: { x: number; y: number }, b: { x: number; y: number }) => Math.hypot(a.x - b.x, a.y - b.y);

describe('straight flex', () => {
  it('is the catalogue flex piece, its axis from c0 to c1', () => {
    const e = flexAt(100, 50);
    expect([isStraightFlex(e), isBezierFlex(e)]).toEqual([true, false]);
    const [a, b] = straightWorldEnds(e)!;
    expect(close(a, e.connectorPose('c0')!.position)).toBeLessThan(1e-9);
    expect(close(b, e.connectorPose('c1')!.position)).toBeLessThan(1e-9);
    expect(close(a, b)).toBeCloseTo(940, 6);
  });

  it('moves an end along the axis only, never closer than 1 mm to the other', () => {
    const cases: [0 | 1, Vec3, number, number][] = [
      // end, pointer, new start x, new end x (the axis runs +X from 0 to 940)
      [1, new Vec3(500, 80, 0), 0, 500],
      [0, new Vec3(300, -40, 0), 300, 940],
      [0, new Vec3(2000, 0, 0), 939, 940],
      [1, new Vec3(-50, 0, 0), 0, 1],
    ];
    for (const [end, to, sx, ex] of cases) {
      const edit = new StraightFlexEdit(new Vec3(0, 0, 0), new Vec3(940, 0, 0));
      edit.moveEnd(end, to);
      expect([edit.start.x, edit.start.y, edit.end.x, edit.end.y], `${end} ${to.x}`).toEqual([sx, 0, ex, 0]);
      expect([...edit.movedEnds]).toEqual([end]);
    }
  });

  it('rebuilds the piece under its id with its connections, ends where the handles left them', () => {
    const e = flexAt(0, 0);
    e.id = 'F';
    e.connections.set('c0', 'N');
    const edit = new StraightFlexEdit(...straightWorldEnds(e)!);
    edit.moveEnd(1, new Vec3(400, 0, 0));
    const next = flexFromStraight(e, edit.start, edit.end);
    expect([next.id, next.refname, next.inline?.routeElements.size]).toEqual(['F', FLEX, 1]);
    expect(next.connections.get('c0')).toBe('N');
    expect(close(next.connectorPose('c0')!.position, { x: 0, y: 0 })).toBeLessThan(1e-9);
    expect(close(next.connectorPose('c1')!.position, { x: 400, y: 0 })).toBeLessThan(1e-9);
    expect(next.connectorPose('c1')!.dir.x).toBeCloseTo(1, 9);
  });
});

describe('Bezier flex', () => {
  const straightCubic = () => [0, 1, 2, 3].map((k) => new Vec3(100 * k, 0, 0));

  it('round-trips its world control points through the rebuilt piece', () => {
    const pts = [new Vec3(10, 20, 0), new Vec3(110, 20, 0), new Vec3(250, 120, 0), new Vec3(300, 220, 0)];
    const e = flexFromBezier(flexAt(0, 0), pts);
    expect(isBezierFlex(e)).toBe(true);
    const back = bezierWorldPoints(e)!;
    back.forEach((p, i) => expect(close(p, pts[i]), String(i)).toBeLessThan(1e-9));
    // Connectors at the ends, pointing out along the tangents.
    const c1 = e.connectorPose('c1')!;
    expect(close(c1.position, pts[3])).toBeLessThan(1e-9);
    expect(c1.dir.x * 50 + c1.dir.y * 100).toBeCloseTo(Math.hypot(50, 100), 6);
  });

  it('snaps an end onto a target end and points against it, the inner point following', () => {
    const edit = new BezierFlexEdit(straightCubic());
    // A target end at (400, 200) whose piece lies below it: it points out along +Y.
    const target = { position: new Vec3(400, 200, 0), dir: new Vec3(0, 1, 0) };
    edit.moveEnd(3, new Vec3(390, 190, 0), target);
    expect(edit.points[3]).toEqual(new Vec3(400, 200, 0));
    // The inner point keeps its distance of 100 along the target's outward direction.
    expect(close(edit.points[2], { x: 400, y: 300 })).toBeLessThan(1e-9);
    const e = flexFromBezier(flexAt(0, 0), edit.points);
    const targetPose = new Pose(target.position, target.dir);
    expect(connectorsMatch(e.connectorPose('c1')!, targetPose)).toBe(true);
    expect([...edit.movedEnds]).toEqual([3]);
  });

  it('keeps the tangent of an end moved freely, or snapped with its direction kept', () => {
    const free = new BezierFlexEdit(straightCubic());
    free.moveEnd(0, new Vec3(-20, 30, 0));
    expect([free.points[0], free.points[1]]).toEqual([new Vec3(-20, 30, 0), new Vec3(80, 30, 0)]);
    const kept = new BezierFlexEdit(straightCubic());
    kept.moveEnd(0, new Vec3(0, 0, 0), { position: new Vec3(5, 5, 0), dir: new Vec3(0, 1, 0) }, true);
    expect(kept.points[1]).toEqual(new Vec3(105, 5, 0));
    const noDirection = new BezierFlexEdit(straightCubic());
    noDirection.moveEnd(0, new Vec3(0, 0, 0), { position: new Vec3(5, 5, 0), dir: null });
    expect(noDirection.points[1]).toEqual(new Vec3(105, 5, 0));
    expect(noDirection.movedEnds.has(0)).toBe(true);
  });

  it('holds inner points on the end tangent at least 1 mm out, and turns an end by its direction handle', () => {
    const edit = new BezierFlexEdit(straightCubic());
    edit.moveInner(1, new Vec3(50, 70, 0));
    expect(edit.points[1]).toEqual(new Vec3(50, 0, 0));
    edit.moveInner(1, new Vec3(-80, 0, 0));
    expect(edit.points[1]).toEqual(new Vec3(1, 0, 0));
    edit.moveInner(2, new Vec3(250, 10, 0));
    expect(close(edit.points[2], { x: 250, y: 0 })).toBeLessThan(1e-9);
    expect(close(edit.directionHandle(3), { x: 400, y: 0 })).toBeLessThan(1e-9);
    // The direction handle swung to straight above the end: the curve now comes up into it from below.
    edit.turnEnd(3, new Vec3(300, 100, 0));
    expect(close(edit.points[2], { x: 300, y: -50 })).toBeLessThan(1e-9);
    expect(close(edit.directionHandle(3), { x: 300, y: 100 })).toBeLessThan(1e-9);
    expect(edit.movedEnds.size).toBe(0);
  });

  it('picks the nearest target within the limit', () => {
    const t = (x: number) => ({ position: new Vec3(x, 0, 0), dir: null });
    const targets = [t(0), t(30), t(70)];
    const d = (a: Vec3, b: Vec3) => Math.abs(a.x - b.x);
    expect(nearestSnapTarget(new Vec3(40, 0, 0), targets, d, 100)).toBe(targets[1]);
    expect(nearestSnapTarget(new Vec3(200, 0, 0), targets, d, 100)).toBeNull();
    expect(nearestSnapTarget(new Vec3(40, 0, 0), targets, () => null, 100)).toBeNull();
  });
});
