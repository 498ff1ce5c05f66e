import { describe, expect, it } from 'vitest';
import type { Model } from '../document/model';
import { readZvl } from '../document/zvl';
import { ModuleState } from '../modules/module-record';
import { fixtureModuleText } from './testing/fixtures';
import { matrix4TransformPoint } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import {
  ParamSignal,
  anchorPose,
  anchorToTrack,
  placeSignalFromAnchor,
  trackAnchorOf,
} from './equipment';
import { dockAt } from './gap-close';
import {
  findCounterpart,
  mirrorCounterparts,
  mirrorElements,
  mirrorMatrix,
  mirrorSummary,
  type MirrorResult,
} from './mirror';
import {
  checkTrackConnections,
  connectMatchingConnectors,
  makeTrackPiece,
  type RefExt,
} from './placed';
import { connectorsMatch } from './rail';
import { CSeg, LSeg, createCSeg, createLSeg } from './segments';
import { shippedModel } from './testing/shipped-library';

const C = 'Märklin C-Gleis H0';

/** A straight, a left switch, a straight on its through route and a curve on its branch, all joined. */
function station(model: Model): { a: RefExt; w: RefExt; b: RefExt; k: RefExt } {
  const add = (piece: string, dock: string, at: Pose): RefExt => {
    const e = makeTrackPiece(piece, C, model.context);
    e.id = model.nextElementId();
    dockAt(e, dock, at);
    model.addElements([e]);
    return model.findElement(e.id) as RefExt;
  };
  const a = add('24188', 'c0', new Pose({ x: 100, y: 40, z: 0 }));
  const w = add('24611', 'c0', a.connectorPose('c1')!);
  const b = add('24188', 'c0', w.connectorPose('c1')!);
  const k = add('24130', 'c0', w.connectorPose('c2')!);
  connectMatchingConnectors(model, [a, w, b, k]);
  return { a, w, b, k };
}

const quiet = { error: () => {}, warn: () => {} };
const joined = (model: Model, e: RefExt): boolean =>
  [...e.connections].every(([c, id]) => {
    const o = model.findElement(id) as RefExt;
    const back = o.connectorTowards(e.id);
    return back !== null && connectorsMatch(e.connectorPose(c)!, o.connectorPose(back)!);
  });

