import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDocumentContext } from '../app/documents';
import { PlacedElement, createElement, type ElementContext } from '../document/element';
import { readZvl } from '../document/zvl';
import { Color } from '../geometry/color';
import { matrix4Identity } from '../geometry/matrix';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import type { RenderMesh } from '../scene/render-mesh';
import { setNormalsDebug } from '../scene/conversions';
import { DisplayBits, RefExt, makeTrackPiece, trackScene } from '../track/placed';
import type { Rail } from '../track/rail';
import { dockPiece, fixtureStore } from '../track/testing/fixtures';
import { PlanCopies, sceneObjectOf } from './scene-builder';

// A second module: a straight with a decorating polygon, and one of another gauge and bedding.
const MARKED = `<?xml version="1.0" encoding="UTF-8"?>
<Module name="mk" scale="87" gauge="12" bedding="24">
<Rail name="M1" kind="straight">
<Polygon name="m" closed="true" filled="true" fillcolor="00ff00"><P pos="20,0,-8"/><P pos="120,0,-8"/><P pos="120,0,-3"/></Polygon>
<Path name="p0" a="c0" b="c1"><LSeg len="230" track="true"/></Path>
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/><Connector name="c1" pos="230,0,0" dir="1,0,0"/>
</Rail>
<Rail name="N1" kind="straight">
<Path name="p0" a="c0" b="c1"><LSeg len="230" track="true"/></Path>
<Connector name="c0" pos="0,0,0" dir="-1,0,0"/><Connector name="c1" pos="230,0,0" dir="1,0,0"/>
</Rail>
</Module>
`;

const FLEX = `<Rail name="F" kind="flex"><Path name="p0" a="c0" b="c1"><BezSeg><P pos="0,0,0"/><P pos="100,0,0"/><P pos="200,0,60"/><P pos="250,0,160"/></BezSeg></Path>
<Connector name="c0" dir="-1,0,0"/><Connector name="c1" pos="250,0,160" dir="0.45,0,0.89"/></Rail>`;

const level = { slope: 0, roll: 0, rollRate: 0 };

/** One change of a piece's look or shape per row; every row is laid twice, on every kind of piece. */
const TWEAKS: [string, (e: RefExt, context: ElementContext) => void][] = [
  ['as it comes', () => {}],
  ['bedding colour', (e) => e.setFillColour(new Color(0.9, 0.1, 0.1, 1))],
  ['sleepers', (e) => void (e.vm |= DisplayBits.sleepers)],
  [
    'sleeper colour',
    (e) => ((e.vm |= DisplayBits.sleepers), (e.sleeperColour = new Color(0.2, 0.3, 0.4, 1))),
  ],
  ['line colour', (e) => void (e.color = new Color(0, 0, 1, 1))],
  ['line width', (e) => void (e.lineWidth = 1.5)],
  ['centre line', (e) => void (e.vm |= DisplayBits.centerLine)],
  ['rail lines', (e) => void (e.vm |= DisplayBits.trackLines)],
  ['no bedding', (e) => void (e.vm &= ~DisplayBits.bedding)],
  ['no bedding lines', (e) => void (e.vm &= ~DisplayBits.beddingLines)],
  ['markings hidden', (e) => void (e.vm |= DisplayBits.markings)],
  ['built in 3D', (e) => void (e.vm |= DisplayBits.real3d)],
  ['rusty rails', (e) => void (e.vm |= DisplayBits.railRusty)],
  ['label', (e) => ((e.rns = 2), (e.rnh = 50), (e.textRotation = 30))],
  ['line style', (e) => void (e.lineStyle = 'dashed')],
  ['other layer', (e) => void (e.layer = '7')],
  ['other setting', (e) => void (e.setting = 's1')],
  ['raised', (e) => ['c0', 'c1'].forEach((c) => e.setEndCondition(c, { z: 2, ...level }))],
  ['graded', (e) => e.setEndCondition('c1', { z: 6, ...level, slope: 0.02 })],
  [
    'banked',
    (e) =>
      ['c0', 'c1'].forEach((c, i) =>
        e.setEndCondition(c, { z: 0, slope: 0, roll: i ? -0.05 : 0.05, rollRate: 0 }),
      ),
  ],
  ['reshaped', (e, context) => e.setInline(createElement(readZvl(FLEX)!, true, context) as Rail)],
  [
    'reshaped, own radius',
    (e, context) => (
      (e.minrad = 400),
      e.setInline(createElement(readZvl(FLEX)!, true, context) as Rail)
    ),
  ],
];

