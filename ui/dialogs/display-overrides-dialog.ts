// View › Display overrides…: the plan-wide rail display overrides. Every field may force a
// display feature on or off or leave it to the plan ("if enabled in plan"); each change shows at
// once, OK keeps it (and remembers it for the next start), closing otherwise puts back what was there.

import { buildElement } from '../foundation/dom';
import type { ElementNameMode, RailDisplayOptions, RailLineStyle } from '../document/rail-display';
import { LAST_SLOT, type PresetStore } from '../storage/presets';
import { FieldLabel } from '../toolkit/buttons';
import { ColorButton } from '../toolkit/color-selector';
import { showDialog } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { smallLengthInput, type NumberInput } from '../toolkit/number-input';
import {
  loadPresets,
  MemoryPresetStore,
  PresetBar,
  type PresetStoreLike,
  type StoredPreset,
} from '../toolkit/preset-bar';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { Color } from '../geometry/color';
import {
  BUILT_IN_DISPLAY_OVERRIDES,
  displayOverridesFromValue,
  displayOverridesToValue,
  keptTextHeight,
  sameDisplayOverrides,
  UNSET_TEXT_HEIGHT,
} from './display-overrides-model';
import { helpIcon } from './library-dialogs';
import { BooleanSetting, lineStyleSelect, selectedOrUnset } from './setting-widgets';

const tr = lazyTranslationFunction('app', 'display-override-settings-dialog');

/** The preset store of kind "display-overrides" as the preset bar and the dialog use it. */
export interface DisplayOverridePresets extends PresetStoreLike {
  /** Keeps the record the dialog ended with, read again when the next window starts. */
  storeLast(value: unknown): Promise<void>;
}

/** The bar's view of a preset store: its presets, and "@last" in its reserved slot. */
export function displayOverridePresets(store: PresetStore): DisplayOverridePresets {
  return {
    list: async (): Promise<StoredPreset[]> =>
      (await store.load()).filter((p) => p.id !== LAST_SLOT),
    put: (p) => store.put(p),
    remove: (id) => store.remove(id),
    newId: () => store.newId(),
    storeLast: (value) => store.setReserved(LAST_SLOT, value),
  };
}

const BOOLEANS = [
  'centerLine',
  'trackLines',
  'beddingLines',
  'separatorLines',
  'connectionLines',
  'bedding',
  'sleepers',
  'markings',
  'real3d',
  'railRusty',
  'railTopRusty',
  'textHorizontal',
] as const;
type BooleanField = (typeof BOOLEANS)[number];

function booleanCaptions(): Record<BooleanField, string> {
  return {
    centerLine: tr('center-line', 'Center Line'),
    trackLines: tr('track-lines', 'Track Lines'),
    beddingLines: tr('bedding-lines', 'Bedding Lines'),
    separatorLines: tr('separators', 'Separators'),
    connectionLines: tr('connections', 'Connections'),
    bedding: tr('bedding', 'Bedding'),
    sleepers: tr('sleepers', 'Sleepers'),
    markings: tr('markings', 'Markings'),
    real3d: tr('real3d', '3D'),
    railRusty: tr('rusty-rails', 'Rusty rails'),
    railTopRusty: tr('rusty-surface', 'Rusty running surface'),
    textHorizontal: tr('horizontal-text', 'Horizontal Text'),
  };
}

function presetNames(): Record<string, string> {
  return {
    none: tr('preset-none', 'No overrides'),
    print: tr('preset-print', 'Print'),
    animation: tr('preset-animation', 'Animation'),
  };
}

interface Fields {
  booleans: Map<BooleanField, BooleanSetting>;
  color: ColorButton;
  beddingColor: ColorButton;
  sleeperColor: ColorButton;
  lineWidth: NumberInput;
  lineStyle: SingleSelect;
  railNames: SingleSelect;
  textHeight: NumberInput;
  /** The text height field shows 30 without an override: it counts only once typed into. */
  textHeightSet: boolean;
}

const UNSET = 'undefined';

