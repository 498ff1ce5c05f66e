// Turns the community-kept track parameter files into our descriptions and
// reference tables (run by hand: node tools/track-library/convert-xtp.mjs PARAMS_FOLDER).
// Systems we already describe from the makers' pages keep their articles and
// figures; articles they lack are added with the parameter file as their
// source, and where both give an article and disagree, both figures go into
// the reference table's disagreements with ours (the maker's) winning.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createElement, documentServices, elementTypes } from '../../ui/document/element';
import { installTrack } from '../../ui/track/install';
import { Rail } from '../../ui/track/rail';
import { DEG } from './pieces';
import { beddingOf, expandPieces, pieceNode, type ArticleDescription, type PieceDescription, type SystemDescription } from './generate';
import { SYSTEMS_FOLDER, referencesFolder, type ReferenceTable } from './descriptions';
import { checkReference, checkRouteEnds, mirrorCounterparts } from './validate';
import { convertArticle, parseXtp, withNumberFromName, type XtpArticle } from './xtp';
import { XTP_SYSTEMS, type XtpSystem } from './xtp-systems';
import { poseDifference, type EndPose } from './xtp-compare';

const REPO = 'github.com/robertcoppedge-llc/xtrkcad';
const sourceText = (files: string[]): string =>
  `the community-kept track parameter file${files.length > 1 ? 's' : ''} ${files.map((f) => `"app/lib/params/${f}"`).join(', ')} of the open-source planner XTrackCAD (${REPO}): end points and segments in inches, converted ×25.4; a secondary source, not checked against a maker's page`;

const TOLERANCE = { mm: 0.2, deg: 0.05 };

function readText(file: string): string {
  const bytes = readFileSync(file);
  const utf8 = bytes.toString('utf8');
  return utf8.includes('\uFFFD') ? bytes.toString('latin1') : utf8;
}

function railOf(p: PieceDescription, bedding: number): Rail {
  const rail = createElement(pieceNode(p, bedding), true, null);
  if (!(rail instanceof Rail)) throw new Error('no rail');
  return rail;
}

const table = (system: string, poses: Record<string, [number, number, number]>, src: string, fig: string): ReferenceTable['articles'][string] => ({ src, fig, ...poses });

/** Our piece's connectors as end poses, for the comparison with the other source. */
function endPoses(rail: Rail): EndPose[] {
  return [...rail.connectors.values()].map((c) => [c.pose.position.x, c.pose.position.y, Math.atan2(c.pose.dir.y, c.pose.dir.x) / DEG]);
}

const articleParts = (a: string): string[] => a.split(/[/,]/).map((s) => s.trim()).filter((s) => s !== '');

interface Outcome {
  stem: string;
  articles: number;
  added: number;
  leftOut: number;
  disagreements: number;
}

