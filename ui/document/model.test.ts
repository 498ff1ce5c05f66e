import { afterEach, describe, expect, it, vi } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Element, PlacedElement, registerElementType } from './element';
import {
  AddChildrenOperation,
  AddLinkAnchorOperation,
  AddOperation,
  ArrangeOperation,
  ChangeGroupOperation,
  DeleteOperation,
  LinkOperation,
  Model,
  ModifyOperation,
  MoveOperation,
  ReposeOperation,
  SaveStateOperation,
  SetAttributeOperation,
  UnlinkOperation,
  arrangeList,
  beginChangeGroup,
  beginSilentUpdate,
  cancelChangeGroup,
  endChangeGroup,
  endSilentUpdate,
  inChangeGroup,
  linkElements,
  moveElements,
  renumberElements,
  reposeElements,
  libraryElement,
  type ModelOperation,
} from './model';
import { writeZvl } from './zvl';

class Box extends PlacedElement {
  constructor() {
    super();
    this.type = 'Box';
  }
  override isKnownAttribute(name: string): boolean {
    return name === 'size' || name === 'target';
  }
}
registerElementType('Box', () => new Box());
registerElementType('Ref', () => {
  const r = new Box();
  r.type = 'Ref';
  return r;
});

function box(id: string, x = 0, type = 'Box'): Box {
  const b = new Box();
  b.type = type;
  b.id = id;
  b.pose = new Pose(new Vec3(x, 0, 0));
  return b;
}

function dump(model: Model): string {
  return model.elements.map((e) => writeZvl(e.toNode(false), true)).join('\n');
}

afterEach(() => vi.restoreAllMocks());

describe('operation JSON forms', () => {
  it('produces the JSON of each of the 13 kinds', () => {
    const a = box('1', 5);
    const pose = new Pose(new Vec3(1, 2, 3));
    const poses = new Map([['1', pose]]);
    const pair = { a: { eid: '1', lid: 'L0' }, b: { eid: '2', lid: 'c0' } };
    const node = { _type: 'Box', id: '1', pos: '5,0,0' };
    const cases: [ModelOperation, unknown][] = [
      [new SaveStateOperation([a]), { t: 'saveState', elements: [node] }],
      [new AddOperation([a], null), { t: 'add', elements: [node], index: null }],
      [new AddChildrenOperation('9', [a], 2), { t: 'addChildren', parent: '9', elements: [node], index: 2 }],
      [new MoveOperation(['1'], '9', null, 'f', poses, ['Box']), { t: 'move', ids: ['1'], parent: '9', index: null, frame: 'f', poses: { '1': '1,2,3;1,0,0;0,0,1' }, types: ['Box'] }],
      [new DeleteOperation(['1'], ['Box']), { t: 'delete', ids: ['1'], types: ['Box'] }],
      [new LinkOperation([pair], ['Box']), { t: 'link', links: [pair], types: ['Box'] }],
      [new AddLinkAnchorOperation('1', pose, null, 'L3', ['Box']), { t: 'addLinkAnchor', eid: '1', pose: '1,2,3;1,0,0;0,0,1', posId: null, id: 'L3', types: ['Box'] }],
      [new UnlinkOperation([pair], ['Box']), { t: 'unlink', links: [pair], types: ['Box'] }],
      [new ReposeOperation(poses, ['Box']), { t: 'repose', poses: { '1': '1,2,3;1,0,0;0,0,1' }, types: ['Box'] }],
      [new ArrangeOperation(['1'], 2, ['Box']), { t: 'arrange', ids: ['1'], arrange: 2, types: ['Box'] }],
      [new SetAttributeOperation(new Map([['1', { name: 'label', value: 'x' }]]), ['Box']), { t: 'setAttribute', entries: { '1': { name: 'label', value: 'x' } }, types: ['Box'] }],
      [new ModifyOperation(a), { t: 'modify', element: node }],
      [new ChangeGroupOperation([new DeleteOperation(['1'], ['Box'])]), { t: 'changeGroup', entries: [{ t: 'delete', ids: ['1'], types: ['Box'] }] }],
    ];
    for (const [op, json] of cases) expect(op.toJson()).toEqual(json);
  });

  it('gives recorders the JSON lazily, once', () => {
    const model = new Model();
    const seen: unknown[] = [];
    model.recorders.push((_op, json) => seen.push(json(), json()));
    model.addElements([box('1')]);
    expect(seen[0]).toBe(seen[1]);
  });
});

