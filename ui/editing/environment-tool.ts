// The environment tool: a tool window over the plan with the time and place, the sky, and with
// "All settings" the sun and moon light, the ambient light, the fog and the exposure. Every change
// goes into the editor's environment and, as one undoable step, into the plan's properties
// ("envCfg", "toneCfg", "locationCfg"); an undo or redo of such a step puts the editor's
// environment back and the open window follows.

import type { Element } from '../document/element';
import { inChangeGroup, recordOperation, ModifyOperation, silently, type Model } from '../document/model';
import type { MapParameter } from '../document/parameters';
import { planProperties, readAnimationClock, type Properties } from '../document/plan-elements';
import { Color, parseColor } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import { declareBooleanSetting, declareStringSetting, type SettingsRegistry } from '../foundation/settings';
import type { LightingState } from '../editor/lighting';
import { ToolWindow } from '../editor/tool-window';
import { declaredDefault, fogFromConfig, type EditorViewSettings, type SkySettings, type ViewModeName } from '../editor/view-settings';
import { lazyTranslationFunction } from '../toolkit/widget';
import {
  ADVANCED_SETTING,
  applyBackgroundChoice,
  backgroundChoiceOf,
  clampExposure,
  CLOCK_SPEEDS,
  clockChoiceOf,
  clockOfChoice,
  CLOUD_CHOICES,
  editFogEnd,
  editFogStart,
  exposureOfSlider,
  fogDistanceShown,
  fogDistanceStored,
  formatUtcOffset,
  localDateTimeTexts,
  nearestChoice,
  NIGHT_SKY_CHOICES,
  OPEN_SECTIONS_SETTING,
  parseLocalDateTime,
  parseOpenSections,
  sliderOfExposure,
  switchFog,
  toggleSection,
  visibleSections,
  type BackgroundChoice,
  type ClockChoice,
  type FogRecord,
  type SectionId,
} from './environment-tool-model';
import { formatLatLon, type Place, type SavedPlaces } from '../dialogs/location-picker-model';
import { pickLocation } from '../dialogs/location-picker';

const tr = lazyTranslationFunction('app', 'environment-tool');

/** What the tool asks of the plan editor. */
export interface EnvironmentEditor {
  readonly model: Model;
  readonly viewSettings: EditorViewSettings;
  readonly viewMode: ViewModeName;
  getPlanData(key: string): unknown;
  setPlanData(key: string, value: unknown): void;
  environmentChanged(): void;
  applyPlanProperties(): void;
}

export interface EnvironmentToolHost {
  readonly editor: EnvironmentEditor;
  readonly settings: SettingsRegistry;
  /** After every change (the plan is marked changed). */
  changed?(): void;
  /** Asks for a place; the location picker by default. */
  pickLocation?(initial: Place | null): Promise<Place | null>;
  /** The user's own places the location picker offers. */
  readonly places?: SavedPlaces;
}

export const DEFAULT_PLACE: Place = { name: 'Custom', lat: 47.3769, lon: 8.5417 };

function declareToolSettings(settings: SettingsRegistry): void {
  if (!settings.hasSettingOfType(OPEN_SECTIONS_SETTING, 'STRING')) declareStringSetting(settings, OPEN_SECTIONS_SETTING, undefined, undefined, undefined, 'time,sun').setHidden();
  if (!settings.hasSettingOfType(ADVANCED_SETTING, 'BOOLEAN')) declareBooleanSetting(settings, ADVANCED_SETTING, undefined, undefined, undefined, false).setHidden();
}

// ---------------------------------------------------------------- the plan's side

/** The plan's properties, made outside the history when missing. */
function propertiesOf(model: Model): Properties {
  return silently(model, () => planProperties(model));
}

/** The fog record of the plan's "envCfg" (or its declared default). */
export function fogRecordOf(p: Properties): FogRecord {
  const fog = p.getMap('envCfg')?.getMap('fog') ?? (declaredDefault('envCfg') as MapParameter | null)?.getMap('fog') ?? null;
  const color = fog?.getColor('color');
  const start = fog?.get('start', 'f');
  const end = fog?.get('end', 'f');
  return {
    enabled: fog?.getBool('enabled') === true,
    start: typeof start === 'number' ? start : 20,
    end: typeof end === 'number' ? end : 200,
    ...(color ? { color: '#' + color.toHex6() } : {}),
  };
}

