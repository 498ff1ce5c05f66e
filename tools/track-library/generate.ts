// The shipped track library from the system descriptions: one module file
// per track system in module form (written through the document's own
// element classes and writer), named by the hash of its bytes, the catalogue
// of every module, and config.json naming the catalogue.
//
// A description names the maker, the product line and the sources of its
// figures, and lists the articles as the maker's catalogue does: article
// number, what the catalogue calls it, and the published figures of its
// routes. A switch's diverging route is given as lead straight, arc and tail
// straight, or as the end pose the maker publishes with the arc fitted
// through it.

import { encodeBase64 } from '../../ui/foundation/base64';
import { Sha256 } from '../../ui/foundation/sha256';
import { createElement, documentServices, elementTypes } from '../../ui/document/element';
import { installTrack } from '../../ui/track/install';
import { writeZvl, type ZvlNode } from '../../ui/document/zvl';
import { encodeCp1252 } from '../../ui/document/cp1252';
import { Rail } from '../../ui/track/rail';
import { defaultProfile, profileDefaults } from '../../ui/track/profile';
import { ModuleRecord, readModule, type ModuleMetadata } from '../../ui/modules/module-record';
import {
  DEG,
  alongStraight,
  bumperBlock,
  closeRoutes,
  fitArc,
  fitReverseCurve,
  pieceFromSpec,
  relative,
  turntablePit,
  walk,
  type P2,
  type PieceCommon,
  type PieceSpec,
  type RouteSpec,
  type Step,
} from './pieces';

// ---------------------------------------------------------------- descriptions

/**
 * A diverging route of a left-hand piece (right-hand pieces are its mirror
 * image): lead straight, arc of the given radius and angle (degrees), tail
 * straight; or the published end pose [x, y, heading in degrees] with the arc
 * fitted through it (of the given radius, lead and tail following from it;
 * without a radius the arc starts at the points).
 */
export type RouteFigure = { lead?: number; radius: number; angle: number; tail?: number } | { end: [number, number, number]; radius?: number };

type Side = 'left' | 'right';

export interface ArticleCommon {
  /** Piece id in the module; the article number when not given. */
  id?: string;
  /** The article number as printed in the maker's catalogue. */
  article: string;
  /** What the catalogue calls the article. */
  name?: string;
  /** A function beside the geometry (feeder, uncoupler, contact, level crossing, ...): not a plain piece. */
  feature?: string;
  status?: 'discontinued' | 'deprecated';
  /** Key of the source of this article's figures, when it is not the system's main source. */
  src?: string;
  mirror?: string;
}

/** Left and right hand of one article as separate article numbers, each the other's mirror image. */
export interface HandPair {
  left: string | { article: string; id?: string; name?: string };
  right: string | { article: string; id?: string; name?: string };
}

export type ArticleFigures =
  | { kind: 'straight'; length: number }
  | { kind: 'curve'; radius: number; angle: number }
  | { kind: 'switch'; side?: Side; length: number; diverging: RouteFigure; counterCurve?: string }
  | { kind: 'three_way'; length: number; left: RouteFigure; right: RouteFigure; counterCurve?: string }
  | { kind: 'y_switch'; left: RouteFigure; right: RouteFigure; counterCurve?: string }
  | { kind: 'curved_switch'; side?: Side; outer: RouteFigure; inner: RouteFigure }
  | { kind: 'crossing'; length: number; angle: number; length2?: number; at?: number; at2?: number }
  | { kind: 'double_slip'; length: number; angle: number; radius?: number }
  | { kind: 'single_slip'; side?: Side; length: number; angle: number; radius?: number }
  | { kind: 'scissors'; length: number; spacing: number; radius: number; angle: number }
  | { kind: 'double_straight'; length: number; spacing: number }
  | { kind: 'double_curve'; radius: number; spacing: number; angle: number }
  | { kind: 'catch_point'; side?: Side; length: number; diverging: RouteFigure }
  | { kind: 'bumper'; length: number }
  | { kind: 'flex'; length: number }
  | { kind: 'transition'; length: number; to: string[] }
  | { kind: 'turntable'; radius: number; pitRadius: number; ports: number }
  | RoutesFigures;

