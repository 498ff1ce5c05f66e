// The checks of the shipped track library: every piece's routes meet its
// connectors, straights and curves have the simple form the tools rely on,
// switches carry the published figures, mirror pairs are mirror images,
// files survive a read and write unchanged, and chains of pieces close the
// way the track system is designed to.

import { createElement, documentServices, elementTypes } from '../../ui/document/element';
import { installTrack } from '../../ui/track/install';
import { readZvl, writeZvl } from '../../ui/document/zvl';
import { encodeCp1252 } from '../../ui/document/cp1252';
import { Rail, orderRouteSegments, type RailPath } from '../../ui/track/rail';
import { CSeg, LSeg } from '../../ui/track/segments';
import { GapSolver, movePiece, type Pose2, type SolutionPiece, type StockItem } from '../../ui/track/gap-solver';
import { ModuleRecord, readModule } from '../../ui/modules/module-record';
import { DEG, type P2 } from './pieces';
import { expandPieces, figureEnd, type PieceDescription, type RouteFigure, type SystemDescription } from './generate';
import type { ReferenceTable } from './descriptions';

export const END_DISTANCE = 0.01;
export const END_ANGLE = 1e-6;
export const CLOSURE_DISTANCE = 0.01;
/** Where two ends count as joined in the program. */
const JOIN_DISTANCE = 3;
const JOIN_ANGLE = 0.02;

export interface ValidationReport {
  problems: string[];
  /** One line per closure test that ran, with its result. */
  closures: string[];
  pieces: number;
}

const angleOf = (x: number, y: number): number => Math.atan2(y, x);
/** The difference of two angles wrapped to -π..π. */
export function angleDiff(a: number, b: number): number {
  let d = (a - b) % (2 * Math.PI);
  if (d > Math.PI) d -= 2 * Math.PI;
  if (d < -Math.PI) d += 2 * Math.PI;
  return d;
}
const close = (a: number, b: number, tol = 1e-9): boolean => Math.abs(a - b) <= tol;

function connectorPose(rail: Rail, id: string): P2 | null {
  const c = rail.connectors.get(id);
  return c ? { x: c.pose.position.x, y: c.pose.position.y, h: angleOf(c.pose.dir.x, c.pose.dir.y) } : null;
}

// ---------------------------------------------------------------- one piece

/** Each route runs from its a connector to its b connector without gaps, leaving and entering along their directions. */
export function checkRouteEnds(rail: Rail): string[] {
  const out: string[] = [];
  for (const r of rail.routeElements.values()) {
    const a = connectorPose(rail, r.a);
    if (!a) {
      out.push(`route ${r.id} starts at a missing connector ${r.a}`);
      continue;
    }
    const order = orderRouteSegments(r.segments(), rail.connectors.get(r.a)!.pose.position);
    if (order.length === 0) {
      out.push(`route ${r.id} has no segments`);
      continue;
    }
    let cur = { x: a.x, y: a.y, h: a.h };
    for (const { segment, reversed } of order) {
      const e = segment.ends();
      const near = reversed ? e.end : e.start;
      const nearOut = reversed ? e.endTangent : e.startTangent;
      const far = reversed ? e.start : e.end;
      const farOut = reversed ? e.startTangent : e.endTangent;
      if (Math.hypot(near.x - cur.x, near.y - cur.y) > END_DISTANCE) out.push(`route ${r.id}: segment begins ${Math.hypot(near.x - cur.x, near.y - cur.y).toFixed(4)} mm away`);
      if (Math.abs(angleDiff(angleOf(nearOut.x, nearOut.y), cur.h)) > END_ANGLE) out.push(`route ${r.id}: segment begins at an angle of ${angleDiff(angleOf(nearOut.x, nearOut.y), cur.h)}`);
      cur = { x: far.x, y: far.y, h: angleOf(farOut.x, farOut.y) + Math.PI };
    }
    if (r.b === '') continue;
    const b = connectorPose(rail, r.b);
    if (!b) {
      out.push(`route ${r.id} ends at a missing connector ${r.b}`);
      continue;
    }
    const d = Math.hypot(b.x - cur.x, b.y - cur.y);
    const t = angleDiff(b.h, cur.h - Math.PI);
    if (d > END_DISTANCE) out.push(`route ${r.id}: ends ${d.toFixed(4)} mm from ${r.b}`);
    if (Math.abs(t) > END_ANGLE) out.push(`route ${r.id}: ends at ${t} rad to ${r.b}`);
  }
  return out.map((m) => rail.id + ': ' + m);
}

