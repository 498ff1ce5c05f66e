import { resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({
    entry: ['ui/dialogs/testing/settings-page.ts'],
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize({ width: 1280, height: 900 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
  await t.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
});

const ev = <T, A = undefined>(fn: (arg: A) => T, arg?: A): Promise<T> => t.page.evaluate(fn as never, arg);
const open = (values: Record<string, unknown> = {}) => ev((v) => (window as any).__test.open(v), values);
const results = () => ev(() => [...(window as any).results]);
const stored = () => ev(() => (window as any).__test.stored());
const press = (key: string) => t.page.keyboard.press(key);

/** A short name of the focused element: its label, text or id. */
const focused = () =>
  ev(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return '';
    const name =
      el.getAttribute('aria-label') ??
      (el.getAttribute('aria-labelledby') ? document.getElementById(el.getAttribute('aria-labelledby')!)?.textContent : null) ??
      el.textContent ??
      '';
    return `${el.getAttribute('role') ?? el.tagName.toLowerCase()}:${name.trim()}`;
  });

const rowOf = (id: string) => `.setting-row[data-setting="${id}"]`;
const listedIds = () => ev(() => [...document.querySelectorAll('.settings-list-panel .setting-row')].map((r) => r.getAttribute('data-setting')));

describe('the settings dialog by keyboard', () => {
  it('starts in the search field and tabs through the top row, the tabs, the tree and the list', async () => {
    await open();
    expect(await focused()).toBe('input:Search settings');
    const order: string[] = [];
    for (let i = 0; i < 9; i++) {
      await press('Tab');
      order.push(await focused());
    }
    expect(order).toEqual([
      'button:Export settings',
      'button:Import settings',
      'button:Reset all settings',
      'checkbox:Advanced Settings',
      'checkbox:Show changed only',
      'tab:General',
      'treeitem:General',
      'button:General',
      'button:Language: Deutsch',
    ]);
  });

  it('walks the group tree with the arrow keys and opens a group with Enter', async () => {
    await open({ settingsOpenGroups: ['general'] });
    await t.page.focus('.settings-tree-panel .tree-row');
    await press('ArrowDown');
    await press('ArrowDown');
    expect(await focused()).toBe('treeitem:Input & Interaction');
    const expanded = () => ev(() => document.querySelector('#settings-group-interaction > .expander-header')!.getAttribute('aria-expanded'));
    expect(await expanded()).toBe('false');
    await press('Enter');
    expect(await expanded()).toBe('true');
  });

  it('switches on the advanced view with Space and lists its groups', async () => {
    await open();
    const groups = () => ev(() => [...document.querySelectorAll('.settings-list-panel > .settings-group')].map((g) => g.id));
    expect(await groups()).toContain('settings-group-general');
    expect(await groups()).not.toContain('settings-group-developer');
    await t.page.focus('[role="checkbox"][aria-labelledby]');
    expect(await focused()).toBe('checkbox:Advanced Settings');
    await press('Space');
    expect(await groups()).toContain('settings-group-developer');
  });

  it('edits a yes/no setting, resets it in its row and stores nothing when aborted with Escape', async () => {
    await open();
    await t.page.fill('#settings-search input', 'grid lines');
    expect(await listedIds()).toEqual(['snapGrid']);
    await t.page.focus(`${rowOf('snapGrid')} .single-select`);
    await press('Enter');
    await press('ArrowDown');
    await press('ArrowDown');
    await press('Enter');
    const row = () =>
      ev((sel) => {
        const r = document.querySelector(sel)!;
        const reset = r.querySelector('[aria-label="Reset to default"]') as HTMLElement;
        return { modified: r.classList.contains('setting-modified'), shown: r.querySelector('.single-select-text')!.textContent, reset: reset.style.display !== 'none' };
      }, rowOf('snapGrid'));
    expect(await row()).toEqual({ modified: true, shown: 'no', reset: true });
    await press('Tab');
    expect(await focused()).toBe('button:Reset to default');
    await press('Enter');
    expect(await row()).toEqual({ modified: false, shown: 'default (yes)', reset: false });
    await t.page.focus(`${rowOf('snapGrid')} .single-select`);
    await press('Enter');
    await press('ArrowDown');
    await press('Enter');
    await press('Escape');
    expect(await results()).toEqual(['CLOSE']);
    expect(await stored()).toEqual({});
  });

  it('stores the edits of the shown tab on OK, a reset row as no value', async () => {
    await open({ snapPoi: true, theme: 'dark' });
    await t.page.fill('#settings-search input', 'snap to');
    await t.page.focus(`${rowOf('snapGrid')} .single-select`);
    await press('Enter');
    await press('ArrowDown');
    await press('ArrowDown');
    await press('Enter');
    await t.page.click(`${rowOf('snapPoi')} [aria-label="Reset to default"]`);
    await t.page.focus('.ixo-dialog-footer [data-result="OK"]');
    await press('Enter');
    expect(await results()).toEqual(['OK']);
    expect(await stored()).toEqual({ snapGrid: false, theme: 'dark' });
  });

  it('keeps the advanced view and the closed groups for the next time, stored on OK', async () => {
    await open();
    await t.page.focus('#settings-group-editing > .expander-header');
    await press('Enter');
    await t.page.focus('[role="checkbox"][aria-labelledby]');
    await press('Space');
    expect(await stored()).toEqual({});
    await t.page.click('.ixo-dialog-footer [data-result="OK"]');
    expect(await stored()).toEqual({
      adminSettings: true,
      settingsOpenGroups: ['general', 'appearance', 'interaction', 'rendering', 'print', 'trains', 'inventory', 'other'],
    });
  });

  it('drops an edit that was not stored when the search text changes', async () => {
    await open();
    await t.page.fill('#settings-search input', 'snap distance');
    await t.page.fill(`${rowOf('snapDistance')} input`, '40');
    await press('Enter');
    expect(await ev((s) => document.querySelector(s)!.classList.contains('setting-modified'), rowOf('snapDistance'))).toBe(true);
    await t.page.fill('#settings-search input', 'snap dist');
    expect(await ev((s) => (document.querySelector(s) as HTMLInputElement).value, `${rowOf('snapDistance')} input`)).toBe('100');
    await t.page.click('.ixo-dialog-footer [data-result="OK"]');
    expect(await stored()).toEqual({});
  });

  it('reaches the keyboard tab with the arrow keys and lists only shortcuts there', async () => {
    await open();
    await t.page.focus('[role="tab"]');
    await press('ArrowRight');
    expect(await focused()).toBe('tab:Keyboard Shortcuts');
    expect((await listedIds()).sort()).toEqual(['*.undo', 'navigation.group', 'navigation.selectAll']);
    expect(await ev(() => document.querySelector('.settings-tab button')!.textContent)).toBe('Reset all shortcuts to defaults');
  });
});

describe('the settings dialog in the language in force', () => {
  /** The texts of the dialog a person reads first, and the names of the keyboard tab's groups. */
  const shown = async () => {
    const top = await ev(() => {
      const dialog = document.querySelector('.ixo-dialog')!;
      const text = (sel: string) => dialog.querySelector(sel)?.textContent?.trim();
      return {
        title: text('.ixo-dialog-header .content'),
        search: (dialog.querySelector('#settings-search input') as HTMLInputElement).placeholder,
        checkboxes: [...dialog.querySelectorAll('.settings-top-row [role="checkbox"]')].map((c) => c.textContent!.trim()),
        tabs: [...dialog.querySelectorAll('[role="tab"]')].map((c) => c.textContent!.trim()),
        buttons: [...dialog.querySelectorAll('.ixo-dialog-footer button')].map((b) => b.textContent!.trim()),
        snapGrid: text('.setting-row[data-setting="snapGrid"] .single-select-text'),
      };
    });
    await t.page.click('[role="tab"]:nth-of-type(2)');
    const groups = await ev(() => [...document.querySelectorAll('.settings-list-panel .settings-group .expander-header')].map((h) => h.textContent!.trim()));
    return { ...top, groups };
  };
  const modes = async () => {
    await ev(() => {
      (window as any).__test.addModeCommand('nextOfType', 'inserting_rails', 'Next rail of this type');
      (window as any).__test.addModeCommand('switchDragConnector', 'dragging_elements', 'Switch docking connector');
    });
  };

  it('follows a language put in force after the page loaded: title, top row, buttons, choices and group names', async () => {
    await ev(() => (window as any).__test.useLanguage('fr'));
    await modes();
    await open();
    expect(await shown()).toEqual({
      title: 'Paramètres',
      search: 'Rechercher dans les paramètres',
      checkboxes: ['Paramètres avancés', 'Afficher uniquement les modifiés'],
      tabs: ['Général', 'Raccourcis clavier'],
      buttons: ['Annuler', 'OK'],
      snapGrid: 'par défaut (oui)',
      groups: ['Raccourcis clavier', 'Navigation', 'Insertion de voies', 'Glisser des éléments'],
    });
  });

  it('names the groups of the mode commands with English texts, not their mode ids', async () => {
    await ev(() => (window as any).__test.useLanguage('en'));
    await modes();
    await open();
    expect((await shown()).groups).toEqual(['Keyboard Shortcuts', 'Navigation', 'Inserting track', 'Dragging elements']);
  });
});

describe('importing and exporting in the dialog', () => {
  it('exports the stored values with the pending edits of the shown tab', async () => {
    await open({ language: 'fr' });
    await t.page.fill('#settings-search input', 'snap distance');
    await t.page.fill(`${rowOf('snapDistance')} input`, '40');
    await press('Enter');
    await t.page.click('[aria-label="Export settings"]');
    await t.page.waitForFunction(() => (window as any).exported.length > 0);
    const [file] = await ev(() => (window as any).exported as string[]);
    expect(file).toBe('settings.json\n{\n  "language": "fr",\n  "snapDistance": 40\n}');
  });

  it('refuses a file that does not parse, keeps the dialog open, then imports one that does', async () => {
    await open({ snapDistance: 30 });
    await ev(() => ((window as any).importText = '{"snapDistance": '));
    await t.page.click('[aria-label="Import settings"]');
    await t.page.waitForFunction(() => document.body.textContent!.includes('Could not import settings.'));
    expect([await results(), await stored(), await ev(() => document.querySelectorAll('.ixo-dialog').length)]).toEqual([[], { snapDistance: 30 }, 1]);
    await ev(() => ((window as any).importText = '{"snapDistance": 12, "someone.else": [1]}'));
    await t.page.click('[aria-label="Import settings"]');
    await t.page.waitForFunction(() => (window as any).results.length > 0);
    expect([await results(), await stored()]).toEqual([['OK'], { snapDistance: 12, 'someone.else': [1] }]);
    expect(await ev(() => document.body.textContent!.includes('Settings imported.'))).toBe(true);
  });
});

describe('accessibility of the settings dialog', () => {
  it.each(['light', 'dark'] as const)('has no serious or critical violation in the %s theme', async (theme) => {
    await t.page.addScriptTag({ path: resolve(REPO_ROOT, 'node_modules/axe-core/axe.min.js') });
    await ev((th) => (window as any).__test.setTheme(th), theme);
    await open({ adminSettings: true });
    await t.page.waitForSelector('.ixo-dialog .setting-row');
    const violations = await ev(async () => {
      const r = await (window as any).axe.run(document.querySelector('.ixo-modal'), { resultTypes: ['violations'] });
      return r.violations
        .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
        .map((v: any) => ({ id: v.id, help: v.help, nodes: v.nodes.slice(0, 5).map((n: any) => n.target.join(' ')) }));
    });
    expect(violations).toEqual([]);
  });
});
