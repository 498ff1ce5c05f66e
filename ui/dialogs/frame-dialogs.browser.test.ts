import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, type TestPage } from '../../tests/browser/harness';
import { widgetPageHtml } from '../toolkit/testing/widget-page-fixture';

const OUTPUT = join('build', 'test-output', 'dialogs');

let t: TestPage;
function call<T>(name: string, ...args: unknown[]): Promise<T> {
  return t.page.evaluate(
    ([n, a]) =>
      (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](
        ...(a as unknown[]),
      ),
    [name, args] as const,
  ) as Promise<T>;
}

const dialog = (title: string) => t.page.locator(`.ixo-dialog[aria-label="${title}"]`);
const repository = () => dialog('Object repository');
const entries = () => repository().locator('.object-repository-list .list-entry').allTextContents();
const chosenRepository = () => repository().locator('.object-repository-select').textContent();
async function pick(select: ReturnType<typeof dialog>, option: string): Promise<void> {
  await select.click();
  await t.page
    .locator('.option-popup, [role="listbox"]')
    .getByText(option, { exact: true })
    .first()
    .click();
}

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/dialogs/testing/frame-dialogs-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    files: { 'index.html': widgetPageHtml() },
  });
  await t.page.setViewportSize({ width: 1200, height: 900 });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async ({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({
      path: join(
        OUTPUT,
        'frame-dialogs-' + task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png',
      ),
    });
  });
});

describe('the object repository', () => {
  it('starts on the stations, reopens on the last repository without reading it again, and scales to the plan', async () => {
    await call('openRepository');
    await expect.poll(entries).toEqual(['stations one', 'stations two']);
    expect(await chosenRepository()).toContain('stations');
    // the first object was made for 1:87, the plan is 1:160
    await expect
      .poll(() => repository().locator('[data-field="from"] input').inputValue())
      .toBe('87.0');
    await pick(repository().locator('.object-repository-select'), 'trees');
    await expect.poll(entries).toEqual(['trees one', 'trees two']);
    await repository().locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => call('repositoryAnswer')).toBe(null);

    await call('openRepository');
    await expect.poll(entries).toEqual(['trees one', 'trees two']);
    expect(await chosenRepository()).toContain('trees');
    expect(await call<string[]>('fetchedRepositories')).toEqual(['stations', 'trees']);
    await repository().locator('button[data-result="OK"]').click();
    await expect.poll(() => call('repositoryAnswer')).toBe('trees one x' + (87 / 160).toFixed(4));
  });

  it('says a repository is not available when it cannot be read, and empties the list', async () => {
    await call('openRepository', ['bridges']);
    await expect.poll(entries).not.toEqual([]);
    const unavailable = repository().locator('.object-repository-unavailable');
    await expect.poll(() => unavailable.isVisible()).toBe(false);
    await pick(repository().locator('.object-repository-select'), 'bridges');
    await expect.poll(() => unavailable.isVisible()).toBe(true);
    expect(await unavailable.textContent()).toBe('This object repository is not available.');
    expect(await entries()).toEqual([]);
    expect(await call<string[]>('loggedErrors')).toContain('object repository not loaded');
    // OK without an object inserts nothing
    await repository().locator('button[data-result="OK"]').click();
    await expect.poll(() => call('repositoryAnswer')).toBe(null);
  });
});

