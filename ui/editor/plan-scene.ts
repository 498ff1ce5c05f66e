// The plan as the editor shows it: the scene built from the plan (whole, or
// only the share of the elements a change named), the selected and related
// elements split out onto "selection" while they are edited, the texts drawn
// into the scene, the mode's overlay objects, and the wire boxes and snap
// guides of the selection on "dynamic". Every change of the layers is handed
// on to the canvas side. Builds may be held while a plan is read and its view
// chosen; the release builds once what was asked for meanwhile.

import { Color } from '../geometry/color';
import { PlacedElement, type DocumentContext, type Element } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { Model } from '../document/model';
import { addToLayer, clearLayer, removeFromLayer, type Scene } from '../scene/scene';
import type { SceneObject } from '../scene/scene-object';
import { DecorationObject, LineBuffer, type DecoratedBox } from './decorations';
import type { EditorSelection } from './editor-selection';
import type { PhaseMonitor } from './phase-monitor';
import { SceneBuilder, type SceneBuildInput } from './scene-builder';
import type { SnapGuide } from './snapping';
import type { InteractionStateName } from './states';
import { SceneTexts } from './text-3d';

/** What the scene reads of the editor. */
export interface PlanSceneOwner {
  readonly model: Model;
  readonly layers: LayerTable | null;
  readonly context: DocumentContext;
  readonly scene: Scene;
  readonly selection: EditorSelection;
  readonly is2d: boolean;
  readonly enteredGroup: PlacedElement | null;
  readonly state: InteractionStateName;
  readonly destroyedEditor: boolean;
  /** The mode in force shows its objects over the plan (on "selection"). */
  readonly mode: { overlayObjects(): SceneObject[] } | null;
  /** The state in force tells the snap guides drawn with the decorations. */
  readonly activeState: { guides(): readonly SnapGuide[] };
  /** The selection's solids are asked for after each build. */
  readonly services: { readonly background: { requestPreviewSolids(elements: readonly PlacedElement[]): void } };
  /** Picking forgets what it knew of the scene's objects after each build. */
  readonly picking: { sceneChanged(): void };
  /** Told after each rebuild from the plan. */
  readonly sceneRefreshListeners: readonly (() => void)[];
  /** Uploads the layers that changed. */
  readonly display: { layersChanged(ids: Iterable<string>): void } | null;
  requestRedraw(): void;
}

export class PlanScene {
  private readonly builder = new SceneBuilder();
  /** The texts drawn into the scene ("render3dText" in developer mode). */
  readonly texts = new SceneTexts();
  /** Open holds on full scene builds, and whether one was asked for meanwhile. */
  private holds = 0;
  /** A build asked for while held: of the whole scene, or of the elements of these ids. */
  private owed: false | 'all' | Set<string> = false;
  /** The mode's overlay objects on "selection". */
  private modeObjectsShown: SceneObject[] = [];
  /** The line buffers of the selection decorations, used in turns (see `LineBuffer`). */
  private readonly decorationBuffers = [new LineBuffer(), new LineBuffer()];
  private decorationTurn = 0;

  constructor(
    private readonly owner: PlanSceneOwner,
    private readonly monitor: PhaseMonitor,
  ) {}

  /** Whether the selection is drawn on "selection" apart from the plan. */
  get isSplit(): boolean {
    return this.builder.isSplit;
  }
  /** The elements that animate. */
  get animated(): readonly PlacedElement[] {
    return this.builder.animated;
  }
  /** The element the builder made an object for. */
  ownerOf(object: SceneObject): PlacedElement | undefined {
    return this.builder.owners.get(object);
  }

  /** What a scene build reads beside the plan; the related ids only when the selection is split out. */
  buildInput(keepSplit: boolean): SceneBuildInput {
    const o = this.owner;
    const selection = o.selection;
    const selected = selection.elements();
    const split = new Set<string>(keepSplit ? selection.ids : []);
    if (keepSplit) for (const id of selection.relatedIds) split.add(id);
    return {
      model: o.model,
      layers: o.layers,
      is2d: o.is2d,
      enteredGroup: o.enteredGroup,
      splitIds: split,
      selectedIds: new Set(selection.ids),
      keepSplit,
      selectedSingle: selected.length === 1 ? selected[0] : null,
    };
  }

  /**
   * Rebuilds the scene from the plan; with keepSplit the selected and
   * related elements are drawn on "selection" so that a drag rebuilds only
   * them; selection-only refreshes just that layer.
   */
  refresh(keepSplit = false, selectionOnly = false): void {
    const o = this.owner;
    if (o.destroyedEditor) return;
    if (this.holds > 0) {
      this.owed = 'all';
      return;
    }
    const scene = o.scene;
    if (selectionOnly && this.builder.refreshSelection(scene, this.buildInput(true))) {
      this.monitor.selection++;
      this.layersChanged(['selection']);
      this.drawDecorations();
      return;
    }
    this.monitor.full++;
    o.services.background.requestPreviewSolids(o.selection.elements());
    for (const e of o.model.allElements()) if (e instanceof PlacedElement && e.hasStaleDisplay()) e.markDirty();
    clearLayer(scene, 'dynamic');
    const changed = this.builder.build(scene, this.buildInput(keepSplit || o.state === 'dragging_elements'));
    this.texts.rebuild(scene, 'plan', o.model.elements, o.layers, o.context.data.textureManager, o.context.data.render3dText === true);
    o.picking.sceneChanged();
    this.modeObjectsShown = (o.mode?.overlayObjects() ?? []);
    for (const obj of this.modeObjectsShown) addToLayer(scene, 'selection', obj);
    changed.add('dynamic');
    this.layersChanged(changed);
    this.drawDecorations();
    for (const l of [...o.sceneRefreshListeners]) l();
  }

