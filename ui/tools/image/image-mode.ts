// The image editor: grips resize the image (the lower corner moves it), a
// side panel sets width and height, restores the texture's aspect ratio,
// and scales the image by a measurement: two points pressed on the image,
// their distance compared with a typed target length. Leaving after any
// change records one modify.

import { PlacedElement, worldTransform } from '../../document/element';
import type { LinkPoint } from '../../document/links';
import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle } from '../../editor/handles/handle-base';
import { ResizeGrips } from '../../editor/handles/resize-grips';
import type { Modifiers } from '../../editor/modifiers';
import type { ScreenPoint } from '../../editor/view-port';
import { StrokeStyle } from '../../geometry/line-style';
import { Color } from '../../geometry/color';
import { matrix4TransformPoint } from '../../geometry/matrix';
import { Pose, poseMatrix } from '../../geometry/pose';
import type { Ray3 } from '../../geometry/ray';
import { Vec2 } from '../../geometry/vec2';
import { Vec3 } from '../../geometry/vec3';
import { VectorPath } from '../../geometry/vector-path';
import { drawPath3d } from '../../scene/drawing';
import { RenderGroup, type SceneObject } from '../../scene/scene-object';
import { lazyTranslationFunction } from '../../toolkit/widget';
import { TextureButton, type TextureStoreLike } from '../../toolkit/texture-widgets';
import { rayOnElementPlane } from '../../elements/element-helpers';
import { Image2d } from '../../elements/image2d';
import { aspectHeight, measuredLength, scaleFactor, scaleMeasurement, type Measurement } from '../../editing/image-measure';
import { isPageElement, ModePanel, NumberField } from '../../editing/mode-panel';

export const IMAGE_MODE_ID = 'image2d-editor';
const MIN_SIDE = 10;
const tr = lazyTranslationFunction('app', '');

type MeasureState = 'off' | 'first' | 'second' | 'done';

export class ImageMode extends EditMode {
  element: Image2d | null = null;
  measurement: Measurement = { a: null, b: null };
  measuring: MeasureState = 'off';
  changed = false;
  private panel: ImagePanel | null = null;
  private gripPose: Pose | null = null;

  constructor(private readonly target: Image2d) {
    super();
    this.modeId = IMAGE_MODE_ID;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-image2d-editor', 'Edit image');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const stored = host.model.findElement(this.target.id);
    if (!(stored instanceof Image2d)) {
      queueMicrotask(() => host.leaveMode());
      return;
    }
    this.element = stored;
    this.buildOptionsPanel();
    this.rebuildHandles();
  }

  // ---------------------------------------------------------------- sizes

  /** A new size (both sides positive): the measurement scales with the image. */
  setSize(width: number, height: number): void {
    const e = this.element;
    if (!e || !(width > 0) || !(height > 0)) return;
    this.measurement = scaleMeasurement(this.measurement, e, { width, height });
    e.width = width;
    e.height = height;
    this.afterChange();
  }

  /** Another picture: the image shows the chosen texture (an empty choice is kept out). */
  setTexture(id: string): void {
    const e = this.element;
    if (!e || !id || id === e.textureId) return;
    e.textureId = id;
    this.afterChange();
  }

  restoreAspectRatio(): void {
    const e = this.element;
    const tex = e?.textureId ? e.context?.data.textureManager?.texture(e.textureId) : null;
    const h = e && tex ? aspectHeight(tex.width, tex.height, e.width) : null;
    if (e && h) this.setSize(e.width, h);
  }

  applyScale(target: number): void {
    const e = this.element;
    const f = scaleFactor(measuredLength(this.measurement), target);
    if (e && f) this.setSize(e.width * f, e.height * f);
  }

  startMeasuring(): void {
    this.measurement = { a: null, b: null };
    this.measuring = 'first';
    this.panel?.refresh();
    this.rebuildHandles();
  }

