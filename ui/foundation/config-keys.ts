// Typed parameter declarations and the typed view over an object's stored
// values. A ConfigKeys stores nothing: its owner hands in a getter and a
// setter (and, for arrays of records, a record store), so the view never goes
// stale and can be built on demand for the object's current declarations.

import type { Color } from '../geometry/color';
import { LineStyle } from '../geometry/line-style';
import type { Pose } from '../geometry/pose';
import type { Vec2 } from '../geometry/vec2';
import type { Vec3 } from '../geometry/vec3';
import { evaluateExpression, expressionFunctions, parseExpression } from './expression';
import { Unit, convertUnit, mmUnit, scalarUnit } from './units';

export type ConfigKeyType =
  | 'f'
  | 'i'
  | 's'
  | 'b'
  | 'v2'
  | 'v3'
  | 'pose'
  | 'enum'
  | 'color'
  | 'material'
  | 'linestyle'
  | 'array'
  | 'map'
  | 'texture'
  | 'text'
  | 'section';

/** Type names as they appear in error messages. */
export const configTypeNames: Readonly<Record<Exclude<ConfigKeyType, 'section'>, string>> = {
  f: 'FLOAT',
  i: 'INT',
  s: 'STRING',
  b: 'BOOLEAN',
  v2: 'VEC2',
  v3: 'VEC3',
  pose: 'POSE',
  enum: 'ENUM',
  color: 'COLOR',
  material: 'MATERIAL',
  linestyle: 'LINE_STYLE',
  array: 'ARRAY',
  map: 'MAP',
  texture: 'TEXTURE',
  text: 'TEXT',
};

export type ConfigSemantics = 'percent' | 'length' | 'fillcolor' | 'linecolor' | 'layer';

/** A limit or step: a number, or an expression over the other parameters. */
export type ConfigLimit = number | string;

export interface ConfigKeyDef {
  /** Also the i18n local key of the label and tooltip. */
  name: string;
  type: ConfigKeyType;
  /** FLOAT keys and arrays of numbers; absent means a plain number. */
  unit?: Unit;
  /** The unit a panel shows a non-length FLOAT in. */
  displayUnit?: Unit;
  min?: ConfigLimit;
  max?: ConfigLimit;
  step?: ConfigLimit;
  /** In the key's unit. */
  defaultValue?: unknown;
  /** ENUM option ids. */
  options?: readonly string[];
  description?: string;
  details?: boolean;
  develOnly?: boolean;
  nullable?: boolean;
  semantics?: ConfigSemantics;
  /** A length stored in plan millimetres rather than in the object's own scale. */
  modelSpace?: boolean;
  lineStyleNoColor?: boolean;
  lineStyleNoCap?: boolean;
  lineStyleHatch?: boolean;
  /** ARRAY only. */
  elementType?: 'f' | 'i' | 's' | 'record';
  /** ARRAY of records only. */
  recordKeys?: readonly ConfigKeyDef[];
  /** ARRAY only: the value of a newly added element. */
  newElementDefault?: unknown;
}

/** A FLOAT key with the scalar unit shown as a percentage. */
export function percentKey(
  name: string,
  max: ConfigLimit,
  defaultValue: number,
  min: ConfigLimit = 0,
  details = false,
): ConfigKeyDef {
  return {
    name,
    type: 'f',
    unit: scalarUnit,
    semantics: 'percent',
    step: 0.01,
    max,
    min,
    defaultValue,
    details,
  };
}

/** Starts a titled section in a parameter panel; it holds no value. */
export function sectionKey(name: string): ConfigKeyDef {
  return { name, type: 'section', defaultValue: '' };
}

export type ConfigGetter = (name: string, type: ConfigKeyType) => unknown;
export type ConfigSetter = (name: string, type: ConfigKeyType, value: unknown) => void;
export type ConfigKeyListener = (name: string) => void;

