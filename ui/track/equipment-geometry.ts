// Meshes and plan symbols of signals, barriers and poles in the element's
// own frame: meshes in plan millimetres, plan symbols in prototype
// millimetres (the plan drawer scales symbols by the plan scale).

import { COLOR_BLACK, Color } from '../geometry/color';
import {
  Matrix4,
  matrix4AxisAngle,
  matrix4TransformPoint,
  matrix4Translation,
  matrix4Multiply,
} from '../geometry/matrix';
import { VectorPath } from '../geometry/vector-path';
import { makeVec2 } from '../geometry/vec2';
import {
  Vec3,
  makeVec3,
  vec3Add,
  vec3Cross,
  vec3Normalize,
  vec3Scale,
  vec3Sub,
  type Vec3Like,
} from '../geometry/vec3';
import { filledPath, strokedPath, type SymbolPath } from '../document/path-helpers';
import { Material, createMaterial } from '../mesh/material';
import { TriMesh, addQuad, appendMesh } from '../mesh/trimesh';

/** What the builders read of a track-side element. */
interface Parametrised {
  planLength(name: string): number;
  num(name: string): number;
  bool(name: string): boolean;
  parameters: { getColor(name: string, d?: Color | null): Color | null };
  context: { planScale: number } | null;
}
interface ParamSignal extends Parametrised {
  signalState(): 'clear' | 'stop';
}
interface ParamBarrier extends Parametrised {
  boomPosition: number;
}
interface PropPole extends Parametrised {
  poleKind(): 'simple_pole' | 'h_beam_pole' | 'lattice_pole' | 'cantilever_pole' | 'hanger_post';
  wireSystem(): 'none' | 'tramway' | 'catenary';
}

const v3 = makeVec3;
const RED = new Color(0.85, 0.1, 0.1, 1);
const WHITE = new Color(1, 1, 1, 1);
const GREEN = new Color(0.1, 0.8, 0.2, 1);
const LAMP_DARK = new Color(0.12, 0.12, 0.12, 1);

/** A box from its centre, axis directions and half extents. */
export function addBox(
  mesh: TriMesh,
  centre: Vec3Like,
  dir: Vec3Like,
  up: Vec3Like,
  half: Vec3Like,
  material: Material,
): void {
  const x = vec3Scale(vec3Normalize(dir), half.x);
  const u = vec3Normalize(up);
  const y = vec3Scale(vec3Normalize(vec3Cross(u, dir)), half.y);
  const z = vec3Scale(u, half.z);
  const c = (sx: number, sy: number, sz: number): Vec3 =>
    vec3Add(vec3Add(vec3Add(centre, vec3Scale(x, sx)), vec3Scale(y, sy)), vec3Scale(z, sz));
  const faces: [Vec3, Vec3, Vec3, Vec3][] = [
    [c(-1, -1, 1), c(1, -1, 1), c(1, 1, 1), c(-1, 1, 1)],
    [c(-1, 1, -1), c(1, 1, -1), c(1, -1, -1), c(-1, -1, -1)],
    [c(1, -1, -1), c(1, 1, -1), c(1, 1, 1), c(1, -1, 1)],
    [c(-1, 1, -1), c(-1, -1, -1), c(-1, -1, 1), c(-1, 1, 1)],
    [c(-1, -1, -1), c(1, -1, -1), c(1, -1, 1), c(-1, -1, 1)],
    [c(1, 1, -1), c(-1, 1, -1), c(-1, 1, 1), c(1, 1, 1)],
  ];
  for (const f of faces) addQuad(mesh, f[0], f[1], f[2], f[3], material);
}

/** A closed cylinder from a to b. */
export function addCylinder(
  mesh: TriMesh,
  a: Vec3Like,
  b: Vec3Like,
  radius: number,
  material: Material,
  sides = 12,
): void {
  const axis = vec3Normalize(vec3Sub(b, a));
  const ref = Math.abs(axis.z) < 0.9 ? v3(0, 0, 1) : v3(1, 0, 0);
  const e1 = vec3Normalize(vec3Cross(axis, ref));
  const e2 = vec3Cross(axis, e1);
  const ring = (c: Vec3Like, i: number): Vec3 => {
    const t = (2 * Math.PI * i) / sides;
    return vec3Add(
      c,
      vec3Add(vec3Scale(e1, radius * Math.cos(t)), vec3Scale(e2, radius * Math.sin(t))),
    );
  };
  for (let i = 0; i < sides; i++) {
    addQuad(mesh, ring(a, i), ring(a, i + 1), ring(b, i + 1), ring(b, i), material);
    // Caps as fans of quads folded into triangles.
    addQuad(mesh, a, ring(a, i + 1), ring(a, i), a, material);
    addQuad(mesh, b, ring(b, i), ring(b, i + 1), b, material);
  }
}

