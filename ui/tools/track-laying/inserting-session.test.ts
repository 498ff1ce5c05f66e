import { describe, expect, it } from 'vitest';
import type { PlacedElement } from '../../document/element';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { applyRailDisplayOptions, InsertionController, type InsertionHost } from '../../track/inserting-mode';
import { InsertingSession } from './inserting-rails-mode';
import { checkTrackConnections, DisplayBits, makeTrackPiece, openConnectors, RefExt } from '../../track/placed';
import type { LinkPair } from '../../document/link-point';
import { fixtureModel, layChain, STRAIGHT_LENGTH } from '../../track/testing/fixtures';

/** A plan of the fixture module with a host that keeps the selection and counts nothing but what the session did. */
function setUp(chain: [string, string, string][] = [['G1', 'c0', 'c1']]) {
  const { model, context } = fixtureModel();
  const laid = layChain(model, new Pose(new Vec3(0, 0, 0)), chain);
  let selection: RefExt[] = laid.slice(-1);
  const reported: LinkPair[] = [];
  const host: InsertionHost = {
    model,
    context,
    selectedPieces: () => selection,
    selectElements: (list) => {
      selection = [...list];
    },
    colours: () => ({ line: null, fill: null }),
    previewChanged: () => {},
    // The plan view at one pixel per millimetre, looking straight down.
    placementView: () => ({ project: (p) => ({ x: p.x, y: -p.y }), sightDirection: () => ({ x: 0, y: 0, z: -1 }) }),
    snapDistance: () => 100,
    reportLinks: (links) => reported.push(...links),
  };
  const controller = new InsertionController(host);
  controller.activeModules = new Set(['fx']);
  controller.refill();
  const session = new InsertingSession(controller);
  return {
    model,
    controller,
    session,
    reported,
    select: (list: RefExt[]) => {
      selection = list;
    },
    pieces: () => model.allElements().filter((e): e is RefExt => e instanceof RefExt),
  };
}

const near = (a: Pose, b: Pose): boolean => Math.hypot(a.position.x - b.position.x, a.position.y - b.position.y, a.position.z - b.position.z) < 1e-6;

