// Load and first 2D draw of a plan of 5,000 mixed drawing and annotation
// elements (rounded rectangle paths, dimension lines, text boxes, symbols,
// groups of two paths, references to those groups) against a plan of 5,000
// straight track pieces (target: at most 1.5 times the track plan's time).
// The draw is the plan view's scene, then the text blocks the view paints
// over it (Node has no canvas to paint them on).
// Each phase is the median of several rounds over a fresh document, the two
// plans taking turns round by round; the plans are read from ZVL text as a
// file is. Reported, never asserted.
//   node annotation-bench.mjs [elements] [rounds]

import { createPlanDocument } from '../../ui/app/documents';
import { elementTypes, PlacedElement } from '../../ui/document/element';
import { readZvl, writeZvl, type ZvlNode } from '../../ui/document/zvl';
import { Box3 } from '../../ui/geometry/box';
import { Pose } from '../../ui/geometry/pose';
import { Vec2 } from '../../ui/geometry/vec2';
import { Vec3 } from '../../ui/geometry/vec3';
import { FakeClock } from '../../ui/editor/testing/fake-clock';
import { OrthoView, RecordingDisplay } from '../../ui/editor/testing/ortho-view';
import { VectorEditor } from '../../ui/editor/vector-editor';
import { collectTextBlocks } from '../../ui/editor/view-aids';
import type { TextBlock } from '../../ui/text/text-blocks';
import { newDimensionLine } from '../../ui/elements/dimension-line';
import { Group } from '../../ui/elements/group';
import { installElements } from '../../ui/elements/install';
import { newRectanglePath } from '../../ui/elements/path';
import { Ref } from '../../ui/elements/ref';
import { Shape } from '../../ui/elements/shape';
import { TextRect } from '../../ui/elements/text-rect';
import { setDefaultTextMeasurer } from '../../ui/text/measurer';
import { FixedTextMeasurer } from '../../ui/text/testing/fixed-measurer';
import { makeTrackPiece, type RefExt } from '../../ui/track/placed';
import { dockPiece, fixtureStore } from '../../ui/track/testing/fixtures';

const count = Number(process.argv[2] ?? 5000);
const rounds = Number(process.argv[3] ?? 5);
const SCALE = 87;
// BENCH_KINDS=0,3 keeps only some kinds (0 paths, 1 dimensions, 2 text boxes, 3 symbols, 4 groups, 5 references).
const KINDS = (process.env.BENCH_KINDS ?? '0,1,2,3,4,5').split(',').map(Number);
const SYMBOLS = [
  'flowchart/terminal',
  'ch/traffic-signs/warning',
  'simple-animal/cow',
  'architecture/cloud',
];

// Node has no canvas to measure text with: a fixed-width measurer stands in.
setDefaultTextMeasurer(new FixedTextMeasurer());

function newDocument() {
  const doc = createPlanDocument({
    planScale: SCALE,
    modules: fixtureStore,
    log: () => {},
    warn: () => {},
    error: (m) => console.error(m),
  });
  installElements(elementTypes, doc.context.data);
  return doc;
}

function planText(elements: readonly PlacedElement[]): string {
  const root: ZvlNode = {
    _type: 'Plan',
    version: '5',
    _items: elements.map((e) => e.toNode(false)),
  };
  return writeZvl(root);
}

/** Six kinds in turn on a grid of 60 mm cells; each reference shows the group before it. */
function mixedPlan(n: number): string {
  const doc = newDocument();
  const out: PlacedElement[] = [];
  let next = 1;
  let lastGroup: string | null = null;
  const id = () => String(next++);
  for (let i = 0; i < n; i++) {
    const x = (i % 100) * 60;
    const y = Math.floor(i / 100) * 60;
    let e: PlacedElement;
    switch (KINDS[i % KINDS.length]) {
      case 0: {
        const p = newRectanglePath(null, null);
        p.setShapeBox(new Vec2(x, y), new Vec2(x + 40, y + 25));
        p.parameterView().setter('pathShape.cornerRadius', 'f', 5);
        e = p;
        break;
      }
      case 1:
        e = newDimensionLine(
          new Vec3(x * SCALE, y * SCALE, 0),
          new Vec3((x + 45) * SCALE, y * SCALE, 0),
        );
        break;
      case 2: {
        const t = new TextRect();
        t.pose = new Pose(new Vec3(x, y, 0));
        t.width = 50;
        t.height = 15;
        t.parameters.setText('text', richText('Box ' + i));
        e = t;
        break;
      }
      case 3: {
        const s = new Shape();
        s.setSymbol(SYMBOLS[i % SYMBOLS.length]!);
        s.width = 40;
        s.height = 30;
        s.pose = new Pose(new Vec3(x, y, 0));
        e = s;
        break;
      }
      case 4: {
        const g = new Group();
        g.pose = new Pose(new Vec3(x, y, 0));
        const members = [0, 20].map((dx) => {
          const p = newRectanglePath(null, null);
          p.setShapeBox(new Vec2(dx, 0), new Vec2(dx + 15, 15));
          p.id = id();
          return p;
        });
        g.insertChildren(members);
        e = g;
        break;
      }
      default: {
        const r = new Ref();
        r.target = lastGroup;
        r.pose = new Pose(new Vec3(x, y, 0));
        e = r;
      }
    }
    e.id = id();
    if (e instanceof Group) lastGroup = e.id;
    e.context = doc.context;
    out.push(e);
  }
  return planText(out);
}

