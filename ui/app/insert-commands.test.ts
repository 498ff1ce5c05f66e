// The frame's insert commands: the toolbar's annotation kinds, an annotation of a kind placed
// with the remembered settings on the annotation layer, a new baseboard sized from the view,
// and the work plane taken from an element's base or from the workplane editor.

import { describe, expect, it, vi } from 'vitest';
import type { PlacedElement } from '../document/element';
import { solidsContext } from '../elements/testing/solids-fixture';
import { Plane } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Color } from '../geometry/color';
import { Ray3 } from '../geometry/ray';
import type { EditorView } from '../editor/view-port';
import { Polygon } from '../track/segments';
import { SettingsRegistry } from '../foundation/settings';
import { SolidPrimitive } from '../elements/solid-primitive';
import { TrackAnnotation } from '../track/equipment';
import type { App } from './app';
import {
  addAnnotationOfKind,
  ANNOTATION_LAYER,
  annotationKindTools,
  editWorkPlane,
  insertTable,
  newTableElement,
  visiblePlanSize,
  planeOfBase,
  setWorkPlaneToSelection,
} from './insert-commands';
import { rememberSettings } from './new-element-dialog';

function fakeApp(selection: PlacedElement[] = []) {
  const inserted: PlacedElement[] = [];
  const context = solidsContext({}, 87);
  const app = {
    doc: { model: { context } },
    settings: new SettingsRegistry(),
    editor: {
      workingPlane: new Plane(new Vec3(0, 0, 1), 0),
      insertElement: (e: PlacedElement) => void inserted.push(e),
      selectedElements: () => selection,
      requestRedraw: () => {},
    },
  } as unknown as App;
  return { app, inserted };
}

describe('the annotation kinds of the drawing toolbar', () => {
  it('offers every kind with an icon, "board" only in developer mode', () => {
    const kinds = (devel: boolean) => annotationKindTools(devel).map((t) => t.kind);
    expect(kinds(false)).toEqual([
      'highlight2d',
      'tunnel',
      'vcut',
      'viaduct',
      'block',
      'speedLimit',
    ]);
    expect(kinds(true)).toEqual([
      'highlight2d',
      'tunnel',
      'vcut',
      'board',
      'viaduct',
      'block',
      'speedLimit',
    ]);
    expect(annotationKindTools(false)[0]).toMatchObject({
      key: 'add-annotation/highlight2d',
      text: 'Add Highlight annotation',
      icon: 'M8 38h84v24H8Z',
    });
    const noIcon = { id: 'plain', label: 'Plain', icon: '' } as never;
    expect(annotationKindTools(true, [noIcon])).toEqual([]);
  });
});

describe('placing an annotation of one kind', () => {
  /** The remembered slot after a confirmed "block" annotation of width 55 and a label. */
  const rememberedBlock = () => {
    const a = new TrackAnnotation();
    a.context = solidsContext({}, 87);
    a.setVariant('block');
    a.setParameter('regionWidth', 'f', 55);
    a.label = 'remembered';
    return { TrackAnnotation: rememberSettings(a, null) };
  };

  it('keeps the chosen kind, takes what was remembered for it and goes onto the annotation layer', async () => {
    const { app, inserted } = fakeApp();
    const block = await addAnnotationOfKind(app, 'block', async () => rememberedBlock());
    const highlight = await addAnnotationOfKind(app, 'highlight2d', async () => ({
      TrackAnnotation: { ...rememberedBlock().TrackAnnotation, lastKind: 'block' },
    }));
    expect(inserted).toEqual([block, highlight]);
    expect([block.kind, block.getParameter('regionWidth', 'f'), block.label, block.layer]).toEqual([
      'block',
      55,
      'remembered',
      ANNOTATION_LAYER,
    ]);
    // Nothing was remembered for highlights: no value of its own, so the kind's defaults hold.
    expect([highlight.kind, highlight.getParameter('regionWidth', 'f'), highlight.layer]).toEqual([
      'highlight2d',
      null,
      ANNOTATION_LAYER,
    ]);
  });

  it('still places the annotation when the store cannot be read, with a warning', async () => {
    const { app, inserted } = fakeApp();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const a = await addAnnotationOfKind(app, 'speedLimit', async () => {
      throw new Error('no store');
    });
    expect([inserted, a.kind, warn.mock.calls[0]?.[0]]).toEqual([
      [a],
      'speedLimit',
      'Could not restore the last settings for a new TrackAnnotation',
    ]);
    warn.mockRestore();
  });
});

