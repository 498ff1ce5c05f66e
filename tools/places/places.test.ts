import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { placeFiles, placeOfGeoNamesLine } from './places.mjs';
import { writePlaceLists } from './build.mjs';
import { locationSource, matchingPlaces, parsePlaceList } from '../../ui/dialogs/location-picker-model';

/** A GeoNames line with the columns the generator reads; the others are left empty. */
function line(o: { name: string; lat: string; lon: string; cc: string; population?: string; elevation?: string; dem?: string }): string {
  const f = Array<string>(19).fill('');
  f[0] = '1';
  f[1] = o.name;
  f[2] = o.name;
  f[4] = o.lat;
  f[5] = o.lon;
  f[6] = 'P';
  f[7] = 'PPL';
  f[8] = o.cc;
  f[14] = o.population ?? '0';
  f[15] = o.elevation ?? '';
  f[16] = o.dem ?? '';
  f[17] = 'Etc/UTC';
  return f.join('\t');
}

describe('reading the GeoNames table', () => {
  it.each([
    ['surveyed elevation first', { name: 'Chur', lat: '46.84986', lon: '9.53287', cc: 'CH', elevation: '593', dem: '600' }, { name: 'Chur', lat: 46.84986, lon: 9.53287, country: 'CH', height: 593 }],
    ['else the elevation model', { name: 'Zürich', lat: '47.36667', lon: '8.55', cc: 'CH', dem: '429' }, { name: 'Zürich', lat: 47.36667, lon: 8.55, country: 'CH', height: 429 }],
    ['southern and western hemispheres', { name: 'Ushuaia', lat: '-54.8', lon: '-68.3', cc: 'AR', dem: '20' }, { name: 'Ushuaia', lat: -54.8, lon: -68.3, country: 'AR', height: 20 }],
    ['below sea level', { name: 'Jericho', lat: '31.86667', lon: '35.45', cc: 'PS', elevation: '-258' }, { name: 'Jericho', lat: 31.86667, lon: 35.45, country: 'PS', height: -258 }],
    ['no model data (-9999): unknown height', { name: 'Reef', lat: '1', lon: '2', cc: 'ki', dem: '-9999' }, { name: 'Reef', lat: 1, lon: 2, country: 'KI', height: null }],
  ])('%s', (_label, fields, expected) => {
    expect(placeOfGeoNamesLine(line(fields))).toMatchObject(expected);
  });

  it.each([
    ['no name', { name: ' ', lat: '1', lon: '2', cc: 'CH' }],
    ['a latitude that is no number', { name: 'A', lat: 'north', lon: '2', cc: 'CH' }],
    ['an empty longitude', { name: 'A', lat: '1', lon: '', cc: 'CH' }],
    ['a latitude beyond the pole', { name: 'A', lat: '91', lon: '2', cc: 'CH' }],
    ['no country', { name: 'A', lat: '1', lon: '2', cc: '' }],
  ])('skips a line with %s', (_label, fields) => {
    expect(placeOfGeoNamesLine(line(fields))).toBeNull();
  });

  it('writes one list per country, largest places first, and the index of the countries', () => {
    const table = [
      line({ name: 'Winterthur', lat: '47.5', lon: '8.75', cc: 'CH', population: '91908', dem: '439' }),
      line({ name: 'Lyon', lat: '45.74846', lon: '4.84671', cc: 'FR', population: '472317', dem: '170' }),
      line({ name: 'Zürich', lat: '47.36667', lon: '8.55', cc: 'CH', population: '341730', dem: '429' }),
      line({ name: 'Reef', lat: '1', lon: '2', cc: 'CH', population: '1000', dem: '-9999' }),
      'a line that is no place',
      '',
    ].join('\n');
    const files = placeFiles(table);
    expect([...files.keys()]).toEqual(['countries.txt', 'ch.txt', 'fr.txt']);
    expect(files.get('countries.txt')).toBe('CH\nFR\n');
    expect(files.get('ch.txt')).toBe('Zürich\t47.36667\t8.55\t429\nWinterthur\t47.5\t8.75\t439\nReef\t1\t2\t\n');
    // What the generator writes, the picker reads back.
    expect(parsePlaceList(files.get('ch.txt')!, 'CH')).toEqual([
      { name: 'Zürich', lat: 47.36667, lon: 8.55, mASL: 429, country: 'CH' },
      { name: 'Winterthur', lat: 47.5, lon: 8.75, mASL: 439, country: 'CH' },
      { name: 'Reef', lat: 1, lon: 2, mASL: 0, country: 'CH' },
    ]);
  });
});

describe('the shipped place lists', () => {
  it('are written by the build step, and the picker finds Zürich, Paris and Sydney at their places', async () => {
    const out = mkdtempSync(path.join(tmpdir(), 'kolmo-places-'));
    try {
      const r = spawnSync(process.execPath, [path.join(import.meta.dirname, 'build.mjs'), out], { encoding: 'utf8' });
      expect(r.status, r.stderr).toBe(0);
      const dir = path.join(out, 'locations');
      const source = locationSource('locations/', ['CH'], { load: async (url) => readFileSync(path.join(out, url), 'utf8') });
      const countries = await source.countries();
      expect(countries).toEqual(expect.arrayContaining(['CH', 'DE', 'FR', 'AU', 'US']));
      for (const [code, search, name, lat, lon] of [
        ['CH', 'zur', 'Zürich', 47.377, 8.54],
        ['FR', 'PARIS', 'Paris', 48.857, 2.352],
        ['AU', 'sydney', 'Sydney', -33.869, 151.209],
      ] as const) {
        const found = matchingPlaces(await source.places(code), search).shown.find((p) => p.name === name);
        expect(found, name).toBeDefined();
        expect(found!.lat).toBeCloseTo(lat, 1);
        expect(found!.lon).toBeCloseTo(lon, 1);
        expect(found!.country).toBe(code);
      }
      // A second run leaves the files as they are and removes what is not a list.
      const before = statSync(path.join(dir, 'ch.txt')).mtimeMs;
      writeFileSync(path.join(dir, 'yu.txt'), 'Beograd\t44.8\t20.46\t117\n');
      expect(writePlaceLists(out)).toBe(countries.length);
      expect(statSync(path.join(dir, 'ch.txt')).mtimeMs).toBe(before);
      expect(existsSync(path.join(dir, 'yu.txt'))).toBe(false);
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  });
});
