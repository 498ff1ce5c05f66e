// The rows of the track-annotation refresh dialog: one per annotation region (or per marker that
// sits on no track), in region order, with the regions that need refreshing ticked.

export type RegionStatus = 'applied' | 'stale' | 'inconsistent' | 'unresolved' | 'dangling';

/** A region as the plan reports it. */
export interface AnnotationRegionEntry {
  /** "region:" and the sorted marker ids. */
  id: string;
  /** The element ids of its markers, in id order. */
  markers: readonly string[];
  kind: string;
  /** The region id of the markers; empty when they have none. */
  name: string;
  /** The track the markers sit on; empty when none. */
  track: string;
  /** How many entrances (markers) the region has. */
  markerCount: number;
  /** The region's number; undefined when it has none. */
  index?: number;
  status: RegionStatus;
}

export interface RegionRow {
  entry: AnnotationRegionEntry;
  number: string;
  track: string;
  mouths: string;
  /** The key of the status text: "applied", "stale", "inconsistent", "unresolved" or "status-dangling". */
  statusKey: string;
  ticked: boolean;
}

const NONE = '-';

/** Regions whose generated element does not match the track: stale, inconsistent or unresolved ones. */
export function needsRefresh(status: RegionStatus): boolean {
  return status === 'stale' || status === 'inconsistent' || status === 'unresolved';
}

const hasNumber = (e: AnnotationRegionEntry): boolean =>
  e.index !== undefined && Number.isFinite(e.index);

/** The table's rows: by region number, those without a number last (in the order given). */
export function regionRows(regions: readonly AnnotationRegionEntry[]): RegionRow[] {
  const order = regions.map((entry, at) => ({ entry, at }));
  order.sort((a, b) => {
    const na = hasNumber(a.entry);
    const nb = hasNumber(b.entry);
    if (na !== nb) return na ? -1 : 1;
    if (na && a.entry.index !== b.entry.index) return a.entry.index! - b.entry.index!;
    return a.at - b.at;
  });
  return order.map(({ entry }) => ({
    entry,
    number: hasNumber(entry) ? String(entry.index) : NONE,
    track: entry.track || NONE,
    mouths: entry.markerCount > 0 ? String(entry.markerCount) : NONE,
    statusKey:
      entry.status === 'applied' ||
      entry.status === 'stale' ||
      entry.status === 'inconsistent' ||
      entry.status === 'unresolved'
        ? entry.status
        : 'status-dangling',
    ticked: needsRefresh(entry.status),
  }));
}

/** What a refresh of the ticked regions did. */
export interface RefreshCounts {
  applied: number;
  inconsistent: number;
  unresolved: number;
  dangling: number;
}

/** The counts of a refresh, one region after the other: each answers its new status. */
export function countRefresh(statuses: readonly RegionStatus[]): RefreshCounts {
  const out: RefreshCounts = { applied: 0, inconsistent: 0, unresolved: 0, dangling: 0 };
  for (const s of statuses) {
    if (s === 'applied' || s === 'stale') out.applied++;
    else out[s]++;
  }
  return out;
}
