import { describe, expect, it } from 'vitest';
import { columnName, csvBytes, formatCsv, formatJsonRows, letterName, type CsvOptions, type ExportColumn } from './data-export-model';

interface Piece {
  name: string;
  used: number;
  note?: string | null;
}

const columns: ExportColumn<Piece>[] = [
  { id: 'name', title: 'Element', value: (r) => r.name },
  { title: 'Used', value: (r) => r.used },
  { value: (r) => r.note },
];
const options = (o: Partial<CsvOptions> = {}): CsvOptions => ({ separator: 'comma', encoding: 'utf-8', titleRow: true, quoteAll: false, ...o });

describe('CSV', () => {
  it.each([
    ['a plain value', 'R1 curve', options(), 'R1 curve'],
    ['a semicolon, whatever the separator', 'a;b', options({ separator: 'tab' }), '"a;b"'],
    ['a comma', 'a,b', options({ separator: 'semicolon' }), '"a,b"'],
    ['a tab', 'a\tb', options(), '"a\tb"'],
    ['a double quote, doubled', 'the "big" one', options(), '"the ""big"" one"'],
    ['a line feed', 'two\nlines', options(), '"two\nlines"'],
    ['a carriage return', 'two\rlines', options(), '"two\rlines"'],
    ['every value when asked', 'plain', options({ quoteAll: true }), '"plain"'],
  ])('quotes %s', (_label, name, o, cell) => {
    const text = formatCsv([{ name, used: 1 }], [columns[0]], { ...o, titleRow: false });
    expect(text).toBe(cell);
  });

  it('joins cells by the separator and rows by a line feed, with the titles first', () => {
    const rows: Piece[] = [
      { name: 'G1', used: 4, note: 'ok' },
      { name: 'R2', used: 12, note: null },
    ];
    expect(formatCsv(rows, columns, options({ separator: 'semicolon' }))).toBe('Element;Used;c\nG1;4;ok\nR2;12;');
    expect(formatCsv(rows, columns, options({ separator: 'tab', titleRow: false }))).toBe('G1\t4\tok\nR2\t12\t');
    expect(formatCsv([], columns, options({ quoteAll: true }))).toBe('"Element","Used","c"');
  });

  it('writes UTF-8, or Windows-1252 with "?" for what that code page lacks', () => {
    const rows = [{ name: '€ 5 – Zürich Ω 𝄞', used: 0 }];
    const one = [columns[0]];
    expect([...csvBytes(rows, one, options({ titleRow: false, encoding: 'iso8859_1' }))]).toEqual([0x80, 0x20, 0x35, 0x20, 0x96, 0x20, 0x5a, 0xfc, 0x72, 0x69, 0x63, 0x68, 0x20, 0x3f, 0x20, 0x3f]);
    expect(new TextDecoder().decode(csvBytes(rows, one, options({ titleRow: false })))).toBe('€ 5 – Zürich Ω 𝄞');
  });
});

describe('column names', () => {
  it.each([
    [0, 'a'],
    [25, 'z'],
    [26, 'aa'],
    [27, 'ab'],
    [51, 'az'],
    [52, 'ba'],
    [701, 'zz'],
    [702, 'aaa'],
  ])('position %i is "%s"', (i, name) => {
    expect(letterName(i)).toBe(name);
  });

  it('are the id, else the title, else the letter of the position', () => {
    expect(columns.map((c, i) => columnName(c, i))).toEqual(['name', 'Used', 'c']);
    expect(columnName({ value: () => 0 }, 26)).toBe('aa');
  });
});

describe('JSON', () => {
  it('writes one object a row under the column names, compact or indented by two blanks', () => {
    const rows: Piece[] = [{ name: 'G1 "x"', used: 4 }];
    expect(formatJsonRows(rows, columns, false)).toBe('[{"name":"G1 \\"x\\"","Used":4,"c":null}]');
    expect(formatJsonRows(rows, columns, true)).toBe('[\n  {\n    "name": "G1 \\"x\\"",\n    "Used": 4,\n    "c": null\n  }\n]');
    expect(formatJsonRows([], columns, true)).toBe('[]');
  });
});
