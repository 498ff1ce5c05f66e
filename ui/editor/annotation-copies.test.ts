import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PlacedElement, createElement, worldTransform } from '../document/element';
import { Color } from '../geometry/color';
import { HatchPattern } from '../geometry/line-style';
import { matrix4Identity } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { newDimensionLine, type DimensionLine } from '../elements/dimension-line';
import { Group } from '../elements/group';
import { newRectanglePath, type Path } from '../elements/path';
import { Ref } from '../elements/ref';
import { Shape } from '../elements/shape';
import { ElementContext, documentServices, elementTypes } from '../document/element';
import { Model } from '../document/model';
import { installDocument } from '../document/registry';
import { installElements } from '../elements/install';
import { installScene } from '../scene/install';
import { Instance } from '../scene/scene-object';
import { setDefaultTextMeasurer } from '../text/measurer';
import { FixedTextMeasurer } from '../text/testing/fixed-measurer';
import { PlanCopies, sceneObjectOf } from './scene-builder';
import { drawingContent, placedPositions, planView } from './testing/placed-drawing';

/** A model whose context knows the document's, the scene's and the drawing elements' types. */
function elementsModel(options: { planScale: number }): Model {
  const services = documentServices({});
  installDocument(elementTypes, services);
  installScene(elementTypes, services);
  installElements(elementTypes, services);
  const context = new ElementContext(services);
  context.planScale = options.planScale;
  return new Model(context);
}

// Node has no canvas to lay out a dimension's label with.
beforeAll(() => setDefaultTextMeasurer(new FixedTextMeasurer()));
afterAll(() => setDefaultTextMeasurer(undefined));

let lastId = 0;
const nextId = (): string => String(++lastId);

const turned = (x: number, y: number, deg: number): Pose =>
  new Pose(new Vec3(x, y, 0), new Vec3(Math.cos((deg * Math.PI) / 180), Math.sin((deg * Math.PI) / 180), 0));

function shape(ref: string, at: Pose, tweak: (s: Shape) => void = () => {}): Shape {
  const s = new Shape();
  s.setSymbol(ref);
  s.width = 40;
  s.height = 30;
  s.pose = at;
  s.id = nextId();
  tweak(s);
  return s;
}

function box(x: number, w: number, tweak: (p: Path) => void = () => {}): Path {
  const p = newRectanglePath(null, null);
  p.setShapeBox(new Vec2(x, 0), new Vec2(x + w, 15));
  p.id = nextId();
  tweak(p);
  return p;
}

function dimension(x: number, y: number, length: number, deg: number, tweak: (d: DimensionLine) => void = () => {}): DimensionLine {
  const r = (deg * Math.PI) / 180;
  const d = newDimensionLine(new Vec3(x * 87, y * 87, 0), new Vec3((x + length * Math.cos(r)) * 87, (y + length * Math.sin(r)) * 87, 0));
  d.id = nextId();
  tweak(d);
  return d;
}

/**
 * A plan of shapes, paths and dimension lines, and of references to groups of paths, with the element
 * of each row and whether the plan view draws it as copies.
 */
