// Editing one text box in place, without a page: the text editor sized to
// the content box by the box's size mode, the box grown to the text after
// each edit (keeping its top edge where it was), resizing by the grips with
// the size mode following, and the caret placed from a point of the box.

import { Vec3 } from '../../geometry/vec3';
import { Pose, poseMatrix } from '../../geometry/pose';
import { paddingsOf, verticalAlignOf } from '../../elements/shape';
import { Shape } from '../../elements/shape';
import { TextRect, type SizeMode } from '../../elements/text-rect';
import type { Paddings, VerticalAlign } from '../../text/text-blocks';
import type { TextMeasurer } from '../../text/measurer';
import { MM_PER_POINT, RichText } from '../../text/rich-text';
import { TextEditor } from '../../text/text-editor';

/** The smallest side a grip gives a box. */
export const MIN_BOX_SIDE = 10;

/** What is typed into in place: a text box, or a shape with its text in its box. */
export type TextBoxElement = TextRect | Shape;

export class TextBoxSession {
  readonly editor: TextEditor;
  /** The text, a property or the box changed. */
  textEdited = false;
  boxChanged = false;
  boxMoved = false;
  private readonly stopListening: () => void;

  /**
   * Edits the element's box itself; the text is edited in a copy that the
   * editor owns (shown through the editor's layout while typing) and written
   * back to the element by `commitText`.
   */
  constructor(
    readonly element: TextBoxElement,
    measurer: TextMeasurer,
  ) {
    const text = element.text()?.clone() ?? new RichText();
    const { cw, ch } = this.content();
    const wrap = this.sizeMode === 'unlimited' ? 'none' : 'word';
    this.editor = new TextEditor(text, measurer, { wrap, width: cw, height: ch, vAlign: this.vAlign(), scale: MM_PER_POINT });
    this.layout();
    this.stopListening = this.editor.onChange((changes) => {
      if (changes.some((c) => c.kind === 'text' || c.kind === 'format')) {
        this.textEdited = true;
        this.element.markDirty();
        this.fit();
      }
    });
  }

  get text(): RichText {
    return this.editor.text;
  }
  paddings(): Paddings {
    return paddingsOf(this.element);
  }
  vAlign(): VerticalAlign {
    return verticalAlignOf(this.element, this.element instanceof Shape ? 'center' : 'top');
  }

  /** A shape keeps its box: its text wraps in it as in a box of fixed size. */
  get sizeMode(): SizeMode {
    return this.element instanceof TextRect ? this.element.sizeMode : 'fixedSize';
  }

  /** Content box: the box less its paddings. */
  content(): { cw: number; ch: number } {
    const p = this.paddings();
    const e = this.element;
    return { cw: Math.max(0, e.width - p.left - p.right), ch: Math.max(0, e.height - p.top - p.bottom) };
  }

  /** Sizes the editor by the size mode: unwrapped at the natural size, wrapped at the content width. */
  layout(): void {
    const ed = this.editor;
    const { cw, ch } = this.content();
    switch (this.sizeMode) {
      case 'unlimited':
        if (ed.layout.wrap !== 'none') ed.setWrap('none');
        ed.setBoxSize(ed.layout.width, ed.layout.height);
        break;
      case 'limitedWidth':
        ed.setBoxSize(cw, ed.boxHeight);
        if (ed.layout.wrap !== 'word') ed.setWrap('word');
        ed.setBoxSize(cw, ed.layout.height);
        break;
      case 'fixedSize':
        ed.setBoxSize(cw, ch);
        if (ed.layout.wrap !== 'word') ed.setWrap('word');
        break;
    }
    ed.setVerticalAlignment(this.vAlign());
  }

