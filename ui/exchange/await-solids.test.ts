import { describe, expect, it } from 'vitest';
import { PlacedElement } from '../document/element';
import { createDocumentContext } from '../app/documents';
import { Path } from '../elements/path';
import { Pose } from '../geometry/pose';
import { Vec3 } from '../geometry/vec3';
import { Polygon } from '../track/segments';
import { elementsContext, fromText } from '../elements/testing/elements-fixture';
import { awaitComposedSolids, composedSolidMesh } from './await-solids';
import { meshFacts } from './mesh-export';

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
  const result = awaitComposedSolids(elements, {
    scheduler,
    pause: async () => void pauses++,
    aborted: () => pauses >= abortAfter,
  });
  return result.then((done) => ({ done, requests: requests.length, pauses }));
}

describe('waiting for the composed solids', () => {
  it.each([
    [
      'all done already',
      () => [new Slow(0), new Slow(0)],
      Infinity,
      { done: true, requests: 0, pauses: 0 },
    ],
    [
      'the slowest decides',
      () => [new Slow(1), new Slow(3)],
      Infinity,
      { done: true, requests: 4, pauses: 3 },
    ],
    [
      'children are waited for',
      () => [new Slow(0, [new Slow(2)])],
      Infinity,
      { done: true, requests: 2, pauses: 2 },
    ],
    ['aborted before the end', () => [new Slow(10)], 2, { done: false, requests: 2, pauses: 2 }],
  ] as const)('%s', async (_name, make, abortAfter, outcome) => {
    expect(await run(make(), abortAfter)).toEqual(outcome);
  });
});

describe('the composed solid an export writes', () => {
  it('is the phase’s mesh, the solid of a table top without phases where it is placed, and none for a flat path', () => {
    const context = elementsContext();
    const thick = fromText(
      '<Path id="1" pos="100,50,0" path="M0 0L40 0L40 20L0 20Z" closed="true" filled="true" thickness="5"/>',
      context,
    ) as Path;
    expect(meshFacts([composedSolidMesh(thick)!]).volume).toBeCloseTo(40 * 20 * 5, 6);
    const table = new Polygon();
    table.context = createDocumentContext({});
    table.points = [new Vec3(0, 0, 0), new Vec3(40, 0, 0), new Vec3(40, 20, 0), new Vec3(0, 20, 0)];
    Object.assign(table, { closed: true, filled: true, table: true, height: 5 });
    table.setPose(new Pose(new Vec3(100, 50, 0)));
    expect(table.solidForPhase('composed', null).mesh).toBeNull();
    const mesh = composedSolidMesh(table);
    expect(mesh).not.toBeNull();
    const facts = meshFacts([mesh!]);
    expect(facts.volume).toBeCloseTo(40 * 20 * 5, 6);
    expect([
      facts.bounds.lower.x,
      facts.bounds.lower.y,
      facts.bounds.higher.x,
      facts.bounds.higher.y,
    ]).toEqual([100, 50, 140, 70]);
    expect(
      composedSolidMesh(
        fromText(
          '<Path id="2" path="M0 0L40 0L40 20Z" closed="true" filled="true"/>',
          context,
        ) as Path,
      ),
    ).toBeNull();
  });
});
