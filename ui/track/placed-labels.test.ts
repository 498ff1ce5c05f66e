import { describe, expect, it } from 'vitest';
import { createPlanDocument } from '../app/documents';
import { fieldRows } from '../document/fields';
import type { PlanDocument } from '../document/plan-document';
import { readZvl } from '../document/zvl';
import { MemoryModuleStore } from './module-store';
import { RefExt } from './placed';
import { fixtureModuleText } from './testing/fixtures';

/** A plan opened with the fixture module in the store before it is read. */
async function open(source: Uint8Array | string): Promise<PlanDocument> {
  const doc = createPlanDocument({
    modules: (context) => {
      const store = new MemoryModuleStore(context);
      store.addModuleText('fx', fixtureModuleText());
      return store;
    },
    log: () => {},
    warn: () => {},
    error: () => {},
  });
  await doc.load(readZvl(source)!);
  return doc;
}

describe('the label of a piece read from a version-4 file', () => {
  // Label height 30 at 10,20 in the plan; the version-4 file keeps it shifted by half the label's width.
  const plan =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Plan version="5"><RefExt id="3" refname="G1" mod="fx" rns="2" rnh="30" textpos="10,20,0"/></Plan>';

  it('is where the plan had it, asked before anything resolved the piece', async () => {
    const v4 = (await open(plan)).exportVersion4().bytes;
    expect(readZvl(v4)!._items![0].textpos).not.toBe('10,0,20');
    const e = (await open(v4)).model.findElement('3') as RefExt;
    const asked = [
      ['the getter', () => e.textpos],
      ['the property row', () => fieldRows(e).find((r) => r.name === 'textpos')!.value as RefExt['textpos']],
    ] as const;
    for (const [what, ask] of asked) {
      const p = ask();
      expect.soft(p, what).not.toBeNull();
      expect.soft(Math.abs(p!.x - 10), what).toBeLessThan(0.01);
      expect.soft(Math.abs(p!.y - 20), what).toBeLessThan(0.01);
    }
  });
});
