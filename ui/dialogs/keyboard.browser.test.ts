import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({ entry: ['ui/dialogs/testing/keyboard-page.ts'] });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
});

const ev = <T>(fn: () => T): Promise<T> => t.page.evaluate(fn);

interface FieldState {
  text: string;
  classes: string[];
}
const field = (selector: string): Promise<FieldState> =>
  t.page.$eval(selector, (el) => ({
    text: (el as HTMLInputElement).value,
    classes: [...el.classList]
      .filter((c) =>
        [
          'recording',
          'is-empty',
          'placeholder',
          'updated',
          'shortcut-conflict',
          'disabled',
        ].includes(c),
      )
      .sort(),
  }));

describe('shortcut input', () => {
  beforeEach(async () => {
    await ev(() => {
      const k = (window as any).__test;
      const w = window as any;
      w.reports = [];
      w.documentKeys = [];
      document.addEventListener('keydown', (e) => w.documentKeys.push(e.key));
      const input = new k.ShortcutInput();
      input.onChange((s: string) => w.reports.push(s));
      input.onClear(() => w.reports.push('cleared'));
      input.getElement().id = 'si';
      const after = document.createElement('button');
      after.id = 'after';
      document.body.append(input.getElement(), after);
      w.input = input;
    });
  });

  it('records the next key press while focused and shows it in its display form', async () => {
    expect(await field('#si input')).toEqual({ text: '<none>', classes: ['is-empty'] });
    await t.page.click('#si');
    expect(await field('#si input')).toEqual({
      text: 'Press shortcut…',
      classes: ['is-empty', 'placeholder', 'recording'],
    });
    await t.page.keyboard.press('Control+Shift+Z');
    expect(await ev(() => (window as any).reports)).toEqual(['ctrl', 'ctrl+shift', 'ctrl+shift+z']);
    expect((await field('#si input')).text).toBe('Ctrl+Shift+Z');
    await t.page.keyboard.press('Delete');
    expect((await field('#si input')).text).toBe('Del');
    // No key reached the page's own handlers while recording.
    expect(await ev(() => (window as any).documentKeys)).toEqual([]);
  });

  it('flashes "updated" on a recorded press and drops the mark shortly after', async () => {
    await t.page.focus('#si input');
    const marked = await ev(() => {
      const f = document.querySelector('#si input')!;
      f.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true }),
      );
      return f.classList.contains('updated');
    });
    expect(marked).toBe(true);
    await t.page.waitForFunction(
      () => !document.querySelector('#si input')!.classList.contains('updated'),
    );
    expect(await ev(() => (window as any).input.getValue())).toBe('ctrl+k');
  });

  it('lets Tab move on and ends the recording on Escape without changing the value', async () => {
    await ev(() => (window as any).input.setValue('mod+s', true));
    await t.page.focus('#si input');
    await t.page.keyboard.press('Escape');
    expect(await field('#si input')).toEqual({ text: 'Ctrl+S', classes: [] });
    await t.page.keyboard.press('KeyQ');
    expect(await ev(() => (window as any).input.getValue())).toBe('mod+s');
    await t.page.click('#si input');
    expect((await field('#si input')).classes).toEqual(['recording']);
    await t.page.keyboard.press('Tab');
    expect(await ev(() => document.activeElement!.id)).toBe('after');
    expect(await field('#si input')).toEqual({ text: 'Ctrl+S', classes: [] });
    expect(await ev(() => (window as any).reports)).toEqual([]);
  });

  it('shows the clear button only for a set, clearable, enabled input; clearing reports and keeps the focus', async () => {
    const shown = (): Promise<boolean> =>
      t.page.$eval('#si .clear-button', (b) => (b as HTMLElement).style.display !== 'none');
    expect(await shown()).toBe(false);
    await ev(() => (window as any).input.setValue('f5', true));
    expect(await shown()).toBe(true);
    await ev(() => (window as any).input.setClearable(false));
    expect(await shown()).toBe(false);
    await ev(() => (window as any).input.setClearable(true).setDisabled(true));
    expect(await shown()).toBe(false);
    expect(
      await t.page.$eval('#si input', (f) => [
        (f as HTMLInputElement).disabled,
        (f as HTMLInputElement).tabIndex,
      ]),
    ).toEqual([true, -1]);
    expect((await field('#si input')).classes).toContain('disabled');
    await ev(() => (window as any).input.setDisabled(false));
    expect(await t.page.$eval('#si input', (f) => (f as HTMLInputElement).tabIndex)).toBe(0);
    await t.page.click('#si .clear-button');
    expect(await ev(() => (window as any).reports)).toEqual(['', 'cleared']);
    expect(await ev(() => document.activeElement === document.querySelector('#si input'))).toBe(
      true,
    );
    expect(await field('#si input')).toEqual({
      text: 'Press shortcut…',
      classes: ['is-empty', 'placeholder', 'recording'],
    });
  });
});

