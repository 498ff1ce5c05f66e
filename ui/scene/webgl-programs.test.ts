import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultCapabilities, type RendererCapabilities } from './renderer';
import { fakeGl } from './testing/webgl-fake-gl';
import {
  buildCorePrograms,
  buildPrograms,
  completePrograms,
  declarationLine,
  declarations,
  familySources,
  minimalCapabilities,
  specialSources,
  type BuiltPrograms,
  type ProgramTable,
  GLSL_MAT4,
  GLSL_VEC4,
} from './webgl-programs';

const ctx = { textureLod: true };
const caps = (over: Partial<RendererCapabilities>): RendererCapabilities => ({
  ...minimalCapabilities(),
  ...over,
});

function uniformNames(source: string): string[] {
  return [...source.matchAll(/^ {2}uniform \w+ (\w+)/gm)].map((m) => m[1]);
}

afterEach(() => vi.restoreAllMocks());

describe('declarations', () => {
  it('pairs names with type codes and rejects odd or non-text input', () => {
    expect(declarations('a', 0, 'b', GLSL_MAT4)).toEqual([
      { name: 'a', type: 0 },
      { name: 'b', type: 8 },
    ]);
    expect(() => declarations('a')).toThrow('illegal argument');
    expect(() => declarations(3, 0)).toThrow('illegal argument');
    expect(declarationLine('uniform', { name: 'x', type: GLSL_VEC4, length: 3 })).toBe(
      '  uniform vec4 x[3];',
    );
  });
});

describe('generated sources', () => {
  it('declare only ambient, exposure and tone mapping with every feature off', () => {
    for (const family of ['shaded', 'textured'] as const) {
      const s = familySources(family, minimalCapabilities(), ctx);
      const extra = family === 'textured' ? ['uSampler', 'uAlphaCutoff', 'uTextureTint'] : [];
      expect(uniformNames(s.fragment)).toEqual([
        'ambientLightColor',
        'uExposure',
        'uToneMapping',
        ...extra,
      ]);
      expect(s.fragment).not.toContain('#extension');
    }
  });

  it('add each feature’s declarations with its switches', () => {
    const cases: [Partial<RendererCapabilities>, string[], string[]][] = [
      [
        { directionalLight: true },
        ['cameraPos', 'lightDirection', 'directionalLightColor'],
        ['directionalShadowMap'],
      ],
      [
        { directionalLight: true, directionalShadow: true },
        ['directionalShadowMap', 'uShadowFade'],
        ['coneShadowMap'],
      ],
      [{ directionalShadow: true }, [], ['directionalShadowMap', 'cameraPos']],
      [
        { pointLight: true, pointLightShadow: true },
        ['pointLightColor', 'pointLightPos', 'pointShadowEnabled', 'coneShadowMap'],
        [],
      ],
      [
        { dynamicLights: 3 },
        ['spotLightPosRange', 'spotLightColorCone', 'spotLightDirCos', 'spotLightCount'],
        ['spotLightMVPMatrix'],
      ],
      [
        { dynamicLights: 3, spotShadow: true },
        ['spotLightMVPMatrix', 'spotShadowEnabled', 'coneShadowMap'],
        [],
      ],
      [{ spotShadow: true }, [], ['spotLightMVPMatrix', 'coneShadowMap']],
      [{ cubeMap: true }, ['cameraPos', 'uEnvCube', 'uEnvIntensity'], []],
      [{ fog: true }, ['cameraPos', 'uFogColor', 'uFogStart', 'uFogEnd'], []],
    ];
    for (const [over, present, absent] of cases) {
      const s = familySources('shaded', caps(over), ctx);
      const names = uniformNames(s.fragment);
      for (const n of present) expect(names, JSON.stringify(over) + ' ' + n).toContain(n);
      for (const n of absent) expect(names, JSON.stringify(over) + ' ' + n).not.toContain(n);
    }
    const spots = familySources('shaded', caps({ dynamicLights: 3 }), ctx);
    expect(spots.fragment).toContain('  uniform vec4 spotLightPosRange[3];');
    const shadowed = familySources(
      'shaded',
      caps({
        directionalLight: true,
        directionalShadow: true,
        pointLight: true,
        pointLightShadow: true,
      }),
      ctx,
    );
    expect(uniformNames(shadowed.vertex)).toEqual([
      'mvpMatrix',
      'transform',
      'uObjectMatrix',
      'pointLightMVPMatrix',
      'directionalLightMVPMatrix',
    ]);
    expect(shadowed.vertex).toContain('varying vec4 directionalLightShadowPos;');
  });

  it('sample the environment with a level of detail only when the context offers it', () => {
    const on = familySources('shaded', caps({ cubeMap: true }), { textureLod: true });
    const off = familySources('shaded', caps({ cubeMap: true }), { textureLod: false });
    expect(
      on.fragment.startsWith(
        '#extension GL_EXT_shader_texture_lod : enable\nprecision highp float;',
      ),
    ).toBe(true);
    expect(on.fragment).toContain('textureCubeLodEXT(uEnvCube, R, roughness * 3.0)');
    expect(off.fragment.startsWith('precision highp float;')).toBe(true);
    expect(off.fragment).not.toContain('LodEXT');
  });

  it('fog lines only when fog is on, never in the backdrop colour program', () => {
    const fogged = caps({ fog: true });
    expect(uniformNames(familySources('lines', fogged, ctx).fragment)).toEqual([
      'cameraPos',
      'uFogColor',
      'uFogStart',
      'uFogEnd',
    ]);
    expect(uniformNames(familySources('backdropColor', fogged, ctx).fragment)).toEqual([]);
    expect(
      uniformNames(familySources('backdropTexture', defaultCapabilities(), ctx).fragment),
    ).toEqual([
      'ambientLightColor',
      'uExposure',
      'uToneMapping',
      'uSampler',
      'uAlphaCutoff',
      'uTextureTint',
    ]);
  });

  it('take one shadow sample at quality 0 and sixteen otherwise', () => {
    const q0 = familySources(
      'shaded',
      caps({ directionalLight: true, directionalShadow: true }),
      ctx,
    );
    const q1 = familySources(
      'shaded',
      caps({ directionalLight: true, directionalShadow: true, shadowQuality: 1 }),
      ctx,
    );
    expect(q0.fragment).not.toContain('/ 5000.0');
    expect(q1.fragment).toContain('/ 5000.0');
  });

  it('give the smoke program a directional colour only with a directional light', () => {
    expect(uniformNames(specialSources('smoke', caps({}), ctx).fragment)).not.toContain(
      'directionalLightColor',
    );
    expect(
      uniformNames(specialSources('smoke', caps({ directionalLight: true }), ctx).fragment),
    ).toContain('directionalLightColor');
    expect(uniformNames(specialSources('fire', caps({}), ctx).fragment)).toContain('uColorB');
  });
});

