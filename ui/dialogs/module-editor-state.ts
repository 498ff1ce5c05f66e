// The module editor's state: the module being edited and the working copy of
// its piece, what the editor is given by the application, and the drawing
// editor it draws the piece in.

import { buildElement } from '../foundation/dom';
import type { DocumentContext, Element } from '../document/element';
import { ModuleRecord, ModuleState } from '../modules/module-record';
import type { ModuleStore } from '../modules/module-store';
import {
  makeDrivable,
  newRailNode,
  railFromNode,
  type NewRailSpec,
} from '../modules/module-editing';
import { pieceDrawing, pieceFromDrawing } from '../modules/piece-drawing';
import { Rail, Setting, specialSubtypes, switchSubtypes } from '../track/rail';
import { mirroredPiece } from '../track/mirror';
import { writeZvl } from '../document/zvl';
import type { DialogResult } from '../toolkit/dialogs';
import { moduleMessages, reportStoreOutcome, type ToastSink } from './library-dialogs';
import type { SettingsLike } from './module-settings';
import { KINDS } from './module-editor-choices';

export interface ModuleEditorHost {
  store: ModuleStore;
  settings: SettingsLike;
  saveSettings?: () => void;
  context: DocumentContext | null;
  log?: Pick<Console, 'error' | 'warn'>;
  /** Where the store outcome is told; toasts unless given. */
  report?: ToastSink;
  /** Makes the editor in which the piece is drawn; without one the piece is edited by its properties only. */
  drawingEditor?: () => PieceDrawingEditor;
  /** Developer mode: the Admin tab. */
  devel?: () => boolean;
}

export type InfoField = 'length' | 'radius' | 'angle';

/** Which figures a piece of the kind has: length for straights and crossings, radius for curves, angle for curves and crossings. */
export function infoEditable(kind: string, which: InfoField): boolean {
  if (which === 'length')
    return ['straight', 'transition', 'crossing', 'crossswitch'].includes(kind);
  if (which === 'radius') return kind === 'curve';
  return ['curve', 'crossing', 'crossswitch'].includes(kind);
}

/** The pieces the list shows: of the chosen kind, and without discontinued or deprecated ones unless asked. */
export function visiblePieces(
  pieces: readonly Rail[],
  kind: string,
  showDiscontinued: boolean,
): Rail[] {
  return pieces.filter(
    (p) =>
      (kind === 'all' || p.kind === kind) && (showDiscontinued || p.catalogStatus === 'active'),
  );
}

/** The editor's drawing of the piece: its elements and what it keeps beside them. */
export interface DrawnPiece {
  elements: readonly Element[];
  kept: readonly Element[];
}

/** The editor in which the piece being edited is drawn, made by the application. */
export interface PieceDrawingEditor {
  readonly root: HTMLElement;
  /** Told after every change of the drawing made by the user. */
  onChange: () => void;
  /** The drawing's own "Make Element Drivable" was pressed. */
  onMakeDrivable: () => void;
  /** The editor's view goes on the page (its root is on the page by then). */
  attach(): void;
  /** Draws the piece, or nothing (the drawing tools are then off). */
  load(rail: Rail | null, gauge: number): void;
  drawn(): DrawnPiece;
  /** After the piece was made drivable from the drawing: which route each segment now belongs to. */
  retag(rail: Rail): void;
  /** The segments of these routes are drawn highlighted. */
  highlight(routes: ReadonlySet<string>): void;
  destroy(): void;
}

/** No drawing: the piece is what its properties say. */
export class NoDrawing implements PieceDrawingEditor {
  readonly root = buildElement('div', { class: 'module-piece-editor' });
  onChange = (): void => {};
  onMakeDrivable = (): void => {};
  private rail: Rail | null = null;
  attach(): void {}
  load(rail: Rail | null): void {
    this.rail = rail;
  }
  drawn(): DrawnPiece {
    if (!this.rail) return { elements: [], kept: [] };
    const d = pieceDrawing(this.rail);
    return { elements: d.shown, kept: d.kept };
  }
  retag(): void {}
  highlight(): void {}
  destroy(): void {}
}

/** Asks whether a piece's changes are saved ("OK"), discarded ("NO") or kept for more work ("CLOSE"). */
export type PieceQuestion = (
  pieceId: string,
  storedText: string,
  editedText: string,
) => Promise<DialogResult>;

/** A piece in the module form, as the diff of its changes shows it. */
export function pieceText(rail: Rail | null): string {
  return rail ? writeZvl(rail.toNode(true), true) : '';
}

/**
 * The editor's state: the module being edited (a copy of the store's), the
 * piece being edited and its working copy. Changes of the piece go into the
 * working copy and reach the module only when they are settled.
 */
