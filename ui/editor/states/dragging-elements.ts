// Elements following the pointer: the selection grabbed by a press, or new
// elements (inserted, duplicated, pasted, dropped from the palette). The
// state holds the drag session (one change group from the start to the
// drop, see `DragSession`), the selection before the drag and the snap
// guides of the last move. A press or the release drops the elements,
// Escape puts everything back, a right press is swallowed.

import { PlacedElement } from '../../document/element';
import { vec3Sub, type Vec3 } from '../../geometry/vec3';
import { DragSession, largestDimension, type DragEnvironment } from '../drag';
import { NO_KEYS } from '../modifiers';
import { editableElements, onVisibleLayer } from '../selection';
import { beginDragSnapping, type SnapGuide } from '../snapping';
import { InteractionState, type DragPress, type PointerInput, type StateContext } from './state';

/** How far (CSS pixels, right and down) a paste made away from the plan lands from its original. */
export const PASTE_OFFSET = 20;

export class DraggingElementsState extends InteractionState {
  readonly name = 'dragging_elements';
  override readonly takesPresses = true;
  /** The running drag; none once it ended (or when the state was put in force by name). */
  session: DragSession | null = null;
  /** The plug-in guides of the last move, drawn with the decorations. */
  private lastGuides: SnapGuide[] = [];

  constructor(
    ctx: StateContext,
    /** The selection the listeners were last told of before the drag took the selection over. */
    private selectionBefore: readonly string[] | null = null,
  ) {
    super(ctx);
  }

  /**
   * Opens the drag of the elements and puts it in force: the session's change group, the
   * selection taken over by the dragged elements, their snapping. On a failure the drag is
   * dropped, the selection emptied and the error passed on.
   */
  static begin(ctx: StateContext, elements: readonly PlacedElement[], existing: boolean, startPoint?: Vec3 | null, press?: DragPress): void {
    const state = new DraggingElementsState(ctx, [...ctx.selection.ids]);
    let session: DragSession;
    try {
      session = DragSession.start(state.environment(), elements, existing, ctx.workingPlane, ctx.enteredGroup, startPoint);
      if (press?.dragPlane) session.plane = press.dragPlane;
      state.session = session;
      ctx.selection.adopt(session.elements);
      session.snap = beginDragSnapping({
        context: ctx.snapping.context(),
        elements: session.elements,
        existing,
        startPoint: press?.point ?? session.startPoint,
        plane: press ? press.plane : ctx.workingPlane,
        ray: press?.ray ?? ctx.input.pointer.ray,
        excludedIds: state.snapExclusions(),
        allElements: editableElements(ctx.selection.scope()),
        plugins: ctx.snapping.plugins,
        dragSnapHook: ctx.hooks.dragSnapHook ?? null,
      });
    } catch (e) {
      const open = state.session;
      state.session = null;
      if (open && !open.isClosed) open.cancel();
      ctx.selection.resetIds([]);
      ctx.refreshScene();
      throw e;
    }
    ctx.enterState(state);
    ctx.refreshScene(true);
    ctx.context.data.interaction?.interactionStarted();
    ctx.hooks.onDragStarted?.(session.elements);
  }

  private environment(): DragEnvironment {
    const c = this.ctx;
    return {
      model: c.model,
      view: c.view!,
      snapContext: () => c.snapping.context(),
      excludedIds: () => this.snapExclusions(),
      followers: () => this.followers(),
      relinkCandidates: () => editableElements(c.selection.scope()).filter((e) => onVisibleLayer(e, c.layers)),
      groundSnapping: () => c.settings.get('snapGround'),
      sceneExtent: () => {
        const b = c.scene.bounds();
        return b.isEmpty ? 0 : largestDimension(b.size());
      },
    };
  }

  /** Elements linked to the dragged ones (either way), which follow them. */
  private followers(): PlacedElement[] {
    const model = this.ctx.model;
    const out: PlacedElement[] = [];
    for (const id of this.ctx.selection.relatedIds) {
      const e = model.findElement(id);
      if (e instanceof PlacedElement) out.push(e);
    }
    return out;
  }

  /** The dragged elements and those related to them: nothing snaps onto them. */
  override snapExclusions(): Set<string> {
    const ids = new Set<string>(this.ctx.selection.relatedIds);
    for (const e of this.session?.elements ?? []) ids.add(e.id);
    return ids;
  }

