// The import preview of a 3D file: the model as it will come in, its size, a scale from the
// model's scale to the plan's, and which axis points up. OK answers the placement transform,
// Close answers null (nothing is imported).

import { worldTransform, type Element } from '../document/element';
import { Group } from '../elements/group';
import { transformedMesh } from '../elements/solid-helpers';
import { TriangleMesh } from '../elements/triangle-mesh';
import { placementTransform, type UpAxis } from '../exchange/import-dispatch';
import { matrix4Multiply, type Matrix4 } from '../geometry/matrix';
import { meshToRenderMesh } from '../scene/conversions';
import { RenderGroup } from '../scene/scene-object';
import { FieldLabel, Label } from '../toolkit/buttons';
import { showDialog } from '../toolkit/dialogs';
import { SingleSelect } from '../toolkit/inputs';
import { PreviewView } from '../toolkit/preview-view';
import { defaultScaleFactorCalculator, setFactorLabel, setFromLabel, setToLabel } from '../toolkit/scale-inputs';
import { addClass, lazyTranslationFunction, Panel, setFixedHeight, type Widget } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'import-placement-dialog');

/** The triangle meshes of a group in the group's coordinates, for the preview. */
function previewObject(preview: Group): RenderGroup {
  const meshes = [];
  const stack: Element[] = [preview];
  while (stack.length > 0) {
    const e = stack.pop()!;
    if (e instanceof TriangleMesh) {
      const world = worldTransform(e, true);
      const m = e.extraTransform ? matrix4Multiply(world, e.extraTransform) : world;
      meshes.push(meshToRenderMesh(transformedMesh(e.mesh, m)));
    }
    stack.push(...e.getChildren());
  }
  return new RenderGroup(meshes);
}

export interface PlacementOptions {
  title?: string;
  summary?: string;
  upAxis: UpAxis;
}

/** Shows the preview; answers the transform the user chose, or null for Close. */
export async function importPlacementDialog(preview: Group, options: PlacementOptions): Promise<Matrix4 | null> {
  const view = new PreviewView();
  const holder = new Panel(2, [view]);
  setFixedHeight(holder, 280);
  let factor = 1;
  const scale = defaultScaleFactorCalculator((_from, _to, f) => (factor = f));
  setFromLabel(scale, tr('model-scale', 'Model scale'));
  setToLabel(scale, tr('target-scale', 'Target scale'));
  setFactorLabel(scale, tr('scale-factor', 'Scale factor'));
  const up = new SingleSelect([
    { id: 'z', text: tr('z-up', 'Z is up (leave as it is)') },
    { id: 'y', text: tr('y-up', 'Y is up (turn upright)') },
  ]);
  up.setValue(options.upAxis, true);
  const children: Widget[] = [holder, scale, addClass(new Panel(2, [new FieldLabel(tr('up-axis', 'Up axis')), up]), 'space-top')];
  if (options.summary) children.splice(1, 0, addClass(new Label(options.summary), 'space-bottom'));
  try {
    view.set(previewObject(preview));
  } catch (e) {
    // Without a preview the choice can still be made.
    console.warn('Import preview failed', e);
  }
  const result = await showDialog(options.title || tr('title', 'Import'), new Panel(2, children), ['CLOSE', 'OK']);
  if (result !== 'OK') return null;
  return placementTransform(factor, up.getValue() === 'y' ? 'y' : 'z');
}
