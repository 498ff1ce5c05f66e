// Places on Earth as the location picker reads and writes them: typed coordinates in decimal
// degrees, either "lat,lon" or with the hemisphere letters ("47.37 N, 8.63 E"), and the
// built-in place lists, one per country, of the folder "locations/".

import { normalizeSearchText } from '../toolkit/search';

export interface Place {
  name: string;
  /** Degrees, north positive. */
  lat: number;
  /** Degrees, east positive. */
  lon: number;
  /** Metres above sea level. */
  mASL?: number;
  country?: string;
}

const COORD = /^\s*([+-]?\d+(?:\.\d+)?)\s*°?\s*([NSEWnsew])?\s*$/;

/** Latitude and longitude of typed coordinates, or null when they do not read as a place on Earth. */
export function parseLatLon(text: string): { lat: number; lon: number } | null {
  const parts = text.split(/[,;]/);
  if (parts.length !== 2) return null;
  const read = parts.map((p) => COORD.exec(p));
  if (!read[0] || !read[1]) return null;
  let lat = Number(read[0][1]);
  let lon = Number(read[1][1]);
  let latLetter = read[0][2]?.toUpperCase();
  let lonLetter = read[1][2]?.toUpperCase();
  // "8.63 E, 47.37 N": the letters say which is which.
  if ((latLetter === 'E' || latLetter === 'W') && (lonLetter === 'N' || lonLetter === 'S')) {
    [lat, lon] = [lon, lat];
    [latLetter, lonLetter] = [lonLetter, latLetter];
  }
  if (latLetter === 'E' || latLetter === 'W' || lonLetter === 'N' || lonLetter === 'S') return null;
  if (latLetter && lat < 0) return null;
  if (lonLetter && lon < 0) return null;
  if (latLetter === 'S') lat = -lat;
  if (lonLetter === 'W') lon = -lon;
  if (!(Math.abs(lat) <= 90) || !(Math.abs(lon) <= 180)) return null;
  return { lat, lon };
}

/** "47.377 N, 8.542 E" with the given decimals. */
export function formatLatLon(lat: number, lon: number, decimals = 3): string {
  return Math.abs(lat).toFixed(decimals) + ' ' + (lat < 0 ? 'S' : 'N') + ', ' + Math.abs(lon).toFixed(decimals) + ' ' + (lon < 0 ? 'W' : 'E');
}

