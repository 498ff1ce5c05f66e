// Worker side of the texture benchmark: draws every generated texture of the
// material library at 1024 x 1024, and fills the same number of pixels with a
// constant colour as the floor, all inside this worker thread.

import { parentPort } from 'node:worker_threads';
import { MATERIAL_LIBRARY } from '../../ui/mesh/material';
import {
  TextureCanvas,
  drawGeneratedTextureNow,
  registerBuiltInTextureGenerators,
} from '../../ui/mesh/procedural';
import { time } from '../geometry/harness';

const SIZE = 1024;
registerBuiltInTextureGenerators();
const ids = [
  ...new Set(
    MATERIAL_LIBRARY.map((e) => e.material.texture).filter(
      (t): t is string => !!t && t.startsWith('gen:'),
    ),
  ),
];
const rows = ids.map((id) => time(id, () => drawGeneratedTextureNow(id, SIZE), 3, 1));
const floor = time(
  'constant fill (floor)',
  () => new TextureCanvas(1000, 1000, SIZE).fill({ r: 0.5, g: 0.4, b: 0.3 }),
  5,
  2,
);
parentPort!.postMessage({ rows, floor });
