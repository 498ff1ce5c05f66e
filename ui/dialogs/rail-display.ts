// The rail display dialog: edits one display record in which every field may
// be left unchanged, for the selected track pieces, and can keep the record
// as the defaults of newly placed track. Also the "Edit Rail Display…" entry
// of the plan's context menu and the loading and storing of the defaults.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import {
  isEmptyRailDisplay,
  railDisplayFromJson,
  type ElementNameMode,
  type RailDisplayOptions,
  type RailLineStyle,
} from '../document/rail-display';
import type { ContextMenuEntry } from '../document/plan-elements';
import type { Element } from '../document/element';
import { beginChangeGroup, endChangeGroup, type Model } from '../document/model';
import { NEW_ELEMENTS_SLOT, LAST_SLOT, PresetStore, presetMigration } from '../storage/presets';
import { AppJsonStorage, type JsonStore } from '../storage/json-store';
import type { SettingsRegistry } from '../foundation/settings';
import { Checkbox, FieldLabel, Label } from '../toolkit/buttons';
import { ColorButton } from '../toolkit/color-selector';
import { showDialog } from '../toolkit/dialogs';
import { smallLengthInput, type NumberInput } from '../toolkit/number-input';
import type { SingleSelect } from '../toolkit/inputs';
import { Color } from '../geometry/color';
import { DisplayBits, RefExt } from '../track/placed';
import {
  BooleanSetting,
  lineStyleSelect,
  nameModeSelect,
  selectedOrUnset,
} from './setting-widgets';
import { helpIcon } from './library-dialogs';
import { newTrackDefaultsFrom, newTrackDefaultsValue } from './rail-display-defaults';

const tr = new Translator('app', 'rail-display');

export type RailDisplayField = keyof RailDisplayOptions;

/** The slots of the two preset kinds this dialog reads and writes. */
export interface DisplayPresetStores {
  railDisplay: {
    reserved(slot: string): Promise<unknown>;
    setReserved(slot: string, value: unknown): Promise<void>;
  };
  displayOverrides?: { reserved(slot: string): Promise<unknown> } | null;
}

/** Stores the record as the defaults of new track; a failure is logged, never thrown. */
export async function storeNewTrackDefaults(
  stores: DisplayPresetStores,
  record: RailDisplayOptions,
  log: Pick<Console, 'error'> = console,
): Promise<boolean> {
  try {
    await stores.railDisplay.setReserved(NEW_ELEMENTS_SLOT, newTrackDefaultsValue(record));
    return true;
  } catch (e) {
    log.error('Failed to store new-element display defaults', e);
    return false;
  }
}

/**
 * Reads the defaults of new track (answered through `defaults`) and applies a
 * stored "@last" record of the plan-wide overrides; answers whether there was one.
 */
export async function loadDisplayDefaults(
  stores: DisplayPresetStores,
  defaults: (record: RailDisplayOptions) => void,
  applyOverrides: (record: RailDisplayOptions) => void,
): Promise<boolean> {
  defaults(newTrackDefaultsFrom(await stores.railDisplay.reserved(NEW_ELEMENTS_SLOT)));
  const last = stores.displayOverrides ? await stores.displayOverrides.reserved(LAST_SLOT) : null;
  if (!last || typeof last !== 'object') return false;
  const record = railDisplayFromJson(last);
  if (isEmptyRailDisplay(record)) return false;
  applyOverrides(record);
  return true;
}

const BOOLEAN_FIELDS = [
  'real3d',
  'railRusty',
  'railTopRusty',
  'centerLine',
  'trackLines',
  'beddingLines',
  'separatorLines',
  'connectionLines',
  'bedding',
  'sleepers',
  'markings',
  'textHorizontal',
] as const;
type BooleanField = (typeof BOOLEAN_FIELDS)[number];

export interface RailDisplayDialogResult {
  record: RailDisplayOptions;
  /** "Use for new track elements" was ticked. */
  forNewTrack: boolean;
}

/** The dialog's widgets, for reading back and for tests that drive them. */
interface Fields {
  booleans: Map<BooleanField, BooleanSetting>;
  color: ColorButton;
  beddingColor: ColorButton;
  sleeperColor: ColorButton;
  lineWidth: NumberInput;
  lineStyle: SingleSelect;
  nameMode: SingleSelect;
  textHeight: NumberInput;
  forNew: Checkbox;
}

function colorButton(title: string, value: Color | undefined): ColorButton {
  const b = new ColorButton(title);
  b.nullable = true;
  b.setColor(value ?? null);
  return b;
}

