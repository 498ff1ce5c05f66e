import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../../document/element';
import { snapshotState } from '../../document/model';
import { CubicSegment } from '../../geometry/segments';
import { toSvgPathData } from '../../geometry/svg-path-data';
import { Vec3 } from '../../geometry/vec3';
import { drawingModel, elementFromText } from '../../editor/testing/drawing-fixture';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { VectorEditor } from '../../editor/vector-editor';
import type { Path } from '../../elements/path';
import type { PointHandle } from '../../editor/handles/handle-base';
import { Vec2 } from '../../geometry/vec2';
import { STROKE_PIECE_SEGMENTS, strokePieceWork } from '../../scene/drawing';
import { CONTROL_COLOR, MAX_NODE_HANDLES, PathEditorMode, pathEditorOverlay } from './path-editor';
import { pathNodes } from './path-nodes';
import { cubicInflections } from '../../geometry/bezier';
import { Color } from '../../geometry/color';
import { parseSvgPathData } from '../../geometry/svg-path-data';
import { Pose } from '../../geometry/pose';
import { Polygon } from '../../track/segments';
import { PolygonEditorMode } from '../polygon/polygon-mode';

/** A free path placed at (1000, 0), selected, with the path editor entered. */
function editing(data: string) {
  const model = drawingModel();
  const e = elementFromText(`<Path id="1" path="${data}" width="0.5"/>`, model.context) as Path;
  e.pose = e.pose.withPosition(new Vec3(1000, 0, 0));
  model.addElements([e]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as Path;
  editor.selectElements([element as PlacedElement], true);
  const mode = new PathEditorMode();
  editor.activateMode(mode);
  return { model, editor, mode, element, ops };
}

const kinds = (ops: { t: string; entries?: { t: string }[] }[]) =>
  ops.map((o) => (o.entries ?? [o]).map((e) => e.t));

describe('the path editor', () => {
  it('bends a straight segment into a cubic through the pointer and records one modify on leave, undone at once', () => {
    const { editor, mode, element, ops } = editing('M0 0L100 0L100 100');
    expect(
      mode.pointerDown(new Vec3(1050, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS),
    ).toBe(true);
    mode.move(new Vec3(1050, 30, 0), null, [], [], NO_MODIFIERS);
    mode.pointerUp([], 0, NO_MODIFIERS);
    const s = element.path.subPaths[0].segments[0];
    expect(s).toBeInstanceOf(CubicSegment);
    const q = s.pointAt(0.5);
    expect(Math.abs(q.x - 50) + Math.abs(q.y - 30)).toBeLessThan(1e-9);
    editor.leaveMode();
    expect(kinds(ops)).toEqual([['modify']]);
    editor.undo();
    expect(toSvgPathData((editor.model.findElement('1') as Path).path, true)).toBe('M0,0H100V100');
  });

  it('deletes the selected node with the delete command, and the whole path when one segment is left', () => {
    const { editor, mode, ops } = editing('M0 0L100 0L100 100');
    mode.selected = [mode.nodes[1]];
    expect(mode.handleCommand('delete')).toBe(true);
    expect(toSvgPathData(mode.element!.path, true)).toBe('M0,0L100,100');
    mode.selected = [mode.nodes[0]];
    expect(mode.handleCommand('delete')).toBe(true);
    // The last segment went: the mode left and the element is deleted in the same step.
    expect(editor.mode).toBeNull();
    expect(kinds(ops)).toEqual([['delete']]);
    expect(editor.model.findElement('1')).toBeNull();
  });

  it('leaves without recording anything when a press misses and nothing changed', () => {
    const { editor, mode, ops } = editing('M0 0L100 0');
    mode.selected = [];
    expect(mode.canRun('delete-point')).toBe(false);
    expect(mode.canRun('split-segment')).toBe(false);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('runs the toolbar on the picked segment and the selected nodes', () => {
    const { mode, element } = editing('M0 0L100 0L200 0');
    mode.pointerDown(new Vec3(1050, 0, 0), null, [], 0, [], false, false, NO_MODIFIERS);
    mode.pointerUp([], 0, NO_MODIFIERS);
    expect(mode.run('make-quadratic-bezier')).toBe(true);
    expect(element.path.subPaths[0].segments[0].kind).toBe('quad');
    mode.selected = [mode.nodes[1]];
    expect(mode.run('split-point')).toBe(true);
    expect(element.path.subPaths).toHaveLength(2);
    mode.selected = [mode.nodes.find((n) => n.sub === 0 && n.index === 1)!];
    // Its partner end lies on it: combining needs no second selection.
    expect(mode.run('combine-points')).toBe(true);
    expect(element.path.subPaths).toHaveLength(1);
  });
});

describe('the path editor on a path of 10,000 nodes', () => {
  /** A zigzag of n nodes 10 apart, stroked and not filled, in the editor. */
  function long(n: number) {
    const parts = ['M0 0'];
    for (let i = 1; i < n; i++) parts.push(`L${i * 10} ${i % 2 ? 6 : 0}`);
    const builtBefore = strokePieceWork.built;
    const model = drawingModel();
    const e = elementFromText(
      `<Path id="1" path="${parts.join('')}" width="1" fillcolor="00000000"/>`,
      model.context,
    ) as Path;
    model.addElements([e]);
    snapshotState(model, true);
    const editor = new VectorEditor(model);
    const element = model.findElement('1') as Path;
    editor.selectElements([element as PlacedElement], true);
    const mode = new PathEditorMode();
    editor.activateMode(mode);
    return { editor, mode, element, builtAtStart: strokePieceWork.built - builtBefore };
  }
  const handleAt = (editor: VectorEditor, x: number, y: number) =>
    (editor.handles as PointHandle[]).find((h) => h.position.x === x && h.position.y === y) ?? null;

  it('shows a bounded number of node handles that gather where the pointer goes', () => {
    const { editor, mode } = long(10000);
    expect(mode.nodes).toHaveLength(10000);
    expect(editor.handles.length).toBeLessThanOrEqual(MAX_NODE_HANDLES);
    expect(handleAt(editor, 0, 0)).not.toBeNull();
    expect(handleAt(editor, 70000, 0)).toBeNull();
    mode.move(new Vec3(70003, 1, 0), null, [], [], NO_MODIFIERS);
    expect(editor.handles.length).toBeLessThanOrEqual(MAX_NODE_HANDLES);
    expect(handleAt(editor, 70000, 0)).not.toBeNull();
    expect(handleAt(editor, 0, 0)).toBeNull();
  });

  it('re-tessellates only the stroke next to a dragged node, and still snaps it onto a neighbour within 5', () => {
    const { editor, mode, element, builtAtStart } = long(10000);
    // The whole stroke was tessellated once, in pieces.
    expect(builtAtStart).toBeGreaterThanOrEqual(10000 / STROKE_PIECE_SEGMENTS - 1);
    mode.move(new Vec3(70000, 0, 0), null, [], [], NO_MODIFIERS);
    const h = handleAt(editor, 70000, 0)!;
    h.onPress!(h.position, new Vec3(70000, 0, 0), NO_MODIFIERS);
    const moves: [Vec2, Vec2][] = [
      [new Vec2(70004, 20), new Vec2(70004, 20)],
      [new Vec2(70007, 30), new Vec2(70007, 30)],
      // Within 5 of the next node (70010, 6): lands on it.
      [new Vec2(70012, 9), new Vec2(70010, 6)],
    ];
    for (const [to, landed] of moves) {
      const before = strokePieceWork.built;
      h.onMove!(to, new Vec3(to.x, to.y, 0), h.position, NO_MODIFIERS);
      expect(strokePieceWork.built - before).toBeLessThanOrEqual(2);
      const node = element.path.subPaths[0].segments[7000].a;
      expect([node.x, node.y]).toEqual([landed.x, landed.y]);
      h.position = landed.clone();
    }
    expect(mode.changed).toBe(true);
  });
});

describe("the path editor's overlay", () => {
  const svg = (d: string) => parseSvgPathData(d);
  const colorOf = (s: { strokeColor: { r: number; g: number; b: number } }) => [
    s.strokeColor.r,
    s.strokeColor.g,
    s.strokeColor.b,
  ];
  it.each<[string, Color, number[]]>([
    ['a black path', new Color(0, 0, 0, 1), [1, 0, 0]],
    ['a red path', new Color(0.95, 0.05, 0.05, 1), [0, 0, 1]],
  ])(
    'draws the picked segment of %s wide, in a colour that stands out',
    (_name, stroke, expected) => {
      const path = svg('M0 0L100 0L100 50');
      const [picked] = pathEditorOverlay(path, { sub: 0, seg: 1 }, [], stroke, 1, 0.5);
      expect(colorOf(picked.style)).toEqual(expected);
      expect(picked.style.lineWidth).toBe(1.5);
      expect(picked.style.lineCap).toBe('round');
      expect(toSvgPathData(picked.path, true)).toBe('M100,0V50');
    },
  );

  it('draws control lines of the selected node and marks the first inflection of its cubics', () => {
    // A cubic the kernel finds inflections on.
    const path = svg('M0 0C100 60 0 60 100 0L200 0');
    const s = path.subPaths[0].segments[0] as CubicSegment;
    const [t] = cubicInflections(s.a, s.c1, s.c2, s.b);
    const inflection = s.pointAt(t);
    const node = pathNodes(path)[1];
    const drawn = pathEditorOverlay(path, null, [node], new Color(0, 0, 0, 1), 1, 1);
    const lines = drawn
      .filter((d) => d.style.lineWidth > 0)
      .map((d) => toSvgPathData(d.path, true));
    expect(lines).toEqual(['M100,0L0,60']);
    for (const d of drawn)
      expect(d.style.strokeColor.a === 0 ? d.style.fillColor : d.style.strokeColor).toEqual(
        CONTROL_COLOR,
      );
    const marks = drawn
      .filter((d) => d.style.lineWidth === 0)
      .map((d) => {
        const b = d.path.bounds();
        return { x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2 };
      });
    const r = (v: number) => Math.round(v * 1e6) / 1e6 + 0;
    expect(marks.map((p) => [r(p.x), r(p.y)])).toEqual([
      [0, 60],
      [r(inflection.x), r(inflection.y)],
    ]);
  });
});

describe('the height handle of paths and polygons in 3D', () => {
  /** A baseboard outline of 100 x 100 at (1000, 0), selected, its editor entered. */
  function baseboard() {
    const model = drawingModel();
    const poly = new Polygon();
    poly.id = '1';
    poly.context = model.context;
    poly.pose = new Pose(new Vec3(1000, 0, 0));
    poly.points = [
      new Vec3(0, 0, 0),
      new Vec3(100, 0, 0),
      new Vec3(100, 100, 0),
      new Vec3(0, 100, 0),
    ];
    poly.closed = true;
    model.addElements([poly]);
    snapshotState(model, true);
    const editor = new VectorEditor(model);
    const ops: { t: string; entries?: { t: string }[] }[] = [];
    model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
    const element = model.findElement('1') as Polygon;
    editor.selectElements([element as PlacedElement], true);
    const mode = new PolygonEditorMode();
    editor.activateMode(mode);
    return { editor, mode, ops, height: () => (editor.model.findElement('1') as Polygon).height };
  }
  function triangle() {
    // The longest edge is the closing one, from (100, 40) back to the start.
    const { editor, mode, ops } = editing('M0 0L100 0L100 40Z');
    return { editor, mode, ops, height: () => (editor.model.findElement('1') as Path).thickness };
  }

  it.each([
    ['a path', triangle, new Vec3(1050, 20, 0)],
    ['a baseboard', baseboard, new Vec3(1050, 0, 0)],
  ] as const)(
    'of %s stands over its longest edge, sets the height dragged to whole millimetres, and records one modify',
    (_name, make, at) => {
      const { editor, mode, ops, height } = make();
      // The handle there that is not the polygon's edge middle (which inserts a corner).
      const lifted = (z: number) =>
        (editor.handles as PointHandle[]).find((h) => {
          if (h.cursor === 'copy') return false;
          const p = h.worldPosition();
          return Math.hypot(p.x - at.x, p.y - at.y, p.z - z) < 1e-6;
        });
      expect(lifted(0)).toBeUndefined();
      mode.setViewKind('3d');
      const h = lifted(0)!;
      expect(h).toBeDefined();
      h.onPress?.(new Vec2(), at, NO_MODIFIERS);
      h.onMove!(new Vec2(), new Vec3(at.x, at.y, 12.4), new Vec2(), NO_MODIFIERS);
      h.onMove!(new Vec2(), new Vec3(at.x, at.y, -3), new Vec2(), NO_MODIFIERS);
      h.onMove!(new Vec2(), new Vec3(at.x, at.y, 25.3), new Vec2(), NO_MODIFIERS);
      h.onRelease?.(NO_MODIFIERS);
      expect(height()).toBe(25);
      expect(lifted(25)).toBeDefined();
      editor.leaveMode();
      expect(kinds(ops)).toEqual([['modify']]);
    },
  );
});
