// The built-in element types' part in a document: drawn paths and connector
// lines with the "rect" path shape, symbols and images, annotations (text
// boxes, dimension lines, guidelines, the compass), and the container and
// solid types; the symbol catalogue; and the conversion of older texts into
// text boxes.

import type { DocumentServices, ElementRegistry } from '../document/element';
import { registerShapeFamily, shapeFamilyById } from '../foundation/shape-families';
import { Compass } from './compass';
import { ConnectorLine } from './connector-line';
import { DimensionLine } from './dimension-line';
import { Guideline } from '../document/guideline';
import { Image2d } from './image2d';
import { installSolids } from './install-solids';
import { Path } from './path';
import { RECT_FAMILY_ID, rectShapeFamily } from './rect-family';
import { Shape } from './shape';
import { registerBuiltinSymbols } from './symbols';
import { TextRect, textRectBridge } from './text-rect';

/** Registers the element types of this subsystem; running it again changes nothing. */
export function installElements(registry: ElementRegistry, services: DocumentServices): void {
  registry.register('Path', () => new Path());
  registry.register('ConnectorLine', () => new ConnectorLine());
  registry.register('Shape', () => new Shape());
  registry.register('Image2d', () => new Image2d());
  registry.register('TextRect', () => new TextRect());
  registry.register('DimensionLine', (madeFor) => new DimensionLine(madeFor));
  registry.register('Guideline', () => new Guideline());
  registry.register('Compass', () => new Compass());
  installSolids(registry, services);
  if (shapeFamilyById(RECT_FAMILY_ID) !== rectShapeFamily) registerShapeFamily(rectShapeFamily);
  registerBuiltinSymbols();
  services.textRects = textRectBridge;
}