export interface ConfigRecordStore {
  count(key: string): number;
  get(key: string, index: number, field: string, type: ConfigKeyType): unknown;
  set(key: string, index: number, field: string, type: ConfigKeyType, value: unknown): void;
  remove(key: string, index: number): void;
  move(key: string, from: number, to: number): void;
  /** Inserts a new record at the index (used by editors that add rows). */
  add?(key: string, index: number): void;
}

/** Extra expression variables: a fixed map, or a lookup that answers nothing for unknown names. */
export type ExtraVariables =
  Readonly<Record<string, number>> | ((name: string) => number | undefined);

function unknownKeyWarning(name: string): void {
  console.warn(`Unknown config key: ${name}`);
}

function isAbsent(value: unknown): value is undefined | null {
  return value === undefined || value === null;
}

/** Materials and line styles are handed out as copies so callers cannot change stored values. */
function copyValue<T>(value: T): T {
  if (isAbsent(value) || typeof value !== 'object') return value;
  const clone = (value as { clone?: unknown }).clone;
  if (typeof clone === 'function') return clone.call(value) as T;
  return structuredClone(value);
}

function describeDef(def: ConfigKeyDef): string {
  return JSON.stringify(def, (_k, v: unknown) => (v instanceof Unit ? v.id : v));
}

function sameKind(a: Unit, b: Unit): boolean {
  return a.kind === b.kind;
}

export class ConfigKeys {
  readonly definitions: ReadonlyMap<string, ConfigKeyDef>;
  private readonly listeners: ConfigKeyListener[] = [];

  constructor(
    definitions: Iterable<ConfigKeyDef>,
    readonly getter: ConfigGetter,
    readonly setter: ConfigSetter,
    readonly extraVariables?: ExtraVariables,
    readonly recordStore?: ConfigRecordStore,
  ) {
    const map = new Map<string, ConfigKeyDef>();
    for (const def of definitions) map.set(def.name, def);
    this.definitions = map;
  }

  definition(name: string): ConfigKeyDef | undefined {
    return this.definitions.get(name);
  }

  addListener(listener: ConfigKeyListener): void {
    this.listeners.push(listener);
  }

  removeListener(listener: ConfigKeyListener): void {
    const i = this.listeners.indexOf(listener);
    if (i >= 0) this.listeners.splice(i, 1);
  }

  notify(name: string): void {
    for (const listener of [...this.listeners]) listener(name);
  }

  /** The stored value, or the default when nothing is stored; an unknown name warns and gives the raw value. */
  getTypedValue(name: string, type: ConfigKeyType, typeName?: string): unknown {
    const def = this.definitions.get(name);
    if (!def) {
      unknownKeyWarning(name);
      return this.getter(name, type);
    }
    if (def.type !== type) throw typeMismatch(name, type, typeName);
    const stored = this.getter(name, type);
    return isAbsent(stored) ? def.defaultValue : stored;
  }

  setTypedValue(name: string, type: ConfigKeyType, value: unknown): void {
    requireConfigKey(this, name, type);
    this.setter(name, type, value);
    this.notify(name);
  }

  getBooleanValue(name: string): boolean {
    return this.getTypedValue(name, 'b') as boolean;
  }
  setBooleanValue(name: string, value: boolean | undefined): void {
    this.setTypedValue(name, 'b', value);
  }

  getStringValue(name: string): string {
    return this.getTypedValue(name, 's') as string;
  }
  setStringValue(name: string, value: string | undefined): void {
    this.setTypedValue(name, 's', value);
  }

  getVec2(name: string): Vec2 {
    return this.getTypedValue(name, 'v2') as Vec2;
  }
  setVec2(name: string, value: Vec2 | undefined): void {
    this.setTypedValue(name, 'v2', value);
  }

  getVec3(name: string): Vec3 {
    return this.getTypedValue(name, 'v3') as Vec3;
  }
  setVec3(name: string, value: Vec3 | undefined): void {
    this.setTypedValue(name, 'v3', value);
  }

  getPose(name: string): Pose {
    return this.getTypedValue(name, 'pose') as Pose;
  }
  setPose(name: string, value: Pose | undefined): void {
    this.setTypedValue(name, 'pose', value);
  }

