import { describe, expect, it } from 'vitest';
import type { JsonStore } from '../storage/json-store';
import type { UserFileStore } from '../storage/user-files';
import { InventoryStore, parseInventory, parseLegacyInventory, type InventoryRecord } from './inventory-store';

const quiet = { warn: () => {}, error: () => {} };

class Device implements JsonStore {
  writes = 0;
  constructor(public text: string | null = null) {}
  async loadJsonFile(name: string): Promise<string | null> {
    return name === 'inventory' ? this.text : null;
  }
  async storeJsonFile(name: string, text: string): Promise<void> {
    expect(name).toBe('inventory');
    this.writes++;
    this.text = text;
  }
}

class Account implements UserFileStore {
  writes = 0;
  constructor(public text: string | null = null, private readonly failing = false) {}
  async listFiles(): Promise<string[]> {
    return this.text === null ? [] : ['inventory.json'];
  }
  async readFile(collection: string, name: string): Promise<Uint8Array | null> {
    expect([collection, name]).toEqual(['inventory', 'inventory.json']);
    return this.text === null ? null : new TextEncoder().encode(this.text);
  }
  async writeFile(_c: string, _n: string, bytes: Uint8Array): Promise<void> {
    if (this.failing) throw new Error('quota');
    this.writes++;
    this.text = new TextDecoder().decode(bytes);
  }
  async deleteFile(): Promise<void> {}
}

const rec = (savedAt: number, ...items: [string, number, number?][]): string =>
  JSON.stringify({ savedAt, items: items.map(([name, available, price]) => ({ module: 'm', name, available, ...(price === undefined ? {} : { price }) })) });
const names = (r: InventoryRecord) => r.items.map((i) => [i.name, i.available, i.price ?? null]);

describe('where the owned pieces are kept', () => {
  it.each([
    {
      what: 'signed out: the device record alone',
      device: rec(5, ['a', 1]),
      account: undefined,
      expected: { savedAt: 5, items: [['a', 1, null]] },
      deviceWrites: 0,
      accountWrites: 0,
    },
    {
      what: 'a device list never saved as a whole is merged, the account winning, and written to both',
      device: JSON.stringify([{ module: 'm', name: 'a', available: 1 }, { module: 'm', name: 'b', available: 2 }]),
      account: rec(7, ['b', 9, 1.5]),
      expected: { savedAt: 1000, items: [['a', 1, null], ['b', 9, 1.5]] },
      deviceWrites: 1,
      accountWrites: 1,
    },
    {
      what: 'a newer account record replaces the device record',
      device: rec(5, ['a', 1]),
      account: rec(9, ['a', 4]),
      expected: { savedAt: 9, items: [['a', 4, null]] },
      deviceWrites: 1,
      accountWrites: 0,
    },
    {
      what: 'a newer device record goes to the account',
      device: rec(12, ['a', 2]),
      account: rec(9, ['a', 4]),
      expected: { savedAt: 12, items: [['a', 2, null]] },
      deviceWrites: 0,
      accountWrites: 1,
    },
    {
      what: 'the same record on both sides writes nothing',
      device: rec(9, ['a', 4]),
      account: rec(9, ['a', 4]),
      expected: { savedAt: 9, items: [['a', 4, null]] },
      deviceWrites: 0,
      accountWrites: 0,
    },
    {
      what: 'an unreadable device record counts as none',
      device: '{"savedAt": 3, "items": [',
      account: null,
      expected: { savedAt: 0, items: [] },
      deviceWrites: 0,
      accountWrites: 0,
    },
  ])('$what', async ({ device, account, expected, deviceWrites, accountWrites }) => {
    const d = new Device(device);
    const a = account === undefined ? null : new Account(account);
    const store = new InventoryStore(d, quiet, () => 1000);
    store.setAccountStore(a);
    const r = await store.load();
    expect({ savedAt: r.savedAt, items: names(r) }).toEqual(expected);
    expect([d.writes, a?.writes ?? 0]).toEqual([deviceWrites, accountWrites]);
    if (a && accountWrites + deviceWrites > 0) expect(JSON.parse(a.text!)).toEqual(JSON.parse(d.text!));
  });

  it('says false when the account does not take the list, which the device keeps', async () => {
    const d = new Device();
    const store = new InventoryStore(d, quiet);
    store.setAccountStore(new Account(null, true));
    expect(await store.store([{ module: 'm', name: 'a', available: 3, price: 2 }], 44)).toBe(false);
    expect(JSON.parse(d.text!)).toEqual({ savedAt: 44, items: [{ module: 'm', name: 'a', available: 3, price: 2 }] });
    store.setAccountStore(null);
    expect(await store.store([], 45)).toBe(true);
  });
});

describe('reading a stored list', () => {
  it('drops items without module, name or count, and prices that are not numbers', () => {
    const logged: unknown[] = [];
    const log = { warn: () => {}, error: (...a: unknown[]) => void logged.push(a[0]) };
    const r = parseInventory(
      JSON.stringify({
        savedAt: 3,
        items: [{ module: 'm', name: 'a', available: 2, price: 'x' }, { module: 'm', available: 1 }, { module: 'm', name: 'b', available: '1' }, { module: 'm', name: 'c', available: 0, price: 4 }],
      }),
      log,
    );
    expect(r).toEqual({ savedAt: 3, items: [{ module: 'm', name: 'a', available: 2 }, { module: 'm', name: 'c', available: 0, price: 4 }] });
    expect(parseInventory('{"items": 4}', log)).toBeNull();
    expect(parseInventory('nope', log)).toBeNull();
    expect(logged).toEqual(['Invalid inventory format:', 'Failed to parse inventory JSON:']);
  });

  it('reads an older program generation\u2019s list: four lines a record after the header', () => {
    const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
    const file = latin1(
      ['Inventar', '', 'Märklin C', 'R1 30°', '4', '2.95', 'Märklin C', 'G1', 'four', '1.00', '', 'Märklin C', 'W5', '1', '19,90', 'Märklin C', 'cut off', '3'].join('\r\n'),
    );
    expect(parseLegacyInventory(file)).toEqual([
      { module: 'Märklin C', name: 'R1 30°', available: 4, price: 2.95 },
      { module: 'Märklin C', name: 'W5', available: 1, price: 19.9 },
    ]);
    // Nine non-empty lines: two records.
    expect(parseLegacyInventory(latin1('h\na\nb\n1\n2\nc\nd\n3\n4\n'))).toHaveLength(2);
  });
});
