import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import {
  assertValidFileName,
  baseName,
  dirName,
  fileExtension,
  fileStem,
  isValidFileName,
  mimeTypeOf,
  pageUrlWithoutHash,
  sanitizeFileName,
  transliterate,
  trimSlashes,
  withExtension,
  withTrailingSlash,
} from './file-names';
import { normalizeOrientation, paperA4, paperSizes, printableArea } from './paper';
import {
  decodeEntity,
  decodeXmlEntities,
  escapeChars,
  htmlAttributeEscapes,
  htmlEntities,
  htmlTextEscapes,
} from './html-text';
import { formatDate, formatTime } from './date-time';
import { parseShortcut, shortcutOfEvent } from './shortcuts';
import {
  clamp,
  clampToLimits,
  expSmooth,
  formatNumber,
  formatNumberList,
  gcd,
  parseFloatOr,
  parseIntOr,
  parseNumberList,
  roundToStep,
  smoothstep,
} from './numeric';
import {
  appendAll,
  concatBytes,
  getOrCreate,
  insertAll,
  minMax,
  nearestIndex,
  partitionPoint,
  removeItem,
  sum,
} from './arrays';
import { fetchChecked, fetchJson, fetchText } from './fetching';
import { contourLines } from './contours';

describe('paths and file names', () => {
  it.each([
    ['dir/sub\\file.tar.gz', 'dir/sub\\', 'file.tar.gz', 'file.tar', 'gz'],
    ['.hidden', '', '.hidden', '.hidden', ''],
    ['a/.profile', 'a/', '.profile', '.profile', ''],
    ['plain', '', 'plain', 'plain', ''],
    ['x/y.', 'x/', 'y.', 'y', ''],
  ])('%j', (path, dir, base, stem, ext) => {
    expect([dirName(path), baseName(path), fileStem(path), fileExtension(path)]).toEqual([
      dir,
      base,
      stem,
      ext,
    ]);
  });

  it('replaces or removes extensions and trims slashes', () => {
    expect(withExtension('a/b.zvl', 'pdf')).toBe('a/b.pdf');
    expect(withExtension('a/b.zvl', '')).toBe('a/b');
    expect(withExtension('a/.rc', 'txt')).toBe('a/.rc.txt');
    expect(trimSlashes('//a/b//')).toBe('a/b');
    expect(withTrailingSlash('http://x')).toBe('http://x/');
    expect(withTrailingSlash('http://x/')).toBe('http://x/');
    expect(pageUrlWithoutHash('http://x/p?q=1#frag')).toBe('http://x/p?q=1');
  });

  it.each([
    ['con.txt', '_con.txt'],
    ['a:b', 'a-b'],
    ['...', '_'],
    ['  x?y*z  ', 'x_y_z'],
    ['LPT1', '_LPT1'],
    ['tab\there', 'tab_here'],
    ['x'.repeat(119) + ' .y', 'x'.repeat(119)],
  ])('sanitizeFileName(%j)', (name, out) => {
    expect(sanitizeFileName(name)).toBe(out);
    expect(isValidFileName(sanitizeFileName(name))).toBe(true);
  });

  it.each([
    ['.x', false],
    ['x.', false],
    [' x', false],
    ['a'.repeat(201), false],
    ['a'.repeat(200), true],
    ['LPT1', false],
    ['com9.txt', false],
    ['com10.txt', true],
    ['a/b', false],
    ['', false],
    ['Gleisplan.zvl', true],
  ])('isValidFileName(%j) is %s', (name, ok) => {
    expect(isValidFileName(name)).toBe(ok);
  });

  it('assertValidFileName names the name', () => {
    expect(() => assertValidFileName('a|b')).toThrow('Invalid file name: a|b');
  });

  it.each([
    ['Œuvre', 'Oeuvre'],
    ['Straße', 'Strasse'],
    ['Ærø Łódź', 'Aeroe Lodz'],
    ['Café ñ', 'Cafe n'],
    ['站', '_'],
    ['a\u0001b', 'a_b'],
  ])('transliterate(%j)', (text, out) => {
    expect(transliterate(text)).toBe(out);
  });

  it('knows MIME types in any case', () => {
    expect(mimeTypeOf('PNG')).toBe('image/png');
    expect(mimeTypeOf('map')).toBe('application/json');
    expect(mimeTypeOf('toString')).toBe('application/octet-stream');
  });
});

describe('paper', () => {
  it('has the named sizes, A4 by default, and the printable area', () => {
    expect([...paperSizes.keys()]).toEqual([
      'A0',
      'A1',
      'A2',
      'A3',
      'A4',
      'A5',
      'A6',
      'A7',
      'Letter',
      'Legal',
      'Tabloid',
    ]);
    expect(paperA4).toEqual({ name: 'A4', width: 210, height: 297 });
    expect(paperSizes.get('Tabloid')!.height).toBe(431.8);
    expect(
      printableArea({ width: 210, height: 297, left: 10, right: 15, top: 5, bottom: 20 }),
    ).toEqual({ width: 185, height: 272 });
    expect([
      normalizeOrientation('LandScape'),
      normalizeOrientation('x'),
      normalizeOrientation(undefined),
    ]).toEqual(['landscape', 'portrait', 'portrait']);
  });
});

