import { describe, expect, it } from 'vitest';
import { inChangeGroup, reposeElements, unlinkElements, type Model } from '../document/model';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { OpenEndIndex } from './open-ends';
import { confirmInsertion } from './quick-pick';
import { connectMatchingConnectors, makeTrackPiece, openConnectors, RefExt } from './placed';
import { dockPiece, fixtureModel } from './testing/fixtures';

function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** One run of changes applied alike to two plans: one joins new pieces through the index, the other goes through every piece. */
function twin(seed: number) {
  const plans = [fixtureModel().model, fixtureModel().model];
  const index = new OpenEndIndex(plans[0]);
  const rnd = random(seed);
  const pieces = (m: Model): RefExt[] => m.elements.filter((e): e is RefExt => e instanceof RefExt);
  const pose = (): Pose => {
    const a = Math.floor(rnd() * 8) * (Math.PI / 4);
    return new Pose(new Vec3(Math.floor(rnd() * 6) * 230, Math.floor(rnd() * 6) * 230, 0), new Vec3(Math.cos(a), Math.sin(a), 0));
  };
  /** The same random choice for both plans: an index into the pieces of the first. */
  const choose = (): number => Math.floor(rnd() * 1e6);
  return { plans, index, rnd, pieces, pose, choose };
}

describe('joining new pieces through the index of open ends', () => {
  it.each([1, 2, 3])('joins what going through every piece joins, after any run of changes (seed %i)', (seed) => {
    const t = twin(seed);
    let joins = 0;
    for (let step = 0; step < 300; step++) {
      const r = t.rnd();
      const name = ['G1', 'G2', 'R1', 'WL'][Math.floor(t.rnd() * 4)];
      const where = t.pose();
      const k = t.choose();
      const ends = openConnectors(t.pieces(t.plans[0]));
      const end = ends.length ? ends[k % ends.length] : null;
      const dock = end ? { id: end.element.id, c: end.connector } : null;
      const results = t.plans.map((m, i) => {
        const list = t.pieces(m);
        const pick = list.length ? list[k % list.length] : null;
        if (r < 0.45) {
          // a new piece at an open end (or anywhere), joined
          const e = makeTrackPiece(name, 'fx', m.context);
          if (dock) dockPiece(e, 'c0', (m.findElement(dock.id) as RefExt).connectorPose(dock.c)!);
          else e.pose = where;
          return confirmInsertion(m, [e], i === 0 ? t.index : undefined).links;
        }
        if (!pick) return null;
        if (r < 0.55) m.deleteElements([pick]);
        else if (r < 0.7) {
          pick.setPose(where);
          reposeElements(m, [pick]);
        } else if (r < 0.78) {
          const other = list[(k + 1) % list.length];
          if (other !== pick) unlinkElements(m, [{ a: { eid: pick.id, lid: 'c0' }, b: { eid: other.id, lid: 'c1' } }]);
        } else if (r < 0.86) m.undo();
        else if (r < 0.9) m.redo();
        else {
          // moved and joined in one change group: the moved piece is found where it is now
          return inChangeGroup(m, () => {
            const target = dock ? (m.findElement(dock.id) as RefExt) : null;
            if (target && target !== pick) {
              dockPiece(pick, 'c1', target.connectorPose(dock!.c)!);
              reposeElements(m, [pick]);
            }
            const e = makeTrackPiece(name, 'fx', m.context);
            dockPiece(e, 'c1', pick.connectorPose('c0')!);
            return confirmInsertion(m, [e], i === 0 ? t.index : undefined).links;
          });
        }
        return null;
      });
      expect(results[0], `step ${step}`).toEqual(results[1]);
      if (results[0]?.length) joins++;
    }
    expect(joins).toBeGreaterThan(20);
  });

  it('takes the first matching end in plan order when several match', () => {
    const { model } = fixtureModel();
    const index = new OpenEndIndex(model);
    const at = new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0));
    // two pieces whose "c1" ends lie on one spot, the later one first in the plan
    const [a, b] = ['G1', 'G2'].map((name) => {
      const e = makeTrackPiece(name, 'fx', model.context);
      dockPiece(e, 'c1', new Pose(at.position, new Vec3(-1, 0, 0)));
      e.id = model.nextElementId();
      model.addElements([e]);
      return model.findElement(e.id) as RefExt;
    });
    const fresh = makeTrackPiece('G1', 'fx', model.context);
    dockPiece(fresh, 'c0', a.connectorPose('c1')!);
    fresh.id = model.nextElementId();
    model.addElements([fresh]);
    const links = connectMatchingConnectors(model, [model.findElement(fresh.id)!], undefined, index);
    expect(links.map((l) => l.b.eid)).toEqual([a.id]);
    expect(b.connections.get('c1') ?? null).toBeNull();
  });
});
