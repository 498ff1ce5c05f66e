import { describe, expect, it } from 'vitest';
import { Model } from '../document/model';
import { planProperties } from '../document/plan-elements';
import { defaultLighting } from '../editor/lighting';
import { defaultSky, EditorViewSettings, type ViewSettingsHost } from '../editor/view-settings';
import {
  applyBackgroundChoice,
  backgroundChoiceOf,
  clockChoiceOf,
  clockOfChoice,
  CLOUD_CHOICES,
  editFogEnd,
  editFogStart,
  exposureOfSlider,
  formatUtcOffset,
  localDateTimeTexts,
  nearestChoice,
  parseLocalDateTime,
  parseOpenSections,
  sliderOfExposure,
  switchFog,
  toggleSection,
  visibleSections,
  type FogRecord,
} from './environment-tool-model';
import { fogRecordOf, followUndo, placeOf, recordEnvironment, toneRecordOf, type EnvironmentEditor } from './environment-tool';
import { distanceKm, formatLatLon, nearestPlace, parseLatLon, placeFromJson, placeToJson, savedPlaces } from '../dialogs/location-picker-model';

describe('sections of the environment tool', () => {
  it('shows time and sky alone, and every section with all settings', () => {
    expect(visibleSections(false)).toEqual(['time', 'backdrop']);
    expect(visibleSections(true)).toEqual(['time', 'backdrop', 'sun', 'ambient', 'fog', 'exposure']);
  });
  it.each([
    ['', 'fog', true, 'fog'],
    ['fog,time', 'backdrop', true, 'time,backdrop,fog'],
    ['time, nonsense ,time,sun', 'sun', false, 'time'],
    ['exposure', 'exposure', false, ''],
  ] as const)('open sections %j with %s set to %s read %j', (stored, id, open, want) => {
    expect(toggleSection(stored, id, open)).toBe(want);
    expect([...parseOpenSections(want)].join(',')).toBe(want);
  });
});

describe('choosing the background', () => {
  it.each([
    // choice, all settings, backdrop, follows the sun, ground, moonlight
    ['sky', false, 'gradient', true, true, true],
    ['sky', true, 'gradient', true, false, false],
    ['follow', false, 'none', true, false, true],
    ['plain', false, 'none', false, false, false],
  ] as const)('%s (all settings %s)', (choice, advanced, backdrop, follows, ground, moon) => {
    const sky = { ...defaultSky(), sun: false, stars: false, starLimit: 6.5 };
    const lighting = defaultLighting();
    applyBackgroundChoice(sky, lighting, choice, advanced);
    expect([sky.backdrop, lighting.skyFollowsSun, sky.ground, lighting.moonEnabled]).toEqual([backdrop, follows, ground, moon]);
    expect(backgroundChoiceOf(sky, lighting)).toBe(choice);
    // Only the basic sky fills in its contents; with all settings they stay as the person set them.
    expect([sky.sun, sky.stars, sky.starLimit]).toEqual(choice === 'sky' && !advanced ? [true, true, 4.5] : [false, false, 6.5]);
  });
  it.each([
    [0.2, 0.35],
    [0.5, 0.35],
    [0.6, 0.7],
    [5, 1],
    [-1, 0],
  ])('a stored cloud cover %s shows as %s', (cover, shown) => {
    expect(nearestChoice(CLOUD_CHOICES, cover).value).toBe(shown);
  });
});

describe('fog distances', () => {
  const fog = (start: number, end: number, enabled = true): FogRecord => ({ enabled, start, end });
  it.each([
    ['switching on with full before start', switchFog(fog(50, 50, false), true), fog(20, 200)],
    ['switching on keeps valid distances', switchFog(fog(5, 80, false), true), fog(5, 80)],
    ['a start past full pushes full up', editFogStart(fog(20, 100), 95), fog(95, 105)],
    ['a start below 0 reads 0', editFogStart(fog(20, 100), -5), fog(0, 100)],
    ['full below start pulls start down', editFogEnd(fog(50, 100), 40), fog(30, 40)],
    ['start never below 0', editFogEnd(fog(50, 100), 4), fog(0, 10)],
  ])('%s', (_name, got, want) => {
    expect(got).toEqual(want);
  });
});

