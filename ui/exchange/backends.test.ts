import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { XMLParser, XMLValidator } from 'fast-xml-parser';
import { describe, expect, it } from 'vitest';
import { decodeCp1252 } from '../document/cp1252';
import { Box2 } from '../geometry/box';
import { Color } from '../geometry/color';
import { StrokeStyle } from '../geometry/line-style';
import { Matrix2D } from '../geometry/matrix';
import { makeVec2 } from '../geometry/vec2';
import { VectorPath } from '../geometry/vector-path';
import { CanvasDrawing, type Canvas2D } from './canvas-drawing';
import { DxfWriter, dxfBytes, dxfLayerName, dxfLineWeight } from './dxf-writer';
import { HpglWriter } from './hpgl-writer';
import { PdfDocument } from './pdf-document';
import { PdfWriter } from './pdf-writer';
import { SvgWriter } from './svg-writer';
import { codeValues, dxfEntities, dxfPairs } from './testing/dxf-pairs';
import { drawFixture, FIXTURE_BOUNDS } from './testing/fixture-plan';
import { interpretContent, readPdf, refUnder, streamText } from './testing/pdf-reader';

const black = new Color(0, 0, 0, 1);

function hasTool(name: string): boolean {
  try {
    execFileSync('which', [name], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('DXF', () => {
  it.each([
    ['My Layer (2)', 'My_Layer__2_'],
    ['  Gleise  ', 'Gleise'],
    ['a \t b', 'a_b'],
    ['Höhe-1', 'H_he-1'],
    ['', '0'],
    ['   ', '0'],
    ['x'.repeat(300), 'x'.repeat(255)],
  ])('writes the layer %j as %j', (name, written) => {
    expect(dxfLayerName(name)).toBe(written);
  });

  it('writes the fixture plan as well-formed pairs with header, layer table and the entities as drawn', () => {
    const text = drawFixture(new DxfWriter());
    const { pairs, problems } = dxfPairs(text);
    expect(problems).toEqual([]);
    expect(pairs.slice(0, 6).map((p) => p.value)).toEqual([
      'SECTION',
      'HEADER',
      '$ACADVER',
      'AC1018',
      '$DWGCODEPAGE',
      'ANSI_1252',
    ]);
    const sections = pairs
      .filter((p, i) => p.code === 2 && pairs[i - 1].value === 'SECTION')
      .map((p) => p.value);
    expect(sections).toEqual(['HEADER', 'TABLES', 'BLOCKS', 'ENTITIES', 'OBJECTS']);
    expect(pairs[pairs.length - 1]).toEqual({ code: 0, value: 'EOF' });
    const layerTable = pairs.findIndex(
      (p, i) => p.code === 2 && p.value === 'LAYER' && pairs[i - 1].value === 'TABLE',
    );
    const table = pairs.slice(
      layerTable,
      pairs.findIndex((p, i) => i > layerTable && p.value === 'ENDTAB'),
    );
    const layers = table
      .slice(1)
      .filter((p) => p.code === 2)
      .map((p) => p.value);
    expect(layers).toEqual(['0', 'My_Layer__2_', 'Gleise']);
    expect(table.find((p) => p.code === 70)!.value).toBe('3');
    // each layer takes the first stroke colour drawn on it
    expect(table.filter((p) => p.code === 420).map((p) => Number(p.value))).toEqual([
      0x804000, 0xff0000, 0x0000ff,
    ]);
    // every entity and table record has its own handle, below the seed the header gives
    const seedAt = pairs.findIndex((p) => p.value === '$HANDSEED') + 1;
    const handles = pairs
      .filter((p, i) => (p.code === 5 || p.code === 105) && i !== seedAt)
      .map((p) => p.value);
    expect(new Set(handles).size).toBe(handles.length);
    const seed = parseInt(pairs[seedAt].value, 16);
    expect(handles.every((h) => parseInt(h, 16) < seed)).toBe(true);

    const entities = dxfEntities(pairs);
    const rect = entities[0];
    expect(rect.type).toBe('LWPOLYLINE');
    expect(rect.pairs.find((p) => p.code === 8)!.value).toBe('My_Layer__2_');
    expect(codeValues(rect, 90)).toEqual([4]);
    expect(codeValues(rect, 70)).toEqual([1]);
    expect(codeValues(rect, 420)).toEqual([0xff0000]);
    expect(codeValues(rect, 370)).toEqual([50]);
    expect(codeValues(rect, 10)).toEqual([10, 70, 70, 10]);
    expect(codeValues(rect, 20)).toEqual([10, 10, 40, 40]);

    const grouped = entities.filter((e) =>
      e.pairs.some((p) => p.code === 8 && p.value === 'Gleise'),
    );
    // hatch lines (black, no weight) and the dashed outline (blue, weight 25)
    expect(grouped.every((e) => e.type === 'LWPOLYLINE')).toBe(true);
    expect(
      grouped.some((e) => codeValues(e, 420)[0] === 0 && codeValues(e, 370).length === 0),
    ).toBe(true);
    expect(
      grouped.some((e) => codeValues(e, 420)[0] === 0xff && codeValues(e, 370)[0] === 25),
    ).toBe(true);

    const poly = entities.findIndex((e) => e.type === 'POLYLINE');
    expect(codeValues(entities[poly], 66)).toEqual([1]);
    expect(codeValues(entities[poly], 70)).toEqual([8]);
    const vertices = entities.slice(poly + 1, poly + 4);
    expect(vertices.map((v) => v.type)).toEqual(['VERTEX', 'VERTEX', 'VERTEX']);
    expect(vertices.map((v) => codeValues(v, 30)[0])).toEqual([0, 12.5, 25]);
    expect(vertices.map((v) => codeValues(v, 70)[0])).toEqual([32, 32, 32]);
    expect(entities[poly + 4].type).toBe('SEQEND');

    const face = entities.find((e) => e.type === '3DFACE')!;
    expect([10, 11, 12, 13].map((c) => codeValues(face, c)[0])).toEqual([10, 30, 20, 20]);
    expect([20, 21, 22, 23].map((c) => codeValues(face, c)[0])).toEqual([60, 60, 75, 75]);
    const point = entities.find((e) => e.type === 'POINT')!;
    expect([10, 20, 30].map((c) => codeValues(point, c)[0])).toEqual([5, 95, 0]);
  });

  it('follows its options: entities alone, no colours or weights, 2D forced, triangles as outlines', () => {
    const text = drawFixture(
      new DxfWriter({
        headerAndTables: false,
        trueColor: false,
        lineWeight: false,
        force2d: true,
        triangles: false,
      }),
    );
    const { pairs, problems } = dxfPairs(text);
    expect(problems).toEqual([]);
    expect(pairs.filter((p) => p.code === 0 && ['SECTION', 'ENDSEC', 'EOF'].includes(p.value)).map((p) => p.value)).toEqual(['SECTION', 'ENDSEC', 'EOF']);
    expect(pairs.some((p) => p.value === 'HEADER' || p.value === 'TABLES')).toBe(false);
    expect(pairs.some((p) => p.code === 420 || p.code === 370)).toBe(false);
    const entities = dxfEntities(pairs);
    expect(entities.map((e) => e.type)).not.toContain('POLYLINE');
    expect(entities.map((e) => e.type)).not.toContain('3DFACE');
    const threeD = entities.find((e) => codeValues(e, 10).join() === '150,180,180')!;
    expect(threeD.type).toBe('LWPOLYLINE');
    const triangle = entities.find((e) => codeValues(e, 10).join() === '10,30,20')!;
    expect(codeValues(triangle, 70)).toEqual([1]);
  });

  it('writes numbers without exponent and non-finite bounds as 0, and encodes text as Windows-1252', () => {
    const w = new DxfWriter();
    w.setBounds(new Box2({ x: 1e-7, y: 0 }, { x: 1e21, y: 0 }));
    w.start();
    w.beginElement('Straße €', '1');
    w.polyline([{ x: 1e-7, y: -0 }], false);
    w.endElement();
    const text = w.result();
    expect(dxfPairs(text).problems).toEqual([]);
    expect(text).toContain('\n0.0000001\n');
    expect(text).not.toMatch(/e[+-]?\d/);
    expect(text).toContain('\n1000000000000000000000\n');
    const infinite = new DxfWriter();
    infinite.setBounds(new Box2());
    infinite.bounds.lower.x = -Infinity;
    expect(infinite.result()).toContain('$EXTMIN\n10\n0\n');
    const bytes = dxfBytes('Straße € 中');
    expect(Array.from(bytes)).toEqual([0x53, 0x74, 0x72, 0x61, 0xdf, 0x65, 0x20, 0x80, 0x20, 0x3f]);
    expect(decodeCp1252(bytes)).toBe('Straße € ?');
  });
});

function ezdxfPython(): string | null {
  for (const python of ['/usr/bin/python3', 'python3']) {
    try {
      execFileSync(python, ['-c', 'import ezdxf'], { stdio: 'ignore' });
      return python;
    } catch {
      // try the next one
    }
  }
  return null;
}

describe('DXF in an outside reader', () => {
  const python = ezdxfPython();
  it.skipIf(!python)(
    'opens in ezdxf and audits without errors or fixes, with the entities as drawn',
    () => {
      const dir = mkdtempSync(join(tmpdir(), 'kolmo-dxf-'));
      try {
        const texts = [
          drawFixture(new DxfWriter()),
          drawFixture(
            new DxfWriter({
              trueColor: false,
              lineWeight: false,
              preferLwPolyline: false,
              triangles: false,
            }),
          ),
        ];
        const files = texts.map((text, i) => {
          const file = join(dir, `plan${i}.dxf`);
          writeFileSync(file, dxfBytes(text));
          return file;
        });
        const script = [
          'import sys, ezdxf, json',
          'out = []',
          'for f in sys.argv[1:]:',
          '    d = ezdxf.readfile(f)',
          '    a = d.audit()',
          '    msp = d.modelspace()',
          '    rect = msp.query(\'*[layer=="My_Layer__2_"]\')[0]',
          '    out.append({"version": d.dxfversion, "errors": len(a.errors), "fixes": len(a.fixes), "types": sorted({e.dxftype() for e in msp}), "rect": [rect.dxftype(), rect.dxf.get("lineweight"), rect.dxf.get("true_color")]})',
          'print(json.dumps(out))',
        ].join('\n');
        const [full, plain] = JSON.parse(
          execFileSync(python!, ['-c', script, ...files], { encoding: 'utf8' }),
        );
        expect(full).toEqual({
          version: 'AC1018',
          errors: 0,
          fixes: 0,
          types: ['3DFACE', 'LWPOLYLINE', 'POINT', 'POLYLINE'],
          rect: ['LWPOLYLINE', 50, 0xff0000],
        });
        expect(plain).toEqual({
          version: 'AC1018',
          errors: 0,
          fixes: 0,
          types: ['POINT', 'POLYLINE'],
          rect: ['POLYLINE', null, null],
        });
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  );

  it.each([
    [0.5, 50],
    [0.27, 25],
    [0.56, 53],
    [0.001, 0],
    [3, 211],
  ])('writes a line %s mm wide with the nearest line weight DXF allows, %i', (w, weight) => {
    expect(dxfLineWeight(w)).toBe(weight);
  });
});

describe('HPGL', () => {
  it('plots the fixture in plotter units from the lower left, repeating the first point of closed polylines', () => {
    const plot = drawFixture(new HpglWriter());
    expect(plot.startsWith('IN;SP1;PU400,400;PD2800,400,2800,1600,400,1600,400,400;\n')).toBe(true);
    expect(plot.endsWith('PU;')).toBe(true);
    expect(plot).toContain('PU400,2400;PD1200,2400,800,3000,400,2400;\n');
    for (const line of plot.slice('IN;SP1;'.length, -'PU;'.length).split('\n').filter(Boolean))
      expect(line).toMatch(/^PU-?\d+,-?\d+;PD(-?\d+,-?\d+(,-?\d+,-?\d+)*)?;$/);
  });

  it('scales a drawing larger than 819.175 mm down to fit and reports points outside the bounds', () => {
    const w = new HpglWriter();
    const messages: string[] = [];
    w.log = (m) => messages.push(m);
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 1638.35, y: 400 }));
    w.start();
    w.polyline(
      [
        { x: 0, y: 0 },
        { x: 1638.35, y: 400 },
        { x: 2000, y: 0 },
      ],
      false,
    );
    expect(w.scale).toBeCloseTo(0.5, 12);
    expect(w.result()).toBe('IN;SP1;PU0,0;PD32767,8000,40000,0;\nPU;');
    expect(messages).toHaveLength(1);
  });
});

describe('SVG', () => {
  const parse = (svg: string) =>
    new XMLParser({ ignoreAttributes: false, attributeNamePrefix: '' }).parse(svg);

  it('writes the fixture as well-formed XML with the y axis flipped and hatch, clip and hairline as specified', () => {
    const svg = drawFixture(new SvgWriter({ hairlineMm: 0.2 }));
    expect(XMLValidator.validate(svg)).toBe(true);
    const root = parse(svg).svg;
    expect(root.xmlns).toBe('http://www.w3.org/2000/svg');
    expect(root['xmlns:xlink']).toBe('http://www.w3.org/1999/xlink');
    expect([root.id, root.viewBox, root.width, root.height]).toEqual([
      'src',
      '0 0 200 100',
      '100%',
      '100%',
    ]);
    expect(svg).toContain(
      '<path d="M0,0h60v30h-60z" transform="matrix(1, 0, 0, -1, 10, 90)" fill-rule="evenodd" fill="#00ff00" stroke="#ff0000" stroke-width="0.5"/>',
    );
    expect(svg).toMatch(
      /<pattern id="hatch1" patternUnits="userSpaceOnUse" width="5" height="5" patternTransform="rotate\(45\) translate\(-2\.5 -2\.5\)">/,
    );
    expect(svg).toContain('fill="url(#hatch1)"');
    expect(svg).toContain('stroke-dasharray="2 1"');
    expect(svg).toMatch(
      /<clipPath id="clip1"><rect x="0" y="-5" width="[\d.]+" height="5"\/><\/clipPath>/,
    );
    expect(svg).toContain('>Gleis 1</text>');
    // the 3D polyline, flipped, as a hairline that keeps its width at any zoom (0.2 mm at 96 dpi)
    expect(svg).toContain(
      '<path style="fill:none;vector-effect:non-scaling-stroke;" stroke="#804000" stroke-width="0.756" d="M150 40L180 40 180 10"/>',
    );
    expect(svg).toContain('<path fill="#804000" stroke="none" d="M10 40L30 40L20 25Z"/>');
  });

  it.skipIf(!hasTool('xmllint'))('passes xmllint', () => {
    const svg = drawFixture(new SvgWriter({ hairlineMm: 0.2, wrapInHtml: false }));
    expect(() =>
      execFileSync('xmllint', ['--noout', '-'], { input: svg, stdio: ['pipe', 'pipe', 'pipe'] }),
    ).not.toThrow();
  });

  it.skipIf(!hasTool('rsvg-convert'))(
    'renders in rsvg-convert without error, also wrapped as the picture of an HTML page',
    () => {
      const svg = drawFixture(new SvgWriter({ hairlineMm: 0.2 }));
      const png = execFileSync('rsvg-convert', ['--format', 'png'], {
        input: svg,
        stdio: ['pipe', 'pipe', 'pipe'],
      });
      expect(Array.from(png.subarray(1, 4))).toEqual([0x50, 0x4e, 0x47]);
    },
  );

  it('places a picture as a data URL upright in its box', () => {
    const w = new SvgWriter();
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 100, y: 100 }));
    w.start();
    w.drawImage('data:image/png;base64,AAAA', 40, 20, new Matrix2D().translate(10, 10));
    w.drawImage({ not: 'a picture' }, 40, 20, new Matrix2D());
    const images = w.result().match(/<image [^>]*>/g);
    expect(images).toEqual([
      '<image x="0" y="0" width="40" height="20" preserveAspectRatio="none" xlink:href="data:image/png;base64,AAAA" transform="matrix(1, 0, 0, 1, 10, 70)"/>',
    ]);
  });

  it('ends a filled polygon with Z even when it is not closed, and writes translucent colours with an opacity', () => {
    const w = new SvgWriter();
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 10, y: 10 }));
    w.start();
    w.polygon(
      { filled: true, fillColor: new Color(1, 0, 0, 0.5), strokeColor: new Color(0, 0, 0, 0) },
      [
        { x: 0, y: 0 },
        { x: 10, y: 0 },
        { x: 10, y: 10 },
      ],
    );
    w.polygon({ filled: false, strokeColor: black }, [
      { x: 0, y: 0 },
      { x: 10, y: 0 },
    ]);
    const svg = w.result();
    expect(svg).toContain(
      '<path fill="#ff0000" fill-opacity="0.5" stroke="none" d="M0 10L10 10 10 0Z"/>',
    );
    expect(svg).toContain(
      '<path fill="none" stroke="#000000" style="vector-effect:non-scaling-stroke;" d="M0 10L10 10"/>',
    );
  });

  it('batches polylines of one colour into one path and starts a new one when the colour changes', () => {
    const w = new SvgWriter({ precision: 2 });
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 10, y: 10 }));
    w.start();
    w.polyline(
      [
        { x: 0, y: 0 },
        { x: 1.23456, y: 1 },
      ],
      false,
    );
    w.polyline(
      [
        { x: 2, y: 2 },
        { x: 3, y: 3 },
      ],
      true,
    );
    w.setStrokeColor(new Color(1, 0, 0, 1));
    w.polyline(
      [
        { x: 4, y: 4 },
        { x: 5, y: 5 },
      ],
      false,
    );
    const paths = w.result().match(/<path [^>]*>/g)!;
    expect(paths).toEqual([
      '<path style="fill:none;vector-effect:non-scaling-stroke;" stroke="#000000" d="M0 10L1.23 9 M2 8L3 7Z"/>',
      '<path style="fill:none;vector-effect:non-scaling-stroke;" stroke="#ff0000" d="M4 6L5 5"/>',
    ]);
  });

  it('bakes transforms into the path data on request, scaling stroke widths with them', () => {
    const w = new SvgWriter({ bakeTransforms: true, absolutePathData: true });
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 100, y: 100 }));
    w.start();
    w.drawPath(
      new VectorPath().moveTo(makeVec2(0, 0)).lineTo(makeVec2(10, 0)),
      new StrokeStyle({ strokeColor: black, lineWidth: 0.5 }),
      new Matrix2D().translate(20, 30).scale(2),
    );
    const svg = w.result();
    expect(svg).toContain(
      '<path d="M20,70H40" fill-rule="evenodd" fill="none" stroke="#000000" stroke-width="1"/>',
    );
  });

  it('draws a full circle as two half circles and a quarter arc as one arc', () => {
    const w = new SvgWriter();
    w.setBounds(new Box2({ x: 0, y: 0 }, { x: 100, y: 100 }));
    w.start();
    w.arc(10, 2 * Math.PI, null);
    w.arc(10, Math.PI / 2, null);
    w.arc(10, (-3 * Math.PI) / 2, null);
    const svg = w.result();
    // three quarters clockwise: the large arc, swept the other way
    expect(svg).toContain('d="M0,0a10 10 0 1 0 10,10"');
    expect(svg).toContain('d="M0,0a10 10 0 0 1 0,20a10 10 0 0 1 0,-20"');
    expect(svg).toContain('d="M0,0a10 10 0 0 1 10,10"');
  });

  it('keeps the plan data and wraps in HTML with its title escaped and the zoom script', () => {
    const w = new SvgWriter({
      planData: '<Plan a="1 & 2"/>',
      wrapInHtml: true,
      zoomScript: true,
      title: 'Plan <1> & 2',
    });
    w.setBounds(FIXTURE_BOUNDS);
    w.start();
    const html = w.result();
    expect(html.startsWith('<!DOCTYPE html>')).toBe(true);
    expect(html).toContain('<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">');
    expect(html).toContain('<title>Plan &lt;1&gt; &amp; 2</title>');
    expect(html).toContain(
      '<body style="height:100vh;margin:0;padding:0;overflow:hidden;min-height:10px;">',
    );
    expect(html).toMatch(
      /<div id="container"[^>]*><svg [^>]*data-zvl="%3CPlan%20a%3D%221%20%26%202%22%2F%3E"/,
    );
    expect(html).toContain('<script>');
    const svg = html.slice(html.indexOf('<svg'), html.indexOf('</svg>') + 6);
    expect(XMLValidator.validate(svg)).toBe(true);
    expect(decodeURIComponent(parse(svg).svg['data-zvl'])).toBe('<Plan a="1 & 2"/>');
  });
});

