// The editor's commands: the handlers of its keyboard command table, what
// each may do now (`canExecute`), deleting with the selection passed on to a
// neighbour, grouping, references, and the align and arrange operations of
// the panels. A command that arrives while a mode is active goes to the mode
// first; when the mode does not take it, the mode is finished and the
// command runs.

import { Box3 } from '../geometry/box';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Element, PlacedElement, newElementOfType, setWorldPose, worldPose } from '../document/element';
import {
  arrangeElements as recordArrange,
  cutExternalLinks,
  groupElements,
  inChangeGroup,
  orderBySelection,
  reposeElements,
  takeOutOfParent,
  ungroupElements,
  type ArrangeMode,
} from '../document/model';
import { editorCommandTable } from './editor-commands';
import type { CommandHandler, KeyboardManager } from './keyboard';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { DocumentContext } from '../document/element';
import type { Model } from '../document/model';
import type { EditMode } from './edit-mode';
import type { EditorHooks } from './hooks';
import type { InteractionStateName } from './states';

/** What the commands ask of the editor they serve. */
export interface CommandOwner {
  readonly model: Model;
  readonly context: DocumentContext;
  readonly state: InteractionStateName;
  readonly hooks: EditorHooks;
  readonly mode: EditMode | null;
  readonly enteredGroup: PlacedElement | null;
  leaveMode(): void;
  activateMode(mode: EditMode): void;
  hasSelection(): boolean;
  selectedElements(): PlacedElement[];
  selectElements(elements: readonly PlacedElement[], replace?: boolean): void;
  selectAll(): void;
  duplicateSelection(): void;
  insertElement(element: PlacedElement): void;
  exitGroup(): void;
  setEnteredGroup(element: PlacedElement | null): void;
  undo(): boolean;
  redo(): boolean;
  /** Runs a command as one monitored phase of the editor. */
  timed<T>(name: string, fn: () => T): T;
}

const tr = lazyTranslationFunction('app', '');

/** Ids the editor's command table runs itself; the others are forwarded to the active mode. */
export const EDITOR_COMMAND_IDS = [
  'delete',
  'undo',
  'redo',
  'duplicate',
  'selectAll',
  'group',
  'ungroup',
  'enterGroup',
  'exitGroup',
  'takeOut',
  'createRef',
  'rotate',
  'rotateObject',
  'translate',
  'translateObject',
] as const;
export type EditorCommandId = (typeof EDITOR_COMMAND_IDS)[number];

export type TransformKind = 'rotate' | 'rotateObject' | 'translate' | 'translateObject';

/** The alignment options of the align panel, in order: how each moves x, y and z (0 leave, 1 lower bounds, 2 centres, 3 upper bounds). */
export const ALIGNMENT_OPTIONS: readonly { key: string; x: AlignMode; y: AlignMode; z: AlignMode; icon: string }[] = [
  { key: 'left', x: 1, y: 0, z: 0, icon: 'align-left' },
  { key: 'mid', x: 2, y: 0, z: 0, icon: 'align-mid' },
  { key: 'right', x: 3, y: 0, z: 0, icon: 'align-right' },
  { key: 'top', x: 0, y: 3, z: 0, icon: 'align-top' },
  { key: 'center', x: 0, y: 2, z: 0, icon: 'align-center' },
  { key: 'bottom', x: 0, y: 1, z: 0, icon: 'align-bottom' },
  { key: 'top3d', x: 0, y: 0, z: 3, icon: 'align-top3d' },
  { key: 'center3d', x: 0, y: 0, z: 2, icon: 'align-center3d' },
  { key: 'bottom3d', x: 0, y: 0, z: 1, icon: 'align-bottom3d' },
];
export type AlignMode = 0 | 1 | 2 | 3;

