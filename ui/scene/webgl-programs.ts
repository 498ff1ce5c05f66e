// GLSL ES 1.00 programs of the WebGL renderer, generated from the effective
// capabilities: a switched-off feature leaves its uniforms, varyings and code
// out, so weak GPUs get small programs. When the full set does not link, the
// set is rebuilt with one feature less at a time.

import type { RendererCapabilities } from './renderer';

// ---------------------------------------------------------------------------
// Declarations

/** GLSL type codes. */
export const GLSL_FLOAT = 0;
export const GLSL_INT = 1;
export const GLSL_UINT = 2;
export const GLSL_VEC2 = 3;
export const GLSL_VEC3 = 4;
export const GLSL_VEC4 = 5;
export const GLSL_MAT2 = 6;
export const GLSL_MAT3 = 7;
export const GLSL_MAT4 = 8;
export const GLSL_BOOL = 9;
export const GLSL_SAMPLER2D = 10;
export const GLSL_SAMPLERCUBE = 11;

const GLSL_TYPE_NAMES = [
  'float',
  'int',
  'uint',
  'vec2',
  'vec3',
  'vec4',
  'mat2',
  'mat3',
  'mat4',
  'bool',
  'sampler2D',
  'samplerCube',
];

export interface Declaration {
  name: string;
  type: number;
  length?: number;
}

/** A declaration list from name, code, name, code, ... */
export function declarations(...args: unknown[]): Declaration[] {
  if (args.length % 2 !== 0) throw new Error('illegal argument');
  const out: Declaration[] = [];
  for (let i = 0; i < args.length; i += 2) {
    const name = args[i];
    const type = args[i + 1];
    if (typeof name !== 'string') throw new Error('illegal argument');
    if (typeof type !== 'number' || !(type >= 0 && type < GLSL_TYPE_NAMES.length))
      throw new Error('illegal argument');
    out.push({ name, type });
  }
  return out;
}

export function glslTypeName(code: number): string {
  return GLSL_TYPE_NAMES[code] ?? 'float';
}

/** "  storage type name[length];" */
export function declarationLine(storage: string, d: Declaration): string {
  return (
    '  ' +
    storage +
    ' ' +
    glslTypeName(d.type) +
    ' ' +
    d.name +
    (d.length !== undefined ? '[' + d.length + ']' : '') +
    ';'
  );
}

// ---------------------------------------------------------------------------
// The GL program object

/** The parts of a WebGL 1 context the programs use (a fake one will do in tests). */
export type GL = WebGLRenderingContext;

export interface ProgramSources {
  name: string;
  vertex: string;
  fragment: string;
  vertexUniforms: Declaration[];
  attributes: Declaration[];
  fragmentUniforms: Declaration[];
  capabilities: RendererCapabilities;
}

export type UniformValue = number | boolean | ArrayLike<number>;

export class GlProgram {
  readonly gl: GL;
  readonly program: WebGLProgram | null;
  readonly capabilities: RendererCapabilities;
  readonly vertexUniforms: Declaration[];
  readonly attributes: Declaration[];
  readonly fragmentUniforms: Declaration[];
  readonly name: string;
  private readonly uniforms = new Map<
    string,
    { decl: Declaration; location: WebGLUniformLocation | null }
  >();
  private readonly attributeLocations = new Map<string, number>();

  constructor(
    gl: GL,
    program: WebGLProgram | null,
    capabilities: RendererCapabilities,
    vertexUniforms: Declaration[],
    attributes: Declaration[],
    fragmentUniforms: Declaration[],
    name = '',
  ) {
    this.gl = gl;
    this.program = program;
    this.capabilities = { ...capabilities };
    this.vertexUniforms = vertexUniforms;
    this.attributes = attributes;
    this.fragmentUniforms = fragmentUniforms;
    this.name = name;
    if (!program) return;
    const look = (list: Declaration[], stage: string): void => {
      for (const d of list) {
        if (this.uniforms.has(d.name)) continue;
        const location = gl.getUniformLocation(program, d.name);
        if (location === null)
          console.warn(
            stage +
              ' uniform "' +
              d.name +
              '" not defined or used. NOTE Unused uniforms are stripped.',
          );
        this.uniforms.set(d.name, { decl: d, location });
      }
    };
    look(vertexUniforms, 'Vertex');
    look(fragmentUniforms, 'Fragment');
    for (const a of attributes) {
      const location = gl.getAttribLocation(program, a.name);
      if (location >= 0) this.attributeLocations.set(a.name, location);
    }
  }

  isLinked(): boolean {
    return this.program !== null;
  }
  /** Whether the program declares the uniform (whether or not the compiler kept it). */
  declares(name: string): boolean {
    return this.uniforms.has(name) || this.declared(name);
  }
  private declared(name: string): boolean {
    return (
      this.vertexUniforms.some((d) => d.name === name) ||
      this.fragmentUniforms.some((d) => d.name === name)
    );
  }
  getUniform(name: string): WebGLUniformLocation | null {
    const u = this.uniforms.get(name);
    if (!u) {
      console.warn('uniform "' + name + '" used but not defined');
      return null;
    }
    return u.location;
  }
  getAttribute(name: string): number {
    return this.attributeLocations.get(name) ?? -1;
  }
  enable(): void {
    if (!this.program) return;
    this.gl.useProgram(this.program);
    for (const l of this.attributeLocations.values()) this.gl.enableVertexAttribArray(l);
  }
  disable(): void {
    if (!this.program) return;
    for (const l of this.attributeLocations.values()) this.gl.disableVertexAttribArray(l);
  }
  /** Sets a declared uniform by its type; a stripped one is skipped. */
  set(name: string, value: UniformValue): void {
    const u = this.uniforms.get(name);
    if (!u) {
      if (!this.program) return;
      console.warn('uniform "' + name + '" used but not defined');
      return;
    }
    const loc = u.location;
    if (loc === null) return;
    const gl = this.gl;
    const v = value as ArrayLike<number>;
    switch (u.decl.type) {
      case GLSL_FLOAT:
        if (u.decl.length !== undefined) gl.uniform1fv(loc, v as Float32Array);
        else gl.uniform1f(loc, +value);
        break;
      case GLSL_INT:
      case GLSL_UINT:
      case GLSL_BOOL:
      case GLSL_SAMPLER2D:
      case GLSL_SAMPLERCUBE:
        gl.uniform1i(loc, typeof value === 'boolean' ? (value ? 1 : 0) : (value as number) | 0);
        break;
      case GLSL_VEC2:
        gl.uniform2fv(loc, v as Float32Array);
        break;
      case GLSL_VEC3:
        gl.uniform3fv(loc, v as Float32Array);
        break;
      case GLSL_VEC4:
        gl.uniform4fv(loc, v as Float32Array);
        break;
      case GLSL_MAT2:
        gl.uniformMatrix2fv(loc, false, v as Float32Array);
        break;
      case GLSL_MAT3:
        gl.uniformMatrix3fv(loc, false, v as Float32Array);
        break;
      case GLSL_MAT4:
        gl.uniformMatrix4fv(loc, false, v as Float32Array);
        break;
    }
  }
  delete(): void {
    if (this.program) this.gl.deleteProgram(this.program);
  }
}

function compileShader(gl: GL, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) {
    console.error('Shader could not be compiled : ' + 'no shader object');
    return null;
  }
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    console.error('Shader could not be compiled : ' + gl.getShaderInfoLog(shader));
    gl.deleteShader(shader);
    return null;
  }
  return shader;
}

