import { describe, expect, it } from 'vitest';
import { aboutContent, DeveloperClickCounter, knownStorageLocations, productLine } from './about-model';

describe('the About dialog content', () => {
  it.each([
    ['5.0.0', '5.0.0', 'Kolmo 5 5.0.0'],
    [' 5.1.2 ', '5.1.2', 'Kolmo 5 5.1.2'],
    ['', null, 'Kolmo 5'],
    [null, null, 'Kolmo 5'],
    [42, null, 'Kolmo 5'],
  ])('version %j reads as %j', (given, version, line) => {
    const content = aboutContent(given);
    expect(content.version).toBe(version);
    expect(productLine(content)).toBe(line);
  });

  it('lists the shipped third-party components, each with a name and an SPDX licence', () => {
    const { components } = aboutContent('5.0.0');
    expect(components.map((c) => c.name)).toEqual(expect.arrayContaining(['GTK 3', 'WebKitGTK 4.1']));
    for (const c of components) {
      expect(c.name.trim()).not.toBe('');
      expect(c.licence).toMatch(/^[A-Za-z0-9.+-]+( (AND|OR) [A-Za-z0-9.+-]+)*$/);
    }
    expect(new Set(components.map((c) => c.name)).size).toBe(components.length);
  });

  it('turns developer mode on at every tenth click, the count starting again after it', () => {
    const counter = new DeveloperClickCounter();
    const answers = Array.from({ length: 25 }, () => counter.click());
    expect(answers.flatMap((on, i) => (on ? [i + 1] : []))).toEqual([10, 20]);
  });

  it('shows only the storage places that are known, in a fixed order', () => {
    expect(knownStorageLocations({ vehicles: '/v', settings: '/s', backups: ' ', modules: null })).toEqual([
      { key: 'settings', path: '/s' },
      { key: 'vehicles', path: '/v' },
    ]);
    expect(knownStorageLocations({})).toEqual([]);
  });
});
