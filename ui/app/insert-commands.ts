// The frame's insert commands that have an element type behind them: a new track annotation,
// a new primitive solid and a new baseboard through their dialogs, the direct inserts of one
// annotation kind from the drawing toolbar, and the work plane (its editor and "Set workplane
// to this base").

import { worldPose, type PlacedElement } from '../document/element';
import type { ParametricElement } from '../document/parametric';
import { defaultLengthUnitId } from '../elements/length-format';
import { SolidPrimitive } from '../elements/solid-primitive';
import type { Plane } from '../geometry/plane';
import { poseGroundPlane } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { dialogRegistry, type DialogRegistry } from '../dialogs/dialog-registry';
import { rayOnPlane } from '../editor/drag';
import { insertScreenPoint } from '../editor/insert';
import type { EditorView } from '../editor/view-port';
import { LAST_SLOT } from '../storage/presets';
import { lazyTranslationFunction } from '../toolkit/widget';
import { openParametricElementDialog } from '../tools/parametric/parametric-element-dialog';
import { PolygonEditorMode } from '../tools/polygon/polygon-mode';
import { annotationKinds_, TrackAnnotation, type AnnotationKind } from '../track/equipment';
import { Polygon } from '../track/segments';
import type { App } from './app';
import {
  newElementDialog,
  newElementStore,
  rememberedOf,
  restoreRemembered,
} from './new-element-dialog';

/** The layer new track annotations go on. */
export const ANNOTATION_LAYER = 'annotation-markers';

/** A new track annotation in its dialog (with the settings last confirmed), placed on OK. */
export async function insertTrackAnnotation(app: App): Promise<TrackAnnotation | null> {
  const edited = await newElementDialog(
    app,
    new TrackAnnotation(),
    'annotation',
    'New track annotation',
  );
  if (!(edited instanceof TrackAnnotation)) return null;
  edited.layer = ANNOTATION_LAYER;
  app.editor.insertElement(edited);
  return edited;
}

/** A new primitive solid in the dialog "New Shape", placed on OK. */
export async function insertPrimitiveSolid(app: App): Promise<SolidPrimitive | null> {
  const edited = await newElementDialog(
    app,
    new SolidPrimitive(),
    'primitive-object-dialog/new',
    'New Shape',
  );
  if (!(edited instanceof SolidPrimitive)) return null;
  app.editor.insertElement(edited);
  return edited;
}

const tr = lazyTranslationFunction('app', '');

/** The share of the visible plan's width and height a new baseboard covers. */
export const TABLE_VIEW_SHARE = 0.5;

/**
 * The width and height (model millimetres) of the plan seen in the view, measured on the
 * working plane where new elements appear; none when the view does not look at the plane.
 */
export function visiblePlanSize(view: EditorView, plane: Plane): { width: number; height: number } | null {
  const ray = view.screenRay(insertScreenPoint(view, plane));
  const at = ray ? rayOnPlane(plane, ray, view.isOrthographic()) : null;
  if (!at) return null;
  const perPixel = view.pixelSizeAt(at);
  const { width, height } = view.canvasSize();
  if (!(perPixel > 0) || !Number.isFinite(perPixel) || !(width > 0) || !(height > 0)) return null;
  return { width: width * perPixel, height: height * perPixel };
}

/** A rectangle of the size about its frame's origin, counter-clockwise from the lower left. */
export function rectangleOutline(width: number, height: number): Vec3[] {
  const x = width / 2;
  const y = height / 2;
  return [new Vec3(-x, -y, 0), new Vec3(x, -y, 0), new Vec3(x, y, 0), new Vec3(-x, y, 0)];
}

/** Rounded to whole centimetres, at least one. */
const roundedSize = (mm: number): number => Math.max(10, Math.round(mm / 10) * 10);

/**
 * A new baseboard: a closed, filled polygon marked as table in the app's current stroke and
 * fill colours, a rectangle over a share of the plan the view shows (without a view to
 * measure, over a share of one plan metre square).
 */
