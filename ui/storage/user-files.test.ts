import { describe, expect, it } from 'vitest';
import { isValidFileName } from '../foundation/file-names';
import { DesktopPlatform } from './desktop-platform';
import { FakeFiles, FakeHost } from './testing/fake-shell';
import { FakePage, quietLog } from './testing/fake-page';
import {
  DeviceUserFileStore,
  isValidCollection,
  isValidUserFileName,
  MemoryUserFileStore,
  TOMBSTONE_FILE,
  UserFileCollection,
  uniqueZvlName,
  type UserFileStore,
} from './user-files';

const quiet = { warn: () => {}, error: () => {} };
const folders = { files: 'modules', trash: 'modules-trash', deletions: 'modules-deleted' };
const bytes = (t: string) => new TextEncoder().encode(t);
const text = (b: Uint8Array | null) => (b ? new TextDecoder().decode(b) : null);

describe('user-file collections', () => {
  it('rejects collection names that are not lower-case words', () => {
    expect(() => new UserFileCollection({ ...folders, files: 'My Modules' }, () => 0, quiet)).toThrow('Invalid user-file collection: My Modules');
  });

  it.each([
    ['modules', true],
    ['modules-trash', true],
    ['a1-b2', true],
    ['My Modules', false],
    ['Modules', false],
    ['1modules', false],
    ['-modules', false],
    ['mod_ules', false],
    ['mod/ules', false],
    ['..', false],
    ['', false],
  ])('collection name %j is valid: %s', (name, valid) => {
    expect(isValidCollection(name)).toBe(valid);
  });

  it.each([
    ['a.zvl', true],
    ['Bahnhof Süd (2).zvl', true],
    ['x'.repeat(200), true],
    ['x'.repeat(201), false],
    ['', false],
    ...[...'\\/:*?"<>|'].map((c) => ['a' + c + 'b.zvl', false] as [string, boolean]),
    ['a\u0001b', false],
    ['a\tb', false],
    ['.hidden', false],
    ['name.', false],
    [' lead', false],
    ['trail ', false],
    ['con', false],
    ['CON.zvl', false],
    ['lpt9.tar.gz', false],
    ['com10.zvl', true],
    ['console.zvl', true],
  ])('file name %j is valid: %s', (name, valid) => {
    expect(isValidFileName(name)).toBe(valid);
  });

  it('keeps the ten newest trash copies of a file saved twelve times', async () => {
    const store = new MemoryUserFileStore();
    const c = new UserFileCollection(folders, () => 0, quiet);
    c.addStore(store);
    for (let i = 1; i <= 12; i++) await c.save('a.zvl', bytes('v' + i));
    expect(text(await store.readFile('modules', 'a.zvl'))).toBe('v12');
    const earlier = await c.listEarlierVersions(store, 'a.zvl');
    expect(earlier.length).toBe(10);
    // Newest first: the copy taken before the last save holds v11; v1 is gone.
    expect(text(await c.readEarlierVersion(store, earlier[0].name))).toBe('v11');
    expect(text(await c.readEarlierVersion(store, earlier[9].name))).toBe('v2');
    expect(earlier.map((e) => e.timestamp)).toEqual([...earlier.map((e) => e.timestamp)].sort((a, b) => b - a));
  });

  it('saves to every store, counts the ones that fail, and notes deletions as tombstones', async () => {
    const good = new MemoryUserFileStore();
    const bad: UserFileStore = { ...new MemoryUserFileStore(), listFiles: async () => [], readFile: async () => null, writeFile: async () => Promise.reject(new Error('quota')), deleteFile: async () => {} };
    const c = new UserFileCollection(folders, () => 0, quiet);
    c.addStore(good);
    c.addStore(bad);
    const saved = await c.save('b.zvl', bytes('x'));
    expect(saved.result).toMatchObject({ total: 2, failed: 1 });
    expect(saved.result.firstError?.message).toBe('quota');
    expect(saved.firstStore).toBe(good);
    await expect(c.save('../b.zvl', bytes('x'))).rejects.toThrow('Invalid file name: ../b.zvl');
    c.removeStore(bad);
    const deleted = await c.delete('b.zvl');
    expect(deleted.result).toMatchObject({ total: 1, failed: 0 });
    expect(await c.list(good)).toEqual([]);
    expect(Object.keys(JSON.parse(text(await good.readFile('modules-deleted', TOMBSTONE_FILE))!))).toEqual(['b.zvl']);
    expect((await c.listEarlierVersions(good, 'b.zvl')).length).toBe(1);
  });

  it('hands every readable file to forEachFile in turn, skipping temporary files', async () => {
    const store = new MemoryUserFileStore();
    await store.writeFile('modules', 'a.zvl', bytes('a'));
    // A write cut short leaves a temporary file behind; the device store writes those itself.
    store.folders.get('modules')!.set('.tmp-1-1-a.zvl', bytes('partial'));
    const c = new UserFileCollection(folders, () => 0, quiet);
    const seen: string[] = [];
    await Promise.all([c.forEachFile(store, (_b, n) => void seen.push('1:' + n)), c.forEachFile(store, (_b, n) => void seen.push('2:' + n))]);
    expect(seen).toEqual(['1:a.zvl', '2:a.zvl']);
  });

  it('keeps the names an account lists but a device may not use out of the device', async () => {
    const device = new MemoryUserFileStore();
    const listed = ['../escape.zvl', 'C:evil.zvl', '.tmp-1-1-x.zvl', 'ok.zvl'];
    const account: UserFileStore = {
      listFiles: async (c) => (c === 'modules' ? listed : []),
      readFile: async (_c, n) => (n === 'ok.zvl' ? bytes('<Module modified="5"/>') : null),
      writeFile: async () => {},
      deleteFile: async () => {},
    };
    const c = new UserFileCollection(folders, () => 0, quiet);
    expect(await c.sync(device, account)).toEqual({ conflicts: [], failed: [], firstError: null });
    expect(await device.listFiles('modules')).toEqual(['ok.zvl']);
    await expect(device.writeFile('modules', '../escape.zvl', bytes('x'))).rejects.toThrow('Invalid file name: ../escape.zvl');
    await expect(device.readFile('../modules', 'a.zvl')).rejects.toThrow('Invalid user-file collection: ../modules');
    await expect(c.delete('a/b.zvl')).rejects.toThrow('Invalid file name: a/b.zvl');
  });

  it('makes unique safe file names', () => {
    expect(uniqueZvlName('a/b', [])).toBe('a_b.zvl');
    expect(uniqueZvlName('x', ['x.zvl', 'x-2.zvl'])).toBe('x-3.zvl');
  });

  const utf8 = (s: string) => new TextEncoder().encode(s).length;
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  it.each([
    ['evil\u202Elvz.exe', 'evil_lvz.exe.zvl'],
    ['a\u2066b\u200Fc\u061Cd', 'a_b_c_d.zvl'],
    ['a\x7Fb\x85c\x9Fd', 'a_b_c_d.zvl'],
    ['x'.repeat(150), 'x'.repeat(119) + '.zvl'],
    ['ü'.repeat(150), 'ü'.repeat(59) + '.zvl'],
    // Cut between characters: 119 bytes would end in the middle of the 30th.
    ['a' + '😀'.repeat(100), 'a' + '😀'.repeat(29) + '.zvl'],
    ['a\uD83Db', 'a_b.zvl'],
  ])('makes the name %j safe as %j: no more bytes than a user file may have, whole characters', (name, made) => {
    const got = uniqueZvlName(name, []);
    expect(got).toBe(made);
    expect(loneSurrogate.test(got)).toBe(false);
    expect(isValidUserFileName(got)).toBe(true);
    expect(isValidUserFileName(uniqueZvlName(name, [got]))).toBe(true);
  });

  it.each([
    ['a.zvl', null],
    ['x'.repeat(183), null],
    ['x'.repeat(184), 'The name is too long.'],
    ['é'.repeat(91) + 'x', null],
    ['é'.repeat(92), 'The name is too long.'],
    ['😀'.repeat(45) + 'xyz', null],
    ['😀'.repeat(46), 'The name is too long.'],
    ['x'.repeat(300), 'The name is too long.'],
    ['a\u00A0b.zvl', null],
    ['a\x7Fb.zvl', 'Invalid file name'],
    ['a\x80b.zvl', 'Invalid file name'],
    ['a\x9Fb.zvl', 'Invalid file name'],
    ['evil\u202Elvz.exe', 'Invalid file name'],
    ...['\u202A', '\u202B', '\u202C', '\u202D', '\u2066', '\u2067', '\u2068', '\u2069', '\u200E', '\u200F', '\u061C'].map(
      (c) => ['a' + c + 'b.zvl', 'Invalid file name'] as [string, string],
    ),
    ['a\uD83Db.zvl', 'Invalid file name'],
    ['a\uDE00b.zvl', 'Invalid file name'],
  ])('a user file named %j is saved, trash copy included, or refused with %j', async (name, refusal) => {
    const store = new MemoryUserFileStore();
    const c = new UserFileCollection(folders, () => 0, quiet);
    c.addStore(store);
    expect(isValidUserFileName(name)).toBe(refusal === null);
    if (refusal) {
      await expect(c.save(name, bytes('x'))).rejects.toThrow(refusal);
      await expect(c.delete(name)).rejects.toThrow(refusal);
      expect(store.folders.size).toBe(0);
      return;
    }
    await c.save(name, bytes('v1'));
    const saved = await c.save(name, bytes('v2'));
    expect(saved.result.failed).toBe(0);
    expect(text(await store.readFile('modules', name))).toBe('v2');
    const earlier = await c.listEarlierVersions(store, name);
    expect(earlier.length).toBe(1);
    expect(utf8(earlier[0]!.name)).toBeLessThanOrEqual(255);
    expect(text(await c.readEarlierVersion(store, earlier[0]!.name))).toBe('v1');
  });

  it('syncs files named like the properties every object has, and notes their deletions', async () => {
    const names = ['toString', 'constructor', 'valueOf', 'hasOwnProperty', '__proto__'];
    const device = new MemoryUserFileStore();
    const account = new MemoryUserFileStore();
    const stampOf = (b: Uint8Array) => Number(/modified="(\d+)"/.exec(text(b)!)?.[1] ?? 0);
    const c = new UserFileCollection(folders, stampOf, quiet);
    for (const n of names) {
      await device.writeFile('modules', n, bytes(`<Module modified="10"/>`));
      await account.writeFile('modules', n, bytes(`<Module modified="10"/>`));
    }
    // No deletion is noted: every file stays on both sides.
    expect(await c.sync(device, account)).toEqual({ conflicts: [], failed: [], firstError: null });
    expect((await device.listFiles('modules')).sort()).toEqual([...names].sort());
    expect((await account.listFiles('modules')).sort()).toEqual([...names].sort());
    // Deleted on the device: noted there, and carried to the account by the next sync.
    c.addStore(device);
    for (const n of names) await c.delete(n);
    const noted = await c.readTombstones(device);
    expect([...noted.keys()].sort()).toEqual([...names].sort());
    expect(Object.keys(JSON.parse(text(await device.readFile('modules-deleted', TOMBSTONE_FILE))!)).sort()).toEqual([...names].sort());
    expect(await c.sync(device, account)).toEqual({ conflicts: [], failed: [], firstError: null });
    expect(await account.listFiles('modules')).toEqual([]);
    expect([...(await c.readTombstones(account)).keys()].sort()).toEqual([...names].sort());
  });

  it('syncs two stores: tombstones, newer copies, one-sided files and conflicts', async () => {
    const device = new MemoryUserFileStore();
    const account = new MemoryUserFileStore();
    const stampOf = (b: Uint8Array) => Number(/modified="(\d+)"/.exec(text(b)!)?.[1] ?? 0);
    const c = new UserFileCollection(folders, stampOf, quiet);
    const file = (v: string, t: number) => bytes(`<Module name="${v}" modified="${t}"/>`);
    // Deleted on the device after the account's copy was made, and re-created on the account after a deletion there.
    await account.writeFile('modules', 'gone.zvl', file('gone', 100));
    await device.writeFile('modules-deleted', TOMBSTONE_FILE, bytes(JSON.stringify({ 'gone.zvl': 200, 'back.zvl': 50 })));
    await account.writeFile('modules', 'back.zvl', file('back', 80));
    await device.writeFile('modules', 'newer.zvl', file('device', 300));
    await account.writeFile('modules', 'newer.zvl', file('account', 250));
    await device.writeFile('modules', 'same.zvl', file('one', 10));
    await account.writeFile('modules', 'same.zvl', file('two', 10));
    await device.writeFile('modules', 'only.zvl', file('only', 1));
    const r = await c.sync(device, account);
    expect(r).toEqual({ conflicts: ['same.zvl'], failed: [], firstError: null });
    expect(await account.listFiles('modules')).not.toContain('gone.zvl');
    expect(text(await device.readFile('modules', 'back.zvl'))).toContain('back');
    expect(text(await account.readFile('modules', 'newer.zvl'))).toContain('device');
    expect(text(await account.readFile('modules', 'only.zvl'))).toContain('only');
    expect(text(await account.readFile('modules', 'same.zvl'))).toContain('two');
    const tomb = JSON.parse(text(await account.readFile('modules-deleted', TOMBSTONE_FILE))!);
    expect(tomb).toEqual({ 'gone.zvl': 200 });
  });
});

