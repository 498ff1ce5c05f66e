// Page-side helpers of the WebGL browser tests: they run inside Chromium (or
// the program's own web view) and answer plain data to the test.

import type { RendererCapabilities } from '../renderer';
import {
  familySources,
  PROGRAM_FAMILIES,
  specialSources,
  SPECIAL_PROGRAMS,
  withInstanceMatrix,
  type ProgramFamily,
  type ProgramSources,
} from '../webgl-programs';

const INSTANCED_FAMILIES: ProgramFamily[] = ['shaded', 'textured', 'lines', 'shadowDepth', 'texturedShadowDepth'];

export * from './webgl-fixture';
export { drawChangedCopiesWebGl, drawSharedCopiesWebGl } from './shared-copies';
export { drawChangedLayerRunsWebGl } from './layer-runs';
export { drawPartialFrameWebGl, drawShadowedFrameAgainWebGl } from './partial-frames';

function compileAndLink(gl: WebGLRenderingContext, s: ProgramSources): string | null {
  const shader = (type: number, src: string): WebGLShader | string => {
    const sh = gl.createShader(type)!;
    gl.shaderSource(sh, src);
    gl.compileShader(sh);
    if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) return gl.getShaderInfoLog(sh) ?? 'compile';
    return sh;
  };
  const vs = shader(gl.VERTEX_SHADER, s.vertex);
  const fs = shader(gl.FRAGMENT_SHADER, s.fragment);
  if (typeof vs === 'string') return 'vertex: ' + vs;
  if (typeof fs === 'string') return 'fragment: ' + fs;
  const p = gl.createProgram()!;
  gl.attachShader(p, vs);
  gl.attachShader(p, fs);
  gl.linkProgram(p);
  const ok = gl.getProgramParameter(p, gl.LINK_STATUS);
  const log = ok ? null : 'link: ' + gl.getProgramInfoLog(p);
  gl.deleteProgram(p);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  return log;
}

/** Compiles and links every program family and special program of every set; answers the failures and, per set, the programs that linked. */
export function compileEverySet(sets: RendererCapabilities[]): {
  failures: string[];
  linked: string[][];
  textureLod: boolean;
} {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 4;
  const gl = canvas.getContext('webgl');
  if (!gl) return { failures: ['no webgl context'], linked: [], textureLod: false };
  const textureLod = !!gl.getExtension('EXT_shader_texture_lod');
  const ctx = { textureLod };
  const failures: string[] = [];
  const linked: string[][] = [];
  for (const c of sets) {
    const all = [
      ...PROGRAM_FAMILIES.map((f) => familySources(f, c, ctx)),
      ...SPECIAL_PROGRAMS.map((n) => specialSources(n, c, ctx)),
    ];
    const ok: string[] = [];
    // the instancing variants of the families that place shared nodes must link as well
    for (const f of INSTANCED_FAMILIES) {
      const s = withInstanceMatrix(familySources(f, c, { ...ctx, instancing: true }));
      const e = compileAndLink(gl, s);
      if (e) failures.push(s.name + ' with instance matrices ' + JSON.stringify(c) + ': ' + e);
    }
    for (const s of all) {
      const e = compileAndLink(gl, s);
      if (e) failures.push(s.name + ' ' + JSON.stringify(c) + ': ' + e);
      else ok.push(s.name);
    }
    linked.push(ok);
  }
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return { failures, linked, textureLod };
}
