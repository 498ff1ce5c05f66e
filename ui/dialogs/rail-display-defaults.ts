// The display defaults of newly placed track: the record kept in the preset
// store's slot "@new-elements", read back into a display record, and applied
// to each new piece. Without a stored record new track gets rusty rails and
// nothing else changed.

import {
  railDisplayFromJson,
  railDisplayToJson,
  isEmptyRailDisplay,
  type RailDisplayOptions,
} from '../document/rail-display';
import { DisplayBits, type RefExt } from '../track/placed';

export const NEW_TRACK_FALLBACK: Readonly<RailDisplayOptions> = Object.freeze({ railRusty: true });

/**
 * The defaults from what the store holds: a record, or the JSON text that
 * the older setting kept. Nothing stored, or text that is no record, gives
 * the fallback.
 */
export function newTrackDefaultsFrom(stored: unknown): RailDisplayOptions {
  let value = stored;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value) as unknown;
    } catch {
      value = null;
    }
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { ...NEW_TRACK_FALLBACK };
  return railDisplayFromJson(value);
}

/** The form stored under "@new-elements". */
export function newTrackDefaultsValue(o: RailDisplayOptions): Record<string, unknown> {
  return railDisplayToJson(o);
}

const FLAGS = [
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

/** Applies the defaults to a new piece; fields that are not set leave the piece as it is. */
export function applyNewTrackDefaults(e: RefExt, o: RailDisplayOptions): void {
  if (isEmptyRailDisplay(o)) return;
  for (const name of FLAGS) {
    const v = o[name];
    if (v === undefined) continue;
    if (v) e.vm |= DisplayBits[name];
    else e.vm &= ~DisplayBits[name];
  }
  // The bit hides the markings, so showing them clears it.
  if (o.markings === true) e.vm &= ~DisplayBits.markings;
  else if (o.markings === false) e.vm |= DisplayBits.markings;
  if (o.color) e.color = o.color.clone();
  if (o.beddingColor) e.setFillColour(o.beddingColor.clone());
  if (o.sleeperColor) e.sleeperColour = o.sleeperColor.clone();
  if (o.lineWidth !== undefined) e.lineWidth = o.lineWidth;
  if (o.lineStyle !== undefined) e.lineStyle = o.lineStyle;
  if (o.textHorizontal !== undefined) e.textHorizontal = o.textHorizontal;
  if (o.showElementName !== undefined)
    e.rns = o.showElementName === 'short' ? 1 : o.showElementName === 'long' ? 2 : 0;
  if (o.textHeight !== undefined) e.rnh = Math.max(1, Math.trunc(o.textHeight));
}