/**
 * Any piece as routes of straight and arc steps between named connectors
 * (c0 at the origin facing back): the form for pointwork the kinds above do
 * not cover, and for pieces taken over from a drawing of their segments.
 * `connectors` gives the outward poses [x, y, degrees] of route starts no
 * earlier route reaches; a route to "" ends in nothing (a bumper).
 */
export interface RoutesFigures {
  kind: 'routes';
  /** The program's kind of piece: straight, curve, switch, crossing, crossswitch, transition or special. */
  type: 'straight' | 'curve' | 'switch' | 'crossing' | 'crossswitch' | 'transition' | 'special';
  subtype?: string;
  connectors?: Record<string, [number, number, number]>;
  routes: { from: string; to: string; steps: Step[] }[];
  /** Positions as lists of routes set at once; "switch" for one per route from c0; absent: all together for a crossing, else one per route. */
  settings?: 'switch' | number[][];
  info?: { r?: number; l?: number; a?: number };
  /** The piece is its own mirror image. */
  symmetric?: boolean;
}

export type ArticleDescription = ArticleCommon & ArticleFigures & { pair?: HandPair };

/** One expanded piece: its id, article and figures. */
export type PieceDescription = ArticleCommon & ArticleFigures & { id: string };

export interface ClosureRecipes {
  /** A curve whose repetition makes a full circle. */
  circle?: string[];
  /** A switch whose diverging route, followed by the curve reversed, gives a parallel track at the spacing. */
  spacing?: { switch: string; counterCurve: string; tolerance?: number }[];
  /** Double-track pieces and crossovers whose two tracks start side by side at the spacing. */
  spacingPieces?: string[];
  /**
   * An oval of the system's curves with a passing loop on each long side: left
   * switch, counter-curve, loop straights, counter-curve, right switch, beside
   * the main straights.
   */
  passingLoop?: { left: string; right: string; counterCurve: string; mainStraights: string[]; loopStraights: string[]; curve: string; tolerance?: number };
}

export interface SystemDescription {
  /** Module name: maker, line and, where the line exists in several scales, the scale. */
  name: string;
  maker: string;
  /** The product line as the maker names it. */
  line: string;
  manufacturerUrl?: string;
  /** Where the figures come from, by key: catalogue edition or year, or a public address. */
  sources: Record<string, string>;
  /** The key of the main source; articles name another with `src`. */
  source: string;
  scale: number;
  system: string;
  tracksize: number;
  /**
   * Bedding width in mm: the roadbed's published width, else the published
   * sleeper length. Absent where no source gives one: the pieces are then
   * drawn as wide as the scale's default sleepers (`beddingOf`).
   */
  bedding?: number;
  roadbed: boolean;
  trackMaterial: string;
  producedFrom?: number;
  producedTill?: number;
  catalogStatus?: 'discontinued' | 'deprecated';
  aliases?: string;
  remarks?: string;
  /** Sectional track: the closure tests (circle, spacing, passing loop) are required. */
  sectional?: boolean;
  /** Centre distance of parallel tracks in mm. */
  spacing?: number;
  /** Track profile values that differ from the defaults of the system. */
  profile?: Record<string, number>;
  articles: ArticleDescription[];
  /** Published figures that could not be found, and so articles left out. */
  notFound?: string[];
  closure?: ClosureRecipes;
}

// ---------------------------------------------------------------- expansion

const handOf = (h: HandPair['left']): { article: string; id?: string; name?: string } => (typeof h === 'string' ? { article: h } : h);

