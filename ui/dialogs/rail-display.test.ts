import { describe, expect, it } from 'vitest';
import { SettingsRegistry } from '../foundation/settings';
import { Color } from '../geometry/color';
import {
  PresetStore,
  RAIL_DISPLAY_SETTING,
  presetMigration,
  type RecordStorage,
} from '../storage/presets';
import { DEFAULT_DISPLAY_BITS, DisplayBits, makeTrackPiece } from '../track/placed';
import { fixtureModel } from '../track/testing/fixtures';
import { applyNewTrackDefaults, newTrackDefaultsFrom } from './rail-display-defaults';
import {
  applyDisplayToPieces,
  commonDisplayOptions,
  loadDisplayDefaults,
  storeNewTrackDefaults,
} from './rail-display';
import type { RailDisplayOptions } from '../document/rail-display';

class MemoryRecords implements RecordStorage {
  readonly map = new Map<string, string>();
  async load(name: string) {
    return this.map.get(name) ?? null;
  }
  async store(name: string, text: string) {
    this.map.set(name, text);
  }
}

function stores(settings: SettingsRegistry | null = null, records = new MemoryRecords()) {
  return {
    records,
    railDisplay: new PresetStore('rail-display', {
      storage: records,
      migration: presetMigration('rail-display', records, settings),
    }),
    displayOverrides: new PresetStore('display-overrides', { storage: records }),
  };
}

async function loaded(s: ReturnType<typeof stores>) {
  let defaults: RailDisplayOptions | null = null;
  let overrides: RailDisplayOptions | null = null;
  const had = await loadDisplayDefaults(
    s,
    (r) => (defaults = r),
    (r) => (overrides = r),
  );
  return {
    defaults: defaults as RailDisplayOptions | null,
    overrides: overrides as RailDisplayOptions | null,
    had,
  };
}

function piece() {
  const { context } = fixtureModel();
  return makeTrackPiece('G1', 'fx', context);
}

