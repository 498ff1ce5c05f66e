import { afterEach, describe, expect, it, vi } from 'vitest';
import { Color } from '../geometry/color';
import { HatchPattern, LineStyle } from '../geometry/line-style';
import { Pose } from '../geometry/pose';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { libraryMaterial } from '../mesh/material';
import { RichText, defaultCharAttributes, richTextFromString } from '../text/rich-text';
import { createDocumentContext } from '../app/documents';
import { createElement, unknownAttributeLog } from './element';
import { ArrayParameter, bindParameterView, classifyDash, dashPattern, MapParameter, ParameterSet } from './parameters';
import { readZvl, writeZvl } from './zvl';

afterEach(() => vi.restoreAllMocks());

function roundTrip(set: ParameterSet, moduleForm = false): { text: string; back: ParameterSet } {
  const text = writeZvl(set.toNode(moduleForm), true);
  const back = createElement(readZvl(text), moduleForm, createDocumentContext()) as ParameterSet;
  return { text, back };
}

describe('typed values', () => {
  const style = new LineStyle({ lineWidth: 2, lineCap: 'round', dashes: [1, 2], hatch: new HatchPattern(Math.PI / 6, 3, 0.5, new Color(1, 0, 0, 1), true), strokeColor: new Color(0, 0, 1, 1) });
  const cases: [string, string, unknown, string][] = [
    ['b', 'flag', true, '<b id="flag" value="true"/>'],
    ['i', 'count', 2.6, '<i id="count" value="3"/>'],
    ['f', 'len', 0.125, '<f id="len" value="0.125"/>'],
    ['f', 'third', 1 / 3 - (1 / 3 - 0.3333333333), '<f id="third" value="0.3333333333"/>'],
    ['s', 'name', 'a"b', '<s id="name" value="a&quot;b"/>'],
    ['enum', 'mode', 'fast', '<s id="mode" value="fast"/>'],
    ['v2', 'size', new Vec2(1.5, -2), '<v2 id="size" value="1.5,-2"/>'],
    ['v3', 'at', new Vec3(1, 2, 3), '<v3 id="at" value="1,2,3"/>'],
    ['pose', 'p', new Pose(new Vec3(1, 2, 3)), '<pose id="p" value="1,2,3;1,0,0;0,0,1"/>'],
    ['ref', 'target', '12', '<ref id="target" value="12"/>'],
    ['color', 'c', new Color(1, 0, 0, 128 / 255), '<color id="c" value="ff000080"/>'],
    ['texture', 't', 'brick', '<texture id="t" value="brick"/>'],
    ['linestyle', 'ls', style, '<linestyle id="ls" width="2" cap="round" miter-limit="4" dash="1 2" hatch-angle="30" hatch-spacing="3" hatch-width="0.5" hatch-color="ff0000" hatch-cross="true" styleLineColor="0000ffff"/>'],
  ];
  it.each(cases)('%s is written, read and compared', (code, name, value, golden) => {
    const set = new ParameterSet();
    set.set(name, code, value);
    const { text, back } = roundTrip(set);
    expect(text).toBe('<parameters >\n\t' + golden + '\n</parameters>');
    const expected = code === 'i' ? 3 : value;
    const got = back.get(name, code as 'b');
    if (code === 'linestyle') expect(got).toEqual(style);
    else if (code === 'pose') expect((got as Pose).toString()).toBe((value as Pose).toString());
    else expect(got).toEqual(expected);
    expect(writeZvl(back.toNode(false), true)).toBe(text);
  });

  it.each([
    ['f', '<f id="v" value="Infinity"/>', 0],
    ['f', '<f id="v" value="1e999"/>', 0],
    ['v3', '<v3 id="v" value="1,-Infinity,3"/>', new Vec3(1, 0, 3)],
    ['pose', '<pose id="v" value="1e400,2,3;1,0,0;0,0,1"/>', new Pose(new Vec3(0, 2, 3))],
  ])('%s: a number too large to hold (%s) reads as unreadable, not as an infinity', (code, value, expected) => {
    const back = createElement(readZvl('<parameters >' + value + '</parameters>'), false, createDocumentContext()) as ParameterSet;
    const got = back.get('v', code as 'f');
    if (code === 'pose') expect((got as Pose).toString()).toBe((expected as Pose).toString());
    else expect(got).toEqual(expected);
  });

  it('keeps x,y,z order for vectors in module form and writes the name as "name"', () => {
    const set = new ParameterSet();
    set.setVec3('at', new Vec3(1, 2, 3));
    const { text, back } = roundTrip(set, true);
    expect(text).toContain('<v3 name="at" value="1,2,3"/>');
    expect(back.getVec3('at')).toEqual(new Vec3(1, 2, 3));
  });

  it('answers null for a value of another type and ignores unknown codes', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const set = new ParameterSet();
    set.setFloatParameter('x', 2);
    expect(set.get('x', 'i')).toBeNull();
    expect(set.getInt('x', 5)).toBe(5);
    set.set('y', 'quaternion', 1);
    expect(warn).toHaveBeenCalledWith('Unknown parameter type: quaternion');
    expect(set.has('y')).toBe(false);
  });

  // Plain values read their usual node (name and value) straight; any other node as every element is read.
  it.each([
    ['<f value="x" id="len"/>', false, '<f id="len" value="0"/>', []],
    ['<i id="n" value="7.9"/>', false, '<i id="n" value="7"/>', []],
    ['<b id="on" value="TRUE"/>', false, '<b id="on" value="false"/>', []],
    ['<texture name="t" value="wood"/>', true, '<texture name="t" value="wood"/>', []],
    ['<s id="title" value="a"/>', true, '<s name="title" value="a"/>', []],
    ['<s name="title" value="a"/>', false, '<s name="title" value="a"/>', ['Stored unknown attribute name=title for s']],
    ['<f id="len"/>', false, '<f id="len" value="0"/>', []],
    ['<f id="len" value="1" unit="mm"/>', false, '<f id="len" unit="mm" value="1"/>', ['Stored unknown attribute unit=mm for f']],
    ['<ref id="r" value="12"><q a="1"/></ref>', false, '<ref id="r" value="12">\n\t\t<q a="1"/>\n\t</ref>', ['Stored unknown attribute a=1 for q']],
  ])('reads the value node %s (module form %s) as %s', (node, moduleForm, written, warnings) => {
    unknownAttributeLog.begin();
    const set = createElement(readZvl('<parameters>' + node + '</parameters>'), moduleForm, createDocumentContext()) as ParameterSet;
    expect(unknownAttributeLog.end()).toEqual(warnings);
    expect(writeZvl(set.toNode(moduleForm), true)).toBe('<parameters >\n\t' + written + '\n</parameters>');
  });

  it('reads linked poses, arrays and maps, and nested sets', () => {
    const text = '<parameters >\n\t<linkedPose id="lp" elementId="5" linkId="c1"/>\n\t<array id="rows">\n\t\t<map >\n\t\t\t<f id="w" value="2"/>\n\t\t</map>\n\t\t<s value="x"/>\n\t</array>\n\t<map id="grid">\n\t\t<b id="locked" value="false"/>\n\t</map>\n</parameters>';
    const set = createElement(readZvl(text), false, createDocumentContext()) as ParameterSet;
    expect(set.arrayRecords('rows')[0].getFloat('w')).toBe(2);
    expect(set.getMap('grid')!.getBool('locked', true)).toBe(false);
    expect(writeZvl(set.toNode(false), true)).toBe(text);
  });
});

