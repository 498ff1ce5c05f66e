// Element types of plans of version 4 and earlier: the plan header
// "PlanProperties", the older text and the older catenary pole. They are
// converted on load and written again by the version-4 export.

import { Color, parseColor } from '../geometry/color';
import { Matrix4, matrix4Multiply, matrix4Scaling } from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { MM_PER_POINT, RichText, createFont, defaultCharAttributes } from '../text/rich-text';
import { Element, PlacedElement, registerElementType, type ElementFactory, type FactoryMap, type TextRectBridge, type MadeFor } from './element';
import type { Field } from './fields';
import { noteUnreadableNumber } from './read-notes';
import { zvlAttribute, type ZvlNode } from './zvl';

export const DEFAULT_LEGACY_SCALE = 87;

/** "1:n" (blanks allowed around the colon) or a plain positive number; anything else 87. */
export function planScaleFromString(text: string | null | undefined): number {
  const t = (text ?? '').trim();
  if (t === '' || t === '*') return DEFAULT_LEGACY_SCALE;
  const m = /^1\s*:\s*(\d+(?:\.\d+)?|\.\d+)$/.exec(t);
  const v = m ? Number(m[1]) : /^\d+(\.\d+)?$/.test(t) ? Number(t) : NaN;
  return v > 0 && Number.isFinite(v) ? v : DEFAULT_LEGACY_SCALE;
}

/** The scale of a plan node from "PlanProperties"/"Scale"/"defaultScale" (87 when absent). */
export function legacyPlanScale(planNode: ZvlNode): number {
  const pp = planNode._items?.find((n) => n._type === 'PlanProperties');
  const s = pp?._items?.find((n) => n._type === 'Scale');
  return s ? planScaleFromString(zvlAttribute(s, 'defaultScale')) : DEFAULT_LEGACY_SCALE;
}

// ---------------------------------------------------------------- PlanProperties children

/** A number of the older header written as JavaScript writes it, 0 when unreadable or not finite. */
const plainNumber = (name: string, fallback = 0): Field => ({ name, type: 'number', default: fallback, when: 'always', precision: 'plain', finite: true });

export class LegacyScale extends Element {
  declare defaultScale: string;
  static override readonly fields: readonly Field[] = [{ name: 'defaultScale', type: 'text', default: '', when: 'always' }];
  /** The other attributes of the scale are kept without a warning. */
  static readonly keepsAllAttributes = true;
}

export type LegacyViewMode = '2d' | '3d_kolmo' | '3d_camera' | '3d_trackball' | '3d_follow';

/** A point of the older header, written when set. */
const headerPoint = (name: string): Field => ({ name, type: 'point', default: null, when: 'set', scale: 'model' });

export class LegacyCamera extends Element {
  declare pos: Vec3 | null;
  declare dir: Vec3 | null;
  declare up: Vec3 | null;
  static override readonly fields: readonly Field[] = [headerPoint('pos'), { ...headerPoint('dir'), scale: 'none' }, { ...headerPoint('up'), scale: 'none' }];
}

export class LegacyRotationInfo extends Element {
  declare lookat: Vec3 | null;
  declare radius: number;
  declare yAngle: number;
  declare height: number;
  static override readonly fields: readonly Field[] = [
    headerPoint('lookat'),
    { ...plainNumber('radius'), scale: 'model' },
    plainNumber('yAngle'),
    { ...plainNumber('height'), scale: 'model' },
  ];
}

const VIEW_MODES: readonly LegacyViewMode[] = ['2d', '3d_trackball', '3d_kolmo', '3d_camera', '3d_follow'];

export class LegacyViewModeElement extends Element {
  declare mode: LegacyViewMode;
  static override readonly fields: readonly Field[] = [
    {
      name: 'visualMode',
      key: 'mode',
      type: 'enum',
      values: VIEW_MODES,
      default: '2d',
      when: 'always',
      parse: (text) => (text === '0' ? '2d' : text === '1' ? '3d_kolmo' : text === '2' || text === '3' ? '3d_camera' : '2d'),
      // "3d_follow" has no code of its own and is written as the plan view.
      format: (mode: LegacyViewMode) => (mode === '3d_kolmo' || mode === '3d_trackball' ? '1' : mode === '3d_camera' ? '2' : '0'),
    },
  ];
  override childFactories(): FactoryMap {
    return VIEW_MODE_CHILDREN;
  }
  camera(): LegacyCamera | null {
    return (this.getChildren().find((c) => c instanceof LegacyCamera) as LegacyCamera) ?? null;
  }
  rotationInfo(): LegacyRotationInfo | null {
    return (this.getChildren().find((c) => c instanceof LegacyRotationInfo) as LegacyRotationInfo) ?? null;
  }
}

