import { describe, expect, it } from 'vitest';
import { Model } from '../document/model';
import { planProperties } from '../document/plan-elements';
import { Color } from '../geometry/color';
import { richTextFromString } from '../text/rich-text';
import { descriptionForEditing, planPropertyValues, writePlanProperties } from './plan-properties';
import { RichText, createFont, defaultCharAttributes, defaultParagraphStyle } from '../text/rich-text';

describe('the plan properties dialog on the plan', () => {
  it('shows the defaults of a plan without properties, writes the values as one undoable step', () => {
    const model = new Model();
    const before = planPropertyValues(planProperties(model), 87);
    expect([before.scale, before.annotationScale, before.author, before.license, before.background.toCss()]).toEqual([87, 1, '', '', '#e6e6e6']);
    writePlanProperties(model, { ...before, scale: 160, annotationScale: 2, author: 'A. Builder', license: 'cc-by-sa', background: new Color(0, 0.5, 1, 1), description: richTextFromString('Station') });
    const after = planPropertyValues(planProperties(model), 87);
    expect([after.scale, after.annotationScale, after.author, after.license, after.background.toCss(), after.description.plainText()]).toEqual([160, 2, 'A. Builder', 'cc-by-sa', '#0080ff', 'Station']);
    expect(model.undo()).toBe(true);
    expect(planPropertyValues(planProperties(model), 87).author).toBe('');
    expect(model.canUndo()).toBe(false);
  });
  it.each([
    ['a scale of 0', { scale: 0 }, 'scale', 45],
    ['an annotation size of 0', { annotationScale: 0 }, 'annotationScale', 3],
    ['a scale that is no number', { scale: Number.NaN }, 'scale', 45],
  ])('keeps the stored value for %s', (_name, change, key, kept) => {
    const model = new Model();
    const p = planProperties(model);
    p.setFloatParameter('scale', 45);
    p.setFloatParameter('annotationScale', 3);
    writePlanProperties(model, { ...planPropertyValues(p, 87), ...change });
    expect(planProperties(model).get(key, 'f')).toBe(kept);
  });
  it('reads an unknown licence as all rights reserved', () => {
    const model = new Model();
    planProperties(model).setStringParameter('license', 'mine only');
    expect(planPropertyValues(planProperties(model), 87).license).toBe('');
  });
  it('raises runs smaller than 14 pt to 14 pt for editing and leaves larger ones and the stored text alone', () => {
    const text = new RichText();
    for (const [t, size] of [['small ', 9], ['default ', 12], ['exact ', 14], ['title', 24]] as const) {
      const char = defaultCharAttributes();
      char.font = createFont('Arial', size, size === 24);
      text.append(t, char, defaultParagraphStyle());
    }
    const edited = descriptionForEditing(text);
    expect(edited.runs.map((r) => [r.text, r.char.font.size, r.char.font.bold])).toEqual([
      ['small ', 14, false],
      ['default ', 14, false],
      ['exact ', 14, false],
      ['title', 24, true],
    ]);
    expect(text.runs.map((r) => r.char.font.size)).toEqual([9, 12, 14, 24]);
  });
});
