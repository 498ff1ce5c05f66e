// The 3D body of a placed piece: its profile swept along its routes, with
// the routes too tight to sweep left out (and reported once per piece).

import { Color } from '../geometry/color';
import { Matrix4, matrix4TransformPoint } from '../geometry/matrix';
import type { Path3D } from '../geometry/path3d';
import {
  Vec3,
  makeVec3,
  vec3Add,
  vec3Cross,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
} from '../geometry/vec3';
import { createMaterial, type Material } from '../mesh/material';
import { TriMesh, TriMesh as Mesh, addQuad, appendMesh } from '../mesh/trimesh';
import type { RailDisplayOptions } from '../document/rail-display';
import { drawnSleeperStations, effectiveBit } from './drawing';
import { DisplayBits, RefExt, tightCurveRuns } from './placed';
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
        trackBodyLog.warn(
          (e.mod ?? '') +
            ' / ' +
            (e.refname ?? '') +
            ': a route is too tight for its profile to sweep, left out of the 3D body',
        );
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
  return [e.shapeCount, e.mod ?? '', e.refname ?? '', e.moduleRecord?.profileVersion ?? 0].join(
    '|',
  );
}

// ---------------------------------------------------------------- scene meshes

const LIGHT_GREY = new Color(0.83, 0.83, 0.83, 1);
const SLEEPERS = new Color(0.5, 0.2, 0.2, 1);
const TIGHT = new Color(1, 0, 0, 1);

function upAt(path: Path3D, i: number): Vec3 {
  return path.hasUpVectors && path.upVectors[i] ? path.upVectors[i] : path.defaultUp;
}

/** A band of a width along points (with their ups), lifted along the up vectors. */
function ribbon(
  mesh: Mesh,
  points: readonly Vec3[],
  ups: readonly Vec3[],
  width: number,
  lift: number,
  material: Material,
): void {
  const n = points.length;
  if (n < 2) return;
  const edge = (i: number): [Vec3, Vec3] => {
    const a = points[Math.max(0, i - 1)];
    const b = points[Math.min(n - 1, i + 1)];
    const t = vec3Normalize(vec3Sub(b, a));
    const side = vec3Normalize(vec3Cross(ups[i], t));
    const c = vec3Add(points[i], vec3Scale(ups[i], lift));
    return [vec3Add(c, vec3Scale(side, width / 2)), vec3Sub(c, vec3Scale(side, width / 2))];
  };
  let prev = edge(0);
  for (let i = 1; i < n; i++) {
    const cur = edge(i);
    addQuad(mesh, prev[1], cur[1], cur[0], prev[0], material);
    prev = cur;
  }
}

export interface TrackScene {
  meshes: Mesh[];
  /** Centre, rail and bedding lines as polylines lifted 0.2 mm. */
  lines: Vec3[][];
}

/**
 * The scene content of a piece in the world: its swept body when built in
 * 3D, otherwise the plan layers as flat meshes along the centre lines.
 */
export function trackSceneContent(
  e: RefExt,
  options: RailDisplayOptions = {},
  planMinRadius: number | null = null,
): TrackScene {
  const out: TrackScene = { meshes: [], lines: [] };
  if (!e.isResolved()) return out;
  const m: Matrix4 = e.bridgeWorld();
  if (effectiveBit(e, 'real3d', options)) {
    const body = new Mesh();
    for (const part of buildTrackBody(e)) appendMesh(body, part, m);
    out.meshes.push(body);
    return out;
  }
  const flat = new Mesh();
  const bedding = e.bedding;
  const routes = e.routes().map((r) => r.path.transform(m));
  if (effectiveBit(e, 'bedding', options)) {
    const mat = createMaterial(options.beddingColor ?? e.fillColor ?? LIGHT_GREY);
    for (const p of routes)
      ribbon(
        flat,
        p.points,
        p.points.map((_, i) => upAt(p, i)),
        bedding,
        0,
        mat,
      );
  }
  if (effectiveBit(e, 'sleepers', options)) {
    const mat = createMaterial(options.sleeperColor ?? e.sleeperColour ?? SLEEPERS);
    const across = (bedding + e.gauge) / 2;
    for (const p of routes) {
      for (const s of drawnSleeperStations(p.length, bedding)) {
        const a = p.poseAt(s - bedding / 10);
        const b = p.poseAt(s + bedding / 10);
        ribbon(flat, [a.position, b.position], [a.up, b.up], across, 0.4, mat);
      }
    }
  }
  for (const run of tightCurveRuns(e, planMinRadius)) {
    const world = run.map((q) => matrix4TransformPoint(m, q));
    ribbon(
      flat,
      world,
      world.map(() => makeVec3(0, 0, 1)),
      bedding,
      0.3,
      createMaterial(TIGHT),
    );
  }
  if (!flat.isEmpty()) out.meshes.push(flat);
  const lift = (p: Path3D): Vec3[] =>
    p.points.map((q, i) => vec3Add(q, vec3Scale(upAt(p, i), 0.2)));
  if (effectiveBit(e, 'centerLine', options)) for (const p of routes) out.lines.push(lift(p));
  return out;
}
