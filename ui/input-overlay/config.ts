// The overlay's configuration: its defaults, and how a partial configuration is laid over them.

import { normalizeLanguage, type LabelOverrides } from './labels';
import { isOverlayPosition, type OverlayPosition } from './pointer';

export interface InputOverlayConfig {
  /** How long a box stays after the input ended before it fades (ms). */
  fadeDelay: number;
  /** How long the fading takes (ms). */
  fadeDuration: number;
  position: OverlayPosition;
  /** Distance from the window's edges (px). */
  offset: number;
  scale: number;
  showKeyboard: boolean;
  showMouse: boolean;
  showTouch: boolean;
  /** The mouse box stays at least this long after a press (ms). */
  minDisplayTime: number;
  showClickTarget: boolean;
  maxClickTargetLength: number;
  language: string;
  /** Labels that win over every language. */
  strings: LabelOverrides;
  /** Labels by language that win over the built-in ones. */
  translations: Record<string, LabelOverrides>;
}

export function defaultConfig(language: string): InputOverlayConfig {
  return {
    fadeDelay: 1000,
    fadeDuration: 300,
    position: 'bottom-center',
    offset: 20,
    scale: 1,
    showKeyboard: true,
    showMouse: true,
    showTouch: true,
    minDisplayTime: 200,
    showClickTarget: true,
    maxClickTargetLength: 20,
    language,
    strings: {},
    translations: {},
  };
}

const NUMBERS = ['fadeDelay', 'fadeDuration', 'offset', 'scale', 'minDisplayTime', 'maxClickTargetLength'] as const;
const FLAGS = ['showKeyboard', 'showMouse', 'showTouch', 'showClickTarget'] as const;

/**
 * Lays the given members over `config` (in place); members of the wrong kind are left out, so a
 * page's stray value does not break the overlay. String and translation overrides add to those
 * already given.
 */
export function applyConfig(config: InputOverlayConfig, given: Partial<InputOverlayConfig> | undefined): InputOverlayConfig {
  if (!given) return config;
  for (const k of NUMBERS) {
    const v = given[k];
    if (typeof v === 'number' && Number.isFinite(v) && v >= 0) config[k] = v;
  }
  for (const k of FLAGS) {
    const v = given[k];
    if (typeof v === 'boolean') config[k] = v;
  }
  if (isOverlayPosition(given.position)) config.position = given.position;
  if (typeof given.language === 'string' && given.language.trim()) config.language = normalizeLanguage(given.language);
  if (given.strings) config.strings = { ...config.strings, ...given.strings };
  if (given.translations) addTranslations(config, given.translations);
  return config;
}

export function addTranslations(config: InputOverlayConfig, translations: Record<string, LabelOverrides>): void {
  for (const [language, labels] of Object.entries(translations)) {
    const code = normalizeLanguage(language);
    config.translations[code] = { ...config.translations[code], ...labels };
  }
}