  /** Grows or shrinks the box to the text (not for an empty text or a fixed size); the top edge stays. */
  fit(): void {
    const e = this.element;
    const ed = this.editor;
    if (this.sizeMode === 'fixedSize' || ed.text.length === 0) {
      this.layout();
      return;
    }
    const p = this.paddings();
    const oldHeight = e.height;
    if (this.sizeMode === 'unlimited') e.width = ed.layout.width + p.left + p.right;
    e.height = ed.layout.height + p.top + p.bottom;
    if (e.height !== oldHeight) this.moveAlongY(oldHeight - e.height);
    if (e.height !== oldHeight || this.sizeMode === 'unlimited') this.boxChanged = true;
    this.layout();
  }

  /** Moves the element along its own y axis. */
  private moveAlongY(distance: number): void {
    this.shift(0, distance);
  }

  /** Moves the element by an offset in its own frame (x along dir, y = up × dir). */
  private shift(dx: number, dy: number): void {
    const e = this.element;
    const f = poseMatrix(e.pose).rows;
    const x = new Vec3(f[0]![0]!, f[1]![0]!, f[2]![0]!);
    const y = new Vec3(f[0]![1]!, f[1]![1]!, f[2]![1]!);
    e.pose = new Pose(e.pose.position.add(x.scale(dx)).add(y.scale(dy)), e.pose.dir, e.pose.up);
    e.markDirty();
    this.boxMoved = true;
  }

  /**
   * A new box from the grips (sides at least 10): a changed height fixes the
   * size, a changed width of an unlimited box limits its width; the lower
   * corner's move (in the element's frame) moves the element.
   */
  resize(width: number, height: number, originShift: { x: number; y: number } = { x: 0, y: 0 }): void {
    const e = this.element;
    // A side the grip did not move keeps its size, even below the minimum.
    const w = width === e.width ? width : Math.max(MIN_BOX_SIDE, width);
    const h = height === e.height ? height : Math.max(MIN_BOX_SIDE, height);
    if (e instanceof TextRect) {
      if (h !== e.height) e.sizeMode = 'fixedSize';
      else if (w !== e.width && e.sizeMode === 'unlimited') e.sizeMode = 'limitedWidth';
    }
    e.width = w;
    e.height = h;
    if (originShift.x || originShift.y) this.shift(originShift.x, originShift.y);
    e.markDirty();
    this.boxChanged = true;
    this.layout();
    if (this.sizeMode !== 'fixedSize') this.fit();
  }

  /** Switches the size mode (a side-panel change); lays out and fits again. */
  setSizeMode(mode: SizeMode): void {
    if (!(this.element instanceof TextRect)) return;
    this.element.sizeMode = mode;
    this.element.markDirty();
    this.boxChanged = true;
    this.layout();
    this.fit();
  }

  /** A parameter changed from the panel or the toolbar. */
  propertyChanged(): void {
    this.textEdited = true;
    this.element.markDirty();
    this.layout();
    this.fit();
  }

  /** Places the caret at a point of the box (element frame, y up from the lower edge), clamped to the content box. */
  placeCaret(x: number, y: number, extend: boolean): void {
    const p = this.paddings();
    const { cw, ch } = this.content();
    const bx = Math.min(Math.max(x - p.left, 0), cw);
    const by = Math.min(Math.max(this.element.height - y - p.top, 0), ch);
    if (extend) this.editor.extendSelectionTo(bx, by);
    else this.editor.placeCaretAt(bx, by, false);
  }

  /** Whether a point of the element frame lies in the box. */
  contains(x: number, y: number): boolean {
    return x >= 0 && y >= 0 && x <= this.element.width && y <= this.element.height;
  }

  /** Writes the edited text into the element; a shape whose text was emptied loses its "text" parameter. */
  commitText(): void {
    const e = this.element;
    const text = this.editor.text.clone();
    if (e instanceof TextRect) e.setText(text);
    else {
      if (text.length === 0) e.parameters.delete('text');
      else e.parameters.setText('text', text);
      e.markDirty();
    }
  }

  get changed(): boolean {
    return this.textEdited || this.boxChanged || this.boxMoved;
  }

  destroy(): void {
    this.stopListening();
  }
}
