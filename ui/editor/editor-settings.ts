// The settings the editor reads, with the defaults it falls back to while a
// setting is not declared in the registry (the settings dialog declares
// them). Durations are in seconds, as the settings store them.

import type { SettingsRegistry } from '../foundation/settings';

export const EDITOR_SETTING_DEFAULTS = {
  doubleClickTimeout: 0.5,
  enableLongPress: true,
  longPressTimeout: 0.8,
  selectConnectedElementsOnDoubleClick: true,
  panningTimeout: 0.1,
  zoomOnScroll: true,
  placeOnSurface: true,
  snapDistance: 100,
  snapGround: true,
  highlightSnapPoints: true,
  handleSize: 'auto',
  optimizeForTouch: false,
  menu_density: 'normal',
} as const;

export type EditorSettingKey = keyof typeof EDITOR_SETTING_DEFAULTS;
type Value<K extends EditorSettingKey> = (typeof EDITOR_SETTING_DEFAULTS)[K] extends boolean
  ? boolean
  : (typeof EDITOR_SETTING_DEFAULTS)[K] extends number
    ? number
    : string;

export interface EditorSettings {
  get<K extends EditorSettingKey>(key: K): Value<K>;
}

/** Settings from a registry; an undeclared setting, or a value of another type, reads as its default. */
export function editorSettings(registry: SettingsRegistry | null, overrides: Partial<Record<EditorSettingKey, unknown>> = {}): EditorSettings {
  return {
    get<K extends EditorSettingKey>(key: K): Value<K> {
      const fallback = EDITOR_SETTING_DEFAULTS[key] as unknown;
      if (key in overrides) return overrides[key] as Value<K>;
      const option = registry?.options.get(key);
      if (!registry || !option) return fallback as Value<K>;
      const stored = registry.values.get(key) ?? option.defaultValue;
      return (typeof stored === typeof fallback ? stored : fallback) as Value<K>;
    },
  };
}
