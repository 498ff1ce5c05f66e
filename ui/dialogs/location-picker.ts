// The location picker: a place chosen from the user's own places, the built-in place lists of
// one country, or typed as coordinates, with its name and height above sea level. OK with
// readable coordinates answers the place; anything else answers none.

import { fillPlaceholders } from '../foundation/i18n';
import { showDialog } from '../toolkit/dialogs';
import { ComboBox, enableFiltering, setComboOptions } from '../toolkit/inputs';
import { lazyTranslationFunction, translationService } from '../toolkit/widget';
import { AppJsonStorage, type JsonStore } from '../storage/json-store';
import { newPresetId, PresetStore, type RecordStorage } from '../storage/presets';
import {
  chooseCountry,
  countryName,
  currentLocationSource,
  formatLatLon,
  locationMigration,
  matchingPlaces,
  nearestPlace,
  parseLatLon,
  placeFromJson,
  placeName,
  placeToJson,
  regionOfLanguage,
  savedPlaces,
  type LocationSource,
  type Place,
  type SavedPlaces,
} from './location-picker-model';

export { locationSource, setLocationSource, type LocationSource } from './location-picker-model';

const tr = lazyTranslationFunction('standard-dialogs', 'location-picker');

/** How many matching places the list shows at most. */
const LIST_LIMIT = 200;

function interfaceLanguage(): string {
  try {
    return translationService().getLanguage() || 'en';
  } catch {
    return 'en';
  }
}

/** A country's name in the interface language (the code where the platform has none). */
export function countryDisplayName(code: string): string {
  return countryName(code, interfaceLanguage());
}

/** "Name, Country" in the interface language; the name alone for a place without a country. */
export function placeDisplayName(place: Place): string {
  return placeName(place, interfaceLanguage());
}

function labelled(doc: Document, text: string, input: HTMLElement): HTMLElement {
  const row = doc.createElement('label');
  row.style.cssText = 'display:flex;flex-direction:column;gap:2px;margin-bottom:6px';
  const span = doc.createElement('span');
  span.textContent = text;
  row.append(span, input);
  return row;
}

interface Candidate {
  name: string;
  place: Place;
  /** The preset id of a saved place. */
  savedId?: string;
}

export interface PickLocationOptions {
  /** Places offered after the user's own ones. */
  extra?: readonly Place[];
  /** Where the built-in places come from; the installed source when not given. */
  source?: LocationSource | null;
}

/**
 * Asks for a place, starting from the given one (without one, the one picked last). With a
 * store, the user's own places are offered, saved and deleted there.
 */
