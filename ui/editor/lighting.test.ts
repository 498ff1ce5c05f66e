import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import {
  LightConditionTracker,
  MOONLIGHT_COLOR,
  NIGHT_SKY_COLOR,
  backgroundColor,
  colorStepKey,
  computeLighting,
  dayFactor,
  defaultLighting,
  eclipseFactor,
  environmentColors,
  sunDirection,
  viewLightSet,
  type LightingState,
  type SkyState,
} from './lighting';

function simulated(patch: Partial<LightingState> = {}): LightingState {
  return { ...defaultLighting(), posMode: 'simulation', sunIntensity: 1, ...patch };
}
const sky = (sunElevation: number, patch: Partial<SkyState> = {}): SkyState => ({ sunAzimuth: 180, sunElevation, obscuration: 0, moon: null, ...patch });

describe('light conditions', () => {
  it.each([
    // elevations in turn, then the switches after the last one
    [[10], { day: true, night: false, twilight: false, dawn: false, dusk: false }],
    [[9.99], { day: false, night: false, twilight: true, dawn: false, dusk: false }],
    [[-6], { day: false, night: false, twilight: true, dawn: false, dusk: false }],
    [[-6.01], { day: false, night: true, twilight: false, dawn: false, dusk: false }],
    [[-4, -3], { day: false, night: false, twilight: true, dawn: true, dusk: false }],
    [[2, -3], { day: false, night: false, twilight: true, dawn: false, dusk: true }],
    // a change below the noise keeps the direction seen before
    [[-4, -3, -3.00001], { day: false, night: false, twilight: true, dawn: true, dusk: false }],
    [[-20, 12], { day: true, night: false, twilight: false, dawn: false, dusk: false }],
  ])('after the elevations %j', (elevations, expected) => {
    const published: Record<string, boolean>[] = [];
    const tracker = new LightConditionTracker((v) => published.push(v));
    for (const e of elevations) tracker.update(e);
    expect(published.at(-1)).toEqual(expected);
  });
});

describe('the sun and the moon in simulation', () => {
  it.each([
    // obscuration, eclipse factor
    [0, 1],
    [0.55, 1],
    [0.775, 0.75],
    [1, 0],
  ])('an eclipse covering %f of the sun gives the factor %f', (o, f) => {
    expect(eclipseFactor(o)).toBeCloseTo(f, 10);
  });

  it.each([
    // elevation, eclipse factor, day factor
    [10, 1, 1],
    [-6, 1, 0],
    [2, 1, 0.5],
    [2, 0.5, 0.25],
    [40, 0.75, 0.75],
  ])('at elevation %f with eclipse factor %f the day factor is %f', (e, f, d) => {
    expect(dayFactor(e, f)).toBeCloseTo(d, 10);
  });

  it('dims and warms the sun towards the horizon and darkens the ambient light', () => {
    const high = computeLighting(simulated(), sky(60));
    expect(high.sun.intensity).toBe(1);
    expect(high.sun.color).toEqual(new Color(1, 1, 1, 1));
    expect(high.ambient.intensity).toBeCloseTo(0.4, 10);
    const low = computeLighting(simulated(), sky(2));
    expect(low.sun.intensity).toBeCloseTo(0.5, 10);
    // mixed half of (1 - 2/15) x 0.5 towards #FFB469: blue falls most
    expect(low.sun.color.b).toBeCloseTo(1 - (1 - 2 / 15) * 0.5 * (1 - 0x69 / 255), 6);
    expect(low.ambient.intensity).toBeCloseTo(0.1 + 0.3 * 0.5, 10);
    // the eclipse covers the sun and keeps the ambient light by its factor
    const covered = computeLighting(simulated(), sky(60, { obscuration: 0.775 }));
    expect(covered.sun.intensity).toBeCloseTo(0.225, 10);
    expect(covered.dayFactor).toBeCloseTo(0.75, 10);
    // not following the sun: the ambient light as set
    expect(computeLighting(simulated({ ambientFollowsSun: false }), sky(-20)).ambient.intensity).toBe(0.4);
  });

  it('lights the night from the moon while it is up and enabled', () => {
    const moon = { azimuth: 90, altitude: 20, brightness: 0.5 };
    const night = computeLighting(simulated({ moonEnabled: true }), sky(-20, { moon }));
    expect(night.sun.moon).toBe(true);
    expect(night.sun.color).toEqual(MOONLIGHT_COLOR);
    expect(night.sun.intensity).toBeCloseTo(0.3 * 0.5, 10);
    // travelling west, from the moon in the east
    expect(night.sun.direction.x).toBeCloseTo(-Math.cos((20 * Math.PI) / 180), 10);
    // not following the phase: full strength; low moon and twilight fade it
    expect(computeLighting(simulated({ moonEnabled: true, moonFollowsPhase: false }), sky(-20, { moon })).sun.intensity).toBeCloseTo(0.3, 10);
    expect(computeLighting(simulated({ moonEnabled: true }), sky(-9, { moon: { ...moon, altitude: 5 } })).sun.intensity).toBeCloseTo(0.3 * 0.5 * 0.5 * 0.5, 10);
    // the moon disabled, below the horizon or in twilight: the (dark) sun stays
    for (const [state, s] of [
      [simulated(), sky(-20, { moon })],
      [simulated({ moonEnabled: true }), sky(-20, { moon: { ...moon, altitude: -1 } })],
      [simulated({ moonEnabled: true }), sky(-3, { moon })],
    ] as const) {
      const l = computeLighting(state, s);
      expect(l.sun.moon).toBe(false);
    }
  });

  it('keeps the hand-set sun in manual mode', () => {
    const state = { ...defaultLighting(), azimuth: 90, elevation: 30, northAngle: 90 };
    const l = computeLighting(state, sky(-20, { obscuration: 1 }));
    expect(l.sun.intensity).toBe(0.5);
    expect(l.eclipseFactor).toBe(1);
    // azimuth 90 turned by the north angle: the light comes from the south, travelling north
    expect(l.sun.direction.y).toBeCloseTo(Math.cos(Math.PI / 6), 10);
    expect(l.sun.direction.z).toBeCloseTo(-0.5, 10);
  });

  it('treats a sun below the horizon as on it', () => {
    expect(sunDirection(180, -10).z).toBeCloseTo(0, 12);
    expect(sunDirection(180, 90).z).toBeCloseTo(-1, 12);
  });
});

