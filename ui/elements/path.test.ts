import { afterEach, describe, expect, it, vi } from 'vitest';
import { PlacedElement, worldTransform } from '../document/element';
import { snapshotState } from '../document/model';
import type { Box3 } from '../geometry/box';
import { Color } from '../geometry/color';
import { matrix4Multiply, matrix4RotationZ, matrix4Scaling, matrix4TransformPoint, matrix4Translation } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { parseSvgPathData, toSvgPathData } from '../geometry/svg-path-data';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { SceneDisplayObject } from '../scene/scene-display';
import { RenderGroup } from '../scene/scene-object';
import { ConnectorLine } from './connector-line';
import { Path, newRectanglePath, parsePathPosId, resolvePathPosId } from './path';
import { roundedRectPath } from './rect-family';
import { elementsContext, elementsModel, fromText, RecordingBackend, roundTrip, toText } from './testing/elements-fixture';

afterEach(() => vi.restoreAllMocks());

/** The kinds and end points of a path's segments, rounded. */
function shape(text: string): string[] {
  return parseSvgPathData(text).subPaths.flatMap((s) => s.segments.map((g) => g.kind + ' ' + [g.b.x, g.b.y].map((v) => Math.round(v * 1000) / 1000).join(',')));
}

describe('path and connector line files', () => {
  const cases: [string, string][] = [
    ['a free path with stroke, markers and thickness', '<Path id="4" pos="10,20,0" color="ff0000" fillcolor="00ff00" path="M0 0L100 0L100 50" thickness="12" marker-end="7" width="2" cap="round" join="bevel" dash="3 1" hatch-angle="30" hatch-spacing="4" hatch-color="000000"/>'],
    ['a path bound to the rounded rectangle', toText(newRectanglePath(null, null))],
    ['a connector line with its two links', '<ConnectorLine id="5" path="M0 0L50 0L50 40"><LinkRef id="a" toElementId="1" toLinkId="c0" linkType="soft"/><LinkRef id="b" toElementId="2" toLinkId="c1" linkType="soft"/></ConnectorLine>'],
  ];
  it.each(cases)('%s reads back as it was written', (_name, text) => {
    const context = elementsContext();
    const r = roundTrip(text, context);
    expect(r.second).toBe(r.first);
  });

  it('reads the older attributes and drops them', () => {
    const context = elementsContext();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const p = fromText('<Path id="1" shape="rect" path="M0 0L1 0"/>', context);
    const c = fromText('<ConnectorLine id="2" fromId="1" fromLinkId="c0" toId="3" toLinkId="c1" path="M0 0L1 0"/>', context);
    expect(toText(p)).not.toContain('shape=');
    expect(toText(c)).not.toMatch(/fromId|toLinkId/);
    expect(warn).not.toHaveBeenCalled();
  });

  it('keeps the binding and its values through a file', () => {
    const context = elementsContext();
    const p = newRectanglePath(new Color(0, 0, 1, 1), null);
    p.parameterView().setter('pathShape.cornerRadius', 'f', 120);
    const back = fromText(toText(p), context) as Path;
    expect(back.currentVariant()).toBe('rect');
    expect(back.shapeParams().get(back.family()!.params[0]!)).toBe(120);
    expect(toSvgPathData(back.path)).toBe(toSvgPathData(p.path));
  });
});

describe('a path read from a file', () => {
  const TEXT = '<Path id="4" path="M0,0h100v50h-100z"/>';

  it.each([
    ['before', false],
    ['after', true],
  ])('and a copy taken %s its geometry was first asked for change apart', (_when, askFirst) => {
    const context = elementsContext();
    // Written from another element: writing asks for the geometry.
    const read = toText(fromText(TEXT, context));
    const original = fromText(TEXT, context) as Path;
    if (askFirst) expect(original.path.isEmpty()).toBe(false);
    const copy = original.clone();
    original.path.removeSegment(0, 0);
    expect(toText(copy)).toBe(read);
    const edited = toText(original);
    copy.path.removeSegment(0, 1);
    expect(toText(original)).toBe(edited);
    expect(toText(copy)).not.toBe(read);
  });

  it('taken into a model whose history starts there, is undone to as read after its geometry was edited in place', () => {
    const model = elementsModel();
    const read = toText(fromText(TEXT, model.context));
    const path = fromText(TEXT, model.context) as Path;
    model.takeElements([path]);
    snapshotState(model, true);
    path.path.removeSegment(0, 0);
    model.modifyElement(path.id, path);
    expect(toText(model.findElement('4')!)).not.toBe(read);
    model.undo();
    expect(toText(model.findElement('4')!)).toBe(read);
  });
});

