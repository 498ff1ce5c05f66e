import { describe, expect, it } from 'vitest';
import type { Ray3 } from '../geometry/ray';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement } from './element';
import { LinkPoint, pointLinkPoint } from './link-point';
import { addProviderSlot, ConditionTable, evaluateCondition, findLinkPath, findLinkPaths, connectedGroup, nextLinkId, relinkMovedElements } from './links';
import { Model } from './model';

/** An element with one source point "s" at its position and one target point "t". */
class Dot extends PlacedElement {
  constructor() {
    super();
    this.type = 'Dot';
  }
  override snapPoints(_ray: Ray3 | null): LinkPoint[] {
    const s = pointLinkPoint(this.pose.position, null, null, null, 0, this, null);
    s.role = 'source';
    s.usage = 'source';
    s.linkId = 's';
    const t = pointLinkPoint(this.pose.position, null, null, null, 0, this, null);
    t.usage = 'target';
    t.linkId = 't';
    return [s, t];
  }
}

function dot(id: string, x: number): Dot {
  const d = new Dot();
  d.id = id;
  d.pose = d.pose.withPosition(new Vec3(x, 0, 0));
  return d;
}

describe('conditions', () => {
  const table = new ConditionTable();
  table.publish('switches', { a: false, b: true, 'red light': true });
  it.each([
    ['', true],
    ['   ', true],
    ['!(a|b)&true', false],
    ['!(a&b)', true],
    ['a &', false],
    ['red light', true],
    ['red  light', false],
    ['never', false],
    ['(b', false],
    ['b)', false],
    ['& b', false],
    ['false | b', true],
  ])('%j is %s', (text, value) => {
    expect(evaluateCondition(text, table)).toBe(value);
  });

  it('drops names a source no longer publishes and lets the last publisher win', () => {
    const t = new ConditionTable();
    let woken = 0;
    let all = 0;
    t.observe(['a'], () => woken++);
    t.observe([], () => all++);
    t.publish('blocks', { a: true });
    t.publish('switches', { a: false });
    expect(t.get('a')).toBe(false);
    t.publish('switches', { a: true });
    t.publish('switches', {});
    expect(t.get('a')).toBe(false);
    t.publish('switches', { z: false });
    expect([woken, all, t.version]).toEqual([4, 4, 4]);
  });
});

describe('links', () => {
  it('leaves anchors alone on setLink and refuses a second anchor with the same id', () => {
    const d = dot('1', 0);
    addProviderSlot(d, pointLinkPoint(new Vec3(1, 0, 0)), 'L0');
    d.setLink('L0', { eid: '2', lid: 'x' });
    expect(d.links.size).toBe(0);
    expect(() => addProviderSlot(d, pointLinkPoint(new Vec3()), 'L0')).toThrow('trying to add a link with the existing id');
    expect(nextLinkId(d)).toBe('L1');
    expect(d.listLinks()[0].point!.position).toEqual(new Vec3(1, 0, 0));
  });

  it('finds paths and connected groups', () => {
    const model = new Model();
    const ds = ['1', '2', '3', '4', '5'].map((id, i) => dot(id, i));
    const link = (a: Dot, b: Dot) => {
      a.setLink('to' + b.id, { eid: b.id, lid: 't' });
      b.setLink('to' + a.id, { eid: a.id, lid: 't' });
    };
    const [a, b, c, d, e] = ds;
    link(a, b);
    link(b, d);
    link(a, c);
    link(c, e);
    link(e, d);
    model.addElements(ds);
    const m = (id: string) => model.findElement(id)!;
    expect(findLinkPath(model, m('1'), m('4'))!.map((x) => x.id)).toEqual(['1', '2', '4']);
    expect(findLinkPath(model, m('1'), m('4'), m('2'))!.map((x) => x.id)).toEqual(['1', '3', '5', '4']);
    expect(findLinkPaths(model, m('1'), m('4')).map((p) => p.map((x) => x.id).join(''))).toEqual(['124', '1354']);
    const lone = dot('9', 0);
    lone.setLink('x', { eid: '1', lid: 't' });
    model.addElements([lone]);
    expect(findLinkPath(model, m('1'), m('9'))).toBeNull();
    expect(connectedGroup(model, m('4') as PlacedElement).map((x) => x.id).sort()).toEqual(['1', '2', '3', '4', '5', '9']);
  });

  const screen = (p: Vec3) => ({ x: p.x, y: p.y });

  it('keeps a link at 49 mm and drops it at 51 mm; connects to a target within 15 pixels', () => {
    for (const [distance, kept] of [
      [49, true],
      [51, false],
    ] as const) {
      const model = new Model();
      model.addElements([dot('1', 0), dot('2', distance)]);
      const p = model.findElement('1') as Dot;
      p.setLink('s', { eid: '2', lid: 't' });
      const r = relinkMovedElements(model, [p], new Set(['1']), [model.findElement('2') as Dot], screen);
      expect(p.links.has('s')).toBe(kept);
      expect(r.changed.length).toBe(kept ? 0 : 1);
    }
    const model = new Model();
    model.addElements([dot('1', 0), dot('2', 14)]);
    const p = model.findElement('1') as Dot;
    const r = relinkMovedElements(model, [p], new Set(['1']), [model.findElement('2') as Dot], screen);
    expect(r.links).toEqual([{ elementId: '1', linkId: 's', otherElementId: '2', otherLinkId: 't' }]);
  });

  it.each([
    // moved point, unmoved targets (id, x): the one joined, or none
    ['the nearer of two, across a cell edge', 29, [['a', 16], ['b', 40]], 'b'],
    ['just within reach, in the next cell', 44.9, [['a', 30]], 'a'],
    ['just out of reach, in the next cell', 45.1, [['a', 30]], null],
    ['two at one distance: the later of the given candidates', 100, [['a', 90], ['b', 110]], 'b'],
    ['two at one place: the later of the given candidates', -7, [['b', 0], ['a', 0]], 'a'],
    ['nothing near among many', 5000, Array.from({ length: 300 }, (_, i) => [String(i), i * 10]), null],
  ] as [string, number, [string, number][], string | null][])('connects a dropped element to %s', (_name, at, targets, joined) => {
    const model = new Model();
    const others = targets.map(([id, x]) => dot(id, x));
    model.addElements([dot('p', at), ...others]);
    const p = model.findElement('p') as Dot;
    const r = relinkMovedElements(model, [p], new Set(['p']), others, screen);
    expect(r.links.map((l) => l.otherElementId)).toEqual(joined ? [joined] : []);
    expect(p.links.get('s')?.other?.eid ?? null).toBe(joined);
  });

  it('keeps the link between two elements dragged together', () => {
    const model = new Model();
    model.addElements([dot('1', 0), dot('2', 500)]);
    const p = model.findElement('1') as Dot;
    p.setLink('s', { eid: '2', lid: 't' });
    relinkMovedElements(model, [p, model.findElement('2') as Dot], new Set(['1', '2']), [], screen);
    expect(p.links.get('s')!.other).toEqual({ eid: '2', lid: 't' });
  });
});