function linkShaders(gl: GL, shaders: (WebGLShader | null)[]): WebGLProgram | null {
  for (let i = 0; i < shaders.length; i++) {
    if (!shaders[i]) {
      console.error('linkProgram: skipping null shader at index', i);
      for (const s of shaders) if (s) gl.deleteShader(s);
      return null;
    }
  }
  const program = gl.createProgram();
  if (!program) return null;
  for (const s of shaders) gl.attachShader(program, s!);
  gl.linkProgram(program);
  const ok = gl.getProgramParameter(program, gl.LINK_STATUS);
  for (const s of shaders) {
    gl.detachShader(program, s!);
    gl.deleteShader(s!);
  }
  if (!ok) {
    console.error('shaders not linked ', shaders, gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  return program;
}

/** Compiles and links generated sources; an unlinked program when anything fails. */
export function createGlProgram(gl: GL, s: ProgramSources): GlProgram {
  const vs = compileShader(gl, gl.VERTEX_SHADER, s.vertex);
  const fs = compileShader(gl, gl.FRAGMENT_SHADER, s.fragment);
  const program = linkShaders(gl, [vs, fs]);
  return new GlProgram(
    gl,
    program,
    s.capabilities,
    s.vertexUniforms,
    s.attributes,
    s.fragmentUniforms,
    s.name,
  );
}

// ---------------------------------------------------------------------------
// Source assembly

export interface ShaderParts {
  extensions?: string[];
  uniforms: Declaration[];
  attributes?: Declaration[];
  varyings: Declaration[];
  chunks: string[];
  main: string;
}

export function fragmentSource(p: ShaderParts): string {
  const lines: string[] = [];
  for (const e of p.extensions ?? []) lines.push('#extension ' + e + ' : enable');
  lines.push('precision highp float;');
  for (const d of p.uniforms) lines.push(declarationLine('uniform', d));
  for (const d of p.varyings) lines.push(declarationLine('varying', d));
  lines.push(...p.chunks, p.main);
  return lines.join('\n');
}

export function vertexSource(p: ShaderParts): string {
  const lines: string[] = ['precision highp float;'];
  for (const d of p.uniforms) lines.push(declarationLine('uniform', d));
  for (const d of p.attributes ?? []) lines.push(declarationLine('attribute', d));
  for (const d of p.varyings) lines.push(declarationLine('varying', d));
  lines.push(...p.chunks, p.main);
  return lines.join('\n');
}

/** What the context offers beyond the capabilities. */
export interface ProgramContext {
  /** "EXT_shader_texture_lod" is available. */
  textureLod: boolean;
  /**
   * Instanced drawing is available: the programs that place objects by
   * `uObjectMatrix` also take a per-instance matrix attribute, so that all
   * copies of a shared node go out in one draw call.
   */
  instancing?: boolean;
}

/** The per-instance matrix attribute of the instancing programs (four vec4 locations). */
export const INSTANCE_MATRIX_ATTRIBUTE = 'aInstanceMatrix';

/**
 * The program with the per-instance matrix applied after the object matrix
 * wherever the object matrix places a vertex. The attribute is left out of
 * the attribute list on purpose: `enable` switches on only the per-vertex
 * arrays, and the renderer binds the instance columns itself for an
 * instanced draw (otherwise it is a constant the shader ignores, since the
 * object matrix is only applied with `transform` on).
 */
export function withInstanceMatrix(s: ProgramSources): ProgramSources {
  const head = 'precision highp float;';
  return {
    ...s,
    vertex: s.vertex
      .replace(head, head + '\nattribute mat4 ' + INSTANCE_MATRIX_ATTRIBUTE + ';')
      .split('uObjectMatrix * ')
      .join('uObjectMatrix * ' + INSTANCE_MATRIX_ATTRIBUTE + ' * '),
  };
}

const hasD = (c: RendererCapabilities): boolean => c.directionalLight;
const hasDS = (c: RendererCapabilities): boolean => c.directionalLight && c.directionalShadow;
const hasP = (c: RendererCapabilities): boolean => c.pointLight;
const hasPS = (c: RendererCapabilities): boolean => c.pointLight && c.pointLightShadow;
const spotCount = (c: RendererCapabilities): number =>
  Math.max(0, Math.floor(c.dynamicLights || 0));
const hasSS = (c: RendererCapabilities): boolean => c.spotShadow && spotCount(c) > 0;
const hasCone = (c: RendererCapabilities): boolean => hasPS(c) || hasSS(c);
const needsCamera = (c: RendererCapabilities): boolean =>
  c.directionalLight || c.pointLight || spotCount(c) > 0 || c.cubeMap || c.fog;
const useLod = (c: RendererCapabilities, ctx: ProgramContext): boolean =>
  c.cubeMap && ctx.textureLod;

/** The standard vertex uniforms of the lit programs. */
export function standardVertexUniforms(c: RendererCapabilities): Declaration[] {
  const d = declarations(
    'mvpMatrix',
    GLSL_MAT4,
    'transform',
    GLSL_BOOL,
    'uObjectMatrix',
    GLSL_MAT4,
  );
  if (hasPS(c)) d.push(...declarations('pointLightMVPMatrix', GLSL_MAT4));
  if (hasDS(c)) d.push(...declarations('directionalLightMVPMatrix', GLSL_MAT4));
  return d;
}

export function standardVaryings(c: RendererCapabilities): Declaration[] {
  const d = declarations(
    'vertPos',
    GLSL_VEC3,
    'normalInterp',
    GLSL_VEC3,
    'vMetalness',
    GLSL_FLOAT,
    'vRoughness',
    GLSL_FLOAT,
    'vEmission',
    GLSL_FLOAT,
  );
  if (hasPS(c)) d.push(...declarations('pointLightShadowPos', GLSL_VEC4));
  if (hasDS(c)) d.push(...declarations('directionalLightShadowPos', GLSL_VEC4));
  return d;
}

export function standardFragmentUniforms(c: RendererCapabilities): Declaration[] {
  const d = declarations(
    'ambientLightColor',
    GLSL_VEC4,
    'uExposure',
    GLSL_FLOAT,
    'uToneMapping',
    GLSL_INT,
  );
  const n = spotCount(c);
  if (needsCamera(c)) d.push(...declarations('cameraPos', GLSL_VEC3));
  if (hasD(c))
    d.push(...declarations('lightDirection', GLSL_VEC3, 'directionalLightColor', GLSL_VEC4));
  if (hasP(c)) d.push(...declarations('pointLightColor', GLSL_VEC4, 'pointLightPos', GLSL_VEC3));
  if (n > 0) {
    for (const name of ['spotLightPosRange', 'spotLightColorCone', 'spotLightDirCos'])
      d.push({ name, type: GLSL_VEC4, length: n });
    d.push(...declarations('spotLightCount', GLSL_INT));
  }
  if (hasSS(c))
    d.push(...declarations('spotLightMVPMatrix', GLSL_MAT4, 'spotShadowEnabled', GLSL_BOOL));
  if (hasPS(c)) d.push(...declarations('pointShadowEnabled', GLSL_BOOL));
  if (hasCone(c)) d.push(...declarations('coneShadowMap', GLSL_SAMPLER2D));
  if (hasDS(c))
    d.push(...declarations('directionalShadowMap', GLSL_SAMPLER2D, 'uShadowFade', GLSL_VEC2));
  if (c.cubeMap) d.push(...declarations('uEnvCube', GLSL_SAMPLERCUBE, 'uEnvIntensity', GLSL_FLOAT));
  if (c.fog)
    d.push(...declarations('uFogColor', GLSL_VEC3, 'uFogStart', GLSL_FLOAT, 'uFogEnd', GLSL_FLOAT));
  return d;
}

// ---- library chunks ----

const CHUNK_COLOR = `
const float PI = 3.14159265359;
vec3 srgbToLinear(vec3 c) {
  vec3 lo = c / 12.92;
  vec3 hi = pow((max(c, vec3(0.0)) + 0.055) / 1.055, vec3(2.4));
  return mix(lo, hi, step(vec3(0.04045), c));
}
vec3 linearToSrgb(vec3 c) {
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
  return mix(lo, hi, step(vec3(0.0031309), c));
}`;

const CHUNK_TONE = `
vec3 toneMapPbrNeutral(vec3 c) {
  float x = min(c.r, min(c.g, c.b));
  float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
  c -= offset;
  float peak = max(c.r, max(c.g, c.b));
  if (peak < 0.76) return c;
  float newPeak = 1.0 - 0.0576 / (peak + 0.24 - 0.76);
  c *= newPeak / peak;
  float g = 1.0 - 1.0 / (0.15 * (peak - newPeak) + 1.0);
  return mix(c, vec3(newPeak), g);
}
vec3 toDisplay(vec3 light) {
  vec3 c = max(light * uExposure, vec3(0.0));
  if (uToneMapping == 1) c = toneMapPbrNeutral(c);
  else if (uToneMapping == 2) c = c / (1.0 + c);
  return linearToSrgb(clamp(c, 0.0, 1.0));
}`;

const CHUNK_BRDF = `
vec3 F_Schlick(vec3 F0, float cosTheta) {
  return F0 + (1.0 - F0) * pow(1.0 - cosTheta, 5.0);
}
float D_GGX(float NdotH, float alpha) {
  float a2 = alpha * alpha;
  float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d + 1e-7);
}
float G1_SchlickGGX(float NdotX, float alpha) {
  float k = alpha / 2.0;
  return NdotX / (NdotX * (1.0 - k) + k);
}
vec3 envBRDF(vec3 F0, float roughness, float NdotV) {
  vec4 r = roughness * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
  float a = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
  vec2 AB = vec2(-1.04, 1.04) * a + r.zw;
  vec3 single = F0 * AB.x + AB.y;
  float lost = 1.0 - (AB.x + AB.y);
  vec3 Favg = F0 + (1.0 - F0) / 21.0;
  return single + single * Favg / (1.0 - lost * Favg) * lost;
}`;

const CHUNK_LIGHT_BRDF = `
vec3 computeLightBRDFWith(vec3 N, vec3 L, vec4 lightColor, vec3 albedo, float roughness, float metallic, float inLight) {
  vec3 V = normalize(cameraPos - vertPos);
  vec3 H = normalize(V + L);
  float NdotL = clamp(dot(N, L), 0.0, 1.0);
  float NdotV = clamp(dot(N, V), 0.0, 1.0);
  float NdotH = clamp(dot(N, H), 0.0, 1.0);
  float VdotH = clamp(dot(V, H), 0.0, 1.0);
  float alpha = max(roughness * roughness, 0.001);
  vec3 F0 = mix(vec3(0.04), albedo, metallic);
  vec3 F = F_Schlick(F0, VdotH);
  float D = D_GGX(NdotH, alpha);
  float G = G1_SchlickGGX(NdotL, alpha) * G1_SchlickGGX(NdotV, alpha);
  vec3 specular = D * G * F / max(4.0 * NdotL * NdotV, 1e-4);
  vec3 diffuse = (1.0 - F) * (1.0 - metallic) * albedo / PI;
  return (diffuse + specular) * NdotL * lightColor.rgb * lightColor.a * inLight;
}
vec3 computeLightBRDF(vec3 N, vec3 L, vec4 lightColor, vec3 albedo, float inLight) {
  return computeLightBRDFWith(N, L, lightColor, albedo, clamp(vRoughness, 0.0, 1.0), clamp(vMetalness, 0.0, 1.0), inLight);
}`;

const CHUNK_DEPTH = `
vec4 encodeFloat(float v) {
  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * (1.0 - v));
  e -= e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
  return e;
}
float decodeFloat(vec4 rgba) {
  return 1.0 - dot(rgba, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
}`;

function shadowChunk(quality: number): string {
  const sampling =
    quality === 0
      ? '  return shadowSample(map, pos, depth);'
      : `  float sum = 0.0;
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 4; x++) {
      sum += shadowSample(map, pos + vec2(float(x) - 2.0, float(y) - 2.0) / 5000.0, depth);
    }
  }
  return sum / 16.0;`;
  return `
float shadowSample(sampler2D map, vec2 pos, float depth) {
  if (pos.x < 0.0 || pos.x > 1.0 || pos.y < 0.0 || pos.y > 1.0) return 1.0;
  float stored = decodeFloat(texture2D(map, pos));
  if (stored >= 1.0 || depth <= stored) return 1.0;
  return 0.0;
}
float checkShadow(vec4 shadowPos, sampler2D map) {
  vec2 pos = shadowPos.xy / shadowPos.w * 0.5 + 0.5;
  float depth = shadowPos.z / shadowPos.w * 0.5 + 0.5 - 0.0005;
  if (depth > 1.0) return 1.0;
${sampling}
}`;
}

function linearColorChunk(c: RendererCapabilities, ctx: ProgramContext): string {
  const n = spotCount(c);
  const parts: string[] = [];
  if (hasDS(c))
    parts.push(`
float checkDirectionalShadow() {
  float lit = checkShadow(directionalLightShadowPos, directionalShadowMap);
  if (uShadowFade.y > uShadowFade.x) lit = mix(lit, 1.0, smoothstep(uShadowFade.x, uShadowFade.y, distance(cameraPos, vertPos)));
  return lit;
}`);
  if (c.cubeMap) {
    const sample = useLod(c, ctx)
      ? 'textureCubeLodEXT(uEnvCube, R, roughness * 3.0)'
      : 'textureCube(uEnvCube, R)';
    parts.push(`
vec3 environmentReflection(vec3 N, vec3 V, vec3 albedo, float roughness, float metallic) {
  vec3 R = reflect(-V, N);
  vec3 env = srgbToLinear(${sample}.rgb);
  return env * envBRDF(mix(vec3(0.04), albedo, metallic), roughness, clamp(dot(N, V), 0.0, 1.0)) * uEnvIntensity;
}`);
  }
  const body: string[] = [];
  body.push('  vec3 N = normalize(rawNormal);');
  body.push('  float metallic = clamp(vMetalness, 0.0, 1.0);');
  body.push('  float roughness = clamp(vRoughness, 0.0, 1.0);');
  body.push(c.cubeMap ? '  float m = uEnvIntensity > 0.0 ? metallic : 0.0;' : '  float m = 0.0;');
  body.push('  vec3 color = albedo * (1.0 - m) * ambientLightColor.rgb * ambientLightColor.a;');
  if (hasD(c)) {
    body.push('  vec3 Ld = normalize(-lightDirection);');
    body.push(
      `  color += computeLightBRDF(N, Ld, directionalLightColor, albedo, ${hasDS(c) ? 'checkDirectionalShadow()' : '1.0'});`,
    );
  }
  if (hasP(c)) {
    body.push('  vec3 Lp = normalize(pointLightPos - vertPos);');
    body.push(
      `  color += computeLightBRDF(N, Lp, pointLightColor, albedo, ${
        hasPS(c)
          ? '(pointShadowEnabled ? checkShadow(pointLightShadowPos, coneShadowMap) : 1.0)'
          : '1.0'
      });`,
    );
  }
  if (n > 0) {
    parts.push(`
vec3 spotLightTerm(vec4 pr, vec4 cc, vec4 dc, vec3 N, vec3 albedo, float inLight) {
  vec3 toLight = pr.xyz - vertPos;
  float d = length(toLight);
  float att = clamp(1.0 - d / max(pr.w, 1e-4), 0.0, 1.0);
  vec3 L = d > 0.0 ? toLight / d : N;
  float cone = d > 0.0 ? clamp((dot(dc.xyz, -L) - dc.w) * cc.w, 0.0, 1.0) : 1.0;
  float f = att * att * cone * cone;
  if (f <= 0.0) return vec3(0.0);
  return computeLightBRDF(N, L, vec4(cc.rgb, 1.0), albedo, inLight * f);
}`);
    let first = 0;
    if (hasSS(c)) {
      body.push(
        '  if (spotLightCount > 0) color += spotLightTerm(spotLightPosRange[0], spotLightColorCone[0], spotLightDirCos[0], N, albedo, spotShadowEnabled ? checkShadow(spotLightMVPMatrix * vec4(vertPos, 1.0), coneShadowMap) : 1.0);',
      );
      first = 1;
    }
    if (n > first)
      body.push(
        `  for (int i = ${first}; i < ${n}; i++) {\n    if (i >= spotLightCount) break;\n    color += spotLightTerm(spotLightPosRange[i], spotLightColorCone[i], spotLightDirCos[i], N, albedo, 1.0);\n  }`,
      );
  }
  if (c.cubeMap) {
    body.push(
      '  color += environmentReflection(N, normalize(cameraPos - vertPos), albedo, roughness, metallic);',
    );
  }
  body.push('  color += albedo * vEmission;');
  body.push('  return color;');
  parts.push(
    '\nvec3 computeLinearColor(vec3 albedo, vec3 rawNormal) {\n' + body.join('\n') + '\n}',
  );
  return parts.join('\n');
}

function fogChunk(c: RendererCapabilities): string {
  if (!c.fog) return '\nvec3 applyFog(vec3 c) { return c; }';
  return `
vec3 applyFog(vec3 c) {
  if (uFogEnd <= uFogStart) return c;
  return mix(c, uFogColor, clamp((distance(cameraPos, vertPos) - uFogStart) / (uFogEnd - uFogStart), 0.0, 1.0));
}`;
}

const CHUNK_COMPUTE_COLOR = `
vec4 computeColor(vec4 rgba, vec3 rawNormal) {
  return vec4(toDisplay(applyFog(computeLinearColor(srgbToLinear(rgba.rgb), rawNormal))), rgba.a);
}`;

/** Every chunk a lit fragment shader needs, in order. */
function litLibrary(c: RendererCapabilities, ctx: ProgramContext): string[] {
  const chunks = [CHUNK_COLOR, CHUNK_TONE, CHUNK_BRDF];
  if (c.directionalLight || c.pointLight || spotCount(c) > 0) chunks.push(CHUNK_LIGHT_BRDF);
  if (hasDS(c) || hasCone(c)) chunks.push(CHUNK_DEPTH, shadowChunk(c.shadowQuality));
  chunks.push(linearColorChunk(c, ctx), fogChunk(c), CHUNK_COMPUTE_COLOR);
  return chunks;
}

function fragmentExtensions(c: RendererCapabilities, ctx: ProgramContext): string[] {
  return useLod(c, ctx) ? ['GL_EXT_shader_texture_lod'] : [];
}

function litVertexMain(
  c: RendererCapabilities,
  extra: string[],
  position = 'aVertexPosition',
): string {
  const lines = [
    'void main() {',
    `  vec4 p = vec4(${position}, 1.0);`,
    '  vec3 n = aVertexNormal;',
    '  if (transform) {',
    '    p = uObjectMatrix * p;',
    '    n = (uObjectMatrix * vec4(n, 0.0)).xyz;',
    '  }',
    '  vertPos = p.xyz;',
    '  normalInterp = n;',
    '  vMetalness = aMetalness;',
    '  vRoughness = aRoughness;',
    '  vEmission = aEmission;',
  ];
  if (hasPS(c)) lines.push('  pointLightShadowPos = pointLightMVPMatrix * p;');
  if (hasDS(c)) lines.push('  directionalLightShadowPos = directionalLightMVPMatrix * p;');
  lines.push(...extra, '  gl_Position = mvpMatrix * p;', '}');
  return lines.join('\n');
}

const SURFACE_ATTRIBUTES = declarations(
  'aMetalness',
  GLSL_FLOAT,
  'aRoughness',
  GLSL_FLOAT,
  'aEmission',
  GLSL_FLOAT,
);

// ---------------------------------------------------------------------------
// Program families

/** Every family of generated programs; a renderer builds each of them (the shadow ones with shadows). */
export const PROGRAM_FAMILIES = Object.freeze([
  'shaded',
  'textured',
  'lines',
  'backdropColor',
  'backdropTexture',
  'shadowDepth',
  'texturedShadowDepth',
] as const);

export type ProgramFamily = (typeof PROGRAM_FAMILIES)[number];

export const SPECIAL_PROGRAMS: readonly string[] = Object.freeze([
  'water',
  'wood',
  'fire',
  'smoke',
]);

/** Every capability off. */
export function minimalCapabilities(): RendererCapabilities {
  return {
    directionalLight: false,
    directionalShadow: false,
    pointLight: false,
    pointLightShadow: false,
    shadowQuality: 0,
    cubeMap: false,
    fog: false,
    dynamicLights: 0,
    spotShadow: false,
  };
}

function sources(
  name: string,
  c: RendererCapabilities,
  vertex: ShaderParts,
  fragment: ShaderParts,
): ProgramSources {
  return {
    name,
    vertex: vertexSource(vertex),
    fragment: fragmentSource(fragment),
    vertexUniforms: vertex.uniforms,
    attributes: vertex.attributes ?? [],
    fragmentUniforms: fragment.uniforms,
    capabilities: { ...c },
  };
}

function shadedSources(name: string, c: RendererCapabilities, ctx: ProgramContext): ProgramSources {
  const varyings = [...standardVaryings(c), ...declarations('vColor', GLSL_VEC4)];
  return sources(
    name,
    c,
    {
      uniforms: standardVertexUniforms(c),
      attributes: [
        ...declarations(
          'aVertexPosition',
          GLSL_VEC3,
          'aVertexNormal',
          GLSL_VEC3,
          'aVertexColor',
          GLSL_VEC4,
        ),
        ...SURFACE_ATTRIBUTES,
      ],
      varyings,
      chunks: [],
      main: litVertexMain(c, ['  vColor = aVertexColor;']),
    },
    {
      extensions: fragmentExtensions(c, ctx),
      uniforms: standardFragmentUniforms(c),
      varyings,
      chunks: litLibrary(c, ctx),
      main: 'void main() {\n  gl_FragColor = computeColor(vColor, normalInterp);\n}',
    },
  );
}

function texturedSources(
  name: string,
  c: RendererCapabilities,
  ctx: ProgramContext,
): ProgramSources {
  const varyings = [...standardVaryings(c), ...declarations('vTextureCoord', GLSL_VEC2)];
  return sources(
    name,
    c,
    {
      uniforms: [...standardVertexUniforms(c), ...declarations('uTextureOffset', GLSL_VEC2)],
      attributes: [
        ...declarations(
          'aVertexPosition',
          GLSL_VEC3,
          'aVertexNormal',
          GLSL_VEC3,
          'aTextureCoord',
          GLSL_VEC2,
        ),
        ...SURFACE_ATTRIBUTES,
      ],
      varyings,
      chunks: [],
      main: litVertexMain(c, ['  vTextureCoord = aTextureCoord + uTextureOffset;']),
    },
    {
      extensions: fragmentExtensions(c, ctx),
      uniforms: [
        ...standardFragmentUniforms(c),
        ...declarations(
          'uSampler',
          GLSL_SAMPLER2D,
          'uAlphaCutoff',
          GLSL_FLOAT,
          'uTextureTint',
          GLSL_VEC4,
        ),
      ],
      varyings,
      chunks: litLibrary(c, ctx),
      main: [
        'void main() {',
        '  vec4 texel = texture2D(uSampler, vTextureCoord) * uTextureTint;',
        '  if (texel.a < uAlphaCutoff) discard;',
        '  gl_FragColor = computeColor(texel, normalInterp);',
        '}',
      ].join('\n'),
    },
  );
}

function lineSources(name: string, c: RendererCapabilities, fog: boolean): ProgramSources {
  const varyings = declarations('vColor', GLSL_VEC4);
  if (fog) varyings.push(...declarations('vertPos', GLSL_VEC3));
  const vMain = [
    'void main() {',
    '  vec4 p = vec4(aVertexPosition, 1.0);',
    '  if (transform) p = uObjectMatrix * p;',
    '  vColor = aVertexColor;',
    ...(fog ? ['  vertPos = p.xyz;'] : []),
    '  gl_Position = mvpMatrix * p;',
    '}',
  ].join('\n');
  const fUniforms = fog
    ? declarations(
        'cameraPos',
        GLSL_VEC3,
        'uFogColor',
        GLSL_VEC3,
        'uFogStart',
        GLSL_FLOAT,
        'uFogEnd',
        GLSL_FLOAT,
      )
    : [];
  const fMain = fog
    ? [
        'void main() {',
        '  vec3 c = vColor.rgb;',
        '  if (uFogEnd > uFogStart) c = mix(c, linearToSrgb(uFogColor), clamp((distance(cameraPos, vertPos) - uFogStart) / (uFogEnd - uFogStart), 0.0, 1.0));',
        '  gl_FragColor = vec4(c, vColor.a);',
        '}',
      ].join('\n')
    : 'void main() {\n  gl_FragColor = vColor;\n}';
  return sources(
    name,
    { ...c, fog },
    {
      uniforms: declarations(
        'mvpMatrix',
        GLSL_MAT4,
        'transform',
        GLSL_BOOL,
        'uObjectMatrix',
        GLSL_MAT4,
      ),
      attributes: declarations('aVertexPosition', GLSL_VEC3, 'aVertexColor', GLSL_VEC4),
      varyings,
      chunks: [],
      main: vMain,
    },
    { uniforms: fUniforms, varyings, chunks: fog ? [CHUNK_COLOR] : [], main: fMain },
  );
}

function shadowDepthSources(
  name: string,
  c: RendererCapabilities,
  textured: boolean,
): ProgramSources {
  const varyings = textured ? declarations('vTextureCoord', GLSL_VEC2) : [];
  return sources(
    name,
    c,
    {
      uniforms: declarations(
        'mvpMatrix',
        GLSL_MAT4,
        'transform',
        GLSL_BOOL,
        'uObjectMatrix',
        GLSL_MAT4,
      ),
      attributes: textured
        ? declarations('aVertexPosition', GLSL_VEC3, 'aTextureCoord', GLSL_VEC2)
        : declarations('aVertexPosition', GLSL_VEC3),
      varyings,
      chunks: [],
      main: [
        'void main() {',
        '  vec4 p = vec4(aVertexPosition, 1.0);',
        '  if (transform) p = uObjectMatrix * p;',
        ...(textured ? ['  vTextureCoord = aTextureCoord;'] : []),
        '  gl_Position = mvpMatrix * p;',
        '}',
      ].join('\n'),
    },
    {
      uniforms: textured ? declarations('uSampler', GLSL_SAMPLER2D) : [],
      varyings,
      chunks: [CHUNK_DEPTH],
      main: [
        'void main() {',
        ...(textured ? ['  if (texture2D(uSampler, vTextureCoord).a < 0.5) discard;'] : []),
        '  gl_FragColor = encodeFloat(gl_FragCoord.z);',
        '}',
      ].join('\n'),
    },
  );
}

export function familySources(
  family: ProgramFamily,
  c: RendererCapabilities,
  ctx: ProgramContext,
): ProgramSources {
  switch (family) {
    case 'shaded':
      return shadedSources(family, c, ctx);
    case 'textured':
      return texturedSources(family, c, ctx);
    case 'lines':
      return lineSources(family, c, c.fog);
    case 'backdropColor':
      return lineSources(family, c, false);
    case 'backdropTexture':
      return texturedSources(family, minimalCapabilities(), ctx);
    case 'shadowDepth':
      return shadowDepthSources(family, c, false);
    case 'texturedShadowDepth':
      return shadowDepthSources(family, c, true);
  }
}

// ---------------------------------------------------------------------------
// Special material programs

const CHUNK_WAVES = `
vec3 wave(vec2 p, vec2 dir, float freq, float speed, float amp) {
  vec2 along = vec2(-dir.y, dir.x);
  float bend = freq * 0.29;
  float bendPhase = dot(p, along) * bend + uTime * speed * 0.13;
  float phase = dot(p, dir) * freq - uTime * speed + 1.9 * sin(bendPhase);
  vec2 gradient = dir * freq + along * 1.9 * bend * cos(bendPhase);
  return vec3(amp * sin(phase), amp * cos(phase) * gradient);
}
float swellHeight(vec2 p) {
  float a = uWaveAmp / 3.0;
  return wave(p, vec2(0.966, 0.259), uWaveFreq1, uWaveSpeed1, a).x
    + wave(p, vec2(-0.423, 0.906), uWaveFreq2, uWaveSpeed2, a).x
    + wave(p, vec2(0.574, -0.819), uWaveFreq3, uWaveSpeed3, a).x;
}`;

const WATER_SHARED = declarations(
  'uTime',
  GLSL_FLOAT,
  'uWaveAmp',
  GLSL_FLOAT,
  'uWaveFreq1',
  GLSL_FLOAT,
  'uWaveFreq2',
  GLSL_FLOAT,
  'uWaveFreq3',
  GLSL_FLOAT,
  'uWaveSpeed1',
  GLSL_FLOAT,
  'uWaveSpeed2',
  GLSL_FLOAT,
  'uWaveSpeed3',
  GLSL_FLOAT,
);

function waterSources(c: RendererCapabilities, ctx: ProgramContext): ProgramSources {
  const varyings = [
    ...standardVaryings(c),
    ...declarations('vColor', GLSL_VEC4, 'vModelPos', GLSL_VEC3),
  ];
  const hasCam = needsCamera(c);
  const fragmentMain = `
void addWave(vec2 p, vec2 dir, float freq, float speed, float amp, float range, inout vec2 slope, inout float variance, inout float height) {
  vec3 w = wave(p, dir, freq, speed, amp);
  float s = clamp((6.28318530718 / (freq * range) - 0.003) * 110.0, 0.0, 1.0);
  height += w.x;
  slope += w.yz * s;
  variance += 0.5 * (amp * freq) * (amp * freq) * (1.0 - s * s);
}
void main() {
  vec2 p = vModelPos.xy;
  ${
    hasCam
      ? 'vec3 V = normalize(cameraPos - vertPos);\n  float range = distance(cameraPos, vertPos) / sqrt(max(abs(V.z), 0.02));'
      : 'vec3 V = vec3(0.0, 0.0, 1.0);\n  float range = 1e9;'
  }
  vec2 slope = vec2(0.0);
  float variance = 0.0;
  float height = 0.0;
  float a = uWaveAmp / 3.0;
  addWave(p, vec2(0.966, 0.259), uWaveFreq1, uWaveSpeed1, a, range, slope, variance, height);
  addWave(p, vec2(-0.423, 0.906), uWaveFreq2, uWaveSpeed2, a, range, slope, variance, height);
  addWave(p, vec2(0.574, -0.819), uWaveFreq3, uWaveSpeed3, a, range, slope, variance, height);
  float crest = height / max(uWaveAmp, 1e-6);
  float ca = 2.0 * uWaveAmp / 3.0;
  addWave(p, vec2(0.208, 0.978), uWaveFreq1 * 2.6, uWaveSpeed1 * sqrt(2.6), ca / 2.6, range, slope, variance, height);
  addWave(p, vec2(-0.875, 0.485), uWaveFreq2 * 3.7, uWaveSpeed2 * sqrt(3.7), ca / 3.7, range, slope, variance, height);
  addWave(p, vec2(-0.259, -0.966), uWaveFreq3 * 5.1, uWaveSpeed3 * sqrt(5.1), ca / 5.1, range, slope, variance, height);
  vec3 N0 = normalize(normalInterp);
  if (dot(N0, V) < 0.0) N0 = -N0;
  float upness = clamp(N0.z, 0.0, 1.0);
  vec3 N = normalize(mix(N0, normalize(vec3(-slope.x, -slope.y, 1.0)), upness));
  float F = clamp(0.02 + 0.98 * pow(1.0 - clamp(dot(N, V), 0.0, 1.0), uFresnelPower) * uFresnelStrength, 0.0, 1.0);
  vec3 R = reflect(-V, N);
  R.z = abs(R.z);
  ${
    c.cubeMap
      ? `vec3 sky = srgbToLinear(${useLod(c, ctx) ? 'textureCubeLodEXT(uEnvCube, R, 0.0)' : 'textureCube(uEnvCube, R)'}.rgb);`
      : 'vec3 sky = vec3(0.58, 0.64, 0.79);'
  }
  vec3 albedo = mix(srgbToLinear(vColor.rgb), srgbToLinear(uWaterTint), 0.55) * (1.0 + crest * uRippleColorStrength);
  vec3 body = computeLinearColor(albedo, N0);
  vec3 glint = vec3(0.0);
  ${
    hasD(c)
      ? `float glintRough = sqrt(sqrt(0.004 * 0.004 + 2.0 * variance * upness));
  glint = computeLightBRDFWith(N, normalize(-lightDirection), directionalLightColor, vec3(0.0), glintRough, 0.0, ${hasDS(c) ? 'checkDirectionalShadow()' : '1.0'});`
      : ''
  }
  vec3 color = toDisplay(applyFog(mix(body, sky, F) + glint));
  float alpha = clamp(mix(vColor.a, 1.0, F) + (glint.r + glint.g + glint.b) / 3.0, 0.0, 1.0);
  gl_FragColor = vec4(color, alpha);
}`;
  return sources(
    'water',
    c,
    {
      uniforms: [...standardVertexUniforms(c), ...WATER_SHARED],
      attributes: [
        ...declarations(
          'aVertexPosition',
          GLSL_VEC3,
          'aVertexNormal',
          GLSL_VEC3,
          'aVertexColor',
          GLSL_VEC4,
        ),
        ...SURFACE_ATTRIBUTES,
      ],
      varyings,
      chunks: [CHUNK_WAVES],
      main: litVertexMain(
        c,
        [
          '  vColor = aVertexColor;',
          '  vMetalness = 0.0;',
          '  vRoughness = 1.0;',
          '  vModelPos = aVertexPosition;',
        ],
        'aVertexPosition + vec3(0.0, 0.0, swellHeight(aVertexPosition.xy) * clamp(normalize(aVertexNormal).z, 0.0, 1.0))',
      ),
    },
    {
      extensions: fragmentExtensions(c, ctx),
      uniforms: [
        ...standardFragmentUniforms(c),
        ...WATER_SHARED,
        ...declarations(
          'uWaterTint',
          GLSL_VEC3,
          'uFresnelPower',
          GLSL_FLOAT,
          'uFresnelStrength',
          GLSL_FLOAT,
          'uRippleColorStrength',
          GLSL_FLOAT,
        ),
      ],
      varyings,
      chunks: [...litLibrary(c, ctx), CHUNK_WAVES],
      main: fragmentMain,
    },
  );
}

const CHUNK_NOISE3 = `
float hash3(vec3 p) {
  return fract(sin(dot(p, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
}
float noise3(vec3 p) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  vec3 w = f * f * (3.0 - 2.0 * f);
  float n000 = hash3(i);
  float n100 = hash3(i + vec3(1.0, 0.0, 0.0));
  float n010 = hash3(i + vec3(0.0, 1.0, 0.0));
  float n110 = hash3(i + vec3(1.0, 1.0, 0.0));
  float n001 = hash3(i + vec3(0.0, 0.0, 1.0));
  float n101 = hash3(i + vec3(1.0, 0.0, 1.0));
  float n011 = hash3(i + vec3(0.0, 1.0, 1.0));
  float n111 = hash3(i + vec3(1.0, 1.0, 1.0));
  return mix(mix(mix(n000, n100, w.x), mix(n010, n110, w.x), w.y), mix(mix(n001, n101, w.x), mix(n011, n111, w.x), w.y), w.z);
}`;

function woodSources(c: RendererCapabilities, ctx: ProgramContext): ProgramSources {
  const varyings = [...standardVaryings(c), ...declarations('vMaterialPos', GLSL_VEC3)];
  return sources(
    'wood',
    c,
    {
      uniforms: [...standardVertexUniforms(c), ...declarations('uToMaterialSpace', GLSL_MAT4)],
      attributes: [
        ...declarations(
          'aVertexPosition',
          GLSL_VEC3,
          'aVertexNormal',
          GLSL_VEC3,
          'aVertexColor',
          GLSL_VEC4,
        ),
        ...SURFACE_ATTRIBUTES,
      ],
      varyings,
      chunks: [],
      main: litVertexMain(c, [
        '  vMaterialPos = (uToMaterialSpace * vec4(aVertexPosition, 1.0)).xyz;',
      ]),
    },
    {
      extensions: fragmentExtensions(c, ctx),
      uniforms: [
        ...standardFragmentUniforms(c),
        ...declarations(
          'uGrainAxis',
          GLSL_VEC3,
          'uRingScale',
          GLSL_FLOAT,
          'uRingWobble',
          GLSL_FLOAT,
          'uNoiseScale',
          GLSL_FLOAT,
          'uFibreScale',
          GLSL_FLOAT,
          'uFibreStrength',
          GLSL_FLOAT,
          'uEarlyWood',
          GLSL_VEC3,
          'uLateWood',
          GLSL_VEC3,
        ),
      ],
      varyings,
      chunks: [...litLibrary(c, ctx), CHUNK_NOISE3],
      main: `
void main() {
  vec3 p = vMaterialPos;
  vec3 a = normalize(uGrainAxis);
  float along = dot(p, a);
  float radius = length(p - a * along);
  float wobble = (noise3(p * uNoiseScale) - 0.5) * 2.0 * uRingWobble;
  float rings = fract(radius * uRingScale + wobble);
  float band = smoothstep(0.55, 0.72, rings) * (1.0 - smoothstep(0.86, 1.0, rings));
  float fibre = noise3((p - a * along) * uFibreScale + a * along * uFibreScale * 0.08);
  float t = clamp(band + (fibre - 0.5) * uFibreStrength, 0.0, 1.0);
  vec3 albedo = mix(uEarlyWood, uLateWood, t);
  gl_FragColor = computeColor(vec4(albedo, 1.0), normalInterp);
}`,
    },
  );
}

const CHUNK_NOISE2 = `
float hash2(vec2 q) {
  return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453);
}
float noise2(vec2 q) {
  vec2 i = floor(q);
  vec2 f = fract(q);
  vec2 w = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash2(i), hash2(i + vec2(1.0, 0.0)), w.x), mix(hash2(i + vec2(0.0, 1.0)), hash2(i + vec2(1.0, 1.0)), w.x), w.y);
}
float fbm(vec2 q) {
  return noise2(q) * 0.6 + noise2(2.3 * q) * 0.3 + noise2(4.7 * q) * 0.1;
}`;

function billboardSources(name: 'fire' | 'smoke', c: RendererCapabilities): ProgramSources {
  const varyings = declarations(
    'vSprite',
    GLSL_VEC2,
    'vCentre',
    GLSL_VEC3,
    'vSeed',
    GLSL_FLOAT,
    'vTimeOffset',
    GLSL_FLOAT,
    'vScale',
    GLSL_FLOAT,
    'vColor',
    GLSL_VEC4,
  );
  const shared = declarations(
    'uTime',
    GLSL_FLOAT,
    'uSoftness',
    GLSL_FLOAT,
    'uMotionSpeed',
    GLSL_FLOAT,
    'uDetailScale',
    GLSL_FLOAT,
    'uStrength',
    GLSL_FLOAT,
    'uColorA',
    GLSL_VEC3,
  );
  const fUniforms =
    name === 'fire'
      ? [...shared, ...declarations('uColorB', GLSL_VEC3)]
      : [
          ...shared,
          ...declarations('ambientLightColor', GLSL_VEC4),
          ...(c.directionalLight ? declarations('directionalLightColor', GLSL_VEC4) : []),
        ];
  const vMain = `
void main() {
  vec3 corner = aVertexPosition;
  vec3 offset = aVertexNormal;
  vec3 restRight = uRestRight;
  vec3 restUp = uRestUp;
  if (transform) {
    corner = (uObjectMatrix * vec4(corner, 1.0)).xyz;
    offset = (uObjectMatrix * vec4(offset, 0.0)).xyz;
    restRight = normalize((uObjectMatrix * vec4(restRight, 0.0)).xyz);
    restUp = normalize((uObjectMatrix * vec4(restUp, 0.0)).xyz);
  }
  vec3 centre = corner - offset;
  float a = dot(offset, restRight);
  float b = dot(offset, restUp);
  vec3 right = uCamRight;
  vec3 up = uCamUp;
  if (uAxisLocked) {
    vec3 axis = restUp;
    vec3 r = uCamRight - axis * dot(uCamRight, axis);
    if (length(r) < 1e-4) r = uCamUp - axis * dot(uCamUp, axis);
    r = length(r) > 0.0 ? normalize(r) : uCamRight;
    vec3 viewDir = normalize(cross(uCamRight, uCamUp));
    float k = smoothstep(0.75, 0.98, abs(dot(viewDir, axis)));
    right = normalize(mix(r, uCamRight, k));
    up = normalize(mix(axis, uCamUp, k));
  }
  vec3 pos = centre + right * a + up * b;
  vSprite = vec2(sign(a), sign(b));
  vCentre = centre;
  vSeed = aMetalness;
  vTimeOffset = aRoughness;
  vScale = aEmission;
  vColor = aVertexColor;
  gl_Position = mvpMatrix * vec4(pos, 1.0);
}`;
  const common = `
  float r = length(vSprite);
  float edge = 1.0 - smoothstep(1.0 - uSoftness, 1.0, r);
  if (edge <= 0.0) discard;
  vec2 seed = vCentre.xy * 0.05 + vec2(vSeed * 7.3, vSeed * 3.1);
  float t = uTime + vTimeOffset;
  float height = clamp(vSprite.y * 0.5 + 0.5, 0.0, 1.0);`;
  const fMain =
    name === 'fire'
      ? `
void main() {${common}
  float n = fbm((vec2(2.0 * vSprite.x, 2.0 * vSprite.y - t * uMotionSpeed) + seed) * uDetailScale);
  float taper = 1.0 - 0.65 * height;
  float body = 1.0 - smoothstep(taper * (1.0 - uStrength * n), taper, abs(vSprite.x));
  float flicker = 0.85 + 0.15 * sin(t * uDetailScale + 6.28 * n);
  float intensity = clamp(body * edge * (1.0 - 0.35 * height) * flicker * vScale, 0.0, 1.0);
  gl_FragColor = vec4(mix(uColorA, uColorB, height) * intensity * vColor.rgb, intensity * vColor.a);
}`
      : `
void main() {${common}
  float n = fbm((vec2(vSprite.x, vSprite.y - t * uMotionSpeed) + seed) * uDetailScale);
  float alpha = clamp(n * uStrength * edge * (1.0 - 0.5 * height) * vScale, 0.0, 1.0);
  vec3 light = ambientLightColor.rgb * ambientLightColor.a;
  ${c.directionalLight ? 'light += directionalLightColor.rgb * directionalLightColor.a * 0.5;' : ''}
  gl_FragColor = vec4(uColorA * clamp(light, 0.25, 1.5) * vColor.rgb, alpha * vColor.a);
}`;
  return sources(
    name,
    c,
    {
      uniforms: [
        ...declarations('mvpMatrix', GLSL_MAT4, 'transform', GLSL_BOOL, 'uObjectMatrix', GLSL_MAT4),
        ...declarations(
          'uCamRight',
          GLSL_VEC3,
          'uCamUp',
          GLSL_VEC3,
          'uRestRight',
          GLSL_VEC3,
          'uRestUp',
          GLSL_VEC3,
          'uAxisLocked',
          GLSL_BOOL,
        ),
      ],
      attributes: [
        ...declarations(
          'aVertexPosition',
          GLSL_VEC3,
          'aVertexNormal',
          GLSL_VEC3,
          'aVertexColor',
          GLSL_VEC4,
        ),
        ...SURFACE_ATTRIBUTES,
      ],
      varyings,
      chunks: [],
      main: vMain,
    },
    { uniforms: fUniforms, varyings, chunks: [CHUNK_NOISE2], main: fMain },
  );
}

export function specialSources(
  name: string,
  c: RendererCapabilities,
  ctx: ProgramContext,
): ProgramSources {
  switch (name) {
    case 'water':
      return waterSources(c, ctx);
    case 'wood':
      return woodSources(c, ctx);
    case 'fire':
    case 'smoke':
      return billboardSources(name, c);
  }
  throw new Error('unknown special program ' + name);
}

// ---------------------------------------------------------------------------
// The program set and its degradation

export interface ProgramTable {
  shaded: GlProgram | null;
  textured: GlProgram | null;
  lines: GlProgram | null;
  backdropColor: GlProgram | null;
  backdropTexture: GlProgram | null;
  shadowDepth: GlProgram | null;
  texturedShadowDepth: GlProgram | null;
  special: Map<string, GlProgram>;
}

export function emptyProgramTable(): ProgramTable {
  return {
    shaded: null,
    textured: null,
    lines: null,
    backdropColor: null,
    backdropTexture: null,
    shadowDepth: null,
    texturedShadowDepth: null,
    special: new Map(),
  };
}

export function deletePrograms(t: ProgramTable): void {
  for (const p of [
    t.shaded,
    t.textured,
    t.lines,
    t.backdropColor,
    t.backdropTexture,
    t.shadowDepth,
    t.texturedShadowDepth,
    ...t.special.values(),
  ])
    p?.delete();
  Object.assign(t, emptyProgramTable());
}

export interface BuiltPrograms {
  programs: ProgramTable;
  /** The capabilities the programs were finally built for. */
  capabilities: RendererCapabilities;
}

/** The programs of a set that every frame may draw with; the others only some frames need. */
type ProgramPart = 'core' | 'rest';

function buildOnce(
  gl: GL,
  c: RendererCapabilities,
  ctx: ProgramContext,
  parts: readonly ProgramPart[] = ['core', 'rest'],
  t: ProgramTable = emptyProgramTable(),
): ProgramTable {
  // the families that draw shared nodes' instances
  const placed = (family: ProgramFamily): ProgramSources => {
    const s = familySources(family, c, ctx);
    return ctx.instancing ? withInstanceMatrix(s) : s;
  };
  if (parts.includes('core')) {
    if (c.directionalShadow || c.pointLightShadow || c.spotShadow) {
      t.shadowDepth = createGlProgram(gl, placed('shadowDepth'));
      t.texturedShadowDepth = createGlProgram(gl, placed('texturedShadowDepth'));
    }
    t.shaded = createGlProgram(gl, placed('shaded'));
    t.textured = createGlProgram(gl, placed('textured'));
    t.lines = createGlProgram(gl, placed('lines'));
  }
  if (parts.includes('rest')) {
    t.backdropColor = createGlProgram(gl, familySources('backdropColor', c, ctx));
    t.backdropTexture = createGlProgram(gl, familySources('backdropTexture', c, ctx));
    for (const name of SPECIAL_PROGRAMS) {
      try {
        t.special.set(name, createGlProgram(gl, specialSources(name, c, ctx)));
      } catch (e) {
        console.error('Failed to create special material program: ' + name, e);
      }
    }
  }
  return t;
}

function coreIsGood(t: ProgramTable): boolean {
  return !!t.shaded?.isLinked() && !!t.textured?.isLinked() && !!t.lines?.isLinked();
}

function setIsGood(t: ProgramTable): boolean {
  if (!coreIsGood(t)) return false;
  for (const p of t.special.values()) if (!p.isLinked()) return false;
  return true;
}

/** Whether nothing is left to drop before the set is rebuilt. */
function minimal(c: RendererCapabilities): boolean {
  return !c.spotShadow && !c.fog && c.dynamicLights === 0 && !c.cubeMap;
}

/** One feature less, in the order the degradation drops them, with its warning. */
function dropOne(c: RendererCapabilities, tag: string): void {
  if (c.spotShadow) {
    c.spotShadow = false;
    console.warn(tag + 'shaders did not link with a moving-light shadow; dropping it');
  } else if (c.fog) {
    c.fog = false;
    console.warn(tag + 'shaders did not link; dropping fog');
  } else if (c.dynamicLights > 0) {
    c.dynamicLights = Math.floor(c.dynamicLights / 2);
    console.warn(tag + 'shaders did not link; retrying with ' + c.dynamicLights + ' spot lights');
  } else {
    c.cubeMap = false;
    console.warn(tag + 'shaders did not link; dropping environment reflections');
  }
}

/**
 * Even the smallest set fails: what there is stays; a special program that
 * did not link is left out so its meshes fall back to the standard programs.
 */
function leaveOutUnlinkedSpecials(t: ProgramTable): void {
  for (const [name, p] of [...t.special]) {
    if (p.isLinked()) continue;
    console.error('Failed to create special material program: ' + name, 'not linked');
    p.delete();
    t.special.delete(name);
  }
}

/**
 * Builds the renderer's programs for the capabilities. When they do not all
 * link, drops, one step at a time: the spot shadow, fog, half the spot lights
 * (down to none), environment reflections, and tries again.
 */
export function buildPrograms(
  gl: GL,
  capabilities: RendererCapabilities,
  ctx: ProgramContext,
  rendererName: string,
): BuiltPrograms {
  const c: RendererCapabilities = { ...capabilities };
  c.dynamicLights = spotCount(c);
  const tag = '[' + rendererName + '] ';
  for (;;) {
    const t = buildOnce(gl, c, ctx);
    if (setIsGood(t)) return { programs: t, capabilities: c };
    if (minimal(c)) {
      leaveOutUnlinkedSpecials(t);
      return { programs: t, capabilities: c };
    }
    deletePrograms(t);
    dropOne(c, tag);
  }
}

/**
 * The first part of `buildPrograms`: the shadow depth, shaded, textured and
 * line programs, dropping features as it does while those do not link. The
 * backdrop and special-material programs follow with `completePrograms` when
 * a frame first needs one: compiling them costs as much again, and the plan
 * view seldom draws any. Together the two give the set `buildPrograms` gives.
 */
export function buildCorePrograms(
  gl: GL,
  capabilities: RendererCapabilities,
  ctx: ProgramContext,
  rendererName: string,
): BuiltPrograms {
  const c: RendererCapabilities = { ...capabilities };
  c.dynamicLights = spotCount(c);
  const tag = '[' + rendererName + '] ';
  for (;;) {
    const t = buildOnce(gl, c, ctx, ['core']);
    if (coreIsGood(t) || minimal(c)) return { programs: t, capabilities: c };
    deletePrograms(t);
    dropOne(c, tag);
  }
}

/**
 * Adds the backdrop and special-material programs to a set from
 * `buildCorePrograms`. When one of the special programs does not link at
 * those capabilities, the whole set is built again from them as
 * `buildPrograms` would have gone on to do, and that set is answered.
 */
export function completePrograms(gl: GL, core: BuiltPrograms, ctx: ProgramContext, rendererName: string): BuiltPrograms {
  const c = core.capabilities;
  const t = buildOnce(gl, c, ctx, ['rest'], core.programs);
  if (setIsGood(t)) return { programs: t, capabilities: c };
  if (minimal(c)) {
    leaveOutUnlinkedSpecials(t);
    return { programs: t, capabilities: c };
  }
  deletePrograms(t);
  const next = { ...c };
  dropOne(next, '[' + rendererName + '] ');
  return buildPrograms(gl, next, ctx, rendererName);
}
