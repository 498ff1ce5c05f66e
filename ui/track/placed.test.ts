import { describe, expect, it, vi } from 'vitest';
import { createPlanDocument } from '../app/documents';
import { createElement } from '../document/element';
import { relinkMovedElements } from '../document/links';
import { moveElements } from '../document/model';
import type { PlanDocument } from '../document/plan-document';
import { readZvl, writeZvl } from '../document/zvl';
import { Color } from '../geometry/color';
import { MAX_END_SLOPE } from '../geometry/elevation-profile';
import { Pose } from '../geometry/pose';
import { makeVec3, vec3Distance } from '../geometry/vec3';
import {
  RefExt,
  checkTrackConnections,
  connectMatchingConnectors,
  heightMismatches,
  makeTrackPiece,
  mismatchText,
  resolveTrackPosition,
  routesOfElement,
  walkRoute,
} from './placed';
import { routePoseAt } from './rail';
import {
  CURVE_RADIUS,
  STRAIGHT_LENGTH,
  fixtureModel,
  fixtureStore,
  fixtureModuleText,
  layChain,
  ovalChain,
} from './testing/fixtures';
import { MemoryModuleStore } from './module-store';
import { textWidth } from './glyph-widths';

const origin = new Pose(makeVec3(0, 0, 0), makeVec3(1, 0, 0));

describe('reading and writing placed track', () => {
  it('round-trips heights, bank samples, connections and an escaped piece name', () => {
    const { context } = fixtureModel();
    const text =
      '<RefExt id="7" refname="a<b>" mod="fx" vm="108" rnh="30" zp="c0:1.5,0.02,0,0 c1:0,0,0,0 c2:10,0.1,0.05,0.001" zpb="c0>c1:0,0.01,0.02" setting="s1"><Con id="c0" to="3"/><Con id="c1" to="4"/></RefExt>';
    const e = createElement(readZvl(text)!, false, context) as RefExt;
    expect(e.endConditions.has('c1')).toBe(false);
    expect(e.getEndCondition('c2')).toEqual({ z: 10, slope: 0.1, roll: 0.05, rollRate: 0.001 });
    expect(e.rollSamples.get('c0>c1')).toEqual([0, 0.01, 0.02]);
    const out = writeZvl(e.toNode(false), true);
    expect(out).toContain('refname="a&amp;lt;b&amp;gt;"');
    expect(out).toContain('zp="c0:1.5,0.02,0,0 c2:10,0.1,0.05,0.001"');
    expect(out).toContain('<Con id="c0" to="3"/>');
    // The legacy form carries no heights.
    const legacy = writeZvl(e.toNode(true), true);
    expect(legacy).not.toContain('zp=');
    expect(legacy).not.toContain('zpb=');
  });

  it('a bedding colour from the user interface switches the fill bit; reading does not', () => {
    const { context } = fixtureModel();
    const e = createElement(
      readZvl('<RefExt id="1" vm="0" bc="#ff0000"/>')!,
      false,
      context,
    ) as RefExt;
    expect(e.vm).toBe(0);
    e.setFillColour(null);
    expect(e.vm & 8).toBe(0);
    e.setFillColour(new Color(0, 1, 0, 1));
    expect(e.vm & 8).toBe(8);
  });

  it('keeps an unresolvable piece and writes it back unchanged', () => {
    const { context } = fixtureModel();
    const text =
      '<RefExt id="5" refname="nothing" mod="gone" vm="108" rnh="30"><Con id="c0" to="9"/></RefExt>';
    const e = createElement(readZvl(text)!, false, context) as RefExt;
    expect(e.routes()).toEqual([]);
    expect(writeZvl(e.toNode(false), true)).toBe(writeZvl(readZvl(text)!, true));
  });
});