describe('device user-file store', () => {
  function device() {
    const files = new FakeFiles();
    const host = files.install(new FakeHost());
    const platform = new DesktopPlatform(host.window('main'), { page: new FakePage(), log: quietLog });
    return { files, host, store: platform.userFileStore() as DeviceUserFileStore };
  }

  it('keeps each collection in user-files/ of the data folder, made when first written', async () => {
    const { files, store } = device();
    expect(await store.listFiles('modules')).toEqual([]);
    expect(await store.readFile('modules', 'a.zvl')).toBeNull();
    await store.deleteFile('modules', 'a.zvl');
    await store.writeFile('modules', 'a.zvl', bytes('<Module/>'));
    expect(files.text('/data/user-files/modules/a.zvl')).toBe('<Module/>');
    expect(text(await store.readFile('modules', 'a.zvl'))).toBe('<Module/>');
    await store.deleteFile('modules', 'a.zvl');
    expect(files.files.has('/data/user-files/modules/a.zvl')).toBe(false);
  });

  it('lists only finished files: a write cut short leaves a temporary file that no listing shows', async () => {
    const { files, host, store } = device();
    await store.writeFile('modules', 'a.zvl', bytes('old'));
    // What an interrupted save leaves: the host's temporary file beside the old one, or one of ours.
    files.put('/data/user-files/modules/.a.zvl.kolmo-0123456789abcdef', 'partial');
    files.put('/data/user-files/modules/.tmp-17-1-b.zvl', 'partial');
    files.dirs.add('/data/user-files/modules/sub');
    expect(await store.listFiles('modules')).toEqual(['a.zvl']);
    expect(text(await store.readFile('modules', 'a.zvl'))).toBe('old');
    // Each write is the host's atomic one: one call, never a write into the file itself.
    files.failWrites.add('/data/user-files/modules/a.zvl');
    await expect(store.writeFile('modules', 'a.zvl', bytes('new'))).rejects.toThrow('No space left');
    expect(text(await store.readFile('modules', 'a.zvl'))).toBe('old');
    expect(host.commands().filter((c) => c.startsWith('fs:write'))).toEqual(['fs:write_file', 'fs:write_file']);
  });

  it('reports a name longer than a folder takes as too long, without asking the host', async () => {
    const { host, store } = device();
    const before = host.commands().length;
    await expect(store.writeFile('modules', 'é'.repeat(128) + '.zvl', bytes('x'))).rejects.toThrow(/^The name is too long\.$/);
    await expect(store.readFile('modules', 'x'.repeat(256))).rejects.toThrow(/^The name is too long\.$/);
    expect(host.commands().length).toBe(before);
  });

  it('carries a collection with trash copies and tombstones on the device', async () => {
    const { files, store } = device();
    const c = new UserFileCollection(folders, () => 0, quiet);
    c.addStore(store);
    for (let i = 1; i <= 12; i++) await c.save('a.zvl', bytes('v' + i));
    expect((await store.listFiles('modules-trash')).length).toBe(10);
    await c.delete('a.zvl');
    expect(await c.list(store)).toEqual([]);
    expect(Object.keys(JSON.parse(files.text('/data/user-files/modules-deleted/deleted.json')!))).toEqual(['a.zvl']);
    expect(text(await c.readEarlierVersion(store, (await c.listEarlierVersions(store, 'a.zvl'))[0]!.name))).toBe('v12');
  });
});
