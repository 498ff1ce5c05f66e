// The module editor window: pick or create a module, see its metadata and
// origin, add and delete pieces, draw a piece and make it drivable, compare
// with the stored version and save the module into the user's library.

import { buildElement, iconFromPath } from '../foundation/dom';
import { Translator, fillPlaceholders } from '../foundation/i18n';
import type { DocumentContext } from '../document/element';
import { ModuleRecord, ModuleState } from '../modules/module-record';
import type { ModuleStore } from '../modules/module-store';
import {
  makeDrivable,
  newRailNode,
  newRailProblem,
  newRailConnectorCount,
  newRailFields,
  railFromNode,
  type NewRailSpec,
} from '../modules/module-editing';
import { Rail, Setting, specialSubtypes, switchSubtypes } from '../track/rail';
import type { Element } from '../document/element';
import { writeZvl } from '../document/zvl';
import { mirroredPiece } from '../track/mirror';
import { Button, Checkbox, SaveFileButton } from '../toolkit/buttons';
import { uniqueZvlName } from '../storage/user-files';
import {
  askSaveDiscard,
  openDialog,
  promptForText,
  showDialog,
  showWarningMessage,
  type DialogResult,
} from '../toolkit/dialogs';
import { SingleSelect, StringInput, type SelectOption } from '../toolkit/inputs';
import { ListView } from '../toolkit/lists';
import { integerInput, numberInput, type NumberInput } from '../toolkit/number-input';
import { showInfoToast } from '../toolkit/toast';
import {
  confirmRemoveModule,
  confirmRevertModule,
  helpIcon,
  moduleMessages,
  reportStoreOutcome,
  showEarlierVersionsDialog,
  type ToastSink,
} from './library-dialogs';
import { lineDiffView, showModuleDiff } from './module-diff';
import { adminTab } from './module-admin';
import { pieceDrawing, pieceFromDrawing, routesOfSetting } from '../modules/piece-drawing';
import { openTrackProfileDialog } from '../track/profile-dialog';
import { wrapElement } from '../toolkit/widget';
import { selectModulesDialog, selectOneModule } from './module-selection';
import { setSettingFlag, settingFlag, type SettingsLike } from './module-settings';

const tr = new Translator('app', 'module-editor');

export interface ModuleEditorHost {
  store: ModuleStore;
  settings: SettingsLike;
  saveSettings?: () => void;
  context: DocumentContext | null;
  log?: Pick<Console, 'error' | 'warn'>;
  /** Where the store outcome is told; toasts unless given. */
  report?: ToastSink;
  /** Makes the editor in which the piece is drawn; without one the piece is edited by its properties only. */
  drawingEditor?: () => PieceDrawingEditor;
  /** Developer mode: the Admin tab. */
  devel?: () => boolean;
}

const KINDS = [
  'straight',
  'curve',
  'switch',
  'crossing',
  'crossswitch',
  'flex',
  'transition',
  'special',
] as const;

function kindOptions() {
  return [
    { id: 'straight', text: tr.translate('rail-type-straight', 'Straight track') },
    { id: 'curve', text: tr.translate('rail-type-curve', 'Curved track') },
    { id: 'switch', text: tr.translate('rail-type-switch', 'Switch') },
    { id: 'crossing', text: tr.translate('rail-type-crossing', 'Crossing') },
    { id: 'crossswitch', text: tr.translate('rail-type-crossswitch', 'Crossing switch') },
    { id: 'flex', text: tr.translate('rail-type-flex', 'Flex track') },
    { id: 'transition', text: tr.translate('rail-type-transition', 'Transition track') },
    { id: 'special', text: tr.translate('rail-type-special', 'Special track') },
  ];
}

const icon = (path: string) => iconFromPath(path, { width: 24, height: 24, strokeWidth: 8 });

/** The switch subtypes as icon choices, drawn from the throat on the left. */
export function switchTypeOptions(): SelectOption[] {
  return [
    {
      id: 'left',
      text: tr.translate('switch-left', 'Left Switch'),
      icon: icon('M10 60 H90 M10 60 Q55 60 90 25'),
    },
    {
      id: 'right',
      text: tr.translate('switch-right', 'Right Switch'),
      icon: icon('M10 40 H90 M10 40 Q55 40 90 75'),
    },
    {
      id: 'three_way',
      text: tr.translate('switch-three-way', 'Three-Way Switch'),
      icon: icon('M10 50 H90 M10 50 Q55 50 90 15 M10 50 Q55 50 90 85'),
    },
    {
      id: 'curved_left',
      text: tr.translate('switch-curved-left', 'Curved Left Switch'),
      icon: icon('M10 80 Q50 80 90 45 M10 80 Q45 80 75 15'),
    },
    {
      id: 'curved_right',
      text: tr.translate('switch-curved-right', 'Curved Right Switch'),
      icon: icon('M10 20 Q50 20 90 55 M10 20 Q45 20 75 85'),
    },
    {
      id: 'symmetric',
      text: tr.translate('switch-symmetric', 'Symmetric (Y) Switch'),
      icon: icon('M10 50 H35 Q60 50 90 20 M35 50 Q60 50 90 80'),
    },
  ];
}

/** The special subtypes as icon choices. */
export function specialTypeOptions(): SelectOption[] {
  return [
    {
      id: 'turntable',
      text: tr.translate('special-turntable', 'Turntable'),
      icon: icon('M50 10 A40 40 0 1 1 49.9 10 M10 50 H90'),
    },
    {
      id: 'turntable_adapter',
      text: tr.translate('special-turntable-adapter', 'Turntable Adapter'),
      icon: icon('M20 25 Q30 50 20 75 M80 15 Q95 50 80 85 M20 25 L80 15 M20 75 L80 85 M20 50 H88'),
    },
    {
      id: 'bumper_block',
      text: tr.translate('special-bumper-block', 'Bumper Block'),
      icon: icon('M10 50 H75 M75 25 V75 M75 35 H90 M75 65 H90'),
    },
    {
      id: 'transfer_table',
      text: tr.translate('special-transfer-table', 'Transfer Table'),
      icon: icon('M15 15 H85 V85 H15 Z M15 40 H85 M15 60 H85'),
    },
  ];
}

