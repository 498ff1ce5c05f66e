// The path and polygon commands of the context menu (combine, split, stroke to path, the
// booleans, to and from polygons), and in developer mode the path diagnostics.

import type { Element, PlacedElement } from '../../document/element';
import type { ContextMenuEntry, ContextMenuRegistrar } from '../../document/plan-elements';
import { pathDebugEntries, type PathDebugHost } from './path-debug';
import { replaceElements, type Model } from '../../document/model';
import { Path } from '../../elements/path';
import { Polygon } from '../../track/segments';
import { lookupTranslation, currentTranslationService } from '../../foundation/i18n';
import {
  booleanOfPaths,
  canStrokeToPath,
  combinePaths,
  convertShapesToPaths,
  pathsToPolygons,
  polygonsToPaths,
  sharePlane,
  simplifyPolygons,
  splitPath,
  strokeToPath,
  type BooleanCommand,
} from '../../editing/path-operations';

/** Replaces the sources by the results in one change group and selects the results. */
function replaceAndSelect(
  model: Model,
  sources: readonly Element[],
  results: readonly PlacedElement[],
  select: (elements: PlacedElement[]) => void,
): void {
  if (!sources.length || !results.length) return;
  replaceElements(model, sources, results);
  select(results.map((r) => model.findElement(r.id)).filter((e): e is PlacedElement => !!e));
}

/** The path and polygon commands for the selection. */
export function pathMenuEntries(
  model: Model,
  selection: readonly Element[],
  select: (elements: PlacedElement[]) => void,
): ContextMenuEntry[] {
  const live = () =>
    selection
      .map((e) => model.findElement(e.id))
      .filter((e): e is PlacedElement => !!e && (e instanceof Path || e instanceof Polygon));
  const paths = selection.filter((e): e is Path => e instanceof Path);
  const polygons = selection.filter((e): e is Polygon => e instanceof Polygon);
  const out: ContextMenuEntry[] = [];
  const entry = (prefix: string, id: string, key: string, text: string, action: () => void) =>
    out.push({
      id,
      title: text,
      translationNamespace: 'app',
      translationPrefix: prefix,
      translationKey: key,
      action,
    });
  if (paths.some((p) => p.family()))
    entry(
      'path-editor',
      'convert_shape_to_path',
      'convert-shape-to-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'path-editor/convert-shape-to-path-context-menu',
        'Convert to path',
      ),
      () => {
        const r = convertShapesToPaths(live());
        replaceAndSelect(model, r.sources, r.results, select);
      },
    );
  if (paths.length >= 2 && paths.every((p) => sharePlane(paths[0], p)))
    entry(
      'path-editor',
      'path_combine',
      'combine-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'path-editor/combine-path-context-menu',
        'Combine Paths',
      ),
      () => {
        const now = live().filter((e): e is Path => e instanceof Path);
        const c = combinePaths(now);
        if (c) replaceAndSelect(model, now, [c], select);
      },
    );
  if (paths.some((p) => p.path.subPaths.filter((s) => s.segments.length).length > 1))
    entry(
      'path-editor',
      'path_split',
      'split-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'path-editor/split-path-context-menu',
        'Split path',
      ),
      () => {
        const now = live().filter((e): e is Path => e instanceof Path);
        const sources = now.filter((p) => splitPath(p).length);
        replaceAndSelect(
          model,
          sources,
          sources.flatMap((p) => splitPath(p)),
          select,
        );
      },
    );
  if (paths.some(canStrokeToPath))
    entry(
      'path-editor',
      'stroke_to_path',
      'stroke-to-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'path-editor/stroke-to-path-context-menu',
        'Stroke to path',
      ),
      () => {
        const sources = live().filter((e): e is Path => e instanceof Path && canStrokeToPath(e));
        replaceAndSelect(
          model,
          sources,
          sources.map((p) => strokeToPath(p)!),
          select,
        );
      },
    );
  if (paths.length >= 2) {
    const booleans: [string, string, string, BooleanCommand, boolean][] = [
      [
        'csg_subtract',
        'subtract-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/subtract-path-context-menu',
          'Subtract',
        ),
        'difference',
        false,
      ],
      [
        'csg_subtract_keep',
        'subtract-keep-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/subtract-keep-path-context-menu',
          'Subtract (keep B)',
        ),
        'difference',
        true,
      ],
      [
        'csg_union',
        'union-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/union-path-context-menu',
          'Union',
        ),
        'union',
        false,
      ],
      [
        'csg_union_keep',
        'union-keep-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/union-keep-path-context-menu',
          'Union (keep B)',
        ),
        'union',
        true,
      ],
      [
        'csg_intersect',
        'intersect-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/intersect-path-context-menu',
          'Intersect',
        ),
        'intersection',
        false,
      ],
      [
        'csg_intersect_keep',
        'intersect-keep-path-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/intersect-keep-path-context-menu',
          'Intersect (keep B)',
        ),
        'intersection',
        true,
      ],
      [
        'split-path',
        'split-overlaps-context-menu',
        lookupTranslation(
          currentTranslationService(),
          'app',
          'path-editor/split-overlaps-context-menu',
          'Split',
        ),
        'none',
        false,
      ],
    ];
    for (const [id, key, text, op, keepB] of booleans)
      entry('path-editor', id, key, text, () => {
        const r = booleanOfPaths(live(), op, keepB);
        if (r) replaceAndSelect(model, r.sources, [r.result], select);
      });
  }
  if (paths.length)
    entry(
      'polygon-editor',
      'path_to_polygons',
      'convert-to-polygon-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'polygon-editor/convert-to-polygon-path-context-menu',
        'Convert to Polygons',
      ),
      () => {
        const r = pathsToPolygons(live());
        replaceAndSelect(model, r.sources, r.results, select);
      },
    );
  if (polygons.length) {
    entry(
      'polygon-editor',
      'polygon_to_path',
      'convert-to-path-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'polygon-editor/convert-to-path-context-menu',
        'Convert to Path',
      ),
      () => {
        const r = polygonsToPaths(live());
        replaceAndSelect(model, r.sources, r.results, select);
      },
    );
    entry(
      'polygon-editor',
      'polygon_simplify',
      'simplify-polygon-context-menu',
      lookupTranslation(
        currentTranslationService(),
        'app',
        'polygon-editor/simplify-polygon-context-menu',
        'Simplify Polygon',
      ),
      () => {
        const r = simplifyPolygons(live());
        replaceAndSelect(model, r.sources, r.results, select);
      },
    );
  }
  return out;
}

/** Offers the path and polygon commands in the plan's context menu, and with a debug host the developer's path diagnostics. */
export function registerPathMenus(
  menus: ContextMenuRegistrar,
  model: Model,
  select: (elements: PlacedElement[]) => void,
  debug?: PathDebugHost,
): void {
  menus.register((selection) => [
    ...pathMenuEntries(model, selection, select),
    ...(debug ? pathDebugEntries(selection, debug) : []),
  ]);
}
