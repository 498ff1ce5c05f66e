import { afterEach, describe, expect, it, vi } from 'vitest';
import { Matrix4, matrix4Scaling, matrix4Translation } from '../geometry/matrix';
import { Pose, poseMatrix } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { AttributeMap, createElement, Element, ElementContext, PlacedElement, registerElementType, scaleChildren, childrenWithPoseOnlyScaling, splitTransform, unknownAttributeLog, worldTransform, type DisplayObject } from './element';
import { readZvl, writeZvl, type ZvlNode } from './zvl';
import { seededRandom } from '../geometry/random';

class TestPlaced extends PlacedElement {
  extra = '';
  override readAttribute(name: string, text: string, moduleForm: boolean, toDescendants = false): boolean {
    if (name === 'extra') {
      this.extra = text;
      return true;
    }
    return super.readAttribute(name, text, moduleForm, toDescendants);
  }
  override writeAttributes(node: ZvlNode, moduleForm: boolean): void {
    super.writeAttributes(node, moduleForm);
    if (this.extra) node.extra = this.extra;
  }
  override getScaled(m: Matrix4): PlacedElement {
    const c = this.clone();
    c.pose = splitTransform(this, m).pose;
    return c;
  }
}
registerElementType('TestPlaced', () => new TestPlaced());

/** A cached object that counts how it was moved. */
class MovableObject implements DisplayObject {
  moves: Matrix4[] = [];
  transformBy(m: Matrix4): boolean {
    this.moves.push(m);
    return true;
  }
}

class CachingPlaced extends TestPlaced {
  built = 0;
  override buildSceneObject(): DisplayObject {
    this.built++;
    return new MovableObject();
  }
}

afterEach(() => vi.restoreAllMocks());

function read(text: string, moduleForm = false): Element {
  return createElement(readZvl(text), moduleForm, new ElementContext())!;
}

describe('elements from and to nodes', () => {
  it('keeps an unknown tag with children and attributes and writes it back unchanged', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const text = '<Future id="4" a="1" b="x y">\n\t<Part q="2"/>\n\t<Empty >\n\n\t</Empty>\n</Future>';
    const e = read(text);
    expect(e.constructor).toBe(Element);
    expect(writeZvl(e.toNode(false), true)).toBe(text);
  });

  it('writes placed attributes in order: id, stored, label, layer, frame, pose, fillcolor, color, own', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const e = read('<TestPlaced extra="e" color="ff0000" fillcolor="00ff0080" up="0,1,0" dir="0,0,1" pos="1,2,3" frame="f" layer="2" label="L" zz="kept" id="7"/>');
    expect(Object.keys(e.toNode(false)).slice(1)).toEqual(['id', 'zz', 'label', 'layer', 'frame', 'pos', 'dir', 'up', 'fillcolor', 'color', 'extra']);
  });

  it('reads the id from "name" in module form, swaps coordinates, and writes "name" back', () => {
    const e = read('<TestPlaced name="R1" pos="1,3,2"/>', true) as TestPlaced;
    expect(e.id).toBe('R1');
    expect(e.pose.position).toEqual(new Vec3(1, 2, 3));
    expect(e.toNode(true)).toEqual({ _type: 'TestPlaced', name: 'R1', pos: '1,3,2' });
  });

  it('aggregates unknown-attribute warnings during a load, one line per name', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    unknownAttributeLog.begin();
    for (let i = 0; i < 50; i++) read('<TestPlaced id="' + i + '" zz="' + i + '" yy="1"/>');
    const lines = unknownAttributeLog.end();
    expect(lines).toEqual(['Stored unknown attribute zz=0 for TestPlaced (50 times)', 'Stored unknown attribute yy=1 for TestPlaced (50 times)']);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('clones deeply and keeps link indexes', () => {
    const e = read('<TestPlaced id="1"><LinkRef id="L0" toElementId="2" toLinkId="c0" linkType="soft"/><ProviderSlot linkId="a" pos="1,0,0" linkType="hard"/></TestPlaced>') as PlacedElement;
    const c = e.clone();
    expect(c.links.get('L0')!.other).toEqual({ eid: '2', lid: 'c0' });
    expect(c.providerSlots.get('a')!.linkType).toBe('hard');
    expect(c.children![0]).not.toBe(e.children![0]);
    expect(writeZvl(c.toNode(false), true)).toBe(writeZvl(e.toNode(false), true));
  });
});