/** The "toneCfg" record of the plan as the tool shows it. */
export function toneRecordOf(p: Properties): { exposure: number; operator: string } {
  const t = p.getMap('toneCfg') ?? (declaredDefault('toneCfg') as MapParameter | null);
  const e = t?.get('exposure', 'f');
  const op = t?.get('operator', 's');
  return { exposure: typeof e === 'number' && e > 0 ? e : 1, operator: op === 'clip' || op === 'reinhard' ? op : 'pbr-neutral' };
}

/** The plan's place ("locationCfg"), the default place when it has none. */
export function placeOf(p: Properties): Place {
  const loc = p.getMap('locationCfg');
  const latLon = loc?.getVec2('latLon');
  if (!loc || !latLon) return { ...DEFAULT_PLACE };
  const h = loc.get('heightAsl', 'f');
  return { name: loc.getString('name', 'Custom'), lat: latLon.x, lon: latLon.y, ...(typeof h === 'number' ? { mASL: h } : {}) };
}

function entriesOf(m: MapParameter | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (m) for (const [k, v] of m.values) out[k] = v;
  return out;
}

/** What one change of the tool writes besides the editor's environment. */
interface PlanChange {
  fog?: FogRecord;
  tone?: { exposure: number; operator: string };
  place?: Place;
  northAngle?: number;
}

/**
 * Writes the editor's environment and the change into a fresh copy of the plan's properties and
 * records it as one step. The copy keeps the instance the history holds from being edited.
 */
export function recordEnvironment(editor: EnvironmentEditor, change: PlanChange = {}): void {
  const model = editor.model;
  const vs = editor.viewSettings;
  const old = propertiesOf(model);
  const next = old.clone() as Properties;
  model.replaceElement(old.id, next as unknown as Element);
  if (change.place) {
    const loc = entriesOf(next.getMap('locationCfg') ?? (declaredDefault('locationCfg') as MapParameter | null));
    loc.name = change.place.name;
    loc.latLon = new Vec2(change.place.lat, change.place.lon);
    if (change.place.mASL !== undefined) loc.heightAsl = change.place.mASL;
    else delete loc.heightAsl;
    next.setMapParameter('locationCfg', loc);
    editor.setPlanData('position', new Vec2(change.place.lat, change.place.lon));
    if (change.place.mASL !== undefined) editor.setPlanData('heightAsl', change.place.mASL);
  }
  if (change.northAngle !== undefined) {
    const loc = entriesOf(next.getMap('locationCfg') ?? (declaredDefault('locationCfg') as MapParameter | null));
    loc.northAngle = change.northAngle;
    next.setMapParameter('locationCfg', loc);
    vs.lighting.northAngle = change.northAngle;
    editor.setPlanData('northAngle', change.northAngle);
  }
  vs.environmentSettingsToProperties();
  if (change.fog) {
    const env = entriesOf(next.getMap('envCfg'));
    const fog: Record<string, unknown> = { enabled: change.fog.enabled, start: change.fog.start, end: change.fog.end };
    const c = change.fog.color ? parseColor(change.fog.color) : undefined;
    if (c) fog.color = c;
    env.fog = fog;
    next.setMapParameter('envCfg', env);
    vs.fog = fogFromConfig(next.getMap('envCfg')!.getMap('fog'), model.context.planScale, vs.lighting.planBackground);
  }
  if (change.tone) {
    next.setMapParameter('toneCfg', { exposure: change.tone.exposure, operator: change.tone.operator });
    vs.tone3d = { operator: change.tone.operator as typeof vs.tone3d.operator, exposure: change.tone.exposure };
  }
  recordOperation(model, new ModifyOperation((next as unknown as Element).clone()));
  if (followedKeys.has(model)) followedKeys.set(model, environmentKey(model));
  vs.updateSun();
}

/** A text of the plan-wide view values (environment, place, clock, scale, background), to tell whether an undo touched them. */
function environmentKey(model: Model): string {
  const p = propertiesOf(model);
  // Stored values may point back at what holds them: each object is written once, and owners are left out.
  const text = (value: unknown): string => {
    const seen = new WeakSet<object>();
    return JSON.stringify(value ?? null, (k, v: unknown) => {
      if (k === 'parent' || k === 'owner') return undefined;
      if (v && typeof v === 'object') {
        if (seen.has(v)) return '~';
        seen.add(v);
        if (v instanceof Map) return [...v];
      }
      return v;
    });
  };
  const json = (m: MapParameter | null): string => text(m ? [...m.values] : null);
  const plain = (name: string): string => text(p.values.get(name));
  return json(p.getMap('envCfg')) + json(p.getMap('toneCfg')) + json(p.getMap('locationCfg')) + json(p.getMap('animationCfg')) + plain('scale') + plain('annotationScale') + plain('backgroundColor');
}

