// Snapping leaves out elements that lie beyond reach on screen; these
// cases compare its answers with a plain search over every point of
// interest, as the rules are written, in both kinds of view.

import { describe, expect, it } from 'vitest';
import { createDocumentContext } from '../../app/documents';
import { Model } from '../../document/model';
import { RefExt } from '../../track/placed';
import { fixtureStore, pieceLayer } from '../../track/testing/fixtures';
import type { LinkPoint } from '../../document/link-point';
import { Box3 } from '../../geometry/box';
import { Ray3 } from '../../geometry/ray';
import { Pose } from '../../geometry/pose';
import { seededRandom } from '../../geometry/random';
import { Vec3, vec3DistanceSquared, type Vec3Like } from '../../geometry/vec3';
import {
  betterLinkTarget,
  gridCandidate,
  pointsOfInterest,
  snapLinkTarget,
  snapPoint,
  SnapRootIndex,
  type ScreenPoint,
  type SnapContext,
  type SnapViewPort,
} from './index';
import {
  addProbe,
  emptyModel,
  OrthoTopView,
  PerspectiveTopView,
  snapContext,
} from './testing/fixtures';

function scatteredPlan(seed: number) {
  const rnd = seededRandom(seed);
  const model = emptyModel();
  for (let i = 0; i < 80; i++) {
    const at = new Vec3(rnd() * 1200 - 600, rnd() * 1000 - 500, rnd() < 0.3 ? rnd() * 600 : 0);
    const points = Array.from({ length: 1 + Math.floor(rnd() * 3) }, () => ({
      at: { x: rnd() * 80 - 40, y: rnd() * 80 - 40, z: rnd() * 20 },
      dir: rnd() < 0.5 ? { x: rnd() - 0.5, y: rnd() - 0.5, z: 0 } : null,
      priority: Math.floor(rnd() * 3),
    }));
    const box = rnd() < 0.5 ? new Box3(new Vec3(-30, -30, 0), new Vec3(30, 30, 10)) : null;
    addProbe(model, 'p' + i, new Pose(at, new Vec3(Math.cos(i), Math.sin(i), 0)), points, box);
  }
  return model;
}

function screenGap(view: SnapViewPort, a: Vec3, b: Vec3 | { x: number; y: number }): number {
  const sa = view.toScreen(a);
  const sb = 'z' in b ? view.toScreen(b as Vec3) : b;
  return sa && sb ? Math.hypot(sa.x - sb.x, sa.y - sb.y) : Infinity;
}

/** snapPoint as written: grid and every point of interest by plan distance, the winner within reach. */
function plainSnapPoint(ctx: SnapContext, point: Vec3): LinkPoint | null {
  const all = [gridCandidate(point, ctx.grid)!, ...pointsOfInterest(ctx, ctx.ray, new Set())];
  let best: LinkPoint | null = null;
  for (const c of all) {
    const d = vec3DistanceSquared(c.position!, point);
    const b = best ? vec3DistanceSquared(best.position!, point) : Infinity;
    if (d < b || (d === b && c.priority < best!.priority)) best = c;
  }
  return best && screenGap(ctx.view, best.position!, point) <= 100 ? best : null;
}

/** snapLinkTarget as written: every point of interest within reach of the source, the best by the comparison. */
function plainLinkTarget(
  ctx: SnapContext,
  source: LinkPoint,
  excluded: ReadonlySet<string> = new Set(),
  snapDistance = 100,
): LinkPoint | null {
  let best: { p: LinkPoint; pixels: number; depth: number } | null = null;
  for (const p of pointsOfInterest(ctx, ctx.ray, excluded)) {
    const pixels = screenGap(ctx.view, p.position!, source.position!);
    if (!(pixels <= snapDistance)) continue;
    const depth = ctx.ray ? p.position!.sub(ctx.ray.origin).dot(ctx.ray.dir.normalize()) : 0;
    if (
      !best ||
      betterLinkTarget(
        { pixels, depth, dir: p.dir },
        { pixels: best.pixels, depth: best.depth, dir: best.p.dir },
        source.dir,
      )
    )
      best = { p, pixels, depth };
  }
  return best?.p ?? null;
}