export function expandPieces(d: SystemDescription): PieceDescription[] {
  const out: PieceDescription[] = [];
  for (const a of d.articles) {
    if (a.pair) {
      const { pair, ...figures } = a;
      const left = handOf(pair.left);
      const right = handOf(pair.right);
      const leftId = left.id ?? left.article;
      const rightId = right.id ?? right.article;
      out.push({ ...figures, ...left, id: leftId, side: 'left', mirror: rightId } as PieceDescription);
      out.push({ ...figures, ...right, id: rightId, side: 'right', mirror: leftId } as PieceDescription);
    } else out.push({ ...a, id: a.id ?? a.article } as PieceDescription);
  }
  return out;
}

const sideSign = (s: Side | undefined): number => (s === 'right' ? -1 : 1);

/** The steps of a route figure from the origin heading 0, turning to the side of the sign. */
export function figureSteps(f: RouteFigure, sign: number): Step[] {
  if ('end' in f) return fitArc({ x: f.end[0], y: sign * f.end[1], h: sign * f.end[2] * DEG }, f.radius);
  return [...(f.lead ? [{ s: f.lead }] : []), { r: f.radius, a: sign * f.angle }, ...(f.tail ? [{ s: f.tail }] : [])];
}
const figureAngle = (f: RouteFigure): number => ('end' in f ? f.end[2] : f.angle);
const figureRadius = (f: RouteFigure): number | undefined => f.radius;
const sameFigure = (a: RouteFigure, b: RouteFigure): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The steps from a connector (travel heading = its outward heading turned round) to another connector's pose, through one arc. */
function arcBetween(from: P2, to: P2, radius?: number): Step[] {
  const travel = { x: from.x, y: from.y, h: from.h + Math.PI };
  return fitArc(relative(travel, to), radius);
}

/** The connectors of a crossing: route a along X, route b crossing it at `angle` to the left. */
function crossingConnectors(f: { length: number; angle: number; length2?: number; at?: number; at2?: number }): { c1: P2; c2: P2; c3: P2; length2: number } {
  const length2 = f.length2 ?? f.length;
  const at = f.at ?? f.length / 2;
  const at2 = f.at2 ?? length2 / 2;
  const a = f.angle * DEG;
  const c2 = { x: at - at2 * Math.cos(a), y: -at2 * Math.sin(a), h: a + Math.PI };
  const c3 = alongStraight({ x: c2.x, y: c2.y, h: a }, length2);
  return { c1: { x: f.length, y: 0, h: 0 }, c2, c3, length2 };
}

const routeLengthOf = (steps: readonly Step[]): number => steps.reduce((s, st) => s + ('s' in st ? st.s : (st.r * Math.abs(st.a)) * DEG), 0);

const straightRoute = (from: string, to: string, length: number): RouteSpec => ({ from, to, steps: [{ s: length }] });

