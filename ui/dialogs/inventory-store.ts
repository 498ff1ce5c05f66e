// What the user owns of each article, with prices: the record on this device (the JSON store's
// "inventory") and, while signed in, the file "inventory.json" of the account's collection
// "inventory", kept in step between the two; and the lists of older program generations
// (".inv" files).

import type { JsonStore } from '../storage/json-store';
import type { UserFileStore } from '../storage/user-files';
import { INVENTORY_COLLECTION, INVENTORY_FILE } from '../storage/collections';
import { inventoryKey, type InventoryItem } from './inventory-model';

/** The record on the device. */
export const INVENTORY_RECORD = 'inventory';

export interface InventoryRecord {
  /** When the list was last saved as a whole (ms since the epoch); 0 = never. */
  savedAt: number;
  items: InventoryItem[];
}

type Log = Pick<Console, 'warn' | 'error'>;

function itemOf(v: unknown): InventoryItem | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.module !== 'string' || !o.module || typeof o.name !== 'string' || !o.name) return null;
  if (typeof o.available !== 'number' || !Number.isFinite(o.available)) return null;
  const item: InventoryItem = { module: o.module, name: o.name, available: o.available };
  if (typeof o.price === 'number' && Number.isFinite(o.price)) item.price = o.price;
  return item;
}

/** A stored inventory: {savedAt, items} or a bare list of items (savedAt 0); null when it is neither. */
export function parseInventory(text: string, log: Log = console): InventoryRecord | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch (e) {
    log.error('Failed to parse inventory JSON:', e);
    return null;
  }
  let savedAt = 0;
  let list: unknown;
  if (Array.isArray(data)) list = data;
  else if (data && typeof data === 'object' && Array.isArray((data as { items?: unknown }).items)) {
    const o = data as { savedAt?: unknown; items: unknown[] };
    list = o.items;
    savedAt = typeof o.savedAt === 'number' && Number.isFinite(o.savedAt) ? o.savedAt : 0;
  } else {
    log.error('Invalid inventory format:', data);
    return null;
  }
  const items = (list as unknown[]).map(itemOf).filter((i): i is InventoryItem => i !== null);
  return { savedAt, items };
}

export function inventoryFileText(record: InventoryRecord): string {
  return JSON.stringify({ savedAt: record.savedAt, items: record.items.map((i) => (i.price === undefined ? { module: i.module, name: i.name, available: i.available } : { ...i })) });
}

/** A text that differs exactly when two lists hold different items (order aside). */
export function inventorySignature(items: readonly InventoryItem[]): string {
  return JSON.stringify(items.map((i) => JSON.stringify([i.module, i.name, i.available, i.price ?? null])).sort());
}

/** The items by key; a later item replaces an earlier one of the same key. */
export function itemsByKey(items: readonly InventoryItem[]): Map<string, InventoryItem> {
  const map = new Map<string, InventoryItem>();
  for (const i of items) map.set(inventoryKey(i.module, i.name), i);
  return map;
}

/**
 * An older program's list: ISO-8859-1 text whose first non-empty line is a header, then records
 * of four lines (module, name, available as a whole number, price as a decimal). Records with
 * numbers that do not read or an empty module or name are left out; an incomplete last record
 * is ignored.
 */
export function parseLegacyInventory(bytes: Uint8Array): InventoryItem[] {
  const text = new TextDecoder('iso-8859-1').decode(bytes);
  const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '');
  const items: InventoryItem[] = [];
  for (let i = 1; i + 3 < lines.length; i += 4) {
    const module = lines[i]!.trim();
    const name = lines[i + 1]!.trim();
    const availableText = lines[i + 2]!.trim();
    const priceText = lines[i + 3]!.trim().replace(',', '.');
    if (!module || !name || !/^[+-]?\d+$/.test(availableText) || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(priceText)) continue;
    items.push({ module, name, available: parseInt(availableText, 10), price: parseFloat(priceText) });
  }
  return items;
}

/** Where the inventory is kept: the device's JSON store and, while signed in, the account's store. */
export class InventoryStore {
  private account: UserFileStore | null = null;

  constructor(
    private readonly device: JsonStore,
    private readonly log: Log = console,
    private readonly now: () => number = () => Date.now(),
  ) {}

  setAccountStore(store: UserFileStore | null): void {
    this.account = store;
  }

  private async readDevice(): Promise<InventoryRecord | null> {
    try {
      const text = await this.device.loadJsonFile(INVENTORY_RECORD);
      return text === null ? null : parseInventory(text, this.log);
    } catch (e) {
      this.log.warn('Could not read the inventory on this device', e);
      return null;
    }
  }

  private async writeAccount(account: UserFileStore, record: InventoryRecord): Promise<boolean> {
    try {
      await account.writeFile(INVENTORY_COLLECTION, INVENTORY_FILE, new TextEncoder().encode(inventoryFileText(record)));
      return true;
    } catch (e) {
      this.log.error('Could not store the inventory in the account', e);
      return false;
    }
  }

  /** The owned list: the device's, the account's, or both merged, each side brought up to date. */
  async load(): Promise<InventoryRecord> {
    const local = await this.readDevice();
    const account = this.account;
    const empty = (): InventoryRecord => local ?? { savedAt: 0, items: [] };
    if (!account) return empty();
    let remote: InventoryRecord | null;
    try {
      const bytes = await account.readFile(INVENTORY_COLLECTION, INVENTORY_FILE);
      remote = bytes === null ? null : parseInventory(new TextDecoder().decode(bytes), this.log);
    } catch (e) {
      this.log.error('Could not read the inventory from the account', e);
      return empty();
    }
    if (local && remote && local.savedAt === 0) {
      // A list never saved as a whole: merged with the account's, the account's items winning.
      const merged = [...itemsByKey([...local.items, ...remote.items]).values()];
      if (inventorySignature(merged) === inventorySignature(remote.items)) return remote;
      const savedAt = this.now();
      await this.store(merged, savedAt);
      return { savedAt, items: merged };
    }
    if (remote && (!local || remote.savedAt >= local.savedAt)) {
      if (!local || local.savedAt !== remote.savedAt || inventorySignature(local.items) !== inventorySignature(remote.items)) {
        try {
          await this.device.storeJsonFile(INVENTORY_RECORD, inventoryFileText(remote));
        } catch (e) {
          this.log.error('Could not store the inventory on this device', e);
        }
      }
      return remote;
    }
    if (local && (local.savedAt > 0 || local.items.length > 0)) await this.writeAccount(account, local);
    return empty();
  }

  /** The sign-in comparison: the same steps as reading the list. */
  async synchronise(): Promise<void> {
    await this.load();
  }

  /** Saves the list on the device and in the account; false when the account did not take it. */
  async store(items: readonly InventoryItem[], savedAt: number): Promise<boolean> {
    const record: InventoryRecord = { savedAt, items: [...items] };
    try {
      await this.device.storeJsonFile(INVENTORY_RECORD, inventoryFileText(record));
    } catch (e) {
      this.log.error('Could not store the inventory on this device', e);
    }
    const account = this.account;
    return account ? this.writeAccount(account, record) : true;
  }
}
