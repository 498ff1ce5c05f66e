import { describe, expect, it } from 'vitest';
import { createDocumentContext } from '../app/documents';
import { createElement } from '../document/element';
import { readZvl, writeZvl } from '../document/zvl';
import { Color } from '../geometry/color';
import { Vec2 } from '../geometry/vec2';
import { Vec3 } from '../geometry/vec3';
import { createMaterial } from '../mesh/material';
import { vertexPosition } from '../mesh/trimesh';
import { crossSectionHalf, crossSectionOutline, type LoftProfile } from './cross-section';
import { buildLoft, refineStations, type LoftStation } from './loft-builder';
import { LOFT_KINDS, LOFT_SHAPES, ParamLoft, defaultStations, editLoftStation, insertLoftStation, loftSectionFrame, storeLoftStations } from './loft';
import { closedVolume } from './testing/closed-mesh';

const MAT = createMaterial(new Color(0.5, 0.5, 0.5, 1));
const st = (x: number, halfWidth: number, z0: number, z1: number, turn: Partial<LoftStation> = {}): LoftStation => ({ x, halfWidth, z0, z1, tilt: 0, yaw: 0, twist: 0, ...turn });
const profile = (p: Partial<LoftProfile>): LoftProfile => ({ bottomWidth: 1, lowShoulder: 0, highShoulder: 1, topWidth: 1, bottomRound: 0, topRound: 0, segments: 8, ...p });
const pairs = (pts: readonly Vec2[]) => pts.map((p) => [Math.round(p.x * 1e9) / 1e9 + 0, Math.round(p.y * 1e9) / 1e9 + 0]);
/** The points as a cycle starting at its lowest, leftmost point. */
function cycle(pts: readonly Vec2[]): number[][] {
  const list = pairs(pts);
  let start = 0;
  list.forEach((p, i) => {
    const s = list[start]!;
    if (p[1]! < s[1]! || (p[1] === s[1] && p[0]! < s[0]!)) start = i;
  });
  return [...list.slice(start), ...list.slice(0, start)];
}

function loftIn(planScale = 1): ParamLoft {
  const context = createDocumentContext({ planScale });
  const e = new ParamLoft();
  e.context = context;
  e.id = '1';
  e.kind = 'box';
  return e;
}

describe('cross-section outlines', () => {
  it('gives the box profile as the unit rectangle, counter-clockwise', () => {
    expect(cycle(crossSectionOutline(profile({})))).toEqual([
      [-1, 0],
      [1, 0],
      [1, 1],
      [-1, 1],
    ]);
  });

  it('rounds the bottom corner by the whole share of the side it leaves', () => {
    // Both corners plain: each gets half the side; the quarter circle of radius 0.5 about (0.5, 0.5).
    const half = crossSectionHalf(profile({ bottomRound: 1 }));
    expect(pairs(half.slice(0, 2))).toEqual([
      [0, 0],
      [0.5, 0],
    ]);
    const arc = half.slice(1, 10);
    for (const p of arc) expect(Math.hypot(p.x - 0.5, p.y - 0.5)).toBeCloseTo(0.5, 12);
    expect(pairs([arc[arc.length - 1]!])).toEqual([[1, 0.5]]);
  });

  it('keeps a pointed top on the centre line and mirrors the right half', () => {
    const arch = crossSectionOutline(profile({ highShoulder: 0.55, topWidth: 0, topRound: 1 }));
    expect(pairs(arch)).toContainEqual([0, 1]);
    const right = arch.filter((p) => p.x > 0);
    const left = arch.filter((p) => p.x < 0);
    expect(cycle(left.map((p) => new Vec2(-p.x, p.y))).sort()).toEqual(cycle(right).sort());
  });
});

