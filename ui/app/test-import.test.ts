import { describe, expect, it } from 'vitest';
import { drawingModel } from '../editor/testing/drawing-fixture';
import { Editor } from '../editor/editor';
import { layerObjects } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import { runTestImport, TEST_IMPORT_LAYER, type TestImportServices } from './test-import';

/** A 3DS file of one object with one triangle: main chunk, editor chunk, object, mesh, vertices, faces. */
function oneTriangle3ds(): Uint8Array {
  const le = (n: number, size: number) => Array.from({ length: size }, (_, i) => (n >>> (8 * i)) & 0xff);
  const chunk = (id: number, body: number[]): number[] => [...le(id, 2), ...le(body.length + 6, 4), ...body];
  const floats = (...v: number[]) => [...new Uint8Array(new Float32Array(v).buffer)];
  const vertices = chunk(0x4110, [...le(3, 2), ...floats(0, 0, 0, 10, 0, 0, 0, 10, 0)]);
  const faces = chunk(0x4120, [...le(1, 2), ...le(0, 2), ...le(1, 2), ...le(2, 2), ...le(0, 2)]);
  // The object's name "T" and its closing zero come before its mesh.
  return new Uint8Array(chunk(0x4d4d, chunk(0x3d3d, chunk(0x4000, [0x54, 0, ...chunk(0x4100, [...vertices, ...faces])]))));
}

function services(answer: () => Promise<{ ok: boolean; status: number; arrayBuffer(): Promise<ArrayBuffer> }>) {
  const seen = { urls: [] as string[], warnings: [] as string[], toasts: [] as string[], logs: [] as string[] };
  const s: TestImportServices = {
    fetch: (url) => {
      seen.urls.push(url);
      return answer();
    },
    origin: 'kolmo://app',
    warn: (m) => seen.warnings.push(m),
    log: (m) => seen.logs.push(m),
    toast: (m) => seen.toasts.push(m),
  };
  return { s, seen };
}
const bytesAnswer = (b: Uint8Array) => async () => ({ ok: true, status: 200, arrayBuffer: async () => b.slice().buffer });

describe('the developer test import', () => {
  it('fetches the test file from the page origin and adds its meshes to the scene, not to the plan', async () => {
    const model = drawingModel();
    const editor = new Editor(model);
    const { s, seen } = services(bytesAnswer(oneTriangle3ds()));
    expect(await runTestImport(editor, s)).toBe(1);
    expect(seen.urls).toEqual(['kolmo://app/devel/kolmo/test.3ds']);
    const [group] = layerObjects(editor.scene, TEST_IMPORT_LAYER) as RenderGroup[];
    expect(group.meshes.map((m) => m.triangleCount)).toEqual([1]);
    expect(model.elements).toEqual([]);
    expect([seen.toasts, seen.warnings]).toEqual([[], []]);
  });

  it.each([
    ['a missing file', async () => ({ ok: false, status: 404, arrayBuffer: async () => new ArrayBuffer(0) }), 'HTTP 404'],
    ['no answer at all', async () => Promise.reject(new Error('connection refused')), 'connection refused'],
    ['a file that is not 3DS', bytesAnswer(new TextEncoder().encode('solid nothing')), 'no meshes in the file'],
  ])('says why after %s and adds nothing', async (_name, answer, reason) => {
    const editor = new Editor(drawingModel());
    const { s, seen } = services(answer);
    expect(await runTestImport(editor, s)).toBe(0);
    expect(seen.toasts).toEqual([`Test 3DS import: /devel/kolmo/test.3ds could not be read (${reason})`]);
    expect(seen.warnings).toEqual([`Test 3DS import: kolmo://app/devel/kolmo/test.3ds: ${reason}`]);
    expect(layerObjects(editor.scene, TEST_IMPORT_LAYER)).toEqual([]);
  });
});
