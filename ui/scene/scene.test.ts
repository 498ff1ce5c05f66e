import { describe, expect, it } from 'vitest';
import { Box3 } from '../geometry/box';
import { matrix4Identity, matrix4Translation } from '../geometry/matrix';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { RenderMesh, addColoredQuad } from './render-mesh';
import { RenderGroup } from './scene-object';
import {
  Scene,
  addInstance,
  addInstanceToLayer,
  addStatic,
  addToLayer,
  clearLayer,
  layerDrawn,
  layerObjects,
  layerPickable,
  pickAll,
  pickScene,
  registerNode,
  releaseNodes,
  removeHandle,
  removeInstance,
  resetScene,
  touchNode,
  visibleLayers,
} from './scene';

const v = (x: number, y: number, z: number): Vec3 => new Vec3(x, y, z);

/** A horizontal square of side s at height z, centred at (cx, cy). */
function square(z: number, s = 2, cx = 0, cy = 0): RenderGroup {
  const m = new RenderMesh();
  const h = s / 2;
  addColoredQuad(
    m,
    v(cx - h, cy - h, z),
    v(cx + h, cy - h, z),
    v(cx + h, cy + h, z),
    v(cx - h, cy + h, z),
  );
  return new RenderGroup([m]);
}
const down = (x = 0, y = 0): Ray3 => new Ray3(v(x, y, 1000), v(0, 0, -1));

describe('Scene layers', () => {
  it('starts with static and dynamic; clear leaves other layers alone', () => {
    const s = new Scene();
    expect([...s.layers.keys()]).toEqual(['static', 'dynamic']);
    s.addLayer('handles');
    const h = square(0);
    addToLayer(s, 'handles', h);
    addStatic(s, square(1));
    s.clear();
    expect(layerObjects(s, 'static')).toEqual([]);
    expect(layerObjects(s, 'handles')).toEqual([h]);
    expect(h.layerId).toBe('handles');
    removeHandle(s, h);
    expect(layerObjects(s, 'handles')).toEqual([]);
  });

  it('addLayer of an existing id changes nothing; missing layers throw or count as visible', () => {
    const s = new Scene();
    const l = s.addLayer('hints', { noPick: true });
    expect(s.addLayer('hints', { hidden: true })).toBe(l);
    expect(l.visible).toBe(true);
    expect(() => layerObjects(s, 'nope')).toThrow("no layer 'nope");
    expect(() => s.isLayerVisible('nope')).toThrow("no layer 'nope");
    expect(() => clearLayer(s, 'nope')).toThrow("no layer 'nope");
    expect(() => removeHandle(s, square(0))).toThrow("no layer 'handles");
    expect(layerDrawn(s, 'nope')).toBe(true);
    expect(layerPickable(s, 'nope')).toBe(true);
    expect(layerPickable(s, 'hints')).toBe(false);
    s.addLayer('shadowless', { noShadow: true });
    expect(visibleLayers(s, true).map((x) => x.id)).toEqual(['static', 'dynamic', 'hints']);
  });

  it('bounds ignore noBounds layers unless asked, and hidden layers always', () => {
    const s = new Scene();
    s.addLayer('guides', { noBounds: true });
    s.addLayer('hidden', { hidden: true });
    addStatic(s, square(0, 2));
    addToLayer(s, 'guides', square(0, 10));
    addToLayer(s, 'hidden', square(0, 100));
    expect(s.bounds().higher.x).toBe(1);
    expect(s.bounds(true).higher.x).toBe(5);
    // the answer is a copy
    s.bounds().higher.x = 99;
    expect(s.bounds().higher.x).toBe(1);
  });

  it('clearLayer removes the layer instances too', () => {
    const s = new Scene();
    const node = square(0);
    addInstanceToLayer(s, 'dynamic', node, matrix4Identity(), null);
    addInstance(s, node, matrix4Translation(5, 0, 0), null);
    clearLayer(s, 'dynamic');
    expect(s.instances().length).toBe(1);
  });
});

