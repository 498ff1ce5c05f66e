import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openTestPage, type TestPage } from '../../tests/browser/harness';

const BODY = `
<button id="outside" tabindex="3">outside</button>
<button id="plain">plain</button>
<a id="link" href="#x">link</a>
<div id="outer" style="display:none">
  <input id="outer-input">
  <button class="ixo-close-button" data-result="OK" id="outer-ok">OK</button>
  <button class="ixo-close-button" data-result="bogus" id="outer-bogus">?</button>
</div>
<div id="inner" style="display:none">
  <input id="inner-input">
  <button class="ixo-close-button" data-result="YES" id="inner-yes">Yes</button>
</div>
<div id="tip" data-transient><button id="tip-btn">tip</button></div>
`;

let t: TestPage;
beforeAll(async () => {
  t = await openTestPage({ entry: ['ui/foundation/focus.ts', 'ui/foundation/dom.ts'], body: BODY });
});
afterAll(async () => {
  await t?.close();
});
beforeEach(async () => {
  await t.page.reload();
});

const active = (): Promise<string> => t.page.evaluate(() => document.activeElement?.id ?? '');
const display = (id: string): Promise<string> =>
  t.page.evaluate((i) => (document.getElementById(i) as HTMLElement).style.display, id);

/** Opens a modal in the page; its result lands in window.results[id]. */
async function open(
  id: string,
  options: { backdrop?: boolean; vetoes?: number } = {},
): Promise<void> {
  await t.page.evaluate(
    ([i, o]) => {
      const w = window as unknown as {
        __test: any;
        results: Record<string, string>;
        asked: Record<string, number>;
      };
      w.results ??= {};
      w.asked ??= {};
      w.asked[i] = 0;
      let vetoes = o.vetoes ?? 0;
      void w.__test
        .openModal(i, {
          backdropCloses: o.backdrop,
          beforeClose: () => {
            w.asked[i]!++;
            return vetoes-- <= 0;
          },
        })
        .then((r: string) => {
          w.results[i] = r;
        });
    },
    [id, options] as const,
  );
}
const result = (id: string): Promise<string | undefined> =>
  t.page.evaluate(
    (i) => (window as unknown as { results: Record<string, string> }).results?.[i],
    id,
  );

describe('modals and focus layers', () => {
  it('Escape closes only the inner of two nested modals and focus returns into the outer one', async () => {
    await t.page.focus('#plain');
    await open('outer');
    await t.page.focus('#outer-input');
    await open('inner');
    expect(await active()).toBe('inner');
    await t.page.focus('#inner-input');
    await t.page.keyboard.press('Escape');
    expect(await display('inner')).toBe('none');
    expect(await display('outer')).toBe('flex');
    expect(await result('inner')).toBe('CLOSE');
    expect(await result('outer')).toBeUndefined();
    expect(await active()).toBe('outer-input');
    expect(await t.page.evaluate(() => document.body.classList.contains('modal-open'))).toBe(true);
    await t.page.keyboard.press('Escape');
    expect(await result('outer')).toBe('CLOSE');
    expect(await active()).toBe('plain');
    expect(await t.page.evaluate(() => document.body.classList.contains('modal-open'))).toBe(false);
  });

  it('an Escape consumed by another handler does not close the modal', async () => {
    await open('outer');
    await t.page.evaluate(() =>
      document
        .getElementById('outer-input')!
        .addEventListener('keydown', (e) => e.preventDefault()),
    );
    await t.page.focus('#outer-input');
    await t.page.keyboard.press('Escape');
    expect(await display('outer')).toBe('flex');
  });

  it('close buttons answer their data-result, anything else CLOSE, and the backdrop closes', async () => {
    await open('outer');
    await t.page.click('#outer-ok');
    expect(await result('outer')).toBe('OK');
    await open('outer');
    await t.page.click('#outer-bogus');
    expect(await result('outer')).toBe('CLOSE');
    await open('inner');
    await t.page.evaluate(() => document.getElementById('inner')!.click());
    expect(await result('inner')).toBe('CLOSE');
  });

  it('a backdrop that is told not to close ignores clicks on it', async () => {
    await open('inner', { backdrop: false });
    await t.page.evaluate(() => document.getElementById('inner')!.click());
    expect(await display('inner')).toBe('flex');
    await t.page.click('#inner-yes');
    expect(await result('inner')).toBe('YES');
  });

  it('a beforeClose that answers false keeps the modal open, and a later attempt runs again', async () => {
    await open('outer', { vetoes: 1 });
    await t.page.click('#outer-ok');
    expect(await display('outer')).toBe('flex');
    expect(await result('outer')).toBeUndefined();
    await t.page.click('#outer-ok');
    expect(await result('outer')).toBe('OK');
    expect(
      await t.page.evaluate(
        () => (window as unknown as { asked: Record<string, number> }).asked.outer,
      ),
    ).toBe(2);
  });

  it('takes the tab stops outside the modal and gives the old ones back', async () => {
    const tabindexes = (): Promise<(string | null)[]> =>
      t.page.evaluate(() =>
        ['outside', 'plain', 'link', 'outer-input'].map((i) =>
          document.getElementById(i)!.getAttribute('tabindex'),
        ),
      );
    await open('outer');
    expect(await tabindexes()).toEqual(['-1', '-1', '-1', null]);
    await open('inner');
    expect(await tabindexes()).toEqual(['-1', '-1', '-1', '-1']);
    await t.page.keyboard.press('Escape');
    expect(await tabindexes()).toEqual(['-1', '-1', '-1', null]);
    await t.page.keyboard.press('Escape');
    expect(await tabindexes()).toEqual(['3', null, null, null]);
  });

  it('a transient element never becomes the last focused element of a layer', async () => {
    await open('outer');
    await t.page.focus('#outer-input');
    await t.page.focus('#tip-btn');
    const last = await t.page.evaluate(() => {
      const T = (window as unknown as { __test: any }).__test;
      const stack = T.focusLayers();
      return stack.layerOf(document.getElementById('outer')).lastFocused?.id;
    });
    expect(last).toBe('outer-input');
    // Closing while focus sits in the tooltip still brings it back to the base layer's element.
    await t.page.keyboard.press('Escape');
    expect(await display('outer')).toBe('none');
  });

  it('popping with only the base layer left changes nothing', async () => {
    const before = await t.page.evaluate(() => {
      const T = (window as unknown as { __test: any }).__test;
      const stack = T.focusLayers();
      T.popFocusLayer(stack);
      return stack.layers.length;
    });
    expect(before).toBe(1);
    expect(t.console).toContain("warning: don't pop last layer");
  });

  it('a layer listener runs only while its layer is on top', async () => {
    const calls = await t.page.evaluate(() => {
      const T = (window as unknown as { __test: any }).__test;
      const stack = T.focusLayers();
      let n = 0;
      T.pushFocusLayer(true, stack);
      T.listenInLayer(stack, document, 'custom', () => n++);
      document.dispatchEvent(new Event('custom'));
      T.pushFocusLayer(true, stack);
      document.dispatchEvent(new Event('custom'));
      T.popFocusLayer(stack);
      document.dispatchEvent(new Event('custom'));
      T.popFocusLayer(stack);
      document.dispatchEvent(new Event('custom'));
      return n;
    });
    expect(calls).toBe(2);
  });
});

