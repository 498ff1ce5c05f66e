// The modal "Parametric Element Editor": one parametric element (or another
// placed element with an editing mode of its own, such as a baseboard outline)
// in a small editor of its own (a preview model, a 3D or plan view and the
// element editor's side panel), framed again whenever the element grows or shrinks.
// "OK" answers the edited element, anything else none. The element is
// edited as a copy in the preview model, so the caller's element and its
// plan stay untouched until the caller takes the answer.

import { ElementContext, documentServices, type DocumentServices, type PlacedElement } from '../../document/element';
import { Model, renumberElements } from '../../document/model';
import { InteractionState } from '../../document/services';
import { ParametricElement } from '../../document/parametric';
import type { Box3 } from '../../geometry/box';
import { Vec3 } from '../../geometry/vec3';
import type { EditMode } from '../../editor/edit-mode';
import type { EditorCanvas } from '../../editor/editor-canvas';
import { createEditorKit } from '../../editor/kit';
import type { ModeWindows } from '../../editor/edit-modes';
import type { Editor } from '../../editor/editor';
import type { ViewModeName } from '../../editor/view-settings';
import { Translator } from '../../foundation/i18n';
import { openDialog, type DialogHeaderIcon, type DialogResult } from '../../toolkit/dialogs';
import { ICON_PATHS } from '../../toolkit/icons';
import { ParametricElementEditorMode } from './parametric-mode';

const tr = new Translator('app', '');

type Textures = DocumentServices['textureManager'];

/** How often the preview looks for a changed element. */
export const PREVIEW_POLL_MS = 200;
/** The plan view's margin around the element, in pixels. */
const PLAN_MARGIN = 30;

export interface ParametricDialogOptions {
  /** The view the preview opens in; the 3D plan view by default. */
  viewMode?: ViewModeName;
  /** The mode that edits the element; the parametric element editor by default. */
  modeFactory?: () => EditMode;
  /** A page of the manual behind a help icon in the header. */
  manualPage?: string;
}

/** An element type may offer an extra element shown beside it while it is previewed (a piece of track under a platform). */
interface PreviewCompanionSource {
  previewCompanion(): PlacedElement | null;
}

function companionSource(e: PlacedElement): PreviewCompanionSource | null {
  const f = (e as unknown as Partial<PreviewCompanionSource>).previewCompanion;
  return typeof f === 'function' ? (e as unknown as PreviewCompanionSource) : null;
}

/** What tells that the element's companion must be made again: its kind and its parameters. */
export function companionKey(e: ParametricElement): string {
  return (e.kind ?? '') + '\u0000' + e.parameterVersionKey();
}

/** The element's box compared to three decimals. */
export function boxKey(box: Box3 | null): string {
  if (!box || box.isEmpty) return 'empty';
  const r = (v: number) => (Math.round(v * 1000) / 1000 + 0).toFixed(3);
  const { lower: a, higher: b } = box;
  return [a.x, a.y, a.z, b.x, b.y, b.z].map(r).join(',');
}

/**
 * Where the 3D preview looks from: at the box centre, from 1.5 times the
 * box's radius over min(tan 45°, view height/width × tan 45°), the distance at
 * which the box fits a view whose half field of view is 45°, scaled to the
 * viewer's own half field of view (its extent at unit distance).
 */
