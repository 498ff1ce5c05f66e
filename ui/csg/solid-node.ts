// Solid nodes: the slot through which an element obtains a solid made by CSG
// from other meshes. The element names the state of its parameters by a key
// and describes the solid as meshes to add, to intersect with and to
// subtract; small and simple inputs are assembled at once, everything else in
// the background through the mesh-operation service, and the node tells its
// element when the result has arrived.

import { vec3Cross, vec3Length, vec3Sub } from '../geometry/vec3';
import { TriMesh, rawVec3 } from '../mesh/trimesh';
import {
  MeshAnalysis,
  MeshSimplifier,
  csgIntersectAll,
  csgSubtractAll,
  csgUnionAll,
  editableFrom,
  makeWatertight,
} from './index';
import { editableTakingOver, weldedEditableIntoMesh } from './editable-mesh';
import { takeOverAnswer } from './mesh-op-client';
import type { MeshOpService } from './mesh-op-service';

export interface SolidInputs {
  add?: readonly (TriMesh | null | undefined)[];
  intersect?: readonly (TriMesh | null | undefined)[];
  subtract?: readonly (TriMesh | null | undefined)[];
  /** Close the result and give every vertex a normal. */
  fixNormals?: boolean;
}

/** The inputs of one stage, given the mesh of the stage before (null for the first). */
export type SolidStage = (previous: TriMesh | null) => SolidInputs;

export interface SolidResult {
  mesh: TriMesh | null;
  /** False while the fallback is shown. */
  ready: boolean;
  version: number;
}

/** What an element answers for a solid it does not have. */
export const EMPTY_SOLID: Readonly<SolidResult> = Object.freeze({
  mesh: null,
  ready: true,
  version: 0,
});

/** Called at the very end of every background run (the solid scheduler resumes there). */
export let solidRunFinishedHook: (() => void) | null = null;

export function setSolidRunFinishedHook(hook: (() => void) | null): void {
  solidRunFinishedHook = hook;
}

function present(list: readonly (TriMesh | null | undefined)[] | undefined): TriMesh[] {
  const out: TriMesh[] = [];
  for (const m of list ?? []) if (m && !m.isEmpty()) out.push(m);
  return out;
}

// ---- node tags and the cycle guard

const tags = new WeakMap<SolidNode, string>();
let tagCount = 0;

/** ":n" and a number, given to a node the first time it runs in the background. */
export function nodeTag(node: SolidNode): string {
  let tag = tags.get(node);
  if (tag === undefined) {
    tag = ':n' + ++tagCount;
    tags.set(node, tag);
  }
  return tag;
}

const evaluating = new Set<SolidNode>();

/** Runs an input function of the node; a node whose inputs ask for its own result throws. */
export function guardSolidCycle<T>(node: SolidNode, fn: () => T): T {
  if (evaluating.has(node))
    throw new Error(
      `SolidNode cycle: the inputs of ${node.ownerId()}${node.label} depend on its own result`,
    );
  evaluating.add(node);
  try {
    return fn();
  } finally {
    evaluating.delete(node);
  }
}

// ---- assembly

function unionOrSingle(meshes: TriMesh[]): TriMesh | null {
  if (meshes.length === 0) return null;
  if (meshes.length === 1) return meshes[0];
  return csgUnionAll(meshes) ?? meshes[0];
}

/** Gives each corner without a normal the unit normal of the first triangle it belongs to. */
function fillMissingNormals(mesh: TriMesh): void {
  const vs = mesh.vertices;
  if (!vs || vs.every((v) => v.normal)) return;
  for (const t of mesh.triangles) {
    const corners = [vs[t.a], vs[t.b], vs[t.c]];
    if (corners.every((c) => c.normal)) continue;
    const n = vec3Cross(
      vec3Sub(corners[1].position, corners[0].position),
      vec3Sub(corners[2].position, corners[0].position),
    );
    const len = vec3Length(n);
    let normal: { x: number; y: number; z: number } | undefined;
    if (len > 0 && Number.isFinite(len)) normal = { x: n.x / len, y: n.y / len, z: n.z / len };
    else normal = corners.find((c) => c.normal)?.normal;
    if (!normal) continue;
    for (const c of corners) if (!c.normal) c.normal = rawVec3(normal.x, normal.y, normal.z);
  }
}