describe('icons and builders', () => {
  it('renders path icons, SVG text, and refuses what is neither', async () => {
    const out = await t.page.evaluate(() => {
      const T = (window as unknown as { __test: any }).__test;
      const path = T.renderIcon(T.iconFromPath('M10,10h80', { color: 'red' }));
      const text = T.renderIcon({
        svgText: '<svg xmlns="http://www.w3.org/2000/svg"><circle r="4"/></svg>',
      });
      const bad = T.renderIcon({ svgText: '<div>no</div>' });
      let thrown = '';
      try {
        T.renderIcon({});
      } catch (e) {
        thrown = (e as Error).message;
      }
      const p = path.querySelector('path');
      return {
        box: path.getAttribute('viewBox'),
        stroke: p.getAttribute('stroke'),
        width: p.getAttribute('stroke-width'),
        cap: p.getAttribute('stroke-linecap'),
        fill: p.getAttribute('fill'),
        circle: text.querySelector('circle') !== null && text.namespaceURI,
        bad: bad === undefined,
        thrown,
      };
    });
    expect(out).toEqual({
      box: '0 0 100 100',
      stroke: 'red',
      width: '5',
      cap: 'round',
      fill: 'none',
      circle: 'http://www.w3.org/2000/svg',
      bad: true,
      thrown: 'No svg element in holder',
    });
    expect(t.console).toContain('error: Error parsing SVG string');
  });

  it('builds tables, divs with text spans, and follows a mouse drag until release', async () => {
    const out = await t.page.evaluate(() => {
      const T = (window as unknown as { __test: any }).__test;
      const table = T.makeTable(T.makeRow([T.makeHeaderCell('h')]), [T.makeRow(['a', 'b'])]);
      const div = T.makeDiv(['text', T.makeSpan('x', 'c')]);
      const moves: number[] = [];
      let ended = 0;
      let leaked = 0;
      document.addEventListener('mousemove', () => leaked++);
      T.trackDrag(
        'mouse',
        (e: MouseEvent) => moves.push(e.clientX),
        () => ended++,
      );
      document.body.dispatchEvent(new MouseEvent('mousemove', { clientX: 5, bubbles: true }));
      document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      document.body.dispatchEvent(new MouseEvent('mousemove', { clientX: 9, bubbles: true }));
      return {
        html: table.outerHTML,
        spans: div.querySelectorAll('span').length,
        moves,
        ended,
        leaked,
        masks: [0, 1, 2, 3, 4].map(T.buttonMaskOf),
      };
    });
    expect(out.html).toBe(
      '<table><thead><tr><th class="sticky">h</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr></tbody></table>',
    );
    expect(out.spans).toBe(2);
    expect(out.moves).toEqual([5]);
    expect(out.ended).toBe(1);
    // The tracked move is kept from other handlers; the one after the end is not.
    expect(out.leaked).toBe(1);
    expect(out.masks).toEqual([1, 4, 2, 8, 16]);
  });

  it('rejects a module script that cannot be loaded', async () => {
    const message = await t.page.evaluate(async () => {
      const T = (window as unknown as { __test: any }).__test;
      try {
        await T.loadInputOverlay();
        return 'loaded';
      } catch (e) {
        return (e as Error).message;
      }
    });
    expect(message).toBe('Failed to load script: input-overlay.js');
  });
});
