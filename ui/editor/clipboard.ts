// The plan editor's side of the clipboard. A copy puts the selection on the
// clipboard as a JSON array of element nodes (with the textures they use in a
// trailing Lib node), and on request as an SVG drawing that carries the same
// JSON in "data-zvl" and as a PNG picture. A paste turns whatever the
// clipboard holds into typed paste items; the handler the application set
// decides what to do with them, element arrays going back into the plan as
// a drag of new elements. The SVG drawing and the reading of pasted element
// JSON are the exchange layer's: the clipboard is handed a codec for them.

import { PlacedElement, createElement, worldTransform, type DocumentContext, type Element } from '../document/element';
import { copyWithoutExternalLinks, orderBySelection } from '../document/model';
import { withMeshCacheMode } from '../document/parametric';
import { Lib, captureTexture, type TexturePlatform } from '../document/plan-elements';
import type { TextureStore } from '../document/services';
import type { ZvlNode } from '../document/zvl';
import type { SettingsRegistry } from '../foundation/settings';
import { Box2, Box3 } from '../geometry/box';
import { poseFromMatrix } from '../geometry/pose';
import { pngBytes, type ClipboardContent, type ClipboardRecord, type PngSource } from '../storage/frames';
import { onVisibleLayer } from './selection';
import type { DroppedFile } from './drop';
import type { Editor } from './editor';

// ---------------------------------------------------------------- codec

/** What the clipboard needs of the exchange formats; the application hands it in. */
export interface ClipboardCodec {
  /** The SVG drawing of the elements within the bounds, carrying the element JSON in "data-zvl". */
  selectionSvg(elements: readonly PlacedElement[], bounds: Box2, json: string): string;
  /** The element JSON an SVG of ours carries, or null for another SVG (read inertly, never put into the page). */
  svgElementJson(svg: string): string | null;
  /** The nodes of pasted element JSON, or null when the text is not a JSON array. */
  elementNodes(text: string): unknown[] | null;
}

// ---------------------------------------------------------------- settings

export interface ClipboardSettings {
  copySvg: boolean;
  copyPng: boolean;
  maxWidth: number;
  maxHeight: number;
}

export const CLIPBOARD_DEFAULTS: ClipboardSettings = { copySvg: false, copyPng: true, maxWidth: 1920, maxHeight: 1080 };

/** The clipboard settings of the registry; undeclared ones read as their defaults. */
export function clipboardSettings(registry: SettingsRegistry | null | undefined): ClipboardSettings {
  const has = (id: string) => !!registry?.options.has(id);
  const clampInt = (v: number, lo: number, hi: number, d: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : d);
  return {
    copySvg: has('clipboardCopySvg') ? registry!.getBooleanValue('clipboardCopySvg') : CLIPBOARD_DEFAULTS.copySvg,
    copyPng: has('clipboardCopyPng') ? registry!.getBooleanValue('clipboardCopyPng') : CLIPBOARD_DEFAULTS.copyPng,
    maxWidth: has('clipboardCopyMaxWidth') ? clampInt(registry!.getIntegerValue('clipboardCopyMaxWidth'), 128, 7680, 1920) : CLIPBOARD_DEFAULTS.maxWidth,
    maxHeight: has('clipboardCopyMaxHeight') ? clampInt(registry!.getIntegerValue('clipboardCopyMaxHeight'), 128, 4320, 1080) : CLIPBOARD_DEFAULTS.maxHeight,
  };
}

// ---------------------------------------------------------------- copy

/** Copies of the elements with the links among them kept, each at its world pose (so that copies from inside a group paste in place at top level). */
export function clipboardCopies(elements: readonly PlacedElement[]): PlacedElement[] {
  const copies = copyWithoutExternalLinks(elements) as PlacedElement[];
  copies.forEach((c, i) => {
    c.frame = '';
    c.pose = poseFromMatrix(worldTransform(elements[i], true));
  });
  return copies;
}

function usedTextureNames(elements: readonly Element[], out = new Set<string>()): Set<string> {
  for (const e of elements) {
    if (e instanceof PlacedElement) for (const t of e.usedTextures()) out.add(t);
    if (e.children) usedTextureNames(e.children, out);
  }
  return out;
}

