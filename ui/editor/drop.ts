// Things brought into the plan from outside the editor: palette and library
// items dragged in (an external drag that becomes an element drag once the
// pointer reaches the plan) and files or text dropped on the page.

import { PlacedElement } from '../document/element';
import { topFocusLayer, focusLayers } from '../foundation/focus';
import { matrix4Multiply } from '../geometry/matrix';
import { Pose, poseFromMatrix, poseMatrix } from '../geometry/pose';
import { Vec3, vec3Cross, vec3Dot, vec3Length, vec3Normalize, vec3Scale, vec3Sub } from '../geometry/vec3';
import type { Plane } from '../geometry/plane';
import type { EditMode } from './edit-mode';
import type { PaletteDrag } from './hooks';
import type { Editor } from './editor';

// ---------------------------------------------------------------- external drag

/** The direction new elements take in the working plane: the first element's, else its up, else normal x +Y. */
export function directionInPlane(first: Pose, plane: Plane): Vec3 {
  const n = vec3Normalize(plane.normal);
  const project = (v: Vec3) => vec3Sub(v, vec3Scale(n, vec3Dot(v, n)));
  for (const v of [first.dir, first.up]) {
    const p = project(v);
    if (vec3Length(p) > 1e-9) return vec3Normalize(p);
  }
  return vec3Normalize(vec3Cross(n, new Vec3(0, 1, 0)));
}

/**
 * Moves the elements rigidly so that the reference point lies on the plane
 * point, the first element's direction projected into the plane and the
 * plane normal as up; `lift` raises them along the normal.
 */
export function placeRigidly(elements: readonly PlacedElement[], reference: Vec3, point: Vec3, plane: Plane, lift = 0): void {
  if (!elements.length) return;
  const first = elements[0].pose;
  const n = vec3Normalize(plane.normal);
  const from = new Pose(reference, first.dir, first.up);
  const to = new Pose(point.addScaled(n, lift), directionInPlane(first, plane), n);
  const m = matrix4Multiply(poseMatrix(to), poseMatrix(from).inverse());
  for (const e of elements) e.pose = poseFromMatrix(matrix4Multiply(m, poseMatrix(e.pose)));
}

interface PendingDrag {
  elements: PlacedElement[];
  reference: Vec3;
  mode: EditMode | null;
  image: HTMLElement | null;
  stop: () => void;
}

/**
 * The editor's palette drag: elements wait with a drag image under the
 * pointer until the pointer first moves over the plan, where they become a
 * drag of new elements (or a mode starts instead). A release before that
 * drops nothing.
 */
export class ExternalDrag implements PaletteDrag {
  private pending: PendingDrag | null = null;

  constructor(readonly editor: Editor) {}

  get isPending(): boolean {
    return this.pending !== null;
  }

  start(elements: readonly PlacedElement[], image: HTMLElement | null, mode: EditMode | null = null, reference: Vec3 | null = null): boolean {
    const editor = this.editor;
    if (!editor.dragEnabled) return false;
    this.abort();
    if (editor.mode) editor.leaveMode();
    const store = editor.context.data.textureManager;
    for (const e of elements) {
      e.context = editor.context;
      if (store) for (const t of e.usedTextures()) store.request(t);
    }
    const doc = image?.ownerDocument ?? (typeof document !== 'undefined' ? document : null);
    const cleanups: (() => void)[] = [];
    if (image && doc) {
      image.classList.add('drag-image');
      image.style.position = 'fixed';
      image.style.pointerEvents = 'none';
      doc.body.appendChild(image);
      const follow = (x: number, y: number) => {
        const r = image.getBoundingClientRect();
        image.style.left = x - r.width / 2 + 'px';
        image.style.top = y - r.height / 2 + 'px';
      };
      const mouse = (e: MouseEvent) => follow(e.clientX, e.clientY);
      const touch = (e: TouchEvent) => e.touches[0] && follow(e.touches[0].clientX, e.touches[0].clientY);
      const end = () => this.abort();
      doc.addEventListener('mousemove', mouse);
      doc.addEventListener('touchmove', touch);
      doc.addEventListener('mouseup', end);
      doc.addEventListener('touchend', end);
      doc.addEventListener('touchcancel', end);
      cleanups.push(() => {
        doc.removeEventListener('mousemove', mouse);
        doc.removeEventListener('touchmove', touch);
        doc.removeEventListener('mouseup', end);
        doc.removeEventListener('touchend', end);
        doc.removeEventListener('touchcancel', end);
        image.remove();
      });
    }
    this.pending = {
      elements: [...elements],
      reference: reference ?? elements[0]?.pose.position.clone() ?? new Vec3(0, 0, 0),
      mode,
      image,
      stop: () => cleanups.forEach((c) => c()),
    };
    return true;
  }

