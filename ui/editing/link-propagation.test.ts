import { describe, expect, it } from 'vitest';
import { ParametricElement } from '../document/parametric';
import { snapshotState } from '../document/model';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { drawingModel } from '../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../editor/modifiers';
import { VectorEditor } from '../editor/vector-editor';
import { ConnectorLine } from '../elements/connector-line';
import { ParamSignal } from '../track/equipment';
import { ConnectorMode, type TargetFinder } from '../tools/connector/connector-mode';
import { propagateLinkedChanges } from './link-propagation';

/** A signal at (0, 0) and a building at (1000, 0) joined by a connector line, the history starting after it. */
function linkedPlan() {
  const model = drawingModel();
  const signal = new ParamSignal();
  const building = Object.assign(new ParametricElement(), { type: 'PropBuilding' });
  signal.id = '1';
  building.id = '2';
  signal.pose = new Pose(new Vec3(0, 0, 0));
  building.pose = new Pose(new Vec3(1000, 0, 0));
  for (const e of [signal, building]) e.context = model.context;
  model.addElements([signal, building]);
  const editor = new VectorEditor(model);
  const finder: TargetFinder = (host, point, _rays, _screen, excluded) =>
    host.model.elements.find((e) => !excluded.has(e.id) && 'pose' in e && (e as ParamSignal).pose.position.sub(point).length() < 100) as ParamSignal | null;
  const mode = new ConnectorMode(undefined, finder);
  editor.activateMode(mode);
  mode.pointerDown(new Vec3(0, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
  mode.pointerDown(new Vec3(1000, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
  snapshotState(model, true);
  const ops: { t: string; entries?: { t: string; element?: unknown }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const line = model.elements.find((e) => e instanceof ConnectorLine) as ConnectorLine;
  return { model, signal: model.findElement('1') as ParamSignal, line, ops };
}

describe('linked elements following a change', () => {
  it.each([
    ['a moved element takes its linked connector along, recorded as one modify', 200, ['modify']],
    ['an element that did not move records nothing for its followers', 0, []],
  ])('%s', (_name, dy, recorded) => {
    const { model, signal, line, ops } = linkedPlan();
    signal.pose = new Pose(new Vec3(0, dy, 0));
    const followers = propagateLinkedChanges(model, [signal]);
    expect(followers.map((f) => f.id)).toEqual(dy ? [line.id] : []);
    expect(ops.map((o) => o.t)).toEqual(recorded);
    expect(line.ends()!.start.y).toBeCloseTo(dy, 9);
    // The model is out of its silent update again.
    expect(model.silentDepth).toBe(0);
  });

  it('records nothing when asked to stay silent, and nothing for an empty list', () => {
    const { model, signal, ops } = linkedPlan();
    signal.pose = new Pose(new Vec3(0, 50, 0));
    expect(propagateLinkedChanges(model, [signal], true)).toHaveLength(1);
    expect(propagateLinkedChanges(model, [])).toEqual([]);
    expect(ops).toEqual([]);
  });
});
