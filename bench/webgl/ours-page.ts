// The three benchmark scenes drawn by the WebGL renderer.
import { Color } from '../../ui/geometry/color';
import { matrix4Translation } from '../../ui/geometry/matrix';
import { Pose } from '../../ui/geometry/pose';
import { Vec3, vec3Normalize } from '../../ui/geometry/vec3';
import { RenderMesh } from '../../ui/scene/render-mesh';
import { addInstance, addToLayer } from '../../ui/scene/scene';
import { RenderGroup } from '../../ui/scene/scene-object';
import { WebGlRenderer } from '../../ui/scene/webgl-renderer';
import { addLight, ambientLight, directionalLight, LightSet } from '../../ui/scene/lights';
// @ts-expect-error plain module shared with the three.js side
import { instances, linePaths, manyTriangles } from './scenes.mjs';

interface Arrays {
  positions: Float32Array;
  normals: Float32Array;
  indices: Uint32Array;
}

function renderMesh(a: Arrays): RenderMesh {
  const m = new RenderMesh(0);
  const n = a.positions.length / 3;
  m.positions.resize(3 * n);
  m.positions.array.set(a.positions);
  m.normals!.resize(3 * n);
  m.normals!.array.set(a.normals);
  m.colors.resize(4 * n);
  m.colors.array.fill(0.6);
  for (const b of [m.metalness, m.roughness]) {
    b.resize(n);
    b.array.fill(0.5);
  }
  m.emission.resize(n);
  m.vertexCount = n;
  m.coloredCount = n;
  m.indices = Array.from(a.indices);
  return m;
}

export async function oursCase(kind: string, canvas: HTMLCanvasElement) {
  const r = new WebGlRenderer();
  if (!(await r.initialize(canvas))) throw new Error('no context');
  r.setCapabilities({ directionalLight: true, cubeMap: false, directionalShadow: false });
  const lights = new LightSet();
  addLight(lights, ambientLight(0.5));
  addLight(lights, directionalLight({ x: -1, y: -1, z: -1 }, 1.5));
  r.setLights(lights);
  r.setClearColor(new Color(1, 1, 1, 1));
  const scene = r.scene;
  if (kind === 'triangles') {
    for (const m of manyTriangles() as Arrays[])
      addToLayer(scene, 'static', new RenderGroup([renderMesh(m)]));
  } else if (kind === 'instances') {
    const { mesh, offsets } = instances() as { mesh: Arrays; offsets: number[][] };
    const node = new RenderGroup([renderMesh(mesh)]);
    for (const o of offsets) addInstance(scene, node, matrix4Translation(o[0], o[1], o[2]), null);
  } else {
    const group = new RenderGroup();
    for (const p of linePaths() as Float32Array[]) {
      const m = new RenderMesh(1);
      for (let i = 0; i < p.length / 3; i++) {
        m.addVertex({ x: p[3 * i], y: p[3 * i + 1], z: p[3 * i + 2] });
        if (i > 0) m.indices.push(i - 1, i);
      }
      m.colors.resize(4 * m.vertexCount);
      for (let i = 0; i < m.vertexCount; i++) m.colors.array.set([0, 0, 1, 1], 4 * i);
      m.coloredCount = m.vertexCount;
      group.add(m);
    }
    addToLayer(scene, 'static', group);
  }
  r.syncSceneSlots();
  r.rebuildAll();
  const gl = r.gl!;
  let calls = 0;
  const draw = gl.drawElements.bind(gl);
  gl.drawElements = (mode, count, type, offset) => {
    calls++;
    draw(mode, count, type, offset);
  };
  const eye = new Vec3(0, -60, 110);
  const pose = new Pose(eye, vec3Normalize(eye), new Vec3(0, 0, 1));
  const pixel = new Uint8Array(4);
  return {
    frame(): number {
      calls = 0;
      r.render(pose);
      // reading a pixel waits until the frame is drawn
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return calls;
    },
    dispose(): void {
      r.destroy();
    },
  };
}