  /** Drops the waiting drag: nothing is inserted. */
  abort(): void {
    const p = this.pending;
    this.pending = null;
    p?.stop();
  }

  /** The pointer reached the plan at a point of the working plane. */
  startAt(point: Vec3): boolean {
    const p = this.pending;
    if (!p) return false;
    const editor = this.editor;
    if (editor.state !== 'navigation') return false;
    this.pending = null;
    p.stop();
    if (p.mode) {
      editor.activateMode(p.mode);
      return true;
    }
    if (!p.elements.length) return false;
    const lift = editor.settings.get('placeOnSurface') ? p.elements[0].baseOffset() : 0;
    placeRigidly(p.elements, p.reference, point, editor.workingPlane, lift);
    editor.startDrag(p.elements, false, point);
    return true;
  }
}

/** The editor's external drag, installed as its palette drag service on first use. */
const externalDrags = new WeakMap<Editor, ExternalDrag>();

export function externalDragOf(editor: Editor): ExternalDrag {
  let d = externalDrags.get(editor);
  if (!d) {
    d = new ExternalDrag(editor);
    externalDrags.set(editor, d);
    editor.services.paletteDrag = d;
  }
  return d;
}

/** Starts a drag of palette or library items into the plan of the editor. */
export function startExternalDrag(editor: Editor, elements: readonly PlacedElement[], image: HTMLElement | null, mode: EditMode | null = null, reference: Vec3 | null = null): boolean {
  return externalDragOf(editor).start(elements, image, mode, reference);
}

// ---------------------------------------------------------------- file drop

/** A file brought onto the page, read: its name and content. */
export interface DroppedFile {
  name: string;
  bytes: Uint8Array;
}

export interface PageDrop {
  files: DroppedFile[];
  rawFiles: File[];
  text: string;
  /** Files the drop names in its URI list without carrying them: nothing of them is read. */
  named?: string[];
}

export interface PageDropHandler {
  /** Accepted file extensions (without the point); all when not given. */
  extensions?: readonly string[];
  drop(drop: PageDrop): void | Promise<void>;
}

/** The drag types the page takes. */
export const DROP_TYPES = ['Files', 'text/plain', 'text/html', 'text/uri-list'];

export function dragCounts(types: readonly string[] | null | undefined): boolean {
  return !!types && types.some((t) => DROP_TYPES.includes(t));
}

/** The extension of a file name in lower case, without the point. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** The files a handler takes: by its extensions (compared in lower case, without a leading point), else all. */
export function acceptedFiles<T extends { name: string }>(files: readonly T[], extensions: readonly string[] | undefined): T[] {
  if (!extensions || !extensions.length) return [...files];
  const wanted = new Set(extensions.map((e) => e.replace(/^\./, '').toLowerCase()));
  return files.filter((f) => wanted.has(fileExtension(f.name)));
}

/** A file to read: its name and a reader (the host's or the browser's). */
export interface ReadableFile {
  name: string;
  read(): Promise<Uint8Array>;
}

/** Reads the files; one that cannot be read is logged with its name and skipped. */
export async function readDroppedFiles(files: readonly ReadableFile[], log: (message: string, name: string, error: unknown) => void = (m, n, e) => console.error(m, n, e)): Promise<DroppedFile[]> {
  const out: DroppedFile[] = [];
  for (const f of files) {
    try {
      out.push({ name: f.name, bytes: await f.read() });
    } catch (e) {
      log('Error reading dropped file:', f.name, e);
    }
  }
  return out;
}

