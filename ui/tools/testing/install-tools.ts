// Tools on an editor a test made itself: the window's tools that edit drawn elements, and
// those that edit in place, each in the window's order.

import { editorKitOf, type EditorKit } from '../../editor/kit';
import type { VectorEditor } from '../../editor/vector-editor';
import { TOOLS } from '../../app/tool-list';
import { drawingTools } from '../drawing-tools';
import type { DrawingToolServices } from '../services';
import { imageTool } from '../image/install';
import { multipartTool } from '../multipart/install';
import { textBoxTool } from '../text-box/install';
import { transformTool } from '../transform/install';

/** The path, polygon, shape, mesh, loft and parametric editors (every tool that edits drawn elements). */
export function installDrawingTools(editor: VectorEditor, services: DrawingToolServices = {}): EditorKit {
  const kit = editorKitOf(editor);
  kit.install(drawingTools(TOOLS), services);
  return kit;
}

/** The text box and shape text, image and multipart editors. */
export function installInPlaceTools(editor: VectorEditor, services: DrawingToolServices = {}): EditorKit {
  const kit = editorKitOf(editor);
  kit.install([textBoxTool, imageTool, multipartTool], services);
  return kit;
}

/** The rotate and translate modes behind the transform commands. */
export function installTransformTool(editor: VectorEditor): EditorKit {
  const kit = editorKitOf(editor);
  kit.install([transformTool], {});
  return kit;
}
