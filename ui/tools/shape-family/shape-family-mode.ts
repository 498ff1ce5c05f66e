// The editor of a path bound to a shape family: resize grips on the family
// box, one point handle per visible family handle, in 3D a height handle that
// extrudes the path, and the side panel with the name, the variant (choosing
// "free" hands the path over to the node editor) and the family's keys with
// the line style and the fill. Its own undo history while it runs; leaving
// after a change records one modify.

import { EditMode, type EditorHost, type ViewKind } from '../../editor/edit-mode';
import { PointHandle, type HandleBase } from '../../editor/handles/handle-base';
import { handleShape } from '../../editor/handles/handle-shapes';
import { ResizeGrips, fromElementUnits, toElementUnits } from '../../editor/handles/resize-grips';
import { ElementSnapshotHistory } from '../../editor/handles/snapshot-history';
import { Path } from '../../elements/path';
import { setConfigMaterial, type ConfigKeyDef, type ConfigKeys } from '../../foundation/config-keys';
import type { Translator } from '../../foundation/i18n';
import { visibleShapeHandles } from '../../foundation/shape-families';
import { appSettings } from '../../foundation/settings';
import type { Color } from '../../geometry/color';
import { matrix4TransformPoint, matrix4TransformVector, type Matrix4 } from '../../geometry/matrix';
import { Pose, poseMatrix } from '../../geometry/pose';
import { Vec2 } from '../../geometry/vec2';
import { Vec3, vec3Cross, vec3Dot, vec3Length, vec3Normalize, vec3Sub } from '../../geometry/vec3';
import { createMaterial } from '../../mesh/material';
import type { ParamEditor, ParamEditorFactory } from '../../toolkit/config-panel';
import { setVisibilityPredicate } from '../../toolkit/config-panel';
import { lazyTranslationFunction, type Widget } from '../../toolkit/widget';
import { propagateLinkedChanges } from '../../editing/link-propagation';
import { isPageElement } from '../../editing/mode-panel';
import { ParametricSidePanel } from '../../editing/parametric-side-panel';
import { FillField, MaterialField } from '../../editing/style-fields';

export const SHAPE_FAMILY_MODE_ID = 'shape-family-mode';
/** The smallest side of the family box. */
export const MIN_FAMILY_BOX = 30;
const tr = lazyTranslationFunction('app', '');

export interface ShapeFamilyModeOptions {
  /** Heights and materials are allowed (the plan editor; not the module editor). */
  allowHeights?: boolean;
}

/** The middle of the longest edge of the outlines, or null without an edge. */
export function longestEdgeMiddle(outlines: readonly (readonly Vec2[])[]): Vec2 | null {
  let best: Vec2 | null = null;
  let longest = -1;
  for (const line of outlines)
    for (let i = 1; i < line.length; i++) {
      const a = line[i - 1];
      const b = line[i];
      const l = Math.hypot(b.x - a.x, b.y - a.y);
      if (l > longest) {
        longest = l;
        best = new Vec2((a.x + b.x) / 2, (a.y + b.y) / 2);
      }
    }
  return best;
}

/** A dragged height: never below 0, rounded to the precision (millimetres; none at 0 or below). */
export function draggedHeight(height: number, precision: number): number {
  const h = Math.max(0, height);
  if (!(precision > 0)) return h;
  return Math.max(0, Math.round(h / precision) * precision);
}

/** The rounding of dragged heights: the setting "heightDraggingPrecisionM" in metres, as millimetres. */
export function heightPrecision(): number {
  const m = appSettings.options.has('heightDraggingPrecisionM')
    ? appSettings.getFloatValue('heightDraggingPrecisionM')
    : 0.001;
  return Number.isFinite(m) && m > 0 ? m * 1000 : 0;
}

/** The fill of the path as a field of the panel: its fill colour, or with materials a material in the key. */
/**
 * The height handle of a path or polygon in 3D: over the middle of the longest edge of its
 * outline (in the frame of `matrix`), lifted by the height along the frame's up axis; a drag
 * sets the dragged height, never below 0, rounded to the height precision. Null for an outline
 * without an edge.
 */
export function heightHandle(
  matrix: Matrix4,
  outlines: readonly (readonly Vec2[])[],
  height: number,
  on: { set(height: number): void; released(): void },
): PointHandle | null {
  const m = longestEdgeMiddle(outlines);
  if (!m) return null;
  const base = matrix4TransformPoint(matrix, new Vec3(m.x, m.y, 0));
  const up = vec3Normalize(matrix4TransformVector(matrix, new Vec3(0, 0, 1)));
  let side = vec3Cross(up, new Vec3(1, 0, 0));
  if (vec3Length(side) < 1e-6) side = vec3Cross(up, new Vec3(0, 1, 0));
  const at = new Vec3(base.x + up.x * height, base.y + up.y * height, base.z + up.z * height);
  const h = new PointHandle(new Pose(at, up, vec3Normalize(side)), false, {
    shape: handleShape(1),
    axis: new Vec2(1, 0),
    faceCamera: true,
  });
  h.setInitialPosition(at);
  let current = height;
  h.onMove = (_local, point) => {
    const next = draggedHeight(vec3Dot(vec3Sub(point, base), up), heightPrecision());
    if (next !== current) {
      current = next;
      on.set(next);
    }
    return null;
  };
  h.onRelease = () => on.released();
  return h;
}

