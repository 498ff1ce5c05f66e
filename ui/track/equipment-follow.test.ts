import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { makeVec3 } from '../geometry/vec3';
import { ContextMenuProviders } from '../editor/context-menu';
import {
  ParamBarrier,
  ParamSignal,
  PropPole,
  TrackAnnotation,
  anchorToTrack,
  placeAnnotationOnTrack,
  placeSignalOnTrack,
  placePoleOnSide,
  registerTrackSideContextMenus,
  trackAnchorOf,
  trackSideMenuEntries,
} from './equipment';
import { poleMeshes } from './equipment-geometry';
import type { RefExt } from './placed';
import { fixtureModel, layChain } from './testing/fixtures';

const origin = new Pose(makeVec3(0, 0, 0), makeVec3(1, 0, 0));

function anchoredPole(piece = 'G9', route: [string, string] = ['c0', 'c1']) {
  const { model } = fixtureModel(87);
  const [g] = layChain(model, origin, [[piece, route[0], route[1]]]);
  const lookup = (id: string) => model.findElement(id);
  const p = new PropPole();
  p.id = model.nextElementId();
  p.context = model.context;
  model.addElements([p]);
  const pole = model.findElement(p.id) as PropPole;
  anchorToTrack(pole, g, route[0], route[1], 100, lookup);
  expect(placePoleOnSide(pole, makeVec3(100, -40, 0), lookup)).toBe(true);
  return { model, track: model.findElement(g.id) as RefExt, pole, lookup };
}

describe('a pole follows its track', () => {
  it('is placed again from its anchor, on its side, when the track moved', () => {
    const { track, pole } = anchoredPole();
    expect(pole.followLinkedElements(new Set(['unrelated']))).toBe(false);
    // The track turns a quarter about the origin: the anchor point goes to (0, 100).
    track.setPose(new Pose(makeVec3(0, 0, 0), makeVec3(0, 1, 0)));
    expect(pole.followLinkedElements(new Set([track.id]))).toBe(true);
    expect(pole.pose.position.x).toBeCloseTo(2000 / 87);
    expect(pole.pose.position.y).toBeCloseTo(100);
    expect(pole.pose.dir.x).toBeCloseTo(-1);
  });

  it('moves as far as its track when the anchor no longer names a route', () => {
    const { track, pole } = anchoredPole('WL');
    const before = pole.pose.position.clone();
    pole.setLink('track_anchor', { eid: track.id, lid: 'x,y,5' });
    track.setPose(new Pose(makeVec3(30, 20, 0), makeVec3(1, 0, 0)));
    expect(pole.followLinkedElements(new Set([track.id]))).toBe(true);
    expect([pole.pose.position.x - before.x, pole.pose.position.y - before.y]).toEqual([
      expect.closeTo(30),
      expect.closeTo(20),
    ]);
  });
});

function dropped<T extends ParamSignal | TrackAnnotation>(
  make: () => T,
  pointerY: number,
  sideOffset: number | null = null,
  piece = 'G9',
) {
  const { model } = fixtureModel(87);
  const [g] = layChain(model, origin, [[piece, 'c0', 'c1']]);
  const lookup = (id: string) => model.findElement(id);
  const e = make();
  e.id = model.nextElementId();
  e.context = model.context;
  if (sideOffset !== null) e.parameters.setFloatParameter('sideOffset', sideOffset);
  model.addElements([e]);
  const placed = model.findElement(e.id) as T;
  const track = model.findElement(g.id) as RefExt;
  const pointer = makeVec3(300, pointerY, 0);
  const ok =
    placed instanceof ParamSignal
      ? placeSignalOnTrack(placed, track, 'c0', 'c1', 300, pointer, lookup)
      : placeAnnotationOnTrack(placed as TrackAnnotation, track, 'c0', 'c1', 300, pointer, lookup);
  expect(ok).toBe(true);
  return { track, e: placed, lookup };
}

const poseNumbers = (p: Pose): number[] =>
  [p.position, p.dir, p.up]
    .flatMap((v) => [v.x, v.y, v.z])
    .map((x) => Math.round(x * 1e6) / 1e6 + 0);

// A quarter turn about the origin: (x, y) goes to (-y, x).
const quarter = (x: number, y: number): [number, number] => [-y, x];

