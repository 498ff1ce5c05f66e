import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import { newRectanglePath, type Path } from '../elements/path';
import { Color } from '../geometry/color';
import { HatchPattern } from '../geometry/line-style';
import { matrix4Identity, type Matrix4 } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import type { RenderMesh } from '../scene/render-mesh';
import { Scene } from '../scene/scene';
import { Instance, type SceneObject } from '../scene/scene-object';
import { makeTrackPiece, type RefExt } from '../track/placed';
import { dockPiece, fixtureModel, STRAIGHT_LENGTH } from '../track/testing/fixtures';
import { SceneBuilder, sceneObjectOf } from './scene-builder';
import { drawingContent, placedPositions, planView } from './testing/placed-drawing';

/** One painted drawing: whose it is, what it is made of, and its vertices in plan coordinates. */
interface Painted {
  id: string;
  content: unknown[];
  positions: number[];
}

function paintedOf(id: string, meshes: readonly RenderMesh[], m: Matrix4): Painted {
  return { id, content: drawingContent(meshes), positions: placedPositions(meshes, m) };
}

/** What the plan layer paints, in order: its objects, then its copies. */
function paintedScene(scene: Scene, builder: SceneBuilder): Painted[] {
  const owner = (o: SceneObject): string => builder.owners.get(o)!.id;
  return [
    ...scene.layers.get('plan')!.objects.map((o) => paintedOf(owner(o), o.renderMeshes(), matrix4Identity())),
    ...scene.instances().filter((i) => i.layerId === 'plan').map((i) => paintedOf(owner(i), i.node.renderMeshes(), i.transform)),
  ];
}

/** What the plan layer would paint with every element drawn in place: the plan order, drawn-on-top ones last. */
function paintedInPlace(model: Model): Painted[] {
  const placed = model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  return [false, true].flatMap((top) =>
    placed.filter((e) => e.drawsOnTopIn2d() === top).map((e) => paintedOf(e.id, sceneObjectOf(e.object2d())!.renderMeshes(), matrix4Identity())),
  );
}

/** The box of a drawing's vertices seen from above: [lowest x, lowest y, highest x, highest y]. */
function boxOf(p: Painted): number[] {
  const b = [Infinity, Infinity, -Infinity, -Infinity];
  for (let i = 0; i < p.positions.length; i += 3) {
    b[0] = Math.min(b[0], p.positions[i]);
    b[1] = Math.min(b[1], p.positions[i + 1]);
    b[2] = Math.max(b[2], p.positions[i]);
    b[3] = Math.max(b[3], p.positions[i + 1]);
  }
  return b;
}

/**
 * The same picture: every element's drawing the same, and of any two
 * drawings whose boxes meet the same one painted later. (Drawings apart
 * may be painted in any order.)
 */
function expectSamePainting(got: Painted[], want: Painted[], what: string): void {
  expect(got.map((p) => p.id).sort(), what).toEqual(want.map((p) => p.id).sort());
  expect(new Set(want.map((p) => p.id)).size, what).toBe(want.length);
  const at = new Map(got.map((p, i) => [p.id, i]));
  for (const w of want) {
    const g = got[at.get(w.id)!];
    expect(g.content, `${what}: ${g.id}`).toEqual(w.content);
    expect(g.positions.length, `${what}: ${g.id}`).toBe(w.positions.length);
    // drawings in place hold plan coordinates as 32-bit numbers
    const far = g.positions.findIndex((v, k) => Math.abs(v - w.positions[k]) > 1e-4 * Math.max(1, Math.abs(w.positions[k])));
    expect(far, `${what}: ${g.id}, first coordinate apart`).toBe(-1);
  }
  const boxes = want.map(boxOf);
  const meet = (a: number[], b: number[]): boolean => a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
  const wrong: string[] = [];
  for (let i = 0; i < want.length; i++)
    for (let j = i + 1; j < want.length; j++)
      if (meet(boxes[i], boxes[j]) && at.get(want[i].id)! > at.get(want[j].id)!) wrong.push(`${want[j].id} painted under ${want[i].id}`);
  expect(wrong, what).toEqual([]);
}

