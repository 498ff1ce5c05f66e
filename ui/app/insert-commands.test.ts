// The frame's insert commands: the toolbar's annotation kinds, an annotation of a kind placed
// with the remembered settings on the annotation layer, and the work plane taken from an
// element's base or from the workplane editor.

import { describe, expect, it, vi } from 'vitest';
import type { PlacedElement } from '../document/element';
import { solidsContext } from '../elements/testing/solids-fixture';
import { Plane } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { SettingsRegistry } from '../foundation/settings';
import { SolidPrimitive } from '../elements/solid-primitive';
import { TrackAnnotation } from '../track/equipment';
import type { App } from './app';
import {
  addAnnotationOfKind,
  ANNOTATION_LAYER,
  annotationKindTools,
  editWorkPlane,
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
