import { describe, expect, it, vi } from 'vitest';
import { DocumentHandle, type DocumentAddress } from '../storage/document-handle';
import type { NewTabRequest } from '../storage/page-address';
import { SettingsRegistry, setSelectValue } from '../foundation/settings';
import { FileOperations, newTabBehaviour, saveAsSuggestion, type FileOperationsServices, type NewTabAnswer } from './file-operations';
import { registerFrameSettings } from './frame-settings';
import { LegacyPlanError } from '../document/legacy-plans';

const PLAN = '<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5"/>';

/** A plan whose model counts its changes; `edit` is one more change. */
class FakePlan {
  readonly handle = new DocumentHandle('kolmo5', 'unnamed.zvl', { now: () => 0, random: () => 0.5 });
  current = 0;
  saved = 0;
  loaded: unknown[] = [];
  text = PLAN;
  constructor() {
    this.handle.setChangeTracker({ isModified: () => this.current !== this.saved, markSaved: () => (this.saved = this.current), historyMark: () => this.current });
  }
  edit(): void {
    this.current++;
  }
  planFileText(): string {
    return this.text;
  }
  isModified(): boolean {
    return this.handle.isModified();
  }
  markSaved(): void {
    this.handle.markSaved();
  }
  setAddress(address: DocumentAddress): void {
    this.handle.setDocumentHandle(address);
  }
  async loadPlanBytes(plan: unknown): Promise<void> {
    this.loaded.push(plan);
  }
  async importLegacyPlan(bytes: Uint8Array): Promise<void> {
    this.loaded.push(['kmo', bytes.length]);
  }
}

interface Fakes {
  plan: FakePlan;
  files: Map<string, string>;
  toasts: string[];
  events: string[];
  newWindows: NewTabRequest[];
  ops: FileOperations;
  /** The next file the open dialog answers, and the path the save dialog answers (null: cancel). */
  chosen: { open: { name: string; path: string; text: string } | null; save: string | null };
  behaviour: string;
  answer: NewTabAnswer;
  /** Runs while a file is written: a write that fails, or an edit in the middle of it. */
  duringWrite: (path: string) => void;
}

function setUp(): Fakes {
  const plan = new FakePlan();
  const files = new Map<string, string>();
  const f: Partial<Fakes> = { plan, files, toasts: [], events: [], newWindows: [], chosen: { open: null, save: null }, behaviour: 'ask-if-modified', answer: 'cancel', duringWrite: () => {} };
  const write = async (path: string, bytes: Uint8Array) => {
    f.events!.push('write ' + path);
    f.duringWrite!(path);
    files.set(path, new TextDecoder().decode(bytes));
  };
  const services: FileOperationsServices = {
    plan,
    storage: {
      canWriteLocalFiles: () => true,
      writeLocalFile: write,
    },
    choosers: {
      loadFile: async () => {
        const o = f.chosen!.open;
        return o ? [{ name: o.name, path: o.path, bytes: new TextEncoder().encode(o.text) }] : [];
      },
      saveFileWithDialog: async (ext, suggestion, bytes) => {
        f.events!.push(`dialog ${ext} ${suggestion}`);
        const path = f.chosen!.save;
        if (path === null) return null;
        await write(path, bytes);
        return { serviceId: 'localfs', path, name: path.split('/').pop()! };
      },
    },
    loadInNewTabBehavior: () => f.behaviour!,
    openInNewWindow: async (r) => void f.newWindows!.push(r),
    askOpenInNewTab: async () => f.answer!,
    errorToast: (t) => void f.toasts!.push(t),
    noteSaved: (a) => void f.events!.push('backup ' + a.path),
    checkNewerBackups: async (a) => void f.events!.push('newer? ' + a.path),
    now: () => 1234,
    log: { log: vi.fn(), warn: vi.fn(), error: vi.fn() },
  };
  f.ops = new FileOperations(services);
  return f as Fakes;
}

function onDisk(f: Fakes, path: string): void {
  f.files.set(path, 'old');
  f.plan.setAddress({ serviceId: 'localfs', path, name: path.split('/').pop()! });
  f.plan.edit();
}

