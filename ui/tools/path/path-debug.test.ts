import { describe, expect, it } from 'vitest';
import type { ContextMenuEntry } from '../../document/plan-elements';
import { parseSvgPathData, toSvgPathData } from '../../geometry/svg-path-data';
import type { VectorPath } from '../../geometry/vector-path';
import { drawingModel, elementFromText } from '../../editor/testing/drawing-fixture';
import { Path } from '../../elements/path';
import { Polygon } from '../../track/segments';
import {
  evenOddOverlay,
  fragmentsOverlay,
  outlineOverlay,
  pathDebugEntries,
  pathFromText,
  selfCrossings,
  type DebugPiece,
  type PathDebugHost,
} from './path-debug';

const model = drawingModel();
const element = (data: string) =>
  elementFromText(`<Path id="9" path="${data}"/>`, model.context) as Path;

const BOWTIE = 'M0 0L10 10L10 0L0 10Z';
// A pentagram drawn in one stroke: five crossings, a centre wound twice.
const STAR = (() => {
  const p = Array.from({ length: 5 }, (_, i) => {
    const a = Math.PI / 2 + (4 * Math.PI * i) / 5;
    return `${(50 * Math.cos(a)).toFixed(6)} ${(50 * Math.sin(a)).toFixed(6)}`;
  });
  return `M${p[0]}L${p[1]}L${p[2]}L${p[3]}L${p[4]}Z`;
})();

describe('path diagnostics', () => {
  const length = (p: VectorPath): number =>
    p.subPaths.reduce((n, s) => n + s.segments.reduce((m, g) => m + g.arcLength(), 0), 0);
  it.each<[string, string, number, number]>([
    // name, path data, crossings, rings of the fill outline
    ['a square', 'M0 0L10 0L10 10L0 10Z', 0, 1],
    ['a bow tie', BOWTIE, 1, 2],
    ['a pentagram', STAR, 5, 1],
    // Its fill closes it from the last node back to the first, across the teeth.
    ['an open zigzag', 'M0 0L10 10L20 0L30 10', 0, 2],
    ['two squares crossing each other', 'M0 0L10 0L10 10L0 10ZM5 5L15 5L15 15L5 15Z', 2, 1],
  ])('%s', (_name, data, crossings, rings) => {
    const path = parseSvgPathData(data);
    expect(selfCrossings(path)).toHaveLength(crossings);
    // The pieces of the cut cross nowhere and are the whole path.
    const pieces = fragmentsOverlay(path);
    for (const p of pieces) expect(selfCrossings(p.path)).toEqual([]);
    expect(pieces.reduce((n, p) => n + length(p.path), 0)).toBeCloseTo(length(path), 6);
    const outline = outlineOverlay(path);
    expect(outline).toHaveLength(rings);
    for (const p of outline) expect(selfCrossings(p.path)).toEqual([]);
    // Nothing is changed by looking.
    expect(toSvgPathData(path, true)).toBe(toSvgPathData(parseSvgPathData(data), true));
  });

  it('finds the bow tie crossing at its centre', () => {
    const [p] = selfCrossings(parseSvgPathData(BOWTIE));
    expect(p!.x).toBeCloseTo(5, 9);
    expect(p!.y).toBeCloseTo(5, 9);
  });

  it('leaves the twice wound centre of a pentagram out of the even-odd inside', () => {
    const dots = evenOddOverlay(parseSvgPathData(STAR), 41)[0]!.path;
    const centres = dots.subPaths.map((s) => {
      const b = s.bounds();
      return { x: (b.lower.x + b.higher.x) / 2, y: (b.lower.y + b.higher.y) / 2 };
    });
    expect(centres.length).toBeGreaterThan(50);
    // The grid's middle point is the star's centre: outside under even-odd.
    expect(centres.some((c) => Math.hypot(c.x, c.y - 2.25) < 3)).toBe(false);
    // A tip is inside.
    expect(centres.some((c) => Math.hypot(c.x, c.y - 40) < 4)).toBe(true);
  });

  it('reads path data from text and nothing else', () => {
    expect(pathFromText('  M0 0L10 0 ')!.subPaths[0]!.segments).toHaveLength(1);
    for (const t of ['', 'hello', '{"a":1}', 'M']) expect(pathFromText(t)).toBeNull();
  });
});

describe('the path diagnostics in the context menu', () => {
  function host(developer: boolean, clipboard = '') {
    const shown: DebugPiece[][] = [];
    const messages: string[] = [];
    const written: string[] = [];
    const h: PathDebugHost = {
      developer: () => developer,
      show: (_e, pieces) => void shown.push(pieces),
      writeText: async (t) => void written.push(t),
      readText: async () => clipboard,
      message: (t) => void messages.push(t),
    };
    return { h, shown, messages, written };
  }
  const find = (entries: ContextMenuEntry[], id: string): ContextMenuEntry | undefined =>
    entries.find((e) => e.id === id) ??
    entries.flatMap((e) => e.children ?? []).find((e) => e.id === id);

  it('is offered for a path in developer mode only', () => {
    const path = element(BOWTIE);
    const poly = new Polygon();
    expect(pathDebugEntries([path], host(false).h)).toEqual([]);
    expect(pathDebugEntries([poly], host(true).h)).toEqual([]);
    const entries = pathDebugEntries([poly, path], host(true).h);
    expect(entries.map((e) => e.id)).toEqual([
      'debug_mode',
      'fully_split_self_intersections',
      'split_to_non_self_intersecting',
      'check_intersections',
      'replace_arcs_with_bezier',
      'debug_menu',
    ]);
    expect(find(entries, 'debug_menu')!.children!.map((e) => e.id)).toEqual([
      'copy_path_string',
      'path_from_clipboard',
      'test Arc',
      'mark_intersection_points',
      'copy_path',
      'debug_fill_even_odd',
    ]);
  });

  it('counts and marks crossings, copies the path data and draws a copied path, changing nothing', async () => {
    const path = element(BOWTIE);
    const before = toSvgPathData(path.path, true);
    const { h, shown, messages, written } = host(true, 'M0 0L5 5');
    const entries = pathDebugEntries([path], h);
    find(entries, 'check_intersections')!.action!('check_intersections');
    expect(messages).toEqual(['1 self-intersection']);
    find(entries, 'mark_intersection_points')!.action!('mark_intersection_points');
    expect(shown.at(-1)).toHaveLength(1);
    find(entries, 'copy_path_string')!.action!('copy_path_string');
    find(entries, 'path_from_clipboard')!.action!('path_from_clipboard');
    await new Promise((r) => setTimeout(r, 0));
    expect(parseSvgPathData(written[0]!).toPolylines()).toEqual(path.path.toPolylines());
    expect(toSvgPathData(shown.at(-1)![0]!.path, true)).toBe(
      toSvgPathData(parseSvgPathData('M0 0L5 5'), true),
    );
    expect(toSvgPathData(path.path, true)).toBe(before);
  });
});
