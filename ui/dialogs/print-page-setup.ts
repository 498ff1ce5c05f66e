// The page settings of printing: paper size (a standard one or custom), orientation and the four
// margins, kept in the "print" settings so that every print dialog starts from the last choice.
// PageSetupModel holds the rules; PageSetupPanel shows them as controls.

import {
  declareFloatSetting,
  declareSelectSetting,
  getSettingValue,
  setSelectValue,
  type SettingsRegistry,
} from '../foundation/settings';
import { paperA4, paperSizeByName, paperSizes, normalizeOrientation, type PaperSize } from '../foundation/paper';
import { FieldLabel } from '../toolkit/buttons';
import { Expander } from '../toolkit/containers';
import { SingleSelect } from '../toolkit/inputs';
import { lengthInput, type NumberInput } from '../toolkit/number-input';
import { addClass, lazyTranslationFunction, Panel, Widget } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'page-formats');

export type Orientation = 'portrait' | 'landscape';

/** The panel's answer: lengths in millimetres. */
export interface PageSetup {
  paperSize: PaperSize | null;
  orientation: Orientation;
  width: number;
  height: number;
  margins: { top: number; left: number; right: number; bottom: number };
}

export const CUSTOM_FORMAT = 'custom';
const DEFAULT_MARGIN_M = 0.015;
const MARGIN_KEYS = { top: 'printMarginTop', left: 'printMarginLeft', right: 'printMarginRight', bottom: 'printMarginBottom' } as const;
type Side = keyof typeof MARGIN_KEYS;
const SIDES: readonly Side[] = ['top', 'left', 'right', 'bottom'];

const declared = new WeakSet<SettingsRegistry>();

/** Declares the eight page settings on a registry (once per registry; kept when already there). */
export function declarePrintSettings(registry: SettingsRegistry): void {
  if (declared.has(registry)) return;
  declared.add(registry);
  const has = (id: string) => registry.options.has(id);
  if (!has('printPageFormat')) {
    const formats = [...paperSizes.keys(), CUSTOM_FORMAT].map((id) => ({ id, label: id }));
    declareSelectSetting(registry, 'printPageFormat', formats, 'print', 'Page format.', undefined, 'A4');
  }
  if (!has('printPageOrientation')) {
    const choices = [
      { id: 'portrait', label: 'Portrait' },
      { id: 'landscape', label: 'Landscape' },
    ];
    declareSelectSetting(registry, 'printPageOrientation', choices, 'print', 'Page orientation.', undefined, 'portrait');
  }
  const lengths: [string, number, number, string][] = [
    ['printPageWidth', paperA4.width / 1000, 0.01, 'Page width'],
    ['printPageHeight', paperA4.height / 1000, 0.01, 'Page height'],
    ['printMarginTop', DEFAULT_MARGIN_M, 0, 'Margin top'],
    ['printMarginLeft', DEFAULT_MARGIN_M, 0, 'Margin left'],
    ['printMarginRight', DEFAULT_MARGIN_M, 0, 'Margin right'],
    ['printMarginBottom', DEFAULT_MARGIN_M, 0, 'Margin bottom'],
  ];
  for (const [id, def, min, label] of lengths) {
    if (!has(id)) declareFloatSetting(registry, id, 'print', label, undefined, def, min, undefined, 'length', 'mm');
  }
}

/** Where the choice is kept: the settings, or (without a registry) only for this panel. */
class PageStore {
  private readonly local = new Map<string, string | number>();
  constructor(private readonly registry: SettingsRegistry | null) {
    if (registry) declarePrintSettings(registry);
  }
  text(id: string, fallback: string): string {
    // Read as stored: "LANDSCAPE" is landscape, and an unknown paper size falls back below.
    const v = this.registry?.options.has(id) ? getSettingValue(this.registry, id, 'SINGLESELECT') : this.local.get(id);
    return typeof v === 'string' ? v : fallback;
  }
  setText(id: string, value: string): void {
    if (this.registry?.options.has(id)) setSelectValue(this.registry, id, value);
    else this.local.set(id, value);
  }
  length(id: string, fallback: number): number {
    const v = this.registry?.options.has(id) ? this.registry.getFloatValue(id) : this.local.get(id);
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }
  setLength(id: string, metres: number): void {
    if (this.registry?.options.has(id)) this.registry.setFloatValue(id, metres);
    else this.local.set(id, metres);
  }
}