/** Asks for a new piece; answers its spec, or none when cancelled. */
export async function askNewRail(
  taken: ReadonlySet<string>,
  preset: string | null,
): Promise<NewRailSpec | null> {
  const root = buildElement('div', { class: 'top-content-bottom no-height add-new-rail' });
  const id = new StringInput(tr.translate('new-rail-id', 'ID'));
  const kind = new SingleSelect(kindOptions());
  kind.ariaLabel = tr.translate('new-rail-type', 'Rail Type');
  kind.setValue(
    preset && (KINDS as readonly string[]).includes(preset) ? preset : 'straight',
    true,
  );
  const switchType = new SingleSelect(switchTypeOptions());
  switchType.ariaLabel = tr.translate('new-rail-switch-type', 'Switch Type');
  switchType.setValue('left', true);
  const specialType = new SingleSelect(specialTypeOptions());
  specialType.ariaLabel = tr.translate('new-rail-special-type', 'Special Element Type');
  specialType.setValue('turntable', true);
  const length = numberInput(tr.translate('new-rail-length', 'Length'));
  length.setValue(100);
  const radius = numberInput(tr.translate('new-rail-radius', 'Radius'));
  radius.setValue(360);
  const diameter = numberInput(tr.translate('new-rail-diameter', 'Diameter'));
  diameter.setValue(720);
  const outer = numberInput(tr.translate('new-rail-outer-radius', 'Outer Radius'));
  outer.setValue(400);
  const outerDiameter = numberInput(tr.translate('new-rail-outer-diameter', 'Outer Diameter'));
  outerDiameter.setValue(800);
  const angle = numberInput(tr.translate('new-rail-angle', 'Angle'));
  angle.setValue(30);
  // Catalogue figures carry two decimals.
  for (const n of [length, radius, diameter, outer, outerDiameter, angle])
    n.setResolution(0.01).setDecimals(2).setMin(0.001);
  const connectors = integerInput(tr.translate('new-rail-connectors', 'Number of Connectors'));
  connectors.setMin(1);
  // A radius and its diameter are one value in two forms.
  const link = (r: NumberInput, d: NumberInput): void => {
    r.onInput((x) => x !== undefined && d.setValue(2 * x));
    r.onChange((x) => x !== undefined && d.setValue(2 * x));
    d.onInput((x) => x !== undefined && r.setValue(x / 2));
    d.onChange((x) => x !== undefined && r.setValue(x / 2));
  };
  link(radius, diameter);
  link(outer, outerDiameter);
  const remark = new StringInput(tr.translate('new-rail-remark', 'Remark'));
  const error = buildElement('div', { class: 'warning-color new-rail-error' });
  const labelled = (w: SingleSelect, label: string): HTMLElement => {
    const row = buildElement('div', { class: 'left-content-right center no-height' });
    const caption = buildElement('span', { class: 'content' });
    caption.textContent = label;
    row.append(caption, w.getElement());
    return row;
  };
  const rows = new Map<string, HTMLElement>();
  for (const [w, name] of [
    [id, 'id'],
    [kind, 'kind'],
    [switchType, 'switch-type'],
    [specialType, 'special-type'],
    [length, 'length'],
    [radius, 'radius'],
    [diameter, 'diameter'],
    [outer, 'outer-radius'],
    [outerDiameter, 'outer-diameter'],
    [angle, 'angle'],
    [connectors, 'connectors'],
    [remark, 'remark'],
  ] as const) {
    w.getElement().setAttribute('data-field', name);
    const el =
      w instanceof SingleSelect && w !== kind ? labelled(w, w.ariaLabel ?? '') : w.getElement();
    rows.set(name, el);
    root.appendChild(el);
  }
  root.appendChild(error);
  const subtype = (): string => {
    const k = kind.getValue();
    return k === 'switch'
      ? (switchType.getValue() ?? 'left')
      : k === 'special'
        ? (specialType.getValue() ?? 'turntable')
        : 'none';
  };
  // Only the numbers the piece is made from can be entered; the connectors of fixed kinds are shown as they come.
  const follow = (): void => {
    const k = kind.getValue() ?? 'straight';
    const sub = subtype();
    const f = newRailFields(k, sub);
    // The rows' layout classes would override the hidden attribute.
    const show = (name: string, on: boolean) => (rows.get(name)!.style.display = on ? '' : 'none');
    show('switch-type', k === 'switch');
    show('special-type', k === 'special');
    show('outer-radius', f.outer);
    show('outer-diameter', f.outer);
    length.setDisabled(!f.length);
    radius.setDisabled(!f.radius);
    diameter.setDisabled(!f.radius);
    angle.setDisabled(!f.angle);
    const count = newRailConnectorCount(k, sub);
    connectors.setDisabled(!f.connectors);
    if (!f.connectors) connectors.setValue(count.count);
  };
  connectors.setValue(2);
  kind.onChange(follow);
  switchType.onChange(follow);
  specialType.onChange(follow);
  follow();
  const spec = (): NewRailSpec => {
    const k = kind.getValue() ?? 'straight';
    return {
      id: id.getValue(),
      kind: k,
      length: length.getValue() ?? 0,
      radius: radius.getValue() ?? 0,
      angle: angle.getValue() ?? 0,
      remark: remark.getValue() || undefined,
      ...(k === 'switch' ? { switchType: subtype() } : {}),
      ...(k === 'special'
        ? {
            specialType: subtype(),
            outerRadius: outer.getValue() ?? 0,
            connectors: connectors.getValue() ?? 2,
          }
        : {}),
    };
  };
  const answer = await showDialog(
    tr.translate('new-rail-title', 'Add New Rail'),
    root,
    ['CLOSE', 'OK'],
    {
      okText: tr.translate('new-rail-add', 'Add'),
      closeText: tr.translate('cancel', 'Cancel'),
      onOpen: () => id.focus(),
      closeVeto: (r) => {
        if (r !== 'OK') return true;
        const problem = newRailProblem(spec(), taken);
        error.textContent =
          problem === 'id-required'
            ? tr.translate('id-required', 'ID is required')
            : problem === 'id-used'
              ? tr.translate('id-used', 'ID is already used')
              : '';
        return problem === null;
      },
    },
  );
  return answer === 'OK' ? spec() : null;
}

const MATERIALS = [
  'nickel_silver',
  'brass',
  'steel',
  'zinc',
  'aluminum',
  'other',
  'unknown',
] as const;
const STATUSES = ['active', 'discontinued', 'deprecated'] as const;

function materialOptions(): { id: string; text: string }[] {
  return [
    { id: 'nickel_silver', text: tr.translate('material-nickel_silver', 'Nickel Silver') },
    { id: 'brass', text: tr.translate('material-brass', 'Brass') },
    { id: 'steel', text: tr.translate('material-steel', 'Steel') },
    { id: 'zinc', text: tr.translate('material-zinc', 'Zinc') },
    { id: 'aluminum', text: tr.translate('material-aluminum', 'Aluminum') },
    { id: 'other', text: tr.translate('material-other', 'Other') },
    { id: 'unknown', text: tr.translate('material-unknown', 'Unknown') },
  ];
}

function statusOptions(): { id: string; text: string }[] {
  return [
    { id: 'active', text: tr.translate('status-active', 'Active') },
    { id: 'discontinued', text: tr.translate('status-discontinued', 'Discontinued') },
    { id: 'deprecated', text: tr.translate('status-deprecated', 'Deprecated') },
  ];
}