describe('routes and heights', () => {
  it('a single-route piece answers its route for any pair', () => {
    const { model } = fixtureModel();
    const [g] = layChain(model, origin, [['G1', 'c0', 'c1']]);
    expect(g.routeBetween('x', 'y')).toBe(g.routes()[0]);
  });

  it('heights and grades shape the centre line; the stored start grade points outward', () => {
    const { model } = fixtureModel();
    const [g] = layChain(model, origin, [['G1', 'c0', 'c1']]);
    const shared = g.routes()[0];
    g.setEndCondition('c0', { z: 0, slope: -0.02, roll: 0, rollRate: 0 });
    g.setEndCondition('c1', { z: 4.6, slope: 0.02, roll: 0, rollRate: 0 });
    const r = g.routes()[0];
    expect(r).not.toBe(shared); // the shared route is not bent
    const pts = r.path.points;
    expect(pts[0].z).toBeCloseTo(0);
    expect(pts[pts.length - 1].z).toBeCloseTo(4.6);
    for (let i = 1; i < pts.length; i++)
      expect(pts[i].z).toBeGreaterThanOrEqual(pts[i - 1].z - 1e-9);
    expect(r.path.startTangent!.z).toBeCloseTo(0.02, 3);
    // A grade of 10 is used as tan 80°.
    g.setEndCondition('c1', { z: 0, slope: 10, roll: 0, rollRate: 0 });
    const f = g.connectorPose('c1')!;
    expect(f.dir.z / Math.hypot(f.dir.x, f.dir.y)).toBeCloseTo(MAX_END_SLOPE);
  });

  it.each([
    [10, 0.02, 10.04, -0.02, null],
    [10, 0, 10.06, 0, 'height 10 vs 10.06'],
    [0, 0.02, 0, 0.02, 'grade 0.02 vs 0.02'],
  ])('ends z %f grade %f against z %f grade %f: %s', (z1, g1, z2, g2, reason) => {
    const { model } = fixtureModel();
    const [a, b] = layChain(model, origin, [
      ['G1', 'c0', 'c1'],
      ['G1', 'c0', 'c1'],
    ]);
    connectMatchingConnectors(model, [b]);
    a.setEndCondition('c1', { z: z1, slope: g1, roll: 0, rollRate: 0 });
    b.setEndCondition('c0', { z: z2, slope: g2, roll: 0, rollRate: 0 });
    const found = heightMismatches([a, b], (id) => model.findElement(id));
    expect(found.map((m) => m.reason)).toEqual(reason ? [reason] : []);
    if (reason)
      expect(mismatchText(found[0])).toBe(
        `profile mismatch at ${a.id}:c1 <-> ${b.id}:c0 — ${reason}`,
      );
  });
});

