// Developer diagnostics of paths, offered in the plan's context menu in developer mode only:
// overlays that show how the path geometry sees a path (its nodes and controls, where it
// crosses itself, the pieces a cut at the crossings gives, the non-crossing outline of its
// fill, its arcs as cubics, the even-odd inside) and copies of its data to and from the
// clipboard. Nothing here changes the plan.

import type { Element, PlacedElement } from '../../document/element';
import type { ContextMenuEntry } from '../../document/plan-elements';
import { Color } from '../../geometry/color';
import { fillOutlineLoops } from '../../geometry/fill';
import { StrokeStyle } from '../../geometry/line-style';
import {
  pointInPath,
  segmentIntersections,
  selfIntersectionFragments,
} from '../../geometry/path-boolean';
import {
  ArcSegment,
  CloseSegment,
  CubicSegment,
  QuadSegment,
  type Segment,
} from '../../geometry/segments';
import { parseSvgPathData, toSvgPathData } from '../../geometry/svg-path-data';
import { Vec2 } from '../../geometry/vec2';
import {
  VectorPath,
  arcTo,
  endsWithClose,
  isGeometricallyClosed,
  pathArcsToCubics,
} from '../../geometry/vector-path';
import { Path } from '../../elements/path';

/** One drawn piece of an overlay, in the path's own frame. */
export interface DebugPiece {
  path: VectorPath;
  style: StrokeStyle;
}

/** What the diagnostics need of the window: the overlay, the clipboard and a message line. */
export interface PathDebugHost {
  developer(): boolean;
  /** Shows the pieces over the element (in its frame), replacing what was shown; an empty list clears. */
  show(element: PlacedElement, pieces: DebugPiece[]): void;
  writeText(text: string): Promise<void>;
  readText(): Promise<string>;
  message(text: string): void;
}

/** Colours that tell neighbouring pieces apart. */
const PALETTE = [
  new Color(0.9, 0.1, 0.1, 1),
  new Color(0.1, 0.6, 0.1, 1),
  new Color(0.1, 0.3, 0.95, 1),
  new Color(0.9, 0.55, 0, 1),
  new Color(0.6, 0.1, 0.8, 1),
  new Color(0, 0.65, 0.7, 1),
];
const NODE_COLOR = new Color(0, 0, 0, 1);
const CONTROL_COLOR = new Color(0.7, 0.1, 0.38, 1);
const CROSSING_COLOR = new Color(1, 0, 1, 1);
const INSIDE_COLOR = new Color(0.1, 0.5, 1, 1);
const NONE = new Color(0, 0, 0, 0);

const line = (color: Color): StrokeStyle => new StrokeStyle({ strokeColor: color, lineWidth: 0 });
const filled = (color: Color): StrokeStyle =>
  new StrokeStyle({ fillColor: color, strokeColor: NONE, lineWidth: 0 });

/** A mark's half size: a hundredth of the larger side of the path's box (at least a thousandth of a unit). */
export function markSize(path: VectorPath): number {
  const b = path.bounds();
  if (b.isEmpty) return 0.001;
  return Math.max(0.001, Math.max(b.higher.x - b.lower.x, b.higher.y - b.lower.y) / 100);
}

function square(p: Vec2, half: number): VectorPath {
  return new VectorPath()
    .moveTo(new Vec2(p.x - half, p.y - half))
    .lineTo(new Vec2(p.x + half, p.y - half))
    .lineTo(new Vec2(p.x + half, p.y + half))
    .lineTo(new Vec2(p.x - half, p.y + half))
    .close();
}

function cross(p: Vec2, half: number): VectorPath {
  return new VectorPath()
    .moveTo(new Vec2(p.x - half, p.y - half))
    .lineTo(new Vec2(p.x + half, p.y + half))
    .moveTo(new Vec2(p.x - half, p.y + half))
    .lineTo(new Vec2(p.x + half, p.y - half));
}

function controlsOf(s: Segment): [Vec2, Vec2][] {
  if (s instanceof CubicSegment)
    return [
      [s.a, s.c1],
      [s.b, s.c2],
    ];
  if (s instanceof QuadSegment)
    return [
      [s.a, s.c],
      [s.b, s.c],
    ];
  return [];
}

/** Every node as a square (a sub-path's start larger) and every control line of the curves. */
export function nodesOverlay(path: VectorPath): DebugPiece[] {
  const h = markSize(path);
  const out: DebugPiece[] = [];
  const controls = new VectorPath();
  for (const sub of path.subPaths) {
    sub.segments.forEach((s, i) => {
      if (i === 0) out.push({ path: square(s.a, h * 1.6), style: filled(PALETTE[1]) });
      if (!(s instanceof CloseSegment))
        out.push({ path: square(s.b, h), style: filled(NODE_COLOR) });
      for (const [from, to] of controlsOf(s)) controls.moveTo(from.clone()).lineTo(to.clone());
    });
  }
  if (controls.subPaths.length) out.push({ path: controls, style: line(CONTROL_COLOR) });
  return out;
}

