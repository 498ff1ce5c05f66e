import { beforeAll, describe, expect, it } from 'vitest';
import type { Model } from '../document/model';
import { Pose } from '../geometry/pose';
import { connectTwoEnds } from '../modules/connect-ends';
import type { ModuleStore } from '../modules/module-store';
import { firstFlexPiece } from './auto-flex';
import { closeGapEntries, type CloseGapHost } from './close-gap-tool';
import { dockAt } from './gap-close';
import { checkTrackConnections, makeTrackPiece, openConnectors, RefExt } from './placed';
import { shippedModel } from './testing/shipped-library';

const C = 'Märklin C-Gleis H0';
const PIKO = 'PIKO A-Gleis H0';
const quiet = { error: () => {}, warn: () => {} };
const pose = (x: number, y: number, dx: number, dy: number, z = 0): Pose => new Pose({ x, y, z }, { x: dx, y: dy, z: 0 });

let model: Model;
let store: ModuleStore;
beforeAll(async () => {
  ({ model, store } = await shippedModel([C, PIKO]));
});

/** A C straight whose "c0" meets the pose head on; answers it placed. */
function straightAt(p: Pose, vm?: number): RefExt {
  const e = makeTrackPiece('24188', C, model.context);
  e.id = model.nextElementId();
  dockAt(e, 'c0', p);
  if (vm !== undefined) e.vm = vm;
  model.addElements([e]);
  return model.findElement(e.id) as RefExt;
}

const host = (minRadius: number | null, active = [C]): CloseGapHost & { selected: RefExt[] } => {
  const h: CloseGapHost & { selected: RefExt[] } = {
    selected: [],
    model: () => model,
    activeModules: () => active.map((m) => store.trackModule(m)!),
    preview: () => {},
    select: (p) => (h.selected = [...p]),
    flex: {
      connect: connectTwoEnds,
      loadedModules: () => [C, PIKO].map((m) => store.trackModule(m)!),
      planMinRadius: () => minRadius,
    },
  };
  return h;
};

const near = (a: { x: number; y: number; z: number }, b: { x: number; y: number; z: number }): number =>
  Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);

describe('Auto-flex', () => {
  // The first straight's open end is at (188, y) heading +X; the second's end faces back into the gap.
  const cases: { name: string; second: (y: number) => Pose; minRadius: number | null; segments: number | null }[] = [
    { name: 'on one line facing each other: one straight', second: (y) => pose(1000, y, 1, 0, 12), minRadius: 360, segments: 1 },
    { name: 'at a right angle: a straight and an arc', second: (y) => pose(1000, y + 600, 0, 1, 12), minRadius: 360, segments: 2 },
    // The plan's radius is too large for the arc of 600; the stock's smallest curve (360) is the fallback.
    { name: 'at a right angle, plan radius too large: the fallback radius', second: (y) => pose(1000, y + 600, 0, 1, 12), minRadius: 700, segments: 2 },
    { name: 'parallel and offset: an S-curve', second: (y) => pose(1600, y + 200, 1, 0, 12), minRadius: 360, segments: null },
  ];
  cases.forEach(({ name, second, minRadius, segments }, i) =>
    it(name + '; one undo step, joined at both ends, selected', () => {
      const y = 3000 * (i + 1);
      const a = straightAt(pose(0, y, 1, 0, 12), 5);
      const b = straightAt(second(y));
      const h = host(minRadius);
      const entries = closeGapEntries([a, b], h);
      expect(entries.map((e) => e.id)).toEqual(['close_gap_flex', 'close_gap_pieces']);
      const before = model.allElements().length;
      entries[0].action!(entries[0].id);
      const added = h.selected;
      if (segments !== null) expect(added.length).toBe(segments);
      else expect(added.length).toBeGreaterThanOrEqual(2);
      for (const p of added) {
        expect(p.piece()?.flex).toBe(true);
        expect(p.mod).toBe(PIKO);
        expect(p.vm).toBe(5);
        expect(model.findElement(p.id)).toBe(p);
      }
      // The chain runs from the first end to the second without a kink or a step.
      const chain = [a, ...added, b];
      expect(openConnectors(chain).map((c) => c.element.id)).toEqual([a.id, b.id]);
      const last = added[added.length - 1].connectorPose('c1')!;
      expect(near(last.position, b.connectorPose('c0')!.position)).toBeLessThan(0.01);
      expect(last.position.z).toBeCloseTo(12, 6);
      expect(checkTrackConnections(model, quiet)).toBe(true);
      model.undo();
      expect(model.allElements().length).toBe(before);
    }),
  );

  it('is not offered when no path keeps the smallest radius, nor without a flex piece', () => {
    const a = straightAt(pose(0, 20000, 1, 0));
    // A quarter turn within 100 mm needs a radius of 100, below every radius allowed.
    const b = straightAt(pose(288, 20100, 0, 1));
    const ids = (h: CloseGapHost) => closeGapEntries([a, b], h).map((e) => e.id);
    expect(ids(host(360))).toEqual(['close_gap_pieces']);
    const far = straightAt(pose(1000, 20000 + 600, 0, 1));
    const noFlex = { ...host(360), flex: { ...host(360).flex!, loadedModules: () => [store.trackModule(C)!] } };
    expect(ids(noFlex)).toEqual(['close_gap_pieces']);
    expect(closeGapEntries([a, far], host(360)).map((e) => e.id)).toEqual(['close_gap_flex', 'close_gap_pieces']);
  });

  it('takes the flex piece of the active modules before any other loaded one', () => {
    const c = store.trackModule(C)!;
    const piko = store.trackModule(PIKO)!;
    expect(firstFlexPiece([c], [c, piko])?.module).toBe(PIKO);
    expect(firstFlexPiece([piko], [c])?.rail.id).toBe('55209');
    expect(firstFlexPiece([c], [c])).toBeNull();
  });
});