describe('the rounded rectangle', () => {
  it('is four straight edges for radius 0, from the lower left counter-clockwise', () => {
    expect(shape(toSvgPathData(roundedRectPath(200, 100, 0)))).toEqual(['line 100,0', 'line 100,100', 'line -100,100', 'close -100,0']);
  });
  it('clamps the radius to half the shorter side and leaves out the edges it uses up', () => {
    // 200 x 100 with radius 500: r = 50, the vertical edges vanish.
    expect(shape(toSvgPathData(roundedRectPath(200, 100, 500)))).toEqual([
      'line 50,0',
      'arc 100,50',
      'arc 50,100',
      'line -50,100',
      'arc -100,50',
      'arc -50,0',
      'close -50,0',
    ]);
  });
  it('rebuilds when its corner radius changes, and a path set by hand is free', () => {
    const p = newRectanglePath(null, null);
    const view = p.parameterView();
    view.setter('pathShape.cornerRadius', 'f', 2000);
    // Clamped to half the height of 1000.
    expect(p.shapeParams().get(p.family()!.params[0]!)).toBe(500);
    expect(p.path.subPaths[0]!.segments.filter((s) => s.kind === 'arc')).toHaveLength(4);
    p.setPath(parseSvgPathData('M0 0L10 10'));
    expect(p.currentVariant()).toBe('free');
  });
  it('moves its corner radius with the handle', () => {
    const p = newRectanglePath(null, null);
    const handles = p.handles();
    expect(handles.list).toHaveLength(1);
    // The box spans x -1000..1000; the handle at x = 1000 - r sets r = 1000 - x.
    handles.applyDrag(0, new Vec3(700, 500, 0));
    expect(p.shapeParams().get(p.family()!.params[0]!)).toBeCloseTo(300, 9);
  });
});

describe('scaling a path', () => {
  const box = (p: Path) => p.shapeBox();
  it.each([
    ['twice the size keeps the family and doubles box and radius', matrix4Scaling(2), 'rect', { width: 4000, height: 2000, x: 0, y: -1000 }, 200],
    ['a mirror keeps the family and mirrors the box', matrix4Multiply(matrix4Translation(500, 0, 0), matrix4Scaling(new Vec3(-1, 1, 1))), 'rect', { width: 2000, height: 1000, x: 0, y: -500 }, 100],
    ['a turn by 30 degrees makes the path free', matrix4RotationZ(Math.PI / 6), 'free', null, null],
  ] as const)('%s', (_name, m, variant, expectedBox, radius) => {
    const p = newRectanglePath(null, null);
    p.parameterView().setter('pathShape.cornerRadius', 'f', 100);
    const before = p.path.subPaths[0]!.segments.map((s) => matrix4TransformPoint(matrix4Multiply(m, worldTransform(p, true)), new Vec3(s.a.x, s.a.y, 0)));
    const q = p.getScaled(m) as Path;
    expect(q.currentVariant()).toBe(variant);
    if (expectedBox) expect(box(q)).toEqual(expectedBox);
    if (radius !== null) expect(q.shapeParams().get(q.family()!.params[0]!)).toBeCloseTo(radius, 9);
    // Whatever the binding, the outline lands where the transform maps it.
    const w = worldTransform(q, true);
    const after = q.path.subPaths[0]!.segments.map((s) => matrix4TransformPoint(w, new Vec3(s.a.x, s.a.y, 0)));
    const key = (v: Vec3) => Math.round(v.x * 1e6) / 1e6 + ',' + Math.round(v.y * 1e6) / 1e6;
    expect(new Set(after.map(key))).toEqual(new Set(before.map(key)));
  });
  it('scales the thickness and the line width by the mean of the axis scales', () => {
    const p = fromText('<Path id="1" path="M0 0L10 0" thickness="4" width="2"/>', elementsContext()) as Path;
    const q = p.getScaled(matrix4Scaling(new Vec3(1, 3, 1))) as Path;
    expect(q.thickness).toBeCloseTo(8, 12);
    expect(q.lineStyle.lineWidth).toBeCloseTo(4, 12);
  });
});

