// The fields the editing modes add to the typed parameter panel: numbers
// shown in the length display factor, the line style with dashes and
// hatching, the fill colour, and the layer picker. Each writes through the
// object's keys and then calls its change callback.

import { getConfigFloat, setConfigArray, setConfigFloat, setConfigLineStyle, setConfigMaterial, setConfigText, type ConfigKeyDef, type ConfigKeys } from '../foundation/config-keys';
import { RichText } from '../text/rich-text';
import { RichTextEditor } from '../text/rich-text-editor';
import * as toolkit from '../toolkit';
import { TextureButton, type TextureStoreLike } from '../toolkit/texture-widgets';
import { MaterialButton } from '../toolkit/material-button';
import type { MaterialPreviewFunction } from '../toolkit/material-selector';
import { Material } from '../mesh/material';
import type { SceneObject } from '../scene/scene-object';
import { Translator } from '../foundation/i18n';
import { formatNumberList, parseNumberList } from '../foundation/numeric';
import { mmUnit } from '../foundation/units';
import { ListInput } from '../toolkit/list-input';
import { Color } from '../geometry/color';
import { LINE_CAP_NAMES, LINE_JOIN_NAMES, LineStyle, type LineCap, type LineJoin } from '../geometry/line-style';
import { Button, FieldLabel, Label } from '../toolkit/buttons';
import { ColorButton } from '../toolkit/color-selector';
import { defaultParamEditors, type ParamEditor, type ParamEditorFactory } from '../toolkit/config-panel';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import { NumberInput } from '../toolkit/number-input';
import { addClass, Panel, wrapElement, type Widget } from '../toolkit/widget';
import {
  applyDashChoice,
  applyHatchChoice,
  classifyDashes,
  DASH_CHOICES,
  formatDashes,
  HATCH_CHOICES,
  hatchChoice,
  lengthDisplayFactor,
  parseDashes,
  type DashChoice,
  type HatchChoice,
  type LengthDisplay,
} from './style-values';

/** A field bound to one key: built once, refreshed from the stored value, reporting after each write. */
export abstract class PropertyField implements ParamEditor {
  widget?: Widget;
  changed?: () => void;
  constructor(
    readonly def: ConfigKeyDef,
    readonly keys: ConfigKeys,
    readonly tr: Translator,
    protected readonly display: () => LengthDisplay,
  ) {}
  abstract build(label: string, hint: string): Widget;
  abstract update(): void;
  /** Releases what the field subscribed to. */
  dispose(): void {}
  protected report(): void {
    this.changed?.();
  }
  protected factor(def: ConfigKeyDef = this.def): number {
    return lengthDisplayFactor(def, this.display());
  }
}

function captioned(label: string, hint: string, control: Widget): Panel {
  const caption = new FieldLabel(label);
  caption.hint = hint || undefined;
  return addClass(new Panel(2, [caption, control]), 'no-height', 'param-editor');
}

function numberInput(label: string, hint = ''): NumberInput {
  const n = new NumberInput(label);
  n.hint = hint || undefined;
  n.stacked = true;
  return n;
}

/** A number shown in the display factor; limits and step evaluated over the other keys and shown alike. */
export class FactorNumberField extends PropertyField {
  input: NumberInput | undefined;
  build(label: string, hint: string): Widget {
    const n = numberInput(label, hint);
    n.resolution = 0.00001;
    n.onChange((v) => {
      if (v === undefined) return;
      const stored = v / this.factor();
      if (this.def.unit && this.def.unit.kind !== 'scalar') setConfigFloat(this.keys, this.def.name, this.def.unit, stored);
      else this.keys.setFloatValue(this.def.name, stored);
      this.report();
    });
    this.input = n;
    return n;
  }
  update(): void {
    const n = this.input!;
    const f = this.factor();
    const unit = this.def.unit && this.def.unit.kind !== 'scalar' ? this.def.unit : undefined;
    const ev = (v: ConfigKeyDef['min']) => {
      const x = this.keys.eval(v, unit);
      return x === undefined ? undefined : x * f;
    };
    n.min = ev(this.def.min);
    n.max = ev(this.def.max);
    const step = ev(this.def.step);
    if (step !== undefined) n.step = step;
    const v = unit ? getConfigFloat(this.keys, this.def.name, unit) : this.keys.getFloatValue(this.def.name);
    n.setValue(Number(v ?? 0) * f);
  }
}

