import { beforeAll, describe, expect, it } from 'vitest';
import type { Model } from '../../document/model';
import { Pose } from '../../geometry/pose';
import { dockAt } from '../../track/gap-close';
import { makeTrackPiece, type RefExt } from '../../track/placed';
import { shippedModel } from '../../track/testing/shipped-library';
import { bezierOfFlex, flexEntries, isFlexPiece, type TrackToolsHost } from './flex-tools';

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

describe('flex entries', () => {
  const host: TrackToolsHost = {
    model: () => model,
    planScale: () => 87,
    annotationScale: () => 1,
    planMinRadius: () => null,
    select: () => {},
    openEditor: () => {},
    redraw: () => {},
  };

  it('offers the Flex submenu for flex pieces only, without "Edit as Bezier" once it is one', () => {
    const flex = placed(PIKO, '55209', 5000);
    const straight = placed(C, '24188', 8000);
    expect([isFlexPiece(flex), isFlexPiece(straight)]).toEqual([true, false]);
    expect(flexEntries([straight], host)).toEqual([]);
    const ids = (e: RefExt) => flexEntries([e], host)[0]?.children?.map((c) => c.id);
    expect(ids(flex)).toEqual(['convert_flex_bezier', 'flex_replace_straight', 'flex_replace_curve', 'flex_min_radius']);
    flexEntries([flex], host)[0].children![0].action!('convert_flex_bezier');
    const bezier = model.findElement(flex.id) as RefExt;
    expect(ids(bezier)).toEqual(['flex_replace_straight', 'flex_replace_curve', 'flex_min_radius']);
    // The Bezier follows the straight: control points at thirds of its 940 mm.
    expect(bezierOfFlex(bezier)!.map((p) => Math.round(p.x - 5000))).toEqual([0, 313, 627, 940]);
  });
});
