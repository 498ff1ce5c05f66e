import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ConfigKeys,
  createConfigKeys,
  getConfigEnum,
  getConfigFloat,
  getConfigLengths,
  percentKey,
  recordConfigKeys,
  recordCount,
  sectionKey,
  setConfigEnum,
  setConfigFloat,
  setConfigLength,
  swapBooleans,
  type ConfigKeyDef,
  type ConfigRecordStore,
} from './config-keys';
import { LineStyle } from '../geometry/line-style';
import { degreeUnit, meterUnit, mmUnit, radianUnit, scalarUnit, unitById } from './units';

/** A ConfigKeys over a plain map, with every notification recorded. */
function makeKeys(
  defs: ConfigKeyDef[],
  values: Record<string, unknown> = {},
  store?: ConfigRecordStore,
) {
  const stored = new Map<string, unknown>(Object.entries(values));
  const notified: string[] = [];
  const keys = createConfigKeys(
    defs,
    (name) => stored.get(name),
    (name, _type, value) => {
      if (value === undefined) stored.delete(name);
      else stored.set(name, value);
    },
    undefined,
    store,
  );
  keys.addListener((name) => notified.push(name));
  return { keys, stored, notified };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
});

function warnings(): string[] {
  return warn.mock.calls.map((c: unknown[]) => String(c[0]));
}

describe('limits', () => {
  it('evaluates a max expression in the key unit', () => {
    const { keys, stored } = makeKeys(
      [
        { name: 'width', type: 'f', unit: mmUnit, max: 'height*2', defaultValue: 100 },
        { name: 'height', type: 'f', unit: meterUnit, defaultValue: 1 },
      ],
      { height: 1.5 },
    );
    keys.setFloatValue('width', 5000);
    expect(stored.get('width')).toBe(3000);
    // the limit follows the parameter it reads
    keys.setFloatValue('height', 3);
    keys.setFloatValue('width', 5000);
    expect(stored.get('width')).toBe(5000);
  });

  it.each<[string, ConfigKeyDef['max'], number]>([
    ['numeric max', 10, 7.6],
    ['expression max', '3', 3],
    ['expression over an INT', 'n-1', 4],
  ])('INT keys are clamped, not rounded: %s', (_label, max, expected) => {
    const { keys, stored } = makeKeys(
      [
        { name: 'count', type: 'i', max, defaultValue: 1 },
        { name: 'n', type: 'i', defaultValue: 5 },
      ],
      {},
    );
    keys.setIntegerValue('count', 7.6);
    expect(stored.get('count')).toBe(expected);
  });

  it.each<[string, ConfigKeyDef['max'], number, string]>([
    ['unknown variable', 'length/2', 0, 'Unknown config key: length'],
    ['division by zero', 'width/0', 5000, 'Failed to evaluate expression: width/0'],
    ['parse error', 'max(1 2)', 5000, 'Failed to evaluate expression: max(1 2)'],
    ['not a number', 'sqrt(-1)', 5000, 'Failed to evaluate expression: sqrt(-1)'],
    ['infinity', 'log(0)*-1', 5000, 'Failed to evaluate expression: log(0)*-1'],
    ['unexpected type', 'label', 5000, 'Failed to evaluate expression: label'],
  ])('a broken limit never fails the write: %s', (_label, max, expected, message) => {
    const { keys, stored, notified } = makeKeys([
      { name: 'width', type: 'f', unit: mmUnit, max, min: -1e9, defaultValue: 1 },
      { name: 'label', type: 's', defaultValue: '' },
    ]);
    keys.setFloatValue('width', 5000);
    expect(stored.get('width')).toBe(expected);
    expect(notified).toEqual(['width']);
    expect(warnings()).toContain(message);
  });

  it('reads extra variables first, then keys', () => {
    const keys = createConfigKeys(
      [
        { name: 'a', type: 'f', defaultValue: 2 },
        { name: 'b', type: 'f', max: 'a*k', defaultValue: 0 },
      ],
      () => undefined,
      () => {},
      { a: 10, k: 3 },
    );
    expect(keys.eval('a*k')).toBe(30);
    expect(keys.eval(undefined)).toBeUndefined();
    expect(keys.eval(4)).toBe(4);
    expect(keys.eval(NaN)).toBeUndefined();
  });

  it('converts only FLOAT variables of the asked kind', () => {
    const { keys } = makeKeys(
      [
        { name: 'angle', type: 'f', unit: degreeUnit, defaultValue: 180 },
        { name: 'len', type: 'f', unit: meterUnit, defaultValue: 2 },
        { name: 'ratio', type: 'f', unit: scalarUnit, defaultValue: 0.5 },
      ],
      {},
    );
    expect(keys.eval('angle', radianUnit)).toBeCloseTo(Math.PI);
    expect(keys.eval('len', mmUnit)).toBe(2000);
    expect(keys.eval('len')).toBe(2);
    expect(keys.eval('ratio', mmUnit)).toBe(0.5);
    expect(keys.eval('angle', mmUnit)).toBe(180);
  });
});