/** The piece a description stands for, as the generator's route specification. */
export function pieceSpec(p: PieceDescription, bedding: number): PieceSpec {
  switch (p.kind) {
    case 'straight':
      return { kind: 'straight', info: { l: p.length }, routes: [straightRoute('c0', 'c1', p.length)] };
    case 'flex':
      return { kind: 'flex', info: { l: p.length }, routes: [straightRoute('c0', 'c1', p.length)], extra: { lflex: 'true' } };
    case 'transition':
      return { kind: 'transition', info: { l: p.length }, routes: [straightRoute('c0', 'c1', p.length)], extra: { transto: p.to.join(', ') } };
    case 'curve':
      return { kind: 'curve', info: { r: p.radius, a: p.angle }, routes: [{ from: 'c0', to: 'c1', steps: [{ r: p.radius, a: p.angle }] }] };
    case 'switch':
    case 'catch_point': {
      const s = sideSign(p.side);
      return {
        kind: 'switch',
        subtype: p.side ?? 'left',
        info: { r: figureRadius(p.diverging), l: p.length, a: figureAngle(p.diverging) },
        routes: [straightRoute('c0', 'c1', p.length), { from: 'c0', to: p.kind === 'catch_point' ? '' : 'c2', steps: figureSteps(p.diverging, s) }],
        settings: p.kind === 'catch_point' ? [[0], [1]] : 'switch',
      };
    }
    case 'three_way':
      return {
        kind: 'switch',
        subtype: 'three_way',
        info: { r: figureRadius(p.left), l: p.length, a: figureAngle(p.left) },
        routes: [straightRoute('c0', 'c1', p.length), { from: 'c0', to: 'c2', steps: figureSteps(p.left, 1) }, { from: 'c0', to: 'c3', steps: figureSteps(p.right, -1) }],
        settings: 'switch',
      };
    case 'y_switch':
      return {
        kind: 'switch',
        subtype: 'symmetric',
        info: { r: figureRadius(p.left), a: figureAngle(p.left) },
        routes: [
          { from: 'c0', to: 'c1', steps: figureSteps(p.left, 1) },
          { from: 'c0', to: 'c2', steps: figureSteps(p.right, -1) },
        ],
        settings: 'switch',
      };
    case 'curved_switch': {
      const s = sideSign(p.side);
      return {
        kind: 'switch',
        subtype: 'curved_' + (p.side ?? 'left'),
        info: { r: figureRadius(p.inner), a: figureAngle(p.inner) },
        routes: [
          { from: 'c0', to: 'c1', steps: figureSteps(p.outer, s) },
          { from: 'c0', to: 'c2', steps: figureSteps(p.inner, s) },
        ],
        settings: 'switch',
      };
    }
    case 'crossing': {
      const e = crossingConnectors(p);
      return {
        kind: 'crossing',
        info: { l: p.length, a: p.angle },
        connectors: { c2: e.c2 },
        routes: [straightRoute('c0', 'c1', p.length), straightRoute('c2', 'c3', e.length2)],
        settings: [[0, 1]],
      };
    }
    case 'double_slip':
    case 'single_slip': {
      const e = crossingConnectors(p);
      const routes = [straightRoute('c0', 'c1', p.length), straightRoute('c2', 'c3', e.length2)];
      // The curved routes join the crossing's ends; the printed radius is rounded, so it is shown, not fitted.
      const c0 = { x: 0, y: 0, h: Math.PI };
      if (p.kind === 'double_slip' || p.side !== 'right') routes.push({ from: 'c0', to: 'c3', steps: arcBetween(c0, e.c3) });
      if (p.kind === 'double_slip' || p.side === 'right') routes.push({ from: 'c2', to: 'c1', steps: arcBetween(e.c2, e.c1) });
      return {
        kind: 'crossswitch',
        info: { r: p.radius, l: p.length, a: p.angle },
        connectors: { c1: e.c1, c2: e.c2, c3: e.c3 },
        routes,
        settings: routes.map((_, i) => [i]),
      };
    }
    case 'scissors': {
      const e = p.spacing;
      return {
        kind: 'crossswitch',
        info: { r: p.radius, l: p.length, a: p.angle },
        connectors: { c2: { x: 0, y: e, h: Math.PI } },
        routes: [
          straightRoute('c0', 'c1', p.length),
          straightRoute('c2', 'c3', p.length),
          { from: 'c0', to: 'c3', steps: fitReverseCurve(p.length, e, p.radius, p.angle) },
          { from: 'c2', to: 'c1', steps: fitReverseCurve(p.length, -e, p.radius, p.angle) },
        ],
        settings: [[0, 1], [2], [3]],
      };
    }
    case 'double_straight':
      return {
        kind: 'special',
        info: { l: p.length },
        connectors: { c2: { x: 0, y: -p.spacing, h: Math.PI } },
        routes: [straightRoute('c0', 'c1', p.length), straightRoute('c2', 'c3', p.length)],
        settings: [[0, 1]],
      };
    case 'double_curve':
      return {
        kind: 'special',
        info: { r: p.radius, a: p.angle },
        connectors: { c2: { x: 0, y: -p.spacing, h: Math.PI } },
        routes: [
          { from: 'c0', to: 'c1', steps: [{ r: p.radius, a: p.angle }] },
          { from: 'c2', to: 'c3', steps: [{ r: p.radius + p.spacing, a: p.angle }] },
        ],
        settings: [[0, 1]],
      };
    case 'bumper':
      return {
        kind: 'special',
        subtype: 'bumper_block',
        info: { l: p.length },
        drawing: [bumperBlock(p.length, bedding)],
        routes: [straightRoute('c0', '', p.length)],
        settings: [],
      };
    case 'routes': {
      const declared: Record<string, P2> = {};
      for (const [k, [x, y, h]] of Object.entries(p.connectors ?? {})) declared[k] = { x, y, h: h * DEG };
      const routes = closeRoutes(p.routes, declared);
      const settings = p.settings ?? (p.type === 'crossing' ? [routes.map((_, i) => i)] : undefined);
      return {
        kind: p.type,
        subtype: p.subtype,
        info: p.info ?? {},
        connectors: declared,
        routes,
        settings,
        drawing: p.subtype === 'bumper_block' ? [bumperBlock(routeLengthOf(routes[0].steps), bedding)] : undefined,
      };
    }
    case 'turntable': {
      const connectors: Record<string, P2> = {};
      for (let k = 1; k < p.ports; k++) {
        const ang = Math.PI + (2 * Math.PI * k) / p.ports;
        connectors['c' + k] = { x: p.radius + p.radius * Math.cos(ang), y: p.radius * Math.sin(ang), h: ang };
      }
      return {
        kind: 'special',
        subtype: 'turntable',
        info: { r: p.radius, l: 2 * p.radius },
        drawing: [turntablePit(p.radius, p.pitRadius)],
        connectors,
        routes: [straightRoute('c0', 'c' + p.ports / 2, 2 * p.radius)],
        settings: [],
      };
    }
  }
}

