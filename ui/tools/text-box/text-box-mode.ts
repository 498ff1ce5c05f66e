// Typing into a text box on the plan: the text box session drives the text,
// the input bridge takes keys and input methods, a caret overlay (or the
// caret drawn with the text) shows where typing goes, the formatting toolbar
// and a side panel set the text's style, paddings, border and size mode,
// and grips resize the box. Leaving records one modify when anything changed.

import { PlacedElement, worldTransform } from '../../document/element';
import { reposeElements } from '../../document/model';
import type { LinkPoint } from '../../document/links';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle } from '../../editor/handles/handle-base';
import { handleShape } from '../../editor/handles/handle-shapes';
import { ResizeGrips } from '../../editor/handles/resize-grips';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { popFocusLayer, pushFocusLayer, type FocusLayer } from '../../foundation/focus';
import { matrix4TransformPoint, matrix4TransformVector } from '../../geometry/matrix';
import { Pose } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { rayOnElementPlane } from '../../elements/element-helpers';
import { Shape } from '../../elements/shape';
import { SIZE_MODES, TextRect, type SizeMode } from '../../elements/text-rect';
import { textMeasurer } from '../../text/text-blocks';
import * as toolkit from '../../toolkit';
import { CaretOverlay } from '../../text/caret-overlay';
import { TextInputBridge } from '../../text/input-bridge';
import { TextToolbar } from '../../text/text-toolbar';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { ChoiceRow, isPageElement, ModePanel, NumberField } from '../../editing/mode-panel';
import { MIN_BOX_SIDE, TextBoxSession, type TextBoxElement } from './text-box-session';

export const TEXT_BOX_MODE_ID = 'text-editor-mode';
export const SHAPE_TEXT_MODE_ID = 'shape-editor-mode';

const tr = lazyTranslationFunction('app', '');

export interface TextBoxModeOptions {
  /** Whether the caret blinks over the view (the setting "blinkingTextCursor"); else it is drawn with the text. */
  blinkingCaret?: () => boolean;
}

export class TextBoxMode extends EditMode {
  session: TextBoxSession | null = null;
  private element: TextBoxElement | null = null;
  private bridge: TextInputBridge | null = null;
  private caret: CaretOverlay | null = null;
  private toolbar: TextToolbar | null = null;
  private panel: TextBoxPanel | null = null;
  private layer: FocusLayer | null = null;
  private grips: ResizeGrips | null = null;
  private gripPose: Pose | null = null;
  private dragging = false;
  private readonly stops: (() => void)[] = [];
  private readonly followers = new Map<string, PlacedElement>();
  private lastBox = '';

  constructor(
    private readonly target: TextBoxElement,
    private readonly options: TextBoxModeOptions = {},
  ) {
    super();
    this.modeId = target instanceof Shape ? SHAPE_TEXT_MODE_ID : TEXT_BOX_MODE_ID;
  }

