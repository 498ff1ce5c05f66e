// The software 3D renderer: rasterises the scene with a depth buffer and
// per-vertex lighting. It needs no GPU and always initialises, which makes
// it the last fallback of every renderer chain.

import type { Matrix4 } from '../geometry/matrix';
import type { Pose } from '../geometry/pose';
import {
  directionalLightOf,
  linearToSrgbByteFast,
  srgbToLinearFast,
  toneMapWithCode,
  toneMappingCode,
} from './lights';
import { CpuRasterRenderer, blendPixel, clampByte, packRgba } from './cpu-raster';
import { backdropMatrix, instanceDrawn, instancesByLayer, transparentDrawList, type CpuTexture } from './renderer';
import type { Instance } from './scene-object';
import type { RenderMesh } from './render-mesh';
import { visibleLayers } from './scene';

/** Corners up to this many half-widths off the view are rasterised without clipping. */
const GUARD = 64;

/** Floats per clipped vertex: x, y, z, w, r, g, b, u, v. */
const STRIDE = 9;

export class SoftwareRenderer extends CpuRasterRenderer {
  depth = new Float32Array(1);
  lineDepthBias = true;
  lineBiasSlope = 1;
  lineBiasConstant = 1e-6;

  // per-mesh scratch
  private clip = new Float64Array(0);
  private polyA = new Float64Array(STRIDE * 16);
  private polyB = new Float64Array(STRIDE * 16);
  private scr = new Float64Array(0);
  private outcodes = new Uint8Array(0);
  private toneScratch = [0, 0, 0];
  private shades = new WeakMap<RenderMesh, { key: Float64Array; shade: Float32Array }>();
  private shadeKey = new Float64Array(9);
  /**
   * Rows of the image not yet cleared in this frame (1): each is cleared just
   * before the first drawing touches it, while it then stays in the cache,
   * and the rest at the end of the frame.
   */
  private rowsToClear = new Uint8Array(0);
  private clearPixel = 0;

  override name(): string {
    return 'SoftwareRenderer';
  }

  protected override onImageResized(w: number, h: number): void {
    this.depth = new Float32Array(w * h);
    this.rowsToClear = new Uint8Array(h);
  }

  /** Clears row y of the image and the depth buffer. */
  private clearRow(y: number): void {
    const W = this.imageWidth;
    this.rowsToClear[y] = 0;
    this.pixels32.fill(this.clearPixel, y * W, (y + 1) * W);
    this.depth.fill(1, y * W, (y + 1) * W);
  }

  override render(pose: Pose): void {
    this.computeFrame(pose);
    if (!this.ensureImage()) return;
    const drawBackdrop = !this.orthographic && !!this.backdrop;
    // cleared even under a backdrop (a backdrop need not cover every pixel), row by row as drawn
    const c = this.clearColor;
    this.clearPixel = packRgba(
      clampByte(c.r * 255),
      clampByte(c.g * 255),
      clampByte(c.b * 255),
      clampByte(c.a * 255),
    );
    this.rowsToClear.fill(1);
    if (drawBackdrop) {
      const m = backdropMatrix(this);
      for (const layer of this.backdrop!) {
        if (layer.mesh.primitive === 0 && layer.mesh.textureMode === 0)
          this.drawTriangles(layer.mesh, m, false, true);
      }
    }
    const scene = this.scene;
    const layers = visibleLayers(scene);
    // each layer's instances right after its objects, so that equal depths
    // resolve alike whether a layer's content is shared or its own
    const { byLayer, last } = instancesByLayer(scene);
    const placed = (list: readonly Instance[] | undefined): void => {
      for (const inst of list ?? []) {
        if (!instanceDrawn(this, inst)) continue;
        for (const mesh of inst.renderMeshes()) this.drawOpaque(mesh);
      }
    };
    for (const layer of layers) {
      for (const o of layer.objects) for (const mesh of o.renderMeshes()) this.drawOpaque(mesh);
      placed(byLayer.get(layer.id));
    }
    placed(last);
    for (const e of transparentDrawList(
      this,
      layers.map((l) => l.id),
    ))
      this.drawTriangles(e.mesh, this.matrix, true, false);
    const rows = this.rowsToClear;
    for (let y = 0; y < rows.length; y++) if (rows[y]) this.clearRow(y);
    this.presentImage();
  }

  private drawOpaque(mesh: RenderMesh): void {
    if (mesh.pickOnly) return;
    if (mesh.primitive === 1) this.drawLines(mesh, this.matrix);
    else if (!mesh.transparent) this.drawTriangles(mesh, this.matrix, false, false);
  }