/**
 * The file names of a "text/uri-list" (its "file:" addresses, decoded; comments and other
 * addresses left out). A list is only words: a page can write one naming any file, so what
 * the files hold is never read by these names.
 */
export function uriListFileNames(uriList: string): string[] {
  const names: string[] = [];
  for (const line of uriList.split(/\r?\n/)) {
    const l = line.trim();
    if (!l.startsWith('file://')) continue;
    try {
      const path = decodeURIComponent(new URL(l).pathname);
      const name = path.slice(path.lastIndexOf('/') + 1);
      if (name) names.push(name);
    } catch {
      // Not an address: no name.
    }
  }
  return names;
}

/** The files of a drop and what to do with them: read, filter, hand over. */
export async function handlePageDrop(
  entries: readonly { file: File; readable: ReadableFile }[],
  text: string,
  handler: PageDropHandler,
  log?: (message: string, name: string, error: unknown) => void,
  named: readonly string[] = [],
): Promise<boolean> {
  const taken = acceptedFiles(
    entries.map((e) => ({ name: e.readable.name, entry: e })),
    handler.extensions,
  ).map((x) => x.entry);
  const read = await readDroppedFiles(
    taken.map((e) => e.readable),
    log,
  );
  const rawFiles = taken.filter((e) => read.some((r) => r.name === e.readable.name)).map((e) => e.file);
  const carried = new Set(entries.map((e) => e.readable.name));
  const namedOnly = named.filter((n) => !carried.has(n));
  if (!read.length && !text && !namedOnly.length) return false;
  await handler.drop({ files: read, rawFiles, text, ...(namedOnly.length ? { named: namedOnly } : {}) });
  return true;
}

function filesOf(data: DataTransfer): File[] {
  if (data.files && data.files.length) return Array.from(data.files);
  const out: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const f = item.getAsFile();
    if (f) out.push(f);
  }
  return out;
}

/** No dialog or other focus layer above the page: only then does a drop on it count. */
export function pageIsTop(): boolean {
  const stack = focusLayers();
  return topFocusLayer(stack) === stack.layers[0];
}

/**
 * Takes drops on the page for the handler (null removes it). A file is read
 * through `reader` (the browser's file reader when not given): only the File
 * objects the drop carries are read, never the files its URI list names.
 */
export function setPageDropHandler(
  doc: Document,
  handler: PageDropHandler | null,
  reader: (file: File) => Promise<Uint8Array> = async (f) => new Uint8Array(await f.arrayBuffer()),
): () => void {
  const w = doc as Document & { __kolmoDrop?: () => void };
  w.__kolmoDrop?.();
  w.__kolmoDrop = undefined;
  if (!handler) return () => {};
  const over = (e: DragEvent) => {
    if (!dragCounts(e.dataTransfer ? Array.from(e.dataTransfer.types) : null)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  };
  const drop = (e: DragEvent) => {
    const data = e.dataTransfer;
    if (!data || !dragCounts(Array.from(data.types))) return;
    e.preventDefault();
    if (!pageIsTop()) return;
    const files = filesOf(data);
    const text = data.getData('text/plain') ?? '';
    const named = uriListFileNames(data.getData('text/uri-list') ?? '');
    void handlePageDrop(
      files.map((file) => ({ file, readable: { name: file.name, read: () => reader(file) } })),
      text,
      handler,
      undefined,
      named,
    ).catch((err) => console.error('The drop could not be taken:', err));
  };
  doc.addEventListener('dragover', over);
  doc.addEventListener('dragenter', over);
  doc.addEventListener('drop', drop);
  const remove = () => {
    doc.removeEventListener('dragover', over);
    doc.removeEventListener('dragenter', over);
    doc.removeEventListener('drop', drop);
    if (w.__kolmoDrop === remove) w.__kolmoDrop = undefined;
  };
  w.__kolmoDrop = remove;
  return remove;
}