/** Pieces that are their own mirror image: a right-hand copy would be the same piece laid the other way. */
function selfMirrored(p: PieceDescription): boolean {
  switch (p.kind) {
    case 'switch':
    case 'curved_switch':
    case 'single_slip':
    case 'catch_point':
      return false;
    case 'three_way':
    case 'y_switch':
      return sameFigure(p.left, p.right);
    case 'routes':
      return p.symmetric === true;
    case 'crossing':
      return (p.at === undefined || p.at === p.length / 2) && (p.at2 === undefined || p.at2 === (p.length2 ?? p.length) / 2);
    default:
      return true;
  }
}

export function pieceNode(p: PieceDescription, bedding = 30): ZvlNode {
  const mirror = p.mirror ?? (selfMirrored(p) ? p.id : undefined);
  const c: PieceCommon = { id: p.id, article: p.article, remark: p.name, status: p.status, mirror };
  for (const k of Object.keys(c) as (keyof PieceCommon)[]) if (c[k] === undefined) delete c[k];
  return pieceFromSpec(c, pieceSpec(p, bedding));
}

/** The end of a route figure from the origin, for checks of the description itself. */
export function figureEnd(f: RouteFigure, sign = 1): P2 {
  return walk({ x: 0, y: 0, h: 0 }, figureSteps(f, sign));
}

// ---------------------------------------------------------------- modules

const txt = (v: number | boolean | string | undefined): string | undefined => (v === undefined ? undefined : String(v));

/** The module's remark: the line, and where its figures come from. */
export function moduleRemarks(d: SystemDescription): string {
  const sources = Object.entries(d.sources)
    .map(([k, v]) => (Object.keys(d.sources).length > 1 ? `[${k}] ${v}` : v))
    .join('; ');
  return (d.remarks ? d.remarks + ' ' : '') + `${d.maker} ${d.line}. Figures from ${sources}.`;
}

/**
 * The width the system's pieces are drawn: the published bedding, else the
 * sleeper length of the scale's default track profile. The module always
 * carries a width, since a module without one is drawn 30 mm wide whatever
 * its scale.
 */
export function beddingOf(d: Pick<SystemDescription, 'bedding' | 'scale' | 'tracksize' | 'roadbed'>): number {
  return d.bedding ?? profileDefaults(d.scale, d.tracksize, 0, d.roadbed).sleeperLength;
}

