import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { readDsRuns, writeDsRuns } from './ds-runs';
import { RichText, defaultCharAttributes, defaultParagraphStyle, richTextFromString } from './rich-text';

describe('"ds" runs', () => {
  it('carry a running state: each run changes only the attributes it names', () => {
    const text = readDsRuns([
      { _type: 'ds', str: 'A', color: 'ff0000ff', size: '20', alignment: 'center', listType: 'bullet' },
      { _type: 'ds', str: 'B', bold: 'true', p: 'true' },
      { _type: 'ds', str: 'C', alignment: 'sideways', listType: 'x', direction: 'rtl', size: 'huge' },
    ]);
    const chars = [...text.characters()];
    expect(chars.map((c) => c.char).join('')).toBe('AB\rC');
    expect(chars[1].attributes.color).toEqual(new Color(1, 0, 0, 1));
    expect(chars[1].attributes.font).toEqual({ family: 'Arial', size: 20, bold: true, italic: false });
    expect(chars[1].paragraph.alignment).toBe('center');
    expect(chars[3].paragraph).toMatchObject({ alignment: 'left', listType: 'none', direction: 'rtl' });
    expect(chars[3].attributes.font.size).toBe(12);
    expect(text.plainText()).toBe('AB\nC');
  });

  it('write only changed attributes in the file order and read back equal', () => {
    const t = new RichText();
    const red = { ...defaultCharAttributes(), color: new Color(1, 0, 0, 1), underline: true };
    t.append('x', red, { ...defaultParagraphStyle(), spaceAfter: 2 });
    t.append('\n\n', red, { ...defaultParagraphStyle(), spaceAfter: 2 });
    t.append('y\r');
    const runs = writeDsRuns(t);
    expect(runs).toEqual([
      { _type: 'ds', str: 'x', color: 'ff0000ff', underline: 'true', spaceAfter: '2', br: 'true' },
      { _type: 'ds', str: '', br: 'true' },
      { _type: 'ds', str: 'y', color: '000000ff', underline: 'false', spaceAfter: '0', p: 'true' },
    ]);
    expect(readDsRuns(runs).equals(t)).toBe(true);
    expect(writeDsRuns(richTextFromString(''))).toEqual([]);
  });
});