describe('HTML text', () => {
  it('escapes text and attributes', () => {
    expect(escapeChars(`<a href="x">'&'</a>`, htmlTextEscapes)).toBe(
      `&lt;a href="x"&gt;'&amp;'&lt;/a&gt;`,
    );
    expect(escapeChars(`"'`, htmlAttributeEscapes)).toBe('&quot;&#39;');
  });

  it.each([
    ['#65', undefined, 'A'],
    ['#x1F600', undefined, '\u{1F600}'],
    ['#X41', undefined, 'A'],
    ['#0', undefined, '\ufffd'],
    ['#xD800', undefined, '\ufffd'],
    ['#x110000', undefined, undefined],
    ['#', undefined, undefined],
    ['#12a', undefined, undefined],
    ['amp', undefined, '&'],
    ['nbsp', undefined, undefined],
    ['nbsp', htmlEntities, '\u00a0'],
    ['Ccedil', htmlEntities, '\u00c7'],
    ['constructor', htmlEntities, undefined],
  ])('decodeEntity(%j)', (name, table, out) => {
    expect(decodeEntity(name, table)).toBe(out);
  });

  it('decodeXmlEntities replaces only the five XML entities', () => {
    expect(decodeXmlEntities('&lt;&gt;&amp;&quot;&apos;&nbsp;&#65;')).toBe(`<>&"'&nbsp;&#65;`);
  });

  it('formats local dates and times with two-digit fields', () => {
    const t = new Date(2024, 0, 5, 7, 8, 9).getTime();
    expect(formatDate(t)).toBe('2024-01-05');
    expect(formatTime(t)).toBe('07:08:09');
    expect(formatTime(t, false)).toBe('07:08');
  });
});

describe('shortcuts', () => {
  it.each([
    ['mod+shift+z', ['mod', 'shift'], 'z'],
    ['ctrl++', ['ctrl'], '+'],
    ['shift', [], 'shift'],
    ['alt+f4', ['alt'], 'f4'],
    ['+', [], '+'],
  ])('parseShortcut(%j)', (text, modifiers, key) => {
    expect(parseShortcut(text)).toEqual({ modifiers, key });
  });

  const ev = (key: string, mods: string[] = []) => ({
    key,
    ctrlKey: mods.includes('ctrl'),
    metaKey: mods.includes('meta'),
    altKey: mods.includes('alt'),
    shiftKey: mods.includes('shift'),
  });
  it.each([
    [ev('Shift', ['shift']), 'shift'],
    [ev('Control', ['ctrl', 'shift']), 'ctrl+shift'],
    [ev('Z', ['shift', 'ctrl', 'alt', 'meta']), 'ctrl+meta+alt+shift+z'],
    [ev(' '), 'space'],
    [ev('Esc'), 'escape'],
    [ev('Del', ['ctrl']), 'ctrl+delete'],
    [ev('+', ['ctrl']), 'ctrl++'],
  ])('shortcutOfEvent %#', (e, text) => {
    expect(shortcutOfEvent(e)).toBe(text);
  });
});

describe('numbers', () => {
  it.each([
    [2.500001, 4, '2.5'],
    [-0.00001, 3, '0'],
    [1 / 3, undefined, '0.3333333333'],
    [100, undefined, '100'],
    [-12.5, 1, '-12.5'],
    [1e-11, undefined, '0'],
    [1.5e30, 4, '1.5e+30'],
    [2.5, 0, '2.5'],
    [Infinity, undefined, 'Infinity'],
  ])('formatNumber(%s, %s)', (v, d, text) => {
    expect(formatNumber(v, d)).toBe(text);
  });

  it('lists, parsing and fallbacks', () => {
    expect(formatNumberList([1, 2.123456, -0])).toBe('1, 2.1235, 0');
    expect(parseNumberList(' 1,,2;3\t4  x 5e1 NaN Infinity')).toEqual([1, 2, 3, 4, 50]);
    expect([
      parseFloatOr(' 2.5mm'),
      parseFloatOr('x', 7),
      parseIntOr('12.9'),
      parseIntOr('', 3),
    ]).toEqual([2.5, 7, 12, 3]);
    // Decimal digits only: the text forms of vectors read these as the fallback.
    expect(['Infinity', '-Infinity', 'NaN', '', '-', '.e1'].map((t) => parseFloatOr(t, 7))).toEqual(
      [7, 7, 7, 7, 7, 7],
    );
    expect([
      parseFloatOr('-.5e1x'),
      parseFloatOr('\t+3.'),
      parseFloatOr(Infinity),
      parseFloatOr(NaN, 4),
    ]).toEqual([-5, 3, Infinity, 4]);
  });

  it('clamping, interpolation and rounding', () => {
    expect([clamp(2), clamp(-1), clamp(5, 0, 3)]).toEqual([1, 0, 3]);
    expect([clampToLimits(5, undefined, 3), clampToLimits(-5, 0), clampToLimits(2)]).toEqual([
      3, 0, 2,
    ]);
    expect([smoothstep(0, 10, -1), smoothstep(0, 10, 5), smoothstep(0, 10, 20)]).toEqual([
      0, 0.5, 1,
    ]);
    expect(expSmooth(0, 10, 1, 0)).toBe(0);
    expect(expSmooth(0, 10, 1, 1)).toBeCloseTo(10 * (1 - Math.exp(-1)), 12);
    expect([
      roundToStep(7, 5),
      roundToStep(7.5, 5),
      roundToStep(2.5, 1),
      roundToStep(3.3, 0),
      roundToStep(-2.5, 1),
      roundToStep(-0.2, 1),
      roundToStep(0.49999999999999994, 1),
    ]).toEqual([5, 10, 3, 3.3, -2, 0, 0]);
    expect([gcd(12, 18), gcd(0, 5), gcd(-4, 6)]).toEqual([6, 5, 2]);
  });
});

