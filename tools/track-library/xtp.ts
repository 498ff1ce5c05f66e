// Reads the track parameter files kept by an open-source planner's community
// (a cited secondary source of figures) and turns each numbered article into
// our own description: routes of straight and arc steps between connectors,
// and the published end points as its reference poses. Only the figures are
// taken: end points, segments and the article's number and printed name.
//
// The files give lengths in inches and headings in degrees clockwise from
// north; each article is a TURNOUT block of end points (E x y heading, the
// heading pointing out of the piece), track segments (S straights from point
// to point, C arcs: radius, centre, start angle and sweep, clockwise) and
// named paths (P) listing segments by their number, 0 between separate runs.

import { DEG, relative, wrapAngle, type P2, type Step } from './pieces';
import type { ArticleDescription, RoutesFigures } from './generate';

export const INCH = 25.4;

export interface XtpSegment {
  kind: 'S' | 'C';
  /** Straight: from and to; arc: |radius|, centre and the compass angles a0, sweep a1. */
  p0: { x: number; y: number };
  p1: { x: number; y: number };
  radius?: number;
  centre?: { x: number; y: number };
  a0?: number;
  a1?: number;
}

export interface XtpArticle {
  scale: string;
  maker: string;
  description: string;
  article: string;
  /** End points in mm, heading ours: degrees counter-clockwise from +X, pointing out. */
  ends: P2[];
  segments: XtpSegment[];
  /** Each path's runs of segment numbers (1-based). */
  runs: number[][];
  line: number;
}

/** A compass heading (clockwise from north) as ours (counter-clockwise from east), radians. */
const heading = (compass: number): number => wrapAngle((90 - compass) * DEG);

function arcPoint(c: { x: number; y: number }, r: number, compass: number): { x: number; y: number } {
  return { x: c.x + r * Math.sin(compass * DEG), y: c.y + r * Math.cos(compass * DEG) };
}

/** The TURNOUT blocks of a file: its track articles. */
export function parseXtp(text: string): XtpArticle[] {
  const out: XtpArticle[] = [];
  let cur: XtpArticle | null = null;
  const lines = text.split(/\r?\n/);
  lines.forEach((raw, i) => {
    const line = raw.trim();
    const head = /^TURNOUT\s+(\S+)\s+"((?:[^"]|"")*)"/.exec(line);
    if (head) {
      const parts = head[2].replace(/""/g, '"').split('\t');
      cur = { scale: head[1], maker: (parts[0] ?? '').trim(), description: (parts[1] ?? '').trim(), article: (parts[2] ?? '').trim(), ends: [], segments: [], runs: [], line: i + 1 };
      out.push(cur);
      return;
    }
    if (!cur) return;
    if (/^END/.test(line)) {
      cur = null;
      return;
    }
    const f = line.split(/\s+/);
    const num = (k: number): number => Number(f[k]);
    switch (f[0]) {
      case 'E':
      case 'T':
        cur.ends.push({ x: num(1) * INCH, y: num(2) * INCH, h: heading(num(3)) });
        break;
      case 'S':
        cur.segments.push({ kind: 'S', p0: { x: num(3) * INCH, y: num(4) * INCH }, p1: { x: num(5) * INCH, y: num(6) * INCH } });
        break;
      case 'C': {
        const r = Math.abs(num(3)) * INCH;
        const centre = { x: num(4) * INCH, y: num(5) * INCH };
        const a0 = num(6);
        const a1 = num(7);
        cur.segments.push({ kind: 'C', radius: r, centre, a0, a1, p0: arcPoint(centre, r, a0), p1: arcPoint(centre, r, a0 + a1) });
        break;
      }
      case 'P': {
        const m = /^P\s+"[^"]*"\s*(.*)$/.exec(line);
        const nums = (m?.[1] ?? '').split(/\s+/).filter((s) => s !== '').map(Number);
        let run: number[] = [];
        for (const k of nums) {
          if (k === 0) {
            if (run.length) cur.runs.push(run);
            run = [];
          } else run.push(Math.abs(k));
        }
        if (run.length) cur.runs.push(run);
        break;
      }
    }
  });
  return out;
}

