// Text matching for search fields: case and accents do not matter, and
// German umlauts also match their two-letter spellings. No DOM here.

/** Lower case, canonical decomposition, diacritic marks removed. */
export function normalizeSearchText(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '');
}

/** The key of some words: the plain form, plus the ae/oe/ue variant when it differs. */
export function searchKeyOf(words: readonly string[] | string): string {
  const joined = typeof words === 'string' ? words : words.join(' ');
  // composed first, so that a decomposed ü is found as well
  const lower = joined.toLowerCase().normalize('NFC');
  const plain = normalizeSearchText(lower);
  const variant = normalizeSearchText(
    lower.replace(/ä/g, 'ae').replace(/ö/g, 'oe').replace(/ü/g, 'ue'),
  );
  return plain === variant ? plain : `${plain} ${variant}`;
}

function isWordChar(ch: string): boolean {
  return /[\p{L}\p{N}]/u.test(ch);
}

/** Every word of the query occurs in the key at a word start. */
export function matchesSearch(key: string, query: string): boolean {
  const words = normalizeSearchText(query).split(/\s+/).filter(Boolean);
  for (const w of words) {
    let found = false;
    for (let at = key.indexOf(w); at >= 0; at = key.indexOf(w, at + 1)) {
      if (at === 0 || !isWordChar(key[at - 1]!)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

/** Options whose text or id contains the text, in lower case; all when the trimmed text is empty. */
export function filterComboOptions<T extends { id: string; text?: string }>(
  options: readonly T[],
  text: string,
  filtering: boolean,
): T[] {
  const q = text.trim().toLowerCase();
  if (!filtering || q === '') return [...options];
  return options.filter(
    (o) => (o.text ?? '').toLowerCase().includes(q) || o.id.toLowerCase().includes(q),
  );
}
