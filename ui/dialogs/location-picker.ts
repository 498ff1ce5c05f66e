// The location picker: a place typed as coordinates, with its name and height above sea level.
// OK with readable coordinates answers the place; anything else answers none.

import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';
import { AppJsonStorage, type JsonStore } from '../storage/json-store';
import { newPresetId, PresetStore, type RecordStorage } from '../storage/presets';
import { formatLatLon, locationMigration, nearestPlace, parseLatLon, placeToJson, savedPlaces, type Place, type SavedPlaces } from './location-picker-model';

const tr = lazyTranslationFunction('standard-dialogs', 'location-picker');

function labelled(doc: Document, text: string, input: HTMLElement): HTMLElement {
  const row = doc.createElement('label');
  row.style.cssText = 'display:flex;flex-direction:column;gap:2px;margin-bottom:6px';
  const span = doc.createElement('span');
  span.textContent = text;
  row.append(span, input);
  return row;
}

/** Asks for a place, starting from the given one; with a store, the user's own places are offered, saved and deleted there. */
export async function pickLocation(initial: Place | null, doc: Document = document, store: SavedPlaces | null = null): Promise<Place | null> {
  const content = doc.createElement('div');
  content.className = 'location-picker';
  content.style.cssText = 'min-width:320px;max-height:75vh;overflow:auto';
  const coords = doc.createElement('input');
  coords.name = 'coordinates';
  coords.placeholder = tr('coordinates-placeholder', 'lat,lon OR 47.37 N, 8.63 E');
  coords.value = initial ? initial.lat + ',' + initial.lon : '';
  const hint = doc.createElement('div');
  hint.className = 'location-picker-hint';
  hint.style.minHeight = '1.2em';
  const name = doc.createElement('input');
  name.name = 'name';
  name.placeholder = tr('name-placeholder', 'Location name');
  name.value = initial?.name ?? '';
  const height = doc.createElement('input');
  height.name = 'height';
  height.type = 'number';
  height.step = '1';
  height.value = initial?.mASL !== undefined ? String(Math.round(initial.mASL)) : '';
  let candidates: Place[] = [];
  const showHint = (): void => {
    const at = parseLatLon(coords.value);
    if (!at) {
      hint.textContent = coords.value.trim() !== '' ? tr('hint-invalid', 'Enter coordinates as "47.37,8.63" or "47.37 N, 8.63 E".') : '';
      return;
    }
    const near = nearestPlace(at, candidates);
    hint.textContent = !near
      ? ''
      : near.kind === 'selected'
        ? tr('hint-selected', 'Selected location') + ': ' + near.place.name
        : tr('hint-near', 'Near') + ' ' + near.place.name + ' (' + Math.round(near.km) + ' ' + tr('km', 'km') + ')';
  };
  coords.addEventListener('input', showHint);
  const list = doc.createElement('div');
  list.className = 'location-picker-list';
  list.style.cssText = 'display:flex;flex-direction:column;gap:2px;margin-bottom:8px';
  const fill = (p: Place): void => {
    coords.value = p.lat + ',' + p.lon;
    name.value = p.name;
    height.value = p.mASL !== undefined ? String(Math.round(p.mASL)) : '';
    showHint();
  };
  const showSaved = async (): Promise<void> => {
    if (!store) return;
    const places = await savedPlaces(store).catch(() => []);
    candidates = places.map((x) => x.place);
    showHint();
    list.replaceChildren(
      ...places.map(({ place }) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'location-picker-saved';
        b.title = tr('own-location', 'Your own location');
        b.style.cssText = 'display:flex;justify-content:space-between;gap:12px;font-weight:bold;text-align:left';
        const n = doc.createElement('span');
        n.textContent = place.name;
        const at = doc.createElement('span');
        at.style.opacity = '0.6';
        at.textContent = formatLatLon(place.lat, place.lon) + (place.mASL !== undefined ? ' · ' + Math.round(place.mASL) + ' m' : '');
        b.append(n, at);
        b.addEventListener('click', () => fill(place));
        return b;
      }),
    );
  };
  const typed = (): Place | null => {
    const at = parseLatLon(coords.value);
    const n = name.value.trim();
    if (!at || n === '') return null;
    const h = Number(height.value);
    return { name: n, lat: at.lat, lon: at.lon, ...(height.value.trim() !== '' && Number.isFinite(h) ? { mASL: Math.round(h) } : {}) };
  };
  const save = doc.createElement('button');
  save.type = 'button';
  save.name = 'save';
  save.textContent = tr('save', 'Save as your own location');
  save.addEventListener('click', () => {
    const p = typed();
    if (!p || !store) return;
    void savedPlaces(store)
      .then((places) => store.put({ id: places.find((x) => x.place.name === p.name)?.id ?? newPresetId(), name: p.name, value: placeToJson(p) }))
      .then(showSaved);
  });
  const remove = doc.createElement('button');
  remove.type = 'button';
  remove.name = 'delete';
  remove.textContent = tr('delete', 'Delete this saved location');
  remove.addEventListener('click', () => {
    if (!store) return;
    const n = name.value.trim();
    void savedPlaces(store)
      .then((places) => Promise.all(places.filter((x) => x.place.name === n).map((x) => store.remove(x.id))))
      .then(showSaved);
  });
  const buttons = doc.createElement('div');
  buttons.style.cssText = 'display:flex;gap:6px;margin-bottom:8px';
  buttons.append(save, remove);
  if (store) void showSaved();
  content.append(
    ...(store ? [list] : []),
    labelled(doc, tr('coordinates', 'Coordinates'), coords),
    hint,
    labelled(doc, tr('name', 'Name'), name),
    ...(store ? [buttons] : []),
    labelled(doc, tr('height', 'Height above sea level (m)'), height),
  );
  const result = await showDialog(tr('title', 'Pick a Location'), content, ['OK', 'CLOSE'], { onOpen: () => coords.focus() });
  if (result !== 'OK') return null;
  const at = parseLatLon(coords.value);
  if (!at) return null;
  // An unnamed place takes the name of a saved place at it, or says which one it is near.
  const near = nearestPlace(at, candidates);
  const fallback = !near ? tr('custom', 'Custom') : near.kind === 'selected' ? near.place.name : tr('near-name', 'near') + ' ' + near.place.name;
  const place: Place = { name: name.value.trim() || fallback, lat: at.lat, lon: at.lon };
  const h = Number(height.value);
  if (height.value.trim() !== '' && Number.isFinite(h)) place.mASL = Math.round(h);
  await store?.setReserved(LocationStore.LAST, placeToJson(place)).catch(() => {});
  return place;
}

/**
 * The user's own places: presets named after the place, holding its record, with the
 * slots "@last" (the place picked last) and "@country" (the country shown last). The
 * places kept before the store existed are taken over when it is first read.
 */
export class LocationStore extends PresetStore {
  static readonly LAST = '@last';
  static readonly COUNTRY = '@country';

  constructor(storage: RecordStorage, options: { newId?: () => string; log?: Pick<Console, 'warn'> } = {}) {
    super('locations', { storage, migration: locationMigration(storage, options.newId ?? newPresetId, options.log), log: options.log });
  }
}

const stores = new WeakMap<object, LocationStore>();

/** The user's own places of a platform (one store per platform). */
export function locationStore(platform: { jsonStore(): JsonStore }): LocationStore {
  let store = stores.get(platform);
  if (!store) {
    store = new LocationStore(new AppJsonStorage(platform.jsonStore()));
    stores.set(platform, store);
  }
  return store;
}