function convertSystem(cfg: XtpSystem, params: string): Outcome | null {
  installTrack(elementTypes, documentServices());
  const descFile = path.join(SYSTEMS_FOLDER, cfg.stem + '.json');
  const refFile = path.join(referencesFolder(SYSTEMS_FOLDER), cfg.stem + '.json');
  const existing = existsSync(descFile);
  const d: SystemDescription = existing
    ? (JSON.parse(readFileSync(descFile, 'utf8')) as SystemDescription)
    : {
        name: cfg.name,
        maker: cfg.maker,
        line: cfg.line,
        sources: {},
        source: 'XTP',
        scale: cfg.scale,
        system: cfg.system,
        tracksize: cfg.tracksize,
        roadbed: cfg.roadbed,
        trackMaterial: cfg.trackMaterial ?? 'unknown',
        articles: [],
      };
  if (cfg.manufacturerUrl && !d.manufacturerUrl) d.manufacturerUrl = cfg.manufacturerUrl;
  const ref: ReferenceTable = existing && existsSync(refFile)
    ? JSON.parse(readFileSync(refFile, 'utf8'))
    : { system: d.name, tolerance: { ...TOLERANCE, note: '' }, sources: {}, articles: {} };
  d.sources.XTP = sourceText(cfg.files);
  ref.sources.XTP = `${REPO}, app/lib/params/${cfg.files.join(', app/lib/params/')}`;
  if (!existing)
    ref.tolerance.note =
      'the end points of the parameter file, printed to a millionth of an inch; each piece is laid from its segments (straights and arcs of the file, chained tangent to tangent) and must reach every end point within 0.2 mm and 0.05°';
  const ours = new Map(expandPieces(d).map((p) => [p.id, p]));
  const disagreements: { article: string; ours: string; secondary: string; difference: string; won: string }[] = [];
  const leftOut: string[] = [];
  const added: ArticleDescription[] = [];
  const taken = new Set<string>(ours.keys());
  const checked = new Set<string>();
  const theirsOf = new Map<string, EndPose[]>();
  const recovered = new Set<string>();
  for (const file of cfg.files) {
    const list: XtpArticle[] = parseXtp(readText(path.join(params, file)));
    for (const listed of list) {
      if (cfg.makerMatch && !cfg.makerMatch.test(listed.maker)) continue;
      const a = withNumberFromName(listed);
      if (a !== listed) recovered.add(`(no number) ${listed.description}`);
      const label = `${a.article || '(no number)'} ${a.description}`.trim();
      if (!a.article) {
        leftOut.push(`${label}: no article number in the source`);
        continue;
      }
      if (/^\(incl/i.test(a.article)) {
        leftOut.push(`${label}: sold only with another article, no number of its own`);
        continue;
      }
      if (/xx/i.test(a.article)) {
        leftOut.push(`${label}: a placeholder for a number not yet given (${a.article})`);
        continue;
      }
      if (/bridge|viaduct|grider|girder|trestle|tunnel|portal|platform|station|building|pier/i.test(a.description)) {
        leftOut.push(`${label}: a bridge or structure, not taken`);
        continue;
      }
      const parts = articleParts(a.article);
      const known = parts.find((p) => ours.has(p)) ?? (ours.has(a.article) ? a.article : undefined);
      const r = convertArticle(a, 'XTP');
      if (known !== undefined) {
        if (!('ok' in r)) continue;
        const mine = ours.get(known)!;
        // Taken from this source on an earlier run: a second listing of the number, already noted as left out.
        if ((ref.articles[known]?.src ?? mine.src ?? d.source) === 'XTP') continue;
        checked.add(known);
        const rail = railOf(mine, beddingOf(d));
        const diff = poseDifference(endPoses(rail), Object.values(r.ok.poses), rail.mirror === rail.id);
        if (diff.mm > TOLERANCE.mm || diff.deg > TOLERANCE.deg) {
          const row = ref.articles[known];
          theirsOf.set(known, Object.values(r.ok.poses));
          const measured = diff.mm === Infinity ? 'other connectors' : `${diff.mm.toFixed(2)} mm, ${diff.deg.toFixed(3)}°`;
          disagreements.push({
            article: known,
            ours: `${row?.fig ?? 'as described'} [${row?.src ?? d.source}: ${d.sources[row?.src ?? d.source] ?? ''}]`.slice(0, 400),
            secondary: `"${a.description}", end points ${Object.entries(r.ok.poses)
              .map(([k, v]) => `${k} ${v.join(', ')}`)
              .join('; ')} [XTP]`,
            difference: measured,
            won: 'ours: the maker\'s figures win over the secondary source',
          });
        }
        continue;
      }
      if (taken.has(a.article)) {
        leftOut.push(`${label}: listed twice in the source; the first kept`);
        continue;
      }
      if ('left' in r) {
        leftOut.push(`${label}: ${r.left}`);
        continue;
      }
      const piece = { ...r.ok.article, id: a.article } as PieceDescription;
      let problems: string[];
      try {
        const rail = railOf(piece, beddingOf(d));
        const t: ReferenceTable = { system: d.name, tolerance: { ...TOLERANCE, note: '' }, sources: { XTP: '' }, articles: { [rail.id]: table(d.name, r.ok.poses, 'XTP', '') } };
        problems = [...checkRouteEnds(rail), ...checkReference(rail, t)];
      } catch (e) {
        problems = [(e as Error).message];
      }
      if (problems.length) {
        leftOut.push(`${label}: its segments do not reach its end points (${problems[0].replace(/^[^:]*: /, '')})`);
        continue;
      }
      taken.add(a.article);
      added.push(r.ok.article);
      ref.articles[a.article] = table(d.name, r.ok.poses, 'XTP', 'end points as listed');
    }
  }
  if (!existing && added.length === 0) return null;
  // Mirror images among the added pieces.
  const rails = added.map((a) => railOf({ ...a, id: a.article } as PieceDescription, beddingOf(d)));
  rails.forEach((rail, i) => {
    const a = added[i];
    if (a.kind === 'straight' || a.kind === 'curve' || a.mirror !== undefined) return;
    if (mirrorCounterparts(rail, rail).length) {
      a.mirror = a.article;
      return;
    }
    const other = rails.findIndex((o, k) => k !== i && added[k].mirror === undefined && mirrorCounterparts(rail, o).length > 0);
    if (other >= 0 && added[other].mirror === undefined) {
      a.mirror = added[other].article;
      added[other].mirror = a.article;
    }
  });
  d.articles.push(...added);
  // The standard circles: curves an integral number of which make a circle.
  if (cfg.sectional) {
    const curves = expandPieces(d).filter((p): p is PieceDescription & { kind: 'curve' } => p.kind === 'curve' && Math.abs(360 / p.angle - Math.round(360 / p.angle)) < 1e-6);
    const byRadius = new Map<number, string>();
    for (const c of curves) if (!byRadius.has(c.radius)) byRadius.set(c.radius, c.id);
    if (byRadius.size > 0) {
      d.sectional = true;
      d.closure = d.closure ?? {};
      const circle = new Set([...(d.closure.circle ?? []), ...[...byRadius.values()].slice(0, 4)]);
      d.closure.circle = [...circle];
      if (d.spacing !== undefined && !d.closure.spacing?.length) {
        // The published spacing, checked on the double-track pieces that carry it.
        const beside = added.filter((a) => {
          const row = ref.articles[a.article];
          const c2 = row?.c2;
          return a.kind === 'routes' && Array.isArray(c2) && Math.abs(c2[0]) < 1e-3 && Math.abs(Math.abs(c2[1]) - d.spacing!) < 0.01 && Math.abs(Math.abs(c2[2]) - 180) < 1e-3;
        });
        if (beside.length) d.closure.spacingPieces = beside.slice(0, 3).map((a) => a.article);
      }
      if (d.spacing === undefined && !(d.notFound ?? []).some((t) => /spacing/i.test(t))) (d.notFound ??= []).push('track spacing: no published centre distance of parallel tracks was found, so no spacing or passing-loop test');
    }
  }
  // Two articles whose numbers the source swaps: compared crosswise, both agree.
  const within = (id: string, theirs: EndPose[]): boolean => {
    const rail = railOf(ours.get(id)!, beddingOf(d));
    const k = poseDifference(endPoses(rail), theirs, rail.mirror === rail.id);
    return k.mm <= TOLERANCE.mm && k.deg <= TOLERANCE.deg;
  };
  for (const x of disagreements) {
    const y = disagreements.find((o) => o.article !== x.article && within(o.article, theirsOf.get(x.article)!) && within(x.article, theirsOf.get(o.article)!));
    if (y) x.difference += ` under the same number; the source swaps the numbers ${x.article} and ${y.article}: compared crosswise both agree within the tolerance`;
  }
  // A second run replaces, in place, what the first wrote of the same articles: the lines are keyed by their label.
  const labelOf = (line: string): string => line.slice(0, line.indexOf(': '));
  const nowTaken = new Set(added.flatMap((a) => [`${a.article} ${a.name ?? ''}`.trim(), `(no number) ${a.name ?? ''}`.trim()]));
  const fresh = new Map<string, string[]>();
  for (const line of leftOut) fresh.set(labelOf(line), [...(fresh.get(labelOf(line)) ?? []), line]);
  const merged: string[] = [];
  for (const line of ref.leftOut ?? []) {
    const label = labelOf(line);
    if ((nowTaken.has(label) || recovered.has(label)) && !fresh.has(label)) continue;
    const next = fresh.get(label)?.shift();
    merged.push(next ?? line);
  }
  for (const rest of fresh.values()) merged.push(...rest);
  if (merged.length) ref.leftOut = merged;
  else delete ref.leftOut;
  const keptDisagreements = (ref.disagreements ?? []).filter((x) => !(checked.has(x.article) && x.secondary.endsWith('[XTP]')));
  if (disagreements.length || keptDisagreements.length !== (ref.disagreements ?? []).length) ref.disagreements = [...keptDisagreements, ...disagreements];
  if (ref.disagreements?.length === 0) delete ref.disagreements;
  writeFileSync(descFile, JSON.stringify(d, null, 1) + '\n');
  writeFileSync(refFile, formatReference(ref) + '\n');
  return { stem: cfg.stem, articles: expandPieces(d).length, added: added.length, leftOut: leftOut.length, disagreements: disagreements.length };
}

/** One line per article, as the hand-written tables are. */
function formatReference(ref: ReferenceTable): string {
  const { articles, ...rest } = ref;
  const head = JSON.stringify(rest, null, 1).replace(/\n}$/, '');
  const rows = Object.entries(articles).map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v).replace(/,"/g, ', "').replace(/":/g, '": ')}`);
  return `${head},\n "articles": {\n${rows.join(',\n')}\n }\n}`;
}

const params = process.argv[2];
if (!params) {
  console.error('usage: convert-xtp.mjs PARAMS_FOLDER [stem ...]');
  process.exit(2);
}
const only = new Set(process.argv.slice(3));
for (const cfg of XTP_SYSTEMS) {
  if (only.size && !only.has(cfg.stem)) continue;
  try {
    const o = convertSystem(cfg, params);
    console.log(o ? `${o.stem}: ${o.articles} articles (${o.added} added), ${o.leftOut} left out, ${o.disagreements} disagreements` : `${cfg.stem}: nothing taken`);
  } catch (e) {
    console.log(`${cfg.stem}: failed: ${(e as Error).stack}`);
  }
}