export function moduleMetadata(d: SystemDescription): ModuleMetadata {
  const meta: ModuleMetadata = {
    manufacturer: d.maker,
    manufacturerUrl: d.manufacturerUrl,
    aliases: d.aliases,
    producedFrom: txt(d.producedFrom),
    producedTill: txt(d.producedTill),
    remarks: moduleRemarks(d),
    scale: txt(d.scale),
    system: d.system,
    bedding: txt(beddingOf(d)),
    roadbed: d.roadbed ? 'true' : undefined,
    tracksize: txt(d.tracksize),
    trackMaterial: d.trackMaterial,
    catalogStatus: d.catalogStatus,
  };
  for (const k of Object.keys(meta) as (keyof ModuleMetadata)[]) if (meta[k] === undefined) delete meta[k];
  return meta;
}

/** The module of a system as a record: its pieces read through the element classes. */
export function buildModule(d: SystemDescription): ModuleRecord {
  installTrack(elementTypes, documentServices());
  const record = new ModuleRecord(d.name);
  const root: ZvlNode = { _type: 'Module', name: d.name, ...moduleMetadata(d) };
  const items: ZvlNode[] = [];
  if (d.profile) {
    const p = defaultProfile(d.scale, d.tracksize, d.bedding ?? 0, d.roadbed);
    for (const [k, v] of Object.entries(d.profile)) p.parameters.setFloatParameter(k, v);
    items.push(p.toNode(true));
  }
  const seen = new Set<string>();
  for (const piece of expandPieces(d)) {
    if (seen.has(piece.id)) throw new Error(d.name + ': piece id ' + piece.id + ' used twice');
    seen.add(piece.id);
    let node: ZvlNode;
    try {
      node = pieceNode(piece, beddingOf(d));
    } catch (e) {
      throw new Error(`${d.name}/${piece.id}: ${(e as Error).message}`);
    }
    const rail = createElement(node, true, null);
    if (!(rail instanceof Rail)) throw new Error(d.name + ': ' + piece.id + ' is no Rail');
    items.push(rail.toNode(true));
  }
  root._items = items;
  return readModule(record, root, null, true);
}

/** Unpadded base64url of the SHA-256 of the bytes. */
export function hashName(bytes: Uint8Array): string {
  return encodeBase64(new Sha256().update(bytes).digest()).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export interface BuiltLibrary {
  /** File name within "modules/" → bytes. */
  files: Map<string, Uint8Array>;
  /** Module name → module file name. */
  moduleFiles: Map<string, string>;
  catalogFile: string;
  records: ModuleRecord[];
}

export function buildLibrary(descriptions: readonly SystemDescription[]): BuiltLibrary {
  const files = new Map<string, Uint8Array>();
  const moduleFiles = new Map<string, string>();
  const catalog: Record<string, Record<string, string>> = {};
  const records: ModuleRecord[] = [];
  const sorted = [...descriptions].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const d of sorted) {
    if (moduleFiles.has(d.name)) throw new Error('module ' + d.name + ' described twice');
    const record = buildModule(d);
    const bytes = encodeCp1252(writeZvl(record.toNode(), true));
    const file = 'final_' + hashName(bytes) + '.zvl';
    files.set(file, bytes);
    moduleFiles.set(d.name, file);
    records.push(record);
    catalog[d.name] = { file, ...(moduleMetadata(d) as Record<string, string>) };
    delete catalog[d.name].remarks;
  }
  const catalogBytes = new TextEncoder().encode(JSON.stringify(catalog, null, 1) + '\n');
  const catalogFile = 'final_conf_' + hashName(catalogBytes) + '.json';
  files.set(catalogFile, catalogBytes);
  files.set('config.json', new TextEncoder().encode(JSON.stringify({ moduleConfig: catalogFile }) + '\n'));
  return { files, moduleFiles, catalogFile, records };
}
