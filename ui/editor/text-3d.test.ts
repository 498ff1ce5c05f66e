import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { matrix4Multiply, matrix4RotationZ, matrix4Translation, type Matrix4 } from '../geometry/matrix';
import { labelText, type TextBlock } from '../text/text-blocks';
import { vertexTexture } from '../scene/render-mesh';
import { layerObjects, Scene } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import { SceneTexts, textQuadLayout, TEXT_TEXTURE_MAX, type TextRasterizer } from './text-3d';

function block(width: number, height: number, transform: Matrix4 = matrix4Translation(0, 0, 0), text = 'Station'): TextBlock {
  return { text: labelText(text), transform, width, height, vAlign: 'top', paddings: { left: 1, top: 1, right: 1, bottom: 1 }, scale: 1 };
}

describe('the layout of a text quad', () => {
  it.each([
    // name, box, transform, texture size, texels per unit, corners (lower left, upper left, upper right, lower right)
    ['a box at the origin', [40, 12], matrix4Translation(0, 0, 0), [400, 120], 10, [[0, 0], [0, 12], [40, 12], [40, 0]]],
    ['moved and turned a quarter', [40, 12], matrix4Multiply(matrix4Translation(100, 50, 3), matrix4RotationZ(Math.PI / 2)), [400, 120], 10, [[100, 50], [88, 50], [88, 90], [100, 90]]],
    ['a fraction of a texel rounds up', [0.31, 0.02], matrix4Translation(0, 0, 0), [4, 1], 10, [[0, 0], [0, 0.02], [0.31, 0.02], [0.31, 0]]],
    ['a long box is drawn at fewer texels per unit', [1000, 50], matrix4Translation(0, 0, 0), [TEXT_TEXTURE_MAX, 205], TEXT_TEXTURE_MAX / 1000, [[0, 0], [0, 50], [1000, 50], [1000, 0]]],
  ] as const)('%s', (_name, [w, h], transform, [tw, th], k, corners) => {
    const l = textQuadLayout(block(w, h, transform))!;
    expect([l.width, l.height]).toEqual([tw, th]);
    expect(l.texelsPerUnit).toBeCloseTo(k, 9);
    expect(l.corners.map((c) => [c.x, c.y])).toEqual(corners.map(([x, y]) => [expect.closeTo(x, 6), expect.closeTo(y, 6)]));
    if (transform.rows[2][3] !== 0) expect(l.corners.every((c) => c.z === 3)).toBe(true);
  });

  it.each([
    [0, 10],
    [10, 0],
    [Number.NaN, 5],
    [Infinity, 5],
  ])('a box of %s by %s has no quad', (w, h) => {
    expect(textQuadLayout(block(w, h))).toBeNull();
  });
});

/** A text element that shows one block. */
class Label extends PlacedElement {
  constructor(
    id: string,
    public shown: TextBlock,
    type = 'TextRect',
  ) {
    super();
    this.id = id;
    this.type = type;
  }
  override textBlock(): TextBlock {
    return this.shown;
  }
}

class FakeStore {
  textures = new Map<string, { width: number; height: number }>();
  setCanvasTexture(id: string, canvas: { width: number; height: number }): void {
    this.textures.set(id, canvas);
  }
  removeEphemeralTextures(predicate: (id: string) => boolean): void {
    for (const id of [...this.textures.keys()]) if (predicate(id)) this.textures.delete(id);
  }
}

describe('texts in the scene', () => {
  const drawnBlocks: string[] = [];
  const rasterize: TextRasterizer = (b, l) => {
    drawnBlocks.push(b.text.runs.map((r) => r.text).join(''));
    return { width: l.width, height: l.height } as unknown as OffscreenCanvas;
  };

  it('draws each text once while it holds, again when it changes, and drops the textures of texts that are gone', () => {
    drawnBlocks.length = 0;
    const texts = new SceneTexts(rasterize);
    const store = new FakeStore();
    const a = new Label('a', block(40, 12));
    const b = new Label('b', block(20, 10), 'DimensionLine');
    const shape = new Label('s', block(20, 10), 'Shape');
    const rebuild = (elements: PlacedElement[], on = true) => {
      const scene = new Scene();
      scene.addLayer('plan');
      const n = texts.rebuild(scene, 'plan', elements, null, store, on);
      return { n, scene };
    };

    const first = rebuild([a, b, shape]);
    // shapes keep their texts on the overlay
    expect(first.n).toBe(2);
    expect([...store.textures.keys()].sort()).toEqual(['ephem_text_a', 'ephem_text_b']);
    expect(store.textures.get('ephem_text_a')).toEqual({ width: 400, height: 120 });
    const quad = layerObjects(first.scene, 'plan')[0] as RenderGroup;
    expect(quad.owner).toBe(a);
    expect(vertexTexture(quad.meshes[0], 0)!.id).toBe('ephem_text_a');
    expect(drawnBlocks).toEqual(['Station', 'Station']);

    // unchanged: no drawing; a's text changes: drawn again
    rebuild([a, b]);
    expect(drawnBlocks).toHaveLength(2);
    a.shown = block(40, 12, undefined, 'Depot');
    rebuild([a, b]);
    expect(drawnBlocks).toEqual(['Station', 'Station', 'Depot']);

    // b deleted: its texture goes
    expect(rebuild([a]).n).toBe(1);
    expect([...store.textures.keys()]).toEqual(['ephem_text_a']);

    // the setting off: no quads and no text textures
    store.textures.set('wood', { width: 1, height: 1 });
    expect(rebuild([a], false).n).toBe(0);
    expect([...store.textures.keys()]).toEqual(['wood']);
    // on again: drawn afresh
    rebuild([a]);
    expect(drawnBlocks).toHaveLength(4);
  });

  it('adds nothing without a store that takes canvases', () => {
    const texts = new SceneTexts(rasterize);
    expect(texts.rebuild(new Scene(), 'plan', [new Label('a', block(10, 10))], null, { texture: () => null }, true)).toBe(0);
    expect(texts.rebuild(new Scene(), 'plan', [new Label('a', block(10, 10))], null, null, true)).toBe(0);
  });
});