describe('signals and annotations follow their track', () => {
  it.each([
    ['left, mast offset positive', 40, 3500],
    ['right, mast offset positive', -40, 3500],
    ['left, mast offset negative', 40, -3500],
    ['right, mast offset negative', -40, -3500],
  ])('a signal dropped %s stays where it was dropped and turns with its track', (_n, y, offset) => {
    const { track, e, lookup } = dropped(() => new ParamSignal(), y, offset);
    const before = e.pose.clone();
    const governed = trackAnchorOf(e, lookup)!;
    // Placing again from an unmoved track changes nothing.
    expect(e.followLinkedElements(new Set([track.id]))).toBe(true);
    expect(poseNumbers(e.pose)).toEqual(poseNumbers(before));
    expect(e.followLinkedElements(new Set(['unrelated']))).toBe(false);
    track.setPose(new Pose(makeVec3(0, 0, 0), makeVec3(0, 1, 0)));
    expect(e.followLinkedElements(new Set([track.id]))).toBe(true);
    const [px, py] = quarter(before.position.x, before.position.y);
    const [dx, dy] = quarter(before.dir.x, before.dir.y);
    expect(poseNumbers(e.pose)).toEqual(
      poseNumbers(new Pose(makeVec3(px, py, before.position.z), makeVec3(dx, dy, 0))),
    );
    // The mast stays on the side it was dropped on, and the anchor still names the governed direction.
    expect(trackAnchorOf(e, lookup)).toMatchObject({ a: governed.a, b: governed.b, s: governed.s });
    const mastX = e.pose.position.x + e.pose.dir.x * (offset / 87);
    expect(Math.sign(mastX)).toBe(-Math.sign(y));
  });

  it.each([
    ['left', 40],
    ['right', -40],
  ])('an annotation dropped on the %s stays on its anchor point, facing along it', (_n, y) => {
    const { track, e } = dropped(() => new TrackAnnotation(), y);
    const before = e.pose.clone();
    expect(e.followLinkedElements(new Set([track.id]))).toBe(true);
    expect(poseNumbers(e.pose)).toEqual(poseNumbers(before));
    // The track moves along and turns half round about its start.
    track.setPose(new Pose(makeVec3(500, 100, 0), makeVec3(-1, 0, 0)));
    expect(e.followLinkedElements(new Set([track.id]))).toBe(true);
    expect(poseNumbers(e.pose)).toEqual(
      poseNumbers(new Pose(makeVec3(200, 100, 0), makeVec3(-before.dir.x, -before.dir.y, 0))),
    );
    expect(e.facing).toBe(Math.sign(y));
  });

  it.each([
    ['a signal', () => new ParamSignal()],
    ['an annotation', () => new TrackAnnotation()],
  ])('%s moves as far as its track when the anchor no longer names a route', (_n, make) => {
    const { track, e } = dropped(make as () => ParamSignal | TrackAnnotation, 40, null, 'WL');
    const before = e.pose.clone();
    e.setLink('track_anchor', { eid: track.id, lid: 'x,y,5' });
    track.setPose(new Pose(makeVec3(30, 20, 0), makeVec3(1, 0, 0)));
    expect(e.followLinkedElements(new Set([track.id]))).toBe(true);
    expect(poseNumbers(e.pose)).toEqual(
      poseNumbers(
        new Pose(
          makeVec3(before.position.x + 30, before.position.y + 20, before.position.z),
          before.dir,
        ),
      ),
    );
  });
});

describe('pole handles', () => {
  it.each([
    ['simple_pole', 2],
    ['lattice_pole', 2],
    ['cantilever_pole', 1],
    ['hanger_post', 1],
  ] as const)('%s has %i handles', (kind, n) => {
    const p = new PropPole();
    p.kind = kind;
    expect(p.handles().list).toHaveLength(n);
  });

  it('the top sets the height and the boom end its length, clamped to their ranges', () => {
    const { pole } = anchoredPole();
    const h = pole.handles();
    const top = h.info(0).position;
    expect(top.z).toBeCloseTo(9000 / 87);
    h.applyDrag(0, makeVec3(top.x, top.y, 6000 / 87));
    expect(pole.num('height')).toBeCloseTo(6000, 6);
    h.applyDrag(0, makeVec3(top.x, top.y, 1e6));
    expect(pole.num('height')).toBe(30000);
    const boom = pole.handles();
    // The boom end lies 3000 along the pole's +X (which points at the track, here +y).
    const end = boom.info(1).position;
    expect(end.y - pole.pose.position.y).toBeCloseTo(3000 / 87);
    boom.applyDrag(1, makeVec3(pole.pose.position.x, pole.pose.position.y - 50, end.z));
    expect(pole.num('boomLength')).toBe(0);
  });
});

