// The module editor's own dialogs: adding a new piece and editing a module's
// metadata.

import { buildElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import type { ModuleRecord } from '../modules/module-record';
import {
  newRailProblem,
  newRailConnectorCount,
  newRailFields,
  type NewRailSpec,
} from '../modules/module-editing';
import { showDialog } from '../toolkit/dialogs';
import { SingleSelect, StringInput } from '../toolkit/inputs';
import { integerInput, numberInput, type NumberInput } from '../toolkit/number-input';
import {
  KINDS,
  MATERIALS,
  STATUSES,
  kindOptions,
  materialOptions,
  specialTypeOptions,
  statusOptions,
  switchTypeOptions,
} from './module-editor-choices';

const tr = new Translator('app', 'module-editor');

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
