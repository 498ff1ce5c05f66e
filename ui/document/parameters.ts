// Typed parameter values: every value is an element whose tag is its type
// code and whose id is the parameter name; a ParameterSet holds them and is
// written as the child element "parameters".

import { ConfigKeys, type ConfigKeyDef, type ConfigKeyType, type ConfigRecordStore } from '../foundation/config-keys';
import { formatNumber } from '../foundation/numeric';
import { Color, parseColor } from '../geometry/color';
import { HatchPattern, LineStyle, type LineCap, type LineJoin } from '../geometry/line-style';
import { Pose, parsePose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { Material, materialFromAttributes, materialToAttributes, type TypedChildValue } from '../mesh/material';
import { RichText } from '../text/rich-text';
import { SmallMap } from './small-map';
import { readDsRuns, writeDsRuns } from '../text/ds-runs';
import { Element, type ElementFactory, type FactoryMap, type MadeFor } from './element';
import { readField, type Field } from './fields';
import { noteUnreadableNumber } from './read-notes';
import type { LinkEndRef } from './link-point';
import type { ZvlNode } from './zvl';

export type ParameterCode =
  | 'b' | 'i' | 'f' | 's' | 'v2' | 'v3' | 'pose' | 'linkedPose' | 'ref' | 'color' | 'texture' | 'material' | 'linestyle' | 'text' | 'array' | 'map' | 'parameters';

/** A number of a value's text; unparsable reads 0, counted for the reader (read-notes). */
function num(text: string): number {
  const v = parseFloat(text);
  if (Number.isFinite(v)) return v;
  noteUnreadableNumber();
  return 0;
}

function splitNums(text: string, n: number): number[] {
  const parts = text.split(',');
  const out: number[] = [];
  for (let i = 0; i < n; i++) out.push(i < parts.length ? num(parts[i]) : 0);
  return out;
}

/** The base of all value elements; not entered in the id map. */
export abstract class ParameterValue extends Element {
  abstract readonly code: ParameterCode;
  override hasElementId(): boolean {
    return false;
  }
  /** The value in its program form (copies for mutable values). */
  abstract getValue(): unknown;
  abstract setValue(value: unknown): void;
}

/** The attribute "value" of a value element, always written. */
function valueField(type: Field['type'], defaultValue: unknown, more: Partial<Field> = {}): Field {
  return { name: 'value', type, default: defaultValue, when: 'always', ...more };
}

/**
 * A value held in its attribute "value" alone. Its node in a file usually
 * has its name and that attribute and nothing else; such a node is read
 * straight into the value, any other one as every element is read.
 */
abstract class PlainValue extends ParameterValue {
  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    const nameKey = moduleForm ? 'name' : 'id';
    let name: string | undefined;
    let value: string | undefined;
    for (const k in node) {
      const v = node[k];
      if (k === '_type') continue;
      if (typeof v !== 'string') return super.fromNode(node, moduleForm);
      if (k === 'value' && value === undefined) value = v;
      else if (k === nameKey && name === undefined) name = v;
      else return super.fromNode(node, moduleForm);
    }
    if (name === undefined || value === undefined) return super.fromNode(node, moduleForm);
    this.initialize();
    this.id = name;
    readField(this, 'value', value, moduleForm);
    this.afterLoad();
  }
}

/** Value elements whose content is not an attribute take "value" and drop it. */
const DROPPED_VALUE: Field = { name: 'value', type: 'text', key: null, internal: true, read: () => {}, write: () => {} };

export class BoolParameter extends PlainValue {
  get code(): 'b' {
    return 'b';
  }
  declare value: boolean;
  static override readonly fields: readonly Field[] = [valueField('boolean', false)];
  getValue(): boolean {
    return this.value;
  }
  setValue(v: unknown): void {
    this.value = !!v;
  }
}

export class IntParameter extends PlainValue {
  get code(): 'i' {
    return 'i';
  }
  declare value: number;
  static override readonly fields: readonly Field[] = [valueField('integer', 0, { format: (v: number) => String(Math.round(v)) })];
  getValue(): number {
    return this.value;
  }
  setValue(v: unknown): void {
    const n = Number(v);
    this.value = Number.isFinite(n) ? n : 0;
  }
}