describe('poses and caches', () => {
  function parentWithChild(): { parent: CachingPlaced; child: CachingPlaced } {
    const parent = new CachingPlaced();
    parent.type = 'TestPlaced';
    const child = new CachingPlaced();
    child.type = 'TestPlaced';
    parent.insertChildren([child]);
    return { parent, child };
  }

  it('moving a parent moves the cached objects of a child by the delta without a rebuild', () => {
    const { parent, child } = parentWithChild();
    const obj = child.sceneObject() as MovableObject;
    const shapes = child.shapeCount;
    parent.setPose(new Pose(new Vec3(10, 0, 0)));
    expect(child.sceneObject()).toBe(obj);
    expect(child.built).toBe(1);
    expect(obj.moves).toHaveLength(1);
    expect(obj.moves[0].rows[0][3]).toBe(10);
    expect(child.shapeCount).toBe(shapes);
    expect(worldTransform(child).rows[0][3]).toBe(10);
  });

  it('a riding frame moved by less than 1e-6 does not move the caches', () => {
    const { parent, child } = parentWithChild();
    child.frame = 'ride';
    const obj = child.sceneObject() as MovableObject;
    parent.pose = new Pose(new Vec3(1e-7, 0, 0));
    expect(child.followRidingFrame()).toBe(false);
    parent.pose = new Pose(new Vec3(1, 0, 0));
    expect(child.followRidingFrame()).toBe(true);
    expect(obj.moves).toHaveLength(1);
  });

  it('a child that cannot scale keeps its size and only moves', () => {
    const group = new TestPlaced();
    const plain = new PlacedElement();
    plain.type = 'Plain';
    plain.pose = new Pose(new Vec3(1, 0, 0));
    const scalable = new TestPlaced();
    group.insertChildren([plain, scalable]);
    const copy = group.clone();
    scaleChildren(group, copy, matrix4Scaling(2));
    expect(childrenWithPoseOnlyScaling(copy).map((e) => e.type)).toEqual(['Plain']);
    expect((copy.children![0] as PlacedElement).pose.position).toEqual(new Vec3(2, 0, 0));
    expect(() => plain.getScaled(matrix4Translation(1, 0, 0))).toThrow('getScaled is not implemented for Plain');
  });
});

describe('poses of loaded elements', () => {
  const text = '<TestPlaced id="3" pos="1.5,-0,2" dir="0,1,0" up="-0.6,0,0.8"/>';
  const written = text.replace('-0,', '0,');
  /** The element's pose with position.x changed, the rest as it is. */
  const setX = (e: PlacedElement, x: number) => {
    const p = e.pose.position.clone();
    p.x = x;
    e.pose = e.pose.withPosition(p);
  };

  it('read, copied and written without being asked for, equal the pose asked for', () => {
    const e = read(text) as TestPlaced;
    const copy = e.clone();
    // Written before and after the pose was looked at, the element reads the same.
    expect(writeZvl(copy.toNode(false), true)).toBe(written);
    const p = e.pose;
    expect([p.position, p.dir, p.up].map((v) => [v.x, v.y, v.z])).toEqual([
      [1.5, -0, 2],
      [0, 1, 0],
      [-0.6, 0, 0.8],
    ]);
    expect(Object.is(p.position.y, -0)).toBe(true);
    expect(copy.pose.equals(p)).toBe(true);
    expect(writeZvl(e.toNode(false), true)).toBe(written);
  });

  it('keeps changes made to the pose and read into it afterwards', () => {
    const e = read(text) as TestPlaced;
    setX(e, 7);
    e.readAttribute('up', '0,0,1', false);
    expect(e.pose.position.x).toBe(7);
    expect(e.pose.up).toEqual(new Vec3(0, 0, 1));
    const f = read(text) as TestPlaced;
    f.readAttribute('pos', '4,5,6', false);
    f.pose = f.clone().pose;
    expect(f.pose.position).toEqual(new Vec3(4, 5, 6));
    expect(writeZvl(f.toNode(false), true)).toBe(written.replace('1.5,0,2', '4,5,6'));
    // An element that never had a pose attribute has the default pose.
    expect((read('<TestPlaced id="4"/>') as TestPlaced).pose.equals(new Pose())).toBe(true);
  });

  it('a copy and its original, and elements of the default pose, keep their own poses when one changes', () => {
    const e = read(text) as TestPlaced;
    const copy = e.clone();
    copy.readAttribute('pos', '4,5,6', false);
    copy.pose = copy.pose.withUp(new Vec3(0, 0, 1));
    expect(writeZvl(e.toNode(false), true)).toBe(written);
    e.readAttribute('dir', '1,0,0', false);
    expect(copy.pose.dir).toEqual(new Vec3(0, 1, 0));
    const [a, b] = [read('<TestPlaced id="4"/>') as TestPlaced, read('<TestPlaced id="5"/>') as TestPlaced];
    a.readAttribute('up', '0,1,0', false);
    setX(a, 3);
    expect(b.pose.equals(new Pose())).toBe(true);
    expect(worldTransform(b).rows).toEqual(poseMatrix(new Pose()).rows);
  });

  it('have the transform of their pose as read, as asked for, and as changed or replaced', () => {
    const same = (e: PlacedElement) => expect(worldTransform(e).rows).toEqual(poseMatrix(e.pose).rows);
    const e = read(text) as TestPlaced;
    const before = worldTransform(e);
    same(e);
    setX(e, 7);
    same(e);
    e.pose = e.pose.withUp(new Vec3(0, 0, 1));
    same(e);
    e.pose = new Pose(new Vec3(1, 2, 3), new Vec3(0, -1, 0));
    same(e);
    e.readAttribute('pos', '1.5,-0,2', false);
    e.readAttribute('dir', '0,1,0', false);
    e.readAttribute('up', '-0.6,0,0.8', false);
    expect(worldTransform(e).rows).toEqual(before.rows);
    // never asked for, then read again
    const f = read(text) as TestPlaced;
    worldTransform(f);
    f.readAttribute('pos', '4,5,6', false);
    expect(worldTransform(f).rows[0][3]).toBe(4);
    same(f);
    expect(worldTransform(read('<TestPlaced id="4"/>') as TestPlaced).rows).toEqual(poseMatrix(new Pose()).rows);
  });
});

