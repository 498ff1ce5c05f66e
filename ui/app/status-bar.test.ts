// The status bar's texts (pointer position, hovered element, work indicator, mode help) and
// renaming the plan from it, for each kind of address; the bar's parts as it shows them.

import { describe, expect, it, vi } from 'vitest';
import type { DocumentAddress } from '../storage/document-handle';
import { canRenamePlan, editablePlanName, formatHovered, formatPosition, isValidPlanName, modeHelp, renamePlan, StatusBar, workIndicatorText, type RenameServices } from './status-bar';

describe('status texts', () => {
  it.each([
    [{ x: 12.34, y: -5, z: 0 }, 'mm', '(12.3, -5.0, 0.0) mm'],
    [{ x: 0.04, y: 1000, z: 2.25 }, 'mm', '(0.0, 1000.0, 2.3) mm'],
    [{ x: 1500, y: -250, z: 0 }, 'm', '(1.5000m, -0.2500m, 0.0000m)'],
    [{ x: 25, y: 123, z: 10 }, 'cm', '(2.50cm, 12.30cm, 1.00cm)'],
    [{ x: 25.4, y: 0, z: 0 }, 'in', '(1in, 0in, 0in)'],
  ])('the position %j in %s reads %s', (p, unit, expected) => {
    expect(formatPosition(p, unit, 'en')).toBe(expected);
  });

  it.each([
    ['e12', null, 'id:e12'],
    ['e12', '', 'id:e12'],
    ['r7', '2200', 'id:r7 2200'],
  ])('hovering %s (%s) reads %s', (id, name, expected) => {
    expect(formatHovered(id, name)).toBe(expected);
  });

  it.each([
    [0, 0, null],
    [1, 0, 'Working: 1 active'],
    [3, 0, 'Working: 3 active'],
    [2, 5, 'Working: 2 active + 5 queued'],
    [0, 4, 'Working…'],
  ])('%i active and %i queued jobs read %s', (active, queued, expected) => {
    expect(workIndicatorText(active, queued, (_key, text) => text ?? '')).toBe(expected);
  });

  it('shows a mode help only when the mode has a title or a text', () => {
    const keys = new Set(['measure-help-title', 'measure-help-text', 'cut-help-text']);
    const t = (key: string) => 'T:' + key;
    expect(modeHelp('measure', (k) => keys.has(k), t)).toEqual({ title: 'T:measure-help-title', text: 'T:measure-help-text' });
    expect(modeHelp('cut', (k) => keys.has(k), t)).toEqual({ title: '', text: 'T:cut-help-text' });
    expect(modeHelp('rotation', (k) => keys.has(k), t)).toBeNull();
  });
});

