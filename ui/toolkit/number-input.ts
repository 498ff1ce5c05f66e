// The number input: a text field with spinner buttons and a unit chooser,
// holding its value in a storage unit and showing it in a display unit.

import { buildElement } from '../foundation/dom';
import { Translator, currentTranslationService } from '../foundation/i18n';
import { appSettings } from '../foundation/settings';
import {
  baseUnitOf,
  convertUnit,
  degreeUnit,
  kmPerHourUnit,
  meterPerSecondUnit,
  meterUnit,
  mmPerMsUnit,
  mmUnit,
  radianUnit,
  scalarUnit,
  unitById,
  type Unit,
} from '../foundation/units';
import { enableAutoRepeat, FieldLabel, IconButton, nextCaptionId } from './buttons';
import { builtinIcon } from './icons';
import { selectWithoutArrow, StringInput, type SingleSelect } from './inputs';
import {
  decimalsForResolution,
  formatNumberText,
  nearestUnit,
  parseNumberText,
  probeSeparators,
  unitsForRange,
  type LocaleSeparators,
} from './number-format';
import { Widget } from './widget';

const CHOOSER_KINDS = new Set(['length', 'time', 'mass', 'amount', 'angle', 'speed', 'data_size', 'temperature', 'current']);

let separators: LocaleSeparators | undefined;

/** The user's separators, probed once. */
export function localeSeparators(): LocaleSeparators {
  separators ??= probeSeparators(currentTranslationService().getLanguage());
  return separators;
}

/** Replaces the probed separators (tests, or after a language change). */
export function setLocaleSeparators(seps: LocaleSeparators | undefined): void {
  separators = seps;
}

export type NumberInputSize = 'default' | 'small' | 'smaller';

const tr = new Translator('app', 'number-input');

export class NumberInput extends Widget {
  value = 0;
  storageUnit: Unit = scalarUnit;
  displayUnit: Unit = scalarUnit;
  min: number | undefined;
  max: number | undefined;
  step = 1;
  decimals = 0;
  resolution = 0;
  integerMode = false;
  reportEachStep = true;
  displayUnits: Unit[] | undefined;
  filterUnits = true;
  label: string | undefined;
  labelKey: string | undefined;
  size: NumberInputSize = 'default';
  stacked = false;
  percentDisplay = false;
  displayFactor = 100;
  nullable = false;
  unset = false;
  placeholder = '-';
  private justSwitched = false;
  private inputHandler: ((v: number | undefined) => void) | undefined;
  private changeHandler: ((v: number | undefined) => void) | undefined;
  readonly field = new StringInput();
  readonly captionId = nextCaptionId();
  chooser: SingleSelect | undefined;
  private lastReported: number | undefined | null = null;
  private valueAtPress: number | undefined;
  private holding = false;

  constructor(label?: string) {
    super();
    this.label = label;
    this.focusable = true;
    this.field.fieldClass = 'number-input';
    this.field.onInput((t) => this.readText(t, false));
    this.field.onChange(() => this.commitChange());
    this.field.onEnter = () => this.commitChange();
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom', 'no-height', 'no-width', 'number-input-widget');
    const f = this.field;
    f.label = undefined;
    if (this.label !== undefined) {
      const caption = new FieldLabel(this.label);
      caption.elementId = this.captionId;
      caption.translationKey = this.labelKey;
      c.appendChild(caption.getElement());
      f.ariaLabelledBy = this.captionId;
    } else f.ariaLabelledBy = this.ariaLabelledBy;
    f.clearable = this.nullable;
    f.placeholder = this.nullable ? this.placeholder : undefined;
    f.disabled = this.disabled;
    f.ariaLabel = this.ariaLabel ?? (this.label === undefined ? this.hint : undefined);
    if (this.size === 'default') f.setWidth(100);
    else if (this.size === 'smaller') f.setWidth(50);
    else f.setSize('small');
    const row = buildElement('div', { class: 'left-content-right center no-width' });
    const plus = this.spinButton(1);
    const minus = this.spinButton(-1);
    this.chooser = this.makeChooser();
    // a field rendered before holds the old settings: render it afresh
    if (f.container) f.refresh();
    const fieldEl = f.getElement();
    if (f.field) f.field.inputMode = 'decimal';
    if (this.stacked) {
      const ud = buildElement('div', { class: 'up-down no-height' });
      ud.append(plus.getElement(), minus.getElement());
      row.append(fieldEl, ud);
      if (this.chooser) row.appendChild(this.chooser.getElement());
    } else {
      row.append(minus.getElement(), fieldEl);
      if (this.chooser) row.appendChild(this.chooser.getElement());
      row.appendChild(plus.getElement());
    }
    c.appendChild(row);
    this.writeText();
  }

