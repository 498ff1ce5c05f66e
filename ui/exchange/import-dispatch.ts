// The reader a dropped or chosen file goes to, by its extension, and what
// becomes of its result: elements for the pending list, a texture, or a
// report of the failure with the file's name. The dialogs, toasts, the
// texture store and the document are the caller's (the frame wires them);
// a failing import leaves the pending list as it was.

import { ByteReader } from '../foundation/bytes';
import { Matrix4, matrix4Identity, matrix4Multiply, matrix4Scaling } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Color } from '../geometry/color';
import type { Element } from '../document/element';
import { readStl, type StlReadResult } from '../mesh/stl';
import { Group } from '../elements/group';
import { readDxf } from './dxf-reader';
import { HpglReader, dxfEntitiesToElements, importExtension, readR16Image, type R16Image } from './file-imports';
import { companionBuffers, gltfToGroup, readGlbContainer } from './gltf-import';
import { import3mf, type ImportTextureStore } from './threemf-import';
import { readSvgText } from './svg-import';
import { objMaterials, read3ds, readMtl, readObj, type ObjMaterialTable, type Read3dsReport } from './mesh-readers';
import { TriangleMesh, newSolidMesh } from '../elements/triangle-mesh';

export type UpAxis = 'z' | 'y';

/** The texts of import outcomes; the frame fills {0} with the file name. */
export const IMPORT_TEXTS = {
  svgFailed: 'Failed to import SVG: {0}',
  gltfFailed: 'Failed to import glTF: {0}',
  threeMfFailed: 'Failed to import 3MF: {0}',
  materialsAdded: 'Materials added: {0}',
  /** For the kinds whose failure has no text of its own (DXF, STL). */
  failed: 'Failed to import {0}',
  /** A file that read without a fault but gave nothing to insert; {0} is the name with the reason. */
  nothingRead: 'Nothing could be read from {0}',
  /** {0} the file name, {1} how many were left out. */
  trianglesLeftOut: '{0}: {1} triangles with coordinates that are not numbers were left out',
  facesLeftOut: '{0}: {1} faces with coordinates that are not numbers were left out',
  shapesLeftOut: '{0}: {1} shapes with numbers out of range were left out',
  entitiesLeftOut: '{0}: {1} entities with coordinates that are not numbers were left out',
} as const;

export interface ImportServices {
  textures: ImportTextureStore | null;
  /** All files dropped together, by name: buffers of a ".gltf". */
  companions: ReadonlyMap<string, Uint8Array>;
  /** Elements waiting to be inserted together. */
  pending: Element[];
  /** The import preview: the transform the user chose, or null for Close. */
  placement(preview: Group, options: { title: string; summary: string; upAxis: UpAxis }): Promise<Matrix4 | null>;
  /** The STL and mesh import dialogs over a read STL file: the elements to add, or null. */
  stlDialogs?(stl: StlReadResult, title: string): Promise<Element[] | null>;
  /** A ".r16" image for the texture store under the file name. */
  registerImage?(name: string, image: R16Image): void;
  toast(text: string, ...args: string[]): void;
  log(message: string, error?: unknown): void;
  /** Materials of MTL files (the program-wide table by default). */
  materials?: ObjMaterialTable;
}

/** The transform of the import preview: turned upright for "y" ((x, y, z) -> (x, -z, y)), then scaled. */
export function placementTransform(scaleFactor: number | null | undefined, upAxis: UpAxis): Matrix4 {
  const s = scaleFactor !== null && scaleFactor !== undefined && Number.isFinite(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1;
  const upright =
    upAxis === 'y'
      ? new Matrix4([
          [1, 0, 0, 0],
          [0, 0, -1, 0],
          [0, 1, 0, 0],
          [0, 0, 0, 1],
        ])
      : matrix4Identity();
  return matrix4Multiply(matrix4Scaling(s), upright);
}

/** "{n} meshes", then lamps and cameras when there are any. */
export function importSummary(group: Element): string {
  let meshes = 0;
  let lamps = 0;
  let cameras = 0;
  const stack: Element[] = [group];
  while (stack.length > 0) {
    const e = stack.pop()!;
    if (e.type === 'TriangleMesh') meshes++;
    else if (e.type === 'Lamp') lamps++;
    else if (e.type === 'Camera') cameras++;
    stack.push(...e.getChildren());
  }
  let text = `${meshes} meshes`;
  if (lamps > 0) text += `, ${lamps} lamps`;
  if (cameras > 0) text += `, ${cameras} cameras`;
  return text;
}

/** Whether an element read from a file holds nothing to insert: groups of nothing, meshes without triangles. */
export function holdsNothing(e: Element): boolean {
  if (e instanceof TriangleMesh) return e.mesh.triangles.length === 0;
  return e.type === 'Group' && e.getChildren().every(holdsNothing);
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));
const baseName = (name: string) => name.split(/[\\/]/).pop() ?? name;

/**
 * Reads one file by its extension and adds what it gives to the pending
 * list. Failures are reported through the services; nothing is added then.
 * Extensions without a reader here do nothing.
 */