/** The metadata dialog; answers whether the module was changed. */
export async function editModuleMetadata(
  m: ModuleRecord,
  known: { manufacturers: string[]; systems: string[] },
): Promise<boolean> {
  const md = m.metadata;
  const root = buildElement('div', { class: 'top-content-bottom no-height module-metadata' });
  const text = (field: string, label: string, value: string | undefined): StringInput => {
    const w = new StringInput(label);
    w.setValue(value ?? '', true);
    w.getElement().setAttribute('data-field', field);
    root.appendChild(w.getElement());
    return w;
  };
  const number = (
    field: string,
    label: string,
    value: number | undefined,
    integer: boolean,
  ): ReturnType<typeof numberInput> => {
    const w = numberInput(label);
    w.setNullable(true);
    if (integer) w.setResolution(1).setDecimals(0).setMin(0);
    else w.setResolution(0.01).setDecimals(2).setMin(0.001);
    w.setValue(value);
    w.getElement().setAttribute('data-field', field);
    root.appendChild(w.getElement());
    return w;
  };
  const choice = (
    field: string,
    label: string,
    options: { id: string; text: string }[],
    value: string,
  ): SingleSelect => {
    const w = new SingleSelect(options);
    w.ariaLabel = label;
    w.setValue(value, true);
    w.getElement().setAttribute('data-field', field);
    const row = buildElement('div', { class: 'left-content-right center no-height' });
    const caption = buildElement('span', { class: 'content' });
    caption.textContent = label;
    row.append(caption, w.getElement());
    root.appendChild(row);
    return w;
  };
  const num = (t: string | undefined): number | undefined => {
    const x = t === undefined ? NaN : parseFloat(t);
    return Number.isFinite(x) ? x : undefined;
  };
  const author = text('author', tr.translate('meta-author', 'Author'), md.author);
  const manufacturer = text(
    'manufacturer',
    tr.translate('meta-manufacturer', 'Manufacturer'),
    md.manufacturer,
  );
  manufacturer.placeholder = known.manufacturers.slice(0, 3).join(', ');
  const url = text(
    'manufacturerUrl',
    tr.translate('meta-url', 'Manufacturer URL'),
    md.manufacturerUrl,
  );
  const aliases = text('aliases', tr.translate('meta-aliases', 'Also known as'), md.aliases);
  const from = number(
    'producedFrom',
    tr.translate('meta-from', 'Produced From'),
    num(md.producedFrom),
    true,
  );
  const till = number(
    'producedTill',
    tr.translate('meta-till', 'Produced Till'),
    num(md.producedTill),
    true,
  );
  const scale = number('scale', tr.translate('meta-scale', 'Scale'), num(md.scale) ?? 87, false);
  const system = text('system', tr.translate('meta-system', 'System'), md.system);
  system.placeholder = known.systems.slice(0, 3).join(', ');
  const remarks = text('remarks', tr.translate('meta-remarks', 'Remarks'), md.remarks);
  const bedding = number('bedding', tr.translate('meta-bedding', 'Bedding'), m.bedding, false);
  const gauge = number('tracksize', tr.translate('meta-gauge', 'Gauge'), m.gauge, false);
  const material = choice(
    'trackMaterial',
    tr.translate('meta-material', 'Track Material'),
    materialOptions(),
    m.trackMaterial,
  );
  const status = choice(
    'catalogStatus',
    tr.translate('meta-status', 'Catalog Status'),
    statusOptions(),
    m.catalogStatus,
  );
  const answer = await showDialog(
    tr.translate('meta-title', 'Edit Module Metadata'),
    root,
    ['CLOSE', 'OK'],
    {
      okText: tr.translate('save', 'Save'),
      closeText: tr.translate('cancel', 'Cancel'),
    },
  );
  if (answer !== 'OK') return false;
  const set = (key: keyof typeof md, value: string | number | undefined): void => {
    if (value === undefined || value === '') delete md[key];
    else md[key] = String(value);
  };
  set('author', author.getValue().trim());
  set('manufacturer', manufacturer.getValue().trim());
  set('manufacturerUrl', url.getValue().trim());
  set('aliases', aliases.getValue().trim());
  set('producedFrom', from.getValue() === undefined ? undefined : Math.trunc(from.getValue()!));
  set('producedTill', till.getValue() === undefined ? undefined : Math.trunc(till.getValue()!));
  set('scale', scale.getValue() ?? 87);
  set('system', system.getValue().trim());
  set('remarks', remarks.getValue().trim());
  m.bedding = bedding.getValue() ?? 30;
  m.gauge = gauge.getValue() ?? 16.5;
  set('bedding', m.bedding);
  set('tracksize', m.gauge);
  const mat = material.getValue();
  if (mat && (MATERIALS as readonly string[]).includes(mat)) {
    m.trackMaterial = mat as (typeof MATERIALS)[number];
    set('trackMaterial', mat);
  }
  const st = status.getValue();
  if (st && (STATUSES as readonly string[]).includes(st)) {
    m.catalogStatus = st as (typeof STATUSES)[number];
    set('catalogStatus', st === 'active' ? undefined : st);
  }
  return true;
}

export type InfoField = 'length' | 'radius' | 'angle';

/** Which figures a piece of the kind has: length for straights and crossings, radius for curves, angle for curves and crossings. */
export function infoEditable(kind: string, which: InfoField): boolean {
  if (which === 'length')
    return ['straight', 'transition', 'crossing', 'crossswitch'].includes(kind);
  if (which === 'radius') return kind === 'curve';
  return ['curve', 'crossing', 'crossswitch'].includes(kind);
}

/** The pieces the list shows: of the chosen kind, and without discontinued or deprecated ones unless asked. */
export function visiblePieces(
  pieces: readonly Rail[],
  kind: string,
  showDiscontinued: boolean,
): Rail[] {
  return pieces.filter(
    (p) =>
      (kind === 'all' || p.kind === kind) && (showDiscontinued || p.catalogStatus === 'active'),
  );
}

/** The editor's drawing of the piece: its elements and what it keeps beside them. */
export interface DrawnPiece {
  elements: readonly Element[];
  kept: readonly Element[];
}

/** The editor in which the piece being edited is drawn, made by the application. */
export interface PieceDrawingEditor {
  readonly root: HTMLElement;
  /** Told after every change of the drawing made by the user. */
  onChange: () => void;
  /** The drawing's own "Make Element Drivable" was pressed. */
  onMakeDrivable: () => void;
  /** The editor's view goes on the page (its root is on the page by then). */
  attach(): void;
  /** Draws the piece, or nothing (the drawing tools are then off). */
  load(rail: Rail | null, gauge: number): void;
  drawn(): DrawnPiece;
  /** After the piece was made drivable from the drawing: which route each segment now belongs to. */
  retag(rail: Rail): void;
  /** The segments of these routes are drawn highlighted. */
  highlight(routes: ReadonlySet<string>): void;
  destroy(): void;
}

/** No drawing: the piece is what its properties say. */
class NoDrawing implements PieceDrawingEditor {
  readonly root = buildElement('div', { class: 'module-piece-editor' });
  onChange = (): void => {};
  onMakeDrivable = (): void => {};
  private rail: Rail | null = null;
  attach(): void {}
  load(rail: Rail | null): void {
    this.rail = rail;
  }
  drawn(): DrawnPiece {
    if (!this.rail) return { elements: [], kept: [] };
    const d = pieceDrawing(this.rail);
    return { elements: d.shown, kept: d.kept };
  }
  retag(): void {}
  highlight(): void {}
  destroy(): void {}
}

/** Asks whether a piece's changes are saved ("OK"), discarded ("NO") or kept for more work ("CLOSE"). */
export type PieceQuestion = (
  pieceId: string,
  storedText: string,
  editedText: string,
) => Promise<DialogResult>;

/** A piece in the module form, as the diff of its changes shows it. */
export function pieceText(rail: Rail | null): string {
  return rail ? writeZvl(rail.toNode(true), true) : '';
}

