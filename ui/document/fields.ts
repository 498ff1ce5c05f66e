// Field tables: every element class lists its file attributes once, with
// their value type, default, older names, how they scale and when they are
// written. Reading, writing, copying, the known-attribute check, the rows of
// a property panel and the differences between two states all come from the
// table; what a table cannot say (compound values, forms that depend on an
// attribute read before) is a small hook of the field.

import { formatNumber } from '../foundation/numeric';
import { Color, parseColor } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { replacedValueLog, unreadableNumbers } from './read-notes';
import { formatPoint, parsePoint, type ZvlNode } from './zvl';

/** The kind of value an attribute holds. */
export type FieldType =
  | 'number'
  | 'integer'
  | 'boolean'
  | 'text'
  | 'colour'
  | 'point'
  | 'pose'
  | 'enum'
  | 'texts'
  | 'compound';

/**
 * How a value follows the plan: "model" in plan millimetres, "world" in
 * prototype millimetres (divided by the plan scale), "annotation" in printed
 * millimetres (times the annotation scale), "none" without a length.
 */
export type ScaleRule = 'model' | 'world' | 'annotation' | 'none';

/** When an attribute is written: always, when its value differs from the default, when it has a value, or by its class only. */
export type WriteRule = 'always' | 'changed' | 'set' | 'never';

/** One attribute of an element class. E is the class, for the hooks. */
export interface Field<E = any> {
  /** The attribute's name in files. */
  name: string;
  /** The property that holds the value (the name when not given); null: no value of its own (the hooks keep it, or it is dropped). */
  key?: string | null;
  type: FieldType;
  /** The value of an element that did not read the attribute (copied for colours and points). */
  default?: unknown;
  /** The value of an unreadable text (the default when not given). */
  fallback?: unknown;
  /** Older names read into the same value. */
  legacy?: readonly string[];
  /** The values of an enumeration; any other text reads as the fallback. */
  values?: readonly string[];
  scale?: ScaleRule;
  /** Written when (the default: when the value differs from the default). */
  when?: WriteRule;
  /** Numbers: "plain" writes the shortest text JavaScript gives, the default ten decimals at most. */
  precision?: 'plain';
  /** Numbers: an infinite value reads as unreadable too. */
  finite?: boolean;
  /** Colours: "full" writes eight hex digits, the default six when opaque. */
  hex?: 'full';
  /** getAttribute answers with the written text (under the field's name, or the name given). */
  answers?: boolean | string;
  /** Not a row of the property panel (identities, values the user does not edit). */
  internal?: boolean;
  /** Written before the attributes an element keeps without taking them. */
  beforeStored?: boolean;
  /** Takes the place of a base class's field of this name (neither read nor written any more). */
  replaces?: string;
  /** A value from a text; undefined: unreadable. */
  parse?(text: string, moduleForm: boolean, element: E): unknown;
  /** The text of a value; null: not written. */
  format?(value: any, moduleForm: boolean, element: E): string | null;
  /** Reading by the class's own code (name: the attribute as read); false: not this field's after all (the next one of the name is asked). */
  read?(element: E, text: string, moduleForm: boolean, name: string): boolean | void;
  /** Run after the value was stored. */
  onRead?(element: E, text: string, moduleForm: boolean): void;
  /** Writing by the class's own code. */
  write?(element: E, node: ZvlNode, moduleForm: boolean): void;
  /** The value when it is not a plain property. */
  get?(element: E): unknown;
  set?(element: E, value: unknown): void;
  /** Copying by the class's own code. */
  copy?(to: E, from: E): void;
  /** Equality of two values when the type's is not the right one. */
  same?(a: any, b: any): boolean;
}

/** A class with its own field table. */
export interface FieldOwner {
  readonly fields?: readonly Field[];
  /** The class keeps every attribute it does not take without a warning. */
  readonly keepsAllAttributes?: boolean;
}

/** A field of a class's merged table, with the class that declared it. */
interface Entry {
  field: Field;
  owner: Function;
}