  private afterChange(): void {
    const e = this.element;
    if (!e) return;
    this.changed = true;
    e.markDirty();
    this.host?.refreshScene(true);
    this.panel?.refresh();
    this.rebuildHandles();
  }

  // ---------------------------------------------------------------- handles

  private rebuildHandles(): void {
    const host = this.host;
    const e = this.element;
    if (!host || !e) return;
    const grips = new ResizeGrips(e.pose, new Vec2(0, 0), new Vec2(e.width, e.height), MIN_SIDE);
    grips.setOnChange((a, b) => {
      if (!this.gripPose) this.gripPose = e.pose.clone();
      const origin = matrix4TransformPoint(poseMatrix(this.gripPose), new Vec3(a.x, a.y, 0));
      e.pose = new Pose(origin, this.gripPose.dir, this.gripPose.up);
      this.measurement = scaleMeasurement(this.measurement, { width: e.width, height: e.height }, { width: b.x - a.x, height: b.y - a.y });
      e.width = b.x - a.x;
      e.height = b.y - a.y;
      this.changed = true;
      e.markDirty();
      host.refreshScene(true);
      this.panel?.refresh();
    });
    const handles: PointHandle[] = [...grips.handles];
    for (const h of grips.handles) {
      h.onRelease = () => {
        this.gripPose = null;
        this.rebuildHandles();
      };
    }
    if (this.measuring === 'done') {
      for (const key of ['a', 'b'] as const) {
        const p = this.measurement[key];
        if (!p) continue;
        const h = new PointHandle(e.pose, false);
        h.position = new Vec2(p.x, p.y);
        h.onMove = (local) => {
          this.measurement = { ...this.measurement, [key]: { x: local.x, y: local.y } };
          this.panel?.refresh();
          host.requestRedraw();
        };
        handles.push(h);
      }
    }
    host.setHandles(handles);
    host.redrawHandles();
  }

  // ---------------------------------------------------------------- pointer

  override pointerDown(
    _planPoint: Vec3 | null,
    _snap: LinkPoint | null,
    rays: readonly Ray3[],
    button: number,
    _screen: readonly ScreenPoint[],
    _isTouch: boolean,
    _isDoubleClick: boolean,
    _modifiers: Modifiers,
  ): boolean {
    const e = this.element;
    if (!e || button !== 0 || (this.measuring !== 'first' && this.measuring !== 'second')) return false;
    const p = rays[0] ? rayOnElementPlane(e, rays[0]) : null;
    if (!p) return true;
    if (this.measuring === 'first') {
      this.measurement = { a: { x: p.x, y: p.y }, b: { x: p.x, y: p.y } };
      this.measuring = 'second';
    } else {
      this.measurement = { ...this.measurement, b: { x: p.x, y: p.y } };
      this.measuring = 'done';
      this.rebuildHandles();
    }
    this.panel?.refresh();
    this.host?.requestRedraw();
    return true;
  }

  override move(_planPoint: Vec3 | null, _snap: LinkPoint | null, rays: readonly Ray3[]): boolean {
    const e = this.element;
    if (!e || this.measuring !== 'second') return false;
    const p = rays[0] ? rayOnElementPlane(e, rays[0]) : null;
    if (p) {
      this.measurement = { ...this.measurement, b: { x: p.x, y: p.y } };
      this.panel?.refresh();
      this.host?.requestRedraw();
    }
    return true;
  }

  override blocksDefaultClick(): boolean {
    return this.measuring === 'first' || this.measuring === 'second';
  }

  /** The measured line drawn white, black and white again (6, 4 and 2 pixels wide). */
  override overlayObjects(): SceneObject[] {
    const e = this.element;
    const { a, b } = this.measurement;
    if (!e || !a || !b) return [];
    const group = new RenderGroup();
    const path = new VectorPath().moveTo(new Vec2(a.x, a.y)).lineTo(new Vec2(b.x, b.y));
    const m = worldTransform(e, true);
    const px = this.scale > 0 ? 1 / this.scale : 1;
    for (const [width, color] of [
      [6, new Color(1, 1, 1, 1)],
      [4, new Color(0, 0, 0, 1)],
      [2, new Color(1, 1, 1, 1)],
    ] as const) {
      drawPath3d(group, m, path, new StrokeStyle({ strokeColor: color, lineWidth: width * px }));
    }
    return [group];
  }

