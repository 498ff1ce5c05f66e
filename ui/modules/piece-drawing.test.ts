import { describe, expect, it } from 'vitest';
import { createDocumentContext } from '../app/documents';
import { Model, renumberElements } from '../document/model';
import type { PlacedElement } from '../document/element';
import { writeZvl } from '../document/zvl';
import { Path } from '../elements/path';
import { regularPolygonElement } from '../tools/drawing/drawing-mode';
import type { Rail } from '../track/rail';
import { LSeg, Polygon, TrackSegment, createCSeg, createLSeg } from '../track/segments';
import { makeVec3 } from '../geometry/vec3';
import { makeDrivable, newRailNode, railFromNode, type NewRailSpec } from './module-editing';
import {
  autoConnect,
  mirrorDrawing,
  newConnector,
  newCurvedSegment,
  newLineSegment,
  nextConnectorId,
  pieceDrawing,
  pieceFromDrawing,
  regularPolygonChoice,
  regularPolygonValues,
  routesOfSetting,
  segmentStartAfter,
  toolFieldValue,
  withToolField,
} from './piece-drawing';

const module = { gauge: 16.5, bedding: 30, trackMaterial: 'nickel_silver' as const };
const quiet = { warn: () => {} };
const text = (r: Rail) => writeZvl(r.toNode(true), true);
const piece = (spec: Partial<NewRailSpec> & { kind: string }): Rail =>
  makeDrivable(
    railFromNode(
      newRailNode({ id: 'P', length: 200, radius: 400, angle: 30, ...spec }, quiet),
      module,
      null,
    ),
    null,
    quiet,
  );
const routes = (r: Rail) => [...r.routeElements.values()].map((p) => p.a + '>' + p.b);
const settings = (r: Rail) =>
  Object.fromEntries([...r.settings].map(([id, s]) => [id, [...s.pairs].map((p) => p.join('>'))]));

/** The drawing of a piece in a model of its own, as the module editor holds it. */
function drawn(rail: Rail): { model: Model; elements: () => PlacedElement[] } {
  const context = createDocumentContext();
  const model = new Model(context);
  const d = pieceDrawing(rail);
  for (const e of d.shown) e.context = context;
  renumberElements(model, d.shown);
  model.addElements(d.shown);
  return { model, elements: () => model.elements as PlacedElement[] };
}

