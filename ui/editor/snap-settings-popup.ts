// The snap and grid popup: a button at the top left corner of the plan view
// opens the grid spacing (x and y, optionally locked to their ratio) and the
// snapping switches. Each change applies at once; closing the popup saves the
// settings and keeps the grid in the plan's properties.

import { notifySettingsChanged, type SettingsRegistry } from '../foundation/settings';
import { mmUnit } from '../foundation/units';
import { Checkbox } from '../toolkit/buttons';
import { lengthInput, setStorageUnit, type NumberInput } from '../toolkit/number-input';
import { showPopup, type ShownPopup } from '../toolkit/popup';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { Log } from './view-settings';

const tr = lazyTranslationFunction('app', '');

/** The smallest grid spacing, mm. */
export const MIN_GRID_SPACING = 0.001;

export type SnapSwitchKey =
  | 'showGrid'
  | 'snapGrid'
  | 'snapGuideline'
  | 'snapPoi'
  | 'snapGround'
  | 'snapDirection'
  | 'snapObjectAlignment'
  | 'snapEqualDistance';

interface SnapSwitch {
  key: SnapSwitchKey;
  label: () => string;
  /** Shown in developer mode only. */
  developer?: boolean;
  fallback: boolean;
}

const SWITCHES: readonly SnapSwitch[] = [
  { key: 'showGrid', label: () => tr('snap-settings/show-grid', 'Show Grid'), fallback: false },
  { key: 'snapGrid', label: () => tr('snap-settings/snap-to-grid', 'Snap to Grid'), fallback: true },
  { key: 'snapGuideline', label: () => tr('snap-settings/snap-to-guide-lines', 'Snap to Guide Lines'), fallback: true },
  { key: 'snapPoi', label: () => tr('snap-settings/snap-to-special-points', 'Snap to Special Points'), fallback: true },
  { key: 'snapGround', label: () => tr('snap-settings/snap-to-ground', 'Snap to Ground'), fallback: true },
  { key: 'snapDirection', label: () => tr('snap-settings/snap-direction', 'Snap direction'), fallback: true },
  {
    key: 'snapObjectAlignment',
    label: () => tr('snap-settings/snap-object-alignment', 'Align to other objects'),
    developer: true,
    fallback: true,
  },
  {
    key: 'snapEqualDistance',
    label: () => tr('snap-settings/snap-equal-distance', 'Snap to equal distances'),
    developer: true,
    fallback: true,
  },
];

/** What the popup changes: the editor's grid and the application's settings. */
export interface SnapSettingsHost {
  readonly grid: { x: number; y: number; locked: boolean };
  /** Sets the grid (spacings in mm) and redraws it. */
  setGrid(dx: number, dy: number, locked: boolean): void;
  /** Keeps the grid in the plan's properties; throws when it cannot. */
  persistGrid(): void;
  /** Saves the application's settings. */
  saveSettings(): void;
  /** Developer mode ("devel"). */
  devel(): boolean;
  log?: Log;
}

/** The popup's state and its changes, without the page. */
export class SnapSettingsModel {
  constructor(
    readonly host: SnapSettingsHost,
    readonly registry: SettingsRegistry,
  ) {}

  get gridX(): number {
    return this.host.grid.x;
  }

  get gridY(): number {
    return this.host.grid.y;
  }

  get locked(): boolean {
    return this.host.grid.locked;
  }

  /** A new x spacing; a locked grid keeps its x:y ratio. Values under the minimum are refused. */
  setGridX(value: number): boolean {
    if (!(value >= MIN_GRID_SPACING) || !Number.isFinite(value)) return false;
    const g = this.host.grid;
    const y = g.locked ? Math.max(MIN_GRID_SPACING, (g.y / g.x) * value) : g.y;
    this.host.setGrid(value, y, g.locked);
    return true;
  }

  /** A new y spacing; a locked grid keeps its x:y ratio. Values under the minimum are refused. */
  setGridY(value: number): boolean {
    if (!(value >= MIN_GRID_SPACING) || !Number.isFinite(value)) return false;
    const g = this.host.grid;
    const x = g.locked ? Math.max(MIN_GRID_SPACING, (g.x / g.y) * value) : g.x;
    this.host.setGrid(x, value, g.locked);
    return true;
  }

  setLocked(locked: boolean): void {
    const g = this.host.grid;
    this.host.setGrid(g.x, g.y, locked);
  }

  /** The switches shown: the developer ones only in developer mode. */
  switches(): readonly SnapSwitch[] {
    const devel = this.host.devel();
    return SWITCHES.filter((s) => devel || !s.developer);
  }