/** A plan of straights in a row and filled boxes, kept as the editor keeps it: an update, or a full build where the builder declines. */
function plan() {
  const { model, context } = fixtureModel();
  const { scene, builder, input } = planView(model);
  let n = 0;
  const piece = (x: number, y = 0): RefExt => {
    const e = makeTrackPiece('G1', 'fx', context);
    e.id = 't' + ++n;
    dockPiece(e, 'c0', new Pose(new Vec3(x, y, 0), new Vec3(1, 0, 0)));
    return e;
  };
  // hatched, a box is drawn as an object of its own; plain, as a copy of its key's drawing
  const filled = (x: number, w: number, plain = false): Path => {
    const p = newRectanglePath(null, new Color(0.3, 0.6, 0.9, 1));
    p.setShapeBox(new Vec2(x, -20), new Vec2(x + w, 20));
    if (!plain) p.lineStyle.hatch = new HatchPattern();
    p.id = 'p' + ++n;
    return p;
  };
  const full = (): void => void builder.build(scene, input());
  const changed = (ids: string[]): void => {
    if (!builder.update(scene, input(), ids)) full();
  };
  const check = (what: string): void => expectSamePainting(paintedScene(scene, builder), paintedInPlace(model), what);
  const copied = (): string[] => scene.instances().filter((i) => i.layerId === 'plan' && i instanceof Instance).map((i) => builder.owners.get(i)!.id);
  return { model, piece, filled, full, changed, check, copied };
}

const L = STRAIGHT_LENGTH;

describe('stacking of track copies in the plan view', () => {
  // three straights far apart, and a box over the middle one: after all of them, before them, between them
  const LAYOUTS: [string, (pieces: RefExt[], box: Path) => PlacedElement[], string[], boolean?][] = [
    ['a box after the track', ([a, b, c], box) => [a, b, c, box], ['t1', 't3']],
    ['a box before the track', ([a, b, c], box) => [box, a, b, c], ['t1', 't2', 't3']],
    ['a box between the pieces', ([a, b, c], box) => [a, box, b, c], ['t1', 't2', 't3']],
    ['a box after the piece under it only', ([a, b, c], box) => [b, box, a, c], ['t1', 't3']],
    ['a copied box after the track', ([a, b, c], box) => [a, b, c, box], ['p4', 't1', 't2', 't3'], true],
    ['a copied box between the pieces', ([a, b, c], box) => [a, box, b, c], ['p4', 't1', 't2', 't3'], true],
  ];

  it.each(LAYOUTS)('paints %s in the plan order, and keeps the copies nothing later covers', (what, order, copies, plain) => {
    const { model, piece, filled, full, check, copied } = plan();
    const pieces = [piece(0), piece(2 * L), piece(4 * L)];
    model.addElements(order(pieces, filled(2 * L + 40, 60, plain)));
    full();
    check(what);
    expect(copied().sort(), what).toEqual(copies);
  });

  it('keeps the plan order through updates: a box laid, moved, a piece moved under it, laid and deleted', () => {
    const { model, piece, filled, full, changed, check, copied } = plan();
    // pieces joined end to end: their boxes meet, so one drawn in place takes the ones before it along
    model.addElements([piece(0), piece(L), piece(3 * L), piece(5 * L)]);
    full();
    check('the track alone');
    expect(copied()).toEqual(['t1', 't2', 't3', 't4']);

    model.addElements([filled(L + 40, 60)]);
    const box = model.elements.at(-1) as Path;
    changed([box.id]);
    check('a box laid over the second piece');
    expect(copied()).toEqual(['t3', 't4']);

    box.setShapeBox(new Vec2(3 * L + 40, -20), new Vec2(3 * L + 100, 20));
    box.markDirty();
    changed([box.id]);
    check('the box moved over the third piece');

    box.setShapeBox(new Vec2(7 * L, -20), new Vec2(7 * L + 60, 20));
    box.markDirty();
    changed([box.id]);
    check('the box moved off the track');

    const last = model.findElement('t4') as RefExt;
    dockPiece(last, 'c0', new Pose(new Vec3(7 * L - 30, 0, 0), new Vec3(1, 0, 0)));
    last.markDirty();
    changed([last.id]);
    check('a piece moved under the box');

    model.addElements([piece(7 * L + 20, 100)]);
    changed([model.elements.at(-1)!.id]);
    check('a piece laid over the box, beside it');

    model.addElements([piece(7 * L + 20, 0)]);
    const over = model.elements.at(-1)!;
    changed([over.id]);
    check('a piece laid over the box');

    model.deleteElements([box]);
    changed([box.id]);
    check('the box deleted');

    model.deleteElements([over]);
    changed([over.id]);
    check('a piece deleted');
    full();
    check('built afresh');
    expect(copied().length).toBe(model.elements.length);
  });
});