describe('pole shafts', () => {
  const shaft = (kind: string, set: Record<string, number> = {}) => {
    const { pole } = anchoredPole();
    pole.kind = kind;
    pole.parameters.setFloatParameter('verticalOffset', 0);
    pole.parameters.setFloatParameter('socketHeight', 0);
    pole.parameters.setFloatParameter('boomLength', 0);
    for (const [k, v] of Object.entries(set))
      if (k === 'diagonalCount') pole.parameters.set(k, 'i', v);
      else pole.parameters.setFloatParameter(k, v);
    pole.parameters.setStringParameter('wireSystem', 'none');
    return poleMeshes(pole)[0];
  };

  it('an h-beam is its flanges wide across and reaches half the boom width above the top', () => {
    const b = shaft('h_beam_pole', { flangeWidth: 200, poleWidth: 300 }).bounds();
    expect([b.lower.x, b.higher.x, b.lower.y, b.higher.y]).toEqual(
      [-150, 150, -100, 100].map((v) => expect.closeTo(v / 87, 6)),
    );
    expect(b.higher.z).toBeCloseTo((9000 + 75) / 87, 6);
  });

  it('a lattice keeps to its width and gains members with more storeys', () => {
    const two = shaft('lattice_pole', { diagonalCount: 2 });
    const six = shaft('lattice_pole', { diagonalCount: 6 });
    const b = six.bounds();
    expect([b.lower.x, b.higher.x]).toEqual([-250, 250].map((v) => expect.closeTo(v / 87, 3)));
    // The top strut lies on the shaft's top, its tube at most a member's width above it.
    expect(b.higher.z).toBeGreaterThanOrEqual((9000 + 75) / 87);
    expect(b.higher.z).toBeLessThan((9000 + 75 + 50) / 87);
    expect(six.triangles.length).toBeGreaterThan(two.triangles.length);
  });
});

describe('context menus', () => {
  it('offer the flips of anchored signals and poles and apply them through the model', () => {
    const { model, track, pole, lookup } = anchoredPole();
    const s = new ParamSignal();
    s.id = model.nextElementId();
    s.context = model.context;
    model.addElements([s]);
    const signal = model.findElement(s.id) as ParamSignal;
    anchorToTrack(signal, track, 'c0', 'c1', 300, lookup);
    expect(trackSideMenuEntries(model, [signal]).map((e) => e.id)).toEqual(['signal_flip']);
    expect(trackSideMenuEntries(model, [pole, signal])).toEqual([]);
    expect(trackSideMenuEntries(model, [new PropPole()])).toEqual([]);
    trackSideMenuEntries(model, [signal])[0].action!('signal_flip');
    const flipped = trackAnchorOf(model.findElement(signal.id) as ParamSignal, lookup)!;
    expect([flipped.a, flipped.b]).toEqual(['c1', 'c0']);
    const menus = new ContextMenuProviders();
    const count = menus.providers.length;
    registerTrackSideContextMenus(menus, model);
    expect(menus.providers.length).toBe(count + 1);
    const [entry] = menus.collect([pole], pole);
    expect([entry.id, entry.translationKey]).toEqual([
      'pole_flip_track_side',
      'flip-pole-track-side-context-menu',
    ]);
    const y = pole.pose.position.y;
    entry.action!(entry.id);
    expect((model.findElement(pole.id) as PropPole).pose.position.y).toBeCloseTo(-y);
  });
});

describe('track-side equipment in picking and in the plan', () => {
  it('signals, barriers and annotations win picks; annotations are drawn above the plan', () => {
    const all = [new ParamSignal(), new ParamBarrier(), new TrackAnnotation(), new PropPole()];
    expect(all.map((e) => e.isPreferredPick())).toEqual([true, true, true, false]);
    expect(all.map((e) => e.drawsOnTopIn2d())).toEqual([false, false, true, false]);
  });
});