/** A texture of the program's own library, which every window has: never copied. */
function isBuiltinTexture(name: string, store: TextureStore): boolean {
  const t = store.texture(name);
  if (!t) return false;
  const source = typeof t.source === 'string' ? t.source : (t.dataUrl ?? '');
  return t.builtin || name.startsWith('tex/') || source.startsWith('tex/');
}

/** The Lib node carrying the textures that could be embedded, or null. */
export function textureLibNode(names: Iterable<string>, store: TextureStore | null, platform: TexturePlatform | null): ZvlNode | null {
  if (!store) return null;
  const lib = new Lib();
  lib.id = 'Lib';
  lib.children = [];
  for (const name of names) {
    if (isBuiltinTexture(name, store)) continue;
    const t = captureTexture(name, store, platform);
    if (t) lib.insertChildren([t]);
  }
  if (!lib.children.length) return null;
  return lib.toNode(false);
}

/** The clipboard JSON of elements (already the copies to paste): their nodes in order, then the textures' Lib. */
export function clipboardJson(copies: readonly PlacedElement[], store: TextureStore | null, platform: TexturePlatform | null = null): string {
  const nodes: ZvlNode[] = withMeshCacheMode('none', () => copies.map((c) => c.toNode(false)));
  const lib = textureLibNode(usedTextureNames(copies), store, platform);
  if (lib) nodes.push(lib);
  return JSON.stringify(nodes);
}

function plan2dBounds(elements: readonly PlacedElement[]): Box2 {
  const box = new Box3();
  for (const e of elements) {
    const b = e.boundingBox();
    if (b && !b.isEmpty) box.addBox(b);
  }
  return box.isEmpty ? new Box2() : new Box2({ x: box.lower.x, y: box.lower.y }, { x: box.higher.x, y: box.higher.y });
}

/** The SVG drawing of the elements on visible layers, carrying the JSON in "data-zvl". */
export function clipboardSvg(elements: readonly PlacedElement[], json: string, codec: ClipboardCodec, visible: (e: PlacedElement) => boolean = () => true): string {
  const shown = elements.filter(visible);
  return codec.selectionSvg(shown, plan2dBounds(shown), json);
}

/** The canvas size of the PNG picture of bounds, or null when the bounds are empty. */
export function pictureSize(width: number, height: number, maxWidth: number, maxHeight: number): { width: number; height: number; scale: number } | null {
  const scale = Math.min(maxWidth / width, maxHeight / height);
  if (!Number.isFinite(scale) || !(scale > 0)) return null;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)), scale };
}

/** Draws the elements onto a canvas, centred, y up, and encodes it as PNG. */
export async function clipboardPng(elements: readonly PlacedElement[], settings: ClipboardSettings, drawTo: (canvas: HTMLCanvasElement, elements: readonly PlacedElement[]) => void): Promise<Uint8Array | null> {
  const b = plan2dBounds(elements);
  if (b.isEmpty) return null;
  const s = b.size();
  const size = pictureSize(s.x, s.y, settings.maxWidth, settings.maxHeight);
  if (!size) return null;
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('The selection did not encode as PNG');
  g.setTransform(size.scale, 0, 0, -size.scale, size.width / 2 - size.scale * (b.lower.x + s.x / 2), size.height / 2 + size.scale * (b.lower.y + s.y / 2));
  drawTo(canvas, elements);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('The selection did not encode as PNG');
  return new Uint8Array(await blob.arrayBuffer());
}

export interface CopyOptions {
  settings?: ClipboardSettings;
  /** The platform can put PNG pictures on the clipboard. */
  canCopyPng?: boolean;
  texturePlatform?: TexturePlatform | null;
  /** Draws the elements onto a canvas (already transformed); with it a PNG is made when asked for. */
  drawPicture?: (canvas: HTMLCanvasElement, elements: readonly PlacedElement[]) => void;
  /** Writes the SVG drawing; needed when the settings ask for one. */
  codec?: ClipboardCodec;
}

/**
 * The clipboard record of the editor's selection, or null when nothing is
 * selected: the mode is left, the selection normalised and taken in document
 * order (inside an entered group: its children).
 */
