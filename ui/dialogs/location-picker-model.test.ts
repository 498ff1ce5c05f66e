import { describe, expect, it } from 'vitest';
import { PresetStore, type RecordStorage } from '../storage/presets';
import { locationMigration, savedPlaces } from './location-picker-model';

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