/** A 2D context that records the calls it gets. */
function recordingContext(): { ctx: Canvas2D; calls: string[] } {
  const calls: string[] = [];
  const state: Record<string, unknown> = {};
  const target = {} as Record<string, unknown>;
  const ctx = new Proxy(target, {
    get(_t, key: string) {
      if (key === 'getTransform') return () => ({ a: 2, b: 0, c: 0, d: -2, e: 0, f: 0 });
      if (key in state) return state[key];
      return (...args: unknown[]) =>
        calls.push(
          `${key}(${args.map((a) => (typeof a === 'number' ? Math.round(a * 1000) / 1000 : String(a))).join(',')})`,
        );
    },
    set(_t, key: string, value) {
      state[key] = value;
      calls.push(`${key}=${Array.isArray(value) ? `[${value}]` : value}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as Canvas2D, calls };
}

describe('canvas', () => {
  it('fills paths with the even-odd rule under their transform, then hatches and strokes them', () => {
    const { ctx, calls } = recordingContext();
    drawFixture(new CanvasDrawing(ctx));
    const first = calls.indexOf('transform(1,0,0,1,10,10)');
    expect(first).toBeGreaterThanOrEqual(0);
    const fill = calls.indexOf('fill(evenodd)', first);
    expect(calls[fill - 1]).toBe('fillStyle=rgba(0, 255, 0, 1.000)');
    expect(calls.indexOf('stroke()', fill)).toBeGreaterThan(fill);
    expect(calls).toContain('setLineDash(2,1)');
    // the label is drawn upright: its box flipped under the transform
    expect(calls).toContain('transform(1,0,0,-1,0,5)');
    expect(calls.filter((c) => c.startsWith('fillText(Gleis 1'))).toHaveLength(1);
    // a hairline is one pixel wide whatever the canvas's scale
    expect(calls).toContain('lineWidth=0.5');
  });
});

describe('PDF page', () => {
  it('writes the fixture into a sound page whose text can be found', () => {
    const doc = new PdfDocument();
    const page = doc.createPage();
    drawFixture(new PdfWriter(doc, page, { rasterizeText: () => null }));
    doc.addPage(page, 210, 297);
    const pdf = readPdf(doc.write());
    expect(pdf.problems).toEqual([]);
    const content = streamText(
      pdf.objects.get(refUnder(pdf.objects.get(page.object.number)!.text, '/Contents')!),
    );
    const drawn = interpretContent(content);
    expect(drawn.texts.map((t) => t.text)).toEqual(['Gleis 1']);
    expect(drawn.lines.length).toBeGreaterThan(5);
  });
});