  flag(key: SnapSwitchKey): boolean {
    if (!this.registry.isBooleanSetting(key)) return SWITCHES.find((s) => s.key === key)!.fallback;
    return this.registry.getBooleanValue(key);
  }

  setFlag(key: SnapSwitchKey, value: boolean): void {
    if (!this.registry.isBooleanSetting(key)) return;
    this.registry.setBooleanValue(key, value);
    notifySettingsChanged(this.registry);
  }

  /** The popup closed: the settings are saved and the grid kept with the plan. */
  closed(): void {
    this.host.saveSettings();
    try {
      this.host.persistGrid();
    } catch (e) {
      (this.host.log ?? console).error('Failed to persist grid settings', e);
    }
  }
}

function spacingInput(label: string, value: number, apply: (v: number) => boolean, refresh: () => void): NumberInput {
  const input = setStorageUnit(lengthInput(label), mmUnit);
  input.min = MIN_GRID_SPACING;
  input.setValue(value);
  // a refused value (empty, under the minimum) shows the grid in force again; a locked grid shows the other axis' new spacing
  input.onChange((v) => {
    if (v !== undefined) apply(v);
    refresh();
  });
  return input;
}

/** The popup's content for a model. */
export function buildSnapSettingsContent(model: SnapSettingsModel, doc: Document = document): HTMLElement {
  const root = doc.createElement('div');
  root.className = 'snap-settings top-content-bottom';
  root.style.cssText = 'padding:8px;display:flex;flex-direction:column;gap:6px;min-width:220px;width:max-content;height:max-content';
  const row = doc.createElement('div');
  row.className = 'snap-settings-grid left-content-right';
  row.style.cssText = 'display:flex;align-items:flex-end;gap:6px';
  let x: NumberInput | null = null;
  let y: NumberInput | null = null;
  const refresh = (): void => {
    x?.setValue(model.gridX);
    y?.setValue(model.gridY);
  };
  x = spacingInput(tr('snap-settings/grid-x', 'x:'), model.gridX, (v) => model.setGridX(v), refresh);
  y = spacingInput(tr('snap-settings/grid-y', 'y:'), model.gridY, (v) => model.setGridY(v), refresh);
  x.getElement().classList.add('snap-grid-x');
  y.getElement().classList.add('snap-grid-y');
  const lock = doc.createElement('button');
  lock.type = 'button';
  lock.className = 'snap-grid-lock';
  const showLock = (): void => {
    const text = model.locked ? tr('snap-settings/lock-locked', 'Locked') : tr('snap-settings/lock-unlocked', 'Unlocked');
    lock.textContent = text;
    lock.title = text;
    lock.setAttribute('aria-pressed', String(model.locked));
  };
  showLock();
  lock.addEventListener('click', () => {
    model.setLocked(!model.locked);
    showLock();
  });
  row.append(x.getElement(), y.getElement(), lock);
  root.append(row);
  for (const s of model.switches()) {
    const box = new Checkbox(s.label());
    box.setChecked(model.flag(s.key));
    box.onChange((checked) => model.setFlag(s.key, checked));
    const el = box.getElement();
    el.dataset.setting = s.key;
    root.append(el);
  }
  return root;
}

/**
 * Puts the popup's button at the top left corner of the plan view (inside the
 * element holding the canvas) and returns it.
 */
export function installSnapSettingsButton(content: HTMLElement, model: SnapSettingsModel): HTMLElement {
  const doc = content.ownerDocument;
  // not a <button>: the theme sizes those as dialog buttons, and this one is a small mark on the canvas
  const button = doc.createElement('div');
  button.setAttribute('role', 'button');
  button.tabIndex = 0;
  button.className = 'snap-settings-button';
  button.textContent = '#';
  const hover = tr('snap-settings/hover-text', 'Settings for snapping and grid.');
  button.title = hover;
  button.setAttribute('aria-label', hover);
  button.style.cssText =
    'position:absolute;left:4px;top:4px;z-index:11;width:24px;height:24px;line-height:24px;text-align:center;font:bold 15px/24px sans-serif;color:#333;' +
    'border:1px solid #999;border-radius:3px;background:rgba(255,255,255,0.9);cursor:pointer';
  let shown: ShownPopup | null = null;
  button.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    button.click();
  });
  button.addEventListener('click', () => {
    if (shown) {
      shown.close('done');
      return;
    }
    const popup = buildSnapSettingsContent(model, doc);
    popup.classList.add('snap-settings-popup');
    shown = showPopup(button.getBoundingClientRect(), popup, 'below', () => {
      shown = null;
      model.closed();
    });
  });
  content.appendChild(button);
  return button;
}
