import { describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { decodeCp1252, encodeCp1252, unencodableCp1252 } from './cp1252';
import { formatPoint, parsePoint, readModifiedStamp, readZvl, writePoseAttributes, writeZvl, type ZvlNode } from './zvl';
import { seededRandom as rng } from '../geometry/random';

const utf8 = (s: string): Uint8Array => new TextEncoder().encode(s);

function readText(s: string): ZvlNode | null {
  return readZvl(utf8(s));
}

function errorOf(s: string): unknown {
  try {
    readText(s);
  } catch (e) {
    return e;
  }
  return 'no error';
}

function stringErrorOf(s: string): unknown {
  try {
    readZvl(s);
  } catch (e) {
    return e;
  }
  return 'no error';
}

describe('ZVL writer', () => {
  it('writes the plan form with declaration, TABs, a blank after every tag and no final line feed', () => {
    const plan: ZvlNode = {
      _type: 'Plan',
      version: '5',
      _items: [
        { _type: 'Properties', id: '1', _items: [{ _type: 'f', id: 'scale', value: '87' }] },
        { _type: 'RefExt', id: '2', pos: '230,0,0', refname: 'R1-30', mod: 'Sample H0', vm: 108, _items: [{ _type: 'Con', id: 'c1', to: '3' }] },
        { _type: 'Empty', _items: [] },
        { _type: 'Layers', id: '9', _items: [{ _type: 'Layer', name: '0', alias: 'layer 0', mode: '3' }] },
        { _type: 'Bare' },
      ],
    };
    expect(writeZvl(plan)).toBe(
      [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<Plan version="5">',
        '\t<Properties id="1">',
        '\t\t<f id="scale" value="87"/>',
        '\t</Properties>',
        '\t<RefExt id="2" pos="230,0,0" refname="R1-30" mod="Sample H0" vm="108">',
        '\t\t<Con id="c1" to="3"/>',
        '\t</RefExt>',
        '\t<Empty >',
        '',
        '\t</Empty>',
        '\t<Layers id="9">',
        '\t\t<Layer name="0" alias="layer 0" mode="3"/>',
        '\t</Layers>',
        '\t<Bare />',
        '</Plan>',
      ].join('\n'),
    );
  });

  it('writes the module form without declaration and skips null and absent values', () => {
    const mod: ZvlNode = {
      _type: 'Module',
      name: 'Sample',
      gone: null,
      _items: [{ _type: 'Rail', name: 'R1', _items: [{ _type: 'Connector', name: 'c0', dir: '-1,0,0', none: undefined }] }],
    };
    expect(writeZvl(mod, true)).toBe('<Module name="Sample">\n\t<Rail name="R1">\n\t\t<Connector name="c0" dir="-1,0,0"/>\n\t</Rail>\n</Module>');
  });

  it('escapes backslash, ampersand, apostrophe and quote and reads them back', () => {
    const value = 'a\\b "q" it\'s &lt; <x> &#65;';
    const text = writeZvl({ _type: 'T', v: value }, true);
    expect(text).toBe('<T v="a\\\\b &quot;q&quot; it&apos;s &amp;lt; <x> &amp;#65;"/>');
    expect(readText(text)!.v).toBe(value);
  });
});

describe('ZVL reader', () => {
  it('reads attributes in order, children, and the Point rename', () => {
    const n = readText('<?xml version="1.0" encoding="utf-8" ?>\n<Plan version="5" >\n<Point x="1"></Point><A b="1" c="2" b="3" flag/></Plan>')!;
    expect(n._type).toBe('Plan');
    expect(n._items!.map((c) => c._type)).toEqual(['P', 'A']);
    expect(n._items![0]._items).toEqual([]);
    expect(Object.keys(n._items![1])).toEqual(['_type', 'b', 'c']);
    expect(n._items![1].b).toBe('3');
    expect(n._items![1]._items).toBeUndefined();
  });

  it('reads each value right among many repeated values and values of equal length', () => {
    // Thousands of distinct values of one length share the table of recent texts
    // with a few repeated ones; every value must still read as written.
    const items: ZvlNode[] = [];
    for (let i = 0; i < 6000; i++) {
      items.push({
        _type: i % 3 ? 'Piece' : 'Piec' + (i % 10),
        id: String(i),
        pos: (1000 + i).toFixed(4) + ',' + (9000 - i).toFixed(4) + ',0',
        mod: i % 2 ? 'Sample H0 Sectional' : 'Sample H0 Sectionax',
        long: 'a value longer than the values kept for sharing, number ' + i + ' of many',
        esc: 'q"' + (i % 5) + '\\',
      });
    }
    const tree: ZvlNode = { _type: 'Plan', version: '5', _items: items };
    expect(readText(writeZvl(tree))).toEqual(tree);
  });

  it('returns null for empty or non-markup input', () => {
    for (const s of ['', '   \n', 'hello', '{"a":1}', '</Plan>']) expect(readText(s)).toBeNull();
  });

  it('decodes escapes: backslash quote, one entity pass, numeric references kept', () => {
    const n = readText('<T a="x\\"y" b="&amp;lt;" c="&#65;&lt;" d="\\\\" e\\=x="1"/>')!;
    expect(n.a).toBe('x"y');
    expect(n.b).toBe('&lt;');
    expect(n.c).toBe('&#65;<');
    expect(n.d).toBe('\\');
    expect(n['e=x']).toBe('1');
  });

  const at = (column: number, what: string) => 'The file is damaged at line 1, column ' + column + ': ' + what + '.';
  it.each([
    ['<>', at(2, 'a tag name was expected after "<", found ">"')],
    ['<A b=1/>', at(6, 'a quoted value was expected for "b" in <A>, found "1"')],
    ['<A></>', at(4, 'the end tag </A> was expected, found ">"')],
    ['<A></B>', at(4, 'the end tag </A> was expected, found </B>')],
    ['<A></A', at(7, '">" was expected to end </A>, but the file ends there')],
    ['<A>text</A>', at(4, 'an element or the end tag </A> was expected, found "text"')],
    ['<A>', at(4, 'the end tag </A> was expected, but the file ends there')],
    ['<A b="1"', at(9, '">" or "/>" was expected to close the tag <A>, but the file ends there')],
    ['<A b="1" / >', at(10, '">" or "/>" was expected to close the tag <A>, found "/"')],
    ['<A b="1', at(6, 'the value of "b" in <A> has no closing quote')],
    ['<Point></P>', at(8, 'the end tag </Point> was expected, found </P>')],
    ['<A/><B/>', at(3, '<A> ends here, but the element <B> follows at line 1, column 5')],
    ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?><A/>', at(38, '"?>" was expected to end the declaration, found "standalone"')],
    ['<?xml encoding="UTF-8"?><A/>', at(7, '"version" was expected in the declaration, found "encoding"')],
    ['<?xml ="1.0"?><A/>', at(7, '"version" was expected in the declaration, found "="')],
    ['<?xml version "1.0"?><A/>', at(15, '"=" was expected after "version" in the declaration, found "1.0"')],
    ['<?xml version="1.1" encoding="UTF-8"?><A/>', at(15, 'the value "1.0" was expected for "version" in the declaration, found "1.1"')],
    ['<?xml version="1.0" encoding="latin1"?><A/>', at(30, 'the value "UTF-8" was expected for "encoding" in the declaration, found "latin1"')],
    ['<?xml version="1.0" encoding="UTF-8"?>', at(39, 'an element was expected after the declaration, but the file ends there')],
  ])('%s fails with %s', (text, message) => {
    expect(errorOf(text)).toBe(message);
  });

  it('names the line and column of the damage in a file of many lines', () => {
    const text = '<Plan version="5">\n\t<Track id="1">\n\t\t<P pos="0,0,0"/>\n\t</Trak>\n</Plan>';
    expect(errorOf(text)).toBe('The file is damaged at line 4, column 2: the end tag </Track> was expected, found </Trak>.');
    expect(errorOf('<Plan>\r\n <A/>\r\n <B c="1"')).toBe('The file is damaged at line 3, column 10: ">" or "/>" was expected to close the tag <B>, but the file ends there.');
  });

  it('reads a root followed by text that is no markup as before', () => {
    expect(readText('<A></A>\n\u001a')).toEqual({ _type: 'A', _items: [] });
    expect(readText('<A/></A>')).toEqual({ _type: 'A' });
  });

  it('reports malformed surrogates', () => {
    expect(stringErrorOf('<A b="\ud800x"/>')).toBe('The file is damaged at line 1, column 7: high surrogate without following low surrogate.');
    expect(stringErrorOf('<A b="\udc00"/>')).toBe('The file is damaged at line 1, column 7: low surrogate without preceding high surrogate.');
    expect(readZvl('<A b="\ud83d\ude82"/>')!.b).toBe('\u{1f682}');
  });

  it('detects the encoding from the first bytes', () => {
    const win = new Uint8Array([...utf8('<Plan a="'), 0xe4, 0x80, ...utf8('"/>')]);
    expect(readZvl(win)!.a).toBe('ä€');
    const obj = new Uint8Array([...utf8('<ObjectRepository a="'), 0x93, ...utf8('"/>')]);
    expect(readZvl(obj)!.a).toBe('“');
    const decl = utf8('<?xml version="1.0" encoding="UTF-8"?><Plan a="ä"/>');
    expect(readZvl(decl)!.a).toBe('ä');
    const bom = new Uint8Array([0xef, 0xbb, 0xbf, ...utf8('<Vehicle a="ä"/>')]);
    expect(readZvl(bom)!.a).toBe('ä');
    expect(readZvl('\ufeff<A/>')!._type).toBe('A');
  });

  it('reads the modified stamp', () => {
    expect(readModifiedStamp(utf8('<Module modified="1700000000000"/>'))).toBe(1700000000000);
    for (const s of ['<Module/>', '<Module modified="x"/>', '<Module', 'text']) expect(readModifiedStamp(utf8(s))).toBe(0);
  });
});

describe('points and poses', () => {
  it('swaps the second and third number in module form', () => {
    const p = new Vec3(1, 2, 3);
    expect(formatPoint(p, true)).toBe('1,3,2');
    expect(parsePoint('1,3,2', true)).toEqual(p);
    expect(parsePoint('1,x', false)).toEqual(new Vec3(1, 0, 0));
    expect(parsePoint(null, false)).toBeUndefined();
    expect(formatPoint(new Vec3(1 / 3, -0, 100), false)).toBe('0.3333333333,0,100');
  });

  it('writes pose attributes only when not default', () => {
    const n: ZvlNode = { _type: 'X' };
    writePoseAttributes(new Pose(), n, false);
    expect(Object.keys(n)).toEqual(['_type']);
    writePoseAttributes(new Pose(new Vec3(1, 2, 3), new Vec3(0.6, 0.8, 0)), n, true);
    expect(n).toEqual({ _type: 'X', pos: '1,3,2', dir: '0.6,0,0.8' });
  });
});

describe('Windows-1252', () => {
  it('encodes the 0x80–0x9F characters as their bytes and others as "?"', () => {
    const unmappable: string[] = [];
    const bytes = encodeCp1252('a€ä\u0081\u0080Ω\u{1f682}', (c) => unmappable.push(c));
    expect([...bytes]).toEqual([0x61, 0x80, 0xe4, 0x81, 0x3f, 0x3f, 0x3f]);
    expect(unmappable).toEqual(['\u0080', 'Ω', '\u{1f682}']);
    expect(unencodableCp1252('ΩΩ€x')).toEqual(['Ω']);
    let all = '';
    for (let b = 0; b < 256; b++) all += String.fromCharCode(b);
    const decoded = decodeCp1252(Uint8Array.from({ length: 256 }, (_, i) => i));
    expect([...encodeCp1252(decoded)]).toEqual(Array.from({ length: 256 }, (_, i) => i));
    expect(decoded).not.toBe(all);
  });
});

const NAME_CHARS = 'abcXYZ_-.:?09';
const VALUE_CHARS = ['a', 'Z', ' ', '\\', '"', "'", '&', '<', '>', '&lt;', '&amp;', ';', '\n', '\t', 'ä', '€', 'é', '/', '='];

function randomTree(r: () => number, depth: number, moduleForm: boolean): ZvlNode {
  const name = (): string => {
    let s = 'abcXYZ'[Math.floor(r() * 6)];
    const n = Math.floor(r() * 6);
    for (let i = 0; i < n; i++) s += NAME_CHARS[Math.floor(r() * NAME_CHARS.length)];
    return s === 'Point' ? 'Pt' : s;
  };
  const node: ZvlNode = { _type: name() };
  const attrs = Math.floor(r() * 4);
  for (let i = 0; i < attrs; i++) {
    let v = '';
    const len = Math.floor(r() * 8);
    for (let j = 0; j < len; j++) v += VALUE_CHARS[Math.floor(r() * VALUE_CHARS.length)];
    if (moduleForm) v = v.replace(/€/g, 'e');
    node[name()] = v;
  }
  if (depth > 0 && r() < 0.7) {
    const n = Math.floor(r() * 4);
    node._items = [];
    for (let i = 0; i < n; i++) node._items.push(randomTree(r, depth - 1, moduleForm));
  }
  return node;
}

describe('round trip', () => {
  it('read(write(t)) equals t for generated trees in both forms', () => {
    const r = rng(12345);
    for (let i = 0; i < 300; i++) {
      const moduleForm = i % 2 === 1;
      const tree = randomTree(r, 4, moduleForm);
      // Module files are recognised as Windows-1252 by their root tag.
      if (moduleForm) tree._type = 'Module';
      const text = writeZvl(tree, moduleForm);
      const bytes = moduleForm ? encodeCp1252(text) : utf8(text);
      const back = readZvl(bytes);
      expect(back).toEqual(tree);
      expect(writeZvl(back!, moduleForm)).toBe(text);
    }
  });
});

// Every character the reader ends a name at, the escape itself, the quote that
// would start a string, and ordinary letters around them.
const SPECIAL_NAME_CHARS = ['\\', '=', '>', '/', '<', ' ', '\t', '\n', '\r', '\u0001', '"', "'", '&', '&lt;', '?', '!', 'ä', '°', 'a', 'B', '7', '-', '_'];
const WIDE_NAME_CHARS = ['€', '\u{1D11E}', '\u4E2D'];

function specialName(r: () => number, moduleForm: boolean): string {
  const chars = moduleForm ? SPECIAL_NAME_CHARS : SPECIAL_NAME_CHARS.concat(WIDE_NAME_CHARS);
  const length = 1 + Math.floor(r() * 6);
  let s = '';
  for (let i = 0; i < length; i++) s += chars[Math.floor(r() * chars.length)];
  return s;
}

function treeWithSpecialNames(r: () => number, depth: number, moduleForm: boolean): ZvlNode {
  let tag = specialName(r, moduleForm);
  if (tag === 'Point') tag = 'Pt';
  const node: ZvlNode = { _type: tag };
  const attrs = Math.floor(r() * 5);
  for (let i = 0; i < attrs; i++) {
    let name = specialName(r, moduleForm);
    // Names beginning with "_" are the node's own fields, never attributes.
    if (name.startsWith('_')) name = 'x' + name;
    node[name] = specialName(r, moduleForm);
  }
  if (depth > 0 && r() < 0.6) {
    node._items = [];
    const n = Math.floor(r() * 3);
    for (let i = 0; i < n; i++) node._items.push(treeWithSpecialNames(r, depth - 1, moduleForm));
  }
  return node;
}

describe('names with special characters', () => {
  it('tag and attribute names holding any character the reader treats specially survive write and read', () => {
    const r = rng(2501);
    for (let i = 0; i < 400; i++) {
      const moduleForm = i % 2 === 1;
      const tree: ZvlNode = { _type: moduleForm ? 'Module' : 'Plan', _items: [treeWithSpecialNames(r, 3, moduleForm)] };
      const text = writeZvl(tree, moduleForm);
      const bytes = moduleForm ? encodeCp1252(text) : utf8(text);
      const back = readZvl(bytes);
      expect(back, text).toEqual(tree);
      expect(writeZvl(back!, moduleForm)).toBe(text);
    }
  });
});

describe('nesting depth', () => {
  // Plans nest at most this many elements deep, the root counted.
  const LIMIT = 256;
  const nestedText = (levels: number): string => '<G>'.repeat(levels) + '</G>'.repeat(levels);
  const nestedNode = (levels: number): ZvlNode => {
    let node: ZvlNode = { _type: 'G' };
    for (let i = 1; i < levels; i++) node = { _type: 'G', _items: [node] };
    return node;
  };
  const depthOf = (node: ZvlNode): number => {
    let d = 1;
    for (let n = node; n._items?.length; n = n._items[0]) d++;
    return d;
  };

  it.each([LIMIT + 1, LIMIT + 2, 20_000, 200_000])('the reader refuses %i levels with a message and the offset', (levels) => {
    const e = stringErrorOf(nestedText(levels));
    expect(e).toBe('Nesting deeper than 256 levels at line 1, column ' + (3 * LIMIT + 2));
  });

  it.each([LIMIT + 1, 20_000, 200_000])('the writer refuses %i levels with a message', (levels) => {
    expect(() => writeZvl(nestedNode(levels))).toThrow(/^Nesting deeper than 256 levels/);
  });

  it('reads and writes a tree nested exactly to the limit, and writes back what it read', () => {
    const text = nestedText(LIMIT);
    const node = readZvl(text)!;
    expect(depthOf(node)).toBe(LIMIT);
    const written = writeZvl(node, true);
    expect(readZvl(written)).toEqual(node);
    expect(writeZvl(readZvl(written)!, true)).toBe(written);
    const built = writeZvl(nestedNode(LIMIT), true);
    expect(depthOf(readZvl(built)!)).toBe(LIMIT);
  });
});

describe('entities in long values', () => {
  it('decode in one pass from left to right like a pattern replace, also across long values and wide characters', () => {
    const reference = (v: string) => v.replace(/&(lt|gt|amp|quot|apos);/g, (_m, n: string) => ({ lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" })[n]!);
    const pieces = ['&lt;', '&gt;', '&amp;', '&quot;', '&apos;', '&', '&l', '&am', '&amp', '&ap', '&#65;', 'lt;', ';', 'a', 'ä', '€', '\u{1D11E}', '<', '>', ' '];
    const r = rng(77);
    for (const length of [1, 5, 40, 9000, 20000]) {
      for (let k = 0; k < 20; k++) {
        let v = '';
        while (v.length < length) v += pieces[Math.floor(r() * pieces.length)];
        expect(readZvl('<A v="' + v + '"/>')!.v).toBe(reference(v));
      }
    }
  });
});
