// What the renderer statistics window shows, as a tree of text lines: the renderer and its
// counts, where generated textures are drawn, the scene's layers and every texture the window
// holds. Kept apart from the window so the lines can be checked without a page.

/** One line of the tree and the lines under it. */
export interface StatsLine {
  text: string;
  children?: StatsLine[];
}

export interface LayerStatistics {
  id: string;
  objects: number;
  hidden: boolean;
}

export interface TextureStatistics {
  id: string;
  /** Unknown (not loaded yet) as undefined or 0. */
  width?: number;
  height?: number;
  standard: boolean;
  used: boolean;
  source: string;
}

export interface RendererStatistics {
  renderer: string;
  objects: number;
  /** "worker" while generated textures are drawn off the page's thread. */
  textureDrawing: 'worker' | 'main';
  textureDrawingLines: readonly string[];
  layers: readonly LayerStatistics[];
  textures: readonly TextureStatistics[];
}

const LONGEST_SOURCE = 64;
const ELLIPSIS = '\u2026';
const USED_MARK = '\u2756';

/**
 * A texture source short enough for one line: a data address keeps only its media type (its
 * bytes say nothing and may run to megabytes), anything else is cut after 64 characters.
 */
export function shortTextureSource(src: string): string {
  if (src.startsWith('data:')) {
    const end = src.search(/[;,]/);
    return (end < 0 ? src : src.slice(0, end)) + ';' + ELLIPSIS;
  }
  return src.length > LONGEST_SOURCE ? src.slice(0, LONGEST_SOURCE) + ELLIPSIS : src;
}

const size = (v: number | undefined): string =>
  v !== undefined && Number.isFinite(v) && v > 0 ? String(v) : '?';
const yesNo = (v: boolean): string => (v ? 'yes' : 'no');

function textureLine(t: TextureStatistics): StatsLine {
  const w = size(t.width);
  const h = size(t.height);
  return {
    text: (t.used ? USED_MARK + ' ' : '') + t.id + ' ' + w + 'x' + h + (t.standard ? ' [std]' : ''),
    children: [
      { text: 'size: ' + w + ' x ' + h },
      { text: 'standard: ' + yesNo(t.standard) },
      { text: 'used: ' + yesNo(t.used) },
      { text: 'src: ' + shortTextureSource(t.source) },
    ],
  };
}

/** The window's lines, top level first. */
export function rendererStatsLines(s: RendererStatistics): StatsLine[] {
  const used = s.textures.filter((t) => t.used).length;
  return [
    {
      text:
        'Renderer: ' +
        s.renderer +
        ' | Objects: ' +
        s.objects +
        ' | Textures: ' +
        s.textures.length +
        ' | Used textures: ' +
        used,
    },
    {
      text: 'Texture drawing: ' + s.textureDrawing,
      children: s.textureDrawingLines.map((text) => ({ text })),
    },
    {
      text: 'Layers (' + s.layers.length + ')',
      children: s.layers.map((l) => ({
        text: l.id + ' (' + l.objects + ')' + (l.hidden ? ' [hidden]' : ''),
      })),
    },
    { text: 'Textures (' + s.textures.length + ')', children: s.textures.map(textureLine) },
  ];
}
