// Reads a 3MF package into a group of solid triangle meshes: one group per
// build item, the objects and their components placed with the package's
// transforms, colours and textures taken from the material resources.
// Packages come from outside: every part is checked against a size cap
// before it is inflated, and indices are checked against the lists they
// refer to.

import { ZipArchive, zipFileNames } from '../foundation/zip';
import { fileExtension, mimeTypeOf, sanitizeFileName } from '../foundation/file-names';
import { sha256Hex } from '../foundation/sha256';
import { Color, parseColor } from '../geometry/color';
import { Matrix4, matrix4Identity, matrix4Multiply } from '../geometry/matrix';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { createMaterial, type Material } from '../mesh/material';
import { TriMesh } from '../mesh/trimesh';
import { Group } from '../elements/group';
import { newSolidMesh } from '../elements/triangle-mesh';
import { parseXmlTree, xmlChildren, xmlDescendants, type XmlElement } from './xml-tree';

/** Where imported textures go: the texture store's byte loader. */
export interface ImportTextureStore {
  loadTextureBytes(id: string, bytes: Uint8Array, mimeType?: string): unknown;
}

/** The largest part of a package that is inflated (a bound against packages that inflate without end). */
export const MAX_3MF_PART_BYTES = 256 * 1024 * 1024;

/**
 * Bounds of the build: components may nest and repeat an object many times
 * over (a chain of doubling components grows without end), so the depth,
 * the number of placed meshes and their triangles are limited.
 */
export const MAX_3MF_DEPTH = 256;
export const MAX_3MF_PLACED_TRIANGLES = 5_000_000;
export const MAX_3MF_PLACED_MESHES = 100_000;

const DEFAULT_GREY = (): Color => new Color(0.8, 0.8, 0.8, 1);

interface ColorGroup {
  kind: 'colors';
  colors: Color[];
}
interface BaseGroup {
  kind: 'base';
  materials: Color[];
}
interface TextureGroup {
  kind: 'texture';
  texture: number;
  coords: Vec2[];
}
type PropertyGroup = ColorGroup | BaseGroup | TextureGroup;

interface ObjectResource {
  element: XmlElement;
  mesh?: TriMesh | null;
}

const num = (s: string | undefined): number => {
  const v = s === undefined ? NaN : Number(s);
  return Number.isFinite(v) ? v : 0;
};
const int = (s: string | undefined): number | undefined => {
  if (s === undefined || !/^\s*\d+\s*$/.test(s)) return undefined;
  return Number(s);
};

/** A 3MF transform: twelve numbers in row order; anything else is none. */
export function threeMfTransform(text: string | undefined): Matrix4 | null {
  if (!text) return null;
  const v = text.trim().split(/\s+/).map(Number);
  if (v.length !== 12 || !v.every(Number.isFinite)) return null;
  return new Matrix4([
    [v[0], v[3], v[6], v[9]],
    [v[1], v[4], v[7], v[10]],
    [v[2], v[5], v[8], v[11]],
    [0, 0, 0, 1],
  ]);
}

const finiteMatrix = (m: Matrix4): boolean => m.rows.every((row) => row.every(Number.isFinite));

function finitePositions(mesh: TriMesh): boolean {
  const list = mesh.positions ?? mesh.vertices!.map((v) => v.position);
  return list.every((p) => Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z));
}

/**
 * The transform attribute of an item or component: none when it is absent;
 * one that is written but is not twelve finite numbers is refused rather
 * than passed over, as the part would then lie elsewhere than its maker put it.
 */
function transformOf(text: string | undefined, where: string): Matrix4 | null {
  if (text === undefined || text.trim() === '') return null;
  const m = threeMfTransform(text);
  if (!m) throw new Error(`3MF: the transform of ${where} is not twelve finite numbers`);
  return m;
}

