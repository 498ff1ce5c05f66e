import { describe, expect, it } from 'vitest';
import { ModuleStore } from '../../ui/modules/module-store';
import { MemoryUserFileStore } from '../../ui/storage/user-files';
import { moduleCollection } from '../../ui/modules/module-store';
import { buildLibrary } from './generate';
import { readSystems } from './descriptions';
import { validateLibrary } from './validate';

const quiet = { log: () => {}, warn: () => {}, error: () => {} };

describe('the shipped track library', () => {
  const systems = readSystems();
  const descriptions = systems.map((s) => s.description);
  const library = buildLibrary(descriptions);

  it('loads through the module store and passes every check of the validator', async () => {
    const collection = moduleCollection(quiet);
    collection.addStore(new MemoryUserFileStore());
    const store = new ModuleStore({
      fetchBytes: async (url) => {
        const b = library.files.get(url.replace(/^modules\//, ''));
        if (!b) throw new Error('missing ' + url);
        return b;
      },
      collection,
      log: quiet,
    });
    await store.start();
    expect(store.allModuleInfos().map((i) => i.name)).toEqual([...library.moduleFiles.keys()]);
    const entries = await Promise.all(
      systems.map(async ({ description, reference }) => ({
        description,
        reference,
        module: await store.loadModule(description.name),
        bytes: library.files.get(library.moduleFiles.get(description.name)!)!,
      })),
    );
    const report = validateLibrary(entries);
    expect(report.problems).toEqual([]);
    expect(report.closures.length).toBeGreaterThan(0);
    // The whole library with its closure searches: allow for a loaded machine.
  }, 120_000);

  it('names every file by the hash of its content and lists them in the catalogue', () => {
    const config = JSON.parse(new TextDecoder().decode(library.files.get('config.json')));
    expect(config).toEqual({ moduleConfig: library.catalogFile });
    const catalog = JSON.parse(new TextDecoder().decode(library.files.get(library.catalogFile)));
    for (const [name, entry] of Object.entries(catalog) as [string, Record<string, unknown>][]) {
      expect(library.files.has(entry.file as string), name).toBe(true);
      for (const v of Object.values(entry)) expect(typeof v).toBe('string');
    }
    // The same descriptions give the same files.
    expect([...buildLibrary(descriptions).files.keys()]).toEqual([...library.files.keys()]);
  });

  it('lays the PIKO G curved switches on the radii of the system\'s own R3 and R5 curves', () => {
    // End points of the parameter file (inches × 25.4): the radii rounded to the centimetre missed them by 1.4 to 2 mm.
    const piko = library.records.find((r) => r.name === 'PIKO G')!;
    const rail = piko.piece('35224')!;
    const at = (id: string): [number, number] => [rail.connectors.get(id)!.pose.position.x, rail.connectors.get(id)!.pose.position.y];
    const near = (p: [number, number], q: [number, number]): number => Math.hypot(p[0] - q[0], p[1] - q[1]);
    expect(near(at('c1'), [29.79288 * 25.4, 10.11332 * 25.4])).toBeLessThan(0.01);
    expect(near(at('c2'), [28.783734 * 25.4, 14.194567 * 25.4])).toBeLessThan(0.01);
  });
});
