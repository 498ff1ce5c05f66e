// A change of language in an open window: the frame keeps its layout (the tool column and the
// view buttons icons only, the status bar as it was) and its tooltips and texts follow.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, REPO_ROOT, WEBGL_CHROMIUM_ARGS, type TestPage } from '../../tests/browser/harness';
import { editorPageHtml } from '../editor/testing/editor-page-fixture';
import type { PlacedControl } from './testing/frame-language-page';

const OUTPUT = join('build', 'test-output', 'frame-language');

let t: TestPage;
const call = <T>(name: string, ...args: unknown[]): Promise<T> =>
  t.page.evaluate(
    ([n, a]) => (window as unknown as { __test: Record<string, (...x: unknown[]) => T> }).__test[n as string](...(a as unknown[])),
    [name, args] as const,
  ) as Promise<T>;

beforeAll(async () => {
  t = await openTestPage({
    entry: 'ui/app/testing/frame-language-page.ts',
    root: resolve(REPO_ROOT, 'assets'),
    chromiumArgs: WEBGL_CHROMIUM_ARGS,
    files: { 'index.html': editorPageHtml() },
  });
  await t.page.setViewportSize({ width: 1280, height: 860 });
  await t.page.goto(t.server.url + 'index.html?manual=1');
  await t.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  await call('mountWindow');
});
afterAll(async () => {
  await t?.close();
});
beforeEach(({ task, onTestFailed }) => {
  onTestFailed(async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await t?.page.screenshot({ path: join(OUTPUT, task.name.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 60) + '.png') });
  });
});

/** Where each control lies and what it writes, without the texts that are meant to change. */
const layout = async () =>
  (await call<PlacedControl[]>('frameLayout'))
    .filter((c) => c.name !== 'save state')
    .map(({ name, box, text }) => ({ name, box, text: /^(name row|status bar|plan area)$/.test(name) ? '' : text }));
const byName = async (name: string) => (await call<PlacedControl[]>('frameLayout')).find((c) => c.name === name)!;

describe('a change of language in an open window', () => {
  it('keeps the tool column, the view buttons and the status bar as they were, there and back', async () => {
    const before = await layout();
    // The icon-only controls write nothing on the page.
    const iconOnly = before.filter((c) => /^(tool|view) |handle|rename/.test(c.name));
    expect(iconOnly.length).toBeGreaterThan(8);
    expect(iconOnly.filter((c) => c.text !== '')).toEqual([]);
    expect(before.find((c) => c.name === 'scrollbars hide')?.text).toBe('×');
    expect((await byName('view 2')).tooltip).toBe('3D trackball');
    expect(await call('sideHeadings')).toEqual(['Properties', 'Align', 'Arrange', 'Align left edges']);

    await call('switchLanguage', 'fr');
    expect(await call('sideHeadings')).toEqual(['Propriétés', 'Aligner', 'Disposer', 'Aligner les bords gauches']);
    expect(await layout()).toEqual(before);
    expect([(await byName('view 2')).tooltip, (await byName('tool 0')).tooltip, (await byName('save state')).text, (await byName('rename')).tooltip]).toEqual([
      'Trackball 3D',
      'Définir la couleur du trait',
      'Enregistré',
      'Renommer le plan',
    ]);

    await call('switchLanguage', 'en');
    expect(await layout()).toEqual(before);
    expect(await call('sideHeadings')).toEqual(['Properties', 'Align', 'Arrange', 'Align left edges']);
    expect([(await byName('view 2')).tooltip, (await byName('tool 0')).tooltip, (await byName('save state')).text]).toEqual(['3D trackball', 'Set stroke color', 'Saved']);
  });
});
