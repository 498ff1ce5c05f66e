import { describe, expect, it } from 'vitest';
import { Color, parseColor } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import { renderVertexPosition, vertexColor, type RenderMesh } from '../scene/render-mesh';
import { NIGHT_SKY_COLOR, SKY_COLOR } from './lighting';
import { buildSkyObjects, SkyBackdrop, skyColorAt, skyGradient, skyPlace, type SkyContext } from './sky';
import { defaultSky, type SkySettings } from './view-settings';

// Bern at the June solstice: the sun high in the south at 11:30 UT, far below the horizon at 23:30 UT
const NOON = new Date(Date.UTC(2024, 5, 21, 11, 30));
const MIDNIGHT = new Date(Date.UTC(2024, 5, 21, 23, 30));

function ctx(over: Partial<SkyContext> = {}): SkyContext {
  return { date: NOON, latitude: 46.95, longitude: 7.45, northAngle: 0, background: SKY_COLOR.clone(), sunDisc: true, starCount: 0, ...over };
}
function sky(over: Partial<SkySettings> = {}): SkySettings {
  return { ...defaultSky(), backdrop: 'gradient', moon: false, ...over };
}
const brightness = (c: Color): number => c.r + c.g + c.b;

/** Every vertex's elevation (degrees) and colour. */
function samples(mesh: RenderMesh): { e: number; c: Color }[] {
  const out: { e: number; c: Color }[] = [];
  for (let i = 0; i < mesh.vertexCount; i++) {
    const p = renderVertexPosition(mesh, i);
    out.push({ e: (Math.asin(Math.max(-1, Math.min(1, p.z / p.length()))) * 180) / Math.PI, c: vertexColor(mesh, i) });
  }
  return out;
}

describe('sky colours', () => {
  it.each([
    ['day', SKY_COLOR],
    ['night', NIGHT_SKY_COLOR],
    ['grey plan background', new Color(0.9, 0.9, 0.9, 1)],
  ])('a %s sky is paler at the horizon than at the zenith, and passes through its background', (_name, bg) => {
    const g = skyGradient(bg);
    expect(brightness(g.horizon)).toBeGreaterThan(brightness(g.zenith));
    expect(brightness(g.horizon)).toBeGreaterThanOrEqual(brightness(bg) - 1e-9);
    expect(brightness(g.zenith)).toBeLessThan(brightness(bg));
    // colours fall steadily from the horizon up
    let last = Infinity;
    for (const e of [0, 10, 30, 60, 90]) {
      const b = brightness(skyColorAt(g, e));
      expect(b).toBeLessThanOrEqual(last + 1e-9);
      last = b;
    }
  });

  it('the night sky keeps the horizon nearly as dark as its background', () => {
    const night = skyGradient(NIGHT_SKY_COLOR);
    const day = skyGradient(SKY_COLOR);
    expect(brightness(night.horizon) - brightness(NIGHT_SKY_COLOR)).toBeLessThan(0.1);
    expect(brightness(day.horizon) - brightness(SKY_COLOR)).toBeGreaterThan(0.2);
  });

  it('the dome is coloured by elevation, with the zenith colour on top and the horizon colour at and below the horizon', () => {
    const [dome] = buildSkyObjects(sky({ sun: false }), ctx());
    const g = skyGradient(SKY_COLOR);
    const s = samples(dome.mesh);
    expect(Math.max(...s.map((v) => v.e))).toBeCloseTo(90, 6);
    expect(Math.min(...s.map((v) => v.e))).toBeCloseTo(-90, 6);
    for (const v of s) {
      const want = v.e >= 89.99 ? g.zenith : v.e <= 0 ? g.horizon : null;
      if (want) expect([v.c.r, v.c.g, v.c.b]).toEqual([want.r, want.g, want.b].map((x) => expect.closeTo(x, 6)));
    }
  });
});

