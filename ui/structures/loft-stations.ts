// The cross-section stations of a loft as they are edited: ordered along
// the sweep, a copy inserted halfway to the next station (500 beyond the
// last), removal only while more than two remain, and each field held within
// its limits (a roof at least 1 above the floor).

export interface LoftStation {
  /** Position along the sweep. */
  x: number;
  halfWidth: number;
  /** Floor and roof heights. */
  z0: number;
  z1: number;
  yaw: number;
  tilt: number;
  twist: number;
}

export type StationField = keyof LoftStation;

/** Distance beyond the last station at which a station added after it goes. */
export const STATION_APPEND_STEP = 500;

/** Indices of the stations in the order of their position along the sweep. */
export function stationOrder(stations: readonly LoftStation[]): number[] {
  return stations.map((_, i) => i).sort((a, b) => stations[a]!.x - stations[b]!.x || a - b);
}

/** A copy of the station at the index halfway to the next one along the sweep; answers the new list and the new station's index. */
export function insertStation(stations: readonly LoftStation[], index: number): { stations: LoftStation[]; index: number } {
  const base = stations[index];
  if (!base) return { stations: stations.slice(), index: -1 };
  const next = stations.filter((s) => s.x > base.x).reduce<LoftStation | null>((m, s) => (!m || s.x < m.x ? s : m), null);
  const copy = { ...base, x: next ? (base.x + next.x) / 2 : base.x + STATION_APPEND_STEP };
  const out = stations.slice();
  out.splice(index + 1, 0, copy);
  return { stations: out, index: index + 1 };
}

export function canRemoveStation(stations: readonly LoftStation[]): boolean {
  return stations.length > 2;
}

/** Removes the station at the index while more than two remain; the previous one (along the sweep) becomes selected. */
export function removeStation(stations: readonly LoftStation[], index: number): { stations: LoftStation[]; index: number } {
  if (!canRemoveStation(stations) || !stations[index]) return { stations: stations.slice(), index };
  const order = stationOrder(stations);
  const pos = order.indexOf(index);
  const previous = order[Math.max(0, pos - 1)]!;
  const out = stations.filter((_, i) => i !== index);
  const chosen = pos === 0 ? order[1]! : previous;
  return { stations: out, index: chosen > index ? chosen - 1 : chosen };
}

const ANGLE_LIMITS: Partial<Record<StationField, number>> = { tilt: 80, yaw: 80, twist: 720 };

/** The station with one field set, held within its limits. */
export function editStation(station: LoftStation, field: StationField, value: number): LoftStation {
  if (!Number.isFinite(value)) return { ...station };
  const s = { ...station };
  switch (field) {
    case 'halfWidth':
      s.halfWidth = Math.max(1, value);
      break;
    case 'z0':
      s.z0 = Math.min(station.z1 - 1, value);
      break;
    case 'z1':
      s.z1 = Math.max(station.z0 + 1, value);
      break;
    case 'x':
      s.x = value;
      break;
    default: {
      const limit = ANGLE_LIMITS[field]!;
      s[field] = Math.max(-limit, Math.min(limit, value));
    }
  }
  return s;
}
