// The first look at a read STL file: its size, triangle count, volume, surface and colour
// convention beside a preview. OK takes the mesh on (to the mesh import dialog), Close drops it.

import { formatLength } from '../foundation/units';
import { meshFacts } from '../exchange/mesh-export';
import type { StlReadResult } from '../mesh/stl';
import type { TriMesh } from '../mesh/trimesh';
import { meshToRenderMesh } from '../scene/conversions';
import { RenderGroup } from '../scene/scene-object';
import { FieldLabel, Label } from '../toolkit/buttons';
import { showDialog } from '../toolkit/dialogs';
import { PreviewView } from '../toolkit/preview-view';
import { addClass, FieldSet, lazyTranslationFunction, Panel, setFixedHeight, type Widget } from '../toolkit/widget';
import { helpIcon } from './library-dialogs';

const tr = lazyTranslationFunction('app', 'import-stl-dialog');

function row(caption: string, value: string): Panel {
  return addClass(new Panel(1, [addClass(new FieldLabel(caption), 'space-right'), new Label(value)]), 'center');
}

function colourText(stl: Pick<StlReadResult, 'hasColors' | 'colorMode'>): string {
  if (!stl.hasColors) return tr('no-color', 'None');
  return stl.colorMode === 2 ? tr('rgb15', 'RGB15') : tr('bgr15', 'BGR15');
}

/** Shows what the file holds; answers the mesh on OK, null otherwise. */
export async function stlImportDialog(stl: Pick<StlReadResult, 'hasColors' | 'colorMode' | 'complete'>, mesh: TriMesh, unit = 'mm'): Promise<TriMesh | null> {
  const facts = meshFacts([mesh]);
  const length = (v: number) => formatLength(v, unit);
  const dimensions = new FieldSet(tr('dimensions', 'Dimensions'), undefined, [
    row(tr('length', 'Length:'), length(facts.size.x)),
    row(tr('width', 'Width:'), length(facts.size.y)),
    row(tr('height', 'Height:'), length(facts.size.z)),
  ]);
  const info = new FieldSet(tr('info', 'Info'), undefined, [
    row(tr('triangles', 'Triangles:'), String(facts.triangles)),
    row(tr('volume', 'Volume:'), facts.volume.toFixed(1) + ' mm³'),
    row(tr('surface', 'Surface:'), facts.surface.toFixed(1) + ' mm²'),
    row(tr('color', 'Color:'), colourText(stl)),
  ]);
  const options = new FieldSet(tr('options', 'Options'));
  const view = new PreviewView();
  const holder = new Panel(2, [view]);
  setFixedHeight(holder, 260);
  try {
    view.set(new RenderGroup([meshToRenderMesh(mesh)]));
  } catch (e) {
    console.warn('STL preview failed', e);
  }
  const children: Widget[] = [dimensions, info, options, holder];
  // A file cut short still shows what it holds, and says that it is not all.
  if (!stl.complete) children.unshift(addClass(new Label(tr('incomplete', 'The file ends before all the triangles it announces: only those read are shown.')), 'space-bottom'));
  const result = await showDialog(tr('title', 'Import STL'), new Panel(2, children), ['CLOSE', 'OK'], {
    headerIcons: [helpIcon('import-stl')],
  });
  return result === 'OK' ? mesh : null;
}
