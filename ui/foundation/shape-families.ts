// Path-shape families: outlines regenerated from a bounding box and a few
// named dimensions, with canvas handles and a mirror conversion. The
// orthogonal "arm" families (L, U and O shapes) are defined here.

import { Vec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';

export type ShapeParamValue = number | boolean | string;

export interface ShapeParamDef {
  name: string;
  type: 'number' | 'boolean' | 'string';
  unit?: string;
  min?: number;
  max?: number;
  step?: number;
  default: ShapeParamValue;
  /** For a string parameter: the choices. */
  options?: readonly string[];
  /** Values are rounded. */
  integral?: boolean;
  /** Replace min and max when given. */
  minimum?: (width: number, height: number) => number;
  maximum?: (width: number, height: number) => number;
}

/** Width, height and the named values of one shape. */
export class ShapeParams {
  width: number;
  height: number;
  readonly values: Map<string, ShapeParamValue>;

  constructor(
    width: number,
    height: number,
    values?: Iterable<[string, ShapeParamValue]> | Record<string, ShapeParamValue>,
  ) {
    this.width = width;
    this.height = height;
    this.values = new Map(
      values === undefined
        ? []
        : Symbol.iterator in Object(values)
          ? (values as Iterable<[string, ShapeParamValue]>)
          : Object.entries(values as Record<string, ShapeParamValue>),
    );
  }

  /** The stored number, else the default read as a number, clamped to the definition. */
  get(def: ShapeParamDef): number {
    const v = this.values.get(def.name);
    const n = typeof v === 'number' ? v : Number(def.default);
    return clampShapeParam(def, Number.isNaN(n) ? 0 : n, this.width, this.height);
  }

  has(name: string): boolean {
    return this.values.has(name);
  }

  raw(name: string): ShapeParamValue | undefined {
    return this.values.get(name);
  }

  clone(): ShapeParams {
    return new ShapeParams(this.width, this.height, this.values);
  }
}

export interface ShapeHandle {
  axis?: (values: ShapeParams) => Vec2;
  position: (values: ShapeParams) => Vec2;
  assign: (values: ShapeParams, point: Vec2) => void;
  visible?: (values: ShapeParams) => boolean;
  /** Drawn as the large handle. */
  size?: boolean;
}

export interface ShapeFamily {
  id: string;
  /** SVG path data in a 100 x 100 box. */
  icon: string;
  params: readonly ShapeParamDef[];
  /** Values used instead of the defaults. */
  initialValues?: (width: number, height: number) => Record<string, ShapeParamValue>;
  /** Values written when the family is chosen and the element has none yet. */
  valuesOnChoosing?: (width: number, height: number) => Record<string, ShapeParamValue>;
  listed: boolean;
  /** Outline in the frame x -width/2..width/2, y 0..height. */
  outline: (values: ShapeParams) => VectorPath;
  handles: readonly ShapeHandle[];
  /** Family and values of the mirror image across the vertical axis. */
  mirror?: (values: ShapeParams) => { familyId: string; values: ShapeParams };
}

const registry = new Map<string, ShapeFamily>();

/** Registers a family by id; a later registration of the same id replaces it. */
export function registerShapeFamily(family: ShapeFamily): void {
  registry.set(family.id, family);
}

export function shapeFamilyById(id: string | undefined | null): ShapeFamily | undefined {
  if (!id) return undefined;
  return registry.get(id);
}

/** Listed families in registration order. */
export function listedShapeFamilies(): ShapeFamily[] {
  return [...registry.values()].filter((f) => f.listed);
}

export function visibleShapeHandles(family: ShapeFamily, values: ShapeParams): ShapeHandle[] {
  return family.handles.filter((h) => !h.visible || h.visible(values));
}

export function clampShapeParam(
  def: ShapeParamDef,
  value: number,
  width: number,
  height: number,
): number {
  const lo = def.minimum ? def.minimum(width, height) : (def.min ?? -Number.MAX_VALUE);
  const hi = def.maximum ? def.maximum(width, height) : (def.max ?? Number.MAX_VALUE);
  let v = Math.min(Math.max(value, lo), hi);
  if (def.integral) v = Math.round(v);
  return v;
}

export function setShapeParam(values: ShapeParams, def: ShapeParamDef, value: number): void {
  values.values.set(def.name, clampShapeParam(def, value, values.width, values.height));
}

/** The parameters of the rounded-rectangle family. */
export const rectShapeParams: readonly ShapeParamDef[] = [
  {
    name: 'cornerRadius',
    type: 'number',
    min: 0,
    max: Number.MAX_VALUE,
    step: 1,
    default: 0,
    maximum: (w, h) => Math.min(Math.abs(w), Math.abs(h)) / 2,
  },
];

// Arm families ------------------------------------------------------------------

export type ArmParamName =
  'leftWidth' | 'rightWidth' | 'bottomDepth' | 'topDepth' | 'leftLength' | 'rightLength';

const LENGTH_PARAMS: ReadonlySet<string> = new Set(['leftLength', 'rightLength']);

function armParamDef(name: ArmParamName): ShapeParamDef {
  const widthLike = name === 'leftWidth' || name === 'rightWidth';
  return {
    name,
    type: 'number',
    unit: 'mm',
    min: 0,
    step: 1,
    default: 300,
    maximum: widthLike ? (w) => Math.abs(w) : (_w, h) => Math.abs(h),
  };
}

interface ArmDims {
  w: number;
  h: number;
  left: number;
  right: number;
  bottom: number;
  top: number;
  leftLength: number;
  rightLength: number;
}

type Rect = [number, number, number, number]; // x0, y0, x1, y1

/** Union of axis-aligned rectangles traced on the grid of their edges. */
export function outlineOfRectangles(rects: readonly Rect[]): VectorPath {
  const path = new VectorPath();
  const live = rects.filter(([x0, y0, x1, y1]) => x1 > x0 && y1 > y0);
  const xs = [...new Set(live.flatMap((r) => [r[0], r[2]]))].sort((a, b) => a - b);
  const ys = [...new Set(live.flatMap((r) => [r[1], r[3]]))].sort((a, b) => a - b);
  if (xs.length < 2 || ys.length < 2) return path;
  const nx = xs.length - 1;
  const ny = ys.length - 1;
  const filled = (i: number, j: number): boolean => {
    if (i < 0 || j < 0 || i >= nx || j >= ny) return false;
    const cx = (xs[i]! + xs[i + 1]!) / 2;
    const cy = (ys[j]! + ys[j + 1]!) / 2;
    return live.some(([x0, y0, x1, y1]) => cx > x0 && cx < x1 && cy > y0 && cy < y1);
  };
  const grid: boolean[][] = [];
  for (let i = 0; i < nx; i++) {
    grid.push([]);
    for (let j = 0; j < ny; j++) grid[i]!.push(filled(i, j));
  }
  const at = (i: number, j: number): boolean =>
    i >= 0 && j >= 0 && i < nx && j < ny && grid[i]![j]!;
  // Outgoing edges per start vertex (grid indices), in the order vertices first got one.
  const out = new Map<string, [number, number][]>();
  const edge = (a: [number, number], b: [number, number]): void => {
    const key = `${a[0]},${a[1]}`;
    const list = out.get(key);
    if (list) list.push(b);
    else out.set(key, [b]);
  };
  for (let i = 0; i < nx; i++) {
    for (let j = 0; j < ny; j++) {
      if (!grid[i]![j]) continue;
      if (!at(i, j - 1)) edge([i, j], [i + 1, j]);
      if (!at(i + 1, j)) edge([i + 1, j], [i + 1, j + 1]);
      if (!at(i, j + 1)) edge([i + 1, j + 1], [i, j + 1]);
      if (!at(i - 1, j)) edge([i, j + 1], [i, j]);
    }
  }
  for (const [startKey, startEdges] of out) {
    const [si, sj] = startKey.split(',').map(Number) as [number, number];
    while (startEdges.length > 0) {
      const loop: [number, number][] = [[si, sj]];
      let cur: [number, number] = [si, sj];
      for (;;) {
        const next = out.get(`${cur[0]},${cur[1]}`)!.pop()!;
        if (next[0] === si && next[1] === sj) break;
        loop.push(next);
        cur = next;
      }
      const corners = dropCollinear(loop);
      if (corners.length < 3) continue;
      path.moveTo(new Vec2(xs[corners[0]![0]]!, ys[corners[0]![1]]!));
      for (let k = 1; k < corners.length; k++)
        path.lineTo(new Vec2(xs[corners[k]![0]]!, ys[corners[k]![1]]!));
      path.close();
    }
  }
  return path;
}

function dropCollinear(loop: [number, number][]): [number, number][] {
  let pts = loop;
  let changed = true;
  while (changed && pts.length > 2) {
    changed = false;
    const keep: [number, number][] = [];
    for (let k = 0; k < pts.length; k++) {
      const p = pts[k]!;
      const a = keep.length > 0 ? keep[keep.length - 1]! : pts[(k - 1 + pts.length) % pts.length]!;
      const b = pts[(k + 1) % pts.length]!;
      if ((a[0] === p[0] && p[0] === b[0]) || (a[1] === p[1] && p[1] === b[1])) changed = true;
      else keep.push(p);
    }
    pts = keep;
  }
  return pts;
}

/** Builds an L, U or O style family from a subset of the arm parameters. */
export function makeArmShapeFamily(
  id: string,
  icon: string,
  names: readonly ArmParamName[],
): ShapeFamily {
  const defs = new Map<string, ShapeParamDef>(names.map((n) => [n, armParamDef(n)]));
  const params = [...defs.values()];
  const value = (p: ShapeParams, name: ArmParamName, absent: number): number => {
    const def = defs.get(name);
    if (!def) return absent;
    // A length that was never set follows the height.
    if (LENGTH_PARAMS.has(name) && !p.has(name)) return absent;
    return p.get(def);
  };
  const dims = (p: ShapeParams): ArmDims => ({
    w: p.width,
    h: p.height,
    left: value(p, 'leftWidth', 0),
    right: value(p, 'rightWidth', 0),
    bottom: value(p, 'bottomDepth', 0),
    top: value(p, 'topDepth', 0),
    leftLength: value(p, 'leftLength', p.height),
    rightLength: value(p, 'rightLength', p.height),
  });
  const assign =
    (name: ArmParamName, f: (d: ArmDims, pt: Vec2) => number) => (p: ShapeParams, pt: Vec2) => {
      setShapeParam(p, defs.get(name)!, f(dims(p), pt));
    };
  const X = (): Vec2 => new Vec2(1, 0);
  const Y = (): Vec2 => new Vec2(0, 1);
  const handleTable: Record<ArmParamName, ShapeHandle> = {
    leftWidth: {
      axis: X,
      position: (p) => {
        const d = dims(p);
        return new Vec2(d.left - d.w / 2, (d.bottom + Math.min(d.leftLength, d.h - d.top)) / 2);
      },
      assign: assign('leftWidth', (d, pt) => pt.x + d.w / 2),
    },
    rightWidth: {
      axis: X,
      position: (p) => {
        const d = dims(p);
        return new Vec2(d.w / 2 - d.right, (d.bottom + Math.min(d.rightLength, d.h - d.top)) / 2);
      },
      assign: assign('rightWidth', (d, pt) => d.w / 2 - pt.x),
    },
    bottomDepth: {
      axis: Y,
      position: (p) => {
        const d = dims(p);
        return new Vec2((d.left - d.right) / 2, d.bottom);
      },
      assign: assign('bottomDepth', (_d, pt) => pt.y),
    },
    topDepth: {
      axis: Y,
      position: (p) => {
        const d = dims(p);
        return new Vec2((d.left - d.right) / 2, d.h - d.top);
      },
      assign: assign('topDepth', (d, pt) => d.h - pt.y),
    },
    leftLength: {
      axis: Y,
      position: (p) => {
        const d = dims(p);
        return new Vec2((d.left - d.w) / 2, d.leftLength);
      },
      assign: assign('leftLength', (_d, pt) => pt.y),
    },
    rightLength: {
      axis: Y,
      position: (p) => {
        const d = dims(p);
        return new Vec2((d.w - d.right) / 2, d.rightLength);
      },
      assign: assign('rightLength', (_d, pt) => pt.y),
    },
  };
  const mirrorPairs: [ArmParamName, ArmParamName][] = [
    ['leftWidth', 'rightWidth'],
    ['rightWidth', 'leftWidth'],
    ['bottomDepth', 'bottomDepth'],
    ['topDepth', 'topDepth'],
    ['leftLength', 'rightLength'],
    ['rightLength', 'leftLength'],
  ];
  const family: ShapeFamily = {
    id,
    icon,
    params,
    listed: true,
    initialValues: (_w, h) => {
      const v: Record<string, ShapeParamValue> = {};
      for (const n of names) if (LENGTH_PARAMS.has(n)) v[n] = h;
      return v;
    },
    valuesOnChoosing: (w, h) => {
      const v: Record<string, ShapeParamValue> = {};
      const size = Math.min(300, Math.min(Math.abs(w), Math.abs(h)) / 4);
      for (const n of names) if (!LENGTH_PARAMS.has(n)) v[n] = size;
      return v;
    },
    outline: (p) => {
      const d = dims(p);
      const hw = d.w / 2;
      return outlineOfRectangles([
        [-hw, 0, d.left - hw, d.leftLength],
        [hw - d.right, 0, hw, d.rightLength],
        [-hw, 0, hw, d.bottom],
        [-hw, d.h - d.top, hw, d.h],
      ]);
    },
    handles: names.map((n) => handleTable[n]),
    mirror: (p) => {
      const targetId = defs.has('leftWidth') && !defs.has('rightWidth') ? 'u-shape' : id;
      const target = targetId === id ? family : shapeFamilyById(targetId);
      const targetNames = target ? target.params.map((d) => d.name) : names;
      const out = new ShapeParams(p.width, p.height);
      for (const [to, from] of mirrorPairs) {
        if (!targetNames.includes(to)) continue;
        if (defs.has(from)) {
          const v = p.raw(from);
          if (v !== undefined) out.values.set(to, v);
        } else if (!LENGTH_PARAMS.has(to)) {
          out.values.set(to, 0);
        }
      }
      return { familyId: targetId, values: out };
    },
  };
  return family;
}

/** Registers the L, U and O shapes, in this order. */
export function registerArmShapeFamilies(): void {
  registerShapeFamily(
    makeArmShapeFamily('l-shape', 'M10,20v60h80v-25h-55v-35z', ['leftWidth', 'bottomDepth']),
  );
  registerShapeFamily(
    makeArmShapeFamily('u-shape', 'M10,20v60h80v-60h-25v35h-30v-35z', [
      'leftWidth',
      'rightWidth',
      'bottomDepth',
      'leftLength',
      'rightLength',
    ]),
  );
  registerShapeFamily(
    makeArmShapeFamily('o-shape', 'M10,20h80v60h-80zM35,40h30v20h-30z', [
      'leftWidth',
      'rightWidth',
      'bottomDepth',
      'topDepth',
    ]),
  );
}