  private spinButton(direction: 1 | -1): IconButton {
    const b = new IconButton(
      builtinIcon(direction > 0 ? 'plus' : 'minus'),
      direction > 0 ? tr.translate('increase', 'Increase') : tr.translate('decrease', 'Decrease'),
    );
    b.setStyleClass(this.stacked ? 'up-down-button' : 'number-spinner-button');
    b.focusable = false;
    b.disabled = this.disabled;
    enableAutoRepeat(b);
    b.onPress(() => {
      this.holding = true;
      this.valueAtPress = this.unset ? undefined : this.value;
    });
    b.onRelease(() => {
      // steps made while held are silent with commit-on-release; the release reports once
      const wasHolding = this.holding;
      this.holding = false;
      if (wasHolding && !this.reportEachStep) {
        const now = this.unset ? undefined : this.value;
        if (now !== this.valueAtPress) this.reportChange(now);
      }
    });
    b.onClick(() => this.spin(direction));
    return b;
  }

  private makeChooser(): SingleSelect | undefined {
    if (this.storageUnit.kind === 'scalar') {
      if (!this.percentDisplay) return undefined;
      const s = selectWithoutArrow([
        { id: 'scalar', text: '×', title: tr.translate('factor', 'Factor (1 = 100%)') },
        { id: 'percent', text: '%', title: tr.translate('percent', 'Percent') },
        { id: 'permille', text: '‰', title: tr.translate('permille', 'Per mille') },
      ]);
      s.setValue(this.displayFactor === 1 ? 'scalar' : this.displayFactor === 1000 ? 'permille' : 'percent', true);
      s.ariaLabel = tr.translate('unit', 'Unit');
      s.disabled = this.disabled;
      s.onChange((id) => {
        this.readText(this.field.getValue(), false);
        this.displayFactor = id === 'scalar' ? 1 : id === 'permille' ? 1000 : 100;
        this.justSwitched = true;
        this.writeText();
      });
      return s;
    }
    if (!CHOOSER_KINDS.has(this.storageUnit.kind)) return undefined;
    const offered = this.offeredUnits();
    if (offered.length === 0) return undefined;
    if (!offered.includes(this.displayUnit)) this.displayUnit = nearestUnit(this.displayUnit, offered) ?? this.displayUnit;
    const s = selectWithoutArrow(offered.map((u) => ({ id: u.id, text: u.id, title: u.name })));
    s.setValue(this.displayUnit.id, true);
    s.ariaLabel = tr.translate('unit', 'Unit');
    s.disabled = this.disabled;
    s.onChange((id) => {
      const u = offered.find((x) => x.id === id);
      if (!u) return;
      this.readText(this.field.getValue(), false);
      this.displayUnit = u;
      this.writeText();
    });
    return s;
  }

  offeredUnits(): Unit[] {
    if (this.displayUnits) return [...this.displayUnits];
    return unitsForRange(this.storageUnit.kind, this.storageUnit, this.min, this.max, this.filterUnits);
  }

  // conversions ------------------------------------------------------------------

  toDisplay(v: number): number {
    let d = convertUnit(v, this.storageUnit, this.displayUnit);
    if (this.percentDisplay) d *= this.displayFactor;
    return Number.isFinite(d) ? d : 0;
  }

  fromDisplay(d: number): number {
    let v = this.percentDisplay ? d / this.displayFactor : d;
    v = convertUnit(v, this.displayUnit, this.storageUnit);
    return Number.isFinite(v) ? v : 0;
  }

  shownDecimals(): number {
    if (this.justSwitched) return 5;
    if (this.integerMode) return 0;
    if (this.resolution > 0) return decimalsForResolution(Math.abs(this.toDisplay(this.resolution) - this.toDisplay(0)));
    return this.decimals;
  }

  private writeText(): void {
    const text = this.unset ? '' : formatNumberText(this.toDisplay(this.value), this.shownDecimals(), localeSeparators());
    this.justSwitched = false;
    this.field.setValue(text, true);
  }

  private clamp(v: number): number {
    if (this.min !== undefined && v < this.min) v = this.min;
    if (this.max !== undefined && v > this.max) v = this.max;
    return v;
  }