/**
 * The points where two segments of the path cross, once each. Segments are paired only where
 * their boxes meet (swept along x); neighbours of one sub-path do not count where they join.
 */
export function selfCrossings(path: VectorPath): Vec2[] {
  const segs: { s: Segment; sub: number; index: number; count: number; closed: boolean }[] = [];
  path.subPaths.forEach((sub, k) => {
    const count = sub.segments.length;
    const closed = count > 0 && (endsWithClose(sub) || isGeometricallyClosed(sub));
    sub.segments.forEach((s, index) => segs.push({ s, sub: k, index, count, closed }));
  });
  const boxes = segs.map((e) => e.s.bounds());
  const order = segs.map((_, i) => i).sort((a, b) => boxes[a].lower.x - boxes[b].lower.x);
  const out: Vec2[] = [];
  const near = (p: Vec2, q: Vec2): boolean => Math.hypot(p.x - q.x, p.y - q.y) < 1e-6;
  for (let i = 0; i < order.length; i++) {
    const a = segs[order[i]];
    const ba = boxes[order[i]];
    for (let j = i + 1; j < order.length; j++) {
      const bb = boxes[order[j]];
      if (bb.lower.x > ba.higher.x) break;
      if (bb.lower.y > ba.higher.y || bb.higher.y < ba.lower.y) continue;
      const b = segs[order[j]];
      const d = Math.abs(a.index - b.index);
      const neighbours = a.sub === b.sub && (d === 1 || (a.closed && d === a.count - 1));
      for (const c of segmentIntersections(a.s, b.s)) {
        const p = a.s.pointAt(c.t1);
        // Where neighbours meet at their shared node they join, they do not cross.
        if (neighbours && (near(p, a.s.a) || near(p, a.s.b))) continue;
        if (!out.some((q) => near(p, q))) out.push(p);
      }
    }
  }
  return out;
}

export function crossingsOverlay(path: VectorPath): DebugPiece[] {
  const h = markSize(path) * 1.5;
  return selfCrossings(path).map((p) => ({ path: cross(p, h), style: line(CROSSING_COLOR) }));
}

/** Each sub-path cut at its own crossings, every piece in a colour of its own. */
export function fragmentsOverlay(path: VectorPath): DebugPiece[] {
  const out: DebugPiece[] = [];
  for (const sub of path.subPaths)
    for (const f of selfIntersectionFragments(sub.clone())) {
      const p = new VectorPath();
      for (const s of f.segments) p.addSegment(s.clone());
      out.push({ path: p, style: line(PALETTE[out.length % PALETTE.length]) });
    }
  return out;
}

/** The outline of the path's fill (non-zero rule): rings that do not cross, each in its own colour. */
export function outlineOverlay(path: VectorPath): DebugPiece[] {
  const loops = path.toPolylines().filter((l) => l.length >= 3);
  return fillOutlineLoops(loops).map((ring, i) => {
    const p = new VectorPath().moveTo(ring[0].clone());
    for (let k = 1; k < ring.length; k++) p.lineTo(ring[k].clone());
    p.close();
    return { path: p, style: line(PALETTE[i % PALETTE.length]) };
  });
}

/** The path with its arcs as cubics, and the cubics' control lines. */
export function arcsOverlay(path: VectorPath): DebugPiece[] {
  const cubics = pathArcsToCubics(path);
  return [
    { path: cubics, style: line(PALETTE[2]) },
    ...nodesOverlay(cubics).filter((p) => p.style.fillColor.a === 0),
  ];
}

/** A dot on each point of a grid over the path's box that lies inside the path under the even-odd rule. */
export function evenOddOverlay(path: VectorPath, cells = 40): DebugPiece[] {
  const b = path.bounds();
  if (b.isEmpty) return [];
  const w = b.higher.x - b.lower.x;
  const h = b.higher.y - b.lower.y;
  const half = Math.max(w, h) / cells / 6;
  const dots = new VectorPath();
  for (let i = 0; i < cells; i++)
    for (let j = 0; j < cells; j++) {
      const p = new Vec2(b.lower.x + ((i + 0.5) * w) / cells, b.lower.y + ((j + 0.5) * h) / cells);
      if (pointInPath(path, p, 'evenodd').inside)
        for (const s of square(p, half).subPaths) dots.subPaths.push(s);
    }
  return dots.subPaths.length ? [{ path: dots, style: filled(INSIDE_COLOR) }] : [];
}

/**
 * A test of arc conversion over the path's box: the half circle from its lower-left to its
 * upper-right corner, drawn as an arc and as the cubics it becomes.
 */
