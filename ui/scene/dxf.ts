// DXF drawing: entities with their blocks, layer colours, extrusion frames
// and insert grids, drawn into one line mesh and one triangle mesh.

import { Color } from '../geometry/color';
import {
  Matrix4,
  matrix4Identity,
  matrix4Product,
  matrix4RotationZ,
  matrix4Scaling,
  matrix4Translation,
} from '../geometry/matrix';
import { Vec3, vec3Cross, vec3Normalize, type Vec3Like } from '../geometry/vec3';
import { RenderMesh, setVertexColor } from './render-mesh';

/** Entries 0..255 of the standard DXF colour index, as RGB bytes in six hex digits each. */
const ACI_PALETTE_HEX =
  '000000ff0000ffff0000ff0000ffff0000ffff00ffffffff414141808080' +
  'ff0000ffaaaabd0000bd7e7e8100008156566800006845454f00004f3535' +
  'ff3f00ffbfaabd2e00bd8d7e811f00816056681900684e454f13004f3b35' +
  'ff7f00ffd4aabd5e00bd9d7e814000816b566834006856454f27004f4235' +
  'ffbf00ffeaaabd8d00bdad7e816000817656684e00685f454f3b004f4935' +
  'ffff00ffffaabdbd00bdbd7e8181008181566868006868454f4f004f4f35' +
  'bfff00eaffaa8dbd00adbd7e6081007681564e68005f68453b4f00494f35' +
  '7fff00d4ffaa5ebd009dbd7e4081006b8156346800566845274f00424f35' +
  '3fff00bfffaa2ebd008dbd7e1f81006081561968004e6845134f003b4f35' +
  '00ff00aaffaa00bd007ebd7e008100568156006800456845004f00354f35' +
  '00ff3faaffbf00bd2e7ebd8d00811f56816000681945684e004f13354f3b' +
  '00ff7faaffd400bd5e7ebd9d00814056816b006834456856004f27354f42' +
  '00ffbfaaffea00bd8d7ebdad00816056817600684e45685f004f3b354f49' +
  '00ffffaaffff00bdbd7ebdbd008181568181006868456868004f4f354f4f' +
  '00bfffaaeaff008dbd7eadbd006081567681004e68455f68003b4f35494f' +
  '007fffaad4ff005ebd7e9dbd004081566b8100346845566800274f35424f' +
  '003fffaabfff002ebd7e8dbd001f81566081001968454e6800134f353b4f' +
  '0000ffaaaaff0000bd7e7ebd00008156568100006845456800004f35354f' +
  '3f00ffbfaaff2e00bd8d7ebd1f00816056811900684e456813004f3b354f' +
  '7f00ffd4aaff5e00bd9d7ebd4000816b568134006856456827004f42354f' +
  'bf00ffeaaaff8d00bdad7ebd6000817656814e00685f45683b004f49354f' +
  'ff00ffffaaffbd00bdbd7ebd8100818156816800686845684f004f4f354f' +
  'ff00bfffaaeabd008dbd7ead81006081567668004e68455f4f003b4f3549' +
  'ff007fffaad4bd005ebd7e9d81004081566b6800346845564f00274f3542' +
  'ff003fffaabfbd002ebd7e8d81001f81566068001968454e4f00134f353b' +
  '333333505050696969828282bebebeffffff';

const ACI_RGB: readonly (readonly [number, number, number])[] = Array.from(
  { length: 256 },
  (_, i) => {
    const h = ACI_PALETTE_HEX.slice(6 * i, 6 * i + 6);
    return [
      parseInt(h.slice(0, 2), 16),
      parseInt(h.slice(2, 4), 16),
      parseInt(h.slice(4, 6), 16),
    ] as const;
  },
);

/** The colour of a DXF colour index; black for 7 (drawn on white) and for anything outside 1..255. */
export function aciColor(index: number): Color {
  if (!Number.isInteger(index) || index < 1 || index > 255 || index === 7)
    return new Color(0, 0, 0, 1);
  const [r, g, b] = ACI_RGB[index];
  return new Color(r / 255, g / 255, b / 255, 1);
}

