// Texts drawn into the scene: the text blocks of text boxes and dimension
// labels rendered into textures of their own ("ephem_text_" and the
// element's id) at 10 texels per plan unit and shown as textured quads where
// the block lies, so that they stand in the 3D views (and in the plan view,
// instead of the overlay). A texture is drawn again only when its block
// changed; the textures of elements that are gone are dropped at each
// rebuild.

import { matrix4Identity, matrix4TransformPoint } from '../geometry/matrix';
import { Vec3 } from '../geometry/vec3';
import { PlacedElement, type Element } from '../document/element';
import type { LayerTable } from '../document/layers';
import { drawTextBlock, type BlockContext, type TextBlock } from '../text/text-blocks';
import { RenderMesh, setVertexColor, setVertexTexture } from '../scene/render-mesh';
import { COLOR_WHITE } from '../geometry/color';
import { addToLayer, type Scene } from '../scene/scene';
import { RenderGroup } from '../scene/scene-object';
import { onVisibleLayer } from './selection';

export const TEXT_TEXTURE_PREFIX = 'ephem_text_';
export const TEXT_TEXELS_PER_UNIT = 10;
/** The largest side of a text texture; larger blocks are drawn at fewer texels per unit. */
export const TEXT_TEXTURE_MAX = 4096;
/** The element types whose texts go into the scene. */
export const SCENE_TEXT_TYPES: ReadonlySet<string> = new Set(['TextRect', 'DimensionLine']);

/** The texture of an element's text. */
export function textTextureId(elementId: string): string {
  return TEXT_TEXTURE_PREFIX + elementId;
}

export interface TextQuadLayout {
  /** Texture size in texels. */
  width: number;
  height: number;
  /** Texels per unit of the block's frame. */
  texelsPerUnit: number;
  /** The quad's corners in the plan: lower left, upper left, upper right, lower right of the box. */
  corners: [Vec3, Vec3, Vec3, Vec3];
}

/** Where a block's quad lies and how large its texture is; none for a box without area. */
export function textQuadLayout(block: TextBlock): TextQuadLayout | null {
  const w = block.width,
    h = block.height;
  if (!(w > 0 && h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) return null;
  const k = Math.min(TEXT_TEXELS_PER_UNIT, TEXT_TEXTURE_MAX / w, TEXT_TEXTURE_MAX / h);
  const at = (x: number, y: number): Vec3 => {
    const p = matrix4TransformPoint(block.transform, { x, y, z: 0 });
    return new Vec3(p.x, p.y, p.z);
  };
  return {
    width: Math.max(1, Math.min(TEXT_TEXTURE_MAX, Math.ceil(w * k))),
    height: Math.max(1, Math.min(TEXT_TEXTURE_MAX, Math.ceil(h * k))),
    texelsPerUnit: k,
    corners: [at(0, 0), at(0, h), at(w, h), at(w, 0)],
  };
}

/**
 * The quad of a text: its box with the texture across it (u along the box's
 * x, v along its y, as pictures are mapped), wound counter-clockwise seen
 * from the side the text reads from.
 */
export function textQuadMesh(layout: TextQuadLayout, textureId: string): RenderMesh {
  const mesh = new RenderMesh(0, 1);
  const [ll, ul, ur, lr] = layout.corners;
  const uv = [
    [ll, 0, 0],
    [lr, 1, 0],
    [ur, 1, 1],
    [ul, 0, 1],
  ] as const;
  for (const [p, u, v] of uv) {
    const i = mesh.addVertex(p);
    setVertexColor(mesh, i, COLOR_WHITE);
    setVertexTexture(mesh, i, textureId, u, v);
  }
  mesh.addTriangle(0, 1, 2);
  mesh.addTriangle(0, 2, 3);
  return mesh;
}

/** What a block's texture shows: a new key means drawing it again. */
export function textBlockKey(block: TextBlock, layout: TextQuadLayout): string {
  const colour = (c: { r: number; g: number; b: number; a: number } | null | undefined) => (c ? [c.r, c.g, c.b, c.a].join(',') : '-');
  const p = block.paddings;
  return JSON.stringify([
    block.text.runs.map((r) => [r.text, JSON.stringify(r.char ?? null), JSON.stringify(r.paragraph ?? null)]),
    layout.width, layout.height, block.width, block.height, block.vAlign, p.left, p.top, p.right, p.bottom, block.scale,
    block.lineWidth ?? 0, colour(block.fill), colour(block.stroke),
  ]);
}

/** A canvas of the size with the block drawn on it in its own frame (x right, y up), or none where no canvas can be made. */
export type TextRasterizer = (block: TextBlock, layout: TextQuadLayout) => HTMLCanvasElement | OffscreenCanvas | null;

export const canvasTextRasterizer: TextRasterizer = (block, layout) => {
  let canvas: HTMLCanvasElement | OffscreenCanvas;
  if (typeof OffscreenCanvas !== 'undefined') canvas = new OffscreenCanvas(layout.width, layout.height);
  else if (typeof document !== 'undefined') {
    canvas = document.createElement('canvas');
    canvas.width = layout.width;
    canvas.height = layout.height;
  } else return null;
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) return null;
  const k = layout.texelsPerUnit;
  // the block's frame (y up) onto the texture (y down); the block draws itself at the origin
  ctx.setTransform(k, 0, 0, -k, 0, layout.height);
  drawTextBlock(ctx as unknown as BlockContext, { ...block, transform: matrix4Identity(), cursor: null, selection: null });
  return canvas;
};

