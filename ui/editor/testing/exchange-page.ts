// Helpers of the editor's page for copy, paste and drop: the selection
// copied as the clipboard record, a record pasted through the editor's
// clipboard, and files dropped on the page taken into the plan (a plan's
// elements inserted as the new selection). Bundled beside editor-page.ts.

import { PlacedElement, createElement, documentServices, elementTypes, unionBounds } from '../../document/element';
import { installElements } from '../../elements/install';
import { readZvl } from '../../document/zvl';
import { openScaleDialog } from '../../tools/scale/scale-tool';
import { parseZvl } from '../../document/zvl';
import { CanvasDrawing, type Canvas2D } from '../../exchange/canvas-drawing';
import { exchangeClipboardCodec } from '../../exchange/clipboard-codec';
import { pasteHandlers } from '../../exchange/drop-and-paste';
import { pngBytes } from '../../storage/frames';
import { DesktopPlatform } from '../../storage/desktop-platform';
import type { ShellObject } from '../../storage/shell-bridge';
import { RefExt } from '../../track/placed';
import { EditorClipboard, copySelection, pastedElementsHandler } from '../clipboard';
import { setPageDropHandler, startExternalDrag, type PageDrop } from '../drop';
import { pageEditor } from './editor-page';

export interface RecordText {
  text: string;
  svg?: string;
}

/** Selects the elements and answers the clipboard record of the copy (JSON, and an SVG when asked for). */
export function copyElements(ids: string[], svg = false): RecordText | null {
  const editor = pageEditor();
  editor.selectElements(ids.map((id) => editor.model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement), true);
  const r = copySelection(editor, { settings: { copySvg: svg, copyPng: false, maxWidth: 1920, maxHeight: 1080 }, codec: exchangeClipboardCodec });
  return r ? { text: r.text, ...(r.svg !== undefined ? { svg: r.svg } : {}) } : null;
}

/** Pastes a record into the page's plan; whether the paste was taken (a drag of the elements starts). */
export async function pasteRecord(record: RecordText): Promise<boolean> {
  const editor = pageEditor();
  const clipboard = new EditorClipboard(editor, exchangeClipboardCodec);
  clipboard.setPasteHandler((items) => pasteHandlers(items, [pastedElementsHandler(editor, exchangeClipboardCodec)]));
  return clipboard.paste(record);
}

export interface PlacedPiece {
  id: string;
  label: string;
  connected: string[];
}

/** Every placed piece with the pieces it is connected to. */
export function placedPieces(): PlacedPiece[] {
  return pageEditor()
    .model.elements.filter((e): e is RefExt => e instanceof RefExt)
    .map((p) => ({ id: p.id, label: p.label, connected: p.connectorIds().map((c) => p.connectedElement(c)).filter((x): x is string => x !== null) }));
}

const drops: { names: string[]; text: string }[] = [];

/** Takes ".zvl" drops into the plan; a file named "unreadable…" fails to read, as a vanished file does. */
export function installPlanDrop(): void {
  const editor = pageEditor();
  setPageDropHandler(
    document,
    {
      extensions: ['zvl'],
      drop: ({ files, text }: PageDrop) => {
        drops.push({ names: files.map((f) => f.name), text });
        for (const f of files) {
          const root = parseZvl(f.bytes);
          const elements = (root?._items ?? []).map((n) => createElement(n, false, editor.context)).filter((e): e is PlacedElement => e instanceof PlacedElement);
          if (elements.length) editor.replaceElements([], elements, true);
        }
      },
    },
    async (file) => {
      if (file.name.startsWith('unreadable')) throw new Error('the file is gone');
      return new Uint8Array(await file.arrayBuffer());
    },
  );
}

export function takenDrops(): { names: string[]; text: string }[] {
  return [...drops];
}

