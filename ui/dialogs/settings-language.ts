// The interface language as a setting: its options, the choice at start-up
// from the page address and the platform's preferred languages, and switching
// the page when the setting changes.

import { withLanguageParameter, type TranslationService } from '../foundation/i18n';
import { getSelectValue, type SettingsRegistry } from '../foundation/settings';
import { languageNames } from './settings-tree';

export { languageNames } from './settings-tree';
export { withLanguageParameter };

const normalTag = (tag: string): string => tag.trim().toLowerCase().replace(/_/g, '-');

/**
 * The first supported language among the tags: each tag (lower case, "_" read as "-")
 * first as a whole, then its part before the first "-".
 */
export function matchSupportedLanguage(
  tags: readonly (string | null | undefined)[],
  supported: readonly string[],
): string | undefined {
  const lower = supported.map((s) => s.toLowerCase());
  for (const raw of tags) {
    if (!raw) continue;
    const tag = normalTag(raw);
    const whole = lower.indexOf(tag);
    if (whole >= 0) return supported[whole];
    const base = lower.indexOf(tag.split('-')[0]!);
    if (base >= 0) return supported[base];
  }
  return undefined;
}

/** Makes the options of "language" the configured languages, each with its own name. */
export function fillLanguageOptions(
  registry: SettingsRegistry,
  languages: readonly string[],
): void {
  const option = registry.options.get('language');
  if (!option || languages.length === 0) return;
  option.setOptions(languages.map((id) => ({ id, label: languageNames[id] ?? id })));
}

export interface StartupLanguageSources {
  /** The page address's "lang" parameter. */
  queryLanguage?: string | null;
  /** The platform's preferred languages, most wanted first. */
  platformLanguages?: readonly string[];
  /** The languages the program has; the setting's options when not given. */
  supported?: readonly string[];
}

/**
 * Without a stored "language", the first supported one of the page address and the platform's
 * languages becomes the setting's default (else the declared default stays). Answers the
 * language in force: the stored value or that default.
 */
export function chooseStartupLanguage(
  registry: SettingsRegistry,
  sources: StartupLanguageSources,
): string {
  const option = registry.options.get('language');
  if (!option || option.type !== 'SINGLESELECT') throw new Error("Unknown setting 'language'");
  const supported = sources.supported ?? (option.options ?? []).map((o) => o.id);
  if (!registry.values.has('language')) {
    const found = matchSupportedLanguage(
      [sources.queryLanguage, ...(sources.platformLanguages ?? [])],
      supported,
    );
    if (found) option.withDefault(found);
  }
  return getSelectValue(registry, 'language');
}

/**
 * While "language" has no stored value, the language the interface switches to becomes the
 * setting's default: the settings then show the language in force, and their OK keeps it
 * (the declared default would name another one and switch to it).
 */
export function followLanguageInForce(registry: SettingsRegistry, service: TranslationService): void {
  service.addLanguageListener((code) => {
    const option = registry.options.get('language');
    if (option?.type !== 'SINGLESELECT' || registry.values.has('language')) return;
    option.withDefault(code);
  });
}

/**
 * Switches the interface to the setting's language and translates the page again when it
 * differs from the language in force; answers whether it switched.
 */
export async function applyLanguageSetting(
  registry: SettingsRegistry,
  service: TranslationService & { translateDocument?(document: Document): void },
  page?: Document,
): Promise<boolean> {
  if (registry.options.get('language')?.type !== 'SINGLESELECT') return false;
  const wanted = getSelectValue(registry, 'language');
  if (!wanted || wanted === service.getLanguage()) return false;
  await service.setLanguage(wanted);
  if (page && service.translateDocument) service.translateDocument(page);
  return true;
}
