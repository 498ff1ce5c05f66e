import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { matrix4Translation } from '../geometry/matrix';
import { damagedPixels, FrameDamage } from './frame-damage';
import { RenderMesh, addColoredQuad } from './render-mesh';
import { Color } from '../geometry/color';
import { Scene, addInstanceToLayer, addToLayer, layerObjects, removeInstance } from './scene';
import { RenderGroup, type Instance } from './scene-object';

/** A quad from (x, y) to (x + 10, y + 10) at height 0. */
function quad(x: number, y: number): RenderGroup {
  const m = new RenderMesh(0);
  addColoredQuad(m, { x, y, z: 0 }, { x: x + 10, y, z: 0 }, { x: x + 10, y: y + 10, z: 0 }, { x, y: y + 10, z: 0 }, new Color(1, 0, 0, 1));
  return new RenderGroup([m]);
}

/** The boxes' corners in the plan, each box once. */
const corners = (boxes: Box3[] | 'all'): unknown =>
  boxes === 'all' ? 'all' : [...new Set(boxes.map((b) => JSON.stringify([b.lower.x, b.lower.y, b.higher.x, b.higher.y])))].sort().map((t) => JSON.parse(t));

describe('the damage between two frames', () => {
  // a layer "plan" with one object at (0, 0), two copies of a node at (100, 0) and (200, 0), a layer "over" with an object at (50, 50)
  function frame(): { scene: Scene; copies: Instance[]; entries: Map<string, object> } {
    const scene = new Scene();
    scene.addLayer('plan');
    scene.addLayer('over');
    addToLayer(scene, 'plan', quad(0, 0));
    addToLayer(scene, 'over', quad(50, 50));
    const node = quad(0, 0);
    const copies = [addInstanceToLayer(scene, 'plan', node, matrix4Translation(100, 0, 0), null), addInstanceToLayer(scene, 'plan', node, matrix4Translation(200, 0, 0), null)];
    return { scene, copies, entries: new Map([['plan', {}], ['over', {}]]) };
  }

  it.each<[string, (f: ReturnType<typeof frame>) => void, unknown]>([
    ['nothing changed', () => {}, []],
    ['a copy moved: where it was and where it is', (f) => f.copies[0].setTransform(matrix4Translation(100, 300, 0)), [[100, 0, 110, 10], [100, 300, 110, 310]]],
    ['a copy hidden', (f) => void (f.copies[1].hidden = true), [[200, 0, 210, 10]]],
    ['a copy removed', (f) => removeInstance(f.scene, f.copies[1]), [[200, 0, 210, 10]]],
    ['a copy moved to another layer', (f) => void (f.copies[1].layerId = 'over'), [[200, 0, 210, 10]]],
    ['a layer built again: all it showed and shows', (f) => {
      layerObjects(f.scene, 'over').splice(0, 1, quad(70, 0));
      f.entries.set('over', {});
    }, [[50, 50, 60, 60], [70, 0, 80, 10]]],
    ['an object added to a layer that was not built again', (f) => addToLayer(f.scene, 'over', quad(-30, -30)), [[-30, -30, 60, 60], [50, 50, 60, 60]]],
    ['an object whose box is not finite', (f) => {
      const broken = quad(0, 0);
      broken.renderMeshes()[0].positions.array[0] = Infinity;
      addToLayer(f.scene, 'over', broken);
    }, 'all'],
    ['other frame settings', () => {}, 'all'],
  ])('%s', (name, change, expected) => {
    const f = frame();
    const damage = new FrameDamage();
    const ids = ['plan', 'over'];
    const entry = (id: string): unknown => f.entries.get(id);
    expect(damage.update('view 1', f.scene, ids, entry)).toBe('all');
    change(f);
    expect(corners(damage.update(name === 'other frame settings' ? 'view 2' : 'view 1', f.scene, ids, entry))).toEqual(expected);
    // the frame just compared is the last one now
    expect(damage.update(name === 'other frame settings' ? 'view 2' : 'view 1', f.scene, ids, entry)).toEqual([]);
  });

  it('draws everything after being reset', () => {
    const f = frame();
    const damage = new FrameDamage();
    damage.update('v', f.scene, ['plan'], () => null);
    damage.reset();
    expect(damage.update('v', f.scene, ['plan'], () => null)).toBe('all');
  });
});