/** The numbers of a stored list: plain values, or the parameter items a plan's element keeps them as. */
export function storedNumbers(raw: unknown): number[] {
  const list = Array.isArray(raw) ? raw : raw && typeof (raw as { getValue?: unknown }).getValue === 'function' ? (raw as { getValue(): unknown }).getValue() : [];
  if (!Array.isArray(list)) return [];
  return list.map((v: unknown) => Number(v && typeof v === 'object' && typeof (v as { getValue?: unknown }).getValue === 'function' ? (v as { getValue(): unknown }).getValue() : v) || 0);
}

/** A list of numbers shown in the display factor, each edited as a small number field. */
export class FactorArrayField extends PropertyField {
  private list: ListInput<number> | undefined;
  build(label: string, _hint: string): Widget {
    const li = new ListInput<number>();
    li.setHeaderTexts(label, label);
    li.useSmallerEditors();
    const unit = this.def.unit && this.def.unit.kind !== 'scalar' ? this.def.unit : undefined;
    li.setEditorFactory((value, change) => {
      const n = new NumberInput();
      n.setSize('smaller');
      n.ariaLabel = label;
      n.decimals = 2;
      const f = this.factor();
      const ev = (v: ConfigKeyDef['min']) => {
        const x = this.keys.eval(v, unit);
        return x === undefined ? undefined : x * f;
      };
      n.min = ev(this.def.min);
      n.max = ev(this.def.max);
      n.setValue((Number(value) || 0) * f);
      n.onChange((v) => change((v ?? 0) / this.factor()));
      return n;
    });
    li.setNewItemFactory((values) => (values.length ? values[values.length - 1]! : Number(this.def.newElementDefault ?? this.keys.eval(this.def.min, unit) ?? 0) || 0));
    li.setClipboardCodec({ format: (vs) => formatNumberList(vs.map((v) => v * this.factor())), parse: (t) => parseNumberList(t).map((v) => v / this.factor()) });
    li.onChange((vs) => {
      setConfigArray(this.keys, this.def.name, vs.map((v) => (Number.isFinite(v) ? v : 0)));
      this.report();
    });
    this.list = li;
    return li;
  }
  update(): void {
    const raw = this.keys.getTypedValue(this.def.name, 'array');
    if (!this.list) return;
    this.list.values = storedNumbers(raw);
    this.list.refresh();
  }
}

const lineTr = new Translator('app', 'line-style');

/** The line style of a key: colours, width, join, cap, dashes and (when the key asks) hatching. */
export class LineStyleField extends PropertyField {
  private fill: ColorButton | undefined;
  private line: ColorButton | undefined;
  private width: NumberInput | undefined;
  private join: SingleSelect | undefined;
  private cap: SingleSelect | undefined;
  private dash: SingleSelect | undefined;
  private dashText: StringInput | undefined;
  private hatch: SingleSelect | undefined;
  private hatchAngle: NumberInput | undefined;
  private hatchSpacing: NumberInput | undefined;
  private hatchWidth: NumberInput | undefined;
  private hatchColor: ColorButton | undefined;
  private hatchRows: Widget[] = [];

  /** A copy of the stored style, or of the default. */
  style(): LineStyle {
    const v = this.keys.getTypedValue(this.def.name, 'linestyle');
    if (v instanceof LineStyle) return v.clone();
    return this.def.defaultValue instanceof LineStyle ? this.def.defaultValue.clone() : new LineStyle();
  }

  /** The factor of a millimetre key: line widths are lengths whatever the key says. */
  protected override factor(): number {
    return lengthDisplayFactor({ ...this.def, unit: mmUnit }, this.display());
  }