  // ---------------------------------------------------------------- panel

  override buildOptionsPanel(): void {
    this.panel?.remove();
    this.panel = null;
    const target = isPageElement(this.actionPanel) ? this.actionPanel : isPageElement(this.optionsPanel) ? this.optionsPanel : null;
    if (target && this.element) this.panel = new ImagePanel(this, target);
  }

  override leave(): void {
    const host = this.host;
    const e = this.element;
    this.panel?.remove();
    this.panel = null;
    host?.setHandles([]);
    if (!host || !e || !this.changed || host.model.findElement(e.id) !== e) return;
    host.model.modifyElement(e.id, e);
  }
}

class ImagePanel {
  private readonly ui: ModePanel;
  private readonly width: NumberField;
  private readonly height: NumberField;
  private readonly measured: HTMLElement;
  private readonly group: HTMLElement;
  private readonly target: NumberField;
  private texture: TextureButton | null = null;

  constructor(
    private readonly mode: ImageMode,
    host: HTMLElement,
  ) {
    const ui = (this.ui = new ModePanel(host, 'image-panel', tr('image2d-editor/title', 'Image')));
    const store = mode.element?.context?.data.textureManager as Partial<TextureStoreLike> | null | undefined;
    if (store && typeof store.listTextureIds === 'function') {
      const texture = new TextureButton(store as TextureStoreLike);
      texture.ariaLabel = tr('image2d-editor/texture', 'Texture');
      texture.setValue(mode.element?.textureId ?? '', true);
      texture.onChange((id) => mode.setTexture(id));
      this.texture = texture;
      ui.row().appendChild(texture.getElement());
    }
    ui.button(tr('image2d-editor/start-measure', 'Start measuring'), () => mode.startMeasuring());
    ui.button(tr('image2d-editor/restore-aspect-ratio', 'Restore aspect ratio'), () => mode.restoreAspectRatio());
    this.width = ui.number(tr('image2d-editor/width', 'Width'), (v) => v > 0 && mode.setSize(v, mode.element!.height), { min: 0 });
    this.height = ui.number(tr('image2d-editor/height', 'Height'), (v) => v > 0 && mode.setSize(mode.element!.width, v), { min: 0 });
    this.group = ui.row();
    this.group.setAttribute('role', 'group');
    this.group.setAttribute('aria-label', tr('image2d-editor/measuring', 'Measuring'));
    const caption = host.ownerDocument.createElement('span');
    caption.textContent = tr('image2d-editor/measured', 'Measured:') + ' ';
    this.measured = host.ownerDocument.createElement('output');
    caption.appendChild(this.measured);
    this.group.appendChild(caption);
    this.target = ui.number(tr('image2d-editor/target-length', 'Target length'), () => {}, { min: 0, parent: this.group });
    const apply = ui.button(tr('image2d-editor/apply-scale', 'Apply scale'), () => mode.applyScale(this.target.value()));
    this.group.appendChild(apply);
    this.refresh();
  }

  refresh(): void {
    const e = this.mode.element;
    if (!e) return;
    this.width.set(e.width);
    this.height.set(e.height);
    this.texture?.setValue(e.textureId ?? '', true);
    this.group.hidden = this.mode.measuring === 'off';
    const l = measuredLength(this.mode.measurement);
    this.measured.textContent = l === null ? '\u2014' : l.toFixed(1);
  }

  remove(): void {
    this.ui.remove();
  }
}

export function imageModeFor(element: PlacedElement): ImageMode | null {
  return element instanceof Image2d ? new ImageMode(element) : null;
}
