import { describe, expect, it } from 'vitest';
import { parseZvl, type ZvlNode } from '../document/zvl';
import { normalisedPlanText, planStateHash, renumberIds, topLevelTypes } from './state-hook';

/** An oval's two pieces joined to each other, with the plan's properties around them. */
function plan(o: { ids: [string, string, string]; properties?: string; second?: string }): ZvlNode {
  const [p, a, b] = o.ids;
  const text = `<?xml version="1.0" encoding="UTF-8"?>
<Plan version="5">
  <Properties id="${p}">
    <s id="author" value="Kolmo"/>
    ${o.properties ?? ''}
  </Properties>
  <RefExt id="${a}" layer="0" refname="24188" mod="C" data-id="k7">
    <Con id="c0" to="${b}"/>
  </RefExt>
  <RefExt id="${b}" layer="0" ${o.second ?? 'pos="188.3,0,0"'} refname="24188" mod="C" data-id="k7">
    <Con id="c0" to="${a}"/>
  </RefExt>
</Plan>`;
  const node = parseZvl(new TextEncoder().encode(text));
  if (!node) throw new Error('fixture did not parse');
  return node;
}

const VIEW_A = `<map id="viewCfg"><s id="mode" value="2d"/><f id="zoom" value="1.5"/></map>
    <map id="envCfg"><f id="sun" value="12"/></map>
    <map id="locationCfg"><s id="place" value="Bern"/></map>
    <f id="annotationScale" value="2"/>`;
const VIEW_B = `<map id="viewCfg"><s id="mode" value="3d_kolmo"/><f id="zoom" value="0.25"/></map>
    <f id="annotationScale" value="0.5"/>`;

describe('the state hash', () => {
  const base = planStateHash(plan({ ids: ['1', '2', '3'], properties: VIEW_A }));

  it('is 16 hexadecimal digits', () => {
    expect(base).toMatch(/^[0-9a-f]{16}$/);
  });

  it('is the same for plans that differ only in element ids and view settings', () => {
    expect(planStateHash(plan({ ids: ['40', 'x9', '17'], properties: VIEW_B }))).toBe(base);
    expect(planStateHash(plan({ ids: ['7', '8', '9'] }))).toBe(base);
  });

  it.each([
    ['a piece moved', { ids: ['1', '2', '3'] as [string, string, string], properties: VIEW_A, second: 'pos="190,0,0"' }],
    ['a property that is no view setting', { ids: ['1', '2', '3'] as [string, string, string], properties: VIEW_A + '<f id="scale" value="160"/>' }],
  ])('changes with a real change: %s', (_what, fixture) => {
    expect(planStateHash(plan(fixture))).not.toBe(base);
  });

  it('keeps which piece joins which: ids are numbered consistently with the connections that name them', () => {
    // The second piece's connection points at itself instead of at the first piece.
    const joined = plan({ ids: ['1', '2', '3'] });
    const self = plan({ ids: ['1', '2', '3'] });
    self._items![2]!._items![0]!.to = '3';
    expect(planStateHash(self)).not.toBe(planStateHash(joined));
  });

  it('leaves the tree it is given as it was', () => {
    const node = plan({ ids: ['1', '2', '3'], properties: VIEW_A });
    const before = JSON.stringify(node);
    planStateHash(node);
    expect(JSON.stringify(node)).toBe(before);
  });

  it('drops the view settings and only those from the Properties', () => {
    const text = normalisedPlanText(plan({ ids: ['1', '2', '3'], properties: VIEW_A }));
    expect(text).not.toMatch(/viewCfg|envCfg|locationCfg|annotationScale|Bern/);
    expect(text).toContain('value="Kolmo"');
  });
});

describe('renumbering ids', () => {
  it('numbers id and to values by first appearance and leaves attributes that only end in id or to', () => {
    const text = '<A id="7" to="9"/><B id="9" data-id="7" xid="9" my_id="7" go-to="7" auto="9" to="7"/>';
    expect(renumberIds(text)).toBe('<A id="0" to="1"/><B id="1" data-id="7" xid="9" my_id="7" go-to="7" auto="9" to="0"/>');
  });

  it('tells apart plans that differ in an attribute like data-id', () => {
    const a = plan({ ids: ['1', '2', '3'] });
    const b = plan({ ids: ['1', '2', '3'] });
    b._items![1]!['data-id'] = 'k8';
    expect(planStateHash(b)).not.toBe(planStateHash(a));
  });
});

describe('the top-level types', () => {
  it('counts the plan nodes by type', () => {
    expect(topLevelTypes(plan({ ids: ['1', '2', '3'] }))).toEqual({ Properties: 1, RefExt: 2 });
  });
});
