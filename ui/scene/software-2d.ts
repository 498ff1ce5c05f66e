// The software plan-view renderer: paints the scene in painter order without
// a depth buffer: every opaque mesh first, then every transparent one.

import type { Matrix4 } from '../geometry/matrix';
import type { Pose } from '../geometry/pose';
import { CpuRasterRenderer, blendPixel, clampByte, packRgba } from './cpu-raster';
import { instanceDrawn, instancesByLayer, type CpuTexture } from './renderer';
import type { Instance } from './scene-object';
import { EDGE_EPS, owns } from './software-renderer';
import type { RenderMesh } from './render-mesh';
import { visibleLayers } from './scene';

export class Software2DRenderer extends CpuRasterRenderer {
  override name(): string {
    return 'Software2DRenderer';
  }

  override render(pose: Pose): void {
    // the plan view is always drawn orthographically
    const wasOrtho = this.orthographic;
    const scale = this.scale2d;
    this.orthographic = true;
    if (!(this.scale2d > 0)) this.scale2d = 1;
    try {
      this.computeFrame(pose);
    } finally {
      this.orthographic = wasOrtho;
      this.scale2d = scale;
    }
    if (!this.ensureImage()) return;
    this.clearImage();
    const meshes: RenderMesh[] = [];
    // each layer's instances right after its objects, in painter order
    const { byLayer, last } = instancesByLayer(this.scene);
    const placed = (list: readonly Instance[] | undefined): void => {
      for (const inst of list ?? []) if (instanceDrawn(this, inst)) meshes.push(...inst.renderMeshes());
    };
    for (const layer of visibleLayers(this.scene)) {
      for (const o of layer.objects) meshes.push(...o.renderMeshes());
      placed(byLayer.get(layer.id));
    }
    placed(last);
    for (const m of meshes) if (!m.transparent && !m.pickOnly) this.drawMesh(m, false);
    for (const m of meshes) if (m.transparent && !m.pickOnly) this.drawMesh(m, true);
    this.presentImage();
  }

  private drawMesh(mesh: RenderMesh, transparentPass: boolean): void {
    if (mesh.primitive === 1) this.drawLines(mesh, this.matrix);
    else this.drawTriangles(mesh, this.matrix, transparentPass);
  }