const key = (p: LinkPoint | null) =>
  p ? `${p.source?.id ?? p.hint}@${p.position!.toString(6)}` : 'none';

describe('leaving out elements beyond reach changes no answer', () => {
  it.each<[string, () => SnapViewPort]>([
    ['orthographic', () => new OrthoTopView(1.3, { x: 20, y: -10 })],
    ['perspective', () => new PerspectiveTopView(new Vec3(30, -20, 1500), 700)],
  ])('%s view', (_name, makeView) => {
    const model = scatteredPlan(7);
    const ctx = snapContext({
      model,
      view: makeView(),
      settings: { snapGrid: true },
      grid: { x: 170, y: 130 },
    });
    const rnd = seededRandom(11);
    const roots = new SnapRootIndex();
    let snapped = 0;
    for (let i = 0; i < 150; i++) {
      const point = new Vec3(rnd() * 1000 - 500, rnd() * 800 - 400, 0);
      ctx.pointAt(point.x, point.y);
      const got = snapPoint(ctx, point, new Set(), ctx.ray, ctx.screenPoint);
      expect(key(got)).toBe(key(plainSnapPoint(ctx, point)));
      const source = gridCandidate(point, { x: 1, y: 1 })!;
      source.dir = new Vec3(1, 0, 0);
      const target = snapLinkTarget(ctx, ctx.ray, source, new Set(), 100, 'any');
      expect(key(target)).toBe(key(plainLinkTarget(ctx, source)));
      // as a drag asks, through its index of where the elements lie
      expect(key(snapLinkTarget(ctx, ctx.ray, source, new Set(), 100, 'any', null, roots))).toBe(key(target));
      if (target) snapped++;
    }
    // The cases reach targets often enough to mean something.
    expect(snapped).toBeGreaterThan(30);
  });

  it('a point nearer in plan distance but beyond reach on screen still wins, and then nothing snaps', () => {
    const model = emptyModel();
    addProbe(model, 'side', new Pose(new Vec3(150, 0, 0)), [{ at: { x: 0, y: 0, z: 0 } }]);
    addProbe(model, 'high', new Pose(new Vec3(0, 50, 300)), [{ at: { x: 0, y: 0, z: 0 } }]);
    const ctx = snapContext({ model });
    ctx.pointAt(0, 0);
    expect(snapPoint(ctx, new Vec3(0, 0, 0), new Set(), ctx.ray, ctx.screenPoint)).toBeNull();
    model.deleteElements([model.findElement('side')!]);
    expect(snapPoint(ctx, new Vec3(0, 0, 0), new Set(), ctx.ray, ctx.screenPoint)?.source?.id).toBe(
      'high',
    );
  });
});

