// "Auto-close with pieces…": the gap between the facing open ends of two
// selected pieces closed with straights and curves of the active modules.
// The session holds the solver's solutions, the one shown, its pieces laid
// out from the first end, and inserts the chosen one; the dialog cycles
// through them with its buttons and the arrow keys while the plan shows the
// current one.

import type { Element } from '../document/element';
import type { ContextMenuEntry } from '../document/plan-elements';
import { inChangeGroup, type Model } from '../document/model';
import { showDialog } from '../toolkit/dialogs';
import { showWarningToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import type { GapSolution, GapSolverOptions } from './gap-solver';
import {
  closingEnds,
  cycleSolution,
  gapCloseWarning,
  gapStock,
  layOutSolution,
  solutionEntryText,
  solveGap,
  type GapStockPiece,
  type TrackEnd,
} from './gap-close';
import { autoFlexPieces, type ConnectEnds } from './auto-flex';
import type { TrackModuleRecord } from './module-store';
import { connectMatchingConnectors, RefExt } from './placed';

const tr = lazyTranslationFunction('app', 'close-gap-context-menu');

/** The solutions of one gap and the one shown. */
export class CloseGapSession {
  index = 0;
  /** Milliseconds the search took to its first solution. */
  firstFoundMs: number | null = null;
  private readonly laid = new Map<number, RefExt[]>();

  constructor(
    readonly first: TrackEnd,
    readonly second: TrackEnd,
    readonly solutions: readonly GapSolution[],
    readonly stock: ReadonlyMap<string, GapStockPiece>,
  ) {}

  get count(): number {
    return this.solutions.length;
  }

  /** Shows the next (+1) or previous (−1) solution, wrapping. */
  step(direction: 1 | -1): void {
    this.index = cycleSolution(this.index, this.count, direction);
  }

  choose(index: number): void {
    if (index >= 0 && index < this.count) this.index = index;
  }

  /** The entries of the solution choice. */
  entryTexts(): string[] {
    return this.solutions.map((s, i) => solutionEntryText(s, i, this.count));
  }

  /** The current solution's pieces (not in the model), docked one after the other from the first end. */
  current(): RefExt[] {
    let pieces = this.laid.get(this.index);
    if (!pieces) {
      const e = this.first.element;
      pieces = layOutSolution(this.solutions[this.index], this.stock, this.first.pose, e.context, e.vm);
      this.laid.set(this.index, pieces);
    }
    return pieces;
  }

  /** Inserts the current solution in one change group, joined to the ends it meets; answers the new pieces. */
  insert(model: Model): RefExt[] {
    return insertJoined(model, this.current());
  }
}

/** Adds copies of the pieces under new ids in one change group, joined where their ends meet; answers them as placed. */
export function insertJoined(model: Model, pieces: readonly RefExt[]): RefExt[] {
  return inChangeGroup(model, () => {
    const taken = new Set<string>();
    const fresh = pieces.map((p) => {
      const c = p.clone() as RefExt;
      c.context = p.context;
      c.id = model.nextElementId(taken);
      taken.add(c.id);
      return c;
    });
    model.addElements(fresh);
    const added = fresh.map((f) => model.findElement(f.id) as RefExt);
    connectMatchingConnectors(model, added);
    return added;
  });
}

/** The session for two selected pieces, or the reason there is none (no facing ends: null). */
export function startCloseGap(
  a: RefExt,
  b: RefExt,
  model: Model,
  modules: readonly TrackModuleRecord[],
  solver: GapSolverOptions = {},
): CloseGapSession | { warning: string } | null {
  const all = model.allElements().filter((e): e is RefExt => e instanceof RefExt);
  const ends = closingEnds(a, b, all);
  if (!ends) return null;
  const outcome = solveGap(ends[0].pose, ends[1].pose, gapStock(modules), solver);
  if (outcome.kind !== 'solutions') return { warning: gapCloseWarning(outcome.kind) };
  const session = new CloseGapSession(ends[0], ends[1], outcome.solutions, outcome.stock);
  session.firstFoundMs = outcome.firstFoundMs;
  return session;
}

export interface CloseGapHost {
  model(): Model;
  /** The loaded records of the active modules. */
  activeModules(): TrackModuleRecord[];
  /** Shows the pieces as the preview ("close-gap-preview"), or ends it with null. */
  preview(pieces: readonly RefExt[] | null): void;
  select(pieces: readonly RefExt[]): void;
  ask?: (session: CloseGapSession, shown: () => void) => Promise<boolean>;
  /** The search's clock and budget; the real clock and the 400 ms budget unless given. */
  solver?: GapSolverOptions;
  /** What Auto-flex needs besides; without it only the pieces are offered. */
  flex?: {
    connect: ConnectEnds;
    /** Every loaded module (a flex piece is taken from them when the active ones have none). */
    loadedModules(): TrackModuleRecord[];
    planMinRadius(): number | null;
  };
}

/** The dialog "Close gap with pieces"; true when OK was pressed. */
export async function askCloseGap(session: CloseGapSession, shown: () => void): Promise<boolean> {
  const root = document.createElement('div');
  root.className = 'close-gap-dialog';
  const label = document.createElement('label');
  label.textContent = tr('solution', 'Solution') + ' ';
  const choice = document.createElement('select');
  choice.className = 'close-gap-solution';
  for (const [i, text] of session.entryTexts().entries()) {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = text;
    choice.appendChild(o);
  }
  label.appendChild(choice);
  const buttons = document.createElement('div');
  const button = (cls: string, text: string, direction: 1 | -1): void => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.textContent = text;
    b.addEventListener('click', () => move(direction));
    buttons.appendChild(b);
  };
  const refresh = (): void => {
    choice.value = String(session.index);
    shown();
  };
  const move = (direction: 1 | -1): void => {
    session.step(direction);
    refresh();
  };
  button('close-gap-previous', tr('previous-solution', 'Previous solution (←)'), -1);
  button('close-gap-next', tr('next-solution', 'Next solution (→)'), 1);
  choice.addEventListener('change', () => {
    session.choose(Number(choice.value));
    refresh();
  });
  root.append(label, buttons);
  // The arrow keys cycle wherever the focus is in the dialog; the choice's own arrow handling is replaced.
  root.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight' && e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    e.stopPropagation();
    move(e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 1);
  });
  refresh();
  const result = await showDialog(tr('title', 'Close gap with pieces'), root, ['OK', 'CLOSE'], {
    onOpen: () => choice.focus(),
  });
  return result === 'OK';
}

