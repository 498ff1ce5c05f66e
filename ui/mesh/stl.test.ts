import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

import { ByteReader } from '../foundation/bytes';
import { Color } from '../geometry/color';
import { Vec3 } from '../geometry/vec3';
import { createMaterial } from './material';
import {
  readStl,
  stlTextBytes,
  stlToMesh,
  stlTrianglesOfMesh,
  writeStlAscii,
  writeStlBinary,
  type StlColorMode,
  type StlTriangle,
} from './stl';
import { TriMesh, addQuad } from './trimesh';

const dir = mkdtempSync(join(tmpdir(), 'stl-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const RED = new Color(1, 0, 0, 1);
const GREEN = new Color(0, 1, 0, 1);

/** A closed box of quads, each side in its own colour when `colored`. */
function box(colored: boolean, size = new Vec3(40, 25.5, 12.25)): TriMesh {
  const m = new TriMesh(!colored);
  const c = (x: number, y: number, z: number) =>
    new Vec3(x * size.x - 7, y * size.y + 3, z * size.z);
  const faces: [Vec3, Vec3, Vec3, Vec3][] = [
    [c(0, 0, 0), c(0, 1, 0), c(1, 1, 0), c(1, 0, 0)],
    [c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)],
    [c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)],
    [c(0, 1, 0), c(0, 1, 1), c(1, 1, 1), c(1, 1, 0)],
    [c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)],
    [c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1)],
  ];
  faces.forEach((f, i) =>
    addQuad(m, f[0], f[1], f[2], f[3], createMaterial(new Color(i / 5, 1 - i / 5, 0.5, 1))),
  );
  return m;
}

const bytesOf = (t: string) => stlTextBytes(t);
const read = (bytes: Uint8Array) => readStl(new ByteReader(bytes));

describe('STL round trips', () => {
  it.each([
    ['ascii', -1],
    ['binary', 0],
    ['binary-bgr15', 1],
    ['binary-rgb15', 2],
  ] as const)('%s: written, read and written again gives the same file', (_, mode) => {
    const tris = stlTrianglesOfMesh(box(true));
    const write = (list: StlTriangle[]) =>
      mode < 0
        ? bytesOf(writeStlAscii(list))
        : writeStlBinary(list.length, list, mode as StlColorMode);
    const first = write(tris);
    const result = read(first);
    expect(result.complete).toBe(true);
    expect(result.binary).toBe(mode >= 0);
    expect(result.colorMode).toBe(mode < 0 ? 0 : mode === 0 ? 1 : mode);
    expect(result.hasColors).toBe(mode > 0);
    expect(result.triangles.length).toBe(12);
    for (let i = 0; i < 12; i++) {
      for (const k of ['a', 'b', 'c'] as const) {
        expect(result.triangles[i][k].x).toBeCloseTo(tris[i][k].x, 3);
        expect(result.triangles[i][k].z).toBeCloseTo(tris[i][k].z, 3);
      }
      if (mode > 0) expect(result.triangles[i].color!.r).toBeCloseTo(tris[i].color!.r, 1);
    }
    // Coordinates and colours came through unchanged: writing what was read gives the same bytes.
    expect(Buffer.from(write(result.triangles)).equals(Buffer.from(first))).toBe(true);
    const mesh = stlToMesh(result);
    expect(mesh.isSingleMaterial()).toBe(mode <= 0);
    expect(mesh.triangles.length).toBe(12);
    if (mode > 0) {
      expect(mesh.materials.materials.length).toBe(6);
      expect(mesh.vertices!.every((v) => v.normal !== undefined)).toBe(true);
    }
  });

  it('the colour words of red, and a degenerate triangle', () => {
    const flat: StlTriangle = {
      a: new Vec3(0, 0, 0),
      b: new Vec3(1, 0, 0),
      c: new Vec3(2, 0, 0),
      color: RED,
    };
    const red: StlTriangle = {
      a: new Vec3(0, 0, 0),
      b: new Vec3(1, 0, 0),
      c: new Vec3(0, 1, 0),
      color: RED,
    };
    const word = (mode: StlColorMode, t: StlTriangle) =>
      new DataView(writeStlBinary(1, [t], mode).buffer).getUint16(84 + 48, true);
    expect(word(1, red)).toBe(0xfc00);
    expect(word(2, red)).toBe(0x001f);
    expect(word(2, { ...red, color: undefined })).toBe(0x8000);
    expect(word(1, { ...red, color: undefined })).toBe(0);
    const bin = new DataView(writeStlBinary(1, [flat], 0).buffer);
    expect([bin.getFloat32(84, true), bin.getFloat32(88, true), bin.getFloat32(92, true)]).toEqual([
      0, 1, 0,
    ]);
    expect(writeStlAscii([flat, red])).toBe(
      'solid Kolmo5 object\n  facet normal 0.000 0.000 1.000\n    outer loop\n      vertex 0.000 0.000 0.000\n' +
        '      vertex 1.000 0.000 0.000\n      vertex 0.000 1.000 0.000\n    endloop\n  endfacet\n  endsolid Kolmo5 object\n',
    );
    const header = new TextDecoder('latin1').decode(writeStlBinary(0, [], 2).subarray(0, 80));
    expect(header.slice(0, 23)).toBe('Created by Kolmo5COLOR=');
    expect(header.slice(27, 37)).toBe(',MATERIAL=');
  });
});