/** The environment text of each followed plan as the tool last wrote or read it. */
const followedKeys = new WeakMap<Model, string>();
const openTools = new WeakMap<EnvironmentEditor, EnvironmentTool>();

/**
 * After an undo or redo that changed the plan-wide view values, the editor reads them from the plan again
 * (a change made elsewhere, such as a save, at worst makes it read the same values once more).
 */
export function followUndo(editor: EnvironmentEditor): void {
  const model = editor.model;
  if (followedKeys.has(model)) return;
  followedKeys.set(model, environmentKey(model));
  model.undoRedoListeners.push(() => {
    const key = environmentKey(model);
    if (key === followedKeys.get(model)) return;
    followedKeys.set(model, key);
    editor.applyPlanProperties();
    openTools.get(editor)?.refresh();
  });
}

// ---------------------------------------------------------------- the window

type Row = HTMLElement;

class EnvironmentTool {
  readonly window = new ToolWindow();
  private readonly body: HTMLElement;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly doc: Document;
  /** Controls to bring up to date after a change from outside. */
  private readonly refreshers: (() => void)[] = [];

  constructor(
    readonly host: EnvironmentToolHost,
    doc: Document,
  ) {
    this.doc = doc;
    this.body = doc.createElement('div');
    this.body.className = 'environment-tool';
    this.body.style.cssText = 'display:flex;flex-direction:column;gap:4px;min-width:320px;padding:4px';
  }

  private get editor(): EnvironmentEditor {
    return this.host.editor;
  }
  private get vs(): EditorViewSettings {
    return this.host.editor.viewSettings;
  }
  private get lighting(): LightingState {
    return this.vs.lighting;
  }
  private get sky(): SkySettings {
    return this.vs.sky;
  }
  private get advanced(): boolean {
    return this.host.settings.getBooleanValue(ADVANCED_SETTING);
  }

  open(): void {
    this.build();
    this.window.setOnClose(() => this.closed());
    this.window.open(tr('title', 'Environment'), this.body);
    this.timer = setInterval(() => this.tick(), 500);
  }

  close(): void {
    this.window.close();
  }

  private closed(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (openTools.get(this.editor) === this) openTools.delete(this.editor);
  }

  /** Brings every control to the editor's state (after an undo). */
  refresh(): void {
    this.build();
  }

  /** Runs one edit and records it with the environment as one undoable step. */
  private changed(edit: () => PlanChange | void): void {
    const model = this.editor.model;
    inChangeGroup(model, () => recordEnvironment(this.editor, edit() ?? {}));
    this.host.changed?.();
    for (const r of this.refreshers) r();
  }

  private tick(): void {
    for (const r of this.refreshers) r();
  }

  // ---------------------------------------------------------------- control helpers

  private el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
    const e = this.doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  private row(label: string, ...controls: HTMLElement[]): Row {
    const r = this.el('div', 'environment-row');
    r.style.cssText = 'display:flex;align-items:center;gap:6px;flex-wrap:wrap';
    const l = this.el('span', 'environment-label', label);
    l.style.minWidth = '9em';
    r.append(l, ...controls);
    return r;
  }

  private check(name: string, label: string, get: () => boolean, set: (on: boolean) => PlanChange | void, enabled: () => boolean = () => true, hint?: string): Row {
    const box = this.el('input');
    box.type = 'checkbox';
    box.name = name;
    const l = this.el('label', 'environment-check');
    l.style.cssText = 'display:flex;align-items:center;gap:6px';
    if (hint) l.title = hint;
    l.append(box, this.doc.createTextNode(label));
    const show = (): void => {
      box.checked = get();
      box.disabled = !enabled();
    };
    show();
    this.refreshers.push(show);
    box.addEventListener('change', () => this.changed(() => set(box.checked)));
    return l;
  }

  private select(name: string, options: readonly { value: string; text: string }[], get: () => string, set: (v: string) => PlanChange | void, enabled: () => boolean = () => true): HTMLSelectElement {
    const s = this.el('select');
    s.name = name;
    for (const o of options) {
      const opt = this.el('option', undefined, o.text);
      opt.value = o.value;
      s.append(opt);
    }
    const show = (): void => {
      s.value = get();
      s.disabled = !enabled();
    };
    show();
    this.refreshers.push(show);
    s.addEventListener('change', () => this.changed(() => set(s.value)));
    return s;
  }

