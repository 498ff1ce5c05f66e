// The software 3D renderer on a lit terrain of about 100k triangles at
// 1280 x 860, against a floor measured in the same run: a plain loop that
// fills as many pixels and depth values as the frame covers.

import { sha256Hex } from '../../ui/foundation/sha256';
import { Color } from '../../ui/geometry/color';
import { Pose } from '../../ui/geometry/pose';
import { Vec3 } from '../../ui/geometry/vec3';
import { time, report, seededRandom } from '../geometry/harness';
import { LightSet, addLight, ambientLight, directionalLight } from '../../ui/scene/lights';
import { RenderMesh, setVertexColor } from '../../ui/scene/render-mesh';
import { RenderGroup } from '../../ui/scene/scene-object';
import { addStatic } from '../../ui/scene/scene';
import { SoftwareRenderer } from '../../ui/scene/software-renderer';

const W = 1280,
  H = 860;
const N = 224; // N x N cells, two triangles each: 100,352 triangles

function terrain(): RenderMesh {
  const rnd = seededRandom(7);
  const mesh = new RenderMesh();
  const size = 4000;
  const hAt = (i: number, j: number): number =>
    120 * Math.sin(i * 0.09) * Math.cos(j * 0.07) + 20 * rnd();
  for (let j = 0; j <= N; j++)
    for (let i = 0; i <= N; i++) {
      const k = mesh.addVertex(
        new Vec3((i / N) * size - size / 2, (j / N) * size - size / 2, hAt(i, j)),
      );
      setVertexColor(mesh, k, new Color(0.3 + 0.4 * rnd(), 0.5 + 0.3 * rnd(), 0.3, 1));
    }
  for (let j = 0; j < N; j++)
    for (let i = 0; i < N; i++) {
      const a = j * (N + 1) + i,
        b = a + 1,
        c = a + N + 2,
        d = a + N + 1;
      mesh.addTriangle(a, b, c);
      mesh.addTriangle(a, c, d);
    }
  return mesh;
}

async function main(): Promise<void> {
  const r = new SoftwareRenderer();
  await r.initialize({ width: W, height: H });
  const lights = new LightSet();
  addLight(lights, ambientLight(0.35));
  addLight(lights, directionalLight(new Vec3(-1, -0.5, -1), 0.8));
  r.setLights(lights);
  const mesh = terrain();
  addStatic(r.scene, new RenderGroup([mesh]));
  const pose = new Pose(new Vec3(0, -2600, 1500), new Vec3(0, -2600, 1500), new Vec3(0, 0, 1));
  r.render(pose);
  let covered = 0;
  for (let i = 0; i < r.depth.length; i++) if (r.depth[i] < 1) covered++;
  console.log(`triangles ${mesh.indices.length / 3}, covered pixels ${covered} of ${W * H}`);
  // the frame itself, so that a faster renderer can be seen to draw the same
  const depthBytes = new Uint8Array(r.depth.buffer, r.depth.byteOffset, r.depth.byteLength);
  console.log(
    `frame sha256 ${sha256Hex(new Uint8Array(r.image.buffer, r.image.byteOffset, r.image.byteLength)).slice(0, 16)}, depth ${sha256Hex(depthBytes).slice(0, 16)}`,
  );
  const px = new Uint32Array(W * H),
    depth = new Float32Array(W * H);
  const rows = [
    time('software renderer, full frame', () => r.render(pose), 7, 2),
    time(
      'floor: fill covered pixels and depths',
      () => {
        for (let i = 0; i < covered; i++) {
          px[i] = 0xff336699;
          depth[i] = i / covered;
        }
      },
      31,
      5,
    ),
  ];
  report('Software 3D renderer, 1280 x 860', rows, 'floor: fill covered pixels and depths');
}

void main();
