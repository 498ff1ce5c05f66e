import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../../document/element';
import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { TextRect, type SizeMode } from '../../elements/text-rect';
import { ovalEditor } from '../../editor/testing/editor-fixture';
import { createFont, defaultCharAttributes, MM_PER_POINT, RichText, type CharAttributes } from '../../text/rich-text';
import { FixedTextMeasurer } from '../../text/testing/fixed-measurer';
import { Shape } from '../../elements/shape';
import { HandleSet } from '../../document/parametric';
import type { PointHandle } from '../../editor/handles/handle-base';
import { NO_MODIFIERS } from '../../editor/modifiers';
import { Ray3 } from '../../geometry/ray';
import { ChangeGroupOperation } from '../../document/model';
import { shapeTextModeFor, TextBoxMode, textBoxModeFor } from './text-box-mode';
import { TextBoxSession } from './text-box-session';

/** One em of the 12-point default font in millimetres; the fixed measurer makes a character half an em wide and a line one em high. */
const EM = 12 * MM_PER_POINT;
const bold: CharAttributes = { ...defaultCharAttributes(), font: createFont('Arial', 12, true) };
const red: CharAttributes = { ...defaultCharAttributes(), color: new Color(1, 0, 0, 1) };

function box(mode: SizeMode, width = 100, height = 30, padding = 2): TextRect {
  const e = new TextRect();
  e.id = '900';
  e.sizeMode = mode;
  e.width = width;
  e.height = height;
  e.pose = new Pose(new Vec3(10, 20, 0));
  e.parameters.setFloatParameter('padding', padding);
  return e;
}

const top = (e: TextRect) => e.pose.position.y + e.height;

describe('text box session', () => {
  it('grows an unlimited box with the typed text and keeps its top edge', () => {
    const e = box('unlimited');
    const s = new TextBoxSession(e, new FixedTextMeasurer());
    s.editor.insertText('abcd');
    expect(e.width).toBeCloseTo(4 * 0.5 * EM + 4, 9);
    expect(e.height).toBeCloseTo(EM + 4, 9);
    expect(top(e)).toBeCloseTo(50, 9);
    s.editor.insertParagraph();
    s.editor.insertText('e');
    expect(e.height).toBeCloseTo(2 * EM + 4, 9);
    expect(top(e)).toBeCloseTo(50, 9);
    expect(e.pose.position.x).toBe(10);
    expect(s.changed).toBe(true);
  });

  it.each([
    ['unlimited', 'fits width and height'],
    ['limitedWidth', 'fits the height only'],
    ['fixedSize', 'keeps the box'],
  ] as const)('%s %s', (mode, _what) => {
    const e = box(mode, 60, 30);
    const s = new TextBoxSession(e, new FixedTextMeasurer());
    s.editor.insertText('word '.repeat(12).trim());
    const lines = s.editor.layout.lineCount;
    if (mode === 'unlimited') {
      expect(lines).toBe(1);
      expect(e.width).toBeGreaterThan(60);
    } else expect(e.width).toBe(60);
    if (mode === 'limitedWidth') {
      expect(lines).toBeGreaterThan(1);
      expect(e.height).toBeCloseTo(lines * EM + 4, 9);
      expect(top(e)).toBeCloseTo(50, 9);
    }
    if (mode === 'fixedSize') expect([e.height, e.pose.position.y]).toEqual([30, 20]);
  });

  it('turns an unlimited box limited by a width grip and wraps; a height grip fixes the size', () => {
    const e = box('unlimited');
    const s = new TextBoxSession(e, new FixedTextMeasurer());
    s.editor.insertText('one two three four');
    s.resize(20, e.height);
    expect(e.sizeMode).toBe('limitedWidth');
    expect(s.editor.layout.lineCount).toBeGreaterThan(1);
    s.resize(20, 3);
    expect(e.sizeMode).toBe('fixedSize');
    expect(e.height).toBe(10);
    // Moving the lower corner moves the element in its own frame.
    const before = e.pose.position.x;
    s.resize(15, 10, { x: 5, y: 0 });
    expect(e.pose.position.x).toBeCloseTo(before + 5, 9);
  });

  it('places the caret from box points clamped to the content box and selects over styled runs', () => {
    const e = box('fixedSize', 100, 30);
    e.setText(new RichText().append('ab', bold).append('cd', red).append('ef'));
    const s = new TextBoxSession(e, new FixedTextMeasurer());
    const half = 0.5 * EM;
    // x − left and height − y − top: the second character's right half is near index 2.
    s.placeCaret(2 + 1.9 * 0.6 * EM, 30 - 2 - 0.5 * EM, false);
    expect(s.editor.caret).toBe(2);
    s.placeCaret(-50, 500, false);
    expect(s.editor.caret).toBe(0);
    s.placeCaret(2 + 2 * 0.6 * EM + 1.2 * half, 15, true);
    expect([s.editor.selectionStart, s.editor.selectionEnd]).toEqual([0, 3]);
    s.editor.insertText('X');
    // The typed character takes the attributes of the text it replaced the start of.
    expect(s.text.runs.map((r) => r.text)).toEqual(['X', 'd', 'ef']);
    expect(s.text.runs[0]!.char.font.bold).toBe(true);
    expect(s.text.runs[1]!.char.color.r).toBe(1);
    s.editor.moveCaret('right');
    s.editor.deleteBackward();
    expect(s.text.plainText()).toBe('Xef');
    s.editor.moveCaret('textStart');
    s.editor.moveCaret('right', true);
    s.editor.moveCaret('right', true);
    s.editor.deleteForward();
    expect(s.text.plainText()).toBe('f');
    expect(s.editor.undo()).toBe(true);
    expect(s.text.plainText()).toBe('Xef');
  });
});

