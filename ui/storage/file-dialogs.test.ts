import { describe, expect, it } from 'vitest';
import { DesktopPlatform } from './desktop-platform';
import { FileDialogs } from './file-dialogs';
import { FakeFiles, FakeHost } from './testing/fake-shell';
import { FakePage, recordingLog } from './testing/fake-page';

function setup() {
  const files = new FakeFiles();
  const host = files.install(new FakeHost());
  const log = recordingLog();
  const toasts: string[] = [];
  const platform = new DesktopPlatform(host.window('main'), { page: new FakePage(), log });
  return { files, host, log, toasts, dialogs: new FileDialogs(platform, (t) => void toasts.push(t)) };
}

describe('file dialogs', () => {
  it('proposes the suggestion folder and a safe name, writes, remembers the folder and tells the size', async () => {
    const { files, host, toasts, dialogs } = setup();
    host.handle('dialog:save', () => '/home/u/plans/my-plan.zvl');
    files.dirs.add('/home/u/plans');
    const address = await dialogs.saveFileWithDialog('.zvl', 'plans/my:plan.zvl', Uint8Array.from([1, 2, 3]));
    expect(host.callsOf('dialog:save')[0]?.args).toEqual({ filters: [{ name: 'all', extensions: ['zvl'] }], defaultPath: 'plans/my-plan.zvl' });
    expect(address).toEqual({ serviceId: 'localfs', path: '/home/u/plans/my-plan.zvl', name: 'my-plan.zvl' });
    expect(files.files.get('/home/u/plans/my-plan.zvl')).toEqual(Uint8Array.from([1, 2, 3]));
    expect(toasts).toEqual(['my-plan.zvl 3 bytes written']);
    expect(JSON.parse(files.text('/cfg/site_lastFolders.json')!)).toEqual({ zvl: '/home/u/plans/' });

    // A bare name starts in the remembered folder; cancel gives null and writes nothing.
    host.handle('dialog:save', () => null);
    expect(await dialogs.saveFileWithDialog('zvl', 'b.zvl', Uint8Array.from([9]))).toBeNull();
    expect(host.callsOf('dialog:save')[1]?.args).toMatchObject({ defaultPath: '/home/u/plans/b.zvl' });
    expect(toasts).toHaveLength(1);
  });

  it('does not offer a remembered folder that was deleted: the dialog starts in the documents folder', async () => {
    const { files, host, dialogs } = setup();
    files.put('/cfg/site_lastFolders.json', JSON.stringify({ zvl: '/gone/' }));
    host.handle('dialog:open', () => null);
    expect(await dialogs.loadFile([{ name: 'Plans', extensions: ['.zvl', 'kmo'] }])).toEqual([]);
    expect(host.callsOf('dialog:open')[0]?.args).toEqual({ filters: [{ name: 'Plans', extensions: ['zvl', 'kmo'] }], multiple: false, defaultPath: '/home/u/Documents/' });
    host.handle('dialog:save', () => null);
    await dialogs.saveFileWithDialog('zvl', 'x.zvl', new Uint8Array(0));
    expect(host.callsOf('dialog:save')[0]?.args).toMatchObject({ defaultPath: '/home/u/Documents/x.zvl' });
  });

  it('reads the chosen files, leaving out one that cannot be read', async () => {
    const { files, host, log, toasts, dialogs } = setup();
    files.put('/p/a.zvl', 'A');
    files.put('/cfg/site_lastFolders.json', '{ not json');
    host.handle('dialog:open', () => ['/p/a.zvl', '/p/missing.zvl']);
    const got = await dialogs.loadFile([{ name: 'Plans', extensions: ['zvl'] }], true);
    expect(got.map((f) => [f.name, new TextDecoder().decode(f.bytes), f.path])).toEqual([['a.zvl', 'A', '/p/a.zvl']]);
    const problems = log.lines.filter((l) => !l.startsWith('log'));
    expect(problems).toHaveLength(2);
    expect(problems[0]).toMatch(/^warn: Could not read the remembered folders /);
    expect(problems[1]).toBe('error: Error reading file /p/missing.zvl: /p/missing.zvl: No such file or directory');
    expect(toasts).toEqual(['These files could not be read: missing.zvl']);
    // The unreadable record was replaced by one that remembers this folder.
    expect(JSON.parse(files.text('/cfg/site_lastFolders.json')!)).toEqual({ zvl: '/p/' });
  });

  it('reports a failed write instead of a saved file', async () => {
    const { files, host, toasts, dialogs } = setup();
    host.handle('dialog:save', () => '/p/out.zvl');
    files.dirs.add('/p');
    files.failWrites.add('/p/out.zvl');
    await expect(dialogs.saveFileWithDialog('zvl', 'out.zvl', Uint8Array.from([1]))).rejects.toThrow('No space left');
    expect(toasts).toEqual([]);
  });

  it('does not remember the program\'s examples folder for the user\'s plans', async () => {
    const { files, host, dialogs } = setup();
    const example = '/opt/kolmo/assets/examples/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl';
    files.put(example, '<Plan/>');
    host.handle('dialog:open', () => example);
    expect(await dialogs.loadFile([{ name: 'Plans', extensions: ['zvl'] }])).toHaveLength(1);
    host.handle('dialog:save', () => null);
    await dialogs.saveFileWithDialog('zvl', 'final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl', new Uint8Array(0));
    expect(host.callsOf('dialog:save')[0]?.args).toMatchObject({ defaultPath: '/home/u/Documents/final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl' });
  });
});