function transformed(mesh: TriMesh, m: Matrix4): TriMesh {
  return appendMesh(new TriMesh(), mesh, m);
}

// ---------------------------------------------------------------- signal

/** Head, mast and lamps; the lit lamp is green below when clear, red above when stopped. */
export function signalMeshes(s: ParamSignal, state: 'clear' | 'stop' = s.signalState()): TriMesh[] {
  const h = s.planLength('height');
  const base = v3(s.planLength('sideOffset'), 0, s.planLength('verticalOffset'));
  const black = createMaterial(COLOR_BLACK);
  const mesh = new TriMesh();
  const headH = 0.34 * h;
  addBox(
    mesh,
    vec3Add(base, v3(0, 0, h - headH / 2)),
    v3(1, 0, 0),
    v3(0, 0, 1),
    v3(0.08 * h, 0.04 * h, headH / 2),
    black,
  );
  if (s.bool('showMast'))
    addCylinder(
      mesh,
      base,
      vec3Add(base, v3(0, 0, h - headH)),
      0.03 * h,
      createMaterial(s.parameters.getColor('mastMaterial') ?? new Color(0.8, 0.8, 0.8, 1)),
    );
  const lamps = [h - 0.0952 * h, h - 0.2448 * h];
  const front = -0.04 * h;
  for (let i = 0; i < 2; i++) {
    const c = vec3Add(base, v3(0, front, lamps[i]));
    addCylinder(mesh, c, vec3Add(c, v3(0, -0.005 * h, 0)), 0.048 * h, createMaterial(LAMP_DARK));
  }
  const litIndex = state === 'clear' ? 1 : 0;
  const lit = vec3Add(base, v3(0, front - 0.005 * h, lamps[litIndex]));
  addCylinder(
    mesh,
    lit,
    vec3Add(lit, v3(0, -0.002 * h, 0)),
    0.92 * 0.048 * h,
    createMaterial(state === 'clear' ? GREEN : RED, null, 0, 0.5, 1),
  );
  return [mesh];
}

export function signalSymbol(
  s: ParamSignal,
  state: 'clear' | 'stop' = s.signalState(),
): SymbolPath[] {
  const h = s.num('height');
  const x = s.num('sideOffset');
  const r = 0.16 * h;
  const circle = (cx: number, cy: number, rad: number): VectorPath => {
    const p = new VectorPath().moveTo(makeVec2(cx + rad, cy));
    for (let i = 1; i <= 32; i++)
      p.lineTo(
        makeVec2(cx + rad * Math.cos((i * Math.PI) / 16), cy + rad * Math.sin((i * Math.PI) / 16)),
      );
    return p.close();
  };
  const bar = new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(x, 0));
  const arrow = new VectorPath()
    .moveTo(makeVec2(x + r, -0.5 * r))
    .lineTo(makeVec2(x + 2 * r, 0))
    .lineTo(makeVec2(x + r, 0.5 * r))
    .close();
  return [
    strokedPath(bar, COLOR_BLACK),
    filledPath(circle(x, 0, r), COLOR_BLACK),
    filledPath(circle(x, 0, 0.78 * r), state === 'clear' ? GREEN : RED),
    filledPath(arrow, COLOR_BLACK),
  ];
}

// ---------------------------------------------------------------- barrier

/** A post and a boom of five alternating red and white blocks, turned down by the boom position. */
export function barrierMeshes(b: ParamBarrier): TriMesh[] {
  const h = b.planLength('height');
  const len = b.planLength('boomLength');
  const bh = b.planLength('boomHeight');
  const bt = b.planLength('boomThickness');
  const post = new TriMesh();
  addCylinder(
    post,
    v3(0, 0, 0),
    v3(0, 0, h),
    0.09 * h,
    createMaterial(b.parameters.getColor('postMaterial') ?? new Color(0.8, 0.8, 0.8, 1)),
  );
  const boom = new TriMesh();
  // Laid out down (horizontal along +X), then raised about the hinge at the post top.
  for (let i = 0; i < 5; i++) {
    const c = v3((len / 5) * (i + 0.5), 0, 0);
    addBox(
      boom,
      c,
      v3(1, 0, 0),
      v3(0, 0, 1),
      v3(len / 10, bt / 2, bh / 2),
      createMaterial(i % 2 === 0 ? RED : WHITE),
    );
  }
  const up = (1 - b.boomPosition) * (Math.PI / 2);
  const m = matrix4Multiply(matrix4Translation(0, 0, h), matrix4AxisAngle(v3(0, -1, 0), up));
  return [post, transformed(boom, m)];
}