  /** Reads the typed text; with commit the value is clamped and the text written again when that changed it. */
  private readText(text: string, commit: boolean): void {
    const t = text.trim();
    if (this.nullable && t === '') {
      if (!this.unset) {
        this.unset = true;
        this.inputHandler?.(undefined);
      }
      if (commit) this.writeText();
      return;
    }
    const parsed = parseNumberText(t, localeSeparators());
    if (parsed === undefined) {
      // an unreadable text keeps the value; the commit shows it again
      if (commit) this.writeText();
      return;
    }
    let d = parsed;
    if (this.decimals === 0 && this.resolution === 0 && !this.percentDisplay) d = Math.round(d);
    let v = this.fromDisplay(d);
    if (this.integerMode) v = Math.round(v);
    const before = v;
    if (commit) v = this.clamp(v);
    if (v !== this.value || this.unset) {
      this.value = v;
      this.unset = false;
      this.inputHandler?.(v);
    }
    if (commit && v !== before) this.writeText();
  }

  commitChange(): void {
    this.readText(this.field.getValue(), true);
    this.reportChange(this.unset ? undefined : this.value);
  }

  /** Reports to onChange unless this value was the last one reported. */
  reportChange(v: number | undefined): void {
    if (this.lastReported !== null && this.lastReported === v) return;
    this.lastReported = v;
    this.changeHandler?.(v);
  }

  /** One step up or down in display units. */
  spin(direction: 1 | -1): void {
    if (this.disabled) return;
    const silent = !this.reportEachStep && this.holding;
    if (this.nullable && this.unset) {
      this.unset = false;
      this.value = this.min ?? 0;
      this.writeText();
      this.inputHandler?.(this.value);
      if (!silent) this.reportChange(this.value);
      return;
    }
    this.readText(this.field.getValue(), false);
    const stepStorage = Math.abs(this.fromDisplay(this.step) - this.fromDisplay(0));
    let v = this.clamp(this.value + direction * stepStorage);
    if (this.integerMode) v = Math.round(v);
    if (v === this.value) return;
    this.value = v;
    this.writeText();
    this.inputHandler?.(v);
    if (!silent) this.reportChange(v);
  }

  // vocabulary -------------------------------------------------------------------

  /** Never reports; undefined means unset when nullable, else the minimum or 0. */
  setValue(value: number | undefined, unit: Unit = this.storageUnit): this {
    if (value === undefined || value === null || Number.isNaN(value)) {
      if (this.nullable) this.unset = true;
      else {
        this.unset = false;
        this.value = this.min ?? 0;
      }
    } else {
      this.unset = false;
      this.value = convertUnit(value, unit, this.storageUnit);
      if (this.integerMode) this.value = Math.round(this.value);
    }
    this.lastReported = this.unset ? undefined : this.value;
    if (this.container) this.writeText();
    return this;
  }

  getValue(unit?: Unit): number | undefined {
    if (this.unset) return undefined;
    if (!unit) return this.value;
    if (unit.kind !== this.storageUnit.kind)
      throw new Error('cannot get value in different unit' + unit.kind + ' ' + this.storageUnit.kind);
    return convertUnit(this.value, this.storageUnit, unit);
  }

  onInput(handler: (v: number | undefined) => void): this {
    this.inputHandler = handler;
    return this;
  }