describe('typed access', () => {
  const defs: ConfigKeyDef[] = [
    { name: 'on', type: 'b', defaultValue: true },
    { name: 'off', type: 'b', defaultValue: false },
    { name: 'title', type: 's', defaultValue: 'x' },
    { name: 'kind', type: 'enum', options: ['a', 'b'], defaultValue: 'a' },
    { name: 'free', type: 'enum', defaultValue: 'z' },
    { name: 'len', type: 'f', unit: meterUnit, min: 0, max: 2, defaultValue: 1 },
    { name: 'mat', type: 'material', defaultValue: { color: [1, 0, 0] } },
    { name: 'style', type: 'linestyle' },
  ];

  it('gives defaults for unset keys and stored values otherwise', () => {
    const { keys } = makeKeys(defs, { title: 'stored', off: null });
    expect(keys.getBooleanValue('on')).toBe(true);
    expect(keys.getBooleanValue('off')).toBe(false);
    expect(keys.getStringValue('title')).toBe('stored');
  });

  it('warns on unknown reads and fails on unknown writes and type mismatches', () => {
    const { keys } = makeKeys(defs, { ghost: 42 });
    expect(keys.getFloatValue('ghost')).toBe(42);
    expect(warnings()).toEqual(['Unknown config key: ghost']);
    expect(() => keys.setFloatValue('ghost', 1)).toThrow('Unknown config key: ghost');
    expect(() => keys.getFloatValue('title')).toThrow('Expected FLOAT for config key: title');
    expect(() => keys.setBooleanValue('len', true)).toThrow('Expected BOOLEAN for config key: len');
    expect(() => keys.getLineStyle('mat')).toThrow('Expected LINE_STYLE for config key: mat');
  });

  it('falls back to the enum default for values outside the options', () => {
    const { keys, stored } = makeKeys(defs, { kind: 'gone', free: 'anything' });
    expect(getConfigEnum(keys, 'kind')).toBe('a');
    expect(getConfigEnum(keys, 'free')).toBe('anything');
    setConfigEnum(keys, 'kind', 'b');
    expect(stored.get('kind')).toBe('b');
    setConfigEnum(keys, 'kind', 'c');
    expect(stored.get('kind')).toBe('a');
  });

  it('converts FLOAT values between units and checks the kind', () => {
    const { keys, stored } = makeKeys(defs, { len: 1.5 });
    expect(getConfigFloat(keys, 'len', mmUnit)).toBe(1500);
    expect(keys.getLength('len')).toBe(1500);
    setConfigLength(keys, 'len', 5000);
    expect(stored.get('len')).toBe(2);
    setConfigFloat(keys, 'len', unitById('cm')!, 50);
    expect(stored.get('len')).toBe(0.5);
    expect(() => getConfigFloat(keys, 'len', degreeUnit)).toThrow(
      'Expected unit angle for config key: len',
    );
    expect(() => getConfigFloat(keys, 'title', mmUnit)).toThrow(
      'Expected FLOAT for config key: title',
    );
  });

  it('removes a value when set to nothing, so the default applies', () => {
    const { keys, stored, notified } = makeKeys(defs, { len: 1.5 });
    keys.setFloatValue('len', undefined);
    expect(stored.has('len')).toBe(false);
    expect(keys.getFloatValue('len')).toBe(1);
    expect(notified).toEqual(['len']);
  });

  it('hands out copies of materials and line styles', () => {
    const { keys } = makeKeys(defs);
    const m = keys.getMaterial<{ color: number[] }>('mat');
    m.color[0] = 0;
    expect(keys.getMaterial<{ color: number[] }>('mat').color[0]).toBe(1);
    const stored = new LineStyle({ lineWidth: 2, dashes: [1, 2] });
    const { keys: k2 } = makeKeys(defs, { style: stored });
    const copy = k2.getLineStyle('style');
    copy.dashes!.push(3);
    copy.lineWidth = 5;
    expect(k2.getLineStyle('style')).toEqual(new LineStyle({ lineWidth: 2, dashes: [1, 2] }));
    expect(keys.getLineStyle('style')).toEqual(new LineStyle());
    expect(keys.getLineStyle('style')).not.toBe(keys.getLineStyle('style'));
  });

  it('swaps booleans with a notification for each', () => {
    const { keys, stored, notified } = makeKeys(defs);
    swapBooleans(keys, 'on', 'off');
    expect([stored.get('on'), stored.get('off')]).toEqual([false, true]);
    expect(notified).toEqual(['on', 'off']);
  });

  it('stops notifying a removed listener', () => {
    const { keys } = makeKeys(defs);
    const seen: string[] = [];
    const listener = (n: string) => seen.push(n);
    keys.addListener(listener);
    keys.setStringValue('title', 'a');
    keys.removeListener(listener);
    keys.setStringValue('title', 'b');
    expect(seen).toEqual(['title']);
  });

  it('builds percent and section keys', () => {
    expect(percentKey('opacity', 1, 0.5)).toMatchObject({
      type: 'f',
      unit: scalarUnit,
      semantics: 'percent',
      step: 0.01,
      min: 0,
      max: 1,
      defaultValue: 0.5,
      details: false,
    });
    expect(sectionKey('Roof')).toEqual({ name: 'Roof', type: 'section', defaultValue: '' });
  });
});