export function fillEditor(path: () => Path, allowMaterial: boolean): ParamEditorFactory {
  return (def: ConfigKeyDef, keys: ConfigKeys, t: Translator) => {
    const material = allowMaterial
      ? new MaterialField(
          def,
          keys,
          t,
          () => ({ scale: 1, modelScaleLengths: true, worldFrame: false }),
          null,
          null,
        )
      : null;
    const field = new FillField(
      {
        fillColor: () => path().fillColor ?? null,
        setFillColor: (c: Color) => {
          path().fillColor = c;
          path().markDirty();
        },
        material: allowMaterial
          ? {
              get: () => keys.getMaterial('material'),
              set: (m) =>
                setConfigMaterial(
                  keys,
                  'material',
                  (m ?? undefined) as Parameters<typeof setConfigMaterial>[2],
                ),
              fromColor: (c) => createMaterial(c.clone()),
            }
          : undefined,
      },
      material ? (material.widget ?? material.build(t.translate(def.name, def.name), '')) : null,
    );
    const editor: ParamEditor = {
      def,
      keys,
      tr: t,
      build: () => field.widget as Widget,
      update: () => {
        material?.update();
        field.update();
      },
    };
    field.changed = () => editor.changed?.();
    if (material) material.changed = () => editor.changed?.();
    return editor;
  };
}

export class ShapeFamilyMode extends EditMode {
  element: Path | null = null;
  changed = false;
  grips: ResizeGrips | null = null;
  panel: ParametricSidePanel | null = null;
  private handles: HandleBase[] = [];
  private history: ElementSnapshotHistory | null = null;
  private editing = false;
  private readonly allowHeights: boolean;

  constructor(options: ShapeFamilyModeOptions = {}) {
    super();
    this.modeId = SHAPE_FAMILY_MODE_ID;
    this.allowHeights = options.allowHeights ?? true;
  }

  override hasActionWindow(): boolean {
    return true;
  }
  override panelTitle(): string {
    return tr('mode-selector/mode-shape-family-mode', 'Edit shape');
  }

  override attach(host: EditorHost, viewKind: ViewKind): void {
    super.attach(host, viewKind);
    const [e] = host.selectedElements();
    if (!(e instanceof Path) || !e.family() || host.model.findElement(e.id) !== e) {
      this.finished = true;
      host.leaveMode();
      return;
    }
    this.element = e;
    this.changed = false;
    this.history = new ElementSnapshotHistory({
      elements: () => (this.element ? [this.element] : []),
      onRestored: () => this.afterRestore(),
    });
    this.rebuildOverlay();
    this.buildOptionsPanel();
  }

  override buildOptionsPanel(): void {
    this.panel?.dispose();
    this.panel = null;
    const target = isPageElement(this.actionPanel)
      ? this.actionPanel
      : isPageElement(this.optionsPanel)
        ? this.optionsPanel
        : null;
    const e = this.element;
    if (!target || !e || this.finished) return;
    const extra = new Map<string, ParamEditorFactory>([
      ['material', fillEditor(() => this.element!, this.allowHeights)],
    ]);
    this.panel = new ParametricSidePanel(
      target,
      e,
      this,
      null,
      extra,
      (name) => this.allowHeights || name !== 'thickness',
    );
  }

  /** The family box as two corners in the element's frame. */
  private boxCorners(): { a: Vec2; b: Vec2 } {
    const box = this.element!.shapeBox();
    return {
      a: new Vec2(box.x - box.width / 2, box.y),
      b: new Vec2(box.x + box.width / 2, box.y + box.height),
    };
  }

