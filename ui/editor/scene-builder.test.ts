import { describe, expect, it } from 'vitest';
import { createDocumentContext } from '../app/documents';
import { worldTransform } from '../document/element';
import { Color } from '../geometry/color';
import { matrix4TransformPoint } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { sceneObjectOf, PlanCopies } from './scene-builder';
import type { RenderMesh } from '../scene/render-mesh';
import { fixtureStore, pieceLayer } from '../track/testing/fixtures';

function pieces() {
  const context = createDocumentContext({ planScale: 87, modules: fixtureStore });
  const { lay } = pieceLayer(context);
  const turned = (x: number, y: number, deg: number) =>
    new Pose(new Vec3(x, y, 0), new Vec3(Math.cos((deg * Math.PI) / 180), Math.sin((deg * Math.PI) / 180), 0));
  return {
    straightA: lay('G1', turned(0, 0, 0), null),
    straightB: lay('G1', turned(500, 200, 37), null),
    straightC: lay('G1', turned(-300, 900, 180), null),
    coloured: (() => {
      const e = lay('G1', turned(0, 400, 90), null);
      e.fillColor = new Color(0.9, 0.1, 0.1, 1);
      e.markDirty();
      return e;
    })(),
    sloped: lay('G1', new Pose(new Vec3(0, -400, 0), new Vec3(0.99, 0, 0.14).normalize()), null),
    turnout: lay('WL', turned(900, 0, 10), null),
  };
}

/** Every vertex of the meshes, transformed by a matrix when given. */
function points(meshes: readonly RenderMesh[], place?: (p: Vec3) => Vec3): number[] {
  const out: number[] = [];
  for (const m of meshes)
    for (let i = 0; i < m.vertexCount; i++) {
      const a = m.positions.array;
      let p = new Vec3(a[3 * i], a[3 * i + 1], a[3 * i + 2]);
      if (place) p = place(p);
      out.push(p.x, p.y, p.z);
    }
  return out;
}

describe('plan-view copies of plain track pieces', () => {
  it('draws equal pieces from one object, and pieces that differ or do not lie level from their own', () => {
    const p = pieces();
    const copies = new PlanCopies();
    const node = (e: (typeof p)[keyof typeof p]) => copies.nodeOf(e);
    const shared = node(p.straightA);
    expect(shared).not.toBeNull();
    const cases: [keyof typeof p, 'shared' | 'own' | 'none'][] = [
      ['straightB', 'shared'],
      ['straightC', 'shared'],
      ['coloured', 'own'],
      ['turnout', 'own'],
      ['sloped', 'none'],
    ];
    for (const [name, want] of cases) {
      const got = node(p[name]);
      const kind = got === null ? 'none' : got === shared ? 'shared' : 'own';
      expect(kind, name).toBe(want);
    }
  });

  it('places the shared drawing where the piece draws itself in place', () => {
    const p = pieces();
    const copies = new PlanCopies();
    for (const e of [p.straightB, p.straightC, p.turnout]) {
      const node = copies.nodeOf(e)!;
      const m = worldTransform(e, true);
      const own = sceneObjectOf(e.object2d())!.renderMeshes();
      const placed = points(node.renderMeshes(), (q) => matrix4TransformPoint(m, q));
      // stored in 32-bit floats: a thousandth of a millimetre apart at most
      const want = points(own);
      expect(placed.length).toBe(want.length);
      for (let i = 0; i < want.length; i++) expect(placed[i]).toBeCloseTo(want[i], 3);
    }
  });

  it('takes the piece again once its look changed, leaving the others on the shared drawing', () => {
    const p = pieces();
    const copies = new PlanCopies();
    const shared = copies.nodeOf(p.straightA);
    expect(copies.nodeOf(p.straightB)).toBe(shared);
    p.straightB.fillColor = new Color(0.1, 0.2, 0.9, 1);
    p.straightB.markDirty();
    const changed = copies.nodeOf(p.straightB);
    expect(changed).not.toBeNull();
    expect(changed).not.toBe(shared);
    expect(copies.nodeOf(p.straightA)).toBe(shared);
    // a pose change alone keeps the drawing
    p.straightA.setPose(new Pose(new Vec3(50, 60, 0), new Vec3(0, 1, 0)));
    expect(copies.nodeOf(p.straightA)).toBe(shared);
  });
});

