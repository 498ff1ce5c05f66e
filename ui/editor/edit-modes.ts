// How the editor enters and leaves edit modes: the panels a mode gets, its
// leave inside one change group, the element editors offered for one
// element, and the resume requests that reopen an editor after a forced
// leave (a nested editor hands control back to the one it came from).

import { PlacedElement } from '../document/element';
import { inChangeGroup, reposeElements, silently } from '../document/model';
import type { Model } from '../document/model';
import type { EditMode, EditorHost } from './edit-mode';
import type { EditorHooks } from './hooks';
import type { InteractionStateName } from './states';

/** What the mode manager asks of the editor it serves. */
export interface ModeOwner {
  readonly model: Model;
  readonly state: InteractionStateName;
  readonly viewerOnly: boolean;
  readonly hooks: EditorHooks;
  readonly is2d: boolean;
  readonly destroyedEditor: boolean;
  readonly relatedIds: ReadonlySet<string>;
  readonly enteredGroup: PlacedElement | null;
  mode: EditMode | null;
  modeHost(): EditorHost;
  cssScale(): number;
  endDrag(): void;
  exitGroup(): void;
  setEnteredGroup(element: PlacedElement | null): void;
  clearModeDecorations(): void;
  refreshScene(keepSplit?: boolean, selectionOnly?: boolean): void;
  refreshAnchorInstances(): void;
  selectedElements(): PlacedElement[];
  selectedIds(): readonly string[];
  selectElements(elements: readonly PlacedElement[], replace?: boolean): void;
}

/** What a mode asks to get back when it is left: the element (in its group) whose editor reopens. */
export interface ResumeRequest {
  /** The mode whose leave takes the request; rebound when another mode takes over. */
  mode: EditMode;
  /** The group to enter first; null for the top level. */
  group: PlacedElement | null;
  elementId: string;
  /** The mode to open; the first offered when not given. */
  modeId?: string;
  /** Told the reopened mode and the selection before the leave; may answer the next request. */
  resume?: (mode: EditMode, previousSelection: readonly PlacedElement[]) => ResumeRequest | null | void;
}

/** The windows around the plan that modes use; the page supplies them, tests and viewers do without. */
export interface ModeWindows {
  /** The options panel handed to every mode. */
  readonly optionsPanel: unknown;
  /** Opens the floating action panel; its close button calls onClose. Answers the panel the mode fills. */
  openActionWindow(title: string, raised: boolean, onClose: () => void): unknown;
  closeActionWindow(): void;
  /** Creates or reuses the instrument panel; its close button calls onClose. Answers the panel. */
  openInstrumentPanel(onClose: () => void): unknown;
  /** Shows a title, an icon and content in the open instrument panel; answers what the mode's attachPanel gets. */
  showInstrumentPanel(title: string, icon: string, content: unknown): unknown;
  closeInstrumentPanel(): void;
  clearOptionsPanel(): void;
  clearActionPanel(): void;
  /** Whether the editor sits inside a dialog (action windows are raised above it). */
  insideDialog(): boolean;
}

/** The mode chooser as the editor sees it. */
export interface ModeChooserView {
  refresh(): void;
  close(): void;
}

export interface SingleElementEditor {
  provider: (element: PlacedElement) => EditMode | null;
  priority: number;
  fallback: boolean;
  order: number;
}

/** The modes offered for one element: by priority (highest first), non-fallback first, then registration order; duplicates dropped; fallbacks only when nothing else is offered. */
export function offeredModes(providers: readonly SingleElementEditor[], element: PlacedElement): EditMode[] {
  const found: { mode: EditMode; entry: SingleElementEditor }[] = [];
  for (const entry of providers) {
    let mode: EditMode | null = null;
    try {
      mode = entry.provider(element);
    } catch (e) {
      console.error('Single-element editor provider failed', e);
    }
    if (mode) found.push({ mode, entry });
  }
  found.sort((a, b) => b.entry.priority - a.entry.priority || Number(a.entry.fallback) - Number(b.entry.fallback) || a.entry.order - b.entry.order);
  const seen = new Set<string>();
  const unique = found.filter((f) => !seen.has(f.mode.modeId) && (seen.add(f.mode.modeId), true));
  const main = unique.filter((f) => !f.entry.fallback);
  return (main.length ? main : unique).map((f) => f.mode);
}

export class EditModeManager {
  readonly providers: SingleElementEditor[] = [];
  windows: ModeWindows | null = null;
  chooser: ModeChooserView | null = null;
  /** The request waiting for its mode to be left. */
  resumeRequest: ResumeRequest | null = null;
  private actionWindowOpen = false;
  /** A resume held back until the running drag ends. */
  private afterDrag: (() => void) | null = null;

  constructor(private readonly editor: ModeOwner) {}

  registerSingleElementEditor(provider: (element: PlacedElement) => EditMode | null, options: { priority?: number; fallback?: boolean } = {}): void {
    this.providers.push({ provider, priority: options.priority ?? 0, fallback: options.fallback ?? false, order: this.providers.length });
  }

  editorsFor(element: PlacedElement): EditMode[] {
    return offeredModes(this.providers, element);
  }

  /** Splits the selection out and activates the requested editor of the element (the first offered without an id). */
  openElementEditor(element: PlacedElement, modeId?: string): boolean {
    const modes = this.editorsFor(element);
    const mode = (modeId ? modes.find((m) => m.modeId === modeId) : null) ?? modes[0];
    if (!mode) return false;
    this.editor.refreshScene(true);
    this.refreshChooser();
    this.activate(mode);
    return true;
  }