export function barrierSymbol(b: ParamBarrier): SymbolPath[] {
  const h = b.num('height');
  const len = b.num('boomLength');
  const bt = b.num('boomThickness');
  const along = len * Math.cos((1 - b.boomPosition) * (Math.PI / 2));
  const rect = new VectorPath()
    .moveTo(makeVec2(0, -bt / 2))
    .lineTo(makeVec2(Math.max(bt, along), -bt / 2))
    .lineTo(makeVec2(Math.max(bt, along), bt / 2))
    .lineTo(makeVec2(0, bt / 2))
    .close();
  const r = 0.09 * h;
  const post = new VectorPath().moveTo(makeVec2(r, 0));
  for (let i = 1; i <= 24; i++)
    post.lineTo(makeVec2(r * Math.cos((i * Math.PI) / 12), r * Math.sin((i * Math.PI) / 12)));
  post.close();
  return [
    filledPath(rect, b.boomPosition > 0.5 ? RED : new Color(0.9, 0.9, 0.9, 1)),
    strokedPath(rect, COLOR_BLACK),
    filledPath(post, COLOR_BLACK),
  ];
}

// ---------------------------------------------------------------- pole

/** Socket, pole and boom of the boxed kinds (simple, h-beam, lattice drawn by their outline), the cantilever's tube and brace, the hanger post's head and hanger. */
export function poleMeshes(p: PropPole): TriMesh[] {
  const k = p.poleKind();
  const L = (n: string): number => p.planLength(n);
  const v = L('verticalOffset');
  const sh = L('socketHeight');
  const sw = L('socketWidth');
  const pw = L('poleWidth');
  const top = L('height');
  const mat = (name: string, fallback: Color): Material =>
    createMaterial(p.parameters.getColor(name) ?? fallback);
  const poleMat = mat('poleMaterial', new Color(0.5, 0.5, 0.5, 1));
  const boomMat = mat('boomMaterial', new Color(0.5, 0.5, 0.5, 1));
  const mesh = new TriMesh();
  const X = v3(1, 0, 0);
  const Z = v3(0, 0, 1);
  const bw = L('boomWidth');
  const socket = (x: number): void => {
    if (k !== 'hanger_post' && sh > 0)
      addBox(
        mesh,
        v3(x, 0, v + sh / 2),
        X,
        Z,
        v3(sw / 2, sw / 2, sh / 2),
        mat('socketMaterial', new Color(0.8, 0.8, 0.8, 1)),
      );
  };
  /** Socket and shaft of the kind, the shaft from the socket top d high. */
  const column = (x: number, d: number): void => {
    socket(x);
    const from = v + sh;
    const mid = from + d / 2;
    if (k === 'h_beam_pole') {
      // Two flanges across the boom's direction and the web between them.
      const ft = Math.min(L('flangeThickness'), pw / 2);
      const fw = L('flangeWidth');
      const wt = L('webThickness');
      for (const side of [-1, 1])
        addBox(
          mesh,
          v3(x + side * (pw / 2 - ft / 2), 0, mid),
          X,
          Z,
          v3(ft / 2, fw / 2, d / 2),
          poleMat,
        );
      if (pw - 2 * ft > 0)
        addBox(mesh, v3(x, 0, mid), X, Z, v3(pw / 2 - ft, wt / 2, d / 2), poleMat);
      return;
    }
    if (k === 'lattice_pole') {
      latticeShaft(
        mesh,
        x,
        from,
        d,
        pw,
        Math.min(L('memberWidth'), pw / 2),
        p.num('diagonalCount'),
        poleMat,
      );
      return;
    }
    addBox(mesh, v3(x, 0, mid), X, Z, v3(pw / 2, pw / 2, d / 2), poleMat);
  };
  if (k === 'hanger_post') {
    addBox(mesh, v3(0, 0, top - pw / 2), X, Z, v3(pw, pw, pw / 2), poleMat);
    const wire = L('wireHeight') + L('systemHeight');
    addBox(
      mesh,
      v3(L('anchorDistance'), 0, (top + wire) / 2),
      X,
      Z,
      v3(pw / 6, pw / 6, Math.max(0.5, (top - wire) / 2)),
      poleMat,
    );
    return [mesh];
  }
  if (k === 'cantilever_pole') {
    const wh = L('wireHeight');
    const mh = wh + L('systemHeight');
    column(0, Math.max(top, mh + 800 / (p.context?.planScale ?? 1)) - v - sh);
    const ad = L('anchorDistance');
    addCylinder(mesh, v3(0, 0, wh), v3(ad, 0, wh), pw / 4, boomMat);
    addCylinder(mesh, v3(0, 0, mh + pw), v3(ad, 0, mh), pw / 5, boomMat);
    return [mesh];
  }
  // The shaft reaches half the boom's width above the top, where the boom sits.
  const D = Math.max(1, top - v - sh + bw / 2);
  column(0, D);
  const boom = L('boomLength');
  if (boom > 0) {
    addBox(mesh, v3(boom / 2, 0, top - bw / 2), X, Z, v3(boom / 2, bw / 2, bw / 2), boomMat);
    if (!p.bool('isDouble') && boom > 4 * bw)
      addCylinder(mesh, v3(0, 0, top - 3 * bw), v3(boom / 3, 0, top - bw), bw / 4, boomMat);
  }
  if (p.bool('isDouble')) column(boom, D);
  if (p.wireSystem() !== 'none') {
    const ad = L('anchorDistance');
    const wire = L('wireHeight') + (p.wireSystem() === 'catenary' ? L('systemHeight') : 0);
    const d = Math.max(0.5, (top - bw - wire) / 2);
    addBox(mesh, v3(ad, 0, wire + d), X, Z, v3(bw / 6, bw / 6, d), boomMat);
  }
  return [mesh];
}

