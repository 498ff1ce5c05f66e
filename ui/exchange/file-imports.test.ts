import { describe, expect, it } from 'vitest';
import { Color } from '../geometry/color';
import { Pose, poseMatrix } from '../geometry/pose';
import { matrix4Multiply, matrix4TransformPoint, type Matrix4 } from '../geometry/matrix';

import type { Element } from '../document/element';
import { Group } from '../elements/group';
import { TriangleMesh } from '../elements/triangle-mesh';
import { CSeg, LSeg, Polygon } from '../track/segments';
import { MAX_BLOCK_COPIES, MINSERT_CAP } from '../scene/dxf';
import { readDxf } from './dxf-reader';
import {
  HpglReader,
  IMPORT_EXTENSIONS,
  dxfEntitiesToElements,
  importExtension,
  importRoute,
  orderImportFiles,
  readR16Image,
} from './file-imports';

const text = (s: string) => new TextEncoder().encode(s);

describe('import files', () => {
  it('orders several files: materials, then images, then the models that use them, stable otherwise', () => {
    const names = ['scene.obj', 'notes.txt', 'Wood.PNG', 'scene.mtl', 'b.glb', 'a.3mf', 'x.jpeg', 'data.bin', 'part.stl', 'y.jpg', 'tex.webp', 'plan.zvl'];
    expect(orderImportFiles(names.map((name) => ({ name }))).map((f) => f.name)).toEqual([
      'scene.mtl',
      'Wood.PNG',
      'x.jpeg',
      'y.jpg',
      'tex.webp',
      'part.stl',
      'scene.obj',
      'b.glb',
      'a.3mf',
      'data.bin',
      'notes.txt',
      'plan.zvl',
    ]);
  });

  it.each([
    ['photo.JPG', 'jpg', 'image'],
    ['dir.v2/plan.zvl', 'zvl', 'zvl'],
    ['C:\\old\\layout.kmo', 'kmo', 'kmo'],
    ['model.glb', 'glb', 'byExtension'],
    ['.hidden', '', 'byExtension'],
    ['noext', '', 'byExtension'],
  ])('routes %s by its extension %s to %s', (name, ext, route) => {
    expect(importExtension(name)).toBe(ext);
    expect(importRoute(name)).toBe(route);
  });

  it('offers the import kinds in their order', () => {
    expect(IMPORT_EXTENSIONS.slice(0, 3)).toEqual(['kmo', 'zvl', 'inv']);
    expect(IMPORT_EXTENSIONS.at(-1)).toBe('3mf');
  });
});

function r16(width: number, height: number, rowBytes: number, pixels: number[]): Uint8Array {
  const out = new Uint8Array(16 + pixels.length * 2);
  const v = new DataView(out.buffer);
  v.setUint32(0, 0xcafebeef, true);
  v.setUint32(4, width, true);
  v.setUint32(8, height, true);
  v.setUint32(12, rowBytes, true);
  pixels.forEach((p, i) => v.setUint16(16 + i * 2, p, true));
  return out;
}

describe('r16 images', () => {
  it('uses the first width pixels of each row, rows from the bottom up, 0 transparent', () => {
    const red = 31 << 10;
    const blue = 31;
    const img = readR16Image(r16(2, 2, 6, [red, 0, 0x7fff, blue, blue, red]), () => {})!;
    expect([img.width, img.height]).toEqual([2, 2]);
    // top row is the file's second row
    expect([...img.rgba]).toEqual([0, 0, 248, 255, 0, 0, 248, 255, 248, 0, 0, 255, 0, 0, 0, 0]);
  });

  it.each([
    ['a wrong magic', (() => { const b = r16(1, 1, 2, [1]); b[0] = 0; return b; })(), 'Not a r16 file'],
    ['a zero width', r16(0, 1, 2, [1]), 'Not a r16 file'],
    ['a header only', r16(1, 1, 2, []), 'Not enough data'],
    ['absurd sizes', r16(0xffffffff, 0xffffffff, 0xfffffffe, [1, 2]), 'Not enough data'],
    ['fewer bytes than a header', new Uint8Array(7), 'Not a r16 file'],
  ])('gives nothing for %s and logs why', (_name, bytes, message) => {
    const log: string[] = [];
    expect(readR16Image(bytes, (m) => log.push(m))).toBeNull();
    expect(log).toEqual([message]);
  });
});

