// The plan-wide rail display overrides as the display settings dialog edits them: its built-in
// presets, and the text height (shown as 30 while the plan leaves it alone, kept as a whole number).

import {
  railDisplayEqual,
  railDisplayFromJson,
  railDisplayToJson,
  type RailDisplayOptions,
} from '../document/rail-display';

/** The text height the field shows while no override is set. */
export const UNSET_TEXT_HEIGHT = 30;

export interface DisplayOverridePreset {
  id: string;
  /** The English name (the dialog shows it translated). */
  name: string;
  value: RailDisplayOptions;
}

/** "No overrides" sets nothing; "Print" gives clean line drawings, "Animation" a realistic view. */
export const BUILT_IN_DISPLAY_OVERRIDES: readonly DisplayOverridePreset[] = [
  { id: 'none', name: 'No overrides', value: {} },
  {
    id: 'print',
    name: 'Print',
    value: {
      centerLine: true,
      trackLines: false,
      beddingLines: false,
      bedding: false,
      separatorLines: true,
      connectionLines: false,
      sleepers: false,
      markings: true,
      showElementName: 'short',
    },
  },
  {
    id: 'animation',
    name: 'Animation',
    value: {
      real3d: true,
      railRusty: true,
      railTopRusty: false,
      markings: false,
      showElementName: 'none',
    },
  },
];

/** The stored form of a record (every field present, colours as text) and back. */
export const displayOverridesToValue = (o: RailDisplayOptions): unknown => railDisplayToJson(o);
export const displayOverridesFromValue = (v: unknown): RailDisplayOptions => railDisplayFromJson(v);
export const sameDisplayOverrides = (a: unknown, b: unknown): boolean =>
  railDisplayEqual(railDisplayFromJson(a), railDisplayFromJson(b));

/** The text height as kept: a whole number of at least 1; none for an empty or unusable field. */
export function keptTextHeight(value: number | undefined): number | undefined {
  if (value === undefined || !Number.isFinite(value) || value <= 0) return undefined;
  return Math.max(1, Math.round(value));
}