describe('connections', () => {
  it('are made by matching connectors and broken by moving a piece away', () => {
    const { model } = fixtureModel();
    const [a, b, c] = layChain(model, origin, [
      ['G1', 'c0', 'c1'],
      ['R1', 'c0', 'c1'],
      ['G1', 'c0', 'c1'],
    ]);
    const made = connectMatchingConnectors(model, [b]);
    expect(made).toHaveLength(2);
    expect(a.connections.get('c1')).toBe(b.id);
    expect(b.connections.get('c0')).toBe(a.id);
    expect(c.connections.get('c0')).toBe(b.id);
    expect(checkTrackConnections(model, { error: () => {}, warn: () => {} })).toBe(true);
    // Undo takes both sides back.
    const get = (e: RefExt): RefExt => model.findElement(e.id) as RefExt;
    model.undo();
    expect(get(a).connections.size + get(b).connections.size + get(c).connections.size).toBe(0);
    model.redo();
    expect(get(a).connections.get('c1')).toBe(b.id);

    // Move the middle piece 200 mm aside: its connections are dropped.
    const moved = model.findElement(b.id) as RefExt;
    let pose = moved.pose.withPosition(makeVec3(moved.pose.position.x, moved.pose.position.y + 200, 0));
    moveElements(model, [Object.assign(moved.clone(), { pose })], null);
    const now = model.findElement(b.id) as RefExt;
    const flat = (p: { x: number; y: number }) => ({ x: p.x, y: p.y });
    relinkMovedElements(model, [now], new Set([now.id]), model.elements as RefExt[], flat);
    expect(now.connections.size).toBe(0);
    expect((model.findElement(a.id) as RefExt).connections.size).toBe(0);
    // Back in place, it is joined again.
    pose = pose.withPosition(makeVec3(pose.position.x, pose.position.y - 200, 0));
    moveElements(model, [Object.assign(now.clone(), { pose })], null);
    const back = model.findElement(b.id) as RefExt;
    relinkMovedElements(model, [back], new Set([back.id]), model.elements as RefExt[], flat);
    expect([...back.connections.values()].sort()).toEqual([a.id, c.id].sort());
    expect((model.findElement(a.id) as RefExt).connections.get('c1')).toBe(b.id);
  });

  it('answer link ends without measuring them as the measured links do', () => {
    const { model } = fixtureModel();
    // a switch joined at one end, its other ends open, and a piece left unresolved
    const [a, w] = layChain(model, origin, [
      ['G1', 'c0', 'c1'],
      ['WL', 'c0', 'c1'],
    ]);
    connectMatchingConnectors(model, [w]);
    const lost = makeTrackPiece('nope', 'fx', model.context);
    lost.id = model.nextElementId();
    lost.connections.set('c0', a.id);
    model.addElements([lost]);
    for (const e of [a, w, lost].map((x) => model.findElement(x.id) as RefExt)) {
      expect(e.linkEnds()).toEqual(e.listLinks().map((l) => ({ lid: l.own.lid, other: l.other })));
      for (const id of ['c0', 'c1', 'c2', 'c9', 'slot'])
        expect([e.id, id, e.linkedEnd(id)]).toEqual([e.id, id, e.getLink(id)?.other ?? null]);
    }
  });

  it('the connection check reports the first broken connection', () => {
    const cases: [string, (a: RefExt, b: RefExt) => void][] = [
      ['Self reference', (a) => a.connections.set('c1', a.id)],
      ['Linking to non-existent element', (a) => a.connections.set('c1', '999')],
      ['Not linked back ', (a, b) => a.connections.set('c1', b.id)],
    ];
    for (const [message, breakIt] of cases) {
      const { model } = fixtureModel();
      const [a, b] = layChain(model, origin, [
        ['G1', 'c0', 'c1'],
        ['G1', 'c0', 'c1'],
      ]);
      breakIt(a, b);
      const error = vi.fn();
      expect(checkTrackConnections(model, { error, warn: () => {} })).toBe(false);
      expect(error).toHaveBeenCalledWith(message);
    }
  });

  it('the plan document checks loaded track through the hooks', async () => {
    const logs: string[] = [];
    const doc = createPlanDocument({
      planScale: 87,
      modules: fixtureStore,
      log: (m) => logs.push(m),
      warn: (m) => logs.push('W ' + m),
      error: (m) => logs.push('E ' + m),
    });
    await doc.load(
      readZvl(`<Plan version="5">
<RefExt id="1" refname="G1" mod="fx" zp="c1:10,0,0,0"><Con id="c1" to="2"/></RefExt>
<RefExt id="2" refname="G1" mod="fx" pos="230,0,0"><Con id="c0" to="1"/></RefExt>
</Plan>`)!,
    );
    expect(logs).toEqual([
      'Verifying model',
      'W profile mismatch at 1:c1 <-> 2:c0 — height 10 vs 0',
      'all good',
    ]);
  });
});

describe('walking the track', () => {
  it('three laps around a closed oval come back to the start pose', () => {
    const { model } = fixtureModel();
    const pieces = layChain(model, origin, ovalChain());
    connectMatchingConnectors(model, pieces);
    // The oval closes: the last curve meets the first straight.
    expect(pieces[0].connections.get('c0')).toBe(pieces[pieces.length - 1].id);
    const lookup = (id: string) => model.findElement(id);
    const lap = 4 * STRAIGHT_LENGTH + 2 * Math.PI * CURVE_RADIUS;
    let ref = pieces[0].routeRefBetween('c0', 'c1')!;
    let s = 0;
    let travelled = 0;
    const step = 97.3;
    while (travelled + step <= 3 * lap) {
      s += step;
      travelled += step;
      for (;;) {
        const w = walkRoute(lookup, ref, s)!;
        expect(w).not.toBeNull();
        if (w.ref === ref && w.s === s) break;
        ref = w.ref;
        s = w.s;
      }
    }
    s += 3 * lap - travelled;
    for (
      let w = walkRoute(lookup, ref, s)!;
      w.ref !== ref || w.s !== s;
      w = walkRoute(lookup, ref, s)!
    ) {
      ref = w.ref;
      s = w.s;
    }
    const end = routePoseAt(ref, s);
    expect(vec3Distance(end.position, makeVec3(0, 0, 0))).toBeLessThan(0.5);
    expect(end.dir.x).toBeCloseTo(1, 3);
  });

  it('an open end does not continue; walking backwards goes towards the previous piece', () => {
    const { model } = fixtureModel();
    const pieces = layChain(model, origin, [
      ['G1', 'c0', 'c1'],
      ['G1', 'c0', 'c1'],
    ]);
    connectMatchingConnectors(model, pieces);
    const lookup = (id: string) => model.findElement(id);
    const ref = pieces[1].routeRefBetween('c0', 'c1')!;
    const back = walkRoute(lookup, ref, -30)!;
    expect(back.ref.elementId).toBe(pieces[0].id);
    expect(back.s).toBeCloseTo(200);
    expect(walkRoute(lookup, ref, 300)).toBeNull();
    expect(routesOfElement(lookup, pieces[0].id)[0].length).toBeCloseTo(STRAIGHT_LENGTH);
  });

  it('a switch sends trains along its current setting', () => {
    const { model } = fixtureModel();
    const [w] = layChain(model, origin, [['WL', 'c0', 'c1']]);
    expect(w.activeRouteFrom('c0')!.to).toBe('c1');
    w.setting = w.nextSetting();
    expect(w.setting).toBe('s1');
    expect(w.activeRouteFrom('c0')!.to).toBe('c2');
    expect(w.activeRouteFrom('c2')!.to).toBe('c0');
    expect(w.isBranchingConnector('c0')).toBe(true);
    expect(w.isBranchingConnector('c1')).toBe(false);
    expect(w.nextSetting()).toBe('s0');
  });
});

