import { beforeEach, describe, expect, it } from 'vitest';
import {
  declareBooleanSetting,
  declareStringListSetting,
  SettingsRegistry,
} from '../foundation/settings';
import {
  installTeachingServices,
  markTeachingSeen,
  resetTeachings,
  setTeachingsDisabled,
  teachingSeen,
  teachingsDisabled,
  teachingWanted,
} from './teaching-settings';

function declared(): SettingsRegistry {
  const r = new SettingsRegistry();
  declareBooleanSetting(r, 'disableAllTrainings', 'tutorials-help', 'Disable all tutorials', undefined, false);
  declareStringListSetting(r, 'seenTeachings', undefined, undefined, undefined, []);
  return r;
}

let saves = 0;
function use(settings: SettingsRegistry): SettingsRegistry {
  saves = 0;
  installTeachingServices({ settings, save: () => saves++ });
  return settings;
}

describe.each([
  ['a registry that declares the settings', declared],
  ['a bare registry', () => new SettingsRegistry()],
])('show once and skip all, with %s', (_label, make) => {
  let settings: SettingsRegistry;
  beforeEach(() => {
    settings = use(make());
  });

  it('a teaching shows until it is marked seen, then only when forced', () => {
    expect(teachingWanted({ teachingId: 'intro' })).toBe(true);
    markTeachingSeen('intro');
    expect(teachingSeen('intro')).toBe(true);
    expect(teachingWanted({ teachingId: 'intro' })).toBe(false);
    expect(teachingWanted({ teachingId: 'intro', force: true })).toBe(true);
    // Another teaching is not affected; one without an id shows every time.
    expect(teachingWanted({ teachingId: 'other' })).toBe(true);
    expect(teachingWanted({})).toBe(true);
  });

  it('marking saves only when the id is new, and keeps earlier ids', () => {
    markTeachingSeen('a');
    markTeachingSeen('b');
    markTeachingSeen('a');
    expect(saves).toBe(2);
    expect(settings.values.get('seenTeachings')).toEqual(['a', 'b']);
  });

  it('skipping all stops every unforced teaching, seen or not', () => {
    setTeachingsDisabled(true);
    expect(teachingsDisabled()).toBe(true);
    expect(saves).toBe(1);
    expect(teachingWanted({ teachingId: 'never-seen' })).toBe(false);
    expect(teachingWanted({})).toBe(false);
    expect(teachingWanted({ teachingId: 'never-seen', force: true })).toBe(true);
  });

  it('the reset clears the seen list, switches tutorials on again and saves', () => {
    markTeachingSeen('intro');
    setTeachingsDisabled(true);
    saves = 0;
    resetTeachings();
    expect(saves).toBe(1);
    expect(teachingsDisabled()).toBe(false);
    expect(teachingSeen('intro')).toBe(false);
    expect(teachingWanted({ teachingId: 'intro' })).toBe(true);
  });
});

it('a hand-edited seen list of the wrong shape reads as empty', () => {
  const settings = use(declared());
  settings.values.set('seenTeachings', ['intro', 3] as unknown as string[]);
  expect(teachingSeen('intro')).toBe(false);
  markTeachingSeen('intro');
  expect(settings.values.get('seenTeachings')).toEqual(['intro']);
});
