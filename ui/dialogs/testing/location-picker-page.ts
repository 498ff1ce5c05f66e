// Page script of the location picker's browser test: the built-in lists served beside the page
// (see the test's files), the user's places in memory, and each answer recorded.

import { LocationStore, locationSource, pickLocation, setLocationSource } from '../location-picker';
import type { Place } from '../location-picker-model';

const records = new Map<string, string>();
const store = new LocationStore({ load: async (n) => records.get(n) ?? null, store: async (n, t) => void records.set(n, t) });
const answers: (Place | null)[] = [];

setLocationSource(locationSource('locations/', ['CH', 'DE', 'FR']));

export function open(extra: Place[] = []): void {
  void pickLocation(null, document, store, { extra }).then((p) => answers.push(p));
}

export function answered(): (Place | null)[] {
  return answers;
}

export async function stored(slot: string): Promise<unknown> {
  return store.reserved(slot);
}

export async function savedNames(): Promise<string[]> {
  return (await store.load()).map((p) => p.name);
}