export class FloatParameter extends PlainValue {
  get code(): 'f' {
    return 'f';
  }
  declare value: number;
  static override readonly fields: readonly Field[] = [valueField('number', 0, { finite: true })];
  getValue(): number {
    return this.value;
  }
  setValue(v: unknown): void {
    const n = Number(v);
    this.value = Number.isFinite(n) ? n : 0;
  }
}

class TextValue extends PlainValue {
  get code(): ParameterCode {
    return 's';
  }
  declare value: string;
  static override readonly fields: readonly Field[] = [valueField('text', '')];
  getValue(): string {
    return this.value;
  }
  setValue(v: unknown): void {
    this.value = v === null || v === undefined ? '' : String(v);
  }
}

export class StringParameter extends TextValue {
  override get code(): 's' {
    return 's';
  }
}
export class RefParameter extends TextValue {
  override get code(): 'ref' {
    return 'ref';
  }
}
export class TextureParameter extends TextValue {
  override get code(): 'texture' {
    return 'texture';
  }
}

export class Vec2Parameter extends ParameterValue {
  get code(): 'v2' {
    return 'v2';
  }
  declare value: Vec2;
  static override readonly fields: readonly Field[] = [
    valueField('compound', new Vec2(), {
      parse: (t) => {
        const [x, y] = splitNums(t, 2);
        return new Vec2(x, y);
      },
      format: (v: Vec2) => formatNumber(v.x) + ',' + formatNumber(v.y),
      same: (a: Vec2, b: Vec2) => a.x === b.x && a.y === b.y,
    }),
  ];
  getValue(): Vec2 {
    return new Vec2(this.value.x, this.value.y);
  }
  setValue(v: unknown): void {
    const p = v as { x?: number; y?: number } | null;
    this.value = new Vec2(p?.x ?? 0, p?.y ?? 0);
  }
}

export class Vec3Parameter extends ParameterValue {
  get code(): 'v3' {
    return 'v3';
  }
  declare value: Vec3;
  /** Always x,y,z, also in module form. */
  static override readonly fields: readonly Field[] = [
    valueField('compound', new Vec3(), {
      parse: (t) => {
        const [x, y, z] = splitNums(t, 3);
        return new Vec3(x, y, z);
      },
      format: (v: Vec3) => v.toString(),
    }),
  ];
  getValue(): Vec3 {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    const p = v as { x?: number; y?: number; z?: number } | null;
    this.value = new Vec3(p?.x ?? 0, p?.y ?? 0, p?.z ?? 0);
  }
}

export class PoseParameter extends ParameterValue {
  get code(): ParameterCode {
    return 'pose';
  }
  declare value: Pose;
  static override readonly fields: readonly Field[] = [
    valueField('pose', new Pose(), { parse: (t) => parsePose(t), format: (v: Pose) => v.toString(), same: (a: Pose, b: Pose) => a.toString() === b.toString() }),
  ];
  getValue(): Pose {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    this.value = v instanceof Pose ? v.clone() : new Pose();
  }
}

/** A pose that follows a link end; its pose is written only when it has one. */
export class LinkedPoseParameter extends PoseParameter {
  override get code(): 'linkedPose' {
    return 'linkedPose';
  }
  /** A pose was read or set (the file may give the link end alone). */
  hasPose = false;
  declare elementId: string | null;
  declare linkId: string | null;
  static override readonly fields: readonly Field<LinkedPoseParameter>[] = [
    {
      name: 'value',
      type: 'pose',
      default: new Pose(),
      replaces: 'value',
      read: (e, t) => {
        e.value = parsePose(t);
        e.hasPose = true;
      },
      write: (e, node) => {
        if (e.hasPose) node.value = e.value.toString();
      },
      copy: (to, from) => {
        to.value = from.value.clone();
        to.hasPose = from.hasPose;
      },
    },
    { name: 'elementId', type: 'text', default: null, when: 'set', internal: true },
    { name: 'linkId', type: 'text', default: null, when: 'set', internal: true },
  ];
  override setValue(v: unknown): void {
    super.setValue(v);
    this.hasPose = v instanceof Pose;
  }
  get linkEnd(): LinkEndRef | null {
    return this.elementId !== null && this.linkId !== null ? { eid: this.elementId, lid: this.linkId } : null;
  }
}