/**
 * An article whose number field is empty but whose printed name ends in its
 * number ("Long Crossing SLE-794BH"): the number taken from the name. Others
 * are returned as they are, and stay out.
 */
export function withNumberFromName(a: XtpArticle): XtpArticle {
  if (a.article) return a;
  const m = /\s((?:[A-Z]{1,4}-)?\d{3,}[A-Z]{0,3}(?:\/\d{3,})*)$/.exec(a.description);
  return m ? { ...a, article: m[1], description: a.description.slice(0, m.index).trim() } : a;
}

/** Where a run's ends and end points count as the same place. */
const END_MATCH = 0.5;

interface Chained {
  from: number;
  /** End point index at the far end; -1 when the run ends in nothing. */
  to: number;
  steps: Step[];
  /** Largest gap (mm) and kink (degrees) between the drawing's segments and its end points. */
  gap: number;
  kink: number;
  curved: boolean;
}

const dist = (a: { x: number; y: number }, b: { x: number; y: number }): number => Math.hypot(a.x - b.x, a.y - b.y);

function nearestEnd(ends: readonly P2[], p: { x: number; y: number }): number {
  let best = -1;
  let d = END_MATCH;
  ends.forEach((e, i) => {
    const k = dist(e, p);
    if (k < d) {
      d = k;
      best = i;
    }
  });
  return best;
}

/** A run of segments chained from one of its end points, as steps, tangent to tangent. */
function chainRun(a: XtpArticle, run: number[], fromEnd: number): Chained | null {
  const segs = run.map((k) => a.segments[k - 1]);
  if (segs.some((s) => !s)) return null;
  const start = a.ends[fromEnd];
  const first = segs[0];
  const ordered = Math.min(dist(first.p0, start), dist(first.p1, start)) <= END_MATCH ? segs : [...segs].reverse();
  let at = { x: start.x, y: start.y };
  let h = start.h + Math.PI;
  let gap = 0;
  let kink = 0;
  const steps: Step[] = [];
  let curved = false;
  for (const s of ordered) {
    const forward = dist(s.p0, at) <= dist(s.p1, at);
    const entry = forward ? s.p0 : s.p1;
    const exit = forward ? s.p1 : s.p0;
    gap = Math.max(gap, dist(entry, at));
    if (s.kind === 'S') {
      const len = dist(entry, exit);
      if (len < 1e-6) continue;
      const dir = Math.atan2(exit.y - entry.y, exit.x - entry.x);
      kink = Math.max(kink, Math.abs(wrapAngle(dir - h)) / DEG);
      steps.push({ s: len });
      h = dir;
    } else {
      const sweep = Math.abs(s.a1!);
      if (sweep < 1e-9) continue;
      // Along rising compass angles the arc turns clockwise: to the right.
      const sign = forward ? -1 : 1;
      const c = s.centre!;
      const radial = Math.atan2(entry.y - c.y, entry.x - c.x);
      const tangent = radial + sign * (Math.PI / 2);
      kink = Math.max(kink, Math.abs(wrapAngle(tangent - h)) / DEG);
      steps.push({ r: s.radius!, a: sign * sweep });
      h = tangent + sign * sweep * DEG;
      curved = true;
    }
    at = exit;
  }
  if (steps.length === 0) return null;
  const to = nearestEnd(a.ends, at);
  if (to >= 0) {
    gap = Math.max(gap, dist(a.ends[to], at));
    kink = Math.max(kink, Math.abs(wrapAngle(a.ends[to].h - h)) / DEG);
  }
  return { from: fromEnd, to, steps, gap, kink, curved };
}

/** A run's end points at either end (-1 where none). */
function runEnds(a: XtpArticle, run: number[]): [number, number] {
  const segs = run.map((k) => a.segments[k - 1]);
  if (segs.some((s) => !s)) return [-1, -1];
  const firstEnds = [segs[0].p0, segs[0].p1];
  const last = segs[segs.length - 1];
  const lastEnds = [last.p0, last.p1];
  const hit = (pts: { x: number; y: number }[]): number => {
    for (const p of pts) {
      const k = nearestEnd(a.ends, p);
      if (k >= 0) return k;
    }
    return -1;
  };
  if (segs.length === 1) {
    const k0 = nearestEnd(a.ends, segs[0].p0);
    const k1 = nearestEnd(a.ends, segs[0].p1);
    return [k0, k1];
  }
  return [hit(firstEnds), hit(lastEnds)];
}