describe('exposure, clock and time texts', () => {
  it.each([
    [0, 0.0625],
    [50, 0.0625 * Math.sqrt(128)],
    [100, 8],
    [140, 8],
  ])('slider %s gives exposure %s and back', (v, e) => {
    expect(exposureOfSlider(v)).toBeCloseTo(e, 9);
    expect(sliderOfExposure(e)).toBeCloseTo(Math.min(v, 100), 9);
  });
  it.each([
    ['realtime', 1, 'realtime'],
    ['fixed', 60, 'fixed'],
    ['running', 60, '60'],
    ['running', 2.5, 'custom'],
  ] as const)('clock %s at %s shows %s', (mode, speed, choice) => {
    expect(clockChoiceOf(mode, speed)).toBe(choice);
  });
  it('a custom factor runs from 0.01 with two decimals', () => {
    expect(clockOfChoice('custom', 0.001)).toEqual({ mode: 'running', speed: 0.01 });
    expect(clockOfChoice('custom', 2.345)).toEqual({ mode: 'running', speed: 2.35 });
    expect(clockOfChoice('3600', 7)).toEqual({ mode: 'running', speed: 3600 });
    expect(clockOfChoice('fixed', 7)).toEqual({ mode: 'fixed', speed: null });
  });
  it.each([
    [60, 'UTC+01:00'],
    [-210, 'UTC-03:30'],
    [0, 'UTC+00:00'],
    [345, 'UTC+05:45'],
  ])('zone offset %s reads %s', (minutes, text) => {
    expect(formatUtcOffset(minutes)).toBe(text);
  });
  it.each([
    ['2026-02-29', '12:00:00'],
    ['2026-13-01', '12:00:00'],
    ['2026-06-01', '24:00:00'],
    ['yesterday', '12:00'],
  ])('rejects %s %s', (date, time) => {
    expect(parseLocalDateTime(date, time)).toBeNull();
  });
  it('reads a typed local moment back as typed', () => {
    const ms = parseLocalDateTime('2024-02-29', '07:05')!;
    expect(localDateTimeTexts(ms)).toEqual({ date: '2024-02-29', time: '07:05:00' });
  });
});

describe('typed coordinates', () => {
  it.each([
    ['47.37,8.63', { lat: 47.37, lon: 8.63 }],
    ['47.37 N, 8.63 E', { lat: 47.37, lon: 8.63 }],
    ['8.63 E, 47.37 N', { lat: 47.37, lon: 8.63 }],
    ['33.9 S, 18.4 W', { lat: -33.9, lon: -18.4 }],
    ['-33.9; 151.2', { lat: -33.9, lon: 151.2 }],
    ['91,0', null],
    ['10 E, 20 E', null],
    ['-10 N, 20 E', null],
    ['47.37', null],
    ['north, east', null],
  ])('%j reads %j', (text, want) => {
    expect(parseLatLon(text)).toEqual(want);
  });
  it('formats hemispheres and reads place records', () => {
    expect(formatLatLon(-33.9, 151.2)).toBe('33.900 S, 151.200 E');
    expect(placeFromJson({ name: 'Bern', lat: 46.9, lon: 7.4, e: 540, cc: 'CH' })).toEqual({ name: 'Bern', lat: 46.9, lon: 7.4, mASL: 540, country: 'CH' });
    expect(placeFromJson({ name: 'Nowhere', lat: '46.9', lon: 7.4 })).toBeNull();
  });
  it.each([
    // typed point, the nearest place and how it reads
    [{ lat: 47.37, lon: 8.55 }, 'Zürich', 'selected'],
    [{ lat: 47.05, lon: 8.31 }, 'Zürich', 'near'],
    [{ lat: 46.2, lon: 6.15 }, null, null],
    [{ lat: 46.95, lon: 7.42 }, 'Bern', 'selected'],
  ] as const)('%j is next to %s (%s)', (at, name, kind) => {
    const places = [
      { name: 'Zürich', lat: 47.3769, lon: 8.5417 },
      { name: 'Bern', lat: 46.948, lon: 7.4474 },
    ];
    const near = nearestPlace(at, places);
    expect(near ? [near.place.name, near.kind] : [null, null]).toEqual([name, kind]);
  });
  it('measures great circles on the mean Earth radius', () => {
    expect(distanceKm({ lat: 0, lon: 0 }, { lat: 0, lon: 180 })).toBeCloseTo(Math.PI * 6371.0088, 6);
    expect(distanceKm({ lat: 47.3769, lon: 8.5417 }, { lat: 46.948, lon: 7.4474 })).toBeCloseTo(95.5, 0);
  });
  it('offers the readable saved places in their order, each written as it reads back', async () => {
    const own = { name: 'Club room', lat: 51.5, lon: -0.12, mASL: 11 };
    const presets = [
      { id: 'a', name: 'Club room', value: placeToJson(own) },
      { id: 'b', name: 'Broken', value: { name: 'Broken', lat: null, lon: 3 } },
      { id: 'c', name: 'Coast', value: placeToJson({ name: 'Coast', lat: 43.3, lon: 5.4, country: 'FR' }) },
    ];
    const store = { load: async () => presets, put: async () => {}, remove: async () => {}, setReserved: async () => {} };
    expect(await savedPlaces(store)).toEqual([
      { id: 'a', place: own },
      { id: 'c', place: { name: 'Coast', lat: 43.3, lon: 5.4, country: 'FR' } },
    ]);
  });
});