export interface DxfPoint {
  x: number;
  y: number;
  z?: number;
}
function p3(p: DxfPoint | undefined): Vec3 {
  return p ? new Vec3(p.x || 0, p.y || 0, p.z || 0) : new Vec3();
}

/** The DXF arbitrary axis algorithm: the object frame of an extrusion direction (origin 0, z along it). */
export function arbitraryAxisMatrix(extrusion: Vec3Like): Matrix4 {
  const N = vec3Normalize(extrusion);
  const ax =
    Math.abs(N.x) < 1 / 64 && Math.abs(N.y) < 1 / 64
      ? vec3Normalize(vec3Cross({ x: 0, y: 1, z: 0 }, N))
      : vec3Normalize(vec3Cross({ x: 0, y: 0, z: 1 }, N));
  const ay = vec3Normalize(vec3Cross(N, ax));
  return new Matrix4([
    [ax.x, ay.x, N.x, 0],
    [ax.y, ay.y, N.y, 0],
    [ax.z, ay.z, N.z, 0],
    [0, 0, 0, 1],
  ]);
}
function frameOf(extrusion: DxfPoint | undefined): Matrix4 | null {
  if (!extrusion) return null;
  const e = p3(extrusion);
  if (e.x === 0 && e.y === 0 && (e.z === 1 || e.z === 0)) return null;
  return arbitraryAxisMatrix(e);
}

export interface BulgeVertex {
  position?: DxfPoint;
  bulge?: number;
}

/** The points of a polyline with every bulged segment replaced by its arc. */
export function expandBulges(vertices: readonly BulgeVertex[], closed: boolean): Vec3[] {
  const list = vertices.filter((v) => !!v.position);
  const out: Vec3[] = [];
  if (list.length === 0) return out;
  const n = list.length;
  out.push(p3(list[0].position));
  const segments = closed ? n : n - 1;
  for (let i = 0; i < segments; i++) {
    const a = p3(list[i].position),
      b = p3(list[(i + 1) % n].position);
    const bulge = list[i].bulge ?? 0;
    if (bulge !== 0 && Number.isFinite(bulge)) {
      const theta = 4 * Math.atan(Math.abs(bulge));
      const dx = b.x - a.x,
        dy = b.y - a.y;
      const chord = Math.hypot(dx, dy);
      if (chord >= 1e-12) {
        const sign = Math.sign(bulge);
        const half = chord / 2;
        const toCentre = half / Math.tan(theta / 2);
        // left normal of the chord
        const lx = -dy / chord,
          ly = dx / chord;
        const cx = (a.x + b.x) / 2 + lx * sign * toCentre,
          cy = (a.y + b.y) / 2 + ly * sign * toCentre;
        const r = half / Math.sin(theta / 2);
        const steps = Math.max(1, Math.ceil(theta / ((10 * Math.PI) / 180) - 1e-9));
        const start = Math.atan2(a.y - cy, a.x - cx);
        for (let k = 1; k < steps; k++) {
          const ang = start + (sign * theta * k) / steps;
          out.push(
            new Vec3(
              cx + r * Math.cos(ang),
              cy + r * Math.sin(ang),
              a.z + ((b.z - a.z) * k) / steps,
            ),
          );
        }
      }
    }
    out.push(b);
  }
  if (closed && out.length > 1) out.pop();
  return out;
}

// ---------------------------------------------------------------------------
// Entities

