import { describe, expect, it } from 'vitest';
import { Layer, LayerTable } from '../../document/layers';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { makeTrackPiece, type RefExt } from '../../track/placed';
import { fixtureModel } from '../../track/testing/fixtures';
import { pointsOfInterest, snapPoint, type SnapGuideline } from './index';
import { addProbe, emptyModel, snapContext } from './testing/fixtures';

const none = new Set<string>();

describe('snapPoint', () => {
  // One element offers a corner at (12, 0); the pointer is at 1 pixel per mm, snap distance 100.
  const corner = (priority = 0) => {
    const model = emptyModel();
    addProbe(model, 'a', new Pose(new Vec3(12, 0, 0)), [
      { at: { x: 0, y: 0, z: 0 }, hint: 'bb-corner', priority },
    ]);
    return model;
  };
  it.each<
    [
      string,
      { x: number; y: number },
      Record<string, unknown>,
      SnapGuideline[],
      { x: number; y: number; hint: string } | null,
    ]
  >([
    [
      'a point of interest nearer than the grid point wins',
      { x: 13, y: 0 },
      { snapGrid: true },
      [],
      { x: 12, y: 0, hint: 'bb-corner' },
    ],
    [
      'the grid point nearer than the point of interest wins',
      { x: 17, y: 1 },
      { snapGrid: true },
      [],
      { x: 20, y: 0, hint: 'grid' },
    ],
    // (11, 0) lies 1 mm from the grid point (10, 0) and 1 mm from the corner.
    [
      'at equal plan distance the point of interest (priority 0) beats the grid (3)',
      { x: 11, y: 0 },
      { snapGrid: true },
      [],
      { x: 12, y: 0, hint: 'bb-corner' },
    ],
    [
      'the nearer of two vertical guidelines gives x, a horizontal one y at the same time',
      { x: 55, y: 47 },
      {},
      [
        { offset: 40, horizontal: false },
        { offset: 60, horizontal: false },
        { offset: 50, horizontal: true },
      ],
      { x: 60, y: 50, hint: 'guideline' },
    ],
    [
      'a guideline beyond the snap distance does not count',
      { x: 55, y: 47 },
      { snapDistance: 4 },
      [
        { offset: 60, horizontal: false },
        { offset: 50, horizontal: true },
      ],
      { x: 55, y: 50, hint: 'guideline' },
    ],
    [
      'guidelines are ignored with "snapGuideline" off',
      { x: 55, y: 47 },
      { snapGuideline: false },
      [{ offset: 60, horizontal: false }],
      { x: 12, y: 0, hint: 'bb-corner' },
    ],
    [
      'the winner counts only within the snap distance on screen',
      { x: 150, y: 0 },
      { snapDistance: 100 },
      [],
      null,
    ],
    ['with everything off nothing snaps', { x: 13, y: 0 }, { snapPoi: false }, [], null],
  ])('%s', (_name, at, settings, guidelines, expected) => {
    const ctx = snapContext({ model: corner(), settings, guidelines });
    const p = snapPoint(
      ctx,
      new Vec3(at.x, at.y, 0),
      none,
      ctx.view.rayAt(at.x, at.y),
      ctx.view.toScreen({ ...at, z: 0 }),
    );
    if (!expected) expect(p).toBeNull();
    else expect({ x: p!.position!.x, y: p!.position!.y, hint: p!.hint }).toEqual(expected);
  });

  it('the grid keeps the height of the point', () => {
    const ctx = snapContext({ settings: { snapGrid: true }, grid: { x: 25, y: 4 } });
    const p = snapPoint(ctx, new Vec3(37, 7, 12.5), none, null, null);
    expect(p!.position).toMatchObject({ x: 25, y: 8, z: 12.5 });
    expect(p!.priority).toBe(3);
  });

  it('without a point takes the point of interest nearest to the pointer, a lower priority winning a tie', () => {
    const model = emptyModel();
    addProbe(model, 'a', new Pose(new Vec3(10, 0, 0)), [
      { at: { x: 0, y: 0, z: 0 }, hint: 'far', priority: 1 },
    ]);
    addProbe(model, 'b', new Pose(new Vec3(-10, 0, 0)), [
      { at: { x: 0, y: 0, z: 0 }, hint: 'tied', priority: 0.5 },
    ]);
    addProbe(model, 'c', new Pose(new Vec3(0, 30, 0)), [
      { at: { x: 0, y: 0, z: 0 }, hint: 'away' },
    ]);
    const ctx = snapContext({ model });
    expect(
      snapPoint(ctx, null, none, ctx.view.rayAt(0, 0), ctx.view.toScreen({ x: 0, y: 0, z: 0 }))
        ?.hint,
    ).toBe('tied');
    expect(
      snapPoint(ctx, null, none, ctx.view.rayAt(0, 200), ctx.view.toScreen({ x: 0, y: 200, z: 0 })),
    ).toBeNull();
  });
});

