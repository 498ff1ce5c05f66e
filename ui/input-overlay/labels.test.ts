import { describe, expect, it } from 'vitest';
import { applyConfig, defaultConfig } from './config';
import { BUILT_IN_LABELS, LABEL_KEYS, lookUpLabel, touchGestureLabel } from './labels';

describe('labels', () => {
  it('every language has every label', () => {
    for (const [language, labels] of Object.entries(BUILT_IN_LABELS)) {
      expect(Object.keys(labels).sort(), language).toEqual([...LABEL_KEYS].sort());
    }
    expect(Object.keys(BUILT_IN_LABELS).sort()).toEqual(['de', 'en', 'es', 'fr', 'it', 'zh']);
  });

  it('come from the string override, the translation override, the language, English, in that order', () => {
    const sources = {
      language: 'de',
      strings: { tap: 'Poke' },
      translations: { de: { tap: 'Antippen', drag: 'Schleppen' }, fr: { scroll: 'Rouler' } },
    };
    expect(lookUpLabel(sources, 'tap')).toBe('Poke');
    expect(lookUpLabel(sources, 'drag')).toBe('Schleppen');
    expect(lookUpLabel(sources, 'scroll')).toBe('Scrollen');
    expect(lookUpLabel({ ...sources, language: 'de-AT' }, 'space')).toBe('Leertaste');
    expect(lookUpLabel({ ...sources, language: 'pt-BR' }, 'space')).toBe('Space');
    // a language known only from its overrides still falls back to English for the rest
    expect(lookUpLabel({ language: 'nl', strings: {}, translations: { nl: { wheel: 'Wiel' } } }, 'wheel')).toBe('Wiel');
    expect(lookUpLabel({ language: 'nl', strings: {}, translations: { nl: { wheel: 'Wiel' } } }, 'drag')).toBe('Drag');
  });

  it.each([
    [0, 'en', ''],
    [1, 'en', 'Tap'],
    [2, 'fr', 'Pincer/Déplacer'],
    [3, 'it', '3 dita'],
    [5, 'zh', '五指'],
    [6, 'en', '6 fingers'],
    [10, 'de', '10 Finger'],
  ])('%i fingers in %s: %j', (count, language, expected) => {
    expect(touchGestureLabel(count, (k) => lookUpLabel({ language, strings: {}, translations: {} }, k))).toBe(expected);
  });
});

describe('configuration', () => {
  it('has the defaults and takes only members of the right kind', () => {
    const c = defaultConfig('en');
    expect(c).toMatchObject({ fadeDelay: 1000, fadeDuration: 300, position: 'bottom-center', offset: 20, scale: 1, minDisplayTime: 200, maxClickTargetLength: 20, showKeyboard: true, showMouse: true, showTouch: true, showClickTarget: true });
    applyConfig(c, { fadeDelay: -1, offset: Number.NaN, position: 'middle' as never, showMouse: 'no' as never, scale: 2, language: 'FR-ca' });
    expect(c).toMatchObject({ fadeDelay: 1000, offset: 20, position: 'bottom-center', showMouse: true, scale: 2, language: 'fr' });
  });

  it('adds string and translation overrides to those given before', () => {
    const c = defaultConfig('en');
    applyConfig(c, { strings: { tap: 'Poke' }, translations: { DE: { tap: 'Antippen' } } });
    applyConfig(c, { strings: { drag: 'Pull' }, translations: { de: { drag: 'Zerren' } } });
    expect(c.strings).toEqual({ tap: 'Poke', drag: 'Pull' });
    expect(c.translations).toEqual({ de: { tap: 'Antippen', drag: 'Zerren' } });
  });
});
