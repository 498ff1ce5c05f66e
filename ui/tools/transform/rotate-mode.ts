// The rotate mode ("rotation"): turns the selection with a knob about a
// movable centre in the plan view, with three rings in 3D, with the rotate
// keys (1°, 15° for the big forms) and with typed angles. Turns are applied
// at once without recording; leaving records them as one change group.

import { boundsRelativeTo, worldPose, type PlacedElement } from '../../document/element';
import { Color } from '../../geometry/color';
import { Pose } from '../../geometry/pose';
import { RenderMesh, setVertexColor } from '../../scene/render-mesh';
import { RenderGroup, type SceneObject } from '../../scene/scene-object';
import { Vec3, vec3Sub } from '../../geometry/vec3';
import type { EditorHost, ViewKind } from '../../editor/edit-mode';
import { PointHandle, RotationHandle, type HandleBase } from '../../editor/handles/handle-base';
import { axisHandleColors, handleShape, HandleFlags } from '../../editor/handles/handle-shapes';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { ChoiceRow, NumberField } from '../../editing/mode-panel';
import { TransformMode, TransformPanel } from './transform-mode';
import {
  axisFor,
  elementAngles,
  elementPivot,
  resetRotation,
  rotateAboutAxis,
  rotateByAngles,
  rotateElements,
  selectionCentre,
  setElementAngles,
  type CentreChoice,
  type CoordinateChoice,
} from './transform';

const tr = lazyTranslationFunction('app', '');

const DEG = Math.PI / 180;

/** The rotate commands: axis index and step in degrees. */
export const ROTATE_COMMANDS: ReadonlyMap<string, { axis: 0 | 1 | 2; degrees: number }> = new Map(
  (['X', 'Y', 'Z'] as const).flatMap((name, axis) => [
    ['rotate' + name + 'Pos', { axis: axis as 0 | 1 | 2, degrees: 1 }],
    ['rotate' + name + 'PosBig', { axis: axis as 0 | 1 | 2, degrees: 15 }],
    ['rotate' + name + 'Neg', { axis: axis as 0 | 1 | 2, degrees: -1 }],
    ['rotate' + name + 'NegBig', { axis: axis as 0 | 1 | 2, degrees: -15 }],
  ]),
);

export class RotateMode extends TransformMode {
  centre: CentreChoice = 'selection';
  private pivotPoint: Vec3 | null = null;

  constructor(coords: CoordinateChoice = 'world') {
    super(coords);
    this.modeId = 'rotation';
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.pivotPoint = null;
    this.buildOptionsPanel();
    this.afterChange(false);
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.afterChange(false);
  }

  /** The coordinate choice in effect: "object" only in 3D with one element or "individual". */
  effectiveCoords(): CoordinateChoice {
    if (this.viewKind !== '3d') return 'world';
    return this.selection.length === 1 || this.centre === 'individual' ? this.coords : 'world';
  }

  /** The pivot of the turns: moved by the centre handle, else the element's own or the union's centre. */
  pivot(): Vec3 {
    if (this.pivotPoint) return this.pivotPoint.clone();
    return this.selection.length === 1 ? elementPivot(this.selection[0]) : selectionCentre(this.selection);
  }

  setCentre(centre: CentreChoice): void {
    this.centre = centre;
    this.host?.refreshScene(true);
    this.refreshFields();
    this.rebuildHandles();
  }

  setCoords(coords: CoordinateChoice): void {
    this.coords = coords;
    if (coords === 'object' && this.selection.length > 1) this.centre = 'individual';
    this.host?.refreshScene(true);
    this.refreshFields();
    this.rebuildHandles();
  }

  override handleCommand(commandId: string): boolean {
    const c = ROTATE_COMMANDS.get(commandId);
    if (!c) return false;
    // The plan view turns only about its normal; the other axes are taken without effect.
    if (this.viewKind === '2d' && c.axis !== 2) return true;
    this.turn(c.axis, c.degrees * DEG);
    return true;
  }

  /** Turns the selection about one axis by an angle in radians. */
  turn(axis: 0 | 1 | 2, angle: number): void {
    if (!this.selection.length || angle === 0) return;
    rotateElements(this.selection, axis, angle, this.centre, this.effectiveCoords(), this.centre === 'selection' ? this.pivot() : null);
    this.afterChange();
  }

  /** The value the angle field shows: one element's heading, else 0. */
  shownAngle(): number {
    return this.selection.length === 1 ? elementAngles(this.selection[0]).heading / DEG : 0;
  }

  /** A typed angle (degrees) of the plan view: one element gets it as heading, several turn by it. */
  enterAngle(degrees: number): void {
    if (this.selection.length === 1) this.turn(2, (degrees - this.shownAngle()) * DEG);
    else if (this.centre === 'selection') this.turn(2, degrees * DEG);
    else this.pendingAngle = degrees;
    this.refreshFields();
  }
  pendingAngle = 0;
  pendingAngles: [number, number, number] = [0, 0, 0];