  override keepsFocus(): boolean {
    return true;
  }
  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return this.target instanceof Shape ? tr('mode-selector/mode-shape-editor-mode', 'Edit shape text') : tr('mode-selector/mode-text-editor-mode', 'Edit text');
  }
  override icon(): string {
    return '<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg"><path d="M20 20 L80 20 M50 20 L50 82 M36 82 L64 82" fill="none" stroke="currentColor" stroke-width="8"/></svg>';
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const stored = host.model.findElement(this.target.id);
    if (!(stored instanceof TextRect || stored instanceof Shape) || stored.constructor !== this.target.constructor) {
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.element = stored;
    const session = new TextBoxSession(stored, textMeasurer());
    this.session = session;
    stored.editingLayout = session.editor.layout;
    this.stops.push(session.editor.onChange((changes) => this.afterTextChange(changes.some((c) => c.kind === 'text' || c.kind === 'format'))));
    const container = host.canvasContainer;
    if (typeof HTMLElement !== 'undefined' && container instanceof HTMLElement) {
      this.layer = pushFocusLayer(false);
      this.bridge = new TextInputBridge(session.editor, {
        container,
        label: tr('text-editor-mode/text', 'Text'),
        onEscape: () => host.leaveMode(),
        caretPosition: () => this.caretOnScreen(),
      });
      if (this.options.blinkingCaret?.() ?? true) this.caret = new CaretOverlay(container, '#ff0000');
      this.bridge.focus('mouse');
    }
    this.lastBox = boxKey(stored);
    this.buildOptionsPanel();
    this.rebuildGrips();
    this.showCaret();
  }

  // ---------------------------------------------------------------- caret

  /** The caret's ends on the plan: top and bottom in the element's frame. */
  private caretEnds(): { top: Vec3; bottom: Vec3 } | null {
    const s = this.session;
    const e = this.element;
    if (!s || !e) return null;
    const g = s.editor.caretGeometry();
    const p = s.paddings();
    const x = p.left + g.x;
    const yTop = e.height - p.top - g.y;
    const m = worldTransform(e, true);
    return { top: matrix4TransformPoint(m, new Vec3(x, yTop, 0)), bottom: matrix4TransformPoint(m, new Vec3(x, yTop - g.height, 0)) };
  }

  /** The caret in CSS pixels of the view's container (top end, length, angle). */
  private caretOnScreen(): { x: number; y: number; height: number; angle: number } | null {
    const host = this.host;
    const ends = this.caretEnds();
    if (!host || !ends) return null;
    const a = host.toScreen(ends.top);
    const b = host.toScreen(ends.bottom);
    if (!a || !b) return null;
    const k = host.pixelScale || 1;
    const dx = (b.x - a.x) / k;
    const dy = (b.y - a.y) / k;
    return { x: a.x / k, y: a.y / k, height: Math.hypot(dx, dy), angle: Math.atan2(-dx, dy) };
  }

  private showCaret(): void {
    const e = this.element;
    if (!e || !this.session) return;
    if (this.caret) {
      const c = this.caretOnScreen();
      if (c) this.caret.update({ x: c.x, y: c.y, length: c.height, angle: c.angle });
      e.editingCursor = null;
    } else e.editingCursor = this.session.editor.caret;
    this.host?.requestRedraw();
  }

  override setScale(scale: number): void {
    super.setScale(scale);
    this.showCaret();
  }

  // ---------------------------------------------------------------- changes

  private afterTextChange(textChanged: boolean): void {
    const host = this.host;
    const e = this.element;
    if (!host || !e) return;
    const box = boxKey(e);
    if (textChanged && box !== this.lastBox) {
      // The box itself changed: its drawing, the grips and the linked elements follow.
      this.lastBox = box;
      for (const f of propagateLinkedChanges(host.model, [e], true)) this.followers.set(f.id, f);
      host.refreshScene(true);
      if (!this.dragging) this.placeGrips();
    }
    // The text is drawn on the plan's overlay from the editor's layout: a redraw shows it.
    this.showCaret();
  }

  /** Grips on the current box, in the element's current pose. */
  private rebuildGrips(): void {
    const host = this.host;
    const e = this.element;
    if (!host || !e) return;
    const grips = new ResizeGrips(e.pose, new Vec2(0, 0), new Vec2(e.width, e.height), MIN_BOX_SIDE);
    grips.setOnChange((a, b) => this.gripsMoved(a, b));
    for (const h of grips.handles) {
      h.onRelease = () => {
        this.dragging = false;
        this.gripPose = null;
        this.rebuildGrips();
      };
    }
    this.grips = grips;
    host.setHandles([...grips.handles, ...this.shapeHandles()]);
    host.redrawHandles();
  }

  /**
   * A shape's own handles, their expressions reading the box's "width" and
   * "height": each a point handle whose drag assigns through the handle set.
   */
  private shapeHandles(): PointHandle[] {
    const e = this.element;
    const host = this.host;
    if (!(e instanceof Shape) || !host) return [];
    const set = e.handles();
    set.extraVariables = { width: e.width, height: e.height };
    const world = worldTransform(e, true);
    const x = matrix4TransformVector(world, new Vec3(1, 0, 0));
    const up = matrix4TransformVector(world, new Vec3(0, 0, 1));
    return set.list.map((_h, i) => {
      const info = set.info(i);
      const h = new PointHandle(new Pose(info.position, x, up), true, { shape: handleShape(info.size ? 2 : 1) });
      h.setInitialPosition(info.position);
      h.onMove = (_local, point) => {
        set.applyDrag(i, point);
        this.handlesEdited = true;
        e.markDirty();
        for (const f of propagateLinkedChanges(host.model, [e], true)) this.followers.set(f.id, f);
        host.refreshScene(true);
        return null;
      };
      h.onRelease = () => this.rebuildGrips();
      return h;
    });
  }
  /** A shape's own handles were dragged: leaving records a modify. */
  private handlesEdited = false;

  private placeGrips(): void {
    this.rebuildGrips();
  }

  private gripsMoved(a: Vec2, b: Vec2): void {
    const e = this.element;
    const s = this.session;
    if (!e || !s) return;
    if (!this.dragging) {
      this.dragging = true;
      this.gripPose = e.pose.clone();
    }
    e.pose = this.gripPose!.clone();
    s.resize(b.x - a.x, b.y - a.y, { x: a.x, y: a.y });
    this.panel?.refresh();
    this.afterTextChange(true);
  }

  // ---------------------------------------------------------------- pointer

  private localOf(rays: readonly Ray3[]): Vec3 | null {
    const e = this.element;
    const ray = rays[0];
    return e && ray ? rayOnElementPlane(e, ray) : null;
  }

  override pointerDown(
    _planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    rays: readonly Ray3[],
    button: number,
    _screen: readonly ScreenPoint[],
    _isTouch: boolean,
    _isDoubleClick: boolean,
    modifiers: Modifiers,
  ): boolean {
    const s = this.session;
    if (!s || !this.host) return false;
    const p = this.localOf(rays);
    if (button === 2) return false;
    if (!p || !s.contains(p.x, p.y)) {
      this.host.leaveMode();
      return false;
    }
    // Shift (which also turns snapping off) extends the selection.
    s.placeCaret(p.x, p.y, modifiers.disableSnapping);
    this.pressed = true;
    this.bridge?.focus('mouse');
    return true;
  }
  private pressed = false;

  override move(_planPoint: Vec3 | null, _snap: LinkPoint | null, rays: readonly Ray3[]): boolean {
    const s = this.session;
    const host = this.host;
    if (!s || !host) return false;
    const p = this.localOf(rays);
    const inside = !!p && s.contains(p.x, p.y);
    const e = this.element!;
    const vertical = Math.abs(e.pose.dir.y) > Math.abs(e.pose.dir.x);
    host.setCursor(inside ? (vertical ? 'vertical-text' : 'text') : 'default');
    if (this.pressed && p) {
      s.placeCaret(p.x, p.y, true);
      return true;
    }
    return false;
  }

  override pointerUp(): boolean {
    const was = this.pressed;
    this.pressed = false;
    return was;
  }

  override undo(): boolean {
    return this.session?.editor.undo() ?? false;
  }
  override redo(): boolean {
    return this.session?.editor.redo() ?? false;
  }
  override handleCommand(commandId: string): boolean {
    if (commandId === 'undo') return this.undo();
    if (commandId === 'redo') return this.redo();
    return false;
  }

  // ---------------------------------------------------------------- panel

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.toolbar?.destroy();
    this.panel = null;
    this.toolbar = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    const s = this.session;
    if (!target || !s) return;
    this.toolbar = new TextToolbar(s.editor, {
      kit: toolkit,
      verticalAlignment: s.vAlign(),
      ...(this.element instanceof Shape && this.element.fillColor ? { textColor: this.element.fillColor.clone() } : {}),
      onVerticalAlignment: (v) => this.setParameter(() => this.element!.parameters.setStringParameter('vAlign', v)),
      refocus: () => this.bridge?.focus('program'),
    });
    this.panel = new TextBoxPanel(this, target, this.toolbar.panel.getElement());
  }

  /** A change from the panel or the toolbar: laid out and fitted again. */
  setParameter(change: () => void): void {
    const s = this.session;
    if (!s) return;
    change();
    s.propertyChanged();
    this.panel?.refresh();
    this.afterTextChange(true);
  }

  setSizeMode(mode: SizeMode): void {
    const s = this.session;
    if (!s) return;
    s.setSizeMode(mode);
    this.panel?.refresh();
    this.afterTextChange(true);
  }

  get editedElement(): TextBoxElement | null {
    return this.element;
  }

  // ---------------------------------------------------------------- leave

  override leave(): void {
    const host = this.host;
    const e = this.element;
    const s = this.session;
    for (const stop of this.stops) stop();
    this.stops.length = 0;
    this.bridge?.destroy();
    this.caret?.destroy();
    this.toolbar?.destroy();
    this.panel?.remove();
    if (this.layer) popFocusLayer();
    this.bridge = this.caret = this.toolbar = this.panel = this.layer = null;
    host?.setHandles([]);
    if (!host || !e || !s) return;
    e.editingLayout = null;
    e.editingCursor = null;
    s.destroy();
    e.markDirty();
    if ((!s.changed && !this.handlesEdited) || host.model.findElement(e.id) !== e) {
      host.refreshScene(true);
      return;
    }
    if (e instanceof Shape && !s.textEdited && !this.handlesEdited) {
      // Only the grips were used: the new box as attributes and, when it moved, the pose.
      host.model.setAttribute([e], 'width', String(e.width));
      host.model.setAttribute([e], 'height', String(e.height));
      if (s.boxMoved) reposeElements(host.model, [e]);
      e.refreshProviderSlots();
      return;
    }
    s.commitText();
    e.refreshProviderSlots();
    host.model.modifyElement(e.id, e);
    for (const f of this.followers.values()) if (host.model.findElement(f.id) === f) host.model.modifyElement(f.id, f);
  }
}

