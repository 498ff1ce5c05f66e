// The window's tools, in the order they are installed: the order in which their context-menu
// entries are listed and their element editors are offered. Adding a tool is its folder and
// one line here.

import type { Tool } from './services';
import { elementNameTool } from './element-name/install';
import { trackSideTool } from './track-side/install';
import { dimensionTool } from './dimension/install';
import { pathTool } from './path/install';
import { polygonTool } from './polygon/install';
import { shapeFamilyTool } from './shape-family/install';
import { meshTool } from './mesh/install';
import { loftTool } from './loft/install';
import { parametricTool } from './parametric/install';
import { textBoxTool } from './text-box/install';
import { imageTool } from './image/install';
import { multipartTool } from './multipart/install';
import { transformTool } from './transform/install';
import { drawingTool } from './drawing/install';
import { connectorTool } from './connector/install';
import { trackLayingTool } from './track-laying/install';
import { flexTool } from './flex/install';
import { arcTool } from './arc/install';
import { closeGapTool } from './close-gap/install';
import { measureTool } from './measure/install';
import { elementInfoTool } from './element-info/install';
import { moduleEditorTool } from './module-editor/install';

export const TOOLS: readonly Tool[] = [
  elementNameTool,
  trackSideTool,
  dimensionTool,
  pathTool,
  polygonTool,
  shapeFamilyTool,
  meshTool,
  loftTool,
  parametricTool,
  textBoxTool,
  imageTool,
  multipartTool,
  transformTool,
  drawingTool,
  connectorTool,
  trackLayingTool,
  flexTool,
  arcTool,
  closeGapTool,
  measureTool,
  elementInfoTool,
  moduleEditorTool,
];

export { drawingTools } from './drawing-tools';
export type { Tool, ToolServices, DrawingToolServices } from './services';
