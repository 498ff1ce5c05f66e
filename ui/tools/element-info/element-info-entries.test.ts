import { beforeAll, describe, expect, it } from 'vitest';
import type { Model } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { dockAt } from '../../track/gap-close';
import { makeTrackPiece, type RefExt } from '../../track/placed';
import { shippedModel } from '../../track/testing/shipped-library';
import { elementInfoEntries } from './element-info-entries';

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

describe('the element info entry', () => {
  it('is offered for one placed piece whose catalogue piece is resolved, and for nothing else', () => {
    const host = { module: () => null, openUrl: () => {} };
    const a = placed(C, '24188', 12000);
    const b = placed(C, '24130', 13000);
    const unknown = placed(C, 'no-such-piece', 14000);
    expect(elementInfoEntries([a], host).map((e) => [e.id, e.title])).toEqual([['element_info', 'Info…']]);
    expect(elementInfoEntries([a, b], host)).toEqual([]);
    expect(elementInfoEntries([unknown], host)).toEqual([]);
  });
});
