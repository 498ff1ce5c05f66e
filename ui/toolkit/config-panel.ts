// The typed parameter panel: one editor per declared key, chosen by its
// semantics tag or type, with limits evaluated from the declarations,
// details folded into "More" sections and records shown as sub-forms.

import {
  getConfigColor,
  getConfigEnum,
  getConfigFloat,
  recordConfigKeys,
  recordCount,
  setConfigArray,
  setConfigColor,
  setConfigEnum,
  setConfigFloat,
  setConfigMaterial,
  type ConfigKeyDef,
  type ConfigKeys,
} from '../foundation/config-keys';
import { Translator } from '../foundation/i18n';
import { formatNumberList, parseNumberList } from '../foundation/numeric';
import { appSettings, develMode } from '../foundation/settings';
import {
  angleDisplayUnits,
  baseUnitOf,
  convertUnit,
  lengthDisplayUnits,
  unitsByKind,
  type Unit,
} from '../foundation/units';
import { parseColor, type Color } from '../geometry/color';
import type { Material } from '../mesh/material';
import { Button, Checkbox, FieldLabel, Label } from './buttons';
import { ColorButton } from './color-selector';
import { Expander, setExpanded } from './containers';
import { SingleSelect, StringInput } from './inputs';
import { ListInput } from './list-input';
import { MaterialButton } from './material-button';
import {
  enablePercentMode,
  lengthInput,
  NumberInput,
  setDisplayUnits,
  setIntegerMode,
} from './number-input';
import { addClass, Panel, Widget } from './widget';

export interface ParamEditor {
  readonly def: ConfigKeyDef;
  readonly keys: ConfigKeys;
  readonly tr: Translator;
  widget?: Widget;
  changed?: () => void;
  build(label: string, hint: string): Widget;
  update(): void;
}

export type ParamEditorFactory = (
  def: ConfigKeyDef,
  keys: ConfigKeys,
  tr: Translator,
  overrides: ReadonlyMap<string, ParamEditorFactory>,
) => ParamEditor;

export function paramEditorWidget(editor: ParamEditor, label: string, hint: string): Widget {
  editor.widget ??= editor.build(label, hint);
  return editor.widget;
}

export function onParamEditorChange(editor: ParamEditor, callback: () => void): ParamEditor {
  editor.changed = callback;
  return editor;
}

const uiTr = new Translator('app', 'config-ui');

function touch(): boolean {
  return appSettings.options.has('optimizeForTouch') && appSettings.getBooleanValue('optimizeForTouch');
}

function captioned(label: string, hint: string, control: Widget): Panel {
  const caption = new FieldLabel(label);
  caption.hint = hint || undefined;
  const p = new Panel(2, [caption, control]);
  addClass(p, 'no-height', 'param-editor');
  return p;
}

abstract class BaseEditor implements ParamEditor {
  widget?: Widget;
  changed?: () => void;
  constructor(
    readonly def: ConfigKeyDef,
    readonly keys: ConfigKeys,
    readonly tr: Translator,
  ) {}
  abstract build(label: string, hint: string): Widget;
  abstract update(): void;
  protected report(): void {
    this.changed?.();
  }
}

class BoolEditor extends BaseEditor {
  private box: Checkbox | undefined;
  build(label: string, hint: string): Widget {
    this.box = new Checkbox(label, hint || undefined);
    this.box.onChange((v) => {
      this.keys.setBooleanValue(this.def.name, v);
      this.report();
    });
    return this.box;
  }
  update(): void {
    this.box?.setChecked(this.keys.getBooleanValue(this.def.name) === true);
  }
}

class IntEditor extends BaseEditor {
  private input: NumberInput | undefined;
  build(label: string, hint: string): Widget {
    const n = new NumberInput(label);
    n.hint = hint || undefined;
    n.stacked = !touch();
    setIntegerMode(n, true);
    n.onChange((v) => {
      this.keys.setIntegerValue(this.def.name, v === undefined ? undefined : Math.round(v));
      this.report();
    });
    this.input = n;
    return n;
  }
  update(): void {
    const n = this.input!;
    const min = this.keys.eval(this.def.min);
    const max = this.keys.eval(this.def.max);
    const step = this.keys.eval(this.def.step);
    if (n.min !== min || n.max !== max) {
      n.min = min;
      n.max = max;
      n.refresh();
    }
    if (step !== undefined) n.step = step;
    n.setValue(Number(this.keys.getIntegerValue(this.def.name) ?? 0));
  }
}

