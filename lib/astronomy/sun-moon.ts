// Where the sun and the moon stand for an observer on the Earth: azimuth and
// altitude at a date, the moon's phase and brightness, and how much of the
// sun the moon covers. The sun follows the low-precision solar theory of the
// astronomical almanacs (about 0.01 degrees), the moon the leading terms of
// the lunar theory (a few hundredths of a degree), which is enough to show an
// eclipse at the right place and minute. Azimuths count from north towards
// east, in degrees; altitudes are above the horizon, in degrees; the moon's
// position is topocentric (seen from the observer, not the Earth's centre).

const RAD = Math.PI / 180;
const EARTH_RADIUS_KM = 6378.14;
const MOON_RADIUS_KM = 1737.4;
const SUN_RADIUS_DEG_AT_1AU = 959.63 / 3600;
const MEAN_MOON_DISTANCE_KM = 385000.56;
/** Terrestrial time runs ahead of universal time by about this much in these years. */
const DELTA_T_SECONDS = 69;

export interface SkyPosition {
  /** Degrees from north towards east, 0..360. */
  azimuth: number;
  /** Degrees above the horizon. */
  altitude: number;
}

export interface MoonPhase {
  /** Lit fraction of the disc, 0 (new) to 1 (full). */
  illumination: number;
  /** Whether the lit part grows. */
  waxing: boolean;
  /** Kilometres from the Earth's centre. */
  distanceKm: number;
  /** The moon's light against a full moon at its mean distance. */
  brightness: number;
}

const sin = (deg: number): number => Math.sin(deg * RAD);
const cos = (deg: number): number => Math.cos(deg * RAD);
const norm360 = (deg: number): number => ((deg % 360) + 360) % 360;

/** Days from the epoch J2000.0 (2000-01-01 12:00 TT) in terrestrial time. */
function daysSinceJ2000(date: Date): number {
  return (date.getTime() + DELTA_T_SECONDS * 1000) / 86400000 - 10957.5;
}

/** Days from J2000.0 in universal time (for the Earth's turn). */
function utDays(date: Date): number {
  return date.getTime() / 86400000 - 10957.5;
}

interface Equatorial {
  /** Unit vector towards the body in the equatorial frame (x to the equinox, z to the pole). */
  x: number;
  y: number;
  z: number;
}

function obliquity(d: number): number {
  return 23.439291 - 0.0130042 * (d / 36525);
}

function eclipticToEquatorial(lambda: number, beta: number, eps: number, r = 1): Equatorial {
  const x = r * cos(beta) * cos(lambda);
  const y = r * cos(beta) * sin(lambda);
  const z = r * sin(beta);
  return { x, y: y * cos(eps) - z * sin(eps), z: y * sin(eps) + z * cos(eps) };
}

/** The sun's ecliptic longitude (degrees) and distance (astronomical units). */
function sunEcliptic(d: number): { lambda: number; r: number } {
  const g = norm360(357.529 + 0.98560028 * d);
  const q = norm360(280.459 + 0.98564736 * d);
  return { lambda: norm360(q + 1.915 * sin(g) + 0.02 * sin(2 * g)), r: 1.00014 - 0.01671 * cos(g) - 0.00014 * cos(2 * g) };
}