/**
 * The editor's state: the module being edited (a copy of the store's), the
 * piece being edited and its working copy. Changes of the piece go into the
 * working copy and reach the module only when they are settled.
 */
export class ModuleEditorState {
  module: ModuleRecord | null = null;
  dirty = false;
  pieceId: string | null = null;
  /** The piece as it is being edited; the module's own copy stays as it was. */
  working: Rail | null = null;
  /** The working copy differs from the module's piece (the drawing or the properties changed). */
  pieceDirty = false;
  /** The drawing changed since the working copy was last made from it. */
  drawingDirty = false;
  constructor(readonly host: ModuleEditorHost) {}

  private get log(): Pick<Console, 'error' | 'warn'> {
    return this.host.log ?? console;
  }

  /** Starts editing a copy of a loaded module. */
  async edit(name: string): Promise<void> {
    const r = await this.host.store.loadModule(name);
    this.module = r.cloneForSave();
    this.dirty = false;
    this.selectPiece(this.module.pieces()[0]?.id ?? null);
  }
  /** A new empty module; false when the name is taken. */
  create(name: string): boolean {
    const store = this.host.store;
    if (store.hasModule(name) || store.records.has(name)) return false;
    const m = new ModuleRecord(name);
    m.metadata = { scale: '87' };
    m.state = ModuleState.Loaded;
    this.module = m;
    this.dirty = true;
    this.selectPiece(null);
    return true;
  }
  /** Edits another piece from a fresh working copy (whatever the current one holds is dropped). */
  selectPiece(id: string | null): void {
    const stored = id ? (this.module?.piece(id) ?? null) : null;
    this.pieceId = stored ? stored.id : null;
    this.working = stored ? (stored.clone() as Rail) : null;
    this.pieceDirty = false;
    this.drawingDirty = false;
  }
  /** The piece being edited: the working copy. */
  piece(): Rail | null {
    return this.working;
  }
  /** Something in the drawing changed. */
  drawingChanged(): void {
    if (!this.working) return;
    this.pieceDirty = true;
    this.drawingDirty = true;
  }
  private pieceChanged(): void {
    this.pieceDirty = true;
  }
  /**
   * Settles the piece's changes before another piece, module or closing: a
   * changed drawing is made drivable first; when the working copy then
   * differs from the module's piece the question decides. False keeps the
   * piece being edited.
   */
  async settlePiece(ask: PieceQuestion, drawn: DrawnPiece | null = null): Promise<boolean> {
    const m = this.module;
    const id = this.pieceId;
    if (!m || !id || !this.working) return true;
    if (this.drawingDirty && drawn) this.takeDrawing(drawn);
    if (!this.pieceDirty) return true;
    const stored = m.piece(id);
    const before = pieceText(stored);
    const after = pieceText(this.working);
    if (before === after) {
      this.pieceDirty = false;
      return true;
    }
    const answer = await ask(id, before, after);
    if (answer === 'OK') {
      this.storePiece();
      return true;
    }
    if (answer === 'NO') {
      this.selectPiece(id);
      return true;
    }
    return false;
  }
  /** The working copy becomes the module's piece. */
  storePiece(): void {
    const m = this.module;
    if (!m || !this.pieceId || !this.working) return;
    const rail = this.working.clone() as Rail;
    // The map keeps its order when the piece is replaced under its id.
    m.pieceMap.set(rail.id, rail);
    this.dirty = true;
    this.pieceDirty = false;
  }
  /** The working copy made from the drawing and made drivable. */
  private takeDrawing(drawn: DrawnPiece): Rail | null {
    const w = this.working;
    if (!w) return null;
    this.working = pieceFromDrawing(w, drawn.elements, drawn.kept, this.host.context, this.log);
    this.drawingDirty = false;
    this.pieceDirty = true;
    return this.working;
  }
  /** Adds a new piece made drivable, stores it and selects it. */
  addPiece(spec: NewRailSpec): Rail {
    const m = this.module!;
    const rail = makeDrivable(
      railFromNode(newRailNode(spec, this.log), m, this.host.context),
      this.host.context,
      this.log,
    );
    m.pieceMap.set(rail.id, rail);
    this.dirty = true;
    this.selectPiece(rail.id);
    return rail;
  }
  deletePiece(): void {
    if (!this.module || !this.pieceId) return;
    this.module.pieceMap.delete(this.pieceId);
    this.dirty = true;
    this.selectPiece(this.module.pieces()[0]?.id ?? null);
  }
  /** Makes the working copy drivable, from the drawing when one is given. */
  makeDrivable(drawn: DrawnPiece | null = null): Rail | null {
    const p = this.working;
    if (!this.module || !p) return null;
    this.working = drawn ? this.takeDrawing(drawn) : makeDrivable(p, this.host.context, this.log);
    this.drawingDirty = false;
    this.pieceChanged();
    return this.working;
  }
  /** Adds the current piece mirrored across its X axis under a new id, naming it as its counterpart. */
  mirroredCounterpart(id: string): Rail | null {
    const m = this.module;
    const p = this.pieceId ? (m?.piece(this.pieceId) ?? null) : null;
    if (!m || !p || !id.trim() || m.pieceMap.has(id.trim())) return null;
    const copy = mirroredPiece(p);
    copy.id = id.trim();
    copy.mirror = p.id;
    m.pieceMap.set(copy.id, copy);
    this.dirty = true;
    this.selectPiece(copy.id);
    return copy;
  }
  /** Declares the piece's mirror image: none, the piece itself (turned) or another piece. */
  setMirror(id: string | null): void {
    const p = this.piece();
    if (!p || (p.mirror ?? null) === id) return;
    p.mirror = id;
    this.pieceChanged();
  }
  /** The modules a transition piece leads to, sorted, without its own module. */
  setTransitionTargets(names: Iterable<string>): void {
    const p = this.piece();
    const own = this.module?.name;
    if (!p) return;
    p.transitionTargets = [...new Set(names)]
      .filter((n) => n !== own)
      .sort((a, b) => a.localeCompare(b));
    this.pieceChanged();
  }
  /** Another kind; a switch starts as a left one, a special piece as a turntable. */
  setKind(kind: string): void {
    const p = this.piece();
    if (!p || p.kind === kind || !(KINDS as readonly string[]).includes(kind)) return;
    p.kind = kind as Rail['kind'];
    if (kind === 'switch' && p.switchSubtype === 'none') p.switchSubtype = 'left';
    if (kind === 'special' && p.specialSubtype === 'none') p.specialSubtype = 'turntable';
    this.pieceChanged();
  }
  setSubtype(sub: string): void {
    const p = this.piece();
    if (!p || p.subtype() === sub) return;
    if (p.kind === 'switch' && (switchSubtypes as readonly string[]).includes(sub))
      p.switchSubtype = sub as Rail['switchSubtype'];
    else if (p.kind === 'special' && (specialSubtypes as readonly string[]).includes(sub))
      p.specialSubtype = sub as Rail['specialSubtype'];
    else return;
    this.pieceChanged();
  }
  /** One of the catalogue's figure texts; empty clears it. */
  setInfo(which: InfoField, text: string): void {
    const p = this.piece();
    const value = text.trim() === '' ? null : text.trim();
    if (!p) return;
    const key = which === 'length' ? 'infoLength' : which === 'radius' ? 'infoRadius' : 'infoAngle';
    if ((p[key] ?? null) === value) return;
    p[key] = value;
    this.pieceChanged();
  }
  setRemark(text: string): void {
    const p = this.piece();
    const value = text.trim() === '' ? null : text;
    if (!p || (p.remark ?? null) === value) return;
    p.remark = value;
    this.pieceChanged();
  }
  /** A new setting of the piece mapping every connector to itself; false when the name is taken or empty. */
  addSetting(name: string): boolean {
    const p = this.piece();
    const id = name.trim();
    if (!p || !id || p.settings.has(id)) return false;
    const s = new Setting();
    s.id = id;
    s.parent = p;
    for (const c of p.connectors.keys()) s.pairs.set(c, c);
    p.settings.set(id, s);
    this.pieceChanged();
    return true;
  }
  deleteSetting(name: string): void {
    if (this.piece()?.settings.delete(name)) this.pieceChanged();
  }
  /** The exit a setting leads an entry connector to. */
  setExit(setting: string, from: string, to: string): void {
    const s = this.piece()?.settings.get(setting);
    if (!s || s.pairs.get(from) === to) return;
    s.pairs.set(from, to);
    this.pieceChanged();
  }
  /** Saves into the library and tells how it went; a failure keeps the module dirty. */
  async save(): Promise<boolean> {
    const m = this.module;
    if (!m) return true;
    try {
      const outcome = await this.host.store.saveUserModule(m);
      reportStoreOutcome(moduleMessages(), outcome, m.name, this.host.report);
      if (outcome.total > 0 && outcome.failed < outcome.total) {
        this.dirty = false;
        // The stored copy was stamped; later saves keep its "created" and "basedOn".
        const saved = this.host.store.trackModule(m.name);
        for (const k of ['created', 'modified', 'basedOn'] as const)
          if (saved?.metadata[k] !== undefined) m.metadata[k] = saved.metadata[k];
      }
      return !this.dirty;
    } catch (e) {
      (this.host.log ?? console).error('Failed to save module', e);
      return false;
    }
  }
  /** The stored text of the module, or none for a module never stored. */
  async storedText(): Promise<string> {
    const m = this.module;
    if (!m) return '';
    try {
      const bytes = await this.host.store.moduleBytes(m.name);
      return new TextDecoder('windows-1252').decode(bytes).replace(/^<\?xml[^>]*>\s*/, '');
    } catch {
      return '';
    }
  }
}