/**
 * The last steps of every solid: the lossless simplification, then closing
 * and normals when asked. Closing is for what a boolean left open (holes,
 * seams with T-junctions): a result whose every edge already joins two
 * triangles turned opposite ways is kept as simplified. Searching a large
 * closed result for defects costs several times the boolean itself, and the
 * only thing the search could still change there is a result crossing itself,
 * which the booleans do not make.
 */
export function finishSolid(inputs: SolidInputs, mesh: TriMesh): TriMesh {
  if (mesh.triangles.length < 8) return finishSimplified(inputs, mesh, false);
  // A background job's answer is ours alone: it is welded and simplified in place.
  const e = takeOverAnswer(mesh) ? editableTakingOver(mesh) : editableFrom(mesh);
  new MeshSimplifier(e).simplify({ mode: 'minimal' });
  const closed = !!inputs.fixNormals && new MeshAnalysis(e).everyEdgeJoinsTwo();
  return finishSimplified(inputs, weldedEditableIntoMesh(e), closed);
}

function finishSimplified(inputs: SolidInputs, mesh: TriMesh, closed: boolean): TriMesh {
  if (!inputs.fixNormals) return mesh;
  const result = closed ? mesh : (makeWatertight(mesh) ?? mesh);
  fillMissingNormals(result);
  return result;
}

export function assembleSolidNow(inputs: SolidInputs): TriMesh {
  let result = unionOrSingle(present(inputs.add));
  if (!result) return new TriMesh();
  for (const m of present(inputs.intersect)) result = csgIntersectAll([result, m]) ?? result;
  const cut = unionOrSingle(present(inputs.subtract));
  if (cut) result = csgSubtractAll([result, cut]) ?? result;
  return finishSolid(inputs, result);
}

export function assembleStagesNow(stages: readonly SolidStage[]): TriMesh {
  let previous: TriMesh | null = null;
  for (const stage of stages) previous = assembleSolidNow(stage(previous));
  return previous ?? new TriMesh();
}

/** One stage in the background; null when its jobs were cancelled (a newer run took over). */
export async function assembleSolidAsync(
  service: MeshOpService,
  owner: string,
  stageKey: string,
  inputs: SolidInputs,
): Promise<TriMesh | null> {
  let cancelled = false;
  const onCancel = () => {
    cancelled = true;
  };
  const submit = (suffix: string, op: 'union' | 'subtract' | 'intersect', meshes: TriMesh[]) =>
    service.submit(owner, stageKey + suffix, op, meshes, { replace: true, onCancel });
  const unite = async (meshes: TriMesh[], suffix: string): Promise<TriMesh | null> => {
    if (meshes.length === 0) return null;
    if (meshes.length === 1) return meshes[0];
    return (await submit(suffix, 'union', meshes)) ?? meshes[0];
  };
  const [adds, cut] = await Promise.all([
    unite(present(inputs.add), ':a'),
    unite(present(inputs.subtract), ':s'),
  ]);
  if (cancelled) return null;
  let result = adds ?? new TriMesh();
  const intersect = present(inputs.intersect);
  for (let k = 0; k < intersect.length; k++) {
    const r = await submit(':i' + k, 'intersect', [result, intersect[k]]);
    if (cancelled) return null;
    if (r) result = r;
  }
  if (cut) {
    const r = await submit(':sub', 'subtract', [result, cut]);
    if (cancelled) return null;
    if (r) result = r;
  }
  return finishSolid(inputs, result);
}

// ---- the node

export class SolidNode {
  mesh: TriMesh | null = null;
  key = '';
  pendingKey = '';
  failedKey = '';
  private counter = 0;

  /**
   * @param service where background jobs go; without one (the default),
   *   every solid is computed at once.
   */
  constructor(
    readonly ownerId: () => string,
    readonly label: string,
    readonly onChanged: () => void,
    readonly service: () => MeshOpService | null = () => null,
  ) {}