export interface DxfEntityBase {
  type: string;
  layer?: string;
  /** The DXF colour index (62): undefined or 256 by layer, 0 by block. */
  colorIndex?: number;
  /** A 24-bit true colour (420). */
  trueColor?: number;
  extrusion?: DxfPoint;
}
export interface DxfLine extends DxfEntityBase {
  type: 'LINE';
  start?: DxfPoint;
  end?: DxfPoint;
}
export interface DxfArc extends DxfEntityBase {
  type: 'ARC';
  center?: DxfPoint;
  radius?: number;
  startAngle?: number;
  endAngle?: number;
}
export interface DxfCircle extends DxfEntityBase {
  type: 'CIRCLE';
  center?: DxfPoint;
  radius?: number;
}
export interface DxfInsert extends DxfEntityBase {
  type: 'INSERT';
  name: string;
  position?: DxfPoint;
  scaleX?: number;
  scaleY?: number;
  scaleZ?: number;
  rotation?: number;
  columnCount?: number;
  rowCount?: number;
  columnSpacing?: number;
  rowSpacing?: number;
}
export interface DxfPolylineVertex extends BulgeVertex {
  /** The face vertex indices (71..74) of a polyface face record. */
  faceIndices?: number[];
  /** Vertex flag 128 without 64: a face record of a polyface mesh. */
  faceRecord?: boolean;
}
export interface DxfPolyline extends DxfEntityBase {
  type: 'POLYLINE';
  closed?: boolean;
  polygonMesh?: boolean;
  closedN?: boolean;
  polyfaceMesh?: boolean;
  meshM?: number;
  meshN?: number;
  vertices: DxfPolylineVertex[];
}
export interface DxfLwPolyline extends DxfEntityBase {
  type: 'LWPOLYLINE';
  flags?: number;
  vertices: BulgeVertex[];
}
export interface Dxf3dFace extends DxfEntityBase {
  type: '3DFACE';
  corners: DxfPoint[];
}
export interface DxfPointEntity extends DxfEntityBase {
  type: 'POINT';
  position?: DxfPoint;
}
export type DxfEntity =
  | DxfLine
  | DxfArc
  | DxfCircle
  | DxfInsert
  | DxfPolyline
  | DxfLwPolyline
  | Dxf3dFace
  | DxfPointEntity
  | DxfEntityBase;

export interface DxfBlock {
  name: string;
  position?: DxfPoint;
  entities: DxfEntity[];
}
export interface DxfDocument {
  blocks: Map<string, DxfBlock>;
  /** The layer table: name -> {color (a colour index)}. */
  layers: Map<string, { color?: number }>;
}

export interface DxfTarget {
  lines: RenderMesh;
  triangles: RenderMesh;
}
export function makeDxfTarget(): DxfTarget {
  return { lines: new RenderMesh(1), triangles: new RenderMesh(0) };
}

export const MINSERT_CAP = 10000;
/** Deepest nesting of block inserts that is drawn. */
export const MAX_BLOCK_DEPTH = 32;
/** Block copies drawn in one drawing at most, over all inserts. */
export const MAX_BLOCK_COPIES = 100000;

export function entityColor(entity: DxfEntityBase, document: DxfDocument, inherited: Color): Color {
  if (
    entity.trueColor !== undefined &&
    entity.trueColor !== null &&
    Number.isFinite(entity.trueColor)
  ) {
    const c = entity.trueColor & 0xffffff;
    return new Color(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, 1);
  }
  const i = entity.colorIndex;
  if (i === undefined || i === 256) {
    const layer = entity.layer !== undefined ? document.layers.get(entity.layer) : undefined;
    return layer && layer.color !== undefined
      ? aciColor(Math.abs(layer.color))
      : new Color(0, 0, 0, 1);
  }
  if (i === 0) return inherited.clone();
  return aciColor(i);
}

export interface DrawState {
  copies: number;
  stack: string[];
  cappedTotal: boolean;
}

/**
 * Draws entities into the target with the current matrix. `layers`, when
 * given, names the layers whose entities are drawn.
 */
