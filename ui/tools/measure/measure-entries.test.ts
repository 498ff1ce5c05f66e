import { beforeAll, describe, expect, it } from 'vitest';
import type { Model } from '../../document/model';
import { DimensionLine } from '../../elements/dimension-line';
import { Pose } from '../../geometry/pose';
import { dockAt } from '../../track/gap-close';
import { makeTrackPiece, type RefExt } from '../../track/placed';
import { shippedModel } from '../../track/testing/shipped-library';
import { measurePieces } from './measure-entries';

const C = 'Märklin C-Gleis H0';
const PIKO = 'PIKO A-Gleis H0';
let model: Model;
beforeAll(async () => {
  ({ model } = await shippedModel([C, PIKO]));
});

function placed(module: string, id: string, x = 0): RefExt {
  const e = makeTrackPiece(id, module, model.context);
  e.id = model.nextElementId();
  dockAt(e, 'c0', new Pose({ x, y: 0, z: 0 }, { x: 1, y: 0, z: 0 }));
  model.addElements([e]);
  return model.findElement(e.id) as RefExt;
}

describe('measuring track', () => {
  it('dimensions the straight and the arc of a switch, each end linked to its track position, as one undo step', () => {
    const w = placed(C, '24611');
    const before = model.elements.length;
    const lines = measurePieces(model, [w], 87, 1) as DimensionLine[];
    expect(lines.map((l) => l.measureType()).sort()).toEqual(['angle', 'length']);
    for (const l of lines) {
      const ends = l.measureType() === 'angle' ? ['a', 'b', 'm'] : ['a', 'b'];
      for (const end of ends) {
        const other = l.links.get(end)?.other;
        expect(other?.eid, end).toBe(w.id);
        expect(other?.lid, end).toMatch(end === 'm' ? /^C c0,c\d,\d+(\.\d+)?$/ : /^c0,c\d,\d+(\.\d+)?$/);
      }
      expect([l.color?.r, l.color?.g, l.color?.b, l.fillColor?.a]).toEqual([0, 0, 0, 0]);
    }
    const arc = lines.find((l) => l.measureType() === 'angle')!;
    expect(arc.style().showRadius).toBe(true);
    expect(model.elements.length).toBe(before + lines.length);
    model.undo();
    expect(model.elements.length).toBe(before);
  });
});