describe('the display defaults of new track', () => {
  it('without stored defaults a new piece gets rusty rails and nothing else changed', async () => {
    const { defaults, overrides, had } = await loaded(stores());
    expect(defaults).toEqual({ railRusty: true });
    expect([overrides, had]).toEqual([null, false]);
    const e = piece();
    const before = { vm: e.vm, color: e.color, lineWidth: e.lineWidth, rnh: e.rnh, rns: e.rns };
    applyNewTrackDefaults(e, defaults!);
    expect(e.vm).toBe(before.vm | DisplayBits.railRusty);
    expect({
      vm: before.vm,
      color: e.color,
      lineWidth: e.lineWidth,
      rnh: e.rnh,
      rns: e.rns,
    }).toEqual(before);
  });

  it.each<[string, unknown, RailDisplayOptions]>([
    [
      'JSON text of the older setting',
      JSON.stringify({ centerLine: true, bedding: false, lineStyle: 'dashed', textHeight: 12.7 }),
      { centerLine: true, bedding: false, lineStyle: 'dashed', textHeight: 12.7 },
    ],
    [
      'an older setting with the earlier 3D key',
      JSON.stringify({ experimentalReal3d: true }),
      { real3d: true },
    ],
    ['text that is no record', 'not json', { railRusty: true }],
  ])(
    'takes the defaults over from %s once, and forgets the setting',
    async (_label, legacy, expected) => {
      const settings = new SettingsRegistry();
      settings.values.set(RAIL_DISPLAY_SETTING, legacy as string);
      const s = stores(settings);
      expect((await loaded(s)).defaults).toEqual(expected);
      expect(settings.values.has(RAIL_DISPLAY_SETTING)).toBe(false);
      // A second window reads the store, not the setting.
      expect((await loaded(stores(null, s.records))).defaults).toEqual(expected);
    },
  );

  it('stores a record under "@new-elements" that a later start reads back, colours by value', async () => {
    const s = stores();
    const record: RailDisplayOptions = {
      sleepers: true,
      markings: false,
      color: new Color(1, 0, 0, 1),
      lineWidth: 0.5,
    };
    expect(await storeNewTrackDefaults(s, record)).toBe(true);
    const back = (await loaded(stores(null, s.records))).defaults!;
    expect(back.color?.equals(record.color!)).toBe(true);
    expect({ ...back, color: undefined }).toEqual({ ...record, color: undefined });
  });

  it('logs a failed store and answers false', async () => {
    const logged: unknown[] = [];
    const failing = {
      railDisplay: {
        reserved: async () => null,
        setReserved: () => Promise.reject(new Error('full')),
      },
    };
    expect(
      await storeNewTrackDefaults(
        failing,
        { bedding: true },
        { error: (m: unknown) => logged.push(m) },
      ),
    ).toBe(false);
    expect(logged).toEqual(['Failed to store new-element display defaults']);
  });

  it('applies a stored "@last" record to the plan-wide overrides', async () => {
    const s = stores();
    await s.displayOverrides.setReserved('@last', { centerLine: true, sleepers: null });
    const { overrides, had } = await loaded(s);
    expect([overrides, had]).toEqual([{ centerLine: true }, true]);
  });

  it('applies each set field to a new piece and leaves unset ones', () => {
    const e = piece();
    const record = newTrackDefaultsFrom({
      centerLine: false,
      sleepers: true,
      markings: false,
      real3d: true,
      textHeight: 7.9,
      showElementName: 'short',
      textHorizontal: false,
      lineStyle: 'dotted',
      sleeperColor: '#00ff00',
    });
    applyNewTrackDefaults(e, record);
    expect(e.vm & DisplayBits.centerLine).toBe(0);
    expect(e.vm & DisplayBits.sleepers).toBe(DisplayBits.sleepers);
    expect(e.vm & DisplayBits.real3d).toBe(DisplayBits.real3d);
    // The bit hides the markings: markings off sets it.
    expect(e.vm & DisplayBits.markings).toBe(DisplayBits.markings);
    expect(e.vm & DisplayBits.trackLines).toBe(DEFAULT_DISPLAY_BITS & DisplayBits.trackLines);
    expect([e.rnh, e.rns, e.textHorizontal, e.lineStyle, e.sleeperColour?.toHex(true)]).toEqual([
      7,
      1,
      false,
      'dotted',
      '00ff00',
    ]);
    applyNewTrackDefaults(e, { textHeight: 0.2, markings: true });
    expect([e.rnh, e.vm & DisplayBits.markings]).toEqual([1, 0]);
  });
});

describe('editing the display of placed pieces', () => {
  it('leaves undecided what the pieces do not share, and writes only decided fields that change', () => {
    const { model, context } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', context);
    const b = makeTrackPiece('G1', 'fx', context);
    b.vm |= DisplayBits.centerLine;
    a.vm &= ~DisplayBits.centerLine;
    b.lineWidth = 2;
    model.addElements([a, b]);
    const [ma, mb] = model.elements as (typeof a)[];
    const common = commonDisplayOptions([ma!, mb!]);
    expect(common.centerLine).toBeUndefined();
    expect(common.lineWidth).toBeUndefined();
    expect(common.sleepers).toBe((DEFAULT_DISPLAY_BITS & DisplayBits.sleepers) !== 0);
    applyDisplayToPieces(model, [ma!, mb!], { centerLine: true, lineWidth: 2 });
    const [na, nb] = model.elements as (typeof a)[];
    expect([na!.vm & DisplayBits.centerLine, nb!.vm & DisplayBits.centerLine]).toEqual([
      DisplayBits.centerLine,
      DisplayBits.centerLine,
    ]);
    expect([na!.lineWidth, nb!.lineWidth]).toEqual([2, 2]);
    expect(na!.sleeperColour).toBe(a.sleeperColour);
  });
});
