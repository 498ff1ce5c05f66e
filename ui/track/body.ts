// The 3D body of a placed piece: its profile swept along its routes, with
// the routes too tight to sweep left out (and reported once per piece).

import type { TriMesh } from '../mesh/trimesh';
import { DisplayBits, RefExt } from './placed';
import { buildTrackBodyMeshes, trackProfileOf, trackStackHeight } from './profile';

export const trackBodyLog = {
  warn: (message: string): void => console.warn(message),
};

/** Ballast, sleepers, rails and conductors of a piece, in its own frame (the bridge's for a turntable). */
export function buildTrackBody(e: RefExt): TriMesh[] {
  if (!e.isResolved()) return [];
  const v = trackProfileOf(e);
  return buildTrackBodyMeshes(
    e.routes().map((r) => r.path),
    v,
    e.gauge,
    {
      railRusty: (e.vm & DisplayBits.railRusty) !== 0,
      railTopRusty: (e.vm & DisplayBits.railTopRusty) !== 0,
      scale: e.moduleRecord && e.moduleRecord.scale > 0 ? e.moduleRecord.scale : 87,
      onTooTight: () => {
        e.tooTight = true;
        if (e.tooTightReported) return;
        e.tooTightReported = true;
        trackBodyLog.warn((e.mod ?? '') + ' / ' + (e.refname ?? '') + ': a route is too tight for its profile to sweep, left out of the 3D body');
      },
    },
  );
}

/** How high things stand on the piece's track: ballast, sleeper and rail height of its profile. */
export function pieceStackHeight(e: RefExt): number {
  return trackStackHeight(trackProfileOf(e));
}

/** The cache key of a piece's body: geometry version, module, piece and profile version. */
export function trackMeshKey(e: RefExt): string {
  return [e.shapeCount, e.mod ?? '', e.refname ?? '', e.moduleRecord?.profileVersion ?? 0].join('|');
}