describe('a drag keeps the track pieces’ connector points while they stay as they are', () => {
  /** A plan of free pieces laid from names and poses, with ids in that order. */
  function laid(layout: readonly [string, Pose][]) {
    const context = createDocumentContext({ planScale: 87, modules: fixtureStore });
    const { pieces, lay } = pieceLayer(context);
    for (const [name, pose] of layout) lay(name, pose, null);
    const model = new Model(context);
    model.addElements(pieces);
    return { model, pieces: pieces.map((p) => model.findElement(p.id) as RefExt) };
  }
  const turn = (d: Vec3, deg: number) => {
    const t = (deg * Math.PI) / 180;
    return new Vec3(d.x * Math.cos(t) - d.y * Math.sin(t), d.x * Math.sin(t) + d.y * Math.cos(t), 0);
  };

  it('answers as a search over the plan laid afresh, and follows pieces that moved between two moves', () => {
    const rnd = seededRandom(5);
    const layout: [string, Pose][] = [];
    for (let i = 0; i < 60; i++)
      layout.push([
        rnd() < 0.2 ? 'WL' : 'G1',
        new Pose(new Vec3(rnd() * 1600 - 800, rnd() * 1200 - 600, 0), turn(new Vec3(1, 0, 0), rnd() * 360)),
      ]);
    const { model, pieces } = laid(layout);
    const ctx = snapContext({ model, view: new OrthoTopView(0.8) });
    const roots = new SnapRootIndex();
    const ask = (on: SnapContext, x: number, y: number, index: SnapRootIndex | null) => {
      ctx.pointAt(x, y);
      const source = gridCandidate(new Vec3(x + 3, y - 2, 0), { x: 1, y: 1 })!;
      source.dir = new Vec3(0, 1, 0);
      const t = snapLinkTarget({ ...on, ray: ctx.ray, screenPoint: ctx.screenPoint }, ctx.ray, source, new Set(), 40, 'any', null, index);
      return t ? `${t.source?.id} ${t.hint}@${t.position!.toString(6)}` : 'none';
    };
    const compare = (points: readonly Vec3[]) => {
      const fresh = snapContext({ model: laid(layout).model, view: ctx.view });
      const found = points.map((p) => ask(ctx, p.x, p.y, roots));
      expect(found).toEqual(points.map((p) => ask(fresh, p.x, p.y, null)));
      return found;
    };
    const field = () => Array.from({ length: 150 }, () => new Vec3(rnd() * 1600 - 800, rnd() * 1200 - 600, 0));
    const ends = () => pieces.flatMap((e) => ['c0', 'c1'].map((c) => e.connectorPose(c)!.position));
    // connector ends and track positions along the pieces both come up
    const first = compare([...field(), ...ends()]);
    expect(first.some((k) => k.includes(' connector@'))).toBe(true);
    expect(first.some((k) => k.includes(' track_pos@'))).toBe(true);
    const before = ends();
    // A piece shifted a little and another turned a little after the drag
    // started (not so far that the drag's index of where pieces lie would
    // have to change, which it never needs to: the pieces that move during
    // a drag are never targets).
    for (const [i, pose] of [
      [3, new Pose(layout[3][1].position.clone().add(new Vec3(25, -15, 0)), layout[3][1].dir.clone())],
      [7, new Pose(layout[7][1].position.clone(), turn(layout[7][1].dir, 10))],
    ] as const) {
      pieces[i].setPose(pose);
      layout[i] = [layout[i][0], pose];
    }
    compare([...field(), ...before, ...ends()]);
  });
});

/** A parallel view tilted about the plan's x axis, so that heights move points on screen. */
class TiltedParallelView implements SnapViewPort {
  private readonly v: Vec3;
  private readonly d: Vec3;
  constructor(
    readonly pixelsPerMm: number,
    readonly centre: { x: number; y: number },
    tilt: number,
    readonly size = { width: 1000, height: 700 },
  ) {
    this.v = new Vec3(0, Math.cos(tilt), Math.sin(tilt));
    this.d = new Vec3(0, Math.sin(tilt), -Math.cos(tilt));
  }
  toScreen(p: Vec3Like): ScreenPoint {
    const up = (p.y - this.centre.y) * this.v.y + p.z * this.v.z;
    return {
      x: (p.x - this.centre.x) * this.pixelsPerMm + this.size.width / 2,
      y: this.size.height / 2 - up * this.pixelsPerMm,
    };
  }
  screenRay(s: ScreenPoint): Ray3 {
    const x = (s.x - this.size.width / 2) / this.pixelsPerMm + this.centre.x;
    const up = (this.size.height / 2 - s.y) / this.pixelsPerMm;
    const on = new Vec3(x, this.centre.y, 0).add(this.v.scale(up));
    return new Ray3(on.sub(this.d.scale(50000)), this.d.clone());
  }
  canvasSize() {
    return this.size;
  }
  orthographicScale() {
    return 1 / this.pixelsPerMm;
  }
}