  private number(name: string, get: () => number, set: (v: number) => PlanChange | void, o: { min?: number; max?: number; step?: number; decimals?: number; enabled?: () => boolean } = {}): HTMLInputElement {
    const i = this.el('input');
    i.type = 'number';
    i.name = name;
    i.style.width = '6em';
    if (o.min !== undefined) i.min = String(o.min);
    if (o.max !== undefined) i.max = String(o.max);
    i.step = String(o.step ?? 1);
    const show = (): void => {
      if (this.doc.activeElement !== i) i.value = o.decimals !== undefined ? get().toFixed(o.decimals) : String(Math.round(get() * 100) / 100);
      i.disabled = o.enabled ? !o.enabled() : false;
    };
    show();
    this.refreshers.push(show);
    i.addEventListener('change', () => {
      let v = Number(i.value);
      if (i.value.trim() === '' || !Number.isFinite(v)) return show();
      if (o.min !== undefined) v = Math.max(o.min, v);
      if (o.max !== undefined) v = Math.min(o.max, v);
      this.changed(() => set(v));
      i.blur();
      show();
    });
    return i;
  }

  private slider(name: string, min: number, max: number, get: () => number, set: (v: number) => PlanChange | void, enabled: () => boolean = () => true): HTMLInputElement {
    const i = this.el('input');
    i.type = 'range';
    i.name = name;
    i.min = String(min);
    i.max = String(max);
    const show = (): void => {
      i.value = String(get());
      i.disabled = !enabled();
    };
    show();
    this.refreshers.push(show);
    i.addEventListener('change', () => this.changed(() => set(Number(i.value))));
    return i;
  }

  private color(name: string, get: () => Color | null, fallback: () => Color, set: (c: Color) => PlanChange | void, enabled: () => boolean = () => true): HTMLInputElement {
    const i = this.el('input');
    i.type = 'color';
    i.name = name;
    const show = (): void => {
      i.value = '#' + (get() ?? fallback()).toHex6();
      i.disabled = !enabled();
    };
    show();
    this.refreshers.push(show);
    i.addEventListener('change', () => {
      const c = parseColor(i.value);
      if (c) this.changed(() => set(c));
    });
    return i;
  }

  private text(cls: string, get: () => string): HTMLElement {
    const t = this.el('div', cls);
    const show = (): void => {
      t.textContent = get();
    };
    show();
    this.refreshers.push(show);
    return t;
  }

  private section(id: SectionId, title: string, rows: HTMLElement[]): HTMLElement {
    const d = this.el('details', 'environment-section');
    d.dataset.section = id;
    d.open = parseOpenSections(this.host.settings.getStringValue(OPEN_SECTIONS_SETTING)).has(id);
    const s = this.el('summary', undefined, title);
    s.style.cssText = 'font-weight:bold;cursor:pointer';
    const inner = this.el('div');
    inner.style.cssText = 'display:flex;flex-direction:column;gap:4px;padding:4px 0 6px 12px';
    inner.append(...rows);
    d.append(s, inner);
    d.addEventListener('toggle', () => {
      const settings = this.host.settings;
      settings.setStringValue(OPEN_SECTIONS_SETTING, toggleSection(settings.getStringValue(OPEN_SECTIONS_SETTING), id, d.open));
      if (this.body.isConnected) this.window.fitHeight();
    });
    return d;
  }

  // ---------------------------------------------------------------- the sections

  private build(): void {
    this.refreshers.length = 0;
    const advanced = this.advanced;
    const all = this.el('label', 'environment-advanced');
    all.style.cssText = 'display:flex;align-items:center;gap:6px';
    all.title = tr('advanced-hint', 'Also shows the lights, fog and exposure.');
    const box = this.el('input');
    box.type = 'checkbox';
    box.name = 'advanced';
    box.checked = advanced;
    box.addEventListener('change', () => {
      this.host.settings.setBooleanValue(ADVANCED_SETTING, box.checked);
      this.build();
    });
    all.append(box, this.doc.createTextNode(tr('advanced', 'All settings')));
    const sections: HTMLElement[] = [];
    for (const id of visibleSections(advanced)) sections.push(this.buildSection(id, advanced));
    this.body.replaceChildren(all, ...sections);
    if (this.body.isConnected) this.window.fitHeight();
  }

