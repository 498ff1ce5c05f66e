import { describe, expect, it } from 'vitest';

import { Color } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import {
  MATERIAL_GROUPS,
  MATERIAL_LIBRARY,
  Material,
  ShaderProgram,
  defaultMaterial,
  isAnimatedMaterial,
  libraryMaterial,
  libraryPreset,
  materialFromAttributes,
  materialFromJson,
  materialKey,
  materialToAttributes,
  materialToJson,
  programAxisLocked,
  programNumberParam,
  programVec3Param,
  scaledUv,
} from './material';

describe('the material record', () => {
  it('a library material writes its id and only what it changes, and reads back equal', () => {
    const brick = libraryMaterial('brick_red')!;
    expect(materialToJson(brick)).toEqual({ m: 'brick_red' });
    expect(materialFromJson({ m: 'brick_red' }).equals(brick)).toBe(true);
    brick.roughness = 0.5;
    expect(materialToJson(brick)).toEqual({ m: 'brick_red', roughness: 0.5 });
    expect(materialFromJson(materialToJson(brick)).equals(brick)).toBe(true);
    // The full record keeps every field.
    expect(Object.keys(materialToJson(brick, true, true)).sort()).toEqual(
      [
        '_type',
        'color',
        'emission',
        'm',
        'metalness',
        'repeat',
        'roughness',
        'texScaleX',
        'texScaleY',
        'texture',
      ].sort(),
    );
  });

  it.each([
    [
      'one scale component given keeps 1 for the other',
      { m: 'oak', texScaleX: 2 },
      (m: Material) => [m.texScale.x, m.texScale.y],
      [2, 1],
    ],
    [
      'the older textureScale object',
      { textureScale: { x: 3, y: 4 } },
      (m: Material) => [m.texScale.x, m.texScale.y],
      [3, 4],
    ],
    [
      'a null texture means none',
      { m: 'brick_red', texture: null },
      (m: Material) => m.texture,
      undefined,
    ],
    [
      'no texture key takes the library texture',
      { m: 'brick_red' },
      (m: Material) => m.texture?.slice(0, 10),
      'gen:brick:',
    ],
    [
      'a record without id or colour is light grey',
      {},
      (m: Material) => [m.color.toHex(), m.metalness, m.roughness],
      ['e6e6e6ff', 0.2, 0.8],
    ],
    [
      'numbers as texts',
      { metalness: '0.25', roughness: 'x', repeat: 'true' },
      (m: Material) => [m.metalness, m.roughness, m.repeat],
      [0.25, 0.8, true],
    ],
    [
      'an older program name',
      { special: 'water' },
      (m: Material) => m.program?.numberParam('waveAmp'),
      0.2,
    ],
    [
      'an older program object',
      { special: { name: 'wood', params: { ringScale: { type: 'float', value: 2 } } } },
      (m: Material) => m.program?.numberParam('ringScale'),
      2,
    ],
    [
      'params that are not JSON give the defaults',
      { program: 'smoke', params: '{oops' },
      (m: Material) => m.program?.numberParam('density'),
      0.55,
    ],
    [
      'an entry with a program lends it to no record',
      { m: 'water_calm' },
      (m: Material) => m.program,
      undefined,
    ],
  ])('%s', (_, record, pick, expected) => {
    expect(pick(materialFromJson(record))).toEqual(expected);
  });

  it('a material with a program keeps every field and reads back equal', () => {
    const water = libraryMaterial('water_calm')!;
    const rec = materialToJson(water);
    expect(rec.program).toBe('water');
    expect(rec.color).toBe('1e5a82d9');
    expect(JSON.parse(rec.params as string).waterTint).toEqual({
      type: 'vec3',
      value: { x: 0.1, y: 0.33, z: 0.45 },
    });
    expect(materialFromJson(rec).equals(water)).toBe(true);
    expect(isAnimatedMaterial(water)).toBe(true);
    expect(materialFromJson(null).equals(defaultMaterial())).toBe(true);
  });
});

describe('material equality and keys', () => {
  const brick = libraryMaterial('brick_red')!;
  const anonymous = brick.clone();
  delete anonymous.id;
  const buff = brick.clone();
  buff.id = 'brick_buff';
  it.each([
    ['the same fields without an id', anonymous, true],
    ['the same fields under another id', buff, false],
    ['the "none" material', libraryMaterial('none')!, false],
    ['another colour', brick.withColor(new Color(0, 0, 0, 1)), false],
  ])('brick_red against %s', (_, other, equal) => {
    expect(brick.equals(other)).toBe(equal);
    expect(other.equals(brick)).toBe(equal);
  });

  it('"none" equals only itself', () => {
    const none = libraryMaterial('none')!;
    const plain = none.clone();
    delete plain.id;
    expect(none.equals(plain)).toBe(false);
    expect(none.equals(libraryPreset('none'))).toBe(true);
  });

  it('programs compare vectors within their tolerances', () => {
    const a = new ShaderProgram('wood');
    const b = a.clone();
    (b.values.get('grainAxis')!.value as Vec3).x = 5e-6;
    expect(a.equals(b)).toBe(true);
    (b.values.get('grainAxis')!.value as Vec3).x = 5e-5;
    expect(a.equals(b)).toBe(false);
  });

  it('the key of the default material, and of a program', () => {
    expect(materialKey(defaultMaterial())).toBe('e6e6e6ff||0|0.85|0|1,1|0|');
    expect(materialKey(undefined)).toBe('null');
    const fire = new Material(undefined, undefined, undefined, undefined, undefined, 'fire');
    expect(materialKey(fire).split('|')[7]).toMatch(
      /^fire;axisLocked=true;coreColor=1,0.85,0.35;flickerSpeed=6;/,
    );
  });
});

