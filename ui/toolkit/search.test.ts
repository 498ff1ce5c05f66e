import { describe, expect, it } from 'vitest';
import { filterComboOptions, matchesSearch, normalizeSearchText, searchKeyOf } from './search';

describe('search text', () => {
  const key = searchKeyOf(['Brücke']);
  it.each([
    ['bru', true],
    ['brue', true],
    ['BRÜ', true],
    ['ucke', false],
    ['bru cke', false],
  ])('Brücke matches %s: %s', (q, ok) => {
    expect(matchesSearch(key, q)).toBe(ok);
  });

  it('finds the umlaut variant also from decomposed input', () => {
    expect(searchKeyOf('Bru\u0308cke')).toBe(key);
    expect(normalizeSearchText('Élan')).toBe('elan');
    expect(matchesSearch(searchKeyOf(['Main station', 'H0']), 'sta h0')).toBe(true);
    expect(matchesSearch(searchKeyOf('x-ray'), 'ray')).toBe(true);
  });

  it('filters combo options by text or id in any case', () => {
    const opts = [
      { id: 'a1', text: 'Abbey' },
      { id: 'AB-2', text: 'Other' },
      { id: 'c', text: 'Cab' },
      { id: 'd', text: 'Dd' },
    ];
    expect(filterComboOptions(opts, 'ab', true).map((o) => o.id)).toEqual(['a1', 'AB-2', 'c']);
    expect(filterComboOptions(opts, '  ', true)).toHaveLength(4);
    expect(filterComboOptions(opts, 'ab', false)).toHaveLength(4);
  });
});
