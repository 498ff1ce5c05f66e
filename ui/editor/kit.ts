// One assembly of a plan editor: the editor over a model, its canvas on the
// page, its keyboard manager when it takes keys of its own, and what the tools
// installed on it register there: element editors, context-menu entries,
// command handlers and the modes that act on their own commands, shortcuts.
// A tool's buttons of the drawing toolbar are part of its declaration, so that
// a frame can be built with them before the tools are installed. The window's
// plan editor, the module editor's drawing of a piece and the parametric
// element dialog are each made here; none knows the tools it is given.

import type { PlacedElement } from '../document/element';
import type { Model } from '../document/model';
import type { Color } from '../geometry/color';
import { ContextMenuProviders } from './context-menu';
import type { EditMode } from './edit-mode';
import { EditorCanvas, type EditorCanvasOptions } from './editor-canvas';
import { installEditorWindows, type EditorWindowsOptions } from './editor-windows';
import { KeyboardManager, type CommandHandler, type KeyboardManagerOptions, type ShortcutCommand } from './keyboard';
import { VectorEditor, type VectorEditorOptions } from './vector-editor';

/** A tool: what it puts into an editor, with the services it is given. */
export interface EditorTool<S = unknown> {
  /** The tool's name (its folder under ui/tools). */
  readonly id: string;
  /** It edits drawn elements: every drawing editor takes it (the module editor's drawing of a piece too). */
  readonly drawing?: boolean;
  /** Its buttons of the drawing toolbar. */
  readonly toolbar?: readonly ToolbarButton<S>[];
  install(kit: EditorKit, services: S): void;
}

/** Where the editor's canvas goes on the page, and how. */
export interface CanvasHost {
  /** The element the canvas fills; the editor's own element when not given. */
  element?: HTMLElement;
  options?: EditorCanvasOptions;
  /** The modes' floating windows and the popup context menu: on (true or their options) unless false. */
  windows?: boolean | EditorWindowsOptions;
}

/** The colours a drawing mode draws a new element in. */
export interface DrawingColours {
  stroke: Color;
  fill: Color;
}

/** A tool's button of the drawing toolbar: it starts something in the plan area of a kit. */
export interface ToolbarButton<S = unknown> {
  readonly id: string;
  readonly title: string;
  /** Path data in a 100 x 100 box (stroked). */
  readonly icon: string;
  /** Shown in developer mode only. */
  readonly developer?: boolean;
  /** Its place in the toolbar: buttons are shown by rank (the tools' order among equal ranks). */
  readonly rank: number;
  start(kit: EditorKit, services: S): void;
}

/** A button of the drawing toolbar bound to its kit. */
export interface ToolbarEntry {
  readonly id: string;
  readonly title: string;
  readonly icon: string;
  readonly developer?: boolean;
  readonly rank: number;
  start(): void;
}

/** The toolbar buttons of the tools, by rank, each starting in the kit with the services. */
export function toolbarOf<S>(tools: readonly EditorTool<S>[], kit: EditorKit, services: S): ToolbarEntry[] {
  const buttons = tools.flatMap((t) => t.toolbar ?? []);
  return buttons
    .map((button, i) => ({ button, i }))
    .sort((a, b) => a.button.rank - b.button.rank || a.i - b.i)
    .map(({ button }) => ({
      id: button.id,
      title: button.title,
      icon: button.icon,
      ...(button.developer ? { developer: true } : {}),
      rank: button.rank,
      start: () => button.start(kit, services),
    }));
}

/** The command handlers tools give the owner's command table, and the modes that act on their own commands. */
export class ToolCommands {
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly modes: string[] = [];

  /** The handler of a command of the owner's table (a later one for the same id replaces it). */
  handle(id: string, handler: CommandHandler): void {
    this.handlers.set(id, handler);
  }

  /** A mode that acts on its own commands: the table's rows of that mode are bound while it runs. */
  forwardMode(modeId: string): void {
    if (!this.modes.includes(modeId)) this.modes.push(modeId);
  }

  handlersById(): Record<string, CommandHandler> {
    return Object.fromEntries(this.handlers);
  }

  forwardedModes(): string[] {
    return [...this.modes];
  }
}

