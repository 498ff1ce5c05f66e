import { describe, expect, it } from 'vitest';
import { PresetStore, type RecordStorage } from '../storage/presets';
import { chooseCountry, countryName, locationMigration, locationSource, matchingPlaces, parseCountryIndex, parsePlaceList, placeName, regionOfLanguage, savedPlaces } from './location-picker-model';

function memory(records: Record<string, string>): RecordStorage & { records: Map<string, string> } {
  const map = new Map(Object.entries(records));
  return { records: map, load: async (n) => map.get(n) ?? null, store: async (n, t) => void map.set(n, t) };
}

function store(storage: RecordStorage, warnings: string[] = []): PresetStore {
  let n = 0;
  const log = { warn: (m: string) => warnings.push(m) };
  return new PresetStore('locations', { storage, migration: locationMigration(storage, () => 'p' + ++n, log), log });
}

describe('the store of the user’s places', () => {
  it('takes over the readable places and the last one picked, once, when it is first made', async () => {
    const storage = memory({
      'user-locations': JSON.stringify([
        { name: 'Home', lat: 47.37, lon: 8.54, e: 408, cc: 'CH' },
        { name: 5, lat: 1, lon: 2 },
        { name: 'Yard', lat: 'north', lon: 8 },
        { name: 'Cabin', lat: 46.1, lon: 7.2, mASL: 1630, country: 'CH' },
      ]),
      'last-selected-location': JSON.stringify({ name: 'Cabin', lat: 46.1, lon: 7.2 }),
    });
    const places = store(storage);
    expect(await savedPlaces(places)).toEqual([
      { id: 'p1', place: { name: 'Home', lat: 47.37, lon: 8.54, mASL: 408, country: 'CH' } },
      { id: 'p2', place: { name: 'Cabin', lat: 46.1, lon: 7.2, mASL: 1630, country: 'CH' } },
    ]);
    expect(await places.reserved('@last')).toEqual({ name: 'Cabin', lat: 46.1, lon: 7.2 });
    // A later change of the old record is not taken over again.
    storage.records.set('user-locations', JSON.stringify([{ name: 'Later', lat: 1, lon: 1 }]));
    expect((await savedPlaces(store(storage))).map((p) => p.place.name)).toEqual(['Home', 'Cabin']);
  });

  it.each([
    ['a list that is no JSON', '[{"name": "Home"', 1],
    ['a record that is no list', '{"name": "Home", "lat": 1, "lon": 2}', 1],
    ['no list at all', null, 0],
  ])('skips %s and still takes the last place', async (_label, list, warned) => {
    const records: Record<string, string> = { 'last-selected-location': JSON.stringify({ name: 'Pier', lat: -33.86, lon: 151.2, e: 3 }) };
    if (list !== null) records['user-locations'] = list;
    const warnings: string[] = [];
    const places = store(memory(records), warnings);
    expect(await places.load()).toEqual([]);
    expect(await places.reserved('@last')).toEqual({ name: 'Pier', lat: -33.86, lon: 151.2, mASL: 3 });
    expect(warnings).toHaveLength(warned);
    if (warned) expect(warnings[0]).toMatch(/^Skipping unreadable legacy locations: user-locations/);
  });
});