describe('the sun and the moon in the sky', () => {
  /** The direction of the centre of the bodies' first disc, or none. */
  function disc(s: SkySettings, c: SkyContext): { x: number; y: number; z: number; color: Color } | null {
    const layers = buildSkyObjects(s, c);
    const bodies = layers.length > 1 && s.backdrop === 'gradient' ? layers[1] : null;
    if (!bodies || bodies.mesh.vertexCount === 0) return null;
    const p = renderVertexPosition(bodies.mesh, 0);
    return { x: p.x, y: p.y, z: p.z, color: vertexColor(bodies.mesh, 0) };
  }

  it.each([
    // name, settings, context, where the disc stands (or null)
    ['simulated noon: high in the south', sky(), ctx(), (d: { x: number; y: number; z: number }) => d.z > 0.85 && d.y < -0.3 && Math.abs(d.x) < 0.1],
    ['the plan turned by 90 degrees: towards -x', sky(), ctx({ northAngle: 90 }), (d: { x: number; y: number; z: number }) => d.z > 0.85 && d.x < -0.3 && Math.abs(d.y) < 0.1],
    ['midnight: no disc', sky(), ctx({ date: MIDNIGHT }), null],
    ['a hand-set sun: no disc', sky(), ctx({ sunDisc: false }), null],
    ['the sun switched off: no disc', sky({ sun: false }), ctx(), null],
  ])('%s', (_name, s, c, where) => {
    const d = disc(s, c);
    if (!where) expect(d).toBeNull();
    else {
      expect(d).not.toBeNull();
      expect(where(d!)).toBe(true);
      // a high sun is the pale disc colour, not warmed
      expect(d!.color.b).toBeGreaterThan(0.8);
    }
  });

  it('a low sun is warmed towards orange', () => {
    // Bern, 2024-06-21 19:15 UT: the sun about 3 degrees above the north-western horizon
    const low = disc(sky(), ctx({ date: new Date(Date.UTC(2024, 5, 21, 19, 15)) }));
    const high = disc(sky(), ctx());
    expect(low).not.toBeNull();
    expect(low!.z).toBeLessThan(0.15);
    expect(low!.color.b).toBeLessThan(high!.color.b - 0.1);
  });

  it('the full moon is brighter than the new moon and both stand where the astronomy says', () => {
    // 2024-04-23 full moon, 2024-04-08 new moon (the eclipse over America); both above Bern at these hours
    const full = disc(sky({ moon: true, sun: false }), ctx({ date: new Date(Date.UTC(2024, 3, 23, 23, 0)) }));
    const fresh = disc(sky({ moon: true, sun: false }), ctx({ date: new Date(Date.UTC(2024, 3, 8, 12, 0)) }));
    expect(full && fresh).toBeTruthy();
    expect(full!.z).toBeGreaterThan(0);
    expect(brightness(full!.color)).toBeGreaterThan(brightness(fresh!.color) + 0.5);
  });
});

describe('the sky objects of a view', () => {
  it('the ground comes last, in its colour or a dim colour of the background', () => {
    const brown = parseColor('#6B4F2A')!;
    const withColour = buildSkyObjects(sky({ ground: true, groundColor: brown }), ctx());
    const last = withColour[withColour.length - 1].mesh;
    expect(samples(last).every((v) => v.e <= 1e-9)).toBe(true);
    expect(vertexColor(last, 0).r).toBeCloseTo(brown.r, 6);
    const dim = buildSkyObjects(sky({ ground: true }), ctx());
    const c = vertexColor(dim[dim.length - 1].mesh, 0);
    expect(brightness(c)).toBeLessThan(brightness(SKY_COLOR));
    // ground alone, without a gradient sky
    expect(buildSkyObjects(sky({ backdrop: 'none', ground: true }), ctx())).toHaveLength(1);
  });

  it('rebuilds only when what it shows changes', () => {
    const b = new SkyBackdrop();
    const s = sky();
    const first = b.update(s, ctx());
    const steps: [string, SkySettings, SkyContext, boolean][] = [
      ['20 s later, the same minute', s, ctx({ date: new Date(NOON.getTime() + 20000) }), false],
      ['a background a little off', s, ctx({ background: new Color(SKY_COLOR.r + 0.02, SKY_COLOR.g, SKY_COLOR.b, 1) }), false],
      ['the next minute', s, ctx({ date: new Date(NOON.getTime() + 60000) }), true],
      ['smooth astronomy, 20 s on', { ...s, smoothAstronomy: true }, ctx({ date: new Date(NOON.getTime() + 80000) }), true],
      ['another background', s, ctx({ background: NIGHT_SKY_COLOR.clone() }), true],
      ['the plan turned', s, ctx({ background: NIGHT_SKY_COLOR.clone(), northAngle: 30 }), true],
      ['the ground on', { ...s, ground: true }, ctx({ background: NIGHT_SKY_COLOR.clone(), northAngle: 30 }), true],
    ];
    let builds = b.builds;
    let last = first;
    for (const [name, settings, c, rebuilt] of steps) {
      const layers = b.update(settings, c);
      expect({ name, rebuilt: b.builds > builds }).toEqual({ name, rebuilt });
      if (!rebuilt) expect(layers).toBe(last);
      builds = b.builds;
      last = layers;
    }
  });

  it('shows nothing in the plan view or with neither backdrop nor ground', () => {
    const b = new SkyBackdrop();
    expect(b.update(sky(), null)).toBeNull();
    expect(b.update(sky({ backdrop: 'none' }), ctx())).toBeNull();
    expect(b.builds).toBe(0);
  });

  it.each([
    [new Vec2(51.5, -0.12), { latitude: 51.5, longitude: -0.12 }],
    [null, { latitude: 46.94769, longitude: 7.449972 }],
    [new Vec2(Number.NaN, 3), { latitude: 46.94769, longitude: 7.449972 }],
  ])('the place of position %s', (position, place) => {
    expect(skyPlace(position)).toEqual(place);
  });
});