  /** Changes a copy of the style, writes it back whole and reports. */
  edit(change: (style: LineStyle) => void): void {
    const s = this.style();
    change(s);
    setConfigLineStyle(this.keys, this.def.name, s);
    this.report();
    this.update();
  }

  build(label: string, hint: string): Widget {
    const rows: Widget[] = [];
    if (!this.def.lineStyleNoColor) {
      this.fill = new ColorButton(lineTr.translate('fill-color', 'Fill colour'));
      this.fill.kind = 'fill';
      this.fill.onChange((c) => this.edit((s) => (s.fillColor = c?.clone())));
      this.line = new ColorButton(lineTr.translate('line-color', 'Line colour'));
      this.line.kind = 'line';
      this.line.onChange((c) => this.edit((s) => (s.strokeColor = c?.clone())));
      rows.push(addClass(new Panel(1, [this.fill, this.line]), 'no-height', 'line-style-colors'));
    }
    this.width = numberInput(lineTr.translate('line-width', 'Line width'));
    this.width.min = 0;
    this.width.step = 0.1;
    this.width.resolution = 0.001;
    this.width.onChange((v) => v !== undefined && this.edit((s) => (s.lineWidth = Math.max(0, v / this.factor()))));
    rows.push(this.width);
    const joins: Record<LineJoin, string> = {
      miter: lineTr.translate('line_join_miter', 'Mitred corners'),
      round: lineTr.translate('line_join_round', 'Rounded corners'),
      bevel: lineTr.translate('line_join_bevel', 'Bevelled corners'),
    };
    this.join = new SingleSelect(LINE_JOIN_NAMES.map((id) => ({ id, text: joins[id] })));
    this.join.ariaLabel = lineTr.translate('line-join', 'Line join');
    this.join.onChange((id) => id && this.edit((s) => (s.lineJoin = id as LineJoin)));
    rows.push(captioned(lineTr.translate('line-join', 'Line join'), '', this.join));
    if (!this.def.lineStyleNoCap) {
      const caps: Record<LineCap, string> = {
        butt: lineTr.translate('line_cap_butt', 'Flat ends'),
        round: lineTr.translate('line_cap_round', 'Rounded ends'),
        square: lineTr.translate('line_cap_square', 'Square ends'),
      };
      this.cap = new SingleSelect(LINE_CAP_NAMES.map((id) => ({ id, text: caps[id] })));
      this.cap.ariaLabel = lineTr.translate('line-cap', 'Line cap');
      this.cap.onChange((id) => id && this.edit((s) => (s.lineCap = id as LineCap)));
      rows.push(captioned(lineTr.translate('line-cap', 'Line cap'), '', this.cap));
    }
    const dashTexts: Record<DashChoice, string> = {
      solid: lineTr.translate('dash-solid', 'solid'),
      dashed: lineTr.translate('dash-dashed', 'dashed'),
      dotted: lineTr.translate('dash-dotted', 'dotted'),
      custom: lineTr.translate('dash-custom', 'custom'),
    };
    this.dash = new SingleSelect(DASH_CHOICES.map((id) => ({ id, text: dashTexts[id] })));
    this.dash.ariaLabel = lineTr.translate('dash', 'Dashes');
    this.dash.onChange((id) => id && this.edit((s) => applyDashChoice(s, id as DashChoice)));
    this.dashText = new StringInput(lineTr.translate('dash-lengths', 'Dash lengths'));
    this.dashText.onChange((text) => this.edit((s) => (s.dashes = parseDashes(text, this.factor()))));
    rows.push(captioned(lineTr.translate('dash', 'Dashes'), '', this.dash), this.dashText);
    if (this.def.lineStyleHatch) {
      const hatchTexts: Record<HatchChoice, string> = {
        none: lineTr.translate('hatch-none', 'no hatch'),
        lines: lineTr.translate('hatch-lines', 'hatched'),
        cross: lineTr.translate('hatch-cross', 'crosshatched'),
      };
      this.hatch = new SingleSelect(HATCH_CHOICES.map((id) => ({ id, text: hatchTexts[id] })));
      this.hatch.ariaLabel = lineTr.translate('hatch', 'Hatching');
      this.hatch.onChange((id) => id && this.edit((s) => applyHatchChoice(s, id as HatchChoice)));
      rows.push(captioned(lineTr.translate('hatch', 'Hatching'), '', this.hatch));
      this.hatchAngle = numberInput(lineTr.translate('hatch-angle', 'Hatch angle'));
      this.hatchAngle.onChange((v) => v !== undefined && this.edit((s) => s.hatch && (s.hatch.angle = (v * Math.PI) / 180)));
      const length = (label: string, set: (s: LineStyle, v: number) => void): NumberInput => {
        const n = numberInput(label);
        n.min = 0;
        n.step = 0.1;
        n.resolution = 0.001;
        n.onChange((v) => v !== undefined && this.edit((s) => s.hatch && set(s, Math.max(0, v / this.factor()))));
        return n;
      };
      this.hatchSpacing = length(lineTr.translate('hatch-spacing', 'Hatch spacing'), (s, v) => (s.hatch!.spacing = v));
      this.hatchWidth = length(lineTr.translate('hatch-width', 'Hatch line width'), (s, v) => (s.hatch!.lineWidth = v));
      this.hatchColor = new ColorButton(lineTr.translate('hatch-color', 'Hatch colour'));
      this.hatchColor.kind = 'line';
      this.hatchColor.onChange((c) => this.edit((s) => s.hatch && c && (s.hatch.color = c.clone())));
      this.hatchRows = [this.hatchAngle, this.hatchSpacing, this.hatchWidth, this.hatchColor];
      rows.push(...this.hatchRows);
    }
    const title = new Label(label);
    title.hint = hint || undefined;
    return addClass(new Panel(2, [addClass(title, 'bold'), ...rows]), 'no-height', 'param-editor', 'line-style-field');
  }

