// A handle held by the pointer: it moves with every (snapped) move and is
// released with the button. The mode sees nothing of the pointer meanwhile,
// and Escape waits for the release.

import type { Vec3 } from '../../geometry/vec3';
import type { HandleBase } from '../handles/handle-base';
import { NO_KEYS, modifiersOf, type Modifiers } from '../modifiers';
import { InteractionState, type PointerInput, type StateContext } from './state';

export class DraggingHandleState extends InteractionState {
  readonly name = 'dragging_handle';
  override readonly modeSeesMoves = false;

  constructor(
    ctx: StateContext,
    /** The handle held; none when the state was put in force by name. */
    private handle: HandleBase | null = null,
    /** Where the press grabbed it: the point and the object hit, with the keys held. */
    private readonly grabbed: { point: Vec3; object: unknown; modifiers: Modifiers } | null = null,
  ) {
    super(ctx);
  }

  /** The handle is pressed where it was grabbed. */
  override enter(): void {
    const g = this.grabbed;
    if (this.handle && g && this.handle.press(g.point, g.object, g.modifiers)) this.ctx.redrawHandles();
  }

  /** Another handle takes over the pointer (a mode made it from the one held), grabbed at the point. */
  replace(handle: HandleBase, point: Vec3): void {
    this.handle = handle;
    handle.press(point, null, modifiersOf(NO_KEYS));
  }

  override snapsMoves(): boolean {
    return true;
  }
  override snapExclusions(): ReadonlySet<string> {
    return this.ctx.mode?.handleSnapExclusions() ?? new Set<string>();
  }

  override pointerMove(input: PointerInput): boolean {
    const h = this.handle;
    const ray = input.rays[0];
    if (h && ray && h.move(ray, input.snap, input.modifiers)) this.ctx.redrawHandles();
    return true;
  }

  override pointerUp(input: PointerInput): boolean {
    const h = this.handle;
    this.handle = null;
    h?.release(input.modifiers);
    this.ctx.returnToNavigation();
    this.ctx.redrawHandles();
    return true;
  }

  /** Escape waits for the release of the handle. */
  override key(name: string): boolean {
    return name === 'Escape';
  }
}