/** The merged table of a class: its own fields after those of its bases. */
export interface FieldTable {
  /** Write order: base classes first. */
  readonly entries: readonly Entry[];
  /** By attribute name (and older names): the most derived first. */
  readonly byName: ReadonlyMap<string, readonly Entry[]>;
  readonly keepsAll: boolean;
  /** The fields written before, and after, the kept attributes. */
  readonly leading: readonly Field[];
  readonly trailing: readonly Field[];
  /** Properties set on a new element: the key and the default, and whether the default is copied. */
  readonly defaults: readonly { key: string; value: unknown; copied: boolean }[];
  /** How each field is copied, with the class that declared it. */
  readonly copies: readonly { owner: Function; copy: (to: any, from: any) => void }[];
}

/** Where a class keeps its merged table (an own property of the class, so a subclass builds its own). */
const TABLE = Symbol('field table');

/** The merged field table of an element's class. */
export function fieldTableOf(element: object): FieldTable {
  const ctor = element.constructor as Function & { [TABLE]?: FieldTable };
  if (Object.prototype.hasOwnProperty.call(ctor, TABLE)) return ctor[TABLE]!;
  const t = buildTable(ctor);
  Object.defineProperty(ctor, TABLE, { value: t });
  return t;
}

/** Values of these types are plain numbers, flags and texts, copied as they are. */
const PLAIN_TYPES: ReadonlySet<FieldType> = new Set(['number', 'integer', 'boolean', 'text', 'enum']);

function copierOf(field: Field): ((to: any, from: any) => void) | null {
  if (field.copy) return field.copy;
  if (field.get) return field.set ? (to, from) => store(to, field, copyValue(valueOf(from, field))) : null;
  if (field.key === null) return null;
  const key = field.key ?? field.name;
  return PLAIN_TYPES.has(field.type)
    ? (to, from) => {
        to[key] = from[key];
      }
    : (to, from) => {
        to[key] = copyValue(from[key]);
      };
}

function buildTable(ctor: Function): FieldTable {
  const chain: Function[] = [];
  for (let c: Function | null = ctor; c && c !== Function.prototype; c = Object.getPrototypeOf(c)) chain.unshift(c);
  let entries: Entry[] = [];
  let keepsAll = false;
  for (const c of chain) {
    const own = c as FieldOwner;
    if (Object.prototype.hasOwnProperty.call(c, 'keepsAllAttributes')) keepsAll = !!own.keepsAllAttributes;
    if (!Object.prototype.hasOwnProperty.call(c, 'fields') || !own.fields) continue;
    for (const field of own.fields) {
      if (field.replaces) entries = entries.filter((e) => e.field.name !== field.replaces);
      entries.push({ field, owner: c });
    }
  }
  const byName = new Map<string, Entry[]>();
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    for (const n of [e.field.name, ...(e.field.legacy ?? [])]) {
      let list = byName.get(n);
      if (!list) byName.set(n, (list = []));
      list.push(e);
    }
  }
  const defaults = entries
    .filter(({ field }) => hasProperty(field))
    .map(({ field }) => {
      const value = defaultOf(field);
      return { key: field.key ?? field.name, value, copied: value !== null && typeof value === 'object' };
    });
  const copies: { owner: Function; copy: (to: any, from: any) => void }[] = [];
  for (const { field, owner } of entries) {
    const copy = copierOf(field);
    if (copy) copies.push({ owner, copy });
  }
  return {
    entries,
    byName,
    keepsAll,
    leading: entries.filter((e) => e.field.beforeStored).map((e) => e.field),
    trailing: entries.filter((e) => !e.field.beforeStored).map((e) => e.field),
    defaults,
    copies,
  };
}

// ---------------------------------------------------------------- values

/** The field keeps its value in a property of its own. */
function hasProperty(f: Field): boolean {
  return !f.get && f.key !== null;
}

function valueOf(e: any, f: Field): unknown {
  if (f.get) return f.get(e);
  return f.key === null ? undefined : e[f.key ?? f.name];
}

function store(e: any, f: Field, v: unknown): void {
  if (f.set) f.set(e, v);
  else if (f.key !== null) e[f.key ?? f.name] = v;
}

function copyValue(v: unknown): unknown {
  if (v instanceof Color || v instanceof Vec3) return v.clone();
  if (Array.isArray(v)) return v.slice();
  if (v instanceof Map) return new Map(v);
  if (v && typeof v === 'object' && typeof (v as { clone?: unknown }).clone === 'function') return (v as { clone(): unknown }).clone();
  return v;
}

