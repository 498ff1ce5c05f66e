import { afterEach, describe, expect, it, vi } from 'vitest';
import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement, registerElementType, worldPose } from '../document/element';
import { SettingsRegistry } from '../foundation/settings';
import { KeyboardManager } from './keyboard';
import { editorCommandTable } from './editor-commands';
import { Group } from '../elements/group';
import { Ref } from '../elements/ref';
import { EditMode } from './edit-mode';
import { ALIGNMENT_OPTIONS } from './commands';
import { ovalEditor, planText } from './testing/editor-fixture';

registerElementType('Group', () => new Group());
registerElementType('Ref', () => new Ref());

afterEach(() => vi.restoreAllMocks());

const quiet = { settingOverrides: { snapDistance: 5 } };

/** A mode that answers commands as told and counts its leaves. */
class AnsweringMode extends EditMode {
  left = 0;
  asked: string[] = [];
  constructor(
    id: string,
    private readonly answer: (command: string) => boolean,
  ) {
    super();
    this.modeId = id;
  }
  override handleCommand(commandId: string): boolean {
    this.asked.push(commandId);
    return this.answer(commandId);
  }
  override leave(): void {
    this.left++;
  }
}

function keyEvent(key: string, keys: { ctrl?: boolean; shift?: boolean } = {}): KeyboardEvent {
  const e = new Event('keydown', { cancelable: true });
  Object.defineProperty(e, 'target', { value: null });
  return Object.assign(e, { key, code: 'Key' + key, ctrlKey: !!keys.ctrl, metaKey: false, altKey: false, shiftKey: !!keys.shift }) as unknown as KeyboardEvent;
}

/** The oval plan with the editor's commands registered with a keyboard manager of its own. */
function withKeyboard() {
  const f = ovalEditor(quiet);
  const manager = new KeyboardManager({ settings: new SettingsRegistry(), system: 'linux', window: new EventTarget(), document: new EventTarget() });
  f.editor.commands.register(manager, ['rotation']);
  const press = (key: string, keys: { ctrl?: boolean; shift?: boolean } = {}) => manager.keyPressed(keyEvent(key, keys), { currentMode: () => f.editor.commands.currentMode() });
  return Object.assign(f, { manager, press });
}

describe('commands while a mode is active', () => {
  it.each([
    { name: 'a command the mode handles stays in the mode', answer: () => true, throws: false, stays: true },
    { name: 'a command the mode declines finishes the mode first, then runs', answer: () => false, throws: false, stays: false },
    {
      name: 'a mode that throws has not handled the command',
      answer: () => {
        throw new Error('broken');
      },
      throws: true,
      stays: false,
    },
  ])('$name', ({ answer, throws, stays }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = ovalEditor(quiet);
    const mode = new AnsweringMode('path-editor', answer);
    let selectedWhileLeaving = -1;
    mode.leave = () => {
      selectedWhileLeaving = f.editor.selectedIds().length;
      mode.left++;
    };
    f.editor.activateMode(mode);
    expect(f.editor.commands.run('selectAll')).toBe(true);
    expect(mode.asked).toEqual(['selectAll']);
    if (stays) expect([f.editor.mode, mode.left, f.editor.selectedIds().length]).toEqual([mode, 0, 0]);
    // left before select-all ran: nothing was selected yet while it left
    else expect([f.editor.mode, mode.left, selectedWhileLeaving, f.editor.selectedIds().length]).toEqual([null, 1, 0, 16]);
    expect(error.mock.calls.some((c) => c[0] === 'Editor forwarding failed')).toBe(throws);
  });

  it("forwards the keys of the mode's own commands to it and resolves others without a mode", () => {
    const f = withKeyboard();
    const rotation = new AnsweringMode('rotation', (id) => id.startsWith('rotate'));
    f.editor.selectElements([f.pieces[0]], true);
    f.editor.activateMode(rotation);
    expect(f.press('ArrowRight')).toBe(true);
    expect(f.press('ArrowUp', { shift: true })).toBe(true);
    expect(rotation.asked).toEqual(['rotateZPos', 'rotateXPosBig']);
    expect(f.editor.mode).toBe(rotation);
    f.editor.leaveMode();
    // in navigation the arrows name no editor command
    expect(f.press('ArrowRight')).toBe(false);
    expect(f.editor.commands.currentMode()).toBe('navigation');
    expect(f.press('a', { ctrl: true })).toBe(true);
    expect(f.editor.selectedIds().length).toBe(16);
  });

  it('binds keys only where something acts on them: mode rows for the modes named, transforms with a factory', () => {
    const bare = new KeyboardManager({ settings: new SettingsRegistry(), system: 'linux', window: new EventTarget(), document: new EventTarget() });
    const f = ovalEditor(quiet);
    f.editor.commands.register(bare);
    expect(bare.commands().map((c) => c.id)).toEqual(['delete', 'undo', 'redo', 'duplicate', 'selectAll', 'group', 'ungroup', 'enterGroup', 'exitGroup', 'takeOut', 'createRef']);
    const g = ovalEditor(quiet);
    const turned: string[] = [];
    g.editor.hooks.transformModeFactory = (kind) => (turned.push(kind), Object.assign(new EditMode(), { modeId: 'rotation' }));
    const full = new KeyboardManager({ settings: new SettingsRegistry(), system: 'linux', window: new EventTarget(), document: new EventTarget() });
    g.editor.commands.register(full, ['rotation', 'translate']);
    expect(full.commands().length).toBe(editorCommandTable.length);
    expect(full.keyPressed(keyEvent('r'), { currentMode: () => g.editor.commands.currentMode() })).toBe(true);
    expect([turned, g.editor.mode?.modeId]).toEqual([['rotate'], 'rotation']);
  });
});