describe('Save', () => {
  it('rewrites a plan opened from disk and marks it saved', async () => {
    const f = setUp();
    onDisk(f, '/plans/a.zvl');
    expect(await f.ops.saveDocument()).toBe(true);
    expect(f.files.get('/plans/a.zvl')).toBe(PLAN);
    expect(f.plan.isModified()).toBe(false);
    expect(f.plan.handle.savedAt).toBe(1234);
    expect(f.events).toEqual(['write /plans/a.zvl', 'backup /plans/a.zvl']);
  });

  it('leaves the plan modified when it changed while it was written', async () => {
    const f = setUp();
    onDisk(f, '/plans/a.zvl');
    f.duringWrite = () => f.plan.edit();
    expect(await f.ops.saveDocument()).toBe(true);
    expect(f.plan.isModified()).toBe(true);
    expect(f.events).not.toContain('backup /plans/a.zvl');
  });

  it('says so when the write fails, and keeps the file, the address and the modified state', async () => {
    const f = setUp();
    onDisk(f, '/plans/a.zvl');
    f.duringWrite = () => {
      throw new Error('No space left on device');
    };
    expect(await f.ops.saveDocument()).toBe(false);
    expect(f.toasts).toEqual(['Could not save the file.']);
    expect(f.files.get('/plans/a.zvl')).toBe('old');
    expect(f.plan.isModified()).toBe(true);
    expect(f.plan.handle.handle?.path).toBe('/plans/a.zvl');
  });

  it('asks where to save a plan that has no file yet', async () => {
    const f = setUp();
    f.plan.edit();
    f.chosen.save = '/home/u/mine.zvl';
    expect(await f.ops.saveDocument()).toBe(true);
    expect(f.events[0]).toMatch(/^dialog zvl \d{4}-\d\d-\d\d \d\d:\d\d unnamed\.zvl$/);
    expect(f.plan.handle.handle).toEqual({ serviceId: 'localfs', path: '/home/u/mine.zvl', name: 'mine.zvl' });
    expect(f.plan.isModified()).toBe(false);
  });
  it('saves an opened older plan as a new file rather than over it', async () => {
    const f = setUp();
    onDisk(f, '/plans/old.kmo');
    f.chosen.save = '/plans/old.zvl';
    expect(await f.ops.saveDocument()).toBe(true);
    expect(f.events[0]).toBe('dialog zvl /plans/old.zvl');
    expect(f.files.get('/plans/old.kmo')).toBe('old');
    expect(f.plan.handle.handle?.path).toBe('/plans/old.zvl');
  });
});

describe('Save As', () => {
  it('proposes the file, else the plan name, as .zvl', () => {
    const handle = new DocumentHandle();
    handle.setDocumentHandle({ serviceId: 'localfs', path: '/p/old.kmo', name: 'old.kmo' });
    expect(saveAsSuggestion(handle)).toBe('/p/old.zvl');
    handle.setDocumentHandle({ serviceId: 'local', path: 'Layout', name: 'Layout' });
    expect(saveAsSuggestion(handle)).toBe('Layout.zvl');
    handle.setDocumentHandle({ serviceId: 'local', path: '', name: '' });
    expect(saveAsSuggestion(handle)).toBe('plan.zvl');
  });

  it('proposes a shipped example by its name alone, not in the program\'s own folder', () => {
    const handle = new DocumentHandle();
    const example = 'final_0scg4RKFvjv9voRppL0IeynDwc1VaaBzlIDY76vEeno.zvl';
    handle.setDocumentHandle({ serviceId: 'localfs', path: '/opt/kolmo/assets/examples/' + example, name: example });
    expect(saveAsSuggestion(handle)).toBe(example);
    // A plan of the user's own that only looks alike keeps its folder.
    handle.setDocumentHandle({ serviceId: 'localfs', path: '/home/me/plans/' + example, name: example });
    expect(saveAsSuggestion(handle)).toBe('/home/me/plans/' + example);
  });

  it('changes nothing when the dialog is cancelled or the write fails', async () => {
    const f = setUp();
    onDisk(f, '/plans/a.zvl');
    expect(await f.ops.saveDocumentAs()).toBe(false);
    f.chosen.save = '/plans/b.zvl';
    f.duringWrite = () => {
      throw new Error('read-only');
    };
    expect(await f.ops.saveDocumentAs()).toBe(false);
    expect(f.toasts).toEqual(['Could not save the file.']);
    expect(f.plan.handle.handle?.path).toBe('/plans/a.zvl');
    expect(f.plan.isModified()).toBe(true);
  });
});