function fieldSet(title: string, ...children: (HTMLElement | null)[]): HTMLElement {
  const set = buildElement('fieldset', { class: 'rail-display-fieldset' });
  const legend = buildElement('legend');
  legend.textContent = title;
  set.appendChild(legend);
  for (const c of children) if (c) set.appendChild(c);
  return set;
}

function noted(row: HTMLElement, overridden: boolean, note: string): HTMLElement {
  if (!overridden) return row;
  const n = new Label(note);
  n.getElement().classList.add('boolean-setting-note');
  row.appendChild(n.getElement());
  return row;
}

function labelled(text: string, widget: HTMLElement): HTMLElement {
  const row = buildElement('div', { class: 'left-content-right center no-height' });
  const caption = new FieldLabel(text).getElement();
  caption.classList.add('content');
  row.append(caption, widget);
  return row;
}

/** Reads every field back: "leave unchanged", an empty input or no colour give "not set". */
function readBack(f: Fields): RailDisplayOptions {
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
  if (lw !== undefined && Number.isFinite(lw)) out.lineWidth = lw;
  const ls = selectedOrUnset(f.lineStyle);
  if (ls) out.lineStyle = ls as RailLineStyle;
  const nm = selectedOrUnset(f.nameMode);
  if (nm) out.showElementName = nm as ElementNameMode;
  const th = f.textHeight.getValue();
  if (th !== undefined && Number.isFinite(th)) out.textHeight = Math.floor(th);
  return out;
}

/** Hooks for tests: the open dialog's fields. */
export let openRailDisplayFields: Fields | null = null;

/**
 * Shows the dialog for a record and the fields currently overridden; answers
 * the edited record on OK (and whether it is for new track), none otherwise.
 */