/** The place of a JSON record ({name, lat, lon, mASL or e, country or cc}); null without a text name and numeric coordinates. */
export function placeFromJson(value: unknown): Place | null {
  if (!value || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  if (typeof r.name !== 'string' || typeof r.lat !== 'number' || typeof r.lon !== 'number' || !Number.isFinite(r.lat) || !Number.isFinite(r.lon)) return null;
  const place: Place = { name: r.name, lat: r.lat, lon: r.lon };
  const h = typeof r.mASL === 'number' ? r.mASL : r.e;
  if (typeof h === 'number' && Number.isFinite(h)) place.mASL = h;
  const cc = typeof r.country === 'string' ? r.country : r.cc;
  if (typeof cc === 'string' && cc !== '') place.country = cc;
  return place;
}

/** The JSON record of a place. */
export function placeToJson(place: Place): Record<string, unknown> {
  return {
    name: place.name,
    lat: place.lat,
    lon: place.lon,
    ...(place.mASL !== undefined ? { mASL: place.mASL } : {}),
    ...(place.country ? { country: place.country } : {}),
  };
}

/** The user's own places: presets of the kind "locations" holding place records. */
export interface SavedPlaces {
  load(): Promise<{ id: string; name: string; value: unknown }[]>;
  put(preset: { id: string; name: string; value: unknown }): Promise<void>;
  remove(id: string): Promise<void>;
  setReserved(slot: string, value: unknown): Promise<void>;
  reserved?(slot: string): Promise<unknown>;
}

/** The readable saved places with their preset ids, in the stored order. */
export async function savedPlaces(store: SavedPlaces): Promise<{ id: string; place: Place }[]> {
  const out: { id: string; place: Place }[] = [];
  for (const p of await store.load()) {
    const place = placeFromJson(p.value);
    if (place) out.push({ id: p.id, place });
  }
  return out;
}

const EARTH_RADIUS_KM = 6371.0088;

/** Great-circle distance in kilometres (haversine on a sphere). */
export function distanceKm(a: { lat: number; lon: number }, b: { lat: number; lon: number }): number {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** The candidate nearest to a point within 100 km: "selected" within 5 km, else "near"; null when none is that close. */
export function nearestPlace(at: { lat: number; lon: number }, candidates: readonly Place[]): { place: Place; km: number; kind: 'selected' | 'near' } | null {
  let best: { place: Place; km: number } | null = null;
  for (const place of candidates) {
    const km = distanceKm(at, place);
    if (!best || km < best.km) best = { place, km };
  }
  if (!best || best.km > 100) return null;
  return { ...best, kind: best.km <= 5 ? 'selected' : 'near' };
}

/** The records the user's places were kept in before the preset store: a list of places, and the last one picked. */
export const LEGACY_PLACES_RECORD = 'user-locations';
export const LEGACY_LAST_PLACE_RECORD = 'last-selected-location';

interface LegacyRecords {
  load(name: string): Promise<string | null>;
}

/**
 * Fills a new store of the user's places from the older records: each readable place becomes
 * a preset named after it, the last picked place the slot "@last". A record that cannot be read
 * is skipped with a warning; the other one is still taken over.
 */
export function locationMigration(storage: LegacyRecords, newId: () => string, log: Pick<Console, 'warn'> = console) {
  const read = async (name: string): Promise<unknown> => {
    try {
      const text = await storage.load(name);
      return text === null ? undefined : (JSON.parse(text) as unknown);
    } catch (e) {
      log.warn('Skipping unreadable legacy locations: ' + name, e);
      return undefined;
    }
  };
  return async () => {
    const list = await read(LEGACY_PLACES_RECORD);
    const presets: { id: string; name: string; value: unknown }[] = [];
    if (list !== undefined && !Array.isArray(list)) log.warn('Skipping unreadable legacy locations: ' + LEGACY_PLACES_RECORD);
    if (Array.isArray(list)) {
      for (const record of list) {
        const place = placeFromJson(record);
        if (place) presets.push({ id: newId(), name: place.name, value: placeToJson(place) });
      }
    }
    const last = placeFromJson(await read(LEGACY_LAST_PLACE_RECORD));
    return { presets, reserved: last ? { '@last': placeToJson(last) } : {} };
  };
}

// ---------------------------------------------------------------- built-in place lists

/** The country codes of a country index ("countries.txt"): trimmed lines of exactly two characters, upper-case. */
export function parseCountryIndex(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split('\n')) {
    const code = line.trim();
    if (code.length === 2) out.push(code.toUpperCase());
  }
  return out;
}

/**
 * The places of one country's list: "name<TAB>latitude<TAB>longitude<TAB>height" lines. Lines
 * without a name or with coordinates that are not finite numbers are skipped; a missing or
 * unreadable height counts as 0.
 */
export function parsePlaceList(text: string, country?: string): Place[] {
  const out: Place[] = [];
  for (const line of text.split('\n')) {
    const f = line.replace(/\r$/, '').split('\t');
    const name = f[0]?.trim() ?? '';
    if (name === '' || f.length < 3) continue;
    const lat = f[1]!.trim() === '' ? NaN : Number(f[1]);
    const lon = f[2]!.trim() === '' ? NaN : Number(f[2]);
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) continue;
    const h = f[3] === undefined || f[3].trim() === '' ? NaN : Math.round(Number(f[3]));
    out.push({ name, lat, lon, mASL: Number.isFinite(h) ? h : 0, ...(country ? { country } : {}) });
  }
  return out;
}