/** Drops files (name and bytes) at a page point as a person's drag from the file manager does. */
export function dropFiles(files: { name: string; bytes: number[] }[], x: number, y: number): void {
  const data = new DataTransfer();
  for (const f of files) data.items.add(new File([new Uint8Array(f.bytes)], f.name));
  const target = document.elementFromPoint(x, y) ?? document.body;
  for (const type of ['dragenter', 'dragover', 'drop'])
    target.dispatchEvent(new DragEvent(type, { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true }));
}

/** Puts a record on the system clipboard through the host (as the program does) and reads it back. */
export async function hostClipboardRoundTrip(record: RecordText): Promise<{ text: string; html?: string; svg?: string }> {
  const shell = (window as unknown as { __kolmoShell?: ShellObject }).__kolmoShell;
  if (!shell) throw new Error('no shell on this page');
  const platform = new DesktopPlatform(shell);
  await platform.writeClipboard(record);
  return platform.readClipboard();
}

/** The PNG picture of a copy at the largest size given, as the program makes it: its width and height from the file's header. */
export async function copiedPictureSize(ids: string[], maxWidth: number, maxHeight: number): Promise<{ width: number; height: number; drawn: number } | null> {
  const editor = pageEditor();
  editor.selectElements(ids.map((id) => editor.model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement), true);
  let drawn = 0;
  const r = copySelection(editor, {
    settings: { copySvg: false, copyPng: true, maxWidth, maxHeight },
    canCopyPng: true,
    drawPicture: (canvas, elements) => {
      const d = new CanvasDrawing(canvas.getContext('2d') as unknown as Canvas2D);
      for (const e of elements) e.draw2d(d);
      const pixels = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) drawn++;
    },
  });
  const png = r?.png ? await pngBytes(r.png) : null;
  if (!png) return null;
  const view = new DataView(png.buffer, png.byteOffset);
  return { width: view.getUint32(16), height: view.getUint32(20), drawn };
}

let scaling: Promise<boolean> | null = null;

/** Two framed paths added to the page's plan as one step; answers their ids. */
export function addPaths(): string[] {
  const editor = pageEditor();
  installElements(elementTypes, documentServices());
  const texts = [
    '<Path id="p1" pos="0,-200,0" path="M0 0L100 0L100 50L0 50z" width="1" color="ff0000"/>',
    '<Path id="p2" pos="200,-200,0" path="M0 0L40 0L40 40z" width="1" color="0000ff"/>',
  ];
  const elements = texts.map((t) => createElement(readZvl(t)!, false, editor.context)).filter((e): e is PlacedElement => e instanceof PlacedElement);
  editor.replaceElements([], elements, true);
  return editor.selectedIds().slice();
}

/** Opens "Scale elements" over the selection. */
export function openScale(): void {
  scaling = openScaleDialog(pageEditor());
}

/** Whether the dialog scaled, the union bounds of the elements and the history position. */
export async function scaleOutcome(ids: string[]): Promise<{ scaled: boolean; lower: number[]; higher: number[]; history: number }> {
  const scaled = await scaling!;
  const editor = pageEditor();
  const b = unionBounds(ids.map((id) => editor.model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement))!;
  return { scaled, lower: [b.lower.x, b.lower.y], higher: [b.higher.x, b.higher.y], history: editor.model.current };
}

export function undo(): boolean {
  return pageEditor().undo();
}

export function boundsOf(ids: string[]): { lower: number[]; higher: number[] } {
  const editor = pageEditor();
  const b = unionBounds(ids.map((id) => editor.model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement))!;
  return { lower: [b.lower.x, b.lower.y], higher: [b.higher.x, b.higher.y] };
}

/** Starts a palette drag of a copy of a piece with a 40 x 20 drag image. */
export function startPaletteDrag(id: string): boolean {
  const editor = pageEditor();
  const piece = editor.model.findElement(id) as PlacedElement;
  const image = document.createElement('div');
  image.style.cssText = 'width:40px;height:20px;background:#08f';
  return startExternalDrag(editor, [piece.clone()], image);
}

/** The drag image's box on the page, or null when it is gone. */
export function dragImageBox(): { left: number; top: number; width: number; height: number } | null {
  const el = document.querySelector('.drag-image');
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}