describe('node registry', () => {
  it('keeps used slots, frees and reuses released ones with a higher version', () => {
    const s = new Scene();
    const a = square(0);
    const b = square(1);
    const inst = addInstance(s, a, matrix4Identity(), null);
    expect(inst.slot).toBe(0);
    expect(registerNode(s, a)).toBe(0);
    const v0 = s.slotVersions[0];
    releaseNodes(s, [a]);
    expect(s.nodeSlots.get(a)).toBe(0);
    removeInstance(s, inst);
    releaseNodes(s, [a]);
    expect(s.nodeSlots.has(a)).toBe(false);
    expect(s.freeSlots).toEqual([0]);
    const v1 = s.slotVersions[0];
    expect(v1).toBeGreaterThan(v0);
    expect(registerNode(s, b)).toBe(0);
    expect(s.slotVersions[0]).toBeGreaterThan(v1);
    const before = s.registryVersion;
    touchNode(s, b);
    expect(s.slotVersions[0]).toBe(before + 1);
    resetScene(s);
    expect(s.nodes).toEqual([]);
    expect(s.registryVersion).toBe(before + 2);
  });
});

describe('picking', () => {
  it('hidden instances: never in mode 0, always in mode 2; noShadow instances skipped by shadow rays', () => {
    const s = new Scene();
    const hidden = addInstance(s, square(5), matrix4Identity(), 'h');
    hidden.hidden = true;
    addInstance(s, square(3), matrix4Identity(), 'n', true);
    addStatic(s, square(0));
    expect(pickScene(s, down(), false, 0)!.object.owner).toBe('n');
    expect(pickScene(s, down(), false, 2)!.object.owner).toBe('h');
    expect(pickScene(s, down(), false, 1)!.position.z).toBe(5);
    const d = pickScene(s, down(), true, 0)!;
    expect(d.distance).toBe(997);
    expect(d.normal!.z).toBe(1);
  });

  it('builds its hierarchy after eight picks and still finds the nearest', () => {
    const s = new Scene();
    for (let i = 0; i < 20; i++) addStatic(s, square(i, 2, i * 3, 0));
    for (let k = 0; k < 8; k++) pickScene(s, down(9, 0));
    expect(s.hasPickBvh()).toBe(false);
    expect(pickScene(s, down(9, 0))!.position.z).toBe(3);
    expect(s.hasPickBvh()).toBe(true);
    expect(pickScene(s, new Ray3(v(57, 0, -10), v(0, 0, 1)))!.position.z).toBe(19);
    addStatic(s, square(50, 2, 9, 0));
    expect(s.hasPickBvh()).toBe(false);
    expect(pickScene(s, down(9, 0))!.position.z).toBe(50);
  });

  it('objects that change themselves are found where they are now', () => {
    const s = new Scene();
    const inst = addInstance(s, square(0), matrix4Identity(), 'moving');
    for (let i = 0; i < 5; i++) addStatic(s, square(0, 2, 100 + i * 10, 0));
    for (let k = 0; k < 10; k++) pickScene(s, down(0, 0));
    expect(s.hasPickBvh()).toBe(true);
    expect(s.bounds().lower.x).toBe(-1);
    inst.setTransform(matrix4Translation(-50, 0, 0));
    expect(pickScene(s, down(-50, 0))?.object.owner).toBe('moving');
    expect(pickScene(s, down(0, 0))).toBeNull();
    expect(s.bounds().lower.x).toBe(-51);
    const grown = layerObjects(s, 'static')[0] as RenderGroup;
    grown.add(square(7, 2, -80, 0).meshes[0]);
    expect(pickScene(s, down(-80, 0))?.position.z).toBe(7);
  });

  it('pickAll: close hits by box size, others by distance, far ones dropped', () => {
    const table: [number, number, string[]][] = [
      [100.0, 100.3, ['small', 'large']],
      [100.0, 100.6, ['large', 'small']],
    ];
    for (const [dLarge, dSmall, order] of table) {
      const s = new Scene();
      const large = square(1000 - dLarge, 10);
      large.owner = 'large';
      const small = square(1000 - dSmall, 1);
      small.owner = 'small';
      addStatic(s, large);
      addStatic(s, small);
      const far = square(1000 - 111, 4);
      far.owner = 'far';
      addStatic(s, far);
      expect(pickAll(s, down()).map((h) => h.object.owner)).toEqual(order);
    }
    expect(pickAll(new Scene(), down())).toEqual([]);
  });
});

