import { describe, expect, it } from 'vitest';
import { PlacedElement, worldPose } from '../document/element';
import { pointLinkPoint, relinkMovedElements, type LinkPoint } from '../document/links';
import { Model, snapshotState } from '../document/model';
import { planeFromPointNormal } from '../geometry/plane';
import { Pose } from '../geometry/pose';
import { Ray3 } from '../geometry/ray';
import { Vec3, vec3Normalize, vec3Sub } from '../geometry/vec3';
import { fixtureModel, dockPiece } from '../track/testing/fixtures';
import { RefExt, connectMatchingConnectors, makeTrackPiece } from '../track/placed';
import { DragSession, MIN_RUNAWAY, type DragEnvironment } from './drag';
import { NO_MODIFIERS } from './modifiers';
import { FakeClock } from './testing/fake-clock';
import { OrthoView, RecordingDisplay } from './testing/ortho-view';
import { PointerScript } from './testing/pointer-script';
import { Editor } from './editor';
import type { EditorView } from './view-port';

/** A perspective camera at the eye, looking at the origin; only what a drag asks of a view. */
function perspectiveView(eye: Vec3): EditorView {
  return {
    pixelRatio: () => 1,
    canvasSize: () => ({ width: 800, height: 600 }),
    isOrthographic: () => false,
    scale: () => 1,
    cameraPose: () => new Pose(eye, vec3Normalize(eye), new Vec3(0, 0, 1)),
    toScreen: () => null,
    screenRay: () => null,
    pixelSizeAt: () => 1,
    fitBox: () => {},
    pan: () => {},
    setCursor: () => {},
  };
}

function environment(model: Model, view: EditorView): DragEnvironment {
  return {
    model,
    view,
    snapContext: () => {
      throw new Error('no snapping in this drag');
    },
    excludedIds: () => new Set(),
    followers: () => [],
    relinkCandidates: () => [],
    groundSnapping: () => false,
    sceneExtent: () => 0,
  };
}

/** The ray from the eye through a point of the ground. */
const rayTo = (eye: Vec3, p: Vec3) => new Ray3(eye, vec3Normalize(vec3Sub(p, eye)));

describe('drag run-away limit in 3D', () => {
  it('follows the pointer within the limit and beyond it only towards the camera', () => {
    const { model, context } = fixtureModel();
    const e = new PlacedElement();
    e.type = 'Peg';
    e.id = '1';
    e.context = context;
    model.addElements([e]);
    const stored = model.findElement(e.id) as PlacedElement;
    const eye = new Vec3(0, -10000, 1000);
    const env = environment(model, perspectiveView(eye));
    const drag = DragSession.start(env, [stored], true, planeFromPointNormal(new Vec3(), new Vec3(0, 0, 1)), null, new Vec3(0, 0, 0));
    expect(drag.runaway).toBe(MIN_RUNAWAY);
    expect(drag.move(rayTo(eye, new Vec3(0, 2900, 0)), NO_MODIFIERS)).toBe(true);
    expect(stored.pose.position.y).toBeCloseTo(2900, 6);
    // towards the horizon, beyond the limit: refused, the element stays
    expect(drag.move(rayTo(eye, new Vec3(0, 3100, 0)), NO_MODIFIERS)).toBe(false);
    expect(stored.pose.position.y).toBeCloseTo(2900, 6);
    // beyond the limit but nearer to the camera than the start: followed
    expect(drag.move(rayTo(eye, new Vec3(0, -3500, 0)), NO_MODIFIERS)).toBe(true);
    expect(stored.pose.position.y).toBeCloseTo(-3500, 6);
    // a ray along the plane gives no drag point
    expect(drag.move(new Ray3(eye, new Vec3(0, 1, 0.01)), NO_MODIFIERS)).toBe(false);
    drag.cancel();
    expect((model.findElement('1') as PlacedElement).pose.position.y).toBe(0);
  });
});

