// The side panels of the main window: the left toolbar's three states and its expand handle,
// the right panel's toggle, and how narrow windows fold them away without touching what the
// user chose.

/** 0 hidden, 1 small, 2 big. */
export type LeftToolbarState = 0 | 1 | 2;

export const LEFT_TOOLBAR_SETTING = 'leftToolbarState';
export const RIGHT_PANEL_SETTING = 'rightToolbarVisible';

/** Below this width (px) the left toolbar is hidden too. */
export const NO_LEFT_TOOLBAR_BELOW = 350;
/** Below this width a big left toolbar is shown small. */
export const SMALL_LEFT_TOOLBAR_BELOW = 500;
/** Below this width the right panel is hidden. */
export const NO_RIGHT_PANEL_BELOW = 900;

export function leftToolbarState(value: unknown): LeftToolbarState {
  return value === 0 || value === 1 ? value : 2;
}

/**
 * The expand handle of the left toolbar: it keeps a direction, shrinking (2 → 1 → 0) or growing
 * (0 → 1 → 2), and turns at either end, so repeated clicks go 2, 1, 0, 1, 2, 1, ... The state
 * may also be set from outside (a narrow window shows the toolbar smaller); the ends then still
 * lead back to the middle.
 */
export class LeftToolbarCycle {
  private growing: boolean;

  constructor(public state: LeftToolbarState) {
    this.growing = state === 0;
  }

  /** The state the next click leads to. */
  next(): LeftToolbarState {
    if (this.state !== 1) return 1;
    return this.growing ? 2 : 0;
  }

  click(): LeftToolbarState {
    if (this.state === 2) this.growing = false;
    else if (this.state === 0) this.growing = true;
    this.state = this.next();
    return this.state;
  }

  /** The handle's hint: what the next click does. */
  hint(): { key: string; text: string } {
    if (this.state === 0) return { key: 'kolmo/left-toolbar/show-small-hint', text: 'Show small toolbar' };
    if (this.state === 2) return { key: 'kolmo/left-toolbar/collapse-to-small-hint', text: 'Collapse to small toolbar' };
    return this.growing ? { key: 'kolmo/left-toolbar/show-big-hint', text: 'Show big toolbar' } : { key: 'kolmo/left-toolbar/hide-hint', text: 'Hide toolbar' };
  }
}

export interface PanelLayout {
  left: LeftToolbarState;
  right: boolean;
}

/** What a window of this width shows of the stored panel states. */
export function responsivePanels(width: number, stored: PanelLayout): PanelLayout {
  if (width < NO_LEFT_TOOLBAR_BELOW) return { left: 0, right: false };
  if (width < SMALL_LEFT_TOOLBAR_BELOW) return { left: stored.left === 2 ? 1 : stored.left, right: false };
  if (width < NO_RIGHT_PANEL_BELOW) return { left: stored.left, right: false };
  return { left: stored.left, right: stored.right };
}