describe('a piece as the module editor draws it', () => {
  it.each([
    ['a left switch', { kind: 'switch', switchType: 'left' }],
    ['a three-way switch', { kind: 'switch', switchType: 'three_way' }],
    ['a crossing switch', { kind: 'crossswitch' }],
    ['a turntable', { kind: 'special', specialType: 'turntable', outerRadius: 450, connectors: 6 }],
  ])('%s drawn and made drivable again unchanged is the same piece', (_n, spec) => {
    const rail = piece(spec);
    const d = pieceDrawing(rail);
    // Route segments are track and remember their route.
    const segs = d.shown.filter((e): e is TrackSegment => e instanceof TrackSegment && e.track);
    expect(segs.map((s) => d.routeOf.get(s))).toEqual(segs.map((s) => s.sourceRouteId));
    expect(text(pieceFromDrawing(rail, d.shown, d.kept, null, quiet))).toBe(text(rail));
  });

  it('a straight turned into a left switch by drawing an arc from c0 and a connector at its end gets two settings', () => {
    const rail = piece({ kind: 'straight' });
    rail.kind = 'switch';
    rail.switchSubtype = 'left';
    const d = drawn(rail);
    const c0 = d.elements().find((e) => e.id === 'c0')!;
    const arc = newCurvedSegment(400, 30, segmentStartAfter([c0]));
    const end = arc.ends();
    const c2 = newConnector('c2', end.end.x, end.end.y, 30);
    const out = pieceFromDrawing(rail, [...d.elements(), arc, c2], [], null, quiet);
    expect(routes(out)).toEqual(['c0>c1', 'c0>c2']);
    expect(settings(out)).toEqual({
      s0: ['c0>c1', 'c1>c0', 'c2>c0'],
      s1: ['c0>c2', 'c1>c0', 'c2>c0'],
    });
  });

  it('keeps a drawn path as decoration, never as a route', () => {
    const rail = piece({ kind: 'straight' });
    const p = new Path();
    const out = pieceFromDrawing(rail, [...pieceDrawing(rail).shown, p], [], null, quiet);
    expect(routes(out)).toEqual(['c0>c1']);
    expect(out.getChildren().map((c) => c.type)).toEqual(['path']);
    expect(text(out)).toContain('<path');
  });

  it('a left switch mirrored across Y becomes the right-hand drawing, its routes found again; nothing is only moved', () => {
    const rail = piece({ kind: 'switch', switchType: 'left' });
    const d = drawn(rail);
    expect(mirrorDrawing(d.model, d.elements(), 'y').movedNotReshaped).toBe(0);
    const out = pieceFromDrawing(rail, d.elements(), [], null, quiet);
    expect(routes(out)).toEqual(['c0>c1', 'c0>c2']);
    const c2 = out.connectors.get('c2')!.pose;
    const c1 = out.connectors.get('c1')!.pose;
    // The branch now leaves to the right of the straight, pointing away from it.
    expect(c2.position.y).toBeLessThan(c1.position.y);
    expect(c2.dir.y).toBeCloseTo(-0.5, 9);
    // One step of the drawing's history.
    expect(d.model.undo()).toBe(true);
    expect(text(pieceFromDrawing(rail, d.elements(), [], null, quiet))).toBe(text(rail));
  });
});

describe('drawing tools of the module editor', () => {
  it('numbers a new connector with the lowest free number and faces it the given angle', () => {
    expect(nextConnectorId(['c0', 'c1', 'c3', '7'])).toBe('c2');
    const c = newConnector('c2', 10, 20, 90);
    expect([c.pose.position.x, c.pose.position.y, c.pose.dir.x, c.pose.dir.y]).toEqual([
      10, 20, 0, 1,
    ]);
  });

  it('continues a segment into the piece from a selected connector and onwards from a selected segment', () => {
    const c = newConnector('c0', 50, 0, 180);
    expect(segmentStartAfter([c])).toEqual({ x: 50, y: 0, heading: expect.closeTo(0, 12) });
    const line = newLineSegment(100, segmentStartAfter([c]));
    expect(line.ends().end.x).toBeCloseTo(150, 9);
    const arc = newCurvedSegment(100, 90, segmentStartAfter([line]));
    const e = arc.ends();
    expect([e.end.x, e.end.y, e.endTangent.y]).toEqual([
      expect.closeTo(250, 9),
      expect.closeTo(100, 9),
      expect.closeTo(1, 9),
    ]);
    // Two elements, or none: from the origin heading +X.
    expect(segmentStartAfter([c, line])).toEqual({ x: 0, y: 0, heading: 0 });
  });

  it.each([
    ['two connectors facing each other on one line', [0, 0, 180], [100, 0, 0], ['LSeg']],
    [
      'parallel connectors pointing the same way 300 mm apart',
      [0, 0, 180],
      [0, 300, 180],
      ['CSeg', 'CSeg'],
    ],
    ['offset connectors', [0, 0, 180], [200, 50, 0], ['CSeg', 'LSeg', 'LSeg', 'CSeg']],
    ['a U-turn tighter than the smallest radius', [0, 0, 180], [0, 10, 180], null],
  ] as const)('Auto connect of %s', (_n, a, b, types) => {
    const ca = newConnector('a', a[0], a[1], a[2]);
    const cb = newConnector('b', b[0], b[1], b[2]);
    const segs = autoConnect(ca, cb);
    expect(segs?.map((s) => s.type) ?? null).toEqual(types);
    if (!segs) return;
    // The joining track is one route from the one connector to the other.
    const rail = railFromNode(
      newRailNode({ id: 'J', kind: 'flex', length: 1, radius: 1, angle: 1 }, quiet),
      module,
      null,
    );
    const out = pieceFromDrawing(rail, [ca, cb, ...segs], [], null, quiet);
    expect(routes(out)).toEqual(['a>b']);
  });

  it('highlights the route a switch position sets, not the moves back to its throat every position has', () => {
    const rail = piece({ kind: 'switch', switchType: 'three_way' });
    expect([...routesOfSetting(rail, 's2')]).toEqual(['p2']);
    expect([...routesOfSetting(rail, null)]).toEqual([]);
    // A setting led one way only shows what it leads over.
    const s = rail.settings.get('s0')!;
    s.pairs = new Map([['c0', 'c3']]);
    expect([...routesOfSetting(rail, 's0')]).toEqual(['p2']);
    expect([...routesOfSetting(piece({ kind: 'crossing' }), 's0')]).toEqual(['p0', 'p1']);
  });
});