describe('track positions', () => {
  const { model } = fixtureModel();
  const [w] = layChain(model, new Pose(makeVec3(100, 50, 0), makeVec3(1, 0, 0)), [
    ['WL', 'c0', 'c1'],
  ]);
  it.each([
    ['C c0,c2,120', 'circle_center', [100, 50 + CURVE_RADIUS]],
    ['c0->c1: 50', 'track_pos', [150, 50]],
    ['c0,c1,50', 'track_pos', [150, 50]],
    ['Rc0,c1,5', 'track_pos', [105, 50]],
    ['T c1 : c0 : 30', 'track_pos', [100 + STRAIGHT_LENGTH - 30, 50]],
    ['c0,c1,9999', 'track_pos', [100 + STRAIGHT_LENGTH, 50]],
  ])('%s resolves to %s at %j', (id, kind, [x, y]) => {
    const hit = resolveTrackPosition(w, id)!;
    expect(hit.kind).toBe(kind);
    expect(hit.pose.position.x).toBeCloseTo(x, 6);
    expect(hit.pose.position.y).toBeCloseTo(y, 6);
  });
  it.each(['c0,c1', 'c0,c1,x', 'hello', 'C c0,c1,50'])('%s resolves to nothing', (id) => {
    expect(resolveTrackPosition(w, id)).toBeNull();
  });
});

describe('makeTrackPiece', () => {
  it('makes a resolved piece with the given colours', () => {
    const { context } = fixtureModel();
    const e = makeTrackPiece('R1', 'fx', context);
    expect(e.isResolved()).toBe(true);
    expect(e.connectorIds()).toEqual(['c0', 'c1']);
    expect(e.gauge).toBe(16.5);
  });
});

describe('the legacy form', () => {
  it('converts label heights and shifts label positions by half the label width', () => {
    const { context } = fixtureModel();
    const text = '<RefExt name="3" refname="G1" mod="fx" rns="2" rnh="12" textpos="10,0,5"/>';
    const e = createElement(readZvl(text)!, true, context) as RefExt;
    expect(e.rnh).toBeCloseTo(12 / ((1.117 * 25.4) / 72));
    // "G1 straight" in the bundled face: 778 + 556 + 278 + 500 + 278 + 333 + 556 + 222 + 556 + 556 + 278 thousandths.
    const width = (4891 / 1000) * e.rnh * (25.4 / 72);
    expect(e.textpos!.x).toBeCloseTo(10 + width / 2, 6);
    expect(e.textpos!.y).toBeCloseTo(5);
    const back = writeZvl(e.toNode(true), true);
    expect(back).toContain('rnh="12"');
    expect(back).toContain('textpos="10,0,5"');
  });
});