  private buildSection(id: SectionId, advanced: boolean): HTMLElement {
    switch (id) {
      case 'time':
        return this.section(id, tr('section-time', 'Time and place'), this.timeRows());
      case 'backdrop':
        return this.section(id, tr('section-backdrop', 'Sky'), this.skyRows(advanced));
      case 'sun':
        return this.section(id, tr('section-sun', 'Sun and moon light'), this.sunRows());
      case 'ambient':
        return this.section(id, tr('section-ambient', 'Ambient light'), this.ambientRows());
      case 'fog':
        return this.section(id, tr('section-fog', 'Fog'), this.fogRows());
      case 'exposure':
        return this.section(id, tr('section-exposure', 'Exposure'), this.exposureRows());
    }
  }

  private following(): boolean {
    return this.lighting.posMode === 'simulation';
  }

  private timeRows(): HTMLElement[] {
    const vs = this.vs;
    const clock = vs.clock;
    const date = this.el('input');
    date.name = 'date';
    date.placeholder = 'YYYY-MM-DD';
    date.style.width = '8em';
    const time = this.el('input');
    time.name = 'time';
    time.placeholder = 'HH:MM:SS';
    time.style.width = '6em';
    const showTime = (): void => {
      const t = localDateTimeTexts(clock.time());
      if (this.doc.activeElement !== date) date.value = t.date;
      if (this.doc.activeElement !== time) time.value = t.time;
    };
    showTime();
    this.refreshers.push(showTime);
    const enter = (): void => {
      const ms = parseLocalDateTime(date.value, time.value);
      if (ms === null) return showTime();
      this.changed(() => {
        vs.setClockMode('fixed');
        vs.setClock(new Date(ms));
        vs.storeClockSettings();
      });
    };
    date.addEventListener('change', enter);
    time.addEventListener('change', enter);
    const offset = this.el('span', 'environment-utc', formatUtcOffset(-new Date(clock.time()).getTimezoneOffset()));
    let zone = '';
    try {
      zone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
    } catch {
      zone = '';
    }
    const zoneHint = tr('time-hint', "Shown in this computer's time zone") + (zone ? ' (' + zone + ')' : '') + tr('time-hint-place', '. The sun, moon and stars are computed for the plan\'s own location.');
    const dateRow = this.row(tr('date', 'Date'), date);
    const timeRow = this.row(tr('time', 'Time'), time, offset);
    timeRow.title = zoneHint;

    const choices: { value: ClockChoice; text: string }[] = [
      { value: 'realtime', text: tr('clock-realtime', 'Real time') },
      { value: 'fixed', text: tr('clock-fixed', 'Fixed') },
      ...CLOCK_SPEEDS.map((s) => ({ value: String(s) as ClockChoice, text: s + '×' })),
      { value: 'custom', text: tr('clock-custom', 'Custom') },
    ];
    let custom = clock.speed;
    let customChosen = false;
    const choiceNow = (): ClockChoice => (customChosen && clock.mode === 'running' ? 'custom' : clockChoiceOf(clock.mode, clock.speed));
    const applyClock = (choice: ClockChoice): void => {
      customChosen = choice === 'custom';
      const c = clockOfChoice(choice, custom);
      if (c.speed !== null) clock.speed = c.speed;
      vs.setClockMode(c.mode);
      vs.storeClockSettings();
    };
    const clockSelect = this.select('clock', choices, choiceNow, (v) => applyClock(v as ClockChoice));
    const factor = this.number(
      'clockFactor',
      () => (choiceNow() === 'custom' ? clock.speed : custom),
      (v) => {
        custom = v;
        applyClock('custom');
      },
      { min: 0.01, step: 0.01, decimals: 2, enabled: () => clock.mode !== 'realtime' },
    );

    const place = this.text('environment-place', () => {
      const p = placeOf(propertiesOf(this.editor.model));
      return (p.name || tr('custom-place', 'Custom')) + ' · ' + formatLatLon(p.lat, p.lon);
    });
    const choose = this.el('button', 'environment-pick-location', tr('select-location', 'Select location…'));
    choose.type = 'button';
    choose.addEventListener('click', () => {
      const current = placeOf(propertiesOf(this.editor.model));
      void (this.host.pickLocation ?? ((i: Place | null) => pickLocation(i, this.doc, this.host.places ?? null)))(current).then((picked) => {
        if (picked) this.changed(() => ({ place: picked }));
      });
    });
    const north = this.number('northAngle', () => this.lighting.northAngle, (v) => ({ northAngle: v }), { min: -360, max: 360, step: 1 });
    // The plan keeps one clock time: "now" stores the running clock there, "back" returns to it.
    const storedTime = (): number | null => readAnimationClock(propertiesOf(this.editor.model)).timeMs;
    const pinNow = this.el('button', 'environment-clock-store', tr('clock-store', 'Store the clock as it is now as the start'));
    pinNow.type = 'button';
    pinNow.addEventListener('click', () =>
      this.changed(() => {
        if (clock.mode === 'realtime') vs.setClockMode('fixed');
        vs.storeClockSettings();
      }),
    );
    const back = this.el('button', 'environment-clock-back', tr('clock-back', 'Clock back to the start'));
    back.type = 'button';
    const showBack = (): void => {
      back.disabled = storedTime() === null;
    };
    showBack();
    this.refreshers.push(showBack);
    back.addEventListener('click', () => {
      const ms = storedTime();
      if (ms === null) return;
      if (clock.mode === 'realtime') vs.setClockMode('fixed');
      vs.setClock(new Date(ms));
      for (const r of this.refreshers) r();
    });
    return [
      dateRow,
      timeRow,
      this.row(tr('clock', 'Clock'), clockSelect, factor),
      this.row('', pinNow, back),
      this.row(tr('location', 'Location'), place, choose),
      this.row(tr('compass', 'Compass direction'), north, this.el('span', undefined, '°')),
      this.check(
        'followTime',
        tr('follow-time', 'Environment follows the simulation time'),
        () => this.following(),
        (on) => {
          this.lighting.posMode = on ? 'simulation' : 'manual';
          if (!on) {
            this.lighting.azimuth = this.lighting.manualAzimuth;
            this.lighting.elevation = this.lighting.manualElevation;
          }
        },
        undefined,
        tr('follow-time-hint', 'Sun position, moon, ambient light and sky all follow the clock and the location.'),
      ),
    ];
  }

