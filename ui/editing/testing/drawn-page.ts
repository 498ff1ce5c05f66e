// Helpers for the Chromium tests of the path and polygon editors on the
// editor page: a free path and a baseboard outline added to the mounted
// plan, and what their geometry holds. Every helper answers plain data.

import { renumberElements } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { parseSvgPathData, toSvgPathData } from '../../geometry/svg-path-data';
import { Vec3 } from '../../geometry/vec3';
import { Path } from '../../elements/path';
import { Polygon } from '../../track/segments';
import { pageEditor } from '../../editor/testing/editor-page';

/** Adds a free path of the SVG path data placed at (x, y); answers its id. */
export function addPath(data: string, x: number, y: number): string {
  const editor = pageEditor();
  const path = new Path();
  path.path = parseSvgPathData(data);
  path.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [path]);
  editor.model.addElements([path]);
  return path.id;
}

/** The path's data in its own frame, absolute, numbers to three decimals. */
export function pathData(id: string): string {
  return toSvgPathData((pageEditor().model.findElement(id) as Path).path, true, 3);
}

/** Where the path's segments end, in its own frame, to three decimals. */
export function pathEnds(id: string): [number, number][] {
  const r = (v: number): number => Math.round(v * 1000) / 1000 + 0;
  return (pageEditor().model.findElement(id) as Path).path.subPaths.flatMap((s) =>
    s.segments.map((g) => [r(g.b.x), r(g.b.y)] as [number, number]),
  );
}

/** The path's height (its extrusion) and line width. */
export function pathLook(id: string): { thickness: number; lineWidth: number } {
  const p = pageEditor().model.findElement(id) as Path;
  return { thickness: p.thickness, lineWidth: p.lineStyle.lineWidth };
}

/** Adds an open outline through the points at (x, y); answers its id. */
export function addPolygon(points: [number, number][], x: number, y: number): string {
  const editor = pageEditor();
  const polygon = new Polygon();
  polygon.points = points.map(([px, py]) => new Vec3(px, py, 0));
  polygon.closed = true;
  polygon.pose = new Pose(new Vec3(x, y, 0));
  renumberElements(editor.model, [polygon]);
  editor.model.addElements([polygon]);
  return polygon.id;
}

export interface PolygonInfo {
  points: [number, number][];
  height: number;
  table: boolean;
}

export function polygonInfo(id: string): PolygonInfo {
  const p = pageEditor().model.findElement(id) as Polygon;
  return {
    points: p.points.map((q) => [Math.round(q.x * 1000) / 1000, Math.round(q.y * 1000) / 1000]),
    height: p.height,
    table: p.table,
  };
}