describe('unknown-attribute warnings of long values', () => {
  const name = 'n'.repeat(300);
  it.each([
    ['a short value', 'short', 'short'],
    ['a value of 40 characters', 'v'.repeat(40), 'v'.repeat(40)],
    ['a value of 41 characters', 'v'.repeat(41), 'v'.repeat(40) + '… (41 characters)'],
    ['a value of 5,000,000 characters', 'w'.repeat(5_000_000), 'w'.repeat(40) + '… (5000000 characters)'],
    ['a cut through a character outside the basic plane', 'x'.repeat(39) + '\u{1D11E}'.repeat(10), 'x'.repeat(39) + '… (59 characters)'],
  ])('quote the name and count in full and %s cut to a short prefix', (_case, value, example) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    unknownAttributeLog.begin();
    for (let i = 0; i < 3; i++) createElement({ _type: 'TestPlaced', id: String(i), [name]: value }, false, null);
    const lines = unknownAttributeLog.end();
    expect(lines).toEqual(['Stored unknown attribute ' + name + '=' + example + ' for TestPlaced (3 times)']);
    // Outside a load each one is logged at once, cut the same way.
    createElement({ _type: 'TestPlaced', id: '9', [name]: value }, false, null);
    expect(warn).toHaveBeenLastCalledWith('Stored unknown attribute ' + name + '=' + example + ' for TestPlaced');
    for (const [line] of warn.mock.calls) expect(String(line).length).toBeLessThan(name.length + 150);
  });
});

describe('attribute maps', () => {
  it('keep the first position and the last value of a name, like a list of pairs, at every size', () => {
    const r = seededRandom(25);
    for (const names of [4, 40, 400]) {
      const m = new AttributeMap();
      const reference: [string, string][] = [];
      for (let step = 0; step < 3000; step++) {
        const name = 'a' + Math.floor(r() * names);
        const at = reference.findIndex(([k]) => k === name);
        const op = r();
        if (op < 0.6) {
          const value = 'v' + step;
          m.set(name, value);
          if (at < 0) reference.push([name, value]);
          else reference[at][1] = value;
        } else if (op < 0.8) {
          expect(m.delete(name)).toBe(at >= 0);
          if (at >= 0) reference.splice(at, 1);
        } else if (op < 0.998) {
          expect(m.get(name)).toBe(at < 0 ? undefined : reference[at][1]);
          expect(m.has(name)).toBe(at >= 0);
        } else {
          m.clear();
          reference.length = 0;
        }
      }
      expect([...m]).toEqual(reference);
      expect(m.size).toBe(reference.length);
    }
  });

  it('take a number of steps that grows linearly with the number of names', () => {
    // Steps counted as reads of the list's entries.
    const readsFor = (n: number): number => {
      let reads = 0;
      const list = new Proxy([] as string[], {
        get(target, key, receiver) {
          if (typeof key === 'string' && /^[0-9]+$/.test(key)) reads++;
          return Reflect.get(target, key, receiver);
        },
      });
      const m = AttributeMap.over(list);
      for (let i = 0; i < n; i++) m.set('a' + i, 'v' + i);
      for (let i = 0; i < n; i++) m.set('a' + i, 'w' + i);
      for (let i = 0; i < n; i++) m.get('a' + i);
      return reads;
    };
    const small = readsFor(500);
    const large = readsFor(4_000);
    expect(large / small).toBeLessThan(8 * 1.5);
    expect(large).toBeLessThan(4_000 * 10);
  });
});