describe('the shared drawings of a plan view', () => {
  it('leave the scene once no piece shows them, and the others stay', async () => {
    const { Scene } = await import('../scene/scene');
    const { SceneBuilder } = await import('./scene-builder');
    const { Model } = await import('../document/model');
    const p = pieces();
    const model = new Model(p.straightA.context!);
    model.addElements(Object.values(p));
    const scene = new Scene();
    for (const id of ['plan', 'animations', 'animation_stamps', 'markers', 'selection']) scene.addLayer(id);
    const builder = new SceneBuilder();
    const input = {
      model,
      layers: null,
      is2d: true,
      enteredGroup: null,
      splitIds: new Set<string>(),
      selectedIds: new Set<string>(),
      keepSplit: false,
      selectedSingle: null,
    };
    const nodes = () => new Set(scene.instances().map((i) => i.node));
    builder.build(scene, input);
    const straight = scene.instances().find((i) => i.owner === model.findElement(p.straightA.id))!.node;
    const coloured = scene.instances().find((i) => i.owner === model.findElement(p.coloured.id))!.node;
    expect(nodes().size).toBe(3);
    // the coloured piece turns plain again: its drawing is the straights' one now
    const c = model.findElement(p.coloured.id) as typeof p.coloured;
    c.fillColor = null;
    c.markDirty();
    builder.build(scene, input);
    expect(nodes()).toEqual(new Set([straight, scene.instances().find((i) => i.owner === model.findElement(p.turnout.id))!.node]));
    expect(scene.nodeSlots.has(coloured)).toBe(false);
    expect(scene.nodeSlots.has(straight)).toBe(true);
  });

  it('outlast a spell in a 3D view: back in the plan view unchanged pieces show the drawings they had, a piece changed meanwhile a new one', async () => {
    const { Scene } = await import('../scene/scene');
    const { SceneBuilder } = await import('./scene-builder');
    const { Model } = await import('../document/model');
    const p = pieces();
    const model = new Model(p.straightA.context!);
    model.addElements(Object.values(p));
    const scene = new Scene();
    for (const id of ['plan', 'animations', 'animation_stamps', 'markers', 'selection']) scene.addLayer(id);
    const builder = new SceneBuilder();
    const input = (is2d: boolean) => ({
      model,
      layers: null,
      is2d,
      enteredGroup: null,
      splitIds: new Set<string>(),
      selectedIds: new Set<string>(),
      keepSplit: false,
      selectedSingle: null,
    });
    const nodeOf = (id: string) => scene.instances().find((i) => i.owner === model.findElement(id))?.node;
    builder.build(scene, input(true));
    const before = new Map(Object.values(p).map((e) => [e.id, nodeOf(e.id)]));
    const coloured = before.get(p.coloured.id)!;
    builder.build(scene, input(false));
    const turnout = model.findElement(p.turnout.id) as typeof p.turnout;
    turnout.fillColor = new Color(0.2, 0.7, 0.2, 1);
    turnout.markDirty();
    builder.build(scene, input(true));
    for (const e of [p.straightA, p.straightB, p.straightC, p.coloured]) expect(nodeOf(e.id), e.id).toBe(before.get(e.id));
    expect(nodeOf(p.turnout.id)).toBeDefined();
    expect(nodeOf(p.turnout.id)).not.toBe(before.get(p.turnout.id));
    expect(scene.nodeSlots.has(before.get(p.turnout.id)!)).toBe(false);
    expect(scene.nodeSlots.has(coloured)).toBe(true);
  });
});

