// Edits that put new elements into the plan: an inserted element placed in
// view and dragged until the release, a copy of the selection dragged the
// same way, and elements replaced by others in one change group.

import type { Plane } from '../geometry/plane';
import { poseFromMatrix } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import type { Vec3 } from '../geometry/vec3';
import { PlacedElement, worldTransform, type DocumentContext, type Element } from '../document/element';
import {
  copyWithoutExternalLinks,
  inChangeGroup,
  orderBySelection,
  replaceElements as replaceModelElements,
  type Model,
} from '../document/model';
import type { EditMode } from './edit-mode';
import type { EditorSelection } from './editor-selection';
import type { EditorSettings } from './editor-settings';
import { insertPose } from './insert';
import type { PlanSettings } from './plan-settings';
import type { EditorView } from './view-port';

/** What the edits use of the editor. */
export interface ElementEditsOwner {
  readonly model: Model;
  readonly context: DocumentContext;
  readonly settings: EditorSettings;
  readonly view: EditorView | null;
  readonly workingPlane: Plane;
  readonly mode: EditMode | null;
  readonly selection: EditorSelection;
  readonly planSettings: PlanSettings;
  readonly input: { readonly pointer: { readonly ray: Ray3 | null }; planPointOf(ray: Ray3 | null): Vec3 | null };
  leaveMode(): void;
  startDrag(elements: readonly PlacedElement[], existing: boolean, startPoint?: Vec3 | null): void;
  refreshScene(): void;
}

export class ElementEdits {
  constructor(private readonly owner: ElementEditsOwner) {}

  /** Places a new element under the view centre (or in the looked-at part of the working plane) and drags it until the release. */
  insert(element: PlacedElement): void {
    const o = this.owner;
    if (o.mode) o.leaveMode();
    element.context = o.context;
    element.initialize();
    o.planSettings.preloadTextures([element]);
    if (o.view) {
      const pose = insertPose(o.view, o.workingPlane, element.baseOffset(), o.settings.get('placeOnSurface'));
      if (pose) element.pose = pose;
    }
    o.startDrag([element], false, element.pose.position.clone());
  }

  /** Copies the selection (links among the copies kept) and drags the copies. */
  duplicateSelection(): void {
    const o = this.owner;
    const selection = o.selection.elements();
    if (!selection.length) return;
    const ordered = orderBySelection(o.model.elements, selection) as PlacedElement[];
    const copies = copyWithoutExternalLinks(ordered) as PlacedElement[];
    copies.forEach((c, i) => {
      const world = worldTransform(ordered[i], true);
      c.frame = '';
      c.pose = poseFromMatrix(world);
    });
    const at = o.input.planPointOf(o.input.pointer.ray) ?? copies[0]?.pose.position ?? null;
    o.startDrag(copies, false, at);
  }

  /** Deletes the old elements and adds the new ones (fresh ids) under their common parent, in one change group. */
  replace(oldElements: readonly Element[], newElements: readonly Element[], select: boolean): void {
    const o = this.owner;
    const model = o.model;
    inChangeGroup(model, () => replaceModelElements(model, oldElements, newElements));
    o.planSettings.preloadTextures(newElements.filter((e): e is PlacedElement => e instanceof PlacedElement));
    o.refreshScene();
    if (select) {
      const stored = newElements.map((e) => model.findElement(e.id)).filter((e): e is PlacedElement => e instanceof PlacedElement);
      o.selection.select(stored, true);
    }
  }
}
