// "Convert to paths" for shapes: every drawn part of a selected shape
// becomes a path with the part's geometry in the shape's box, its stroke and
// fill, line width, cap, join and miter limit, placed at the shape's pose;
// the shapes are replaced by the paths in one change.

import type { Element } from '../document/element';
import { inChangeGroup, replaceElements, type Model } from '../document/model';
import type { ContextMenuRegistrar } from '../document/plan-elements';
import { Path } from '../elements/path';
import { Shape } from '../elements/shape';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', '');

/** The paths a shape is drawn with, not yet in the plan. */
export function shapeAsPaths(shape: Shape): Path[] {
  return shape.drawnPaths().map(({ path, style }) => {
    const p = new Path();
    p.context = shape.context;
    p.path = path.clone();
    p.pose = shape.pose.clone();
    p.layer = shape.layer;
    p.frame = shape.frame;
    p.color = style.strokeColor.clone();
    p.fillColor = style.fillColor.clone();
    const ls = p.lineStyle.clone();
    ls.lineWidth = style.lineWidth;
    ls.lineCap = style.lineCap;
    ls.lineJoin = style.lineJoin;
    ls.miterLimit = style.miterLimit;
    p.lineStyle = ls;
    return p;
  });
}

/** Replaces the shapes by their paths (each shape's in its place); answers the paths as stored. */
export function convertShapesToPaths(model: Model, shapes: readonly Shape[]): Path[] {
  const out: Path[] = [];
  for (const shape of shapes) {
    const paths = shapeAsPaths(shape);
    if (!paths.length) continue;
    replaceElements(model, [shape], paths);
    for (const p of paths) {
      const stored = model.findElement(p.id);
      if (stored instanceof Path) out.push(stored);
    }
  }
  return out;
}

/** The context-menu entry for selected shapes; `select` gets the new paths. */
export function registerShapeMenu(menus: ContextMenuRegistrar, model: Model, select: (paths: readonly Path[]) => void = () => {}): void {
  menus.register((selection: readonly Element[]) => {
    const shapes = selection.filter((e): e is Shape => e instanceof Shape);
    if (!shapes.length) return [];
    return [
      {
        id: 'convert_to_paths',
        title: tr('shape-editor/convert-to-paths-context-menu', 'Convert to paths'),
        translationNamespace: 'app',
        translationPrefix: 'shape-editor',
        translationKey: 'convert-to-paths-context-menu',
        action: () => {
          const current = shapes.map((s) => model.findElement(s.id)).filter((e): e is Shape => e instanceof Shape);
          select(inChangeGroup(model, () => convertShapesToPaths(model, current)));
        },
      },
    ];
  });
}
