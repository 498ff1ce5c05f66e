import { describe, expect, it } from 'vitest';
import { printInfoRows } from './print-info';

describe('the information rows of a print', () => {
  it.each([
    ['all filled', { fileName: '/home/u/Station.zvl', author: 'Ann', description: '  A small yard.\n' }, 87, [
      ['Plan', 'Station'],
      ['Scale', '1:87'],
      ['Author', 'Ann'],
      ['Description', 'A small yard.'],
    ]],
    ['no author, an empty description, an enlargement', { fileName: 'detail.zvl', author: '', description: ' \n ' }, 0.5, [
      ['Plan', 'detail'],
      ['Scale', '2:1'],
    ]],
    ['a name without extension', { fileName: 'loop', author: 'B', description: '' }, 22.5, [
      ['Plan', 'loop'],
      ['Scale', '1:22.5'],
      ['Author', 'B'],
    ]],
  ])('%s', (_name, source, scale, rows) => {
    expect(printInfoRows(source, scale).map((r) => [r.label, r.value])).toEqual(rows);
  });
});
