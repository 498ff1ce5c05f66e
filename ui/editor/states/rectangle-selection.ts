// Drawing a rectangle on the plan view: the elements inside it are the
// selection while it is drawn (the listeners hear of it once, at the
// release); a rectangle drawn with Shift zooms the view to it instead.
// Escape drops the rectangle and keeps what it selected.

import { Box3 } from '../../geometry/box';
import { Vec3 } from '../../geometry/vec3';
import { drawPolyline } from '../handles/hint-overlay';
import { InteractionState, type PointerInput, type StateContext } from './state';

export class RectangleSelectionState extends InteractionState {
  readonly name = 'rectangle_selection';
  /** The corners on the working plane: where the press was, and the pointer. */
  private corners: { a: Vec3; b: Vec3 } | null;

  constructor(ctx: StateContext, from: Vec3 | null = null) {
    super(ctx);
    this.corners = from ? { a: from.clone(), b: from.clone() } : null;
  }

  override pointerMove(input: PointerInput): boolean {
    this.ctx.input.autoPan(input.screenPoints[0] ?? null);
    this.update(input);
    return true;
  }

  override pointerUp(_input: PointerInput): boolean {
    this.ctx.input.stopAutoPan();
    this.finish();
    return true;
  }

  override key(name: string): boolean {
    if (name !== 'Escape') return false;
    this.ctx.input.stopAutoPan();
    this.clear();
    this.ctx.returnToNavigation();
    return true;
  }

  /** Draws the rectangle to the pointer and, on a flat working plane, selects what it holds. */
  update(input: PointerInput): void {
    const c = this.ctx;
    const r = this.corners;
    if (!r || !input.planPoint) return;
    r.b = input.planPoint.clone();
    c.hints.clear();
    const z = r.a.z;
    const corners = [new Vec3(r.a.x, r.a.y, z), new Vec3(r.b.x, r.a.y, z), new Vec3(r.b.x, r.b.y, z), new Vec3(r.a.x, r.b.y, z)];
    drawPolyline(c.hints, corners, true);
    c.hints.update();
    const n = c.workingPlane.normal;
    if (c.input.pointer.zoomRectangle || Math.abs(n.x) > 1e-12 || Math.abs(n.y) > 1e-12) return;
    const inside = c.picking.boundsIndex().inRectangle(r.a, r.b);
    if (!c.selection.isExactly(inside.map((e) => e.id))) c.selection.select(inside, true, true);
  }

  private finish(): void {
    const c = this.ctx;
    const r = this.corners;
    if (c.input.pointer.zoomRectangle && r && c.view) {
      c.view.fitBox(new Box3(r.a, r.b), 0);
      c.requestRedraw();
    } else c.selection.notify();
    this.clear();
    c.returnToNavigation();
  }

  private clear(): void {
    this.corners = null;
    this.ctx.hints.clear();
  }
}
