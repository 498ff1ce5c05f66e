import { describe, expect, it, vi } from 'vitest';
import type { ConfigKeyDef } from '../foundation/config-keys';
import type { DisplayObject } from '../document/element';
import { ParametricElement } from '../document/parametric';
import type { Matrix4 } from '../geometry/matrix';
import { Material } from '../mesh/material';
import { RenderGroup } from '../scene/scene-object';
import { materialPreviewOf } from './properties-panel';

const KEYS: readonly ConfigKeyDef[] = [{ name: 'roof', type: 'material' }];

/** A shed whose drawn object carries the roof material it was built with. */
class Shed extends ParametricElement {
  override parameterDeclarations(): readonly ConfigKeyDef[] {
    return KEYS;
  }
  override buildSceneObject(_t: Matrix4): DisplayObject | null {
    const g = Object.assign(new RenderGroup(), { roof: this.parameterView().getMaterial<Material>('roof') });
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
