import { describe, expect, it } from 'vitest';
import { snapshotState } from '../document/model';
import { FakeClock } from '../editor/testing/fake-clock';
import { Editor } from '../editor/editor';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { bezierFromArc, replaceFlexGeometry, type FlexShape } from '../track/flex';
import { canSplitFlex } from '../track/flex-split';
import { makeTrackPiece, type RefExt } from '../track/placed';
import { dockPiece, fixtureModel } from '../track/testing/fixtures';
import { splitFlex } from './flex-split';
import { planMenuEntries } from './plan-context-menu';

const lengthOf = (e: RefExt) =>
  [...e.piece()!.routeElements.values()][0]!.segments().reduce((s, x) => s + x.segmentLength(), 0);
const at = (e: RefExt, c: string) => e.connectorPose(c)!;

/** A straight, the flex piece of the shape docked at its end, and a straight docked at the flex piece's far end, all joined. */
function line(shape: FlexShape) {
  const { model, context } = fixtureModel();
  const a = makeTrackPiece('G1', 'fx', context);
  a.id = '1';
  dockPiece(a, 'c0', new Pose(new Vec3(0, 0, 0), new Vec3(1, 0, 0)));
  let f = makeTrackPiece('G1', 'fx', context);
  f.id = '2';
  f = replaceFlexGeometry(f, shape)!;
  dockPiece(f, 'c0', new Pose(at(a, 'c1').position, new Vec3(1, 0, 0)));
  const end = at(f, 'c1');
  const b = makeTrackPiece('G1', 'fx', context);
  b.id = '3';
  dockPiece(b, 'c0', new Pose(end.position, end.dir));
  a.connections.set('c1', '2');
  f.connections.set('c0', '1');
  f.connections.set('c1', '3');
  b.connections.set('c0', '2');
  model.addElements([a, f, b]);
  snapshotState(model, true);
  const editor = new Editor(model, { clock: new FakeClock() });
  return { model, editor, piece: (id: string) => model.findElement(id) as RefExt };
}

const close = (p: Vec3, q: Vec3) =>
  expect([p.x, p.y, p.z]).toEqual([
    expect.closeTo(q.x, 6),
    expect.closeTo(q.y, 6),
    expect.closeTo(q.z, 6),
  ]);

describe('splitting a flex piece', () => {
  it.each<[string, FlexShape]>([
    ['a straight', { kind: 'straight', length: 500 }],
    ['an arc turning right', { kind: 'curve', radius: 400, sweep: Math.PI / 3, side: -1 }],
    [
      'a Bezier',
      {
        kind: 'bezier',
        points: bezierFromArc(300, Math.PI / 2)!.map((p, i) =>
          i === 2 ? { x: p.x + 80, y: p.y } : p,
        ),
      },
    ],
  ])(
    '%s: two halves of half the length, joined to each other and at the outer ends, in one undo step',
    (_name, shape) => {
      const f = line(shape);
      const whole = f.piece('2');
      const [start, end, total] = [at(whole, 'c0'), at(whole, 'c1'), lengthOf(whole)];
      expect(canSplitFlex(whole)).toBe(true);
      const step = f.model.current;
      const [first, second] = splitFlex(f.model, whole)!;
      expect(f.model.current).toBe(step + 1);
      // (a Bezier's length is measured along sampled points, so its halves agree to a few hundredths)
      expect([first.id, lengthOf(first), lengthOf(second)]).toEqual([
        '2',
        expect.closeTo(total / 2, 1),
        expect.closeTo(total / 2, 1),
      ]);
      close(at(first, 'c0').position, start.position);
      close(at(second, 'c1').position, end.position);
      close(at(second, 'c1').dir, end.dir);
      // the joint: same place, facing each other
      close(at(first, 'c1').position, at(second, 'c0').position);
      close(at(first, 'c1').dir, at(second, 'c0').dir.clone().negate());
      expect([
        first.connectedElement('c0'),
        first.connectedElement('c1'),
        second.connectedElement('c0'),
        second.connectedElement('c1'),
      ]).toEqual(['1', second.id, '2', '3']);
      expect([f.piece('1').connectedElement('c1'), f.piece('3').connectedElement('c0')]).toEqual([
        '2',
        second.id,
      ]);
      f.editor.undo();
      expect(f.model.findElement(second.id)).toBeNull();
      expect([lengthOf(f.piece('2')), f.piece('3').connectedElement('c0')]).toEqual([
        expect.closeTo(total, 6),
        '2',
      ]);
    },
  );

  it('leaves catalogue pieces alone', () => {
    const f = line({ kind: 'straight', length: 500 });
    const catalogue = f.piece('1');
    expect(canSplitFlex(catalogue)).toBe(false);
    expect(splitFlex(f.model, catalogue)).toBeNull();
  });

  it('is offered for one flex piece of an editable plan and splits it from the menu', () => {
    const f = line({ kind: 'straight', length: 500 });
    const ran: string[] = [];
    const ids = (selection: RefExt[], editable: boolean) =>
      planMenuEntries({
        selection,
        editable,
        canPaste: false,
        command: () => {},
        copy: () => {},
        paste: () => {},
        selectAllOfType: () => {},
        split: () => ran.push('split'),
      })
        .map((e) => e.id)
        .filter((id) => id === 'split-context-menu');
    expect([
      ids([f.piece('2')], true),
      ids([f.piece('2')], false),
      ids([f.piece('1')], true),
      ids([f.piece('2'), f.piece('1')], true),
    ]).toEqual([['split-context-menu'], [], [], []]);
    const entry = planMenuEntries({
      selection: [f.piece('2')],
      editable: true,
      canPaste: false,
      command: () => {},
      copy: () => {},
      paste: () => {},
      selectAllOfType: () => {},
      split: () => ran.push('split'),
    }).find((e) => e.id === 'split-context-menu')!;
    entry.action?.(entry.id);
    expect(ran).toEqual(['split']);
  });
});