/** Where the built-in place lists come from: the folder's address and the countries offered first. */
export interface LocationSource {
  readonly baseUrl: string;
  readonly preferredCountries: readonly string[];
  /** The countries that have a list (empty when the index cannot be read). */
  countries(): Promise<string[]>;
  /** The places of one country (none when its list cannot be read). */
  places(code: string): Promise<Place[]>;
}

const COUNTRY_CODE = /^[A-Z]{2}$/;

async function fetchText(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status);
  return response.text();
}

/**
 * The source of the folder at `baseUrl` (with its trailing slash). The country index and each
 * country's places are read once; a load that fails is logged, answers nothing and is tried
 * again the next time. Only two-letter codes name a file, so a stored code cannot reach outside the folder.
 */
export function locationSource(
  baseUrl: string,
  preferredCountries: readonly string[],
  options: { load?: (url: string) => Promise<string>; log?: Pick<Console, 'warn'> } = {},
): LocationSource {
  const load = options.load ?? fetchText;
  const log = options.log ?? console;
  let index: Promise<string[]> | null = null;
  const lists = new Map<string, Promise<Place[]>>();
  return {
    baseUrl,
    preferredCountries,
    countries() {
      index ??= load(baseUrl + 'countries.txt').then(parseCountryIndex, (e: unknown) => {
        log.warn('Failed to load the location country index', e);
        index = null;
        return [];
      });
      return index;
    },
    places(code) {
      const cc = code.toUpperCase();
      if (!COUNTRY_CODE.test(cc)) return Promise.resolve([]);
      let list = lists.get(cc);
      if (!list) {
        list = load(baseUrl + cc.toLowerCase() + '.txt').then(
          (text) => parsePlaceList(text, cc),
          (e: unknown) => {
            log.warn('Failed to load built-in locations for ' + cc, e);
            lists.delete(cc);
            return [];
          },
        );
        lists.set(cc, list);
      }
      return list;
    },
  };
}

let installedSource: LocationSource | null = null;

/** Installs the source the location picker takes its built-in places from (null: none). */
export function setLocationSource(source: LocationSource | null): void {
  installedSource = source;
}

/** The installed source of built-in places, or null. */
export function currentLocationSource(): LocationSource | null {
  return installedSource;
}

/** The region of a language tag ("de-CH" → "CH"); a tag without one gives its likely region ("de" → "DE"), where the platform knows it. */
export function regionOfLanguage(tag: string | null | undefined): string | null {
  if (!tag) return null;
  try {
    const locale = new Intl.Locale(tag);
    const region = locale.region ?? locale.maximize().region;
    return region && COUNTRY_CODE.test(region) ? region : null;
  } catch {
    return null;
  }
}

/** The first of the wanted countries that the list holds, else the list's first; null for an empty list. */
export function chooseCountry(list: readonly string[], wanted: readonly (string | null | undefined)[]): string | null {
  for (const w of wanted) if (typeof w === 'string' && list.includes(w.toUpperCase())) return w.toUpperCase();
  return list[0] ?? null;
}

/** A country's name in a language, from the platform's region names; the code where it has none. */
export function countryName(code: string, language: string): string {
  try {
    return new Intl.DisplayNames([language], { type: 'region', fallback: 'code' }).of(code) ?? code;
  } catch {
    return code;
  }
}

/** "Name, Country" in a language; the name alone for a place without a country. */
export function placeName(place: Place, language: string): string {
  return place.country ? place.name + ', ' + countryName(place.country, language) : place.name;
}

/** The candidates whose name contains the search text (case and accents aside): the first `limit` of them, and how many match. */
export function matchingPlaces<T extends { name: string }>(candidates: readonly T[], search: string, limit = 200): { shown: T[]; total: number } {
  const q = normalizeSearchText(search.trim());
  const matches = q === '' ? candidates : candidates.filter((c) => normalizeSearchText(c.name).includes(q));
  return { shown: matches.slice(0, limit), total: matches.length };
}