  rebuildOverlay(): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host || this.finished) return;
    this.handles = [];
    const { a, b } = this.boxCorners();
    const grips = new ResizeGrips(e.pose.clone(), a, b, MIN_FAMILY_BOX);
    grips.setOnChange((p, q) => this.boxChanged(p, q));
    for (const h of grips.handles) h.onRelease = () => this.endEdit(true);
    this.grips = grips;
    this.handles.push(...grips.handles);
    const set = e.handles();
    set.list.forEach((_d, i) => this.handles.push(this.familyHandle(i)));
    if (this.viewKind === '3d') {
      const h = this.heightHandle();
      if (h) this.handles.push(h);
    }
    host.setHandles(this.handles);
    host.redrawHandles();
  }

  private familyHandle(index: number): PointHandle {
    const e = this.element!;
    const set = e.handles();
    const info = set.info(index);
    const world = poseMatrix(e.pose);
    const dir = vec3Normalize(matrix4TransformVector(world, new Vec3(1, 0, 0)));
    const normal = vec3Normalize(matrix4TransformVector(world, new Vec3(0, 0, 1)));
    const position = toElementUnits(e, info.position);
    // The family's own handle tells the direction a drag keeps to, when it has one.
    const family = e.family();
    const values = e.shapeParams();
    const own = family ? visibleShapeHandles(family, values)[index] : undefined;
    const axis = own?.axis?.(values) ?? null;
    const h = new PointHandle(new Pose(position, dir, normal), true, {
      shape: handleShape(info.size ? 2 : 1, !!own?.size),
      axis: axis && Math.hypot(axis.x, axis.y) > 0 ? new Vec2(axis.x, axis.y) : null,
    });
    h.setInitialPosition(position);
    h.onMove = (_local, point) => {
      this.beginEdit();
      e.handles().applyDrag(index, fromElementUnits(e, point));
      this.afterChange();
      return null;
    };
    h.onRelease = () => this.endEdit(true);
    return h;
  }

  private heightHandle(): PointHandle | null {
    const e = this.element!;
    return heightHandle(poseMatrix(e.pose), e.path.toPolylines(), e.thickness, {
      set: (height) => {
        this.beginEdit();
        e.thickness = height;
        e.markDirty();
        this.afterChange(false);
      },
      released: () => this.endEdit(true),
    });
  }

  private boxChanged(a: Vec2, b: Vec2): void {
    const e = this.element;
    if (!e) return;
    this.beginEdit();
    e.setShapeBox(a, b);
    this.afterChange(false);
  }

  private beginEdit(): void {
    this.editing = true;
  }

  private endEdit(rebuild: boolean): void {
    if (this.editing) {
      this.editing = false;
      this.history?.commit();
    }
    if (rebuild) this.rebuildOverlay();
    this.panel?.update();
  }

  /** After every change: an edit of the element, linked elements follow, the scene and handles refresh. */
  private afterChange(handles = true): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    this.history?.markChanged();
    this.changed = true;
    e.markDirty();
    propagateLinkedChanges(host.model, [e], true);
    host.refreshScene(true);
    if (handles) {
      const set = e.handles();
      const offset = this.grips ? this.grips.handles.length : 0;
      set.list.forEach((_d, i) => {
        const h = this.handles[offset + i];
        if (h instanceof PointHandle && h.pressPoint === null)
          h.setInitialPosition(toElementUnits(e, set.info(i).position));
      });
      host.redrawHandles();
    }
    host.requestRedraw();
  }

  private afterRestore(): void {
    const e = this.element;
    if (!e || !this.host) return;
    propagateLinkedChanges(this.host.model, [e], true);
    this.host.refreshScene(true);
    this.rebuildOverlay();
    this.panel?.update();
  }

  /** A side-panel field wrote a value: one edit. */
  fieldChanged(): void {
    this.beginEdit();
    this.afterChange();
    this.endEdit(true);
  }

  /** Another variant: "free" gives the path to the node editor; another family is one edit. */
  variantChanged(): void {
    const e = this.element;
    const host = this.host;
    if (!e || !host) return;
    if (!e.family()) {
      this.changed = true;
      host.reopenEditor();
      return;
    }
    this.beginEdit();
    this.afterChange();
    this.endEdit(true);
    queueMicrotask(() => this.panel?.rebuild());
  }

  override undo(): boolean {
    if (!this.history) return false;
    this.endEdit(false);
    const done = this.history.undo();
    this.changed = this.history.canUndo();
    return done;
  }

  override redo(): boolean {
    if (!this.history) return false;
    const done = this.history.redo();
    if (done) this.changed = true;
    return done;
  }

  override setViewKind(kind: ViewKind): void {
    super.setViewKind(kind);
    this.rebuildOverlay();
  }

  override leave(): void {
    const host = this.host;
    const e = this.element;
    if (!host) return;
    host.setHandles([]);
    this.panel?.dispose();
    this.panel = null;
    if (this.editing) this.history?.commit();
    this.editing = false;
    if (!e || !this.changed || host.model.findElement(e.id) !== e) return;
    e.refreshProviderSlots();
    host.model.modifyElement(e.id, e);
  }
}

/** The shape-family mode for a path bound to a family. */
export function shapeFamilyModeFor(
  element: unknown,
  options: ShapeFamilyModeOptions = {},
): ShapeFamilyMode | null {
  return element instanceof Path && element.family() ? new ShapeFamilyMode(options) : null;
}