export class ModuleEditorState {
  module: ModuleRecord | null = null;
  dirty = false;
  pieceId: string | null = null;
  /** The piece as it is being edited; the module's own copy stays as it was. */
  working: Rail | null = null;
  /** The working copy differs from the module's piece (the drawing or the properties changed). */
  pieceDirty = false;
  /** The drawing changed since the working copy was last made from it. */
  drawingDirty = false;
  constructor(readonly host: ModuleEditorHost) {}

  private get log(): Pick<Console, 'error' | 'warn'> {
    return this.host.log ?? console;
  }

  /** Starts editing a copy of a loaded module. */
  async edit(name: string): Promise<void> {
    const r = await this.host.store.loadModule(name);
    this.module = r.cloneForSave();
    this.dirty = false;
    this.selectPiece(this.module.pieces()[0]?.id ?? null);
  }
  /** A new empty module; false when the name is taken. */
  create(name: string): boolean {
    const store = this.host.store;
    if (store.hasModule(name) || store.records.has(name)) return false;
    const m = new ModuleRecord(name);
    m.metadata = { scale: '87' };
    m.state = ModuleState.Loaded;
    this.module = m;
    this.dirty = true;
    this.selectPiece(null);
    return true;
  }
  /** Edits another piece from a fresh working copy (whatever the current one holds is dropped). */
  selectPiece(id: string | null): void {
    const stored = id ? (this.module?.piece(id) ?? null) : null;
    this.pieceId = stored ? stored.id : null;
    this.working = stored ? (stored.clone() as Rail) : null;
    this.pieceDirty = false;
    this.drawingDirty = false;
  }
  /** The piece being edited: the working copy. */
  piece(): Rail | null {
    return this.working;
  }
  /** Something in the drawing changed. */
  drawingChanged(): void {
    if (!this.working) return;
    this.pieceDirty = true;
    this.drawingDirty = true;
  }
  private pieceChanged(): void {
    this.pieceDirty = true;
  }
  /**
   * Settles the piece's changes before another piece, module or closing: a
   * changed drawing is made drivable first; when the working copy then
   * differs from the module's piece the question decides. False keeps the
   * piece being edited.
   */
  async settlePiece(ask: PieceQuestion, drawn: DrawnPiece | null = null): Promise<boolean> {
    const m = this.module;
    const id = this.pieceId;
    if (!m || !id || !this.working) return true;
    if (this.drawingDirty && drawn) this.takeDrawing(drawn);
    if (!this.pieceDirty) return true;
    const stored = m.piece(id);
    const before = pieceText(stored);
    const after = pieceText(this.working);
    if (before === after) {
      this.pieceDirty = false;
      return true;
    }
    const answer = await ask(id, before, after);
    if (answer === 'OK') {
      this.storePiece();
      return true;
    }
    if (answer === 'NO') {
      this.selectPiece(id);
      return true;
    }
    return false;
  }
  /** The working copy becomes the module's piece. */
  storePiece(): void {
    const m = this.module;
    if (!m || !this.pieceId || !this.working) return;
    const rail = this.working.clone() as Rail;
    // The map keeps its order when the piece is replaced under its id.
    m.pieceMap.set(rail.id, rail);
    this.dirty = true;
    this.pieceDirty = false;
  }
  /** The working copy made from the drawing and made drivable. */
  private takeDrawing(drawn: DrawnPiece): Rail | null {
    const w = this.working;
    if (!w) return null;
    this.working = pieceFromDrawing(w, drawn.elements, drawn.kept, this.host.context, this.log);
    this.drawingDirty = false;
    this.pieceDirty = true;
    return this.working;
  }
  /** Adds a new piece made drivable, stores it and selects it. */
  addPiece(spec: NewRailSpec): Rail {
    const m = this.module!;
    const rail = makeDrivable(
      railFromNode(newRailNode(spec, this.log), m, this.host.context),
      this.host.context,
      this.log,
    );
    m.pieceMap.set(rail.id, rail);
    this.dirty = true;
    this.selectPiece(rail.id);
    return rail;
  }
  deletePiece(): void {
    if (!this.module || !this.pieceId) return;
    this.module.pieceMap.delete(this.pieceId);
    this.dirty = true;
    this.selectPiece(this.module.pieces()[0]?.id ?? null);
  }
  /** Makes the working copy drivable, from the drawing when one is given. */
  makeDrivable(drawn: DrawnPiece | null = null): Rail | null {
    const p = this.working;
    if (!this.module || !p) return null;
    this.working = drawn ? this.takeDrawing(drawn) : makeDrivable(p, this.host.context, this.log);
    this.drawingDirty = false;
    this.pieceChanged();
    return this.working;
  }
  /** Adds the current piece mirrored across its X axis under a new id, naming it as its counterpart. */
  mirroredCounterpart(id: string): Rail | null {
    const m = this.module;
    const p = this.pieceId ? (m?.piece(this.pieceId) ?? null) : null;
    if (!m || !p || !id.trim() || m.pieceMap.has(id.trim())) return null;
    const copy = mirroredPiece(p);
    copy.id = id.trim();
    copy.mirror = p.id;
    m.pieceMap.set(copy.id, copy);
    this.dirty = true;
    this.selectPiece(copy.id);
    return copy;
  }
  /** Declares the piece's mirror image: none, the piece itself (turned) or another piece. */
  setMirror(id: string | null): void {
    const p = this.piece();
    if (!p || (p.mirror ?? null) === id) return;
    p.mirror = id;
    this.pieceChanged();
  }
  /** The modules a transition piece leads to, sorted, without its own module. */
  setTransitionTargets(names: Iterable<string>): void {
    const p = this.piece();
    const own = this.module?.name;
    if (!p) return;
    p.transitionTargets = [...new Set(names)]
      .filter((n) => n !== own)
      .sort((a, b) => a.localeCompare(b));
    this.pieceChanged();
  }
  /** Another kind; a switch starts as a left one, a special piece as a turntable. */
  setKind(kind: string): void {
    const p = this.piece();
    if (!p || p.kind === kind || !(KINDS as readonly string[]).includes(kind)) return;
    p.kind = kind as Rail['kind'];
    if (kind === 'switch' && p.switchSubtype === 'none') p.switchSubtype = 'left';
    if (kind === 'special' && p.specialSubtype === 'none') p.specialSubtype = 'turntable';
    this.pieceChanged();
  }
  setSubtype(sub: string): void {
    const p = this.piece();
    if (!p || p.subtype() === sub) return;
    if (p.kind === 'switch' && (switchSubtypes as readonly string[]).includes(sub))
      p.switchSubtype = sub as Rail['switchSubtype'];
    else if (p.kind === 'special' && (specialSubtypes as readonly string[]).includes(sub))
      p.specialSubtype = sub as Rail['specialSubtype'];
    else return;
    this.pieceChanged();
  }
  /** One of the catalogue's figure texts; empty clears it. */
  setInfo(which: InfoField, text: string): void {
    const p = this.piece();
    const value = text.trim() === '' ? null : text.trim();
    if (!p) return;
    const key = which === 'length' ? 'infoLength' : which === 'radius' ? 'infoRadius' : 'infoAngle';
    if ((p[key] ?? null) === value) return;
    p[key] = value;
    this.pieceChanged();
  }
  setRemark(text: string): void {
    const p = this.piece();
    const value = text.trim() === '' ? null : text;
    if (!p || (p.remark ?? null) === value) return;
    p.remark = value;
    this.pieceChanged();
  }
  /** A new setting of the piece mapping every connector to itself; false when the name is taken or empty. */
  addSetting(name: string): boolean {
    const p = this.piece();
    const id = name.trim();
    if (!p || !id || p.settings.has(id)) return false;
    const s = new Setting();
    s.id = id;
    s.parent = p;
    for (const c of p.connectors.keys()) s.pairs.set(c, c);
    p.settings.set(id, s);
    this.pieceChanged();
    return true;
  }
  deleteSetting(name: string): void {
    if (this.piece()?.settings.delete(name)) this.pieceChanged();
  }
  /** The exit a setting leads an entry connector to. */
  setExit(setting: string, from: string, to: string): void {
    const s = this.piece()?.settings.get(setting);
    if (!s || s.pairs.get(from) === to) return;
    s.pairs.set(from, to);
    this.pieceChanged();
  }
  /** Saves into the library and tells how it went; a failure keeps the module dirty. */
  async save(): Promise<boolean> {
    const m = this.module;
    if (!m) return true;
    try {
      const outcome = await this.host.store.saveUserModule(m);
      reportStoreOutcome(moduleMessages(), outcome, m.name, this.host.report);
      if (outcome.total > 0 && outcome.failed < outcome.total) {
        this.dirty = false;
        // The stored copy was stamped; later saves keep its "created" and "basedOn".
        const saved = this.host.store.trackModule(m.name);
        for (const k of ['created', 'modified', 'basedOn'] as const)
          if (saved?.metadata[k] !== undefined) m.metadata[k] = saved.metadata[k];
      }
      return !this.dirty;
    } catch (e) {
      (this.host.log ?? console).error('Failed to save module', e);
      return false;
    }
  }
  /** The stored text of the module, or none for a module never stored. */
  async storedText(): Promise<string> {
    const m = this.module;
    if (!m) return '';
    try {
      const bytes = await this.host.store.moduleBytes(m.name);
      return new TextDecoder('windows-1252').decode(bytes).replace(/^<\?xml[^>]*>\s*/, '');
    } catch {
      return '';
    }
  }
}