describe('the loft builder', () => {
  it('puts stations in between where neighbours turn apart, no step above 10°', () => {
    const twists = refineStations([st(100, 10, 0, 10, { twist: 45 }), st(0, 10, 0, 10)]).map((s) => s.twist);
    expect(twists).toEqual([0, 9, 18, 27, 36, 45]);
  });

  it('closes the box body, its volume the section times the length', () => {
    const mesh = buildLoft([crossSectionOutline(profile({}))], defaultStations('box'), MAT, 35);
    expect(closedVolume(mesh)).toBeCloseTo(2 * 1450 * (3900 - 1100) * 9000, 0);
  });

  it.each([
    ['every starting shape', LOFT_KINDS.map((k) => ({ loops: [crossSectionOutline(LOFT_SHAPES[k].profile)], stations: defaultStations(k) }))],
    [
      'a twisted, tilted and yawed body',
      [{ loops: [crossSectionOutline(profile({ topWidth: 0.5, highShoulder: 0.6, topRound: 1 }))], stations: [st(0, 500, 0, 800), st(1000, 400, 100, 900, { twist: 30, tilt: 12, yaw: -20 })] }],
    ],
    [
      'a profile with a hole, drawn the wrong way round',
      [
        {
          loops: [
            [new Vec2(-1, 0), new Vec2(-1, 1), new Vec2(1, 1), new Vec2(1, 0)],
            [new Vec2(-0.5, 0.25), new Vec2(0.5, 0.25), new Vec2(0.5, 0.75), new Vec2(-0.5, 0.75)],
          ],
          stations: [st(0, 100, 0, 100), st(300, 100, 0, 100)],
        },
      ],
    ],
  ])('builds a closed, outward body for %s', (_name, cases) => {
    for (const c of cases) expect(closedVolume(buildLoft(c.loops, c.stations, MAT, 30))).toBeGreaterThan(0);
  });

  it('takes the hole out of the volume', () => {
    const outer = [new Vec2(-1, 0), new Vec2(1, 0), new Vec2(1, 1), new Vec2(-1, 1)];
    const hole = [new Vec2(-0.5, 0.25), new Vec2(0.5, 0.25), new Vec2(0.5, 0.75), new Vec2(-0.5, 0.75)];
    expect(closedVolume(buildLoft([outer, hole], [st(0, 100, 0, 100), st(300, 100, 0, 100)], MAT, 30))).toBeCloseTo((200 * 100 - 100 * 50) * 300, 3);
  });

  it('has no body with one station', () => {
    expect(buildLoft([crossSectionOutline(profile({}))], [st(0, 100, 0, 100)], MAT, 30).isEmpty()).toBe(true);
    const e = loftIn();
    storeLoftStations(e, [st(0, 100, 0, 100)]);
    expect(e.localMesh().isEmpty()).toBe(true);
    expect(e.planSymbol()).toEqual([]);
  });

  it('shades smoothly within the smoothing angle and keeps corners sharp beyond it', () => {
    // An octagon: 45° between neighbouring faces.
    const octagon = Array.from({ length: 8 }, (_, k) => new Vec2(Math.cos(((k + 0.5) * Math.PI) / 4), 0.5 + 0.5 * Math.sin(((k + 0.5) * Math.PI) / 4)));
    // Twice as high as half wide: the octagon stays regular.
    const stations = [st(0, 100, 0, 200), st(100, 100, 0, 200)];
    const sideNormals = (angle: number) => {
      const m = buildLoft([octagon], stations, MAT, angle);
      // Directions in the section, in half steps of 22.5° from the y axis.
      return m.vertices!.filter((v) => Math.abs(v.normal!.x) < 1e-9).map((v) => (Math.round((Math.atan2(v.normal!.z, v.normal!.y) * 180) / Math.PI / 22.5) + 16) % 16);
    };
    // Sharp: each face its own normal (the faces face whole multiples of 45°); smooth: the corners' own directions between them.
    expect([...new Set(sideNormals(30))].sort((a, b) => a - b)).toEqual([0, 2, 4, 6, 8, 10, 12, 14]);
    expect([...new Set(sideNormals(50))].sort((a, b) => a - b)).toEqual([1, 3, 5, 7, 9, 11, 13, 15]);
  });
});