  private screen(m: Matrix4, P: Float32Array, i: number, out: number[], k: number): void {
    const r = m.rows;
    const x = P[3 * i],
      y = P[3 * i + 1],
      z = P[3 * i + 2];
    const cx = r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3];
    const cy = r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3];
    out[k] = this.imageWidth / 2 + (this.imageWidth / 2) * cx;
    out[k + 1] = this.imageHeight / 2 - (this.imageHeight / 2) * cy;
  }

  drawLines(mesh: RenderMesh, matrix: Matrix4): void {
    const P = mesh.positions.array;
    const C = mesh.colors.array;
    const I = mesh.indices;
    const s = [0, 0, 0, 0];
    for (let k = 0; k + 1 < I.length; k += 2) {
      const a = I[k];
      this.screen(matrix, P, a, s, 0);
      this.screen(matrix, P, I[k + 1], s, 2);
      let r = 0,
        g = 0,
        b = 0,
        al = 1;
      if (a < mesh.coloredCount) {
        r = clampByte(C[4 * a] * 255);
        g = clampByte(C[4 * a + 1] * 255);
        b = clampByte(C[4 * a + 2] * 255);
        al = Math.max(0, Math.min(1, C[4 * a + 3]));
      }
      this.wuLine(s[0], s[1], s[2], s[3], r, g, b, al);
    }
  }

  private plot(x: number, y: number, r: number, g: number, b: number, coverage: number): void {
    if (x < 0 || y < 0 || x >= this.imageWidth || y >= this.imageHeight) return;
    const a = Math.round(coverage * 255);
    if (a <= 0) return;
    const idx = y * this.imageWidth + x;
    if (a >= 255) this.pixels32[idx] = packRgba(r, g, b, 255);
    else blendPixel(this.image, 4 * idx, r, g, b, a);
  }

  /** An anti-aliased line (the classic two-pixel-wide coverage walk). */
  private wuLine(
    x0: number,
    y0: number,
    x1: number,
    y1: number,
    r: number,
    g: number,
    b: number,
    alpha: number,
  ): void {
    const W = this.imageWidth,
      H = this.imageHeight;
    if (
      Math.max(x0, x1) < -1 ||
      Math.min(x0, x1) > W ||
      Math.max(y0, y1) < -1 ||
      Math.min(y0, y1) > H
    )
      return;
    if (!(Number.isFinite(x0) && Number.isFinite(y0) && Number.isFinite(x1) && Number.isFinite(y1)))
      return;
    // pixel centres sit at integer + 0.5
    x0 -= 0.5;
    y0 -= 0.5;
    x1 -= 0.5;
    y1 -= 0.5;
    const steep = Math.abs(y1 - y0) > Math.abs(x1 - x0);
    if (steep) {
      [x0, y0] = [y0, x0];
      [x1, y1] = [y1, x1];
    }
    if (x0 > x1) {
      [x0, x1] = [x1, x0];
      [y0, y1] = [y1, y0];
    }
    const dx = x1 - x0;
    if (dx < 1e-5) return;
    const gradient = (y1 - y0) / dx;
    const put = (px: number, py: number, c: number): void =>
      steep ? this.plot(py, px, r, g, b, c * alpha) : this.plot(px, py, r, g, b, c * alpha);
    const fpart = (v: number): number => v - Math.floor(v);
    const rfpart = (v: number): number => 1 - fpart(v);
    // first end point
    let xend = Math.round(x0);
    let yend = y0 + gradient * (xend - x0);
    let xgap = rfpart(x0 + 0.5);
    const xpxl1 = xend;
    const ypxl1 = Math.floor(yend);
    put(xpxl1, ypxl1, rfpart(yend) * xgap);
    put(xpxl1, ypxl1 + 1, fpart(yend) * xgap);
    let intery = yend + gradient;
    // second end point
    xend = Math.round(x1);
    yend = y1 + gradient * (xend - x1);
    xgap = fpart(x1 + 0.5);
    const xpxl2 = xend;
    const ypxl2 = Math.floor(yend);
    put(xpxl2, ypxl2, rfpart(yend) * xgap);
    put(xpxl2, ypxl2 + 1, fpart(yend) * xgap);
    const limit = steep ? H : W;
    const from = Math.max(xpxl1 + 1, 0);
    intery += gradient * (from - (xpxl1 + 1));
    for (let x = from; x < xpxl2 && x < limit; x++) {
      const fy = Math.floor(intery);
      put(x, fy, rfpart(intery));
      put(x, fy + 1, fpart(intery));
      intery += gradient;
    }
  }

  drawTriangles(mesh: RenderMesh, matrix: Matrix4, transparentPass: boolean): void {
    const P = mesh.positions.array;
    const C = mesh.colors.array;
    const I = mesh.indices;
    const T = mesh.vertexTextures;
    const U = mesh.uvs?.array;
    const s = [0, 0, 0, 0, 0, 0];
    for (let k = 0; k + 2 < I.length; k += 3) {
      const a = I[k],
        b = I[k + 1],
        c = I[k + 2];
      this.screen(matrix, P, a, s, 0);
      this.screen(matrix, P, b, s, 2);
      this.screen(matrix, P, c, s, 4);
      let tex: CpuTexture | null = null;
      if (T && U && T[a] && T[b] && T[c])
        tex = this.cpuTexture(T[a]) ?? this.cpuTexture(T[b]) ?? this.cpuTexture(T[c]);
      let r = 255,
        g = 255,
        bl = 255,
        al = 1;
      if (a < mesh.coloredCount) {
        r = clampByte(C[4 * a] * 255);
        g = clampByte(C[4 * a + 1] * 255);
        bl = clampByte(C[4 * a + 2] * 255);
        al = Math.max(0, Math.min(1, C[4 * a + 3]));
      }
      const uv = tex
        ? [U![2 * a], U![2 * a + 1], U![2 * b], U![2 * b + 1], U![2 * c], U![2 * c + 1]]
        : null;
      this.fillTriangle(s, tex, uv, r, g, bl, al, transparentPass);
    }
  }

  private fillTriangle(
    s: number[],
    tex: CpuTexture | null,
    uv: number[] | null,
    r: number,
    g: number,
    b: number,
    alpha: number,
    transparentPass: boolean,
  ): void {
    const W = this.imageWidth,
      H = this.imageHeight;
    let [x0, y0, x1, y1, x2, y2] = s;
    let area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(Math.abs(area) > 0)) return;
    let uvs = uv;
    if (area < 0) {
      [x1, y1, x2, y2] = [x2, y2, x1, y1];
      if (uvs) uvs = [uvs[0], uvs[1], uvs[4], uvs[5], uvs[2], uvs[3]];
      area = -area;
    }
    const inv = 1 / area;
    const t0 = owns(x1, y1, x2, y2),
      t1 = owns(x2, y2, x0, y0),
      t2 = owns(x0, y0, x1, y1);
    const minX = Math.max(0, Math.floor(Math.min(x0, x1, x2)));
    const maxX = Math.min(W - 1, Math.ceil(Math.max(x0, x1, x2)));
    const minY = Math.max(0, Math.floor(Math.min(y0, y1, y2)));
    const maxY = Math.min(H - 1, Math.ceil(Math.max(y0, y1, y2)));
    const a255 = clampByte(alpha * 255);
    const packed = packRgba(r, g, b, 255);
    for (let y = minY; y <= maxY; y++) {
      const py = y + 0.5;
      for (let x = minX; x <= maxX; x++) {
        const px = x + 0.5;
        const e0 = ((x2 - x1) * (py - y1) - (y2 - y1) * (px - x1)) * inv;
        const e1 = ((x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)) * inv;
        const e2 = ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)) * inv;
        if (
          (e0 < EDGE_EPS && (e0 <= -EDGE_EPS || !t0)) ||
          (e1 < EDGE_EPS && (e1 <= -EDGE_EPS || !t1)) ||
          (e2 < EDGE_EPS && (e2 <= -EDGE_EPS || !t2))
        )
          continue;
        const idx = y * W + x;
        if (tex && uvs) {
          let u = e0 * uvs[0] + e1 * uvs[2] + e2 * uvs[4];
          let v = e0 * uvs[1] + e1 * uvs[3] + e2 * uvs[5];
          u -= Math.floor(u);
          v -= Math.floor(v);
          const tx = Math.min(tex.width - 1, Math.floor(u * tex.width));
          const ty = Math.min(tex.height - 1, Math.floor(v * tex.height));
          const o = 4 * (ty * tex.width + tx);
          let ta = tex.pixels[o + 3];
          if (transparentPass) ta = Math.round(ta * alpha);
          if (ta >= 255)
            this.pixels32[idx] = packRgba(tex.pixels[o], tex.pixels[o + 1], tex.pixels[o + 2], 255);
          else if (ta > 0)
            blendPixel(
              this.image,
              4 * idx,
              tex.pixels[o],
              tex.pixels[o + 1],
              tex.pixels[o + 2],
              ta,
            );
          continue;
        }
        if (transparentPass && a255 < 255) {
          if (a255 > 0) blendPixel(this.image, 4 * idx, r, g, b, a255);
        } else this.pixels32[idx] = packed;
      }
    }
  }
}