export class LegacyRaster extends Element {
  declare dx: number;
  declare dz: number;
  declare locked: boolean;
  static override readonly fields: readonly Field[] = [
    { ...plainNumber('dx', 100), scale: 'model' },
    { ...plainNumber('dz', 100), scale: 'model' },
    { name: 'xeqz', key: 'locked', legacy: ['locked'], type: 'boolean', default: false, when: 'always' },
  ];
}

export class LegacyEditorDeltas extends Element {
  declare minflexrad: number | null;
  static override readonly fields: readonly Field[] = [{ name: 'minflexrad', type: 'number', default: null, when: 'set', precision: 'plain', scale: 'model', finite: true }];
}

/** Keeps its attributes as they are. */
export class LegacyLights extends Element {
  static readonly keepsAllAttributes = true;
}

const VIEW_MODE_CHILDREN: FactoryMap = new Map<string, ElementFactory>([
  ['Camera', () => new LegacyCamera()],
  ['RotationInfo', () => new LegacyRotationInfo()],
]);

const PLAN_PROPERTIES_CHILDREN: FactoryMap = new Map<string, ElementFactory>([
  ['Scale', () => new LegacyScale()],
  ['Lights', () => new LegacyLights()],
  ['ViewMode', () => new LegacyViewModeElement()],
  ['Raster', () => new LegacyRaster()],
  ['EditorDeltas', () => new LegacyEditorDeltas()],
]);

/** The header of plans of version 4 and earlier. */
export class PlanProperties extends Element {
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'PlanProperties';
  }
  override childFactories(): FactoryMap {
    return PLAN_PROPERTIES_CHILDREN;
  }
  child<T extends Element>(cls: new () => T): T | null {
    return (this.getChildren().find((c) => c instanceof cls) as T) ?? null;
  }
  scale(): number {
    const s = this.child(LegacyScale);
    return s ? planScaleFromString(s.defaultScale) : DEFAULT_LEGACY_SCALE;
  }
}

// ---------------------------------------------------------------- older text

/** The font height in model units of one point (the factor of older module files). */
export const LEGACY_TEXT_UNITS_PER_POINT = 1.117 * MM_PER_POINT;
const DEFAULT_LEGACY_TEXT_UNITS = 30;

export class LegacyText extends PlacedElement {
  declare text: string;
  declare fontName: string;
  /** Points. */
  declare size: number;
  declare bold: boolean;
  declare italic: boolean;
  declare underline: boolean;
  declare strikeout: boolean;
  /** The fill colour while a module-form write moves it to "color". */
  private writtenFill: Color | null = null;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Text';
  }

  static override readonly fields: readonly Field<LegacyText>[] = [
    {
      name: 'text',
      type: 'text',
      default: '',
      when: 'always',
      // Plan form escapes the angle brackets once more.
      parse: (text, moduleForm) => (moduleForm ? text : text.replace(/&lt;/g, '<').replace(/&gt;/g, '>')),
      format: (text: string, moduleForm) => (moduleForm ? text : text.replace(/</g, '&lt;').replace(/>/g, '&gt;')),
    },
    { name: 'fontName', type: 'text', default: 'Arial', when: 'always' },
    {
      // Plan form: points, written negative with two decimals; module form: a height in model units.
      name: 'size',
      type: 'number',
      default: DEFAULT_LEGACY_TEXT_UNITS / LEGACY_TEXT_UNITS_PER_POINT,
      scale: 'annotation',
      when: 'always',
      read: (e, text, moduleForm) => {
        const v = Math.abs(parseFloat(text));
        // A size that is no finite number keeps the default, and is noted when the text held one.
        const readable = Number.isFinite(v);
        if (!readable && text.trim() !== '') noteUnreadableNumber();
        if (moduleForm) e.size = (readable ? v : DEFAULT_LEGACY_TEXT_UNITS) / LEGACY_TEXT_UNITS_PER_POINT;
        else if (readable) e.size = v;
      },
      format: (size: number, moduleForm, e) => (moduleForm ? '-' + e.heightUnits() : '-' + size.toFixed(2)),
    },
    { name: 'bold', type: 'boolean', default: false },
    { name: 'italic', type: 'boolean', default: false },
    { name: 'underline', type: 'boolean', default: false },
    { name: 'strikeout', type: 'boolean', default: false },
    {
      // Module form only: the fill colour. In plan form "color" is the line colour of every placed element.
      name: 'color',
      type: 'colour',
      key: null,
      internal: true,
      read: (e, text, moduleForm) => {
        if (!moduleForm) return false;
        e.fillColor = parseColor(text) ?? null;
      },
      write: (e, node, moduleForm) => {
        if (moduleForm && e.writtenFill) node.color = e.writtenFill.toHex(true);
      },
    },
  ];

  private moduleFormRead = false;
  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    this.moduleFormRead = moduleForm;
    super.fromNode(node, moduleForm);
    if (moduleForm) {
      // The file holds the top-left corner; the element holds the baseline.
      const p = this.pose.position.clone();
      p.y -= this.heightUnits();
      this.pose = new Pose(p);
    }
  }
  heightUnits(): number {
    return Math.round(this.size * LEGACY_TEXT_UNITS_PER_POINT);
  }
  /** Module form: the top-left corner as the position, the fill colour as "color". */
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    const pose = this.pose;
    const fill = this.fillColor;
    if (moduleForm) {
      const p = pose.position.clone();
      p.y += this.heightUnits();
      this.pose = new Pose(p);
      this.fillColor = null;
      this.writtenFill = fill;
    }
    try {
      super.writeAttributes(node, moduleForm);
    } finally {
      this.pose = pose;
      this.fillColor = fill;
      this.writtenFill = null;
    }
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (!(o instanceof LegacyText)) throw new Error('assignFrom must be instance of LegacyText');
    this.moduleFormRead = o.moduleFormRead;
  }
  /** The text as rich text with its character attributes. */
  richText(): RichText {
    const c = defaultCharAttributes();
    c.font = createFont(this.fontName, this.size, this.bold, this.italic);
    c.underline = this.underline;
    c.strikeThrough = this.strikeout;
    const colour = this.fillColor ?? this.color;
    if (colour) c.color = colour.clone();
    return new RichText().append(this.text, c);
  }
}