/** Straights and curves: two connectors, one route of one segment; a curve turns left from c0. */
export function checkSimplePiece(rail: Rail): string[] {
  if (rail.kind !== 'straight' && rail.kind !== 'curve') return [];
  const out: string[] = [];
  const routes = [...rail.routeElements.values()];
  if (rail.connectors.size !== 2) out.push(`has ${rail.connectors.size} connectors`);
  if (routes.length !== 1 || routes[0].segments().length !== 1) out.push('needs exactly one route of one segment');
  else {
    const seg = routes[0].segments()[0];
    if (rail.kind === 'straight' && !(seg instanceof LSeg)) out.push('straight without a straight segment');
    if (rail.kind === 'curve') {
      const end = routes[0].a === 'c0' ? connectorPose(rail, routes[0].b) : routes[0].b === 'c0' ? connectorPose(rail, routes[0].a) : null;
      if (!(seg instanceof CSeg)) out.push('curve without an arc');
      else if (!end || !(end.y > 0) || !close(angleDiff(end.h, seg.arc), 0, END_ANGLE)) out.push('does not turn left from c0');
    }
  }
  if (rail.mirror !== null && rail.mirror !== rail.id) out.push('a straight or curve is its own mirror image');
  return out.map((m) => rail.id + ': ' + m);
}

/** The arcs of a piece's routes as (radius, degrees). */
function arcsOf(rail: Rail): { radius: number; degrees: number }[] {
  const out: { radius: number; degrees: number }[] = [];
  for (const r of rail.routeElements.values()) for (const s of r.segments()) if (s instanceof CSeg) out.push({ radius: s.rad, degrees: s.arc / DEG });
  return out;
}

/** The diverging figures of a switch description. */
function divergingFigures(d: PieceDescription): RouteFigure[] {
  switch (d.kind) {
    case 'switch':
    case 'catch_point':
      return [d.diverging];
    case 'three_way':
    case 'y_switch':
      return [d.left, d.right];
    case 'curved_switch':
      return [d.outer, d.inner];
    default:
      return [];
  }
}

/**
 * A switch carries its published diverging radius and angle, and its
 * counter-curve turns back by the same angle on the same radius.
 */
export function checkSwitchFigures(rail: Rail, d: PieceDescription, module: ModuleRecord): string[] {
  const out: string[] = [];
  const figures = divergingFigures(d);
  const arcs = arcsOf(rail);
  for (const f of figures) {
    if ('end' in f && f.radius === undefined) continue;
    const angle = 'end' in f ? null : f.angle;
    if (!arcs.some((a) => close(a.radius, f.radius!, 1e-9) && (angle === null || close(a.degrees, angle, 1e-9)))) out.push(`no diverging arc of radius ${f.radius}${angle === null ? '' : ` and ${angle}°`}`);
  }
  if ('counterCurve' in d && d.counterCurve !== undefined) {
    const c = module.piece(d.counterCurve);
    const arc = c?.routeElements.values().next().value?.segments()[0];
    const f = figures[0];
    const turn = figureEnd(f).h / DEG;
    if (!c || c.kind !== 'curve' || !(arc instanceof CSeg)) out.push(`counter-curve ${d.counterCurve} is not a curve of the module`);
    else if (!close(arc.arc / DEG, turn, 1e-6) || (f.radius !== undefined && !('end' in f) && !close(arc.rad, f.radius))) out.push(`counter-curve ${d.counterCurve} differs from the diverging route`);
  }
  return out.map((m) => rail.id + ': ' + m);
}

