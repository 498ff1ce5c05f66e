// The editor's side of snapping: the context every snap reads (the plan, the
// grid and guidelines, the pointer's last ray and position, the view, the
// working plane and the settings, read afresh on every call), the snap
// plug-ins an element drag begins with, and the marker of the selection's
// snap point nearest to the pointer.

import { Color } from '../geometry/color';
import { Plane } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import type { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import type { PlacedElement, Element } from '../document/element';
import type { LayerTable } from '../document/layers';
import type { LinkPoint } from '../document/links';
import type { Model } from '../document/model';
import { RenderMesh, setVertexColor } from '../scene/render-mesh';
import { RenderGroup } from '../scene/scene-object';
import type { HintOverlay } from './handles/hint-overlay';
import { snapViewOf, toCss } from './snap-view';
import {
  PlaneSnapPlugin,
  SnapHighlightTracker,
  SnapPluginRegistry,
  snapHighlight,
  snapPoint as snapPointOf,
  type SnapContext,
  type SnapSettingsGetter,
} from './snapping';
import type { EditorView, ScreenPoint } from './view-port';

/** What snapping reads of the editor, each time it snaps. */
export interface SnapSource {
  readonly model: Model;
  readonly layers: LayerTable | null;
  readonly guidelines: (Element & { offset: number; horizontal: boolean; color: Color })[];
  readonly grid: { x: number; y: number };
  readonly view: EditorView | null;
  readonly enteredGroup: PlacedElement | null;
  readonly workingPlane: Plane;
  /** The snapping settings (replaceable on the editor, so read on every call). */
  readonly snapSettings: SnapSettingsGetter;
  /** Where the snap point marker is drawn. */
  readonly hintsBelow: HintOverlay;
  readonly input: {
    /** The pointer's last ray and canvas position. */
    readonly pointer: { readonly ray: Ray3 | null; readonly screen: ScreenPoint | null };
    /** Where the working plane meets the ray. */
    planPointOf(ray: Ray3 | null): Vec3 | null;
  };
}

export class EditorSnapping {
  /** The snap plug-ins, begun with every element drag. */
  readonly plugins = new SnapPluginRegistry();
  private readonly highlightShown = new SnapHighlightTracker();

  constructor(private readonly source: SnapSource) {
    this.plugins.register(new PlaneSnapPlugin());
  }

  /** Everything snapping reads: the model, the grid, the last ray and pointer position, the view. */
  context(): SnapContext {
    const s = this.source;
    const view = s.view;
    const screen = s.input.pointer.screen;
    return {
      model: s.model,
      layers: s.layers,
      guidelines: s.guidelines,
      grid: { x: s.grid.x, y: s.grid.y },
      ray: s.input.pointer.ray,
      screenPoint: view && screen ? toCss(view, screen) : null,
      view: snapViewOf(view ?? NO_VIEW),
      enteredGroup: s.enteredGroup,
      workingPlane: s.workingPlane,
      settings: s.snapSettings,
    };
  }

  /** A point snapped onto the grid, guidelines and the elements' points, or nothing. */
  snapPoint(point: Vec3 | null, excludedIds: ReadonlySet<string> = new Set()): LinkPoint | null {
    if (!this.source.view) return null;
    const context = this.context();
    return snapPointOf(context, point, excludedIds, context.ray, context.screenPoint);
  }

  /** Marks the selection's snap point nearest to the pointer (two translucent red discs on "hints_below"). */
  highlight(selection: readonly PlacedElement[]): void {
    const { view, input } = this.source;
    const ray = input.pointer.ray;
    if (!view || !ray) return;
    const context = this.context();
    const shown = snapHighlight(context, selection, input.planPointOf(ray));
    if (!this.highlightShown.update(shown, view.scale())) return;
    const markers = this.source.hintsBelow;
    markers.clear();
    if (shown) {
      const group = new RenderGroup();
      const css = view.pixelRatio() || 1;
      for (const m of shown.markers) group.add(discMesh(shown.point, m.radiusPixels * css * view.pixelSizeAt(shown.point), m.color));
      markers.add(group);
    }
    markers.update();
  }

  /** Forgets the marker shown (its overlay was cleared). */
  clearHighlight(): void {
    this.highlightShown.clear();
  }
}

/** A view that shows nothing, for snapping before a view is attached. */
const NO_VIEW: EditorView = {
  pixelRatio: () => 1,
  canvasSize: () => ({ width: 0, height: 0 }),
  isOrthographic: () => true,
  scale: () => 1,
  cameraPose: () => new Pose(new Vec3(0, 0, 1000), new Vec3(0, 0, 1), new Vec3(0, 1, 0)),
  toScreen: () => null,
  screenRay: () => null,
  pixelSizeAt: () => 1,
  fitBox: () => {},
  pan: () => {},
  setCursor: () => {},
};

/** A flat translucent disc facing up. */
function discMesh(centre: Vec3, radius: number, rgba: readonly [number, number, number, number]): RenderMesh {
  const mesh = new RenderMesh(0);
  mesh.transparent = true;
  mesh.noShadow = true;
  const color = new Color(rgba[0], rgba[1], rgba[2], rgba[3]);
  const up = new Vec3(0, 0, 1);
  const c = mesh.addVertex(centre, up);
  setVertexColor(mesh, c, color);
  const n = 24;
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n;
    const v = mesh.addVertex(new Vec3(centre.x + radius * Math.cos(a), centre.y + radius * Math.sin(a), centre.z), up);
    setVertexColor(mesh, v, color);
  }
  for (let i = 0; i < n; i++) mesh.addTriangle(c, 1 + i, 1 + ((i + 1) % n));
  return mesh;
}
