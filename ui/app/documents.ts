// Building a document with its services: the one place that runs the
// install step of every subsystem and hands the document its module store,
// texture store and the other services of the window.

import {
  documentServices,
  elementTypes,
  ElementContext,
  type DocumentServices,
  type ElementRegistry,
} from '../document/element';
import { LayerTable } from '../document/layers';
import { Model } from '../document/model';
import { PlanDocument, type PlanDocumentOptions } from '../document/plan-document';
import { installDocument } from '../document/registry';
import type { ModuleService, TextureStore } from '../document/services';
import { installScene } from '../scene/install';
import { installStructures } from '../structures/install';
import { installTrack } from '../track/install';
import { trackHooks } from '../track/placed';

/** What a document is built with; everything left out is not there. */
export interface DocumentSetup {
  /** The module store of the window ("modules"), or a function making one that reads its pieces in the new context. */
  modules?: ModuleService | null | ((context: ElementContext) => ModuleService);
  /** The texture store ("textureManager"). */
  textures?: TextureStore | null;
  /** The plan scale divisor of the context (1 when not given). */
  planScale?: number;
  /** Further services and flags of the record (solid slots, mesh operations, the text-box bridge, …). */
  services?: Partial<Omit<DocumentServices, 'modules' | 'textureManager' | 'interaction'>>;
  /** The registry to install into; the program's own when not given. */
  registry?: ElementRegistry;
}

/**
 * Registers the element types of every subsystem (the document's, the
 * track model's, the parametric structures') and gives the services the scene's display objects.
 * Running it again changes nothing. Returns the registered tags.
 */
export function registerBuiltinElementTypes(registry: ElementRegistry, services: DocumentServices): string[] {
  installDocument(registry, services);
  installTrack(registry, services);
  installScene(registry, services);
  installStructures(registry, services);
  return registry.tags();
}

/** A document context with every subsystem installed and the given services. */
export function createDocumentContext(setup: DocumentSetup = {}): ElementContext {
  const services = documentServices({
    ...setup.services,
    textureManager: setup.textures ?? null,
  });
  registerBuiltinElementTypes(setup.registry ?? elementTypes, services);
  // A given display factory stands in for the scene's.
  if (setup.services?.display !== undefined) services.display = setup.services.display;
  const context = new ElementContext(services);
  if (setup.planScale !== undefined) context.planScale = setup.planScale;
  const modules = setup.modules;
  services.modules = typeof modules === 'function' ? modules(context) : (modules ?? null);
  return context;
}

/**
 * A plan document with every subsystem installed: its context with the
 * given services, an empty model and layer table, and the connection check
 * of placed track.
 */
export function createPlanDocument(setup: DocumentSetup & PlanDocumentOptions = {}): PlanDocument {
  const context = createDocumentContext(setup);
  return new PlanDocument(context, new Model(context), new LayerTable(), {
    track: setup.track === undefined ? trackHooks : setup.track,
    log: setup.log,
    warn: setup.warn,
    error: setup.error,
  });
}