  override guides(): readonly SnapGuide[] {
    return this.lastGuides;
  }

  override leave(): void {
    this.ctx.services.presence.dragged([], null);
  }

  override pointerDown(input: PointerInput): boolean {
    if (input.button === 2) {
      this.ctx.input.suppressContextMenu();
      this.ctx.hooks.onRightPressWhileDragging?.();
    }
    // What follows the pointer is dropped where the press is, moved there or not.
    else if (input.button === 0) this.move(input);
    return true;
  }

  override pointerMove(input: PointerInput): boolean {
    this.ctx.input.autoPan(input.screenPoints[0] ?? null);
    this.move(input);
    return true;
  }

  override pointerUp(_input: PointerInput): boolean {
    this.ctx.input.stopAutoPan();
    this.drop();
    return true;
  }

  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.cancel();
    return true;
  }

  /** The elements follow the pointer's ray. */
  move(input: PointerInput): void {
    const c = this.ctx;
    const drag = this.session;
    const ray = input.rays[0];
    if (!drag || !ray) return;
    if (!drag.move(ray, input.modifiers)) return;
    this.lastGuides = drag.lastSnap?.guides ?? [];
    c.refreshSelectionLayer();
    c.services.presence.dragged(
      drag.elements.map((e) => e.id),
      vec3Sub(drag.point, drag.startPoint),
    );
    c.requestRedraw();
  }

  /** Records the drag as one undo step, reconnects the dropped elements and returns to navigation. */
  drop(): void {
    const drag = this.session;
    if (!drag) {
      console.trace('not dragging elements');
      return;
    }
    const hooks = this.ctx.hooks;
    this.ctx.input.stopAutoPan();
    try {
      drag.end((elements, model) => {
        try {
          hooks.onAfterDrop?.(elements, model);
        } catch (e) {
          console.error('VectorEditor: onAfterDrop failed', e);
        }
      });
    } finally {
      this.finish();
    }
  }

  /** Drops the drag: the model is as before it; the selection keeps the ids that still exist. */
  cancel(): void {
    const drag = this.session;
    if (!drag) return;
    const c = this.ctx;
    c.input.stopAutoPan();
    const ids = [...c.selection.ids];
    drag.cancel();
    c.selection.resetIds(ids.filter((id) => c.model.findElement(id) instanceof PlacedElement));
    this.finish();
  }

  private finish(): void {
    const c = this.ctx;
    const before = this.selectionBefore;
    this.selectionBefore = null;
    this.session = null;
    this.lastGuides = [];
    c.context.data.interaction?.interactionEnded();
    c.returnToNavigation();
    c.selection.refreshAnchorInstances();
    c.selection.forgetRelated();
    c.picking.forgetIndex();
    c.refreshScene();
    // A drag of new elements (dropped, pasted, inserted) leaves them selected, and a cancelled one
    // what is left: the listeners (the mode chooser, the panels) hear of it as of any selection.
    const now = c.selection.ids;
    if (before && (before.length !== now.length || before.some((id, i) => id !== now[i]))) c.selection.select(c.selection.elements(), true);
    c.modes.dragEnded();
  }

  /**
   * Puts the new elements of a drag just started (a paste) where the user sees them at once:
   * their first element's position under the pointer while it is over the plan; with the pointer
   * elsewhere a little right of and below where they were, never hidden under what they were
   * copied from. From there they follow the pointer as ever.
   */
  placeNew(): void {
    const c = this.ctx;
    const drag = this.session;
    const view = c.view;
    if (!drag || !view) return;
    let target = c.input.overPlan ? c.input.pointer.screen : null;
    let modifiers = drag.modifiers;
    if (!target) {
      const from = view.toScreen(drag.startPoint);
      if (!from) return;
      const step = PASTE_OFFSET * (view.pixelRatio() || 1);
      // (screen y counts upwards)
      target = { x: from.x + step, y: from.y - step };
      // Off by a few pixels only: snapping would pull the copy straight back onto its original.
      modifiers = { ...modifiers, disableSnapping: true };
    }
    const ray = view.screenRay(target);
    if (!ray) return;
    this.move({ keys: NO_KEYS, buttons: 0, button: 0, rays: [ray], screenPoints: [target], isTouch: false, modifiers, planPoint: c.input.planPointOf(ray), snap: null });
  }
}