describe('the display settings', () => {
  const settings = () => dialog('Display Settings');
  const field = (name: string) =>
    settings()
      .locator(`[data-field="${name}"] .single-select, .single-select[data-field="${name}"]`)
      .first();

  it('applies each change at once and puts the plan’s values back when closed without OK', async () => {
    await call('openOverrides', { centerLine: true, textHeight: 12 });
    await expect.poll(() => settings().count()).toBe(1);
    await pick(field('centerLine'), 'never');
    await expect
      .poll(() =>
        call<{ centerLine: boolean | null }[]>('overrideChanges').then((c) => c.at(-1)?.centerLine),
      )
      .toBe(false);
    await pick(settings().locator('.display-overrides-presets .single-select'), 'Animation');
    const applied = await call<Record<string, unknown>[]>('overrideChanges');
    expect(applied.at(-1)).toMatchObject({
      real3d: true,
      railRusty: true,
      railTopRusty: false,
      markings: false,
      showElementName: 'none',
      centerLine: null,
      textHeight: null,
    });
    await settings().locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => call('overridesResult')).toBe(null);
    expect((await call<Record<string, unknown>[]>('overrideChanges')).at(-1)).toMatchObject({
      centerLine: true,
      textHeight: 12,
      real3d: null,
    });
  });

  it('keeps the edited values on OK', async () => {
    await call('openOverrides', {});
    await expect.poll(() => settings().count()).toBe(1);
    await pick(settings().locator('.display-overrides-presets .single-select'), 'Print');
    await settings().locator('button[data-result="OK"]').click();
    await expect
      .poll(() => call('overridesResult'))
      .toMatchObject({
        centerLine: true,
        trackLines: false,
        sleepers: false,
        markings: true,
        showElementName: 'short',
        real3d: null,
      });
  });
});

describe('the track annotation refresh', () => {
  const refresh = () => dialog('Refresh Track Annotations');
  const shownRows = () =>
    refresh()
      .locator('tr.list-entry')
      .evaluateAll((rows) =>
        rows.map((r) => [
          r.getAttribute('data-id'),
          (r.querySelector('.row-toggle') as HTMLInputElement).checked,
        ]),
      );
  const regions: [string, string, number | null][] = [
    ['loose', 'dangling', null],
    ['r2', 'applied', 2],
    ['r1', 'stale', 1],
    ['r3', 'unresolved', 3],
  ];

  it('lists the regions in order, ticks those to refresh and refreshes only the ticked ones', async () => {
    await call('openAnnotations', regions);
    await expect.poll(shownRows).toEqual([
      ['region:r1', true],
      ['region:r2', false],
      ['region:r3', true],
      ['region:loose', false],
    ]);
    await refresh().locator('tr[data-id="region:r1"] .region-name').fill('North tunnel');
    await refresh().locator('tr[data-id="region:r1"] .region-name').press('Tab');
    await refresh().locator('tr[data-id="region:r2"] .row-toggle').check();
    await refresh().locator('button[data-result="OK"]').click();
    await expect.poll(() => call('annotationDialogDone')).toBe(true);
    expect(await call('annotationRequests')).toEqual([
      'rename region:r1 North tunnel',
      'refresh region:r1,region:r2,region:r3',
    ]);
    await expect.poll(() => t.page.getByText('Refreshed 2 region(s).').count()).toBeGreaterThan(0);
    await expect
      .poll(() =>
        t.page
          .getByText('0 inconsistent, 1 unresolved, 0 not on a track - those were not applied.')
          .count(),
      )
      .toBeGreaterThan(0);
  });

  it('selects the ticked regions in the plan, or goes to one region to edit it', async () => {
    await call('openAnnotations', regions);
    await refresh().locator('button[data-result="NO"]').click();
    await expect.poll(() => call('annotationDialogDone')).toBe(true);
    expect(await call('annotationRequests')).toEqual(['select r1a,r1b,r3a,r3b']);

    await call('openAnnotations', regions);
    await refresh().locator('tr[data-id="region:r2"] .edit-region').click();
    await expect.poll(() => call('annotationDialogDone')).toBe(true);
    expect(await call('annotationRequests')).toEqual(['edit r2a']);
  });

  it('says so when the plan has no annotations', async () => {
    await call('openAnnotations', []);
    await expect
      .poll(() => refresh().locator('.annotation-refresh-hint').textContent())
      .toBe('This plan has no track annotations yet.');
    await refresh().locator('button[data-result="CLOSE"]').click();
    await expect.poll(() => call('annotationDialogDone')).toBe(true);
    expect(await call('annotationRequests')).toEqual([]);
  });
});