// ---------------------------------------------------------------- references

/** Every connector of the piece lies where the reference table puts it. */
export function checkReference(rail: Rail, table: ReferenceTable | null): string[] {
  if (!table) return [];
  const row = table.articles[rail.id];
  if (!row) return [`${rail.id}: no reference pose`];
  const out: string[] = [];
  if (!(row.src in table.sources)) out.push(`reference source ${row.src} is not listed`);
  const { mm, deg } = table.tolerance;
  for (const c of rail.connectors.values()) {
    const want = row[c.id];
    if (!Array.isArray(want)) {
      out.push(`connector ${c.id} has no reference pose`);
      continue;
    }
    const p = c.pose.position;
    const h = angleOf(c.pose.dir.x, c.pose.dir.y);
    const d = Math.hypot(p.x - want[0], p.y - want[1]);
    const t = Math.abs(angleDiff(h, want[2] * DEG)) / DEG;
    if (d > mm || t > deg)
      out.push(`${c.id} at ${p.x.toFixed(2)}, ${p.y.toFixed(2)}, ${(h / DEG).toFixed(3)}° is ${d.toFixed(3)} mm, ${t.toFixed(3)}° from the published ${want.join(', ')}`);
  }
  for (const k of Object.keys(row)) if (k !== 'src' && k !== 'fig' && !rail.connectors.has(k)) out.push(`the reference names a connector ${k} the piece lacks`);
  return out.map((m) => rail.id + ': ' + m);
}

/** What a description must say: maker, line, sources, an article number for every article, unique ids. */
export function checkDescription(d: SystemDescription, table: ReferenceTable | null): string[] {
  const out: string[] = [];
  if (!d.maker?.trim()) out.push('names no maker');
  if (!d.line?.trim()) out.push('names no product line');
  if (!d.sources || Object.keys(d.sources).length === 0 || Object.values(d.sources).some((s) => !s.trim())) out.push('cites no source');
  else if (!(d.source in d.sources)) out.push(`main source ${d.source} is not listed`);
  const ids = new Set<string>();
  for (const p of expandPieces(d)) {
    if (!p.article?.trim()) out.push(`${p.id}: no article number`);
    if (ids.has(p.id)) out.push(`${p.id}: id used twice`);
    ids.add(p.id);
    if (p.src !== undefined && !(p.src in (d.sources ?? {}))) out.push(`${p.id}: source ${p.src} is not listed`);
  }
  if (!table) out.push('has no reference table');
  else {
    if (table.system !== d.name) out.push(`its reference table is for ${table.system}`);
    if (!(table.tolerance?.mm > 0 && table.tolerance.mm <= 0.2 && table.tolerance.deg > 0 && table.tolerance.deg <= 0.05) && !table.tolerance?.note?.trim())
      out.push('the reference table states a tolerance wider than 0.2 mm, 0.05° without the source\'s rounding');
    for (const id of Object.keys(table.articles)) if (!ids.has(id)) out.push(`the reference table lists ${id}, which is no article`);
  }
  if (d.sectional && expandPieces(d).some((p) => p.kind === 'curve')) {
    const c = d.closure ?? {};
    if (!c.circle?.length) out.push('a sectional system needs a circle closure test');
    // The spacing test needs the published spacing; a system whose catalogue gives none says so.
    if (d.spacing !== undefined ? !c.spacing?.length && !c.spacingPieces?.length : !(d.notFound ?? []).some((t) => /spacing/i.test(t))) out.push('a sectional system needs a track spacing test');
    // The passing loop is laid at the spacing, so it is needed where the spacing is published.
    if (d.spacing !== undefined && c.spacing?.length && !c.passingLoop) out.push('a sectional system needs a passing loop test');
  }
  return out.map((m) => d.name + ': ' + m);
}