  update(): void {
    const s = this.style();
    const f = this.factor();
    this.fill?.setColor(s.fillColor ?? null);
    this.line?.setColor(s.strokeColor ?? null);
    this.width?.setValue(s.lineWidth * f);
    this.join?.setValue(s.lineJoin, true);
    this.cap?.setValue(s.lineCap, true);
    const choice = classifyDashes(s.dashes, s.lineWidth);
    this.dash?.setValue(choice, true);
    this.dashText?.setValue(formatDashes(s.dashes, f), true);
    this.dashText?.setHidden(choice === 'solid');
    if (this.hatch) {
      this.hatch.setValue(hatchChoice(s), true);
      for (const w of this.hatchRows) w.setHidden(!s.hatch);
      if (s.hatch) {
        this.hatchAngle!.setValue((s.hatch.angle * 180) / Math.PI);
        this.hatchSpacing!.setValue(s.hatch.spacing * f);
        this.hatchWidth!.setValue(s.hatch.lineWidth * f);
        this.hatchColor!.setColor(s.hatch.color);
      }
    }
  }
}

/** What a fill field changes: the element's fill colour and, where materials are allowed, a material in the key. */
export interface FillTarget {
  fillColor(): Color | null;
  setFillColor(c: Color): void;
  /** Null when the element takes no material. */
  material?: { get(): unknown; set(m: unknown | undefined): void; fromColor(c: Color): unknown };
}

const fillTr = new Translator('app', '');

/** The fill of a drawn shape: a colour button, or with materials a choice between colour and material. */
export class FillField {
  readonly widget: Panel;
  private readonly color: ColorButton;
  private readonly source: SingleSelect | null = null;
  changed?: () => void;

  constructor(
    private readonly target: FillTarget,
    private readonly materialButton: Widget | null = null,
  ) {
    this.color = new ColorButton(fillTr.translate('fill', 'Fill'));
    this.color.kind = 'fill';
    this.color.onChange((c) => {
      target.setFillColor(c ? c.clone() : new Color(0, 0, 0, 0));
      this.changed?.();
    });
    const rows: Widget[] = [new FieldLabel(fillTr.translate('fill', 'Fill')), this.color];
    if (target.material) {
      this.source = new SingleSelect([
        { id: 'color', text: fillTr.translate('fill-source-color', 'fill colour') },
        { id: 'material', text: fillTr.translate('fill-source-material', 'material') },
      ]);
      this.source.ariaLabel = fillTr.translate('fill', 'Fill');
      this.source.onChange((id) => this.chooseSource(id === 'material' ? 'material' : 'color'));
      rows.splice(1, 0, this.source);
      if (materialButton) rows.push(materialButton);
    }
    this.widget = addClass(new Panel(2, rows), 'no-height', 'param-editor', 'fill-field');
    this.update();
  }

