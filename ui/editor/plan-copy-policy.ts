// How the plan view shares the drawings of an element type whose elements
// it compares by what they draw: the scene builder draws every such element
// whose drawing in its own frame equals another's as a copy of one object,
// placed by the element's world transform. The element types that want this
// register their policy in their install step; the builder knows no element
// type itself.

import type { PlacedElement } from '../document/element';

/** What the scene builder asks of an element type to draw its elements as copies of shared drawings. */
export interface PlanCopyPolicy<E extends PlacedElement = PlacedElement> {
  /** Whether the element is of the type (an element takes the first registered policy that takes it). */
  takes(e: PlacedElement): e is E;
  /**
   * A key naming every input of the element's drawing in its own frame, or null when the
   * type names none for it: an element whose key an earlier one had takes that one's
   * drawing without building its own.
   */
  drawingKey(e: E): string | null;
  /**
   * What the element's drawing in its own frame is built from, compared item by item: while
   * none of them changed, the drawing the element was last drawn as still holds.
   */
  drawingBasis(e: E): readonly unknown[];
  /**
   * The ids of the elements whose drawings change with this one's (pieces joined to it): a
   * change of the element draws them again as well.
   */
  partners(e: E): readonly string[];
}

const policies: PlanCopyPolicy[] = [];

/** Registers an element type's policy; registering it again changes nothing. */
export function registerPlanCopyPolicy<E extends PlacedElement>(policy: PlanCopyPolicy<E>): void {
  if (!policies.includes(policy as PlanCopyPolicy)) policies.push(policy as PlanCopyPolicy);
}

/** The policy of an element's type, or null when its type registered none. */
export function planCopyPolicyOf(e: PlacedElement): PlanCopyPolicy | null {
  for (const p of policies) if (p.takes(e)) return p;
  return null;
}