  // ---- lines ----

  drawLines(mesh: RenderMesh, matrix: Matrix4): void {
    const r = matrix.rows;
    const P = mesh.positions.array;
    const I = mesh.indices;
    const W = this.imageWidth,
      H = this.imageHeight;
    const img = this.image,
      px32 = this.pixels32,
      depth = this.depth;
    const C = mesh.colors.array;
    const end = [0, 0, 0, 0, 0, 0, 0, 0];
    for (let k = 0; k + 1 < I.length; k += 2) {
      const ia = I[k],
        ib = I[k + 1];
      let cr = 255,
        cg = 255,
        cb = 255,
        ca = 255;
      if (ia < mesh.coloredCount) {
        cr = clampByte(Math.min(1, Math.max(0, C[4 * ia])) * 255);
        cg = clampByte(Math.min(1, Math.max(0, C[4 * ia + 1])) * 255);
        cb = clampByte(Math.min(1, Math.max(0, C[4 * ia + 2])) * 255);
        ca = clampByte(C[4 * ia + 3] * 255);
      }
      if (ca === 0) continue;
      for (let e = 0; e < 2; e++) {
        const i = e === 0 ? ia : ib;
        const x = P[3 * i],
          y = P[3 * i + 1],
          z = P[3 * i + 2];
        end[4 * e] = r[0][0] * x + r[0][1] * y + r[0][2] * z + r[0][3];
        end[4 * e + 1] = r[1][0] * x + r[1][1] * y + r[1][2] * z + r[1][3];
        end[4 * e + 2] = r[2][0] * x + r[2][1] * y + r[2][2] * z + r[2][3];
        end[4 * e + 3] = r[3][0] * x + r[3][1] * y + r[3][2] * z + r[3][3];
      }
      const w0 = end[3],
        w1 = end[7];
      if (w0 <= 0 && w1 <= 0) continue;
      if (w0 <= 1e-6 || w1 <= 1e-6) {
        // move the end behind the eye along the segment to w = 1e-6
        const lo = w0 <= 1e-6 ? 0 : 4;
        const hi = 4 - lo;
        const t = (1e-6 - end[hi + 3]) / (end[lo + 3] - end[hi + 3]);
        for (let c = 0; c < 4; c++) end[lo + c] = end[hi + c] + (end[lo + c] - end[hi + c]) * t;
        end[lo + 3] = 1e-6;
      }
      let x0 = end[0] / end[3],
        y0 = end[1] / end[3],
        z0 = end[2] / end[3];
      let x1 = end[4] / end[7],
        y1 = end[5] / end[7],
        z1 = end[6] / end[7];
      // six-plane outcode clipping against the cube -1..1
      let ok = false;
      for (let step = 0; step < 7; step++) {
        const o0 = outcode(x0, y0, z0),
          o1 = outcode(x1, y1, z1);
        if ((o0 | o1) === 0) {
          ok = true;
          break;
        }
        if ((o0 & o1) !== 0 || step === 6) break;
        const out = o0 !== 0 ? o0 : o1;
        let t: number;
        let bad = false;
        const dx = x1 - x0,
          dy = y1 - y0,
          dz = z1 - z0;
        if (out & 1) ((bad = dx === 0), (t = (-1 - x0) / dx));
        else if (out & 2) ((bad = dx === 0), (t = (1 - x0) / dx));
        else if (out & 4) ((bad = dy === 0), (t = (-1 - y0) / dy));
        else if (out & 8) ((bad = dy === 0), (t = (1 - y0) / dy));
        else if (out & 16) ((bad = dz === 0), (t = (-1 - z0) / dz));
        else ((bad = dz === 0), (t = (1 - z0) / dz));
        if (bad) break;
        let nx = x0 + dx * t,
          ny = y0 + dy * t,
          nz = z0 + dz * t;
        // pin the clipped coordinate to the face so rounding cannot leave it outside
        if (out & 3) nx = out & 1 ? -1 : 1;
        else if (out & 12) ny = out & 4 ? -1 : 1;
        else nz = out & 16 ? -1 : 1;
        if (out === o0) {
          x0 = nx;
          y0 = ny;
          z0 = nz;
        } else {
          x1 = nx;
          y1 = ny;
          z1 = nz;
        }
      }
      if (!ok) continue;
      const sx0 = W / 2 + (W / 2) * x0,
        sy0 = H / 2 - (H / 2) * y0;
      const sx1 = W / 2 + (W / 2) * x1,
        sy1 = H / 2 - (H / 2) * y1;
      const dx = sx1 - sx0,
        dy = sy1 - sy0,
        dz = z1 - z0;
      const major = Math.max(Math.abs(dx), Math.abs(dy));
      let bias = 0;
      if (this.lineDepthBias)
        bias =
          (major > 0 ? (this.lineBiasSlope * Math.abs(dz)) / major : 0) + this.lineBiasConstant;
      const n = Math.max(1, Math.ceil(major));
      const packed = packRgba(cr, cg, cb, 255);
      for (let s = 0; s <= n; s++) {
        const t = s / n;
        const px = Math.floor(sx0 + dx * t),
          py = Math.floor(sy0 + dy * t);
        if (px < 0 || py < 0 || px >= W || py >= H) continue;
        if (this.rowsToClear[py]) this.clearRow(py);
        const idx = py * W + px;
        const z = z0 + dz * t;
        if (this.depthTest && !(z - bias < depth[idx])) continue;
        if (ca === 255) {
          px32[idx] = packed;
          depth[idx] = z;
        } else blendPixel(img, 4 * idx, cr, cg, cb, ca);
      }
    }
  }

