import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { helixContextEntries, type HelixChoice } from './helix-dialog';
import { RefExt, openConnectors } from './placed';
import { fixtureModel, layChain } from './testing/fixtures';

function setUp(piece: string) {
  const { model } = fixtureModel();
  const [laid] = layChain(model, new Pose(new Vec3(0, 0, 0)), [[piece, 'c0', 'c1']]);
  let selected: readonly RefExt[] = [];
  let answer: HelixChoice | null = { turns: 2, risePerTurn: 57 };
  const host = {
    model: () => model,
    planScale: () => 87,
    select: (p: readonly RefExt[]) => {
      selected = p;
    },
    ask: async () => answer,
  };
  return {
    model,
    entries: () => helixContextEntries([laid!], host),
    selected: () => selected,
    cancel: () => {
      answer = null;
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('"Create helix…" in the context menu', () => {
  it('builds 2 turns of a 30° curve: 24 pieces, selected, their open ends 2 × 57 mm apart in height', async () => {
    const t = setUp('R1');
    const [entry] = t.entries();
    expect(entry?.id).toBe('helix_create');
    entry!.action!(entry!.id);
    await settle();
    const pieces = t.model.allElements().filter((e): e is RefExt => e instanceof RefExt);
    expect(pieces.length).toBe(24);
    expect(t.selected().length).toBe(24);
    const heights = openConnectors(pieces).map((o) => o.pose.position.z).sort((a, b) => a - b);
    expect(heights.length).toBe(2);
    expect(heights[1]! - heights[0]!).toBeCloseTo(114, 6);
  });

  it('is not offered for a straight, and a cancelled dialog changes nothing', async () => {
    expect(setUp('G1').entries()).toEqual([]);
    const t = setUp('R1');
    t.cancel();
    const [entry] = t.entries();
    entry!.action!(entry!.id);
    await settle();
    expect(t.model.allElements().filter((e) => e instanceof RefExt).length).toBe(1);
    expect(t.selected()).toEqual([]);
  });
});
