import { describe, expect, it } from 'vitest';
import {
  countRefresh,
  regionRows,
  type AnnotationRegionEntry,
  type RegionStatus,
} from './annotation-refresh-model';

const region = (
  id: string,
  status: RegionStatus,
  index?: number,
  more: Partial<AnnotationRegionEntry> = {},
): AnnotationRegionEntry => ({
  id,
  markers: [id],
  kind: 'tunnel',
  name: '',
  track: '',
  markerCount: 0,
  status,
  ...(index === undefined ? {} : { index }),
  ...more,
});

describe('the annotation refresh table', () => {
  it('orders by region number with the regions without one last, in the order given', () => {
    const rows = regionRows([
      region('d1', 'dangling'),
      region('r3', 'applied', 3),
      region('d2', 'dangling'),
      region('r1', 'stale', 1),
      region('r2', 'applied', 2),
      region('bad', 'applied', Number.NaN),
    ]);
    expect(rows.map((r) => r.entry.id)).toEqual(['r1', 'r2', 'r3', 'd1', 'd2', 'bad']);
    expect(rows.map((r) => r.number)).toEqual(['1', '2', '3', '-', '-', '-']);
  });

  it('ticks the stale, inconsistent and unresolved regions and names each status', () => {
    const statuses: RegionStatus[] = ['applied', 'stale', 'inconsistent', 'unresolved', 'dangling'];
    const rows = regionRows(statuses.map((s, i) => region(s, s, i)));
    expect(rows.map((r) => [r.statusKey, r.ticked])).toEqual([
      ['applied', false],
      ['stale', true],
      ['inconsistent', true],
      ['unresolved', true],
      ['status-dangling', false],
    ]);
  });

  it('shows "-" for a missing track and for a region without entrances', () => {
    const [withTrack, without] = regionRows([
      region('a', 'applied', 1, { track: 'G231', markerCount: 2 }),
      region('b', 'dangling', 2),
    ]);
    expect([withTrack.track, withTrack.mouths, without.track, without.mouths]).toEqual([
      'G231',
      '2',
      '-',
      '-',
    ]);
  });

  it('counts what a refresh did', () => {
    expect(
      countRefresh(['applied', 'inconsistent', 'unresolved', 'unresolved', 'dangling', 'applied']),
    ).toEqual({ applied: 2, inconsistent: 1, unresolved: 2, dangling: 1 });
  });
});
