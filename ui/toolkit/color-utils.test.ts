import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import {
  CSS_COLOR_NAMES,
  cssNameOf,
  hsvToColor,
  parseCssColor,
  selectionBorderColor,
  sortPaletteColors,
  webPaletteColors,
  WorkingColor,
} from './color-utils';

const rgba = (c: Color | undefined) => (c ? [c.r, c.g, c.b, c.a].map((v) => Math.round(v * 1000) / 1000) : undefined);

describe('CSS colours', () => {
  it.each([
    ['#f80', [1, 0.533, 0, 1]],
    ['#FF8800', [1, 0.533, 0, 1]],
    ['#ff000080', [1, 0, 0, 0.502]],
    ['#zz0000', [0, 0, 0, 1]],
    ['rgba(255, 0, 0, 50%)', [1, 0, 0, 0.5]],
    ['rgb(100% 0% 0% / 0.25)', [1, 0, 0, 0.25]],
    ['rgb(0,128,255)', [0, 0.502, 1, 1]],
    ['none', [0, 0, 0, 0]],
    ['Transparent', [0, 0, 0, 0]],
    ['rebeccapurple', [0.4, 0.2, 0.6, 1]],
    ['bogus', undefined],
    ['', undefined],
    ['#12345', undefined],
  ])('%s', (text, expected) => {
    expect(rgba(parseCssColor(text))).toEqual(expected);
  });

  it('has the 148 names and shows the later of two names for one value', () => {
    expect(Object.keys(CSS_COLOR_NAMES)).toHaveLength(148);
    expect(cssNameOf(parseCssColor('#00ffff')!)).toBe('cyan');
    expect(cssNameOf(parseCssColor('#ff00ff')!)).toBe('magenta');
    expect(cssNameOf(parseCssColor('#808080')!)).toBe('grey');
    expect(cssNameOf(new Color(0.1, 0.2, 0.3))).toBeUndefined();
    expect(webPaletteColors()).toHaveLength(139);
  });
});

describe('HSV and the working colour', () => {
  it.each([
    [0, 1, 1, '#ff0000'],
    [1 / 3, 1, 1, '#00ff00'],
    [2 / 3, 1, 1, '#0000ff'],
    [0.5, 0.5, 0.5, '#408080'],
    [0.99, 0, 0.2, '#333333'],
  ])('hsv(%d, %d, %d) is %s', (h, s, v, hex) => {
    expect(hsvToColor(h, s, v).toCss()).toBe(hex);
  });

  it('keeps alpha for RGB edits and makes HSV edits opaque', () => {
    const w = new WorkingColor(new Color(1, 0, 0, 0.5));
    w.setChannel('r', 0.5);
    expect(w.color.a).toBe(0.5);
    expect(w.v).toBe(0.5);
    w.setHsv('h', 1 / 3);
    expect(w.color.a).toBe(1);
    expect(w.color.toCss()).toBe('#008000');
  });

  it('sorts greys first, then by saturation, hue and brightness bands', () => {
    const hex = (s: string) => parseCssColor(s)!;
    const sorted = sortPaletteColors([hex('#ff0000'), hex('#ffffff'), hex('#000000'), hex('#ff8080'), hex('#00ff00')]);
    expect(sorted.map((c) => c.toCss())).toEqual(['#000000', '#ffffff', '#ff0000', '#00ff00', '#ff8080']);
    expect(selectionBorderColor(hex('#ffff00'))).toBe('#000');
    expect(selectionBorderColor(hex('#0000ff'))).toBe('#fff');
  });
});
