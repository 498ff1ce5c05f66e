import { describe, expect, it } from 'vitest';
import { eclipseObscuration, moonPhase, moonPosition, sunPosition } from './sun-moon';

const BERN = [46.94769, 7.449972] as const;

/** The sample of a day (one per minute) where the sun stands highest. */
function solarNoon(day: string, lat: number, lon: number): { time: Date; azimuth: number; altitude: number } {
  let best = { time: new Date(0), azimuth: 0, altitude: -90 };
  const start = Date.parse(day + 'T00:00:00Z');
  for (let m = 0; m < 1440; m++) {
    const time = new Date(start + m * 60000);
    const p = sunPosition(time, lat, lon);
    if (p.altitude > best.altitude) best = { time, ...p };
  }
  return best;
}

describe('the sun', () => {
  it.each([
    // day, latitude, longitude, noon altitude (90 - latitude + declination), noon in UTC hours
    // (12 h less the longitude's hours less the equation of time of the day)
    ['2024-06-20', BERN[0], BERN[1], 90 - 46.94769 + 23.44, 12 - 7.449972 / 15 + 1.6 / 60],
    ['2024-12-21', BERN[0], BERN[1], 90 - 46.94769 - 23.44, 12 - 7.449972 / 15 - 1.7 / 60],
    ['2024-03-20', 0, 0, 90, 12 + 7.5 / 60],
    ['2024-06-20', -33.87, 151.21, 90 - 33.87 - 23.44, 12 - 151.21 / 15 + 1.6 / 60],
  ])('culminates on %s at %f, %f at the altitude of its declination', (day, lat, lon, altitude, noon) => {
    const n = solarNoon(day, lat, lon);
    expect(n.altitude).toBeCloseTo(altitude, 0);
    const hours = (n.time.getTime() - Date.parse(day + 'T00:00:00Z')) / 3600000;
    expect(Math.abs(hours - noon) * 60).toBeLessThanOrEqual(1);
    // due south north of the tropic, due north south of it
    if (lat > 23.5) expect(n.azimuth).toBeCloseTo(180, -0.5);
    if (lat < -23.5) expect(Math.min(n.azimuth, 360 - n.azimuth)).toBeLessThan(2);
  });

  it('rises in the east and sets in the west at the equinox', () => {
    const morning = sunPosition(new Date('2024-03-20T06:07:00Z'), 0, 0);
    const evening = sunPosition(new Date('2024-03-20T18:07:00Z'), 0, 0);
    expect(Math.abs(morning.altitude)).toBeLessThan(1.5);
    expect(morning.azimuth).toBeCloseTo(90, -0.5);
    expect(Math.abs(evening.altitude)).toBeLessThan(1.5);
    expect(evening.azimuth).toBeCloseTo(270, -0.5);
    // midnight: far below
    expect(sunPosition(new Date('2024-03-20T00:07:00Z'), 0, 0).altitude).toBeLessThan(-80);
  });
});

describe('the moon', () => {
  it.each([
    ['2024-01-25T17:54:00Z', 1, false],
    ['2024-01-11T11:57:00Z', 0, true],
    ['2024-01-18T03:53:00Z', 0.5, true],
    ['2024-02-02T23:18:00Z', 0.5, false],
  ])('at %s is lit %f (waxing %s)', (when, lit, waxing) => {
    const p = moonPhase(new Date(when));
    expect(p.illumination).toBeCloseTo(lit, 1);
    if (lit > 0.05 && lit < 0.95) expect(p.waxing).toBe(waxing);
  });

  it('is brighter near its perigee than at the same phase near its apogee', () => {
    // full moons of 2024-09-18 (near perigee) and 2024-02-24 (near apogee)
    const near = moonPhase(new Date('2024-09-18T02:34:00Z'));
    const far = moonPhase(new Date('2024-02-24T12:30:00Z'));
    expect(near.distanceKm).toBeLessThan(360000);
    expect(far.distanceKm).toBeGreaterThan(400000);
    expect(near.brightness).toBeGreaterThan(far.brightness * 1.2);
  });

  it('stands opposite the sun when full', () => {
    const when = new Date('2024-01-25T17:54:00Z');
    const m = moonPosition(when, ...BERN);
    const s = sunPosition(when, ...BERN);
    expect(m.altitude).toBeGreaterThan(-5);
    expect(s.altitude).toBeLessThan(0);
    const apart = Math.abs(((m.azimuth - s.azimuth + 540) % 360) - 180);
    expect(apart).toBeGreaterThan(155);
  });
});

describe('solar eclipses', () => {
  it.each([
    // the total eclipse of 2024-04-08 at its greatest, at its edge of visibility, elsewhere and another day
    ['2024-04-08T18:17:16Z', 25.29, -104.14, 0.97, 1],
    ['2024-04-08T19:20:00Z', 40.71, -74.01, 0.8, 0.95],
    ['2024-04-08T18:17:16Z', BERN[0], BERN[1], 0, 0],
    ['2024-04-20T18:17:16Z', 25.29, -104.14, 0, 0],
  ])('at %s at %f, %f covers between %f and %f of the sun', (when, lat, lon, low, high) => {
    const o = eclipseObscuration(new Date(when), lat, lon);
    expect(o).toBeGreaterThanOrEqual(low);
    expect(o).toBeLessThanOrEqual(high);
  });
});
