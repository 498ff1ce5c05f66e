import { describe, expect, it } from 'vitest';
import { createDocumentContext } from '../../app/documents';
import { Model, snapshotState } from '../../document/model';
import { VectorEditor } from '../../editor/vector-editor';
import { ParamLoft } from '../../structures/loft';
import { installDrawingTools } from '../testing/install-tools';
import { LoftEditorMode } from './loft-mode';
import { PARAMETRIC_MODE_ID } from '../parametric/parametric-mode';

/** A box loft in a plan at scale 1, selected, its editor opened as a double click would. */
function editing() {
  const model = new Model(createDocumentContext());
  const loft = new ParamLoft();
  loft.id = '1';
  loft.context = model.context;
  loft.kind = 'box';
  model.addElements([loft]);
  snapshotState(model, true);
  const editor = new VectorEditor(model);
  installDrawingTools(editor);
  const ops: { t: string; entries?: { t: string }[] }[] = [];
  model.recorders.push((_op, json) => void ops.push(json() as (typeof ops)[number]));
  const element = model.findElement('1') as ParamLoft;
  editor.selectElements([element], true);
  editor.openElementEditor(element);
  return { model, editor, element, ops, mode: editor.mode as LoftEditorMode };
}

const xs = (e: ParamLoft) => e.stations().map((s) => s.x);

describe('the loft editor', () => {
  it('is the editor a loft opens in, on its first station, the loft shown see-through', () => {
    const { editor, element, mode } = editing();
    expect(mode).toBeInstanceOf(LoftEditorMode);
    expect(editor.editorsFor(element).map((m) => m.modeId)).not.toContain(PARAMETRIC_MODE_ID);
    expect(element.selectedStation).toBe(0);
    expect(element.isEditing()).toBe(true);
    editor.leaveMode();
    expect(element.isEditing()).toBe(false);
  });

  it('edits, adds and removes stations as steps of its own history and records one modify on leaving', () => {
    const { editor, element, mode, ops } = editing();
    mode.typeStationValue(1, 'z1', 5000);
    mode.typeStationValue(1, 'halfWidth', -3);
    expect(element.stations()[1]).toMatchObject({ z1: 5000, halfWidth: 1 });
    expect(element.selectedStation).toBe(1);
    mode.selectStation(0);
    mode.addStation();
    expect(xs(element)).toEqual([-4500, 0, 4500]);
    expect(element.selectedStation).toBe(1);
    mode.removeStation();
    expect(xs(element)).toEqual([-4500, 4500]);
    expect(element.selectedStation).toBe(0);
    // Two stations are the fewest.
    mode.removeStation();
    expect(xs(element)).toEqual([-4500, 4500]);

    expect(mode.undo()).toBe(true);
    expect(xs(element)).toEqual([-4500, 0, 4500]);
    expect(mode.undo()).toBe(true);
    expect(mode.undo()).toBe(true);
    expect(element.stations()[1]).toMatchObject({ z1: 5000, halfWidth: 1450 });
    expect(mode.undo()).toBe(true);
    expect(element.hasStoredStations()).toBe(false);
    expect(mode.undo()).toBe(false);
    expect(mode.redo()).toBe(true);
    editor.leaveMode();
    expect(ops.flatMap((o) => (o.entries ?? [o]).map((e) => e.t))).toEqual(['modify']);
    expect(element.stations()[1]!.z1).toBe(5000);
  });

  it('records nothing when left without a change', () => {
    const { editor, mode, ops } = editing();
    mode.selectStation(1);
    editor.leaveMode();
    expect(ops).toEqual([]);
  });

  it('shows in the front view only the handles in the chosen station and moves a roof from the side view', () => {
    const { element, mode } = editing();
    mode.selectStation(1);
    // The station's roof, floor and half width, and the four handles of its cross-section shape.
    const front = mode.orthoHandles('front');
    expect(front).toHaveLength(7);
    expect(front.every((h) => Math.abs(h.position.x) <= 1450 + 1e-9)).toBe(true);
    const side = mode.orthoHandles('side');
    // Where handles fall on one spot the view gives the press to the last: the station's roof over the profile's corner.
    const roof = side.filter((h) => h.position.x === 4500 && h.position.y === 3900).at(-1)!;
    roof.onPress!();
    roof.onDrag!({ x: 4600, y: 4100 }, false);
    mode.endOrthoDrag();
    expect(element.stations()[1]).toMatchObject({ x: 4600, z1: 4100 });
    expect(mode.undo()).toBe(true);
    expect(element.hasStoredStations()).toBe(false);
  });

  it('chooses the station a click in the side view falls next to', () => {
    const { element, mode } = editing();
    expect(mode.stationAt('side', { x: 4495, y: 0 }, null)).toBe(1);
    expect(mode.stationAt('side', { x: 0, y: 0 }, null)).toBe(-1);
    expect(mode.stationAt('front', { x: 4495, y: 0 }, null)).toBe(-1);
    expect(element.selectedStation).toBe(0);
  });

  it('changes the cross-section shape as one step', () => {
    const { element, mode } = editing();
    mode.typeProfileValue('topWidth', 0.4);
    expect(element.familyValues().topWidth).toBeCloseTo(0.4, 9);
    expect(mode.undo()).toBe(true);
    expect(element.familyValues().topWidth).toBe(1);
  });
});
