// Navigation, the root state: a press on the selection arms its drag, a
// press elsewhere on the plan view arms a selection rectangle, a Shift press
// selects a chain of linked elements from the anchor; a move hovers, marks
// the selection's snap point and starts what the press armed; a release that
// is a click selects (and a click on the single selected element opens its
// editor). With a mode in force the mode sees the release first.

import { planeFromPointNormal, type Plane } from '../../geometry/plane';
import type { Vec3 } from '../../geometry/vec3';
import { connectedGroup } from '../../document/links';
import { rayOnPlane } from '../drag';
import type { HandleBase } from '../handles/handle-base';
import type { PickResult } from '../pick';
import { RectangleSelectionState } from './rectangle-selection';
import { InteractionState, type PointerInput } from './state';

/** The plane distance the pointer must move from the first corner before a rectangle is drawn, mm. */
export const RECTANGLE_START = 1;

export class NavigationState extends InteractionState {
  readonly name = 'navigation';
  /** The press was on the selection: the first move drags it. */
  private dragArmed = false;
  /** The press was on the plan view: a move beyond `RECTANGLE_START` draws a rectangle from here. */
  private rectangleFrom: Vec3 | null = null;

  /** Forgets what the press armed. */
  disarm(): void {
    this.dragArmed = false;
    this.rectangleFrom = null;
  }
  /** Whether the press armed a drag or a rectangle. */
  get armed(): boolean {
    return this.dragArmed || this.rectangleFrom !== null;
  }

  override snapsMoves(modeActive: boolean): boolean {
    return modeActive;
  }

  override pointerDown(input: PointerInput): boolean {
    const c = this.ctx;
    const p = c.input.pointer;
    if (c.is2d && c.pointerEditing && input.planPoint) this.rectangleFrom = input.planPoint.clone();
    const element = p.pressHit?.element ?? null;
    if (!input.keys.shiftKey && element && c.selection.has(element)) {
      if (c.dragEnabled) this.dragArmed = true;
      return true;
    }
    if (input.keys.shiftKey && element) {
      if (c.selection.armChain(element)) this.rectangleFrom = null;
    } else c.selection.forgetChains();
    return this.armed;
  }

  override pointerMove(input: PointerInput): boolean {
    const c = this.ctx;
    const p = c.input.pointer;
    const ray = input.rays[0] ?? null;
    const hit = c.picking.pickAt(ray, input.screenPoints[0] ?? null);
    this.showHoverCursor(hit);
    if (c.selection.size > 0 && !p.buttonDown) c.snapping.highlight(c.selection.elements());
    c.hooks.onHover?.(input.planPoint, hit?.element ?? null);
    if (input.planPoint && c.services.paletteDrag.startAt(input.planPoint)) return true;
    if (this.dragArmed && hit) {
      this.disarm();
      return this.dragSelection(hit, input);
    }
    if (this.rectangleFrom) {
      const a = this.rectangleFrom;
      const at = input.planPoint;
      if (at && Math.hypot(at.x - a.x, at.y - a.y, at.z - a.z) > RECTANGLE_START) {
        this.rectangleFrom = null;
        const rectangle = new RectangleSelectionState(c, a);
        c.enterState(rectangle);
        rectangle.update(input);
      }
      return true;
    }
    this.dragArmed = false;
    return false;
  }

  override pointerUp(input: PointerInput): boolean {
    const c = this.ctx;
    const mode = c.mode;
    if (mode) {
      const handled = mode.pointerUp(input.screenPoints, input.button, input.modifiers);
      if (handled || mode.blocksDefaultClick()) {
        this.disarm();
        return true;
      }
      if (c.input.isClick(input)) {
        const clicked = c.input.pointer.pressHit?.element ?? null;
        const selected = c.selection.elements();
        if (selected.length === 1 && clicked === selected[0]) {
          this.disarm();
          return true;
        }
        c.leaveMode();
      }
    }
    this.clickSelect(input);
    const armed = this.armed;
    this.disarm();
    return armed;
  }

  /** Escape leaves the mode, or one group level. */
  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.ctx.leaveMode();
    return true;
  }

  private showHoverCursor(hit: PickResult<HandleBase> | null): void {
    const c = this.ctx;
    let cursor = 'default';
    if (hit?.handle) cursor = hit.handle.cursor;
    else if (hit?.element) cursor = c.selection.has(hit.element) ? 'pointer' : 'default';
    else if (c.view?.isOrthographic()) cursor = 'crosshair';
    c.view?.setCursor(cursor);
  }

  /** Starts the drag of the selection from a press on a selected element. */
  private dragSelection(hit: PickResult<HandleBase>, input: PointerInput): boolean {
    const c = this.ctx;
    const ray = input.rays[0] ?? null;
    const planPoint = input.planPoint;
    c.leaveMode();
    if (!c.enteredGroup) c.selection.normalise();
    c.drawSelectionDecorations();
    const elements = c.selection.elements();
    if (!elements.length || !planPoint) return false;
    const first = elements[0];
    let plane: Plane | null = null;
    let start: Vec3 = planPoint;
    if (!c.is2d && first.snapsToSurfaces() && first.placementTarget() === 'surface' && !first.alignsItselfOnSnap() && ray) {
      plane = planeFromPointNormal(hit.position, first.pose.right());
      start = rayOnPlane(plane, ray, false) ?? hit.position;
    }
    // The snap source is the dragged elements' point nearest to the press, measured in the plane through it.
    const through = planeFromPointNormal(hit.position, c.workingPlane.normal);
    c.startDrag(elements, true, start, { point: hit.position, plane: through, ray, dragPlane: plane });
    return true;
  }

  /** The click selection of a release. */
  private clickSelect(input: PointerInput): void {
    const c = this.ctx;
    const p = c.input.pointer;
    if (!c.pointerEditing || input.keys.shiftKey || !c.input.isClick(input)) return;
    const selection = c.selection;
    const clicked = p.pressHit?.element ?? null;
    const multiselect = input.modifiers.multiselect;
    const focus = selection.focus;
    const selected = selection.elements();
    if (selected.length && !multiselect) {
      if (selected.length === 1 && selected[0] === clicked && !p.isDoubleClick) {
        c.openElementEditor(clicked);
        return;
      }
      selection.clear(true);
    }
    if (!clicked) {
      if (selected.length && !multiselect) selection.notify();
      return;
    }
    if (multiselect) {
      if (selection.has(clicked)) selection.deselect(clicked);
      else selection.select([clicked]);
    } else if (p.isDoubleClick && clicked === focus && c.settings.get('selectConnectedElementsOnDoubleClick')) {
      selection.select(connectedGroup(c.model, clicked), true);
    } else selection.select([clicked], true);
  }
}