export class ColorParameter extends ParameterValue {
  get code(): 'color' {
    return 'color';
  }
  declare value: Color;
  /** Eight hex digits, rrggbbaa. */
  static override readonly fields: readonly Field[] = [valueField('colour', new Color(), { hex: 'full' })];
  getValue(): Color {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    this.value = v instanceof Color ? v.clone() : (parseColor(String(v ?? '')) ?? new Color());
  }
}

// ---------------------------------------------------------------- stroke attributes

export const STROKE_ATTRIBUTES = ['width', 'cap', 'join', 'miter-limit', 'dash', 'dash-offset', 'hatch-angle', 'hatch-spacing', 'hatch-width', 'hatch-color', 'hatch-cross'];

/** Takes one stroke attribute into a style; false when the name is not one. */
export function readStrokeAttribute(style: LineStyle, name: string, text: string): boolean {
  const hatch = (): HatchPattern => (style.hatch ??= new HatchPattern());
  switch (name) {
    case 'width':
      style.lineWidth = num(text);
      return true;
    case 'cap':
      style.lineCap = (['butt', 'round', 'square'].includes(text) ? text : 'butt') as LineCap;
      return true;
    case 'join':
      style.lineJoin = (['miter', 'round', 'bevel'].includes(text) ? text : 'miter') as LineJoin;
      return true;
    case 'miter-limit': {
      const v = parseFloat(text);
      style.miterLimit = Number.isNaN(v) ? 4 : v;
      return true;
    }
    case 'dash': {
      const d = text.split(/[\s,]+/).filter((s) => s !== '').map(num);
      style.dashes = d.length ? d : null;
      return true;
    }
    case 'dash-offset':
      style.dashOffset = num(text);
      return true;
    case 'hatch-angle':
      hatch().angle = (num(text) * Math.PI) / 180;
      return true;
    case 'hatch-spacing':
      hatch().spacing = num(text);
      return true;
    case 'hatch-width':
      hatch().lineWidth = num(text);
      return true;
    case 'hatch-color':
      hatch().color = parseColor(text) ?? new Color();
      return true;
    case 'hatch-cross':
      hatch().crossed = text === 'true';
      return true;
  }
  return false;
}

export function writeStrokeAttributes(style: LineStyle, node: ZvlNode): void {
  if (style.lineWidth >= 0) node.width = String(style.lineWidth);
  if (style.lineCap !== 'butt') node.cap = style.lineCap;
  if (style.lineJoin !== 'miter') node.join = style.lineJoin;
  if (style.miterLimit !== 0) node['miter-limit'] = String(style.miterLimit);
  if (style.dashes && style.dashes.length) node.dash = style.dashes.join(' ');
  if (style.dashOffset !== 0) node['dash-offset'] = String(style.dashOffset);
  const h = style.hatch;
  if (h) {
    node['hatch-angle'] = String(Math.round(((h.angle * 180) / Math.PI) * 1e6) / 1e6);
    node['hatch-spacing'] = String(h.spacing);
    if (h.lineWidth !== 0) node['hatch-width'] = String(h.lineWidth);
    node['hatch-color'] = h.color.toHex(true);
    if (h.crossed) node['hatch-cross'] = 'true';
  }
}

export type DashStyle = 'solid' | 'dashed' | 'dotted' | 'custom';

export function dashPattern(style: 'dashed' | 'dotted' | 'solid', width: number): number[] {
  if (style === 'dashed') return width > 0 ? [4 * width, 3 * width] : [6, 4];
  if (style === 'dotted') return width > 0 ? [width, 2 * width] : [1.5, 3];
  return [];
}

export function classifyDash(dash: readonly number[] | null, width: number): DashStyle {
  if (!dash || dash.length === 0) return 'solid';
  const same = (p: number[]) => p.length === dash.length && p.every((v, i) => v === dash[i]);
  if (same(dashPattern('dashed', width))) return 'dashed';
  if (same(dashPattern('dotted', width))) return 'dotted';
  return 'custom';
}