describe('rebuilding the plan view', () => {
  it('keeps the copy of every piece that stayed, in its place in the list; a moved or added piece gets a new one', async () => {
    const { Scene } = await import('../scene/scene');
    const { SceneBuilder } = await import('./scene-builder');
    const { Model } = await import('../document/model');
    const p = pieces();
    const model = new Model(p.straightA.context!);
    model.addElements(Object.values(p));
    const scene = new Scene();
    for (const id of ['plan', 'animations', 'animation_stamps', 'markers', 'selection']) scene.addLayer(id);
    const builder = new SceneBuilder();
    const input = { model, layers: null, is2d: true, enteredGroup: null, splitIds: new Set<string>(), selectedIds: new Set<string>(), keepSplit: false, selectedSingle: null };
    builder.build(scene, input);
    const before = [...scene.instances()];
    const moved = model.findElement(p.straightB.id) as typeof p.straightB;
    moved.pose = new Pose(new Vec3(700, 200, 0), moved.pose.dir);
    moved.markDirty();
    const extra = pieceLayer(p.straightA.context as Parameters<typeof pieceLayer>[0]).lay('G1', new Pose(new Vec3(0, 1500, 0), new Vec3(1, 0, 0)), null);
    extra.id = 'extra';
    model.addElements([extra]);
    builder.build(scene, input);
    const after = scene.instances();
    const owner = (i: { owner: unknown }) => (i.owner as { id: string }).id;
    expect(after.map(owner)).toEqual([...before.map(owner), 'extra']);
    after.forEach((inst, k) => {
      if (owner(inst) === p.straightB.id || owner(inst) === 'extra') expect(inst).not.toBe(before[k]);
      else expect(inst, owner(inst)).toBe(before[k]);
    });
    const movedCopy = after.find((i) => owner(i) === p.straightB.id)!;
    expect(matrix4TransformPoint(movedCopy.transform, new Vec3(0, 0, 0)).x).toBeCloseTo(matrix4TransformPoint(worldTransform(moved, true), new Vec3(0, 0, 0)).x, 9);
  });
});

describe('dragged pieces in the plan view', () => {
  it('are drawn from the shared drawings on "selection", follow the move, and drop without drawing anything again', async () => {
    const { Scene } = await import('../scene/scene');
    const { SceneBuilder } = await import('./scene-builder');
    const { Model } = await import('../document/model');
    const { setWorldPose, worldPose } = await import('../document/element');
    const p = pieces();
    const model = new Model(p.straightA.context!);
    model.addElements(Object.values(p));
    const scene = new Scene();
    for (const id of ['plan', 'animations', 'animation_stamps', 'markers', 'selection']) scene.addLayer(id);
    const builder = new SceneBuilder();
    const dragged = [p.straightA, p.straightB, p.sloped].map((e) => model.findElement(e.id) as typeof p.straightA);
    const ids = new Set(dragged.map((e) => e.id));
    const input = (split: boolean) => ({ model, layers: null, is2d: true, enteredGroup: null, splitIds: ids, selectedIds: ids, keepSplit: split, selectedSingle: null });
    // count the drawings built
    let builds = 0;
    for (const e of model.elements as (typeof p.straightA)[]) {
      const own = e.build2dObject.bind(e);
      e.build2dObject = (m) => {
        builds++;
        return own(m);
      };
    }
    const on = (layer: string, e: unknown) => scene.instances().filter((i) => i.layerId === layer && i.owner === e);

    builder.build(scene, input(true));
    const [a, b, sloped] = dragged;
    // the level straights as copies of one drawing on the selection layer; the sloped one draws itself there
    expect(on('selection', a)).toHaveLength(1);
    expect(on('selection', a)[0].node).toBe(on('selection', b)[0].node);
    expect(on('plan', a)).toHaveLength(0);
    expect(builder.splitElements().sort((x, y) => x.id.localeCompare(y.id))).toEqual([...dragged].sort((x, y) => x.id.localeCompare(y.id)));
    expect(on('selection', sloped)).toHaveLength(0);
    expect(layerObjectsOf(scene, 'selection').some((o) => o.owner === sloped)).toBe(true);

    // moved by 100 mm: the copies stand where the pieces are now
    for (const e of [a, b]) {
      const w = worldPose(e);
      setWorldPose(e, new Pose(w.position.add(new Vec3(100, 0, 0)), w.dir, w.up));
    }
    const drawn = builds;
    expect(builder.refreshSelection(scene, input(true))).toBe(true);
    const origin = matrix4TransformPoint(on('selection', a)[0].transform, { x: 0, y: 0, z: 0 });
    const want = matrix4TransformPoint(worldTransform(a, true), { x: 0, y: 0, z: 0 });
    expect([origin.x, origin.y]).toEqual([expect.closeTo(want.x, 9), expect.closeTo(want.y, 9)]);
    // dropped: back on the plan as the same copies, nothing drawn again
    builder.build(scene, input(false));
    expect(builds).toBe(drawn);
    expect(on('plan', a)).toHaveLength(1);
    expect(on('selection', a)).toHaveLength(0);
  });
});

function layerObjectsOf(scene: import('../scene/scene').Scene, id: string) {
  return scene.layers.get(id)!.objects;
}