function readColor(text: string | undefined): Color | null {
  if (!text || !/^#([0-9a-f]{6}|[0-9a-f]{8})$/i.test(text.trim())) return null;
  return parseColor(text.trim()) ?? null;
}

/**
 * The archive's fault with a part, as the reader says it: the archive code
 * names its checks tersely ("CRC mismatch"), which means nothing to whoever
 * dropped the file.
 */
export function damagedPartMessage(name: string, fault: unknown): string {
  const raw = fault instanceof Error ? fault.message : String(fault);
  const damaged = (what: string) => `3MF: the package is damaged (part ${name} ${what})`;
  if (raw === 'CRC mismatch') return damaged('does not match its checksum');
  if (raw === 'Size mismatch') return damaged('does not unpack to the size its directory gives');
  if (raw === 'Bad local header') return damaged('has no valid header where the directory places it');
  if (/^Unsupported compression method/.test(raw))
    return `3MF: part ${name} is compressed with a method this reader does not know (${raw.replace(/^\D*/, '')})`;
  return damaged('cannot be unpacked: its compressed data is cut short or corrupt');
}

async function readPart(zip: ZipArchive, name: string): Promise<Uint8Array> {
  const info = zip.info(name);
  if (!info) throw new Error('3MF: missing part ' + name);
  if (info.uncompressedSize > MAX_3MF_PART_BYTES)
    throw new Error(`3MF: part ${name} is larger than ${MAX_3MF_PART_BYTES} bytes`);
  try {
    return await zip.readFile(name);
  } catch (e) {
    throw new Error(damagedPartMessage(name, e));
  }
}

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUESTION = 0x3f;
const BANG = 0x21;

/** The first index of `pattern` (ASCII) in bytes from `from`, or -1. */
function indexOfBytes(bytes: Uint8Array, pattern: string, from: number): number {
  const first = pattern.charCodeAt(0);
  for (let i = bytes.indexOf(first, from); i >= 0; i = bytes.indexOf(first, i + 1)) {
    let k = 1;
    while (k < pattern.length && bytes[i + k] === pattern.charCodeAt(k)) k++;
    if (k === pattern.length) return i;
  }
  return -1;
}

function lineOf(bytes: Uint8Array, at: number): number {
  let line = 1;
  for (let i = bytes.indexOf(0x0a); i >= 0 && i < at; i = bytes.indexOf(0x0a, i + 1)) line++;
  return line;
}

/**
 * A quick pass over the markup of a model part, before the tree is built:
 * building the tree of a large part takes many seconds, so a part that has
 * a second root element after its first, or that ends inside its root (a
 * part cut short), is refused at once. Only what the tree reader would
 * refuse too is reported here; anything else is left to it.
 */
export function modelRootFault(bytes: Uint8Array): string | null {
  let depth = 0;
  let rootClosed = false;
  let rootAt = -1;
  let p = 0;
  for (;;) {
    const lt = bytes.indexOf(LT, p);
    if (lt < 0) break;
    const next = bytes[lt + 1];
    let end: number;
    if (next === QUESTION) {
      end = indexOfBytes(bytes, '?>', lt + 2);
      if (end < 0) return null;
      p = end + 2;
      continue;
    }
    if (next === BANG) {
      if (bytes[lt + 2] === 0x2d && bytes[lt + 3] === 0x2d) {
        end = indexOfBytes(bytes, '-->', lt + 4);
        if (end < 0) return null;
        p = end + 3;
      } else if (indexOfBytes(bytes, '[CDATA[', lt + 2) === lt + 2) {
        end = indexOfBytes(bytes, ']]>', lt + 9);
        if (end < 0) return null;
        p = end + 3;
      } else return null; // a document type declaration: the tree reader takes it
      continue;
    }
    // A tag: up to the first '>' outside quotes.
    let quote = 0;
    let i = lt + 1;
    for (; i < bytes.length; i++) {
      const c = bytes[i];
      if (quote) {
        if (c === quote) quote = 0;
      } else if (c === 0x22 || c === 0x27) quote = c;
      else if (c === GT) break;
      else if (c === LT) return null;
    }
    if (i >= bytes.length) break;
    if (next === SLASH) {
      depth--;
      if (depth < 0) return null;
      if (depth === 0) rootClosed = true;
    } else {
      if (rootClosed) return `more than one root element (line ${lineOf(bytes, lt)})`;
      if (depth === 0) rootAt = lt;
      if (bytes[i - 1] === SLASH) {
        if (depth === 0) rootClosed = true;
      } else depth++;
    }
    p = i + 1;
  }
  if (depth > 0 && rootAt >= 0)
    return `the model ends before its root element, opened in line ${lineOf(bytes, rootAt)}, is closed: the part is cut short`;
  return null;
}

/** The package entry a texture path names: exactly, regardless of case, or as an ending. */
function findEntry(names: readonly string[], path: string): string | undefined {
  const p = path.replace(/^[\\/]+/, '').replace(/^\.\//, '');
  if (p === '') return undefined;
  const lower = p.toLowerCase();
  return (
    names.find((n) => n === p) ??
    names.find((n) => n.toLowerCase() === lower) ??
    names.find((n) => n.toLowerCase().endsWith('/' + lower)) ??
    names.find((n) => n.toLowerCase().endsWith(lower))
  );
}

/**
 * The elements of a 3MF package: a group holding one group per build item.
 * Throws an Error with a text for the user when the package cannot be read.
 */
export async function import3mf(
  bytes: Uint8Array,
  textures: ImportTextureStore | null,
  name: string,
  baseTransform: Matrix4 = matrix4Identity(),
): Promise<Group> {
  let zip: ZipArchive;
  try {
    zip = new ZipArchive(bytes);
  } catch (e) {
    throw new Error('3MF: not a ZIP package (' + (e instanceof Error ? e.message : String(e)) + ')');
  }
  const names = zipFileNames(zip);
  const modelName =
    names.find((n) => /(^|\/)3D\/[^/]*\.model$/i.test(n)) ?? names.find((n) => /\.model$/i.test(n));
  if (!modelName) throw new Error('3MF: no .model file found');
  const modelBytes = await readPart(zip, modelName);
  const rootFault = modelRootFault(modelBytes);
  if (rootFault) throw new Error('3MF: XML parse failed (' + rootFault + ')');
  let root: XmlElement;
  try {
    root = parseXmlTree(new TextDecoder('utf-8').decode(modelBytes));
  } catch (e) {
    throw new Error('3MF: XML parse failed (' + (e instanceof Error ? e.message : String(e)) + ')');
  }

  const clean = sanitizeFileName(name.trim() || 'model');
  const stem = name.trim() === '' ? 'model' : clean;
  const objects = new Map<string, ObjectResource>();
  const groups = new Map<string, PropertyGroup>();
  const textureIds = new Map<string, string>();
  const resources = xmlChildren(root, 'resources')[0];
  for (const r of resources ? resources.children : []) {
    const id = r.attributes.id;
    if (id === undefined) continue;
    if (r.name === 'object') objects.set(id, { element: r });
    else if (r.name === 'colorgroup')
      groups.set(id, {
        kind: 'colors',
        colors: xmlChildren(r, 'color').map((c) => readColor(c.attributes.color) ?? DEFAULT_GREY()),
      });
    else if (r.name === 'basematerials')
      groups.set(id, {
        kind: 'base',
        materials: xmlChildren(r, 'base').map((b) => readColor(b.attributes.displaycolor) ?? DEFAULT_GREY()),
      });
    else if (r.name === 'texture2d') {
      let textureId = stem + '_3mf_tex' + id;
      const path = r.attributes.path ?? r.attributes.p;
      const type = r.attributes.contenttype ?? r.attributes['content-type'];
      if (textures && path) {
        try {
          const entry = findEntry(names, path);
          if (entry) {
            const data = await readPart(zip, entry);
            textureId = clean + '-' + sha256Hex(data).slice(0, 16);
            textures.loadTextureBytes(textureId, data, type || mimeTypeOf(fileExtension(entry)));
          }
        } catch {
          // A texture that cannot be read leaves the mesh with its default id.
        }
      }
      textureIds.set(id, textureId);
    } else if (r.name === 'texture2dgroup') {
      const texid = r.attributes.texid ?? r.attributes.textureid;
      groups.set(id, {
        kind: 'texture',
        texture: texid === undefined ? -1 : num(texid),
        coords: xmlChildren(r, 'tex2coord').map((c) => new Vec2(num(c.attributes.u), num(c.attributes.v))),
      });
    }
  }

  const meshOf = (o: ObjectResource, id: string): TriMesh | null => {
    if (o.mesh !== undefined) return o.mesh;
    const meshElement = xmlChildren(o.element, 'mesh')[0];
    o.mesh = meshElement ? buildMesh(id, o.element, meshElement, groups, textureIds) : null;
    return o.mesh;
  };

  const result = new Group();
  let placedTriangles = 0;
  let placedMeshes = 0;
  /** `where` names the build item, for the message of a placement that leaves the finite numbers. */
  const place = (id: string, transform: Matrix4, into: Group, placing: Set<string>, where: string): void => {
    const o = objects.get(id);
    if (!o || placing.has(id)) return;
    if (placing.size >= MAX_3MF_DEPTH) throw new Error('3MF: components nested deeper than ' + MAX_3MF_DEPTH);
    if (!finiteMatrix(transform)) throw new Error(`3MF: ${where} places object ${id} with numbers too large to compute with`);
    placing.add(id);
    const mesh = meshOf(o, id);
    if (mesh && mesh.triangles.length > 0) {
      placedTriangles += mesh.triangles.length;
      if (++placedMeshes > MAX_3MF_PLACED_MESHES)
        throw new Error('3MF: the build places more than ' + MAX_3MF_PLACED_MESHES + ' meshes');
      if (placedTriangles > MAX_3MF_PLACED_TRIANGLES)
        throw new Error('3MF: the build places more than ' + MAX_3MF_PLACED_TRIANGLES + ' triangles');
      const placed = mesh.transformed(transform);
      if (!finitePositions(placed))
        throw new Error(`3MF: ${where} places object ${id} where its coordinates are too large to compute with`);
      into.insertChildren([newSolidMesh(placed)]);
    }
    const components = xmlChildren(o.element, 'components')[0];
    for (const c of components ? xmlChildren(components, 'component') : []) {
      const child = c.attributes.objectid;
      if (child === undefined) continue;
      const t = transformOf(c.attributes.transform, `a component of object ${id}`);
      place(child, t ? matrix4Multiply(transform, t) : transform, into, placing, where);
    }
    placing.delete(id);
  };
  const build = xmlChildren(root, 'build')[0];
  const items = build ? xmlChildren(build, 'item').filter((i) => i.attributes.objectid !== undefined) : [];
  if (items.length > 0) {
    items.forEach((item, n) => {
      const where = `build item ${n + 1}`;
      const g = new Group();
      const t = transformOf(item.attributes.transform, where);
      place(item.attributes.objectid, t ? matrix4Multiply(baseTransform, t) : baseTransform, g, new Set(), where);
      result.insertChildren([g]);
    });
  } else {
    const used = new Set<string>();
    for (const o of objects.values())
      for (const c of xmlDescendants(o.element)) if (c.name === 'component' && c.attributes.objectid) used.add(c.attributes.objectid);
    for (const id of objects.keys()) {
      if (used.has(id)) continue;
      const g = new Group();
      place(id, baseTransform, g, new Set(), `object ${id}`);
      result.insertChildren([g]);
    }
  }
  if (placedMeshes === 0) {
    // A package that shows nothing is refused with the reason, not read as an empty group.
    let reason: string;
    if (objects.size === 0) reason = 'the model holds no objects';
    else if (items.length > 0 && !items.some((i) => objects.has(i.attributes.objectid)))
      reason = 'the build items refer to objects the model does not hold';
    else reason = 'the objects of the build hold no triangles (triangles whose corners are not in their vertex list are passed over)';
    throw new Error('3MF: ' + reason);
  }
  return result;
}

function buildMesh(
  id: string,
  object: XmlElement,
  meshElement: XmlElement,
  groups: ReadonlyMap<string, PropertyGroup>,
  textureIds: ReadonlyMap<string, string>,
): TriMesh {
  const verticesElement = xmlChildren(meshElement, 'vertices')[0];
  const positions = (verticesElement ? xmlChildren(verticesElement, 'vertex') : []).map((v, i) => {
    const a = v.attributes;
    if (![a.x, a.y, a.z].every((c) => c === undefined || Number.isFinite(Number(c))))
      throw new Error(`3MF: vertex ${i} of object ${id} has a coordinate that is not a finite number`);
    return new Vec3(num(a.x), num(a.y), num(a.z));
  });
  const trianglesElement = xmlChildren(meshElement, 'triangles')[0];
  const mesh = new TriMesh();
  const corners = new Map<string, number>();
  const defaultMaterial = createMaterial(DEFAULT_GREY());
  const materialIndex = new Map<Material, number>();
  const intern = (m: Material): number => {
    let i = materialIndex.get(m);
    if (i === undefined) {
      i = mesh.materials.intern(m);
      materialIndex.set(m, i);
    }
    return i;
  };
  const colorMaterials = new Map<string, Material>();
  const colorMaterial = (c: Color): Material => {
    const key = `${c.r},${c.g},${c.b},${c.a}`;
    let m = colorMaterials.get(key);
    if (!m) colorMaterials.set(key, (m = createMaterial(c)));
    return m;
  };
  const textureMaterials = new Map<number, Material>();
  let textured = false;

  for (const t of trianglesElement ? xmlChildren(trianglesElement, 'triangle') : []) {
    const a = t.attributes;
    const v = [int(a.v1), int(a.v2), int(a.v3)];
    if (v.some((i) => i === undefined || i >= positions.length)) continue;
    const pid = a.pid ?? object.attributes.pid;
    const p1 = int(a.p1 ?? object.attributes.pindex);
    const p2 = int(a.p2);
    const p3 = int(a.p3);
    const each = p2 !== undefined && p3 !== undefined;
    const props = each ? [p1, p2, p3] : [p1, p1, p1];
    const group = pid === undefined ? undefined : groups.get(pid);
    let materials: Material[];
    let uvs: (Vec2 | undefined)[] = [undefined, undefined, undefined];
    if (group && (group.kind === 'colors' || group.kind === 'base')) {
      const list = group.kind === 'colors' ? group.colors : group.materials;
      const colors = props.map((p) => (p !== undefined && p < list.length ? list[p] : DEFAULT_GREY()));
      if (colors.every((c) => c.a === 0)) continue;
      materials = colors.map(colorMaterial);
    } else if (group && group.kind === 'texture') {
      const textureId = textureIds.get(String(group.texture));
      if (textureId === undefined) materials = [defaultMaterial, defaultMaterial, defaultMaterial];
      else {
        let m = textureMaterials.get(group.texture);
        if (!m) textureMaterials.set(group.texture, (m = createMaterial(new Color(1, 1, 1, 1), textureId)));
        materials = [m, m, m];
        textured = true;
        const cornerProps = [p1, p2 ?? p1, p3 ?? p1];
        uvs = cornerProps.map((p) => {
          const c = p !== undefined && p < group.coords.length ? group.coords[p] : new Vec2(0, 0);
          return new Vec2(c.x, 1 - c.y);
        });
      }
    } else materials = [defaultMaterial, defaultMaterial, defaultMaterial];
    const index = [0, 1, 2].map((k) => {
      const uv = uvs[k];
      const mi = intern(materials[k]);
      const key = `${v[k]}|${mi}|${uv ? uv.x.toFixed(6) + ',' + uv.y.toFixed(6) : ''}`;
      let i = corners.get(key);
      if (i === undefined) {
        i = mesh.addVertex(positions[v[k]!], mi);
        if (uv) mesh.vertices![i].uv = uv;
        corners.set(key, i);
      }
      return i;
    });
    mesh.addTriangle(index[0], index[1], index[2]);
  }
  if (!textured && mesh.materials.materials.length === 1) mesh.toSingleMaterial();
  return mesh;
}
