import { describe, expect, it } from 'vitest';
import {
  charRuns,
  diffLinesText,
  lineDiff,
  lineSimilarity,
  parseBoth,
  treeDiff,
  type TreeDiffNode,
} from './module-diff';

// Two versions of a small module as the module form writes them: the second
// changes the maker, one curve's angle, drops a piece and adds one.
const V1 = `<Module name="Test" manufacturer="Acme" scale="87">
<Rail name="G1" kind="straight" info1="188.3">
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/>
<Connector name="c1" pos="188.3,0,0" dir="1,0,0"/>
</Rail>
<Rail name="R1" kind="curve" info0="360" info2="30">
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/>
</Rail>
<Rail name="X9" kind="crossing" info1="100"/>
</Module>`;
const V2 = `<Module name="Test" manufacturer="Acme Trains" scale="87">
<Rail name="G1" kind="straight" info1="188.3">
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/>
<Connector name="c1" pos="188.3,0,0" dir="1,0,0"/>
</Rail>
<Rail name="R1" kind="curve" info0="360" info2="15">
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/>
</Rail>
<Rail name="R9" kind="curve" info0="437.5" info2="30" remark="new"/>
</Module>`;

describe('line diff of two module versions', () => {
  it('marks the changed lines as a pair with their changed characters, and keeps the rest equal', () => {
    const d = lineDiff(V1, V2, { inlineDiff: true });
    const kinds = d.map((e) => e.kind[0]).join('');
    // root changed, 6 equal, curve changed, 2 equal, crossing replaced by the new curve, root end equal
    expect(kinds).toBe('di' + 'eeee' + 'di' + 'ee' + 'di' + 'e');
    const root = d.slice(0, 2);
    expect(root.map((e) => e.runs?.filter((r) => r.changed).map((r) => r.text))).toEqual([
      [],
      [' Trains'],
    ]);
    const curve = d.filter((e) => e.text.includes('R1'));
    expect(curve.map((e) => e.runs!.filter((r) => r.changed).map((r) => r.text))).toEqual([
      ['30'],
      ['15'],
    ]);
  });

  it('shows a line that is not alike as a deletion before the insertion', () => {
    const d = lineDiff('a\nthe old line\nz', 'a\nsomething else entirely\nz', { inlineDiff: true });
    expect(d.map((e) => [e.kind, e.text, e.runs])).toEqual([
      ['equal', 'a', undefined],
      ['delete', 'the old line', undefined],
      ['insert', 'something else entirely', undefined],
      ['equal', 'z', undefined],
    ]);
  });

  it.each([
    ['identical texts', V1, V1, ['<<< 10 unchanged lines >>>']],
    [
      'one change between long runs',
      'a\nb\nc\nd\nx\ne\nf\ng\nh',
      'a\nb\nc\nd\ny\ne\nf\ng\nh',
      ['<<< 4 unchanged lines >>>', '- x', '+ y', '<<< 4 unchanged lines >>>'],
    ],
    ['a run of three stays', 'a\nb\nc\nx', 'a\nb\nc\ny', ['  a', '  b', '  c', '- x', '+ y']],
    ['indentation is not a change', '  <A/>\n<B/>', '<A/>\n    <B/>', ['  <A/>', '  <B/>']],
  ])('with unchanged lines skipped: %s', (_label, a, b, text) => {
    expect(diffLinesText(lineDiff(a, b, { skipUnchanged: true }), true)).toEqual(text);
  });

  it.each([
    ['nothing stored yet', '', 'a\nb', ['+ a', '+ b']],
    ['everything removed', 'a\nb', '', ['- a', '- b']],
  ])('against an empty text: %s', (_label, a, b, text) => {
    expect(diffLinesText(lineDiff(a, b, { skipUnchanged: true }), true)).toEqual(text);
  });

  it('writes lines without prefixes when asked', () => {
    expect(diffLinesText(lineDiff('a\nb', 'a\nc'), false)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['', '', 1],
    ['abcd', 'abcx', 0.75],
    ['abcd', 'wxyz', 0],
    ['ab', 'abcd', 0.5],
  ])('similarity of "%s" and "%s" is %s', (a, b, s) => {
    expect(lineSimilarity(a, b)).toBe(s);
  });

  it('splits both lines into runs of kept and changed characters', () => {
    expect(charRuns('info2="30"', 'info2="15"')).toEqual({
      old: [
        { text: 'info2="', changed: false },
        { text: '30', changed: true },
        { text: '"', changed: false },
      ],
      new: [
        { text: 'info2="', changed: false },
        { text: '15', changed: true },
        { text: '"', changed: false },
      ],
    });
  });
});

function find(node: TreeDiffNode, name: string): TreeDiffNode | undefined {
  return node.children.find((c) => c.attributes.some((a) => a.name === 'name' && a.value === name));
}

describe('structural diff of two module versions', () => {
  const parsed = parseBoth(V1, V2);
  if (!parsed.ok) throw new Error(parsed.error);
  const d = treeDiff(parsed.old, parsed.new);

  it('matches each new piece to the most alike old one and tells the attribute changes', () => {
    expect(d.attributes.find((a) => a.name === 'manufacturer')).toEqual({
      name: 'manufacturer',
      value: 'Acme Trains',
      state: 'changed',
      was: 'Acme',
    });
    expect(find(d, 'G1')!.attributes.every((a) => a.state === 'same')).toBe(true);
    expect(find(d, 'R1')!.attributes.find((a) => a.name === 'info2')).toEqual({
      name: 'info2',
      value: '15',
      state: 'changed',
      was: '30',
    });
    // The new curve is more alike to the dropped crossing than to nothing: it is matched, and its tag stays.
    const r9 = find(d, 'R9')!;
    expect(r9.state).toBe('matched');
    expect(r9.attributes.filter((a) => a.state !== 'same').map((a) => [a.name, a.state])).toEqual([
      ['name', 'changed'],
      ['kind', 'changed'],
      ['info0', 'added'],
      ['info2', 'added'],
      ['remark', 'added'],
      ['info1', 'removed'],
    ]);
  });

  it('lists old children without a counterpart as removed and new ones without as added', () => {
    const a = parseBoth('<M><A x="1"/><B y="2"/></M>', '<M><B y="2"/></M>');
    if (!a.ok) throw new Error(a.error);
    expect(treeDiff(a.old, a.new).children.map((c) => [c.tag, c.state])).toEqual([
      ['B', 'matched'],
      ['A', 'removed'],
    ]);
    const b = parseBoth('<M/>', '<M><C/></M>');
    if (!b.ok) throw new Error(b.error);
    expect(treeDiff(b.old, b.new).children.map((c) => [c.tag, c.state])).toEqual([['C', 'added']]);
  });

  it('prefers the closer number list when matching', () => {
    const p = parseBoth('<M><C pos="0,0,0"/><C pos="100,0,0"/></M>', '<M><C pos="99,0,0"/></M>');
    if (!p.ok) throw new Error(p.error);
    const child = treeDiff(p.old, p.new).children[0]!;
    expect(child.attributes[0]).toEqual({
      name: 'pos',
      value: '99,0,0',
      state: 'changed',
      was: '100,0,0',
    });
  });

  it('shows a module never stored as added throughout', () => {
    const p = parseBoth('', V2);
    if (!p.ok) throw new Error(p.error);
    const d = treeDiff(p.old, p.new);
    expect(d.attributes.every((a) => a.state === 'added')).toBe(true);
    expect(d.children.map((c) => c.state)).toEqual(['added', 'added', 'added']);
  });

  it('reports a text that is not well formed', () => {
    const r = parseBoth(V1, '<Module name="x"><Rail></Module>');
    expect(r.ok).toBe(false);
  });
});