  /** A copy of the stored or default material. */
  getMaterial<T = unknown>(name: string): T {
    return copyValue(this.getTypedValue(name, 'material')) as T;
  }

  /**
   * A copy of the stored or default line style, a new default style when
   * both are absent; for an unknown name, a copy of the raw value.
   */
  getLineStyle(name: string): LineStyle {
    const value = this.getTypedValue(name, 'linestyle');
    if (isAbsent(value) && this.definitions.has(name)) return new LineStyle();
    return copyValue(value) as LineStyle;
  }

  getIntegerValue(name: string): number {
    return this.getTypedValue(name, 'i') as number;
  }

  /** Clamped to the evaluated limits, not rounded. */
  setIntegerValue(name: string, value: number | undefined): void {
    const def = requireConfigKey(this, name, 'i');
    this.setter(name, 'i', isAbsent(value) ? value : this.clampToDef(def, value, undefined));
    this.notify(name);
  }

  /** The value in the key's own unit. */
  getFloatValue(name: string): number {
    return this.getTypedValue(name, 'f') as number;
  }

  /** Takes a value in the key's own unit, clamped to limits evaluated in that unit. */
  setFloatValue(name: string, value: number | undefined): void {
    const def = requireConfigKey(this, name, 'f');
    this.setter(name, 'f', isAbsent(value) ? value : this.clampToDef(def, value, def.unit));
    this.notify(name);
  }

  getLength(name: string): number {
    return getConfigFloat(this, name, mmUnit);
  }

  recordArrayKey(name: string): ConfigKeyDef {
    const def = this.definitions.get(name);
    if (!def) throw new Error(`Unknown config key: ${name}`);
    if (def.type !== 'array' || def.elementType !== 'record') {
      throw new Error(`Expected an ARRAY of RECORD for config key: ${name}`);
    }
    return def;
  }

  removeRecord(name: string, index: number): void {
    this.recordArrayKey(name);
    const store = this.recordStore;
    if (!store || !Number.isInteger(index) || index < 0 || index >= store.count(name)) return;
    store.remove(name, index);
    this.notify(name);
  }

  moveRecord(name: string, from: number, to: number): void {
    this.recordArrayKey(name);
    const store = this.recordStore;
    if (!store || from === to) return;
    const count = store.count(name);
    const valid = (i: number) => Number.isInteger(i) && i >= 0 && i < count;
    if (!valid(from) || !valid(to)) return;
    store.move(name, from, to);
    this.notify(name);
  }

  /**
   * The value of a limit: nothing (an open bound) when absent, broken or not
   * a finite number. Expressions are evaluated at every call so the limit
   * follows the parameters it reads.
   */
  eval(limit: ConfigLimit | undefined | null, unit?: Unit): number | undefined {
    if (isAbsent(limit)) return undefined;
    if (typeof limit === 'number') return Number.isFinite(limit) ? limit : undefined;
    let result: number;
    try {
      result = evaluateExpression(
        parseExpression(limit),
        (v) => this.variable(v, unit),
        expressionFunctions,
      );
    } catch (error) {
      console.warn(`Failed to evaluate expression: ${limit}`, error);
      return undefined;
    }
    if (!Number.isFinite(result)) {
      console.warn(`Failed to evaluate expression: ${limit}`, `not a finite number (${result})`);
      return undefined;
    }
    return result;
  }

  private variable(name: string, unit: Unit | undefined): number {
    const extra = this.extraVariables;
    if (typeof extra === 'function') {
      const v = extra(name);
      if (v !== undefined) return v;
    } else if (extra && Object.hasOwn(extra, name)) {
      return extra[name]!;
    }
    const def = this.definitions.get(name);
    if (!def) {
      unknownKeyWarning(name);
      return 0;
    }
    if (def.type === 'f') {
      const value = Number(this.getTypedValue(name, 'f'));
      // Only a quantity of the asked kind converts; anything else is taken as it is.
      if (def.unit && def.unit !== scalarUnit && unit && sameKind(def.unit, unit)) {
        return convertUnit(value, def.unit, unit);
      }
      return value;
    }
    if (def.type === 'i') return Number(this.getTypedValue(name, 'i'));
    throw new Error(`Unexpected type: ${describeDef(def)}`);
  }