// ---------------------------------------------------------------- mirror images

interface MirrorMatch {
  connectors: Map<string, string>;
}

const routeLength = (r: RailPath): number => r.segments().reduce((s, x) => s + x.segmentLength(), 0);

/**
 * Every alignment under which the candidate is the mirror image of the piece:
 * the piece reflected across its X axis, its first connector laid onto each
 * connector of the candidate; connectors within 1 mm and 1°, routes of equal
 * length (1 mm) through the same points at a quarter, half and three quarters.
 */
export function mirrorCounterparts(piece: Rail, candidate: Rail): MirrorMatch[] {
  const own = [...piece.connectors.values()].map((c) => ({ id: c.id, x: c.pose.position.x, y: -c.pose.position.y, h: -angleOf(c.pose.dir.x, c.pose.dir.y) }));
  const theirs = [...candidate.connectors.values()].map((c) => ({ id: c.id, x: c.pose.position.x, y: c.pose.position.y, h: angleOf(c.pose.dir.x, c.pose.dir.y) }));
  if (own.length === 0 || own.length !== theirs.length) return [];
  const routes = piece.routes();
  const candRoutes = candidate.routes();
  const out: MirrorMatch[] = [];
  for (const target of theirs) {
    const t = target.h - own[0].h;
    const ct = Math.cos(t);
    const st = Math.sin(t);
    const map = (x: number, y: number): { x: number; y: number } => ({ x: ct * (x - own[0].x) - st * (y - own[0].y) + target.x, y: st * (x - own[0].x) + ct * (y - own[0].y) + target.y });
    const connectors = new Map<string, string>();
    const used = new Set<string>();
    let ok = true;
    for (const c of own) {
      const p = map(c.x, c.y);
      const hit = theirs.find((o) => !used.has(o.id) && Math.hypot(o.x - p.x, o.y - p.y) <= 1 && Math.abs(angleDiff(o.h, c.h + t)) <= DEG);
      if (!hit) {
        ok = false;
        break;
      }
      used.add(hit.id);
      connectors.set(c.id, hit.id);
    }
    if (!ok) continue;
    connectors.set('', '');
    for (const r of routes) {
      const a = connectors.get(r.from);
      const b = connectors.get(r.to);
      const length = r.path.length;
      const found = candRoutes.some((o) => {
        const forward = o.from === a && o.to === b;
        const backward = o.from === b && o.to === a;
        if (!(forward || backward) || Math.abs(o.path.length - length) > 1) return false;
        return [0.25, 0.5, 0.75].every((f) => {
          const mine = r.path.poseAt(f * length).position;
          const p = map(mine.x, -mine.y);
          const q = o.path.poseAt(f * o.path.length, backward).position;
          return Math.hypot(p.x - q.x, p.y - q.y) <= 1;
        });
      });
      if (!found) {
        ok = false;
        break;
      }
    }
    connectors.delete('');
    if (ok) out.push({ connectors });
  }
  return out;
}

// ---------------------------------------------------------------- chains

/** Lays a piece with its entry connector onto an open end; answers the open end at its exit connector. */
export function layPiece(rail: Rail, entry: string, exit: string, at: P2): P2 {
  const a = connectorPose(rail, entry);
  const b = connectorPose(rail, exit);
  if (!a || !b) throw new Error(`${rail.id} has no connector ${a ? exit : entry}`);
  const t = at.h + Math.PI - a.h;
  const ct = Math.cos(t);
  const st = Math.sin(t);
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  return { x: at.x + ct * dx - st * dy, y: at.y + st * dx + ct * dy, h: b.h + t };
}

