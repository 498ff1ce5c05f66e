// The dialogs that commands, menus, context menus and the insertion state open although they
// are made before the dialogs' code is at hand: one registry object, filled once when the
// window's interface is loaded. Asking for it earlier is a programming error and says so.

import type { DocumentContext, DocumentServices, PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import type { ParametricElement } from '../document/parametric';
import type { RailDisplayOptions } from '../document/rail-display';
import type { Plane } from '../geometry/plane';
import type { StlReadResult } from '../mesh/stl';
import type { TriMesh } from '../mesh/trimesh';
import type { ReconcileDecisions } from '../modules/module-reconcile';
import type { ModuleStore } from '../modules/module-store';
import type { AboutHost } from './about-model';
import type { AnnotationRefreshOperations } from './annotation-refresh-dialog';
import type { DisplayOverridePresets } from './display-overrides-dialog';
import type { SvgExportSource, Version4ExportSource } from './export-sources';
import type { ObjectRepositoryOptions, RepositoryTextures } from './object-repository-dialog';
import type { RendererStatistics } from './renderer-stats-model';
import type { InventoryDialogHost, InventoryModules } from './inventory-dialog';
import type { InventoryCounts } from './inventory-model';
import type { ModuleSelectionMode, ModuleSelectionOptions, ModuleSelectionStore } from './module-selection';

export const DIALOGS_NOT_REGISTERED = 'Kolmo dialogs have not been registered yet (kolmo/loader-shared)';

/** The texture store the element dialogs draw their previews with. */
export type DialogTextures = DocumentServices['textureManager'];

/** What publishing a plan takes. */
export interface PublishRequest {
  client: object;
  model: Model;
  image: Uint8Array | null;
  name: string;
  bytes: Uint8Array;
  mode: string;
}

/** What the scale question reads of the module store. */
export interface ScaleModuleSource {
  trackModule(name: string): { scale: number } | null;
}


export interface DialogRegistry {
  /** Command "setWorkPlane": the edited plane, or null. */
  workplaneEditor(plane: Plane, unit?: string): Promise<Plane | null>;
  /** File › Export › SVG…. */
  svgExport(source: SvgExportSource): Promise<void>;
  /** File › Export › Version 4…. */
  version4Export(source: Version4ExportSource): Promise<void>;
  /** The STL import: the mesh taken on, or null. */
  stlImport(stl: Pick<StlReadResult, 'hasColors' | 'colorMode' | 'complete'>, mesh: TriMesh, unit?: string): Promise<TriMesh | null>;
  /** Command "insertPrimitive": the parametric element dialog titled "New Shape". */
  primitive(element: ParametricElement, textures: DialogTextures): Promise<ParametricElement | null>;
  /** Command "insertObjectRepository": a copy of the chosen object, scaled, or null. */
  objectRepository(
    textures: RepositoryTextures | null,
    context: DocumentContext | null,
    planScale: number,
    options?: ObjectRepositoryOptions,
  ): Promise<PlacedElement | null>;
  /** Help › About…. */
  about(host: AboutHost): Promise<void>;
  /** Command "refreshTrackAnnotations". */
  annotationRefresh(operations: AnnotationRefreshOperations, log?: Pick<Console, 'error'>): Promise<void>;
  /** Command "showInventory". */
  inventory(counts: InventoryCounts, modules: InventoryModules | null, name: string | null, host: InventoryDialogHost): Promise<void>;
  /** File › Publish. */
  publish(request: PublishRequest): Promise<void>;
  /** Command "showDisplayOverrides": every change goes through the callback at once. */
  displayOverrides(
    options: RailDisplayOptions,
    changed: (options: RailDisplayOptions) => void,
    presets?: DisplayOverridePresets | null,
    log?: Pick<Console, 'error'>,
  ): Promise<RailDisplayOptions | null>;
  /** Command "showRenderstats". */
  rendererStatistics(statistics: RendererStatistics): Promise<void>;
  /** The module selection commands: the chosen names, or null. */
  moduleSelection(store: ModuleSelectionStore, selected: Iterable<string>, mode: ModuleSelectionMode, options: ModuleSelectionOptions): Promise<Set<string> | null>;
  /** Picking catalogue pieces of another scale: true when the question was handled. */
  scaleMismatch(
    store: ScaleModuleSource,
    moduleNames: readonly string[],
    planScale: number,
    change: (scale: number) => boolean | Promise<boolean>,
  ): Promise<boolean>;
  /** After a plan is loaded: the modules it carries against the user's library. */
  moduleReconciliation(model: Model, store: ModuleStore, decisions: ReconcileDecisions): Promise<void>;
  /** After the module reconciliation: the vehicles it carries against the user's vehicles. */
  vehicleReconciliation(model: Model, library: object, decisions: ReconcileDecisions): Promise<void>;
  /** The vehicle menu: the earlier versions of a vehicle. */
  vehicleVersions(vehicle: string): Promise<void>;
}

/** The members whose dialogs may be filled in later than the others. */
export type LaterDialogMember =
  | 'publish'
  | 'vehicleReconciliation'
  | 'vehicleVersions';

/** What filling the registry takes: every member, those of `LaterDialogMember` where they exist. */
export type DialogMembers = Omit<DialogRegistry, LaterDialogMember> & Partial<Pick<DialogRegistry, LaterDialogMember>>;

/** A member that was not filled: it fails when used, naming itself. */
function missing(name: string): () => Promise<never> {
  return () => Promise.reject(new Error('The dialog "' + name + '" is not available in this window'));
}

const LATER: readonly LaterDialogMember[] = [
  'publish',
  'vehicleReconciliation',
  'vehicleVersions',
];

/** The registry's slot: empty until filled, filled once. */
export class DialogRegistrySlot {
  private filled: DialogRegistry | null = null;

  get registered(): boolean {
    return this.filled !== null;
  }

  fill(members: DialogMembers): DialogRegistry {
    if (this.filled) throw new Error('Kolmo dialogs have already been registered');
    const registry = { ...members } as DialogRegistry;
    for (const name of LATER) if (!registry[name]) (registry as unknown as Record<string, unknown>)[name] = missing(name);
    this.filled = Object.freeze(registry);
    return this.filled;
  }

  get(): DialogRegistry {
    if (!this.filled) throw new Error(DIALOGS_NOT_REGISTERED);
    return this.filled;
  }
}

const slot = new DialogRegistrySlot();

/** The window's dialogs; throws until they are registered. */
export function dialogRegistry(): DialogRegistry {
  return slot.get();
}

/** Fills the window's registry; a second fill is refused. */
export function registerDialogs(members: DialogMembers): DialogRegistry {
  return slot.fill(members);
}

export function dialogsRegistered(): boolean {
  return slot.registered;
}