  private skyRows(advanced: boolean): HTMLElement[] {
    const l = this.lighting;
    const s = this.sky;
    const hasSky = (): boolean => s.backdrop === 'gradient';
    const cloudTexts = [tr('clouds-clear', 'Clear'), tr('clouds-few', 'A few clouds'), tr('clouds-scattered', 'Scattered clouds'), tr('clouds-heavy', 'Heavy clouds')];
    const nightTexts = [tr('night-city', 'City'), tr('night-town', 'Small town'), tr('night-country', 'Countryside'), tr('night-alpine', 'Alpine night')];
    const background = this.select(
      'background',
      [
        { value: 'plain', text: tr('background-plain', 'Plain background') },
        { value: 'follow', text: tr('background-follow', 'Background follows the sun') },
        { value: 'sky', text: tr('background-sky', 'Sky with sun, moon and stars') },
      ],
      () => backgroundChoiceOf(s, l),
      (v) => {
        applyBackgroundChoice(s, l, v as BackgroundChoice, this.advanced);
        // The rows that show only with a sky appear or go.
        queueMicrotask(() => this.build());
      },
    );
    background.title = tr('background-follow-hint', 'The background darkens with the sun without drawing anything in the sky.');
    const rows: HTMLElement[] = [this.row(tr('background', 'Background'), background)];
    if (advanced) {
      const same = this.check(
        'sameBackground',
        hasSky() ? tr('daylight-blue', 'Daylight blue') : tr('same-background', 'Same as plan background'),
        () => l.background3d === null,
        (on) => {
          l.background3d = on ? null : l.planBackground.clone();
        },
      );
      const bg = this.color('background3d', () => l.background3d, () => (hasSky() ? new Color(0x9c / 255, 0xc4 / 255, 0xe4 / 255, 1) : l.planBackground), (c) => {
        l.background3d = c;
      }, () => l.background3d !== null);
      rows.push(this.row(tr('background3d', '3D background'), bg, same));
    }
    if (!hasSky()) return rows;
    rows.push(
      this.row(
        tr('clouds', 'Clouds'),
        this.select(
          'clouds',
          CLOUD_CHOICES.map((c, i) => ({ value: String(c.value), text: cloudTexts[i] ?? c.text })),
          () => String(nearestChoice(CLOUD_CHOICES, s.cloudCoverage).value),
          (v) => {
            s.cloudCoverage = Number(v);
          },
        ),
      ),
    );
    if (!advanced) return rows;
    rows.push(
      this.check('ground', tr('ground', 'Endless flat ground'), () => s.ground, (on) => {
        s.ground = on;
      }),
      this.row(
        tr('ground-color', 'Ground color'),
        this.color('groundColor', () => s.groundColor, () => new Color(0x6b / 255, 0x4f / 255, 0x2a / 255, 1), (c) => {
          s.groundColor = c;
        }, () => s.groundColor !== null),
        this.check('groundFromSky', tr('ground-from-sky', 'Color from the sky'), () => s.groundColor === null, (on) => {
          s.groundColor = on ? null : new Color(0x6b / 255, 0x4f / 255, 0x2a / 255, 1);
        }),
      ),
    );
    const objects = this.el('div');
    objects.style.cssText = 'display:flex;gap:10px;flex-wrap:wrap';
    for (const [key, text] of [
      ['sun', tr('sky-sun', 'Sun')],
      ['moon', tr('sky-moon', 'Moon')],
      ['planets', tr('sky-planets', 'Planets')],
      ['stars', tr('sky-stars', 'Stars')],
    ] as const)
      objects.append(this.check('sky-' + key, text, () => s[key], (on) => {
        s[key] = on;
      }));
    rows.push(
      objects,
      this.row(tr('wind-from', 'Wind from'), this.number('windFrom', () => s.cloudWindFrom, (v) => {
        s.cloudWindFrom = ((v % 360) + 360) % 360;
      }, { min: 0, max: 360, step: 1 }), this.el('span', undefined, '°')),
      this.row(
        tr('night-sky', 'Night sky'),
        this.select(
          'nightSky',
          NIGHT_SKY_CHOICES.map((c, i) => ({ value: String(c.value), text: nightTexts[i] ?? c.text })),
          () => String(nearestChoice(NIGHT_SKY_CHOICES, s.starLimit).value),
          (v) => {
            s.starLimit = Number(v);
          },
          () => s.stars,
        ),
      ),
      this.check('smooth', tr('smooth', 'Smooth (rebuild every frame)'), () => s.smoothAstronomy, (on) => {
        s.smoothAstronomy = on;
      }),
    );
    return rows;
  }

