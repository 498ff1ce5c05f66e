// How tests of shared plan drawings compare a drawing placed by a transform
// with the same drawing built in place.

import { Layer, LayerTable } from '../../document/layers';
import type { Model } from '../../document/model';
import type { Matrix4 } from '../../geometry/matrix';
import type { RenderMesh } from '../../scene/render-mesh';
import { Scene } from '../../scene/scene';
import { ELEMENT_LAYERS, SceneBuilder, type SceneBuildInput } from '../scene-builder';

/** The meshes' vertices moved by the matrix, in plan coordinates. */
export function placedPositions(meshes: readonly RenderMesh[], m: Matrix4): number[] {
  const r = m.rows;
  const out: number[] = [];
  for (const mesh of meshes) {
    const p = mesh.positions.array;
    for (let i = 0; i < mesh.vertexCount; i++) {
      const [x, y, z] = [p[3 * i], p[3 * i + 1], p[3 * i + 2]];
      for (let k = 0; k < 3; k++) out.push(r[k][0] * x + r[k][1] * y + r[k][2] * z + r[k][3]);
    }
  }
  return out;
}

/** Everything of a drawing but the positions: what a copy must give exactly. */
export function drawingContent(meshes: readonly RenderMesh[]): unknown[] {
  return meshes.map((m) => [
    m.primitive,
    m.vertexCount,
    Array.from(m.indices),
    Array.from(m.colors.array.subarray(0, 4 * Math.min(m.vertexCount, m.coloredCount))),
    m.transparent,
  ]);
}

/** A plan view of a model with one plan layer, built as the editor builds it in 2D. */
export function planView(model: Model): { layers: LayerTable; scene: Scene; builder: SceneBuilder; input: () => SceneBuildInput } {
  const layers = new LayerTable();
  layers.set(new Layer('0'));
  const scene = new Scene();
  for (const id of ELEMENT_LAYERS) scene.addLayer(id);
  const builder = new SceneBuilder();
  const input = (): SceneBuildInput => ({ model, layers, is2d: true, enteredGroup: null, splitIds: new Set(), selectedIds: new Set(), keepSplit: false, selectedSingle: null });
  return { layers, scene, builder, input };
}