  onChange(handler: (v: number | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }

  setMin(v: number | undefined): this {
    this.min = v;
    return this.refresh();
  }

  setMax(v: number | undefined): this {
    this.max = v;
    return this.refresh();
  }

  setStep(v: number): this {
    this.step = v;
    return this;
  }

  setDecimals(n: number): this {
    this.decimals = n;
    if (this.container) this.writeText();
    return this;
  }

  setResolution(r: number): this {
    this.resolution = r;
    if (this.container) this.writeText();
    return this;
  }

  setNullable(flag: boolean): this {
    this.nullable = flag;
    if (!flag && this.unset) {
      this.unset = false;
      this.value = this.min ?? 0;
    }
    return this.refresh();
  }

  setSize(size: NumberInputSize): this {
    this.size = size;
    return this.refresh();
  }

  setLabel(text: string | undefined): this {
    this.label = text;
    return this.refresh();
  }

  override setTranslationKey(key: string | undefined): this {
    this.labelKey = key;
    return this.refresh();
  }

  setStackedSpinner(flag: boolean): this {
    this.stacked = flag;
    return this.refresh();
  }

  setQuantityKind(kind: string): this {
    const base = baseUnitOf(kind);
    if (!base) return this;
    if (this.storageUnit.kind === kind && this.storageUnit !== base)
      console.log('overwriting storage unit', this.storageUnit.id, base.id);
    this.storageUnit = base;
    if (this.displayUnit.kind !== kind) this.displayUnit = base;
    if (kind !== 'scalar') this.percentDisplay = false;
    return this.refresh();
  }

  setDisplayUnit(unit: Unit): this {
    if (unit.kind !== this.storageUnit.kind) this.storageUnit = baseUnitOf(unit.kind) ?? unit;
    this.displayUnit = unit;
    if (unit.kind !== 'scalar') this.percentDisplay = false;
    return this.refresh();
  }

  override setDisabled(flag: boolean): this {
    super.setDisabled(flag);
    return this.refresh();
  }

  override focus(): void {
    this.getElement();
    this.field.focus();
  }

  blur(): void {
    this.field.blur();
  }

  /** The text shown in the field. */
  getText(): string {
    return this.field.getValue();
  }
}

export function setIntegerMode(input: NumberInput, flag: boolean): NumberInput {
  input.integerMode = flag;
  if (flag) {
    input.decimals = 0;
    const r = Math.round(input.value);
    if (r !== input.value && !input.unset) {
      input.value = r;
      input.refresh();
      input.reportChange(r);
      return input;
    }
  }
  return input.refresh();
}

export function setStorageUnit(input: NumberInput, unit: Unit): NumberInput {
  input.storageUnit = unit;
  return input.refresh();
}

export function enablePercentMode(input: NumberInput): NumberInput {
  if (input.storageUnit.kind === 'scalar') input.percentDisplay = true;
  return input.refresh();
}

export function keepAllUnits(input: NumberInput): NumberInput {
  input.filterUnits = false;
  return input.refresh();
}

export function commitOnRelease(input: NumberInput): NumberInput {
  input.reportEachStep = false;
  return input;
}

export function setDisplayUnits(input: NumberInput, units: readonly Unit[]): NumberInput {
  input.displayUnits = [...units];
  return input.refresh();
}

export function showNullAsDash(input: NumberInput): NumberInput {
  input.placeholder = '-';
  return input.refresh();
}

// Preset factories -----------------------------------------------------------------

function touchOptimized(): boolean {
  return appSettings.options.has('optimizeForTouch') && appSettings.getBooleanValue('optimizeForTouch');
}

function defaultLengthUnit(): Unit {
  if (appSettings.options.has('defaultLengthUnit')) {
    const u = unitById(String(appSettings.values.get('defaultLengthUnit') ?? appSettings.options.get('defaultLengthUnit')?.defaultValue ?? 'mm'));
    if (u && u.kind === 'length') return u;
  }
  return mmUnit;
}

function preset(label: string | undefined): NumberInput {
  const n = new NumberInput(label);
  n.stacked = !touchOptimized();
  return n;
}

const LENGTH_UNITS = ['mm', 'cm', 'in', 'ft', 'yd', 'm', 'km', 'mi'];

export function lengthInput(label?: string): NumberInput {
  const n = preset(label);
  n.storageUnit = meterUnit;
  n.resolution = 0.0001;
  n.displayUnit = defaultLengthUnit();
  n.displayUnits = LENGTH_UNITS.map((id) => unitById(id)!).sort((a, b) => a.factor - b.factor);
  return n;
}

export function smallLengthInput(label?: string): NumberInput {
  const n = preset(label);
  n.storageUnit = mmUnit;
  n.resolution = 0.1;
  n.min = 0;
  n.displayUnit = defaultLengthUnit().tier === 1 ? unitById('in')! : mmUnit;
  n.displayUnits = ['mm', 'cm', 'in', 'pt'].map((id) => unitById(id)).filter((u): u is Unit => !!u);
  return n;
}

export function angleInput(label?: string): NumberInput {
  const n = preset(label);
  n.storageUnit = radianUnit;
  n.min = 0;
  n.max = 2 * Math.PI;
  n.decimals = 2;
  n.displayUnit = degreeUnit;
  n.displayUnits = ['\u00b0', 'rad', 'turn'].map((id) => unitById(id)!);
  return n;
}

export function speedInput(label?: string): NumberInput {
  const n = preset(label);
  n.storageUnit = meterPerSecondUnit;
  n.displayUnit = kmPerHourUnit;
  n.decimals = 1;
  n.step = 1;
  n.displayUnits = [meterPerSecondUnit, kmPerHourUnit, unitById('mph'), mmPerMsUnit].filter((u): u is Unit => !!u);
  return n;
}

export function numberInput(label?: string): NumberInput {
  const n = preset(label);
  n.decimals = 0;
  n.step = 1;
  return n;
}

export function integerInput(label?: string): NumberInput {
  return setIntegerMode(numberInput(label), true);
}