function richText(s: string) {
  const t = new TextRect().text().clone();
  t.append(s);
  return t;
}

/** Straight pieces end to end in rows of 100. */
function trackPlan(n: number): string {
  const doc = newDocument();
  const out: RefExt[] = [];
  for (let i = 0; i < n; i++) {
    const e = makeTrackPiece('G1', 'fx', doc.context);
    e.id = String(i + 1);
    const row = Math.floor(i / 100);
    const prev = i % 100 === 0 ? null : out[i - 1]!;
    dockPiece(
      e,
      'c0',
      prev ? prev.connectorPose('c1')! : new Pose(new Vec3(0, row * 60, 0), new Vec3(1, 0, 0)),
    );
    if (prev) {
      prev.connections.set('c1', e.id);
      e.connections.set('c0', prev.id);
    }
    out.push(e);
  }
  return planText(out);
}

interface Phases {
  load: number;
  scene: number;
  texts: number;
}

async function once(text: string): Promise<Phases> {
  const doc = newDocument();
  let t = performance.now();
  await doc.load(readZvl(text)!);
  const load = performance.now() - t;
  const view = new OrthoView(1, { x: 0, y: 0 }, { width: 1600, height: 1000 });
  const editor = new VectorEditor(doc.model, { clock: new FakeClock() });
  t = performance.now();
  editor.attachView(view, new RecordingDisplay());
  const scene = performance.now() - t;
  t = performance.now();
  const blocks: TextBlock[] = [];
  for (const e of doc.model.elements) if (e instanceof PlacedElement) collectTextBlocks(e, blocks, () => true);
  const texts = performance.now() - t;
  const bounds = new Box3();
  for (const e of doc.model.elements)
    if (e instanceof PlacedElement) {
      const b = e.boundingBox();
      if (b && !b.isEmpty) bounds.addBox(b);
    }
  if (bounds.isEmpty) throw new Error('nothing in the plan');
  editor.destroy();
  return { load, scene, texts };
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

/** Both plans round by round, in turn, so that a machine busy with other work slows them alike. */
async function measureInTurn(texts: readonly string[]): Promise<Phases[]> {
  for (const text of texts) await once(text);
  const runs: Phases[][] = texts.map(() => []);
  for (let i = 0; i < rounds; i++)
    for (let k = 0; k < texts.length; k++) {
      (globalThis as { gc?: () => void }).gc?.();
      runs[k].push(await once(texts[k]));
    }
  return runs.map((r) => ({
    load: median(r.map((x) => x.load)),
    scene: median(r.map((x) => x.scene)),
    texts: median(r.map((x) => x.texts)),
  }));
}

const [mixed, track] = await measureInTurn([mixedPlan(count), trackPlan(count)]);
const row = (name: string, p: Phases) => ({
  name,
  loadMs: +p.load.toFixed(1),
  sceneMs: +p.scene.toFixed(1),
  textsMs: +p.texts.toFixed(1),
  totalMs: +total(p).toFixed(1),
});
const total = (p: Phases) => p.load + p.scene + p.texts;
console.log(
  'plan load and first 2D draw, %d elements, median of %d rounds (target ratio <= 1.5):',
  count,
  rounds,
);
console.log('  ' + JSON.stringify(row('mixed drawing and annotation elements', mixed)));
console.log('  ' + JSON.stringify(row('straight track pieces', track)));
console.log(
  '  ' +
    JSON.stringify({
      ratio: +(total(mixed) / total(track)).toFixed(2),
      target: '<= 1.5',
    }),
);
