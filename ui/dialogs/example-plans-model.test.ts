import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import {
  exampleInfoLine,
  examplePlanName,
  examplePlanOf,
  examplePlans,
  examplesByCategory,
  initialExampleCategory,
  openExamplePlan,
  type ExampleCatalogue,
} from './example-plans-model';

function catalogue(entries: Record<string, Record<string, unknown>>): ExampleCatalogue {
  return { list: () => Object.keys(entries), entry: (id) => entries[id] ?? null };
}

const FIXTURE = {
  'tutorial/b.zvl': { file: 'h2.zvl', title: 'Zebra steps', category: 'tutorial', fileName: 'b.zvl', titles: { de: 'Anfang' } },
  '1-track/oval.zvl': {
    file: 'h1.zvl',
    title: 'Oval',
    category: '1-track',
    fileName: 'oval.zvl',
    scale: '87',
    author: 'Kolmo',
    size: 2510,
    description: 'A plain oval.',
    titles: { de: 'Oval (de)', fr: '' },
    descriptions: { de: 'Ein einfaches Oval.' },
  },
  '1-track/circle.zvl': { file: 'h0.zvl', title: 'Circle', category: '1-track', fileName: 'circle.zvl' },
  'misc/loose.zvl': { file: 'h3.zvl', title: '' },
};

describe('the example catalogue as the dialog shows it', () => {
  it('groups by category, sorts by title, and gives texts in the language with the English as fallback', () => {
    const cases: [string, string, string][] = [
      // language, title of the oval, its description
      ['de', 'Oval (de)', 'Ein einfaches Oval.'],
      ['de-CH', 'Oval (de)', 'Ein einfaches Oval.'],
      ['fr', 'Oval', 'A plain oval.'], // an empty translation is none
      ['zh', 'Oval', 'A plain oval.'],
    ];
    for (const [language, title, description] of cases) {
      const plans = examplePlans(catalogue(FIXTURE), language);
      const groups = examplesByCategory(plans);
      expect([...groups.keys()], language).toEqual(['1-track', 'General', 'tutorial']);
      const track = groups.get('1-track')!;
      expect(track.map((p) => p.id).sort()).toEqual(['1-track/circle.zvl', '1-track/oval.zvl']);
      const oval = track.find((p) => p.id === '1-track/oval.zvl')!;
      expect([oval.title, oval.description], language).toEqual([title, description]);
    }
    const en = examplesByCategory(examplePlans(catalogue(FIXTURE), 'en'));
    expect(en.get('1-track')!.map((p) => p.title)).toEqual(['Circle', 'Oval']);
    // No category and no title: "General" and the file name of the id.
    expect(en.get('General')!.map((p) => [p.fileName, p.title])).toEqual([['loose.zvl', 'loose']]);
  });

  it('shows the remembered category while it exists, else the first', () => {
    expect(initialExampleCategory(['1-track', 'tutorial'], 'tutorial')).toBe('tutorial');
    expect(initialExampleCategory(['1-track', 'tutorial'], 'gone')).toBe('1-track');
    expect(initialExampleCategory(['1-track'], '')).toBe('1-track');
  });

  it('writes scale, author and size in one line of the parts there are', () => {
    const plans = examplePlans(catalogue(FIXTURE), 'en');
    expect(exampleInfoLine(plans.find((p) => p.id === '1-track/oval.zvl')!)).toBe('1:87 · Kolmo · 2.5 kB');
    expect(exampleInfoLine(plans.find((p) => p.id === '1-track/circle.zvl')!)).toBe('');
  });

  it('names the opened plan by its title in the language where titles are translated, else by its file', () => {
    const cases: [Record<string, unknown>, string, string][] = [
      [{ title: 'Oval', fileName: 'oval.zvl', titles: { de: 'Oval mit Bahnhof' } }, 'de', 'Oval mit Bahnhof.zvl'],
      [{ title: 'Oval', fileName: 'oval.zvl', titles: { de: 'Oval mit Bahnhof' } }, 'it', 'Oval.zvl'],
      [{ title: 'Oval', fileName: 'sub/oval.ZVL' }, 'de', 'oval.ZVL'],
      [{ title: 'Oval', fileName: 'oval' }, 'de', 'oval.zvl'],
      [{ title: 'a/b', titles: {} }, 'en', 'b.zvl'],
    ];
    for (const [raw, language, name] of cases) expect(examplePlanName(examplePlanOf('x/y.zvl', raw, language))).toBe(name);
  });
});

describe('opening an example', () => {
  it('hands the fetched file of the chosen entry to the plan opener under its name', async () => {
    const plan = examplePlans(catalogue(FIXTURE), 'de').find((p) => p.id === '1-track/oval.zvl')!;
    const bytes = new Uint8Array([1, 2, 3]);
    const fetch = vi.fn(async () => bytes);
    const open = vi.fn(async () => {});
    const errorToast = vi.fn();
    expect(await openExamplePlan(plan, { fetch, open, errorToast, loadFailedText: 'failed' })).toBe(true);
    expect(fetch).toHaveBeenCalledWith('1-track/oval.zvl');
    expect(open).toHaveBeenCalledWith('Oval (de).zvl', bytes, plan);
    expect(errorToast).not.toHaveBeenCalled();
  });

  it('says so when the file cannot be fetched, and opens nothing', async () => {
    const plan = examplePlans(catalogue(FIXTURE), 'en')[0]!;
    const open = vi.fn(async () => {});
    const errorToast = vi.fn();
    const log = { error: vi.fn() };
    const fetch = async () => {
      throw new Error('404');
    };
    expect(await openExamplePlan(plan, { fetch, open, errorToast, loadFailedText: 'failed', log })).toBe(false);
    expect(open).not.toHaveBeenCalled();
    expect(errorToast).toHaveBeenCalledWith('failed');
    expect(log.error.mock.calls[0]![0]).toBe('Failed to load example plan');
  });
});

describe('the shipped catalogue', () => {
  it('gives every example a title in each of the six languages and a known category', () => {
    const root = path.join(__dirname, '../../assets/examples');
    const config = JSON.parse(readFileSync(path.join(root, 'config.json'), 'utf8')) as Record<string, string>;
    const name = config.moduleConfig ?? config.finalConfig ?? config.config;
    const entries = JSON.parse(readFileSync(path.join(root, name!), 'utf8')) as Record<string, Record<string, unknown>>;
    const english = examplePlans(catalogue(entries), 'en');
    expect(english.length).toBeGreaterThan(0);
    for (const category of examplesByCategory(english).keys()) expect(['1-track', '2-decorated', '3-scenic', 'simple', 'tutorial']).toContain(category);
    for (const language of ['de', 'es', 'fr', 'it', 'zh']) {
      for (const p of examplePlans(catalogue(entries), language)) expect(p.title.trim(), p.id + ' ' + language).not.toBe('');
    }
  });
});
