import { beforeAll, describe, expect, it } from 'vitest';
import { registerBuiltInTextureGenerators } from '../mesh/procedural';
import {
  encodeGeneratedTextureId,
  generatedTextureValues,
  generatorParameters,
  isLegacyTexture,
  readGeneratedParam,
  sameGeneratedTexture,
  textureColors,
  textureDisplayName,
} from './texture-widgets';

beforeAll(() => registerBuiltInTextureGenerators());

describe('generated texture ids', () => {
  it('has parameters for the built-in generators', () => {
    for (const g of ['brick', 'roof', 'rust', 'patina', 'stone', 'corrugated', 'surface', 'wood'])
      expect(generatorParameters(g).length, g).toBeGreaterThan(0);
    expect(generatorParameters('nope')).toEqual([]);
  });

  it('writes only set parameters that differ from their defaults', () => {
    const defs = generatorParameters('brick');
    expect(encodeGeneratedTextureId('brick', new Map(), defs)).toBe('gen:brick');
    const color = defs.find((d) => d.type === 'color')!;
    const seed = defs.find((d) => d.name === 'seed')!;
    const values = generatedTextureValues(`gen:brick:${seed.name}=7,${color.name}=ff8000`, defs);
    expect(encodeGeneratedTextureId('brick', values, defs)).toBe(`gen:brick:${color.name}=FF8000,${seed.name}=7`);
  });

  it('recognises the same texture whatever the parameter order', () => {
    const defs = generatorParameters('brick');
    const color = defs.find((d) => d.type === 'color')!;
    const a = `gen:brick:seed=3,${color.name}=112233`;
    const b = `gen:brick:${color.name}=112233,seed=3`;
    expect(sameGeneratedTexture(a, b)).toBe(true);
    expect(sameGeneratedTexture(a, 'gen:brick:seed=4')).toBe(false);
    expect(sameGeneratedTexture(a, 'plain.png')).toBe(false);
  });

  it.each([
    ['b', '1', true],
    ['b', 'true', true],
    ['b', '0', false],
    ['i', '12', 12],
    ['f', 'abc', undefined],
    ['s', '', undefined],
    ['enum', 'flat', 'flat'],
  ] as const)('reads a %s text %s', (type, text, value) => {
    expect(readGeneratedParam({ name: 'x', type }, text)).toBe(value);
  });

  it('names generated textures by generator and options, and lists their colours', () => {
    expect(textureDisplayName('wall.png')).toBe('wall.png');
    expect(textureDisplayName('gen:rust').startsWith('rust')).toBe(true);
    expect(textureColors('gen:brick').length).toBeGreaterThan(0);
    expect(textureColors('gen:brick')[0]).toMatch(/^#[0-9a-f]{6}$/);
    expect(isLegacyTexture('stone.r16')).toBe(true);
    expect(isLegacyTexture('stone.r16.png')).toBe(true);
    expect(isLegacyTexture('stone.png')).toBe(false);
  });
});