/** The part of the texture store the texts use. */
export interface TextTextureStore {
  setCanvasTexture(id: string, canvas: HTMLCanvasElement | OffscreenCanvas): unknown;
  removeEphemeralTextures(predicate: (id: string) => boolean): void;
}

export function asTextTextureStore(store: unknown): TextTextureStore | null {
  const s = store as Partial<TextTextureStore> | null;
  return s && typeof s.setCanvasTexture === 'function' && typeof s.removeEphemeralTextures === 'function' ? (s as TextTextureStore) : null;
}

/** The elements (and placed children) whose texts go into the scene, with their blocks. */
export function sceneTextBlocks(elements: readonly Element[], layers: LayerTable | null): { element: PlacedElement; block: TextBlock }[] {
  const out: { element: PlacedElement; block: TextBlock }[] = [];
  const visit = (e: PlacedElement): void => {
    if (!onVisibleLayer(e, layers)) return;
    if (SCENE_TEXT_TYPES.has(e.type)) {
      const b = e.textBlock() as TextBlock | null;
      if (b) out.push({ element: e, block: b });
    }
    for (const c of e.getChildren()) if (c instanceof PlacedElement) visit(c);
  };
  for (const e of elements) if (e instanceof PlacedElement) visit(e);
  return out;
}

/** The texts in the scene: textures kept per element while their block holds, quads made at each rebuild. */
export class SceneTexts {
  private keys = new Map<string, string>();
  /** Textures drawn so far. */
  drawn = 0;

  constructor(readonly rasterize: TextRasterizer = canvasTextRasterizer) {}

  /**
   * Puts a quad for every text on the layer (after the layer was cleared);
   * with texts off, or without a store that takes canvases, drops them all.
   * Answers how many quads it added.
   */
  rebuild(scene: Scene, layer: string, elements: readonly Element[], layers: LayerTable | null, store: unknown, enabled: boolean): number {
    const textures = asTextTextureStore(store);
    if (!enabled || !textures) {
      if (textures && this.keys.size) textures.removeEphemeralTextures((id) => id.startsWith(TEXT_TEXTURE_PREFIX));
      this.keys.clear();
      return 0;
    }
    const present = new Set<string>();
    let quads = 0;
    for (const { element, block } of sceneTextBlocks(elements, layers)) {
      const layout = textQuadLayout(block);
      if (!layout) continue;
      const id = textTextureId(element.id);
      const key = textBlockKey(block, layout);
      if (this.keys.get(id) !== key) {
        const canvas = this.rasterize(block, layout);
        if (!canvas) continue;
        textures.setCanvasTexture(id, canvas);
        this.keys.set(id, key);
        this.drawn++;
      }
      present.add(id);
      const mesh = textQuadMesh(layout, id);
      // a box without fill shows only its letters
      mesh.transparent = true;
      mesh.noShadow = true;
      addToLayer(scene, layer, new RenderGroup([mesh], element));
      quads++;
    }
    const gone = [...this.keys.keys()].filter((id) => !present.has(id));
    if (gone.length) {
      const drop = new Set(gone);
      textures.removeEphemeralTextures((id) => drop.has(id));
      for (const id of gone) this.keys.delete(id);
    }
    return quads;
  }
}
