// Text boxes: a rich text laid out in a box with paddings and a vertical
// alignment, optionally filled and framed. The text itself is drawn on the
// plan view's overlay (the element's text block), not as a 3D object.

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType } from '../foundation/config-keys';
import { Box3 } from '../geometry/box';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix4, matrix4TransformPoint } from '../geometry/matrix';
import { Pose, poseMatrix } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { Element, PlacedElement, toMatrix2D, worldTransform, type DisplayObject, type TextRectBridge, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';
import { LegacyText, legacyTextFields, LEGACY_TEXT_UNITS_PER_POINT } from '../document/legacy-elements';
import type { LinkPoint } from '../document/link-point';
import type { ParameterCode } from '../document/parameters';
import { ParametricElement } from '../document/parametric';
import { drawStyledPath, type DrawingBackend2D } from '../document/path-helpers';
import { drawPath3d } from '../scene/drawing';
import { RenderGroup } from '../scene/scene-object';
import { verticalOffset, type TextLayout } from '../text/layout';
import { MM_PER_POINT, RichText } from '../text/rich-text';
import { canDrawText } from './backend';
import { boxLinkPoint, boxSnapPoints, groupObject, outerWorld, rayOnElementPlane, scaleBox, visible } from './element-helpers';
import { boxBounds, boxPath, paddingDeclarations, paddingsOf, scalePaddings, verticalAlignOf } from './shape';
import { layoutText, mirroredText, VERTICAL_ALIGNS, type TextBlock } from '../text/text-blocks';

export type SizeMode = 'unlimited' | 'limitedWidth' | 'fixedSize';
export const SIZE_MODES: readonly SizeMode[] = ['unlimited', 'limitedWidth', 'fixedSize'];

export class TextRect extends ParametricElement {
  declare width: number;
  declare height: number;
  declare lineWidth: number;
  /** How the text box editor grows the box while typing. */
  declare sizeMode: SizeMode;
  /** The text laid out for the box, with the key it was made for. */
  private layoutCache: { key: string; layout: TextLayout } | null = null;
  /** While the text box editor types: its layout of the text (drawn instead of a fresh one) and the caret drawn with the text. */
  editingLayout: TextLayout | null = null;
  editingCursor: number | null = null;

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'TextRect';
    this.kind = 'text_rect';
  }

  static override readonly fields: readonly Field<TextRect>[] = [
    { name: 'width', type: 'number', default: 100, when: 'always', scale: 'model' },
    { name: 'height', type: 'number', default: 30, when: 'always', scale: 'model' },
    { name: 'line-width', key: 'lineWidth', type: 'number', default: 0, scale: 'model' },
    { name: 'size-mode', key: 'sizeMode', type: 'enum', values: SIZE_MODES, default: 'unlimited', fallback: 'unlimited' },
  ];

  override i18nNamespace(): string {
    return 'TextRect';
  }
  override localUnitScale(): number {
    return 1;
  }
  override buildTransform(outer?: Matrix4): Matrix4 {
    return outerWorld(this, outer);
  }

  // ---------------------------------------------------------------- parameters

  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return [
      { name: 'text', type: 'text', defaultValue: new RichText() },
      ...paddingDeclarations(),
      { name: 'vAlign', type: 'enum', options: VERTICAL_ALIGNS, defaultValue: 'top' },
    ];
  }
  override parameterView(): ConfigKeys {
    return new ConfigKeys(
      this.parameterDeclarations(),
      (name, type) => this.parameters.get(name, type as ParameterCode | 'enum'),
      (name, type: ConfigKeyType, value) => {
        this.parameters.set(name, type === 'enum' ? 's' : type, value);
        this.markDirty();
      },
    );
  }
  text(): RichText {
    return this.parameters.getText('text') ?? new RichText();
  }
  setText(text: RichText): void {
    this.parameters.setText('text', text);
    this.markDirty();
  }

  /** The text laid out in the box width minus the side paddings (cached until the text or box changes). */
  layout(): TextLayout {
    const p = paddingsOf(this);
    const width = this.sizeMode === 'unlimited' ? Infinity : Math.max(0, this.width - p.left - p.right);
    const key = this.parameters.changeVersion + '|' + width;
    if (this.layoutCache?.key === key) return this.layoutCache.layout;
    const layout = layoutText(this.text(), width, MM_PER_POINT);
    this.layoutCache = { key, layout };
    return layout;
  }
  override assignFrom(other: Element): void {
    super.assignFrom(other);
    this.layoutCache = null;
  }

  // ---------------------------------------------------------------- display

  private boxStyle(): StrokeStyle | null {
    const fill = visible(this.fillColor);
    const stroke = visible(this.color);
    if (!fill && !stroke) return null;
    return new StrokeStyle({ ...(fill ? { fillColor: fill } : {}), ...(stroke ? { strokeColor: stroke } : {}), lineWidth: this.lineWidth });
  }
  /** Nothing in 3D: texts are shown on the plan view's overlay. */
  override buildSceneObject(_transform: Matrix4): DisplayObject | null {
    return null;
  }
  /** The filled and framed box in the plan; the text comes from the text block. */
  override build2dObject(transform: Matrix4): DisplayObject | null {
    const group = new RenderGroup();
    group.owner = this;
    const style = this.boxStyle();
    if (style) drawPath3d(group, transform, boxPath(this.width, this.height), style);
    return groupObject(group);
  }
  override draw2d(context: DrawingBackend2D, transform?: Matrix4): void {
    this.drawLocal2d(context, outerWorld(this, transform));
    this.drawChildren2d(context, transform);
  }
  drawLocal2d(context: DrawingBackend2D, local: Matrix4): void {
    const m = toMatrix2D(local);
    const style = this.boxStyle();
    if (style) drawStyledPath(context, boxPath(this.width, this.height), style, m);
    if (canDrawText(context)) context.drawTextBlock({ ...this.blockIn(local), fill: null, stroke: null }, m);
  }
  override textBlock(): TextBlock {
    return this.blockIn(worldTransform(this, true));
  }
  private blockIn(transform: Matrix4): TextBlock {
    return {
      text: this.text(),
      transform,
      width: this.width,
      height: this.height,
      vAlign: verticalAlignOf(this, 'top'),
      paddings: paddingsOf(this),
      scale: MM_PER_POINT,
      lineWidth: this.lineWidth,
      fill: visible(this.fillColor),
      stroke: visible(this.color),
      layout: this.editingLayout,
      cursor: this.editingCursor,
    };
  }

  // ---------------------------------------------------------------- picking and snapping

  /** Inside the box (distance 0). */
  override nearestPoint(ray: Ray3): Vec3 | null {
    const p = rayOnElementPlane(this, ray);
    if (!p || p.x < 0 || p.y < 0 || p.x > this.width || p.y > this.height) return null;
    return matrix4TransformPoint(worldTransform(this, true), p);
  }
  override boundingBox(): Box3 | null {
    return boxBounds(this, this.width, this.height);
  }
  override snapPoints(_ray: Ray3 | null): LinkPoint[] {
    return boxSnapPoints(this, this.width, this.height);
  }
  override linkPointForPosId(posId: string): LinkPoint | null {
    return boxLinkPoint(this, posId, this.width, this.height);
  }

  // ---------------------------------------------------------------- scaling

  /**
   * The box is mapped as a whole and stays readable: mirrored in x the side
   * paddings and the paragraph alignments swap, mirrored in y the top and
   * bottom paddings and the vertical alignment.
   */
  override getScaled(matrix: Matrix4): PlacedElement {
    const copy = this.clone();
    const s = scaleBox(this, matrix, this.width, this.height);
    copy.pose = s.pose;
    copy.width = s.width;
    copy.height = s.height;
    const p = copy.parameters;
    const swap = (a: string, b: string) => {
      const pa = paddingsOf(this);
      const va = a === 'paddingLeft' ? pa.left : pa.top;
      const vb = b === 'paddingRight' ? pa.right : pa.bottom;
      if (p.hasFloatParameter(a) || p.hasFloatParameter(b)) {
        p.setFloatParameter(a, vb);
        p.setFloatParameter(b, va);
      }
    };
    if (s.mirroredX) {
      swap('paddingLeft', 'paddingRight');
      p.setText('text', mirroredText(this.text()));
    }
    if (s.mirroredY) {
      swap('paddingTop', 'paddingBottom');
      const v = verticalAlignOf(this, 'top');
      if (v !== 'center') p.setStringParameter('vAlign', v === 'top' ? 'bottom' : 'top');
    }
    if (copy.lineWidth > 0) copy.lineWidth *= s.scale;
    scalePaddings(copy, s.scale);
    copy.markDirty();
    return copy;
  }
}

