// The parametric structures' part in a document: the loft element type and
// the "cross-section" path-shape family its profile comes from.

import type { DocumentServices, ElementRegistry } from '../document/element';
import { registerShapeFamily, shapeFamilyById } from '../foundation/shape-families';
import { CROSS_SECTION_FAMILY_ID, crossSectionShapeFamily } from './cross-section';
import { ParamLoft } from './loft';

/** Registers the types of this subsystem; running it again changes nothing. */
export function installStructures(registry: ElementRegistry, _services: DocumentServices): void {
  registry.register('ParamLoft', () => new ParamLoft());
  if (shapeFamilyById(CROSS_SECTION_FAMILY_ID) !== crossSectionShapeFamily) registerShapeFamily(crossSectionShapeFamily);
}
