import { describe, expect, it } from 'vitest';
import { PlacedElement, registerElementType } from '../document/element';
import { Layer, LayerTable } from '../document/layers';
import { cutExternalLinks, groupElements, linkElements, operationElementIds, reposeElements, ungroupElements, unlinkElements } from '../document/model';
import { Group } from '../elements/group';
import { newSolidMesh } from '../elements/triangle-mesh';
import { Color } from '../geometry/color';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { defaultMaterial } from '../mesh/material';
import { Scene } from '../scene/scene';
import { Instance, type SceneObject } from '../scene/scene-object';
import { buildBox } from '../structures/solids';
import { confirmInsertion } from '../track/quick-pick';
import { makeTrackPiece, openConnectors, RefExt } from '../track/placed';
import { dockPiece, fixtureModel } from '../track/testing/fixtures';
import { ELEMENT_LAYERS, SceneBuilder, type SceneBuildInput } from './scene-builder';

registerElementType('Group', () => new Group());

/** A small generator of numbers in [0, 1), the same for the same seed. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** A hash of what a scene object draws: its meshes' arrays, and an instance's placement. */
function drawn(o: SceneObject): string {
  let h = 0x811c9dc5;
  const mix = (v: number): void => {
    h = Math.imul(h ^ (Math.fround(v) * 1000) | 0, 0x01000193);
  };
  const meshes = o instanceof Instance ? o.node.renderMeshes() : o.renderMeshes();
  for (const m of meshes) {
    mix(m.primitive);
    mix(m.vertexCount);
    for (const a of [m.indices, m.positions.array.subarray(0, 3 * m.vertexCount), m.colors.array.subarray(0, 4 * Math.min(m.vertexCount, m.coloredCount))]) {
      mix(a.length);
      for (let i = 0; i < a.length; i++) mix(a[i]);
    }
  }
  return (h >>> 0).toString(16) + (o instanceof Instance ? ' ' + o.transform.rows.flat().map((v) => v.toFixed(6)).join(',') + (o.hidden ? ' hidden' : '') : '');
}

/** The element layers of a scene as text: every object and copy with its owner, in order. */
function described(scene: Scene, builder: SceneBuilder): Record<string, string[]> {
  const owner = (o: SceneObject): string => {
    const e = builder.owners.get(o) ?? o.owner;
    return e instanceof PlacedElement ? e.id : '?';
  };
  const out: Record<string, string[]> = {};
  for (const id of ELEMENT_LAYERS) {
    out[id] = scene.layers.get(id)!.objects.map((o) => owner(o) + ' ' + drawn(o));
    out[id + ' copies'] = scene.instances().filter((i) => i.layerId === id).map((i) => owner(i) + ' ' + drawn(i));
  }
  out.animated = builder.animated.map((e) => e.id);
  out.lamps = builder.lamps.map((e) => e.id);
  return out;
}

function freshScene(): Scene {
  const scene = new Scene();
  for (const id of ELEMENT_LAYERS) scene.addLayer(id);
  return scene;
}

const PIECES = ['G1', 'G2', 'R1', 'WL', 'G9'];

/**
 * A plan and the editor's way of keeping its scene: the ids each change of
 * the model reports, an update of their share of the scene, a full build
 * where the builder declines.
 */