export class LineStyleParameter extends ParameterValue {
  get code(): 'linestyle' {
    return 'linestyle';
  }
  declare value: LineStyle;
  static override readonly fields: readonly Field<LineStyleParameter>[] = [
    DROPPED_VALUE,
    {
      // The stroke attributes, read and written together.
      name: STROKE_ATTRIBUTES[0],
      legacy: STROKE_ATTRIBUTES.slice(1),
      key: 'value',
      type: 'compound',
      default: new LineStyle(),
      read: (e, text, _moduleForm, name) => void readStrokeAttribute(e.value, name, text),
      write: (e, node) => writeStrokeAttributes(e.value, node),
      same: (a: LineStyle, b: LineStyle) => {
        const na: ZvlNode = { _type: '' };
        const nb: ZvlNode = { _type: '' };
        writeStrokeAttributes(a, na);
        writeStrokeAttributes(b, nb);
        return JSON.stringify(na) === JSON.stringify(nb) && sameColour(a.strokeColor, b.strokeColor) && sameColour(a.fillColor, b.fillColor);
      },
    },
    {
      name: 'styleLineColor',
      type: 'colour',
      key: null,
      read: (e, text) => void (e.value.strokeColor = parseColor(text)),
      write: (e, node) => {
        if (e.value.strokeColor) node.styleLineColor = e.value.strokeColor.toHex();
      },
    },
    {
      name: 'styleFillColor',
      type: 'colour',
      key: null,
      read: (e, text) => void (e.value.fillColor = parseColor(text)),
      write: (e, node) => {
        if (e.value.fillColor) node.styleFillColor = e.value.fillColor.toHex();
      },
    },
  ];
  getValue(): LineStyle {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    this.value = v instanceof LineStyle ? v.clone() : new LineStyle();
  }
}

function sameColour(a: Color | null | undefined, b: Color | null | undefined): boolean {
  return a && b ? a.equals(b) : !a === !b;
}

export class TextParameter extends ParameterValue {
  get code(): 'text' {
    return 'text';
  }
  /** The runs come as children "ds". */
  declare value: RichText;
  static override readonly fields: readonly Field[] = [DROPPED_VALUE];
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.value = new RichText();
    this.pendingRuns = [];
  }
  getValue(): RichText {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    this.value = v instanceof RichText ? v.clone() : new RichText().append(String(v ?? ''));
  }
  override consumeChildNode(node: ZvlNode): boolean {
    if (node._type !== 'ds') return false;
    this.pendingRuns.push(node);
    return true;
  }
  private declare pendingRuns: ZvlNode[];
  override afterLoad(): void {
    this.value = readDsRuns(this.pendingRuns);
    this.pendingRuns = [];
    if (this.children && this.children.length === 0) this.children = null;
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    const runs = writeDsRuns(this.value);
    if (runs.length || node._items) node._items = [...(node._items ?? []), ...runs];
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof TextParameter) this.value = o.value.clone();
  }
}

/** The attributes of a material value. */
const MATERIAL_ATTRIBUTES = ['m', 'color', 'texture', 'metalness', 'roughness', 'emission', 'program', 'params', 'texScaleX', 'texScaleY', 'repeat'];