export function previewFraming(box: Box3 | null, width: number, height: number, fieldOfViewDegrees = 90): { centre: Vec3; distance: number } {
  const a = !box || box.isEmpty ? new Vec3() : box.lower;
  const b = !box || box.isEmpty ? new Vec3() : box.higher;
  const centre = new Vec3((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
  const radius = Math.max(0.5 * Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z), 1);
  const t = Math.tan(Math.PI / 4);
  const aspect = width > 0 && height > 0 ? height / width : 1;
  const extent = Math.tan((Math.min(Math.max(fieldOfViewDegrees, 1), 179) * Math.PI) / 360);
  return { centre, distance: (1.5 * radius) / Math.min(t, aspect * t) / (extent / t) };
}

/** The mode windows of the dialog: the mode's panel is the dialog's side panel; there are no floating windows. */
class SidePanelWindows implements ModeWindows {
  constructor(readonly optionsPanel: HTMLElement) {}
  openActionWindow(): unknown {
    return this.optionsPanel;
  }
  closeActionWindow(): void {}
  openInstrumentPanel(): unknown {
    return null;
  }
  showInstrumentPanel(): unknown {
    return null;
  }
  closeInstrumentPanel(): void {}
  clearOptionsPanel(): void {
    this.optionsPanel.replaceChildren();
  }
  clearActionPanel(): void {
    this.optionsPanel.replaceChildren();
  }
  insideDialog(): boolean {
    return true;
  }
}

/** A context of the preview's own over the element's document services (the given textures in place of its own). */
function previewContext(element: PlacedElement, textures: Textures): ElementContext {
  const source = element.context;
  const ctx = new ElementContext(
    documentServices({
      ...(source?.data ?? {}),
      textureManager: textures ?? source?.data.textureManager ?? null,
      // The plan's layers stay the plan's: nothing in the preview numbers or changes them.
      layerConfig: null,
      interaction: new InteractionState(),
      solidUpdated: () => {},
    }),
  );
  if (source) {
    ctx.planScale = source.planScale;
    ctx.annotationScale = source.annotationScale;
    ctx.translate = source.translate;
  }
  return ctx;
}

export interface OpenParametricDialog<E extends PlacedElement = ParametricElement> {
  readonly editor: Editor;
  /** The element as it is edited in the preview. */
  readonly element: E;
  readonly result: Promise<E | null>;
  close(result?: DialogResult): void;
}

/** Opens the dialog and answers its handle (the dialog's result through `result`). */
export function openParametricElementDialog<E extends PlacedElement = ParametricElement>(
  element: E,
  textures: Textures,
  title = tr.translate('parametric-element-dialog/title', 'Parametric Element Editor'),
  options: ParametricDialogOptions = {},
): OpenParametricDialog<E> {
  // What the answer must be: an element of the given one's own class.
  const kind = element.constructor as abstract new (...args: never[]) => E;
  const ctx = previewContext(element, textures);
  const model = new Model(ctx);
  const copy = element.clone() as E;
  copy.context = ctx;
  copy.id = '';
  renumberElements(model, [copy]);
  // The model holds its own instance of what it is given.
  model.addElements([copy]);
  const edited = model.findElement(copy.id) as E;
  // Only parametric elements have parameters and kinds that a companion follows.
  const companionNow = () => (edited instanceof ParametricElement ? companionKey(edited) : '');

  const root = document.createElement('div');
  root.className = 'settings-preview-dialog left-content-right';
  const side = document.createElement('div');
  side.className = 'parametric-dialog-side top-content-bottom scrollable';
  side.style.minWidth = '200px';
  const preview = document.createElement('div');
  preview.className = 'parametric-dialog-preview content';
  preview.style.cssText = 'position:relative;min-width:400px;min-height:340px;flex:1 1 auto';
  root.append(side, preview);

  // The preview's own editor: no keys of its own, the mode's panel in the dialog's side panel.
  const kit = createEditorKit({ model, canvasHost: { element: preview, windows: false } });
  const editor = kit.editor;
  editor.modes.windows = new SidePanelWindows(side);
  editor.registerSingleElementEditor((e) => (e === edited ? (options.modeFactory?.() ?? new ParametricElementEditorMode()) : null));
  let canvas: EditorCanvas | null = null;
  let companion: PlacedElement | null = null;
  let companionAt = '';
  let framedAt = '';
  let timer: ReturnType<typeof setInterval> | null = null;
  let closed = false;

  const replaceCompanion = () => {
    companionAt = companionNow();
    const source = companionSource(edited);
    if (companion && model.findElement(companion.id)) model.deleteElements([companion]);
    companion = null;
    const made = source?.previewCompanion() ?? null;
    if (!made) return;
    made.context = ctx;
    made.id = '';
    renumberElements(model, [made]);
    model.addElements([made]);
    companion = model.findElement(made.id) as PlacedElement | null;
  };
  const frame = () => {
    const c = canvas;
    if (!c) return;
    const box = edited.boundingBox();
    framedAt = boxKey(box);
    if (editor.is2d) {
      if (box) c.fitBox(box, PLAN_MARGIN * c.pixelRatio());
      return;
    }
    const rect = preview.getBoundingClientRect();
    const f = previewFraming(box, rect.width, rect.height, c.viewer.fieldOfView());
    const angle = c.viewer.orbitState().angle;
    // Looked at from 30° above, the eye at the fitting distance.
    c.viewer.setOrbit(f.centre, f.distance * Math.sin(Math.PI / 6), f.distance * Math.cos(Math.PI / 6), angle);
    c.viewer.draw();
  };
  const poll = () => {
    if (closed || model.findElement(edited.id) !== edited) return;
    if (companionNow() !== companionAt) {
      replaceCompanion();
      editor.refreshScene(true);
    }
    if (boxKey(edited.boundingBox()) !== framedAt) frame();
  };
  const stop = () => {
    closed = true;
    if (timer !== null) clearInterval(timer);
    timer = null;
    kit.destroy();
    canvas = null;
  };

  const headerIcons: DialogHeaderIcon[] = [];
  if (options.manualPage) {
    const page = options.manualPage;
    headerIcons.push({ icon: ICON_PATHS.help, tooltip: tr.translate('dialog/help', 'Help'), action: () => window.dispatchEvent(new CustomEvent('kolmo-help', { detail: page })) });
  }
  const dialog = openDialog(title, root, ['CLOSE', 'OK'], {
    headerIcons,
    onOpen: () => {
      try {
        canvas = kit.attachCanvas();
        editor.setViewMode(options.viewMode ?? '3d_kolmo');
        replaceCompanion();
        editor.selectElements([edited], true);
        editor.refreshScene();
        editor.openElementEditor(edited);
        frame();
        timer = setInterval(poll, PREVIEW_POLL_MS);
      } catch (e) {
        console.error('The parametric element preview could not be opened', e);
      }
    },
  });
  const result = dialog.result.then((r) => {
    // The mode records its edits when it is left; the element is then the one in the preview model.
    editor.leaveMode();
    const now = model.findElement(edited.id);
    const answer = r === 'OK' && now instanceof kind ? now : null;
    stop();
    return answer;
  });
  return { editor, element: edited, result, close: (r) => dialog.close(r) };
}

/**
 * Edits one parametric element in the modal dialog; answers the edited
 * element on "OK", none otherwise (and none without an element).
 */
export async function parametricElementDialog(
  element: ParametricElement | null,
  textures: Textures,
  title?: string,
  options: ParametricDialogOptions = {},
): Promise<ParametricElement | null> {
  if (!element) return null;
  return openParametricElementDialog(element, textures, title, options).result;
}
