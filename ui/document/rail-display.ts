// Display overrides of placed track: the record of the rail display dialog,
// kept per plan and in presets. An empty record means the plan's own
// display settings apply.

import { Color, parseColor } from '../geometry/color';

export type RailLineStyle = 'solid' | 'dashed' | 'dotted';
export type ElementNameMode = 'none' | 'short' | 'long';

export interface RailDisplayOptions {
  centerLine?: boolean;
  bedding?: boolean;
  beddingLines?: boolean;
  trackLines?: boolean;
  separatorLines?: boolean;
  connectionLines?: boolean;
  sleepers?: boolean;
  wireframe?: boolean;
  textHeight?: number;
  textHorizontal?: boolean;
  lineWidth?: number;
  lineStyle?: RailLineStyle;
  real3d?: boolean;
  railRusty?: boolean;
  railTopRusty?: boolean;
  markings?: boolean;
  showElementName?: ElementNameMode;
  color?: Color;
  beddingColor?: Color;
  sleeperColor?: Color;
}

const BOOLEANS = ['centerLine', 'bedding', 'beddingLines', 'trackLines', 'separatorLines', 'connectionLines', 'sleepers', 'wireframe', 'textHorizontal', 'real3d', 'railRusty', 'railTopRusty', 'markings'] as const;
const COLORS = ['color', 'beddingColor', 'sleeperColor'] as const;
const KEYS = ['centerLine', 'bedding', 'beddingLines', 'trackLines', 'separatorLines', 'connectionLines', 'sleepers', 'wireframe', 'textHeight', 'textHorizontal', 'lineWidth', 'lineStyle', 'real3d', 'railRusty', 'railTopRusty', 'markings', 'showElementName', 'color', 'beddingColor', 'sleeperColor'] as const;

/** The JSON object: every field present, null for absent ones. */
export function railDisplayToJson(o: RailDisplayOptions): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of KEYS) {
    const v = o[k];
    out[k] = v === undefined ? null : v instanceof Color ? v.toHex(true) : v;
  }
  return out;
}

/** Reads a record; nulls are absent, unparsable colours and unknown names dropped. */
export function railDisplayFromJson(json: unknown): RailDisplayOptions {
  const o: RailDisplayOptions = {};
  if (!json || typeof json !== 'object') return o;
  const j = json as Record<string, unknown>;
  for (const k of BOOLEANS) if (typeof j[k] === 'boolean') o[k] = j[k] as boolean;
  if (o.real3d === undefined && typeof j.experimentalReal3d === 'boolean') o.real3d = j.experimentalReal3d;
  if (typeof j.textHeight === 'number' && Number.isFinite(j.textHeight)) o.textHeight = j.textHeight < 0 ? 30 : j.textHeight;
  if (typeof j.lineWidth === 'number' && Number.isFinite(j.lineWidth)) o.lineWidth = j.lineWidth;
  if (typeof j.lineStyle === 'string') o.lineStyle = j.lineStyle === 'dashed' || j.lineStyle === 'dotted' ? j.lineStyle : 'solid';
  if (j.showElementName === 'none' || j.showElementName === 'short' || j.showElementName === 'long') o.showElementName = j.showElementName;
  for (const k of COLORS) {
    const v = j[k];
    if (typeof v === 'string' && /^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(v)) o[k] = parseColor(v);
  }
  return o;
}

export function railDisplayEqual(a: RailDisplayOptions, b: RailDisplayOptions): boolean {
  for (const k of KEYS) {
    const x = a[k];
    const y = b[k];
    if (x instanceof Color || y instanceof Color) {
      if (!(x instanceof Color && y instanceof Color && x.equals(y))) return false;
    } else if (x !== y) return false;
  }
  return true;
}

export function isEmptyRailDisplay(o: RailDisplayOptions): boolean {
  return KEYS.every((k) => o[k] === undefined);
}