  isPending(key: string): boolean {
    return this.pendingKey === key;
  }
  version(): number {
    return this.counter;
  }
  reset(): void {
    this.mesh = null;
    this.key = '';
    this.pendingKey = '';
    this.failedKey = '';
  }
  store(key: string, mesh: TriMesh): void {
    this.mesh = mesh;
    this.key = key;
    this.pendingKey = '';
    this.failedKey = '';
    this.counter++;
  }

  /** Takes over another node's result (element copies). */
  adopt(mesh: TriMesh | null, key: string, version: number): void {
    this.mesh = mesh;
    this.key = key;
    this.counter = version;
  }

  resolve(
    key: string,
    inputs: SolidStage | readonly SolidStage[],
    fallback: () => TriMesh | null,
  ): SolidResult {
    const mesh = computeSolid(this, key, inputs);
    if (mesh) return { mesh, ready: true, version: this.counter };
    return { mesh: fallback(), ready: false, version: this.counter };
  }

  /** The background assembly of the stages; `first` are the inputs of a single stage evaluated already. */
  async run(
    key: string,
    service: MeshOpService,
    stages: readonly SolidStage[],
    first?: SolidInputs,
  ): Promise<void> {
    const owner = this.ownerId();
    service.solidRunStarted(owner);
    try {
      let previous: TriMesh | null = null;
      let last: TriMesh | null = null;
      for (let g = 0; g < stages.length; g++) {
        const stageKey = (stages.length === 1 ? this.label : this.label + ':' + g) + nodeTag(this);
        const before = previous;
        const inputs = g === 0 && first ? first : guardSolidCycle(this, () => stages[g](before));
        const mesh = await assembleSolidAsync(service, owner, stageKey, inputs);
        if (this.pendingKey !== key) return;
        if (!mesh) break;
        previous = mesh;
        if (g === stages.length - 1) last = mesh;
      }
      this.pendingKey = '';
      if (last) this.store(key, last);
      this.onChanged();
    } catch (e) {
      service.reportError('solid assembly' + this.label, e, owner);
      this.failedKey = key;
      if (this.pendingKey === key) {
        this.pendingKey = '';
        this.onChanged();
      }
    } finally {
      service.solidRunEnded(owner);
      solidRunFinishedHook?.();
    }
  }
}

export function solidMeshFor(node: SolidNode, key: string): TriMesh | null {
  return node.mesh && node.key === key ? node.mesh : null;
}

export function solidKey(node: SolidNode): string {
  return node.mesh ? node.key : '';
}

/** Element copies share the result: mesh, key and counter. */
export function copySolidState(to: SolidNode, from: SolidNode): void {
  to.adopt(from.mesh, from.key, from.version());
}

function isSimple(inputs: SolidInputs): boolean {
  return (
    present(inputs.add).length <= 1 &&
    present(inputs.intersect).length === 0 &&
    present(inputs.subtract).length === 0
  );
}

/** The mesh for the key: stored, computed at once, or null while it is computed in the background (or failed). */
export function computeSolid(
  node: SolidNode,
  key: string,
  inputs: SolidStage | readonly SolidStage[],
): TriMesh | null {
  const stored = solidMeshFor(node, key);
  if (stored) return stored;
  if (node.isPending(key) || key === node.failedKey) return null;
  const stages: readonly SolidStage[] = typeof inputs === 'function' ? [inputs] : inputs;
  const first = stages.length === 1 ? guardSolidCycle(node, () => stages[0](null)) : undefined;
  const service = node.service();
  if (!service || (first && isSimple(first))) {
    const mesh = first
      ? assembleSolidNow(first)
      : guardSolidCycle(node, () => assembleStagesNow(stages));
    node.store(key, mesh);
    return mesh;
  }
  if (node.pendingKey !== key) {
    node.pendingKey = key;
    void node.run(key, service, stages, first);
  }
  return null;
}

export function requestSolid(
  node: SolidNode,
  key: string,
  inputs: SolidStage | readonly SolidStage[],
): void {
  computeSolid(node, key, inputs);
}