// Periodic terms of the moon: multiples of D, M, M', F and the coefficient
// (longitude and latitude in millionths of a degree, distance in metres).
const LON_DIST: readonly (readonly [number, number, number, number, number, number])[] = [
  [0, 0, 1, 0, 6288774, -20905355],
  [2, 0, -1, 0, 1274027, -3699111],
  [2, 0, 0, 0, 658314, -2955968],
  [0, 0, 2, 0, 213618, -569925],
  [0, 1, 0, 0, -185116, 48888],
  [0, 0, 0, 2, -114332, -3149],
  [2, 0, -2, 0, 58793, 246158],
  [2, -1, -1, 0, 57066, -152138],
  [2, 0, 1, 0, 53322, -170733],
  [2, -1, 0, 0, 45758, -204586],
  [0, 1, -1, 0, -40923, -129620],
  [1, 0, 0, 0, -34720, 108743],
  [0, 1, 1, 0, -30383, 104755],
  [2, 0, 0, -2, 15327, 10321],
  [0, 0, 1, 2, -12528, 0],
  [0, 0, 1, -2, 10980, 79661],
  [4, 0, -1, 0, 10675, -34782],
  [0, 0, 3, 0, 10034, -23210],
  [4, 0, -2, 0, 8548, -21636],
  [2, 1, -1, 0, -7888, 24208],
  [2, 1, 0, 0, -6766, 30824],
  [1, 0, -1, 0, -5163, -8379],
  [1, 1, 0, 0, 4987, -16675],
  [2, -1, 1, 0, 4036, -12831],
  [2, 0, 2, 0, 3994, -10445],
  [4, 0, 0, 0, 3861, -11650],
  [2, 0, -3, 0, 3665, 14403],
  [0, 1, -2, 0, -2689, -7003],
  [2, 0, -1, 2, -2602, 0],
  [2, -1, -2, 0, 2390, 10056],
  [1, 0, 1, 0, -2348, 6322],
  [2, -2, 0, 0, 2236, -9884],
];
const LAT: readonly (readonly [number, number, number, number, number])[] = [
  [0, 0, 0, 1, 5128122],
  [0, 0, 1, 1, 280602],
  [0, 0, 1, -1, 277693],
  [2, 0, 0, -1, 173237],
  [2, 0, -1, 1, 55413],
  [2, 0, -1, -1, 46271],
  [2, 0, 0, 1, 32573],
  [0, 0, 2, 1, 17198],
  [2, 0, 1, -1, 9266],
  [0, 0, 2, -1, 8822],
  [2, -1, 0, -1, 8216],
  [2, 0, -2, -1, 4324],
  [2, 0, 1, 1, 4200],
  [2, 1, 0, -1, -3359],
  [2, -1, -1, 1, 2463],
  [2, -1, 0, 1, 2211],
  [2, -1, -1, -1, 2065],
  [0, 1, -1, -1, -1870],
  [4, 0, -1, -1, 1828],
  [0, 1, 0, 1, -1794],
];

/** The moon's geocentric ecliptic longitude and latitude (degrees) and distance (km). */
function moonEcliptic(d: number): { lambda: number; beta: number; distanceKm: number } {
  const T = d / 36525;
  const Lp = norm360(218.3164477 + 481267.88123421 * T);
  const D = norm360(297.8501921 + 445267.1114034 * T);
  const M = norm360(357.5291092 + 35999.0502909 * T);
  const Mp = norm360(134.9633964 + 477198.8675055 * T);
  const F = norm360(93.272095 + 483202.0175233 * T);
  const E = 1 - 0.002516 * T;
  const A1 = norm360(119.75 + 131.849 * T);
  const A2 = norm360(53.09 + 479264.29 * T);
  const A3 = norm360(313.45 + 481266.484 * T);
  const eFactor = (m: number): number => (m === 0 ? 1 : Math.abs(m) === 1 ? E : E * E);
  let sl = 0,
    sr = 0,
    sb = 0;
  for (const [d_, m, mp, f, l, r] of LON_DIST) {
    const arg = d_ * D + m * M + mp * Mp + f * F;
    const k = eFactor(m);
    sl += l * k * sin(arg);
    sr += r * k * cos(arg);
  }
  for (const [d_, m, mp, f, b] of LAT) sb += b * eFactor(m) * sin(d_ * D + m * M + mp * Mp + f * F);
  sl += 3958 * sin(A1) + 1962 * sin(Lp - F) + 318 * sin(A2);
  sb += -2235 * sin(Lp) + 382 * sin(A3) + 175 * sin(A1 - F) + 175 * sin(A1 + F) + 127 * sin(Lp - Mp) - 115 * sin(Lp + Mp);
  return { lambda: norm360(Lp + sl / 1e6), beta: sb / 1e6, distanceKm: MEAN_MOON_DISTANCE_KM + sr / 1000 };
}

/** Local sidereal angle (degrees) at a longitude. */
function siderealDegrees(date: Date, longitude: number): number {
  return norm360(280.46061837 + 360.98564736629 * utDays(date) + longitude);
}