describe('programs', () => {
  it('fills registry defaults and reads parameters with fallbacks', () => {
    const smoke = new ShaderProgram('smoke', new Map([['density', { type: 'float', value: 0.9 }]]));
    expect(smoke.values.size).toBe(8);
    expect(programNumberParam(smoke.values, 'smoke', 'density')).toBe(0.9);
    expect(programNumberParam(undefined, 'smoke', 'puffScale')).toBe(2.5);
    expect(programNumberParam(undefined, 'smoke', 'unknown')).toBe(0);
    expect(programVec3Param(undefined, 'fire', 'tipColor')).toEqual(new Vec3(0.85, 0.2, 0.05));
    expect(programAxisLocked(undefined, 'fire')).toBe(true);
    expect(programAxisLocked(undefined, 'water')).toBe(false);
    expect(new ShaderProgram('mystery').values.size).toBe(0);
  });
});

describe('the library', () => {
  it('holds 73 entries in 11 groups, textured entries repeating', () => {
    expect(MATERIAL_LIBRARY.length).toBe(73);
    expect(new Set(MATERIAL_LIBRARY.map((e) => e.id)).size).toBe(73);
    expect(MATERIAL_GROUPS).toEqual([
      'other',
      'metal',
      'rust',
      'stone',
      'masonry',
      'roofing',
      'ground',
      'surface',
      'glass',
      'water',
      'wood',
    ]);
    for (const e of MATERIAL_LIBRARY) {
      expect(e.material.repeat, e.id).toBe(!!e.material.texture);
      expect(e.material.emission).toBe(0);
    }
    expect(libraryPreset('oak')!.id).toBeUndefined();
    expect(libraryPreset('paper_white')!.id).toBe('paper_white');
    expect(libraryMaterial('oak')!.id).toBe('oak');
    expect(libraryMaterial('nothing')).toBeUndefined();
  });

  it('scales texture coordinates of repeating materials by the tile size', () => {
    const oak = libraryMaterial('oak')!;
    expect(scaledUv(oak, new Vec2(0.924, 1.848))).toEqual(new Vec2(1, 2));
    oak.texScale = new Vec2(0, 2);
    expect(scaledUv(oak, new Vec2(3, 3))).toEqual(new Vec2(3, 1.5));
    expect(scaledUv(defaultMaterial(), new Vec2(3, 3))).toEqual(new Vec2(3, 3));
  });
});

describe('the material as a plan value', () => {
  it('starts from mid grey and takes what is absent from the library entry', () => {
    expect(materialFromAttributes({}).color.toHex()).toBe('808080ff');
    const glass = materialFromAttributes({ m: 'glass_clear' });
    expect(glass.equals(libraryMaterial('glass_clear'))).toBe(true);
    const scaled = materialFromAttributes({ m: 'oak', texScaleY: '3' });
    expect([scaled.texScale.x, scaled.texScale.y]).toEqual([1, 3]);
    expect(materialFromAttributes({ repeat: '1' }).repeat).toBe(true);
  });

  it('writes what differs from the entry and reads back equal', () => {
    const brick = libraryMaterial('brick_red')!;
    brick.metalness = 0.3;
    expect(materialToAttributes(brick)).toEqual({ m: 'brick_red', metalness: '0.3' });
    expect(materialFromAttributes(materialToAttributes(brick)).equals(brick)).toBe(true);
    const bare = libraryMaterial('brick_red')!;
    delete bare.texture;
    expect(materialToAttributes(bare).texture).toBe('');
    expect(materialFromAttributes(materialToAttributes(bare)).texture).toBeUndefined();
    const wood = new Material(
      new Color(128 / 255, 102 / 255, 77 / 255, 1),
      undefined,
      0,
      0.7,
      0,
      'wood',
    );
    expect(materialFromAttributes(materialToAttributes(wood)).equals(wood)).toBe(true);
    // Older plans carry program values as typed children.
    const old = materialFromAttributes({ program: 'wood' }, [
      { kind: 'float', name: 'ringScale', value: '3' },
      { kind: 'vec3', name: 'grainAxis', value: '1,0,0' },
    ]);
    expect(old.program!.numberParam('ringScale')).toBe(3);
    expect(old.program!.values.get('grainAxis')!.value).toEqual(new Vec3(1, 0, 0));
  });
});
