// What the model inspector lists: the element types of a model, and the
// tree of its elements narrowed to a type and to the selection, each entry
// named by its display name or type and its id.

import { PlacedElement, type Element } from '../document/element';

export interface InspectorEntry {
  id: string;
  text: string;
  children: InspectorEntry[];
}

export interface InspectorFilter {
  /** An element type, or null for all. */
  type: string | null;
  /** Only elements that are selected or hold a selected element. */
  onlySelected: boolean;
  selected: ReadonlySet<string>;
}

/** Every element type found in the tree, sorted. */
export function inspectorTypes(elements: readonly Element[]): string[] {
  const types = new Set<string>();
  const walk = (list: readonly Element[]) => {
    for (const e of list) {
      types.add(e.type);
      walk(e.children ?? []);
    }
  };
  walk(elements);
  return [...types].sort((a, b) => a.localeCompare(b));
}

/** The entry text: the display name of a placed element, else its type; " — " and the id when there is one. */
export function inspectorText(e: Element): string {
  const name = e instanceof PlacedElement ? e.displayName() || e.type : e.type;
  return e.id ? name + ' — ' + e.id : name;
}

/** The entries of the elements that match the filter themselves or through a descendant. */
export function inspectorEntries(
  elements: readonly Element[],
  filter: InspectorFilter,
): InspectorEntry[] {
  const build = (
    e: Element,
  ): { entry: InspectorEntry; matches: boolean; holdsSelected: boolean } => {
    const kids = (e.children ?? []).map(build);
    const holdsSelected = filter.selected.has(e.id) || kids.some((k) => k.holdsSelected);
    const own =
      (filter.type === null || e.type === filter.type) && (!filter.onlySelected || holdsSelected);
    const shown = kids.filter((k) => k.matches);
    return {
      entry: { id: e.id, text: inspectorText(e), children: shown.map((k) => k.entry) },
      matches: own || shown.length > 0,
      holdsSelected,
    };
  };
  return elements
    .map(build)
    .filter((b) => b.matches)
    .map((b) => b.entry);
}
