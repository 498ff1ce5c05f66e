import { afterEach, describe, expect, it } from 'vitest';
import { Pose } from '../geometry/pose';
import { makeVec3, vec3Normalize } from '../geometry/vec3';
import { worldTransform } from '../document/element';
import { setNormalsDebug } from '../scene/conversions';
import { trackSceneObject } from './body';
import { DisplayBits, RefExt, trackScene } from './placed';
import { fixtureModel, layChain } from './testing/fixtures';

const flatLines = 108 | DisplayBits.centerLine | DisplayBits.trackLines | DisplayBits.beddingLines;
const real3d = 108 | DisplayBits.real3d;
const raised = { z: 40, slope: 0, roll: 0, rollRate: 0 };
const banked = (z: number, roll: number) => ({ z, slope: 0.03, roll, rollRate: 0 });

interface Case {
  name: string;
  piece: string;
  vm: number;
  pose?: Pose;
  ends?: Record<string, { z: number; slope: number; roll: number; rollRate: number }>;
  lineWidth?: number;
  minRadius?: number;
}

const turned = new Pose(makeVec3(1234.5, -987.25, 0), vec3Normalize(makeVec3(0.6, -0.8, 0)));
const aslant = new Pose(makeVec3(-50, 75, 12), vec3Normalize(makeVec3(-1, 2, 0)));

const cases: Case[] = [
  { name: 'straight, flat', piece: 'G1', vm: 108 },
  { name: 'straight, in 3D', piece: 'G1', vm: real3d },
  { name: 'straight, in 3D, turned', piece: 'G1', vm: real3d, pose: turned },
  { name: 'curve, flat with all lines', piece: 'R1', vm: flatLines, pose: aslant },
  { name: 'curve, in 3D, turned', piece: 'R1', vm: real3d, pose: turned },
  { name: 'curve, wide lines', piece: 'R1', vm: flatLines, lineWidth: 2.5 },
  { name: 'curve, too tight for the plan', piece: 'R1', vm: 108, minRadius: 500 },
  { name: 'switch, flat', piece: 'WL', vm: flatLines, pose: turned },
  {
    name: 'switch, in 3D, rusty rails',
    piece: 'WL',
    vm: real3d | DisplayBits.railRusty,
    pose: aslant,
  },
  { name: 'straight, raised, in 3D', piece: 'G1', vm: real3d, ends: { c0: raised, c1: raised } },
  {
    name: 'curve, raised and banked, in 3D',
    piece: 'R1',
    vm: real3d,
    pose: turned,
    ends: { c0: banked(10, 0.06), c1: banked(22, 0.06) },
  },
  { name: 'switch, banked, flat', piece: 'WL', vm: flatLines, ends: { c0: banked(0, 0.04) } },
  { name: 'turntable, flat', piece: 'TT', vm: flatLines, pose: aslant },
  { name: 'straight, sleepers, turned', piece: 'G1', vm: 108 | DisplayBits.sleepers, pose: turned },
  {
    name: 'switch, sleepers and wide lines, aslant',
    piece: 'WL',
    vm: flatLines | DisplayBits.sleepers,
    lineWidth: 1.2,
    pose: aslant,
  },
  {
    name: 'curve, no bedding, centre line only',
    piece: 'R1',
    vm: DisplayBits.centerLine,
    pose: turned,
  },
];

function place(c: Case): RefExt {
  const { model } = fixtureModel();
  if (c.minRadius !== undefined) model.context.setPlanData('minTrackRadius', c.minRadius);
  const [a] = layChain(model, c.pose ?? new Pose(makeVec3(0, 0, 0), makeVec3(1, 0, 0)), [
    [c.piece, 'c0', 'c1'],
  ]);
  const e = model.findElement(a.id) as RefExt;
  e.vm = c.vm;
  if (c.lineWidth !== undefined) e.lineWidth = c.lineWidth;
  if (c.ends) e.endConditions = new Map(Object.entries(c.ends));
  e.markDirty();
  return e;
}

/** The box of the scene object built the way the scene builds it. */
const builtBox = (e: RefExt) => trackSceneObject(e, worldTransform(e, true))?.bounds?.() ?? null;
const corners = (b: { lower: object; higher: object } | null) => (b ? [b.lower, b.higher] : null);

afterEach(() => setNormalsDebug(false));

describe('bounds of placed pieces', () => {
  it.each(cases)('$name: the measured box is the built object’s box', (c) => {
    const e = place(c);
    const measured = e.boundingBox();
    expect(measured).not.toBeNull();
    expect(corners(measured)).toEqual(corners(builtBox(e)));
  });

  it('raised and banked pieces are measured where their body is', () => {
    const flat = place(cases[4]).boundingBox()!;
    const lifted = place(cases[10]).boundingBox()!;
    expect(lifted.higher.z).toBeGreaterThan(flat.higher.z + 20);
  });

  it('builds no scene object to measure a piece, nor keeps one', () => {
    const build = trackScene.sceneObject!;
    let builds = 0;
    trackScene.sceneObject = (e, transform) => (builds++, build(e, transform));
    try {
      // A turntable turns, so it measures the object it keeps for drawing.
      const measured = cases
        .filter((c) => c.piece !== 'TT')
        .map((c) => {
          const e = place(c);
          e.boundingBox();
          return e;
        });
      expect(builds).toBe(0);
      expect(measured.some((e) => e.hasDisplayCache())).toBe(false);
    } finally {
      trackScene.sceneObject = build;
    }
  });

  it('pieces of one kind are each turned with their own pose, and measured afresh when moved', () => {
    const { model } = fixtureModel();
    const [a, b] = layChain(model, turned, [
      ['G1', 'c0', 'c1'],
      ['G1', 'c0', 'c1'],
    ]).map((x) => model.findElement(x.id) as RefExt);
    for (const e of [a, b]) e.vm = real3d;
    expect(corners(a.boundingBox())).toEqual(corners(builtBox(a)));
    expect(corners(b.boundingBox())).toEqual(corners(builtBox(b)));
    // Moved, the piece is measured afresh.
    b.pose = aslant;
    b.markDirty();
    expect(corners(b.boundingBox())).toEqual(corners(builtBox(b)));
  });

  it('with the normals drawn, the box holds them as the built object does', () => {
    setNormalsDebug(true);
    const e = place(cases[1]);
    expect(corners(e.boundingBox())).toEqual(corners(builtBox(e)));
  });
});