  /**
   * Brings the scene up to date after a change of the plan: with the ids of
   * the elements it added, removed or changed, only their share of the
   * scene is made again (the builder decides whether it can); without, or
   * when it cannot, the whole scene is built.
   */
  refreshElements(ids: ReadonlySet<string> | null, keepSplit: boolean): void {
    const o = this.owner;
    if (o.destroyedEditor) return;
    if (this.holds > 0) {
      if (ids === null || this.owed === 'all') this.owed = 'all';
      else this.owed = new Set([...(this.owed || []), ...ids]);
      return;
    }
    // the texts drawn into the scene are made for the whole plan at once
    if (ids === null || o.context.data.render3dText === true) {
      this.refresh(keepSplit);
      return;
    }
    const scene = o.scene;
    // the mode's objects come after the builder's on "selection", as a full build puts them
    const modeShown = this.modeObjectsShown;
    for (const obj of modeShown) removeFromLayer(scene, 'selection', obj);
    const changed = this.builder.update(scene, this.buildInput(keepSplit || o.state === 'dragging_elements'), ids);
    if (!changed) {
      this.modeObjectsShown = [];
      this.refresh(keepSplit);
      return;
    }
    this.monitor.full++;
    o.services.background.requestPreviewSolids(o.selection.elements());
    o.picking.sceneChanged();
    this.modeObjectsShown = (o.mode?.overlayObjects() ?? []);
    for (const obj of this.modeObjectsShown) addToLayer(scene, 'selection', obj);
    if (modeShown.length || this.modeObjectsShown.length) changed.add('selection');
    changed.add('dynamic');
    this.layersChanged(changed);
    this.drawDecorations();
    for (const l of [...o.sceneRefreshListeners]) l();
  }

  /** These layers changed: the canvas side uploads them, and a frame is drawn. */
  private layersChanged(ids: Iterable<string>): void {
    this.owner.display?.layersChanged(ids);
    this.owner.requestRedraw();
  }

  /** Brings the scene up to date after a recorded change of the plan (the ids it named; null: all). */
  planChanged(ids: ReadonlySet<string> | null): void {
    const state = this.owner.state;
    if (state !== 'dragging_elements') this.refreshElements(ids, this.builder.isSplit && state !== 'navigation');
  }

  /**
   * Holds scene builds until the answered release: while a plan is read, its scale set and its view
   * chosen, each step would build the whole scene again; the release builds it once if any asked.
   */
  hold(): { release(): void } {
    this.holds++;
    let released = false;
    return {
      release: () => {
        if (released) return;
        released = true;
        if (--this.holds > 0 || !this.owed) return;
        const owed = this.owed;
        this.owed = false;
        if (owed === 'all') this.refresh();
        else this.refreshElements(owed, this.builder.isSplit && this.owner.state !== 'navigation');
      },
    };
  }

  /** Refreshes the split selection layer (splitting the selection out first when it is not). */
  refreshSelectionLayer(): void {
    if (!this.builder.isSplit) {
      console.log('selection is not split out from scene, fixing this');
      this.refresh(true);
      return;
    }
    this.refresh(true, true);
  }

  /** The wire boxes and axis arrows of the selection and the entered groups, on "dynamic". */
  drawDecorations(): void {
    const o = this.owner;
    const entered = o.enteredGroup;
    const boxes: DecoratedBox[] = [];
    for (let g: Element | null = entered; g; g = g.parent) {
      if (!(g instanceof PlacedElement)) continue;
      const b = g.boundingBox();
      if (b) boxes.push({ bounds: b, kind: 'entered' });
    }
    for (const e of o.selection.elements()) {
      const b = e.boundingBox();
      if (!b) continue;
      const direct = entered ? e.parent === entered : !e.parent;
      boxes.push({ bounds: b, kind: direct ? 'selected' : 'nested' });
    }
    clearLayer(o.scene, 'dynamic');
    // Written when the next frame draws it; the meshes shown until then view the other buffer, which stays as it is.
    const guides = o.activeState.guides();
    if (boxes.length || guides.some((g) => g.points.length > 1))
      addToLayer(
        o.scene,
        'dynamic',
        new DecorationObject(
          boxes,
          () => this.decorationBuffers[(this.decorationTurn ^= 1)],
          (lines) => writeGuides(guides, lines),
          guides.flatMap((g) => (g.points.length > 1 ? g.points : [])),
        ),
      );
    this.layersChanged(['dynamic']);
  }
}

const GUIDE_COLOR = new Color(0, 0, 0, 1);

/** Guide polylines as black line segments. */
function writeGuides(guides: readonly SnapGuide[], out: LineBuffer): void {
  for (const g of guides) for (let i = 0; i + 1 < g.points.length; i++) out.segment(g.points[i], g.points[i + 1], GUIDE_COLOR);
}
