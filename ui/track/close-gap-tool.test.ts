import { beforeAll, describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import type { Element } from '../document/element';
import type { Model } from '../document/model';
import type { ModuleStore } from '../modules/module-store';
import { CloseGapSession, closeGapEntries, closeGapWithPieces, startCloseGap, type CloseGapHost } from './close-gap-tool';
import { dockAt } from './gap-close';
import { checkTrackConnections, connectMatchingConnectors, makeTrackPiece, openConnectors, RefExt } from './placed';
import { shippedModel } from './testing/shipped-library';

const C = 'Märklin C-Gleis H0';
const quiet = { error: () => {}, warn: () => {} };
const at = (x: number, y: number): Pose => new Pose({ x, y, z: 0 }, { x: 1, y: 0, z: 0 });

let model: Model;
let store: ModuleStore;
beforeAll(async () => {
  ({ model, store } = await shippedModel([C]));
});

// The search runs to its end here: its real-time budget would make the
// solutions found depend on how busy the machine is.
const patient = { now: () => 0 };

/** An oval of C track laid from a start, its last piece left out; answers the pieces laid. */
function openOval(start: Pose): RefExt[] {
  const curves = Array.from({ length: 6 }, () => '24130');
  const ids = [...curves, '24188', '24188', ...curves, '24188'];
  const out: RefExt[] = [];
  let pose = start;
  for (const id of ids) {
    const e = makeTrackPiece(id, C, model.context);
    e.id = model.nextElementId();
    dockAt(e, 'c0', pose);
    model.addElements([e]);
    const placed = model.findElement(e.id) as RefExt;
    out.push(placed);
    pose = placed.connectorPose('c1')!;
  }
  connectMatchingConnectors(model, out);
  return out;
}

const host = (over: Partial<CloseGapHost> = {}): CloseGapHost & { previews: (number | null)[]; selected: string[] } => {
  const h = {
    previews: [] as (number | null)[],
    selected: [] as string[],
    model: () => model,
    activeModules: () => [store.trackModule(C)!],
    solver: patient,
    preview: (p: readonly RefExt[] | null) => h.previews.push(p ? p.length : null),
    select: (p: readonly RefExt[]) => (h.selected = p.map((e) => e.id)),
    ...over,
  };
  return h;
};

describe('closing a gap with pieces', () => {
  it('cycles the solutions either way and inserts the one shown, joined at both ends, as one undo step', async () => {
    const laid = openOval(at(0, 8000));
    const [last, first] = [laid[laid.length - 1], laid[0]];
    const session = startCloseGap(last, first, model, [store.trackModule(C)!], patient);
    if (!(session instanceof CloseGapSession)) throw new Error('no session');
    expect(session.count).toBeGreaterThan(1);
    const n = session.count;
    session.step(-1);
    expect(session.index).toBe(n - 1);
    session.step(1);
    expect(session.index).toBe(0);
    expect(session.entryTexts()[0].startsWith('1/' + n + ': ')).toBe(true);
    // The exact solution: the straight left out.
    const exact = session.solutions.findIndex((s) => s.positionError < 0.01);
    expect(exact).toBeGreaterThanOrEqual(0);
    session.choose(exact);
    const before = model.allElements().length;
    const h = host({ ask: async (s, shown) => (s.choose(exact), shown(), true) });
    const added = await closeGapWithPieces(last, first, h);
    expect(added!.length).toBe(session.solutions[exact].pieces.length);
    expect(h.previews.at(-1)).toBeNull();
    expect(h.previews[0]).toBe(added!.length);
    expect(h.selected).toEqual(added!.map((e) => e.id));
    const oval = [...laid, ...added!];
    expect(openConnectors(oval)).toEqual([]);
    expect(checkTrackConnections(model, quiet)).toBe(true);
    model.undo();
    expect(model.allElements().length).toBe(before);
    // Undo replays the model: the pieces are looked up again.
    expect(openConnectors(laid.map((e) => model.findElement(e.id) as RefExt)).length).toBe(2);
  });

  it('changes nothing when the dialog is cancelled; offers nothing without facing ends', async () => {
    const laid = openOval(at(0, 16000));
    const before = model.allElements().length;
    const h = host({ ask: async () => false });
    expect(await closeGapWithPieces(laid[laid.length - 1], laid[0], h)).toBeNull();
    expect(model.allElements().length).toBe(before);
    expect(h.previews.at(-1)).toBeNull();
    const entries = (sel: Element[]) => closeGapEntries(sel, h).map((e) => e.id);
    expect(entries([laid[laid.length - 1], laid[0]])).toEqual(['close_gap_pieces']);
    // Connected on both sides: no open end to close from.
    expect(entries([laid[3], laid[0]])).toEqual([]);
    expect(entries([laid[0]])).toEqual([]);
  });

  it('warns instead of asking when the active modules hold no straight or curve', () => {
    const laid = openOval(at(0, 24000));
    const r = startCloseGap(laid[laid.length - 1], laid[0], model, []);
    expect(r).toEqual({ warning: 'No straights or curves in the active modules' });
  });
});
