// Readers of the mesh files the plan model imports itself: Wavefront OBJ
// with its MTL materials, and 3DS. Files come from outside: indices are
// checked against what the file defined, chunk lengths against the bytes
// present, and counts against the data left before anything is allocated.

import { Color } from '../geometry/color';
import { Matrix4, matrix4TransformPoint } from '../geometry/matrix';
import { triangulate } from '../geometry/triangulate';
import { Vec2 } from '../geometry/vec2';
import { Vec3, vec3Cross, vec3Length, vec3Normalize, vec3Sub } from '../geometry/vec3';
import { createMaterial, type Material } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';

// ---------------------------------------------------------------- MTL

export interface ObjMaterial {
  name: string;
  ambient?: Color;
  diffuse?: Color;
  specular?: Color;
  ambientTexture?: string;
  /** The diffuse map's file name: the texture a mesh of the material uses. */
  texture?: string;
}

/** Materials read from MTL files; one table lasts while the program runs. */
export class ObjMaterialTable {
  readonly byName = new Map<string, ObjMaterial>();
}
export const objMaterials = new ObjMaterialTable();

function lines(text: string): { keyword: string; args: string[] }[] {
  const out: { keyword: string; args: string[] }[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const parts = line.split(/\s+/);
    out.push({ keyword: parts[0], args: parts.slice(1) });
  }
  return out;
}

const n = (s: string | undefined) => {
  const v = Number(s);
  return s !== undefined && Number.isFinite(v) ? v : 0;
};
const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** Reads MTL text into the table (a material replaces one of the same name); the names read, in order. */
export function readMtl(text: string, table: ObjMaterialTable = objMaterials): string[] {
  const names: string[] = [];
  let current: ObjMaterial | null = null;
  for (const { keyword, args } of lines(text)) {
    if (keyword === 'newmtl') {
      current = { name: args.join(' ') };
      table.byName.set(current.name, current);
      names.push(current.name);
      continue;
    }
    if (!current) continue;
    const colour = () => new Color(n(args[0]), n(args[1]), n(args[2]), 1);
    if (keyword === 'Ka') current.ambient = colour();
    else if (keyword === 'Kd') current.diffuse = colour();
    else if (keyword === 'Ks') current.specular = colour();
    else if (keyword === 'map_Ka' && args.length) current.ambientTexture = fileName(args[args.length - 1]);
    else if (keyword === 'map_Kd' && args.length) current.texture = fileName(args[args.length - 1]);
  }
  return names;
}

// ---------------------------------------------------------------- OBJ

interface Corner {
  v: number;
  vt?: number;
  vn?: number;
}
interface Run {
  material: string | null;
  faces: Corner[][];
}
interface ObjGroup {
  runs: Run[];
}
interface ObjObject {
  groups: ObjGroup[];
}

export interface ObjResult {
  meshes: TriMesh[];
  /** Files named by "mtllib". */
  materialLibraries: string[];
  /** What was left out, and why nothing was read when no mesh came of the file. */
  warnings: string[];
  /** Faces left out because a corner's coordinates are not numbers. */
  leftOut: number;
}

/** A vertex coordinate: missing reads as 0, text that is no finite number as NaN (the vertex is unusable). */
const coordinate = (s: string | undefined) => (s === undefined ? 0 : Number.isFinite(Number(s)) ? Number(s) : NaN);
const finite3 = (x: number, y: number, z: number) => Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z);
const finitePoint = (p: Vec3) => Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z);

