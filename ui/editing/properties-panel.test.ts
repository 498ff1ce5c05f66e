import { describe, expect, it, vi } from 'vitest';
import type { ConfigKeyDef } from '../foundation/config-keys';
import type { DisplayObject, PlacedElement } from '../document/element';
import { ParametricElement } from '../document/parametric';
import type { Matrix4 } from '../geometry/matrix';
import { Material } from '../mesh/material';
import { RenderGroup } from '../scene/scene-object';
import { drawingModel, elementFromText } from '../editor/testing/drawing-fixture';
import { SolidPrimitive } from '../elements/solid-primitive';
import { displayStateOf, materialPreviewOf } from './properties-panel';
import { lengthDisplayFactor } from './style-values';
import { mmUnit } from '../foundation/units';

const KEYS: readonly ConfigKeyDef[] = [{ name: 'roof', type: 'material' }];

/** A shed whose drawn object carries the roof material it was built with. */
class Shed extends ParametricElement {
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return KEYS;
  }
  override buildSceneObject(_t: Matrix4): DisplayObject | null {
    const g = Object.assign(new RenderGroup(), {
      roof: this.parameterView().getMaterial<Material>('roof'),
    });
    return g as unknown as DisplayObject;
  }
}

describe('the material preview of the properties panel', () => {
  it('shows a candidate on a copy of the object, leaving the object as it is', () => {
    const shed = new Shed();
    const slate = Object.assign(new Material(), { texture: 'slate' });
    const [shown] = materialPreviewOf(shed, 'roof', slate) as unknown as { roof: Material }[];
    expect(shown.roof.texture).toBe('slate');
    expect(shed.parameterView().getMaterial('roof')).toBeUndefined();
  });

  it('shows nothing when the copy cannot be built', () => {
    class Broken extends Shed {
      override buildSceneObject(): DisplayObject | null {
        throw new Error('no geometry');
      }
    }
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(materialPreviewOf(new Broken(), 'roof', new Material())).toEqual([]);
    expect(log).toHaveBeenCalled();
    log.mockRestore();
  });
});

describe('the lengths of the properties panel at a plan scale of 1:87', () => {
  const length: ConfigKeyDef = { name: 'thickness', type: 'f', unit: mmUnit };
  it.each<[string, () => PlacedElement, number, number]>([
    // element, shown factor at model scale, at real-world size
    [
      'a path, in plan millimetres',
      () =>
        elementFromText('<Path id="1" path="M0 0L10 0"/>', drawingModel().context) as PlacedElement,
      1,
      87,
    ],
    [
      'a solid, in prototype millimetres',
      () => Object.assign(new SolidPrimitive(), { context: drawingModel().context }),
      1 / 87,
      1,
    ],
  ])('shows those of %s', (_name, make, atModelScale, atRealSize) => {
    const e = make();
    e.context!.planScale = 87;
    const display = displayStateOf(e);
    expect(lengthDisplayFactor(length, { ...display, modelScaleLengths: true })).toBeCloseTo(
      atModelScale,
      12,
    );
    expect(lengthDisplayFactor(length, { ...display, modelScaleLengths: false })).toBeCloseTo(
      atRealSize,
      12,
    );
  });
});