  private clampToDef(def: ConfigKeyDef, value: number, unit: Unit | undefined): number {
    const min = this.eval(def.min, unit);
    const max = this.eval(def.max, unit);
    let v = value;
    if (min !== undefined && v < min) v = min;
    if (max !== undefined && v > max) v = max;
    return v;
  }
}

function typeMismatch(name: string, type: ConfigKeyType, typeName?: string): Error {
  const shown = typeName ?? (type === 'section' ? 'SECTION' : configTypeNames[type]);
  return new Error(`Expected ${shown} for config key: ${name}`);
}

export function createConfigKeys(
  definitions: Iterable<ConfigKeyDef>,
  getter: ConfigGetter,
  setter: ConfigSetter,
  extraVariables?: ExtraVariables,
  recordStore?: ConfigRecordStore,
): ConfigKeys {
  return new ConfigKeys(definitions, getter, setter, extraVariables, recordStore);
}

export function addConfigKeyListener(keys: ConfigKeys, listener: ConfigKeyListener): void {
  keys.addListener(listener);
}

/** The definition of a key about to be written; unknown keys and wrong types are programming errors. */
export function requireConfigKey(
  keys: ConfigKeys,
  name: string,
  type: ConfigKeyType,
): ConfigKeyDef {
  const def = keys.definitions.get(name);
  if (!def) throw new Error(`Unknown config key: ${name}`);
  if (def.type !== type) throw typeMismatch(name, type);
  return def;
}

/**
 * The stored value or default of a key of this type code. `typeName` is the
 * name used in the mismatch message; it defaults to the code's own name.
 */
export function getTypedValue(
  keys: ConfigKeys,
  name: string,
  type: ConfigKeyType,
  typeName?: string,
): unknown {
  return keys.getTypedValue(name, type, typeName);
}

export function getConfigColor(keys: ConfigKeys, name: string): Color {
  return keys.getTypedValue(name, 'color') as Color;
}
export function setConfigColor(keys: ConfigKeys, name: string, value: Color | undefined): void {
  keys.setTypedValue(name, 'color', value);
}

export function setConfigMaterial(keys: ConfigKeys, name: string, value: unknown): void {
  keys.setTypedValue(name, 'material', value);
}

export function setConfigLineStyle(
  keys: ConfigKeys,
  name: string,
  value: LineStyle | undefined,
): void {
  keys.setTypedValue(name, 'linestyle', value);
}

export function getConfigMap<T = unknown>(keys: ConfigKeys, name: string): T {
  return keys.getTypedValue(name, 'map') as T;
}
export function setConfigMap(keys: ConfigKeys, name: string, value: unknown): void {
  keys.setTypedValue(name, 'map', value);
}

/** A texture id. */
export function getConfigTexture(keys: ConfigKeys, name: string): string {
  return keys.getTypedValue(name, 'texture') as string;
}

export function getConfigText<T = unknown>(keys: ConfigKeys, name: string): T {
  return keys.getTypedValue(name, 'text') as T;
}
export function setConfigText(keys: ConfigKeys, name: string, value: unknown): void {
  keys.setTypedValue(name, 'text', value);
}

export function setConfigArray(keys: ConfigKeys, name: string, value: unknown): void {
  keys.setTypedValue(name, 'array', value);
}

/** Two BOOLEAN keys exchange their values; each write notifies. */
export function swapBooleans(keys: ConfigKeys, a: string, b: string): void {
  const va = keys.getBooleanValue(a);
  const vb = keys.getBooleanValue(b);
  keys.setBooleanValue(a, vb);
  keys.setBooleanValue(b, va);
}

