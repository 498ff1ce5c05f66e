import { describe, expect, it } from 'vitest';
import { coveredTop } from './view-port';

describe('the covered top of the canvas', () => {
  // a canvas from 100 to 500 CSS pixels down the page
  const canvas = { top: 100, height: 400 };
  it.each<[string, number[], number]>([
    ['nothing over it', [], 0],
    ['a strip 30 pixels into it', [130], 30],
    ['the lowest of two', [120, 160], 60],
    ['something ending above it', [80], 0],
    ['something taller than half of it', [450], 200],
    ['something reaching past its bottom (a dialog backdrop)', [520], 0],
  ])('%s', (_, bottoms, covered) => expect(coveredTop(canvas, bottoms)).toBe(covered));
});
