// What a page of the program cannot do without before it draws a plan, for the start-up
// benchmark's parts: the plan area's WebGL context, at the plan area's size and with the
// renderer's own attributes, and the renderer's programs compiled and drawn with once (a
// software driver builds their machine code at that first draw).

import { WebGlRenderer } from '../../ui/scene/webgl-renderer';

const kept: unknown[] = [];

export async function glSetup(width: number, height: number): Promise<{ ms: number; kind: string }> {
  const t0 = performance.now();
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.style.cssText = `display:block;width:${width}px;height:${height}px`;
  document.body.appendChild(canvas);
  const renderer = new WebGlRenderer();
  if (!(await renderer.initialize(canvas))) throw new Error('no WebGL context');
  while (renderer.prepareDrawing());
  const gl = renderer.gl!;
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  kept.push(renderer);
  const kind = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext ? 'webgl2' : 'webgl';
  return { ms: performance.now() - t0, kind };
}
