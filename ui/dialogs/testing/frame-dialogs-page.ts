// Page script of the frame dialogs' browser test: the object repository over small repositories
// served from memory (some of them failing), and the display settings with their changes recorded.

import { PlacedElement, registerElementType } from '../../document/element';
import { ObjectRepository, RepObject } from '../../document/plan-elements';
import type { Matrix4 } from '../../geometry/matrix';
import { railDisplayFromJson, railDisplayToJson } from '../../document/rail-display';
import { openAnnotationRefreshDialog } from '../annotation-refresh-dialog';
import {
  countRefresh,
  type AnnotationRegionEntry,
  type RegionStatus,
} from '../annotation-refresh-model';
import { openDisplayOverridesDialog } from '../display-overrides-dialog';
import { openObjectRepositoryDialog } from '../object-repository-dialog';
import { RepositorySession } from '../object-repository-model';

/** An object that notes the factor it was scaled by in its label. */
class Thing extends PlacedElement {
  constructor() {
    super();
    this.type = 'Thing';
  }
  override getScaled(m: Matrix4): PlacedElement {
    const c = this.clone() as PlacedElement;
    c.label = 'x' + m.rows[0][0].toFixed(4);
    return c;
  }
}
registerElementType('ObjectRepository', () => new ObjectRepository());
registerElementType('RepObject', () => new RepObject());
registerElementType('Thing', () => new Thing());

const session = new RepositorySession();
const fetched: string[] = [];
const logged: string[] = [];
let failing = new Set<string>();
let answer: string | null | undefined;

/** A repository of two objects named after it, the first modelled for 1:87. */
function repositoryText(name: string): string {
  return `<ObjectRepository name="${name}"><RepObject name="${name} one" scale="87"><Thing name="a"/></RepObject><RepObject name="${name} two"><Thing name="b"/></RepObject></ObjectRepository>`;
}

/** Opens the object repository for a 1:160 plan; the repositories named in `fail` answer 404. */
export function openRepository(fail: string[] = []): void {
  failing = new Set(fail);
  answer = undefined;
  void openObjectRepositoryDialog(null, null, 160, {
    session,
    log: { error: (text: string) => void logged.push(text) },
    fetch: async (url) => {
      const name = String(url)
        .replace(/^objects\//, '')
        .replace(/\.zvl$/, '');
      fetched.push(name);
      if (failing.has(name)) return new Response(null, { status: 404, statusText: 'Not Found' });
      return new Response(repositoryText(name));
    },
  }).then((o) => (answer = o ? o.id + ' ' + (o.label || 'x1') : null));
}

export const repositoryAnswer = (): string | null | undefined => answer;
export const fetchedRepositories = (): string[] => [...fetched];
export const loggedErrors = (): string[] => [...logged];

let changes: unknown[] = [];
let overridesAnswer: unknown = undefined;

/** Opens the display settings on a stored record; every change is recorded in its stored form. */
export function openOverrides(record: unknown): void {
  changes = [];
  overridesAnswer = undefined;
  void openDisplayOverridesDialog(railDisplayFromJson(record), (r) =>
    changes.push(railDisplayToJson(r)),
  ).then((r) => (overridesAnswer = r ? railDisplayToJson(r) : null));
}

export const overrideChanges = (): unknown[] => changes;
export const overridesResult = (): unknown => overridesAnswer;

const annotationCalls: string[] = [];
let annotationDone = false;

/** Opens the track annotation refresh dialog over regions [id, status, index?]; what it asks is recorded. */
export function openAnnotations(regions: [string, RegionStatus, number | null][]): void {
  annotationCalls.length = 0;
  annotationDone = false;
  const entries: AnnotationRegionEntry[] = regions.map(([id, status, index]) => ({
    id: 'region:' + id,
    markers: [id + 'a', id + 'b'],
    kind: 'tunnel',
    name: id,
    track: status === 'dangling' ? '' : 'G1',
    markerCount: status === 'dangling' ? 0 : 2,
    status,
    ...(index === null ? {} : { index }),
  }));
  void openAnnotationRefreshDialog({
    regions: () => entries,
    kindLabel: () => 'Tunnel',
    rename: (r, name) => void annotationCalls.push('rename ' + r.id + ' ' + name),
    select: (ids) => void annotationCalls.push('select ' + ids.join(',')),
    editRegion: (id) => void annotationCalls.push('edit ' + id),
    refresh: (rs) => {
      annotationCalls.push('refresh ' + rs.map((r) => r.id).join(','));
      return countRefresh(rs.map((r) => (r.status === 'stale' ? 'applied' : r.status)));
    },
  }).then(() => (annotationDone = true));
}

export const annotationRequests = (): string[] => [...annotationCalls];
export const annotationDialogDone = (): boolean => annotationDone;
