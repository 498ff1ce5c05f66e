// Laying track piece by piece: the insertion controller (active modules, the
// piece to insert, the docked or free preview), which the track-laying tool's
// session drives with pointer and keys. Nothing here knows the editor: the
// tool hands in what the controller needs of the plan area through
// `InsertionHost`.

import type { LinkPair } from '../document/link-point';
import type { DocumentContext } from '../document/element';
import type { Model } from '../document/model';
import { parseColor, type Color } from '../geometry/color';
import type { Vec3Like } from '../geometry/vec3';
import { trackModuleStore } from './module-store';
import { DisplayBits, makeTrackPiece, openConnectors, RefExt, type DisplayBitName } from './placed';
import type { OpenEndLookup } from './open-ends';
import {
  confirmInsertion,
  InsertionChoices,
  newPieceConnectors,
  placeDocked,
  placeFree,
  QuickPickList,
  type PieceChoice,
  type PlacementView,
  type QuickPickPiece,
  type TargetConnector,
} from './quick-pick';

/**
 * Applies a rail display options record (the defaults of new track) to a
 * piece: each display bit named with a boolean is set or cleared; colours are
 * colour texts; the label height is a whole number of at least 1. Keys it
 * does not know, and values of the wrong type, are passed over.
 */
export function applyRailDisplayOptions(e: RefExt, options: unknown): void {
  if (!options || typeof options !== 'object') return;
  const o = options as Record<string, unknown>;
  for (const name of Object.keys(DisplayBits) as DisplayBitName[]) {
    const v = o[name];
    if (typeof v !== 'boolean') continue;
    if (v) e.vm |= DisplayBits[name];
    else e.vm &= ~DisplayBits[name];
  }
  const colour = (key: string): Color | null | undefined => (typeof o[key] === 'string' ? (parseColor(o[key] as string) ?? undefined) : undefined);
  const line = colour('color');
  if (line) e.color = line;
  const fill = colour('fillColor');
  if (fill) e.setFillColour(fill);
  const sleepers = colour('sleeperColor');
  if (sleepers) e.sleeperColour = sleepers;
  if (typeof o.lineWidth === 'number' && Number.isFinite(o.lineWidth) && o.lineWidth >= 0) e.lineWidth = o.lineWidth;
  if (o.lineStyle === 'solid' || o.lineStyle === 'dashed' || o.lineStyle === 'dotted') e.lineStyle = o.lineStyle;
  if (typeof o.labelHeight === 'number' && Number.isFinite(o.labelHeight)) e.rnh = Math.max(1, Math.round(o.labelHeight));
  if (typeof o.labelHorizontal === 'boolean') e.textHorizontal = o.labelHorizontal;
  if (o.labelMode === 0 || o.labelMode === 1 || o.labelMode === 2) e.rns = o.labelMode;
}

/** What the controller needs of the plan and its editor. */
export interface InsertionHost {
  readonly model: Model;
  readonly context: DocumentContext;
  /** The selected pieces of track. */
  selectedPieces(): RefExt[];
  selectElements(elements: readonly RefExt[]): void;
  /** The editor's current stroke and fill colours for new pieces. */
  colours(): { line: Color | null; fill: Color | null };
  /** The preview changed: the scene draws it again. */
  previewChanged(): void;
  /** Screen projection and line of sight of the view, for free placement. */
  placementView(): PlacementView | null;
  /** Screen pixels within which a free piece snaps to an open end. */
  snapDistance(): number;
  /** Applies the default display of new track to a new piece. */
  applyNewTrackDisplay?(e: RefExt): void;
  /** Newly joined connectors, to be marked. */
  reportLinks?(links: readonly LinkPair[], elements: readonly RefExt[]): void;
  /** Runs the steps of one insertion so that the plan is redrawn once for all of them. */
  batch?<T>(steps: () => T): T;
  /** The plan's open ends by place, kept up to date with the model: a new piece looks up the ends it joins there. */
  openEnds?(): OpenEndLookup | null;
}

/** One window's choices for laying track, and the preview built from them. */
export class InsertionController {
  readonly list = new QuickPickList();
  readonly choices = new InsertionChoices(() => this.list.shown);
  activeModules = new Set<string>();
  /** The preview piece (at most one), not in the plan. */
  preview: RefExt[] = [];
  /** Where the pointer last was on the work plane, for free placement. */
  pointer: Vec3Like | null = null;
  /** Told when the bar's list or the piece to insert changed. */
  readonly listeners: (() => void)[] = [];
  host: InsertionHost | null = null;

  constructor(host: InsertionHost | null = null) {
    this.host = host;
  }