/** Two values of a field are the same (colours and points by value). */
export function sameValue(f: Field, a: unknown, b: unknown): boolean {
  if (f.same) return f.same(a, b);
  if (a === b) return true;
  if (a === null || b === null || a === undefined || b === undefined) return false;
  if (a instanceof Color && b instanceof Color) return a.equals(b);
  if (a instanceof Vec3 && b instanceof Vec3) return a.x === b.x && a.y === b.y && a.z === b.z;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => x === b[i]);
  if (typeof a === 'object' && typeof (a as { equals?: unknown }).equals === 'function') return (a as { equals(o: unknown): boolean }).equals(b);
  return false;
}

function parseText(f: Field, text: string, moduleForm: boolean, e: unknown): unknown {
  if (f.parse) return f.parse(text, moduleForm, e);
  switch (f.type) {
    case 'number': {
      const v = parseFloat(text);
      return Number.isNaN(v) || (f.finite && !Number.isFinite(v)) ? undefined : v;
    }
    case 'integer': {
      const v = parseInt(text, 10);
      return Number.isNaN(v) ? undefined : v;
    }
    case 'boolean':
      return text === 'true';
    case 'colour':
      return parseColor(text);
    case 'point':
      return parsePoint(text, moduleForm);
    case 'enum':
      return f.values?.includes(text) ? text : undefined;
    default:
      return text;
  }
}

function formatValue(f: Field, v: unknown, moduleForm: boolean, e: unknown): string | null {
  if (f.format) return f.format(v, moduleForm, e);
  if (v === null || v === undefined) return null;
  switch (f.type) {
    case 'number':
    case 'integer':
      return f.precision === 'plain' ? String(v) : formatNumber(v as number);
    case 'boolean':
      return v ? 'true' : 'false';
    case 'colour':
      return (v as Color).toHex(f.hex !== 'full');
    case 'point':
      return formatPoint(v as Vec3, moduleForm);
    default:
      return String(v);
  }
}

function defaultOf(f: Field): unknown {
  return f.default === undefined ? null : f.default;
}

// ---------------------------------------------------------------- the element protocol

/** Gives a new element the defaults of its fields. */
export function initFields(e: object): void {
  const target = e as Record<string, unknown>;
  for (const d of fieldTableOf(e).defaults) target[d.key] = d.copied ? copyValue(d.value) : d.value;
}

/** Takes one attribute through the fields of its name; true when one took it. */
export function readField(e: object, name: string, text: string, moduleForm: boolean): boolean {
  const list = fieldTableOf(e).byName.get(name);
  if (!list) return false;
  for (const { field } of list) {
    // The readers count the numbers they replace; a change while this field read means its text held one.
    const unreadableBefore = unreadableNumbers();
    if (field.read) {
      if (field.read(e, text, moduleForm, name) === false) continue;
      if (unreadableNumbers() !== unreadableBefore) noteReplaced(e, field, name, text, moduleForm);
      return true;
    }
    const v = parseText(field, text, moduleForm, e);
    store(e, field, v === undefined ? copyValue(field.fallback === undefined ? defaultOf(field) : field.fallback) : v);
    field.onRead?.(e, text, moduleForm);
    if (v === undefined || unreadableNumbers() !== unreadableBefore) noteReplaced(e, field, name, text, moduleForm);
    return true;
  }
  return false;
}

/**
 * Notes, while a plan loads, that the text of a field could not be read and what the element
 * holds instead (as it writes it). An empty text holds no value to lose and is not noted.
 */
function noteReplaced(e: object, field: Field, name: string, text: string, moduleForm: boolean): void {
  if (!replacedValueLog.active || text.trim() === '') return;
  let replacement: string | null = null;
  try {
    if (field.type === 'point') {
      // A point is written only where it differs from its default; the notice gives the value itself.
      replacement = formatPoint(parsePoint(text, moduleForm)!, moduleForm);
    } else if (field.write || field.format) {
      const node: ZvlNode = { _type: '' };
      writeOne(e, { ...field, when: 'set' }, node, moduleForm);
      const written = node[field.name];
      replacement = typeof written === 'string' ? written : null;
    } else {
      const v = valueOf(e, field);
      replacement = v === null || v === undefined ? null : formatValue(field, v, moduleForm, e);
    }
  } catch {
    replacement = null;
  }
  replacedValueLog.note(e, name, text, replacement);
}