describe('the regular polygon of the module editor', () => {
  it.each([
    ['nothing remembered', null, { radius: 100, arc: 360, corners: 16 }],
    [
      'remembered numbers',
      { radius: 50, arc: 180, corners: 5 },
      { radius: 50, arc: 180, corners: 5 },
    ],
    [
      'numbers out of bounds',
      { radius: -1, arc: 720, corners: 2.6 },
      { radius: 0.001, arc: 360, corners: 3 },
    ],
    ['no numbers at all', { radius: '50', arc: NaN }, { radius: 100, arc: 360, corners: 16 }],
  ])('%s', (_n, stored, expected) => {
    expect(regularPolygonChoice(stored)).toEqual(expected);
  });

  it('an arc of 180° with 5 corners puts the last corner at 180°', () => {
    const p = regularPolygonElement(regularPolygonValues({ radius: 100, arc: 180, corners: 5 }), {
      stroke: null,
      fill: null,
    });
    const last = p.points[p.points.length - 1]!;
    expect([p.points.length, last.x, last.y]).toEqual([
      5,
      expect.closeTo(-100, 9),
      expect.closeTo(0, 9),
    ]);
    expect([p.closed, p.filled]).toEqual([true, true]);
  });
});

describe('the tool window of the module editor', () => {
  const arc = createCSeg(makeVec3(0, 0, 0), 100, 0, Math.PI / 2);
  const line = createLSeg(makeVec3(0, 0, 0), makeVec3(80, 0, 0));
  const c = newConnector('c0', 5, 6, 0);
  it.each([
    ['a straight', line, 'length', 50, (e: PlacedElement) => (e as LSeg).len, 50],
    ['a straight', line, 'length', 0, null, null],
    ['a straight', line, 'track', false, (e: PlacedElement) => (e as LSeg).track, false],
    ['an arc', arc, 'angle', 45, (e: PlacedElement) => toolFieldValue(e, 'angle'), 45],
    ['an arc', arc, 'angle', 400, null, null],
    ['an arc', arc, 'radius', -3, null, null],
    ['a connector', c, 'direction', 90, (e: PlacedElement) => [e.pose.dir.x, e.pose.dir.y], [0, 1]],
    [
      'a connector',
      c,
      'y',
      -2,
      (e: PlacedElement) => [e.pose.position.x, e.pose.position.y],
      [5, -2],
    ],
    ['a polygon', new Polygon(), 'closed', true, (e: PlacedElement) => (e as Polygon).closed, true],
  ] as const)('%s: %s set to %s', (_n, e, field, value, read, expected) => {
    const before = writeZvl(e.toNode(false), false);
    const out = withToolField(e, field, value);
    if (read === null) expect(out).toBeNull();
    else expect(read(out!)).toEqual(expected);
    // The change is a new version of the element; the element stays as it was.
    expect(writeZvl(e.toNode(false), false)).toBe(before);
  });
});