describe('labels across version-4 files', () => {
  const LEGACY_HEIGHT = 12 / ((1.117 * 25.4) / 72);
  // The label of piece G1 is its article number, "G1 straight"; its id alone would be "G1".
  const sources = {
    v4: {
      text: '<Plan version="4"><RefExt name="3" refname="G1" mod="fx" rns="2" rnh="12" textpos="10,0,5"/><Layers><Layer name="0" alias="layer 0" mode="3"/></Layers></Plan>',
      label: { x: 10 + textWidth('G1 straight', LEGACY_HEIGHT) / 2, y: 5 },
    },
    v5: {
      text: '<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5"><RefExt id="3" refname="G1" mod="fx" rns="2" rnh="30" textpos="40,5,0"/></Plan>',
      label: { x: 40, y: 5 },
    },
  };

  function open(
    source: Uint8Array | string,
    moduleLoaded: boolean,
  ): { doc: PlanDocument; store: MemoryModuleStore } {
    let store = new MemoryModuleStore();
    const doc = createPlanDocument({
      modules: (context) => {
        store = new MemoryModuleStore(context);
        if (moduleLoaded) store.addModuleText('fx', fixtureModuleText());
        return store;
      },
      log: () => {},
      warn: () => {},
      error: () => {},
    });
    void doc.load(readZvl(source)!);
    return { doc, store };
  }
  /** The label position once the piece is drawn (drawing resolves the piece). */
  function label(doc: PlanDocument): { x: number; y: number } {
    const e = doc.model.findElement('3') as RefExt;
    e.piece();
    return { x: e.textpos!.x, y: e.textpos!.y };
  }
  function expectNear(at: { x: number; y: number }, expected: { x: number; y: number }): void {
    expect(Math.abs(at.x - expected.x)).toBeLessThan(0.01);
    expect(Math.abs(at.y - expected.y)).toBeLessThan(0.01);
  }

  it.each([
    ['a version-4 plan, its module loaded first', 'v4', false],
    ['a version-4 plan, its module loaded late', 'v4', true],
    ['a version-5 plan, its module loaded first', 'v5', false],
    ['a version-5 plan, its module loaded late', 'v5', true],
  ] as const)('keep their place within 0.01 mm: %s', (_case, form, late) => {
    const source = sources[form];
    const { doc, store } = open(source.text, !late);
    if (late && form === 'v4') {
      // Exported before the module arrives, the file keeps the position it was read with.
      const early = doc.exportVersion4().bytes;
      expect(readZvl(early)!._items![0].textpos).toBe('10,0,5');
      expectNear(label(open(early, true).doc), source.label);
    }
    if (late) store.addModuleText('fx', fixtureModuleText());
    expectNear(label(doc), source.label);
    // Each further version-4 cycle, with the module loaded first or late, keeps it there.
    let bytes = doc.exportVersion4().bytes;
    for (let cycle = 0; cycle < 3; cycle++) {
      const first = open(bytes, true).doc;
      expectNear(label(first), source.label);
      const later = open(bytes, false);
      later.store.addModuleText('fx', fixtureModuleText());
      expectNear(label(later.doc), source.label);
      bytes = (cycle % 2 ? first : later.doc).exportVersion4().bytes;
    }
  });
});

describe('modules a plan carries, with the in-memory store', () => {
  /** The fixture module with its straight renamed, so that the carried version tells itself apart. */
  const carried = fixtureModuleText().replace('<?xml version="1.0" encoding="UTF-8"?>\n', '').replace('name="G1" kind="straight" article="G1 straight"', 'name="G1" kind="straight" article="carried straight"');
  const plan = (mod: string): string =>
    `<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5"><RefExt id="1" refname="G1" mod="${mod}"/><Lib id="Lib">${carried.replace('name="fx"', `name="${mod}"`)}</Lib></Plan>`;

  async function open(store: MemoryModuleStore, text: string): Promise<PlanDocument> {
    const doc = createPlanDocument({ modules: store, log: () => {}, warn: () => {}, error: () => {} });
    await doc.load(readZvl(text)!);
    return doc;
  }
  const article = (doc: PlanDocument): string | null => (doc.model.findElement('1') as RefExt).piece()?.article ?? null;

  it.each([
    ['in place of the store module of that name while the plan is open', 'fx'],
    ['under a name the store does not know', 'other'],
  ])('serve the plan %s, and the next plan finds the store as it was', async (_case, mod) => {
    const store = new MemoryModuleStore();
    store.addModuleText('fx', fixtureModuleText());
    const doc = await open(store, plan(mod));
    expect(article(doc)).toBe('carried straight');
    await doc.load(readZvl('<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5"><RefExt id="1" refname="G1" mod="fx"/></Plan>')!);
    expect(article(doc)).toBe('G1 straight');
    expect(store.trackModule('other')).toBeNull();
  });
});
