// The shipped object repositories (stations, trees, bridges…) and what the repository dialog
// keeps of them: each repository is a ZVL document of RepObject elements, each holding one
// object and the scale it was modelled for.

import { PlacedElement, type DocumentContext, type Element } from '../document/element';
import { loadZvlFromUrl, type FetchFunction } from '../document/plan-document';
import { RepObject } from '../document/plan-elements';

/** The repositories in the order the dialog offers them, with their asset paths. */
export const OBJECT_REPOSITORY_ASSETS: readonly (readonly [string, string])[] = [
  ['stations', 'objects/stations.zvl'],
  ['trees', 'objects/trees.zvl'],
  ['bridges', 'objects/bridges.zvl'],
  ['buildings', 'objects/buildings.zvl'],
  ['environment', 'objects/environment.zvl'],
  ['houses', 'objects/houses.zvl'],
  ['tables', 'objects/tables.zvl'],
  ['mainline-signals', 'objects/mainline-signals.zvl'],
];

/** The asset path of a repository name; undefined for an unknown one. */
export function repositoryAsset(name: string): string | undefined {
  return OBJECT_REPOSITORY_ASSETS.find(([n]) => n === name)?.[1];
}

export interface RepositoryContents {
  /** The objects, each carrying its RepObject's id. */
  objects: PlacedElement[];
  /** The scale each object was modelled for, by object id (only positive ones). */
  scales: Map<string, number>;
}

/** The objects of a read repository document: the first placed child of every RepObject. */
export function repositoryContents(root: Element): RepositoryContents {
  const objects: PlacedElement[] = [];
  const scales = new Map<string, number>();
  for (const rep of root.getChildren()) {
    if (!(rep instanceof RepObject)) continue;
    const object = rep.getChildren()[0];
    if (!(object instanceof PlacedElement)) continue;
    object.id = rep.id;
    objects.push(object);
    if (Number.isFinite(rep.scale) && rep.scale > 0) scales.set(rep.id, rep.scale);
  }
  return { objects, scales };
}

/** Fetches and reads a repository; rejects with "<path> not available: …" or "<path> is not an ZVL document". */
export async function loadRepository(
  path: string,
  context: DocumentContext | null,
  fetchFn?: FetchFunction,
): Promise<RepositoryContents> {
  return repositoryContents(await loadZvlFromUrl(path, context, fetchFn));
}

/** The first child of every RepObject of the repository at the asset path. */
export async function loadRepositoryObjects(
  path: string,
  context: DocumentContext | null,
  fetchFn?: FetchFunction,
): Promise<PlacedElement[]> {
  return (await loadRepository(path, context, fetchFn)).objects;
}

/**
 * The uniform factor that brings an object modelled at 1:from to a plan at 1:to (a 1:87 house in
 * a 1:160 plan shrinks to 87/160); 1 while either scale is unknown.
 */
export function repositoryScaleFactor(from: number | undefined, to: number | undefined): number {
  if (from === undefined || to === undefined || !(from > 0) || !(to > 0)) return 1;
  const f = from / to;
  return Number.isFinite(f) && f > 0 ? f : 1;
}

/** What the dialog remembers between its openings in one window. */
export class RepositorySession {
  /** The repository shown last; the first opening shows "stations". */
  last = 'stations';
  /** The repositories read so far; a failed read is not kept, so choosing it again tries again. */
  readonly loaded = new Map<string, RepositoryContents>();
}