const round = (v: number, digits = 4): number => {
  const f = 10 ** digits;
  const r = Math.round(v * f) / f;
  return Object.is(r, -0) ? 0 : r;
};
const roundStep = (s: Step): Step => ('s' in s ? { s: round(s.s) } : { r: round(s.r), a: round(s.a, 6) });

export interface Converted {
  article: ArticleDescription;
  /** The end points in the piece's frame, by our connector names. */
  poses: Record<string, [number, number, number]>;
}

export type ConvertResult = { ok: Converted } | { left: string };

/** Two straight routes cross (they are not parallel, as on a double-track piece). */
function crosses(routes: RoutesFigures['routes'], poses: Record<string, [number, number, number]>): boolean {
  const dir = (r: RoutesFigures['routes'][number]): number => {
    const a = poses[r.from];
    const b = poses[r.to];
    return Math.atan2(b[1] - a[1], b[0] - a[0]);
  };
  const d = Math.abs(wrapAngle(2 * (dir(routes[0]) - dir(routes[1])))) / 2;
  return d > 0.1 * DEG;
}

/** How closely a run's segments must follow its end points to be taken. */
const DRAWING_GAP = 0.2;
const DRAWING_KINK = 0.05;

/**
 * One article as our description. The connector c0 is the end common to all
 * routes (a switch's points) or else the first end point; the others are
 * named by their order in the source. Straights and curves of one segment
 * keep their own kinds; everything else becomes routes.
 */
