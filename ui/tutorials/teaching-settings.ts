// What the tutorials keep in the settings: the teachings already shown ("seenTeachings") and
// the switch that turns them all off ("disableAllTrainings"). A registry that does not declare
// them (a bare test page) keeps the values in its plain value map instead of failing.

import {
  appSettings,
  getStringListValue,
  setStringListValue,
  type SettingsRegistry,
} from '../foundation/settings';

export const SEEN_TEACHINGS = 'seenTeachings';
export const DISABLE_ALL_TEACHINGS = 'disableAllTrainings';

export type TeachingSettingsLike = Pick<
  SettingsRegistry,
  'options' | 'values' | 'getBooleanValue' | 'setBooleanValue'
>;

export interface TeachingServices {
  settings: TeachingSettingsLike;
  /** Persists the settings; failures are the caller's to report. */
  save: () => void;
}

let services: TeachingServices = { settings: appSettings, save: () => {} };

/** Where the tutorials read and store their settings (the window's registry and how it is saved). */
export function installTeachingServices(next: Partial<TeachingServices>): void {
  services = { ...services, ...next };
}

export function teachingServices(): TeachingServices {
  return services;
}

function seenList(settings: TeachingSettingsLike): string[] {
  if (settings.options.get(SEEN_TEACHINGS)?.type === 'STRINGLIST')
    return getStringListValue(settings as SettingsRegistry, SEEN_TEACHINGS);
  const v = settings.values.get(SEEN_TEACHINGS);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

function storeSeenList(settings: TeachingSettingsLike, list: readonly string[] | undefined): void {
  if (settings.options.get(SEEN_TEACHINGS)?.type === 'STRINGLIST')
    setStringListValue(settings as SettingsRegistry, SEEN_TEACHINGS, list);
  else if (list === undefined) settings.values.delete(SEEN_TEACHINGS);
  else settings.values.set(SEEN_TEACHINGS, [...list]);
}

/** Whether the user switched all tutorials off. */
export function teachingsDisabled(): boolean {
  const settings = services.settings;
  if (settings.options.get(DISABLE_ALL_TEACHINGS)?.type === 'BOOLEAN')
    return settings.getBooleanValue(DISABLE_ALL_TEACHINGS);
  return settings.values.get(DISABLE_ALL_TEACHINGS) === true;
}

/** Switches all tutorials off or on again, and saves. */
export function setTeachingsDisabled(off: boolean): void {
  const settings = services.settings;
  if (settings.options.get(DISABLE_ALL_TEACHINGS)?.type === 'BOOLEAN')
    settings.setBooleanValue(DISABLE_ALL_TEACHINGS, off);
  else settings.values.set(DISABLE_ALL_TEACHINGS, off);
  services.save();
}

export function teachingSeen(id: string): boolean {
  return seenList(services.settings).includes(id);
}

/** Adds the teaching to those already shown; saves only when it was new. */
export function markTeachingSeen(id: string): void {
  const list = seenList(services.settings);
  if (list.includes(id)) return;
  storeSeenList(services.settings, [...list, id]);
  services.save();
}

/**
 * Whether a teaching may start as far as the settings go: a forced one always, any other only
 * while tutorials are on and, when it has an id, only the first time.
 */
export function teachingWanted(request: { teachingId?: string; force?: boolean }): boolean {
  if (request.force) return true;
  if (teachingsDisabled()) return false;
  return !(request.teachingId && teachingSeen(request.teachingId));
}

/** Every teaching shows again and tutorials are on: the seen list is emptied, and the settings saved. */
export function resetTeachings(): void {
  const settings = services.settings;
  storeSeenList(settings, undefined);
  if (settings.options.get(DISABLE_ALL_TEACHINGS)?.type === 'BOOLEAN')
    settings.setBooleanValue(DISABLE_ALL_TEACHINGS, false);
  else settings.values.set(DISABLE_ALL_TEACHINGS, false);
  services.save();
}