describe('buildPrograms', () => {
  const full: RendererCapabilities = {
    ...defaultCapabilities(),
    directionalLight: true,
    directionalShadow: true,
    pointLight: true,
    pointLightShadow: true,
    cubeMap: true,
    fog: true,
    dynamicLights: 8,
    spotShadow: true,
  };

  function spotsDeclared(fragment: string): number {
    const m = /uniform vec4 spotLightPosRange\[(\d+)\]/.exec(fragment);
    return m ? +m[1] : 0;
  }

  it('drops the spot shadow, fog, then halves the spot lights to none', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { gl } = fakeGl({ links: (_v, f) => spotsDeclared(f) === 0 });
    const built = buildPrograms(gl, full, ctx, 'WebGlRenderer');
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([
      '[WebGlRenderer] shaders did not link with a moving-light shadow; dropping it',
      '[WebGlRenderer] shaders did not link; dropping fog',
      '[WebGlRenderer] shaders did not link; retrying with 4 spot lights',
      '[WebGlRenderer] shaders did not link; retrying with 2 spot lights',
      '[WebGlRenderer] shaders did not link; retrying with 1 spot lights',
      '[WebGlRenderer] shaders did not link; retrying with 0 spot lights',
    ]);
    expect(built.capabilities).toMatchObject({
      spotShadow: false,
      fog: false,
      dynamicLights: 0,
      cubeMap: true,
    });
    expect(built.programs.shaded?.isLinked()).toBe(true);
    expect([...built.programs.special.keys()]).toEqual(['water', 'wood', 'fire', 'smoke']);
  });

  it('drops environment reflections last and stops at the minimal set', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { gl, links } = fakeGl({ links: () => false });
    const built = buildPrograms(gl, { ...full, dynamicLights: 1 }, ctx, 'R');
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[R] shaders did not link with a moving-light shadow; dropping it',
      '[R] shaders did not link; dropping fog',
      '[R] shaders did not link; retrying with 0 spot lights',
      '[R] shaders did not link; dropping environment reflections',
    ]);
    expect(built.programs.shaded?.isLinked()).toBe(false);
    expect(built.programs.special.size).toBe(0);
    expect(error.mock.calls.some((c) => c[0] === 'shaders not linked ')).toBe(true);
    expect(links.length).toBeGreaterThan(0);
  });

  it('keeps a set whose standard programs link once a special program links too', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // the water program links only without the environment cube
    const { gl } = fakeGl({
      links: (v, f) => !(f.includes('uWaterTint') && f.includes('uEnvCube')),
    });
    const built = buildPrograms(gl, { ...defaultCapabilities(), cubeMap: true }, ctx, 'R');
    expect(built.capabilities.cubeMap).toBe(false);
    expect(built.programs.special.get('water')?.isLinked()).toBe(true);
  });

  it('builds the shadow depth programs only when a shadow is on', () => {
    const { gl } = fakeGl();
    expect(buildPrograms(gl, minimalCapabilities(), ctx, 'R').programs.shadowDepth).toBeNull();
    const withShadow = buildPrograms(
      gl,
      caps({ pointLight: true, pointLightShadow: true }),
      ctx,
      'R',
    );
    expect(withShadow.programs.shadowDepth?.isLinked()).toBe(true);
    expect(withShadow.programs.texturedShadowDepth?.isLinked()).toBe(true);
  });
});