describe('snap points and position ids', () => {
  const ids = (p: Path) => p.snapPoints(null).map((s) => s.posId + ' ' + s.hint + ' ' + s.priority);
  it('offers segment starts and the ends of an open sub-path, with outward directions at the ends', () => {
    const p = fromText('<Path id="1" path="M0 0L10 0L10 10"/>', elementsContext()) as Path;
    expect(ids(p)).toEqual(['0,0,start path_endpoint 0', '0,1,start path_point 1', '0,1,end path_endpoint 0']);
    const [first, , last] = p.snapPoints(null);
    expect(first!.dir!.x).toBeCloseTo(-1, 12);
    expect(first!.dir!.y).toBeCloseTo(0, 12);
    expect(last!.dir!.x).toBeCloseTo(0, 12);
    expect(last!.dir!.y).toBeCloseTo(1, 12);
  });
  it('offers no end points on a closed sub-path', () => {
    const p = fromText('<Path id="1" path="M0 0L10 0L10 10Z"/>', elementsContext()) as Path;
    expect(ids(p)).toEqual(['0,0,start path_point 1', '0,1,start path_point 1', '0,2,start path_point 1']);
  });
  it('places its snap points in the world', () => {
    const p = fromText('<Path id="1" pos="100,0,0" dir="0,1,0" path="M10 0L20 0"/>', elementsContext()) as Path;
    const at = p.snapPoints(null)[0]!.position!;
    expect([at.x, at.y]).toEqual([100, 10]);
  });
  it.each([
    ['0,1', true],
    ['0,1,end', true],
    ['0,1,start', true],
    ['0', false],
    ['0,1,2,3', false],
    ['a,1', false],
    ['0,1,mid', false],
    ['0,-1', false],
  ])('reads the position id "%s" (valid: %s)', (id, valid) => {
    expect(parsePathPosId(id) !== null).toBe(valid);
  });
  it('resolves ids to segment ends, without an end the one nearer to a point', () => {
    const path = parseSvgPathData('M0 0L10 0L10 10');
    expect(resolvePathPosId(path, '0,1,end')).toEqual(new Vec2(10, 10));
    expect(resolvePathPosId(path, '0,1', new Vec2(9, 9))).toEqual(new Vec2(10, 10));
    expect(resolvePathPosId(path, '0,1')).toEqual(new Vec2(10, 0));
    expect(resolvePathPosId(path, '0,7,end')).toBeNull();
    const p = new Path();
    p.path = path;
    expect(p.posIdAt(new Vec3(9, 1, 0))).toBe('0,0,end');
  });
  it('keeps an anchor on its segment end when the path changes', () => {
    const model = elementsModel();
    const p = fromText('<Path id="1" path="M0 0L10 0"><ProviderSlot linkId="L0" pos="10,0,0" posId="0,0,end"/></Path>', model.context) as Path;
    p.setPath(parseSvgPathData('M0 0L30 5'));
    const link = p.getLink('L0')!;
    expect([link.point!.position!.x, link.point!.position!.y]).toEqual([30, 5]);
  });
});

describe('a connector line', () => {
  /** Two paths to link to and a connector from the end of the first to the start of the second. */
  function linked() {
    const model = elementsModel();
    const a = fromText('<Path id="1" path="M0 0L10 0"/>', model.context) as Path;
    const b = fromText('<Path id="2" path="M100 0L110 0"/>', model.context) as Path;
    const c = fromText('<ConnectorLine id="3" path="M10 0L55 20L100 0"><LinkRef id="a" toElementId="1" toLinkId="0,0,end"/><LinkRef id="b" toElementId="2" toLinkId="0,0,start"/></ConnectorLine>', model.context) as ConnectorLine;
    model.addElements([a, b, c]);
    // The model holds copies of what it was given.
    const get = <T>(id: string) => model.findElement(id) as T;
    return { model, a: get<Path>('1'), b: get<Path>('2'), c: get<ConnectorLine>('3') };
  }
  const svg = (p: Path) => shape(toSvgPathData(p.path, true));
  const move = (e: PlacedElement, dx: number, dy: number) => e.setPose(new Pose(new Vec3(e.pose.position.x + dx, e.pose.position.y + dy, 0)));

  it('moves only the end whose element moved', () => {
    const { a, c } = linked();
    move(a, 0, -30);
    expect(c.followLinkedElements(new Set(['1']))).toBe(true);
    expect(shape(toSvgPathData(c.path, true))).toEqual(['line 55,20', 'line 100,0']);
    expect(c.path.subPaths[0]!.segments[0]!.a).toEqual(new Vec2(10, -30));
  });
  it('changes nothing when it moved together with both elements', () => {
    const { a, b, c } = linked();
    for (const e of [a, b, c]) move(e, 5, 5);
    expect(c.followLinkedElements(new Set(['1', '2', '3']))).toBe(false);
    expect(svg(c)).toEqual(['line 55,20', 'line 100,0']);
    expect(c.path.subPaths[0]!.segments[0]!.a).toEqual(new Vec2(10, 0));
  });
  it('offers its ends as link sources "a" and "b" and its links at them', () => {
    const { c } = linked();
    const points = c.snapPoints(null);
    expect(points.map((p) => (p.linkId ?? '') + ' ' + p.hint + ' ' + p.priority + ' ' + p.role)).toEqual([
      'a connector_start 1 source',
      '0,1,start path_point 1.5 off',
      'b connector_end 1 source',
    ]);
    const links = c.listLinks();
    expect(links.map((l) => l.own.lid + '>' + l.other?.eid)).toEqual(['a>1', 'b>2']);
    expect(c.listLinks({ open: true })).toEqual([]);
  });
});