export function drawDxfEntities(
  target: DxfTarget,
  document: DxfDocument,
  layers: ReadonlySet<string> | null,
  entities: readonly DxfEntity[],
  inheritedColor: Color,
  matrix: Matrix4,
  state: DrawState = { copies: 0, stack: [], cappedTotal: false },
): void {
  const L = target.lines,
    T = target.triangles;
  const r = matrix.rows;
  const tp = (p: Vec3Like): Vec3 =>
    new Vec3(
      r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
      r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
      r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3],
    );
  const lineVertex = (p: Vec3, c: Color): number => {
    const i = L.addVertex(tp(p));
    setVertexColor(L, i, c);
    return i;
  };
  const polyline = (pts: readonly Vec3[], closed: boolean, c: Color): void => {
    if (pts.length < 2) return;
    const ids = pts.map((p) => lineVertex(p, c));
    L.addPolyline(ids, closed);
  };
  const fan = (pts: readonly Vec3[], c: Color): void => {
    if (pts.length < 3) return;
    const ids = pts.map((p) => {
      const i = T.addVertex(tp(p));
      setVertexColor(T, i, c);
      return i;
    });
    for (let k = 1; k + 1 < ids.length; k++) T.addTriangle(ids[0], ids[k], ids[k + 1]);
  };
  for (const e of entities) {
    if (layers && e.layer !== undefined && !layers.has(e.layer)) continue;
    const color = entityColor(e, document, inheritedColor);
    const frame = frameOf(e.extrusion);
    const inFrame = (p: Vec3): Vec3 => (frame ? matrix4MulPoint(frame, p) : p);
    switch (e.type) {
      case 'LINE': {
        const l = e as DxfLine;
        polyline([inFrame(p3(l.start)), inFrame(p3(l.end))], false, color);
        break;
      }
      case 'ARC': {
        const a = e as DxfArc;
        const c = p3(a.center),
          rad = a.radius ?? 0;
        let s = a.startAngle ?? 0,
          t = a.endAngle ?? 0;
        while (t < s) t += 360;
        const pts: Vec3[] = [];
        const at = (deg: number): Vec3 =>
          inFrame(
            new Vec3(
              c.x + rad * Math.cos((deg * Math.PI) / 180),
              c.y + rad * Math.sin((deg * Math.PI) / 180),
              c.z,
            ),
          );
        for (let d = s; d < t; d += 11.25) pts.push(at(d));
        pts.push(at(t));
        polyline(pts, false, color);
        break;
      }
      case 'CIRCLE': {
        const ci = e as DxfCircle;
        const c = p3(ci.center),
          rad = ci.radius ?? 0;
        const pts: Vec3[] = [];
        for (let k = 0; k < 32; k++) {
          const ang = (k / 32) * 2 * Math.PI;
          pts.push(inFrame(new Vec3(c.x + rad * Math.cos(ang), c.y + rad * Math.sin(ang), c.z)));
        }
        polyline(pts, true, color);
        break;
      }
      case 'INSERT':
        drawInsert(target, document, layers, e as DxfInsert, color, matrix, frame, state);
        break;
      case 'POLYLINE':
        drawPolyline(e as DxfPolyline, color, inFrame, polyline, fan);
        break;
      case 'LWPOLYLINE': {
        const lw = e as DxfLwPolyline;
        const closed = ((lw.flags ?? 0) & 1) !== 0;
        polyline(expandBulges(lw.vertices, closed).map(inFrame), closed, color);
        break;
      }
      case '3DFACE': {
        const f = e as Dxf3dFace;
        const c = [0, 1, 2, 3].map((k) => p3(f.corners[k]));
        const pts = c[3].x === c[2].x && c[3].y === c[2].y && c[3].z === c[2].z ? c.slice(0, 3) : c;
        fan(pts, color);
        polyline(pts, true, color);
        break;
      }
      case 'POINT':
        lineVertex(inFrame(p3((e as DxfPointEntity).position)), color);
        break;
      default:
        break;
    }
  }
}

function matrix4MulPoint(m: Matrix4, p: Vec3Like): Vec3 {
  const r = m.rows;
  return new Vec3(
    r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
    r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
    r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3],
  );
}