describe('shortcut setting editor', () => {
  beforeEach(async () => {
    await ev(() => {
      const k = (window as any).__test;
      const w = window as any;
      w.reports = [];
      const settings = new k.SettingsRegistry();
      const manager = new k.KeyboardManager({ settings, system: 'linux' });
      manager.registerCommands(k.editorCommandTable, {});
      manager.registerShortcutCommand({
        id: 'duplicateInPlace',
        keys: ['mod+d'],
        description: 'Duplicate in place',
      });
      const editor = (id: string) => {
        const e = new k.ShortcutSettingEditor(manager, settings.options.get(id));
        e.getElement().id = id.replace(/[*.]/g, '_');
        document.body.appendChild(e.getElement());
        return e;
      };
      w.duplicate = editor('*.duplicate');
      w.inPlace = editor('*.duplicateInPlace');
      w.redo = editor('*.redo');
      w.inPlace.onChange((keys: string[]) => w.reports.push(keys));
    });
  });

  const inputs = (editor: string): Promise<FieldState[]> =>
    t.page.$$eval(`#${editor} .shortcut-row input`, (els) =>
      els.map((el) => ({
        text: (el as HTMLInputElement).value,
        classes: [...el.classList].filter((c) => c === 'shortcut-conflict'),
      })),
    );
  const warnings = (editor: string): Promise<(string | null)[]> =>
    t.page.$$eval(`#${editor} .shortcut-row .warning-color`, (els) =>
      els.map((el) =>
        (el as HTMLElement).style.display === 'none' ? null : el.getAttribute('title'),
      ),
    );

  it('marks both commands of a mode that share a key, naming the other command', async () => {
    expect(await inputs('__duplicate')).toEqual([
      { text: 'Ctrl+D', classes: ['shortcut-conflict'] },
    ]);
    expect(await inputs('__duplicateInPlace')).toEqual([
      { text: 'Ctrl+D', classes: ['shortcut-conflict'] },
    ]);
    expect(await warnings('__duplicate')).toEqual(['Conflicts with: Duplicate in place']);
    expect(await warnings('__duplicateInPlace')).toEqual(['Conflicts with: Duplicate selection']);
    expect(await inputs('__redo')).toEqual([
      { text: 'Ctrl+Shift+Z', classes: [] },
      { text: 'Ctrl+Y', classes: [] },
    ]);
    expect(await warnings('__redo')).toEqual([null, null]);
  });

  it('has no serious accessibility violation, with conflicts shown and a field recording', async () => {
    await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
    await t.page.click('#__redo .shortcut-row input');
    const violations = await ev(async () => {
      const r = await (window as any).axe.run(
        // The editors only: the bare test page itself has no title or language.
        { include: [['#__duplicate'], ['#__duplicateInPlace'], ['#__redo']] },
        { resultTypes: ['violations'] },
      );
      return r.violations
        .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
        .map((v: any) => v.id + ': ' + v.nodes.map((n: any) => n.target.join(' ')).join(', '));
    });
    expect(violations).toEqual([]);
  });

  it('collects the recorded, added and cleared keys as the new value', async () => {
    await t.page.click('#__duplicateInPlace .shortcut-row input');
    await t.page.keyboard.press('Control+KeyK');
    expect(await inputs('__duplicateInPlace')).toEqual([{ text: 'Ctrl+K', classes: [] }]);
    await t.page.click('#__duplicateInPlace .add-shortcut');
    expect((await field('#__duplicateInPlace .shortcut-row:nth-of-type(2) input')).classes).toEqual(
      ['is-empty', 'placeholder', 'recording'],
    );
    expect(
      await ev(
        () => document.activeElement === document.querySelectorAll('#__duplicateInPlace input')[1],
      ),
    ).toBe(true);
    await t.page.keyboard.press('Control+KeyY');
    expect(await inputs('__duplicateInPlace')).toEqual([
      { text: 'Ctrl+K', classes: [] },
      { text: 'Ctrl+Y', classes: ['shortcut-conflict'] },
    ]);
    expect(await warnings('__duplicateInPlace')).toEqual([null, 'Conflicts with: Redo']);
    expect(await ev(() => (window as any).inPlace.isDefault())).toBe(false);
    await t.page.click('#__duplicateInPlace .shortcut-row:nth-of-type(1) .clear-button');
    expect(await inputs('__duplicateInPlace')).toEqual([
      { text: 'Ctrl+Y', classes: ['shortcut-conflict'] },
    ]);
    expect(await ev(() => (window as any).reports)).toEqual([
      ['ctrl'],
      ['ctrl+k'],
      ['ctrl+k', 'ctrl'],
      ['ctrl+k', 'ctrl+y'],
      ['ctrl+y'],
    ]);
  });

  it('counts a list as the default once trimmed, emptied of blanks and of repeats', async () => {
    const r = await ev(() => {
      const w = window as any;
      const out: boolean[] = [w.redo.isDefault()];
      w.redo.setValue([' mod+shift+z', '', 'MOD+Y', 'mod+y'], true);
      out.push(w.redo.isDefault());
      w.redo.setValue(['mod+y', 'mod+shift+z'], true);
      out.push(w.redo.isDefault());
      w.redo.setValue([], true);
      out.push(w.redo.isDefault(), document.querySelectorAll('#__redo .shortcut-row').length === 1);
      return out;
    });
    expect(r).toEqual([true, true, false, false, true]);
  });
  it('serves the settings dialog as a row labelled by the dialog and shown from outside', async () => {
    const r = await ev(() => {
      const k = (window as any).__test;
      const w = window as any;
      const settings = w.duplicate.manager.settings;
      const label = document.createElement('span');
      label.id = 'row-label';
      label.textContent = 'Redo';
      const changed: string[][] = [];
      w.changed = changed;
      const make = k.shortcutSettingEditorFactory(w.duplicate.manager);
      const control = make(
        settings.options.get('*.redo'),
        ['mod+y'],
        (keys: string[]) => changed.push(keys),
        'row-label',
      );
      const el = control.widget.getElement();
      el.id = 'made';
      document.body.append(label, el);
      const texts = () =>
        [...el.querySelectorAll('input')].map((f) => (f as HTMLInputElement).value);
      const before = texts();
      control.show(['mod+shift+z', 'f2']);
      const shown = texts();
      const names = [...el.querySelectorAll('input')].map((f) => f.getAttribute('aria-labelledby'));
      return { before, shown, names, changed };
    });
    expect(r).toEqual({
      before: ['Ctrl+Y'],
      shown: ['Ctrl+Shift+Z', 'F2'],
      names: ['row-label', 'row-label'],
      changed: [],
    });
    await t.page.click('#made .shortcut-row:nth-of-type(2) .clear-button');
    expect(
      await t.page.$$eval('#made input', (els) => els.map((e) => (e as HTMLInputElement).value)),
    ).toEqual(['Ctrl+Shift+Z']);
    expect(await ev(() => (window as any).changed)).toEqual([['mod+shift+z']]);
  });
});