function plan() {
  const model = elementsModel({ planScale: 87 });
  const rows: [string, () => PlacedElement, boolean][] = [];
  const groups: Group[] = [];
  const group = (members: Path[], at: Pose): Group => {
    const g = new Group();
    g.pose = at;
    g.id = nextId();
    g.insertChildren(members);
    groups.push(g);
    return g;
  };
  const refTo = (target: () => PlacedElement, at: Pose, tweak: (r: Ref) => void = () => {}): (() => PlacedElement) => () => {
    const r = new Ref();
    r.target = target().id;
    r.pose = at;
    r.id = nextId();
    tweak(r);
    return r;
  };
  const plain = group([box(0, 15), box(20, 15)], turned(500, 0, 0));
  const round = group([box(0, 15, (p) => p.parameterView().setter('pathShape.cornerRadius', 'f', 4))], turned(600, 0, 30));
  const hatched = group([box(0, 15, (p) => (p.lineStyle.hatch = new HatchPattern()))], turned(700, 0, 0));
  const marked = group([box(0, 15), box(20, 15)], turned(800, 0, 0));
  rows.push(
    ['a symbol', () => shape('flowchart/terminal', turned(0, 0, 0)), true],
    ['the same symbol elsewhere, turned', () => shape('flowchart/terminal', turned(100, 40, 73)), true],
    ['another symbol', () => shape('simple-animal/cow', turned(200, 0, 0)), true],
    ['a wider box', () => shape('flowchart/terminal', turned(0, 100, 0), (s) => (s.width = 41)), true],
    ['a thicker line', () => shape('flowchart/terminal', turned(0, 200, 0), (s) => (s.lineWidth = 2)), true],
    ['another fill', () => shape('flowchart/terminal', turned(0, 300, 0), (s) => (s.fillColor = new Color(0.2, 0.4, 0.6, 1))), true],
    ['an image', () => shape('img:scan', turned(0, 400, 0)), false],
    ['a box without width', () => shape('flowchart/terminal', turned(0, 500, 0), (s) => (s.width = 0)), false],
    ['a shape on a tilted plane', () => shape('flowchart/terminal', new Pose(new Vec3(0, 600, 0), new Vec3(1, 0, 0), new Vec3(0, 0.6, 0.8))), false],
    ['a reference to a group', refTo(() => plain, turned(500, 100, 0)), true],
    ['another reference to it, turned', refTo(() => plain, turned(500, 200, 123)), true],
    ['a reference to rounded boxes', refTo(() => round, turned(600, 100, 10)), true],
    ['a reference to a hatched box', refTo(() => hatched, turned(700, 100, 0)), false],
    ['a reference on a tilted plane', refTo(() => plain, new Pose(new Vec3(500, 400, 0), new Vec3(1, 0, 0), new Vec3(0, 0.6, 0.8))), false],
    ['a reference that only carves', refTo(() => plain, turned(500, 300, 0), (r) => (r.carveOnly = true)), false],
    ['a reference to a path with a marker', refTo(() => marked, turned(800, 100, 0)), false],
    ['a box', () => box(1000, 30), true],
    ['the same box elsewhere', () => box(1200, 30), true],
    ['a rounded box', () => box(1100.25, 30, (p) => p.parameterView().setter('pathShape.cornerRadius', 'f', 4)), true],
    ['a hatched box', () => box(1400, 30, (p) => (p.lineStyle.hatch = new HatchPattern())), false],
    ['a dimension line', () => dimension(0, 800, 45, 0), true],
    ['the same length elsewhere', () => dimension(310.3, 850, 45, 0), true],
    ['the same length turned', () => dimension(500, 800, 45, 37), true],
    ['another length', () => dimension(0, 900, 50, 0), true],
    ['an angle', () => dimension(0, 1000, 45, 20, (d) => d.setVariant('angle')), true],
  );
  return { model, rows, groups, marked };
}

/** Copies that draw what the element draws in place, where it draws it. */
function expectAsInPlace(got: NonNullable<ReturnType<PlanCopies['copiesOf']>>, e: PlacedElement, name: string): void {
  const inPlace = sceneObjectOf(e.object2d())!.renderMeshes();
  const placed = got.flatMap((c) => c.node.renderMeshes());
  expect(drawingContent(placed), name).toEqual(drawingContent(inPlace));
  const want = placedPositions(inPlace, matrix4Identity());
  const have = got.flatMap((c) => placedPositions(c.node.renderMeshes(), c.transform));
  expect(have.length, name).toBe(want.length);
  // the drawing in place holds its world coordinates as 32-bit numbers, the copies their own
  for (let i = 0; i < want.length; i++) expect(Math.abs(have[i] - want[i]), `${name}, coordinate ${i}`).toBeLessThanOrEqual(1e-6 * Math.max(1, Math.abs(want[i])));
}