export function convertArticle(a: XtpArticle, src: string, name = a.description): ConvertResult {
  if (a.ends.length === 0) return { left: 'no end points' };
  const seen = new Set<string>();
  const runs = a.runs.filter((r) => {
    const key = [...r].sort((x, y) => x - y).join(' ');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  if (runs.length === 0) return { left: 'no track paths' };
  const ends = runs.map((r) => runEnds(a, r));
  if (ends.some(([x, y]) => x < 0 && y < 0)) return { left: 'a path reaches none of its end points' };
  // The points: the end every run touches, when there is one.
  let origin = 0;
  for (let k = 0; k < a.ends.length; k++)
    if (ends.every(([x, y]) => x === k || y === k)) {
      origin = k;
      break;
    }
  // A curve turning right from its first end is written from its other end.
  if (runs.length === 1 && a.ends.length === 2) {
    const c = chainRun(a, runs[0], ends[0][0] >= 0 ? ends[0][0] : ends[0][1]);
    if (c && c.to >= 0 && c.steps.length === 1 && 'r' in c.steps[0]) origin = c.steps[0].a < 0 ? c.to : c.from;
    else if (c) origin = c.from;
  }
  const names = new Map<number, string>();
  names.set(origin, 'c0');
  let n = 1;
  a.ends.forEach((_, i) => {
    if (i !== origin) names.set(i, 'c' + n++);
  });
  const frame = { ...a.ends[origin], h: a.ends[origin].h + Math.PI };
  const local = (p: P2): P2 => relative(frame, p);
  const poses: Record<string, [number, number, number]> = {};
  a.ends.forEach((e, i) => {
    const q = local(e);
    poses[names.get(i)!] = [round(q.x), round(q.y), round(wrapAngle(q.h) / DEG, 5)];
  });
  poses.c0 = [0, 0, 180];

  // Lay the runs from placed ends: first those leaving c0, straights before curves.
  const placed = new Set<number>([origin]);
  const declared: Record<string, [number, number, number]> = {};
  const routes: RoutesFigures['routes'] = [];
  const todo = runs.map((r, i) => ({ run: r, ends: ends[i], curved: r.some((k) => a.segments[k - 1]?.kind === 'C') }));
  let worst = { gap: 0, kink: 0 };
  while (todo.length) {
    const score = (t: (typeof todo)[number]): number => {
      const [x, y] = t.ends;
      const px = x >= 0 && placed.has(x);
      const py = y >= 0 && placed.has(y);
      const both = px && py;
      return (both ? 0 : px || py ? 2 : 1) * 10 + (t.curved ? 0 : 1) + (x === origin || y === origin ? 5 : 0);
    };
    todo.sort((p, q) => score(q) - score(p));
    const t = todo.shift()!;
    const [x, y] = t.ends;
    let from = x >= 0 && placed.has(x) ? x : y >= 0 && placed.has(y) ? y : x >= 0 ? x : y;
    if (from === y && x >= 0 && placed.has(x)) from = x;
    if (!placed.has(from)) {
      const q = local(a.ends[from]);
      declared[names.get(from)!] = [round(q.x), round(q.y), round(wrapAngle(q.h) / DEG, 6)];
      placed.add(from);
    }
    const c = chainRun(a, t.run, from);
    if (!c) return { left: 'a path has no usable segments' };
    worst = { gap: Math.max(worst.gap, c.gap), kink: Math.max(worst.kink, c.kink) };
    if (c.to >= 0) placed.add(c.to);
    routes.push({ from: names.get(from)!, to: c.to >= 0 ? names.get(c.to)! : '', steps: c.steps.map(roundStep) });
  }
  if (worst.gap > DRAWING_GAP || worst.kink > DRAWING_KINK)
    return { left: `its segments and end points disagree by ${worst.gap.toFixed(2)} mm, ${worst.kink.toFixed(2)}°` };

  const common = { article: a.article, name, src };
  const only = routes[0];
  if (routes.length === 1 && a.ends.length === 2 && only.steps.length === 1 && only.from === 'c0' && only.to === 'c1') {
    const st = only.steps[0];
    if ('s' in st) return { ok: { article: { ...common, kind: 'straight', length: st.s }, poses } };
    if (st.a > 0) return { ok: { article: { ...common, kind: 'curve', radius: st.r, angle: st.a }, poses } };
  }
  const figures: RoutesFigures = { kind: 'routes', type: 'special', routes };
  if (Object.keys(declared).length) figures.connectors = declared;
  const fromC0 = routes.every((r) => r.from === 'c0');
  const arcs = (r: (typeof routes)[number]): number => r.steps.reduce((s, st) => s + ('r' in st ? st.a : 0), 0);
  const turnOf = routes.map(arcs);
  const straightOnly = routes.map((r) => r.steps.every((st) => 's' in st));
  if (routes.length === 1 && a.ends.length === 1) {
    figures.subtype = 'bumper_block';
    figures.settings = [];
  } else if (routes.length === 1 && a.ends.length === 2) {
    // A piece of several segments (a curve with straight ends, an easement): one route.
    figures.type = 'special';
  } else if (fromC0 && routes.every((r) => r.to !== '') && a.ends.length === routes.length + 1 && routes.length >= 2) {
    figures.type = 'switch';
    figures.settings = 'switch';
    const left = turnOf.filter((t) => t > 1e-6).length;
    const right = turnOf.filter((t) => t < -1e-6).length;
    const straight = turnOf.length - left - right;
    if (routes.length === 3) figures.subtype = 'three_way';
    else if (straight === 1 && left === 1) figures.subtype = 'left';
    else if (straight === 1 && right === 1) figures.subtype = 'right';
    else if (left === 2) figures.subtype = 'curved_left';
    else if (right === 2) figures.subtype = 'curved_right';
    else if (left === 1 && right === 1) figures.subtype = 'symmetric';
    else figures.type = 'special';
  } else if (a.ends.length === 4 && routes.length === 2 && straightOnly.every((s) => s) && !fromC0 && crosses(routes, poses)) {
    figures.type = 'crossing';
  } else if (a.ends.length === 4 && routes.length >= 3) {
    figures.type = 'crossswitch';
  }
  if (/turntable|turn table|drehscheibe/i.test(a.description) && a.ends.length > 2) {
    figures.type = 'special';
    figures.subtype = 'turntable';
    figures.settings = [];
  } else if (/transfer|traverser|schiebeb/i.test(a.description) && a.ends.length > 2) {
    figures.type = 'special';
    figures.subtype = 'transfer_table';
    figures.settings = [];
  }
  if (figures.type === 'special' && figures.subtype === undefined && !figures.settings) figures.settings = [routes.map((_, i) => i)];
  return { ok: { article: { ...common, ...figures }, poses } };
}