/** A stored length above 5 is a millimetre value written by an older version. */
function storedMetres(v: number): number {
  return v > 5 ? v / 1000 : v;
}

/** The rules of the page settings, on lengths in metres. */
export class PageSetupModel {
  private readonly store: PageStore;
  format = 'A4';
  orientation: Orientation;
  width = paperA4.width / 1000;
  height = paperA4.height / 1000;
  readonly margins: Record<Side, number>;

  constructor(registry: SettingsRegistry | null) {
    this.store = new PageStore(registry);
    this.orientation = normalizeOrientation(this.store.text('printPageOrientation', 'portrait'));
    this.margins = {
      top: this.store.length(MARGIN_KEYS.top, DEFAULT_MARGIN_M),
      left: this.store.length(MARGIN_KEYS.left, DEFAULT_MARGIN_M),
      right: this.store.length(MARGIN_KEYS.right, DEFAULT_MARGIN_M),
      bottom: this.store.length(MARGIN_KEYS.bottom, DEFAULT_MARGIN_M),
    };
    const stored = this.store.text('printPageFormat', 'A4');
    // Opening the panel changes nothing stored: only the user's choices are written.
    this.applyFormat(stored === CUSTOM_FORMAT || paperSizeByName(stored) ? stored : 'A4', false);
  }

  /** Chooses a paper size id or "custom": the sizes follow it, shaped by the orientation. */
  applyFormat(format: string, store = true): void {
    this.format = format;
    if (store) this.store.setText('printPageFormat', format);
    let a: number;
    let b: number;
    if (format === CUSTOM_FORMAT) {
      a = storedMetres(this.store.length('printPageWidth', paperA4.width / 1000));
      b = storedMetres(this.store.length('printPageHeight', paperA4.height / 1000));
    } else {
      const paper = paperSizeByName(format) ?? paperA4;
      a = paper.width / 1000;
      b = paper.height / 1000;
    }
    const short = Math.min(a, b);
    const long = Math.max(a, b);
    [this.width, this.height] = this.orientation === 'portrait' ? [short, long] : [long, short];
  }

  /** Turns the sheet when the orientation disagrees with its shape. */
  setOrientation(orientation: Orientation): void {
    this.orientation = orientation;
    this.store.setText('printPageOrientation', orientation);
    const portraitNow = this.height >= this.width;
    if (portraitNow !== (orientation === 'portrait')) [this.width, this.height] = [this.height, this.width];
  }

  /** A typed size: the paper becomes custom and the orientation follows the shape. */
  setSize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.store.setLength('printPageWidth', width);
    this.store.setLength('printPageHeight', height);
    this.orientation = height >= width ? 'portrait' : 'landscape';
    this.store.setText('printPageOrientation', this.orientation);
    this.format = CUSTOM_FORMAT;
    this.store.setText('printPageFormat', CUSTOM_FORMAT);
  }

  setMargins(margins: Partial<Record<Side, number>>): void {
    Object.assign(this.margins, margins);
    for (const side of SIDES) this.store.setLength(MARGIN_KEYS[side], this.margins[side]);
  }

  pageSetup(): PageSetup {
    const mm = (m: number) => Math.round(m * 1e6) / 1e3;
    return {
      paperSize: this.format === CUSTOM_FORMAT ? null : (paperSizeByName(this.format) ?? paperA4),
      orientation: this.orientation,
      width: mm(this.width),
      height: mm(this.height),
      margins: { top: mm(this.margins.top), left: mm(this.margins.left), right: mm(this.margins.right), bottom: mm(this.margins.bottom) },
    };
  }
}

