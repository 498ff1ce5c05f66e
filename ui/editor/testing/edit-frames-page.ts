// The editor page with what the tests of frames after a change of the plan
// use: a plan of a few hundred joined pieces (more than one baked chunk of
// copies), changes made the way the program makes them, and the frame the
// editor draws next against the same plan built and drawn from nothing.

export * from './editor-page';
import { PlacedElement } from '../../document/element';
import { cutExternalLinks, inChangeGroup, reposeElements } from '../../document/model';
import { Box3 } from '../../geometry/box';
import { Pose } from '../../geometry/pose';
import { Vec3 } from '../../geometry/vec3';
import { WebGlRenderer } from '../../scene/webgl-renderer';
import { dockAt } from '../../track/gap-close';
import { makeTrackPiece, RefExt } from '../../track/placed';
import { confirmInsertion } from '../../track/quick-pick';
import type { EditorCanvas } from '../editor-canvas';
import { pageEditor } from './editor-page';

const C = 'Märklin C-Gleis H0';
const STRAIGHT = '24188';
const CURVE = '24130';

function canvasOf(): EditorCanvas {
  return pageEditor().display as EditorCanvas;
}

function renderer(): WebGlRenderer {
  const r = canvasOf().viewer.renderer();
  if (!(r instanceof WebGlRenderer) || !r.gl)
    throw new Error('the plan view does not draw with WebGL');
  return r;
}

function pieces(): RefExt[] {
  return pageEditor().model.elements.filter((e): e is RefExt => e instanceof RefExt);
}

/** The ids of the laid rows' pieces, row by row. */
let rows: string[][] = [];

function pieceAt(row: number, i: number): RefExt {
  const e = pageEditor().model.findElement(rows[row][i]);
  if (!(e instanceof RefExt)) throw new Error('no piece ' + row + ':' + i);
  return e;
}

/**
 * Rows of straights laid one after the other through the insertion the
 * quick-pick bar uses (each joined to the one before), below the example;
 * the view then shows the first pieces of the first rows at about 0.5 px/mm.
 */
export function growPlan(count: number, perRow: number): number {
  const editor = pageEditor();
  const model = editor.model;
  rows = [];
  for (let row = 0; row * perRow < count; row++) {
    let at = new Pose(new Vec3(0, -80 - 70 * row, 0), new Vec3(1, 0, 0));
    const laid: RefExt[] = [];
    for (let i = 0; i < perRow; i++) {
      const e = makeTrackPiece(STRAIGHT, C, model.context);
      dockAt(e, 'c0', at);
      laid.push(e);
      at = e.connectorPose('c1')!;
    }
    rows.push(confirmInsertion(model, laid).elements.map((e) => e.id));
  }
  canvasOf().fitBox(new Box3(new Vec3(-700, -80 - 70 * 5, 0), new Vec3(1500, 0, 10)), 0);
  return pieces().length;
}

/** The changes a test makes, each as the program makes it. */
const changes: Record<string, () => void> = {
  'lay a piece at an open end': () => {
    const model = pageEditor().model;
    const first = pieceAt(2, 0);
    const e = makeTrackPiece(CURVE, C, model.context);
    dockAt(e, 'c0', first.connectorPose('c0')!);
    const { elements } = confirmInsertion(model, [e]);
    pageEditor().selectElements(elements, true);
  },
  'move a piece off its neighbours': () => {
    // as a drag lets go of the pieces left behind
    const model = pageEditor().model;
    const e = pieceAt(1, 3);
    inChangeGroup(model, () => {
      cutExternalLinks(model, [e]);
      e.setPose(new Pose(e.pose.position.add(new Vec3(35, -20, 0)), e.pose.dir));
      reposeElements(model, [e]);
    });
  },
  'delete a piece': () => pageEditor().deleteElements([pieceAt(3, 4)]),
  'recolour a piece': () => pageEditor().model.setAttribute([pieceAt(2, 6)], 'fillcolor', 'ff0000'),
  'select two pieces': () => pageEditor().selectElements([pieceAt(0, 2), pieceAt(3, 7)], true),
  undo: () => void pageEditor().model.undo(),
  redo: () => void pageEditor().model.redo(),
};

/** Resolves after the editor drew its next frame (asked for by whatever changed). */
function drawn(): Promise<void> {
  const viewer = canvasOf().viewer;
  const before = viewer.drawCount;
  return new Promise((done) => {
    const check = () => (viewer.drawCount > before ? done() : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });
}

function pixels(r: WebGlRenderer): Uint8Array {
  const gl = r.gl!;
  const px = new Uint8Array(4 * gl.drawingBufferWidth * gl.drawingBufferHeight);
  gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, px);
  return px;
}

export interface EditFrame {
  /** The canvas share the editor's frame after the change drew (1: all of it; 0: nothing). */
  drawnShare: number;
  /** Pixels where that frame differs from the plan built and drawn anew. */
  differing: number;
  pixels: number;
  placed: number;
}

/**
 * Makes the change, lets the editor draw its next frame (which may draw only
 * where something changed, on the scene it brought up to date), reads it; then
 * builds the whole scene again, has the renderer forget everything it made
 * of it (batches, baked copies, the last frame) and draws it whole.
 */
export async function changeAndCompare(name: string): Promise<EditFrame> {
  const change = changes[name];
  if (!change) throw new Error('no change ' + name);
  const r = renderer();
  const gl = r.gl!;
  // whatever was still owed is drawn before the change
  pageEditor().requestRedraw();
  await drawn();
  let share = 1;
  let frameDrawn = false;
  const scissor = gl.scissor.bind(gl);
  const clear = gl.clear.bind(gl);
  const w = gl.drawingBufferWidth,
    h = gl.drawingBufferHeight;
  let cut: number | null = null;
  gl.scissor = (x: number, y: number, sw: number, sh: number) => {
    cut = (sw * sh) / (w * h);
    scissor(x, y, sw, sh);
  };
  gl.clear = (mask: number) => {
    if (!frameDrawn) {
      frameDrawn = true;
      share = gl.isEnabled(gl.SCISSOR_TEST) && cut !== null ? cut : 1;
    }
    clear(mask);
  };
  try {
    change();
    await drawn();
  } finally {
    gl.scissor = scissor;
    gl.clear = clear;
  }
  if (!frameDrawn) share = 0;
  const after = pixels(r);
  pageEditor().refreshScene();
  // as when textures arrive: batches, baked copies and the kept frame all made again
  r.uploadTextures();
  canvasOf().viewer.draw();
  const whole = pixels(r);
  let differing = 0;
  for (let i = 0; i < after.length; i += 4)
    if (
      after[i] !== whole[i] ||
      after[i + 1] !== whole[i + 1] ||
      after[i + 2] !== whole[i + 2] ||
      after[i + 3] !== whole[i + 3]
    )
      differing++;
  const placed = pageEditor().model.elements.filter((e) => e instanceof PlacedElement).length;
  return { drawnShare: share, differing, pixels: after.length / 4, placed };
}

export function changeNames(): string[] {
  return Object.keys(changes);
}
