import { describe, expect, it, vi } from 'vitest';
import { SolidPrimitive, type SolidKind } from '../elements/solid-primitive';
import { solidsContext } from '../elements/testing/solids-fixture';
import { LAST_SLOT } from '../storage/presets';
import {
  editNewElement,
  rememberedOf,
  rememberSettings,
  restoreRemembered,
  type RememberedSettings,
} from './new-element-dialog';

function primitive(kind: SolidKind = 'sphere'): SolidPrimitive {
  const p = new SolidPrimitive();
  p.context = solidsContext({}, 1);
  p.id = '1';
  p.setKind(kind);
  return p;
}

/** What a confirmed box of radius 7 with the label "L" and polarity "add" leaves behind. */
function rememberedBox(): RememberedSettings {
  const e = primitive('box');
  e.parameters.setFloatParameter('radius', 7);
  e.label = 'L';
  e.polarity = 'add';
  e.readAttribute('pos', '100,200,0', false);
  return rememberSettings(e, null);
}

describe('remembered settings of new elements', () => {
  it.each([
    {
      name: 'a known last kind is taken with its fields and parameters',
      lastKind: 'box',
      keep: false,
      kind: 'box',
      radius: 7,
      polarity: 'add',
    },
    {
      name: 'restoring the kind suppressed keeps the element kind and what is remembered for it',
      lastKind: 'box',
      keep: true,
      kind: 'sphere',
      radius: null,
      polarity: 'both',
    },
    {
      name: 'an empty last kind leaves the kind',
      lastKind: '',
      keep: false,
      kind: 'sphere',
      radius: null,
      polarity: 'both',
    },
    {
      name: 'a last kind the type does not have leaves the kind',
      lastKind: 'teapot',
      keep: false,
      kind: 'sphere',
      radius: null,
      polarity: 'both',
    },
  ])('$name', ({ lastKind, keep, kind, radius, polarity }) => {
    const record = { ...rememberedBox(), lastKind };
    const e = primitive('sphere');
    restoreRemembered(e, record, keep);
    expect(e.kind).toBe(kind);
    expect(e.parameters.has('radius') ? e.parameters.getFloat('radius') : null).toBe(radius);
    expect(e.polarity).toBe(polarity);
  });

  it('applies what is remembered for the kind the element ends up with, never its place', () => {
    const other = primitive('sphere');
    other.parameters.setFloatParameter('radius', 3);
    const record = rememberSettings(other, rememberedBox());
    expect(Object.keys(record.byKind).sort()).toEqual(['box', 'sphere']);
    const kept = primitive('box');
    restoreRemembered(kept, record, true);
    expect([
      kept.kind,
      kept.parameters.getFloat('radius'),
      kept.label,
      kept.toNode(false).pos,
    ]).toEqual(['box', 7, 'L', undefined]);
    const moved = primitive('box');
    restoreRemembered(moved, record);
    expect([moved.kind, moved.parameters.getFloat('radius'), moved.label]).toEqual([
      'sphere',
      3,
      '',
    ]);
  });

  it.each([
    ['no slot', null],
    ['a slot without the type', { Other: { lastKind: 'x' } }],
    ['a record that is not an object', { SolidPrimitive: 'box' }],
  ])('finds nothing in %s', (_name, slot) => {
    expect(rememberedOf(slot, 'SolidPrimitive')).toBeNull();
  });
});

describe('editNewElement', () => {
  function memoryStore(initial: unknown) {
    let value = initial;
    return {
      reserved: vi.fn(async (slot: string) => (slot === LAST_SLOT ? value : null)),
      setReserved: vi.fn(async (slot: string, v: unknown) => {
        if (slot === LAST_SLOT) value = v;
      }),
      get value() {
        return value;
      },
    };
  }

  it('restores before the dialog, stores on confirmation and keeps other types', async () => {
    const store = memoryStore({
      Other: { lastKind: 'k', byKind: {}, byFields: {} },
      SolidPrimitive: rememberedBox(),
    });
    const seen: string[] = [];
    const result = await editNewElement(primitive('sphere'), 'New', {
      store,
      dialog: async (e) => {
        seen.push(String(e.kind));
        (e as SolidPrimitive).setKind('cone');
        return e;
      },
    });
    expect(seen).toEqual(['box']);
    expect(result?.kind).toBe('cone');
    const slot = store.value as Record<string, RememberedSettings>;
    expect(slot.Other.lastKind).toBe('k');
    expect(slot.SolidPrimitive.lastKind).toBe('cone');
    expect(Object.keys(slot.SolidPrimitive.byKind).sort()).toEqual(['box', 'cone']);
  });

  it('stores nothing when the dialog is cancelled', async () => {
    const store = memoryStore(null);
    expect(
      await editNewElement(primitive(), 'New', { store, dialog: async () => null }),
    ).toBeNull();
    expect(store.setReserved).not.toHaveBeenCalled();
  });

  it('only warns when the store fails, and still opens the dialog', async () => {
    const broken = {
      reserved: async () => Promise.reject(new Error('disk')),
      setReserved: async () => Promise.reject(new Error('disk')),
    };
    const log = { warn: vi.fn() };
    const e = primitive();
    expect(await editNewElement(e, 'New', { store: broken, dialog: async (x) => x, log })).toBe(e);
    expect(log.warn.mock.calls.map((c) => c[0])).toEqual([
      'Could not restore the last settings for a new SolidPrimitive',
      'Could not store the last settings for a new SolidPrimitive',
    ]);
  });
});