  /** Heading, pitch and roll shown in 3D (degrees): one element's own, else 0. */
  shownAngles(): [number, number, number] {
    if (this.selection.length !== 1) return [0, 0, 0];
    const a = elementAngles(this.selection[0]);
    return [a.heading / DEG, a.pitch / DEG, a.roll / DEG];
  }

  /** Typed heading, pitch and roll (degrees, each held to ±180). */
  enterAngles(values: readonly [number, number, number]): void {
    const [h, p, r] = values.map((v) => Math.max(-180, Math.min(180, v)) * DEG);
    if (this.selection.length === 1) {
      setElementAngles(this.selection[0], h, p, r);
      this.afterChange();
    } else if (this.centre === 'selection') {
      rotateByAngles(this.selection, h, p, r, this.pivot());
      this.afterChange();
    } else this.pendingAngles = [values[0], values[1], values[2]];
    this.refreshFields();
  }

  /** "Apply" with several elements turning each about its own centre. */
  apply(): void {
    if (this.selection.length < 2 || this.centre !== 'individual') return;
    if (this.viewKind === '2d') {
      if (this.pendingAngle !== 0) rotateElements(this.selection, 2, this.pendingAngle * DEG, 'individual', 'world');
    } else {
      const [h, p, r] = this.pendingAngles.map((v) => v * DEG);
      for (const e of this.selection) {
        const a = elementAngles(e);
        setElementAngles(e, a.heading + h, a.pitch + p, a.roll + r);
      }
    }
    this.afterChange();
  }

  /** Heading, pitch and roll of every element back to 0, each keeping its centre. */
  reset(): void {
    if (!this.canReset()) return;
    resetRotation(this.selection);
    this.afterChange();
  }
  canReset(): boolean {
    return this.selection.length > 0 && (this.selection.length === 1 || this.centre === 'individual');
  }

  protected override buildHandles(): HandleBase[] {
    if (!this.selection.length) return [];
    const pivot = this.pivot();
    const box = this.box();
    if (this.viewKind === '2d') {
      const plane = new Pose(pivot, new Vec3(1, 0, 0), new Vec3(0, 0, 1));
      const centre = new PointHandle(plane, true, { shape: handleShape(HandleFlags.circle | HandleFlags.crossHair) });
      centre.setInitialPosition(pivot);
      centre.onMove = (_l, world) => {
        this.pivotPoint = world.clone();
        this.placeKnob(knob, this.pivot());
      };
      const knob = new PointHandle(plane, false, { shape: handleShape(HandleFlags.curvedArrow) });
      knob.cursor = 'grab';
      const corner = box ? new Vec3(box.lower.x, box.lower.y, pivot.z) : pivot.add(new Vec3(-10, -10, 0));
      knob.setInitialPosition(corner);
      let radius = Math.max(Math.hypot(corner.x - pivot.x, corner.y - pivot.y), 10);
      knob.onMove = (_l, world, oldLocal) => {
        const p = this.pivot();
        const before = vec3Sub(knob.toWorld(oldLocal), p);
        const now = vec3Sub(world, p);
        const delta = Math.atan2(now.y, now.x) - Math.atan2(before.y, before.x);
        if (Number.isFinite(delta) && delta !== 0) {
          rotateAboutAxis(this.selection, new Vec3(0, 0, 1), delta, this.centre, p);
          this.afterChange(true, false);
        }
        const a = Math.atan2(now.y, now.x);
        knob.setRotation(a);
        radius = Math.max(radius, 1e-6);
        return new Vec3(p.x + radius * Math.cos(a), p.y + radius * Math.sin(a), p.z);
      };
      knob.onReleaseCallback = () => this.rebuildHandles();
      return [centre, knob];
    }
    const size = box ? box.size() : new Vec3(20, 20, 20);
    const r = Math.max(size.x, size.y, size.z, 20) / 2;
    return ([0, 1, 2] as const).map((axis) => {
      const a = axisFor(this.selection[0], this.effectiveCoords(), axis);
      const ring = new RotationHandle(pivot, a, r, axisHandleColors(axis), (delta) => {
        rotateAboutAxis(this.selection, a, delta, this.centre, this.pivot());
        this.afterChange(true, false);
      });
      ring.onReleaseCallback = () => this.rebuildHandles();
      return ring;
    });
  }

  private placeKnob(knob: PointHandle, pivot: Vec3): void {
    const p = knob.worldPosition();
    const a = Math.atan2(p.y - pivot.y, p.x - pivot.x);
    const r = Math.hypot(p.x - pivot.x, p.y - pivot.y);
    knob.setPosition(new Vec3(pivot.x + r * Math.cos(a), pivot.y + r * Math.sin(a), pivot.z));
    this.host?.redrawHandles();
  }

  /** With "individual" in 3D, each element's axes through its centre. */
  override overlayObjects(): SceneObject[] {
    if (this.viewKind !== '3d' || this.centre !== 'individual' || !this.selection.length) return [];
    const group = new RenderGroup();
    for (const axes of individualAxes(this.selection, this.effectiveCoords())) {
      const mesh = new RenderMesh(1);
      for (const a of axes) {
        const i = mesh.addVertex(a.from);
        const j = mesh.addVertex(a.to);
        setVertexColor(mesh, i, a.color);
        setVertexColor(mesh, j, a.color);
        mesh.addLine(i, j);
      }
      group.add(mesh);
    }
    return [group];
  }