  // ---- triangles ----

  /** Linear shade factors of the frame: light direction, sun and ambient. */
  private lighting(): { lx: number; ly: number; lz: number; sun: number; ambient: number } {
    const d = directionalLightOf(this.lights);
    const a = this.lights.ambient();
    const dir = d ? d.direction : { x: 0, y: 0, z: -1 };
    return {
      lx: -dir.x,
      ly: -dir.y,
      lz: -dir.z,
      sun: d ? d.intensity : 0.6,
      ambient: a ? a.intensity : 0.4,
    };
  }

  drawTriangles(
    mesh: RenderMesh,
    matrix: Matrix4,
    transparentPass: boolean,
    backdrop: boolean,
  ): void {
    const n = mesh.vertexCount;
    if (n === 0 || mesh.indices.length < 3) return;
    const shade = this.shadeOf(mesh, backdrop);
    this.projectVertices(mesh, matrix, shade);
    this.rasterMesh(mesh, shade, transparentPass, backdrop);
  }

  /**
   * Per-vertex colour bytes (r, g, b) and alpha 0..1 of a mesh under the
   * frame's light. They do not depend on the camera: a mesh keeps them while
   * the light, the exposure and the tone curve stay as they were (render
   * meshes do not change once they are in a scene).
   */
  private shadeOf(mesh: RenderMesh, backdrop: boolean): Float32Array {
    const n = mesh.vertexCount;
    const L = this.lighting();
    const exposure = this.toneMapping.exposure;
    const code = backdrop ? -1 : toneMappingCode(this.toneMapping.operator);
    const colored = mesh.coloredCount;
    const key = this.shadeKey;
    key[0] = L.lx;
    key[1] = L.ly;
    key[2] = L.lz;
    key[3] = L.sun;
    key[4] = L.ambient;
    key[5] = exposure;
    key[6] = code;
    key[7] = n;
    key[8] = colored;
    let entry = this.shades.get(mesh);
    if (entry && sameKey(entry.key, key)) return entry.shade;
    if (!entry || entry.shade.length !== 4 * n) {
      entry = { key: new Float64Array(key.length), shade: new Float32Array(4 * n) };
      this.shades.set(mesh, entry);
    }
    entry.key.set(key);
    const shade = entry.shade;
    const C = mesh.colors.array;
    if (code < 0) {
      // the backdrop keeps its vertex colours
      for (let i = 0; i < n; i++) {
        const has = i < colored;
        shade[4 * i] = has ? clampByte(C[4 * i] * 255) : 255;
        shade[4 * i + 1] = has ? clampByte(C[4 * i + 1] * 255) : 255;
        shade[4 * i + 2] = has ? clampByte(C[4 * i + 2] * 255) : 255;
        shade[4 * i + 3] = has ? C[4 * i + 3] : 1;
      }
      return shade;
    }
    const lx = L.lx,
      ly = L.ly,
      lz = L.lz,
      sun = L.sun,
      ambient = L.ambient;
    const N = mesh.normals?.array;
    // a textured corner's albedo is white: the texel gives its colour
    const VT = mesh.textureMode === 1 ? mesh.vertexTextures : null;
    const t = this.toneScratch;
    for (let i = 0; i < n; i++) {
      let s: number;
      if (N) s = Math.max(0, N[3 * i] * lx + N[3 * i + 1] * ly + N[3 * i + 2] * lz) * sun + ambient;
      else s = ambient + 0.5 * sun;
      s *= exposure;
      const has = i < colored && !(VT && VT[i]);
      let lr = (has ? srgbToLinearFast(C[4 * i]) : 1) * s;
      let lg = (has ? srgbToLinearFast(C[4 * i + 1]) : 1) * s;
      let lb = (has ? srgbToLinearFast(C[4 * i + 2]) : 1) * s;
      if (code === 1) {
        // the default operator written out on locals: the same steps as toneMapWithCode
        lr = Math.max(0, lr);
        lg = Math.max(0, lg);
        lb = Math.max(0, lb);
        const darkest = Math.min(lr, lg, lb);
        const offset = darkest < 0.08 ? darkest - 6.25 * darkest * darkest : 0.04;
        lr -= offset;
        lg -= offset;
        lb -= offset;
        const peak = Math.max(lr, lg, lb);
        if (peak >= 0.76) {
          const newPeak = 1 - 0.0576 / (peak + 0.24 - 0.76);
          const k = newPeak / peak;
          lr *= k;
          lg *= k;
          lb *= k;
          const f = 1 - 1 / (0.15 * (peak - newPeak) + 1);
          lr += (newPeak - lr) * f;
          lg += (newPeak - lg) * f;
          lb += (newPeak - lb) * f;
        }
      } else {
        t[0] = lr;
        t[1] = lg;
        t[2] = lb;
        toneMapWithCode(t, code);
        lr = t[0];
        lg = t[1];
        lb = t[2];
      }
      shade[4 * i] = linearToSrgbByteFast(lr);
      shade[4 * i + 1] = linearToSrgbByteFast(lg);
      shade[4 * i + 2] = linearToSrgbByteFast(lb);
      shade[4 * i + 3] = i < colored ? C[4 * i + 3] : 1;
    }
    return shade;
  }

