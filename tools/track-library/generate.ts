// The shipped track library from the compact system descriptions: one module
// file per track system in module form (written through the document's own
// element classes and writer), named by the hash of its bytes, the catalogue
// of every module, and config.json naming the catalogue.

import { encodeBase64 } from '../../ui/foundation/base64';
import { Sha256 } from '../../ui/foundation/sha256';
import { createElement } from '../../ui/document/element';
import { writeZvl, type ZvlNode } from '../../ui/document/zvl';
import { encodeCp1252 } from '../../ui/document/cp1252';
import { Rail } from '../../ui/track/rail';
import { defaultProfile } from '../../ui/track/profile';
import { ModuleRecord, readModule, type ModuleMetadata } from '../../ui/modules/module-record';
import {
  bumperPiece,
  crossingPiece,
  curvePiece,
  curvedSwitchPiece,
  doubleSlipPiece,
  flexPiece,
  straightPiece,
  switchPiece,
  threeWayPiece,
  transitionPiece,
  turntablePiece,
  ySwitchPiece,
  type PieceCommon,
} from './pieces';

// ---------------------------------------------------------------- descriptions

export type PieceDescription = PieceCommon &
  (
    | { kind: 'straight'; length: number }
    | { kind: 'curve'; radius: number; angle: number }
    | { kind: 'switch'; side: 'left' | 'right'; length: number; radius: number; angle: number; counterCurve?: string }
    | { kind: 'three_way'; length: number; radius: number; angle: number; counterCurve?: string }
    | { kind: 'y_switch'; radius: number; angle: number; counterCurve?: string }
    | { kind: 'curved_switch'; side: 'left' | 'right'; outer: { radius: number; angle: number; lead?: number }; inner: { radius: number; angle: number }; counterCurve?: string }
    | { kind: 'crossing'; length: number; angle: number }
    | { kind: 'double_slip'; length: number; angle: number; radius?: number }
    | { kind: 'bumper'; length: number }
    | { kind: 'flex'; length: number }
    | { kind: 'transition'; length: number; to: string[] }
    | { kind: 'turntable'; radius: number; pitRadius: number; ports: number }
  );

/** A left and a right switch of the same figures, each the other's mirror image. */
export interface SwitchPair {
  left: string;
  right: string;
  length: number;
  radius: number;
  angle: number;
  counterCurve?: string;
  article?: string;
  remark?: string;
  status?: 'discontinued' | 'deprecated';
}
export interface CurvedSwitchPair {
  left: string;
  right: string;
  outer: { radius: number; angle: number; lead?: number };
  inner: { radius: number; angle: number };
  remark?: string;
  status?: 'discontinued' | 'deprecated';
}

/** Curves of one radius at several angles: ids from the pattern, "{a}" replaced by the angle. */
export interface CurveSeries {
  radius: number;
  angles: number[];
  id: string;
  article?: string;
}

export interface ClosureRecipes {
  /** A curve whose repetition makes a full circle. */
  circle?: string[];
  /** A switch whose diverging route, followed by the curve reversed, gives a parallel track at the spacing. */
  spacing?: { switch: string; counterCurve: string; tolerance?: number }[];
  /**
   * An oval of the system's curves with a passing loop on each long side: left
   * switch, counter-curve, loop straights, counter-curve, right switch, beside
   * the main straights.
   */
  passingLoop?: { left: string; right: string; counterCurve: string; mainStraights: string[]; loopStraights: string[]; curve: string; tolerance?: number };
}

export interface SystemDescription {
  name: string;
  maker: string;
  /** The catalogue the figures are taken from. */
  source: string;
  scale: number;
  system: string;
  tracksize: number;
  bedding: number;
  roadbed: boolean;
  trackMaterial: string;
  producedFrom?: number;
  producedTill?: number;
  catalogStatus?: 'discontinued' | 'deprecated';
  aliases?: string;
  remarks?: string;
  /** Centre distance of parallel tracks in mm. */
  spacing?: number;
  /** Track profile values that differ from the defaults of the system. */
  profile?: Record<string, number>;
  straights?: { id: string; length: number; article?: string; status?: 'discontinued' | 'deprecated' }[];
  curves?: CurveSeries[];
  switchPairs?: SwitchPair[];
  curvedSwitchPairs?: CurvedSwitchPair[];
  pieces?: PieceDescription[];
  closure?: ClosureRecipes;
}