/** Reads OBJ text into one mesh per object, group and material run. */
export function readObj(text: string, table: ObjMaterialTable = objMaterials): ObjResult {
  const v: Vec3[] = [];
  const unusable: boolean[] = [];
  const vn: Vec3[] = [];
  const vt: Vec2[] = [];
  const libraries: string[] = [];
  const warnings: string[] = [];
  let faceCount = 0;
  let material: string | null = null;
  const newRun = (): Run => ({ material, faces: [] });
  const newGroup = (): ObjGroup => ({ runs: [newRun()] });
  const objects: ObjObject[] = [{ groups: [newGroup()] }];
  const obj = () => objects[objects.length - 1];
  const group = () => obj().groups[obj().groups.length - 1];
  const run = () => group().runs[group().runs.length - 1];
  const index = (s: string | undefined, length: number): number | undefined => {
    if (s === undefined || s === '') return undefined;
    const i = Math.trunc(Number(s));
    if (!Number.isFinite(i) || i === 0) return -1;
    return i > 0 ? i - 1 : length + i;
  };
  for (const { keyword, args } of lines(text)) {
    switch (keyword) {
      case 'v': {
        const x = coordinate(args[0]);
        const y = coordinate(args[1]);
        const z = coordinate(args[2]);
        // Vec3 reads NaN as 0: whether the vertex can be used is kept beside it.
        unusable.push(!finite3(x, y, z));
        v.push(new Vec3(x, y, z));
        break;
      }
      case 'vn': {
        const p = new Vec3(n(args[0]), n(args[1]), n(args[2]));
        vn.push(vec3Length(p) > 0 ? vec3Normalize(p) : p);
        break;
      }
      case 'vt':
        vt.push(new Vec2(n(args[0]), n(args[1])));
        break;
      case 'f':
        faceCount++;
        run().faces.push(
          args.map((a) => {
            const [pv, pt, pn] = a.split('/');
            const c: Corner = { v: index(pv, v.length) ?? -1 };
            const t = index(pt, vt.length);
            const nn = index(pn, vn.length);
            if (t !== undefined) c.vt = t;
            if (nn !== undefined) c.vn = nn;
            return c;
          }),
        );
        break;
      case 'mtllib':
        libraries.push(...args);
        break;
      case 'usemtl': {
        material = args.join(' ');
        const g = group();
        if (g.runs.length === 1 && g.runs[0].faces.length === 0) g.runs[0] = newRun();
        else g.runs.push(newRun());
        break;
      }
      case 'o':
        if (objects.length === 1 && obj().groups.every((g) => g.runs.every((r) => r.faces.length === 0))) objects[0] = { groups: [newGroup()] };
        else objects.push({ groups: [newGroup()] });
        break;
      case 'g': {
        const o = obj();
        const last = group();
        if (o.groups.length === 1 && last.runs.every((r) => r.faces.length === 0)) o.groups[0] = newGroup();
        else o.groups.push(newGroup());
        break;
      }
    }
  }

  const meshes: TriMesh[] = [];
  let missing = false;
  let leftOut = 0;
  for (const o of objects)
    for (const g of o.groups)
      for (const r of g.runs) {
        const known = r.material !== null ? table.byName.get(r.material) : undefined;
        const colour = known ? (known.diffuse ?? new Color(0.8, 0.8, 0.8, 1)) : new Color(0.8, 0.8, 0.8, 1);
        const texture = known?.texture;
        const mat: Material = createMaterial(colour, texture ?? null);
        const mesh = new TriMesh();
        const mi = mesh.materials.intern(mat);
        for (const face of r.faces) {
          if (face.length < 3) continue;
          if (face.some((c) => c.v < 0 || c.v >= v.length)) {
            missing = true;
            continue;
          }
          if (face.some((c) => unusable[c.v])) {
            leftOut++;
            continue;
          }
          const ids = face.map((c) => {
            const normal = c.vn !== undefined && c.vn >= 0 && c.vn < vn.length ? vn[c.vn] : undefined;
            const i = mesh.addVertex(v[c.v], mi, normal);
            if (texture && c.vt !== undefined && c.vt >= 0 && c.vt < vt.length) mesh.vertices![i].uv = new Vec2(vt[c.vt].x, 1 - vt[c.vt].y);
            return i;
          });
          const tris = faceTriangles(face.map((c) => v[c.v]));
          if (!tris) {
            warnings.push('could not triangulate a face with ' + face.length + ' corners');
            continue;
          }
          for (let k = 0; k + 2 < tris.length; k += 3) mesh.addTriangle(ids[tris[k]], ids[tris[k + 1]], ids[tris[k + 2]]);
        }
        if (mesh.triangles.length > 0) meshes.push(mesh);
      }
  if (missing) warnings.unshift('face references a vertex the file never defined');
  if (leftOut > 0) warnings.unshift(leftOut + ' faces with coordinates that are not numbers were left out');
  if (meshes.length === 0)
    warnings.unshift(faceCount === 0 ? 'the file holds no faces' : 'none of its ' + faceCount + ' faces could be used');
  return { meshes, materialLibraries: libraries, warnings, leftOut };
}

