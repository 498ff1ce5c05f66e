// "Create helix…" on one selected curve: the dialog with turns, rise per turn
// and the live summary, then the helix built in one change group.

import type { Element } from '../document/element';
import type { ContextMenuEntry } from '../document/plan-elements';
import type { Model } from '../document/model';
import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';
import { buildHelix, defaultRisePerTurn, helixPiecesPerTurn, helixPlan, helixStep, helixSummary, type HelixPlan, type HelixStep } from './helix';
import { RefExt } from './placed';

const tr = lazyTranslationFunction('app', 'helix-generator');

export interface HelixChoice {
  turns: number;
  risePerTurn: number;
}

/** The numbers of a helix from the curve's step and the user's choice. */
export function planOfChoice(step: HelixStep, choice: HelixChoice, planScale: number): HelixPlan {
  return helixPlan({
    piecesPerTurn: helixPiecesPerTurn(step.turn),
    turns: choice.turns,
    risePerTurn: choice.risePerTurn,
    horizontalLength: step.horizontalLength,
    planScale,
  });
}

/** The dialog; answers the choice, or null when cancelled. */
export async function askHelix(step: HelixStep, planScale: number): Promise<HelixChoice | null> {
  const root = document.createElement('div');
  root.className = 'helix-dialog';
  const field = (label: string, value: number, step: string): HTMLInputElement => {
    const row = document.createElement('label');
    row.style.display = 'block';
    const input = document.createElement('input');
    input.type = 'number';
    input.step = step;
    input.value = String(value);
    input.addEventListener('keydown', (e) => e.stopPropagation());
    row.append(label + ' ', input);
    root.appendChild(row);
    return input;
  };
  const turns = field(tr('turns', 'Turns'), 2, '1');
  turns.className = 'helix-turns';
  const rise = field(tr('rise-per-turn', 'Rise per turn'), defaultRisePerTurn(planScale), 'any');
  rise.className = 'helix-rise';
  const text = document.createElement('p');
  text.textContent = tr(
    'explanation',
    'The helix repeats the selected curve. How many make a circle comes from the curve itself, so the radius is whatever you picked. Rise per turn has to clear the storey below — track, train and baseboard — or the trains will not fit under each other.',
  );
  text.style.maxWidth = '32em';
  const summary = document.createElement('p');
  summary.className = 'helix-summary';
  root.append(text, summary);
  const choice = (): HelixChoice => ({ turns: Math.round(parseFloat(turns.value)) || 0, risePerTurn: parseFloat(rise.value) || 0 });
  const refresh = (): void => {
    const plan = planOfChoice(step, choice(), planScale);
    summary.textContent = helixSummary(plan);
    summary.style.color = plan.tooLow ? 'var(--warning-color, #c60)' : '';
  };
  turns.addEventListener('input', refresh);
  rise.addEventListener('input', refresh);
  refresh();
  const result = await showDialog(tr('title', 'Create helix'), root, ['OK', 'CLOSE']);
  return result === 'OK' ? choice() : null;
}

export interface HelixEntryHost {
  model(): Model;
  planScale(): number;
  select(pieces: readonly RefExt[]): void;
  ask?: (step: HelixStep, planScale: number) => Promise<HelixChoice | null>;
}

/** The context-menu entry for one curve with two connectors, one open, turning by more than 1°. */
export function helixContextEntries(selection: readonly Element[], host: HelixEntryHost): ContextMenuEntry[] {
  if (selection.length !== 1 || !(selection[0] instanceof RefExt)) return [];
  const curve = selection[0];
  const others = host.model().allElements().filter((e): e is RefExt => e instanceof RefExt);
  const step = helixStep(curve, others);
  if (!step) return [];
  return [
    {
      id: 'helix_create',
      title: tr('create-helix-context-menu', 'Create helix…'),
      action: () =>
        void (async () => {
          const choice = await (host.ask ?? askHelix)(step, host.planScale());
          if (!choice) return;
          const pieces = buildHelix(host.model(), curve, planOfChoice(step, choice, host.planScale()), step);
          host.select(pieces);
        })().catch((e: unknown) => console.error('Creating the helix failed', e)),
    },
  ];
}