describe('plan-view copies of annotation drawings', () => {
  it('draw shapes and references as the copies of one drawing per input, each what the element draws in place', () => {
    const { model, rows, groups, marked } = plan();
    model.addElements(groups);
    const markerShape = shape('flowchart/terminal', turned(900, 0, 0));
    model.addElements([markerShape]);
    (model.findElement(marked.children![1].id) as Path).markerEnd = markerShape.id;
    const elements: [string, PlacedElement, boolean][] = [];
    for (const [name, make, copied] of rows) {
      const made = make();
      model.addElements([made]);
      elements.push([name, model.elements.at(-1) as PlacedElement, copied]);
    }
    const copies = new PlanCopies();
    const nodes = new Map<string, Set<unknown>>();
    for (const [name, e, copied] of elements) {
      const got = copies.copiesOf(e);
      if (!copied) {
        expect(got, name).toBeNull();
        continue;
      }
      expect(got, name).not.toBeNull();
      expectAsInPlace(got!, e, name);
      nodes.set(name, new Set(got!.map((c) => c.node)));
    }
    const same = (a: string, b: string) => [...nodes.get(a)!].every((n) => nodes.get(b)!.has(n));
    expect(same('a symbol', 'the same symbol elsewhere, turned')).toBe(true);
    expect(same('a reference to a group', 'another reference to it, turned')).toBe(true);
    for (const other of ['another symbol', 'a wider box', 'a thicker line', 'another fill']) expect(same('a symbol', other), other).toBe(false);
    expect(same('a reference to a group', 'a reference to rounded boxes')).toBe(false);
    expect(same('a box', 'the same box elsewhere')).toBe(true);
    expect(same('a box', 'a rounded box')).toBe(false);
    expect(same('a dimension line', 'the same length elsewhere')).toBe(true);
    expect(same('a dimension line', 'the same length turned')).toBe(true);
    expect(same('a dimension line', 'another length')).toBe(false);
  });

  it('follow a change of what a reference shows', () => {
    const { model, groups } = plan();
    model.addElements(groups);
    const target = model.elements[0] as Group;
    const r = new Ref();
    r.target = target.id;
    r.id = nextId();
    r.pose = turned(0, 900, 45);
    model.addElements([r]);
    const ref = model.elements.at(-1) as Ref;
    const copies = new PlanCopies();
    const before = copies.copiesOf(ref)!.map((c) => c.node);
    const member = target.children![0] as Path;
    member.fillColor = new Color(1, 0, 0, 1);
    member.markDirty();
    const after = copies.copiesOf(ref)!;
    expect(after[0].node).not.toBe(before[0]);
    expect(after[1].node).toBe(before[1]);
    expect(drawingContent(after.flatMap((c) => c.node.renderMeshes()))).toEqual(drawingContent(sceneObjectOf(ref.build2dObject(worldTransform(ref, true)))!.renderMeshes()));
  });
});

describe('stacking of annotation copies', () => {
  it('draws an element under a later one of its own drawing as its own object, so that the plan order stays the order of painting', () => {
    const model = elementsModel({ planScale: 87 });
    const { scene, builder, input } = planView(model);
    // hatched, so that the path is drawn as an object of its own
    const filled = (x: number, y: number): Path => {
      const p = newRectanglePath(null, new Color(0.5, 0.5, 0.5, 1));
      p.setShapeBox(new Vec2(x, y), new Vec2(x + 60, y + 20));
      p.lineStyle.hatch = new HatchPattern();
      p.id = nextId();
      return p;
    };
    // a symbol under the path after it, two symbols on their own, a symbol over the path before it
    const under = shape('flowchart/terminal', turned(0, 0, 0));
    const alone = shape('flowchart/terminal', turned(300, 0, 0));
    const path = filled(20, 10);
    const over = shape('flowchart/terminal', turned(40, 10, 0));
    const apart = shape('flowchart/terminal', turned(600, 0, 0));
    model.addElements([under, alone, path, over, apart]);
    // the order of painting on the plan layer: its objects, then its copies
    const painted = (): string[] => [
      ...scene.layers.get('plan')!.objects.map((o) => builder.owners.get(o)!.id + ' own'),
      ...scene.instances().filter((i) => i.layerId === 'plan').map((i) => builder.owners.get(i)!.id + ' copy'),
    ];
    builder.build(scene, input());
    expect(painted()).toEqual([under.id + ' own', path.id + ' own', alone.id + ' copy', over.id + ' copy', apart.id + ' copy']);

    // a path laid over a copy later: the copy goes under it, whether by an update or a full build
    const cover = filled(590, 10);
    model.addElements([cover]);
    if (!builder.update(scene, input(), [cover.id])) builder.build(scene, input());
    expect(painted()).toEqual([under.id + ' own', path.id + ' own', apart.id + ' own', cover.id + ' own', alone.id + ' copy', over.id + ' copy']);
    // an update of a copy that nothing covers keeps it a copy
    (model.findElement(alone.id) as Shape).fillColor = new Color(0.1, 0.9, 0.1, 1);
    model.findElement(alone.id)!.markDirty();
    if (!builder.update(scene, input(), [alone.id])) builder.build(scene, input());
    expect(painted().filter((x) => x.startsWith(alone.id + ' '))).toEqual([alone.id + ' copy']);
    expect(scene.instances().every((i) => i instanceof Instance)).toBe(true);
  });
});

