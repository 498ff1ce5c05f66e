// The question asked when track of another scale is picked for a plan:
// change the plan's scale to the track's, or keep it. One question at a
// time (later calls share its answer), asked only when the modules agree on
// one other scale, and never again in this window for a pair the user kept.

import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';

const tr = lazyTranslationFunction('app', 'scale-mismatch');

/** Scales closer than this count as the same. */
const SAME_SCALE = 1e-6;

export type ScaleAnswer = 'change' | 'keep' | null;

/** The question's texts for a module scale and a plan scale. */
export function scaleMismatchTexts(moduleScale: number, planScale: number): { title: string; message: string; change: string; keep: string } {
  return {
    title: tr('title', 'Track scale differs from the plan'),
    message: tr('message', 'You are adding 1:{module} track to a plan scaled 1:{plan}. Change the plan scale to 1:{module}?')
      .split('{module}')
      .join(String(moduleScale))
      .split('{plan}')
      .join(String(planScale)),
    change: tr('change', 'Change'),
    keep: tr('keep', 'Keep'),
  };
}

/** The dialog: "Change", "Keep", or null when closed otherwise. */
export async function askScaleMismatch(moduleScale: number, planScale: number): Promise<ScaleAnswer> {
  const t = scaleMismatchTexts(moduleScale, planScale);
  const text = document.createElement('p');
  text.className = 'scale-mismatch-message';
  text.textContent = t.message;
  const result = await showDialog(t.title, text, ['YES', 'NO'], { yesText: t.change, noText: t.keep });
  return result === 'YES' ? 'change' : result === 'NO' ? 'keep' : null;
}

export class ScaleMismatchQuestion {
  private open: Promise<boolean> | null = null;
  private readonly kept = new Set<string>();

  constructor(private readonly ask: (moduleScale: number, planScale: number) => Promise<ScaleAnswer> = askScaleMismatch) {}

  /**
   * Asks about the named modules' scales against the plan's; true when the
   * question was handled ("Change" answers the change action's result).
   * `scaleOf` answers a module's scale denominator (0 or null when unknown).
   */
  check(
    moduleNames: readonly string[],
    scaleOf: (name: string) => number | null,
    planScale: number,
    change: (scale: number) => boolean | Promise<boolean>,
  ): Promise<boolean> {
    if (this.open) return this.open;
    const scales: number[] = [];
    for (const name of moduleNames) {
      const s = scaleOf(name);
      if (!s || !(s > 0) || Math.abs(s - planScale) <= SAME_SCALE) continue;
      if (!scales.some((x) => Math.abs(x - s) <= SAME_SCALE)) scales.push(s);
    }
    if (scales.length !== 1) return Promise.resolve(false);
    const scale = scales[0];
    const pair = scale + '→' + planScale;
    if (this.kept.has(pair)) return Promise.resolve(false);
    const run = (async () => {
      try {
        const answer = await this.ask(scale, planScale);
        if (answer === 'change') return await change(scale);
        if (answer === 'keep') {
          this.kept.add(pair);
          return true;
        }
        return false;
      } finally {
        this.open = null;
      }
    })();
    this.open = run;
    return run;
  }
}
