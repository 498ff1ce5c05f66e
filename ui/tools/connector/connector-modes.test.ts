import { describe, expect, it } from 'vitest';
import { ContextMenuProviders } from '../../editor/context-menu';
import { ParametricElement } from '../../document/parametric';
import { PlacedElement } from '../../document/element';
import { snapshotState } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel } from '../../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { VectorEditor } from '../../editor/vector-editor';
import { ConnectorLine } from '../../elements/connector-line';
import { DimensionLine } from '../../elements/dimension-line';
import { ParamSignal } from '../../track/equipment';
import { ConnectorMode, type TargetFinder } from './connector-mode';
import { DimensionMode, dimensionLineMenuEntries, registerDimensionLineMenu } from '../dimension/dimension-mode';

/** A plan at the given scale with a signal at (0, 0) and a building at (1000, 0). */
function plan(scale = 1) {
  const model = drawingModel();
  model.context.planScale = scale;
  const signal = new ParamSignal();
  const building = Object.assign(new ParametricElement(), { type: 'PropBuilding' });
  signal.id = '1';
  building.id = '2';
  signal.pose = new Pose(new Vec3(0, 0, 0));
  building.pose = new Pose(new Vec3(1000, 0, 0));
  for (const e of [signal, building]) e.context = model.context;
  model.addElements([signal, building]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  // What lies within 100 mm of a press (the editor's picker needs a view).
  const finder: TargetFinder = (host, point, _rays, _screen, excluded) =>
    host.model.elements.find((e): e is PlacedElement => e instanceof PlacedElement && !excluded.has(e.id) && e.pose.position.sub(point).length() < 100) ?? null;
  return { model, editor, ops, finder };
}

const press = (mode: ConnectorMode | DimensionMode, x: number, y: number) => mode.pointerDown(new Vec3(x, y, 0), null, [], 0, [], false, false, NO_MODIFIERS);

describe('the connector mode', () => {
  it('links a connector from a signal to a building at both ends, in one change group, and selects it', () => {
    const { model, editor, ops, finder } = plan();
    const mode = new ConnectorMode(undefined, finder);
    editor.activateMode(mode);
    press(mode, 10, 0);
    mode.move(new Vec3(500, 40, 0), null, [], [], NO_MODIFIERS);
    expect(mode.line.ends()!.end).toEqual(new Vec3(500, 40, 0));
    press(mode, 990, 5);
    // The second press ends the mode.
    expect(editor.mode).toBeNull();
    expect(ops.map((o) => o.t)).toEqual(['changeGroup']);
    expect(ops[0].entries!.map((e) => e.t)).toEqual(['add', 'addLinkAnchor', 'link', 'addLinkAnchor', 'link']);
    const line = model.elements.find((e) => e instanceof ConnectorLine) as ConnectorLine;
    expect([...editor.selectedIds()]).toEqual([line.id]);
    expect(line.links.get('a')?.other?.eid).toBe('1');
    expect(line.links.get('b')?.other?.eid).toBe('2');
    expect(line.ends()).toEqual({ start: new Vec3(10, 0, 0), end: new Vec3(990, 5, 0) });
    editor.undo();
    expect(model.elements.some((e) => e instanceof ConnectorLine)).toBe(false);
    expect((model.findElement('1') as PlacedElement).links.size).toBe(0);
  });

  it('draws a connector between two presses on empty ground without links, never linking to another connector', () => {
    const { model, editor, ops, finder } = plan();
    const first = new ConnectorMode(undefined, finder);
    editor.activateMode(first);
    press(first, 3000, 0);
    press(first, 3000, 500);
    expect(ops[0].entries!.map((e) => e.t)).toEqual(['add']);
    const old = model.elements.find((e) => e instanceof ConnectorLine)!;
    old.pose = new Pose(new Vec3(3000, 0, 0));
    const second = new ConnectorMode(undefined, finder);
    editor.activateMode(second);
    press(second, 3000, 10);
    expect(second.targets[0]).toBeNull();
  });

  it('records nothing when left before the first press', () => {
    const { editor, ops, finder } = plan();
    editor.activateMode(new ConnectorMode(undefined, finder));
    editor.leaveMode();
    expect(ops).toEqual([]);
  });
});

describe('the length-dimension mode', () => {
  it('stores its points times the plan scale and links its ends', () => {
    const { model, editor, ops, finder } = plan(87);
    const mode = new DimensionMode(undefined, finder);
    editor.activateMode(mode);
    press(mode, 0, 0);
    expect([mode.dimension.a, mode.dimension.b]).toEqual([new Vec3(0, 0, 0), new Vec3(0, 0, 0)]);
    mode.move(new Vec3(10, 0, 0), null, [], [], NO_MODIFIERS);
    expect(mode.dimension.b).toEqual(new Vec3(870, 0, 0));
    press(mode, 1000, 0);
    expect(editor.mode).toBeNull();
    const d = model.elements.find((e) => e instanceof DimensionLine) as DimensionLine;
    expect([d.a, d.b]).toEqual([new Vec3(0, 0, 0), new Vec3(87000, 0, 0)]);
    expect(d.kind).toBe('length');
    expect(ops[0].entries!.filter((e) => e.t === 'link').length).toBe(2);
  });

  it('records nothing without a point', () => {
    const { editor, ops, finder } = plan(87);
    editor.activateMode(new DimensionMode(undefined, finder));
    editor.leaveMode();
    expect(ops).toEqual([]);
  });
});

describe('the context menu of a dimension line', () => {
  it('switches the side and toggles the text direction of one measured along, each as one step', () => {
    const { model } = plan();
    const d = new DimensionLine();
    d.id = '5';
    d.setPoint('b', new Vec3(100, 0, 0));
    d.context = model.context;
    model.addElements([d]);
    const placed = model.findElement('5') as DimensionLine;
    const entries = dimensionLineMenuEntries(model, [placed], null);
    expect(entries.map((e) => e.id)).toEqual(['dimension_line_switch_side', 'dimension_line_toggle_text_direction']);
    const index = model.current;
    entries[0].action!('dimension_line_switch_side');
    expect([(model.findElement('5') as DimensionLine).a, (model.findElement('5') as DimensionLine).b]).toEqual([new Vec3(100, 0, 0), new Vec3(0, 0, 0)]);
    entries[1].action!('dimension_line_toggle_text_direction');
    expect((model.findElement('5') as DimensionLine).style().reverseLabelDirection).toBe(true);
    expect(model.current).toBe(index + 2);

    const across = model.findElement('5') as DimensionLine;
    across.parameters.setStringParameter('labelOrient', 'horizontal');
    expect(dimensionLineMenuEntries(model, [across], null).map((e) => e.id)).toEqual(['dimension_line_switch_side']);
    expect(dimensionLineMenuEntries(model, [model.findElement('1')!], null)).toEqual([]);
    const menus = new ContextMenuProviders();
    registerDimensionLineMenu(menus, model);
    expect(menus.collect([], across).map((e) => e.id)).toContain('dimension_line_switch_side');
  });
});
