// The document's side of solid nodes and of the mesh-operation service: the
// slot factory and the service record that a document's services hold, so
// that elements obtain their generated solids through solid nodes.

import type {
  MeshOperationService,
  SolidInputs as DocumentSolidInputs,
  SolidSlot,
  SolidSlotFactory,
} from '../document/services';
import type { TriMesh } from '../mesh/trimesh';
import type { MeshOpService } from './mesh-op-service';
import { meshOpStats } from './mesh-op-stats';
import {
  SolidNode,
  copySolidState,
  requestSolid,
  solidKey,
  solidMeshFor,
  type SolidInputs,
} from './solid-node';

function nodeInputs(inputs: DocumentSolidInputs): () => SolidInputs {
  return () => ({
    add: inputs.add,
    intersect: inputs.intersect ?? [],
    subtract: inputs.subtract ?? [],
    fixNormals: inputs.repair,
  });
}

/** One solid of an element, as the document knows it, held by a solid node. */
export class DocumentSolidSlot implements SolidSlot {
  readonly node: SolidNode;

  constructor(
    ownerId: () => string,
    label: string,
    onChanged: (slot: SolidSlot) => void,
    service: () => MeshOpService | null,
  ) {
    this.node = new SolidNode(ownerId, label, () => onChanged(this), service);
  }

  solidMeshFor(key: string): TriMesh | null {
    return solidMeshFor(this.node, key);
  }
  get solidKey(): string {
    return solidKey(this.node);
  }
  isPending(key: string): boolean {
    return this.node.isPending(key);
  }
  get failedKey(): string {
    return this.node.failedKey;
  }
  get version(): number {
    return this.node.version();
  }
  reset(): void {
    this.node.reset();
  }
  copySolidState(from: SolidSlot): void {
    if (from instanceof DocumentSolidSlot) copySolidState(this.node, from.node);
  }
  resolve(
    key: string,
    inputs: DocumentSolidInputs,
    fallback: TriMesh | null,
  ): { mesh: TriMesh | null; ready: boolean; version: number } {
    return this.node.resolve(key, nodeInputs(inputs), () => fallback);
  }
  requestSolid(key: string, inputs: DocumentSolidInputs): void {
    requestSolid(this.node, key, nodeInputs(inputs));
  }
}

/** The slot factory of a document: its nodes send background jobs to the given service (none: solids are computed at once). */
export function solidSlotFactory(
  service: () => MeshOpService | null,
): SolidSlotFactory {
  return {
    createSlot: (ownerId, label, onChanged) =>
      new DocumentSolidSlot(ownerId, label, onChanged, service),
  };
}

/** The service record of a document over the application's service. */
export function documentMeshOperations(service: MeshOpService): MeshOperationService {
  return {
    cancelElementJobs: (elementId) => service.cancelOwner(elementId),
    noteContinuation: (ms) => meshOpStats.noteSlice(ms),
    busyElements: () => service.busyOwners(),
    watchBusy: (listener) => {
      const l = () => listener();
      service.statusListeners.add(l);
      return () => service.statusListeners.delete(l);
    },
  };
}