describe('text box mode in the editor', () => {
  function fixture() {
    const f = ovalEditor();
    const e = box('unlimited');
    e.id = f.model.nextElementId();
    f.model.addElements([e]);
    const stored = f.model.findElement(e.id) as TextRect;
    f.editor.registerSingleElementEditor((el) => textBoxModeFor(el), { priority: 100 });
    return { ...f, stored };
  }

  it('types into the box, records one modify on leave and undoes it in one step', () => {
    const f = fixture();
    const before = f.model.current;
    f.editor.selectElements([f.stored], true);
    f.editor.openElementEditor(f.stored);
    const mode = f.editor.mode as TextBoxMode;
    expect(mode).toBeInstanceOf(TextBoxMode);
    mode.session!.editor.insertText('Hello');
    expect(f.stored.textBlock().layout).toBe(mode.session!.editor.layout);
    // A press outside the box ends the editing.
    f.script.click({ x: 500, y: 500 });
    expect(f.editor.mode).toBeNull();
    expect(f.model.current).toBe(before + 1);
    const kept = f.model.findElement(f.stored.id) as TextRect;
    expect(kept.text().plainText()).toBe('Hello');
    expect(kept.textBlock().layout).toBeNull();
    expect(top(kept)).toBeCloseTo(50, 9);
    f.model.undo();
    expect((f.model.findElement(f.stored.id) as TextRect).text().plainText()).toBe('');
    f.model.redo();
    expect((f.model.findElement(f.stored.id) as TextRect).text().plainText()).toBe('Hello');
  });

  it('places the caret by a press inside, undoes typing on its own history and records nothing when unchanged', () => {
    const f = fixture();
    f.stored.setText(new RichText().append('abc'));
    const before = f.model.current;
    f.editor.openElementEditor(f.stored);
    const mode = f.editor.mode as TextBoxMode;
    f.script.click({ x: 10 + 2 + 0.5 * EM + 0.1, y: 20 + 15 });
    expect(f.editor.mode).toBe(mode);
    expect(mode.session!.editor.caret).toBe(1);
    mode.session!.editor.insertText('Z');
    expect(mode.handleCommand('undo')).toBe(true);
    expect(mode.session!.text.plainText()).toBe('abc');
    mode.session!.editor.moveCaret('textEnd');
    f.editor.leaveMode();
    // The typing was undone on the text's own history: the plan keeps the old text.
    expect(f.model.current - before).toBeLessThanOrEqual(1);
    expect((f.model.findElement(f.stored.id) as TextRect).text().plainText()).toBe('abc');
    const other = fixture();
    const start = other.model.current;
    other.editor.openElementEditor(other.stored);
    other.editor.leaveMode();
    expect(other.model.current).toBe(start);
  });

  it('is offered only for text boxes', () => {
    expect(textBoxModeFor(new PlacedElement())).toBeNull();
  });
});