function captioned(caption: string, control: Widget): Panel {
  return new Panel(2, [new FieldLabel(caption), control]);
}

/** The controls of the page settings; every change is reported to the handler. */
export class PageSetupPanel extends Panel {
  readonly model: PageSetupModel;
  private changeHandler: (() => void) | undefined;
  private readonly formatSelect: SingleSelect;
  private readonly orientationSelect: SingleSelect;
  private readonly widthInput: NumberInput;
  private readonly heightInput: NumberInput;
  private readonly marginInputs: Record<Side, NumberInput>;

  constructor(registry: SettingsRegistry | null) {
    super(2);
    this.model = new PageSetupModel(registry);
    const m = this.model;
    this.formatSelect = new SingleSelect([...paperSizes.keys(), CUSTOM_FORMAT].map((id) => ({ id, text: id })));
    this.formatSelect.setValue(m.format, true);
    this.formatSelect.onChange((id) => {
      if (!id) return;
      m.applyFormat(id);
      this.showModel();
    });
    this.orientationSelect = new SingleSelect([
      { id: 'portrait', text: tr('portrait', 'Portrait') },
      { id: 'landscape', text: tr('landscape', 'Landscape') },
    ]);
    this.orientationSelect.setValue(m.orientation, true);
    this.orientationSelect.onChange((id) => {
      m.setOrientation(id === 'landscape' ? 'landscape' : 'portrait');
      this.showModel();
    });
    const size = (label: string) => addClass(lengthInput(label).setSize('small').setMin(0.01), 'content50');
    this.widthInput = size(tr('width', 'Width'));
    this.heightInput = size(tr('height', 'Height'));
    const typed = () => {
      const w = this.widthInput.getValue();
      const h = this.heightInput.getValue();
      if (!(w !== undefined && h !== undefined && w > 0 && h > 0)) return;
      m.setSize(w, h);
      this.showModel();
    };
    this.widthInput.onChange(typed);
    this.heightInput.onChange(typed);
    const margin = (side: Side, label: string) => {
      const input = lengthInput(label).setSize('small').setMin(0);
      input.setValue(m.margins[side]);
      input.onChange((v) => {
        if (v === undefined || !(v >= 0)) return;
        m.setMargins({ [side]: v });
        this.changeHandler?.();
      });
      return input;
    };
    this.marginInputs = {
      top: margin('top', tr('top', 'Top')),
      left: margin('left', tr('left', 'Left')),
      right: margin('right', tr('right', 'Right')),
      bottom: margin('bottom', tr('bottom', 'Bottom')),
    };
    const half = (p: Panel) => addClass(p, 'content50');
    const formatRow = addClass(
      new Panel(1, [
        half(captioned(tr('paper-size', 'Paper size'), this.formatSelect)),
        half(captioned(tr('orientation', 'Orientation'), this.orientationSelect)),
      ]),
      'space-bottom',
    );
    const sizeRow = addClass(new Panel(1, [this.widthInput, this.heightInput]), 'space-bottom');
    const marginBody = new Panel(2, [
      this.marginInputs.top,
      addClass(new Panel(1, [this.marginInputs.left, addClass(new Panel(1), 'content'), this.marginInputs.right]), 'left-content-right'),
      this.marginInputs.bottom,
    ]);
    const expander = new Expander(tr('margins', 'Margins'), marginBody);
    expander.expanded = false;
    this.addElements([formatRow, sizeRow, expander]);
    this.showModel(false);
  }

  onChange(handler: () => void): this {
    this.changeHandler = handler;
    return this;
  }

  pageSetup(): PageSetup {
    return this.model.pageSetup();
  }

  private showModel(report = true): void {
    const m = this.model;
    this.formatSelect.setValue(m.format, true);
    this.orientationSelect.setValue(m.orientation, true);
    this.widthInput.setValue(m.width);
    this.heightInput.setValue(m.height);
    if (report) this.changeHandler?.();
  }
}
