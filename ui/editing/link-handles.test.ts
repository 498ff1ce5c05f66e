import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { pointLinkPoint, type LinkPoint } from '../document/link-point';
import { LinkedPoseParameter } from '../document/parameters';
import { ParametricElement } from '../document/parametric';
import { snapshotState } from '../document/model';
import { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { drawingModel } from '../editor/testing/drawing-fixture';
import type { PointHandle } from '../editor/handles/handle-base';
import { NO_MODIFIERS } from '../editor/modifiers';
import { VectorEditor } from '../editor/vector-editor';
import { ConnectorLine } from '../elements/connector-line';
import { ConnectorMode } from '../tools/connector/connector-mode';
import { DimensionMode } from '../tools/dimension/dimension-mode';
import { ParametricElementEditorMode } from '../tools/parametric/parametric-mode';
import { PathEditorMode } from '../tools/path/path-editor';

/** Three buildings at x = 0, 1000 and 2000 (ids 1, 2, 3); links are made to whatever lies within 100 mm. */
function plan() {
  const model = drawingModel();
  const buildings = [0, 1000, 2000].map((x, i) => {
    const b = Object.assign(new ParametricElement(), { type: 'PropBuilding' });
    b.id = String(i + 1);
    b.pose = new Pose(new Vec3(x, 0, 0));
    b.context = model.context;
    return b;
  });
  model.addElements(buildings);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const near = (point: Vec3) => model.elements.find((e): e is PlacedElement => e instanceof PlacedElement && !(e instanceof ConnectorLine) && e.pose.position.sub(point).length() < 100) ?? null;
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  const record = () => model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  /** What the editor's link snapper would offer at a point: the building there, as a point on it. */
  const target = (point: Vec3): LinkPoint | null => {
    const b = near(point);
    return b ? pointLinkPoint(b.pose.position, null, null, 'face', 5, b, null) : null;
  };
  return { model, editor, near, ops, record, target };
}

/** Drags a handle from its place to a plan point, looking down from above. */
function dragTo(h: PointHandle, to: Vec3) {
  const down = new Vec3(0, 0, -1);
  const start = h.worldPosition();
  h.press(start, null, NO_MODIFIERS);
  h.move(new Ray3(start.add(to.sub(start).scale(0.5)).sub(down.scale(1000)), down), null, NO_MODIFIERS);
  h.move(new Ray3(to.sub(down.scale(1000)), down), null, NO_MODIFIERS);
  h.release(NO_MODIFIERS);
}

const entries = (ops: { t: string; entries?: { t: string }[] }[]) => ops.flatMap((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the ends of a connector line in the path editor', () => {
  function linkedLine() {
    const p = plan();
    const draw = new ConnectorMode(undefined, (_host, point) => p.near(point));
    p.editor.activateMode(draw);
    for (const x of [10, 990]) draw.pointerDown(new Vec3(x, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    const line = p.model.elements.find((e) => e instanceof ConnectorLine) as ConnectorLine;
    p.editor.selectElements([line], true);
    const mode = new PathEditorMode();
    mode.snapLinkPoint = (point) => p.target(point);
    p.editor.activateMode(mode);
    p.record();
    const handleAt = (x: number) => p.editor.handles.find((h) => Math.abs(h.worldPosition().x - x) < 1e-6) as PointHandle;
    return { ...p, line, mode, handleAt };
  }

  it('relinks an end dropped on another element, the new anchor recorded before the line in one step', () => {
    const { model, editor, line, mode, handleAt, ops } = linkedLine();
    expect(mode.connectorEnd(mode.nodes[1])).toBe('b');
    dragTo(handleAt(990), new Vec3(2010, 0, 0));
    editor.leaveMode();
    expect(entries(ops)).toEqual(['addLinkAnchor', 'modify']);
    const now = model.findElement(line.id) as ConnectorLine;
    expect(now.links.get('b')?.other).toEqual({ eid: '3', lid: 'L0' });
    expect(now.links.get('a')?.other?.eid).toBe('1');
    expect((model.findElement('3') as PlacedElement).providerSlots.has('L0')).toBe(true);
    // The end now follows the element it was dropped on.
    editor.undo();
    expect((model.findElement(line.id) as ConnectorLine).links.get('b')?.other?.eid).toBe('2');
    expect((model.findElement('3') as PlacedElement).providerSlots.size).toBe(0);
  });

  it('lets go of the link when an end is dropped on empty ground, and the start node is end "a"', () => {
    const { model, editor, line, mode, handleAt, ops } = linkedLine();
    expect(mode.connectorEnd(mode.nodes[0])).toBe('a');
    dragTo(handleAt(10), new Vec3(400, 300, 0));
    editor.leaveMode();
    expect(entries(ops)).toEqual(['modify']);
    const now = model.findElement(line.id) as ConnectorLine;
    expect(now.links.has('a')).toBe(false);
    expect(now.links.get('b')?.other?.eid).toBe('2');
    expect(now.ends()!.start).toEqual(new Vec3(400, 300, 0));
  });
});

describe('linked handles of the parametric editor', () => {
  it('cuts a dimension end\'s link on its first move and links it where it is dropped', () => {
    const p = plan();
    const draw = new DimensionMode(undefined, (_host, point) => p.near(point));
    p.editor.activateMode(draw);
    for (const x of [0, 1000]) draw.pointerDown(new Vec3(x, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    const [dim] = p.editor.selectedElements();
    const mode = new ParametricElementEditorMode();
    mode.snapLinkPoint = (point) => p.target(point);
    p.editor.activateMode(mode);
    p.record();
    const end = p.editor.handles.find((h) => Math.abs(h.worldPosition().x - 1000) < 1e-6) as PointHandle;
    dragTo(end, new Vec3(1990, 0, 0));
    expect(dim.getLink('b')?.other).toEqual({ eid: '3', lid: 'L0' });
    // Undone inside the mode, the end is linked to the middle building again; redone, to the last.
    mode.undo();
    expect(dim.getLink('b')?.other?.eid).toBe('2');
    mode.redo();
    p.editor.leaveMode();
    expect(entries(p.ops)).toEqual(['addLinkAnchor', 'modify']);
    expect((p.model.findElement(dim.id) as PlacedElement).getLink('b')?.other).toEqual({ eid: '3', lid: 'L0' });
  });

  it('gives a linked pose a handle that cuts the link and moves the pose in the element\'s plane, keeping its height', () => {
    const p = plan();
    const e = Object.assign(new ParametricElement(), { type: 'PropBuilding' });
    e.id = '9';
    e.context = p.model.context;
    const v = new LinkedPoseParameter();
    v.setValue(new Pose(new Vec3(100, 0, 7)));
    v.elementId = '1';
    v.linkId = 'L5';
    e.parameters.values.set('mount', v);
    p.model.addElements([e]);
    const placed = p.model.findElement('9') as ParametricElement;
    p.editor.selectElements([placed], true);
    const mode = new ParametricElementEditorMode();
    mode.snapLinkPoint = () => null;
    p.editor.activateMode(mode);
    p.record();
    const h = p.editor.handles.find((x) => Math.abs(x.worldPosition().x - 100) < 1e-6) as PointHandle;
    expect(h).toBeDefined();
    dragTo(h, new Vec3(300, 40, 0));
    const pose = placed.parameters.values.get('mount') as LinkedPoseParameter;
    expect(pose.value.position).toEqual(new Vec3(300, 40, 7));
    expect(pose.linkEnd).toBeNull();
    // Without its link the pose has no handle any more.
    expect(p.editor.handles.some((x) => Math.abs(x.worldPosition().x - 300) < 1e-6)).toBe(false);
    p.editor.leaveMode();
    expect(entries(p.ops)).toEqual(['modify']);
  });
});