describe('renaming the plan', () => {
  const address = (serviceId: DocumentAddress['serviceId'], path: string, name: string): DocumentAddress => ({ serviceId, path, name });

  function services(over: Partial<RenameServices> = {}): RenameServices & { renameLocalFileIfFree: ReturnType<typeof vi.fn> } {
    return {
      canRenameLocalFiles: () => true,
      renameLocalFileIfFree: vi.fn(async () => true),
      signedIn: () => true,
      serverFileNames: async () => ['other.zvl'],
      serverRename: vi.fn(async () => {}),
      ...over,
    } as never;
  }

  it.each([
    ['layout', true],
    ['layout.zvl', true],
    ['  ', false],
    ['a/b', false],
    ['what?', false],
  ])('takes "%s" as a plan name: %s', (typed, valid) => {
    expect(isValidPlanName(typed)).toBe(valid);
  });

  it('offers the name without its extension for editing', () => {
    expect([editablePlanName('Yard.zvl'), editablePlanName('Yard')]).toEqual(['Yard', 'Yard']);
  });

  it('renames a local file in its folder, never over another file', async () => {
    const s = services();
    const at = address('localfs', '/home/u/plans/yard.zvl', 'yard.zvl');
    expect(await renamePlan(at, 'station', s)).toEqual({ ok: true, changed: true, address: { serviceId: 'localfs', path: '/home/u/plans/station.zvl', name: 'station.zvl' } });
    expect(s.renameLocalFileIfFree).toHaveBeenCalledWith('/home/u/plans/yard.zvl', '/home/u/plans/station.zvl');

    const taken = services({ renameLocalFileIfFree: vi.fn(async () => false) });
    expect(await renamePlan(at, 'station.zvl', taken)).toEqual({ ok: false, reason: 'target_exists' });
  });

  it('refuses an account file whose new name is listed in its folder', async () => {
    const s = services();
    const at = address('server', 'plans/yard.zvl', 'yard.zvl');
    expect(await renamePlan(at, 'other', s)).toEqual({ ok: false, reason: 'target_exists' });
    expect(s.serverRename).not.toHaveBeenCalled();
    expect(await renamePlan(at, 'station', s)).toMatchObject({ ok: true, address: { path: 'plans/station.zvl', name: 'station.zvl' } });
    expect(s.serverRename).toHaveBeenCalledWith('plans/yard.zvl', 'plans/station.zvl');
  });

  it('changes only the name of a plan without a file, and nothing for the same name', async () => {
    const s = services();
    const transient = address('transient', 'kolmo5/123-abc/unnamed.zvl', 'unnamed.zvl');
    expect(await renamePlan(transient, 'mine', s)).toEqual({ ok: true, changed: true, address: { serviceId: 'transient', path: 'kolmo5/123-abc/mine.zvl', name: 'mine.zvl' } });
    expect(await renamePlan(transient, 'unnamed', s)).toEqual({ ok: true, changed: false, address: transient });
    expect(s.renameLocalFileIfFree).not.toHaveBeenCalled();
  });

  it('reports a failing rename as failed, and an invalid name without trying', async () => {
    const s = services({ renameLocalFileIfFree: vi.fn(async () => Promise.reject(new Error('EACCES'))) });
    const at = address('localfs', '/p/yard.zvl', 'yard.zvl');
    expect(await renamePlan(at, 'station', s)).toEqual({ ok: false, reason: 'failed' });
    expect(await renamePlan(at, 'a:b', services())).toEqual({ ok: false, reason: 'failed' });
  });

  it.each([
    ['localfs', true, false, true],
    ['localfs', false, true, false],
    ['server', true, true, true],
    ['server', true, false, false],
    ['transient', false, false, true],
    ['example', false, false, true],
  ] as const)('a %s plan can be renamed (local renames %s, signed in %s): %s', (kind, local, signedIn, expected) => {
    expect(canRenamePlan(address(kind, 'p', 'n.zvl'), { canRenameLocalFiles: () => local, signedIn: () => signedIn, serverRename: async () => {} })).toBe(expected);
  });
});

describe('the status bar', () => {
  /** A timer the test fires by hand, in the order the bar set it. */
  function fakeTimer() {
    const pending = new Map<number, () => void>();
    let next = 1;
    return {
      pending,
      set: (callback: () => void) => {
        pending.set(next, callback);
        return next++;
      },
      clear: (handle: unknown) => void pending.delete(handle as number),
      fireAll: () => {
        for (const [id, callback] of [...pending]) {
          pending.delete(id);
          callback();
        }
      },
    };
  }

  it('lights the backup mark after a backup, again from the start for a further one', () => {
    const timer = fakeTimer();
    const bar = new StatusBar(timer);
    const lit = () => bar.backup.cssClasses.includes('active');
    bar.flashBackup();
    bar.flashBackup();
    // Only the second backup's time runs.
    expect([lit(), timer.pending.size]).toEqual([true, 1]);
    timer.fireAll();
    expect(lit()).toBe(false);
  });

  it('shows the save state, the mode help in place of the name, and hides empty texts', () => {
    const bar = new StatusBar(fakeTimer());
    bar.showModified(true);
    expect([bar.saveState.text, bar.saveState.cssClasses.includes('modified'), bar.saveState.cssClasses.includes('saved')]).toEqual(['Unsaved changes', true, false]);
    bar.showModified(false);
    expect([bar.saveState.text, bar.saveState.cssClasses.includes('modified'), bar.saveState.cssClasses.includes('saved')]).toEqual(['Saved', false, true]);

    bar.showModeHelp({ title: 'Measure', text: 'Click two points' });
    expect([bar.namePanel.hidden, bar.helpPanel.hidden, bar.helpTitle.text]).toEqual([true, false, 'Measure']);
    bar.showModeHelp(null);
    expect([bar.namePanel.hidden, bar.helpPanel.hidden]).toEqual([false, true]);

    bar.showPosition('(1.0, 2.0, 0.0) mm');
    bar.showHovered('');
    expect([bar.position.hidden, bar.selectionInfo.hidden]).toEqual([false, true]);
    bar.showName('yard.zvl', true);
    expect([bar.name.text, bar.name.cssClasses.includes('renamable'), bar.renameButton.hidden]).toEqual(['yard.zvl', true, false]);
    bar.showName('yard.zvl', false);
    expect([bar.name.cssClasses.includes('renamable'), bar.renameButton.hidden]).toEqual([false, true]);
  });
});