/** An element with one source end "L0" and one target end "T0" at its position. */
class Peg extends PlacedElement {
  constructor() {
    super();
    this.type = 'Peg';
  }
  override snapPoints(): LinkPoint[] {
    const p = worldPose(this).position;
    const source = pointLinkPoint(p, null, null, 'peg', 0, this);
    source.linkId = 'L0';
    source.role = 'source';
    source.usage = 'source';
    const target = pointLinkPoint(p, null, null, 'peg', 0, this);
    target.linkId = 'T0';
    target.usage = 'target';
    return [source, target];
  }
}

function pegEditor() {
  const { model, context } = fixtureModel();
  const make = (x: number): Peg => {
    const p = new Peg();
    p.context = context;
    p.pose = new Pose(new Vec3(x, 0, 0));
    return p;
  };
  const [a, b, c] = [make(0), make(1000), make(2000)];
  a.setLink('L0', { eid: '2', lid: 'T0' });
  a.id = '1';
  b.id = '2';
  c.id = '3';
  model.addElements([a, b, c]);
  snapshotState(model, true);
  const view = new OrthoView(1, { x: 1000, y: 0 }, { width: 3000, height: 1000 });
  const editor = new Editor(model, { clock: new FakeClock(), settingOverrides: { snapDistance: 5, snapGrid: false } });
  editor.attachView(view, new RecordingDisplay());
  const script = new PointerScript(editor, view);
  const peg = (id: string) => model.findElement(id) as Peg;
  /** Drags the first peg from the origin to a plan point. */
  const dragTo = (x: number, y: number) => {
    editor.startDrag([peg('1')], true, new Vec3(0, 0, 0));
    script.move({ x: x / 2, y: y / 2, z: 0 });
    script.move({ x, y, z: 0 });
    script.up({ x, y, z: 0 });
  };
  const linkOf = () => peg('1').getLink('L0')?.other ?? null;
  return { model, editor, dragTo, linkOf, peg };
}

describe('relinking after a drop', () => {
  it('keeps a soft link stretched to 50 mm and drops it beyond', () => {
    const near = pegEditor();
    near.dragTo(951, 0);
    expect(near.peg('1').pose.position.x).toBeCloseTo(951, 9);
    expect(near.linkOf()).toEqual({ eid: '2', lid: 'T0' });
    const far = pegEditor();
    far.dragTo(949, 0);
    expect(far.linkOf()).toBeNull();
  });

  it('connects to a target within 15 pixels of the dropped end, not to one further', () => {
    const within = pegEditor();
    within.dragTo(1990, 10);
    expect(within.linkOf()).toEqual({ eid: '3', lid: 'T0' });
    const beyond = pegEditor();
    beyond.dragTo(1990, 12);
    // 15.6 pixels away: the stretched link is dropped and nothing new is made
    expect(beyond.linkOf()).toBeNull();
  });

  it('records the reconnection in the drag\'s undo step', () => {
    const f = pegEditor();
    const index = f.model.current;
    f.dragTo(1990, 10);
    expect(f.model.current).toBe(index + 1);
    f.editor.undo();
    expect(f.linkOf()).toEqual({ eid: '2', lid: 'T0' });
    f.editor.redo();
    expect(f.linkOf()).toEqual({ eid: '3', lid: 'T0' });
  });
});