/** Decimals for a plain step: ceil(-log10 step) within 0..3, 0 for a step of 0. */
export function decimalsForStep(step: number): number {
  if (!(step > 0)) return 0;
  return Math.max(0, Math.min(3, Math.ceil(-Math.log10(step) - 1e-9)));
}

class FloatEditor extends BaseEditor {
  input: NumberInput | undefined;
  /** The unit values are read and written in: the display unit, else the unit. */
  private ioUnit: Unit | undefined;
  build(label: string, hint: string): Widget {
    const d = this.def;
    let n: NumberInput;
    const unit = d.unit && d.unit.kind !== 'scalar' ? d.unit : undefined;
    if (unit && unit.kind === 'length' && !d.displayUnit) {
      n = lengthInput(label);
      this.ioUnit = unit;
    } else {
      n = new NumberInput(label);
      n.stacked = !touch();
      const shown = d.displayUnit ?? unit;
      if (shown) {
        n.setQuantityKind(shown.kind);
        n.setDisplayUnit(shown);
        n.resolution = 0.00001;
        if (shown.kind === 'length') setDisplayUnits(n, lengthDisplayUnits);
        else if (shown.kind === 'angle') setDisplayUnits(n, angleDisplayUnits);
        this.ioUnit = shown;
      }
    }
    n.hint = hint || undefined;
    if (d.nullable) n.setNullable(true);
    if (d.semantics === 'percent') {
      enablePercentMode(n);
      n.resolution = 0;
      n.decimals = 0;
    }
    n.onChange((v) => {
      const name = this.def.name;
      if (v === undefined) this.keys.setFloatValue(name, undefined);
      else if (this.ioUnit) setConfigFloat(this.keys, name, this.ioUnit, n.getValue(this.ioUnit));
      else this.keys.setFloatValue(name, v);
      this.report();
    });
    this.input = n;
    return n;
  }
  update(): void {
    const n = this.input!;
    const d = this.def;
    const unit = d.unit && d.unit.kind !== 'scalar' ? d.unit : undefined;
    const base = unit ? baseUnitOf(unit.kind) : undefined;
    const toBase = (v: number | undefined): number | undefined =>
      v === undefined || !unit || !base ? v : convertUnit(v, unit, base);
    const min = this.keys.eval(d.min, unit);
    const max = this.keys.eval(d.max, unit);
    let step = this.keys.eval(d.step, unit);
    if (step === undefined && typeof d.min === 'number' && typeof d.max === 'number')
      step = Math.min(10, (d.max - d.min) / 100);
    const lo = toBase(min);
    const hi = toBase(max);
    let rebuild = n.min !== lo || n.max !== hi;
    n.min = lo;
    n.max = hi;
    if (step !== undefined) {
      n.step = unit ? Math.abs(convertUnit(step, unit, n.displayUnit) - convertUnit(0, unit, n.displayUnit)) : step;
      if (!unit && d.semantics !== 'percent') {
        const decimals = decimalsForStep(step);
        rebuild ||= decimals !== n.decimals;
        n.decimals = decimals;
      }
    }
    // the unit chooser depends on the limits; rebuild only when they changed
    if (rebuild) n.refresh();
    const stored = this.keys.getter(d.name, 'f');
    if (d.nullable && (stored === undefined || stored === null)) n.setValue(undefined);
    else if (this.ioUnit) n.setValue(getConfigFloat(this.keys, d.name, this.ioUnit), this.ioUnit);
    else n.setValue(Number(this.keys.getFloatValue(d.name)));
  }
}

class StringEditor extends BaseEditor {
  private input: StringInput | undefined;
  build(label: string, hint: string): Widget {
    const s = new StringInput(label);
    s.hint = hint || undefined;
    s.onInput((t) => {
      this.keys.setTypedValue(this.def.name, this.def.type, t);
      this.report();
    });
    this.input = s;
    return s;
  }
  update(): void {
    const v = this.keys.getTypedValue(this.def.name, this.def.type);
    this.input?.setValue(typeof v === 'string' ? v : String(this.def.defaultValue ?? ''), true);
  }
}

class ColorEditor extends BaseEditor {
  private button: ColorButton | undefined;
  build(label: string, hint: string): Widget {
    const b = new ColorButton(label);
    b.onInput((c) => {
      setConfigColor(this.keys, this.def.name, c);
      this.report();
    });
    b.onChange((c) => {
      setConfigColor(this.keys, this.def.name, c);
      this.report();
    });
    this.button = b;
    return captioned(label, hint, b);
  }
  update(): void {
    // declarations may give their default colour as a hexadecimal text
    const v: unknown = getConfigColor(this.keys, this.def.name);
    this.button?.setColor(typeof v === 'string' ? parseColor(v) : (v as Color | undefined));
  }
}