describe('mirrorElements with the shipped library', () => {
  it('turns a left switch into its declared right counterpart that keeps its neighbours, straights and curves into themselves', async () => {
    const { model, store } = await shippedModel([C]);
    const { a, w, b, k } = station(model);
    k.setEndCondition('c0', { z: 0, slope: 0, roll: 0.05, rollRate: 0 });
    k.setEndCondition('c1', { z: 0, slope: 0, roll: 0.05, rollRate: 0.001 });
    const oldEnds = new Map(['c0', 'c1', 'c2'].map((c) => [c, w.connectorPose(c)!.position]));
    w.setting = 's1';
    k.setRollSamples('c0', 'c1', [0.05, 0.04, 0.03]);
    const M = mirrorMatrix([a, w, b, k], 'y');
    const before = model.history?.length ?? null;
    const result = mirrorElements(model, [a, w, b, k], 'y', store);
    expect(result).toMatchObject({
      rails: 4,
      symmetric: 3,
      counterpart: 1,
      kept: [],
      copied: [],
      unresolved: [],
    });
    const w2 = model.findElement(w.id) as RefExt;
    expect(w2.refname).toBe('24612');
    // The diverging setting stays the diverging one.
    const setting = w2.piece()!.settings.get(w2.setting!)!;
    expect(setting.pairs.get('c0')).toBe('c2');
    expect(new Set(w2.connections.values())).toEqual(new Set([a.id, b.id, k.id]));
    // Each end lies where the old one is reflected to, joined to the same neighbour.
    const map = findCounterpart(
      store.trackModule(C)!,
      store.trackModule(C)!.piece('24611')!,
    )!.connectors;
    for (const [c, p] of oldEnds) {
      const q = w2.connectorPose(map.get(c)!)!.position;
      const want = matrix4TransformPoint(M, p);
      expect(Math.hypot(q.x - want.x, q.y - want.y)).toBeLessThan(1e-6);
    }
    for (const id of [a.id, w.id, b.id, k.id])
      expect(joined(model, model.findElement(id) as RefExt), id).toBe(true);
    expect(checkTrackConnections(model, quiet)).toBe(true);
    // The banked curve banks the other way at both ends.
    const k2 = model.findElement(k.id) as RefExt;
    expect([...k2.endConditions.values()].map((ec) => ec.roll)).toEqual([-0.05, -0.05]);
    // The curve mirrored is itself laid the other way round: its bank samples run backwards.
    expect([...k2.rollSamples]).toEqual([['c0>c1', [-0.03, -0.04, -0.05]]]);
    expect([...k2.endConditions.values()].map((ec) => ec.rollRate).sort()).toEqual([-0.001, 0]);
    if (before !== null) expect(model.history!.length).toBe(before + 1);
    // Mirrored twice is the same plan again.
    mirrorElements(
      model,
      [a, w, b, k].map((e) => model.findElement(e.id)!),
      'y',
      store,
    );
    expect((model.findElement(w.id) as RefExt).refname).toBe('24611');
    expect(checkTrackConnections(model, quiet)).toBe(true);
  });

  it('keeps an official piece without a counterpart as the same article and lists it for selection', async () => {
    const { model, store } = await shippedModel([C]);
    const record = store.trackModule(C)!;
    record.piece('24611')!.mirror = null;
    record.piece('24612')!.mirror = null;
    record.version++;
    const { a, w, b, k } = station(model);
    const result = mirrorElements(model, [a, w, b, k], 'x', store);
    expect(result.kept).toEqual(['24611']);
    expect(result.keptElements).toEqual([w.id]);
    expect((model.findElement(w.id) as RefExt).refname).toBe('24611');
    expect(mirrorSummary(result)).toBe(
      'Mirrored 4 rails; 1 without a mirror image in the catalogue, kept as the same article and selected: 24611',
    );
  });

  it('leaves a signal anchored on a mirrored piece on the same track position', async () => {
    const { model, store } = await shippedModel([C]);
    const { a, w, b, k } = station(model);
    const lookup = (id: string) => model.findElement(id);
    const s = new ParamSignal();
    s.context = model.context;
    s.id = model.nextElementId();
    anchorToTrack(s, w, 'c0', 'c2', 120, lookup);
    placeSignalFromAnchor(s, lookup);
    model.addElements([s]);
    const was = model.findElement(s.id) as ParamSignal;
    const M = mirrorMatrix([a, w, b, k, was], 'y');
    const want = matrix4TransformPoint(M, anchorPose(trackAnchorOf(was, lookup)!)!.position);
    const result = mirrorElements(model, [a, w, b, k, was], 'y', store);
    expect(result.movedNotReshaped).toBe(0);
    const now = model.findElement(s.id) as ParamSignal;
    const anchor = trackAnchorOf(now, lookup)!;
    expect(anchor.track.refname).toBe('24612');
    expect(anchor.s).toBe(120);
    const at = anchorPose(anchor)!.position;
    expect(Math.hypot(at.x - want.x, at.y - want.y)).toBeLessThan(1e-6);
    expect(Math.hypot(now.pose.position.x - want.x, now.pose.position.y - want.y)).toBeLessThan(
      1e-6,
    );
  });

  it('finds mirror images under alignments of connectors and routes', async () => {
    const { store } = await shippedModel([C]);
    const m = store.trackModule(C)!;
    const left = m.piece('24611')!;
    const right = m.piece('24612')!;
    const [match] = mirrorCounterparts(left, right);
    expect(Object.fromEntries(match.connectors)).toEqual({ c0: 'c0', c1: 'c1', c2: 'c2' });
    expect(match.distance).toBeLessThan(1);
    expect(mirrorCounterparts(left, left)).toEqual([]);
    // A straight is its own mirror image either way round.
    expect(mirrorCounterparts(m.piece('24188')!, m.piece('24188')!).length).toBe(2);
    expect(mirrorCounterparts(left, m.piece('24188')!)).toEqual([]);
  });
});

describe('drawn segments beside the track', () => {
  it('are reshaped as their mirror image, not only moved', async () => {
    const { model } = await shippedModel([C]);
    const { a } = station(model);
    const arc = createCSeg({ x: 0, y: 0, z: 0 }, 100, 0, Math.PI / 2);
    const line = createLSeg({ x: 10, y: 20, z: 0 }, { x: 150, y: 60, z: 0 });
    for (const s of [arc, line]) s.id = model.nextElementId();
    model.addElements([arc, line]);
    const before = [arc, line].map((s) => model.findElement(s.id) as CSeg | LSeg);
    const M = mirrorMatrix([a, ...before], 'x');
    const ends = (s: CSeg | LSeg) => {
      const e = s.ends();
      return [e.start, e.end].map((p) => [p.x, p.y]);
    };
    const want = before.map((s) =>
      ends(s).map(([x, y]) => {
        const p = matrix4TransformPoint(M, { x, y, z: 0 });
        return [p.x, p.y];
      }),
    );
    const result = mirrorElements(model, [a, ...before], 'x', null);
    expect(result.movedNotReshaped).toBe(0);
    const after = before.map((s) => model.findElement(s.id) as CSeg | LSeg);
    after.forEach((s, i) => {
      // A mirrored arc still turns left, so its ends trade places.
      const got = ends(s).sort((p, q) => p[0] - q[0] || p[1] - q[1]);
      const exp = want[i].sort((p, q) => p[0] - q[0] || p[1] - q[1]);
      got.forEach((p, j) => {
        expect(p[0]).toBeCloseTo(exp[j][0], 6);
        expect(p[1]).toBeCloseTo(exp[j][1], 6);
      });
    });
    // Along the whole arc, not only at its ends: the mirrored arc bulges the mirrored way.
    const was = (before[0] as CSeg).drawPoints().map((p) => matrix4TransformPoint(M, p));
    const now = [...(after[0] as CSeg).drawPoints()].reverse();
    expect(now.length).toBe(was.length);
    now.forEach((p, i) => expect(Math.hypot(p.x - was[i].x, p.y - was[i].y)).toBeLessThan(1e-6));
  });
});