/** How far a box moves on one axis to align with the union: 1 lower bounds, 2 centres, 3 upper bounds. */
export function alignOffset(mode: AlignMode, lower: number, upper: number, unionLower: number, unionUpper: number): number {
  if (mode === 1) return unionLower - lower;
  if (mode === 2) return (unionLower + unionUpper) / 2 - (lower + upper) / 2;
  if (mode === 3) return unionUpper - upper;
  return 0;
}

/** A command handed to a mode; a mode that throws has not handled it. */
export function forwardToMode(mode: EditMode, id: string): boolean {
  try {
    return mode.handleCommand(id) === true;
  } catch (e) {
    console.error('Editor forwarding failed', e);
    return false;
  }
}

export interface EditorCommandsOptions {
  /** Shows a short message to the user (a warning toast on the page). */
  notify?: (text: string) => void;
}

export class EditorCommands {
  notify: (text: string) => void;
  private registered: KeyboardManager | null = null;

  constructor(
    private readonly editor: CommandOwner,
    options: EditorCommandsOptions = {},
  ) {
    this.notify = options.notify ?? ((text) => console.warn(text));
  }

  /** The keyboard mode a key is resolved in: the active mode's id, else the interaction state. */
  currentMode(): string {
    return this.editor.mode?.modeId ?? this.editor.state;
  }

  /** The keyboard manager the commands are registered with, if any. */
  get keyboard(): KeyboardManager | null {
    return this.registered;
  }

  /**
   * Registers the editor's command table with the window's keyboard
   * manager. Rows that only a mode acts on (the arrows of "rotation" and
   * "translate") are registered for the modes named, and the transform
   * commands only with a transform-mode factory: a key is bound only where
   * something stands behind it. Commands without a handler go to the active
   * mode.
   */
  register(manager: KeyboardManager, modes: readonly string[] = []): void {
    const handlers: Record<string, CommandHandler> = {};
    const transforms = !!this.editor.hooks.transformModeFactory;
    for (const id of EDITOR_COMMAND_IDS) if (transforms || !isTransform(id)) handlers[id] = () => void this.run(id);
    const rows = editorCommandTable.filter((row) => (row.mode !== undefined && modes.includes(row.mode)) || Object.hasOwn(handlers, row.id));
    manager.registerCommands(rows, handlers);
    manager.setCommandForwarder((id) => this.forward(id));
    this.registered = manager;
  }

  /** A forwarded command: the active mode's answer (false without a mode). */
  forward(id: string): boolean {
    const mode = this.editor.mode;
    return mode ? forwardToMode(mode, id) : false;
  }

  /** The shortcut shown beside a menu entry of the current mode. */
  shortcutOf(id: string): string {
    const m = this.registered;
    if (!m) return '';
    const mode = this.currentMode();
    return m.findCommand(id, mode) ? m.preferredShortcut(id, mode) : '';
  }

  /**
   * Runs a command of the table. The active mode takes it first; when it
   * does not, the mode is finished and the command runs (undo and redo ask
   * the mode through its own undo and redo instead).
   */
  run(id: string): boolean {
    const editor = this.editor;
    const mode = editor.mode;
    if (mode && id !== 'undo' && id !== 'redo') {
      if (forwardToMode(mode, id)) return true;
      editor.leaveMode();
    }
    switch (id) {
      case 'delete':
      case 'undo':
      case 'redo':
      case 'selectAll':
        return this.executeCommand(id);
      case 'duplicate':
        if (!editor.hasSelection()) return false;
        editor.duplicateSelection();
        return true;
      case 'group':
        return this.group();
      case 'ungroup':
        return this.ungroup();
      case 'enterGroup':
        return this.enterGroup();
      case 'exitGroup':
        if (!editor.enteredGroup) return false;
        editor.exitGroup();
        return true;
      case 'takeOut':
        return this.takeOut();
      case 'createRef':
        return this.createRef();
      case 'rotate':
      case 'rotateObject':
      case 'translate':
      case 'translateObject':
        return this.transform(id);
    }
    return false;
  }