function readFields(f: Fields): RailDisplayOptions {
  const out: RailDisplayOptions = {};
  for (const [k, w] of f.booleans) {
    const v = w.getValue();
    if (v !== undefined) out[k] = v;
  }
  const colour = (b: ColorButton): Color | undefined => (b.unset ? undefined : b.getColor());
  const c = colour(f.color);
  if (c) out.color = c;
  const bc = colour(f.beddingColor);
  if (bc) out.beddingColor = bc;
  const sc = colour(f.sleeperColor);
  if (sc) out.sleeperColor = sc;
  const lw = f.lineWidth.getValue();
  if (lw !== undefined && Number.isFinite(lw) && lw >= 0) out.lineWidth = lw;
  const ls = selectedOrUnset(f.lineStyle);
  if (ls) out.lineStyle = ls as RailLineStyle;
  const rn = f.railNames.getValue();
  if (rn && rn !== UNSET) out.showElementName = rn as ElementNameMode;
  const th = f.textHeightSet ? keptTextHeight(f.textHeight.getValue()) : undefined;
  if (th !== undefined) out.textHeight = th;
  return out;
}

function writeFields(f: Fields, o: RailDisplayOptions): void {
  for (const [k, w] of f.booleans) w.setValue(o[k]);
  f.color.setColor(o.color ?? null);
  f.beddingColor.setColor(o.beddingColor ?? null);
  f.sleeperColor.setColor(o.sleeperColor ?? null);
  f.lineWidth.setValue(o.lineWidth);
  f.lineStyle.setValue(o.lineStyle ?? UNSET, true);
  f.railNames.setValue(o.showElementName ?? UNSET, true);
  f.textHeightSet = o.textHeight !== undefined && o.textHeight > 0;
  f.textHeight.setValue(f.textHeightSet ? o.textHeight : UNSET_TEXT_HEIGHT);
}

function colorButton(title: string): ColorButton {
  const b = new ColorButton(title);
  b.nullable = true;
  return b;
}

function fieldSet(title: string, ...children: HTMLElement[]): HTMLElement {
  const set = buildElement('fieldset', { class: 'display-overrides-fieldset' });
  const legend = buildElement('legend');
  legend.textContent = title;
  set.append(legend, ...children);
  return set;
}

function labelled(text: string, widget: HTMLElement): HTMLElement {
  const row = buildElement('div', { class: 'left-content-right center no-height' });
  const caption = new FieldLabel(text).getElement();
  caption.classList.add('content');
  row.append(caption, widget);
  return row;
}

/**
 * Edits the plan's overrides; `change` receives every edit at once. Answers the record kept on OK;
 * on any other close `change` gets the record from before and the answer is null.
 */
