import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../../document/element';
import { snapshotState } from '../../document/model';
import { drawingModel, elementFromText } from '../../editor/testing/drawing-fixture';
import { VectorEditor } from '../../editor/vector-editor';
import { SolidPrimitive } from '../../elements/solid-primitive';
import { Path } from '../../elements/path';
import { Polygon } from '../../track/segments';
import { pathMenuEntries } from './path-menus';
import { installDrawingTools } from '../testing/install-tools';

function plan(texts: string[]) {
  const model = drawingModel();
  const elements = texts.map((t) => elementFromText(t, model.context) as PlacedElement);
  model.addElements(elements);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  installDrawingTools(editor);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const live = () => texts.map((_t, i) => model.findElement(String(i + 1)) as PlacedElement);
  return { model, editor, ops, live };
}

describe('the editors of drawn geometry and parametric elements', () => {
  it.each([
    ['a free path', '<Path id="1" path="M0 0L10 0"/>', 'path-editor'],
    ['a polygon', '<Polygon id="1" closed="true"><P x="0" y="0"/><P x="10" y="0"/><P x="10" y="10"/></Polygon>', 'polygon-editor'],
  ])('opens %s in its editor', (_name, text, id) => {
    const { editor, live } = plan([text]);
    expect(editor.modes.editorsFor(live()[0]).map((m) => m.modeId)).toEqual([id]);
  });

  it('offers the parametric editor as the fallback of a solid', () => {
    const { editor, model } = plan([]);
    const solid = new SolidPrimitive();
    solid.context = model.context;
    solid.setKind('box');
    expect(editor.modes.editorsFor(solid).map((m) => m.modeId)).toEqual(['parametric-element-editor-mode']);
  });
});

describe('the path commands of the context menu', () => {
  const square = (id: number, x: number) => `<Path id="${id}" path="M${x} 0L${x + 60} 0L${x + 60} 60L${x} 60Z" width="1"/>`;

  it('replaces A and B by their union in one change group and selects the result; keep B keeps B', () => {
    const { model, ops, live } = plan([square(1, 0), square(2, 30)]);
    let selected: PlacedElement[] = [];
    const entries = pathMenuEntries(model, live(), (e) => (selected = e));
    expect(entries.map((e) => e.id)).toEqual(expect.arrayContaining(['path_combine', 'stroke_to_path', 'csg_union', 'csg_subtract_keep', 'split-path', 'path_to_polygons']));
    expect(entries.map((e) => e.id)).not.toContain('path_split');
    entries.find((e) => e.id === 'csg_union')!.action!('csg_union');
    expect(ops.map((o) => (o.entries ?? [o]).map((x) => x.t))).toEqual([['delete', 'add']]);
    const paths = model.elements.filter((e) => e instanceof Path) as Path[];
    expect(paths).toHaveLength(1);
    expect(selected).toEqual(paths);
    const box = paths[0].path.bounds();
    expect([box.lower.x, box.higher.x]).toEqual([0, 90]);
  });

  it('subtract (keep B) leaves B in the plan', () => {
    const { model, live } = plan([square(1, 0), square(2, 30)]);
    pathMenuEntries(model, live(), () => {}).find((e) => e.id === 'csg_subtract_keep')!.action!('');
    expect(model.findElement('2')).not.toBeNull();
    expect(model.findElement('1')).toBeNull();
    expect(model.elements.filter((e) => e instanceof Path)).toHaveLength(2);
  });

  it('turns a path into a polygon and a polygon back into a path', () => {
    const { model, live } = plan([square(1, 0)]);
    pathMenuEntries(model, live(), () => {}).find((e) => e.id === 'path_to_polygons')!.action!('');
    const poly = model.elements.find((e) => e instanceof Polygon) as Polygon;
    expect(poly.closed).toBe(true);
    const entries = pathMenuEntries(model, [poly], () => {});
    expect(entries.map((e) => e.id)).toEqual(['polygon_to_path', 'polygon_simplify']);
    entries[0].action!('');
    expect(model.elements.filter((e) => e instanceof Path)).toHaveLength(1);
    expect(model.elements.some((e) => e instanceof Polygon)).toBe(false);
  });
});