describe("pieces of the user's own modules", () => {
  it('turns a left switch without a counterpart into a custom mirrored copy, and that copy back', async () => {
    const { model, store } = await shippedModel([C]);
    const node = readZvl(fixtureModuleText())!;
    const record = store.parseModule('own', node);
    record.state = ModuleState.Loaded;
    store.addSessionModule(record);
    const w = makeTrackPiece('WL', 'own', model.context);
    w.id = model.nextElementId();
    w.pose = new Pose({ x: 50, y: 20, z: 0 });
    model.addElements([w]);
    const old = model.findElement(w.id) as RefExt;
    const ends = ['c0', 'c1', 'c2'].map((c) => old.connectorPose(c)!);
    const M = mirrorMatrix([old], 'y');
    const result = mirrorElements(model, [old], 'y', store);
    expect(result).toMatchObject({
      copied: ['WL'],
      undeclared: ['WL'],
      symmetric: 0,
      counterpart: 0,
    });
    const copy = model.findElement(w.id) as RefExt;
    expect(copy.inline?.switchSubtype).toBe('right');
    ['c0', 'c1', 'c2'].forEach((c, i) => {
      const p = copy.connectorPose(c)!;
      const want = matrix4TransformPoint(M, ends[i].position);
      expect(Math.hypot(p.position.x - want.x, p.position.y - want.y), c).toBeLessThan(1e-6);
    });
    // The diverging route of the copy bends the other way and ends at its connector.
    const route = copy.routes().find((r) => r.to === 'c2')!;
    const end = matrix4TransformPoint(
      copy.world(),
      route.path.points[route.path.points.length - 1],
    );
    const c2 = copy.connectorPose('c2')!.position;
    expect(Math.hypot(end.x - c2.x, end.y - c2.y)).toBeLessThan(0.01);
    expect(mirrorSummary(result)).toBe(
      'Mirrored 1 rails; 1 without a mirror image in their module, now custom: WL',
    );
    const again = mirrorElements(model, [copy], 'y', store);
    expect(again.modified).toBe(1);
    const back = model.findElement(w.id) as RefExt;
    expect(back.inline?.switchSubtype).toBe('left');
    ['c0', 'c1', 'c2'].forEach((c, i) => {
      const p = back.connectorPose(c)!.position;
      expect(Math.hypot(p.x - ends[i].position.x, p.y - ends[i].position.y), c).toBeLessThan(1e-6);
    });
  });
});

describe('mirrorSummary', () => {
  it('writes the parts present joined by "; "', () => {
    const r: MirrorResult = {
      elements: [],
      rails: 9,
      symmetric: 4,
      counterpart: 2,
      modified: 0,
      copied: ['W 1', 'W 1'],
      kept: ['DKW'],
      unresolved: ['x', 'y'],
      keptElements: ['e7'],
      movedNotReshaped: 3,
      undeclared: ['W 1', 'Deko', 'Deko', 'W 2'],
      routeless: ['Deko', 'Deko', 'W 2'],
    };
    expect(mirrorSummary(r)).toBe(
      'Mirrored 9 rails; 2 without a mirror image in their module, now custom: W 1; ' +
        '1 without a mirror image in the catalogue, kept as the same article and selected: DKW; ' +
        '2 with a module that is not loaded, only moved; 3 other elements moved to the mirrored spot but not reshaped; ' +
        '2 pieces without a route have no mirror image in their module and may be wrong: Deko, W 2',
    );
    expect(
      mirrorSummary({
        ...r,
        copied: [],
        kept: [],
        unresolved: [],
        movedNotReshaped: 0,
        undeclared: [],
        routeless: [],
      }),
    ).toBe('Mirrored 9 rails');
    void Vec3;
  });
});