describe('materials', () => {
  it('takes absent fields from the library material and writes back only what the file had', () => {
    const lib = libraryMaterial('iron')!;
    const text = '<parameters >\n\t<material id="m" m="iron" roughness="0.9"/>\n</parameters>';
    const set = createElement(readZvl(text), false, createDocumentContext()) as ParameterSet;
    const m = set.getMaterial('m')!;
    expect(m.color).toEqual(lib.color);
    expect(m.metalness).toBe(lib.metalness);
    expect(m.roughness).toBe(0.9);
    expect(writeZvl(set.toNode(false), true)).toBe(text);
  });

  it('takes program parameters from child values when "params" is unreadable', () => {
    const text = '<parameters >\n\t<material id="m" program="water" params="{oops">\n\t\t<f id="waveHeight" value="0.5"/>\n\t</material>\n</parameters>';
    const set = createElement(readZvl(text), false, createDocumentContext()) as ParameterSet;
    expect(set.getMaterial('m')!.program!.values.get('waveHeight')).toEqual({ type: 'float', value: 0.5 });
  });
});

describe('rich text values', () => {
  it('writes runs with only the changed attributes and reads them back', () => {
    const text = new RichText();
    const bold = { ...defaultCharAttributes(), font: { family: 'Arial', size: 12, bold: true, italic: false } };
    text.append('ab\ncd\r', defaultCharAttributes());
    text.append('E', bold, { ...new RichText().append('x').runs[0].paragraph, alignment: 'center' });
    const set = new ParameterSet();
    set.setText('d', text);
    const { text: out, back } = roundTrip(set);
    expect(out).toBe('<parameters >\n\t<text id="d">\n\t\t<ds str="ab" br="true"/>\n\t\t<ds str="cd" p="true"/>\n\t\t<ds str="E" bold="true" alignment="center"/>\n\t</text>\n</parameters>');
    expect(back.getText('d')!.equals(text)).toBe(true);
  });

  it('reads a run without a size as 12 when unparsable', () => {
    const set = createElement(readZvl('<parameters ><text id="d"><ds str="x" size="big"/></text></parameters>'), false, createDocumentContext()) as ParameterSet;
    expect(set.getText('d')!.runs[0].char.font.size).toBe(12);
    expect(richTextFromString('a\rb').plainText()).toBe('a\nb');
  });
});