  canExecute(command: string): boolean {
    const editor = this.editor;
    const dragging = editor.state === 'dragging_elements';
    switch (command) {
      case 'undo':
        return !!editor.mode || dragging || editor.model.canUndo();
      case 'redo':
        return !!editor.mode || (!dragging && editor.model.canRedo());
      case 'selectAll':
        return true;
      case 'delete':
        return !!editor.mode || editor.hasSelection();
      case 'cut':
      case 'copy':
        return editor.hasSelection();
      case 'paste':
        return !!editor.hooks.pasteHandler;
    }
    return false;
  }

  /** Runs "undo", "redo", "selectAll" or "delete"; answers whether something was done. */
  executeCommand(command: string): boolean {
    const editor = this.editor;
    switch (command) {
      case 'undo':
        return editor.undo();
      case 'redo':
        return editor.redo();
      case 'selectAll':
        editor.selectAll();
        return true;
      case 'delete': {
        const selection = editor.selectedElements();
        if (!selection.length) return false;
        this.deleteElements(selection);
        return true;
      }
    }
    return false;
  }

  /**
   * Deletes elements in one change group, cutting their hard links to the
   * elements that stay; the first element that was linked to them (either
   * way) becomes the selection, or nothing.
   */
  deleteElements(list: readonly PlacedElement[]): void {
    this.editor.timed('deleteSelection', () => this.deleteNow(list));
  }

  private deleteNow(list: readonly PlacedElement[]): void {
    const editor = this.editor;
    const model = editor.model;
    const doomed = list.filter((e) => model.findElement(e.id) === e);
    if (!doomed.length) return;
    const ids = new Set<string>();
    const collect = (l: readonly Element[]): void => l.forEach((e) => (ids.add(e.id), collect(e.getChildren())));
    collect(doomed);
    const neighbours: string[] = [];
    const seen = new Set<string>();
    const add = (id: string): void => {
      if (ids.has(id) || seen.has(id)) return;
      seen.add(id);
      neighbours.push(id);
    };
    for (const e of doomed) for (const id of e.linkedElementIds()) add(id);
    for (const x of model.allElements()) if (!ids.has(x.id) && x.linkedElementIds().some((id) => ids.has(id))) add(x.id);
    inChangeGroup(model, () => {
      cutExternalLinks(model, doomed, true);
      model.deleteElements(doomed);
    });
    const next = neighbours.map((id) => model.findElement(id)).find((e): e is PlacedElement => e instanceof PlacedElement);
    editor.selectElements(next ? [next] : [], true);
  }

  group(): boolean {
    return this.editor.timed('group', () => this.groupNow());
  }

  private groupNow(): boolean {
    const editor = this.editor;
    const selection = editor.selectedElements();
    if (!selection.length) return false;
    const group = groupElements(editor.model, selection);
    if (!(group instanceof PlacedElement)) {
      this.notify(tr('group/refused', 'Only elements on the same moving part, or none, can be grouped'));
      return false;
    }
    editor.selectElements([group], true);
    return true;
  }

  ungroup(): boolean {
    return this.editor.timed('ungroup', () => this.ungroupNow());
  }

  private ungroupNow(): boolean {
    const editor = this.editor;
    const groups = editor.selectedElements().filter((e) => e.type === 'Group');
    if (!groups.length) return false;
    const children = ungroupElements(editor.model, groups);
    editor.selectElements(children, true);
    return true;
  }

  enterGroup(): boolean {
    const editor = this.editor;
    const selection = editor.selectedElements();
    const e = selection.length === 1 ? selection[0] : null;
    if (!e || !e.isEnterable() || e.getChildren().length === 0) return false;
    editor.setEnteredGroup(e);
    return true;
  }

  /** Moves the selection inside the entered group out to just after it, and edits one level up. */
  takeOut(): boolean {
    return this.editor.timed('takeOut', () => this.takeOutNow());
  }