/** A material (with its library id) stored as attributes that differ from the library material. */
export class MaterialParameter extends ParameterValue {
  get code(): 'material' {
    return 'material';
  }
  declare value: Material;
  private attrs: Record<string, string> | null = null;
  private legacy: TypedChildValue[] = [];
  static override readonly fields: readonly Field<MaterialParameter>[] = [
    DROPPED_VALUE,
    {
      // Gathered while reading and turned into the material once all are there (afterLoad).
      name: MATERIAL_ATTRIBUTES[0],
      legacy: MATERIAL_ATTRIBUTES.slice(1),
      key: 'value',
      type: 'compound',
      default: new Material(parseColor('#808080ff')),
      read: (e, text, _moduleForm, name) => void ((e.attrs ??= {})[name] = text),
      write: (e, node) => void Object.assign(node, materialToAttributes(e.value)),
    },
  ];
  getValue(): Material {
    return this.value.clone();
  }
  setValue(v: unknown): void {
    this.value = v instanceof Material ? v.clone() : new Material();
  }
  override consumeChildNode(node: ZvlNode): boolean {
    const kinds: Record<string, string> = { b: 'bool', i: 'int', f: 'float', v2: 'vec2', v3: 'vec3' };
    const kind = kinds[node._type];
    if (!kind) return false;
    const name = String(node.id ?? node.name ?? '');
    this.legacy.push({ kind, name, value: String(node.value ?? '') });
    return true;
  }
  override afterLoad(): void {
    const attrs = { ...(this.attrs ?? {}) };
    // Unreadable program parameters fall back to the older child values.
    if (attrs.params !== undefined) {
      let ok = attrs.params.trim() !== '';
      if (ok) {
        try {
          JSON.parse(attrs.params);
        } catch {
          ok = false;
        }
      }
      if (!ok) delete attrs.params;
    }
    if (this.attrs) this.value = materialFromAttributes(attrs, this.legacy);
    this.attrs = null;
    this.legacy = [];
    if (this.children && this.children.length === 0) this.children = null;
  }
}

export class ArrayParameter extends ParameterValue {
  get code(): 'array' {
    return 'array';
  }
  /** The values come as children. */
  items: ParameterValue[] = [];
  static override readonly fields: readonly Field[] = [DROPPED_VALUE];
  getValue(): ParameterValue[] {
    return this.items;
  }
  setValue(v: unknown): void {
    this.items = toArrayItems(v);
  }
  override childFactories(): FactoryMap {
    return VALUE_FACTORIES;
  }
  override afterLoad(): void {
    this.items = [];
    const rest: Element[] = [];
    for (const c of this.children ?? []) {
      if (c instanceof ParameterValue) {
        c.parent = this;
        this.items.push(c);
      } else rest.push(c);
    }
    this.children = rest.length ? rest : null;
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    node._items = [...(node._items ?? []), ...this.items.map((v) => v.toNode(moduleForm))];
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof ArrayParameter) this.items = o.items.map((v) => v.clone());
  }
}

function toArrayItems(v: unknown): ParameterValue[] {
  if (v instanceof ArrayParameter) return v.items.map((x) => x.clone());
  if (!Array.isArray(v)) return [];
  return v.map((item) => {
    if (item instanceof ParameterValue) return item;
    if (typeof item === 'string') {
      const s = newValue('s') as StringParameter;
      s.value = item;
      return s;
    }
    const f = newValue('f') as FloatParameter;
    const n = Number(item);
    f.value = typeof item === 'number' && Number.isFinite(n) ? n : 0;
    return f;
  });
}

// ---------------------------------------------------------------- the set

export interface ParameterOwner {
  valueChanged?(changeKey: string): void;
  defaultArrayRows?(name: string): Record<string, { code: ParameterCode; value: unknown }>[] | null;
  beforeArrayEdit?(name: string): void;
}

type GetCode = ParameterCode | 'enum';

const CLASS_OF: Record<ParameterCode, new () => ParameterValue> = {} as Record<ParameterCode, new () => ParameterValue>;