  /** The pieces of the active modules that are loaded, in module and file order. */
  activePieces(): QuickPickPiece[] {
    const store = this.host ? trackModuleStore(this.host.context) : null;
    const out: QuickPickPiece[] = [];
    if (!store) return out;
    for (const name of this.activeModules) {
      const record = store.trackModule(name);
      if (!record?.loaded) continue;
      for (const piece of record.pieces()) out.push({ module: name, piece });
    }
    return out;
  }

  /** Fills the bar again from the active modules. */
  refill(): void {
    this.list.fill(this.activePieces());
    this.changed();
  }

  changed(): void {
    for (const l of this.listeners) l();
  }

  /** Makes the piece the one to insert (its kind is remembered) and redraws the preview. */
  choosePiece(choice: PieceChoice): void {
    const entry = this.list.shown[this.list.indexOf(choice.module, choice.piece)];
    const kind = entry?.piece.kind ?? trackModuleStore(this.host?.context ?? null)?.trackModule(choice.module)?.piece(choice.piece)?.kind ?? 'straight';
    this.choices.choosePiece(choice, kind);
    this.refreshPreview();
    this.changed();
  }

  selectRailType(kind: string): void {
    if (this.choices.selectRailType(kind)) {
      this.refreshPreview();
      this.changed();
    }
  }

  stepOfKind(step: 1 | -1): void {
    if (this.choices.stepOfKind(step)) {
      this.refreshPreview();
      this.changed();
    }
  }

  /** Open connectors of every piece of the plan (optionally without some). */
  planTargets(): TargetConnector[] {
    const host = this.host;
    if (!host) return [];
    const pieces = host.model.allElements().filter((e): e is RefExt => e instanceof RefExt);
    return toTargets(openConnectors(pieces));
  }

  /** The targets from the current selection, or free placement over the plan's open ends. */
  setUpTargets(): void {
    const host = this.host;
    const selected = host ? toTargets(openConnectors(host.selectedPieces())) : [];
    this.choices.setTargets(selected, () => this.planTargets());
  }

  /** A fresh start of the mode; false when there is no piece to lay. */
  start(): boolean {
    this.choices.startMode();
    if (!this.choices.pieceToInsert) {
      const first = this.list.shown[0];
      if (!first) return false;
      this.choices.choosePiece({ module: first.module, piece: first.piece.id }, first.piece.kind);
      this.changed();
    }
    this.setUpTargets();
    this.refreshPreview();
    return true;
  }

  /** Builds the preview piece and places it; without a place the preview is empty. */
  refreshPreview(): void {
    const host = this.host;
    const choice = this.choices.pieceToInsert;
    this.preview = [];
    if (host && choice) {
      const e = makeTrackPiece(choice.piece, choice.module, host.context, host.colours());
      host.applyNewTrackDisplay?.(e);
      if (this.place(e)) {
        e.rebuildRoutes();
        this.preview = [e];
      }
    }
    host?.previewChanged();
  }

  private place(e: RefExt): boolean {
    const c = this.choices;
    if (!c.freePlacement) {
      const target = c.currentTarget();
      return target !== null && placeDocked(e, target, c.dockingIndex) !== null;
    }
    const view = this.host?.placementView() ?? null;
    if (!this.pointer || !view || newPieceConnectors(e).length === 0) return false;
    placeFree(e, this.pointer, c.dockingIndex, c.targets, view, this.host?.snapDistance() ?? 100);
    return true;
  }

  nextDocking(): void {
    const count = this.preview[0] ? newPieceConnectors(this.preview[0]).length : 0;
    this.choices.nextDocking(count);
    this.refreshPreview();
  }

  nextTarget(): void {
    this.choices.nextTarget();
    this.refreshPreview();
  }

  /** Lays the preview into the plan, selects it and docks the next piece at its open ends. */
  confirm(): RefExt[] {
    const host = this.host;
    if (!host || this.preview.length === 0) return [];
    const steps = (): RefExt[] => {
      const { elements, links } = confirmInsertion(host.model, this.preview, host.openEnds?.() ?? undefined);
      host.reportLinks?.(links, elements);
      host.selectElements(elements);
      this.setUpTargets();
      this.refreshPreview();
      return elements;
    };
    return host.batch ? host.batch(steps) : steps();
  }

  clearPreview(): void {
    this.preview = [];
    this.host?.previewChanged();
  }
}

function toTargets(list: readonly { element: RefExt; connector: string; pose: TargetConnector['pose'] }[]): TargetConnector[] {
  return list.map((o) => ({ elementId: o.element.id, connector: o.connector, pose: o.pose }));
}