export async function importByExtension(name: string, bytes: Uint8Array, services: ImportServices): Promise<void> {
  const ext = importExtension(name);
  const title = baseName(name);
  const stem = title.replace(/\.[^.]*$/, '');
  // A file that gives nothing is said to, and no empty group is inserted for it.
  const nothing = (reason: string) => {
    services.log('Nothing could be read from ' + title + ': ' + reason);
    services.toast(IMPORT_TEXTS.nothingRead, title + ' (' + reason + ')');
  };
  const add = (elements: readonly Element[], reason: () => string): void => {
    if (elements.every(holdsNothing)) nothing(reason());
    else services.pending.push(...elements);
  };
  const leftOut = (text: string, count: number) => {
    if (count > 0) services.toast(text, title, String(count));
  };
  switch (ext) {
    case 'r16': {
      const image = readR16Image(bytes, (m) => services.log(m));
      if (image) services.registerImage?.(title, image);
      return;
    }
    case 'dxf': {
      try {
        const model = readDxf(bytes, (m) => services.log(m));
        const group = dxfEntitiesToElements(model, new Pose(), model.entities, 1, new Color(0, 0, 0, 1), (m) => services.log(m));
        const count = model.entities.length;
        add([group], () => (count === 0 ? 'the drawing holds no entities' : 'none of its ' + count + ' entities can be imported'));
        if (!holdsNothing(group)) leftOut(IMPORT_TEXTS.entitiesLeftOut, model.leftOut ?? 0);
      } catch (e) {
        services.log('Failed to import DXF', e);
        services.toast(IMPORT_TEXTS.failed, title + ' (' + message(e) + ')');
      }
      return;
    }
    case 'plt':
    case 'hpgl': {
      const reader = new HpglReader(bytes);
      const group = reader.read();
      for (const m of reader.log) services.log(m);
      add([group], () => 'the plot draws no lines, arcs or circles');
      return;
    }
    case 'mtl': {
      const names = readMtl(new TextDecoder('utf-8').decode(bytes), services.materials ?? objMaterials);
      services.toast(IMPORT_TEXTS.materialsAdded, names.join(', '));
      return;
    }
    case 'obj': {
      const result = readObj(new TextDecoder('utf-8').decode(bytes), services.materials ?? objMaterials);
      for (const w of result.warnings) services.log(w);
      if (result.meshes.length > 0) leftOut(IMPORT_TEXTS.facesLeftOut, result.leftOut);
      add(result.meshes.map((m) => newSolidMesh(m)), () => result.warnings.join('; '));
      return;
    }
    case '3ds': {
      const report: Read3dsReport = { leftOut: 0 };
      const meshes = read3ds(bytes, report);
      if (meshes.length > 0) leftOut(IMPORT_TEXTS.trianglesLeftOut, report.leftOut);
      add(meshes.map((m) => newSolidMesh(m)), () => report.nothing ?? 'the file holds no triangles');
      return;
    }
    case 'svg': {
      try {
        const { group, leftOut: out, unreadable } = readSvgText(new TextDecoder('utf-8').decode(bytes), (m) => services.log(m));
        if (!holdsNothing(group)) leftOut(IMPORT_TEXTS.shapesLeftOut, out);
        add([group], () => {
          const why: string[] = [];
          if (out > 0) why.push('its ' + out + ' shapes have numbers out of range');
          if (unreadable > 0) why.push('the data of its ' + unreadable + ' paths draws nothing');
          return why.length ? why.join('; ') : 'the picture holds no shapes';
        });
      } catch (e) {
        services.log('Failed to import SVG', e);
        services.toast(IMPORT_TEXTS.svgFailed, title + ' (' + message(e) + ')');
      }
      return;
    }
    case 'stl': {
      try {
        const stl = readStl(new ByteReader(bytes));
        if (stl.positions.length === 0) {
          nothing(stl.warning ?? 'the STL file holds no triangles');
          return;
        }
        leftOut(IMPORT_TEXTS.trianglesLeftOut, stl.leftOut);
        const elements = services.stlDialogs ? await services.stlDialogs(stl, title) : null;
        if (elements) services.pending.push(...elements);
      } catch (e) {
        services.log('Failed to import STL', e);
        services.toast(IMPORT_TEXTS.failed, title + ' (' + message(e) + ')');
      }
      return;
    }
    case 'gltf':
    case 'glb': {
      try {
        let json: unknown;
        let buffers: Uint8Array[];
        if (ext === 'glb') ({ json, buffers } = readGlbContainer(bytes));
        else {
          try {
            json = JSON.parse(new TextDecoder('utf-8').decode(bytes));
          } catch (e) {
            throw new Error('not a glTF document: ' + message(e));
          }
          buffers = companionBuffers(json, services.companions);
        }
        const preview = gltfToGroup(json, buffers, services.textures, stem);
        if (holdsNothing(preview)) {
          nothing('the scene holds no meshes');
          return;
        }
        const transform = await services.placement(preview, { title, summary: importSummary(preview), upAxis: 'y' });
        if (transform) services.pending.push(gltfToGroup(json, buffers, services.textures, stem, transform));
      } catch (e) {
        services.log('Failed to import glTF', e);
        services.toast(IMPORT_TEXTS.gltfFailed, title + ' (' + message(e) + ')');
      }
      return;
    }
    case '3mf': {
      try {
        const preview = await import3mf(bytes, services.textures, stem);
        if (holdsNothing(preview)) {
          nothing('the package holds no meshes');
          return;
        }
        const transform = await services.placement(preview, { title, summary: importSummary(preview), upAxis: 'z' });
        if (transform) services.pending.push(await import3mf(bytes, services.textures, stem, transform));
      } catch (e) {
        services.log('Failed to import 3MF', e);
        services.toast(IMPORT_TEXTS.threeMfFailed, title + ' (' + message(e) + ')');
      }
      return;
    }
  }
}