describe('the built-in place lists', () => {
  it('reads the country index and a country’s places, skipping unreadable lines', () => {
    expect(parseCountryIndex('CH\n de \nDEU\n\nX\nfr\r\n')).toEqual(['CH', 'DE', 'FR']);
    const text = ['Zürich\t47.36667\t8.55\t429', 'Bern\t46.94809\t7.44744\t\t', '\t46\t7\t1', 'Nowhere\tnorth\t7\t1', 'Half\t46\t\t1', 'Vaduz?\t47.14\t9.52\thigh', 'Chur\t46.85\t9.53'].join('\n');
    expect(parsePlaceList(text + '\n', 'CH')).toEqual([
      { name: 'Zürich', lat: 47.36667, lon: 8.55, mASL: 429, country: 'CH' },
      { name: 'Bern', lat: 46.94809, lon: 7.44744, mASL: 0, country: 'CH' },
      { name: 'Vaduz?', lat: 47.14, lon: 9.52, mASL: 0, country: 'CH' },
      { name: 'Chur', lat: 46.85, lon: 9.53, mASL: 0, country: 'CH' },
    ]);
  });

  it('loads the index and each country once, logs a failed load, answers nothing and tries again later', async () => {
    const files: Record<string, string> = { 'loc/countries.txt': 'CH\nFR\n', 'loc/ch.txt': 'Zürich\t47.36667\t8.55\t429\n' };
    const asked: string[] = [];
    let down = true;
    const warnings: string[] = [];
    const source = locationSource('loc/', ['CH', 'DE', 'FR'], {
      load: async (url) => {
        asked.push(url);
        if (down || !(url in files)) throw new Error('not there');
        return files[url]!;
      },
      log: { warn: (m: string) => warnings.push(m) },
    });
    expect(source.preferredCountries).toEqual(['CH', 'DE', 'FR']);
    expect(await source.countries()).toEqual([]);
    expect(await source.places('ch')).toEqual([]);
    expect(warnings).toEqual(['Failed to load the location country index', 'Failed to load built-in locations for CH']);
    down = false;
    expect(await source.countries()).toEqual(['CH', 'FR']);
    expect(await source.countries()).toEqual(['CH', 'FR']);
    expect((await source.places('CH')).map((p) => p.name)).toEqual(['Zürich']);
    expect((await source.places('ch')).map((p) => p.name)).toEqual(['Zürich']);
    expect(asked).toEqual(['loc/countries.txt', 'loc/ch.txt', 'loc/countries.txt', 'loc/ch.txt']);
    // A stored country that is no two-letter code names no file.
    expect(await source.places('../secret')).toEqual([]);
    expect(asked).toHaveLength(4);
  });

  it.each([
    ['the stored country first', ['AT', 'CH', 'DE'], ['de', 'CH', null, 'FR'], 'DE'],
    ['a lower-case wish counts', ['AT', 'CH'], ['ch'], 'CH'],
    ['the next present one', ['AT', 'FR'], ['XX', null, undefined, 'DE', 'FR'], 'FR'],
    ['else the list’s first', ['AT', 'BE'], ['CH', 'DE'], 'AT'],
    ['none for an empty list', [], ['CH'], null],
  ])('chooses the country: %s', (_label, list, wanted, expected) => {
    expect(chooseCountry(list, wanted)).toBe(expected);
  });

  it.each([
    ['de-CH', 'CH'],
    ['de', 'DE'],
    ['fr-FR', 'FR'],
    ['ja', 'JP'],
    ['', null],
    ['not a tag!', null],
  ])('takes the region of the language %j: %j', (tag, region) => {
    expect(regionOfLanguage(tag)).toBe(region);
  });

  it('names a place with its country in the interface language, and alone without one', () => {
    expect(placeName({ name: 'Zürich', lat: 47.37, lon: 8.55, country: 'CH' }, 'en')).toBe('Zürich, Switzerland');
    expect(placeName({ name: 'Zürich', lat: 47.37, lon: 8.55, country: 'CH' }, 'de')).toBe('Zürich, Schweiz');
    expect(placeName({ name: 'Home', lat: 47.37, lon: 8.55 }, 'de')).toBe('Home');
    // A code the platform does not know, or cannot take, is shown as it is.
    expect(countryName('QX', 'en')).toBe('QX');
    expect(countryName('C1', 'en')).toBe('C1');
  });

  it('finds places by name whatever the case and accents, and lists at most the limit', () => {
    const places = [{ name: 'Zürich' }, { name: 'Bern' }, { name: 'ZURZACH' }, { name: 'Winterthur' }];
    expect(matchingPlaces(places, 'zur').shown.map((p) => p.name)).toEqual(['Zürich', 'ZURZACH']);
    expect(matchingPlaces(places, '  ').total).toBe(4);
    const many = Array.from({ length: 250 }, (_, i) => ({ name: 'Neustadt ' + i }));
    const found = matchingPlaces(many, 'neustadt');
    expect(found.shown).toHaveLength(200);
    expect(found.total).toBe(250);
  });
});
