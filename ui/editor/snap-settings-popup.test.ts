import { describe, expect, it } from 'vitest';
import { Model } from '../document/model';
import { planProperties } from '../document/plan-elements';
import { declareBooleanSetting, declareIntegerSetting, SettingsRegistry } from '../foundation/settings';
import { Vec3 } from '../geometry/vec3';
import { snapPoint } from './snapping';
import { settingsGetterOf } from './snapping/settings';
import { snapContext } from './snapping/testing/fixtures';
import { SnapSettingsModel, type SnapSettingsHost } from './snap-settings-popup';
import { EditorViewSettings, type ViewSettingsHost } from './view-settings';

function registry(): SettingsRegistry {
  const r = new SettingsRegistry();
  declareIntegerSetting(r, 'snapDistance', 'snapping', undefined, undefined, 100);
  declareBooleanSetting(r, 'showGrid', 'appearance', undefined, undefined, false);
  for (const key of ['snapGrid', 'snapGuideline', 'snapPoi', 'snapGround', 'snapDirection', 'snapObjectAlignment', 'snapEqualDistance'])
    declareBooleanSetting(r, key, 'snapping', undefined, undefined, true);
  return r;
}

/** The popup's model over real view settings of a plan, with the saves and errors recorded. */
function setup(options: { devel?: boolean; persist?: () => void } = {}) {
  const model = new Model();
  const viewHost: ViewSettingsHost = {
    model,
    grid: { x: 10, y: 10, locked: true },
    viewMode: '2d',
    setPlanData: () => {},
    getPlanData: () => undefined,
    setAnnotationScale: () => {},
    setPlanScale: () => {},
    setViewMode: () => {},
    viewCamera: () => null,
    environmentChanged: () => {},
  };
  const errors: string[] = [];
  const log = { warn: () => {}, error: (...a: unknown[]) => void errors.push(String(a[0])) };
  const view = new EditorViewSettings(viewHost, () => 0, log, () => {});
  const saves: number[] = [];
  const host: SnapSettingsHost = {
    get grid() {
      return viewHost.grid;
    },
    setGrid: (dx, dy, locked) => view.setGrid(dx, dy, locked),
    persistGrid: options.persist ?? (() => view.gridSettingsToProperties()),
    saveSettings: () => void saves.push(1),
    devel: () => !!options.devel,
    log,
  };
  const settings = registry();
  return { popup: new SnapSettingsModel(host, settings), settings, viewHost, model, saves, errors };
}

/** A point snapped with the given grid and settings, over a top view of 1 px per mm. */
function snapped(grid: { x: number; y: number }, settings: SettingsRegistry, x: number, y: number) {
  const ctx = snapContext({ grid });
  ctx.settings = settingsGetterOf(settings);
  ctx.pointAt(x, y);
  return snapPoint(ctx, new Vec3(x, y, 0), new Set(), ctx.ray, ctx.screenPoint);
}

describe('the snap and grid popup', () => {
  it('sets a 25 x 25 mm grid that points snap to, and keeps it with the plan when closed', () => {
    const s = setup();
    s.popup.setLocked(false);
    expect(s.popup.setGridX(25)).toBe(true);
    expect(s.popup.setGridY(25)).toBe(true);
    expect(s.viewHost.grid).toEqual({ x: 25, y: 25, locked: false });
    const p = snapped(s.viewHost.grid, s.settings, 36, 62);
    expect(p?.hint).toBe('grid');
    expect([p!.position!.x, p!.position!.y]).toEqual([25, 50]);
    s.popup.closed();
    expect(s.saves).toHaveLength(1);
    const stored = planProperties(s.model).getMap('gridCfg')!;
    expect([stored.getFloat('dx'), stored.getFloat('dy'), stored.getBool('locked')]).toEqual([25, 25, false]);
  });

  it('turns grid snapping off and on through its switch', () => {
    const s = setup();
    s.popup.setGridX(25);
    s.popup.setFlag('snapGrid', false);
    expect(s.popup.flag('snapGrid')).toBe(false);
    expect(snapped(s.viewHost.grid, s.settings, 36, 62)).toBeNull();
    s.popup.setFlag('snapGrid', true);
    expect(snapped(s.viewHost.grid, s.settings, 36, 62)?.position?.x).toBe(25);
  });

  it.each([
    ['locked, x edited', true, 'x', 30, { x: 30, y: 15 }],
    ['locked, y edited', true, 'y', 5, { x: 10, y: 5 }],
    ['unlocked, x edited', false, 'x', 30, { x: 30, y: 5 }],
    ['below the minimum', true, 'x', 0.0005, { x: 10, y: 5 }],
    ['not a number', true, 'y', Number.NaN, { x: 10, y: 5 }],
  ] as const)('keeps the ratio only when locked: %s', (_label, locked, axis, value, expected) => {
    const s = setup();
    s.popup.setLocked(false);
    s.popup.setGridY(5);
    s.popup.setLocked(locked);
    if (axis === 'x') s.popup.setGridX(value);
    else s.popup.setGridY(value);
    expect({ x: s.popup.gridX, y: s.popup.gridY }).toEqual(expected);
    expect(s.popup.locked).toBe(locked);
  });

  it('shows the developer switches in developer mode only', () => {
    const keys = (devel: boolean) => setup({ devel }).popup.switches().map((w) => w.key);
    expect(keys(false)).toEqual(['showGrid', 'snapGrid', 'snapGuideline', 'snapPoi', 'snapGround', 'snapDirection']);
    expect(keys(true).slice(-2)).toEqual(['snapObjectAlignment', 'snapEqualDistance']);
  });

  it('logs a grid that cannot be kept with the plan and still saves the settings', () => {
    const s = setup({
      persist: () => {
        throw new Error('read-only plan');
      },
    });
    s.popup.closed();
    expect(s.errors).toEqual(['Failed to persist grid settings']);
    expect(s.saves).toHaveLength(1);
  });
});