describe('history', () => {
  it('keeps a checkpoint every 20 operations and replays at most 19 after it', () => {
    const model = new Model();
    model.addElements([box('1')]);
    const b = model.findElement('1') as Box;
    for (let i = 2; i <= 25; i++) model.setAttribute([b], 'label', 'v' + i);
    expect(model.checkpoints.map((c) => c.index)).toEqual([20]);
    model.undo();
    expect(model.lastReplayCount).toBe(4);
    expect((model.findElement('1') as Box).label).toBe('v24');
    for (let i = 0; i < 100; i++) model.setAttribute([model.findElement('1')!], 'label', 'w' + i);
    expect(model.checkpoints).toHaveLength(4);
  });

  it('a save followed by undo and a new change stays modified until the next save', () => {
    const model = new Model();
    model.addElements([box('1')]);
    model.addElements([box('2')]);
    model.addElements([box('3')]);
    model.markSaved();
    expect(model.isModified()).toBe(false);
    model.undo();
    model.undo();
    model.addElements([box('4')]);
    expect(model.isModified()).toBe(true);
    model.undo();
    model.redo();
    expect(model.isModified()).toBe(true);
    model.markSaved();
    expect(model.isModified()).toBe(false);
  });

  it('undo and redo over random histories equal a fresh replay', () => {
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let run = 0; run < 8; run++) {
      const model = new Model();
      const states: string[] = [dump(model)];
      for (let i = 0; i < 70; i++) {
        const ids = [...model.idMap.keys()];
        const pick = () => model.findElement(ids[Math.floor(rnd() * ids.length)]) as Box;
        const r = rnd();
        if (ids.length === 0 || r < 0.3) model.addElements([box(String(i + 1), Math.floor(rnd() * 100))], null);
        else if (r < 0.45) model.deleteElements([pick()]);
        else if (r < 0.6) model.setAttribute([pick()], 'label', 'l' + i);
        else if (r < 0.7) arrangeBy(model, pick());
        else if (r < 0.8) {
          const e = pick();
          const copy = e.clone();
          copy.pose = new Pose(new Vec3(i, 1, 0));
          reposeElements(model, [copy]);
        } else if (r < 0.9) {
          const e = pick().clone();
          e.label = 'm' + i;
          model.modifyElement(e.id, e);
        } else {
          const a = pick();
          const b = pick();
          if (a !== b) moveElements(model, [a], b);
          else model.setAttribute([a], 'label', 'x');
        }
        states.push(dump(model));
      }
      const n = 1 + Math.floor(rnd() * 60);
      for (let k = 1; k <= n; k++) {
        model.undo();
        expect(dump(model)).toBe(states[states.length - 1 - k]);
      }
      for (let k = n - 1; k >= 0; k--) {
        model.redo();
        expect(dump(model)).toBe(states[states.length - 1 - k]);
      }
    }
  });
});

function arrangeBy(model: Model, e: Element): void {
  inChangeGroup(model, () => {
    const op = new ArrangeOperation([e.id], 0, [e.type]).apply(model);
    model.group!.add(op);
  });
}

describe('change groups and silent updates', () => {
  it('throws on misuse', () => {
    const model = new Model();
    expect(() => endChangeGroup(model)).toThrow('not in change group');
    expect(() => cancelChangeGroup(model)).toThrow('not in an outermost change group');
    beginChangeGroup(model);
    beginChangeGroup(model);
    expect(() => cancelChangeGroup(model)).toThrow('not in an outermost change group');
    expect(() => endSilentUpdate(model)).toThrow('not in silent update');
  });

  it('records a group as one operation and a cancelled group restores the state', () => {
    const model = new Model();
    model.addElements([box('1')]);
    inChangeGroup(model, () => {
      model.addElements([box('2')]);
      model.addElements([box('3')]);
    });
    expect(model.current).toBe(2);
    const reports: ModelOperation[] = [];
    model.changeListeners.push((undo, op) => undo && reports.push(op));
    beginChangeGroup(model);
    model.addElements([box('9', 0, 'Other')]);
    expect(model.isModified()).toBe(true);
    cancelChangeGroup(model);
    expect(model.elements.map((e) => e.id)).toEqual(['1', '2', '3']);
    expect(reports[0].touchedTypes.has('Other')).toBe(true);
    beginSilentUpdate(model);
    model.addElements([box('5')]);
    endSilentUpdate(model);
    expect(model.current).toBe(2);
  });
});