/** The typed values of an element. */
export class ParameterSet extends ParameterValue {
  declare values: Map<string, ParameterValue>;
  declare changeVersion: number;
  declare owner: ParameterOwner | null;
  declare silent: boolean;
  declare loading: boolean;
  get code(): ParameterCode {
    return 'parameters';
  }

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    // Assigned, not class fields: every parametric element makes a set (see Element).
    this.values = new SmallMap<string, ParameterValue>();
    this.changeVersion = 1;
    this.owner = null;
    this.silent = false;
    this.loading = false;
    this.type = 'parameters';
  }
  getValue(): ParameterSet {
    return this;
  }
  setValue(v: unknown): void {
    const m = toMap(v);
    this.values = m.values;
  }
  override hasElementId(): boolean {
    return false;
  }
  override childFactories(): FactoryMap {
    return VALUE_FACTORIES;
  }
  override fromNode(node: ZvlNode, moduleForm: boolean): void {
    this.loading = true;
    try {
      super.fromNode(node, moduleForm);
    } finally {
      this.loading = false;
    }
  }
  override afterLoad(): void {
    const rest: Element[] = [];
    const was = this.loading;
    this.loading = true;
    for (const c of this.children ?? []) {
      if (c instanceof ParameterValue) {
        c.parent = null;
        this.store(c.id, c);
      } else rest.push(c);
    }
    this.loading = was;
    this.children = rest.length ? rest : null;
    if (this.values instanceof SmallMap) this.values.trim();
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    if (this.values.size) node._items = [...(node._items ?? []), ...[...this.values.values()].map((v) => v.toNode(moduleForm))];
  }
  override assignFrom(o: Element): void {
    super.assignFrom(o);
    if (o instanceof ParameterSet) {
      if (o.values instanceof SmallMap) this.values = o.values.mapValues((v) => v.clone());
      else {
        const values = new SmallMap<string, ParameterValue>();
        for (const [k, v] of o.values) values.set(k, v.clone());
        values.trim();
        this.values = values;
      }
      this.changeVersion = o.changeVersion;
    }
  }
  isEmpty(): boolean {
    return this.values.size === 0;
  }

  /** The value when it is stored with that code, else null. */
  get(name: string, code: GetCode): unknown {
    const v = this.values.get(name);
    const c = code === 'enum' ? 's' : code;
    if (!v || v.code !== c) return null;
    if (v instanceof MapParameter) return v;
    if (v instanceof ArrayParameter) return v;
    return v.getValue();
  }
  /** Stores a new value of that code ("enum" stores "s"; a null material deletes). */
  set(name: string, code: GetCode | string, value: unknown): void {
    const c = (code === 'enum' ? 's' : code) as ParameterCode;
    const cls = CLASS_OF[c];
    if (!cls) {
      console.warn('Unknown parameter type: ' + code);
      return;
    }
    if (c === 'material' && (value === null || value === undefined)) {
      this.delete(name);
      return;
    }
    let v: ParameterValue;
    if (c === 'map' || c === 'parameters') v = toMap(value);
    else {
      v = newValue(c);
      v.setValue(value);
    }
    this.store(name, v);
  }
  store(name: string, value: ParameterValue, changeKey = name): void {
    if (!this.silent) this.changeVersion++;
    value.id = name;
    value.context = this.context;
    this.values.set(name, value);
    if (!this.loading && !this.silent) this.owner?.valueChanged?.(changeKey);
  }
  delete(name: string): void {
    this.changeVersion++;
    this.values.delete(name);
    if (!this.loading) this.owner?.valueChanged?.(name);
  }
  has(name: string): boolean {
    return this.values.has(name);
  }

  getBool(name: string, d = false): boolean {
    return (this.get(name, 'b') as boolean | null) ?? d;
  }
  getInt(name: string, d = 0): number {
    return (this.get(name, 'i') as number | null) ?? d;
  }
  getFloat(name: string, d = 0): number {
    return (this.get(name, 'f') as number | null) ?? d;
  }
  getString(name: string, d = ''): string {
    return (this.get(name, 's') as string | null) ?? d;
  }
  getVec2(name: string, d: Vec2 | null = null): Vec2 | null {
    return (this.get(name, 'v2') as Vec2 | null) ?? d;
  }
  getVec3(name: string, d: Vec3 | null = null): Vec3 | null {
    return (this.get(name, 'v3') as Vec3 | null) ?? d;
  }
  getPose(name: string, d: Pose | null = null): Pose | null {
    return (this.get(name, 'pose') as Pose | null) ?? d;
  }
  getColor(name: string, d: Color | null = null): Color | null {
    return (this.get(name, 'color') as Color | null) ?? d;
  }
  getMaterial(name: string, d: Material | null = null): Material | null {
    return (this.get(name, 'material') as Material | null) ?? d;
  }
  getText(name: string): RichText | null {
    return this.get(name, 'text') as RichText | null;
  }
  getMap(name: string): MapParameter | null {
    return this.get(name, 'map') as MapParameter | null;
  }
  hasFloatParameter(name: string): boolean {
    return this.values.get(name)?.code === 'f';
  }
  setBoolParameter(name: string, v: boolean): void {
    this.set(name, 'b', v);
  }
  setFloatParameter(name: string, v: number): void {
    this.set(name, 'f', v);
  }
  setStringParameter(name: string, v: string): void {
    this.set(name, 's', v);
  }
  setVec2(name: string, v: Vec2): void {
    this.set(name, 'v2', v);
  }
  setVec3(name: string, v: Vec3): void {
    this.set(name, 'v3', v);
  }
  setPose(name: string, v: Pose): void {
    this.set(name, 'pose', v);
  }
  setColor(name: string, v: Color): void {
    this.set(name, 'color', v);
  }
  setTexture(name: string, v: string): void {
    this.set(name, 'texture', v);
  }
  setMaterial(name: string, v: Material | null): void {
    this.set(name, 'material', v);
  }
  setLineStyle(name: string, v: LineStyle): void {
    this.set(name, 'linestyle', v);
  }
  setRef(name: string, id: string): void {
    this.set(name, 'ref', id);
  }
  setText(name: string, v: RichText): void {
    this.set(name, 'text', v);
  }
  setArrayParameter(name: string, v: ArrayParameter | readonly unknown[]): void {
    const a = (newValue('array') as ArrayParameter);
    a.items = toArrayItems(v);
    this.store(name, a);
  }
  setMapParameter(name: string, v: unknown): void {
    this.store(name, toMap(v));
  }

  // Arrays of records: "map" values inside an "array".
  arrayRecords(name: string): MapParameter[] {
    const a = this.values.get(name);
    return a instanceof ArrayParameter ? a.items.filter((x): x is MapParameter => x instanceof MapParameter) : [];
  }
  private arrayOf(name: string, create: boolean): ArrayParameter | null {
    const a = this.values.get(name);
    if (a instanceof ArrayParameter) return a;
    if (!create) return null;
    const n = (newValue('array') as ArrayParameter);
    n.id = name;
    this.values.set(name, n);
    return n;
  }
  setArrayRecord(name: string, index: number, change: (record: MapParameter) => void): void {
    const a = this.arrayOf(name, false);
    const r = a?.items[index];
    if (!(r instanceof MapParameter)) return;
    const copy = r.clone();
    change(copy);
    a!.items[index] = copy;
    this.store(name, a!, name + '.' + index);
  }
  insertArrayRecord(name: string, index: number, record: MapParameter): void {
    const a = this.arrayOf(name, true)!;
    const at = index >= 0 && index < a.items.length ? index : a.items.length;
    record.id = '';
    a.items.splice(at, 0, record);
    this.store(name, a, name + '.' + at);
  }
  removeArrayRecord(name: string, index: number): void {
    const a = this.arrayOf(name, false);
    if (!a || index < 0 || index >= a.items.length) return;
    a.items.splice(index, 1);
    this.store(name, a);
  }
  swapArrayRecords(name: string, i: number, j: number): void {
    const a = this.arrayOf(name, false);
    if (!a || !a.items[i] || !a.items[j]) return;
    [a.items[i], a.items[j]] = [a.items[j], a.items[i]];
    this.store(name, a);
  }
}