describe('a drag over a generated plan chooses the link target the plain search chooses', () => {
  /**
   * Lines of joined track with a switch every 25 pieces and a break every
   * 40 (free ends), two of them raised (one by less than a depth that decides), and loose
   * pieces turned every way at other heights.
   */
  function generated(seed: number) {
    const rnd = seededRandom(seed);
    const context = createDocumentContext({ planScale: 87, modules: fixtureStore });
    const { pieces, lay } = pieceLayer(context);
    for (const [y, z] of [[0, 0], [120, 0], [124, 25], [60, 6]] as const) {
      let at = new Pose(new Vec3(0, y, z), new Vec3(1, 0, 0));
      let prev: { e: RefExt; c: string } | null = null;
      for (let k = 1; k <= 160; k++) {
        const e = lay(k % 25 === 0 ? 'WL' : 'G1', at, k % 40 === 0 ? null : prev);
        prev = { e, c: 'c1' };
        at = e.connectorPose('c1')!;
      }
    }
    for (let i = 0; i < 60; i++) {
      const t = rnd() * 2 * Math.PI;
      const at = new Vec3(rnd() * 30000, rnd() * 3000 - 1500, rnd() < 0.3 ? rnd() * 40 : 0);
      lay(rnd() < 0.2 ? 'WL' : 'G1', new Pose(at, new Vec3(Math.cos(t), Math.sin(t), 0)), null);
    }
    const model = new Model(context);
    model.addElements(pieces);
    return { model, pieces: pieces.map((p) => model.findElement(p.id) as RefExt) };
  }

  it.each<[string, number, (rnd: () => number, at: Vec3) => SnapViewPort]>([
    // the whole plan in view: hundreds of pieces within reach of every move
    ['whole plan, straight down', 100, (_r, at) => new OrthoTopView(0.03, { x: at.x, y: at.y })],
    ['close, straight down', 60, (r, at) => new OrthoTopView(0.2 + r() * 2, { x: at.x, y: at.y })],
    ['tilted parallel view', 100, (r, at) => new TiltedParallelView(0.02 + r() * 0.5, at, 0.3 + r())],
    ['perspective', 100, (_r, at) => new PerspectiveTopView(new Vec3(at.x, at.y - 300, 4000), 700)],
  ])('%s', (_name, snapDistance, viewAt) => {
    const { model, pieces } = generated(3);
    const rnd = seededRandom(17);
    let snapped = 0;
    for (let drag = 0; drag < 12; drag++) {
      const dragged = pieces[Math.floor(rnd() * pieces.length)];
      const excluded = new Set([dragged.id]);
      const roots = new SnapRootIndex();
      const press = dragged.connectorPose(rnd() < 0.5 ? 'c0' : 'c1')!;
      const ctx = snapContext({ model, view: viewAt(rnd, press.position) });
      for (let move = 0; move < 25; move++) {
        // within a few snap distances of where the drag started, the source a little beside the pointer
        const reach = snapDistance * ctx.view.orthographicScale()! || 300;
        const x = press.position.x + (rnd() - 0.5) * 4 * reach;
        const y = press.position.y + (rnd() - 0.5) * 4 * reach;
        ctx.pointAt(x, y);
        const source = gridCandidate(new Vec3(x + rnd() * 20, y - rnd() * 20, rnd() * 30), { x: 1e-9, y: 1e-9 })!;
        source.dir = rnd() < 0.8 ? press.dir.clone() : null;
        source.source = dragged;
        const got = snapLinkTarget(ctx, ctx.ray, source, excluded, snapDistance, 'any', dragged, roots);
        expect(key(got)).toBe(key(plainLinkTarget(ctx, source, excluded, snapDistance)));
        if (got) snapped++;
      }
    }
    expect(snapped).toBeGreaterThan(100);
  });
});
