// The developer's test of the 3DS reader: the test file from the page's own origin, read and
// its meshes put straight into the scene (on the "debug" layer, which no plan element uses),
// so that what the reader makes can be looked at without importing anything into the plan.
// A file that cannot be fetched or holds no mesh says so and changes nothing.

import { read3ds } from '../exchange/mesh-readers';
import { meshToRenderMeshes } from '../scene/conversions';
import { addToLayer } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import { showWarningToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { Editor } from '../editor/editor';

const tr = lazyTranslationFunction('app', 'kolmo/developer');

export const TEST_IMPORT_PATH = '/devel/kolmo/test.3ds';
export const TEST_IMPORT_LAYER = 'debug';

export interface TestImportServices {
  fetch(url: string): Promise<{ ok: boolean; status: number; arrayBuffer(): Promise<ArrayBuffer> }>;
  /** The page's origin, e.g. "kolmo://app". */
  origin: string;
  warn(message: string): void;
  log(message: string): void;
  toast(message: string): void;
}

export function browserTestImportServices(): TestImportServices {
  return {
    fetch: (url) => fetch(url),
    origin: location.origin,
    warn: (m) => console.warn(m),
    log: (m) => console.log(m),
    toast: (m) => void showWarningToast(m),
  };
}

/** Fetches the test file and adds its meshes to the editor's scene; answers how many were added. */
export async function runTestImport(editor: Editor, services: TestImportServices = browserTestImportServices()): Promise<number> {
  const url = new URL(TEST_IMPORT_PATH, services.origin).href;
  const failed = (reason: string): number => {
    services.warn(`Test 3DS import: ${url}: ${reason}`);
    services.toast(tr('test-import-failed', 'Test 3DS import: {0} could not be read ({1})').replace('{0}', TEST_IMPORT_PATH).replace('{1}', reason));
    return 0;
  };
  let bytes: Uint8Array;
  try {
    const response = await services.fetch(url);
    if (!response.ok) return failed('HTTP ' + response.status);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (e) {
    return failed(e instanceof Error ? e.message : String(e));
  }
  const meshes = read3ds(bytes).flatMap((m) => meshToRenderMeshes(m));
  if (meshes.length === 0) return failed(tr('test-import-no-meshes', 'no meshes in the file'));
  addToLayer(editor.scene, TEST_IMPORT_LAYER, new RenderGroup(meshes));
  editor.refreshLayer(TEST_IMPORT_LAYER);
  services.log(`Test 3DS import: ${meshes.length} meshes from ${url}`);
  return meshes.length;
}
