// The three benchmark scenes drawn by three.js's WebGLRenderer with comparable
// materials: a standard material under an ambient and a directional light,
// one instanced mesh for the placements, basic lines.
import * as THREE from 'three';
import { instances, linePaths, manyTriangles } from './scenes.mjs';

export function threeCase(kind, canvas) {
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
  renderer.setSize(canvas.width, canvas.height, false);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(1, 1, 1);
  scene.add(new THREE.AmbientLight(0xffffff, 0.5));
  const sun = new THREE.DirectionalLight(0xffffff, 1.5);
  sun.position.set(1, 1, 1);
  scene.add(sun);
  const material = new THREE.MeshStandardMaterial({
    color: 0x999999,
    metalness: 0.5,
    roughness: 0.5,
  });
  const geometry = (m) => {
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(m.positions, 3));
    g.setAttribute('normal', new THREE.BufferAttribute(m.normals, 3));
    g.setIndex(new THREE.BufferAttribute(m.indices, 1));
    return g;
  };
  if (kind === 'triangles') {
    for (const m of manyTriangles()) scene.add(new THREE.Mesh(geometry(m), material));
  } else if (kind === 'instances') {
    const { mesh, offsets } = instances();
    const im = new THREE.InstancedMesh(geometry(mesh), material, offsets.length);
    const mat = new THREE.Matrix4();
    offsets.forEach((o, i) => im.setMatrixAt(i, mat.makeTranslation(o[0], o[1], o[2])));
    scene.add(im);
  } else {
    const lm = new THREE.LineBasicMaterial({ color: 0x0000ff });
    for (const p of linePaths()) {
      const g = new THREE.BufferGeometry();
      g.setAttribute('position', new THREE.BufferAttribute(p, 3));
      scene.add(new THREE.Line(g, lm));
    }
  }
  const camera = new THREE.PerspectiveCamera(45, 1, 1, 1000);
  camera.up.set(0, 1, 0);
  camera.position.set(0, -60, 110);
  camera.lookAt(0, 0, 0);
  const gl = renderer.getContext();
  const pixel = new Uint8Array(4);
  return {
    frame() {
      renderer.render(scene, camera);
      // reading a pixel waits until the frame is drawn
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return renderer.info.render.calls;
    },
    dispose() {
      renderer.dispose();
      renderer.forceContextLoss();
    },
  };
}