export async function showRailDisplayDialog(
  record: RailDisplayOptions,
  overridden: ReadonlySet<RailDisplayField> = new Set(),
): Promise<RailDisplayDialogResult | null> {
  const unchanged = tr.translate('leave-unchanged', 'leave unchanged');
  const yes = tr.translate('yes', 'yes');
  const no = tr.translate('no', 'no');
  const note = tr.translate('overridden', 'overridden');
  const booleans = new Map<BooleanField, BooleanSetting>();
  const captions: Record<BooleanField, string> = {
    real3d: tr.translate('real3d', '3D'),
    railRusty: tr.translate('railRusty', 'Rusty rails'),
    railTopRusty: tr.translate('railTopRusty', 'Rusty running surface'),
    centerLine: tr.translate('show-centerLine', 'Center line'),
    trackLines: tr.translate('show-trackLines', 'Track lines'),
    beddingLines: tr.translate('show-beddingLines', 'Bedding lines'),
    separatorLines: tr.translate('show-separatorLines', 'Separators'),
    connectionLines: tr.translate('show-connectorLines', 'Connections'),
    bedding: tr.translate('bedding', 'Bedding'),
    sleepers: tr.translate('sleepers', 'Sleepers'),
    markings: tr.translate('markings', 'Markings'),
    textHorizontal: tr.translate('textHorizontal', 'horizontal text'),
  };
  for (const k of BOOLEAN_FIELDS) {
    const w = new BooleanSetting(captions[k], unchanged, yes, no);
    w.setValue(record[k]);
    if (overridden.has(k)) w.setNote(note);
    w.getElement().setAttribute('data-field', k);
    booleans.set(k, w);
  }
  const lineWidth = smallLengthInput(tr.translate('line-width', 'Line width'));
  lineWidth.setNullable(true);
  lineWidth.setMin(0);
  lineWidth.setStep(0.1);
  lineWidth.setValue(record.lineWidth);
  lineWidth.getElement().setAttribute('data-field', 'lineWidth');
  const lineStyle = lineStyleSelect();
  if (record.lineStyle) lineStyle.setValue(record.lineStyle, true);
  lineStyle.getElement().setAttribute('data-field', 'lineStyle');
  const nameMode = nameModeSelect(tr.translate('show-name', 'Show'));
  if (record.showElementName) nameMode.setValue(record.showElementName, true);
  nameMode.getElement().setAttribute('data-field', 'showElementName');
  const textHeight = smallLengthInput(tr.translate('text-height', 'Text height'));
  textHeight.setNullable(true);
  textHeight.setMin(0.001);
  textHeight.setStep(1);
  textHeight.setValue(
    record.textHeight === undefined ? undefined : record.textHeight === 0 ? 30 : record.textHeight,
  );
  textHeight.getElement().setAttribute('data-field', 'textHeight');
  const f: Fields = {
    booleans,
    color: colorButton(tr.translate('rail-lines-color', 'Line colour'), record.color),
    beddingColor: colorButton(tr.translate('bedding-color', 'Bedding colour'), record.beddingColor),
    sleeperColor: colorButton(tr.translate('sleeper-color', 'Sleeper colour'), record.sleeperColor),
    lineWidth,
    lineStyle,
    nameMode,
    textHeight,
    forNew: new Checkbox(tr.translate('for-new-elements', 'Use for new track elements')),
  };
  f.forNew.getElement().classList.add('rail-display-for-new');
  const el = (k: BooleanField): HTMLElement => booleans.get(k)!.getElement();

  const lines = buildElement('div', { class: 'left-content-right center' });
  const column = buildElement('div', { class: 'content top-content-bottom no-height' });
  column.append(
    el('centerLine'),
    el('trackLines'),
    el('beddingLines'),
    el('separatorLines'),
    el('connectionLines'),
  );
  const bracket = buildElement('div', { class: 'rail-lines-bracket' });
  bracket.style.cssText =
    'align-self:stretch;width:8px;border:1px solid currentColor;border-left:none;margin:0 6px';
  lines.append(column, bracket, f.color.getElement());
  const withColour = (k: BooleanField, b: ColorButton): HTMLElement => {
    const row = buildElement('div', { class: 'left-content-right center no-height' });
    const inner = el(k);
    inner.classList.add('content');
    row.append(inner, b.getElement());
    return row;
  };
  const root = buildElement('div', {
    class: 'rail-display scrollable top-content-bottom no-height',
  });
  root.style.maxHeight = '70vh';
  root.append(
    fieldSet(
      tr.translate('rendering', 'Rendering'),
      el('real3d'),
      el('railRusty'),
      el('railTopRusty'),
    ),
    fieldSet(
      tr.translate('lines', 'Lines'),
      lines,
      noted(
        labelled(tr.translate('line-width', 'Line width'), lineWidth.getElement()),
        overridden.has('lineWidth'),
        note,
      ),
      noted(
        labelled(tr.translate('line-style', 'Line style'), lineStyle.getElement()),
        overridden.has('lineStyle'),
        note,
      ),
    ),
    fieldSet(
      tr.translate('filling', 'Filling'),
      withColour('bedding', f.beddingColor),
      withColour('sleepers', f.sleeperColor),
      el('markings'),
    ),
    fieldSet(
      tr.translate('name', 'Name'),
      labelled(tr.translate('show-name', 'Show'), nameMode.getElement()),
      el('textHorizontal'),
      noted(
        labelled(tr.translate('text-height', 'Text height'), textHeight.getElement()),
        overridden.has('textHeight'),
        note,
      ),
    ),
    f.forNew.getElement(),
  );
  openRailDisplayFields = f;
  try {
    const result = await showDialog(tr.translate('title', 'Rail Display'), root, ['CLOSE', 'OK'], {
      headerIcons: [helpIcon('rail-display-settings')],
    });
    if (result !== 'OK') return null;
    return { record: readBack(f), forNewTrack: f.forNew.getValue() };
  } finally {
    openRailDisplayFields = null;
  }
}

// -------------------------------------------------------------------------- pieces

const VM_FLAGS = [
  'centerLine',
  'trackLines',
  'beddingLines',
  'bedding',
  'sleepers',
  'separatorLines',
  'connectionLines',
  'real3d',
  'railRusty',
  'railTopRusty',
] as const;

function pieceRecord(e: RefExt): RailDisplayOptions {
  const o: RailDisplayOptions = {};
  for (const k of VM_FLAGS) o[k] = (e.vm & DisplayBits[k]) !== 0;
  o.markings = (e.vm & DisplayBits.markings) === 0;
  if (e.color) o.color = e.color;
  const fill = e.fillColor;
  if (fill) o.beddingColor = fill;
  if (e.sleeperColour) o.sleeperColor = e.sleeperColour;
  o.showElementName = e.rns === 1 ? 'short' : e.rns === 2 ? 'long' : 'none';
  o.textHeight = e.rnh;
  o.textHorizontal = e.textHorizontal;
  o.lineWidth = e.lineWidth;
  o.lineStyle = e.lineStyle;
  return o;
}

const same = (a: unknown, b: unknown): boolean =>
  a instanceof Color && b instanceof Color ? a.equals(b) : a === b;