describe('background and environment colours', () => {
  const grey = new Color(0.9, 0.9, 0.9, 1);
  it('uses the plan background in 2D and the sky or set colour in 3D', () => {
    const s = defaultLighting();
    expect(backgroundColor(s, true, true, null)).toEqual(grey);
    expect(backgroundColor(s, false, false, null)).toEqual(grey);
    expect(backgroundColor(s, false, true, null).toCss()).toBe('#9cc4e4');
    expect(backgroundColor({ ...s, background3d: new Color(0, 0, 1, 1) }, false, true, null)).toEqual(new Color(0, 0, 1, 1));
  });

  it('darkens to the night sky in simulation and glows near the horizon', () => {
    const s = simulated();
    expect(backgroundColor(s, false, true, computeLighting(s, sky(-30)))).toEqual(NIGHT_SKY_COLOR);
    expect(backgroundColor(s, false, false, computeLighting(s, sky(40)))).toEqual(grey);
    const dusk = backgroundColor(s, false, false, computeLighting(s, sky(0)));
    // day factor 6/16, then 12 % of the glow
    expect(dusk.r).toBeCloseTo((NIGHT_SKY_COLOR.r * 10 / 16 + 0.9 * 6 / 16) * 0.88 + 0.12, 6);
    expect(backgroundColor({ ...s, skyFollowsSun: false }, false, false, computeLighting(s, sky(-30)))).toEqual(grey);
  });

  it('makes a dim warm ground and steps of 1/7', () => {
    const { sky: skyColor, ground } = environmentColors(new Color(1, 1, 1, 1));
    expect(skyColor).toEqual(new Color(1, 1, 1, 1));
    expect(ground.r).toBeGreaterThan(ground.g);
    expect(ground.g).toBeGreaterThan(ground.b);
    expect(colorStepKey(new Color(0.3, 0.3, 0.3))).toBe(colorStepKey(new Color(0.33, 0.3, 0.27)));
    expect(colorStepKey(new Color(0.3, 0.3, 0.3))).not.toBe(colorStepKey(new Color(0.4, 0.3, 0.3)));
  });

  it('puts the sun into the light set only with directional light', () => {
    const s = defaultLighting();
    const l = computeLighting(s, null);
    expect(viewLightSet(s, l, true, false).lights.map((x) => x.type)).toEqual([0]);
    expect(viewLightSet(s, l, false, true).lights.map((x) => [x.type, x.intensity])).toEqual([[0, 0.4], [2, 0.5]]);
  });
});
