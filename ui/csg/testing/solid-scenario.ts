// One parametric solid of about 1,000 triangles (a sphere with a cylinder
// through it, a box cut away) obtained through a solid node and the
// mesh-operation service, as an element obtains it. The same scenario runs in
// the program's web view (the native engine), in Chromium (the mesh worker)
// and under Node, so that the back ends' answers can be compared.

import { WasmMeshEngine } from '../../../lib/helper3d/meshops-module';
import { sha256Hex } from '../../foundation/sha256';
import { defaultMaterial } from '../../mesh/material';
import { encodeMeshList } from '../../mesh/mesh-forms';
import type { TriMesh } from '../../mesh/trimesh';
import { installNativeMeshTransport } from '../../storage/native-mesh-transport';
import type { ShellObject } from '../../storage/shell-bridge';
import { buildCenteredBox, buildCylinder, buildSphere } from '../../structures/solids';
import { setNativeTransportFactory } from '../mesh-op-client';
import { classifyLocally } from '../mesh-op-local';
import { MeshOpService, meshOpClientCount } from '../mesh-op-service';
import { meshOpStats, meshOpStatsLines } from '../mesh-op-stats';
import { SolidNode, computeSolid, solidMeshFor, type SolidInputs } from '../solid-node';

export function parametricSolidInputs(): SolidInputs {
  const m = defaultMaterial();
  return {
    add: [buildSphere(400, 20, m), buildCylinder(150, 900, 24, m, { x: 100, y: 50, z: -450 })],
    subtract: [buildCenteredBox(300, 300, 300, m, 250, 250, 250)],
  };
}

export interface SolidSignature {
  triangles: number;
  volume: number;
  watertightClass: string;
  /** SHA-256 of the mesh list holding the solid. */
  digest: string;
}

export function signatureOf(mesh: TriMesh): SolidSignature {
  const r = classifyLocally(mesh);
  return {
    triangles: mesh.triangles.length,
    volume: r.volume,
    watertightClass: r.watertightClass,
    digest: sha256Hex(encodeMeshList([mesh])),
  };
}

export interface ScenarioResult {
  signature: SolidSignature;
  lines: string[];
  backends: string[];
}

/**
 * The solid through a fresh service: on the shell's `mesh_op` when a shell
 * is given, else in mesh workers started from the worker script's address
 * (none: on the interface thread).
 */
export async function solidThroughService(
  options: { shell?: Pick<ShellObject, 'invoke'>; workerUrl?: string } = {},
): Promise<ScenarioResult> {
  meshOpStats.reset();
  if (options.shell) installNativeMeshTransport(options.shell);
  else setNativeTransportFactory(null);
  // What went wrong inside the service, so a solid that never arrives says why.
  const reported: string[] = [];
  const service = new MeshOpService({
    workerUrl: options.workerUrl,
    clientCount: meshOpClientCount(),
    reportError: (context, error) => {
      const e = error as { message?: string; stack?: string } | null;
      reported.push(`[${context}] ${e?.message ?? String(error)}${e?.stack ? '\n' + e.stack : ''}`);
    },
  });
  try {
    const mesh = await new Promise<TriMesh>((resolve, reject) => {
      const node: SolidNode = new SolidNode(
        () => '1',
        ':body',
        () => {
          const m = solidMeshFor(node, 'K');
          if (m) resolve(m);
          else reject(new Error('the solid did not arrive' + (reported.length ? ': ' + reported.join('; ') : '')));
        },
        () => service,
      );
      const now = computeSolid(node, 'K', parametricSolidInputs);
      if (now) reject(new Error('the solid was computed at once'));
    });
    return {
      signature: signatureOf(mesh),
      lines: meshOpStatsLines(),
      backends: [...meshOpStats.backends.keys()],
    };
  } finally {
    service.terminate();
    setNativeTransportFactory(null);
  }
}

/** The same solid computed at once on the interface thread, without a service. */
export function solidHere(): SolidSignature {
  const node = new SolidNode(
    () => '1',
    ':body',
    () => {},
    () => null,
  );
  return signatureOf(computeSolid(node, 'K', parametricSolidInputs)!);
}

/**
 * The solid with the engine module at the address run on this thread in
 * place of the shell: the answers the engine gives for exactly the bytes
 * that this page sends.
 */
export async function solidThroughModule(moduleUrl: string): Promise<ScenarioResult> {
  const engine = await WasmMeshEngine.fromBytes(await (await fetch(moduleUrl)).arrayBuffer());
  return solidThroughService({
    shell: { invoke: async (_command, frame) => engine.run(frame as Uint8Array) },
  });
}
