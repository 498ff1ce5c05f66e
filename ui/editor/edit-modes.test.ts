import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerElementType, type PlacedElement } from '../document/element';
import { Group } from '../elements/group';
import { groupElements } from '../document/model';
import { EditMode, type EditorHost, type ViewKind } from './edit-mode';
import { offeredModes, type ModeWindows } from './edit-modes';
import { ovalEditor } from './testing/editor-fixture';

/** A mode that writes what happens to it into a shared log. */
class LoggingMode extends EditMode {
  constructor(
    id: string,
    private readonly log: string[],
    private readonly onLeave: (mode: LoggingMode) => void = () => {},
    private readonly panels: { action?: boolean; instrument?: boolean } = {},
  ) {
    super();
    this.modeId = id;
  }
  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.log.push(this.modeId + ' attach');
  }
  override hasActionWindow(): boolean {
    return !!this.panels.action;
  }
  override hasInstrumentPanel(): boolean {
    return !!this.panels.instrument;
  }
  override attachPanel(panel: unknown): void {
    this.log.push(this.modeId + ' panel ' + String(panel));
  }
  override leave(): void {
    this.log.push(this.modeId + ' leave');
    this.onLeave(this);
  }
}

/** Windows that only tell the log what they were asked, and keep the close callbacks. */
function loggingWindows(log: string[]): ModeWindows & { closeByUser: { action?: () => void; instrument?: () => void } } {
  const closeByUser: { action?: () => void; instrument?: () => void } = {};
  return {
    closeByUser,
    optionsPanel: 'options',
    openActionWindow: (title, raised, onClose) => {
      closeByUser.action = onClose;
      log.push('open action window "' + title + '"' + (raised ? ' raised' : ''));
      return 'actions';
    },
    closeActionWindow: () => void log.push('close action window'),
    openInstrumentPanel: (onClose) => {
      closeByUser.instrument = onClose;
      log.push('open instrument panel');
      return 'instrument';
    },
    showInstrumentPanel: (title) => (log.push('show instrument panel "' + title + '"'), 'shown'),
    closeInstrumentPanel: () => void log.push('close instrument panel'),
    clearOptionsPanel: () => void log.push('clear options'),
    clearActionPanel: () => void log.push('clear actions'),
    insideDialog: () => false,
  };
}

function editorWithLog() {
  const f = ovalEditor({ settingOverrides: { snapDistance: 5 } });
  const log: string[] = [];
  f.editor.hooks.onModeEntered = (id) => void log.push(id + ' entered');
  f.editor.hooks.onModeLeft = (id) => void log.push(id + ' left');
  return Object.assign(f, { log });
}

registerElementType('Group', () => new Group());

afterEach(() => vi.restoreAllMocks());

describe('entering and leaving a mode', () => {
  it('records what the mode commits on leaving as one undo step', () => {
    const f = editorWithLog();
    const [a, b] = f.pieces;
    f.editor.selectElements([a], true);
    const index = f.model.current;
    const mode = new LoggingMode('edit', f.log, () => {
      f.model.setAttribute([f.model.findElement(a.id)!], 'label', 'one');
      f.model.setAttribute([f.model.findElement(b.id)!], 'label', 'two');
    });
    f.editor.activateMode(mode);
    expect(f.editor.modeHost().optionsPanel).toBeNull();
    f.editor.leaveMode();
    expect(f.model.current).toBe(index + 1);
    expect([f.pieces[0].label, f.pieces[1].label]).toEqual(['one', 'two']);
    expect(f.editor.undo()).toBe(true);
    expect([f.pieces[0].label, f.pieces[1].label]).toEqual(['', '']);
    expect(f.log).toEqual(['edit entered', 'edit attach', 'edit left', 'edit leave']);
    expect(mode.finished).toBe(true);
  });

  it('is gone after a leave that throws, with its handles and hints, and the next mode starts cleanly', () => {
    const f = editorWithLog();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const index = f.model.current;
    const failing = new LoggingMode('failing', f.log, () => {
      f.model.setAttribute([f.pieces[2]], 'label', 'half done');
      throw new Error('broken');
    });
    f.editor.activateMode(failing);
    f.editor.leaveMode();
    expect(f.editor.mode).toBeNull();
    expect(failing.finished).toBe(true);
    expect(error).toHaveBeenCalledWith('Editor: leaving the mode failed', expect.any(Error));
    // what it did record before it threw is still one step
    expect(f.model.current).toBe(index + 1);
    const next = new LoggingMode('next', f.log);
    f.editor.activateMode(next);
    expect(f.editor.mode).toBe(next);
    expect(next.host).toBe(f.editor.modeHost());
  });

  it('leaves the active mode before another starts, and opens and closes its panels in order', () => {
    const f = editorWithLog();
    const windows = loggingWindows(f.log);
    f.editor.modes.windows = windows;
    const first = new LoggingMode('first', f.log, () => {}, { action: true, instrument: true });
    const second = new LoggingMode('second', f.log);
    f.editor.activateMode(first);
    expect(first.actionPanel).toBe('actions');
    expect(first.instrumentPanel).toBe('instrument');
    expect(first.optionsPanel).toBe('options');
    f.editor.activateMode(second);
    expect(f.log).toEqual([
      'open action window "first Actions"',
      'open instrument panel',
      'first entered',
      'first attach',
      'show instrument panel "first"',
      'first panel shown',
      'first left',
      'clear options',
      'clear actions',
      'close action window',
      'close instrument panel',
      'first leave',
      'close instrument panel',
      'second entered',
      'second attach',
    ]);
  });

  it('leaves the mode when the user closes its action window or instrument panel', () => {
    const f = editorWithLog();
    const windows = loggingWindows(f.log);
    f.editor.modes.windows = windows;
    for (const which of ['action', 'instrument'] as const) {
      const mode = new LoggingMode(which, f.log, () => {}, { action: true, instrument: true });
      f.editor.activateMode(mode);
      f.log.length = 0;
      windows.closeByUser[which]!();
      expect(f.editor.mode).toBeNull();
      expect(mode.finished).toBe(true);
      // the other window goes with the mode
      expect(f.log).toEqual(expect.arrayContaining(['close action window', 'close instrument panel', which + ' leave']));
    }
  });
});