export function textRectFromLegacyText(text: LegacyText, bridge: TextRectBridge): PlacedElement {
  return bridge.fromLegacyText(text);
}

export function legacyTextFromTextRect(rect: PlacedElement, bridge: TextRectBridge): LegacyText | null {
  const text = bridge.toLegacyText(rect);
  return text instanceof LegacyText ? text : null;
}

/** The fields of an older text from rich text: one line, the first run's attributes. */
export function legacyTextFields(text: RichText): Pick<LegacyText, 'text' | 'fontName' | 'size' | 'bold' | 'italic' | 'underline' | 'strikeout'> & { color: Color | null } {
  const first = text.runs[0];
  const plain = text
    .plainText()
    .replace(/[\n\r]+$/, '')
    .replace(/[\n\r]/g, ' ');
  return {
    text: plain,
    fontName: first?.char.font.family ?? 'Arial',
    size: first?.char.font.size ?? 12,
    bold: first?.char.font.bold ?? false,
    italic: first?.char.font.italic ?? false,
    underline: first?.char.underline ?? false,
    strikeout: first?.char.strikeThrough ?? false,
    color: first ? first.char.color.clone() : null,
  };
}

// ---------------------------------------------------------------- older catenary pole

/** A number of the older pole: 3 when unreadable or not finite, written as JavaScript writes it. */
const poleNumber = (name: string, fallback = 3): Field => ({ name, type: 'number', default: fallback, fallback: 3, when: 'always', precision: 'plain', scale: 'model', finite: true });
const poleTexture = (name: string): Field => ({ name, type: 'text', default: '', when: 'always' });

export class LegacyPole extends PlacedElement {
  /** Textures of socket, pole and boom. */
  declare stex: string;
  declare htex: string;
  declare btex: string;
  declare height: number;
  /** Boom length, boom width and pole width. */
  declare boom: number;
  declare bw: number;
  declare pw: number;
  declare socketheight: number;
  declare socketwidth: number;
  declare double: boolean;
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Pole';
  }

  static override readonly fields: readonly Field[] = [
    poleTexture('stex'),
    poleTexture('htex'),
    poleTexture('btex'),
    poleNumber('height'),
    poleNumber('boom'),
    poleNumber('bw', 7),
    poleNumber('pw', 7),
    poleNumber('socketheight'),
    poleNumber('socketwidth'),
    { name: 'double', type: 'boolean', default: false },
  ];

  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (!(o instanceof LegacyPole)) throw new Error('assignFrom must be instance of LegacyPole');
  }
  override usedTextures(): string[] {
    return [this.stex, this.htex, this.btex].filter((t) => t !== '');
  }
  override scalingKind(): 'uniform' {
    return 'uniform';
  }
  override getScaled(matrix: Matrix4): PlacedElement {
    const c = this.clone();
    let m = matrix4Multiply(matrix, poseMatrix(this.pose));
    if (m.isMirroring()) m = matrix4Multiply(m, matrix4Scaling(new Vec3(1, -1, 1)));
    c.pose = poseFromMatrix(m);
    return c;
  }
}
