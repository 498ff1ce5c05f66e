// Polygons open in the polygon editor.

import type { EditorKit } from '../../editor/kit';
import { Polygon } from '../../track/segments';
import { PolygonEditorMode } from './polygon-mode';

export const polygonTool = {
  id: 'polygon',
  drawing: true,
  install(kit: EditorKit): void {
    kit.registerElementEditor((e) => (e instanceof Polygon ? new PolygonEditorMode() : null));
  },
};
