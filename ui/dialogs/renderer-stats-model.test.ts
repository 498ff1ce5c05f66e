import { describe, expect, it } from 'vitest';
import {
  rendererStatsLines,
  shortTextureSource,
  type RendererStatistics,
} from './renderer-stats-model';

describe('texture sources in the statistics', () => {
  it.each([
    ['data:image/png;base64,iVBORw0KGgo', 'data:image/png;\u2026'],
    ['data:image/svg+xml,%3Csvg%3E', 'data:image/svg+xml;\u2026'],
    ['tex/wood.jpg', 'tex/wood.jpg'],
    ['x'.repeat(64), 'x'.repeat(64)],
    ['y'.repeat(65), 'y'.repeat(64) + '\u2026'],
  ])('%s', (src, shown) => expect(shortTextureSource(src)).toBe(shown));
});

describe('renderer statistics lines', () => {
  const stats: RendererStatistics = {
    renderer: 'WebGlRenderer',
    objects: 12,
    textureDrawing: 'worker',
    textureDrawingLines: ['Textures [worker]: 3 drawn, 40 ms (max 20)'],
    layers: [
      { id: 'plan', objects: 10, hidden: false },
      { id: 'grid', objects: 2, hidden: true },
    ],
    textures: [
      { id: 'wood', width: 256, height: 128, standard: true, used: true, source: 'tex/wood.jpg' },
      { id: 'mine', standard: false, used: false, source: 'data:image/jpeg;base64,AAAA' },
    ],
  };

  it('summarises, lists layers and marks used and standard textures', () => {
    const [summary, drawing, layers, textures] = rendererStatsLines(stats);
    expect(summary.text).toBe(
      'Renderer: WebGlRenderer | Objects: 12 | Textures: 2 | Used textures: 1',
    );
    expect(drawing).toEqual({
      text: 'Texture drawing: worker',
      children: [{ text: 'Textures [worker]: 3 drawn, 40 ms (max 20)' }],
    });
    expect(layers.text).toBe('Layers (2)');
    expect(layers.children!.map((l) => l.text)).toEqual(['plan (10)', 'grid (2) [hidden]']);
    expect(textures.text).toBe('Textures (2)');
    expect(textures.children![0].text).toBe('\u2756 wood 256x128 [std]');
    expect(textures.children![1]).toEqual({
      text: 'mine ?x?',
      children: [
        { text: 'size: ? x ?' },
        { text: 'standard: no' },
        { text: 'used: no' },
        { text: 'src: data:image/jpeg;\u2026' },
      ],
    });
  });
});