  /** Registers what reopens when the active mode is left (bound to the active mode unless it names one). */
  setResumeRequest(request: Omit<ResumeRequest, 'mode'> & { mode?: EditMode }): void {
    const mode = request.mode ?? this.editor.mode;
    this.resumeRequest = mode ? { ...request, mode } : null;
  }

  activate(mode: EditMode): void {
    const editor = this.editor;
    if (editor.state === 'dragging_elements') editor.endDrag();
    if (editor.mode) this.leave(true);
    const host = editor.modeHost();
    const w = this.windows;
    host.optionsPanel = w?.optionsPanel ?? null;
    host.actionPanel = null;
    if (w && !editor.viewerOnly && !this.actionWindowOpen && mode.hasActionWindow()) {
      host.actionPanel = w.openActionWindow(mode.modeId + ' Actions', w.insideDialog(), () => this.closedByUser(mode));
      this.actionWindowOpen = true;
    }
    host.instrumentPanel = null;
    if (w) {
      if (mode.hasInstrumentPanel()) host.instrumentPanel = w.openInstrumentPanel(() => this.closedByUser(mode));
      else w.closeInstrumentPanel();
    }
    editor.hooks.onModeEntered?.(mode.modeId, mode.icon());
    editor.mode = mode;
    mode.attach(host, editor.is2d ? '2d' : '3d');
    mode.setScale(editor.cssScale());
    if (w && mode.hasInstrumentPanel()) mode.attachPanel(w.showInstrumentPanel(mode.panelTitle() || mode.modeId, mode.icon(), mode.panelContent()));
    if (this.resumeRequest) this.resumeRequest.mode = mode;
    this.refreshChooser();
  }

  /**
   * Leaves the active mode: its panels close, its `leave` runs inside one
   * change group with the elements linked to the selection following, and
   * the mode is gone even when `leave` throws. Without a mode, one group
   * level is left (unless this is part of another activation).
   */
  leave(asPartOfActivation = false): void {
    const editor = this.editor;
    const mode = editor.mode;
    if (!mode) {
      if (!asPartOfActivation && editor.enteredGroup) editor.exitGroup();
      return;
    }
    editor.hooks.onModeLeft?.(mode.modeId);
    const w = this.windows;
    const waiting = this.resumeRequest?.mode === mode ? this.resumeRequest : null;
    this.step('clearing the mode panels failed', () => {
      w?.clearOptionsPanel();
      w?.clearActionPanel();
      if (this.actionWindowOpen) {
        this.actionWindowOpen = false;
        w?.closeActionWindow();
      }
      if (!waiting) w?.closeInstrumentPanel();
    });
    editor.mode = null;
    const model = editor.model;
    try {
      inChangeGroup(model, () => {
        try {
          mode.finishPending();
          mode.leave();
        } finally {
          editor.clearModeDecorations();
          if (model.group && model.group.entries.length > 0) this.followSelection();
        }
      });
    } catch (e) {
      console.error('Editor: leaving the mode failed', e);
    } finally {
      mode.finished = true;
    }
    editor.refreshScene();
    editor.refreshAnchorInstances();
    this.refreshChooser();
    if (!asPartOfActivation && waiting) {
      this.resumeRequest = null;
      const previous = editor.selectedElements();
      queueMicrotask(() => this.takeResume(waiting, previous));
    }
  }

  /** Elements linked to the selection follow what the mode changed (recorded in the running change group). */
  private followSelection(): void {
    const editor = this.editor;
    const model = editor.model;
    const moved = new Set(editor.selectedIds());
    if (!moved.size) return;
    const followed: PlacedElement[] = [];
    silently(model, () => {
      for (const id of editor.relatedIds) {
        const e = model.findElement(id);
        if (e instanceof PlacedElement && !moved.has(id) && e.followLinkedElements(moved)) followed.push(e);
      }
    });
    if (followed.length) reposeElements(model, followed);
  }

  private takeResume(request: ResumeRequest, previous: readonly PlacedElement[]): void {
    const editor = this.editor;
    if (editor.destroyedEditor) return;
    if (editor.mode) {
      request.mode = editor.mode;
      this.resumeRequest = request;
      return;
    }
    if (editor.state === 'dragging_elements') {
      this.afterDrag = () => this.takeResume(request, previous);
      return;
    }
    const group = request.group && editor.model.findElement(request.group.id);
    const target = group instanceof PlacedElement ? group : null;
    if (editor.enteredGroup?.id !== target?.id) editor.setEnteredGroup(target);
    if (editor.state !== 'navigation') return;
    const element = editor.model.findElement(request.elementId);
    if (!(element instanceof PlacedElement)) return;
    editor.selectElements([element], true);
    if (!this.openElementEditor(element, request.modeId) || !editor.mode) return;
    const nested = request.resume?.(editor.mode, previous);
    if (nested) this.resumeRequest = nested;
  }

  /** The running drag ended: a held-back resume goes on. */
  dragEnded(): void {
    const next = this.afterDrag;
    this.afterDrag = null;
    next?.();
  }

  /** The user closed the action window or the instrument panel of a mode. */
  private closedByUser(mode: EditMode): void {
    // Closing what is closed already does nothing, so the leave may close both.
    if (mode === this.editor.mode) this.leave();
  }

  refreshChooser(): void {
    this.step('refreshing the mode chooser failed', () => this.chooser?.refresh());
  }

  /** Closes the windows the modes opened (the editor goes away). */
  closeWindows(): void {
    const w = this.windows;
    if (this.actionWindowOpen) {
      this.actionWindowOpen = false;
      w?.closeActionWindow();
    }
  }

  private step(text: string, fn: () => void): void {
    try {
      fn();
    } catch (e) {
      console.error('Editor: ' + text, e);
    }
  }
}