describe('resume requests', () => {
  /** An editor offering "outer" and "inner" for every element. */
  function nested() {
    const f = editorWithLog();
    const made: EditMode[] = [];
    for (const id of ['outer', 'inner'])
      f.editor.registerSingleElementEditor(() => {
        const m = new LoggingMode(id, f.log);
        made.push(m);
        return m;
      });
    return Object.assign(f, { made });
  }

  it('reopens the outer editor on the next microtask after the nested mode is left, with the selection before the leave', async () => {
    const f = nested();
    const [a, b] = f.pieces;
    f.editor.selectElements([a], true);
    f.editor.openElementEditor(a, 'outer');
    const resumed: [string, string[]][] = [];
    f.editor.modes.setResumeRequest({
      group: null,
      elementId: a.id,
      modeId: 'outer',
      resume: (mode, previous) => void resumed.push([mode.modeId, previous.map((e) => e.id)]),
    });
    // the outer editor hands over to a nested one: the request now waits for that one
    f.editor.selectElements([b], true);
    f.editor.openElementEditor(b, 'inner');
    expect(f.editor.mode?.modeId).toBe('inner');
    f.editor.leaveMode();
    expect(f.editor.mode).toBeNull();
    await Promise.resolve();
    expect(f.editor.mode?.modeId).toBe('outer');
    expect(f.editor.selectedIds()).toEqual([a.id]);
    expect(resumed).toEqual([['outer', [b.id]]]);
  });

  it('waits for the end of a drag that forced the leave, and reopens the editor after the drop', async () => {
    const f = nested();
    const [a] = f.pieces;
    f.editor.selectElements([a], true);
    f.editor.openElementEditor(a, 'inner');
    f.editor.modes.setResumeRequest({ group: null, elementId: a.id, modeId: 'inner' });
    f.editor.startDrag([a], true);
    expect(f.editor.state).toBe('dragging_elements');
    await Promise.resolve();
    expect(f.editor.mode).toBeNull();
    f.editor.endDrag();
    expect(f.editor.mode?.modeId).toBe('inner');
    expect(f.editor.selectedIds()).toEqual([a.id]);
  });

  it('is dropped by a plain leave of a mode that set none, and a leave without a mode leaves one group level', async () => {
    const f = nested();
    const [a, b] = f.pieces;
    f.editor.openElementEditor(a);
    f.editor.leaveMode();
    await Promise.resolve();
    expect(f.editor.mode).toBeNull();
    const group = groupElements(f.model, [a, b]) as PlacedElement;
    f.editor.setEnteredGroup(group);
    f.editor.leaveMode();
    expect(f.editor.enteredGroup).toBeNull();
    expect(f.editor.selectedIds()).toEqual([group.id]);
  });
});

describe('the element editors offered for one element', () => {
  const mode = (id: string) => Object.assign(new EditMode(), { modeId: id });
  it.each([
    { name: 'higher priority first, then registration order', providers: [['a', 0, false], ['b', 2, false], ['c', 0, false]], offered: ['b', 'a', 'c'] },
    { name: 'fallbacks dropped when a non-fallback is offered', providers: [['spare', 9, true], ['main', 0, false]], offered: ['main'] },
    { name: 'fallbacks alone are offered, by priority', providers: [['low', 0, true], ['high', 1, true]], offered: ['high', 'low'] },
    { name: 'a repeated mode id is offered once, where it ranks first', providers: [['x', 0, false], ['y', 0, false], ['x', 3, false]], offered: ['x', 'y'] },
    { name: 'providers that offer nothing do not count', providers: [[null, 5, false], ['only', 0, true]], offered: ['only'] },
  ] as const)('$name', ({ providers, offered }) => {
    const list = providers.map(([id, priority, fallback], order) => ({ provider: () => (id ? mode(id) : null), priority, fallback, order }));
    const f = ovalEditor();
    expect(offeredModes(list, f.pieces[0]).map((m) => m.modeId)).toEqual(offered);
  });

  it('logs a failing provider and offers the others', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = ovalEditor();
    f.editor.registerSingleElementEditor(() => {
      throw new Error('no');
    }, { priority: 5 });
    f.editor.registerSingleElementEditor(() => mode('works'));
    expect(f.editor.editorsFor(f.pieces[0]).map((m) => m.modeId)).toEqual(['works']);
    expect(error).toHaveBeenCalledWith('Single-element editor provider failed', expect.any(Error));
  });
});
