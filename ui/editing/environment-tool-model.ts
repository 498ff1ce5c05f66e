// The rules of the environment tool without its controls: which sections show, which are open,
// what choosing a background turns on, how the fog distances keep apart, the exposure slider's
// scale, the clock's speeds and the offset text of the computer's time zone.

import type { LightingState } from '../editor/lighting';
import type { SkySettings } from '../editor/view-settings';

export type SectionId = 'time' | 'backdrop' | 'sun' | 'ambient' | 'fog' | 'exposure';
export const SECTION_IDS: readonly SectionId[] = ['time', 'backdrop', 'sun', 'ambient', 'fog', 'exposure'];
const BASIC_SECTIONS: readonly SectionId[] = ['time', 'backdrop'];

export const OPEN_SECTIONS_SETTING = 'environmentOpenSections';
export const ADVANCED_SETTING = 'environmentAdvanced';

/** The sections shown: all with "All settings", else time and place and the sky. */
export function visibleSections(advanced: boolean): SectionId[] {
  return [...(advanced ? SECTION_IDS : BASIC_SECTIONS)];
}

/** The open sections of the stored comma-separated text; unknown ids and repeats are dropped. */
export function parseOpenSections(text: string): Set<SectionId> {
  const out = new Set<SectionId>();
  for (const part of text.split(',')) {
    const id = part.trim();
    if ((SECTION_IDS as readonly string[]).includes(id)) out.add(id as SectionId);
  }
  return out;
}

/** The stored text of the open sections, in the order they show. */
export function formatOpenSections(open: ReadonlySet<SectionId>): string {
  return SECTION_IDS.filter((id) => open.has(id)).join(',');
}

/** Opens or closes one section in the stored text. */
export function toggleSection(text: string, id: SectionId, open: boolean): string {
  const set = parseOpenSections(text);
  if (open) set.add(id);
  else set.delete(id);
  return formatOpenSections(set);
}

// ---------------------------------------------------------------- the background

export type BackgroundChoice = 'plain' | 'follow' | 'sky';

/** The background the state shows: a drawn sky, a background darkening with the sun, or a plain one. */
export function backgroundChoiceOf(sky: Pick<SkySettings, 'backdrop'>, lighting: Pick<LightingState, 'skyFollowsSun'>): BackgroundChoice {
  if (sky.backdrop === 'gradient') return 'sky';
  return lighting.skyFollowsSun ? 'follow' : 'plain';
}

/**
 * Sets the background. Without "All settings" (where the details cannot be seen) the sky comes
 * with everything a person expects in it: the endless ground coloured from the sky, sun, moon,
 * planets and stars at a small town's night sky; and any background but the plain one turns the
 * moonlight on.
 */
export function applyBackgroundChoice(sky: SkySettings, lighting: LightingState, choice: BackgroundChoice, advanced: boolean): void {
  sky.backdrop = choice === 'sky' ? 'gradient' : 'none';
  lighting.skyFollowsSun = choice !== 'plain';
  if (advanced) return;
  if (choice === 'sky') {
    sky.ground = true;
    sky.groundColor = null;
    sky.sun = sky.moon = sky.planets = sky.stars = true;
    sky.starLimit = 4.5;
  }
  if (choice !== 'plain') lighting.moonEnabled = true;
}

/** The cloud covers offered, in the order shown. */
export const CLOUD_CHOICES: readonly { text: string; value: number }[] = [
  { text: 'Clear', value: 0 },
  { text: 'A few clouds', value: 0.35 },
  { text: 'Scattered clouds', value: 0.7 },
  { text: 'Heavy clouds', value: 1 },
];

/** The faintest stars shown (magnitude) of each night sky, in the order shown. */
export const NIGHT_SKY_CHOICES: readonly { text: string; value: number }[] = [
  { text: 'City', value: 3.5 },
  { text: 'Small town', value: 4.5 },
  { text: 'Countryside', value: 5.5 },
  { text: 'Alpine night', value: 6.5 },
];

/** The choice nearest to a stored value (the first of two equally near). */
export function nearestChoice<T extends { value: number }>(choices: readonly T[], value: number): T {
  let best = choices[0]!;
  for (const c of choices) if (Math.abs(c.value - value) < Math.abs(best.value - value)) best = c;
  return best;
}

// ---------------------------------------------------------------- fog

/** The "fog" record of "envCfg": distances in metres of the prototype; no colour means the background's. */
export interface FogRecord {
  enabled: boolean;
  start: number;
  end: number;
  color?: string;
}

const FOG_GAP = 10;

/** Switching the fog on with a full distance not beyond the start sets 20 m and 200 m. */
export function switchFog(fog: FogRecord, on: boolean): FogRecord {
  if (on && !(fog.end > fog.start)) return { ...fog, enabled: true, start: 20, end: 200 };
  return { ...fog, enabled: on };
}