describe('relinking dropped track', () => {
  /** Straights laid c0 first at the given poses, joined where their ends meet, in a 1 px/mm view. */
  function laid(poses: Pose[]) {
    const { model, context } = fixtureModel();
    const pieces = poses.map((pose, i) => {
      const p = makeTrackPiece('G1', 'fx', context);
      p.id = String(i + 1);
      dockPiece(p, 'c0', pose);
      return p;
    });
    model.addElements(pieces);
    connectMatchingConnectors(model, model.elements);
    snapshotState(model, true);
    const view = new OrthoView(1, { x: 300, y: 100 }, { width: 1600, height: 1000 });
    const editor = new Editor(model, { clock: new FakeClock() });
    editor.attachView(view, new RecordingDisplay());
    const piece = (id: string) => model.findElement(id) as RefExt;
    return { model, editor, view, script: new PointerScript(editor, view), piece };
  }
  const east = (x: number, y: number) => new Pose(new Vec3(x, y, 0), new Vec3(1, 0, 0));

  it('never joins an end already joined to another piece: a drop on a joint leaves the joint as it was', () => {
    const f = laid([east(0, 0), east(230, 0), new Pose(new Vec3(600, 300, 0), new Vec3(-1, 0, 0))]);
    expect(f.piece('1').connectedElement('c1')).toBe('2');
    f.editor.selectElements([f.piece('3')], true);
    // the dragged end lands on the joint of 1 and 2 (both ends there are taken)
    f.script.drag({ x: 590, y: 300 }, { x: 222, y: 2 });
    expect(f.piece('3').connectorPose('c0')!.position.x).toBeCloseTo(230, 6);
    expect(f.piece('3').connectedElement('c0')).toBeNull();
    expect(f.piece('1').connectedElement('c1')).toBe('2');
    expect(f.piece('2').connectedElement('c0')).toBe('1');
  });

  it('joins a free end to one dropped end only when two land on it', () => {
    // 2 and 3 both have their c0 end on 1's free end c1 at (230, 0)
    const f = laid([east(0, 0), east(500, 500), east(500, 700)]);
    const [b, c] = [f.piece('2'), f.piece('3')];
    dockPiece(b, 'c0', new Pose(new Vec3(230, 0, 0), new Vec3(1, 0, 0)));
    dockPiece(c, 'c0', new Pose(new Vec3(230, 0, 0), new Vec3(0, 1, 0)));
    const r = relinkMovedElements(f.model, [b, c], new Set(['2', '3']), [f.piece('1')], (p) => f.view.toScreen(p));
    expect(r.links).toEqual([{ elementId: '2', linkId: 'c0', otherElementId: '1', otherLinkId: 'c1' }]);
    expect(f.piece('1').connectedElement('c1')).toBe('2');
    expect(c.connectedElement('c0')).toBeNull();
  });

  it('lands a dragged end on a position along another piece when no end is in reach, and does not join it there', () => {
    const f = laid([east(0, 0), new Pose(new Vec3(600, 300, 0), new Vec3(0, -1, 0))]);
    f.editor.selectElements([f.piece('2')], true);
    // grabbed 10 mm behind its c0 end, which points along +y, and let go 5 mm beside the middle of piece 1
    f.script.drag({ x: 600, y: 290 }, { x: 100, y: -15 });
    const end = f.piece('2').connectorPose('c0')!;
    expect(end.position.x).toBeCloseTo(100, 6);
    expect(end.position.y).toBeCloseTo(0, 6);
    expect(Math.abs(end.dir.x)).toBeCloseTo(1, 9);
    expect(f.piece('2').connectedElement('c0')).toBeNull();
    expect(f.piece('1').linkedElementIds()).toEqual([]);
  });
});

