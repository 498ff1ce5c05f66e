import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { parseZvl } from '../document/zvl';
import { importModuleNode, type ModuleInstallChoice } from '../exchange/drop-and-paste';
import { ModuleStore, moduleCollection } from '../modules/module-store';
import { MemoryUserFileStore, type UserFileStore } from '../storage/user-files';
import { moduleImportHandlers } from './plan-exchange';

describe('a module file dropped on the plan', () => {
  const ASSETS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'modules', 'testing', 'assets');
  const quiet = { log: () => {}, warn: () => {}, error: () => {} };

  /** A module store over the fixture catalogue ("Plain" holds the straight G1), with the given user stores. */
  async function fixture(stores: UserFileStore[], answer: ModuleInstallChoice = 'Install') {
    const collection = moduleCollection(quiet);
    for (const s of stores) collection.addStore(s);
    const store = new ModuleStore({
      root: 'modules/',
      fetchBytes: async (url) => new Uint8Array(await readFile(path.join(ASSETS, url.replace(/^modules\//, '')))),
      collection,
      log: quiet,
    });
    await store.start();
    const events: string[] = [];
    const handlers = moduleImportHandlers(store, {
      showChanges: async (title, lines) => void events.push(`${title}: ${lines.join(' ')}`),
      askInstall: async (title, message, buttons) => (events.push(`${title} ${message} [${buttons.join(', ')}]`), answer),
      report: (kind, text) => void events.push(`${kind}: ${text}`),
      log: (message) => void events.push('log ' + message),
    });
    const drop = (text: string, fileName = 'dropped.zvl') => importModuleNode(parseZvl(new TextEncoder().encode(text))!, fileName, handlers);
    return { store, events, drop };
  }

  /** A straight piece; the older form names its parts in "name", the current one in "id". */
  const straight = (id: string, to = '10,0,0', key = 'name') =>
    `<Rail ${key}="${id}" kind="straight"><Path ${key}="p0" a="c0" b="c1"><LSeg track="true" len="10"/></Path><Connector ${key}="c0" dir="-1,0,0"/><Connector ${key}="c1" pos="${to}"/></Rail>`;
  const install = (name: string) =>
    `Install module? Install module "${name}" permanently? It is stored in your module library and stays available after a restart. [This session only, Install]`;

  it('names what changed against the library module and installs it into the user library', async () => {
    const device = new MemoryUserFileStore();
    const { store, events, drop } = await fixture([device]);
    await drop(`<Module name="Plain">${straight('G7')}</Module>`);
    expect(events).toEqual(['Module Changes: Added elements: +G7 Removed elements: -G1', install('Plain'), 'info: Module "Plain" saved']);
    expect(store.originOf('Plain')).toBe('library');
    expect(store.trackModule('Plain')?.piece('G7')).not.toBeNull();
    expect([...(device.folders.get('modules')?.keys() ?? [])]).toContain('Plain.zvl');
  });

  it('says a new module loaded and keeps it for this session only when asked so, reading the older form by its version', async () => {
    const device = new MemoryUserFileStore();
    const { store, events, drop } = await fixture([device], 'This session only');
    // Without a version the file is in the older form, where the second coordinate is the height.
    await drop(`<Module name="Yard">${straight('Y1', '10,5,0')}</Module>`);
    await drop(`<Module name="Depot" version="5">${straight('D1', '10,5,0', 'id')}</Module>`);
    expect(events).toEqual(['info: Module "Yard" loaded', install('Yard'), 'info: Module "Depot" loaded', install('Depot')]);
    expect([store.originOf('Yard'), store.originOf('Depot')]).toEqual(['session', 'session']);
    const end = (m: string, p: string) => store.trackModule(m)!.piece(p)!.connectors.get('c1')!.pose.position;
    expect([end('Yard', 'Y1').y, end('Yard', 'Y1').z]).toEqual([0, 5]);
    expect([end('Depot', 'D1').y, end('Depot', 'D1').z]).toEqual([5, 0]);
    expect(device.folders.get('modules')?.size ?? 0).toBe(0);
  });

  it('adds the module for the session without asking where there is no user store, and names it after the file when it has no name', async () => {
    const { store, events, drop } = await fixture([]);
    await drop(`<Module version="5">${straight('N1', '10,0,0', 'id')}</Module>`, '/plans/Nameless.zvl');
    expect(events).toEqual(['info: Module "Nameless" loaded']);
    expect(store.originOf('Nameless')).toBe('session');
    expect(store.trackModule('Nameless')?.piece('N1')).not.toBeNull();
  });

  it('keeps the module for the session when no store takes it, and says it was not stored', async () => {
    const full: UserFileStore = Object.assign(new MemoryUserFileStore(), {
      writeFile: async () => {
        throw Object.assign(new Error('full'), { code: 'quota_exceeded' });
      },
    });
    const { store, events, drop } = await fixture([full]);
    await drop(`<Module name="Yard" version="5">${straight('Y1', '10,0,0', 'id')}</Module>`);
    expect(events.at(-1)).toMatch(/^error: Could not store module "Yard": /);
    expect(store.originOf('Yard')).toBe('session');
    expect(store.trackModule('Yard')?.piece('Y1')).not.toBeNull();
  });
});
