// The editor's view: the plan's bounds and fitting the view to them, the
// switch between the plan view and the 3D views, the camera's saved state,
// and the ride views (the body ridden and the look of the ride camera).

import { Box3 } from '../geometry/box';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import type { EditMode } from './edit-mode';
import type { PlanPicker } from './plan-picker';
import { LookOffsets, chooseRideTarget, drivableElements } from './ride';
import { onVisibleLayer } from './selection';
import type { InteractionStateName } from './states';
import type { EditorView } from './view-port';
import {
  restoreViewState,
  saveViewState,
  type EditorViewSettings,
  type ViewCamera,
  type ViewModeName,
  type ViewState,
} from './view-settings';

/** What the view control reads and changes of the editor. */
export interface ViewControlOwner {
  readonly model: Model;
  readonly layers: LayerTable | null;
  readonly defaultExtent: { x: number; y: number };
  readonly view: EditorView | null;
  readonly display: { applyViewMode(mode: ViewModeName): void; applyEnvironment?(): void } | null;
  readonly viewSettings: EditorViewSettings;
  readonly state: InteractionStateName;
  readonly mode: EditMode | null;
  readonly picking: PlanPicker;
  readonly is2d: boolean;
  viewMode: ViewModeName;
  endDrag(): void;
  setViewMode(mode: ViewModeName): void;
  refreshScene(): void;
  requestRedraw(): void;
}

export class ViewControl {
  /** The look offsets of the ride camera. */
  readonly look = new LookOffsets();

  constructor(private readonly owner: ViewControlOwner) {}

  /** The bounds of the plan's elements (visible layers unless asked otherwise); the default extent for an empty plan. */
  planBounds(includeHidden = false): Box3 {
    const o = this.owner;
    const box = new Box3();
    for (const e of o.model.elements) {
      if (!(e instanceof PlacedElement)) continue;
      if (!includeHidden && !onVisibleLayer(e, o.layers)) continue;
      const b = e.boundingBox();
      if (b && !b.isEmpty) box.addBox(b);
    }
    if (box.isEmpty) return new Box3(new Vec3(0, 0, 0), new Vec3(o.defaultExtent.x, o.defaultExtent.y, 0));
    return box;
  }

  /** Shows the whole plan, with a margin in CSS pixels. */
  fit(margin: number): void {
    const o = this.owner;
    o.view?.fitBox(this.planBounds(), margin * (o.view?.pixelRatio() || 1));
    o.requestRedraw();
  }

  /** Switches between the plan view and the 3D views (projection, navigation and the objects drawn). */
  setViewMode(mode: ViewModeName): void {
    const o = this.owner;
    if (mode === o.viewMode) return;
    if (o.state === 'dragging_elements') o.endDrag();
    o.viewMode = mode;
    o.display?.applyViewMode(mode);
    o.mode?.setViewKind(o.is2d ? '2d' : '3d');
    o.picking.forgetIndex();
    o.refreshScene();
  }

  /** The camera of the attached view, when it offers one. */
  camera(): ViewCamera | null {
    const v = this.owner.view as Partial<ViewCamera> | null;
    return v && typeof v.orbitState === 'function' && typeof v.setOrbit === 'function' ? (v as ViewCamera) : null;
  }

  /** The lights, background, fog or tone mapping changed. */
  environmentChanged(): void {
    this.owner.display?.applyEnvironment?.();
    this.owner.requestRedraw();
  }

  saveViewState(): ViewState | null {
    const camera = this.camera();
    const vs = this.owner.viewSettings;
    return camera ? saveViewState(this.owner.viewMode, camera, vs.rideId, vs.followStyle) : null;
  }

  /** Puts a saved view back; setMode and setRide replace the editor's own steps (the application's view modes and ride). */
  restoreViewState(state: Partial<ViewState> & { mode: ViewModeName }, setMode?: (mode: ViewModeName) => void, setRide?: (id: string) => void): void {
    const camera = this.camera();
    if (!camera) return;
    const vs = this.owner.viewSettings;
    restoreViewState(state, camera, {
      orbitRestored: () => {
        vs.orbitPlaced = true;
        vs.trackballPlaced = true;
      },
      setFollowStyle: (style) => (vs.followStyle = style),
      setRide: (id) => {
        if (setRide) return setRide(id);
        // The ride views ride the stored body, else the first drivable element.
        const rides = state.mode === '3d_camera' || state.mode === '3d_follow';
        this.setRideTarget(rides ? chooseRideTarget(id, this.drivableElements()) : (this.drivableElements().find((e) => e.id === id) ?? null));
      },
      setMode: (mode) => (setMode ? setMode(mode) : this.owner.setViewMode(mode)),
      placeRideCamera: () => {},
    });
    this.owner.requestRedraw();
  }

  /** The elements the ride views can ride. */
  drivableElements(): PlacedElement[] {
    return drivableElements(this.owner.model.allElements());
  }

  /** The body the ride views ride (nothing: none); a new one starts looking straight ahead. */
  setRideTarget(element: PlacedElement | null): void {
    const vs = this.owner.viewSettings;
    const id = element?.id ?? '';
    if (id !== vs.rideId) this.look.reset();
    vs.rideId = id;
  }

  /** Joystick rates of the ride camera's look, each within [-1, 1]. */
  setLookRates(x: number, y: number): void {
    this.look.setLookRates(x, y);
    this.owner.requestRedraw();
  }
}