export function copySelection(editor: Editor, options: CopyOptions = {}): ClipboardRecord | null {
  // Only an active mode is left: leaving with none would leave the entered group.
  if (editor.mode) editor.leaveMode();
  if (!editor.enteredGroup) editor.normaliseSelection();
  const selected = editor.selectedElements();
  if (!selected.length) return null;
  const roots = editor.enteredGroup ? editor.enteredGroup.getChildren() : editor.model.elements;
  const ordered = orderBySelection(roots, selected).filter((e): e is PlacedElement => e instanceof PlacedElement);
  const copies = clipboardCopies(ordered);
  const settings = options.settings ?? clipboardSettings(null);
  const json = clipboardJson(copies, editor.context.data.textureManager, options.texturePlatform ?? null);
  const record: ClipboardRecord = { text: json };
  if (settings.copySvg) {
    if (!options.codec) throw new Error('Copying as SVG needs the clipboard codec');
    record.svg = clipboardSvg(copies, json, options.codec, (e) => onVisibleLayer(e, editor.layers));
    record.text = record.svg;
  }
  if (settings.copyPng && options.canCopyPng && options.drawPicture) {
    const draw = options.drawPicture;
    record.png = clipboardPng(copies, settings, draw) as PngSource;
  }
  return record;
}

// ---------------------------------------------------------------- paste items

export type PasteItemType = 'svg' | 'vector-json' | 'image' | 'html' | 'text' | 'files';

/** A pasted or dropped item with its mime type; it is also an item of the application's paste handler chain. */
export type PasteItem =
  | { type: 'vector-json' | 'svg' | 'html' | 'text' | 'url'; source: 'paste' | 'drop'; data: string; mimeType?: string }
  | { type: 'image'; source: 'paste' | 'drop'; data: Uint8Array; mimeType?: string }
  | { type: 'files'; source: 'paste' | 'drop'; files: DroppedFile[]; mimeType?: string };

const isSvgText = (t: string) => t.includes('</svg>');
const isJsonArray = (t: string) => {
  const s = t.trim();
  return s.startsWith('[') && s.endsWith(']');
};

/** The items of a clipboard record (the platform's clipboard or the editor's own record). */
export async function pasteItemsFromRecord(record: ClipboardRecord | ClipboardContent, source: 'paste' | 'drop' = 'paste'): Promise<PasteItem[]> {
  const items: PasteItem[] = [];
  const text = record.text ?? '';
  const svg = record.svg ?? (isSvgText(text) ? text : undefined);
  if (svg !== undefined) items.push({ type: 'svg', source, mimeType: 'image/svg+xml', data: svg });
  else if (isJsonArray(text)) items.push({ type: 'vector-json', source, mimeType: 'application/json', data: text });
  let png: Uint8Array | null = null;
  try {
    png = await pngBytes(record.png);
  } catch {
    png = null;
  }
  if (png && png.length) items.push({ type: 'image', source, mimeType: 'image/png', data: png });
  if (record.html !== undefined) items.push({ type: 'html', source, mimeType: 'text/html', data: record.html });
  if (text !== '' && !isSvgText(text) && !isJsonArray(text)) items.push({ type: 'text', source, mimeType: 'text/plain', data: text });
  return items;
}

/** The clipboard data of a paste event, as far as reading it goes. */
export interface PasteDataLike {
  getData(type: string): string;
  readonly types: readonly string[];
  readonly files?: ArrayLike<File> | null;
}

/** Whether pasted data looks like elements of ours (an SVG or an element array), which go into a drawing even from a text field. */
export function pasteCarriesElements(data: DataTransfer | null): boolean {
  if (!data) return false;
  const plain = data.getData('text/plain')?.trim() ?? '';
  return data.types.includes('image/svg+xml') || data.types.includes('text/json') || plain.includes('</svg>') || (plain.startsWith('[') && plain.endsWith(']'));
}

/** An item of the asynchronous clipboard. */
export interface AsyncClipboardItemLike {
  readonly types: readonly string[];
  getType(type: string): Promise<Blob>;
}