describe('laying track with keys', () => {
  it('lays a chain of pieces that closes into an oval, every end joined', () => {
    // The bar's first straight is the short one.
    const t = setUp([['G2', 'c0', 'c1']]);
    expect(t.session.start()).toBe(true);
    const keys = ['selectTypeStraight', 'confirmInsertion'];
    const curves = Array.from({ length: 6 }, () => 'confirmInsertion');
    for (const k of [...keys, 'selectTypeCurve', ...curves, 'selectTypeStraight', 'confirmInsertion', 'confirmInsertion', 'selectTypeCurve', ...curves])
      expect(t.session.handleCommand(k)).toBe(true);
    const pieces = t.pieces();
    expect(pieces.map((p) => p.refname).sort()).toEqual([...Array(4).fill('G2'), ...Array(12).fill('R1')]);
    expect(openConnectors(pieces)).toEqual([]);
    expect(checkTrackConnections(t.model, { error: () => {}, warn: () => {} })).toBe(true);
    // The last curve closed the loop: it was joined at both of its ends.
    const last = pieces[pieces.length - 1]!;
    expect(last.connectorIds().every((c) => !!last.connections.get(c))).toBe(true);
    expect(t.reported.length).toBe(16);
  });

  it('docks a straight by the end the rule names, and by the other one after "s"', () => {
    const t = setUp();
    const first = t.pieces()[0]!;
    // Only "c1" of the laid piece is a target.
    first.connections.set('c0', 'elsewhere');
    t.session.start();
    const target = first.connectorPose('c1')!;
    const dockedBy = (): string | undefined => {
      const e = t.controller.preview[0]!;
      return e.connectorIds().find((c) => near(e.connectorPose(c)!, target));
    };
    expect(dockedBy()).toBe('c0');
    t.session.handleCommand('switchDockingConnector');
    expect(dockedBy()).toBe('c1');
    t.session.handleCommand('switchDockingConnector');
    expect(dockedBy()).toBe('c0');
  });

  it.each([
    [19, 1],
    [20, 0],
  ])('a click that travels %i px lays %i pieces', (travel, laid) => {
    const t = setUp();
    t.session.start();
    t.session.pointerDown(null, { x: 10, y: 10 }, 0);
    t.session.move(null, { x: 10 + travel / 2, y: 10 });
    t.session.move(null, { x: 10, y: 10 });
    t.session.pointerUp(0);
    expect(t.pieces().length).toBe(1 + laid);
  });

  it('without a selection follows the pointer and snaps to an open end within 100 px', () => {
    const t = setUp();
    t.select([]);
    t.session.start();
    expect(t.controller.choices.freePlacement).toBe(true);
    // Nothing to show before the pointer is on the plan.
    expect(t.controller.preview).toEqual([]);
    const end = t.pieces()[0]!.connectorPose('c1')!;
    const far = new Vec3(end.position.x + 500, end.position.y + 300, 0);
    t.session.move(far, { x: far.x, y: -far.y });
    const free = t.controller.preview[0]!;
    expect(free.connectorIds().some((c) => near(free.connectorPose(c)!, new Pose(far)))).toBe(true);
    const close = new Vec3(end.position.x + 60, end.position.y + 50, 0);
    t.session.move(close, { x: close.x, y: -close.y });
    const snapped = t.controller.preview[0]!;
    expect(snapped.connectorIds().some((c) => near(snapped.connectorPose(c)!, end))).toBe(true);
    t.session.handleCommand('confirmInsertion');
    expect(openConnectors(t.pieces()).length).toBe(2);
  });

  it('cycles the targets, the pieces of a kind and remembers the piece per kind', () => {
    const t = setUp([
      ['G1', 'c0', 'c1'],
      ['R1', 'c0', 'c1'],
    ]);
    t.select(t.pieces());
    t.session.start();
    const targets = t.controller.choices.targets.map((x) => x.elementId + x.connector);
    // Both pieces' ends are open (the chain was laid without links).
    expect(targets.length).toBe(4);
    const visited = [];
    for (let i = 0; i <= 4; i++) {
      const c = t.controller.choices.currentTarget()!;
      visited.push(c.elementId + c.connector);
      t.session.handleCommand('switchTargetConnector');
    }
    expect(visited).toEqual([...targets, targets[0]]);
    t.session.handleCommand('selectTypeStraight');
    const straights = t.controller.list.shown.filter((e) => e.piece.kind === 'straight').map((e) => e.piece.id);
    const seen = [t.controller.choices.pieceToInsert!.piece];
    for (let i = 0; i < straights.length; i++) {
      t.session.handleCommand('nextOfType');
      seen.push(t.controller.choices.pieceToInsert!.piece);
    }
    expect(seen.slice(0, straights.length).sort()).toEqual([...straights].sort());
    expect(seen[straights.length]).toBe(seen[0]);
    t.session.handleCommand('nextOfType');
    const chosen = t.controller.choices.pieceToInsert!.piece;
    t.session.handleCommand('selectTypeCurve');
    t.session.handleCommand('selectTypeStraight');
    expect(t.controller.choices.pieceToInsert!.piece).toBe(chosen);
    expect(t.session.handleCommand('noSuchCommand')).toBe(false);
  });

  it('has nothing to lay without pieces in the bar, and leaving clears the preview', () => {
    const t = setUp();
    t.session.start();
    expect(t.controller.preview.length).toBe(1);
    t.session.leave();
    expect(t.controller.preview).toEqual([]);
    const empty = setUp();
    empty.controller.activeModules = new Set();
    empty.controller.refill();
    empty.controller.choices.pieceToInsert = null;
    expect(empty.session.start()).toBe(false);
  });

  it('a laid straight continues from its new open end', () => {
    const t = setUp();
    const first = t.pieces()[0]!;
    first.connections.set('c0', 'elsewhere');
    t.session.start();
    t.session.handleCommand('selectTypeStraight');
    const g1 = t.controller.list.shown.find((e) => e.piece.id === 'G1')!;
    t.controller.choosePiece({ module: g1.module, piece: 'G1' });
    t.session.handleCommand('confirmInsertion');
    t.session.handleCommand('confirmInsertion');
    const ends = openConnectors(t.pieces()).map((o) => o.pose.position.x);
    expect(ends.length).toBe(1);
    expect(ends[0]).toBeCloseTo(3 * STRAIGHT_LENGTH, 6);
    expect((t.pieces() as PlacedElement[]).length).toBe(3);
  });
});

describe('the display of new track', () => {
  it.each([
    ['bits set and cleared', { sleepers: true, bedding: false }, (e: RefExt) => [(e.vm & DisplayBits.sleepers) !== 0, (e.vm & DisplayBits.bedding) !== 0], [true, false]],
    ['label height whole and at least 1', { labelHeight: 0.3 }, (e: RefExt) => [e.rnh], [1]],
    ['label height rounded', { labelHeight: 7.6 }, (e: RefExt) => [e.rnh], [8]],
    ['line style and width', { lineStyle: 'dashed', lineWidth: 2 }, (e: RefExt) => [e.lineStyle, e.lineWidth], ['dashed', 2]],
    ['wrong types passed over', { sleepers: 'yes', lineStyle: 'wavy', labelHeight: 'big', lineWidth: -1 }, (e: RefExt) => [e.vm, e.lineStyle, e.rnh, e.lineWidth], null],
  ] as const)('%s', (_name, options, read, expected) => {
    const { context } = fixtureModel();
    const plain = makeTrackPiece('G1', 'fx', context);
    const e = makeTrackPiece('G1', 'fx', context);
    applyRailDisplayOptions(e, options);
    expect(read(e)).toEqual(expected ?? read(plain));
  });

  it('the preview piece gets the defaults of new track', () => {
    const t = setUp();
    t.controller.host = { ...t.controller.host!, applyNewTrackDisplay: (e) => applyRailDisplayOptions(e, { sleepers: false, labelHeight: 5 }) };
    t.session.start();
    const e = t.controller.preview[0]!;
    expect([(e.vm & DisplayBits.sleepers) !== 0, e.rnh]).toEqual([false, 5]);
  });
});