  private sunRows(): HTMLElement[] {
    const l = this.lighting;
    const manual = (): boolean => !this.following();
    const setSun = (az: number, el: number): void => {
      l.manualAzimuth = l.azimuth = az;
      l.manualElevation = l.elevation = el;
    };
    return [
      this.row(
        tr('sun-color', 'Sun color'),
        this.color('sunColor', () => l.sunColor, () => l.sunColor, (c) => {
          l.sunColor = c;
        }),
      ),
      this.row(
        tr('intensity', 'Intensity'),
        this.slider('sunIntensity', 0, 200, () => Math.round(l.sunIntensity * 100), (v) => {
          l.sunIntensity = v / 100;
        }),
        this.number('sunIntensityField', () => l.sunIntensity * 100, (v) => {
          l.sunIntensity = v / 100;
        }, { min: 0, max: 200, step: 5 }),
        this.el('span', undefined, '%'),
      ),
      this.row(
        tr('sun-position', 'Sun position'),
        this.slider('sunAzimuth', 0, 3600, () => Math.round(l.manualAzimuth * 10), (v) => setSun(v / 10, l.manualElevation), manual),
        this.slider('sunAltitude', 0, 900, () => Math.round(l.manualElevation * 10), (v) => setSun(l.manualAzimuth, v / 10), manual),
      ),
      this.check('moonLight', tr('moon-light', 'Moon light at night'), () => l.moonEnabled, (on) => {
        l.moonEnabled = on;
      }, () => this.following()),
      this.check('moonPhase', tr('moon-follows-phase', 'Moonlight follows the phase'), () => l.moonFollowsPhase, (on) => {
        l.moonFollowsPhase = on;
      }, () => this.following() && l.moonEnabled),
      this.text('environment-sun-text', () => tr('sun-position-text', 'Sun position:') + ' ' + l.azimuth.toFixed(1) + '° / ' + l.elevation.toFixed(1) + '°'),
    ];
  }