type Step = [string, string, string];
function layChain(module: ModuleRecord, steps: readonly Step[], start: P2 = { x: 0, y: 0, h: 0 }): P2 {
  let at = start;
  for (const [id, entry, exit] of steps) {
    const rail = module.piece(id);
    if (!rail) throw new Error('no piece ' + id);
    at = layPiece(rail, entry, exit, at);
  }
  return at;
}
const poseError = (a: P2, b: P2): { d: number; t: number } => ({ d: Math.hypot(a.x - b.x, a.y - b.y), t: Math.abs(angleDiff(a.h, b.h)) });

function curveAngle(module: ModuleRecord, id: string): number {
  const seg = module.piece(id)?.routeElements.values().next().value?.segments()[0];
  if (!(seg instanceof CSeg)) throw new Error(id + ' is no curve');
  return seg.arc;
}

/** Runs the closure recipes of a system; problems for those that fail, one line each for the log. */
export function checkClosures(d: SystemDescription, module: ModuleRecord): { problems: string[]; lines: string[] } {
  const problems: string[] = [];
  const lines: string[] = [];
  const c = d.closure ?? {};
  for (const curve of c.circle ?? []) {
    const count = Math.round((2 * Math.PI) / curveAngle(module, curve));
    const end = layChain(module, Array.from({ length: count }, (): Step => [curve, 'c0', 'c1']));
    const e = poseError(end, { x: 0, y: 0, h: 0 });
    lines.push(`${d.name}: circle of ${count} × ${curve} closes within ${e.d.toExponential(2)} mm`);
    if (e.d > CLOSURE_DISTANCE || e.t > END_ANGLE) problems.push(`${d.name}: a circle of ${curve} is ${e.d} mm open`);
  }
  for (const s of c.spacing ?? []) {
    const end = layChain(module, [
      [s.switch, 'c0', 'c2'],
      [s.counterCurve, 'c1', 'c0'],
    ]);
    const offset = Math.abs(end.y);
    const tol = s.tolerance ?? CLOSURE_DISTANCE;
    lines.push(`${d.name}: ${s.switch} + ${s.counterCurve} gives a parallel track ${offset.toFixed(3)} mm away (spacing ${d.spacing})`);
    if (Math.abs(angleDiff(end.h, 0)) > END_ANGLE) problems.push(`${d.name}: ${s.switch} + ${s.counterCurve} is not parallel`);
    if (d.spacing === undefined || Math.abs(offset - d.spacing) > tol) problems.push(`${d.name}: ${s.switch} + ${s.counterCurve} gives ${offset} mm instead of the spacing ${d.spacing}`);
  }
  for (const id of c.spacingPieces ?? []) {
    const rail = module.piece(id);
    const start = rail ? connectorPose(rail, 'c0') : null;
    // The other track's start: the connector beside c0 facing the same way.
    const beside = rail ? [...rail.connectors.keys()].filter((k) => k !== 'c0').map((k) => connectorPose(rail, k)!).find((p) => start && Math.abs(angleDiff(p.h, start.h)) < END_ANGLE && Math.abs(p.x - start.x) < CLOSURE_DISTANCE) : undefined;
    if (!start || !beside) {
      problems.push(`${d.name}: ${id} has no second track beside c0`);
      continue;
    }
    const offset = Math.abs(beside.y - start.y);
    lines.push(`${d.name}: the tracks of ${id} lie ${offset.toFixed(3)} mm apart (spacing ${d.spacing})`);
    if (d.spacing === undefined || Math.abs(offset - d.spacing) > CLOSURE_DISTANCE) problems.push(`${d.name}: the tracks of ${id} lie ${offset} mm apart instead of the spacing ${d.spacing}`);
  }
  if (c.passingLoop) {
    const p = c.passingLoop;
    const main: Step[] = [[p.left, 'c0', 'c1'], ...p.mainStraights.map((id): Step => [id, 'c0', 'c1']), [p.right, 'c1', 'c0']];
    const loop: Step[] = [[p.left, 'c0', 'c2'], [p.counterCurve, 'c1', 'c0'], ...p.loopStraights.map((id): Step => [id, 'c0', 'c1']), [p.counterCurve, 'c1', 'c0'], [p.right, 'c2', 'c0']];
    const a = layChain(module, main);
    const b = layChain(module, loop);
    const e = poseError(a, b);
    const tol = p.tolerance ?? CLOSURE_DISTANCE;
    lines.push(`${d.name}: passing loop meets the main line within ${e.d.toFixed(3)} mm, ${e.t.toExponential(2)} rad`);
    if (e.d > Math.min(tol, JOIN_DISTANCE) || e.t > JOIN_ANGLE) problems.push(`${d.name}: the passing loop ends ${e.d} mm, ${e.t} rad from the main line`);
    const half = Math.round(Math.PI / curveAngle(module, p.curve));
    const bend = Array.from({ length: half }, (): Step => [p.curve, 'c0', 'c1']);
    const end = layChain(module, [...main, ...bend, ...main, ...bend]);
    const o = poseError(end, { x: 0, y: 0, h: 0 });
    lines.push(`${d.name}: oval with passing loops closes within ${o.d.toExponential(2)} mm`);
    if (o.d > CLOSURE_DISTANCE || o.t > END_ANGLE) problems.push(`${d.name}: the oval is ${o.d} mm open`);
  }
  return { problems, lines };
}