/** The stored option, or the default when unset or no longer among the listed options. */
export function getConfigEnum(keys: ConfigKeys, name: string): string {
  const value = keys.getTypedValue(name, 'enum');
  const def = keys.definitions.get(name);
  if (def?.options && !def.options.includes(value as string)) return def.defaultValue as string;
  return value as string;
}

export function setConfigEnum(keys: ConfigKeys, name: string, value: string | undefined): void {
  const def = requireConfigKey(keys, name, 'enum');
  const v =
    !isAbsent(value) && def.options && !def.options.includes(value)
      ? (def.defaultValue as string)
      : value;
  keys.setTypedValue(name, 'enum', v);
}

function checkFloatUnit(def: ConfigKeyDef, name: string, unit: Unit): Unit {
  if (def.type !== 'f') throw typeMismatch(name, 'f');
  const own = def.unit ?? scalarUnit;
  if (!sameKind(own, unit)) throw new Error(`Expected unit ${unit.kind} for config key: ${name}`);
  return own;
}

/** The value of a FLOAT key converted to the asked unit (of the key's own kind). */
export function getConfigFloat(keys: ConfigKeys, name: string, unit: Unit): number {
  const def = keys.definitions.get(name);
  if (!def) {
    unknownKeyWarning(name);
    return keys.getter(name, 'f') as number;
  }
  const own = checkFloatUnit(def, name, unit);
  return convertUnit(keys.getFloatValue(name), own, unit);
}

/** Takes a value in the asked unit; it is stored in the key's unit, clamped to its limits. */
export function setConfigFloat(
  keys: ConfigKeys,
  name: string,
  unit: Unit,
  value: number | undefined,
): void {
  const def = keys.definitions.get(name);
  if (!def) throw new Error(`Unknown config key: ${name}`);
  const own = checkFloatUnit(def, name, unit);
  keys.setFloatValue(name, isAbsent(value) ? value : convertUnit(value, unit, own));
}

export function setConfigLength(
  keys: ConfigKeys,
  name: string,
  millimetres: number | undefined,
): void {
  setConfigFloat(keys, name, mmUnit, millimetres);
}

/** The numbers of an ARRAY key with a length unit, in millimetres. */
export function getConfigLengths(keys: ConfigKeys, name: string): number[] {
  const def = keys.definitions.get(name);
  if (!def) {
    unknownKeyWarning(name);
    return [];
  }
  if (def.type !== 'array') throw typeMismatch(name, 'array');
  if (!def.unit || def.unit.kind !== 'length')
    throw new Error(`Expected unit length for config key: ${name}`);
  const raw = keys.getTypedValue(name, 'array');
  if (!Array.isArray(raw)) return [];
  return raw.map((item: unknown) => {
    const v =
      typeof item === 'object' && item !== null ? (item as { value?: unknown }).value : item;
    return typeof v === 'number' && Number.isFinite(v) ? convertUnit(v, def.unit!, mmUnit) : 0;
  });
}

export function recordCount(keys: ConfigKeys, name: string): number {
  keys.recordArrayKey(name);
  return keys.recordStore ? keys.recordStore.count(name) : 0;
}

/**
 * A view over one record of an ARRAY of records. Its limits may name the
 * parent's FLOAT (own unit) and INT parameters, which are read when the
 * limit is evaluated.
 */
export function recordConfigKeys(keys: ConfigKeys, name: string, index: number): ConfigKeys {
  const def = keys.recordArrayKey(name);
  const store = keys.recordStore;
  const parentVariable = (v: string): number | undefined => {
    const d = keys.definitions.get(v);
    if (d?.type === 'f') return Number(keys.getFloatValue(v));
    if (d?.type === 'i') return Number(keys.getIntegerValue(v));
    return undefined;
  };
  return new ConfigKeys(
    def.recordKeys ?? [],
    (field, type) => store?.get(name, index, field, type),
    (field, type, value) => store?.set(name, index, field, type, value),
    parentVariable,
  );
}
