// The wireframe renderer: strokes every line and triangle edge of the scene
// with the Canvas 2D API, one path per render mesh and colour run.

import { Frustum, sphereOutsideFrustum, triangleOutsideFrustum } from '../geometry/frustum';
import type { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Renderer, instanceDrawn, type Canvas2D, type RenderCanvas } from './renderer';
import type { RenderMesh } from './render-mesh';
import { visibleLayers, type Scene } from './scene';
import type { SceneObject } from './scene-object';

function cssRgb(r: number, g: number, b: number): string {
  return 'rgb(' + Math.floor(255 * r) + ',' + Math.floor(255 * g) + ',' + Math.floor(255 * b) + ')';
}

export class CanvasWireframeRenderer extends Renderer {
  ctx: Canvas2D | null = null;

  override name(): string {
    return 'CanvasWireframeRenderer';
  }
  override dynamicLightCount(): number {
    return 0;
  }
  override async initialize(canvas: RenderCanvas): Promise<boolean> {
    this.canvas = canvas;
    this.ctx = canvas.getContext?.('2d') ?? null;
    return this.ctx !== null;
  }

  override setScene(scene: Scene): void {
    this.scene = scene;
  }

  override render(pose: Pose): void {
    const ctx = this.ctx;
    if (!ctx || !this.canvas) return;
    const W = this.canvas.width,
      H = this.canvas.height;
    const cc = this.clearColor;
    if (cc.a < 1) ctx.clearRect(0, 0, W, H);
    if (cc.a > 0) {
      ctx.globalAlpha = cc.a;
      ctx.fillStyle = cssRgb(cc.r, cc.g, cc.b);
      ctx.fillRect(0, 0, W, H);
      ctx.globalAlpha = 1;
    }
    this.computeFrame(pose);
    const frustum = this.orthographic ? null : this.frustum();
    const objects: SceneObject[] = [];
    for (const inst of this.scene.instances()) if (instanceDrawn(this, inst)) objects.push(inst);
    for (const layer of visibleLayers(this.scene)) objects.push(...layer.objects);
    for (const o of objects) {
      if (frustum && sphereOutsideFrustum(frustum, o.boundingSphere())) continue;
      for (const mesh of o.renderMeshes()) if (!mesh.pickOnly) this.strokeMesh(ctx, mesh, frustum);
    }
  }

  private strokeMesh(ctx: Canvas2D, mesh: RenderMesh, frustum: Frustum | null): void {
    const P = mesh.positions.array;
    const C = mesh.colors.array;
    const I = mesh.indices;
    let current = '#000';
    ctx.beginPath();
    ctx.strokeStyle = current;
    const pt = (i: number): Vec3 => new Vec3(P[3 * i], P[3 * i + 1], P[3 * i + 2]);
    const colorOf = (i: number): string =>
      i < mesh.coloredCount
        ? cssRgb(C[4 * i] || 0, C[4 * i + 1] || 0, C[4 * i + 2] || 0)
        : cssRgb(0, 0, 0);
    const segment = (a: number, b: number): void => {
      const c = colorOf(a);
      if (c !== current) {
        ctx.stroke();
        ctx.beginPath();
        current = c;
        ctx.strokeStyle = c;
      }
      this.lineTo(ctx, a, b, P);
    };
    if (mesh.primitive === 1) {
      for (let k = 0; k + 1 < I.length; k += 2) {
        if (frustum) {
          const a = pt(I[k]),
            b = pt(I[k + 1]);
          if (triangleOutsideFrustum(frustum, a, b, b)) continue;
        }
        segment(I[k], I[k + 1]);
      }
    } else {
      for (let k = 0; k + 2 < I.length; k += 3) {
        if (frustum && triangleOutsideFrustum(frustum, pt(I[k]), pt(I[k + 1]), pt(I[k + 2])))
          continue;
        segment(I[k], I[k + 1]);
        segment(I[k + 1], I[k + 2]);
        segment(I[k + 2], I[k]);
      }
    }
    ctx.stroke();
  }

  private lineTo(ctx: Canvas2D, a: number, b: number, P: Float32Array): void {
    const W = this.canvas!.width,
      H = this.canvas!.height;
    const r = this.matrix.rows;
    const clipOf = (i: number): number[] => {
      const x = P[3 * i],
        y = P[3 * i + 1],
        z = P[3 * i + 2];
      return [0, 1, 2, 3].map((k) => r[k][0] * x + r[k][1] * y + r[k][2] * z + r[k][3]);
    };
    let p = clipOf(a),
      q = clipOf(b);
    if (this.orthographic) {
      ctx.moveTo(W / 2 + (W / 2) * p[0], H / 2 - (H / 2) * p[1]);
      ctx.lineTo(W / 2 + (W / 2) * q[0], H / 2 - (H / 2) * q[1]);
      return;
    }
    // clip at the near plane (z = -w in clip space), then divide
    const dp = p[2] + p[3],
      dq = q[2] + q[3];
    if (dp < 0 && dq < 0) return;
    if (dp < 0 || dq < 0) {
      const t = dp / (dp - dq);
      const m = p.map((v, i) => v + (q[i] - v) * t);
      if (dp < 0) p = m;
      else q = m;
    }
    if (!(p[3] > 0) || !(q[3] > 0)) return;
    ctx.moveTo(W / 2 + ((W / 2) * p[0]) / p[3], H / 2 - ((H / 2) * p[1]) / p[3]);
    ctx.lineTo(W / 2 + ((W / 2) * q[0]) / q[3], H / 2 - ((H / 2) * q[1]) / q[3]);
  }
}