  private takeOutNow(): boolean {
    const editor = this.editor;
    const group = editor.enteredGroup;
    const selection = editor.selectedElements();
    if (!group || !selection.length) return false;
    const ids = selection.map((e) => e.id);
    takeOutOfParent(editor.model, selection);
    editor.setEnteredGroup(enterableAncestor(group));
    editor.selectElements(ids.map((id) => editor.model.findElement(id)).filter((e): e is PlacedElement => e instanceof PlacedElement), true);
    return true;
  }

  /** A new reference to the one selected element (a selected reference: to its final target), placed like a new element from the palette. */
  createRef(): boolean {
    const editor = this.editor;
    const selection = editor.selectedElements();
    if (selection.length !== 1) return false;
    const model = editor.model;
    let target: Element = selection[0];
    const visited = new Set<string>();
    for (;;) {
      const next = target.type === 'Ref' ? (target as unknown as { target: string | null }).target : null;
      const e = next ? model.findElement(next) : null;
      if (!e || visited.has(e.id)) break;
      visited.add(target.id);
      target = e;
    }
    const ref = newElementOfType('Ref', editor.context);
    if (!(ref instanceof PlacedElement)) return false;
    (ref as unknown as { target: string | null }).target = target.id;
    editor.insertElement(ref);
    return true;
  }

  transform(kind: TransformKind): boolean {
    const mode = this.editor.hooks.transformModeFactory?.(kind) ?? null;
    if (!mode) return false;
    this.editor.activateMode(mode);
    return true;
  }

  /**
   * Aligns elements on the union of their bounds (taken before any move):
   * per axis onto the union's lower bound, centre or upper bound. The new
   * poses are one repose.
   */
  alignElements(elements: readonly PlacedElement[], x: AlignMode, y: AlignMode, z: AlignMode): void {
    const editor = this.editor;
    editor.leaveMode();
    const boxes = elements.map((e) => ({ e, box: e.boundingBox() })).filter((b): b is { e: PlacedElement; box: Box3 } => !!b.box && !b.box.isEmpty);
    if (!boxes.length) return;
    const union = new Box3();
    for (const b of boxes) union.addBox(b.box);
    const moved: PlacedElement[] = [];
    for (const { e, box } of boxes) {
      const d = new Vec3(
        alignOffset(x, box.lower.x, box.higher.x, union.lower.x, union.higher.x),
        alignOffset(y, box.lower.y, box.higher.y, union.lower.y, union.higher.y),
        alignOffset(z, box.lower.z, box.higher.z, union.lower.z, union.higher.z),
      );
      if (d.x === 0 && d.y === 0 && d.z === 0) continue;
      const w = worldPose(e);
      setWorldPose(e, new Pose(w.position.add(d), w.dir, w.up));
      moved.push(e);
    }
    // The recorded repose rebuilds the scene.
    if (moved.length) reposeElements(editor.model, moved);
  }

  /** Raises (0 to the top, 1 one step) or lowers (2 one step, 3 to the bottom) the selection in drawing order. */
  arrangeElements(mode: ArrangeMode): void {
    const editor = this.editor;
    const selection = editor.selectedElements();
    if (!selection.length) return;
    // The recorded change rebuilds the scene.
    editor.timed('arrange', () => recordArrange(editor.model, orderBySelection(editor.model.elements, selection), mode));
  }

  hasGroupInSelection(): boolean {
    return this.editor.selectedElements().some((e) => e.type === 'Group');
  }
}

function isTransform(id: string): id is TransformKind {
  return id === 'rotate' || id === 'rotateObject' || id === 'translate' || id === 'translateObject';
}

/** The nearest enterable ancestor of an element; null for the top level. */
export function enterableAncestor(e: Element): PlacedElement | null {
  for (let p = e.parent; p; p = p.parent) if (p instanceof PlacedElement && p.isEnterable()) return p;
  return null;
}
