import { describe, expect, it } from 'vitest';
import { aboutContent, productLine } from './about-model';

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
});
