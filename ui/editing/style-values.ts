// What the style fields compute without the page: the factor a length is
// shown with, the dash presets and how a dash list is classified, parsed and
// written, and the hatch choices of a line style.

import type { ConfigKeyDef } from '../foundation/config-keys';
import { HatchPattern, LineStyle } from '../geometry/line-style';

/** What the hosting mode knows about how lengths are shown. */
export interface LengthDisplay {
  /** The scale denominator of the element's plan (1 when there is none). */
  scale: number;
  /** The setting "modelScaleLengths": lengths shown at model scale rather than real-world size. */
  modelScaleLengths: boolean;
  /** The element's own lengths are real-world (prototype) millimetres: its frame is the world frame. */
  worldFrame: boolean;
}

/** Whether a key holds a length. */
export function isLengthKey(def: ConfigKeyDef): boolean {
  return def.unit?.kind === 'length' || def.semantics === 'length';
}

/**
 * The factor a stored length is multiplied by to be shown. Keys without a
 * length unit show as stored; model-space lengths are plan millimetres; the
 * other lengths follow the element's frame.
 */
export function lengthDisplayFactor(def: ConfigKeyDef, display: LengthDisplay): number {
  const s = display.scale > 0 && Number.isFinite(display.scale) ? display.scale : 1;
  if (!isLengthKey(def)) return 1;
  if (def.modelSpace || !display.worldFrame) return display.modelScaleLengths ? 1 : s;
  return display.modelScaleLengths ? 1 / s : 1;
}

export type DashChoice = 'solid' | 'dashed' | 'dotted' | 'custom';
export const DASH_CHOICES: readonly DashChoice[] = ['solid', 'dashed', 'dotted', 'custom'];

/** The dashes a preset stores for a line width (fixed ones for a hairline of width 0). */
export function dashPreset(choice: 'dashed' | 'dotted', width: number): number[] {
  if (width === 0) return choice === 'dashed' ? [6, 4] : [1.5, 3];
  return choice === 'dashed' ? [4 * width, 3 * width] : [width, 2 * width];
}

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/** Solid without dashes, dashed or dotted when the dashes are exactly that preset for the width, else custom. */
export function classifyDashes(dashes: readonly number[] | null | undefined, width: number): DashChoice {
  if (!dashes || dashes.length === 0) return 'solid';
  if (sameList(dashes, dashPreset('dashed', width))) return 'dashed';
  if (sameList(dashes, dashPreset('dotted', width))) return 'dotted';
  return 'custom';
}

/** The dashes as shown: each times the factor, rounded to three decimals, separated by blanks. */
export function formatDashes(dashes: readonly number[] | null | undefined, factor: number): string {
  return (dashes ?? []).map((d) => String(Math.round(d * factor * 1000) / 1000 + 0)).join(' ');
}

/** The numbers in a typed dash text, each divided by the factor; only finite non-negative ones; null when none remain. */
export function parseDashes(text: string, factor: number): number[] | null {
  const f = factor > 0 && Number.isFinite(factor) ? factor : 1;
  const found = text.match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?/gi) ?? [];
  const out = found.map(Number).filter((v) => Number.isFinite(v) && v >= 0).map((v) => v / f);
  return out.length ? out : null;
}

/**
 * Applies a choice of the dash selector to a style: dashed and dotted store
 * the preset for the style's width, solid stores no dashes, custom keeps
 * what is there.
 */
export function applyDashChoice(style: LineStyle, choice: DashChoice): void {
  if (choice === 'solid') style.dashes = null;
  else if (choice === 'dashed' || choice === 'dotted') style.dashes = dashPreset(choice, style.lineWidth);
}

export type HatchChoice = 'none' | 'lines' | 'cross';
export const HATCH_CHOICES: readonly HatchChoice[] = ['none', 'lines', 'cross'];

export function hatchChoice(style: LineStyle): HatchChoice {
  return !style.hatch ? 'none' : style.hatch.crossed ? 'cross' : 'lines';
}

/** Choosing a hatch makes one with the defaults when there is none (crossed for "cross"); "none" removes it. */
export function applyHatchChoice(style: LineStyle, choice: HatchChoice): void {
  if (choice === 'none') {
    style.hatch = null;
    return;
  }
  style.hatch ??= new HatchPattern();
  style.hatch.crossed = choice === 'cross';
}
