import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { readDescriptions } from '../../tools/track-library/descriptions';
import { moduleFiles, pageHtml } from './testing/page-files';
/** What the page tells of laying track (the frame's test page answers more). */
interface LayingState {
  pieceToInsert: string | null;
}

// The whole shipped library: the lists and the search are for its size.
const OUTPUT = join('build', 'test-output', 'track');
const H0 = 'Märklin C-Gleis H0';
const KATO_N = 'Kato Unitrack N';

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;
}
const groupTexts = () => t.page.locator('.module-selection .module-group').evaluateAll((els) => els.map((e) => [e.getAttribute('aria-level'), e.textContent]));
const hitTexts = () => t.page.locator('.quick-pick-library > div').evaluateAll((els) => els.map((e) => e.classList[0] + ': ' + e.textContent));

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/module-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': pageHtml(), ...moduleFiles(readDescriptions().map((d) => d.name)) },
  });
  await t.page.setViewportSize({ width: 1400, height: 900 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await call('mountFrame');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, 'library-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

describe('the whole library in the frame', () => {
  it('"m" lists the systems under H0, N and the other scales, each by maker; a maker narrows the table', async () => {
    await t.page.keyboard.press('m');
    await expect.poll(async () => (await groupTexts()).length).toBeGreaterThan(20);
    const scales = (await groupTexts()).filter(([level]) => level === '1').map(([, text]) => text!.replace(/ \(\d+\)$/, ''));
    expect(scales.slice(0, 3)).toEqual(['All scales', 'H0 · 1:87', 'N · 1:150, 1:160']);
    // Past H0 and N, from the smallest models to the largest: the largest denominator of each falls.
    const rest = scales.slice(3).filter((s) => s !== 'Other');
    expect(rest.map((s) => s.split(' · ')[0])).toEqual(expect.arrayContaining(['Z', 'TT', 'OO', 'S', 'O', 'G']));
    const largest = rest.map((s) => Math.max(...[...s.matchAll(/1:([\d.]+)/g)].map((m) => Number(m[1]))));
    expect(largest).toEqual([...largest].sort((a, b) => b - a));
    // Past the active ones (none yet) the table follows the same order: H0 rows first.
    const firstRows = await t.page.locator('.module-selection tr.list-entry').evaluateAll((rows) => rows.slice(0, 3).map((r) => r.getAttribute('data-id')));
    expect(firstRows[0]).toMatch(/H0|HO/);
    mkdirSync(OUTPUT, { recursive: true });
    await t.page.screenshot({ path: join(OUTPUT, 'library-groups.png') });
    await t.page.locator('.module-selection .module-group-maker[data-scale="N"][data-maker="Kato"]').click();
    const kato = await t.page.locator('.module-selection tr.list-entry').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-id')!));
    expect(kato).toContain(KATO_N);
    expect(kato.filter((n) => !/^Kato .* N$/.test(n))).toEqual([]);
    await t.page.locator('.module-selection .module-group-scale').first().click();
    await t.page.locator(`.module-selection tr[data-id="${H0}"] .row-toggle`).click();
    await t.page.locator('.ixo-dialog button[data-result="OK"]', { hasText: 'Activate' }).click();
    await expect.poll(() => call<string[]>('activeModules')).toEqual([H0]);
  });

  it('Ctrl+F finds an N article while H0 is active, by system; choosing it makes that system active and its piece the one to lay', async () => {
    await t.page.keyboard.press('Control+f');
    await t.page.keyboard.type('20-000');
    await expect.poll(hitTexts).toContain('library-hit: 20-000 Straight 248 mm');
    const texts = await hitTexts();
    expect(texts).toContain('library-scale: N');
    expect(texts).toContain('library-system: Kato · Unitrack N · N 1:160');
    expect(texts[0]).toMatch(/^library-status: /);
    await t.page.screenshot({ path: join(OUTPUT, 'library-search.png') });
    await t.page.locator(`.quick-pick-library .library-hit[data-module="${KATO_N}"][data-piece="20-000"]`).click();
    await expect.poll(() => call<string[]>('activeModules')).toEqual([KATO_N, H0].sort());
    // N track on an H0 plan: the usual question about the plan's scale comes first.
    const question = t.page.locator('.ixo-dialog', { hasText: 'Track scale differs from the plan' });
    await expect.poll(() => question.locator('.scale-mismatch-message').textContent()).toBe('You are adding 1:160 track to a plan scaled 1:87. Change the plan scale to 1:160?');
    await question.locator('button', { hasText: 'Keep' }).click();
    await expect.poll(async () => (await call<LayingState>('layingState')).pieceToInsert).toBe('20-000');
    expect(await call<string[]>('barModules')).toEqual([KATO_N]);
    expect(await t.page.locator('.quick-pick-library').evaluate((e) => (e as HTMLElement).style.display)).toBe('none');
  });

  it('tells when nothing matches and how many of many hits it shows; Enter chooses the highlighted hit', async () => {
    const field = t.page.locator('.quick-pick-search');
    await t.page.keyboard.press('Control+f');
    await t.page.keyboard.type('qqq-no-such-piece');
    await expect.poll(hitTexts).toEqual(['library-status: No piece in the library matches "qqq-no-such-piece"']);
    await field.fill('');
    await t.page.keyboard.type('straight');
    await expect.poll(async () => (await hitTexts())[0]).toMatch(/^library-status: 60 of \d+ pieces shown: type more to narrow the search$/);
    await field.fill('');
    await t.page.keyboard.type('24188');
    await expect.poll(async () => (await hitTexts()).filter((x) => x.startsWith('library-hit')).length).toBeGreaterThan(0);
    const first = await t.page.locator('.quick-pick-library .library-hit').first();
    const [module, piece] = [await first.getAttribute('data-module'), await first.getAttribute('data-piece')];
    await t.page.keyboard.press('Enter');
    await expect.poll(async () => (await call<LayingState>('layingState')).pieceToInsert).toBe(piece);
    expect(await call<string[]>('activeModules')).toContain(module);
  });
});