/** A nested parameter set stored as a value. */
export class MapParameter extends ParameterSet {
  override get code(): ParameterCode {
    return 'map';
  }
  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'map';
  }
  override getValue(): MapParameter {
    return this;
  }
}

function toMap(v: unknown): MapParameter {
  if (v instanceof MapParameter) return v.clone();
  const m = new MapParameter();
  if (v instanceof ParameterSet) {
    for (const [k, x] of v.values) m.values.set(k, x.clone());
    return m;
  }
  const entries: [string, unknown][] = v instanceof Map || v instanceof SmallMap ? [...(v as Map<string, unknown>).entries()] : v && typeof v === 'object' ? Object.entries(v) : [];
  for (const [k, x] of entries) {
    if (x instanceof ParameterValue || x instanceof ParameterSet) {
      const c = x.clone() as ParameterValue;
      c.id = k;
      m.values.set(k, c);
    } else if (typeof x === 'boolean') m.set(k, 'b', x);
    else if (typeof x === 'number') m.set(k, 'f', x);
    else if (typeof x === 'string') m.set(k, 's', x);
    else if (x instanceof Vec3) m.set(k, 'v3', x);
    else if (x instanceof Vec2) m.set(k, 'v2', x);
    else if (x instanceof Color) m.set(k, 'color', x);
    else if (x instanceof Pose) m.set(k, 'pose', x);
    else if (x instanceof Material) m.set(k, 'material', x);
    else if (x instanceof RichText) m.set(k, 'text', x);
    else if (Array.isArray(x)) m.setArrayParameter(k, x);
    else if (x && typeof x === 'object') m.setMapParameter(k, x);
  }
  m.changeVersion = 1;
  return m;
}

