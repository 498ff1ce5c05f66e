// The translate mode ("translate"): moves the selection by arrow handles
// along the world axes or each element's own axes, by the translate keys
// (1 mm, 100 mm for the big forms), to a typed position of an anchor point,
// or by a typed delta.

import { worldPose } from '../../document/element';
import { appSettings } from '../../foundation/settings';
import { Pose } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3, vec3Add, vec3Cross, vec3Scale, vec3Sub, type Vec3Like } from '../../geometry/vec3';
import type { EditorHost, ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { axisHandleColors, handleShape, HandleFlags } from '../../editor/handles/handle-shapes';
import { lazyTranslationFunction } from '../../toolkit/widget';
import type { ChoiceRow, TripleField } from '../../editing/mode-panel';
import { TransformMode, TransformPanel } from './transform-mode';
import { anchorPoint, axisFor, elementPivot, selectionCentre, translateElements, type CoordinateChoice } from './transform';

const tr = lazyTranslationFunction('app', '');

/** The translate commands: axis index and step in millimetres. */
export const TRANSLATE_COMMANDS: ReadonlyMap<string, { axis: 0 | 1 | 2; step: number }> = new Map([
  ['translateLeft', { axis: 0, step: -1 }],
  ['translateRight', { axis: 0, step: 1 }],
  ['translateUp', { axis: 1, step: 1 }],
  ['translateDown', { axis: 1, step: -1 }],
  ['translateZUp', { axis: 2, step: 1 }],
  ['translateZDown', { axis: 2, step: -1 }],
].flatMap(([id, c]) => {
  const v = c as { axis: 0 | 1 | 2; step: number };
  return [
    [id as string, v],
    [id + 'Big', { axis: v.axis, step: v.step * 100 }],
  ] as [string, { axis: 0 | 1 | 2; step: number }][];
}));

export type AnchorKind = 'box' | 'origin';

/** The anchors offered: the points of the box at three levels (when it has a height) and the origin of one element. */
export function anchorChoices(height: number, single: boolean): { id: string; fractions: [number, number, number] | null }[] {
  const levels = height > 0.001 ? [0, 0.5, 1] : [0];
  const out: { id: string; fractions: [number, number, number] | null }[] = [];
  for (const z of levels) for (const y of [1, 0.5, 0]) for (const x of [0, 0.5, 1]) out.push({ id: `${x},${y},${z}`, fractions: [x, y, z] });
  if (single) out.push({ id: 'origin', fractions: null });
  return out;
}

export class TranslateMode extends TransformMode {
  anchor: [number, number, number] = [0.5, 0.5, 0];
  anchorKind: AnchorKind = 'box';
  delta: [number, number, number] = [0, 0, 0];

  constructor(coords: CoordinateChoice = 'world') {
    super(coords);
    this.modeId = 'translate';
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    this.buildOptionsPanel();
    this.afterChange(false);
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.afterChange(false);
  }

  setCoords(coords: CoordinateChoice): void {
    this.coords = coords;
    this.refreshFields();
    this.rebuildHandles();
  }

  setAnchor(id: string): void {
    if (id === 'origin') this.anchorKind = 'origin';
    else {
      const f = id.split(',').map(Number);
      if (f.length !== 3 || f.some((v) => !Number.isFinite(v))) return;
      this.anchorKind = 'box';
      this.anchor = [f[0], f[1], f[2]];
    }
    this.refreshFields();
  }

  /** Moves by a step along an axis: the world's, or each element's own in object coordinates. */
  moveBy(axis: 0 | 1 | 2, amount: number): void {
    if (!this.selection.length || amount === 0) return;
    const d: [number, number, number] = [0, 0, 0];
    d[axis] = amount;
    translateElements(this.selection, new Vec3(d[0], d[1], d[2]), this.coords);
    this.afterChange();
  }

  override handleCommand(commandId: string): boolean {
    const c = TRANSLATE_COMMANDS.get(commandId);
    if (!c) return false;
    this.moveBy(c.axis, c.step);
    return true;
  }

  /** The anchor point the position field shows. */
  anchorPosition(): Vec3 {
    if (this.anchorKind === 'origin' && this.selection.length === 1) return worldPose(this.selection[0]).position.clone();
    const box = this.box();
    return box ? anchorPoint(box, new Vec3(...this.anchor)) : this.selection.length ? worldPose(this.selection[0]).position.clone() : new Vec3();
  }

  /** A typed position of the anchor point: everything moves by the difference. */
  enterPosition(p: Vec3Like): void {
    const d = vec3Sub(p, this.anchorPosition());
    if (d.x === 0 && d.y === 0 && d.z === 0) {
      this.refreshFields();
      return;
    }
    translateElements(this.selection, d, 'world');
    this.afterChange();
  }

  setDelta(d: readonly [number, number, number]): void {
    this.delta = [d[0], d[1], d[2]];
    this.refreshFields();
  }

  /** "Apply": moves by the delta (along each element's own axes in object coordinates); the delta returns to zero. */
  applyDelta(): void {
    const [x, y, z] = this.delta;
    if (x === 0 && y === 0 && z === 0) return;
    translateElements(this.selection, new Vec3(x, y, z), this.coords);
    this.delta = [0, 0, 0];
    this.afterChange();
  }

  protected override buildHandles(): HandleBase[] {
    if (!this.selection.length) return [];
    const first = this.selection[0];
    const pivot = this.coords === 'object' ? elementPivot(first) : selectionCentre(this.selection);
    const box = this.box();
    const size = box ? box.size() : new Vec3(20, 20, 20);
    const half = [size.x, size.y, size.z].map((s) => Math.max(s / 2, 10));
    const out: HandleBase[] = [];
    const axes: (0 | 1 | 2)[] = this.viewKind === '2d' ? [0, 1] : [0, 1, 2];
    for (const axis of axes) {
      const a = axisFor(first, this.coords, axis);
      // The arrows lie in a plane through the axis: level in the plan view, turned to the camera in 3D.
      const normal = this.viewKind === '2d' && Math.abs(a.z) < 0.999 ? new Vec3(0, 0, 1) : vec3Cross(a, Math.abs(a.z) < 0.9 ? new Vec3(0, 0, 1) : new Vec3(1, 0, 0));
      for (const side of [1, -1]) {
        const plane = new Pose(pivot, vec3Scale(a, side), normal);
        const h = new PointHandle(plane, false, { shape: handleShape(HandleFlags.arrow), colors: axisHandleColors(axis), axis: new Vec2(1, 0), faceCamera: this.viewKind !== '2d' });
        h.setInitialPosition(vec3Add(pivot, vec3Scale(a, side * half[axis])));
        let last = h.position.x;
        // The plane may have turned to the camera since: measure from where the press found the arrow.
        h.onPress = () => {
          last = h.position.x;
          return false;
        };
        h.onMove = (local) => {
          const step = (local.x - last) * side;
          last = local.x;
          if (step !== 0) {
            translateElements(this.selection, axis === 0 ? new Vec3(step, 0, 0) : axis === 1 ? new Vec3(0, step, 0) : new Vec3(0, 0, step), this.coords);
            this.afterChange(true, false);
          }
        };
        h.onReleaseCallback = () => this.rebuildHandles();
        out.push(h);
      }
    }
    return out;
  }

  protected override createPanel(host: HTMLElement): TransformPanel {
    return new TranslatePanel(this, host);
  }
}

function sideBySide(width: number): boolean {
  const touch = appSettings.options.has('optimizeForTouch') && appSettings.getBooleanValue('optimizeForTouch');
  return !touch && width >= 360;
}

/** The translate mode's toolbar. */
class TranslatePanel extends TransformPanel<TranslateMode> {
  private readonly coords: ChoiceRow;
  private readonly position: TripleField;
  private readonly anchor: HTMLSelectElement;
  private readonly anchorLabel: HTMLLabelElement;
  private readonly delta: TripleField;
  private readonly applyButton: HTMLButtonElement;

  constructor(mode: TranslateMode, host: HTMLElement) {
    super(mode, host, 'translation-panel', tr('translation-mode/title', 'Move'));
    const ui = this.ui;
    this.coords = ui.choice(tr('translation-mode/coordinates', 'Axes'), [
      { id: 'world', text: tr('translation-mode/coord-world', 'World'), hint: tr('translation_coord_world', 'Move along the world axes') },
      { id: 'object', text: tr('translation-mode/coord-object', 'Object'), hint: tr('translation_coord_object', "Move along the object's own axes") },
    ], (id) => mode.setCoords(id as CoordinateChoice));
    this.position = ui.triple(tr('translation-mode/position', 'Position'), (v) => mode.enterPosition(new Vec3(...v)));
    const doc = host.ownerDocument;
    this.anchorLabel = doc.createElement('label');
    this.anchorLabel.className = 'editing-field';
    const caption = doc.createElement('span');
    caption.className = 'editing-caption';
    caption.textContent = tr('translation-mode/anchor', 'Anchor');
    this.anchor = doc.createElement('select');
    this.anchor.className = 'editing-input';
    this.anchor.addEventListener('change', () => mode.setAnchor(this.anchor.value));
    this.anchorLabel.append(caption, this.anchor);
    ui.root.appendChild(this.anchorLabel);
    this.delta = ui.triple(tr('worldDelta', 'Move by'), (v) => mode.setDelta(v));
    this.applyButton = ui.button(tr('translation-mode/apply', 'Apply'), () => mode.applyDelta());
    this.refresh();
  }

  refresh(): void {
    const m = this.mode;
    const world = m.coords === 'world';
    this.coords.set(m.coords);
    const has = m.selection.length > 0;
    this.position.show(world && has);
    this.anchorLabel.hidden = !(world && has);
    if (has) {
      const p = m.anchorPosition();
      this.position.set([p.x, p.y, p.z]);
      const box = m.box();
      const choices = anchorChoices(box ? box.size().z : 0, m.selection.length === 1);
      const current = m.anchorKind === 'origin' && m.selection.length === 1 ? 'origin' : m.anchor.join(',');
      this.anchor.replaceChildren(
        ...choices.map((c) => {
          const o = this.anchor.ownerDocument.createElement('option');
          o.value = c.id;
          o.textContent = c.fractions ? anchorText(c.fractions) : tr('translation-mode/anchor-origin', 'Origin');
          o.selected = c.id === current;
          return o;
        }),
      );
    }
    this.delta.set(m.delta);
    this.applyButton.disabled = m.delta.every((v) => v === 0);
    this.ui.root.classList.toggle('side-by-side', sideBySide(this.ui.root.getBoundingClientRect().width));
  }
}

function anchorText(f: readonly [number, number, number]): string {
  const x = [tr('translation-mode/left', 'left'), tr('translation-mode/middle', 'middle'), tr('translation-mode/right', 'right')][f[0] * 2];
  const y = [tr('translation-mode/front', 'front'), tr('translation-mode/middle', 'middle'), tr('translation-mode/back', 'back')][f[1] * 2];
  const z = [tr('translation-mode/bottom', 'bottom'), tr('translation-mode/middle', 'middle'), tr('translation-mode/top', 'top')][f[2] * 2];
  return x + ' ' + y + ' ' + z;
}