// ---------------------------------------------------------------- pieces

const formatAngle = (a: number): string => String(a);

export function expandPieces(d: SystemDescription): PieceDescription[] {
  const out: PieceDescription[] = [];
  for (const s of d.straights ?? []) out.push({ kind: 'straight', ...s });
  for (const series of d.curves ?? []) {
    for (const a of series.angles) {
      const id = series.id.replace('{a}', formatAngle(a)).replace('{r}', String(series.radius));
      out.push({ kind: 'curve', id, radius: series.radius, angle: a, ...(series.article ? { article: series.article.replace('{a}', formatAngle(a)) } : {}) });
    }
  }
  for (const p of d.switchPairs ?? []) {
    const { left, right, ...figures } = p;
    out.push({ kind: 'switch', id: left, mirror: right, side: 'left', ...figures }, { kind: 'switch', id: right, mirror: left, side: 'right', ...figures });
  }
  for (const p of d.curvedSwitchPairs ?? []) {
    const { left, right, ...figures } = p;
    out.push({ kind: 'curved_switch', id: left, mirror: right, side: 'left', ...figures }, { kind: 'curved_switch', id: right, mirror: left, side: 'right', ...figures });
  }
  out.push(...(d.pieces ?? []));
  return out;
}

export function pieceNode(p: PieceDescription): ZvlNode {
  const c: PieceCommon = { id: p.id, article: p.article, remark: p.remark, status: p.status, mirror: p.mirror };
  for (const k of Object.keys(c) as (keyof PieceCommon)[]) if (c[k] === undefined) delete c[k];
  switch (p.kind) {
    case 'straight':
      return straightPiece(c, p.length);
    case 'curve':
      return curvePiece(c, p.radius, p.angle);
    case 'switch':
      return switchPiece(c, p.side, p.length, p.radius, p.angle);
    case 'three_way':
      return threeWayPiece(c, p.length, p.radius, p.angle);
    case 'y_switch':
      return ySwitchPiece(c, p.radius, p.angle);
    case 'curved_switch':
      return curvedSwitchPiece(c, p.side, { radius: p.outer.radius, degrees: p.outer.angle, lead: p.outer.lead }, { radius: p.inner.radius, degrees: p.inner.angle });
    case 'crossing':
      return crossingPiece(c, p.length, p.angle);
    case 'double_slip':
      return doubleSlipPiece(c, p.length, p.angle);
    case 'bumper':
      return bumperPiece(c, p.length, 30);
    case 'flex':
      return flexPiece(c, p.length);
    case 'transition':
      return transitionPiece(c, p.length, p.to);
    case 'turntable':
      return turntablePiece(c, p.radius, p.pitRadius, p.ports);
  }
}

// ---------------------------------------------------------------- modules

const txt = (v: number | boolean | string | undefined): string | undefined => (v === undefined ? undefined : String(v));

export function moduleMetadata(d: SystemDescription): ModuleMetadata {
  const meta: ModuleMetadata = {
    manufacturer: d.maker,
    aliases: d.aliases,
    producedFrom: txt(d.producedFrom),
    producedTill: txt(d.producedTill),
    remarks: d.remarks ?? 'Geometry from ' + d.source + '.',
    scale: txt(d.scale),
    system: d.system,
    bedding: txt(d.bedding),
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
  const record = new ModuleRecord(d.name);
  const root: ZvlNode = { _type: 'Module', name: d.name, ...moduleMetadata(d) };
  const items: ZvlNode[] = [];
  if (d.profile) {
    const p = defaultProfile(d.scale, d.tracksize, d.bedding, d.roadbed);
    for (const [k, v] of Object.entries(d.profile)) p.parameters.setFloatParameter(k, v);
    items.push(p.toNode(true));
  }
  const seen = new Set<string>();
  for (const piece of expandPieces(d)) {
    if (seen.has(piece.id)) throw new Error(d.name + ': piece id ' + piece.id + ' used twice');
    seen.add(piece.id);
    const rail = createElement(pieceNode(piece), true, null);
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