describe('ParamLoft', () => {
  it('changes kind: an unknown one is a box, the profile goes with the old kind, stored stations stay', () => {
    const e = loftIn();
    e.setFamilyValue('topWidth', 0.5);
    e.parameters.setStringParameter('profileValues', 'older');
    storeLoftStations(e, [st(0, 100, 0, 100), st(50, 100, 0, 100)]);
    e.setVariant('dome');
    expect(e.kind).toBe('dome');
    for (const name of ['profile', 'profileShape', 'profileShape.topWidth', 'profileValues']) expect(e.parameters.has(name), name).toBe(false);
    expect(e.familyValues().topWidth).toBe(0);
    expect(e.stations().map((s) => s.x)).toEqual([0, 50]);
    e.setVariant('no-such-shape');
    expect(e.kind).toBe('box');
  });

  it('writes the profile from the family until the profile is edited directly', () => {
    const e = loftIn();
    e.setFamilyValue('bottomWidth', 0.5);
    expect(cycle(e.profileLoops()[0]!)).toEqual(cycle(crossSectionOutline(profile({ bottomWidth: 0.5 }))));
    e.setFamilyValue('bottomWidth', 7);
    expect(e.familyValues().bottomWidth).toBe(1);
    e.parameterView().setStringValue('profile', 'M-1,0L1,0L0,1Z');
    expect(e.isFamilyProfile()).toBe(false);
    expect(e.profileLoops()[0]!.length).toBe(3);
  });

  it('outlines its stations from above, widest side out and back, in the material colour', () => {
    const e = loftIn();
    e.setVariant('rounded');
    const [symbol] = e.planSymbol();
    expect(pairs(symbol!.path.toPolylines(false)[0]!)).toEqual([
      [-12250, 1087.5],
      [-11350, 1450],
      [11350, 1450],
      [12250, 1087.5],
      [12250, -1087.5],
      [11350, -1450],
      [-11350, -1450],
      [-12250, -1087.5],
      [-12250, 1087.5],
    ]);
    expect(symbol!.style.fillColor.toHex(true)).toBe(e.material().color.toHex(true));
  });

  it.each([
    ['roof below the floor', 'roof', new Vec3(-4500, 0, -5000), (s: LoftStation) => [s.z1, 1101], (s: LoftStation) => s.x],
    ['floor above the roof', 'floor', new Vec3(-4500, 0, 9000), (s: LoftStation) => [s.z0, 3899], (s: LoftStation) => s.x],
    ['half width across the centre line', 'half-width', new Vec3(-4500, -3000, 2500), (s: LoftStation) => [s.halfWidth, 1], (s: LoftStation) => s.x],
  ])('holds its handles within their limits: %s', (_name, part, point, check, along) => {
    const e = loftIn(87);
    const set = e.handles();
    const index = set.list.findIndex((h) => (h.extra as { station?: number; part?: string }).station === 0 && (h.extra as { part?: string }).part === part);
    expect(index).toBeGreaterThanOrEqual(0);
    set.applyDrag(index, new Vec3(point.x / 87, point.y / 87, point.z / 87));
    const [got, want] = check(e.stations()[0]!);
    expect(got).toBeCloseTo(want!, 6);
    expect(along(e.stations()[0]!)).toBeCloseTo(-4500, 6);
    expect(e.hasStoredStations()).toBe(true);
  });

  it('moves a roof handle along the sweep and up', () => {
    const e = loftIn();
    const set = e.handles();
    set.applyDrag(0, new Vec3(-4000, 0, 4200));
    expect(e.stations()[0]).toMatchObject({ x: -4000, z1: 4200, z0: 1100 });
  });

  it('offers the family handles in the station halfway along the longest gap when none is selected', () => {
    const e = loftIn();
    expect(loftSectionFrame(e)!.point.x).toBe(0);
    e.selectedStation = 1;
    expect(loftSectionFrame(e)!.point.x).toBe(4500);
    // The bottom-width handle sits on the floor at the family's width across.
    const set = e.handles();
    const first = set.list.findIndex((h) => (h.extra as { profile?: number }).profile === 0);
    expect(set.info(first).position.y).toBeCloseTo(1450, 9);
    set.applyDrag(first, new Vec3(4500, 725, 1100));
    expect(e.familyValues().bottomWidth).toBeCloseTo(0.5, 9);
  });

  it('inserts a copy halfway to the next station and 500 beyond the last, storing the shape first', () => {
    const e = loftIn();
    expect(insertLoftStation(e, 0)).toBe(1);
    expect(e.stations().map((s) => s.x)).toEqual([-4500, 0, 4500]);
    expect(insertLoftStation(e, 2)).toBe(3);
    expect(e.stations().map((s) => s.x)).toEqual([-4500, 0, 4500, 5000]);
    editLoftStation(e, 3, { z1: 0 });
    expect(e.stations()[3]!.z1).toBe(1101);
  });

  it('reads back from its ZVL what it wrote', () => {
    const e = loftIn();
    e.setVariant('barrel');
    e.setFamilyValue('topRound', 0.5);
    e.parameters.setBoolParameter('mirrored', true);
    storeLoftStations(e, [st(-10, 200, 0, 300, { twist: 15 }), st(40, 250, 10, 320)]);
    const text = writeZvl(e.toNode(false), true);
    const back = createElement(readZvl(text)!, false, e.context!) as ParamLoft;
    expect(back).toBeInstanceOf(ParamLoft);
    expect(back.kind).toBe('barrel');
    expect(back.stations()).toEqual(e.stations());
    expect(back.familyValues()).toEqual(e.familyValues());
    expect(back.mirrored()).toBe(true);
    expect(writeZvl(back.toNode(false), true)).toBe(text);
    const mesh = back.localMesh();
    expect(mesh.vertexCount()).toBe(e.localMesh().vertexCount());
    // Mirrored: as wide to either side.
    const ys = Array.from({ length: mesh.vertexCount() }, (_, i) => vertexPosition(mesh, i).y);
    expect(Math.min(...ys)).toBeCloseTo(-Math.max(...ys), 9);
  });

  it('shows see-through while edited: its colour alone at a quarter of its opacity', () => {
    const e = loftIn();
    const own = e.material();
    expect(own.texture).toBeTruthy();
    e.setEditing(true);
    const [shown] = e.localMesh().materials.materials;
    expect(shown!.texture).toBeUndefined();
    expect(shown!.color.a).toBeCloseTo(own.color.a / 4, 9);
    e.setEditing(false);
    expect(e.localMesh().materials.materials[0]!.texture).toBe(own.texture);
  });

  it('reads an unknown kind as a box', () => {
    const context = createDocumentContext();
    const e = createElement(readZvl('<ParamLoft id="3" kind="spaceship"/>')!, false, context) as ParamLoft;
    expect(e.kind).toBe('box');
    expect(e.stations()).toEqual(defaultStations('box'));
  });
});