export interface PasteEventOptions {
  /** Leave the paste to a text field that has the focus (default true). */
  skipWhenTyping?: boolean;
  /** Read the asynchronous clipboard as well (default true). */
  readAsync?: boolean;
  /** The asynchronous clipboard's items (the browser's when not given). */
  asyncItems?: () => Promise<readonly AsyncClipboardItemLike[]>;
  /** Reads plain text when the event carries none. */
  fallbackText?: () => Promise<string>;
  /** Whether the focus is in a text input (the page's focus when not given). */
  typing?: () => boolean;
}

function focusIsInTextInput(): boolean {
  if (typeof document === 'undefined') return false;
  const a = document.activeElement as HTMLElement | null;
  if (!a) return false;
  if (a.isContentEditable) return true;
  if (a instanceof HTMLTextAreaElement) return true;
  return a instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(a.type);
}

async function browserClipboardItems(): Promise<readonly AsyncClipboardItemLike[]> {
  const c = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  if (!c?.read) return [];
  return (await c.read()) as readonly AsyncClipboardItemLike[];
}

async function fileBytes(f: File): Promise<{ name: string; bytes: Uint8Array }> {
  return { name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) };
}

/** The items of a page paste event; none while typing in a field that takes the paste itself. */
export async function pasteItemsFromEvent(data: PasteDataLike | null, options: PasteEventOptions = {}): Promise<PasteItem[]> {
  const items: PasteItem[] = [];
  if (!data) return items;
  try {
    const plain = data.getData('text/plain') ?? '';
    const svgData = data.getData('image/svg+xml') ?? '';
    const jsonData = data.getData('text/json') ?? '';
    const typing = options.typing ?? focusIsInTextInput;
    if ((options.skipWhenTyping ?? true) && typing() && !svgData && !jsonData && !isSvgText(plain) && !isJsonArray(plain)) return [];
    const svg = svgData || (isSvgText(plain) ? plain : '');
    const json = jsonData || (isJsonArray(plain) ? plain : '');
    if (svg) items.push({ type: 'svg', source: 'paste', mimeType: 'image/svg+xml', data: svg });
    if (json) items.push({ type: 'vector-json', source: 'paste', mimeType: 'application/json', data: json });
    const files = data.files ? Array.from(data.files) : [];
    if (files.length) items.push({ type: 'files', source: 'paste', files: await Promise.all(files.map(fileBytes)) });
    let htmlFromAsync = false;
    if (options.readAsync ?? true) {
      try {
        const list = await (options.asyncItems ?? browserClipboardItems)();
        const withHtml = list.find((i) => i.types.includes('text/html'));
        if (withHtml) {
          items.push({ type: 'html', source: 'paste', mimeType: 'text/html', data: await (await withHtml.getType('text/html')).text() });
          htmlFromAsync = true;
        }
        for (const i of list)
          for (const type of i.types)
            if (type.startsWith('image/') && type !== 'image/svg+xml')
              items.push({ type: 'image', source: 'paste', mimeType: type, data: new Uint8Array(await (await i.getType(type)).arrayBuffer()) });
      } catch {
        // the asynchronous clipboard may be refused; the event's data is enough
      }
    }
    const html = data.getData('text/html') ?? '';
    if (html && !htmlFromAsync) items.push({ type: 'html', source: 'paste', mimeType: 'text/html', data: html });
    const text = plain || (options.fallbackText ? await options.fallbackText() : '');
    if (text) items.push({ type: 'text', source: 'paste', mimeType: 'text/plain', data: text });
  } catch {
    // what was read so far is the paste
  }
  return items;
}