  /**
   * Clip coordinates and outcode of every vertex and, inside the view
   * volume, the screen record the rasteriser reads.
   */
  private projectVertices(mesh: RenderMesh, matrix: Matrix4, shade: Float32Array): void {
    const n = mesh.vertexCount;
    if (this.clip.length < 4 * n) this.clip = new Float64Array(4 * n * 2);
    if (this.scr.length < STRIDE * n) this.scr = new Float64Array(STRIDE * n * 2);
    if (this.outcodes.length < n) this.outcodes = new Uint8Array(n * 2);
    const clip = this.clip,
      scr = this.scr,
      outcodes = this.outcodes;
    const r = matrix.rows;
    const r00 = r[0][0],
      r01 = r[0][1],
      r02 = r[0][2],
      r03 = r[0][3];
    const r10 = r[1][0],
      r11 = r[1][1],
      r12 = r[1][2],
      r13 = r[1][3];
    const r20 = r[2][0],
      r21 = r[2][1],
      r22 = r[2][2],
      r23 = r[2][3];
    const r30 = r[3][0],
      r31 = r[3][1],
      r32 = r[3][2],
      r33 = r[3][3];
    const P = mesh.positions.array;
    const U = mesh.uvs?.array;
    const halfW = this.imageWidth / 2,
      halfH = this.imageHeight / 2;
    for (let i = 0; i < n; i++) {
      const px = P[3 * i],
        py = P[3 * i + 1],
        pz = P[3 * i + 2];
      const x = r00 * px + r01 * py + r02 * pz + r03,
        y = r10 * px + r11 * py + r12 * pz + r13,
        z = r20 * px + r21 * py + r22 * pz + r23,
        w = r30 * px + r31 * py + r32 * pz + r33;
      clip[4 * i] = x;
      clip[4 * i + 1] = y;
      clip[4 * i + 2] = z;
      clip[4 * i + 3] = w;
      let oc = 0;
      if (x < -w) oc |= 1;
      else if (x > w) oc |= 2;
      if (y < -w) oc |= 4;
      else if (y > w) oc |= 8;
      if (z < -w) oc |= 16;
      else if (z > w) oc |= 32;
      // Corners off the sides but within a wide guard band need no clipping:
      // the rasteriser clamps to the image. Only the near and far planes must cut.
      if (oc & 48 || !(w > 0) || Math.abs(x) > GUARD * w || Math.abs(y) > GUARD * w) oc |= 64;
      outcodes[i] = oc;
      if (oc & 64) continue;
      const iw = 1 / w;
      const o = STRIDE * i;
      scr[o] = halfW + halfW * x * iw;
      scr[o + 1] = halfH - halfH * y * iw;
      scr[o + 2] = z * iw;
      scr[o + 3] = iw;
      scr[o + 4] = shade[4 * i];
      scr[o + 5] = shade[4 * i + 1];
      scr[o + 6] = shade[4 * i + 2];
      scr[o + 7] = U ? U[2 * i] * iw : 0;
      scr[o + 8] = U ? U[2 * i + 1] * iw : 0;
    }
  }