/**
 * A lattice shaft: four corner members, a horizontal strut on every face at
 * each storey boundary and one diagonal per face and storey, alternating in
 * direction from storey to storey.
 */
export function latticeShaft(
  mesh: TriMesh,
  x: number,
  from: number,
  d: number,
  width: number,
  member: number,
  storeys: number,
  material: Material,
): void {
  const n = Math.max(1, Math.round(storeys));
  const c = width / 2 - member / 2;
  const corners: [number, number][] = [
    [-c, -c],
    [c, -c],
    [c, c],
    [-c, c],
  ];
  const X = v3(1, 0, 0);
  const Z = v3(0, 0, 1);
  for (const [cx, cy] of corners)
    addBox(mesh, v3(x + cx, cy, from + d / 2), X, Z, v3(member / 2, member / 2, d / 2), material);
  const h = d / n;
  const r = member / 4;
  for (let face = 0; face < 4; face++) {
    const [ax, ay] = corners[face];
    const [bx, by] = corners[(face + 1) % 4];
    for (let i = 0; i <= n; i++) {
      const z = from + i * h;
      addCylinder(mesh, v3(x + ax, ay, z), v3(x + bx, by, z), r, material, 6);
    }
    for (let i = 0; i < n; i++) {
      const [lo, hi] =
        i % 2 === 0
          ? [corners[face], corners[(face + 1) % 4]]
          : [corners[(face + 1) % 4], corners[face]];
      addCylinder(
        mesh,
        v3(x + lo[0], lo[1], from + i * h),
        v3(x + hi[0], hi[1], from + (i + 1) * h),
        r,
        material,
        6,
      );
    }
  }
}

export function poleSymbol(p: PropPole): SymbolPath[] {
  const L = (n: string): number => p.num(n);
  const square = (x: number, w: number): VectorPath =>
    new VectorPath()
      .moveTo(makeVec2(x - w / 2, -w / 2))
      .lineTo(makeVec2(x + w / 2, -w / 2))
      .lineTo(makeVec2(x + w / 2, w / 2))
      .lineTo(makeVec2(x - w / 2, w / 2))
      .close();
  const out: SymbolPath[] = [];
  const k = p.poleKind();
  if (k !== 'cantilever_pole' && k !== 'hanger_post' && L('boomLength') > 0)
    out.push(
      strokedPath(
        new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(L('boomLength'), 0)),
        COLOR_BLACK,
        L('boomWidth'),
      ),
    );
  if (k !== 'hanger_post') out.push(strokedPath(square(0, L('socketWidth')), COLOR_BLACK));
  out.push(filledPath(square(0, L('poleWidth')), COLOR_BLACK));
  if (p.bool('isDouble') && k !== 'cantilever_pole' && k !== 'hanger_post')
    out.push(filledPath(square(L('boomLength'), L('poleWidth')), COLOR_BLACK));
  return out;
}

export function meshPoint(m: Matrix4, p: Vec3Like): Vec3 {
  return matrix4TransformPoint(m, p);
}
