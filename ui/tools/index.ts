// The window's tools, in the order they are installed: the order in which their context-menu
// entries are listed and their element editors are offered. Adding a tool is its folder and
// one line here.

import type { Tool } from './services';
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
import { arcTool } from './arc/install';

export const TOOLS: readonly Tool[] = [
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
  arcTool,
];

export { drawingTools } from './drawing-tools';
export type { Tool, ToolServices, DrawingToolServices } from './services';