/** The items of the platform's clipboard. */
export async function pasteItemsFromPlatform(platform: { readClipboard(): Promise<ClipboardContent | null> }): Promise<PasteItem[]> {
  try {
    const content = await platform.readClipboard();
    return content ? await pasteItemsFromRecord(content) : [];
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------- consuming pasted elements

/** Largest side of a pasted texture, pixels. */
export const MAX_PASTED_TEXTURE_SIDE = 16384;
const DATA_IMAGE = /^data:image\/(png|jpeg|gif|webp|bmp);base64,[A-Za-z0-9+/=\s]*$/;

function isNode(v: unknown): v is ZvlNode {
  return typeof v === 'object' && v !== null && !Array.isArray(v) && typeof (v as { _type?: unknown })._type === 'string';
}

/**
 * The elements of a pasted element array: element nodes become elements, a
 * Lib's textures go to the texture store (only image data URLs of bounded
 * size, so that a pasted plan cannot make the program fetch anything); null
 * when the text is not an array or yields no placed element.
 */
export function elementsFromJson(text: string, context: DocumentContext | null, store: TextureStore | null, codec: ClipboardCodec): PlacedElement[] | null {
  const nodes = codec.elementNodes(text);
  if (!nodes) return null;
  const out: PlacedElement[] = [];
  const libs: ZvlNode[] = [];
  for (const n of nodes) {
    if (!isNode(n)) continue;
    if (n._type === 'Lib') {
      libs.push(n);
      continue;
    }
    let e: Element | null = null;
    try {
      e = createElement(n, false, context);
    } catch (err) {
      console.warn('A pasted element could not be read:', err);
      continue;
    }
    if (e instanceof PlacedElement) out.push(e);
  }
  if (!out.length) return null;
  if (store) for (const lib of libs) putPastedTextures(lib, store);
  return out;
}

function putPastedTextures(lib: ZvlNode, store: TextureStore): void {
  for (const t of lib._items ?? []) {
    if (!isNode(t) || t._type !== 'Texture') continue;
    const name = typeof t.name === 'string' ? t.name : '';
    const dataUrl = typeof t.dataUrl === 'string' ? t.dataUrl : '';
    const width = Number(t.width ?? 0),
      height = Number(t.height ?? 0);
    if (!name || !DATA_IMAGE.test(dataUrl)) continue;
    if (!(width >= 0 && width <= MAX_PASTED_TEXTURE_SIDE && height >= 0 && height <= MAX_PASTED_TEXTURE_SIDE)) continue;
    const existing = store.texture(name);
    if (existing && (existing.builtin || existing.dataUrl === dataUrl)) continue;
    store.putEmbedded(name, dataUrl, width, height);
  }
}

/** The element JSON of an item: a "vector-json" item, or an SVG of ours. */
export function itemElementJson(item: PasteItem, codec: ClipboardCodec): string | null {
  if (item.type === 'vector-json') return item.data;
  if (item.type === 'svg') return codec.svgElementJson(item.data);
  return null;
}

/**
 * The paste handler for element arrays: the elements are added as a drag of
 * new elements from their copied place, which puts the first element's
 * position under the pointer at once when the pointer is over the plan (else
 * sets the copy off a little from where it was copied); every move takes them
 * along, and the release drops them.
 */
export function pastedElementsHandler(editor: Editor, codec: ClipboardCodec): (item: PasteItem) => boolean {
  return (item) => {
    const json = itemElementJson(item, codec);
    if (json === null) return false;
    const elements = elementsFromJson(json, editor.context, editor.context.data.textureManager, codec);
    if (!elements) return false;
    editor.startDrag(elements, false, elements[0].pose.position.clone());
    if (editor.state !== 'dragging_elements') return false;
    editor.placeNewDrag();
    return true;
  };
}

export type PasteItemsHandler = (items: PasteItem[]) => boolean | Promise<boolean>;

/** The editor's paste: records become items, and the handler set by the application takes them. */
export class EditorClipboard {
  private handler: PasteItemsHandler | null = null;

  /** The codec is the exchange formats the copies and pastes of this editor go through. */
  constructor(
    readonly editor: Editor,
    readonly codec: ClipboardCodec,
  ) {}

  setPasteHandler(handler: PasteItemsHandler | null): void {
    this.handler = handler;
  }

  /** Hands the record's items to the handler; whether it accepted them. */
  async paste(record: ClipboardRecord | ClipboardContent): Promise<boolean> {
    if (!this.handler) return false;
    const items = await pasteItemsFromRecord(record);
    return this.pasteItems(items);
  }

  async pasteItems(items: PasteItem[]): Promise<boolean> {
    if (!this.handler || !items.length) return false;
    return !!(await this.handler(items));
  }
}