/** Azimuth and altitude of a direction in the equatorial frame. */
function horizontal(v: Equatorial, date: Date, latitude: number, longitude: number): SkyPosition {
  const len = Math.hypot(v.x, v.y, v.z);
  const ra = Math.atan2(v.y, v.x) / RAD;
  const dec = Math.asin(v.z / len) / RAD;
  const ha = siderealDegrees(date, longitude) - ra;
  const alt = Math.asin(sin(latitude) * sin(dec) + cos(latitude) * cos(dec) * cos(ha)) / RAD;
  const az = Math.atan2(-cos(dec) * sin(ha), sin(dec) * cos(latitude) - cos(dec) * cos(ha) * sin(latitude)) / RAD;
  return { azimuth: norm360(az), altitude: alt };
}

/** The observer's place in the equatorial frame, in Earth radii (a sphere is close enough here). */
function observer(date: Date, latitude: number, longitude: number): Equatorial {
  const lst = siderealDegrees(date, longitude);
  return { x: cos(latitude) * cos(lst), y: cos(latitude) * sin(lst), z: sin(latitude) };
}

function sunVector(d: number): Equatorial & { r: number } {
  const s = sunEcliptic(d);
  return { ...eclipticToEquatorial(s.lambda, 0, obliquity(d)), r: s.r };
}

/** The moon as seen from the observer, in Earth radii. */
function topocentricMoon(date: Date, latitude: number, longitude: number): Equatorial {
  const d = daysSinceJ2000(date);
  const m = moonEcliptic(d);
  const g = eclipticToEquatorial(m.lambda, m.beta, obliquity(d), m.distanceKm / EARTH_RADIUS_KM);
  const o = observer(date, latitude, longitude);
  return { x: g.x - o.x, y: g.y - o.y, z: g.z - o.z };
}

export function sunPosition(date: Date, latitude: number, longitude: number): SkyPosition {
  return horizontal(sunVector(daysSinceJ2000(date)), date, latitude, longitude);
}

export function moonPosition(date: Date, latitude: number, longitude: number): SkyPosition {
  return horizontal(topocentricMoon(date, latitude, longitude), date, latitude, longitude);
}

export function moonPhase(date: Date): MoonPhase {
  const d = daysSinceJ2000(date);
  const m = moonEcliptic(d);
  const s = sunEcliptic(d);
  // Elongation from the sun; the phase angle is nearly its supplement.
  const elongation = Math.acos(cos(m.beta) * cos(m.lambda - s.lambda)) / RAD;
  const illumination = (1 - cos(elongation)) / 2;
  const waxing = norm360(m.lambda - s.lambda) < 180;
  const near = MEAN_MOON_DISTANCE_KM / m.distanceKm;
  return { illumination, waxing, distanceKm: m.distanceKm, brightness: illumination * near * near };
}

/** The part of a disc of radius a covered by a disc of radius b at centre distance c. */
function coveredFraction(a: number, b: number, c: number): number {
  if (c >= a + b) return 0;
  if (c <= Math.abs(b - a)) return b >= a ? 1 : (b * b) / (a * a);
  const alpha = Math.acos((c * c + a * a - b * b) / (2 * c * a));
  const beta = Math.acos((c * c + b * b - a * a) / (2 * c * b));
  const area = a * a * (alpha - Math.sin(2 * alpha) / 2) + b * b * (beta - Math.sin(2 * beta) / 2);
  return Math.min(1, area / (Math.PI * a * a));
}

/** How much of the sun's disc the moon covers for the observer, 0..1 (0 when they stand more than 1.5 degrees apart). */
export function eclipseObscuration(date: Date, latitude: number, longitude: number): number {
  const d = daysSinceJ2000(date);
  const s = sunVector(d);
  const m = topocentricMoon(date, latitude, longitude);
  const mLen = Math.hypot(m.x, m.y, m.z);
  const dot = (s.x * m.x + s.y * m.y + s.z * m.z) / (Math.hypot(s.x, s.y, s.z) * mLen);
  const separation = Math.acos(Math.max(-1, Math.min(1, dot))) / RAD;
  if (separation > 1.5) return 0;
  const sunRadius = SUN_RADIUS_DEG_AT_1AU / s.r;
  const moonRadius = Math.asin(MOON_RADIUS_KM / EARTH_RADIUS_KM / mLen) / RAD;
  return coveredFraction(sunRadius, moonRadius, separation);
}