describe('the bounds of a scene that changes', () => {
  /** Every box counted, folded in the scene's order: what the bounds must be. */
  function folded(s: Scene, includeNoBounds: boolean): Box3 {
    const b = new Box3();
    const counts = (id: string | null): boolean => {
      const l = id === null ? undefined : s.layers.get(id);
      return !l || (l.visible && (includeNoBounds || !l.noBounds));
    };
    for (const l of s.layers.values()) if (counts(l.id)) for (const o of l.objects) b.addBox(o.bounds());
    for (const i of s.instances()) if (counts(i.layerId)) b.addBox(i.bounds());
    return b;
  }
  const text = (b: Box3): string => (b.isEmpty ? 'empty' : [b.lower.x, b.lower.y, b.lower.z, b.higher.x, b.higher.y, b.higher.z].map((x) => (Object.is(x, -0) ? 0 : x)).join(' '));

  it('are the fold of every box after each change: copies moved, taken out at the edge, layers hidden', () => {
    let seed = 5;
    const rnd = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32);
    const s = new Scene();
    s.addLayer('plan');
    s.addLayer('marks', { noBounds: true });
    const nodes = [square(0), square(3, 4), square(-2, 1)];
    const copies: ReturnType<typeof addInstanceToLayer>[] = [];
    const at = () => matrix4Translation(Math.floor(rnd() * 21) - 10, Math.floor(rnd() * 21) - 10, Math.floor(rnd() * 3));
    for (let step = 0; step < 600; step++) {
      const r = rnd();
      const some = () => copies[Math.floor(rnd() * copies.length)];
      if (r < 0.3 || copies.length === 0) copies.push(addInstanceToLayer(s, rnd() < 0.7 ? 'plan' : 'marks', nodes[Math.floor(rnd() * 3)], at(), null));
      else if (r < 0.5) removeInstance(s, some());
      else if (r < 0.7) some().setTransform(at());
      else if (r < 0.75) some().layerId = rnd() < 0.5 ? 'plan' : 'marks';
      else if (r < 0.8) s.layers.get('plan')!.visible = !s.layers.get('plan')!.visible;
      else if (r < 0.85) addToLayer(s, 'plan', square(1, 2, Math.floor(rnd() * 30) - 15, 0));
      else if (r < 0.87) clearLayer(s, 'plan');
      else if (r < 0.88) {
        // a box that is not one: the bounds are the plain fold again
        const box = () => {
          const b = new Box3(v(0, 0, 0), v(3, 3, 3));
          b.lower.y = 9;
          return b;
        };
        if (rnd() < 0.5) addToLayer(s, 'marks', Object.assign(square(0), { bounds: box }));
        else copies.push(Object.assign(addInstanceToLayer(s, 'plan', nodes[0], at(), null), { bounds: box }));
      } else if (r < 0.9) clearLayer(s, 'marks');
      if (rnd() < 0.5) continue;
      for (const all of [false, true]) expect(text(s.bounds(all)), `step ${step}`).toBe(text(folded(s, all)));
    }
  });

  it('fold in the scene’s order while a box is not one (corners the wrong way round)', () => {
    const s = new Scene();
    s.addLayer('plan');
    const inverted = (from: number, to: number) => () => {
      const b = new Box3(v(0, 0, 0), v(1, 1, 1));
      b.lower.x = from;
      b.higher.x = to;
      return b;
    };
    for (const [from, to] of [[10, 8], [5, 3]]) Object.assign(addInstanceToLayer(s, 'plan', square(0), matrix4Identity(), null), { bounds: inverted(from, to) });
    expect([s.bounds().lower.x, s.bounds().higher.x]).toEqual([3, 8]);
    expect(text(s.bounds())).toBe(text(folded(s, false)));
  });
});