class MaterialEditor extends BaseEditor {
  private button: MaterialButton | undefined;
  build(label: string, hint: string): Widget {
    const b = new MaterialButton();
    b.ariaLabel = label;
    b.onChange((m) => {
      setConfigMaterial(this.keys, this.def.name, m);
      this.report();
    });
    this.button = b;
    return captioned(label, hint, b);
  }
  update(): void {
    this.button?.setMaterial(this.keys.getMaterial<Material | undefined>(this.def.name));
  }
}

class EnumEditor extends BaseEditor {
  private select: SingleSelect | undefined;
  build(label: string, hint: string): Widget {
    const s = new SingleSelect(
      (this.def.options ?? []).map((o) => ({ id: o, text: this.tr.translate(`${this.def.name}.${o}`, o) })),
    );
    s.ariaLabel = label;
    s.onChange((v) => {
      setConfigEnum(this.keys, this.def.name, v);
      this.report();
    });
    this.select = s;
    return captioned(label, hint, s);
  }
  update(): void {
    this.select?.setValue(getConfigEnum(this.keys, this.def.name), true);
  }
}

class SectionEditor extends BaseEditor {
  build(label: string, _hint: string): Widget {
    const sep = new Label('');
    addClass(sep, 'separator', 'space-top');
    const caption = new FieldLabel(label);
    const p = new Panel(2, [sep, caption]);
    addClass(p, 'no-height', 'space-bottom');
    return p;
  }
  update(): void {}
}

class ArrayEditor extends BaseEditor {
  private list: ListInput<string | number> | undefined;
  build(label: string, _hint: string): Widget {
    const d = this.def;
    const li = new ListInput<string | number>();
    li.setHeaderTexts(label, label);
    li.useSmallerEditors();
    const strings = d.elementType === 's';
    const unit = d.unit && d.unit.kind !== 'scalar' ? d.unit : undefined;
    li.setEditorFactory((value, change) => {
      if (strings) {
        const s = new StringInput().setSize('small').setValue(String(value), true);
        s.ariaLabel = label;
        s.onChange((t) => change(t));
        return s;
      }
      let n: NumberInput;
      if (unit && unit.kind === 'length' && !d.displayUnit) {
        n = lengthInput();
        setDisplayUnits(n, [...unitsByKind.length.values()].sort((a, b) => a.factor - b.factor));
      } else {
        n = new NumberInput();
        const shown = d.displayUnit ?? unit;
        if (shown) {
          n.setQuantityKind(shown.kind);
          n.setDisplayUnit(shown);
        }
      }
      n.setSize('smaller');
      n.ariaLabel = label;
      if (d.elementType === 'i') setIntegerMode(n, true);
      else n.decimals = 2;
      const base = unit ? baseUnitOf(unit.kind) : undefined;
      const toBase = (v: number | undefined): number | undefined =>
        v === undefined || !unit || !base ? v : convertUnit(v, unit, base);
      n.min = toBase(this.keys.eval(d.min, unit));
      n.max = toBase(this.keys.eval(d.max, unit));
      const step = this.keys.eval(d.step, unit);
      if (step !== undefined) n.step = unit ? convertUnit(step, unit, n.displayUnit) : step;
      n.setValue(Number(value) || 0, unit ?? n.storageUnit);
      n.onChange(() => change(n.getValue(unit ?? n.storageUnit) ?? 0));
      return n;
    });
    li.setNewItemFactory((values) => {
      if (values.length) return values[values.length - 1]!;
      if (strings) return '';
      const v = d.newElementDefault ?? this.keys.eval(d.min, unit) ?? 0;
      return Number(v) || 0;
    });
    li.setClipboardCodec(
      strings
        ? { format: (vs) => vs.join(', '), parse: (t) => t.split(',').map((x) => x.trim()).filter(Boolean) }
        : {
            format: (vs) => formatNumberList(vs.map(Number)),
            parse: (t) => parseNumberList(t).map((x) => (d.elementType === 'i' ? Math.round(x) : x)),
          },
    );
    li.onChange((vs) => {
      setConfigArray(this.keys, d.name, strings ? vs.map(String) : vs.map((v) => (Number.isFinite(Number(v)) ? Number(v) : 0)));
      this.report();
    });
    this.list = li;
    return li;
  }
  update(): void {
    const raw = this.keys.getTypedValue(this.def.name, 'array');
    const values = Array.isArray(raw) ? raw.map((v: unknown) => (this.def.elementType === 's' ? String(v) : Number(v) || 0)) : [];
    if (this.list) {
      this.list.values = values;
      this.list.refresh();
    }
  }
}