describe('building the standard programs first and the rest when a frame needs them', () => {
  const full: RendererCapabilities = {
    ...defaultCapabilities(),
    directionalLight: true,
    pointLight: true,
    pointLightShadow: true,
    cubeMap: true,
    fog: true,
    dynamicLights: 4,
    spotShadow: true,
  };
  const spots = (f: string): number => +(/spotLightPosRange\[(\d+)\]/.exec(f)?.[1] ?? 0);
  // What a GPU links, by the program's sources.
  const gpus: [string, (v: string, f: string) => boolean][] = [
    ['links everything', () => true],
    ['links nothing with spot lights', (_v, f) => spots(f) === 0],
    ['links the water program only without the environment cube', (_v, f) => !(f.includes('uWaterTint') && f.includes('uEnvCube'))],
    ['never links the wood program', (_v, f) => !f.includes('uRingScale')],
    ['links nothing', () => false],
  ];
  const shape = (t: ProgramTable) => ({
    shaded: t.shaded?.isLinked() ?? null,
    textured: t.textured?.isLinked() ?? null,
    lines: t.lines?.isLinked() ?? null,
    backdropColor: t.backdropColor?.isLinked() ?? null,
    backdropTexture: t.backdropTexture?.isLinked() ?? null,
    shadowDepth: t.shadowDepth?.isLinked() ?? null,
    texturedShadowDepth: t.texturedShadowDepth?.isLinked() ?? null,
    special: [...t.special].map(([name, p]) => [name, p.isLinked()]),
  });
  const logged = (run: () => BuiltPrograms) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const built = run();
    const messages = [...warn.mock.calls, ...error.mock.calls.filter((c) => typeof c[0] === 'string' && c[0].startsWith('Failed'))].map((c) => c.join(' '));
    vi.restoreAllMocks();
    return { capabilities: built.capabilities, programs: shape(built.programs), messages };
  };

  it.each(gpus)('ends with the set and the warnings of building all at once on a GPU that %s', (_name, links) => {
    const eager = logged(() => buildPrograms(fakeGl({ links }).gl, full, ctx, 'R'));
    const gl = fakeGl({ links }).gl;
    const split = logged(() => completePrograms(gl, buildCorePrograms(gl, full, ctx, 'R'), ctx, 'R'));
    expect(split).toEqual(eager);
  });

  it('compiles no backdrop or special-material program for the standard set', () => {
    const { gl, links } = fakeGl();
    const built = buildCorePrograms(gl, full, ctx, 'R');
    expect(built.programs.shaded?.isLinked()).toBe(true);
    expect(built.programs.shadowDepth?.isLinked()).toBe(true);
    expect(built.programs.backdropColor).toBeNull();
    expect(built.programs.special.size).toBe(0);
    expect(links.some((l) => /uWaterTint|uRingScale|uColorB|uCamRight/.test(l.fragment + l.vertex))).toBe(false);
  });
});
