// The editor mode "inserting_rails" around the inserting session, and the session: what the
// mode does with pointer and keys to the insertion controller.

import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import type { LinkPoint } from '../../document/links';
import type { Ray3 } from '../../geometry/ray';
import type { Vec3, Vec3Like } from '../../geometry/vec3';
import type { InsertionController } from '../../track/inserting-mode';
import { isInsertClick } from '../../track/quick-pick';

/** The mode's id, also its keyboard-shortcut mode. */
export const INSERTING_RAILS = 'inserting_rails';

/** The kind each "selectType…" command chooses. */
export const SELECT_TYPE_COMMANDS: Readonly<Record<string, string>> = {
  selectTypeStraight: 'straight',
  selectTypeCurve: 'curve',
  selectTypeSwitch: 'switch',
  selectTypeCrossing: 'crossing',
  selectTypeCrossingSwitch: 'crossswitch',
  selectTypeFlex: 'flex',
  selectTypeTransition: 'transition',
  selectTypeSpecial: 'special',
};

/**
 * The inserting session: what the mode does with pointer and keys. A press
 * remembers the point and zeroes the travel; moves add their screen distance
 * and, in free placement, move the preview; a release after less than 20 px
 * lays the piece. A right press switches the docking connector.
 */
export class InsertingSession {
  private pressed: { x: number; y: number } | null = null;
  private last: { x: number; y: number } | null = null;
  travel = 0;

  constructor(readonly controller: InsertionController) {}

  /** Answers false when there is nothing to lay (the mode leaves at once). */
  start(): boolean {
    this.pressed = null;
    return this.controller.start();
  }

  pointerDown(planPoint: Vec3Like | null, screen: { x: number; y: number } | null, button: number): boolean {
    if (button === 2) {
      this.controller.nextDocking();
      return true;
    }
    if (button !== 0) return false;
    this.pressed = screen ? { x: screen.x, y: screen.y } : { x: 0, y: 0 };
    this.last = this.pressed;
    this.travel = 0;
    if (planPoint) this.controller.pointer = planPoint;
    // A press without a move before it still shows (and lays) the piece where it is.
    if (planPoint && this.controller.choices.freePlacement) this.controller.refreshPreview();
    return true;
  }

  move(planPoint: Vec3Like | null, screen: { x: number; y: number } | null): boolean {
    if (screen && this.last) this.travel += Math.hypot(screen.x - this.last.x, screen.y - this.last.y);
    if (screen) this.last = { x: screen.x, y: screen.y };
    if (planPoint) this.controller.pointer = planPoint;
    if (this.controller.choices.freePlacement) this.controller.refreshPreview();
    return true;
  }

  pointerUp(button: number): boolean {
    if (button !== 0 || !this.pressed) return button === 2;
    this.pressed = null;
    if (isInsertClick(this.travel)) this.controller.confirm();
    return true;
  }

  handleCommand(id: string): boolean {
    const c = this.controller;
    const kind = SELECT_TYPE_COMMANDS[id];
    if (kind) {
      c.selectRailType(kind);
      return true;
    }
    switch (id) {
      case 'switchTargetConnector':
        c.nextTarget();
        return true;
      case 'switchDockingConnector':
        c.nextDocking();
        return true;
      case 'nextOfType':
        c.stepOfKind(1);
        return true;
      case 'prevOfType':
        c.stepOfKind(-1);
        return true;
      case 'confirmInsertion':
        c.confirm();
        return true;
      default:
        return false;
    }
  }

  leave(): void {
    this.pressed = null;
    this.controller.clearPreview();
  }
}

const STRAIGHT_ICON =
  '<svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg"><path d="M50 15 V85 M30 15 H70 M30 85 H70" fill="none" stroke="currentColor" stroke-width="8"/></svg>';

/** The editor mode around the insertion session. */
export class InsertingRailsMode extends EditMode {
  constructor(readonly session: InsertingSession) {
    super();
    this.modeId = INSERTING_RAILS;
  }
  override icon(): string {
    return STRAIGHT_ICON;
  }
  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    // Nothing to lay: the mode is left again once its activation is through.
    if (!this.session.start()) queueMicrotask(() => host.leaveMode());
  }
  override pointerDown(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    button: number,
    screen: readonly ScreenPoint[],
  ): boolean {
    return this.session.pointerDown(planPoint, screen[0] ?? null, button);
  }
  override move(
    planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    _rays: readonly Ray3[],
    screen: readonly ScreenPoint[],
  ): boolean {
    return this.session.move(planPoint, screen[0] ?? null);
  }
  override pointerUp(
    _screen: readonly ScreenPoint[],
    button: number,
    _modifiers: Modifiers,
  ): boolean {
    return this.session.pointerUp(button);
  }
  override acceptsRightPress(): boolean {
    return true;
  }
  override usesRightButton(): boolean {
    return true;
  }
  override handleCommand(id: string): boolean {
    return this.session.handleCommand(id);
  }
  override leave(): void {
    this.session.leave();
  }
}