function planUnderTest(seed: number) {
  const { model } = fixtureModel();
  const layers = new LayerTable();
  layers.set(new Layer('0'));
  layers.set(new Layer('1'));
  const rnd = random(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
  const builder = new SceneBuilder();
  const scene = freshScene();
  const state = { is2d: true, keepSplit: false, selected: new Set<string>() };
  const input = (): SceneBuildInput => ({
    model,
    layers,
    is2d: state.is2d,
    enteredGroup: null,
    splitIds: state.selected,
    selectedIds: state.selected,
    keepSplit: state.keepSplit,
    selectedSingle: null,
  });
  let pending: Set<string> | null = new Set();
  model.changeListeners.push((_undo, op) => {
    const ids = operationElementIds(op);
    pending = ids === null || pending === null ? null : new Set([...pending, ...ids]);
  });
  let updates = 0;
  let builds = 0;
  const refresh = (full = false): void => {
    const ids = pending;
    pending = new Set();
    const changed = full || ids === null ? null : builder.update(scene, input(), ids);
    if (changed) updates++;
    else {
      builder.build(scene, input());
      builds++;
    }
  };
  const placed = (): PlacedElement[] => model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
  const pieces = (): RefExt[] => model.elements.filter((e): e is RefExt => e instanceof RefExt);
  const randomPose = (sloped = false): Pose => {
    const a = rnd() * 2 * Math.PI;
    const dir = sloped ? new Vec3(Math.cos(a), Math.sin(a), 0.2).normalize() : new Vec3(Math.cos(a), Math.sin(a), 0);
    return new Pose(new Vec3(Math.round(rnd() * 4000 - 2000), Math.round(rnd() * 4000 - 2000), 0), dir);
  };
  const newPiece = (): RefExt => {
    const e = makeTrackPiece(pick(PIECES), 'fx', model.context);
    e.pose = randomPose(rnd() < 0.1);
    return e;
  };
  const steps: [string, () => void][] = [
    ['lay a piece at an open end and join it', () => {
      const open = openConnectors(pieces());
      const e = newPiece();
      if (open.length) dockPiece(e, 'c0', pick(open).pose);
      confirmInsertion(model, [e]);
    }],
    ['add loose elements', () => {
      const list: PlacedElement[] = [newPiece()];
      if (rnd() < 0.5) {
        const cube = newSolidMesh(buildBox(40, 40, 40, defaultMaterial()));
        cube.pose = randomPose();
        list.push(cube);
      }
      for (const e of list) e.id = model.nextElementId(new Set(list.map((x) => x.id)));
      model.addElements(list, rnd() < 0.2 && model.elements.length ? Math.floor(rnd() * model.elements.length) : null);
    }],
    ['delete', () => {
      const list = placed();
      if (list.length) model.deleteElements([pick(list), ...(rnd() < 0.3 ? [pick(list)] : [])].filter((e, i, a) => a.indexOf(e) === i));
    }],
    ['move', () => {
      const list = placed();
      if (!list.length) return;
      const e = pick(list);
      e.setPose(randomPose(rnd() < 0.15));
      reposeElements(model, [e]);
    }],
    ['join or part two pieces', () => {
      const list = pieces();
      if (list.length < 2) return;
      const a = pick(list);
      const b = pick(list.filter((x) => x !== a));
      const pair = { a: { eid: a.id, lid: pick(a.connectorIds()) }, b: { eid: b.id, lid: pick(b.connectorIds()) } };
      if (rnd() < 0.5) linkElements(model, [pair]);
      else unlinkElements(model, [pair]);
    }],
    ['recolour', () => {
      const list = placed();
      if (list.length) model.setAttribute([pick(list)], 'fillcolor', rnd() < 0.5 ? 'ff0000' : '00ff00');
    }],
    ['put a changed copy in place', () => {
      const list = placed();
      if (!list.length) return;
      const c = pick(list).clone() as PlacedElement;
      c.fillColor = new Color(rnd(), rnd(), rnd(), 1);
      model.modifyElement(c.id, c);
    }],
    ['move to the other layer', () => {
      const list = placed();
      if (list.length) model.setAttribute([pick(list)], 'layer', rnd() < 0.5 ? '1' : '0');
    }],
    ['group or ungroup', () => {
      const groups = model.elements.filter((e): e is Group => e instanceof Group);
      if (groups.length && rnd() < 0.5) ungroupElements(model, [pick(groups)]);
      else {
        const list = placed().filter((e) => !(e instanceof Group));
        if (list.length >= 2) groupElements(model, [list[0], list[list.length - 1]]);
      }
    }],
    ['undo', () => void model.undo()],
    ['redo', () => void model.redo()],
  ];
  const settings: [string, () => void][] = [
    ['hide or show a layer', () => (layers.get('1')!.visible = !layers.get('1')!.visible)],
    ['layer look', () => (layers.get('1')!.display = pick(['normal', 'faint', 'xray', 'wireframe'] as const))],
    ['plan view or 3D', () => (state.is2d = !state.is2d)],
    ['select and split out', () => {
      const list = placed();
      state.selected = new Set(list.filter(() => rnd() < 0.2).map((e) => e.id));
      state.keepSplit = rnd() < 0.5;
    }],
  ];
  return { model, builder, scene, input, refresh, steps, settings, rnd, pick, counts: () => ({ updates, builds }) };
}

describe('keeping the scene of a plan that changes', () => {
  it.each([1, 2, 3, 4])('after every change equals a fresh build of the plan (seed %i)', (seed) => {
    const p = planUnderTest(seed);
    for (let i = 0; i < 30; i++) p.steps[0][1]();
    p.refresh(true);
    for (let step = 0; step < 160; step++) {
      const setting = p.rnd() < 0.08;
      const [name, change] = setting ? p.pick(p.settings) : p.pick(p.steps);
      change();
      // a setting is not a change of the plan: the editor builds the whole scene for it
      p.refresh(setting);
      const fresh = freshScene();
      const rebuilt = new SceneBuilder();
      rebuilt.build(fresh, p.input());
      expect(described(p.scene, p.builder), `step ${step}: ${name}`).toEqual(described(fresh, rebuilt));
    }
    // the plan's changes were mostly followed without building everything
    expect(p.counts().updates).toBeGreaterThan(p.counts().builds);
  });

  it('declines what it cannot follow on its own, changing nothing', () => {
    const p = planUnderTest(7);
    for (let i = 0; i < 6; i++) p.steps[0][1]();
    p.refresh(true);
    const before = described(p.scene, p.builder);
    const list = p.model.elements.filter((e): e is PlacedElement => e instanceof PlacedElement);
    // a piece put into a group, and the same change seen in another view
    groupElements(p.model, [list[0], list[1]]);
    const group = p.model.elements.find((e) => e instanceof Group)!;
    expect(p.builder.update(p.scene, p.input(), [group.id, list[0].id])).toBeNull();
    expect(p.builder.update(p.scene, { ...p.input(), is2d: false }, [list[2].id])).toBeNull();
    expect(described(p.scene, p.builder)).toEqual(before);
  });
});


describe('the editor laying a piece', () => {
  it('re-places only the new piece and its partner, and its scene is what a fresh build gives', async () => {
    const { ovalEditor } = await import('./testing/editor-fixture');
    const f = ovalEditor();
    const { editor, model, display } = f;
    // the oval with one piece taken out: a new one closes the gap
    const gap = f.pieces[3];
    const before = f.pieces.filter((p) => p !== gap);
    cutExternalLinks(model, [gap]);
    model.deleteElements([gap]);
    const copies = new Map(editor.scene.instances().map((i) => [(i.owner as PlacedElement).id, i]));
    const piece = makeTrackPiece('R1', 'fx', model.context);
    dockPiece(piece, 'c0', before[2].connectorPose('c1')!);
    display.changed = [];
    const hold = editor.holdSceneBuilds();
    const { elements, links } = confirmInsertion(model, [piece]);
    editor.selectElements(elements, true);
    hold.release();
    expect(links).toHaveLength(2);
    // no element layer built again: the new piece is a copy of a drawing the plan shows already
    expect(display.changed.filter((id) => (ELEMENT_LAYERS as readonly string[]).includes(id))).toEqual([]);
    for (const p of before) expect(editor.scene.instances().find((i) => (i.owner as PlacedElement).id === p.id), p.id).toBe(copies.get(p.id));
    const fresh = freshScene();
    const rebuilt = new SceneBuilder();
    rebuilt.build(fresh, editor.sceneBuildInput(false));
    const shown = new SceneBuilder();
    expect(described(editor.scene, shown)).toEqual(described(fresh, rebuilt));
  });
});