class RecordEditor extends BaseEditor {
  private column: Panel | undefined;
  private label = '';
  private open: boolean[] = [];
  private panels: ConfigPanel[] = [];
  private shownCount = -1;
  constructor(
    def: ConfigKeyDef,
    keys: ConfigKeys,
    tr: Translator,
    private readonly overrides: ReadonlyMap<string, ParamEditorFactory>,
  ) {
    super(def, keys, tr);
  }
  build(label: string, _hint: string): Widget {
    this.label = label;
    this.column = new Panel(2);
    addClass(this.column, 'no-height', 'record-list');
    return this.column;
  }
  private rebuild(): void {
    const col = this.column!;
    col.clear();
    this.panels = [];
    const name = this.def.name;
    const count = recordCount(this.keys, name);
    this.shownCount = count;
    col.addElement(new FieldLabel(this.label));
    const itemTitle = this.tr.translate(`${name}.item`, '') || this.tr.translate(name, name);
    for (let i = 0; i < count; i++) {
      const sub = recordConfigKeys(this.keys, name, i);
      const panel = new ConfigPanel(sub, this.tr, this.overrides);
      panel.onChange(() => this.report());
      this.panels.push(panel);
      const buttons = new Panel(1);
      addClass(buttons, 'no-width', 'gap-8');
      const remove = new Button(uiTr.translate('record-remove', 'Remove'));
      addClass(remove, 'small', 'compact');
      remove.onClick(() => {
        this.keys.removeRecord(name, i);
        this.open.splice(i, 1);
        this.report();
        this.update();
      });
      buttons.addElement(remove);
      // the declarations do not carry the reorderable flag yet; it is read when present
      if ((this.def as { reorderable?: boolean }).reorderable === true) {
        const up = new Button(uiTr.translate('record-up', 'Move up')).setDisabled(i === 0);
        const down = new Button(uiTr.translate('record-down', 'Move down')).setDisabled(i === count - 1);
        addClass(up, 'small', 'compact');
        addClass(down, 'small', 'compact');
        const swap = (j: number): void => {
          this.keys.moveRecord(name, i, j);
          [this.open[i], this.open[j]] = [this.open[j] ?? false, this.open[i] ?? false];
          this.report();
          this.update();
        };
        up.onClick(() => swap(i - 1));
        down.onClick(() => swap(i + 1));
        buttons.addElements([up, down]);
      }
      const exp = new Expander(`${itemTitle} ${i + 1}`, new Panel(2, [buttons, panel]));
      exp.expanded = this.open[i] ?? false;
      exp.setToggleHandler((flag) => (this.open[i] = flag));
      col.addElement(exp);
    }
    const add = new Button(uiTr.translate('record-add', 'Add'));
    addClass(add, 'small', 'compact');
    add.onClick(() => this.addRecord());
    col.addElement(add);
  }
  private addRecord(): void {
    const name = this.def.name;
    const store = this.keys.recordStore;
    if (!store?.add) return;
    const count = recordCount(this.keys, name);
    store.add(name, count);
    const fresh = recordConfigKeys(this.keys, name, count);
    const previous = count > 0 ? recordConfigKeys(this.keys, name, count - 1) : undefined;
    for (const f of this.def.recordKeys ?? []) {
      if (f.type === 'section') continue;
      const v = previous ? previous.getTypedValue(f.name, f.type) : f.defaultValue;
      if (v !== undefined) fresh.setter(f.name, f.type, v);
    }
    this.open[count] = true;
    this.keys.notify(name);
    this.report();
    this.update();
  }
  update(): void {
    if (!this.column) return;
    if (recordCount(this.keys, this.def.name) !== this.shownCount) this.rebuild();
    else for (const p of this.panels) p.update();
  }
}

export const defaultParamEditors: ReadonlyMap<string, ParamEditorFactory> = new Map<string, ParamEditorFactory>([
  ['b', (d, k, t) => new BoolEditor(d, k, t)],
  ['i', (d, k, t) => new IntEditor(d, k, t)],
  ['f', (d, k, t) => new FloatEditor(d, k, t)],
  ['s', (d, k, t) => new StringEditor(d, k, t)],
  ['ref', (d, k, t) => new StringEditor(d, k, t)],
  ['color', (d, k, t) => new ColorEditor(d, k, t)],
  ['material', (d, k, t) => new MaterialEditor(d, k, t)],
  ['enum', (d, k, t) => new EnumEditor(d, k, t)],
  ['array', (d, k, t) => new ArrayEditor(d, k, t)],
  ['record', (d, k, t, o) => new RecordEditor(d, k, t, o)],
  ['section', (d, k, t) => new SectionEditor(d, k, t)],
]);