/** The side panel: paddings, border width and size mode, with the formatting toolbar above. */
class TextBoxPanel {
  private readonly ui: ModePanel;
  private readonly padding: NumberField;
  private readonly sides: NumberField[];
  private readonly border: NumberField;
  private readonly sizeMode: ChoiceRow;

  constructor(
    private readonly mode: TextBoxMode,
    host: HTMLElement,
    toolbar: HTMLElement,
  ) {
    const ui = (this.ui = new ModePanel(host, 'text-box-panel', tr('text-editor-mode-properties/title', 'Text box')));
    ui.root.appendChild(toolbar);
    const set = (fn: (e: TextBoxElement) => void) => mode.setParameter(() => fn(mode.editedElement!));
    const length = (v: number) => Math.max(0, v);
    this.padding = ui.number(tr('text-editor-mode-properties/padding', 'Padding'), (v) =>
      set((e) => {
        e.parameters.setFloatParameter('padding', length(v));
        for (const n of SIDE_NAMES) e.parameters.delete(n);
      }),
    );
    const labels = [
      tr('text-editor-mode-properties/padding-left', 'Left'),
      tr('text-editor-mode-properties/padding-right', 'Right'),
      tr('text-editor-mode-properties/padding-top', 'Top'),
      tr('text-editor-mode-properties/padding-bottom', 'Bottom'),
    ];
    this.sides = SIDE_NAMES.map((name, i) => ui.number(labels[i]!, (v) => set((e) => e.parameters.setFloatParameter(name, length(v)))));
    this.border = ui.number(tr('text-editor-mode-properties/border-width', 'Border width'), (v) =>
      set((e) => {
        e.lineWidth = length(v);
      }),
    );
    this.sizeMode = ui.choice(
      tr('text-editor-mode-properties/size-mode', 'Size mode'),
      SIZE_MODES.map((m) => ({ id: m, text: sizeModeText(m), hint: sizeModeText(m) })),
      (id) => mode.setSizeMode(id as SizeMode),
    );
    this.sizeMode.show(mode.editedElement instanceof TextRect);
    this.refresh();
  }