/** The options all pieces share; a field whose values differ stays undecided. */
export function commonDisplayOptions(pieces: readonly RefExt[]): RailDisplayOptions {
  const records = pieces.map(pieceRecord);
  const out: RailDisplayOptions = {};
  const first = records[0];
  if (!first) return out;
  for (const k of Object.keys(first) as RailDisplayField[]) {
    const v = first[k];
    if (records.every((r) => same(r[k], v))) (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

/** The attribute values a decided record gives a piece, only those that change. */
export function displayAttributeChanges(e: RefExt, o: RailDisplayOptions): [string, string][] {
  const out: [string, string][] = [];
  let vm = e.vm;
  for (const k of VM_FLAGS) {
    const v = o[k];
    if (v === true) vm |= DisplayBits[k];
    else if (v === false) vm &= ~DisplayBits[k];
  }
  if (o.markings === true) vm &= ~DisplayBits.markings;
  else if (o.markings === false) vm |= DisplayBits.markings;
  if (vm !== e.vm) out.push(['vm', String(vm)]);
  const hex = (c: Color) => c.toHex(true);
  if (o.color && !(e.color && e.color.equals(o.color))) out.push(['color', hex(o.color)]);
  const fill = e.fillColor ?? null;
  if (o.beddingColor && !(fill && fill.equals(o.beddingColor)))
    out.push(['bc', hex(o.beddingColor)]);
  if (o.sleeperColor && !(e.sleeperColour && e.sleeperColour.equals(o.sleeperColor)))
    out.push(['sc', hex(o.sleeperColor)]);
  if (o.showElementName !== undefined) {
    const rns = o.showElementName === 'short' ? 1 : o.showElementName === 'long' ? 2 : 0;
    if (rns !== e.rns) out.push(['rns', String(rns)]);
  }
  if (o.textHeight !== undefined && Math.trunc(o.textHeight) !== e.rnh)
    out.push(['rnh', String(Math.trunc(o.textHeight))]);
  if (o.textHorizontal !== undefined && o.textHorizontal !== e.textHorizontal)
    out.push(['textHorizontal', String(o.textHorizontal)]);
  if (o.lineWidth !== undefined && o.lineWidth !== e.lineWidth)
    out.push(['lineWidth', String(o.lineWidth)]);
  if (o.lineStyle !== undefined && o.lineStyle !== e.lineStyle)
    out.push(['lineStyle', o.lineStyle]);
  return out;
}

export interface RailDisplayMenuHost {
  model(): Model;
  /** Keeps the record as the new-track defaults (in memory and in the preset store). */
  storeNewTrackDefaults(record: RailDisplayOptions): Promise<void>;
  /** Replaces the dialog (tests). */
  ask?: typeof showRailDisplayDialog;
}

/** Writes the decided values into every piece, in one change group. */
export function applyDisplayToPieces(
  model: Model,
  pieces: readonly RefExt[],
  record: RailDisplayOptions,
): void {
  beginChangeGroup(model);
  try {
    for (const p of pieces)
      for (const [name, value] of displayAttributeChanges(p, record))
        model.setAttribute([p], name, value);
  } finally {
    endChangeGroup(model);
  }
}

/** "Edit Rail Display…" for a selection that holds placed pieces. */
export function railDisplayContextEntries(
  selection: readonly Element[],
  host: RailDisplayMenuHost,
): ContextMenuEntry[] {
  const pieces = selection.filter((e): e is RefExt => e instanceof RefExt);
  if (pieces.length === 0) return [];
  return [
    {
      id: 'edit_rail_display',
      title: tr.translate('edit-context-menu', 'Edit Rail Display…'),
      action: () =>
        void (async () => {
          const answer = await (host.ask ?? showRailDisplayDialog)(commonDisplayOptions(pieces));
          if (!answer) return;
          const model = host.model();
          const current = pieces
            .map((p) => model.findElement(p.id))
            .filter((e): e is RefExt => e instanceof RefExt);
          applyDisplayToPieces(model, current, answer.record);
          if (answer.forNewTrack) await host.storeNewTrackDefaults(answer.record);
        })().catch((e: unknown) => console.error('Editing the rail display failed', e)),
    },
  ];
}

/** The two preset kinds of a window, on its platform's record storage. */
export function railDisplayPresetStores(
  platform: { jsonStore(): JsonStore },
  settings: SettingsRegistry | null,
): DisplayPresetStores {
  const records = new AppJsonStorage(platform.jsonStore());
  return {
    railDisplay: new PresetStore('rail-display', {
      storage: records,
      migration: presetMigration('rail-display', records, settings),
    }),
    displayOverrides: new PresetStore('display-overrides', {
      storage: records,
      migration: presetMigration('display-overrides', records, settings),
    }),
  };
}