export async function pickLocation(
  initial: Place | null,
  doc: Document = document,
  store: SavedPlaces | null = null,
  options: PickLocationOptions = {},
): Promise<Place | null> {
  const source = options.source === undefined ? currentLocationSource() : options.source;
  const extra = options.extra ?? [];
  if (!initial && store?.reserved) initial = placeFromJson(await store.reserved(LocationStore.LAST).catch(() => null));
  const content = doc.createElement('div');
  content.className = 'location-picker';
  content.style.cssText = 'min-width:320px;max-height:75vh;overflow:auto';

  const search = doc.createElement('input');
  search.name = 'search';
  search.type = 'search';
  search.placeholder = tr('search-placeholder', 'Type to filter by name');
  const country = enableFiltering(new ComboBox());
  country.setLabel(tr('country', 'Country'));
  const list = doc.createElement('div');
  list.className = 'location-picker-list';
  list.style.cssText = 'display:flex;flex-direction:column;gap:2px;height:260px;overflow:auto;margin-bottom:4px';
  const more = doc.createElement('div');
  more.className = 'location-picker-more';
  more.style.cssText = 'font-size:smaller;min-height:1.2em;margin-bottom:6px';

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

  let saved: Candidate[] = [];
  let builtIn: Place[] = [];
  let countryCode: string | null = null;
  let selectedSaved: string | null = null;
  const candidates = (): Candidate[] => [...saved, ...extra.map((place) => ({ name: place.name, place })), ...builtIn.map((place) => ({ name: place.name, place }))];
  const candidatePlaces = (): Place[] => candidates().map((c) => c.place);

  const typedPlace = (): Place | null => {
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
  const remove = doc.createElement('button');
  remove.type = 'button';
  remove.name = 'delete';
  remove.textContent = tr('delete', 'Delete this saved location');
  const updateButtons = (): void => {
    save.disabled = typedPlace() === null;
    remove.disabled = selectedSaved === null;
  };

  const showHint = (): void => {
    updateButtons();
    const at = parseLatLon(coords.value);
    if (!at) {
      hint.textContent = coords.value.trim() !== '' ? tr('hint-invalid', 'Enter coordinates as "47.37,8.63" or "47.37 N, 8.63 E".') : '';
      return;
    }
    const near = nearestPlace(at, candidatePlaces());
    hint.textContent = !near
      ? ''
      : near.kind === 'selected'
        ? tr('hint-selected', 'Selected location') + ': ' + placeDisplayName(near.place)
        : tr('hint-near', 'Near') + ' ' + placeDisplayName(near.place) + ' (' + Math.round(near.km) + ' ' + tr('km', 'km') + ')';
  };

  const choose = (c: Candidate): void => {
    coords.value = c.place.lat + ',' + c.place.lon;
    name.value = placeDisplayName(c.place);
    height.value = String(c.place.mASL !== undefined ? Math.round(c.place.mASL) : 0);
    selectedSaved = c.savedId ?? null;
    showHint();
  };

  const entry = (c: Candidate): HTMLElement => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = c.savedId !== undefined ? 'location-picker-saved' : 'location-picker-place';
    if (c.savedId !== undefined) b.title = tr('own-location', 'Your own location');
    b.style.cssText =
      'display:flex;justify-content:space-between;gap:12px;text-align:left;flex:none;background:none;border:0;padding:2px 6px;color:inherit;font:inherit;cursor:pointer' +
      (c.savedId !== undefined ? ';font-weight:bold' : '');
    const n = doc.createElement('span');
    n.textContent = c.place.name;
    const at = doc.createElement('span');
    at.style.opacity = '0.6';
    at.textContent = formatLatLon(c.place.lat, c.place.lon) + (c.place.mASL !== undefined ? ' · ' + Math.round(c.place.mASL) + ' m' : '');
    b.append(n, at);
    b.addEventListener('click', () => choose(c));
    return b;
  };

  const showList = (): void => {
    const { shown: visible, total } = matchingPlaces(candidates(), search.value, LIST_LIMIT);
    list.replaceChildren(...visible.map(entry));
    more.textContent = total > visible.length ? fillPlaceholders(tr('more', 'Showing the first {0} of {1} matches — refine the search.'), [String(LIST_LIMIT), String(total)]) : '';
    showHint();
  };

  const loadSaved = async (): Promise<void> => {
    if (!store) return;
    const places = await savedPlaces(store).catch(() => []);
    saved = places.map(({ id, place }) => ({ name: place.name, place, savedId: id }));
    if (selectedSaved !== null && !saved.some((c) => c.savedId === selectedSaved)) selectedSaved = null;
    showList();
  };

  // Each change of country loads its places; only the latest answer is shown.
  let countryLoad = 0;
  const showCountry = async (code: string | null): Promise<void> => {
    countryCode = code;
    const load = ++countryLoad;
    const places = code && source ? await source.places(code) : [];
    if (load !== countryLoad) return;
    builtIn = places;
    showList();
  };

  const loadCountries = async (): Promise<void> => {
    if (!source) return;
    const countryCodes = await source.countries();
    const language = interfaceLanguage();
    const collator = new Intl.Collator(language);
    const named = countryCodes.map((code) => ({ id: code, text: countryName(code, language) })).sort((a, b) => collator.compare(a.text, b.text));
    setComboOptions(country, named);
    const storedCountry = store?.reserved ? await store.reserved(LocationStore.COUNTRY).catch(() => null) : null;
    const platformLanguage = typeof navigator !== 'undefined' ? navigator.language : null;
    const code = chooseCountry(countryCodes, [
      typeof storedCountry === 'string' ? storedCountry : null,
      regionOfLanguage(platformLanguage),
      regionOfLanguage(language),
      ...source.preferredCountries,
    ]);
    const option = named.find((o) => o.id === code);
    if (option) country.setValue(option.text, true);
    await showCountry(code);
  };

  country.onChange((text) => {
    const option = country.options.find((o) => (o.text ?? o.id) === text);
    if (!option || option.id === countryCode) return;
    void store?.setReserved(LocationStore.COUNTRY, option.id).catch(() => {});
    void showCountry(option.id);
  });
  search.addEventListener('input', showList);
  coords.addEventListener('input', () => {
    selectedSaved = null;
    showHint();
  });
  name.addEventListener('input', updateButtons);

  save.addEventListener('click', () => {
    const p = typedPlace();
    if (!p || !store) return;
    const id = selectedSaved ?? saved.find((c) => c.place.name === p.name)?.savedId ?? newPresetId();
    selectedSaved = id;
    void store.put({ id, name: p.name, value: placeToJson(p) }).then(loadSaved);
  });
  remove.addEventListener('click', () => {
    if (!store || selectedSaved === null) return;
    const id = selectedSaved;
    selectedSaved = null;
    void store.remove(id).then(loadSaved);
  });

  const buttons = doc.createElement('div');
  buttons.style.cssText = 'display:flex;gap:6px;margin-bottom:8px';
  buttons.append(save, remove);
  content.append(
    labelled(doc, tr('search', 'Search'), search),
    ...(source ? [country.getElement()] : []),
    list,
    more,
    labelled(doc, tr('coordinates', 'Coordinates'), coords),
    hint,
    labelled(doc, tr('name', 'Name'), name),
    ...(store ? [buttons] : []),
    labelled(doc, tr('height', 'Height above sea level (m)'), height),
  );
  showList();
  void loadSaved();
  void loadCountries();

  const result = await showDialog(tr('title', 'Pick a Location'), content, ['OK', 'CLOSE'], { onOpen: () => search.focus() });
  countryLoad++;
  if (result !== 'OK') return null;
  const at = parseLatLon(coords.value);
  if (!at) return null;
  // An unnamed place takes the name of a known place at it, or says which one it is near.
  const near = nearestPlace(at, candidatePlaces());
  const fallback = !near ? tr('custom', 'Custom') : near.kind === 'selected' ? placeDisplayName(near.place) : tr('near-name', 'near') + ' ' + placeDisplayName(near.place);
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
