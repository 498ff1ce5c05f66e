import { describe, expect, it } from 'vitest';
import { Box2 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { makeVec3 } from '../geometry/vec3';
import { drawPlacedTrack } from '../track/drawing';
import { RefExt, connectMatchingConnectors } from '../track/placed';
import { fixtureModel, layChain, ovalChain } from '../track/testing/fixtures';
import type { DrawingContext3D } from './drawing-context';
import { DxfWriter } from './dxf-writer';
import { HpglWriter } from './hpgl-writer';
import { PdfDocument } from './pdf-document';
import { PdfWriter } from './pdf-writer';
import { SvgWriter } from './svg-writer';
import { dxfEntities, dxfPairs } from './testing/dxf-pairs';
import { interpretContent, readPdf, refUnder, streamText } from './testing/pdf-reader';
import { XMLValidator } from 'fast-xml-parser';
import { pieceStackHeight } from '../track/body';
import { planMeshes } from '../app/plan-exports';
import { gltfDialogDefaults, gltfExportFile } from './gltf-export';
import { checkGltf, gltfScenePoints } from './testing/gltf-check';

/** An oval of track with a siding off its switch whose labels are shown. */
function ovalWithStation(): RefExt[] {
  const { model } = fixtureModel();
  const pieces = layChain(model, new Pose(makeVec3(0, 0, 0), makeVec3(1, 0, 0)), ovalChain());
  const sw = pieces[8];
  const siding = layChain(model, sw.connectorPose('c2')!, [
    ['G1', 'c0', 'c1'],
    ['G1', 'c0', 'c1'],
  ]);
  const all = [...pieces, ...siding];
  connectMatchingConnectors(model, all);
  const get = (e: RefExt): RefExt => model.findElement(e.id) as RefExt;
  get(sw).rns = 2;
  get(siding[1]).rns = 1;
  get(siding[1]).vm = 1 | 2 | 16 | 32;
  return all.map(get);
}

function drawTrackWith<R>(b: DrawingContext3D & { result(): R }): R {
  const pieces = ovalWithStation();
  const box = new Box2();
  for (const e of pieces) {
    const bb = e.boundingBox();
    if (bb) box.addPoint(bb.lower).addPoint(bb.higher);
  }
  b.setBounds(box);
  b.start();
  for (const e of pieces) drawPlacedTrack(e, b);
  b.end();
  return b.result() as R;
}

describe('placed track through the back ends', () => {
  it('writes every piece in its element bracket and its labels where the back end has text', () => {
    const dxf = dxfPairs(drawTrackWith(new DxfWriter()));
    expect(dxf.problems).toEqual([]);
    expect(dxfEntities(dxf.pairs).length).toBeGreaterThan(50);

    const svg = drawTrackWith(new SvgWriter());
    expect(XMLValidator.validate(svg)).toBe(true);
    expect(svg.match(/^<g>$/gm)).toHaveLength(18);
    expect(svg).toContain('>WL</text>');
    expect(svg).toContain('>G1</text>');

    const plot = drawTrackWith(new HpglWriter());
    expect(plot.startsWith('IN;SP1;PU')).toBe(true);

    const doc = new PdfDocument();
    const page = doc.createPage();
    drawTrackWith(new PdfWriter(doc, page, { rasterizeText: () => null }));
    doc.addPage(page, 420, 297);
    const pdf = readPdf(doc.write());
    expect(pdf.problems).toEqual([]);
    const content = streamText(
      pdf.objects.get(refUnder(pdf.objects.get(page.object.number)!.text, '/Contents')!),
    );
    expect(
      interpretContent(content)
        .texts.map((t) => t.text)
        .sort(),
    ).toEqual(['G1', 'WL']);
  });
});

describe('placed track in 3D files', () => {
  it('goes into glTF as its 3D body, in metres: the rails stand on sleepers and bed above the routes', async () => {
    const { model } = fixtureModel();
    const pieces = layChain(model, new Pose(makeVec3(0, 0, 0), makeVec3(1, 0, 0)), [
      ['G1', 'c0', 'c1'],
      ['R1', 'c0', 'c1'],
    ]);
    const [stack] = pieces.map(pieceStackHeight);
    const context = { hasCameraFrame: false, hasLights: false, hasTextureStore: false, binary: false };
    const choices = { ...gltfDialogDefaults(context), yUp: false };
    const file = gltfExportFile(pieces, choices, context, 'track.zvl');
    const json = JSON.parse(new TextDecoder().decode(file.bytes));
    expect(checkGltf(json)).toEqual([]);
    const points = gltfScenePoints(json);
    const heights = points.map((p) => p[2] * 1000);
    // Flat bands lie at the height of the routes; the body rises to the rail heads.
    expect(Math.max(...heights) - Math.min(...heights)).toBeCloseTo(stack, 1);
    const box = new Box2();
    for (const e of pieces) {
      const b = e.boundingBox()!;
      box.addPoint(b.lower).addPoint(b.higher);
    }
    // In metres: the length of the plan's pieces over a thousand (the body's slopes reach a little wider).
    const xs = points.map((p) => p[0] * 1000);
    expect((Math.max(...xs) - Math.min(...xs)) / box.size().x).toBeGreaterThan(0.97);
    expect((Math.max(...xs) - Math.min(...xs)) / box.size().x).toBeLessThan(1.05);
  });

  it('goes into the plan\'s STL and 3MF meshes as the same body, placed in the plan', () => {
    const { model } = fixtureModel();
    const [piece] = layChain(model, new Pose(makeVec3(500, 200, 30), makeVec3(0, 1, 0)), [['G1', 'c0', 'c1']]);
    const [mesh] = planMeshes([piece]);
    const b = mesh.bounds();
    expect(b.higher.z - b.lower.z).toBeCloseTo(pieceStackHeight(piece), 1);
    expect((b.lower.y + b.higher.y) / 2).toBeGreaterThan(200);
    expect((b.lower.x + b.higher.x) / 2).toBeCloseTo(500, 0);
  });
});
