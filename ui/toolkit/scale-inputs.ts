// Choosing a model scale (from the table of common scales or as a free
// ratio) and deriving a scale factor between two scales.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import { FieldLabel, Label } from './buttons';
import { SingleSelect } from './inputs';
import { MODEL_SCALES, matchScale, scaleFactor } from './number-format';
import { NumberInput, numberInput } from './number-input';
import { addClass, Widget } from './widget';

const scaleTr = new Translator('app', 'scale-select');

export class ScaleSelect extends Widget {
  ratio = 1;
  decimals = 1;
  step = 0.1;
  min = 0.1;
  customLabel = scaleTr.translate('custom', 'Custom');
  private changeHandler: ((ratio: number) => void) | undefined;
  select: SingleSelect | undefined;
  field: NumberInput | undefined;

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('left-content-right', 'center', 'no-width', 'scale-select');
    const select = new SingleSelect([
      ...MODEL_SCALES.map((s) => ({ id: s.id, text: s.text })),
      { id: 'custom', text: this.customLabel },
    ]);
    select.ariaLabel = scaleTr.translate('scale', 'Scale');
    select.setValue(matchScale(this.ratio), true);
    select.onChange((id) => {
      const s = MODEL_SCALES.find((x) => x.id === id);
      if (!s) return;
      this.ratio = s.ratio;
      this.field?.setValue(s.ratio);
      this.changed();
    });
    const field = numberInput().setSize('smaller');
    field.decimals = this.decimals;
    field.step = this.step;
    field.min = this.min;
    field.ariaLabel = scaleTr.translate('ratio', 'Scale ratio');
    field.setValue(this.ratio);
    field.onChange((v) => {
      if (v === undefined) return;
      this.ratio = v;
      this.changed();
    });
    this.select = select;
    this.field = field;
    c.append(select.getElement(), new Label('1:').getElement(), field.getElement());
  }

  private changed(): void {
    this.select?.setValue(matchScale(this.ratio), true);
    this.changeHandler?.(this.ratio);
  }

  /** Undefined means 1. */
  setValue(ratio: number | undefined): this {
    this.ratio = ratio ?? 1;
    this.field?.setValue(this.ratio);
    this.select?.setValue(matchScale(this.ratio), true);
    return this;
  }

  getValue(): number {
    return this.ratio;
  }

  onChange(handler: (ratio: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  setDecimals(n: number): this {
    this.decimals = n;
    return this.refresh();
  }

  setStep(s: number): this {
    this.step = s;
    return this.refresh();
  }

  setMin(m: number): this {
    this.min = m;
    return this.refresh();
  }
}

export function setCustomLabel(select: ScaleSelect, text: string): ScaleSelect {
  select.customLabel = text;
  return select.refresh();
}

const calcTr = new Translator('app', 'scale-factor-calculator');

export class ScaleFactorCalculator extends Widget {
  from = new ScaleSelect();
  to = new ScaleSelect();
  factor = new NumberInput();
  fromLabel = calcTr.translate('from', 'From');
  toLabel = calcTr.translate('to', 'To');
  factorLabel = calcTr.translate('factor', 'Factor');
  private changeHandler: ((from: number, to: number, factor: number) => void) | undefined;

  constructor() {
    super();
    const custom = calcTr.translate('custom', 'Custom');
    this.from.customLabel = custom;
    this.to.customLabel = custom;
    this.factor.decimals = 4;
    this.factor.step = 0.001;
    this.factor.min = 0.0001;
    this.factor.setValue(1);
    const scaleChanged = (): void => {
      const f = scaleFactor(this.from.getValue(), this.to.getValue());
      if (f === undefined) return;
      this.factor.setValue(f);
      this.report();
    };
    this.from.onChange(scaleChanged);
    this.to.onChange(scaleChanged);
    this.factor.onChange(() => this.report());
  }

  private report(): void {
    this.changeHandler?.(this.from.getValue(), this.to.getValue(), this.factor.getValue() ?? 1);
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.classList.add('top-content-bottom', 'no-height', 'scale-factor-calculator');
    this.factor.label = this.factorLabel;
    for (const [text, w] of [
      [this.fromLabel, this.from],
      [this.toLabel, this.to],
    ] as const) {
      const row = buildElement('div', { class: 'top-content-bottom no-height half-space-bottom' });
      const caption = new FieldLabel(text);
      row.append(caption.getElement(), w.getElement());
      c.appendChild(row);
    }
    c.appendChild(this.factor.getElement());
  }

  onChange(handler: (from: number, to: number, factor: number) => void): this {
    this.changeHandler = handler;
    return this;
  }

  /** Reports the current values once. */
  reportNow(): void {
    this.report();
  }
}

export function setFromScale(calc: ScaleFactorCalculator, ratio: number): ScaleFactorCalculator {
  calc.from.setValue(ratio);
  return calc;
}

export function setToScale(calc: ScaleFactorCalculator, ratio: number): ScaleFactorCalculator {
  calc.to.setValue(ratio);
  return calc;
}

export function setFromLabel(calc: ScaleFactorCalculator, text: string): ScaleFactorCalculator {
  calc.fromLabel = text;
  return calc.refresh();
}

export function setToLabel(calc: ScaleFactorCalculator, text: string): ScaleFactorCalculator {
  calc.toLabel = text;
  return calc.refresh();
}

export function setFactorLabel(calc: ScaleFactorCalculator, text: string): ScaleFactorCalculator {
  calc.factorLabel = text;
  return calc.refresh();
}

/** Starts at 1 : 1 with factor 1 and reports once. */
export function defaultScaleFactorCalculator(
  onChange?: (from: number, to: number, factor: number) => void,
): ScaleFactorCalculator {
  const c = new ScaleFactorCalculator();
  setFromScale(c, 1);
  setToScale(c, 1);
  c.factor.setValue(1);
  if (onChange) c.onChange(onChange);
  c.reportNow();
  return c;
}

