import { describe, expect, it } from 'vitest';
import { loadSettingValues, SettingsRegistry } from '../foundation/settings';
import { PrintScale } from './print-dialog';
import { declarePrintSettings, PageSetupModel } from './print-page-setup';

function registry(values: Record<string, string | number> = {}): SettingsRegistry {
  const r = new SettingsRegistry();
  declarePrintSettings(r);
  // As a settings file gives them: stored values, not checked against the choices.
  loadSettingValues(r, values);
  return r;
}

describe('the page settings', () => {
  it('start at A4 portrait with 15 mm margins', () => {
    for (const r of [registry(), null]) {
      expect(new PageSetupModel(r).pageSetup()).toEqual({
        paperSize: { name: 'A4', width: 210, height: 297 },
        orientation: 'portrait',
        width: 210,
        height: 297,
        margins: { top: 15, left: 15, right: 15, bottom: 15 },
      });
    }
  });

  it.each([
    ['A3 in landscape', { printPageOrientation: 'landscape' }, (m: PageSetupModel) => m.applyFormat('A3'), 420, 297, 'landscape', 'A3'],
    ['an unknown stored format reads as A4', { printPageFormat: 'B7' }, () => {}, 210, 297, 'portrait', 'A4'],
    ['"LANDSCAPE" in capitals', { printPageOrientation: 'LANDSCAPE' }, () => {}, 297, 210, 'landscape', 'A4'],
    ['a stored custom width of 210 is millimetres', { printPageFormat: 'custom', printPageWidth: 210, printPageHeight: 0.1 }, () => {}, 100, 210, 'portrait', 'custom'],
    ['a typed width beyond the height turns the sheet custom and landscape', {}, (m: PageSetupModel) => m.setSize(0.3, 0.2), 300, 200, 'landscape', 'custom'],
    ['a custom 300 x 200 page turned to portrait', {}, (m: PageSetupModel) => { m.setSize(0.3, 0.2); m.setOrientation('portrait'); }, 200, 300, 'portrait', 'custom'],
    ['portrait chosen for a portrait sheet keeps it', {}, (m: PageSetupModel) => m.setOrientation('portrait'), 210, 297, 'portrait', 'A4'],
  ] as const)('%s', (_name, stored, act, width, height, orientation, format) => {
    const r = registry(stored as Record<string, string | number>);
    const m = new PageSetupModel(r);
    act(m);
    expect([m.pageSetup().width, m.pageSetup().height, m.orientation, m.format]).toEqual([width, height, orientation, format]);
    // The next dialog starts from the same choice.
    const again = new PageSetupModel(r).pageSetup();
    expect([again.width, again.height, again.orientation]).toEqual([width, height, orientation]);
  });

  it('stores nothing until the user chooses', () => {
    const r = registry();
    r.clearModified();
    new PageSetupModel(r).pageSetup();
    expect(r.isModified()).toBe(false);
  });

  it('keeps all four margins when one is edited', () => {
    const r = registry();
    new PageSetupModel(r).setMargins({ left: 0.02 });
    expect(new PageSetupModel(r).pageSetup().margins).toEqual({ top: 15, left: 20, right: 15, bottom: 15 });
  });
});

describe('the print scale', () => {
  const paper = { width: 210, height: 297, top: 15, left: 15, right: 15, bottom: 15 };
  it('fits until a scale is typed and again after "Fit on page"', () => {
    const s = new PrintScale();
    expect(s.layout(paper, 180 * 12.3, 100).across).toBe(1);
    expect(s.scale).toBe(15);
    s.type(5);
    expect(s.layout(paper, 180 * 12.3, 100)).toMatchObject({ across: 3, down: 1 });
    expect(s.layout(paper, 100, 100).across).toBe(1);
    expect(s.scale).toBe(5);
    s.type(0.01);
    expect(s.scale).toBe(5);
    s.fit();
    s.layout(paper, 100, 100);
    expect(s.scale).toBe(1);
  });
});