describe('arrays and records', () => {
  function recordStore(rows: Record<string, unknown>[]): ConfigRecordStore & { moves: number } {
    return {
      moves: 0,
      count: () => rows.length,
      get: (_k, i, f) => rows[i]?.[f],
      set: (_k, i, f, _t, v) => {
        rows[i]![f] = v;
      },
      remove: (_k, i) => {
        rows.splice(i, 1);
      },
      move(_k, from, to) {
        this.moves++;
        const [row] = rows.splice(from, 1);
        rows.splice(to, 0, row!);
      },
    };
  }

  const defs: ConfigKeyDef[] = [
    { name: 'length', type: 'f', unit: mmUnit, defaultValue: 400 },
    { name: 'count', type: 'i', defaultValue: 3 },
    {
      name: 'posts',
      type: 'array',
      elementType: 'record',
      recordKeys: [
        { name: 'x', type: 'f', unit: mmUnit, min: '-length/2', max: 'length/2', defaultValue: 0 },
      ],
    },
    {
      name: 'gaps',
      type: 'array',
      elementType: 'f',
      unit: unitById('cm')!,
      defaultValue: [1, 'x', { value: 2 }],
    },
    { name: 'names', type: 'array', elementType: 's' },
  ];

  it('reads arrays of lengths in millimetres', () => {
    const { keys } = makeKeys(defs);
    expect(getConfigLengths(keys, 'gaps')).toEqual([10, 0, 20]);
    expect(() => getConfigLengths(keys, 'names')).toThrow(
      'Expected unit length for config key: names',
    );
    expect(getConfigLengths(keys, 'nothing')).toEqual([]);
  });

  it('lets record limits name the parent parameters', () => {
    const rows = [{ x: 0 }, { x: 10 }];
    const { keys } = makeKeys(defs, { length: 300 }, recordStore(rows));
    expect(recordCount(keys, 'posts')).toBe(2);
    const rec = recordConfigKeys(keys, 'posts', 1);
    rec.setFloatValue('x', 1000);
    expect(rows[1]!.x).toBe(150);
    rec.setFloatValue('x', -1000);
    expect(rows[1]!.x).toBe(-150);
    expect(() => recordCount(keys, 'gaps')).toThrow(
      'Expected an ARRAY of RECORD for config key: gaps',
    );
    expect(() => recordCount(keys, 'nope')).toThrow('Unknown config key: nope');
  });

  it.each([
    [1, 1],
    [0, 2],
    [2, 0],
    [-1, 0],
    [0.5, 1],
  ])('moveRecord(%s, %s) with two records changes nothing', (from, to) => {
    const rows = [{ x: 1 }, { x: 2 }];
    const store = recordStore(rows);
    const { keys, notified } = makeKeys(defs, {}, store);
    keys.moveRecord('posts', from, to);
    expect(rows).toEqual([{ x: 1 }, { x: 2 }]);
    expect(store.moves).toBe(0);
    expect(notified).toEqual([]);
  });

  it('moves and removes records with a notification', () => {
    const rows = [{ x: 1 }, { x: 2 }, { x: 3 }];
    const { keys, notified } = makeKeys(defs, {}, recordStore(rows));
    keys.moveRecord('posts', 0, 2);
    expect(rows.map((r) => r.x)).toEqual([2, 3, 1]);
    keys.removeRecord('posts', 1);
    expect(rows.map((r) => r.x)).toEqual([2, 1]);
    keys.removeRecord('posts', 5);
    expect(notified).toEqual(['posts', 'posts']);
  });

  it('counts no records without a record store', () => {
    const keys = new ConfigKeys(
      defs,
      () => undefined,
      () => {},
    );
    expect(recordCount(keys, 'posts')).toBe(0);
  });
});
