// The size grips and shown handles of a parametric element: which keys the
// grips drive, the grip rectangle in the element's frame, what a dragged
// rectangle does to the sizes and the position, and which declared handles
// a plan view can show at all.

import { worldTransform } from '../document/element';
import type { ParametricElement, HandleSet } from '../document/parametric';
import type { ConfigKeyDef } from '../foundation/config-keys';
import { poseMatrix } from '../geometry/pose';
import { matrix4TransformVector } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Dot, vec3Length, type Vec3Like } from '../geometry/vec3';

export type SizeMode = 'xy' | 'radius' | 'diameter' | null;

/** The smallest side the xy grips allow. */
export const MIN_GRIP_SIZE = 10;
/** Handles whose axes all lie within this |cos| of the view normal cannot move in the view plane. */
export const HIDDEN_AXIS_COS = 0.999;

function declaration(e: ParametricElement, name: string): ConfigKeyDef | undefined {
  return e.parameterDeclarations().find((d) => d.name === name);
}

/** A key the element declares and currently shows. */
function applies(e: ParametricElement, name: string): boolean {
  return !!declaration(e, name) && e.isParameterShown(name);
}

export function sizeMode(e: ParametricElement): SizeMode {
  if (applies(e, 'sizeX') && applies(e, 'sizeY')) return 'xy';
  if (applies(e, 'radius')) return 'radius';
  if (applies(e, 'diameter')) return 'diameter';
  return null;
}

/** A numeric key's value, its default when unset. */
export function keyValue(e: ParametricElement, name: string): number {
  const v = e.parameters.get(name, 'f') ?? e.parameters.get(name, 'i');
  if (typeof v === 'number') return v;
  const d = declaration(e, name)?.defaultValue;
  return typeof d === 'number' ? d : 0;
}

/** A numeric limit of a key (a number, or an expression of other keys that reads as a number). */
function limit(e: ParametricElement, value: unknown): number | null {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') {
    const n = Number(value);
    if (Number.isFinite(n)) return n;
    if (declaration(e, value)) return keyValue(e, value);
  }
  return null;
}

/** A value held within the key's own limits. */
export function clampToKey(e: ParametricElement, name: string, value: number): number {
  const d = declaration(e, name);
  const lo = d ? limit(e, d.min) : null;
  const hi = d ? limit(e, d.max) : null;
  let v = value;
  if (lo !== null && v < lo) v = lo;
  if (hi !== null && v > hi) v = hi;
  return v;
}

/** The grip rectangle in the element's frame (scaled by the frame factor), or null without a size mode. */
export function gripRectangle(e: ParametricElement, mode: SizeMode, centre: Vec3Like = e.handleCenter()): { a: Vec2; b: Vec2 } | null {
  const f = e.localUnitScale() || 1;
  if (mode === 'xy') return { a: new Vec2(0, 0), b: new Vec2(keyValue(e, 'sizeX') * f, keyValue(e, 'sizeY') * f) };
  if (mode === 'radius' || mode === 'diameter') {
    const side = (mode === 'radius' ? keyValue(e, 'radius') * 2 : keyValue(e, 'diameter')) * f;
    const cx = centre.x * f;
    const cy = centre.y * f;
    return { a: new Vec2(cx - side / 2, cy - side / 2), b: new Vec2(cx + side / 2, cy + side / 2) };
  }
  return null;
}

/**
 * Applies a dragged grip rectangle (p lower, q upper corner, in the element's
 * frame): the sizes change when finite, positive and different; when the
 * lower corner of an xy rectangle moved, the element moves by that corner's
 * displacement in world coordinates. True when anything changed.
 */
export function applyGripRectangle(e: ParametricElement, mode: SizeMode, p: Vec2, q: Vec2): boolean {
  const f = e.localUnitScale() || 1;
  let changed = false;
  const store = (name: string, value: number) => {
    if (!Number.isFinite(value) || value < 0) return;
    const v = clampToKey(e, name, value);
    if (v === keyValue(e, name)) return;
    e.parameters.setFloatParameter(name, v);
    changed = true;
  };
  if (mode === 'xy') {
    const moved = new Vec3(p.x / f, p.y / f, 0);
    if (Math.hypot(moved.x, moved.y) > 1e-6) {
      const world = matrix4TransformVector(poseMatrix(e.pose), moved);
      e.pose = e.pose.withPosition(e.pose.position.add(world));
      changed = true;
    }
    const sx = (q.x - p.x) / f;
    const sy = (q.y - p.y) / f;
    if (sx > 0) store('sizeX', sx);
    if (sy > 0) store('sizeY', sy);
  } else if (mode === 'radius' || mode === 'diameter') {
    // The key's own minimum holds even for a square dragged to nothing.
    const side = Math.max(0, Math.min(q.x - p.x, q.y - p.y)) / f;
    store(mode, mode === 'radius' ? side / 2 : side);
  }
  if (changed) e.markDirty();
  return changed;
}

/** The indices of the declared handles a view can show: in a plan view (with its normal) not those that can only move along it. */
export function shownHandleIndices(set: HandleSet, viewNormal: Vec3Like | null): number[] {
  const out: number[] = [];
  const world = set.world;
  for (let i = 0; i < set.list.length; i++) {
    if (viewNormal) {
      const { axes } = set.info(i);
      const n = new Vec3(viewNormal.x, viewNormal.y, viewNormal.z);
      const nl = vec3Length(n) || 1;
      const hidden = axes.every((a) => {
        const local = new Vec3(a === 'x' ? 1 : 0, a === 'y' ? 1 : 0, a === 'z' ? 1 : 0);
        const w = matrix4TransformVector(world, local);
        const wl = vec3Length(w) || 1;
        return Math.abs(vec3Dot(w, n)) / (wl * nl) >= HIDDEN_AXIS_COS;
      });
      if (hidden) continue;
    }
    out.push(i);
  }
  return out;
}

/**
 * A handle set's points as plan points and back. Handles of elements built
 * in their own units are placed by the element's frame factor about its
 * position; a set whose transform already scales into the plan (the types
 * built in prototype millimetres) is in plan units already.
 */
export function handlePlanMapping(e: ParametricElement, set: HandleSet): { toPlan(p: Vec3Like): Vec3; fromPlan(p: Vec3Like): Vec3 } {
  const own = vec3Length(matrix4TransformVector(worldTransform(e, true), new Vec3(1, 0, 0)));
  const handles = vec3Length(matrix4TransformVector(set.world, new Vec3(1, 0, 0)));
  const f = e.localUnitScale() || 1;
  const k = handles > 0 && own > 0 ? (f * own) / handles : f;
  const o = e.pose.position;
  const at = (p: Vec3Like, s: number) => new Vec3(o.x + (p.x - o.x) * s, o.y + (p.y - o.y) * s, o.z + (p.z - o.z) * s);
  return { toPlan: (p) => at(p, k), fromPlan: (p) => at(p, 1 / k) };
}
