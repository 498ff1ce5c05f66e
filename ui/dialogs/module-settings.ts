// Reading and writing the few settings of the module dialogs. A window whose
// registry does not declare one of them (a bare test page) keeps the value in
// the registry's plain value map instead of failing.

import {
  getMultiSelectValue,
  setMultiSelectValue,
  type SettingsRegistry,
} from '../foundation/settings';

export type SettingsLike = Pick<
  SettingsRegistry,
  'options' | 'values' | 'getBooleanValue' | 'setBooleanValue'
>;

export function settingFlag(settings: SettingsLike, key: string, fallback = false): boolean {
  if (settings.options.get(key)?.type === 'BOOLEAN') return settings.getBooleanValue(key);
  const v = settings.values.get(key);
  return typeof v === 'boolean' ? v : fallback;
}

export function setSettingFlag(settings: SettingsLike, key: string, on: boolean): void {
  if (settings.options.get(key)?.type === 'BOOLEAN') settings.setBooleanValue(key, on);
  else settings.values.set(key, on);
}

export function getMultiValueOrNone(settings: SettingsLike, key: string): string[] {
  if (settings.options.get(key)?.type === 'MULTISELECT')
    return getMultiSelectValue(settings as SettingsRegistry, key);
  const v = settings.values.get(key);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export function storeMultiValue(
  settings: SettingsLike,
  key: string,
  list: readonly string[],
): void {
  if (settings.options.get(key)?.type === 'MULTISELECT')
    setMultiSelectValue(settings as SettingsRegistry, key, list);
  else settings.values.set(key, [...list]);
}
