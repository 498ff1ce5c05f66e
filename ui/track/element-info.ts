// What "Info…" tells about one placed piece: the catalogue piece (name, type, its
// numbers, remark, own material, status) and its module (maker, link, years of
// production, status, system, scale, material, track and bedding widths, build
// depth from the track profile, remarks). A row without a value is left out.

import { formatNumber } from '../geometry/scalar';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { RefExt } from './placed';
import { trackProfileOf } from './profile';
import { MATERIAL_LABELS, railTypeLabel } from './quick-pick-bar';
import type { CatalogStatus } from './rail';

const tr = lazyTranslationFunction('app', 'element-info');
const trInfo = lazyTranslationFunction('app', 'rail-info');

export const STATUS_LABELS: Readonly<Record<CatalogStatus, string>> = {
  active: 'Active',
  discontinued: 'Discontinued — no longer manufactured, but still usable',
  deprecated: 'Deprecated — superseded, but still usable',
};

/** The module's part of the information, as its record and catalogue hold it. */
export interface InfoModule {
  name: string;
  manufacturer: string | null;
  manufacturerUrl: string | null;
  producedFrom: number | null;
  producedTill: number | null;
  catalogStatus: CatalogStatus;
  system: string | null;
  /** Scale denominator; 0 or null when unknown. */
  scale: number | null;
  trackMaterial: string | null;
  gauge: number | null;
  bedding: number | null;
  remarks: string | null;
}

export interface InfoRow {
  key: string;
  label: string;
  value: string;
  /** The value is this address, shown as a link. */
  link?: string;
}

export interface InfoSection {
  key: 'element' | 'module';
  heading: string;
  rows: InfoRow[];
}

const mm = (v: number): string => formatNumber(Math.round(v * 100) / 100) + ' mm';

export function statusLabel(status: CatalogStatus): string {
  return trInfo('status/' + status, STATUS_LABELS[status] ?? status);
}

export function materialLabel(material: string): string {
  return trInfo('material/' + material, MATERIAL_LABELS[material] ?? material);
}

/** The years of production: both joined by " - ", or "since" the first, or "until" the last. */
export function producedText(from: number | null, till: number | null): string | null {
  if (from !== null && till !== null) return `${from} - ${till}`;
  if (from !== null) return tr('produced-since', 'since {0}').replace('{0}', String(from));
  if (till !== null) return tr('produced-until', 'until {0}').replace('{0}', String(till));
  return null;
}

/** Rail, sleeper and bedding heights of the profile and their sum, each to two decimals. */
export function buildDepthText(rail: number, sleeper: number, bedding: number): string {
  const f = (v: number): string => formatNumber(Math.round(v * 100) / 100);
  return tr('build-depth-sum', 'rail {0} + sleeper {1} + bedding {2} = {3} mm')
    .replace('{0}', f(rail))
    .replace('{1}', f(sleeper))
    .replace('{2}', f(bedding))
    .replace('{3}', f(rail + sleeper + bedding));
}

/** The two sections of the dialog; null when the piece is not resolved. */
export function elementInfoSections(e: RefExt, module: InfoModule | null): InfoSection[] | null {
  const piece = e.piece();
  if (!piece) return null;
  const row = (rows: InfoRow[], key: string, label: string, value: string | null | undefined, link?: string): void => {
    if (value === null || value === undefined || value === '') return;
    rows.push(link ? { key, label, value, link } : { key, label, value });
  };
  const info = piece.railInfo();
  const element: InfoRow[] = [];
  row(element, 'name', tr('name', 'Name:'), piece.displayName());
  row(element, 'type', tr('type', 'Type:'), railTypeLabel(piece));
  row(element, 'radius', tr('radius', 'Radius:'), info.radius);
  row(element, 'length', tr('length', 'Length:'), info.length);
  row(element, 'angle', tr('angle', 'Angle:'), info.angle);
  row(element, 'remark', tr('remark', 'Remark:'), info.remark);
  if (piece.trackMaterial) row(element, 'track-material', tr('track-material', 'Track material:'), materialLabel(piece.trackMaterial));
  row(element, 'catalog-status', tr('catalog-status', 'Catalog status:'), statusLabel(piece.catalogStatus));
  const sections: InfoSection[] = [{ key: 'element', heading: tr('element', 'Element'), rows: element }];
  if (!module) return sections;
  const rows: InfoRow[] = [];
  row(rows, 'module', tr('module-name', 'Module:'), module.name);
  row(rows, 'manufacturer', tr('manufacturer', 'Manufacturer:'), module.manufacturer);
  if (module.manufacturerUrl) row(rows, 'manufacturer-link', tr('manufacturer-link', 'Manufacturer link:'), module.manufacturerUrl, module.manufacturerUrl);
  row(rows, 'produced', tr('produced', 'Produced:'), producedText(module.producedFrom, module.producedTill));
  row(rows, 'module-status', tr('catalog-status', 'Catalog status:'), statusLabel(module.catalogStatus));
  row(rows, 'system', tr('system', 'System:'), module.system);
  if (module.scale && module.scale > 0) row(rows, 'scale', tr('scale', 'Scale:'), '1:' + formatNumber(module.scale));
  if (module.trackMaterial) row(rows, 'module-material', tr('track-material', 'Track material:'), materialLabel(module.trackMaterial));
  if (module.gauge && module.gauge > 0) row(rows, 'track-width', tr('track-width', 'Track width:'), mm(module.gauge));
  if (module.bedding && module.bedding > 0) row(rows, 'bedding-width', tr('bedding-width', 'Bedding width:'), mm(module.bedding));
  const p = trackProfileOf(e);
  row(rows, 'build-depth', tr('build-depth', 'Build depth:'), buildDepthText(p.railHeight, p.sleeperHeight, p.ballastHeight));
  row(rows, 'remarks', tr('remarks', 'Remarks:'), module.remarks);
  sections.push({ key: 'module', heading: tr('module', 'Module'), rows });
  return sections;
}
