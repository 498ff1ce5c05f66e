// Undo of one operation at histories of 100, 1,000 and 10,000 operations,
// against the cost of replaying 20 operations.

import { PlacedElement, registerElementType } from '../../ui/document/element';
import { Model } from '../../ui/document/model';
import { Pose } from '../../ui/geometry/pose';
import { Vec3 } from '../../ui/geometry/vec3';
import { time, report } from '../geometry/harness';

class Piece extends PlacedElement {
  constructor() {
    super();
    this.type = 'Piece';
  }
}
registerElementType('Piece', () => new Piece());

function modelWithHistory(ops: number): Model {
  const model = new Model();
  const list: Piece[] = [];
  for (let i = 1; i <= 500; i++) {
    const p = new Piece();
    p.id = String(i);
    p.pose = new Pose(new Vec3(i, 0, 0));
    list.push(p);
  }
  model.addElements(list);
  for (let i = 0; i < ops - 1; i++) model.setAttribute([model.findElement(String(1 + (i % 500)))!], 'label', 'v' + i);
  return model;
}

const rows = [];
for (const n of [100, 1000, 10000]) {
  const model = modelWithHistory(n);
  rows.push(
    time(`undo + redo at ${n} operations`, () => {
      model.undo();
      model.redo();
    }, 41, 5),
  );
  console.log(`history ${n}: replayed ${(model.undo(), model.lastReplayCount)} operations after the snapshot`);
  model.redo();
}
// Without checkpoints an undo at 10,000 operations replays the whole history.
const full = modelWithHistory(10000);
rows.push(
  time('undo + redo at 10000 operations, no checkpoints', () => {
    full.checkpoints = [];
    full.undo();
    full.redo();
  }, 5, 1),
);
const ref = modelWithHistory(100);
const snap = ref.nearestSnapshot(ref.current)!;
const ops = ref.history.slice(ref.current - 19, ref.current + 1);
rows.push(
  time('snapshot + replay of 20 operations', () => {
    snap.snapshot.apply(ref);
    for (const op of ops) op.apply(ref);
  }, 41, 5),
);
report('undo (each timing includes one redo, which applies one operation)', rows, 'snapshot + replay of 20 operations');
