import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { layerObjects, Scene } from '../scene/scene';
import { BlinkingMarker, TransientEffects, ringMesh } from './effects';

function scene(): Scene {
  const s = new Scene();
  s.addLayer('animations', {});
  return s;
}
const POSE = new Pose(new Vec3(100, 50, 0), new Vec3(1, 0, 0), new Vec3(0, 0, 1));

describe('the blinking marker', () => {
  it('blinks 250 ms on and off and ends at the first off phase after 2 s', () => {
    const s = scene();
    const effects = new TransientEffects();
    effects.add(new BlinkingMarker(s, POSE));
    const seen: string[] = [];
    // frames of 125 ms
    for (let t = 125; t <= 2500; t += 125) {
      const left = effects.step(125);
      seen.push(`${t}:${layerObjects(s, 'animations').length}${left ? '' : ' done'}`);
    }
    expect(seen.slice(0, 5)).toEqual(['125:1', '250:0', '375:0', '500:1', '625:1']);
    // on from 2000 to 2250, then gone for good
    expect(seen.slice(14, 19)).toEqual(['1875:0', '2000:1', '2125:1', '2250:0 done', '2375:0 done']);
    expect(effects.active).toBe(false);
  });

  it('takes its ring away when the effects are cleared', () => {
    const s = scene();
    const effects = new TransientEffects();
    effects.add(new BlinkingMarker(s, POSE));
    expect(layerObjects(s, 'animations')).toHaveLength(1);
    effects.clear();
    expect(layerObjects(s, 'animations')).toHaveLength(0);
  });

  it('draws a flat ring of 64 segments between radius 30 and 40 across the up vector', () => {
    const m = ringMesh(POSE);
    expect(m.vertexCount).toBe(128);
    const radii = new Set<number>();
    for (let i = 0; i < m.vertexCount; i++) {
      const x = m.positions.array[3 * i] - 100,
        y = m.positions.array[3 * i + 1] - 50,
        z = m.positions.array[3 * i + 2];
      expect(z).toBe(0);
      radii.add(Math.round(Math.hypot(x, y)));
    }
    expect([...radii].sort()).toEqual([30, 40]);
  });
});