describe('the work plane', () => {
  const raised = () => {
    const e = new SolidPrimitive();
    e.context = solidsContext({}, 87);
    // Tilted about x by 90°: its up vector lies along −y.
    e.pose = new Pose(new Vec3(10, 20, 30), new Vec3(1, 0, 0), new Vec3(0, -1, 0));
    return e;
  };

  it('goes through the base of the one selected element, with its up vector as normal', () => {
    const plane = planeOfBase(raised());
    expect(
      [plane.normal.x, plane.normal.y, plane.normal.z, plane.d].map(
        (v) => Math.round(v * 1e9) / 1e9 + 0,
      ),
    ).toEqual([0, -1, 0, 20]);
    const one = fakeApp([raised()]);
    expect(setWorkPlaneToSelection(one.app)).toBe(true);
    expect(one.app.editor.workingPlane.d).toBeCloseTo(20, 9);
    const two = fakeApp([raised(), raised()]);
    expect([setWorkPlaneToSelection(two.app), two.app.editor.workingPlane.d]).toEqual([false, 0]);
  });

  it("takes the editor's plane on OK and keeps its own otherwise; the editor works on a copy", async () => {
    const { app } = fakeApp();
    const before = app.editor.workingPlane;
    let shown: Plane | null = null;
    expect(await editWorkPlane(app, async (p) => ((shown = p), (p.d = -99), null))).toBe(false);
    expect([app.editor.workingPlane, before.d, shown === before]).toEqual([before, 0, false]);
    expect(await editWorkPlane(app, async () => new Plane(new Vec3(0, 0, 1), -40))).toBe(true);
    expect(app.editor.workingPlane.d).toBe(-40);
  });
});

describe('a new baseboard', () => {
  /** A view of a canvas of the size, looking down (or, when told, at the horizon) at `perPixel` mm a pixel. */
  const view = (width: number, height: number, perPixel: number, atHorizon = false): EditorView =>
    ({
      canvasSize: () => ({ width, height }),
      isOrthographic: () => !atHorizon,
      cameraPose: () => new Pose(new Vec3(0, 0, 500)),
      screenRay: () => new Ray3(new Vec3(0, 0, 500), atHorizon ? new Vec3(1, 0, 0) : new Vec3(0, 0, -1)),
      pixelSizeAt: () => perPixel,
    }) as unknown as EditorView;
  const tableApp = (v: EditorView | null) => {
    const { app, inserted } = fakeApp();
    Object.assign(app, { strokeColor: new Color(0.1, 0.2, 0.3, 1), fillColor: new Color(0.9, 0.8, 0.7, 1) });
    Object.assign(app.editor, { view: v });
    return { app, inserted };
  };
  const size = (p: Polygon) => [p.points[1]!.x - p.points[0]!.x, p.points[2]!.y - p.points[1]!.y];

  it('is a closed, filled table rectangle in the drawing colours over half the plan seen', () => {
    const { app } = tableApp(view(800, 600, 2.5));
    const t = newTableElement(app);
    expect([t.closed, t.filled, t.table, t.height, t.isSolid()]).toEqual([true, true, true, 0, false]);
    expect(t.color?.toHex()).toBe(app.strokeColor.toHex());
    expect(t.fillColor?.toHex()).toBe(app.fillColor.toHex());
    // its own colours, not the app's: a later change of the drawing colours leaves it alone
    expect(t.color).not.toBe(app.strokeColor);
    expect(size(t)).toEqual([1000, 750]);
    expect(t.points.map((p) => [p.x, p.y])).toEqual([
      [-500, -375],
      [500, -375],
      [500, 375],
      [-500, 375],
    ]);
    expect(t.toNode(false)).toMatchObject({ closed: 'true', filled: 'true', table: 'true' });
  });

  it.each([
    ['a zoomed-in view, to whole centimetres, at least one', view(800, 600, 0.01), [10, 10]],
    ['a view that does not see the working plane', view(800, 600, 2.5, true), [43500, 43500]],
    ['no view', null, [43500, 43500]],
  ])('is sized for %s', (_name, v, expected) => {
    const { app } = tableApp(v);
    // without a plan to measure: half a plan metre square (scale 87)
    expect(size(newTableElement(app))).toEqual(expected);
  });

  it('measures the plan seen on the working plane', () => {
    const plane = new Plane(new Vec3(0, 0, 1), 0);
    expect(visiblePlanSize(view(800, 600, 2), plane)).toEqual({ width: 1600, height: 1200 });
    expect(visiblePlanSize(view(800, 600, 2, true), plane)).toBeNull();
    expect(visiblePlanSize(view(0, 600, 2), plane)).toBeNull();
    expect(visiblePlanSize(view(800, 600, Number.NaN), plane)).toBeNull();
  });

  it('is placed when its dialog is confirmed, and not when it is closed', async () => {
    const { app, inserted } = tableApp(view(800, 600, 1));
    const titles: string[] = [];
    const shaped = await insertTable(app, async (t, title) => {
      titles.push(title);
      t.height = 30;
      return t;
    });
    expect(titles).toEqual(['New baseboard']);
    expect(inserted).toEqual([shaped]);
    expect(shaped?.isSolid()).toBe(true);
    expect(await insertTable(app, async () => null)).toBeNull();
    expect(inserted).toHaveLength(1);
  });
});
