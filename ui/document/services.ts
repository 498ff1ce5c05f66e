// The services a document and its elements use, as the types the document
// knows them by: the module store, the texture store, the display objects of
// the scene, the mesh-operation service with its solid slots, and what the
// editor reports of the user's interaction. The record that holds them is
// `DocumentServices` beside the document context (element.ts).

import type { Box3 } from '../geometry/box';
import type { Matrix4 } from '../geometry/matrix';
import type { Ray3 } from '../geometry/ray';
import type { Vec3 } from '../geometry/vec3';
import type { TriMesh } from '../mesh/trimesh';
import type { SymbolPath } from './path-helpers';
import type { ZvlNode } from './zvl';

// ---------------------------------------------------------------- modules

/**
 * The module store of the window (service "modules"): what the plan
 * document asks of it for carried modules. Placed track adds what it asks
 * for its pieces (ui/track/module-store.ts), so one interface says both.
 */
export interface ModuleService {
  requestModule(name: string): void;
  /** The store's module of that name, or null. */
  moduleOf(name: string): { isPlanModule: boolean; version: number } | null;
  /** Installs a carried module as a plan module until the next plan loads; returns its version counter. */
  installPlanModule(name: string, node: ZvlNode): number;
  /** Forgets the plan modules of the previous plan. */
  clearPlanModules(): void;
  /** The user modules a plan uses, to be carried in its Lib when it is saved. */
  userModulesToEmbed(moduleNames: ReadonlySet<string>): { name: string; node: ZvlNode }[];
}

// ---------------------------------------------------------------- textures

/** A texture as the texture store reports it. */
export interface StoredTexture {
  name: string;
  width: number;
  height: number;
  state: 'ready' | 'pending' | 'failed';
  /** The texture's own data URL, when it has one. */
  dataUrl?: string;
  builtin: boolean;
  /** What the platform renders into a PNG when there is no data URL (a canvas or image). */
  source?: unknown;
}

/** The texture store of the document (service "textureManager"). */
export interface TextureStore {
  texture(name: string): StoredTexture | null;
  /** Puts an embedded image into the store under its name. */
  putEmbedded(name: string, dataUrl: string, width: number, height: number): void;
  request(name: string): void;
  beginBatch?(): void;
  endBatch?(): void;
}

// ---------------------------------------------------------------- display

/** A cached display object (a render group of the scene, or a 2D object). */
export interface DisplayObject {
  /** Moves the object in place; false when it cannot be moved and must be rebuilt. */
  transformBy(m: Matrix4): boolean;
  bounds?(): Box3 | null;
  /** The box of the object's points moved by a transform (the moved box is wider where it turns). */
  placedBounds?(m: Matrix4): Box3;
  /** The nearest hit of a ray on the object, in world coordinates. */
  pick?(ray: Ray3, maxDistance: number): { t: number; normal: Vec3 } | null;
  /** The triangles of all render meshes of the object. */
  mesh?(): TriMesh | null;
}

/** Builds the default display objects of placed elements; the scene installs its own. */
export interface DisplayFactory {
  arrowMarker(transform: Matrix4): DisplayObject | null;
  /** A plan symbol drawn into a render group. */
  symbolObject?(symbol: readonly SymbolPath[], transform: Matrix4): DisplayObject | null;
  /** A render group of a mesh in plan coordinates, drawn with an object matrix. */
  meshObject?(mesh: TriMesh, objectMatrix: Matrix4): DisplayObject | null;
  /** The object of the layer display mode "wireframe" for a scene object. */
  wireframe?(object: DisplayObject): DisplayObject | null;
}

// ---------------------------------------------------------------- solids

/** What a solid slot is given: meshes to add, meshes each to intersect with, meshes to subtract, and whether to repair the result. */
export interface SolidInputs {
  add: TriMesh[];
  intersect?: TriMesh[];
  subtract?: TriMesh[];
  repair: boolean;
}

/** One asynchronous solid of an element, computed by the mesh-operation layer. */
export interface SolidSlot {
  solidMeshFor(key: string): TriMesh | null;
  readonly solidKey: string;
  isPending(key: string): boolean;
  readonly failedKey: string;
  readonly version: number;
  reset(): void;
  copySolidState(from: SolidSlot): void;
  resolve(key: string, inputs: SolidInputs, fallback: TriMesh | null): { mesh: TriMesh | null; ready: boolean; version: number };
  requestSolid(key: string, inputs: SolidInputs): void;
}

export interface SolidSlotFactory {
  createSlot(ownerId: () => string, label: string, onChanged: (slot: SolidSlot) => void): SolidSlot;
}

/** The mesh-operation service, when asynchronous mesh operations are available. */
export interface MeshOperationService {
  cancelElementJobs(elementId: string): void;
  /** Statistics of scheduler continuations. */
  noteContinuation(ms: number): void;
  /** The elements whose solids are being computed or wait for a worker. */
  busyElements?(): ReadonlyMap<string, 'computing' | 'waiting'>;
  /** Calls the listener whenever the busy elements may have changed; answers how to stop. */
  watchBusy?(listener: () => void): () => void;
}

// ---------------------------------------------------------------- the editor

/**
 * What the editor tells the document about the user's work. While an
 * interaction runs (a drag, a held handle) solids show their drafts and
 * their evaluation waits; when it ends, the waiting evaluation resumes.
 */
export interface InteractionReports {
  interactionStarted(): void;
  interactionEnded(): void;
  /** The group whose children the user edits; null at the top level. */
  groupEntered(group: object | null): void;
}

/** The interaction as the editor last reported it, for the document and its elements to read. */
export class InteractionState implements InteractionReports {
  private active = false;
  private group: object | null = null;
  private endListeners: (() => void)[] = [];

  /** True while the user drags or holds a handle. */
  get inProgress(): boolean {
    return this.active;
  }
  /** The group being edited, or null. */
  get enteredGroup(): object | null {
    return this.group;
  }
  interactionStarted(): void {
    this.active = true;
  }
  interactionEnded(): void {
    if (!this.active) return;
    this.active = false;
    for (const l of this.endListeners) l();
  }
  groupEntered(group: object | null): void {
    this.group = group;
  }
  /** Runs a function whenever an interaction ends. */
  onInteractionEnded(listener: () => void): void {
    this.endListeners.push(listener);
  }
}
