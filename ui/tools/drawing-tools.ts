// The tools of a list that edit drawn elements: a drawing editor of its own (the module
// editor's drawing of a piece) takes these.

import type { EditorTool } from '../editor/kit';
import type { DrawingToolServices, Tool } from './services';

export function drawingTools(tools: readonly Tool[]): readonly EditorTool<DrawingToolServices>[] {
  return tools.filter((t) => t.drawing);
}