function drawInsert(
  target: DxfTarget,
  document: DxfDocument,
  layers: ReadonlySet<string> | null,
  e: DxfInsert,
  color: Color,
  matrix: Matrix4,
  frame: Matrix4 | null,
  state: DrawState,
): void {
  const block = document.blocks.get(e.name);
  if (!block) {
    console.warn('Block not found ' + e.name);
    return;
  }
  if (state.stack.includes(e.name)) {
    console.warn('Block ' + e.name + ' inserts itself, cut off');
    return;
  }
  if (state.stack.length >= MAX_BLOCK_DEPTH) {
    console.warn('Block nesting deeper than ' + MAX_BLOCK_DEPTH + ' at ' + e.name + ', cut off');
    return;
  }
  const f = frame ?? matrix4Identity();
  const pos = matrix4MulPoint(f, p3(e.position));
  const rot = matrix4RotationZ(((e.rotation ?? 0) * Math.PI) / 180);
  const scale = matrix4Scaling(new Vec3(e.scaleX ?? 1, e.scaleY ?? 1, e.scaleZ ?? 1));
  const base = p3(block.position);
  const placed = matrix4Product(matrix, matrix4Translation(pos.x, pos.y, pos.z), f, rot);
  const cols = Math.max(1, Math.floor(e.columnCount || 1));
  const rows = Math.max(1, Math.floor(e.rowCount || 1));
  const count = cols * rows;
  if (count > MINSERT_CAP)
    console.warn('MINSERT ' + e.name + ' wants ' + count + ' instances, capped at ' + MINSERT_CAP);
  let drawn = 0;
  state.stack.push(e.name);
  try {
    for (let row = 0; row < rows && drawn < MINSERT_CAP; row++) {
      for (let col = 0; col < cols && drawn < MINSERT_CAP; col++, drawn++) {
        if (state.copies >= MAX_BLOCK_COPIES) {
          if (!state.cappedTotal)
            console.warn('Block copies capped at ' + MAX_BLOCK_COPIES + ' in one drawing');
          state.cappedTotal = true;
          return;
        }
        state.copies++;
        const grid = matrix4Translation(col * (e.columnSpacing ?? 0), row * (e.rowSpacing ?? 0), 0);
        const m = matrix4Product(
          placed,
          grid,
          scale,
          matrix4Translation(-base.x, -base.y, -base.z),
        );
        drawDxfEntities(target, document, layers, block.entities, color, m, state);
      }
    }
  } finally {
    state.stack.pop();
  }
}

function drawPolyline(
  e: DxfPolyline,
  color: Color,
  inFrame: (p: Vec3) => Vec3,
  polyline: (pts: readonly Vec3[], closed: boolean, c: Color) => void,
  fan: (pts: readonly Vec3[], c: Color) => void,
): void {
  if (e.polyfaceMesh) {
    const verts = e.vertices.filter((v) => !v.faceRecord).map((v) => inFrame(p3(v.position)));
    for (const face of e.vertices.filter((v) => v.faceRecord)) {
      const idx = (face.faceIndices ?? []).filter((i) => i !== 0 && Number.isFinite(i));
      if (idx.length < 3) continue;
      // indices come from the file: a face naming a missing vertex is skipped
      if (idx.some((i) => Math.abs(i) > verts.length)) continue;
      const pts = idx.map((i) => verts[Math.abs(i) - 1]);
      fan(pts, color);
      for (let k = 0; k < idx.length; k++)
        if (idx[k] > 0) polyline([pts[k], pts[(k + 1) % idx.length]], false, color);
    }
    return;
  }
  if (e.polygonMesh) {
    const M = Math.max(0, Math.floor(e.meshM ?? 0)),
      N = Math.max(0, Math.floor(e.meshN ?? 0));
    const verts = e.vertices.map((v) => inFrame(p3(v.position)));
    if (M * N === 0 || verts.length < M * N) return;
    const at = (i: number, j: number): Vec3 => verts[(i % M) * N + (j % N)];
    const closeM = !!e.closed,
      closeN = !!e.closedN;
    for (let i = 0; i < M; i++)
      polyline(
        Array.from({ length: N }, (_, j) => at(i, j)),
        closeN,
        color,
      );
    for (let j = 0; j < N; j++)
      polyline(
        Array.from({ length: M }, (_, i) => at(i, j)),
        closeM,
        color,
      );
    const mEnd = closeM ? M : M - 1,
      nEnd = closeN ? N : N - 1;
    for (let i = 0; i < mEnd; i++)
      for (let j = 0; j < nEnd; j++)
        fan([at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)], color);
    return;
  }
  polyline(expandBulges(e.vertices, !!e.closed).map(inFrame), !!e.closed, color);
}