describe('arrays', () => {
  it.each([[3], [1000], [5000]])('insertAll and appendAll with %i items', (n) => {
    const items = Array.from({ length: n }, (_, i) => i + 10);
    const a = [1, 2, 3];
    insertAll(a, 1, items);
    expect(a.length).toBe(n + 3);
    expect([a[0], a[1], a[n], a[n + 1], a[n + 2]]).toEqual([1, 10, 9 + n, 2, 3]);
    const b = [0];
    insertAll(b, 99, [1]);
    insertAll(b, -5, [-1]);
    appendAll(b, items);
    expect(b.slice(0, 3)).toEqual([-1, 0, 1]);
    expect(b.length).toBe(3 + n);
  });

  it('search and small helpers', () => {
    expect(nearestIndex([10, 20], 15)).toBe(1);
    expect([
      nearestIndex([], 1),
      nearestIndex([10, 20, 30], 24),
      nearestIndex([10, 20], 100),
      nearestIndex([10, 20], -5),
    ]).toEqual([-1, 1, 1, 0]);
    expect(partitionPoint([1, 2, 3, 4, 5], (x) => x < 4)).toBe(3);
    expect(partitionPoint([], () => true)).toBe(0);
    expect(minMax([])).toEqual({ min: Infinity, max: -Infinity });
    expect(minMax([3, -1, 2])).toEqual({ min: -1, max: 3 });
    expect(sum([1, 2, 3.5])).toBe(6.5);
    const list = [1, 2, 1];
    expect([removeItem(list, 1), list, removeItem(list, 9)]).toEqual([true, [2, 1], false]);
    const single = new Uint8Array([1]);
    expect(concatBytes([single])).toBe(single);
    expect(Array.from(concatBytes([single, new Uint8Array([2, 3])]))).toEqual([1, 2, 3]);
    const m = new Map<string, number[]>();
    getOrCreate(m, 'a', () => []).push(1);
    getOrCreate(m, 'a', () => []).push(2);
    expect(m.get('a')).toEqual([1, 2]);
  });
});

describe('fetching assets', () => {
  let server: Server;
  let base = '';
  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === '/ok.json') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end('{"a":1}');
      } else {
        res.writeHead(404, 'Not Found');
        res.end();
      }
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    const addr = server.address();
    base = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}`;
  });
  afterAll(() => new Promise<void>((ok) => server.close(() => ok())));

  it('returns bodies and names method, address and status on failure', async () => {
    expect(await fetchJson(`${base}/ok.json`)).toEqual({ a: 1 });
    expect(await fetchText(`${base}/ok.json`)).toBe('{"a":1}');
    await expect(fetchChecked(`${base}/missing`)).rejects.toThrow(
      `GET ${base}/missing failed: 404 Not Found`,
    );
  });
});

describe('contour levels', () => {
  // A cone: height = distance from the centre of a 10 x 10 grid of unit cells.
  const cone = (i: number, j: number): number => Math.hypot(i - 5, j - 5);

  it('steps from the first level above the minimum to the maximum', () => {
    const levels = contourLines(10, 10, 0, 0, 1, 1, cone, 2, 0.5);
    expect([...levels.keys()]).toEqual([0.5, 2.5, 4.5, 6.5]);
    // Inner rings are closed: they end where they start.
    const ring = levels.get(2.5)!;
    expect(ring.length).toBe(1);
    const first = ring[0]![0]!;
    const last = ring[0]![ring[0]!.length - 1]!;
    expect([last.x, last.y]).toEqual([first.x, first.y]);
    for (const p of ring[0]!) expect(Math.hypot(p.x - 5, p.y - 5)).toBeCloseTo(2.5, 0);
  });

  it('rounds level keys to 9 decimals and refuses a non-positive interval', () => {
    // 3 x 0.1 is 0.30000000000000004 in floating point; the key is 0.3.
    const levels = contourLines(2, 2, 0, 0, 1, 1, (i) => i * 0.35, 0.1);
    expect([...levels.keys()]).toEqual([0.1, 0.2, 0.3, 0.4, 0.5, 0.6]);
    expect(() => contourLines(2, 2, 0, 0, 1, 1, () => 0, 0)).toThrow(
      'heightInterval must be positive',
    );
  });
});
