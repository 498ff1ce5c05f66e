import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { awaitComposedSolids } from './await-solids';

/** An element whose composed solid is done after a number of requests. */
class Slow extends PlacedElement {
  constructor(
    public left: number,
    private readonly kids: PlacedElement[] = [],
  ) {
    super();
  }
  override isPhaseDone(phase: string): boolean {
    return phase !== 'composed' || this.left <= 0;
  }
  override placedChildren(): PlacedElement[] {
    return this.kids;
  }
}

function run(elements: Slow[], abortAfter = Infinity) {
  const requests: string[] = [];
  let pauses = 0;
  const scheduler = {
    request: (e: PlacedElement, phase: string) => {
      requests.push(phase);
      (e as Slow).left--;
    },
  };
  const result = awaitComposedSolids(elements, { scheduler, pause: async () => void pauses++, aborted: () => pauses >= abortAfter });
  return result.then((done) => ({ done, requests: requests.length, pauses }));
}

describe('waiting for the composed solids', () => {
  it.each([
    ['all done already', () => [new Slow(0), new Slow(0)], Infinity, { done: true, requests: 0, pauses: 0 }],
    ['the slowest decides', () => [new Slow(1), new Slow(3)], Infinity, { done: true, requests: 4, pauses: 3 }],
    ['children are waited for', () => [new Slow(0, [new Slow(2)])], Infinity, { done: true, requests: 2, pauses: 2 }],
    ['aborted before the end', () => [new Slow(10)], 2, { done: false, requests: 2, pauses: 2 }],
  ] as const)('%s', async (_name, make, abortAfter, outcome) => {
    expect(await run(make(), abortAfter)).toEqual(outcome);
  });
});