Object.assign(CLASS_OF, {
  b: BoolParameter,
  i: IntParameter,
  f: FloatParameter,
  s: StringParameter,
  v2: Vec2Parameter,
  v3: Vec3Parameter,
  pose: PoseParameter,
  linkedPose: LinkedPoseParameter,
  ref: RefParameter,
  color: ColorParameter,
  texture: TextureParameter,
  material: MaterialParameter,
  linestyle: LineStyleParameter,
  text: TextParameter,
  array: ArrayParameter,
  map: MapParameter,
  parameters: ParameterSet,
});

/** A new value element of a code, its tag set. */
export function newValue(code: ParameterCode): ParameterValue {
  const v = new CLASS_OF[code]();
  v.type = code;
  return v;
}

export const VALUE_TAGS = Object.keys(CLASS_OF) as ParameterCode[];

export const VALUE_FACTORIES: FactoryMap = new Map<string, ElementFactory>(VALUE_TAGS.map((t) => [t, () => newValue(t)]));


// ---------------------------------------------------------------- ConfigKeys view

export interface ParameterArrayAccessor extends ConfigRecordStore {
  add(array: string, index: number): void;
}

/** A ConfigKeys view over a set: its get and set, plus an accessor for record arrays. */
export function bindParameterView(set: ParameterSet, declarations: Iterable<ConfigKeyDef>): ConfigKeys {
  const defaults = (array: string) => set.owner?.defaultArrayRows?.(array) ?? null;
  const recordsOrDefaults = (array: string): MapParameter[] => {
    const r = set.arrayRecords(array);
    if (r.length) return r;
    return (defaults(array) ?? []).map(recordFromDefaults);
  };
  const beforeEdit = (array: string) => {
    set.owner?.beforeArrayEdit?.(array);
    if (set.arrayRecords(array).length === 0) {
      const rows = defaults(array);
      if (rows && rows.length) {
        const a = (newValue('array') as ArrayParameter);
        a.items = rows.map(recordFromDefaults);
        set.store(array, a);
      }
    }
  };
  const store: ParameterArrayAccessor = {
    count: (array) => recordsOrDefaults(array).length,
    get: (array, index, key, code) => recordsOrDefaults(array)[index]?.get(key, code as GetCode) ?? null,
    set: (array, index, key, code, value) => {
      beforeEdit(array);
      set.setArrayRecord(array, index, (r) => r.set(key, code, value));
    },
    add: (array, index) => {
      beforeEdit(array);
      set.insertArrayRecord(array, index, new MapParameter());
    },
    remove: (array, index) => {
      beforeEdit(array);
      set.removeArrayRecord(array, index);
    },
    move: (array, i, j) => {
      beforeEdit(array);
      set.swapArrayRecords(array, i, j);
    },
  };
  return new ConfigKeys(
    declarations,
    (name, type: ConfigKeyType) => set.get(name, type as GetCode),
    (name, type, value) => set.set(name, type, value),
    undefined,
    store,
  );
}

function recordFromDefaults(row: Record<string, { code: ParameterCode; value: unknown }>): MapParameter {
  const m = new MapParameter();
  for (const [k, { code, value }] of Object.entries(row)) m.set(k, code, value);
  return m;
}

/** Sets a value without a version bump or notification. */
export function setParameterQuietly(set: ParameterSet, name: string, code: ParameterCode | 'enum', value: unknown): void {
  const was = set.silent;
  set.silent = true;
  try {
    set.set(name, code, value);
  } finally {
    set.silent = was;
  }
}