function row(label: string, value: string): HTMLElement {
  const r = buildElement('div', { class: 'left-content-right no-height module-editor-row' });
  r.style.cssText = 'gap:8px;align-items:flex-start';
  const l = buildElement('span', { class: 'content' });
  l.style.flex = '0 0 auto';
  l.textContent = label;
  // Long values (a module's remarks) wrap beside their label.
  const v = buildElement('span', { class: 'module-editor-value' });
  v.style.cssText = 'flex:1 1 auto;min-width:0;text-align:right;overflow-wrap:anywhere';
  v.textContent = value;
  r.append(l, v);
  return r;
}

function originNote(state: ModuleEditorState): string {
  const m = state.module;
  if (!m) return '';
  const store = state.host.store;
  const origin = store.records.get(m.name) ? store.originOf(m.name) : null;
  if (origin === 'library') {
    let note = store.overridesShipped(m.name)
      ? tr.translate(
          'note-override',
          'You are editing your own version of this module, which replaces the one that comes with Kolmo.',
        )
      : tr.translate('note-library', 'This module is in your library.');
    if (store.shippedChanged(m.name))
      note +=
        ' ' +
        tr.translate('note-shipped-changed', "Kolmo's version has changed since you took it over.");
    return note;
  }
  if (origin === 'plan')
    return tr.translate(
      'note-plan',
      'This module comes with the open plan and is not in your library; saving it puts it there.',
    );
  if (origin === 'session')
    return tr.translate(
      'note-session',
      'This module was loaded for this session only and is not in your library; saving it puts it there.',
    );
  return '';
}