describe('points of interest', () => {
  it('skip excluded elements, points of excluded sources, target-less usages, hidden layers and unfit kinds', () => {
    const model = emptyModel();
    const layers = new LayerTable();
    layers.set(new Layer('2', 'hidden', false));
    addProbe(model, 'a', new Pose(), [
      { at: { x: 1, y: 0, z: 0 }, hint: 'pt' },
      { at: { x: 2, y: 0, z: 0 }, hint: 'face', kind: 'surface' },
      { at: { x: 3, y: 0, z: 0 }, hint: 'src-only', usage: 'source' },
      { at: { x: 4, y: 0, z: 0 }, hint: 'tgt', usage: 'target' },
    ]);
    addProbe(model, 'b', new Pose(), [{ at: { x: 5, y: 0, z: 0 }, hint: 'excluded' }]);
    const hidden = addProbe(model, 'c', new Pose(), [{ at: { x: 6, y: 0, z: 0 }, hint: 'hidden' }]);
    hidden.layer = '2';
    const ctx = snapContext({ model, layers });
    const hints = (kind: string) =>
      pointsOfInterest(ctx, null, new Set(['b']), kind).map((p) => p.hint);
    expect(hints('any')).toEqual(['pt', 'face', 'tgt']);
    expect(hints('point')).toEqual(['pt', 'tgt']);
    expect(hints('surface')).toEqual(['face']);
    // A placement target such as "wall" takes every kind.
    expect(hints('wall')).toEqual(['pt', 'face', 'tgt']);
  });

  it('free track ends are targets even with "snapPoi" off, connected ends are not', () => {
    const { model } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', model.context);
    a.id = '1';
    const b = makeTrackPiece('G1', 'fx', model.context);
    b.id = '2';
    b.pose = new Pose(new Vec3(230, 0, 0), new Vec3(1, 0, 0));
    model.addElements([a, b]);
    (model.findElement('1') as RefExt).setLink('c1', { eid: '2', lid: 'c0' });
    const ctx = snapContext({ model, settings: { snapPoi: false } });
    const free = pointsOfInterest(ctx, null, none, 'any').map((p) => [
      p.source?.id,
      p.linkId,
      p.position!.x,
      p.dir!.x,
    ]);
    // Each as the piece offers it: pointing out of the piece.
    expect(free).toEqual([
      ['1', 'c0', 0, -1],
      ['2', 'c1', 460, 1],
    ]);
    expect(pointsOfInterest(ctx, null, none, 'surface')).toEqual([]);
    expect(pointsOfInterest(ctx, null, new Set(['1']), 'point').map((p) => p.source?.id)).toEqual([
      '2',
    ]);
  });
  it('follow a link made or cut after they were asked for, and a moved piece', () => {
    const { model } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', model.context);
    a.id = '1';
    const b = makeTrackPiece('G1', 'fx', model.context);
    b.id = '2';
    b.pose = new Pose(new Vec3(230, 0, 0), new Vec3(1, 0, 0));
    model.addElements([a, b]);
    const [p, q] = [model.findElement('1') as RefExt, model.findElement('2') as RefExt];
    const ctx = snapContext({ model, settings: { snapPoi: false } });
    const open = () => pointsOfInterest(ctx, null, none, 'any').map((x) => x.source!.id + ':' + x.linkId + '@' + x.position!.x);
    expect(open()).toEqual(['1:c0@0', '1:c1@230', '2:c0@230', '2:c1@460']);
    p.setLink('c1', { eid: '2', lid: 'c0' });
    expect(open()).toEqual(['1:c0@0', '2:c1@460']);
    q.setLink('c0', null);
    expect(open()).toEqual(['1:c0@0', '1:c1@230', '2:c0@230', '2:c1@460']);
    q.pose = new Pose(new Vec3(300, 0, 0), new Vec3(1, 0, 0));
    q.markDirty();
    expect(open()).toEqual(['1:c0@0', '1:c1@230', '2:c0@300', '2:c1@530']);
  });
  it('of a piece follow it when it moves: its ends and the position along it under the ray', () => {
    const { model } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', model.context);
    a.id = '1';
    model.addElements([a]);
    const p = model.findElement('1') as RefExt;
    const ctx = snapContext({ model });
    const seen = (x: number, y: number) => {
      ctx.pointAt(x, y);
      return pointsOfInterest(ctx, ctx.ray, none, 'any')
        .filter((q) => q.source === p)
        .map((q) => q.hint + '@' + Math.round(q.position!.x) + ',' + Math.round(q.position!.y));
    };
    expect(seen(100, 5)).toContain('track_pos@100,0');
    p.pose = new Pose(new Vec3(0, 300, 0), new Vec3(1, 0, 0));
    p.markDirty(false);
    expect(seen(100, 305)).toEqual(['connector@0,300', 'connector@230,300', 'track_pos@100,300', 'connector@0,300', 'connector@230,300']);
    // the pose moved again
    p.pose = p.pose.withPosition(new Vec3(0, -300, 0));
    p.markDirty(false);
    expect(seen(50, -300)).toContain('track_pos@50,-300');
    expect(seen(50, -300)).toContain('connector@230,-300');
  });
});