/** Runs the tool on two pieces: the dialog with the preview, then the chosen solution inserted and selected. */
export async function closeGapWithPieces(a: RefExt, b: RefExt, host: CloseGapHost): Promise<RefExt[] | null> {
  const model = host.model();
  const session = startCloseGap(a, b, model, host.activeModules(), host.solver);
  if (!session) return null;
  if (!(session instanceof CloseGapSession)) {
    showWarningToast(session.warning);
    return null;
  }
  let ok = false;
  try {
    ok = await (host.ask ?? askCloseGap)(session, () => host.preview(session.current()));
  } finally {
    host.preview(null);
  }
  if (!ok) return null;
  const added = session.insert(model);
  host.select(added);
  return added;
}

/** The close-gap entry for two pieces with facing open ends. */
export function closeGapEntries(selection: readonly Element[], host: CloseGapHost): ContextMenuEntry[] {
  if (selection.length !== 2 || !selection.every((e) => e instanceof RefExt)) return [];
  const [a, b] = selection as RefExt[];
  const all = host.model().allElements().filter((e): e is RefExt => e instanceof RefExt);
  if (!closingEnds(a, b, all)) return [];
  const entries: ContextMenuEntry[] = [];
  const flex = host.flex;
  const layFlex = (): RefExt[] | null => {
    if (!flex) return null;
    const now = host.model().allElements().filter((e): e is RefExt => e instanceof RefExt);
    return autoFlexPieces(a, b, {
      all: now,
      active: host.activeModules(),
      loaded: flex.loadedModules(),
      planMinRadius: flex.planMinRadius(),
      connect: flex.connect,
    });
  };
  if (layFlex())
    entries.push({
      id: 'close_gap_flex',
      title: tr('auto-flex', 'Auto-flex'),
      translationNamespace: 'app',
      translationPrefix: 'close-gap-context-menu',
      translationKey: 'auto-flex',
      action: () => {
        // Laid out again: the plan may have changed while the menu was open.
        const pieces = layFlex();
        if (pieces) host.select(insertJoined(host.model(), pieces));
      },
    });
  entries.push(
    {
      id: 'close_gap_pieces',
      title: tr('auto-close', 'Auto-close with pieces…'),
      translationNamespace: 'app',
      translationPrefix: 'close-gap-context-menu',
      translationKey: 'auto-close',
      action: () => void closeGapWithPieces(a, b, host).catch((e: unknown) => console.error('Closing the gap failed', e)),
    },
  );
  return entries;
}