  protected override createPanel(host: HTMLElement): TransformPanel {
    return new RotatePanel(this, host);
  }
}

const AXIS_COLORS = [new Color(1, 0, 0, 1), new Color(0, 0.75, 0.5, 1), new Color(0, 0, 1, 1)];

/**
 * The axes drawn for each element turning about its own centre: its own
 * forward, left and up axes through its pivot, half as long as
 * max(2, 0.75 × its own box size along each); or the world axes through the
 * centre of its world box, that box enlarged by 1.2.
 */
export function individualAxes(elements: readonly PlacedElement[], coords: CoordinateChoice): { from: Vec3; to: Vec3; color: Color }[][] {
  return elements.map((e) => {
    const own = coords === 'object';
    const pose = worldPose(e);
    const box = own ? boundsRelativeTo(e, pose) : e.boundingBox();
    const size = box && !box.isEmpty ? box.size() : new Vec3(0, 0, 0);
    const centre = own ? elementPivot(e) : box && !box.isEmpty ? box.lower.add(box.higher).scale(0.5) : pose.position.clone();
    const sizes = [size.x, size.y, size.z].map((v) => (own ? v : v * 1.2));
    return ([0, 1, 2] as const).map((axis) => {
      const half = Math.max(2, 0.75 * sizes[axis]);
      const dir = axisFor(e, coords, axis);
      return { from: centre.sub(dir.scale(half)), to: centre.add(dir.scale(half)), color: AXIS_COLORS[axis] };
    });
  });
}

/** The rotate mode's toolbar. */
class RotatePanel extends TransformPanel<RotateMode> {
  private readonly centre: ChoiceRow;
  private readonly coords: ChoiceRow;
  private readonly resetButton: HTMLButtonElement;
  private readonly angle: NumberField;
  private readonly hpr: NumberField[];
  private readonly applyButton: HTMLButtonElement;

  constructor(mode: RotateMode, host: HTMLElement) {
    super(mode, host, 'rotation-panel', tr('rotation-mode/title', 'Rotate'));
    const ui = this.ui;
    this.centre = ui.choice(tr('rotation-mode/center', 'Center of rotation'), [
      { id: 'selection', text: tr('rotation-mode/center-selection', 'Together'), hint: tr('rotation_center_selection', 'Turn all together about the center of the selection') },
      { id: 'individual', text: tr('rotation-mode/center-individual', 'Each'), hint: tr('rotation_center_individual', 'Turn each object about its own center') },
    ], (id) => this.guarded(() => mode.setCentre(id as CentreChoice)));
    this.coords = ui.choice(tr('rotation-mode/coordinates', 'Axes'), [
      { id: 'world', text: tr('rotation-mode/coord-world', 'World'), hint: tr('rotation_coord_world', 'Turn about the world axes') },
      { id: 'object', text: tr('rotation-mode/coord-object', 'Object'), hint: tr('rotation_coord_object', "Turn about the object's own axes") },
    ], (id) => this.guarded(() => mode.setCoords(id as CoordinateChoice)));
    this.resetButton = ui.button(tr('reset_rotation', 'Reset rotation'), () => this.guarded(() => mode.reset()));
    this.angle = ui.number(tr('angle', 'Angle'), (v) => this.guarded(() => mode.enterAngle(v)), { step: 0.01 });
    const row = ui.row();
    this.hpr = [tr('rotation-mode/heading', 'Heading'), tr('rotation-mode/pitch', 'Pitch'), tr('rotation-mode/roll', 'Roll')].map((label) =>
      ui.number(label, () => this.guarded(() => mode.enterAngles([this.hpr[0].value(), this.hpr[1].value(), this.hpr[2].value()])), { step: 0.01, min: -180, max: 180, parent: row }),
    );
    this.applyButton = ui.button(tr('apply', 'Apply'), () => this.guarded(() => mode.apply()));
    this.refresh();
  }

  private refreshing = false;

  /** A change arriving while the fields are being refreshed is a fault of the page, never a user edit. */
  private guarded(fn: () => void): void {
    if (this.refreshing) throw new Error('Unexpected update');
    fn();
  }

  refresh(): void {
    this.refreshing = true;
    try {
      const m = this.mode;
      const several = m.selection.length > 1;
      const is3d = m.viewKind === '3d';
      this.centre.show(several);
      this.centre.set(m.centre);
      this.coords.show(is3d && (!several || m.centre === 'individual'));
      this.coords.set(m.effectiveCoords());
      this.resetButton.disabled = !m.canReset();
      this.angle.show(!is3d);
      this.angle.set(several && m.centre === 'individual' ? m.pendingAngle : m.shownAngle(), 2);
      const angles = several && m.centre === 'individual' ? m.pendingAngles : m.shownAngles();
      this.hpr.forEach((f, i) => (f.show(is3d), f.set(angles[i], 2)));
      this.applyButton.hidden = !(several && m.centre === 'individual');
    } finally {
      this.refreshing = false;
    }
  }
}