  /** Culls, clips and rasterises the triangles of a projected mesh. */
  private rasterMesh(
    mesh: RenderMesh,
    shade: Float32Array,
    transparentPass: boolean,
    backdrop: boolean,
  ): void {
    const scr = this.scr,
      outcodes = this.outcodes,
      clip = this.clip;
    const textured = mesh.textureMode === 1 && !backdrop;
    const U = mesh.uvs?.array;
    const T = mesh.vertexTextures;
    const I = mesh.indices;
    const cull = this.culling && !backdrop;
    const texturing = textured && !!T && !!U;
    for (let k = 0; k + 2 < I.length; k += 3) {
      const a = I[k],
        b = I[k + 1],
        c = I[k + 2];
      const ca = outcodes[a],
        cb = outcodes[b],
        cc = outcodes[c];
      // wholly outside one plane: nothing to draw
      if (ca & cb & cc & 63) continue;
      // within the guard band and between near and far: projected once per vertex
      const projected = ((ca | cb | cc) & 64) === 0;
      if (projected && cull) {
        const oa = STRIDE * a,
          ob = STRIDE * b,
          oc = STRIDE * c;
        const ax = scr[oa],
          ay = scr[oa + 1];
        if ((scr[ob] - ax) * (scr[oc + 1] - ay) - (scr[ob + 1] - ay) * (scr[oc] - ax) >= 0)
          continue;
      }
      let tex: CpuTexture | null = null;
      if (texturing && T![a] && T![b] && T![c])
        tex = this.cpuTexture(T![a]) ?? this.cpuTexture(T![b]) ?? this.cpuTexture(T![c]);
      const alpha = shade[4 * a + 3];
      if (projected) {
        this.rasterTriangle(
          scr,
          STRIDE * a,
          STRIDE * b,
          STRIDE * c,
          tex,
          alpha,
          transparentPass,
          backdrop,
        );
        continue;
      }
      let src = this.polyA,
        dst = this.polyB;
      loadVertex(src, 0, clip, shade, U, a);
      loadVertex(src, 1, clip, shade, U, b);
      loadVertex(src, 2, clip, shade, U, c);
      let count = 3;
      for (let plane = 0; plane < 6 && count > 0; plane++) {
        count = clipPolygon(src, count, dst, plane);
        const sw = src;
        src = dst;
        dst = sw;
      }
      if (count >= 3) this.rasterPolygon(src, count, tex, alpha, transparentPass, backdrop);
    }
  }

  /** Fans the clipped polygon from its first vertex and rasterises each triangle. */
  private rasterPolygon(
    poly: Float64Array,
    count: number,
    tex: CpuTexture | null,
    alpha: number,
    transparentPass: boolean,
    backdrop: boolean,
  ): void {
    const W = this.imageWidth,
      H = this.imageHeight;
    // to screen space in place: x, y in pixels, z = z / w, w = 1 / w, uv divided by w
    for (let i = 0; i < count; i++) {
      const o = i * STRIDE;
      const iw = 1 / poly[o + 3];
      poly[o] = W / 2 + (W / 2) * poly[o] * iw;
      poly[o + 1] = H / 2 - (H / 2) * poly[o + 1] * iw;
      poly[o + 2] = poly[o + 2] * iw;
      poly[o + 3] = iw;
      poly[o + 7] *= iw;
      poly[o + 8] *= iw;
    }
    for (let i = 1; i + 1 < count; i++)
      this.rasterTriangle(
        poly,
        0,
        i * STRIDE,
        (i + 1) * STRIDE,
        tex,
        alpha,
        transparentPass,
        backdrop,
      );
  }

