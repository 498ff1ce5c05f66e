import { beforeAll, describe, expect, it } from 'vitest';
import type { Model } from '../document/model';
import { Pose } from '../geometry/pose';
import { buildDepthText, elementInfoSections, producedText, type InfoModule } from './element-info';
import { dockAt } from './gap-close';
import { makeTrackPiece, type RefExt } from './placed';
import { shippedModel } from './testing/shipped-library';

const C = 'Märklin C-Gleis H0';
let model: Model;
beforeAll(async () => {
  ({ model } = await shippedModel([C]));
});

function placed(id: string, module = C): RefExt {
  const e = makeTrackPiece(id, module, model.context);
  e.id = model.nextElementId();
  dockAt(e, 'c0', new Pose());
  model.addElements([e]);
  return model.findElement(e.id) as RefExt;
}

const MODULE: InfoModule = {
  name: C,
  manufacturer: 'Märklin',
  manufacturerUrl: 'https://maker.example/c-track',
  producedFrom: 1996,
  producedTill: null,
  catalogStatus: 'discontinued',
  system: 'C-Gleis',
  scale: 87,
  trackMaterial: 'nickel_silver',
  gauge: 16.5,
  bedding: 40,
  remarks: '',
};

describe('element info', () => {
  it('tells the piece and its module, leaving out rows without a value', () => {
    const sections = elementInfoSections(placed('24130'), MODULE)!;
    const rows = Object.fromEntries(sections.map((s) => [s.key, Object.fromEntries(s.rows.map((r) => [r.key, r.value]))]));
    expect(sections.map((s) => s.heading)).toEqual(['Element', 'Module']);
    expect(rows.element).toMatchObject({ name: '24130', type: 'Curve', 'catalog-status': 'Active' });
    expect(Object.keys(rows.element)).toEqual(expect.arrayContaining(['radius', 'angle']));
    // The piece has no material of its own.
    expect(Object.keys(rows.element)).not.toContain('track-material');
    expect(rows.module).toMatchObject({
      module: C,
      manufacturer: 'Märklin',
      'manufacturer-link': 'https://maker.example/c-track',
      produced: 'since 1996',
      'module-status': 'Discontinued — no longer manufactured, but still usable',
      system: 'C-Gleis',
      scale: '1:87',
      'module-material': 'Nickel silver',
      'track-width': '16.5 mm',
      'bedding-width': '40 mm',
    });
    expect(Object.keys(rows.module)).not.toContain('remarks');
    expect(sections[1]!.rows.find((r) => r.key === 'manufacturer-link')!.link).toBe('https://maker.example/c-track');
    // The build depth adds up what it lists.
    const m = /^rail ([\d.]+) \+ sleeper ([\d.]+) \+ bedding ([\d.]+) = ([\d.]+) mm$/.exec(rows.module['build-depth']!)!;
    expect(Number(m[1]) + Number(m[2]) + Number(m[3])).toBeCloseTo(Number(m[4]), 2);
  });

  it('shows only the piece without its module, and nothing for a piece that is not resolved', () => {
    expect(elementInfoSections(placed('24130'), null)!.map((s) => s.key)).toEqual(['element']);
    expect(elementInfoSections(placed('no-such-piece'), MODULE)).toBeNull();
  });

  it.each([
    [1990, 2005, '1990 - 2005'],
    [1990, null, 'since 1990'],
    [null, 2005, 'until 2005'],
    [null, null, null],
  ])('writes the years %s to %s as %s', (from, till, text) => {
    expect(producedText(from, till)).toBe(text);
  });

  it('sums the build depth to two decimals, trailing zeros dropped', () => {
    expect(buildDepthText(2.5, 1.98, 8)).toBe('rail 2.5 + sleeper 1.98 + bedding 8 = 12.48 mm');
    expect(buildDepthText(2.5, 2, 0)).toBe('rail 2.5 + sleeper 2 + bedding 0 = 4.5 mm');
  });
});