describe('the damaged pixels', () => {
  const scale = (p: { x: number; y: number }) => ({ x: p.x / 2, y: p.y / 2 });
  it.each<[string, Box3[], unknown]>([
    ['one box, grown by the margin and rounded outwards', [new Box3({ x: 21, y: 41, z: 0 }, { x: 61, y: 80.5, z: 5 })], { x: 7, y: 17, width: 27, height: 27 }],
    ['two boxes: the rectangle around both', [new Box3({ x: 0, y: 0, z: 0 }, { x: 10, y: 10, z: 0 }), new Box3({ x: 100, y: 100, z: 0 }, { x: 110, y: 110, z: 0 })], { x: 0, y: 0, width: 58, height: 58 }],
    ['clipped to the canvas', [new Box3({ x: -500, y: 150, z: 0 }, { x: 500, y: 170, z: 0 })], { x: 0, y: 72, width: 100, height: 16 }],
    ['off the canvas', [new Box3({ x: 300, y: 300, z: 0 }, { x: 400, y: 400, z: 0 })], null],
  ])('%s', (_name, boxes, expected) => {
    expect(damagedPixels(boxes, scale, 100, 100, 3)).toEqual(expected);
  });
});

describe('the damage over a long run of changes', () => {
  /** The damage as every copy compared with what the last frame drew (no record of changes): what the scene's record must give. */
  class Comparison {
    private drawn = new Map<Instance, { transform: unknown; version: number; layer: string | null; hidden: boolean; box: Box3 }>();
    update(scene: Scene): Box3[] {
      const out: Box3[] = [];
      const now = new Map<Instance, { transform: unknown; version: number; layer: string | null; hidden: boolean; box: Box3 }>();
      for (const inst of scene.instances()) {
        const old = this.drawn.get(inst);
        const rec = { transform: inst.transform, version: scene.slotVersions[inst.slot] ?? -1, layer: inst.layerId, hidden: inst.hidden, box: inst.bounds() };
        now.set(inst, rec);
        if (old && old.transform === rec.transform && old.version === rec.version && old.layer === rec.layer && old.hidden === rec.hidden) continue;
        out.push(rec.box);
        if (old) out.push(old.box);
      }
      for (const [inst, old] of this.drawn) if (!now.has(inst)) out.push(old.box);
      this.drawn = now;
      return out;
    }
  }

  it('is what comparing every copy gives, also past the end of the scene’s record of changes', async () => {
    const { clearLayer, removeAllInstances, resetScene, touchNode } = await import('./scene');
    let seed = 11;
    const rnd = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32);
    const scene = new Scene();
    scene.addLayer('plan');
    scene.addLayer('over');
    const nodes = [quad(0, 0), quad(0, 0), quad(5, 5)];
    const copies: Instance[] = [];
    const at = () => matrix4Translation(Math.floor(rnd() * 50) * 20, Math.floor(rnd() * 50) * 20, 0);
    const damage = new FrameDamage();
    const comparison = new Comparison();
    damage.update('v', scene, ['plan', 'over'], () => null);
    comparison.update(scene);
    for (let step = 0; step < 400; step++) {
      const r = rnd();
      const some = () => copies[Math.floor(rnd() * copies.length)];
      if (r < 0.3 || copies.length === 0) copies.push(addInstanceToLayer(scene, rnd() < 0.8 ? 'plan' : 'over', nodes[Math.floor(rnd() * 3)], at(), null));
      else if (r < 0.45) removeInstance(scene, some());
      else if (r < 0.6) some().setTransform(at());
      else if (r < 0.68) some().hidden = !some().hidden;
      else if (r < 0.74) some().layerId = rnd() < 0.5 ? 'plan' : 'over';
      else if (r < 0.8) touchNode(scene, nodes[Math.floor(rnd() * 3)]);
      else if (r < 0.83) clearLayer(scene, 'over');
      else if (r < 0.84) resetScene(scene);
      else if (r < 0.85) removeAllInstances(scene);
      else if (r < 0.87) {
        // more changes than the scene keeps a record of
        for (let k = 0; k < 6000; k++) some().setTransform(at());
      }
      // several changes between two frames, as a frame gathers them
      if (rnd() < 0.6) continue;
      expect(corners(damage.update('v', scene, ['plan', 'over'], () => null)), `step ${step}`).toEqual(corners(comparison.update(scene)));
    }
  });
});