function binary(header: string, count: number, words: number[], extra = 0): Uint8Array {
  const out = new Uint8Array(84 + 50 * words.length + extra);
  for (let i = 0; i < header.length; i++) out[i] = header.charCodeAt(i);
  const v = new DataView(out.buffer);
  v.setUint32(80, count, true);
  words.forEach((w, i) => {
    const at = 84 + 50 * i;
    v.setFloat32(at + 12 + 12, 1, true);
    v.setFloat32(at + 12 + 28, 1, true);
    v.setUint16(at + 48, w, true);
  });
  return out;
}

describe('STL reading', () => {
  it('a binary file whose header begins with "solid" reads as binary', () => {
    const r = read(binary('solid from another exporter', 2, [0x8000 | 31, 0x8000 | (31 << 10)]));
    expect(r.binary).toBe(true);
    expect(r.name).toBe('solid from another exporter');
    expect(r.colorMode).toBe(1);
    expect(r.hasColors).toBe(true);
    expect(r.triangles.map((t) => t.color!.toHex())).toEqual(['0000ffff', 'ff0000ff']);
  });

  it('a mode-2 file of faces all of attribute 0 reads black but uncoloured', () => {
    const head = 'COLOR=\x0a\x14\x1e\xff,MATERIAL=' + '\x00'.repeat(12) + ' part 7';
    const r = read(binary(head, 3, [0, 0, 0]));
    expect(r.colorMode).toBe(2);
    expect(r.name).toBe('part 7');
    expect(r.triangles[0].color!.toHex()).toBe('000000ff');
    expect(r.hasColors).toBe(false);
    expect(stlToMesh(r).materials.materials[0].id).toBe('paper_white');
    // Faces that use the default colour take it from the header.
    const d = read(binary(head, 3, [0x8000, 31, 0x8000]));
    expect(d.triangles.map((t) => t.color!.toHex())).toEqual(['0a141eff', 'ff0000ff', '0a141eff']);
    expect(d.hasColors).toBe(true);
    // Colours change only before the first face of its own colour: uncoloured.
    expect(read(binary(head, 2, [0x8000, 31])).hasColors).toBe(false);
  });

  it('faces without a colour of their own have the light grey in the colour array too', () => {
    const r = read(binary('plain', 3, [0, 0, 0]));
    expect(r.hasColors).toBe(false);
    const grey = Math.fround(230 / 255);
    expect(Array.from(r.colors!)).toEqual(new Array(9).fill(grey));
    expect(r.triangles.map((t) => t.color!.toHex())).toEqual(['e6e6e6ff', 'e6e6e6ff', 'e6e6e6ff']);
    // the first face of its own colour comes late: the ones before it keep the grey
    const late = read(binary('late', 3, [0, 0, 0x8000 | 31]));
    expect(Array.from(late.colors!.subarray(0, 6))).toEqual(new Array(6).fill(grey));
    expect(late.triangles[2].color!.toHex()).toBe('0000ffff');
  });

  it('counts that do not match the data', () => {
    const none = read(binary('x', 0, []));
    expect([none.complete, none.warning, stlToMesh(none).isEmpty()]).toEqual([
      false,
      'the STL file holds no triangles',
      true,
    ]);
    const short = read(binary('x', 5, [0, 0]));
    expect(short.warning).toBe('the STL file is cut short: it promises 5 triangles, holds 2');
    expect(short.triangles.length).toBe(2);
    // Four thousand million announced, none there: nothing is reserved for them.
    expect(read(binary('x', 0xffffffff, [])).warning).toBe(
      'the STL file is cut short: it promises 4294967295 triangles, holds 0',
    );
    expect(() => read(binary('x', 2, [0], 20))).toThrow(
      'the STL file is cut short: it promises 2 triangles, holds 1',
    );
    // An ASCII file shorter than a binary header is read as ASCII: a solid without triangles.
    const empty = read(bytesOf('solid x\nendsolid x\n'));
    expect([empty.binary, empty.positions.length, empty.warning]).toEqual([
      false,
      0,
      'the STL file holds no triangles',
    ]);
  });

  it('reads ASCII leniently and falls back on malformed text', () => {
    const text =
      'solid  named part\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex 1 2\r\n   vertex 1e1\t2 3\r\n' +
      '   vertex x 1 1\r\n  endloop\r\n endfacet\r\n comment line\r\nendsolid\r\n' +
      ' '.repeat(40);
    const r = read(bytesOf(text));
    expect(r.binary).toBe(false);
    expect(r.name).toBe(' named part');
    expect([...r.positions]).toEqual([1, 2, 0, 10, 2, 3, 0, 1, 1]);
    // A facet without its loop is malformed text, not a binary file whose header begins with
    // "solid": the fault is the line where the text goes wrong.
    const broken = 'solid x\nfacet normal 0 0 1\nvertex 0 0 0\n' + ' '.repeat(80);
    expect(() => read(bytesOf(broken))).toThrow(
      'the ASCII STL file is damaged at line 3: "outer loop" expected',
    );
  });
});