/** Triangles of a face as corner indices: as it is, a quad split at 0-2, else ear-clipped on its best-fit plane. */
function faceTriangles(p: readonly Vec3[]): number[] | null {
  if (p.length === 3) return [0, 1, 2];
  if (p.length === 4) return [0, 1, 2, 0, 2, 3];
  // Newell's normal of the polygon, then a frame in its plane.
  let nx = 0;
  let ny = 0;
  let nz = 0;
  for (let i = 0; i < p.length; i++) {
    const a = p[i];
    const b = p[(i + 1) % p.length];
    nx += (a.y - b.y) * (a.z + b.z);
    ny += (a.z - b.z) * (a.x + b.x);
    nz += (a.x - b.x) * (a.y + b.y);
  }
  const normal = new Vec3(nx, ny, nz);
  if (vec3Length(normal) === 0) return null;
  const nn = vec3Normalize(normal);
  const ref = Math.abs(nn.x) < 0.9 ? new Vec3(1, 0, 0) : new Vec3(0, 1, 0);
  const u = vec3Normalize(vec3Cross(ref, nn));
  const w = vec3Cross(nn, u);
  const flat = p.map((q) => {
    const d = vec3Sub(q, p[0]);
    return { x: d.x * u.x + d.y * u.y + d.z * u.z, y: d.x * w.x + d.y * w.y + d.z * w.z };
  });
  return triangulate(flat);
}

// ---------------------------------------------------------------- 3DS

interface Chunk {
  id: number;
  start: number;
  end: number;
}

interface Material3ds {
  name: string;
  colour: Color;
  texture?: string;
}

/** What a 3DS file left out, and why it gave no mesh. */
export interface Read3dsReport {
  /** Triangles left out because a corner's coordinates are not numbers. */
  leftOut: number;
  /** Set when the file gives no mesh. */
  nothing?: string;
}