  refresh(): void {
    const s = this.mode.session;
    const e = this.mode.editedElement;
    if (!s || !e) return;
    const p = s.paddings();
    this.padding.set(Math.min(p.left, p.right, p.top, p.bottom));
    [p.left, p.right, p.top, p.bottom].forEach((v, i) => this.sides[i]!.set(v));
    this.border.set(e.lineWidth);
    if (e instanceof TextRect) this.sizeMode.set(e.sizeMode);
  }

  remove(): void {
    this.ui.remove();
  }
}

const SIDE_NAMES = ['paddingLeft', 'paddingRight', 'paddingTop', 'paddingBottom'] as const;
function sizeModeText(m: SizeMode): string {
  switch (m) {
    case 'unlimited':
      return tr('text-editor-mode-properties/size-mode-unlimited', 'Unlimited');
    case 'limitedWidth':
      return tr('text-editor-mode-properties/size-mode-limited-width', 'Fixed width');
    case 'fixedSize':
      return tr('text-editor-mode-properties/size-mode-fixed-size', 'Fixed size');
  }
}

/** What the box's drawing depends on besides the text. */
function boxKey(e: TextBoxElement): string {
  const p = e.pose.position;
  return [e.width, e.height, e.lineWidth, p.x, p.y, p.z, e.pose.dir.x, e.pose.dir.y].join(',');
}

/** The text box editor of a text box. */
export function textBoxModeFor(element: PlacedElement, options: TextBoxModeOptions = {}): TextBoxMode | null {
  return element instanceof TextRect ? new TextBoxMode(element, options) : null;
}

/** The shape editor: the text of a shape typed in its box. */
export function shapeTextModeFor(element: PlacedElement, options: TextBoxModeOptions = {}): TextBoxMode | null {
  return element instanceof Shape ? new TextBoxMode(element, options) : null;
}