/** The editor type of a key: "record" for arrays of records, else its type code. */
function editorType(def: ConfigKeyDef): string {
  return def.type === 'array' && def.elementType === 'record' ? 'record' : def.type;
}

const LATE_TYPES = new Set(['material', 'texture', 'linestyle']);

/** Within each run between sections, materials, textures and line styles follow the other keys. */
export function orderKeysForPanel(defs: readonly ConfigKeyDef[]): ConfigKeyDef[] {
  const out: ConfigKeyDef[] = [];
  let early: ConfigKeyDef[] = [];
  let late: ConfigKeyDef[] = [];
  const flush = (): void => {
    out.push(...early, ...late);
    early = [];
    late = [];
  };
  for (const d of defs) {
    if (d.type === 'section') {
      flush();
      out.push(d);
    } else if (LATE_TYPES.has(d.type)) late.push(d);
    else early.push(d);
  }
  flush();
  return out;
}

interface MoreGroup {
  expander: Expander;
  names: string[];
}

export class ConfigPanel extends Panel {
  readonly keys: ConfigKeys;
  readonly tr: Translator;
  readonly overrides: ReadonlyMap<string, ParamEditorFactory>;
  readonly editors = new Map<string, ParamEditor>();
  visibility: ((def: ConfigKeyDef, keys: ConfigKeys) => boolean) | undefined;
  readonly moreGroups: MoreGroup[] = [];
  private changeHandler: (() => void) | undefined;
  private readonly widgets = new Map<string, Widget>();

  constructor(keys: ConfigKeys, tr: Translator, overrides: ReadonlyMap<string, ParamEditorFactory> = new Map()) {
    super(2);
    addClass(this, 'no-height', 'config-panel');
    this.keys = keys;
    this.tr = tr;
    this.overrides = overrides;
    this.buildEditors();
  }

  private factoryFor(def: ConfigKeyDef): ParamEditorFactory | undefined {
    if (def.semantics) {
      const o = this.overrides.get(`semantics:${def.semantics}`);
      if (o) return o;
    }
    const type = editorType(def);
    return this.overrides.get(type) ?? defaultParamEditors.get(type);
  }

  private buildEditors(): void {
    let group: MoreGroup | undefined;
    for (const def of orderKeysForPanel([...this.keys.definitions.values()])) {
      if (def.develOnly && !develMode) continue;
      const factory = this.factoryFor(def);
      if (!factory) continue;
      const editor = factory(def, this.keys, this.tr, this.overrides);
      onParamEditorChange(editor, () => this.notifyChanged());
      const label = this.tr.translate(def.name, def.name);
      const hint = this.tr.hint(def.name, def.description ?? '');
      const w = paramEditorWidget(editor, label, hint);
      editor.update();
      this.editors.set(def.name, editor);
      this.widgets.set(def.name, w);
      if (def.details) {
        if (!group) {
          const body = new Panel(2);
          addClass(body, 'no-height');
          const exp = new Expander(uiTr.translate('more-details', 'More'), body);
          setExpanded(exp, false);
          exp.expanded = false;
          group = { expander: exp, names: [] };
          this.moreGroups.push(group);
          this.addElement(exp);
        }
        group.names.push(def.name);
        (group.expander.content as Panel).addElement(w);
        group.expander.refresh();
      } else {
        group = undefined;
        this.addElement(w);
      }
    }
  }

  onChange(handler: () => void): this {
    this.changeHandler = handler;
    return this;
  }

  notifyChanged(): void {
    this.changeHandler?.();
  }

  /** Refreshes every editor from the values and applies the visibility predicate. */
  update(): void {
    for (const [name, editor] of this.editors) {
      editor.update();
      const def = editor.def;
      const visible = !this.visibility || this.visibility(def, this.keys);
      this.widgets.get(name)?.setHidden(!visible);
    }
    for (const g of this.moreGroups) {
      const any = g.names.some((n) => !this.widgets.get(n)?.hidden);
      g.expander.setHidden(!any);
    }
  }
}

export function setVisibilityPredicate(
  panel: ConfigPanel,
  predicate: ((def: ConfigKeyDef, keys: ConfigKeys) => boolean) | undefined,
): ConfigPanel {
  panel.visibility = predicate;
  panel.update();
  return panel;
}