/** Reads a 3DS file into one mesh per named object; a file not starting with the main chunk gives none. */
export function read3ds(bytes: Uint8Array, report: Read3dsReport = { leftOut: 0 }): TriMesh[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const head = (at: number, limit: number): Chunk | null => {
    if (at + 6 > limit) return null;
    const len = view.getUint32(at + 2, true);
    if (len < 6 || at + len > limit) return null;
    return { id: view.getUint16(at, true), start: at + 6, end: at + len };
  };
  const children = (c: Chunk, from = c.start): Chunk[] => {
    const out: Chunk[] = [];
    let p = from;
    for (let k = head(p, c.end); k; k = head(p, c.end)) {
      out.push(k);
      p = k.end;
    }
    return out;
  };
  const cString = (at: number, end: number): { text: string; next: number } => {
    let p = at;
    let text = '';
    while (p < end && bytes[p] !== 0) text += String.fromCharCode(bytes[p++]);
    return { text, next: Math.min(end, p + 1) };
  };
  report.leftOut = 0;
  report.nothing = undefined;
  const main = head(0, bytes.length);
  if (!main || main.id !== 0x4d4d) {
    const promised = bytes.length >= 6 && view.getUint16(0, true) === 0x4d4d ? view.getUint32(2, true) : 0;
    report.nothing =
      promised > bytes.length ? `the 3DS file is cut short: it promises ${promised} bytes, holds ${bytes.length}` : 'not a 3DS file';
    return [];
  }
  const editor = children(main).find((c) => c.id === 0x3d3d);
  if (!editor) {
    report.nothing = 'the file holds no 3D scene';
    return [];
  }

  const materials = new Map<string, Material3ds>();
  for (const m of children(editor).filter((c) => c.id === 0xafff)) {
    const mat: Material3ds = { name: '', colour: new Color(0.5, 0.5, 0.5, 1) };
    for (const c of children(m)) {
      if (c.id === 0xa000) mat.name = cString(c.start, c.end).text;
      else if (c.id === 0xa020) {
        const rgb = children(c).find((k) => k.id === 0x0011);
        if (rgb && rgb.end - rgb.start >= 3) mat.colour = new Color(bytes[rgb.start] / 255, bytes[rgb.start + 1] / 255, bytes[rgb.start + 2] / 255, 1);
      } else if (c.id === 0xa200) {
        const file = children(c).find((k) => k.id === 0xa300);
        if (file) mat.texture = cString(file.start, file.end).text;
      }
    }
    materials.set(mat.name, mat);
  }

  const meshes: TriMesh[] = [];
  for (const object of children(editor).filter((c) => c.id === 0x4000)) {
    const name = cString(object.start, object.end);
    for (const tm of children(object, name.next).filter((c) => c.id === 0x4100)) {
      let vertices: Vec3[] = [];
      let uvs: Vec2[] = [];
      let faces: number[] = [];
      const faceMaterial: (string | undefined)[] = [];
      let matrix: Matrix4 | null = null;
      let badMatrix = false;
      let unusable: boolean[] = [];
      for (const c of children(tm)) {
        const size = c.end - c.start;
        if (c.id === 0x4110 && size >= 2) {
          const count = Math.min(view.getUint16(c.start, true), Math.floor((size - 2) / 12));
          unusable = [];
          vertices = Array.from({ length: count }, (_, i) => {
            const at = c.start + 2 + i * 12;
            const x = view.getFloat32(at, true);
            const y = view.getFloat32(at + 4, true);
            const z = view.getFloat32(at + 8, true);
            // Vec3 reads NaN as 0: whether the vertex can be used is kept beside it.
            unusable[i] = !finite3(x, y, z);
            return new Vec3(x, y, z);
          });
        } else if (c.id === 0x4140 && size >= 2) {
          const count = Math.min(view.getUint16(c.start, true), Math.floor((size - 2) / 8));
          uvs = Array.from({ length: count }, (_, i) => new Vec2(view.getFloat32(c.start + 2 + i * 8, true), view.getFloat32(c.start + 6 + i * 8, true)));
        } else if (c.id === 0x4120 && size >= 2) {
          const count = Math.min(view.getUint16(c.start, true), Math.floor((size - 2) / 8));
          faces = [];
          for (let i = 0; i < count; i++) {
            const at = c.start + 2 + i * 8;
            faces.push(view.getUint16(at, true), view.getUint16(at + 2, true), view.getUint16(at + 4, true));
          }
          for (const g of children(c, c.start + 2 + count * 8).filter((k) => k.id === 0x4130)) {
            const mat = cString(g.start, g.end);
            if (mat.next + 2 > g.end) continue;
            const n = Math.min(view.getUint16(mat.next, true), Math.floor((g.end - mat.next - 2) / 2));
            for (let i = 0; i < n; i++) faceMaterial[view.getUint16(mat.next + 2 + i * 2, true)] = mat.text;
          }
        } else if (c.id === 0x4160 && size >= 48) {
          const f = Array.from({ length: 12 }, (_, i) => view.getFloat32(c.start + i * 4, true));
          badMatrix = !f.every(Number.isFinite);
          matrix = new Matrix4([
            [f[0], f[3], f[6], f[9]],
            [f[1], f[4], f[7], f[10]],
            [f[2], f[5], f[8], f[11]],
            [0, 0, 0, 1],
          ]);
        }
      }
      const mesh = new TriMesh();
      const placed = matrix ? vertices.map((p) => matrix4TransformPoint(matrix!, p)) : vertices;
      for (let t = 0; t * 3 < faces.length; t++) {
        const idx = faces.slice(t * 3, t * 3 + 3);
        if (idx.some((i) => i >= placed.length)) continue;
        if (badMatrix || idx.some((i) => unusable[i] || !finitePoint(placed[i]))) {
          report.leftOut++;
          continue;
        }
        const m = faceMaterial[t] !== undefined ? materials.get(faceMaterial[t]!) : undefined;
        const mi = mesh.materials.intern(createMaterial(m?.colour ?? new Color(0.5, 0.5, 0.5, 1), m?.texture ?? null));
        const ids = idx.map((i) => {
          const k = mesh.addVertex(placed[i], mi);
          if (m?.texture && i < uvs.length) mesh.vertices![k].uv = new Vec2(uvs[i].x, 1 - uvs[i].y);
          return k;
        });
        mesh.addTriangle(ids[0], ids[1], ids[2]);
      }
      if (mesh.triangles.length > 0) meshes.push(mesh);
    }
  }
  if (meshes.length === 0)
    report.nothing = report.leftOut > 0 ? 'none of its triangles has coordinates that are numbers' : 'the file holds no triangles';
  return meshes;
}