  chooseSource(source: 'color' | 'material'): void {
    const m = this.target.material;
    if (!m) return;
    if (source === 'material') m.set(m.fromColor(this.target.fillColor() ?? new Color(0.8, 0.8, 0.8, 1)));
    else m.set(undefined);
    this.changed?.();
    this.update();
  }

  /** Which of the two is shown: the colour button without a material, the material button with one. */
  shown(): 'color' | 'material' {
    return this.target.material?.get() ? 'material' : 'color';
  }

  update(): void {
    const s = this.shown();
    this.color.setColor(this.target.fillColor());
    this.color.setHidden(s === 'material');
    this.materialButton?.setHidden(s !== 'material');
    this.source?.setValue(s, true);
  }
}

const layerTr = new Translator('app', 'layer-picker');

/** Opens the layer picker with the current id; answers the chosen id, or null when cancelled. */
export type LayerChooser = (current: string) => Promise<string | null>;

/** The layer of an element: its display name ("Automatic" when empty) and a button to choose another. */
export class LayerPickerField extends PropertyField {
  private name: Label | undefined;
  constructor(
    def: ConfigKeyDef,
    keys: ConfigKeys,
    tr: Translator,
    display: () => LengthDisplay,
    private readonly layerName: (id: string) => string | null,
    private readonly choose: LayerChooser,
  ) {
    super(def, keys, tr, display);
  }
  current(): string {
    const v = this.keys.getTypedValue(this.def.name, 's');
    return typeof v === 'string' ? v : '';
  }
  build(label: string, hint: string): Widget {
    this.name = new Label('');
    const button = new Button(layerTr.translate('choose', 'Choose layer…'));
    button.onClick(() => void this.pick());
    return captioned(label, hint, addClass(new Panel(1, [this.name, button]), 'no-height'));
  }
  async pick(): Promise<void> {
    const before = this.current();
    const chosen = await this.choose(before);
    if (chosen === null || chosen === before) return;
    this.keys.setTypedValue(this.def.name, 's', chosen);
    this.report();
    this.update();
  }
  update(): void {
    const id = this.current();
    this.name?.setText(id === '' ? layerTr.translate('auto', 'Automatic') : (this.layerName(id) ?? id));
  }
}

/** A texture of the document's texture store by id; an empty choice stores the empty text. */
export class TextureField extends PropertyField {
  private button: TextureButton | undefined;
  constructor(def: ConfigKeyDef, keys: ConfigKeys, tr: Translator, display: () => LengthDisplay, private readonly store: TextureStoreLike) {
    super(def, keys, tr, display);
  }
  build(label: string, hint: string): Widget {
    const b = new TextureButton(this.store);
    b.ariaLabel = label;
    b.onChange((id) => {
      this.keys.setTypedValue(this.def.name, 'texture', id ?? '');
      this.report();
    });
    this.button = b;
    return captioned(label, hint, b);
  }
  update(): void {
    const v = this.keys.getTypedValue(this.def.name, 'texture');
    this.button?.setValue(typeof v === 'string' ? v : '', true);
  }
}