/** Whether a field of the class takes the attribute, or the class keeps all attributes silently. */
export function isFieldName(e: object, name: string): boolean {
  const t = fieldTableOf(e);
  return t.keepsAll || t.byName.has(name);
}

function writeOne(e: object, field: Field, node: ZvlNode, moduleForm: boolean): void {
  if (field.write) {
    field.write(e, node, moduleForm);
    return;
  }
  const when = field.when ?? 'changed';
  if (when === 'never') return;
  const v = valueOf(e, field);
  if (when === 'changed' && sameValue(field, v, defaultOf(field))) return;
  if (when === 'set' && (v === null || v === undefined)) return;
  const text = formatValue(field, v, moduleForm, e);
  if (text !== null) node[field.name] = text;
}

/** Writes the fields that come before the kept attributes, or (false) all others. */
export function writeFields(e: object, node: ZvlNode, moduleForm: boolean, beforeStored: boolean): void {
  const t = fieldTableOf(e);
  for (const field of beforeStored ? t.leading : t.trailing) writeOne(e, field, node, moduleForm);
}

/** Copies the fields of the classes both elements belong to. */
export function copyFields(to: object, from: object): void {
  const same = to.constructor === from.constructor;
  for (const { owner, copy } of fieldTableOf(to).copies) if (same || from instanceof (owner as new () => object)) copy(to, from);
}

/** The text of a field that answers getAttribute; undefined when no field of the name does. */
export function fieldAttribute(e: object, name: string): string | null | undefined {
  const list = fieldTableOf(e).byName.get(name);
  const entry = list?.find((x) => (x.field.answers === true && x.field.name === name) || x.field.answers === name);
  if (!entry) return undefined;
  return formatValue(entry.field, valueOf(e, entry.field), false, e);
}

// ---------------------------------------------------------------- panels and differences

/** One editable attribute as a property panel shows it. */
export interface FieldRow {
  name: string;
  type: FieldType;
  value: unknown;
  default: unknown;
  values?: readonly string[];
  scale: ScaleRule;
}

/** The attributes of an element the user may edit, with their types and current values, in table order. */
export function fieldRows(e: object): FieldRow[] {
  const rows: FieldRow[] = [];
  for (const { field } of fieldTableOf(e).entries) {
    if (field.internal || (field.key === null && !field.get)) continue;
    rows.push({
      name: field.name,
      type: field.type,
      value: copyValue(valueOf(e, field)),
      default: copyValue(defaultOf(field)),
      ...(field.values ? { values: field.values } : {}),
      scale: field.scale ?? 'none',
    });
  }
  return rows;
}

/**
 * The attributes whose values differ between two states of an element (the
 * fields of the classes both belong to, then the kept attributes), in table
 * order; what a modify operation changes.
 */
export function changedAttributes<E extends object>(
  before: E,
  after: E,
  kept: (e: E) => Iterable<[string, string]> = () => [],
): string[] {
  const out: string[] = [];
  for (const { field, owner } of fieldTableOf(after).entries) {
    if (!(before instanceof (owner as new () => object))) continue;
    const a = before as Record<string, unknown>;
    const b = after as Record<string, unknown>;
    if (field.key === null && !field.get) {
      // Values kept by the hooks: compared by what they write.
      const na: ZvlNode = { _type: '' };
      const nb: ZvlNode = { _type: '' };
      writeOne(a, field, na, false);
      writeOne(b, field, nb, false);
      if (JSON.stringify(na) !== JSON.stringify(nb)) out.push(field.name);
      continue;
    }
    if (!sameValue(field, valueOf(a, field), valueOf(b, field))) out.push(field.name);
  }
  const ka = new Map(kept(before));
  const kb = new Map(kept(after));
  for (const [k, v] of kb) if (ka.get(k) !== v) out.push(k);
  for (const k of ka.keys()) if (!kb.has(k)) out.push(k);
  return out;
}
