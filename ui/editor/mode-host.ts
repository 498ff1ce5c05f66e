// The host an edit mode edits through (see `EditorHost`): one per editor,
// made when the first mode is entered, each of its steps a step of the
// editor.

import { matrix4Identity, type Matrix4 } from '../geometry/matrix';
import type { Plane } from '../geometry/plane';
import type { Ray3 } from '../geometry/ray';
import type { Vec3, Vec3Like } from '../geometry/vec3';
import { worldTransform, type DocumentContext, type PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import type { TrackedClock } from './clock';
import type { EditorHost } from './edit-mode';
import type { EditorSnapping } from './editor-snapping';
import type { HandleBase } from './handles/handle-base';
import type { HintOverlay } from './handles/hint-overlay';
import type { EditorHooks, EditorServices } from './hooks';
import type { EditorView, ScreenPoint } from './view-port';

/** The editor as the host sees it. */
export interface ModeHostOwner {
  readonly hints: HintOverlay;
  readonly hintsBelow: HintOverlay;
  readonly context: DocumentContext;
  readonly model: Model;
  readonly clock: TrackedClock;
  readonly hooks: EditorHooks;
  readonly services: EditorServices;
  readonly snapping: EditorSnapping;
  readonly workingPlane: Plane;
  readonly enteredGroup: PlacedElement | null;
  readonly view: EditorView | null;
  readonly display: { readonly container?: unknown } | null;
  setHandles(handles: readonly HandleBase[]): void;
  redrawHandles(): void;
  toScreen(point: Vec3Like): ScreenPoint | null;
  setCursor(name: string): void;
  refreshSelectionLayer(): void;
  leaveMode(): void;
  openElementEditor(element: PlacedElement): void;
  normaliseSelection(): void;
  selectedElements(): PlacedElement[];
  selectElements(elements: readonly PlacedElement[], replace?: boolean): void;
  draggedElements(): PlacedElement[];
  refreshScene(keepSplit?: boolean, selectionOnly?: boolean): void;
  requestRedraw(): void;
  replaceDraggedHandle(handle: HandleBase, point: Vec3): void;
  pickElement(rays: readonly Ray3[], points: readonly ScreenPoint[]): PlacedElement | null;
}

export function createModeHost(editor: ModeHostOwner): EditorHost {
  return {
    optionsPanel: null,
    actionPanel: null,
    instrumentPanel: null,
    hints: editor.hints,
    hintsBelow: editor.hintsBelow,
    context: editor.context,
    model: editor.model,
    setHandles: (list) => editor.setHandles(list),
    redrawHandles: () => editor.redrawHandles(),
    toScreen: (p) => editor.toScreen(p),
    setCursor: (name) => editor.setCursor(name),
    snapPoint: (p, ex) => editor.snapping.snapPoint(p, ex),
    refreshSelectionLayer: () => editor.refreshSelectionLayer(),
    leaveMode: () => editor.leaveMode(),
    reopenEditor: () => {
      editor.leaveMode();
      editor.clock.setTimeout(() => {
        const first = editor.selectedElements()[0];
        if (first) editor.openElementEditor(first);
      }, 0);
    },
    normaliseSelection: () => editor.normaliseSelection(),
    selectedElements: () => editor.selectedElements(),
    selectElements: (list, replace) => editor.selectElements(list, replace),
    draggedElements: () => editor.draggedElements(),
    refreshScene: (keepSplit, selectionOnly) => editor.refreshScene(keepSplit, selectionOnly),
    get workingPlane() {
      return editor.workingPlane;
    },
    requestRedraw: () => editor.requestRedraw(),
    replaceDraggedHandle: (h, p) => editor.replaceDraggedHandle(h, p),
    afterDrop: (elements) => editor.hooks.onAfterDrop?.(elements, editor.model),
    pauseBackgroundEvaluation: (elements, paused) => editor.services.background.pause(elements, paused),
    pickElement: (rays, points) => editor.pickElement(rays, points),
    get enteredGroup() {
      return editor.enteredGroup;
    },
    get enteredGroupTransform(): Matrix4 {
      return editor.enteredGroup ? worldTransform(editor.enteredGroup, true) : matrix4Identity();
    },
    get enteredGroupInverse(): Matrix4 {
      return editor.enteredGroup ? worldTransform(editor.enteredGroup, true).inverse() : matrix4Identity();
    },
    get canvasContainer() {
      return editor.display?.container ?? null;
    },
    get pixelScale() {
      return editor.view?.pixelRatio() || 1;
    },
  };
}