describe('Open', () => {
  const cases: { behaviour: string; modified: boolean; answer?: NewTabAnswer; expected: 'here' | 'new' | 'nothing' }[] = [
    { behaviour: 'always', modified: false, expected: 'new' },
    { behaviour: 'if-modified', modified: false, expected: 'here' },
    { behaviour: 'if-modified', modified: true, expected: 'new' },
    { behaviour: 'ask-if-modified', modified: false, expected: 'here' },
    { behaviour: 'ask-if-modified', modified: true, answer: 'new-tab', expected: 'new' },
    { behaviour: 'ask-if-modified', modified: true, answer: 'here', expected: 'here' },
    { behaviour: 'ask-if-modified', modified: true, answer: 'cancel', expected: 'nothing' },
  ];
  it.each(cases)('$behaviour, modified $modified, answer $answer: $expected', async ({ behaviour, modified, answer, expected }) => {
    const f = setUp();
    if (modified) f.plan.edit();
    f.behaviour = behaviour;
    if (answer) f.answer = answer;
    f.chosen.open = { name: 'b.zvl', path: '/plans/b.zvl', text: PLAN };
    await f.ops.openFromComputer();
    const got = f.newWindows.length ? 'new' : f.plan.loaded.length ? 'here' : 'nothing';
    expect(got).toBe(expected);
    if (expected === 'new') expect(f.newWindows[0]).toMatchObject({ name: 'b.zvl', path: '/plans/b.zvl' });
    if (expected === 'here') {
      expect(f.plan.handle.handle).toEqual({ serviceId: 'localfs', path: '/plans/b.zvl', name: 'b.zvl' });
      expect(f.plan.isModified()).toBe(false);
      expect(f.events).toEqual(['newer? /plans/b.zvl']);
    }
  });

  it('keeps the open plan when the chosen file is no plan, and takes a legacy plan to its import', async () => {
    const f = setUp();
    onDisk(f, '/plans/a.zvl');
    f.behaviour = 'ask-if-modified';
    f.answer = 'here';
    f.chosen.open = { name: 'junk.zvl', path: '/x/junk.zvl', text: 'not a plan <' };
    await f.ops.openFromComputer();
    f.chosen.open = { name: 'cut.zvl', path: '/x/cut.zvl', text: '<Plan version="5">\n  <Track></Trak>\n</Plan>' };
    await f.ops.openFromComputer();
    expect(f.toasts).toHaveLength(2);
    expect(f.toasts[0]).toBe('The file could not be loaded.');
    expect(f.toasts[1]).toMatch(/^The file could not be loaded\. The file is damaged at line 2, column \d+: .*<\/Track>/);
    expect(f.plan.loaded).toEqual([]);
    expect(f.plan.handle.handle?.path).toBe('/plans/a.zvl');
    expect(f.plan.isModified()).toBe(true);
    f.chosen.open = { name: 'OLD.KMO', path: 'OLD.KMO', text: 'abc' };
    await f.ops.openFromComputer();
    expect(f.plan.loaded).toEqual([['kmo', 3]]);
    expect(f.plan.handle.handle).toEqual({ serviceId: 'local', path: 'OLD.KMO', name: 'OLD.KMO' });
  });

  it('says where an older plan is damaged, and the generic words for any other failure', async () => {
    const f = setUp();
    f.chosen.open = { name: 'OLD.KMO', path: 'OLD.KMO', text: 'abc' };
    f.plan.importLegacyPlan = async () => {
      throw new LegacyPlanError(305, 'record 1 of 1 (a track piece) is cut off');
    };
    await f.ops.openFromComputer();
    f.plan.importLegacyPlan = async () => {
      throw new Error('out of memory');
    };
    await f.ops.openFromComputer();
    expect(f.toasts).toEqual([
      'The file could not be loaded. The plan file is damaged at byte 305: record 1 of 1 (a track piece) is cut off.',
      'The file could not be loaded.',
    ]);
  });

  it('reads where to open from the setting as the settings declare it', () => {
    const settings = new SettingsRegistry();
    expect(newTabBehaviour(settings)).toBe('ask-if-modified');
    registerFrameSettings(settings);
    expect(newTabBehaviour(settings)).toBe('ask-if-modified');
    for (const choice of ['always', 'if-modified', 'ask-if-modified']) {
      setSelectValue(settings, 'loadInNewTabBehavior', choice);
      expect(newTabBehaviour(settings)).toBe(choice);
    }
  });

  it('says so when opening fails after the choice, in a new window or here', async () => {
    const f = setUp();
    f.chosen.open = { name: 'b.zvl', path: '/plans/b.zvl', text: PLAN };
    const fails = async () => {
      throw new Error('no window');
    };
    f.behaviour = 'always';
    (f.ops as unknown as { s: FileOperationsServices }).s.openInNewWindow = fails;
    await f.ops.openFromComputer();
    expect(f.toasts).toEqual(['The file could not be loaded.']);
    f.behaviour = 'ask-if-modified';
    f.plan.edit();
    (f.ops as unknown as { s: FileOperationsServices }).s.askOpenInNewTab = fails;
    await f.ops.openFromComputer();
    expect(f.toasts).toEqual(['The file could not be loaded.', 'The file could not be loaded.']);
  });

  it('opens no new window for a file that is no plan, and says so here', async () => {
    const f = setUp();
    f.behaviour = 'always';
    f.chosen.open = { name: 'notes.zvl', path: '/x/notes.zvl', text: 'my notes <' };
    await f.ops.openFromComputer();
    expect(f.newWindows).toEqual([]);
    expect(f.toasts).toEqual(['The file could not be loaded.']);
  });
});
