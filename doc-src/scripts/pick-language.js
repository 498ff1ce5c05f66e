// The manual's start page: it sends the reader on to the manual in the first of the browser's
// preferred languages that it offers from here; otherwise it shows the choice of languages.

/** The languages the start page sends readers to by themselves. */
export const JUMP_LANGUAGES = ['de', 'en', 'fr'];

/** The first preferred language (each cut at "-", lower case) among `offered`, or null. */
export function pickLanguage(preferred, offered = JUMP_LANGUAGES) {
  for (const tag of preferred ?? []) {
    const base = String(tag ?? '').trim().toLowerCase().split('-')[0];
    if (offered.includes(base)) return base;
  }
  return null;
}

/** The browser's preferred languages, most wanted first. */
function preferredLanguages(nav) {
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return nav.languages;
  return nav.language ? [nav.language] : [];
}

if (typeof document !== 'undefined' && typeof navigator !== 'undefined') {
  const language = pickLanguage(preferredLanguages(navigator));
  if (language) {
    location.replace(language + '/index.html');
  } else {
    // Shown only after a moment, so that it does not flash before a jump.
    setTimeout(() => {
      const picker = document.getElementById('language-picker');
      if (picker) picker.hidden = false;
    }, 200);
  }
}