describe('change protocol and record arrays', () => {
  it('counts versions, notifies the owner and reports record change keys', () => {
    const set = new ParameterSet();
    const keys: string[] = [];
    set.owner = { valueChanged: (k) => keys.push(k) };
    set.setFloatParameter('a', 1);
    const rec = new MapParameter();
    set.insertArrayRecord('rows', 5, rec);
    set.setArrayRecord('rows', 0, (r) => r.setFloatParameter('w', 3));
    set.delete('a');
    expect(keys).toEqual(['a', 'rows.0', 'rows.0', 'a']);
    expect(set.changeVersion).toBe(5);
  });

  it('counts default rows without storing them; the first add stores them first', () => {
    const set = new ParameterSet();
    const edits: string[] = [];
    set.owner = { defaultArrayRows: () => [{ w: { code: 'f', value: 1 } }, { w: { code: 'f', value: 2 } }], beforeArrayEdit: (a) => edits.push(a) };
    const view = bindParameterView(set, []);
    expect(view.recordStore!.count('rows')).toBe(2);
    expect(view.recordStore!.get('rows', 1, 'w', 'f')).toBe(2);
    expect(set.has('rows')).toBe(false);
    view.recordStore!.add!('rows', 2);
    expect(set.arrayRecords('rows')).toHaveLength(3);
    expect(set.arrayRecords('rows')[0].getFloat('w')).toBe(1);
    expect(edits).toEqual(['rows']);
    expect(set.get('rows', 'array')).toBeInstanceOf(ArrayParameter);
  });

  it('names dash patterns', () => {
    expect(dashPattern('dashed', 2)).toEqual([8, 6]);
    expect(dashPattern('dotted', 0)).toEqual([1.5, 3]);
    expect(classifyDash([2, 4], 2)).toBe('dotted');
    expect(classifyDash([], 1)).toBe('solid');
    expect(classifyDash([1, 1], 1)).toBe('custom');
  });
});