export async function openDisplayOverridesDialog(
  options: RailDisplayOptions,
  change: (record: RailDisplayOptions) => void,
  presets: DisplayOverridePresets | null = null,
  log: Pick<Console, 'error'> = console,
): Promise<RailDisplayOptions | null> {
  const before = displayOverridesFromValue(displayOverridesToValue(options));
  const inPlan = tr('undefined', 'if enabled in plan');
  const always = tr('always', 'always');
  const never = tr('never', 'never');
  const booleans = new Map<BooleanField, BooleanSetting>();
  const captions = booleanCaptions();
  for (const k of BOOLEANS) {
    const w = new BooleanSetting(captions[k], inPlan, always, never);
    w.getElement().setAttribute('data-field', k);
    booleans.set(k, w);
  }
  const lineWidth = smallLengthInput();
  lineWidth.ariaLabel = tr('line-width', 'Line width');
  lineWidth.setNullable(true);
  lineWidth.setMin(0);
  lineWidth.setStep(0.1);
  lineWidth.getElement().setAttribute('data-field', 'lineWidth');
  const lineStyle = lineStyleSelect();
  lineStyle.setOptions([
    { id: UNSET, text: inPlan },
    ...lineStyle.options.filter((o) => o.id !== UNSET),
  ]);
  lineStyle.getElement().setAttribute('data-field', 'lineStyle');
  const railNames = new SingleSelect([
    { id: UNSET, text: inPlan },
    { id: 'none', text: tr('names-none', 'none') },
    { id: 'short', text: tr('names-short', 'short') },
    { id: 'long', text: tr('names-long', 'long') },
  ]);
  railNames.ariaLabel = tr('rail-names', 'Rail Names');
  railNames.getElement().setAttribute('data-field', 'showElementName');
  const textHeight = smallLengthInput();
  textHeight.ariaLabel = tr('text-height', 'Text height');
  textHeight.setMin(0.001);
  textHeight.setStep(1);
  textHeight.getElement().setAttribute('data-field', 'textHeight');
  const f: Fields = {
    booleans,
    color: colorButton(tr('line-color', 'Line colour')),
    beddingColor: colorButton(tr('bedding-color', 'Bedding colour')),
    sleeperColor: colorButton(tr('sleeper-color', 'Sleeper colour')),
    lineWidth,
    lineStyle,
    railNames,
    textHeight,
    textHeightSet: false,
  };
  writeFields(f, before);

  const bar = new PresetBar<RailDisplayOptions>(presets ?? new MemoryPresetStore(), {
    toValue: displayOverridesToValue,
    fromValue: displayOverridesFromValue,
    equals: sameDisplayOverrides,
    builtIns: BUILT_IN_DISPLAY_OVERRIDES.map((p) => ({
      id: 'built-in-' + p.id,
      name: presetNames()[p.id] ?? p.name,
      value: p.value,
    })),
    read: () => readFields(f),
    write: (v) => {
      writeFields(f, v);
      change(readFields(f));
    },
  });
  bar.getElement().classList.add('display-overrides-presets');
  const edited = () => {
    change(readFields(f));
    bar.valuesChanged();
  };
  for (const w of booleans.values()) w.onChange(edited);
  for (const b of [f.color, f.beddingColor, f.sleeperColor]) b.onChange(edited);
  lineWidth.onChange(edited);
  lineStyle.onChange(edited);
  railNames.onChange(edited);
  textHeight.onChange(() => {
    f.textHeightSet = true;
    edited();
  });
  try {
    await loadPresets(bar, before);
  } catch (e) {
    log.error('Display override presets not read', e);
  }

  const el = (k: BooleanField) => booleans.get(k)!.getElement();
  const withColour = (row: HTMLElement, b: ColorButton): HTMLElement => {
    const r = buildElement('div', { class: 'left-content-right center no-height' });
    row.classList.add('content');
    r.append(row, b.getElement());
    return r;
  };
  const lines = buildElement('div', { class: 'left-content-right center' });
  const column = buildElement('div', { class: 'content top-content-bottom no-height' });
  column.append(
    el('centerLine'),
    el('trackLines'),
    el('beddingLines'),
    el('separatorLines'),
    el('connectionLines'),
  );
  lines.append(column, f.color.getElement());
  const root = buildElement('div', {
    class: 'display-overrides scrollable top-content-bottom no-height',
  });
  root.style.maxHeight = '70vh';
  root.append(
    bar.getElement(),
    fieldSet(
      tr('lines', 'Lines'),
      lines,
      labelled(tr('line-width', 'Line width'), lineWidth.getElement()),
      labelled(tr('line-style', 'Line style'), lineStyle.getElement()),
    ),
    fieldSet(
      tr('filling', 'Filling'),
      withColour(el('bedding'), f.beddingColor),
      withColour(el('sleepers'), f.sleeperColor),
      el('markings'),
    ),
    fieldSet(tr('rendering', 'Rendering'), el('real3d'), el('railRusty'), el('railTopRusty')),
    fieldSet(
      tr('text', 'Text'),
      el('textHorizontal'),
      labelled(tr('rail-names', 'Rail Names'), railNames.getElement()),
      labelled(tr('text-height', 'Text height'), textHeight.getElement()),
    ),
  );

  const result = await showDialog(tr('title', 'Display Settings'), root, ['CLOSE', 'OK'], {
    headerIcons: [helpIcon('rail-display-settings')],
  });
  if (result !== 'OK') {
    change(before);
    return null;
  }
  const kept = readFields(f);
  if (presets)
    await presets
      .storeLast(displayOverridesToValue(kept))
      .catch((e: unknown) => log.error('Display overrides not remembered', e));
  return kept;
}