describe('plan-view copies of elements read from a file', () => {
  it('draw paths read from path data where they are, one drawing per shape, and follow edits of the geometry', () => {
    const model = elementsModel({ planScale: 87 });
    const read = (p: Path, data?: string): Path => {
      const node = p.toNode(false);
      if (data !== undefined) node.path = data;
      model.addElements([createElement(node, false, model.context) as PlacedElement]);
      return model.elements.at(-1) as Path;
    };
    const a = read(box(0, 30));
    const b = read(box(212.7, 30, (p) => (p.pose = turned(0, 50, 40))));
    const rounded = read(box(400, 30, (p) => p.parameterView().setter('pathShape.cornerRadius', 'f', 4)));
    const absolute = read(box(600, 30), 'M 600,0 L 630,0 L 630,15 L 600,15 Z');
    const written = read(box(800, 30), 'M 800,0 l 30,0 l 0,15 l -30,0 z');
    const copies = new PlanCopies();
    const nodes = (p: Path) => copies.copiesOf(p)!.map((c) => c.node);
    const same = (p: Path, q: Path): boolean => {
      const [x, y] = [nodes(p), nodes(q)];
      return x.length === y.length && x.every((n, i) => n === y[i]);
    };
    for (const [name, p] of [['a box', a], ['the same box elsewhere, turned', b], ['a rounded box', rounded], ['absolute path data', absolute], ['path data written by hand', written]] as const) {
      expectAsInPlace(copies.copiesOf(p)!, p, name);
    }
    expect(same(a, b)).toBe(true);
    expect(same(a, rounded)).toBe(false);

    // once read, the geometry draws as before; edited, the box draws its new shape
    expect(a.path.isEmpty()).toBe(false);
    expect(same(a, b)).toBe(true);
    b.setShapeBox(new Vec2(212.7, 0), new Vec2(262.7, 15));
    b.markDirty();
    expectAsInPlace(copies.copiesOf(b)!, b, 'the box made wider');
    expect(same(a, b)).toBe(false);
    expectAsInPlace(copies.copiesOf(a)!, a, 'the box left as it was');
  });

  it('place dimension lines that were moved or changed after they were drawn', () => {
    const model = elementsModel({ planScale: 87 });
    model.addElements([dimension(0, 0, 45, 0), dimension(100, 0, 45, 0)]);
    const [d, other] = model.elements as DimensionLine[];
    const copies = new PlanCopies();
    // the label over the plan is the one its drawing has; a copy of the line has none kept
    const labelled = (name: string) => expect(d.textBlock(), name).toEqual((d.clone() as DimensionLine).textBlock());
    expectAsInPlace(copies.copiesOf(d)!, d, 'as placed');
    labelled('as placed');
    d.pose = turned(30, 40, 25);
    d.markDirty();
    labelled('moved and turned, before it was drawn');
    expectAsInPlace(copies.copiesOf(d)!, d, 'moved and turned');
    labelled('moved and turned');
    d.b = new Vec3(60 * 87, 0, 0);
    d.markDirty();
    expectAsInPlace(copies.copiesOf(d)!, d, 'made longer');
    labelled('made longer');
    const before = d.textBlock();
    d.parameterView().setter('labelOffset', 'f', 12);
    expect(d.textBlock()).not.toEqual(before);
    labelled('with its label moved');
    expect(copies.copiesOf(d)![0].node).not.toBe(copies.copiesOf(other)![0].node);
    expectAsInPlace(copies.copiesOf(other)!, other, 'the other left as it was');
  });
});