describe('HPGL reader', () => {
  it('draws a red polygon for pen 2 down through two points', () => {
    const g = new HpglReader(text('IN;SP2;PD100,0,100,100;PU;')).read();
    const [p] = g.getChildren() as Polygon[];
    expect(g.getChildren()).toHaveLength(1);
    expect(p.points.map((v) => [v.x, v.y])).toEqual([
      [0, 0],
      [100, 0],
      [100, 100],
    ]);
    expect(p.color!.toHex()).toBe('ff0000ff');
  });

  it('reads relative moves, arcs both ways, circles and labels, and logs unknown commands', () => {
    const r = new HpglReader(text('SP0;PU10,0;PR0,0;AA0,0,90;PU10,0;AA0,0,-90;CI5;DT*;LBhello;world*;XX1,2;PD;PR5,0,0,5;'));
    const g = r.read();
    const kids = g.getChildren();
    const arcs = kids.filter((k): k is CSeg => k instanceof CSeg);
    expect(arcs.map((a) => [Math.round(a.rad), Math.round((a.arc * 180) / Math.PI)])).toEqual([
      [10, 90],
      [10, 90],
      [5, 360],
    ]);
    // the negative arc starts at its end point
    expect(arcs[1].pose.position.y).toBeCloseTo(-10);
    expect(r.log).toEqual(['Unhandled XX']);
    const poly = kids.find((k): k is Polygon => k instanceof Polygon)!;
    expect(poly.points.map((v) => [Math.round(v.x), Math.round(v.y)])).toEqual([
      [0, -10],
      [5, -10],
      [5, -5],
    ]);
    expect(poly.color!.toHex()).toBe('000000ff');
  });

  it('ends on truncated or binary input', () => {
    for (const bytes of [text('PD1,2,3'), new Uint8Array([0xff, 0xfe, 0, 1, 2, 59]), text('P')]) expect(() => new HpglReader(bytes).read()).not.toThrow();
  });
});

/** World positions of every LSeg start through the nested group poses. */
function segmentStarts(e: Element, m?: Matrix4): number[][] {
  const out: number[][] = [];
  for (const c of e.getChildren()) {
    if (c instanceof Group) out.push(...segmentStarts(c, m ? matrix4Multiply(m, poseMatrix(c.pose)) : poseMatrix(c.pose)));
    else if (c instanceof LSeg) {
      const p = m ? matrix4TransformPoint(m, c.pose.position) : c.pose.position;
      out.push([p.x, p.y, p.z].map((v) => Math.round(v * 1000) / 1000 + 0));
    }
  }
  return out;
}

const dxf = (...pairs: (string | number)[]) => text(pairs.join('\n') + '\n');