describe('what the commands may do now', () => {
  it('answers canExecute for each state of the editor', () => {
    const f = ovalEditor(quiet);
    const ask = () => Object.fromEntries(['undo', 'redo', 'selectAll', 'delete', 'cut', 'copy', 'paste'].map((c) => [c, f.editor.canExecute(c)]));
    expect(ask()).toEqual({ undo: false, redo: false, selectAll: true, delete: false, cut: false, copy: false, paste: false });
    f.editor.selectElements([f.pieces[0]], true);
    f.editor.hooks.pasteHandler = () => {};
    expect(ask()).toEqual({ undo: false, redo: false, selectAll: true, delete: true, cut: true, copy: true, paste: true });
    f.editor.startDrag([f.pieces[0]], true);
    expect(ask()).toMatchObject({ undo: true, redo: false });
    f.editor.endDrag();
    expect(ask()).toMatchObject({ undo: true, redo: false });
    f.editor.undo();
    expect(ask()).toMatchObject({ undo: false, redo: true, delete: false });
    f.editor.activateMode(new EditMode());
    expect(ask()).toMatchObject({ undo: true, redo: true, delete: true });
  });
});

describe('deleting', () => {
  it('deletes in one undo step, cuts the links to what stays and selects the first former neighbour', () => {
    const f = withKeyboard();
    const before = planText(f.model);
    const index = f.model.current;
    const [p0, p1, p2] = f.pieces;
    f.editor.selectElements([p1], true);
    expect(f.press('Delete')).toBe(true);
    expect(f.model.findElement(p1.id)).toBeNull();
    expect(f.model.current).toBe(index + 1);
    expect(f.editor.selectedIds()).toEqual([p0.id]);
    expect(f.pieces[0].linkedElementIds()).not.toContain(p1.id);
    expect(f.pieces[2].linkedElementIds()).not.toContain(p1.id);
    // the two neighbours of a deleted pair: the first one linked to it is chosen
    f.editor.selectElements([f.pieces[2], f.pieces[3]], true);
    f.editor.executeCommand('delete');
    expect(f.editor.selectedIds()).toEqual([f.pieces[4].id]);
    f.editor.undo();
    f.editor.undo();
    expect(planText(f.model)).toBe(before);
    expect(p2.id).toBe(f.pieces[2].id);
  });

  it('leaves nothing selected when the deleted elements had no neighbours, and Backspace deletes too', () => {
    const f = withKeyboard();
    f.editor.selectAll();
    expect(f.press('Backspace')).toBe(true);
    expect(f.model.elements.filter((e) => e instanceof PlacedElement)).toEqual([]);
    expect(f.editor.selectedIds()).toEqual([]);
    expect(f.editor.canExecute('delete')).toBe(false);
  });
});