describe('dragged track', () => {
  function twoPieces() {
    const { model, context } = fixtureModel();
    const a = makeTrackPiece('G1', 'fx', context);
    a.id = '1';
    dockPiece(a, 'c0', new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0)));
    const b = makeTrackPiece('G1', 'fx', context);
    b.id = '2';
    // facing the other way, its c0 end at (600, 200) pointing along +x like a's free c1
    dockPiece(b, 'c0', new Pose(new Vec3(600, 200, 0), new Vec3(-1, 0, 0)));
    model.addElements([a, b]);
    snapshotState(model, true);
    const view = new OrthoView(1, { x: 300, y: 100 }, { width: 1600, height: 1000 });
    const editor = new Editor(model, { clock: new FakeClock() });
    editor.attachView(view, new RecordingDisplay());
    return { model, editor, script: new PointerScript(editor, view), piece: (id: string) => model.findElement(id) as RefExt };
  }

  it('snaps end to end onto a free connector, turned 180 degrees, and connects on release', () => {
    const f = twoPieces();
    const b = f.piece('2');
    expect(b.connectorPose('c0')!.dir.x).toBeCloseTo(1, 9);
    // grab b near its c0 end and bring that end within a pixel of a's free end at (230, 0):
    // nearer than any grid line, so the connector wins both axes
    const grab = { x: 590, y: 200, z: 0 };
    f.editor.selectElements([b], true);
    f.script.drag(grab, { x: 220.6, y: 0.7, z: 0 });
    const moved = f.piece('2');
    const end = moved.connectorPose('c0')!;
    expect(end.position.x).toBeCloseTo(230, 6);
    expect(end.position.y).toBeCloseTo(0, 6);
    expect(end.dir.x).toBeCloseTo(-1, 9);
    expect(moved.connectedElement('c0')).toBe('1');
    expect(f.piece('1').connectedElement('c1')).toBe('2');
  });

  it('keeps no 3D object of any piece in the plan view, and the bounds follow a shifted and a turned piece', () => {
    const f = twoPieces();
    const b = f.piece('2');
    f.editor.selectElements([b], true);
    const measured = (e: RefExt) => {
      const copy = e.clone() as RefExt;
      copy.context = e.context;
      return copy.boundingBox()!;
    };
    const expectBounds = (e: RefExt) => {
      const box = e.boundingBox()!;
      const fresh = measured(e);
      for (const k of ['x', 'y', 'z'] as const) {
        expect(box.lower[k]).toBeCloseTo(fresh.lower[k], 3);
        expect(box.higher[k]).toBeCloseTo(fresh.higher[k], 3);
      }
    };
    // shifted only, far from any end
    f.script.drag({ x: 590, y: 200 }, { x: 560, y: 400 });
    expect(f.piece('2').connectorPose('c0')!.dir.x).toBeCloseTo(1, 9);
    expectBounds(f.piece('2'));
    // snapped onto a's free end: turned by 180 degrees
    const end = f.piece('2').connectorPose('c0')!.position;
    f.script.drag({ x: end.x - 10, y: end.y }, { x: 220.6, y: 0.7 });
    expect(f.piece('2').connectorPose('c0')!.dir.x).toBeCloseTo(-1, 9);
    expectBounds(f.piece('2'));
    expectBounds(f.piece('1'));
    expect(f.model.elements.filter((e) => (e as RefExt).hasDisplayCache())).toEqual([]);
  });

  it('cuts the connections of a dragged piece at the start and makes them again when dropped back', () => {
    const { model, context } = fixtureModel();
    const pieces: RefExt[] = [];
    let at = new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0));
    for (let i = 0; i < 3; i++) {
      const p = makeTrackPiece('G1', 'fx', context);
      p.id = String(i + 1);
      dockPiece(p, 'c0', at);
      pieces.push(p);
      at = p.connectorPose('c1')!;
    }
    model.addElements(pieces);
    connectMatchingConnectors(model, model.elements);
    snapshotState(model, true);
    const view = new OrthoView(1, { x: 345, y: 0 }, { width: 1600, height: 1000 });
    const editor = new Editor(model, { clock: new FakeClock(), settingOverrides: { snapDistance: 5 } });
    editor.attachView(view, new RecordingDisplay());
    const script = new PointerScript(editor, view);
    const piece = (id: string) => model.findElement(id) as RefExt;
    editor.selectElements([piece('2')], true);
    script.down({ x: 345, y: 0, z: 0 });
    script.move({ x: 345, y: 3, z: 0 });
    script.move({ x: 345, y: 80, z: 0 });
    expect(editor.state).toBe('dragging_elements');
    expect(piece('2').linkedElementIds()).toEqual([]);
    expect(piece('1').connectedElement('c1')).toBeNull();
    // back to within a few pixels of its place: both ends join again
    script.move({ x: 345, y: 4, z: 0 });
    script.up({ x: 345, y: 4, z: 0 });
    expect(piece('2').connectedElement('c0')).toBe('1');
    expect(piece('2').connectedElement('c1')).toBe('3');
    expect(piece('3').connectedElement('c0')).toBe('2');
  });
});
