import { afterEach, describe, expect, it, vi } from 'vitest';
import { SettingOption, SettingsRegistry } from '../foundation/settings';
import {
  LICENCES_WINDOW,
  SBOM_WINDOW,
  helpWindowRequest,
  manualHeaderIcon,
  manualPageUrl,
  manualWindow,
  manualWindowOpener,
  openManualPage,
  registerManualOpener,
} from './manual-link';

const speaking = (code: string) => ({ getLanguage: () => code });

function registryWith(stored: string | undefined, declaredDefault = 'de'): SettingsRegistry {
  const registry = new SettingsRegistry();
  const option = new SettingOption('SINGLESELECT', 'language');
  option.defaultValue = declaredDefault;
  registry.register(option);
  if (stored !== undefined) registry.values.set('language', stored);
  return registry;
}

describe('the address of a manual page', () => {
  it.each([
    ['pt', 'doc/en/index.html'],
    ['de-CH', 'doc/de/index.html'],
    ['ZH-Hans', 'doc/zh/index.html'],
    ['fr', 'doc/fr/index.html'],
    ['', 'doc/en/index.html'],
  ])('with the interface language %j: %s', (language, url) => {
    expect(manualPageUrl(undefined, { translations: speaking(language) })).toBe(url);
  });

  it('follows the "language" setting before the interface language', () => {
    expect(manualPageUrl('snapping', { settings: registryWith('it'), translations: speaking('fr') })).toBe('doc/it/snapping.html');
    // Nothing stored: the setting's value in force is its default.
    expect(manualPageUrl('grid', { settings: registryWith(undefined, 'es'), translations: speaking('fr') })).toBe('doc/es/grid.html');
    // A stored language the manual lacks reads as English, not as the interface language.
    expect(manualPageUrl('grid', { settings: registryWith('pt-BR'), translations: speaking('de') })).toBe('doc/en/grid.html');
  });

  it('reads English when there is neither a setting nor a service', () => {
    expect(manualPageUrl('index', { settings: new SettingsRegistry(), translations: null })).toBe('doc/en/index.html');
  });
});

describe('opening the manual', () => {
  let unregister: (() => void) | null = null;
  afterEach(() => {
    unregister?.();
    unregister = null;
  });

  it('offers no header icon and opens nothing in a window while no opener is registered', async () => {
    expect(manualHeaderIcon('settings-dialog')).toEqual([]);
    const browser = { openUrlInBrowser: vi.fn(async () => {}) };
    await openManualPage('settings-dialog', browser);
    // Without a page address to resolve against, the address stays as it is.
    expect(browser.openUrlInBrowser).toHaveBeenCalledWith(expect.stringMatching(/^doc\/[a-z]{2}\/settings-dialog\.html$/));
    await expect(openManualPage('settings-dialog')).resolves.toBeUndefined();
  });

  it('opens the page through the registered opener from the header icon', async () => {
    const opened: string[] = [];
    unregister = registerManualOpener((page) => manualPageUrl(page, { translations: speaking('de-AT') }), (url) => void opened.push(url));
    const [icon, ...more] = manualHeaderIcon('print-dialog');
    expect(more).toEqual([]);
    expect(icon).toMatchObject({ className: 'icon small clickable', tooltip: 'Open the manual' });
    expect(icon!.icon).not.toBe('');
    icon!.action!();
    await vi.waitFor(() => expect(opened).toEqual(['doc/de/print-dialog.html']));
  });

  it('takes back only its own registration', () => {
    const first = registerManualOpener((p) => p, () => {});
    const second = registerManualOpener((p) => p, () => {});
    first();
    expect(manualHeaderIcon('grid')).toHaveLength(1);
    second();
    expect(manualHeaderIcon('grid')).toEqual([]);
  });
});

describe('the help windows', () => {
  it.each([
    [manualWindow('doc/en/index.html'), { url: 'doc/en/index.html', title: 'Manual', label: 'help-manual' }],
    [LICENCES_WINDOW, { url: 'doc/legal/open-source-licenses.html', title: 'Open Source Licenses', label: 'help-licenses' }],
    [SBOM_WINDOW, { url: 'doc/legal/sbom.html', title: 'Software Bill of Materials (SBOM)', label: 'help-sbom' }],
  ])('%j opens at 1000 x 800', (window, expected) => {
    expect(helpWindowRequest(window)).toEqual({ ...expected, width: 1000, height: 800 });
  });

  it('opens manual pages in the manual window through the shell', async () => {
    const invoke = vi.fn(async () => null);
    await manualWindowOpener({ invoke })('doc/fr/grid.html');
    expect(invoke).toHaveBeenCalledWith('open_help_window', { url: 'doc/fr/grid.html', title: 'Manual', width: 1000, height: 800, label: 'help-manual' });
  });
});
