import { describe, expect, it } from 'vitest';
import { DxfWriter, dxfBytes } from './dxf-writer';
import {
  dxfTooManyEntities,
  readDxf,
  type DxfEntity,
  type DxfModel,
} from './dxf-reader';
import { codeValues, dxfEntities, dxfPairs } from './testing/dxf-pairs';
import { drawFixture } from './testing/fixture-plan';

/** DXF text from alternating code and value lines. */
function dxf(...pairs: (string | number)[]): Uint8Array {
  const lines: string[] = [];
  for (const p of pairs) lines.push(String(p));
  return new TextEncoder().encode(lines.join('\n') + '\n');
}
const section = (name: string, ...body: (string | number)[]) => [0, 'SECTION', 2, name, ...body, 0, 'ENDSEC'];

function read(bytes: Uint8Array): { model: DxfModel; warnings: string[] } {
  const warnings: string[] = [];
  const model = readDxf(bytes, (m) => warnings.push(m));
  return { model, warnings };
}

describe('DXF reader', () => {
  it.each([true, false])('reads back what our writer writes, with header and tables %s: the same entities, layers, points and colours, without a warning', (headerAndTables) => {
    const text = drawFixture(new DxfWriter({ headerAndTables }));
    const { model, warnings } = read(dxfBytes(text));
    expect(warnings).toEqual([]);
    const written = dxfEntities(dxfPairs(text).pairs).filter(
      (e) => e.type !== 'VERTEX' && e.type !== 'SEQEND',
    );
    expect(model.entities.map((e) => e.type)).toEqual(written.map((e) => e.type));
    expect(model.entities.length).toBeGreaterThan(3);
    model.entities.forEach((e, i) => {
      const w = written[i];
      expect(e.layer).toBe(w.pairs.find((p) => p.code === 8)?.value);
      expect(e.trueColor).toBe(codeValues(w, 420)[0]);
      if (e.type === 'LWPOLYLINE') {
        expect(e.vertices.map((v) => v.position.x)).toEqual(codeValues(w, 10));
        expect(e.vertices.map((v) => v.position.y)).toEqual(codeValues(w, 20));
        expect(e.flags).toBe(codeValues(w, 70)[0]);
      }
      if (e.type === '3DFACE') {
        expect(e.corners.map((c) => c.x)).toEqual([10, 11, 12, 13].map((c) => codeValues(w, c)[0]));
      }
    });
    if (!headerAndTables) return;
    // Every layer the entities use is in the layer table.
    const layers = model.tables.get('LAYER')!.layers!;
    for (const e of model.entities) expect(layers.has(e.layer!)).toBe(true);
    expect(model.header.get('$ACADVER')).toBe('AC1018');
  });

  it('reads a 3D polyline and a point written by our writer with their coordinates', () => {
    const w = new DxfWriter();
    w.polyline(
      [
        { x: 0, y: 0, z: 1 },
        { x: 10.5, y: -2, z: 3 },
      ],
      true,
    );
    w.polyline([{ x: 7, y: 8, z: 9 }], false);
    const { model } = read(dxfBytes(w.result()));
    expect(model.entities.map((e) => e.type)).toEqual(['POLYLINE', 'POINT']);
    const pl = model.entities[0] as Extract<DxfEntity, { type: 'POLYLINE' }>;
    expect(pl.closed && pl.polyline3d).toBe(true);
    expect(pl.vertices.map((v) => v.position)).toEqual([
      { x: 0, y: 0, z: 1 },
      { x: 10.5, y: -2, z: 3 },
    ]);
    expect(pl.vertices.every((v) => v.polyline3dVertex)).toBe(true);
    expect((model.entities[1] as Extract<DxfEntity, { type: 'POINT' }>).position).toEqual({ x: 7, y: 8, z: 9 });
  });

  it('reads an R12 file: no subclass markers, POLYLINE with VERTEX and SEQEND, a block and its insert', () => {
    const bytes = dxf(
      ...section('HEADER', 9, '$ACADVER', 1, 'AC1009', 9, '$EXTMIN', 10, 1, 20, 2, 30, 3, 9, '$INSUNITS', 70, 4),
      ...section(
        'TABLES',
        0, 'TABLE', 2, 'LTYPE', 70, 1, 0, 'LTYPE', 2, 'CONTINUOUS', 0, 'ENDTAB',
        0, 'TABLE', 2, 'LAYER', 70, 2,
        0, 'LAYER', 2, '0', 70, 0, 62, 7, 6, 'CONTINUOUS',
        0, 'LAYER', 2, 'RAILS', 70, 0, 62, 1, 6, 'CONTINUOUS',
        0, 'ENDTAB',
      ),
      ...section(
        'BLOCKS',
        0, 'BLOCK', 8, '0', 2, 'SLEEPER', 70, 0, 10, 0, 20, 0, 30, 0, 3, 'SLEEPER',
        0, 'LINE', 8, '0', 10, -13, 20, 0, 11, 13, 21, 0,
        0, 'ENDBLK', 8, '0',
      ),
      ...section(
        'ENTITIES',
        0, 'LINE', 8, 'RAILS', 62, 1, 10, 0, 20, 0, 30, 0, 11, 100, 21, 0, 31, 0,
        0, 'ARC', 8, 'RAILS', 10, 50, 20, 50, 30, 0, 40, 25, 50, 0, 51, 90,
        0, 'CIRCLE', 8, '0', 10, 5, 20, 6, 40, 2.5, 210, 0, 220, 0, 230, -1,
        0, 'POLYLINE', 8, 'RAILS', 66, 1, 10, 0, 20, 0, 30, 0, 70, 1,
        0, 'VERTEX', 8, 'RAILS', 10, 0, 20, 0, 30, 0, 42, 1,
        0, 'VERTEX', 8, 'RAILS', 10, 10, 20, 0, 30, 0,
        0, 'SEQEND', 8, 'RAILS',
        0, 'INSERT', 8, '0', 2, 'SLEEPER', 10, 20, 20, 30, 41, 2, 50, 45, 70, 3, 71, 2, 44, 10, 45, 5,
        0, 'SOLID', 8, '0', 10, 0, 20, 0,
        0, 'POINT', 8, '0', 10, 1, 20, 2,
      ),
      0, 'EOF',
    );
    const { model, warnings } = read(bytes);
    expect(model.header.get('$ACADVER')).toBe('AC1009');
    expect(model.header.get('$EXTMIN')).toEqual({ x: 1, y: 2, z: 3 });
    expect(model.header.get('$INSUNITS')).toBe(4);
    expect(model.tables.get('LAYER')!.layers!.get('RAILS')).toEqual({ color: 1, flags: 0 });
    expect(model.tables.has('LTYPE')).toBe(true);
    const block = model.blocks.get('SLEEPER')!;
    expect(block.texts[3]).toBe('SLEEPER');
    expect(block.entities).toMatchObject([{ type: 'LINE', start: { x: -13 }, end: { x: 13 } }]);
    expect(model.entities.map((e) => e.type)).toEqual(['LINE', 'ARC', 'CIRCLE', 'POLYLINE', 'INSERT', 'POINT']);
    const [line, arc, circle, pl, ins] = model.entities as any[];
    expect(line).toMatchObject({ layer: 'RAILS', colorIndex: 1, end: { x: 100, y: 0, z: 0 } });
    expect(arc).toMatchObject({ center: { x: 50, y: 50 }, radius: 25, startAngle: 0, endAngle: 90 });
    expect(circle).toMatchObject({ radius: 2.5, extrusion: { x: 0, y: 0, z: -1 } });
    expect(pl).toMatchObject({ closed: true, polyline3d: false, layer: 'RAILS' });
    expect(pl.vertices.map((v: any) => [v.position.x, v.bulge])).toEqual([
      [0, 1],
      [10, 0],
    ]);
    expect(ins).toMatchObject({
      name: 'SLEEPER',
      position: { x: 20, y: 30, z: 0 },
      scaleX: 2,
      scaleY: 1,
      scaleZ: 1,
      rotation: 45,
      columnCount: 3,
      rowCount: 2,
      columnSpacing: 10,
      rowSpacing: 5,
    });
    expect(warnings).toEqual(['unsupported entity SOLID']);
  });

  it('reads the 2000+ forms: handles, subclass markers, owners, true colour, line weight, extended data', () => {
    const bytes = dxf(
      ...section(
        'ENTITIES',
        0, 'LWPOLYLINE', 5, '2F', 330, '1F', 100, 'AcDbEntity', 8, 'Base', 6, 'DASHED', 48, 2,
        420, 0xff8000, 370, 35, 100, 'AcDbPolyline', 90, 3, 70, 1, 43, 0.5, 38, 5,
        10, 0, 20, 0, 40, 1, 41, 2, 10, 10, 20, 0, 42, 0.5, 10, 10, 20, 10,
        1001, 'KOLMO', 1000, 'first', 1000, 'second',
        0, 'LWPOLYLINE', 8, 'Base', 90, 1, 10, 3, 20, 4,
        0, '3DFACE', 8, 'Mesh', 60, 1, 10, 0, 20, 0, 30, 0, 11, 1, 21, 0, 31, 0, 12, 1, 22, 1, 32, 1, 70, 8,
        0, 'LINE', 8, 'Base', 101, 'Embedded Object', 70, 1, 10, 99,
        0, 'LINE', 10, 4, 20, 5,
      ),
      0, 'EOF',
    );
    const { model } = read(bytes);
    const [lw, flat, face, embedded, short] = model.entities as any[];
    expect(lw).toMatchObject({
      handle: '2F',
      ownerHandle: '1F',
      layer: 'Base',
      lineType: 'DASHED',
      lineTypeScale: 2,
      trueColor: 0xff8000,
      lineWeight: 35,
      flags: 1,
      constantWidth: 0.5,
      elevation: 5,
      applicationName: 'KOLMO',
      extendedData: ['first', 'second'],
    });
    expect(lw.vertices).toEqual([
      { position: { x: 0, y: 0, z: 5 }, startWidth: 1, endWidth: 2 },
      { position: { x: 10, y: 0, z: 5 }, bulge: 0.5 },
      { position: { x: 10, y: 10, z: 5 } },
    ]);
    expect(flat.vertices[0].position).toEqual({ x: 3, y: 4, z: 0 });
    expect(face).toMatchObject({ visible: false, invisibleEdges: 8 });
    expect(face.corners[3]).toEqual({ x: 0, y: 0, z: 0 });
    expect(face.corners[2]).toEqual({ x: 1, y: 1, z: 1 });
    // Embedded data is passed over up to the next entity.
    expect(embedded.start).toEqual({ x: 0, y: 0, z: 0 });
    // A line with only codes 10 and 20.
    expect(short.start).toEqual({ x: 4, y: 5, z: 0 });
    expect(short.end).toEqual({ x: 0, y: 0, z: 0 });
  });

  // Each file ends with an entity and the end of file, so that only the warning asked for comes.
  const point = [...section('ENTITIES', 0, 'POINT', 10, 1), 0, 'EOF'];
  it.each([
    ['an unknown code is read as text with a warning', dxf(...section('HEADER', 9, '$X', 180, 'abc'), ...point), 'DXF line 7: unknown group code 180, read as text'],
    [
      'an unknown section is skipped; the entities after it are still read',
      dxf(...section('PRIVATE', 0, 'DICTIONARY', 5, 'C'), ...point),
      'DXF line 1: unknown section PRIVATE skipped',
    ],
    ['a SECTION without a name', dxf(0, 'SECTION', 9, 'x', ...point), "DXF line 3: expected the section's name (code 2) after SECTION, found code 9"],
    ['a TABLE without a name', dxf(...section('TABLES', 0, 'TABLE', 70, 1, 0, 'ENDTAB'), ...point), "DXF line 7: expected the table's name (code 2) after TABLE, found code 70"],
    ['an unknown block value', dxf(...section('BLOCKS', 0, 'BLOCK', 2, 'B', 999, 'note', 0, 'ENDBLK'), ...point), 'DXF line 9: unknown block value 999 note'],
  ])('%s', (_name, bytes, warning) => {
    const { model, warnings } = read(bytes);
    expect(warnings).toEqual([warning]);
    expect(model.entities).toMatchObject([{ type: 'POINT', position: { x: 1 } }]);
    if (warning.includes('180')) expect(model.header.get('$X')).toBe('abc');
  });

  it('drops a block without a name and keeps the named one', () => {
    const { model } = read(
      dxf(...section('BLOCKS', 0, 'BLOCK', 8, '0', 0, 'POINT', 0, 'ENDBLK', 0, 'BLOCK', 2, 'A', 0, 'ENDBLK'), ...point),
    );
    expect([...model.blocks.keys()]).toEqual(['A']);
  });

  it('takes CR, LF, CR LF and LF CR line ends and bytes above 127 as their own characters', () => {
    const text = '0\r\nSECTION\n\r2\rENTITIES\n0\nLINE\n8\nGr\xfcn\n10\n1\n20\n2\n0\nENDSEC\n0\nEOF\n';
    const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
    const { model } = read(bytes);
    expect(model.entities).toMatchObject([{ type: 'LINE', layer: 'Gr\xfcn', start: { x: 1, y: 2 } }]);
  });

  it.each([
    ['empty input', new Uint8Array(0), 'DXF: the file is empty'],
    ['not DXF at all', Uint8Array.from('\x89PNG\r\n\x1a\n binary \0\0\0', (c) => c.charCodeAt(0)), 'DXF line 1: expected a group code (a whole number), found "\\u0089PNG"'],
    ['truncated in the middle of an entity', dxf(0, 'SECTION', 2, 'ENTITIES', 0, 'LINE', 10, 1, 20).subarray(0, 40), 'DXF line 9: the file ends after group code 20, expected its value; the rest of the file is left out; the LINE begun at line 5, which it cuts short, is left out'],
    ['a code without value at the end', new TextEncoder().encode('0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n0\nVERTEX\n10'), 'DXF line 9: the file ends after group code 10, expected its value'],
    ['numbers that do not parse', dxf(...section('ENTITIES', 0, 'CIRCLE', 10, 'x', 40, '1e999999', 62, '7.5'), 0, 'EOF'), 'left out for numbers that are not finite (not a number, or infinite): 1 CIRCLE, the first at line 5'],
  ])('refuses %s with an error saying what was expected where', (_name, bytes, message) => {
    expect(() => read(bytes)).toThrow(message);
  });

  it('reads sections and blocks of more entities than a call takes arguments', () => {
    const many = '0\nPOINT\n10\n1\n'.repeat(200_000);
    const text = '0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n' + many + '0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n' + many + '0\nENDSEC\n0\nEOF\n';
    const model = readDxf(new TextEncoder().encode(text), () => {});
    expect([model.entities.length, model.blocks.get('B')!.entities.length]).toEqual([200_000, 200_000]);
  });

  it('stops with an error past the entity limit instead of filling memory', () => {
    const head = '0\nSECTION\n2\nENTITIES\n';
    const end = '0\nENDSEC\n0\nEOF\n';
    const one = '0\nPOINT\n';
    const vertex = '0\nVERTEX\n10\n1\n';
    const points = new TextEncoder().encode(head + one.repeat(101) + end);
    const vertices = new TextEncoder().encode(head + '0\nPOLYLINE\n' + vertex.repeat(101) + end);
    expect(readDxf(points, () => {}, 101).entities.length).toBe(101);
    expect(() => readDxf(points, () => {}, 100)).toThrow(dxfTooManyEntities(100) + ' (at line 205)');
    expect(() => readDxf(vertices, () => {}, 100)).toThrow(dxfTooManyEntities(100));
  });
});