describe('DXF entities to plan elements', () => {
  it('converts lines, arcs, circles, polylines, lightweight polylines and 3D faces', () => {
    const model = readDxf(
      dxf(
        0, 'SECTION', 2, 'TABLES', 0, 'TABLE', 2, 'LAYER', 0, 'LAYER', 2, 'R', 62, 1, 0, 'ENDTAB', 0, 'ENDSEC',
        0, 'SECTION', 2, 'ENTITIES',
        0, 'LINE', 8, 'R', 10, 1, 20, 2, 11, 11, 21, 2,
        0, 'ARC', 8, 'R', 10, 0, 20, 0, 40, 10, 50, 270, 51, 90, 420, 0x00ff00,
        0, 'CIRCLE', 10, 5, 20, 5, 40, 2,
        0, 'POLYLINE', 70, 1, 0, 'VERTEX', 10, 0, 20, 0, 0, 'VERTEX', 10, 1, 20, 0, 0, 'VERTEX', 10, 1, 20, 1, 0, 'SEQEND',
        0, 'LWPOLYLINE', 70, 1, 10, 0, 20, 0, 10, 3, 20, 0, 10, 3, 20, 3,
        0, '3DFACE', 10, 0, 20, 0, 30, 0, 11, 1, 21, 0, 31, 0, 12, 1, 22, 1, 32, 0, 13, 0, 23, 1, 33, 0,
        0, '3DFACE', 10, 0, 20, 0, 30, 5, 11, 1, 21, 0, 31, 5, 12, 1, 22, 1, 32, 5, 13, 1, 23, 1, 33, 5,
        0, 'ENDSEC', 0, 'EOF',
      ),
      () => {},
    );
    const g = dxfEntitiesToElements(model, new Pose(), model.entities, 2, new Color(0, 0, 0, 1));
    const kids = g.getChildren();
    expect(kids.map((k) => k.type)).toEqual(['LSeg', 'CSeg', 'CSeg', 'Group', 'Polygon', 'TriangleMesh']);
    const line = kids[0] as LSeg;
    expect([line.pose.position.x, line.pose.position.y, line.len]).toEqual([2, 4, 20]);
    expect(line.color!.toHex()).toBe('ff0000ff');
    const arc = kids[1] as CSeg;
    expect(arc.rad).toBe(20);
    expect((arc.arc * 180) / Math.PI).toBeCloseTo(180);
    expect(arc.color!.toHex()).toBe('00ff00ff');
    expect(((kids[2] as CSeg).arc * 180) / Math.PI).toBeCloseTo(360);
    expect((kids[3] as Group).getChildren()).toHaveLength(3);
    expect((kids[4] as Polygon).closed).toBe(true);
    expect((kids[4] as Polygon).points.at(-1)).toMatchObject({ x: 6, y: 6 });
    // a face of three corners gives one triangle, of four two
    expect((kids[5] as TriangleMesh).mesh.triangles).toHaveLength(3);
    expect((kids[5] as TriangleMesh).solid).toBe(true);
  });

  it('places block inserts as nested groups, MINSERT grids capped, missing blocks reported, self-inserts ended', () => {
    const model = readDxf(
      dxf(
        0, 'SECTION', 2, 'BLOCKS',
        0, 'BLOCK', 2, 'TIE', 10, 1, 20, 0, 0, 'LINE', 10, 1, 20, 0, 11, 2, 21, 0, 0, 'ENDBLK',
        0, 'BLOCK', 2, 'LOOP', 0, 'INSERT', 2, 'LOOP', 0, 'LINE', 11, 1, 0, 'ENDBLK',
        0, 'ENDSEC',
        0, 'SECTION', 2, 'ENTITIES',
        0, 'INSERT', 2, 'TIE', 10, 100, 20, 0, 50, 90, 70, 2, 71, 1, 44, 10,
        0, 'INSERT', 2, 'NOPE',
        0, 'INSERT', 2, 'TIE', 70, 200, 71, 200, 44, 0.001,
        0, 'INSERT', 2, 'LOOP',
        0, 'ENDSEC',
      ),
      () => {},
    );
    const warnings: string[] = [];
    const g = dxfEntitiesToElements(model, new Pose(), model.entities, 1, new Color(0, 0, 0, 1), (m) => warnings.push(m));
    // the block's base point is taken off; the grid runs along the rotated x axis
    expect(segmentStarts(g).slice(0, 2)).toEqual([
      [100, 0, 0],
      [100, 10, 0],
    ]);
    expect(warnings).toContain('Block not found NOPE');
    expect(warnings).toContain('MINSERT of 40000 copies cut to ' + MINSERT_CAP);
    expect(warnings.some((w) => w.startsWith('Blocks nested deeper than'))).toBe(true);
    expect(g.getChildren().length).toBe(2 + MINSERT_CAP + 1);
  });

  it('stops blocks that insert each other twice at every level at the copy limit', () => {
    const pairs: (string | number)[] = [0, 'SECTION', 2, 'BLOCKS'];
    for (let i = 0; i < 30; i++) pairs.push(0, 'BLOCK', 2, 'B' + i, 0, 'INSERT', 2, 'B' + (i + 1), 0, 'INSERT', 2, 'B' + (i + 1), 0, 'ENDBLK');
    pairs.push(0, 'BLOCK', 2, 'B30', 0, 'LINE', 11, 1, 0, 'ENDBLK', 0, 'ENDSEC', 0, 'SECTION', 2, 'ENTITIES', 0, 'LINE', 11, 2, 0, 'ENDSEC');
    const model = readDxf(dxf(...pairs), () => {});
    const warnings: string[] = [];
    // The reader bounds what the file's entities insert; entities a caller takes from a block itself are bounded here.
    const entities = [...model.blocks.get('B0')!.entities, ...model.entities];
    const g = dxfEntitiesToElements(model, new Pose(), entities, 1, new Color(0, 0, 0, 1), (m) => warnings.push(m));
    expect(warnings).toEqual(['More than ' + MAX_BLOCK_COPIES + ' block copies; the rest are left out']);
    expect(g.getChildren()).toHaveLength(1);
  });
});