export function newTableElement(app: App): Polygon {
  const table = new Polygon();
  table.context = app.doc.model.context;
  table.closed = true;
  table.filled = true;
  table.table = true;
  table.color = app.strokeColor.clone();
  table.fillColor = app.fillColor.clone();
  const view = app.editor.view;
  const seen = view ? visiblePlanSize(view, app.editor.workingPlane) : null;
  const fallback = 1000 * table.planScale();
  const width = roundedSize((seen?.width ?? fallback) * TABLE_VIEW_SHARE);
  const height = roundedSize((seen?.height ?? fallback) * TABLE_VIEW_SHARE);
  table.points = rectangleOutline(width, height);
  table.markDirty();
  return table;
}

/** Shapes a new baseboard; the confirmed one or none. */
export type TableDialog = (table: Polygon, title: string) => Promise<Polygon | null>;

/** The dialog "New baseboard": a plan preview with the polygon editor. */
export const tableDialog =
  (app: App): TableDialog =>
  (table, title) =>
    openParametricElementDialog(table, app.doc.model.context.data.textureManager, title, {
      viewMode: '2d',
      modeFactory: () => new PolygonEditorMode(),
      manualPage: 'table',
    }).result;

/** A new baseboard shaped in its dialog, placed on OK. */
export async function insertTable(
  app: App,
  dialog: TableDialog = tableDialog(app),
): Promise<Polygon | null> {
  const edited = await dialog(newTableElement(app), tr('table', 'New baseboard'));
  if (!(edited instanceof Polygon)) return null;
  app.editor.insertElement(edited);
  return edited;
}

/** An entry of "More annotation kinds": one annotation kind placed directly. */
export interface AnnotationKindTool {
  readonly kind: string;
  /** i18n key "add-annotation/" + kind. */
  readonly key: string;
  /** "Add " + label + " annotation". */
  readonly text: string;
  readonly icon: string;
}

/**
 * The kinds the toolbar offers, in their registration order: those with an icon; "board" only in
 * developer mode (elsewhere it is offered only where an annotation already has it).
 */
export function annotationKindTools(
  devel: boolean,
  kinds: readonly AnnotationKind[] = annotationKinds_(),
): AnnotationKindTool[] {
  return kinds
    .filter((k) => !!k.icon && (devel || k.id !== 'board'))
    .map((k) => ({
      kind: k.id,
      key: 'add-annotation/' + k.id,
      text: 'Add ' + k.label + ' annotation',
      icon: k.icon,
    }));
}

/** What a direct insert reads the remembered settings from. */
export type RememberedSource = () => Promise<unknown>;

/**
 * A new annotation of the kind with the settings last confirmed for its type (the kind itself
 * stays the chosen one), on the annotation layer, handed to the editor to be dragged into
 * place. A store that cannot be read only costs the remembering.
 */
export async function addAnnotationOfKind(
  app: App,
  kind: string,
  remembered: RememberedSource = () => newElementStore(app).reserved(LAST_SLOT),
): Promise<TrackAnnotation> {
  const annotation = new TrackAnnotation();
  annotation.context = app.doc.model.context;
  annotation.setVariant(kind);
  try {
    const record = rememberedOf(await remembered(), annotation.type);
    if (record) restoreRemembered(annotation as ParametricElement, record, true);
  } catch (e) {
    console.warn('Could not restore the last settings for a new ' + annotation.type, e);
  }
  annotation.layer = ANNOTATION_LAYER;
  app.editor.insertElement(annotation);
  return annotation;
}

/** The work plane through the element's position with its up vector. */
export function planeOfBase(element: PlacedElement): Plane {
  return poseGroundPlane(worldPose(element));
}

/** "Set workplane to this base": the one selected element's plane becomes the work plane. */
export function setWorkPlaneToSelection(app: App): boolean {
  const selected = app.editor.selectedElements();
  if (selected.length !== 1) return false;
  app.editor.workingPlane = planeOfBase(selected[0]!);
  app.editor.requestRedraw();
  return true;
}

/** The workplane editor over the current work plane; OK makes its plane the work plane. */
export async function editWorkPlane(
  app: App,
  editor: DialogRegistry['workplaneEditor'] = (plane, unit) => dialogRegistry().workplaneEditor(plane, unit),
): Promise<boolean> {
  const plane = await editor(app.editor.workingPlane.clone(), defaultLengthUnitId(app.settings));
  if (!plane) return false;
  app.editor.workingPlane = plane;
  app.editor.requestRedraw();
  return true;
}