const KINDS: [string, string][] = [
  ['fx', 'G1'],
  ['fx', 'G2'],
  ['fx', 'R1'],
  ['fx', 'WL'],
  ['mk', 'M1'],
  ['mk', 'N1'],
];

/** Every kind of piece with every change, each laid twice at different places and turns, in a mixed order. */
function variedPlan(): { context: ElementContext; pieces: RefExt[] } {
  const context = createDocumentContext({
    planScale: 87,
    modules: (ctx) => {
      const store = fixtureStore(ctx);
      store.addModuleText('mk', MARKED);
      return store;
    },
  });
  const pieces: RefExt[] = [];
  let n = 0;
  for (let copy = 0; copy < 2; copy++)
    for (const [mod, name] of copy ? [...KINDS].reverse() : KINDS)
      for (const [, tweak] of copy ? [...TWEAKS].reverse() : TWEAKS) {
        const e = makeTrackPiece(name, mod, context);
        e.id = String(++n);
        const deg = (n * 37) % 360;
        const dir = new Vec3(Math.cos((deg * Math.PI) / 180), Math.sin((deg * Math.PI) / 180), 0);
        tweak(e, context);
        dockPiece(e, 'c0', new Pose(new Vec3(n * 300, (n % 7) * 250, 0), dir));
        e.markDirty();
        pieces.push(e);
      }
  return { context, pieces };
}

/** What a drawing is made of, array by array, each cut to the vertices in use. */
function drawingOf(meshes: readonly RenderMesh[]): unknown[] {
  return meshes.map((m) => {
    const n = m.vertexCount;
    return {
      kind: [
        m.primitive,
        n,
        m.coloredCount,
        m.transparent,
        m.noShadow,
        m.pickOnly,
        m.textureMode,
        !!m.program,
      ],
      indices: Array.from(m.indices),
      positions: Array.from(m.positions.array.subarray(0, 3 * n)),
      colors: Array.from(m.colors.array.subarray(0, 4 * Math.min(n, m.coloredCount))),
      surface: [m.metalness, m.roughness, m.emission].map((a) =>
        Array.from(a.array.subarray(0, n)),
      ),
      normals: m.normals ? Array.from(m.normals.array.subarray(0, 3 * n)) : null,
    };
  });
}

/** Whether two values of `drawingOf` hold the same numbers in the same places. */
function sameNumbers(a: unknown, b: unknown): boolean {
  if (typeof a === 'number' || typeof b === 'number') return Object.is(a, b);
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameNumbers(a[i], b[i])) return false;
    return true;
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a);
    return (
      ka.length === Object.keys(b).length &&
      ka.every((k) =>
        sameNumbers((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]),
      )
    );
  }
  return Object.is(a, b);
}

/** The drawing a piece builds for itself in its own frame, or null when it is not drawn as a copy. */
function ownDrawing(e: RefExt): unknown[] | null {
  const meshes = sceneObjectOf(e.build2dObject(matrix4Identity()))?.renderMeshes() ?? [];
  const plain = meshes.length > 0 && meshes.every((m) => m.textureMode === 0 && !m.program);
  return plain ? drawingOf(meshes) : null;
}

/** Asks for every piece's shared drawing; checks it against the piece's own and answers how many distinct ones there are. */
function checkAll(copies: PlanCopies, pieces: readonly RefExt[], what: string): number {
  const nodes = new Set<unknown>();
  for (const e of pieces) {
    const node = copies.nodeOf(e);
    const own = ownDrawing(e);
    const label = `${what}: piece ${e.id} (${e.mod}/${e.refname})`;
    if (own === null) expect(node, label).toBeNull();
    else {
      expect(node, label).not.toBeNull();
      const got = drawingOf(node!.renderMeshes());
      // compared number by number (-0 apart from 0) first, as the full comparison is slow on a plan's worth of drawings
      if (!sameNumbers(got, own)) expect(got, label).toEqual(own);
      nodes.add(node);
    }
  }
  return nodes.size;
}

