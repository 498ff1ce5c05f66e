import { describe, expect, it } from 'vitest';
import { sectionKey, type ConfigKeyDef } from '../foundation/config-keys';
import { decimalsForStep, orderKeysForPanel } from './config-panel';

describe('panel order', () => {
  it('puts materials, textures and line styles after the other keys of their section', () => {
    const defs: ConfigKeyDef[] = [
      { name: 'm', type: 'material' },
      { name: 'a', type: 'f' },
      { name: 'b', type: 'f' },
      sectionKey('s2'),
      { name: 't', type: 'texture' },
      { name: 'l', type: 'linestyle' },
      { name: 'c', type: 'b' },
      { name: 'm2', type: 'material' },
    ];
    expect(orderKeysForPanel(defs).map((d) => d.name)).toEqual(['a', 'b', 'm', 's2', 'c', 't', 'l', 'm2']);
  });

  it.each([
    [0.5, 1],
    [0.01, 2],
    [0.0001, 3],
    [1, 0],
    [10, 0],
    [0, 0],
  ])('a step of %d shows %d decimals', (step, decimals) => {
    expect(decimalsForStep(step)).toBe(decimals);
  });
});
