// The window's tools, in the order they are installed: the order in which their context-menu
// entries are listed and their element editors are offered (their toolbar buttons go by
// rank). Adding a tool is its folder under ui/tools and one line here.

import type { Tool } from '../tools/services';
import { scaleTool } from '../tools/scale/install';
import { elementNameTool } from '../tools/element-name/install';
import { trackSideTool } from '../tools/track-side/install';
import { dimensionTool } from '../tools/dimension/install';
import { pathTool } from '../tools/path/install';
import { polygonTool } from '../tools/polygon/install';
import { shapeFamilyTool } from '../tools/shape-family/install';
import { meshTool } from '../tools/mesh/install';
import { loftTool } from '../tools/loft/install';
import { parametricTool } from '../tools/parametric/install';
import { textBoxTool } from '../tools/text-box/install';
import { imageTool } from '../tools/image/install';
import { multipartTool } from '../tools/multipart/install';
import { transformTool } from '../tools/transform/install';
import { drawingTool } from '../tools/drawing/install';
import { connectorTool } from '../tools/connector/install';
import { trackLayingTool } from '../tools/track-laying/install';
import { flexTool } from '../tools/flex/install';
import { arcTool } from '../tools/arc/install';
import { closeGapTool } from '../tools/close-gap/install';
import { measureTool } from '../tools/measure/install';
import { elementInfoTool } from '../tools/element-info/install';
import { moduleEditorTool } from '../tools/module-editor/install';

export const TOOLS: readonly Tool[] = [
  scaleTool,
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