/** A rich text edited in place (the text-style toolbar only, 120 pixels high); each edit is stored again. */
export class RichTextField extends PropertyField {
  private editor: RichTextEditor | null = null;
  /** The stored text object the editor shows; another one stored from outside is bound anew. */
  private bound: unknown = undefined;
  private stop: (() => void) | null = null;
  private writing = false;
  build(label: string, hint: string): Widget {
    const editor = new RichTextEditor({ kit: toolkit, margin: 2, height: 120, label });
    this.editor = editor;
    this.stop = editor.onChange((changes) => {
      // the editor also reports its caret, selection and box size, which leave the text as it is
      if (this.writing || !changes.some((c) => c.kind === 'text' || c.kind === 'format')) return;
      const text = editor.getRichText();
      this.bound = text;
      setConfigText(this.keys, this.def.name, text);
      this.report();
    });
    return captioned(label, hint, wrapElement(editor.getElement()));
  }
  update(): void {
    const v = this.keys.getTypedValue(this.def.name, 'text');
    if (!this.editor || v === this.bound) return;
    this.bound = v;
    // The keys may hand out a copy of what the editor wrote: only other text rebinds (and moves the caret).
    if (v instanceof RichText && v.equals(this.editor.getRichText())) return;
    this.writing = true;
    try {
      this.editor.setRichText(v instanceof RichText ? v : new RichText());
    } finally {
      this.writing = false;
    }
  }
  override dispose(): void {
    this.stop?.();
    this.stop = null;
    this.editor?.destroy();
    this.editor = null;
  }
}

/** The objects the material selector previews a candidate on: a copy of the edited object with it in the key. */
export type MaterialPreview = (name: string, material: Material) => SceneObject[];

/** A material button whose selector previews each candidate on a copy of the edited object. */
export class MaterialField extends PropertyField {
  private button: MaterialButton | undefined;
  constructor(def: ConfigKeyDef, keys: ConfigKeys, tr: Translator, display: () => LengthDisplay, private readonly preview: MaterialPreview | null, private readonly store: TextureStoreLike | null) {
    super(def, keys, tr, display);
  }
  build(label: string, hint: string): Widget {
    const b = new MaterialButton();
    b.ariaLabel = label;
    if (this.store) b.store = this.store as MaterialButton['store'];
    const preview = this.preview;
    if (preview) b.preview = ((m: Material) => preview(this.def.name, m)) satisfies MaterialPreviewFunction;
    b.onChange((m) => {
      setConfigMaterial(this.keys, this.def.name, m);
      this.report();
    });
    this.button = b;
    return captioned(label, hint, b);
  }
  update(): void {
    const v = this.keys.getMaterial<Material | undefined>(this.def.name);
    this.button?.setMaterial(v ?? (this.def.defaultValue instanceof Material ? this.def.defaultValue : undefined));
  }
}

export interface FieldFactoryOptions {
  /** Builds the preview objects of the material selector. */
  materialPreview?: MaterialPreview | null;
  display: () => LengthDisplay;
  /** The document's textures; without them no texture or material fields are offered. */
  textures?: TextureStoreLike | null;
  /** Further entries of the mode ("semantics:layer" and the like). */
  extra?: ReadonlyMap<string, ParamEditorFactory>;
}

/** The editors of the properties panel by type code; the semantics entries handed in take precedence in the panel. */
export function propertyFieldFactory(options: FieldFactoryOptions): Map<string, ParamEditorFactory> {
  const d = options.display;
  const map = new Map<string, ParamEditorFactory>([
    ['i', defaultParamEditors.get('i')!],
    ['f', (def, keys, tr) => new FactorNumberField(def, keys, tr, d)],
    ['linestyle', (def, keys, tr) => new LineStyleField(def, keys, tr, d)],
    ['text', (def, keys, tr) => new RichTextField(def, keys, tr, d)],
    // Lists of numbers in the display factor; lists of texts and integers as the toolkit shows them.
    ['array', (def, keys, tr, o) => (def.elementType === 's' || def.elementType === 'i' ? defaultParamEditors.get('array')!(def, keys, tr, o) : new FactorArrayField(def, keys, tr, d))],
  ]);
  const textures = options.textures;
  if (textures) {
    map.set('texture', (def, keys, tr) => new TextureField(def, keys, tr, d, textures));
    map.set('material', (def, keys, tr) => new MaterialField(def, keys, tr, d, options.materialPreview ?? null, textures));
  }
  for (const [k, v] of options.extra ?? []) map.set(k, v);
  return map;
}