  private rasterTriangle(
    p: Float64Array,
    o0: number,
    o1: number,
    o2: number,
    tex: CpuTexture | null,
    alpha: number,
    transparentPass: boolean,
    backdrop: boolean,
  ): void {
    const W = this.imageWidth,
      H = this.imageHeight;
    const x0 = p[o0],
      y0 = p[o0 + 1],
      x1 = p[o1],
      y1 = p[o1 + 1],
      x2 = p[o2],
      y2 = p[o2 + 1];
    const area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (this.culling && !backdrop && area >= 0) return;
    if (!(Math.abs(area) >= 0.5)) return;
    const a255 = clampByte(alpha * 255);
    if (!tex && a255 === 0 && transparentPass) return;
    // corners top to bottom (by y, then x): shared edges are then evaluated
    // alike by both of their triangles, so neighbours neither overlap nor gap
    let t = o0,
      m = o1,
      b = o2;
    let sw: number;
    if (below(p, t, m)) ((sw = t), (t = m), (m = sw));
    if (below(p, m, b)) ((sw = m), (m = b), (b = sw));
    if (below(p, t, m)) ((sw = t), (t = m), (m = sw));
    const xt = p[t],
      yt = p[t + 1],
      xm = p[m],
      ym = p[m + 1],
      xb = p[b],
      yb = p[b + 1];
    // Truncated to integers at once: a ceiling of -0 then never reaches the
    // compiled code as a double (guard-band corners keep these well in range).
    const ct = Math.ceil(yt - 0.5) | 0,
      cb1 = (Math.ceil(yb - 0.5) | 0) - 1;
    const yStart = ct > 0 ? ct : 0;
    const yEnd = cb1 < H - 1 ? cb1 : H - 1;
    if (yStart > yEnd) return;
    const longSlope = (xb - xt) / (yb - yt);
    const topSlope = ym > yt ? (xm - xt) / (ym - yt) : 0;
    const bottomSlope = yb > ym ? (xb - xm) / (yb - ym) : 0;
    // which side the long edge is on, at the middle corner's height
    const longLeft = xt + (ym - yt) * longSlope < xm;
    // attribute planes: q(x, y) = q0 + dqdx (x - x0) + dqdy (y - y0)
    const inv = 1 / area;
    const ex1 = x1 - x0,
      ey1 = y1 - y0,
      ex2 = x2 - x0,
      ey2 = y2 - y0;
    const k1 = ey2 * inv,
      k2 = -ey1 * inv,
      k3 = -ex2 * inv,
      k4 = ex1 * inv;
    // gradient in x: (q1 - q0) k1 + (q2 - q0) k2; in y: (q1 - q0) k3 + (q2 - q0) k4
    const z0 = p[o0 + 2],
      r0 = p[o0 + 4],
      g0 = p[o0 + 5],
      bl0 = p[o0 + 6];
    let d1 = p[o1 + 2] - z0,
      d2 = p[o2 + 2] - z0;
    const dzx = d1 * k1 + d2 * k2,
      dzy = d1 * k3 + d2 * k4;
    d1 = p[o1 + 4] - r0;
    d2 = p[o2 + 4] - r0;
    const drx = d1 * k1 + d2 * k2,
      dry = d1 * k3 + d2 * k4;
    d1 = p[o1 + 5] - g0;
    d2 = p[o2 + 5] - g0;
    const dgx = d1 * k1 + d2 * k2,
      dgy = d1 * k3 + d2 * k4;
    d1 = p[o1 + 6] - bl0;
    d2 = p[o2 + 6] - bl0;
    const dbx = d1 * k1 + d2 * k2,
      dby = d1 * k3 + d2 * k4;
    // 1/w and the divided uv only matter under a texture
    let w0 = 0,
      u0 = 0,
      v0 = 0,
      dwx = 0,
      dwy = 0,
      dux = 0,
      duy = 0,
      dvx = 0,
      dvy = 0;
    if (tex) {
      w0 = p[o0 + 3];
      u0 = p[o0 + 7];
      v0 = p[o0 + 8];
      d1 = p[o1 + 3] - w0;
      d2 = p[o2 + 3] - w0;
      dwx = d1 * k1 + d2 * k2;
      dwy = d1 * k3 + d2 * k4;
      d1 = p[o1 + 7] - u0;
      d2 = p[o2 + 7] - u0;
      dux = d1 * k1 + d2 * k2;
      duy = d1 * k3 + d2 * k4;
      d1 = p[o1 + 8] - v0;
      d2 = p[o2 + 8] - v0;
      dvx = d1 * k1 + d2 * k2;
      dvy = d1 * k3 + d2 * k4;
    }
    const depthTest = this.depthTest && !backdrop;
    const writeDepth = !transparentPass && !backdrop;
    const depth = this.depth,
      px32 = this.pixels32,
      img = this.image;
    const blend = transparentPass && a255 < 255;
    const top = a255 << 24;
    // Rows and columns are small integers (the guard band bounds the corners),
    // kept as such so that the buffers are indexed without conversions.
    const lastColumn = (W - 1) | 0;
    const rowsToClear = this.rowsToClear;
    for (let y = yStart; y <= yEnd; y++) {
      const yc = y + 0.5;
      const xLong = xt + (yc - yt) * longSlope;
      const xShort = yc < ym ? xt + (yc - yt) * topSlope : xm + (yc - ym) * bottomSlope;
      const xl = longLeft ? xLong : xShort,
        xr = longLeft ? xShort : xLong;
      const cl = Math.ceil(xl - 0.5) | 0,
        cr1 = (Math.ceil(xr - 0.5) | 0) - 1;
      const lo = cl > 0 ? cl : 0;
      const hi = cr1 < lastColumn ? cr1 : lastColumn;
      if (lo > hi) continue;
      if (rowsToClear[y]) this.clearRow(y);
      const dx = lo + 0.5 - x0,
        dy = yc - y0;
      let z = z0 + dzx * dx + dzy * dy;
      let cr = r0 + drx * dx + dry * dy,
        cg = g0 + dgx * dx + dgy * dy,
        cb = bl0 + dbx * dx + dby * dy;
      let idx = (y * W + lo) | 0;
      const end = (idx + (hi - lo)) | 0;
      if (tex) {
        let iw = w0 + dwx * dx + dwy * dy,
          uw = u0 + dux * dx + duy * dy,
          vw = v0 + dvx * dx + dvy * dy;
        for (
          ;
          idx <= end;
          idx++, z += dzx, cr += drx, cg += dgx, cb += dbx, iw += dwx, uw += dux, vw += dvx
        ) {
          if (depthTest && !(z < depth[idx])) continue;
          sampleBilinear(tex, uw / iw, vw / iw, texel);
          let ta = texel[3] * alpha;
          if (ta >= 254) ta = 255;
          const ia = ta | 0;
          const R = ((clampByte(cr) * texel[0]) / 255) | 0,
            G = ((clampByte(cg) * texel[1]) / 255) | 0,
            B = ((clampByte(cb) * texel[2]) / 255) | 0;
          if (ia >= 255) {
            px32[idx] = packRgba(R, G, B, 255);
            if (writeDepth) depth[idx] = z;
          } else if (ia > 0) blendPixel(img, 4 * idx, R, G, B, ia);
        }
        continue;
      }
      // pixel centres lie inside the triangle, so the colours stay mixes of the corners' bytes
      if (blend) {
        for (; idx <= end; idx++, z += dzx, cr += drx, cg += dgx, cb += dbx) {
          if (depthTest && !(z < depth[idx])) continue;
          blendPixel(img, 4 * idx, clampByte(cr), clampByte(cg), clampByte(cb), a255);
        }
      } else if (depthTest && writeDepth) {
        for (; idx <= end; idx++, z += dzx, cr += drx, cg += dgx, cb += dbx) {
          if (!(z < depth[idx])) continue;
          const R = (cr + 0.5) | 0,
            G = (cg + 0.5) | 0,
            B = (cb + 0.5) | 0;
          // one test for the three clamps, which the mixes of bytes all but never need
          px32[idx] =
            ((R | G | B) & ~255) === 0
              ? R | (G << 8) | (B << 16) | top
              : byteOf(cr) | (byteOf(cg) << 8) | (byteOf(cb) << 16) | top;
          depth[idx] = z;
        }
      } else if (depthTest) {
        for (; idx <= end; idx++, z += dzx, cr += drx, cg += dgx, cb += dbx) {
          if (!(z < depth[idx])) continue;
          px32[idx] = byteOf(cr) | (byteOf(cg) << 8) | (byteOf(cb) << 16) | top;
        }
      } else {
        for (; idx <= end; idx++, z += dzx, cr += drx, cg += dgx, cb += dbx) {
          px32[idx] = byteOf(cr) | (byteOf(cg) << 8) | (byteOf(cb) << 16) | top;
          if (writeDepth) depth[idx] = z;
        }
      }
    }
  }
}