/** The solver reads its clock every 256 checks; this many readings bound a search. */
const SOLVER_CLOCK_READINGS = 3200;

/** A small fixed-seed generator, so every run checks the same chains. */
export function seededRandom(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** The module's straights and curves as the gap solver's stock. */
export function gapStock(module: ModuleRecord): StockItem[] {
  const out: StockItem[] = [];
  const add = (item: StockItem): void => {
    out.push(item);
  };
  for (const rail of module.pieces()) {
    if (rail.kind !== 'straight' && rail.kind !== 'curve') continue;
    const seg = rail.routeElements.values().next().value?.segments()[0];
    if (seg instanceof LSeg) add({ id: module.name + '/' + rail.id, length: seg.segmentLength(), curvature: 0 });
    else if (seg instanceof CSeg) add({ id: module.name + '/' + rail.id, length: seg.segmentLength(), curvature: 1 / seg.rad });
  }
  return out;
}

/** Random chains of up to three pieces: the solver finds a chain as short that reaches the same end. */
export function checkGapSolver(module: ModuleRecord, chains: number, seed: number): { problems: string[]; lines: string[] } {
  const stock = gapStock(module);
  const problems: string[] = [];
  const lines: string[] = [];
  if (!stock.some((s) => s.curvature !== 0) || !stock.some((s) => s.curvature === 0)) return { problems, lines };
  const rnd = seededRandom(seed);
  const pick = seededRandom(seed ^ 0x2545f491);
  let found = 0;
  for (let k = 0; k < chains; k++) {
    const count = 1 + Math.floor(rnd() * 3);
    const chain: SolutionPiece[] = Array.from({ length: count }, () => {
      const item = stock[Math.floor(rnd() * stock.length)];
      return { item, reversed: item.curvature !== 0 && rnd() < 0.5 };
    });
    const from: Pose2 = { position: { x: 0, y: 0 }, dir: { x: 1, y: 0 } };
    const end = chain.reduce(movePiece, from);
    const target: Pose2 = { position: end.position, dir: { x: -end.dir.x, y: -end.dir.y } };
    // A clock that counts its readings: the search is cut at the same point on every machine.
    let ticks = 0;
    // The chain's own pieces and six others: a large range's whole stock would only make the search longer.
    const others = stock.filter((s) => !chain.some((p) => p.item === s));
    const extra = Array.from({ length: Math.min(6, others.length) }, () => others.splice(Math.floor(pick() * others.length), 1)[0]);
    const offered = [...new Set([...chain.map((p) => p.item), ...extra])];
    const solutions = new GapSolver(from, target, offered, { now: () => ticks++, budgetMs: SOLVER_CLOCK_READINGS }).run();
    const text = chain.map((p) => p.item.id.split('/')[1] + (p.reversed ? '~' : '')).join(' ');
    if (!solutions.some((s) => s.pieces.length <= count)) problems.push(`${module.name}: the gap solver did not close the gap of ${text}`);
    else found++;
  }
  lines.push(`${module.name}: the gap solver closed ${found} of ${chains} random chains`);
  return { problems, lines };
}

// ---------------------------------------------------------------- the library

/** Each piece and the whole module survive writing, reading and writing again unchanged. */
export function checkRoundTrip(module: ModuleRecord, bytes: Uint8Array): string[] {
  installTrack(elementTypes, documentServices());
  const out: string[] = [];
  const node = readZvl(bytes);
  if (!node) return [module.name + ': the file does not read'];
  const again = readModule(new ModuleRecord(module.name), node).toBytes();
  if (again.length !== bytes.length || again.some((b, i) => b !== bytes[i])) out.push(module.name + ': the module file changes when read and written again');
  for (const rail of module.pieces()) {
    const text = writeZvl(rail.toNode(true), true);
    const first = encodeCp1252(text);
    const back = createElement(readZvl(text), true, null);
    const second = back ? encodeCp1252(writeZvl(back.toNode(true), true)) : new Uint8Array();
    if (first.length !== second.length || first.some((b, i) => b !== second[i])) out.push(module.name + '/' + rail.id + ': changes when read and written again');
  }
  return out;
}

export function validateModule(d: SystemDescription, module: ModuleRecord, bytes: Uint8Array | null, reference: ReferenceTable | null): ValidationReport {
  const problems: string[] = [...checkDescription(d, reference)];
  const closures: string[] = [];
  const described = new Map(expandPieces(d).map((p) => [p.id, p]));
  for (const rail of module.pieces()) {
    problems.push(...checkRouteEnds(rail), ...checkSimplePiece(rail), ...checkReference(rail, reference).map((m) => d.name + '/' + m));
    const desc = described.get(rail.id);
    if (!desc) problems.push(`${d.name}/${rail.id}: not in the description`);
    else problems.push(...checkSwitchFigures(rail, desc, module));
    if (rail.mirror !== null) {
      const other = module.piece(rail.mirror);
      if (!other) problems.push(`${d.name}/${rail.id}: mirror ${rail.mirror} is missing`);
      else if (other.mirror !== null && other.mirror !== rail.id) problems.push(`${d.name}/${rail.id}: ${rail.mirror} names another mirror`);
      else if (mirrorCounterparts(rail, other).length === 0) problems.push(`${d.name}/${rail.id}: ${rail.mirror} is not its mirror image`);
    }
  }
  for (const id of described.keys()) if (!module.piece(id)) problems.push(`${d.name}/${id}: missing from the module`);
  if (bytes) problems.push(...checkRoundTrip(module, bytes));
  const c = checkClosures(d, module);
  problems.push(...c.problems);
  closures.push(...c.lines);
  const g = checkGapSolver(module, 6, 0x5eed + d.name.length);
  problems.push(...g.problems);
  closures.push(...g.lines);
  return { problems, closures, pieces: module.pieceMap.size };
}

export interface LibraryEntry {
  description: SystemDescription;
  module: ModuleRecord;
  bytes: Uint8Array | null;
  reference: ReferenceTable | null;
}

/** The whole library: every module. */
export function validateLibrary(entries: readonly LibraryEntry[]): ValidationReport {
  const report: ValidationReport = { problems: [], closures: [], pieces: 0 };
  for (const e of entries) {
    const r = validateModule(e.description, e.module, e.bytes, e.reference);
    report.problems.push(...r.problems);
    report.closures.push(...r.closures);
    report.pieces += r.pieces;
  }
  return report;
}