describe('markers and display', () => {
  it('draws no marker for a missing element and does not fail', () => {
    const model = elementsModel();
    const p = fromText('<Path id="1" path="M0 0L10 0" marker-end="99"/>', model.context) as Path;
    model.addElements([p]);
    const b = new RecordingBackend();
    (model.findElement('1') as Path).draw2d(b);
    expect(b.paths).toHaveLength(1);
    expect(p.buildSceneObject(worldTransform(p, true))).toBeInstanceOf(SceneDisplayObject);
  });
  it('draws a marker at the end along the end tangent, and cuts the path under it in 3D', () => {
    const model = elementsModel();
    const arrow = fromText('<Path id="2" path="M0 -1L5 0L0 1Z"/>', model.context) as Path;
    model.addElements([arrow, fromText('<Path id="1" path="M0 0L0 50" marker-end="2"/>', model.context)]);
    const p = model.findElement('1') as Path;
    expect(p.markerPlaces('end')).toEqual([{ point: new Vec2(0, 50), dir: new Vec2(0, 1) }]);
    const b = new RecordingBackend();
    p.draw2d(b);
    const drawnArrow = b.paths[1]!;
    // The marker's +X goes along +Y of the plan: its tip (5, 0) lands at (0, 55).
    const m = drawnArrow.transform.value;
    expect([m[0]![0]! * 5 + m[0]![2]!, m[1]![0]! * 5 + m[1]![2]!].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0, 55]);
    const group = (p.buildSceneObject(worldTransform(p, true)) as SceneDisplayObject).group;
    expect(group.bounds().higher.y).toBeCloseTo(55, 6);
    // The path's own line stops 5 mm before the end, under the marker.
    expect(new RenderGroup([group.meshes[0]!]).bounds().higher.y).toBeCloseTo(45, 6);
  });
  it.each([
    ['a filled rounded rectangle turned by 30°', '<Path id="1" path="M5 0L35 0A5 5 0 0 1 40 5L40 20A5 5 0 0 1 35 25L5 25A5 5 0 0 1 0 20L0 5A5 5 0 0 1 5 0Z" fillcolor="cccccc" angle="30"/>'],
    ['an open stroke 4 mm wide', '<Path id="1" path="M0 0L30 10L60 0" linewidth="4"/>'],
    ['an extruded triangle', '<Path id="1" path="M0 0L10 0L10 10Z" thickness="5"/>'],
    ['a line with a marker at its end', '<Path id="1" path="M0 0L0 50" marker-end="2"/>'],
  ])('measures %s as its 3D drawing spans, also after a change and a move', (_name, text) => {
    const model = elementsModel();
    model.addElements([fromText('<Path id="2" path="M0 -1L5 0L0 1Z"/>', model.context), fromText(text, model.context)]);
    const p = model.findElement('1') as Path;
    // Drawings hold single-precision positions: a moved drawing and one drawn anew differ in the last digits.
    const corners = (b: Box3 | null) => [b!.lower, b!.higher].flatMap((v) => [v.x, v.y, v.z]).map((x) => Math.round(x * 1e4) / 1e4);
    const drawn = () => corners(p.buildSceneObject(worldTransform(p, true))!.bounds!());
    expect(corners(p.boundingBox())).toEqual(drawn());
    p.object2d();
    p.setPath(parseSvgPathData('M0 0L80 0L80 30Z'));
    expect(corners(p.boundingBox())).toEqual(drawn());
    p.setPose(new Pose(new Vec3(100, -20, 0)));
    expect(corners(p.boundingBox())).toEqual(drawn());
  });
  it('is a solid with a thickness, filled or not', () => {
    const p = fromText('<Path id="1" path="M0 0L10 0L10 10Z" thickness="5" fillcolor="00000000"/>', elementsContext()) as Path;
    expect(p.isSolid()).toBe(true);
    expect(p.solidFlags() & 8).toBe(0);
    expect(p.solidMesh().triangles.length).toBeGreaterThan(0);
    p.thickness = 0;
    expect(p.solidMesh().isEmpty()).toBe(true);
  });
});