  private ambientRows(): HTMLElement[] {
    const l = this.lighting;
    const ambient = (key: 'ambient2d' | 'ambient3d', label: string): HTMLElement =>
      this.row(
        label,
        this.color(key + 'Color', () => l[key].color, () => l[key].color, (c) => {
          l[key] = { ...l[key], color: c };
        }),
        this.number(key + 'Intensity', () => l[key].intensity * 100, (v) => {
          l[key] = { ...l[key], intensity: v / 100 };
        }, { min: 0, max: 200, step: 5 }),
        this.el('span', undefined, '%'),
      );
    return [
      ambient('ambient2d', tr('ambient-2d', '2D')),
      ambient('ambient3d', tr('ambient-3d', '3D')),
      this.check('ambientFollows', tr('ambient-follows', 'Ambient follows the sun'), () => l.ambientFollowsSun, (on) => {
        l.ambientFollowsSun = on;
      }, () => this.following()),
    ];
  }

  private fogRows(): HTMLElement[] {
    const model = this.editor.model;
    const fog = (): FogRecord => fogRecordOf(propertiesOf(model));
    const scale = (): number => model.context.planScale;
    const modelLengths = (): boolean => this.host.settings.hasSettingOfType('modelScaleLengths', 'BOOLEAN') && this.host.settings.getBooleanValue('modelScaleLengths');
    const shown = (m: number): number => fogDistanceShown(m, scale(), modelLengths());
    const stored = (v: number): number => fogDistanceStored(v, scale(), modelLengths());
    return [
      this.check('fog', tr('fog-enabled', 'Distance fog'), () => fog().enabled, (on) => ({ fog: switchFog(fog(), on) })),
      this.row(
        tr('fog-color', 'Fog color'),
        this.color('fogColor', () => (fog().color ? (parseColor(fog().color) ?? null) : null), () => this.lighting.planBackground, (c) => ({ fog: { ...fog(), color: '#' + c.toHex6() } }), () => fog().color !== undefined),
        this.check('fogBackground', tr('fog-background', 'Use background color'), () => fog().color === undefined, (on) => {
          const f = fog();
          if (on) delete f.color;
          else f.color = '#' + this.lighting.planBackground.toHex6();
          return { fog: f };
        }),
      ),
      this.row(tr('fog-start', 'Fog start'), this.number('fogStart', () => shown(fog().start), (v) => ({ fog: editFogStart(fog(), stored(v)) }), { min: 0, step: 1 }), this.el('span', undefined, 'm')),
      this.row(tr('fog-end', 'Fog full'), this.number('fogEnd', () => shown(fog().end), (v) => ({ fog: editFogEnd(fog(), stored(v)) }), { min: 0, step: 1 }), this.el('span', undefined, 'm')),
    ];
  }

  private exposureRows(): HTMLElement[] {
    const model = this.editor.model;
    const tone = (): { exposure: number; operator: string } => toneRecordOf(propertiesOf(model));
    return [
      this.row(
        tr('exposure', 'Exposure'),
        this.slider('exposure', 0, 100, () => Math.round(sliderOfExposure(tone().exposure)), (v) => ({ tone: { ...tone(), exposure: exposureOfSlider(v) } })),
        this.number('exposureField', () => tone().exposure, (v) => ({ tone: { ...tone(), exposure: clampExposure(v) } }), { min: 0.0625, max: 8, step: 0.1, decimals: 2 }),
      ),
      this.row(
        tr('highlights', 'Highlights'),
        this.select(
          'highlights',
          [
            { value: 'pbr-neutral', text: tr('highlights-rolloff', 'Roll off highlights') },
            { value: 'clip', text: tr('highlights-clip', 'Clip at white') },
            { value: 'reinhard', text: tr('highlights-reinhard', 'Reinhard') },
          ],
          () => tone().operator,
          (v) => ({ tone: { ...tone(), operator: v } }),
        ),
      ),
    ];
  }
}

/** Opens the environment tool of the editor, or brings the open one forward (one window at a time). */
export function openEnvironmentTool(host: EnvironmentToolHost, doc: Document = document): void {
  declareToolSettings(host.settings);
  followUndo(host.editor);
  const open = openTools.get(host.editor);
  if (open) {
    open.refresh();
    return;
  }
  const tool = new EnvironmentTool(host, doc);
  openTools.set(host.editor, tool);
  tool.open();
}

/** Closes the open environment tool of the editor, if any. */
export function closeEnvironmentTool(editor: EnvironmentEditor): void {
  openTools.get(editor)?.close();
}