/** A new start (never below 0) pushes the full distance up to keep 10 m between them. */
export function editFogStart(fog: FogRecord, start: number): FogRecord {
  const s = Math.max(0, Number.isFinite(start) ? start : 0);
  return { ...fog, start: s, end: Math.max(fog.end, s + FOG_GAP) };
}

/** A new full distance pulls the start down to keep 10 m between them, the start never below 0. */
export function editFogEnd(fog: FogRecord, end: number): FogRecord {
  const e = Math.max(FOG_GAP, Number.isFinite(end) ? end : FOG_GAP);
  return { ...fog, end: e, start: Math.max(0, Math.min(fog.start, e - FOG_GAP)) };
}

/** Distances as shown: prototype metres, or model metres (divided by the plan scale) with "modelScaleLengths". */
export function fogDistanceShown(metres: number, planScale: number, modelLengths: boolean): number {
  return modelLengths && planScale > 0 ? metres / planScale : metres;
}
export function fogDistanceStored(shown: number, planScale: number, modelLengths: boolean): number {
  return modelLengths && planScale > 0 ? shown * planScale : shown;
}

// ---------------------------------------------------------------- exposure

export const EXPOSURE_MIN = 0.0625;
export const EXPOSURE_MAX = 8;

/** The exposure of a slider position 0..100: 0.0625 × 128^(v/100), so 50 is 0.707 and 100 is 8. */
export function exposureOfSlider(v: number): number {
  return EXPOSURE_MIN * Math.pow(128, Math.min(100, Math.max(0, v)) / 100);
}

/** The slider position of an exposure, the inverse of exposureOfSlider within 0..100. */
export function sliderOfExposure(e: number): number {
  if (!(e > 0)) return 0;
  return Math.min(100, Math.max(0, (100 * Math.log(e / EXPOSURE_MIN)) / Math.log(128)));
}

export function clampExposure(e: number): number {
  return Number.isFinite(e) ? Math.min(EXPOSURE_MAX, Math.max(EXPOSURE_MIN, e)) : 1;
}

// ---------------------------------------------------------------- the clock

export type ClockChoice = 'realtime' | 'fixed' | '1' | '6' | '12' | '30' | '60' | '3600' | 'custom';
export const CLOCK_SPEEDS: readonly number[] = [1, 6, 12, 30, 60, 3600];

/** The clock choice of a mode and speed: a running clock at a listed speed shows that speed, else "Custom". */
export function clockChoiceOf(mode: 'realtime' | 'running' | 'fixed', speed: number): ClockChoice {
  if (mode !== 'running') return mode;
  return CLOCK_SPEEDS.includes(speed) ? (String(speed) as ClockChoice) : 'custom';
}

/** The mode and speed of a choice; "Custom" runs at the typed factor (from 0.01, two decimals). */
export function clockOfChoice(choice: ClockChoice, customFactor: number): { mode: 'realtime' | 'running' | 'fixed'; speed: number | null } {
  if (choice === 'realtime' || choice === 'fixed') return { mode: choice, speed: null };
  if (choice === 'custom') {
    const f = Number.isFinite(customFactor) ? Math.max(0.01, Math.round(customFactor * 100) / 100) : 1;
    return { mode: 'running', speed: f };
  }
  return { mode: 'running', speed: Number(choice) };
}

const two = (n: number): string => String(n).padStart(2, '0');

/** "UTC+01:00" of a zone offset in minutes east of UTC. */
export function formatUtcOffset(minutesEast: number): string {
  const sign = minutesEast < 0 ? '-' : '+';
  const m = Math.abs(Math.round(minutesEast));
  return 'UTC' + sign + two(Math.floor(m / 60)) + ':' + two(m % 60);
}

/** "YYYY-MM-DD" and "HH:MM:SS" of a moment in this computer's time zone. */
export function localDateTimeTexts(ms: number): { date: string; time: string } {
  const d = new Date(ms);
  return {
    date: d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()),
    time: two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()),
  };
}

/** The moment of a typed local date and time (seconds optional); null when either does not read as one. */
export function parseLocalDateTime(date: string, time: string): number | null {
  const dm = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$/.exec(date);
  const tm = /^\s*(\d{1,2}):(\d{2})(?::(\d{2}))?\s*$/.exec(time);
  if (!dm || !tm) return null;
  const [y, mo, da] = [Number(dm[1]), Number(dm[2]), Number(dm[3])];
  const [h, mi, s] = [Number(tm[1]), Number(tm[2]), Number(tm[3] ?? 0)];
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return null;
  const d = new Date(y, mo - 1, da, h, mi, s);
  // Rejects days past the month's end, which Date would roll into the next month.
  if (d.getFullYear() !== y || d.getMonth() !== mo - 1 || d.getDate() !== da) return null;
  return d.getTime();
}