describe('groups and references', () => {
  it('groups the selection, enters the group, takes a child out and ungroups, each one undo step', () => {
    const f = withKeyboard();
    const [a, b] = f.pieces;
    const index = f.model.current;
    f.editor.selectElements([a, b], true);
    expect(f.press('g', { ctrl: true })).toBe(true);
    const [groupId] = f.editor.selectedIds();
    const group = f.model.findElement(groupId) as PlacedElement;
    expect(group.type).toBe('Group');
    expect(group.getChildren().map((c) => c.id)).toEqual([a.id, b.id]);
    expect(f.model.current).toBe(index + 1);
    expect(f.press('i')).toBe(true);
    expect(f.editor.enteredGroup?.id).toBe(groupId);
    f.editor.selectElements([f.model.findElement(b.id) as PlacedElement], true);
    expect(f.press('O', { shift: true })).toBe(true);
    expect(f.editor.enteredGroup).toBeNull();
    expect(f.editor.selectedIds()).toEqual([b.id]);
    expect(f.model.findElement(b.id)!.parent).toBeNull();
    // taken out just after its former parent
    const top = f.model.elements.map((e) => e.id);
    expect(top.indexOf(b.id)).toBe(top.indexOf(groupId) + 1);
    f.editor.selectElements([f.model.findElement(groupId) as PlacedElement], true);
    expect(f.editor.hasGroupInSelection()).toBe(true);
    expect(f.press('g', { ctrl: true, shift: true })).toBe(true);
    expect(f.model.findElement(groupId)).toBeNull();
    expect(f.editor.selectedIds()).toEqual([a.id]);
    expect(f.model.current).toBe(index + 3);
  });

  it('refuses to group elements on different moving parts with a message', () => {
    const f = ovalEditor(quiet);
    const told: string[] = [];
    f.editor.commands.notify = (text) => void told.push(text);
    const index = f.model.current;
    f.pieces[1].frame = 'turntable';
    f.editor.selectElements([f.pieces[0], f.pieces[1]], true);
    expect(f.editor.commands.run('group')).toBe(false);
    expect(told).toEqual(['Only elements on the same moving part, or none, can be grouped']);
    expect(f.model.current).toBe(index);
  });

  it('places a new reference to the final target of a selected reference like a new element', () => {
    const f = ovalEditor(quiet);
    const target = f.pieces[5];
    const first = new Ref();
    first.target = target.id;
    first.id = 'r1';
    f.model.addElements([first]);
    f.editor.selectElements([f.model.findElement('r1') as PlacedElement], true);
    expect(f.editor.commands.run('createRef')).toBe(true);
    expect(f.editor.state).toBe('dragging_elements');
    const [made] = f.editor.draggedElements();
    f.editor.endDrag();
    const stored = f.model.findElement(made.id) as Ref;
    expect([stored.type, stored.target]).toEqual(['Ref', target.id]);
  });
});

/** An element whose bounds are a box of a given size at its position. */
class Crate extends PlacedElement {
  constructor(
    id: string,
    at: Vec3,
    readonly size: Vec3,
  ) {
    super();
    this.id = id;
    this.type = 'Crate';
    this.pose = new Pose(at);
  }
  override boundingBox(): Box3 {
    const p = worldPose(this).position;
    return new Box3(p, p.add(this.size));
  }
  override clone(): this {
    return new Crate(this.id, this.pose.position, this.size) as this;
  }
}

describe('align and arrange', () => {
  // three crates: x 0..10, 20..60, 100..130; y 0..10, 5..25, 40..100; z 0..2, 0..8, 4..6
  const crates = () => [new Crate('a', new Vec3(0, 0, 0), new Vec3(10, 10, 2)), new Crate('b', new Vec3(20, 5, 0), new Vec3(40, 20, 8)), new Crate('c', new Vec3(100, 40, 4), new Vec3(30, 60, 2))];
  const golden: Record<string, [number, number][]> = {
    left: [[0, 10], [0, 40], [0, 30]],
    mid: [[60, 70], [45, 85], [50, 80]],
    right: [[120, 130], [90, 130], [100, 130]],
    top: [[90, 100], [80, 100], [40, 100]],
    center: [[45, 55], [40, 60], [20, 80]],
    bottom: [[0, 10], [0, 20], [0, 60]],
    top3d: [[6, 8], [0, 8], [6, 8]],
    center3d: [[3, 5], [0, 8], [3, 5]],
    bottom3d: [[0, 2], [0, 8], [0, 2]],
  };
  it.each(ALIGNMENT_OPTIONS.map((o) => [o.key, o] as const))('aligns "%s" on the union of the bounds in one step', (key, option) => {
    const f = ovalEditor(quiet);
    const boxes = crates();
    f.model.addElements(boxes);
    const index = f.model.current;
    const stored = boxes.map((b) => f.model.findElement(b.id) as Crate);
    f.editor.alignElements(stored, option.x, option.y, option.z);
    const axis = option.x ? 'x' : option.y ? 'y' : 'z';
    const after = boxes.map((b) => (f.model.findElement(b.id) as Crate).boundingBox());
    expect(after.map((b) => [b.lower[axis], b.higher[axis]])).toEqual(golden[key]);
    // the other axes stay
    const before = crates().map((c) => c.boundingBox());
    for (const other of (['x', 'y', 'z'] as const).filter((a) => a !== axis)) expect(after.map((b) => b.lower[other])).toEqual(before.map((b) => b.lower[other]));
    expect(f.model.current).toBe(index + 1);
  });

  it('raises the selection to the top in document order as one step', () => {
    const f = ovalEditor(quiet);
    const [a, , c] = f.pieces;
    f.editor.selectElements([c, a], true);
    const index = f.model.current;
    f.editor.arrangeElements(0);
    expect(f.model.elements.slice(-2).map((e) => e.id)).toEqual([a.id, c.id]);
    expect(f.model.current).toBe(index + 1);
  });
});