/** The plan data that reach into the drawings, in turn. */
const PLAN_DATA: [string, Record<string, unknown>][] = [
  ['no overrides', {}],
  [
    'override colours',
    {
      railDisplayOverrides: {
        color: new Color(0.5, 0, 0.5, 1),
        beddingColor: new Color(0, 0.5, 0, 1),
        sleeperColor: new Color(0.1, 0.1, 0.1, 1),
      },
    },
  ],
  [
    'override layers',
    {
      railDisplayOverrides: {
        sleepers: true,
        centerLine: true,
        bedding: false,
        markings: false,
        trackLines: true,
      },
    },
  ],
  ['override 3D', { railDisplayOverrides: { real3d: true } }],
  ['smallest radius', { minTrackRadius: 762 }],
];

describe('plan-view copies by the inputs of the drawing', () => {
  const hook = trackScene.planDrawingKey;
  afterEach(() => {
    trackScene.planDrawingKey = hook;
    setNormalsDebug(false);
    vi.restoreAllMocks();
  });

  it('give every piece of a varied plan the drawing it builds itself, and share as many as comparing the drawings does', () => {
    const { context, pieces } = variedPlan();
    for (const [name, data] of PLAN_DATA) {
      context.setPlanData('railDisplayOverrides', undefined);
      context.setPlanData('minTrackRadius', undefined);
      for (const [k, v] of Object.entries(data)) context.setPlanData(k, v);
      const keyed = checkAll(new PlanCopies(), pieces, name);
      trackScene.planDrawingKey = null;
      const compared = checkAll(new PlanCopies(), pieces, name + ', without keys');
      trackScene.planDrawingKey = hook;
      expect(keyed, name).toBe(compared);
      // the kinds of piece and the changes make many drawings, but fewer than pieces
      if (name === 'no overrides') expect(compared).toBeGreaterThan(4 * KINDS.length);
      expect(compared, name).toBeLessThan(pieces.length);
    }
  });

  it('follow pieces changed after they were drawn, and a change of the plan data', () => {
    const { context, pieces } = variedPlan();
    const copies = new PlanCopies();
    checkAll(copies, pieces, 'first');
    // change the first piece of each kind as the editor does; the second of the pair stays
    for (const [i, e] of pieces.entries()) {
      if (i % 5 === 0) e.setFillColour(new Color(0.3, 0.3, 0.9, 1));
      if (i % 5 === 1) e.vm ^= DisplayBits.sleepers;
      if (i % 5 === 2) e.lineWidth = 0.7;
      if (i % 5 === 3) e.setEndCondition('c1', { z: 1, ...level });
      if (i % 5 === 4) e.resetHeights();
      e.markDirty();
    }
    checkAll(copies, pieces, 'changed');
    context.setPlanData('railDisplayOverrides', { sleepers: true, color: new Color(1, 0.5, 0, 1) });
    checkAll(copies, pieces, 'overrides');
    setNormalsDebug(true);
    for (const e of pieces) e.markDirty();
    checkAll(copies, pieces, 'normals view');
  });

  it('build one drawing per kind of piece in a plan of a few kinds', () => {
    const context = createDocumentContext({ planScale: 87, modules: fixtureStore });
    const pieces: RefExt[] = [];
    for (let i = 0; i < 60; i++) {
      const e = makeTrackPiece(['G1', 'R1', 'WL'][i % 3], 'fx', context);
      e.id = String(i + 1);
      dockPiece(e, 'c0', new Pose(new Vec3(i * 250, 0, 0), new Vec3(Math.cos(i), Math.sin(i), 0)));
      pieces.push(e);
    }
    const built = vi.spyOn(PlacedElement.prototype, 'build2dObject');
    const copies = new PlanCopies();
    const nodes = new Set(pieces.map((e) => copies.nodeOf(e)));
    expect(nodes.size).toBe(3);
    expect(built).toHaveBeenCalledTimes(3);
  });
});