export interface EditorKitOptions<S> {
  model: Model;
  /** What the tools below are given when they are installed. */
  services?: S;
  /** The editor's own options (settings, developer mode, layers). */
  editor?: VectorEditorOptions;
  /** Where `attachCanvas` puts the canvas. */
  canvasHost?: CanvasHost;
  /** The kit's own keyboard manager, made on first use with these options; none when not given. */
  keyboard?: KeyboardManagerOptions | null;
  /** Installed in their order once the editor is made. */
  tools?: readonly EditorTool<S>[];
}

/** An editor and what its tools register. */
export interface EditorKit {
  readonly editor: VectorEditor;
  readonly model: Model;
  /** The keyboard manager, made on first use; null for a kit without keys of its own. */
  readonly keyboard: KeyboardManager | null;
  readonly contextMenus: ContextMenuProviders;
  readonly commands: ToolCommands;
  /** The canvas once `attachCanvas` put it on the page. */
  readonly canvas: EditorCanvas | null;
  /** An editor of single elements: the mode a double click (or the mode chooser) opens. */
  registerElementEditor(provider: (element: PlacedElement) => EditMode | null, options?: { priority?: number; fallback?: boolean }): void;
  /** A command with its keys in the kit's keyboard (none without a keyboard). */
  registerShortcut(command: ShortcutCommand): void;
  /** Starts a mode (a drawing mode, say), leaving the one that runs. */
  startMode(mode: EditMode): void;
  /** Installs tools with the services they are given (a tool installed before is passed over). */
  install<S>(tools: readonly EditorTool<S>[], services: S): void;
  /** Puts the editor's canvas where the canvas host says (once). */
  attachCanvas(): EditorCanvas;
  /** Ends the editor: its keyboard manager, its mode, its canvas. */
  destroy(): void;
}

class Kit implements EditorKit {
  readonly editor: VectorEditor;
  readonly model: Model;
  readonly contextMenus: ContextMenuProviders = new ContextMenuProviders();
  readonly commands = new ToolCommands();
  canvas: EditorCanvas | null = null;
  private keyboardManager: KeyboardManager | null = null;
  private readonly installed = new Set<string>();

  constructor(
    private readonly options: EditorKitOptions<unknown>,
    editor?: VectorEditor,
  ) {
    this.model = options.model;
    this.editor = editor ?? new VectorEditor(options.model, { ...options.editor, contextMenus: this.contextMenus });
    if (editor) this.contextMenus = editor.contextMenus;
  }

  get keyboard(): KeyboardManager | null {
    if (!this.keyboardManager && this.options.keyboard) this.keyboardManager = new KeyboardManager(this.options.keyboard);
    return this.keyboardManager;
  }

  registerElementEditor(provider: (element: PlacedElement) => EditMode | null, options: { priority?: number; fallback?: boolean } = {}): void {
    this.editor.registerSingleElementEditor(provider, options);
  }

  registerShortcut(command: ShortcutCommand): void {
    this.keyboard?.registerShortcutCommand(command);
  }

  startMode(mode: EditMode): void {
    this.editor.leaveMode();
    this.editor.activateMode(mode);
  }

  install<T>(tools: readonly EditorTool<T>[], services: T): void {
    for (const tool of tools) {
      if (this.installed.has(tool.id)) continue;
      this.installed.add(tool.id);
      tool.install(this, services);
    }
  }

  attachCanvas(): EditorCanvas {
    if (this.canvas) return this.canvas;
    const host = this.options.canvasHost ?? {};
    const canvas = EditorCanvas.attach(this.editor, host.element ?? this.editor.getElement(), host.options ?? {});
    this.canvas = canvas;
    if (host.windows !== false) installEditorWindows(this.editor, canvas, host.windows === true || host.windows === undefined ? {} : host.windows);
    return canvas;
  }

  destroy(): void {
    this.keyboardManager?.destroy();
    this.keyboardManager = null;
    this.editor.leaveMode();
    this.editor.destroy();
    this.canvas = null;
  }
}

/** Makes the editor over the model and installs the tools on it. */
export function createEditorKit<S>(options: EditorKitOptions<S>): EditorKit {
  const kit = new Kit(options);
  if (options.tools) kit.install(options.tools, options.services as S);
  return kit;
}

/** The kit of an editor made apart (a test's fixture): what the tools register goes to that editor. */
export function editorKitOf(editor: VectorEditor, options: Omit<EditorKitOptions<never>, 'model' | 'editor' | 'tools' | 'services'> = {}): EditorKit {
  return new Kit({ ...options, model: editor.model }, editor);
}
