import { describe, expect, it } from 'vitest';
import { ScaleMismatchQuestion, scaleMismatchTexts, type ScaleAnswer } from './scale-mismatch';

const scales: Record<string, number> = { H0: 87, N: 160, 'N other': 160, Z: 220, unknown: 0 };
const scaleOf = (n: string) => scales[n] ?? null;

/** A question whose dialog answers from a list, recording what it was asked. */
function question(answers: ScaleAnswer[]) {
  const asked: string[] = [];
  const q = new ScaleMismatchQuestion(async (m, p) => {
    asked.push(m + '→' + p);
    return answers.shift() ?? null;
  });
  return { q, asked };
}

describe('the scale-mismatch question', () => {
  it('asks only when the modules hold exactly one scale other than the plan’s', async () => {
    const cases: [string[], boolean][] = [
      [['H0'], false],
      [['N'], true],
      [['N', 'N other', 'H0'], true],
      [['N', 'Z'], false],
      [['unknown'], false],
      [[], false],
    ];
    for (const [names, asks] of cases) {
      const { q, asked } = question(['keep']);
      const handled = await q.check(names, scaleOf, 87, () => true);
      expect([handled, asked.length], names.join(',')).toEqual([asks, asks ? 1 : 0]);
    }
  });

  it('runs the change on "Change" and answers its result; "Keep" is not asked again for the pair', async () => {
    const { q, asked } = question(['change', 'keep', 'keep']);
    const changed: number[] = [];
    expect(await q.check(['N'], scaleOf, 87, (s) => (changed.push(s), false))).toBe(false);
    expect(changed).toEqual([160]);
    expect(await q.check(['N'], scaleOf, 87, () => true)).toBe(true);
    expect(await q.check(['N'], scaleOf, 87, () => true)).toBe(false);
    // Another pair is asked.
    expect(await q.check(['Z'], scaleOf, 87, () => true)).toBe(true);
    expect(asked).toEqual(['160→87', '160→87', '220→87']);
  });

  it('shares one open question among calls made while it is open', async () => {
    let answer: (a: ScaleAnswer) => void = () => {};
    let count = 0;
    const q = new ScaleMismatchQuestion(() => {
      count++;
      return new Promise<ScaleAnswer>((r) => (answer = r));
    });
    const first = q.check(['N'], scaleOf, 87, () => true);
    const second = q.check(['Z'], scaleOf, 87, () => true);
    answer('keep');
    expect([await first, await second, count]).toEqual([true, true, 1]);
    // Closed without an answer: not handled, and asked again next time.
    const third = q.check(['Z'], scaleOf, 87, () => true);
    answer(null);
    expect(await third).toBe(false);
    expect(count).toBe(2);
  });

  it('names both scales in the message', () => {
    expect(scaleMismatchTexts(160, 87).message).toBe('You are adding 1:160 track to a plan scaled 1:87. Change the plan scale to 1:160?');
  });
});