/** Opens the editor; resolves when it is closed. */
export async function openModuleEditor(host: ModuleEditorHost): Promise<void> {
  const state = new ModuleEditorState(host);
  const drawing = host.drawingEditor?.() ?? new NoDrawing();
  const root = buildElement('div', { class: 'module-editor left-content-right' });
  root.style.cssText = 'min-width:56em;min-height:28em;gap:12px;align-items:flex-start';
  const column = buildElement('div', {
    class: 'top-content-bottom no-height module-editor-module',
  });
  column.style.width = '22em';
  const meta = buildElement('div', { class: 'module-editor-metadata' });
  const pieceBox = buildElement('div', {
    class: 'content top-content-bottom no-height module-editor-pieces',
  });
  const props = buildElement('div', { class: 'module-editor-properties' });
  props.style.width = '20em';

  const list = new ListView<Rail>(
    [
      { id: 'id', title: tr.translate('column-id', 'ID') },
      { id: 'kind', title: tr.translate('column-type', 'Rail Type') },
    ],
    (c, r) => (c === 'id' ? r.id : r.kind),
    false,
    (r) => r.id,
  );
  list.onSelectionChange((ids) => {
    const id = ids[0] ?? null;
    if (id === state.pieceId) return;
    void settlePiece().then((settled) => {
      if (settled) {
        state.selectPiece(id);
        loadDrawing();
        drawProps();
      } else if (state.pieceId) list.setSelection([state.pieceId], true);
    });
  });

  /** The drawing shows the piece being edited, the routes of the chosen setting highlighted. */
  const loadDrawing = (): void => {
    drawing.load(state.working, state.module?.gauge ?? 16.5);
    highlightSetting();
  };
  const highlightSetting = (): void => {
    const p = state.working;
    drawing.highlight(
      p
        ? routesOfSetting(
            p,
            chosenSetting && p.settings.has(chosenSetting)
              ? chosenSetting
              : ([...p.settings.keys()][0] ?? null),
          )
        : new Set(),
    );
  };
  /** Asks about the piece's changes, showing them as a line diff. */
  const askPieceChanges: PieceQuestion = (id, before, after) => {
    const box = buildElement('div', {
      class: 'top-content-bottom no-height module-editor-piece-changes',
    });
    const caption = buildElement('div', { class: 'space-top' });
    caption.textContent = tr.translate('changes', 'Changes:');
    box.append(caption, lineDiffView(before, after, host.settings));
    return askSaveDiscard(id, wrapElement(box));
  };
  const settlePiece = (): Promise<boolean> => state.settlePiece(askPieceChanges, drawing.drawn());
  drawing.onChange = () => state.drawingChanged();
  drawing.onMakeDrivable = () => makeDrivableNow();

  const drawMeta = (): void => {
    meta.replaceChildren();
    const m = state.module;
    if (!m) {
      meta.textContent = tr.translate('no-module', 'No module selected');
      return;
    }
    const note = originNote(state);
    if (note) {
      const n = buildElement('div', { class: 'space-bottom module-editor-note' });
      n.textContent = note;
      meta.appendChild(n);
    }
    if (host.store.records.has(m.name) && host.store.originOf(m.name) === 'library') {
      const actions = buildElement('div', {
        class: 'left-content-right no-height space-bottom module-editor-library',
      });
      actions.style.flexWrap = 'wrap';
      actions.append(
        earlier.getElement(),
        (host.store.overridesShipped(m.name) ? revert : remove).getElement(),
      );
      meta.appendChild(actions);
    }
    const metaButtons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    metaButtons.style.flexWrap = 'wrap';
    metaButtons.append(metadataButton.getElement(), profileButton.getElement());
    meta.appendChild(metaButtons);
    const na = tr.translate('na', 'N/A');
    const md = m.metadata;
    const scale = md.scale ? '1:' + md.scale : na;
    const from = md.producedFrom ?? '';
    const till = md.producedTill ?? '';
    const produced =
      from && till
        ? from + ' - ' + till
        : from
          ? fillPlaceholders(tr.translate('produced-since', 'since {0}'), [from])
          : till
            ? fillPlaceholders(tr.translate('produced-until', 'until {0}'), [till])
            : na;
    const optionText = (options: { id: string; text: string }[], id: string) =>
      options.find((o) => o.id === id)?.text ?? id;
    meta.append(
      row(tr.translate('name', 'Name'), m.name),
      row(tr.translate('author', 'Author'), md.author ?? na),
      row(tr.translate('manufacturer', 'Manufacturer'), md.manufacturer ?? na),
      row(tr.translate('manufacturer-url', 'Manufacturer URL'), md.manufacturerUrl ?? na),
      row(tr.translate('produced', 'Produced'), produced),
      row(tr.translate('scale', 'Scale'), scale),
      row(tr.translate('system', 'System'), md.system ?? na),
      row(tr.translate('remarks', 'Remarks'), md.remarks ?? na),
      row(tr.translate('bedding', 'Bedding'), md.bedding === undefined ? na : m.bedding + ' mm'),
      row(tr.translate('gauge', 'Gauge'), md.tracksize === undefined ? na : m.gauge + ' mm'),
      row(
        tr.translate('material', 'Track Material'),
        md.trackMaterial === undefined ? na : optionText(materialOptions(), m.trackMaterial),
      ),
      row(tr.translate('status', 'Catalog Status'), optionText(statusOptions(), m.catalogStatus)),
    );
  };
  const drawProps = (): void => {
    props.replaceChildren();
    const p = state.piece();
    if (!p) return;
    const routes = [...p.routeElements.values()]
      .map((r) => r.id + ': ' + r.a + ' → ' + r.b)
      .join(', ');
    const routesRow = row(tr.translate('routes', 'Routes'), routes || '-');
    props.append(
      row(tr.translate('id', 'ID'), p.id),
      row(tr.translate('module', 'Module'), state.module?.name ?? ''),
      editable(tr.translate('rail-type', 'Rail Type'), kindChoice(p)),
      ...(p.kind === 'switch' || p.kind === 'special'
        ? [editable(tr.translate('rail-subtype', 'Type'), subtypeChoice(p))]
        : []),
      editable(tr.translate('length', 'Length'), infoInput(p, 'length')),
      editable(tr.translate('radius', 'Radius'), infoInput(p, 'radius')),
      editable(tr.translate('angle', 'Angle'), infoInput(p, 'angle')),
      editable(tr.translate('remark', 'Remark'), remarkInput(p)),
      ...(p.kind === 'transition'
        ? [editable(tr.translate('transition-to', 'Transition to:'), transitionButton(p))]
        : []),
      editable(tr.translate('mirror-image', 'Mirror image:'), mirrorChoice(p)),
      routesRow,
      row(tr.translate('settings', 'Settings'), [...p.settings.keys()].join(', ') || '-'),
    );
    routesRow.classList.add('module-editor-routes');
    props.appendChild(settingsEditor(p));
  };
  const editable = (label: string, widget: HTMLElement): HTMLElement => {
    const r = buildElement('div', {
      class: 'left-content-right center no-height module-editor-row',
    });
    const l = buildElement('span', { class: 'content' });
    l.textContent = label;
    r.append(l, widget);
    return r;
  };
  const kindChoice = (p: Rail): HTMLElement => {
    const choice = new SingleSelect(kindOptions());
    choice.ariaLabel = tr.translate('rail-type', 'Rail Type');
    choice.setValue(p.kind, true);
    choice.onChange((kind) => {
      if (kind) state.setKind(kind);
      drawProps();
    });
    choice.getElement().setAttribute('data-field', 'rail-type');
    return choice.getElement();
  };
  const subtypeChoice = (p: Rail): HTMLElement => {
    const choice = new SingleSelect(
      p.kind === 'switch' ? switchTypeOptions() : specialTypeOptions(),
    );
    choice.ariaLabel = tr.translate('rail-subtype', 'Type');
    choice.setValue(p.subtype(), true);
    choice.onChange((sub) => sub && state.setSubtype(sub));
    choice.getElement().setAttribute('data-field', 'rail-subtype');
    return choice.getElement();
  };
  /** The catalogue's figure texts, editable where the kind has that figure. */
  const infoInput = (p: Rail, which: InfoField): HTMLElement => {
    const input = new StringInput();
    input.setValue(
      (which === 'length' ? p.infoLength : which === 'radius' ? p.infoRadius : p.infoAngle) ?? '',
      true,
    );
    input.setDisabled(!infoEditable(p.kind, which));
    input.onChange((text) => state.setInfo(which, text));
    input.getElement().setAttribute('data-field', 'info-' + which);
    return input.getElement();
  };
  const remarkInput = (p: Rail): HTMLElement => {
    const input = new StringInput();
    input.setValue(p.remark ?? '', true);
    input.onChange((text) => state.setRemark(text));
    input.getElement().setAttribute('data-field', 'remark');
    return input.getElement();
  };
  const transitionButton = (p: Rail): HTMLElement => {
    const b = new Button(
      p.transitionTargets.length ? p.transitionTargets.join(', ') : tr.translate('none', '(none)'),
    );
    b.onClick(
      () =>
        void selectModulesDialog(host.store, p.transitionTargets, 'several', {
          settings: host.settings,
          saveSettings: host.saveSettings,
        }).then((chosen) => {
          if (!chosen) return;
          state.setTransitionTargets(chosen);
          drawProps();
        }),
    );
    b.getElement().setAttribute('data-field', 'transition-to');
    return b.getElement();
  };
  const mirrorChoice = (p: Rail): HTMLElement => {
    const others = (state.module?.pieces() ?? [])
      .map((x) => x.id)
      .filter((id) => id !== p.id)
      .sort((a, b) => a.localeCompare(b));
    const choice = new SingleSelect([
      { id: '', text: tr.translate('mirror-none', '(not declared)') },
      { id: p.id, text: tr.translate('mirror-itself', '(itself, turned)') },
      ...others.map((id) => ({ id, text: id })),
    ]);
    choice.setValue(p.mirror ?? '', true);
    choice.onChange((id) => state.setMirror(id ? id : null));
    choice.getElement().setAttribute('data-field', 'mirror');
    return choice.getElement();
  };
  let chosenSetting: string | null = null;
  /** The piece's settings: one chosen, its entries each with a choice of the exit connector. */
  const settingsEditor = (p: Rail): HTMLElement => {
    const box = buildElement('fieldset', { class: 'module-editor-settings' });
    const legend = buildElement('legend');
    legend.textContent = tr.translate('settings', 'Settings');
    box.appendChild(legend);
    const ids = [...p.settings.keys()];
    if (!chosenSetting || !p.settings.has(chosenSetting)) chosenSetting = ids[0] ?? null;
    const row = buildElement('div', { class: 'left-content-right center no-height' });
    if (chosenSetting) {
      const choice = new SingleSelect(ids.map((id) => ({ id, text: id })));
      choice.setValue(chosenSetting, true);
      choice.getElement().setAttribute('data-field', 'setting');
      choice.onChange((id) => {
        chosenSetting = id ?? null;
        drawProps();
        highlightSetting();
      });
      row.appendChild(choice.getElement());
    }
    const addSetting = button(
      'add-setting',
      tr.translate('add-setting', 'Add Setting'),
      async () => {
        const name = await promptForText(
          tr.translate('add-setting-prompt', 'Enter new setting name:'),
          '',
          tr.translate('add-setting', 'Add Setting'),
        );
        if (!name) return;
        if (!state.addSetting(name)) {
          await showWarningMessage(tr.translate('setting-exists', 'Setting already exists!'));
          return;
        }
        chosenSetting = name.trim();
        drawProps();
      },
    );
    row.appendChild(addSetting.getElement());
    if (chosenSetting) {
      const name = chosenSetting;
      const deleteSetting = button(
        'delete-setting',
        tr.translate('delete-setting', 'Delete Setting'),
        async () => {
          const text = buildElement('div');
          text.textContent = fillPlaceholders(
            tr.translate(
              'delete-setting-confirm',
              'Are you sure you want to delete the setting "{setting}"?',
            ),
            { setting: name },
          );
          if (
            (await showDialog(tr.translate('delete-setting', 'Delete Setting'), text, [
              'CLOSE',
              'OK',
            ])) !== 'OK'
          )
            return;
          state.deleteSetting(name);
          chosenSetting = null;
          drawProps();
        },
      );
      row.appendChild(deleteSetting.getElement());
    }
    box.appendChild(row);
    const setting = chosenSetting ? p.settings.get(chosenSetting) : undefined;
    const connectors = [...p.connectors.keys()].map((id) => ({ id, text: id }));
    for (const [from, to] of setting?.pairs ?? []) {
      const entry = buildElement('div', {
        class: 'left-content-right center no-height module-editor-setting-entry',
      });
      const label = buildElement('span', { class: 'content' });
      label.textContent = from + ' →';
      const exit = new SingleSelect(connectors);
      exit.setValue(to, true);
      exit.getElement().setAttribute('data-field', 'exit-' + from);
      exit.onChange((id) => {
        if (id) state.setExit(setting!.id, from, id);
      });
      entry.append(label, exit.getElement());
      box.appendChild(entry);
    }
    return box;
  };
  // The kind filter and the archive toggle narrow the piece list.
  const kindFilter = new SingleSelect([
    { id: 'all', text: tr.translate('kind-all', 'All kinds') },
    ...kindOptions(),
  ]);
  kindFilter.ariaLabel = tr.translate('kind-filter', 'Rail type filter');
  kindFilter.setValue('all', true);
  kindFilter.getElement().setAttribute('data-field', 'kind-filter');
  const archive = new Checkbox(
    tr.translate('show-discontinued-elements', 'Show discontinued elements'),
  );
  archive.setChecked(settingFlag(host.settings, 'show-discontinued-elements'));
  archive.getElement().classList.add('module-editor-archive');
  const drawPieces = (): void => {
    list.setData(
      visiblePieces(
        state.module?.pieces() ?? [],
        kindFilter.getValue() ?? 'all',
        archive.getValue(),
      ),
    );
    if (state.pieceId) list.setSelection([state.pieceId], true);
    drawProps();
  };
  const drawAll = (): void => {
    drawMeta();
    drawPieces();
    loadDrawing();
  };
  /** Settles the piece, then a dirty module, before another is taken: false keeps the current one. */
  const settle = async (): Promise<boolean> => {
    if (!(await settlePiece())) return false;
    if (!state.module || !state.dirty) return true;
    const answer = await askSaveDiscard(state.module.name);
    if (answer === 'OK') return state.save();
    return answer === 'NO';
  };

  const button = (key: string, text: string, action: () => void | Promise<void>): Button => {
    const b = new Button(text);
    b.onClick(
      () =>
        void Promise.resolve(action()).catch((e: unknown) =>
          (host.log ?? console).error('Module editor failed', e),
        ),
    );
    b.getElement().setAttribute('data-action', key);
    return b;
  };
  /** Routes and settings from the drawing; the drawing learns its segments' routes. */
  const makeDrivableNow = (): void => {
    const rail = state.makeDrivable(drawing.drawn());
    if (!rail) return;
    drawing.retag(rail);
    drawPieces();
    highlightSetting();
    showInfoToast(tr.translate('made-drivable', 'Element made drivable'));
  };
  const selectModule = button(
    'select-module',
    tr.translate('select-module', 'Select Module'),
    async () => {
      const name = await selectOneModule(
        host.store,
        { settings: host.settings, saveSettings: host.saveSettings },
        state.module?.name,
      );
      if (!name || !(await settle())) return;
      await state.edit(name);
      drawAll();
    },
  );
  const createModule = button(
    'create-module',
    tr.translate('create-module', 'Create Module'),
    async () => {
      const name = await promptForText(
        tr.translate('create-module-prompt', 'Enter module name:'),
        '',
        tr.translate('create-module', 'Create Module'),
      );
      if (!name) return;
      if (!(await settle())) return;
      if (!state.create(name)) {
        await showWarningMessage(
          fillPlaceholders(
            tr.translate(
              'name-taken',
              'A module named "{0}" already exists. Please choose a different name.',
            ),
            [name],
          ),
        );
        return;
      }
      drawAll();
      await editMetadata();
    },
  );
  const diff = button('diff-module', tr.translate('diff-module', 'Diff Module'), async () => {
    if (!state.module) return;
    await showModuleDiff(
      await state.storedText(),
      state.module.toText(),
      host.settings,
      host.saveSettings,
    );
  });
  const addRail = button('add-rail', tr.translate('add-rail', 'Add New Rail'), async () => {
    if (!state.module) return;
    const kind = kindFilter.getValue();
    const spec = await askNewRail(
      new Set(state.module.pieceMap.keys()),
      kind && kind !== 'all' ? kind : null,
    );
    if (!spec || !(await settlePiece())) return;
    state.addPiece(spec);
    drawPieces();
    loadDrawing();
  });
  const deleteRail = button(
    'delete-rail',
    tr.translate('delete-rail', 'Delete Selected Rail'),
    async () => {
      if (!state.piece()) return;
      const text = buildElement('div');
      text.textContent =
        tr.translate('delete-text', 'Are you sure you want to delete this element?') +
        ' ' +
        tr.translate(
          'delete-warning',
          'Warning: Some plans may not work if this element is missing.',
        );
      const answer = await showDialog(
        tr.translate('delete-title', 'Delete Element'),
        text,
        ['CLOSE', 'OK'],
        {
          okText: tr.translate('delete', 'Delete'),
          closeText: tr.translate('cancel', 'Cancel'),
        },
      );
      if (answer !== 'OK') return;
      state.deletePiece();
      drawPieces();
      loadDrawing();
    },
  );
  const earlier = button(
    'earlier-versions',
    tr.translate('earlier-versions', 'Earlier versions…'),
    async () => {
      const m = state.module;
      if (!m) return;
      const version = await showEarlierVersionsDialog(
        m.name,
        await host.store.earlierVersions(m.name),
      );
      if (!version) return;
      reportStoreOutcome(
        moduleMessages(),
        await host.store.restoreEarlierVersion(m.name, version),
        m.name,
        host.report,
      );
      await state.edit(m.name);
      drawAll();
    },
  );
  const revert = button(
    'use-shipped',
    tr.translate('use-shipped', "Use Kolmo's version…"),
    async () => {
      const m = state.module;
      if (!m || !(await confirmRevertModule(host.store, m.name))) return;
      await state.edit(m.name);
      drawAll();
    },
  );
  const remove = button(
    'remove-from-library',
    tr.translate('remove-from-library', 'Remove from my library…'),
    async () => {
      const m = state.module;
      if (!m || !(await confirmRemoveModule(host.store, m.name))) return;
      // What is left is the editor's copy; saving it puts it back.
      state.dirty = true;
      drawAll();
    },
  );
  const editMetadata = async (): Promise<void> => {
    const m = state.module;
    if (!m) return;
    const infos = host.store.allModuleInfos();
    const sorted = (list: (string | null)[]) =>
      [...new Set(list.filter((x): x is string => !!x))].sort((a, b) => a.localeCompare(b));
    if (
      await editModuleMetadata(m, {
        manufacturers: sorted(infos.map((i) => i.manufacturer)),
        systems: sorted(infos.map((i) => i.system)),
      })
    ) {
      state.dirty = true;
      drawMeta();
    }
  };
  const metadataButton = button(
    'edit-metadata',
    tr.translate('edit-metadata', 'Edit Module Metadata'),
    editMetadata,
  );
  const profileButton = button(
    'track-profile',
    tr.translate('track-profile', 'Track Profile'),
    async () => {
      const m = state.module;
      if (!m) return;
      const edited = await openTrackProfileDialog(m.profile, m.scale, m.gauge, m.bedding).result;
      if (!edited) return;
      m.profile = edited;
      state.dirty = true;
      drawMeta();
    },
  );
  const download = new SaveFileButton(
    tr.translate('download-module', 'Download Module'),
    () => uniqueZvlName(state.module?.name ?? 'module', []),
    () => state.module?.toBytes(),
  );
  download.getElement().setAttribute('data-action', 'download-module');
  const mirrored = button(
    'mirrored-counterpart',
    tr.translate('mirrored-counterpart', 'Create Mirrored Counterpart…'),
    async () => {
      const m = state.module;
      if (!m || !state.piece() || !(await settlePiece())) return;
      const id = await promptForText(
        tr.translate('mirrored-id', 'ID of the mirrored element:'),
        '',
        tr.translate('mirrored-title', 'Create Mirrored Counterpart'),
        {
          validator: (text) => text.trim() !== '' && !m.pieceMap.has(text.trim()),
        },
      );
      if (!id || !state.mirroredCounterpart(id)) return;
      drawPieces();
      loadDrawing();
    },
  );
  const buttons = buildElement('div', { class: 'left-content-right no-height space-bottom' });
  buttons.style.flexWrap = 'wrap';
  buttons.append(
    selectModule.getElement(),
    createModule.getElement(),
    diff.getElement(),
    download.getElement(),
  );
  const pieceButtons = buildElement('div', { class: 'left-content-right no-height space-top' });
  pieceButtons.append(addRail.getElement(), deleteRail.getElement(), mirrored.getElement());
  pieceButtons.style.flexWrap = 'wrap';
  kindFilter.onChange(() => drawPieces());
  archive.onChange((on) => {
    setSettingFlag(host.settings, 'show-discontinued-elements', on);
    host.saveSettings?.();
    drawPieces();
  });
  const filters = buildElement('div', {
    class: 'left-content-right center no-height space-bottom',
  });
  filters.append(kindFilter.getElement(), archive.getElement());
  pieceBox.appendChild(filters);
  column.append(buttons, meta);
  const listBox = buildElement('div', { class: 'content' });
  listBox.style.cssText = 'height:16em;flex:0 0 auto';
  listBox.appendChild(list.getElement());
  pieceBox.append(listBox, pieceButtons);
  // The module and its pieces on the left, the drawing in the middle, the piece's properties on the right.
  pieceBox.style.flex = '0 0 auto';
  column.append(pieceBox);
  column.style.cssText = 'width:22em;flex:0 0 auto;overflow:auto;max-height:100%';
  props.style.cssText = 'width:20em;flex:0 0 auto;overflow:auto;max-height:100%';
  root.style.height = '100%';
  root.style.alignItems = 'stretch';
  root.append(column, drawing.root, props);
  drawAll();
  const tabs = buildElement('div', { class: 'top-content-bottom module-editor-tabs' });
  tabs.style.cssText = 'height:100%';
  const admin = host.devel?.()
    ? adminTab(
        host,
        async (moduleName, pieceId) => {
          showTab('module');
          if (!(await settle())) return;
          await state.edit(moduleName);
          state.selectPiece(pieceId);
          drawAll();
        },
        kindOptions(),
        [...switchTypeOptions(), ...specialTypeOptions()].map(({ id, text }) => ({
          id,
          text: text ?? id,
        })),
      )
    : null;
  const showTab = (id: string): void => {
    root.style.display = id === 'module' ? '' : 'none';
    if (admin) admin.root.style.display = id === 'admin' ? '' : 'none';
    if (id === 'admin') void admin?.open();
  };
  if (admin) {
    const switcher = buildElement('div', { class: 'left-content-right no-height space-bottom' });
    for (const [id, title] of [
      ['module', tr.translate('tab-module', 'Module')],
      ['admin', tr.translate('tab-admin', 'Admin')],
    ] as const) {
      const b = buildElement('button', {
        class: 'module-editor-tab',
        'data-tab': id,
        type: 'button',
      });
      b.textContent = title;
      b.addEventListener('click', () => showTab(id));
      switcher.appendChild(b);
    }
    tabs.append(switcher, root, admin.root);
    showTab('module');
  } else tabs.appendChild(root);

  const dialog = openDialog(tr.translate('title', 'Module Editor'), tabs, ['CLOSE', 'OK'], {
    closeText: tr.translate('close', 'Close'),
    headerIcons: [helpIcon('module-editor')],
    sizePercent: 96,
    onOpen: () => {
      drawing.attach();
      loadDrawing();
    },
    closeVeto: async (r) => {
      if (r === 'OK') return (await settlePiece()) && (!state.dirty || (await state.save()));
      return settle();
    },
  });
  try {
    await dialog.result;
  } finally {
    drawing.destroy();
  }
}
