import { describe, expect, it } from 'vitest';
import { LocationStore, locationStore } from './location-picker';
import { savedPlaces } from './location-picker-model';

function memory(records: Record<string, string>) {
  const map = new Map(Object.entries(records));
  return { records: map, load: async (n: string) => map.get(n) ?? null, store: async (n: string, t: string) => void map.set(n, t) };
}

describe('LocationStore', () => {
  it('keeps the places in the "locations" presets, taking over the older records, with the last pick in its slot', async () => {
    const storage = memory({
      'user-locations': JSON.stringify([{ name: 'Home', lat: 47.37, lon: 8.54, e: 408 }]),
      'last-selected-location': '{"name": "Home", "lat"',
    });
    const warnings: string[] = [];
    let n = 0;
    const store = new LocationStore(storage, { newId: () => 'p' + ++n, log: { warn: (m: string) => warnings.push(m) } });
    expect(await savedPlaces(store)).toEqual([{ id: 'p1', place: { name: 'Home', lat: 47.37, lon: 8.54, mASL: 408 } }]);
    // The unreadable last pick is skipped with a warning, the places are still taken over.
    expect(warnings).toEqual(['Skipping unreadable legacy locations: last-selected-location']);
    await store.setReserved(LocationStore.COUNTRY, 'CH');
    const kept = JSON.parse(storage.records.get('user-presets-locations')!) as { reserved: Record<string, unknown> };
    expect(kept.reserved).toEqual({ '@country': 'CH' });
    expect(await new LocationStore(storage).reserved(LocationStore.COUNTRY)).toBe('CH');
  });

  it('is one store per platform', () => {
    const records = { loadJsonFile: async () => null, storeJsonFile: async () => {} };
    const a = { jsonStore: () => records } as unknown as Parameters<typeof locationStore>[0];
    const b = { jsonStore: () => records } as unknown as Parameters<typeof locationStore>[0];
    expect(locationStore(a)).toBeInstanceOf(LocationStore);
    expect(locationStore(a)).toBe(locationStore(a));
    expect(locationStore(a)).not.toBe(locationStore(b));
  });
});