/** Whether two keys of the shade cache are equal, entry by entry. */
function sameKey(a: Float64Array, b: Float64Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether corner a lies below corner b (greater y, then greater x). */
function below(p: Float64Array, a: number, b: number): boolean {
  return p[a + 1] > p[b + 1] || (p[a + 1] === p[b + 1] && p[a] > p[b]);
}

/** A colour channel rounded into 0..255. */
function byteOf(v: number): number {
  const r = (v + 0.5) | 0;
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

const texel = [0, 0, 0, 0];

/** Barycentric values this close to 0 count as lying on the edge. */
export const EDGE_EPS = 1e-9;

/** Whether pixels exactly on the edge a -> b are drawn with the triangle (for the normalised winding). */
export function owns(xa: number, ya: number, xb: number, yb: number): boolean {
  const dy = yb - ya;
  return dy < 0 || (dy === 0 && xb - xa > 0);
}

/** Bilinear sample with wrap-around; u and v wrap to 0..1 first. */
export function sampleBilinear(tex: CpuTexture, u: number, v: number, out: number[]): void {
  const W = tex.width,
    H = tex.height,
    px = tex.pixels;
  u -= Math.floor(u);
  v -= Math.floor(v);
  const fx = u * W - 0.5,
    fy = v * H - 0.5;
  const x0 = Math.floor(fx),
    y0 = Math.floor(fy);
  const tx = fx - x0,
    ty = fy - y0;
  const xa = ((x0 % W) + W) % W,
    xb = (xa + 1) % W;
  const ya = ((y0 % H) + H) % H,
    yb = (ya + 1) % H;
  const i00 = 4 * (ya * W + xa),
    i10 = 4 * (ya * W + xb),
    i01 = 4 * (yb * W + xa),
    i11 = 4 * (yb * W + xb);
  for (let c = 0; c < 4; c++) {
    const top = px[i00 + c] + (px[i10 + c] - px[i00 + c]) * tx;
    const bottom = px[i01 + c] + (px[i11 + c] - px[i01 + c]) * tx;
    out[c] = top + (bottom - top) * ty;
  }
}

function outcode(x: number, y: number, z: number): number {
  let c = 0;
  if (x < -1) c |= 1;
  else if (x > 1) c |= 2;
  if (y < -1) c |= 4;
  else if (y > 1) c |= 8;
  if (z < -1) c |= 16;
  else if (z > 1) c |= 32;
  return c;
}

function loadVertex(
  poly: Float64Array,
  slot: number,
  clip: Float64Array,
  shade: Float32Array,
  U: Float32Array | undefined,
  i: number,
): void {
  const o = slot * STRIDE;
  poly[o] = clip[4 * i];
  poly[o + 1] = clip[4 * i + 1];
  poly[o + 2] = clip[4 * i + 2];
  poly[o + 3] = clip[4 * i + 3];
  poly[o + 4] = shade[4 * i];
  poly[o + 5] = shade[4 * i + 1];
  poly[o + 6] = shade[4 * i + 2];
  poly[o + 7] = U ? U[2 * i] : 0;
  poly[o + 8] = U ? U[2 * i + 1] : 0;
}

function planeDistance(p: Float64Array, o: number, plane: number): number {
  const w = p[o + 3];
  switch (plane) {
    case 0:
      return w + p[o];
    case 1:
      return w - p[o];
    case 2:
      return w + p[o + 1];
    case 3:
      return w - p[o + 1];
    case 4:
      return w + p[o + 2];
    default:
      return w - p[o + 2];
  }
}

/** One Sutherland-Hodgman step against a homogeneous clip plane; answers the new vertex count. */
function clipPolygon(src: Float64Array, count: number, dst: Float64Array, plane: number): number {
  let out = 0;
  for (let i = 0; i < count; i++) {
    const a = i * STRIDE,
      b = ((i + 1) % count) * STRIDE;
    const da = planeDistance(src, a, plane),
      db = planeDistance(src, b, plane);
    if (da >= 0) {
      copyVertex(src, a, dst, out++ * STRIDE);
      if (db < 0) lerpVertex(src, a, b, da / (da - db), dst, out++ * STRIDE);
    } else if (db >= 0) lerpVertex(src, a, b, da / (da - db), dst, out++ * STRIDE);
    if (out >= 15) break;
  }
  return out;
}
function copyVertex(src: Float64Array, a: number, dst: Float64Array, o: number): void {
  for (let k = 0; k < STRIDE; k++) dst[o + k] = src[a + k];
}
function lerpVertex(
  src: Float64Array,
  a: number,
  b: number,
  t: number,
  dst: Float64Array,
  o: number,
): void {
  for (let k = 0; k < STRIDE; k++) dst[o + k] = src[a + k] + (src[b + k] - src[a + k]) * t;
}