function editor(): EnvironmentEditor & { vs: EditorViewSettings } {
  const model = new Model();
  const data = new Map<string, unknown>();
  const host: ViewSettingsHost = {
    model,
    grid: { x: 10, y: 10, locked: false },
    viewMode: '3d_kolmo',
    setPlanData: (k, v) => void data.set(k, v),
    getPlanData: (k) => data.get(k),
    setAnnotationScale: (s) => void (model.context.annotationScale = s),
    setPlanScale: (s) => void (model.context.planScale = s),
    setViewMode: () => {},
    viewCamera: () => null,
    environmentChanged: () => {},
  };
  const vs = new EditorViewSettings(host, () => Date.UTC(2026, 5, 21, 12), { warn: () => {}, error: () => {} }, () => {});
  vs.applyPlanProperties();
  return {
    model,
    vs,
    viewSettings: vs,
    viewMode: '3d_kolmo',
    getPlanData: host.getPlanData,
    setPlanData: host.setPlanData,
    environmentChanged: () => {},
    applyPlanProperties: () => vs.applyPlanProperties(),
  };
}

describe('the plan side of the environment tool', () => {
  it('records each change as one undoable step, and undo and redo put the editor back', () => {
    const e = editor();
    followUndo(e);
    applyBackgroundChoice(e.vs.sky, e.vs.lighting, 'sky', false);
    recordEnvironment(e);
    expect(planProperties(e.model).getMap('envCfg')!.getMap('sky')!.getString('backdrop', '')).toBe('gradient');
    recordEnvironment(e, { fog: { enabled: true, start: 30, end: 300 }, tone: { exposure: 2, operator: 'reinhard' } });
    recordEnvironment(e, { place: { name: 'Cape Town', lat: -33.92, lon: 18.42, mASL: 25 }, northAngle: 15 });
    const p = () => planProperties(e.model);
    expect(fogRecordOf(p())).toEqual({ enabled: true, start: 30, end: 300 });
    expect(e.vs.fog?.start).toBeGreaterThan(0);
    expect(toneRecordOf(p())).toEqual({ exposure: 2, operator: 'reinhard' });
    expect(placeOf(p())).toEqual({ name: 'Cape Town', lat: -33.92, lon: 18.42, mASL: 25 });
    expect([e.vs.lighting.northAngle, e.vs.tone3d.operator]).toEqual([15, 'reinhard']);

    e.model.undo();
    expect(placeOf(p()).name).not.toBe('Cape Town');
    expect(e.vs.lighting.northAngle).toBe(0);
    e.model.undo();
    expect([fogRecordOf(p()).enabled, e.vs.fog, e.vs.tone3d.operator]).toEqual([false, null, 'pbr-neutral']);
    expect(e.vs.sky.backdrop).toBe('gradient');
    e.model.undo();
    expect([e.vs.sky.backdrop, e.vs.sky.ground]).toEqual(['none', false]);
    expect(e.model.canUndo()).toBe(false);

    e.model.redo();
    expect([e.vs.sky.backdrop, e.vs.sky.ground]).toEqual(['gradient', true]);
  });

  it('keeps a stored fog colour and leaves it out when the background colour is used', () => {
    const e = editor();
    recordEnvironment(e, { fog: { enabled: true, start: 20, end: 200, color: '#336699' } });
    expect(fogRecordOf(planProperties(e.model))).toEqual({ enabled: true, start: 20, end: 200, color: '#336699' });
    recordEnvironment(e, { fog: { enabled: true, start: 20, end: 200 } });
    expect(planProperties(e.model).getMap('envCfg')!.getMap('fog')!.has('color')).toBe(false);
  });
});