describe('shape text mode', () => {
  function fixture(text: string | null) {
    const f = ovalEditor();
    const shape = new Shape();
    shape.id = f.model.nextElementId();
    shape.width = 100;
    shape.height = 50;
    shape.pose = new Pose(new Vec3(0, 300, 0));
    if (text !== null) shape.parameters.setText('text', new RichText().append(text));
    f.model.addElements([shape]);
    f.editor.registerSingleElementEditor((el) => shapeTextModeFor(el));
    const stored = f.model.findElement(shape.id) as Shape;
    f.editor.openElementEditor(stored);
    return { ...f, stored, mode: f.editor.mode as TextBoxMode };
  }
  const lastKinds = (f: ReturnType<typeof fixture>) => {
    const op = f.model.history[f.model.history.length - 1];
    return op instanceof ChangeGroupOperation ? op.entries.map((e) => e.kind) : [op?.kind];
  };

  it('records only the new box (and the move) after grip changes, not a modify', () => {
    const f = fixture('A');
    expect(f.mode.modeId).toBe('shape-editor-mode');
    const before = f.model.current;
    f.mode.session!.resize(140, 60, { x: -20, y: -10 });
    f.editor.leaveMode();
    expect(f.model.current).toBe(before + 1);
    expect(lastKinds(f)).toEqual(['setAttribute', 'setAttribute', 'repose']);
    const kept = f.model.findElement(f.stored.id) as Shape;
    expect([kept.width, kept.height, kept.pose.position.x, kept.pose.position.y]).toEqual([140, 60, -20, 290]);
    f.model.undo();
    const back = f.model.findElement(f.stored.id) as Shape;
    expect([back.width, back.height, back.pose.position.x]).toEqual([100, 50, 0]);
  });

  it('records a modify after typing, keeps its box, and drops an emptied text', () => {
    const f = fixture(null);
    f.mode.session!.editor.insertText('long text that wraps inside the shape box');
    expect([f.stored.width, f.stored.height]).toEqual([100, 50]);
    f.editor.leaveMode();
    expect(lastKinds(f)).toContain('modify');
    expect((f.model.findElement(f.stored.id) as Shape).text()!.plainText()).toMatch(/^long text/);
    const g = fixture('abc');
    g.mode.session!.editor.selectAll();
    g.mode.session!.editor.deleteBackward();
    g.editor.leaveMode();
    expect((g.model.findElement(g.stored.id) as Shape).parameters.has('text')).toBe(false);
  });

  it("shows the shape's own handles, whose expressions read the box's width and height, and records their drags as a modify", () => {
    class KnobShape extends Shape {
      override handles(): HandleSet {
        return new HandleSet(this, [{ axes: 2, position: ['knob * width / 2', 'height / 4', '0'], assign: [['knob', 'x * 2 / width']] }]);
      }
    }
    const f = ovalEditor();
    const shape = new KnobShape();
    shape.id = f.model.nextElementId();
    shape.width = 100;
    shape.height = 50;
    shape.pose = new Pose(new Vec3(0, 300, 0));
    shape.parameters.setFloatParameter('knob', 1);
    f.model.addElements([shape]);
    f.editor.registerSingleElementEditor((el) => shapeTextModeFor(el));
    const stored = f.model.findElement(shape.id) as Shape;
    f.editor.openElementEditor(stored);
    const knob = f.editor.handles.find((h) => h.worldPosition().sub(new Vec3(50, 312.5, 0)).length() < 1e-9) as PointHandle;
    expect(knob).toBeDefined();
    const down = new Vec3(0, 0, -1);
    knob.press(knob.worldPosition(), null, NO_MODIFIERS);
    knob.move(new Ray3(new Vec3(25, 312.5, 1000), down), null, NO_MODIFIERS);
    knob.release(NO_MODIFIERS);
    expect(stored.parameters.get('knob', 'f')).toBeCloseTo(0.5, 12);
    f.editor.leaveMode();
    const op = f.model.history[f.model.history.length - 1];
    expect(op instanceof ChangeGroupOperation ? op.entries.map((e) => e.kind) : [op?.kind]).toEqual(['modify']);
  });
});