describe('key presses on the page', () => {
  beforeEach(async () => {
    await ev(() => {
      const k = (window as any).__test;
      const w = window as any;
      w.ran = [];
      const manager = new k.KeyboardManager({
        settings: new k.SettingsRegistry(),
        system: 'linux',
      });
      manager.registerShortcutCommand({
        id: 'delete',
        keys: ['Delete'],
        action: () => w.ran.push('delete'),
      });
      manager.registerShortcutCommand({
        id: 'nudge',
        keys: ['arrowright'],
        action: () => w.ran.push('nudge'),
      });
      manager.registerShortcutCommand({
        id: 'pan',
        keys: ['space'],
        held: true,
        setActive: (a: boolean) => w.ran.push('pan ' + a),
      });
      manager.installKeydownHandler({ currentMode: () => 'navigation' });
      w.manager = manager;
      document.body.innerHTML =
        '<input id="text" value="abc"><input id="slider" type="range" min="0" max="10" value="5"><button id="b">b</button>';
    });
  });

  it('leaves the keys a focused text field or slider uses to that element', async () => {
    await t.page.focus('#text');
    await t.page.keyboard.press('End');
    await t.page.keyboard.press('Delete');
    await t.page.keyboard.press('Backspace');
    expect(await t.page.inputValue('#text')).toBe('ab');
    await t.page.focus('#slider');
    await t.page.keyboard.press('ArrowRight');
    expect(await t.page.inputValue('#slider')).toBe('6');
    await t.page.keyboard.press('Delete');
    expect(await ev(() => (window as any).ran)).toEqual(['delete']);
  });

  it('holds a command from the press to the release, without key repeat', async () => {
    await t.page.focus('#b');
    await t.page.keyboard.press('Space');
    await ev(() => (document.activeElement as HTMLElement).blur());
    await t.page.keyboard.down('Space');
    await t.page.keyboard.down('Space');
    await t.page.keyboard.down('Space');
    await t.page.keyboard.up('Space');
    expect(await ev(() => (window as any).ran)).toEqual(['pan true', 'pan false']);
  });

  it('ignores presses while a modal layer is above the page', async () => {
    await ev(() => (window as any).__test.pushFocusLayer(true));
    await t.page.keyboard.press('Delete');
    await ev(() => (window as any).__test.popFocusLayer());
    await t.page.keyboard.press('Delete');
    expect(await ev(() => (window as any).ran)).toEqual(['delete']);
  });
});