describe('ids, delete, arrange and move', () => {
  it('reuses free ids after a load and repairs duplicates with a logged rename', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'trace').mockImplementation(() => {});
    const model = new Model();
    const list = [];
    for (let i = 1; i <= 500; i++) if (i !== 7) list.push(box(String(i)));
    model.addElements(list);
    expect(model.nextElementId()).toBe('7');
    expect(model.nextElementId()).toBe('501');
    model.addElements([box('3')]);
    expect(err).toHaveBeenCalledWith('Element 3 renamed to 502.');
    const fresh = [box('3'), box('3')];
    renumberElements(model, fresh);
    expect(fresh.map((e) => e.id)).toEqual(['503', '504']);
  });

  it('keeps the ids of linked elements when renumbering and remaps references', () => {
    const model = new Model();
    model.addElements([box('1'), box('2')]);
    const a = box('5');
    const b = box('2');
    const c = box('5');
    a.setLink('L0', { eid: '2', lid: 'c0' });
    renumberElements(model, [a, b, c]);
    expect([a.id, b.id, c.id]).toEqual(['5', '3', '4']);
    expect(a.links.get('L0')!.other!.eid).toBe('3');
  });

  it('moves a Ref target into the Lib on delete and removes it with the last Ref', () => {
    const model = new Model();
    const ref = box('2', 0, 'Ref');
    ref.storedAttributes.set('target', '1');
    model.addElements([box('1'), ref]);
    model.deleteElements([model.findElement('1')!]);
    const lib = libraryElement(model)!;
    expect(lib.getChildren().map((e) => e.id)).toEqual(['1']);
    expect(model.findElement('1')).not.toBeNull();
    model.deleteElements([model.findElement('2')!]);
    expect(model.findElement('1')).toBeNull();
  });

  it('arranges by the four modes', () => {
    const list = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }));
    const ids = (mode: 0 | 1 | 2 | 3, sel: string[]) => arrangeList(list, new Set(sel), mode).map((e) => e.id).join('');
    expect(ids(0, ['b', 'c'])).toBe('adebc');
    expect(ids(1, ['b', 'c'])).toBe('adbce');
    expect(ids(2, ['b', 'c'])).toBe('bcade');
    expect(ids(3, ['d'])).toBe('dabce');
    expect(ids(1, ['e'])).toBe('abcde');
  });

  it('moves keep the world pose and ignore a move into the own descendant', () => {
    const model = new Model();
    model.addElements([box('1', 10), box('2', 3)]);
    const p = model.findElement('1') as Box;
    moveElements(model, [model.findElement('2') as Box], p);
    const child = model.findElement('2') as Box;
    expect(child.parent).toBe(p);
    expect(child.pose.position.x).toBeCloseTo(-7);
    moveElements(model, [p], child);
    expect(p.parent).toBeNull();
  });

  it('links both ends and skips pairs with a missing element', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const model = new Model();
    model.addElements([box('1'), box('2')]);
    linkElements(model, [
      { a: { eid: '1', lid: 'L0' }, b: { eid: '2', lid: 'L1' } },
      { a: { eid: '1', lid: 'L2' }, b: { eid: '9', lid: 'x' } },
    ]);
    expect((model.findElement('1') as Box).links.get('L0')!.other).toEqual({ eid: '2', lid: 'L1' });
    expect((model.findElement('2') as Box).links.get('L1')!.other).toEqual({ eid: '1', lid: 'L0' });
    expect((model.findElement('1') as Box).links.has('L2')).toBe(false);
    expect(warn).toHaveBeenCalledWith('Link element does not exist');
  });
});