export function testArcOverlay(path: VectorPath): DebugPiece[] {
  const b = path.bounds();
  if (b.isEmpty) return [];
  const r = Math.hypot(b.higher.x - b.lower.x, b.higher.y - b.lower.y) / 2;
  if (!(r > 0)) return [];
  const arc = arcTo(
    new VectorPath().moveTo(b.lower.clone()),
    r,
    r,
    0,
    false,
    true,
    b.higher.clone(),
  );
  return [{ path: arc, style: line(PALETTE[0]) }, ...arcsOverlay(arc).slice(1)];
}

/** The path's segments as data: kind and points of each, by sub-path. */
export function pathSegmentsJson(path: VectorPath): string {
  const pt = (p: Vec2) => [p.x, p.y];
  return JSON.stringify(
    path.subPaths.map((sub) =>
      sub.segments.map((s) => {
        if (s instanceof CubicSegment)
          return { kind: 'cubic', a: pt(s.a), c1: pt(s.c1), c2: pt(s.c2), b: pt(s.b) };
        if (s instanceof QuadSegment)
          return { kind: 'quadratic', a: pt(s.a), c: pt(s.c), b: pt(s.b) };
        if (s instanceof ArcSegment)
          return {
            kind: 'arc',
            a: pt(s.a),
            b: pt(s.b),
            rx: s.rx,
            ry: s.ry,
            rotation: s.rotation,
            largeArc: s.largeArc,
            sweep: s.sweep,
          };
        return { kind: s instanceof CloseSegment ? 'close' : 'line', a: pt(s.a), b: pt(s.b) };
      }),
    ),
  );
}

/** A path from SVG path data, or null when the text holds none. */
export function pathFromText(text: string): VectorPath | null {
  const t = text.trim();
  if (!/^[Mm]/.test(t)) return null;
  try {
    const p = parseSvgPathData(t);
    return p.subPaths.some((s) => s.segments.length > 0) ? p : null;
  } catch {
    return null;
  }
}

/** The developer entries for the first selected path; none outside developer mode or without a path. */
export function pathDebugEntries(
  selection: readonly Element[],
  host: PathDebugHost,
): ContextMenuEntry[] {
  if (!host.developer()) return [];
  const element = selection.find((e): e is Path => e instanceof Path);
  if (!element) return [];
  const overlay = (
    id: string,
    title: string,
    make: (p: VectorPath) => DebugPiece[],
    empty: string,
  ): ContextMenuEntry => ({
    id,
    title,
    action: () => {
      const pieces = make(element.path);
      host.show(element, pieces);
      if (!pieces.length) host.message(empty);
    },
  });
  const count = (n: number) => (n === 1 ? '1 self-intersection' : `${n} self-intersections`);
  return [
    overlay('debug_mode', 'Debug mode', nodesOverlay, 'The path has no nodes'),
    overlay(
      'fully_split_self_intersections',
      'Fully split self intersections',
      fragmentsOverlay,
      'Nothing to split',
    ),
    overlay(
      'split_to_non_self_intersecting',
      'Split to non-self-intersecting',
      outlineOverlay,
      'The path encloses no area',
    ),
    {
      id: 'check_intersections',
      title: 'Check intersections',
      action: () => host.message(count(selfCrossings(element.path).length)),
    },
    overlay(
      'replace_arcs_with_bezier',
      'Replace arcs with Bézier curves',
      arcsOverlay,
      'The path is empty',
    ),
    {
      id: 'debug_menu',
      title: 'Debug',
      children: [
        {
          id: 'copy_path_string',
          title: 'Copy path string',
          action: () =>
            void host
              .writeText(toSvgPathData(element.path, true))
              .then(() => host.message('Path data copied')),
        },
        {
          id: 'path_from_clipboard',
          title: 'Path from clipboard',
          action: () =>
            void host.readText().then((text) => {
              const p = pathFromText(text);
              if (!p) host.message('The clipboard holds no path data');
              else host.show(element, [{ path: p, style: line(PALETTE[4]) }, ...nodesOverlay(p)]);
            }),
        },
        overlay('test Arc', 'Test arc', testArcOverlay, 'The path is empty'),
        {
          id: 'mark_intersection_points',
          title: 'Mark intersection points',
          action: () => {
            const pieces = crossingsOverlay(element.path);
            host.show(element, pieces);
            host.message(count(pieces.length));
          },
        },
        {
          id: 'copy_path',
          title: 'Copy path',
          action: () =>
            void host
              .writeText(pathSegmentsJson(element.path))
              .then(() => host.message('Path segments copied')),
        },
        overlay(
          'debug_fill_even_odd',
          'Debug fill (even-odd)',
          (p) => evenOddOverlay(p),
          'No point of the path is inside under the even-odd rule',
        ),
      ],
    },
  ];
}