// ---------------------------------------------------------------- older texts

/** The box of a laid-out text without wrapping. */
function naturalSize(text: RichText): { width: number; height: number } {
  const l = layoutText(text, Infinity, MM_PER_POINT);
  return { width: l.width, height: l.height };
}

/** Older texts become text boxes on load, and one-line texts again for the version-4 export. */
export const textRectBridge: TextRectBridge = {
  fromLegacyText(t: PlacedElement): PlacedElement {
    if (!(t instanceof LegacyText)) return t;
    const r = new TextRect();
    r.context = t.context;
    r.id = t.id;
    r.layer = t.layer;
    r.pose = t.pose.clone();
    const text = t.richText();
    r.parameters.setText('text', text);
    const size = naturalSize(text);
    r.width = size.width;
    r.height = size.height;
    r.sizeMode = 'unlimited';
    r.storedAttributes = new Map(t.storedAttributes);
    return r;
  },
  toLegacyText(rect: PlacedElement): PlacedElement | null {
    if (!(rect instanceof TextRect)) return null;
    const t = new LegacyText();
    t.context = rect.context;
    t.id = rect.id;
    t.layer = rect.layer;
    const f = legacyTextFields(rect.text());
    t.text = f.text;
    t.fontName = f.fontName;
    t.size = f.size;
    t.bold = f.bold;
    t.italic = f.italic;
    t.underline = f.underline;
    t.strikeout = f.strikeout;
    if (f.color) t.fillColor = f.color;
    // The text's top-left corner stays where the box shows it; the older text stands on its height below it.
    const p = paddingsOf(rect);
    const layout = rect.layout();
    const inner = Math.max(0, rect.height - p.top - p.bottom);
    const top = rect.height - p.top - verticalOffset(layout, inner, verticalAlignOf(rect, 'top'));
    const corner = new Vec3(p.left, top - f.size * LEGACY_TEXT_UNITS_PER_POINT, 0);
    const pose = rect.pose;
    const at = matrix4TransformPoint(poseMatrix(pose), corner);
    t.pose = new Pose(at, pose.dir, pose.up);
    t.storedAttributes = new Map(rect.storedAttributes);
    return t;
  },
};