describe('files written here pass admesh', () => {
  /** admesh's results, label to the values after its colon. */
  function admesh(file: string): Record<string, string[]> {
    const out = execFileSync('admesh', [file], { encoding: 'latin1' });
    const report: Record<string, string[]> = {};
    const results = out.slice(out.indexOf('=== Results'));
    for (const line of results.split('\n')) {
      const volume = /Volume\s*:\s*(\S+)/.exec(line);
      if (volume) report.Volume = [volume[1]];
      const m = /^([A-Za-z][A-Za-z0-9 ]*?)\s+:\s+(.*)$/.exec(line.replace(/\s+Volume\s*:.*$/, ''));
      if (m) report[m[1]] = m[2].trim().split(/\s+/);
    }
    return report;
  }

  it.each([
    ['ascii', -1],
    ['binary', 0],
    ['binary-bgr15', 1],
    ['binary-rgb15', 2],
  ] as const)('%s', (name, mode) => {
    const tris = stlTrianglesOfMesh(box(mode > 0));
    const bytes =
      mode < 0
        ? bytesOf(writeStlAscii(tris))
        : writeStlBinary(tris.length, tris, mode as StlColorMode);
    const file = join(dir, name + '.stl');
    writeFileSync(file, bytes);
    const r = admesh(file);
    expect(r['File type']?.join(' ')).toBe(mode < 0 ? 'ASCII STL file' : 'Binary STL file');
    expect(r['Number of facets']).toEqual(['12', '12']);
    for (const key of [
      'Facets with 1 disconnected edge',
      'Facets with 2 disconnected edges',
      'Facets with 3 disconnected edges',
      'Total disconnected facets',
    ]) {
      expect(r[key], key).toEqual(['0', '0']);
    }
    for (const key of [
      'Degenerate facets',
      'Edges fixed',
      'Facets removed',
      'Facets added',
      'Facets reversed',
      'Backwards edges',
      'Normals fixed',
    ]) {
      expect(r[key], key).toEqual(['0']);
    }
    expect(r['Number of parts']).toEqual(['1']);
    expect(parseFloat(r.Volume[0])).toBeCloseTo(40 * 25.5 * 12.25, 2);
  });
});
