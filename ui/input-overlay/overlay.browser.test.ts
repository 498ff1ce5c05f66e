import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bundleForBrowser, openTestPage, type TestPage } from '../../tests/browser/harness';

// The overlay script is served as the program serves it, beside the page, and loaded the way the
// program loads it (the module-script loader of ui/foundation/dom.ts).
const BODY = `
<button id="long" style="position:absolute;left:20px;top:20px">Export as glTF binary file</button>
<button id="undo" title="Undo" style="position:absolute;left:20px;top:80px">U</button>
<div style="position:absolute;left:300px;top:20px;width:200px;height:100px" id="plain"></div>
`;

let t: TestPage;
beforeAll(async () => {
  const overlay = await bundleForBrowser('ui/input-overlay/main.ts', '__overlay');
  t = await openTestPage({ entry: 'ui/foundation/dom.ts', body: BODY, files: { 'input-overlay.js': overlay } });
});
afterAll(async () => {
  await t?.close();
});

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Any = any;
const ev = <R>(fn: () => R): Promise<Awaited<R>> => t.page.evaluate(fn) as Promise<Awaited<R>>;

beforeEach(async () => {
  await t.page.reload();
  t.console.length = 0;
  // Time moves only when a test says so.
  await t.page.clock.install({ time: 0 });
  await t.page.clock.pauseAt(1000);
  await ev(async () => {
    await (window as Any).__test.loadInputOverlay();
    (window as Any).inputOverlay.setLanguage('en');
    (window as Any).inputOverlay.install();
  });
});

const run = (ms: number) => t.page.clock.runFor(ms);
const installed = () => ev(() => document.querySelectorAll('.input-overlay').length === 1 && !!document.getElementById('input-overlay-style'));
const shownKeys = () =>
  ev(() => [...document.querySelectorAll('.input-overlay-key')].map((k) => k.textContent + (k.classList.contains('held') ? '*' : '') + (k.classList.contains('fading') ? '~' : '')));
const boxShown = (name: string) =>
  t.page.evaluate((n) => {
    const box = document.querySelector<HTMLElement>('.input-overlay-' + n);
    return !!box && box.style.display !== 'none';
  }, name);
const text = (selector: string) => t.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const centre = async (selector: string) => {
  const b = (await (await t.page.$(selector))!.boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};

describe('the overlay on the page', () => {
  it('puts a fixed column above everything that lets the pointer through, and takes it all away again', async () => {
    const look = await ev(() => {
      const c = document.querySelector<HTMLElement>('.input-overlay')!;
      const s = getComputedStyle(c);
      return {
        api: Object.keys((window as Any).inputOverlay).sort(),
        style: [s.position, s.zIndex, s.pointerEvents, s.display, s.flexDirection, s.rowGap],
        at: [c.style.bottom, c.style.left, c.style.transform],
        boxes: [...c.querySelectorAll('.input-overlay-box')].map((b) => (b as HTMLElement).style.display),
      };
    });
    expect(look.api).toEqual(['cyclePosition', 'enableShortcut', 'get', 'install', 'setLanguage', 'setPosition', 'setStrings', 'setTranslations', 'toggle', 'uninstall']);
    expect(look.style).toEqual(['fixed', '100000', 'none', 'flex', 'column', '10px']);
    expect(look.at).toEqual(['20px', '50%', 'translateX(-50%)']);
    expect(look.boxes).toEqual(['none', 'none', 'none', 'none']);

    const after = await ev(() => {
      const o = (window as Any).inputOverlay;
      const c = document.querySelector<HTMLElement>('.input-overlay')!;
      const steps = [o.cyclePosition(), [c.style.bottom, c.style.right, c.style.left, c.style.transform].join(' ')];
      o.setPosition('top-left');
      steps.push([c.style.top, c.style.left, c.style.bottom, c.style.transform].join(' '));
      o.uninstall();
      return steps;
    });
    expect(after).toEqual(['bottom-right', '20px 20px  ', '20px 20px  ']);
    expect(await ev(() => document.querySelectorAll('.input-overlay, #input-overlay-style').length)).toBe(0);
    // nothing listens any more
    await t.page.keyboard.press('a');
    expect(await ev(() => document.querySelectorAll('.input-overlay').length)).toBe(0);
  });

  it('shows held modifiers and keys, fades released ones and hides the box after the delay', async () => {
    await t.page.keyboard.down('Control');
    await t.page.keyboard.down('b');
    expect(await boxShown('keyboard')).toBe(true);
    expect(await shownKeys()).toEqual(['Ctrl*', 'B*']);
    await t.page.keyboard.up('b');
    await t.page.keyboard.up('Control');
    expect(await shownKeys()).toEqual(['Ctrl', 'B']);
    await run(500);
    expect(await shownKeys()).toEqual(['Ctrl~', 'B~']);
    // 50 ms after the last release, then the fade delay and the fade
    await run(50 + 1000 + 300 - 500 - 1);
    expect(await boxShown('keyboard')).toBe(true);
    await run(2);
    expect(await boxShown('keyboard')).toBe(false);

    await ev(() => (window as Any).inputOverlay.setLanguage('de'));
    await t.page.keyboard.press('Space');
    expect(await shownKeys()).toEqual(['Leertaste']);
    // a press while the box fades keeps it
    await run(1200);
    await t.page.keyboard.press('Enter');
    await run(200);
    expect(await boxShown('keyboard')).toBe(true);
    expect(await shownKeys()).toEqual(['Leertaste~', '↵']);
  });

  it('forgets held keys and buttons when the window loses the focus', async () => {
    await t.page.keyboard.down('Shift');
    const p = await centre('#plain');
    await t.page.mouse.move(p.x, p.y);
    await t.page.mouse.down();
    await ev(() => window.dispatchEvent(new FocusEvent('blur')));
    expect(await shownKeys()).toEqual([]);
    expect(await ev(() => document.querySelectorAll('.input-overlay-button.pressed').length)).toBe(0);
    await run(1300);
    expect([await boxShown('keyboard'), await boxShown('mouse')]).toEqual([false, false]);
    await t.page.mouse.up();
    await t.page.keyboard.up('Shift');
  });
});

describe('the shortcut Ctrl+Shift+I', () => {
  it('hides the overlay and shows it again, saying so', async () => {
    await t.page.keyboard.press('Control+Shift+KeyI');
    expect(await installed()).toBe(false);
    await t.page.keyboard.press('Control+Shift+KeyI');
    expect(await installed()).toBe(true);
    await expect.poll(() => t.console.filter((l) => l.includes('Input Overlay'))).toEqual(['log: Input Overlay disabled', 'log: Input Overlay enabled']);
  });

  it('needs exactly ctrl and shift, takes the key in either case and keeps the key from the page', async () => {
    for (const combo of ['Control+Alt+Shift+KeyI', 'Control+Meta+Shift+KeyI', 'Control+KeyI', 'Shift+KeyI', 'Control+Shift+KeyO']) {
      await t.page.keyboard.press(combo);
      expect(await installed(), combo).toBe(true);
    }
    const lower = await ev(() => {
      const e = new KeyboardEvent('keydown', { key: 'i', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
      let pageSaw = false;
      document.addEventListener('keydown', () => (pageSaw = true), { once: true });
      document.body.dispatchEvent(e);
      return { prevented: e.defaultPrevented, pageSaw };
    });
    expect(lower).toEqual({ prevented: true, pageSaw: false });
    expect(await installed()).toBe(false);
  });

  it('is registered once: a second registration neither doubles it nor adds another', async () => {
    await ev(() => {
      const o = (window as Any).inputOverlay;
      o.enableShortcut({ ctrl: true, shift: true, key: 'i' });
      o.enableShortcut({ ctrl: true, key: 'o' });
      o.setLanguage('de');
    });
    await t.page.keyboard.press('Control+Shift+KeyI');
    expect(await installed()).toBe(false);
    await t.page.keyboard.press('Control+KeyO');
    expect(await installed()).toBe(false);
    await expect.poll(() => t.console.filter((l) => l.includes('Input Overlay'))).toEqual(['log: Input Overlay deaktiviert']);
  });
});

describe('the mouse box', () => {
  it('shows the pressed button and the clicked button cut to 19 characters and an ellipsis', async () => {
    const p = await centre('#long');
    await t.page.mouse.move(p.x, p.y);
    await t.page.mouse.down();
    expect(await ev(() => [...document.querySelectorAll('.input-overlay-button.pressed')].map((b) => (b as HTMLElement).dataset.button))).toEqual(['left']);
    expect(await text('.input-overlay-click-label')).toBe('Export as glTF bina…');
    await t.page.mouse.up();
    expect(await ev(() => document.querySelectorAll('.input-overlay-button.pressed').length)).toBe(0);
    // the label stays a second after the release, then fades
    await run(1000);
    expect(await text('.input-overlay-click-label')).toBe('Export as glTF bina…');
    await run(300);
    expect(await text('.input-overlay-click-label')).toBe('');

    const u = await centre('#undo');
    await t.page.mouse.click(u.x, u.y, { button: 'right' });
    expect(await text('.input-overlay-click-label')).toBe('Undo');
  });

  it('counts a double click once: the third click does not make another', async () => {
    await ev(() => {
      const w = window as Any;
      w.doubles = 0;
      const badge = document.querySelector('.input-overlay-badge')!;
      new MutationObserver(() => badge.textContent === '2×' && w.doubles++).observe(badge, { childList: true });
    });
    const p = await centre('#plain');
    const doubles = () => ev(() => (window as Any).doubles as number);
    await t.page.mouse.click(p.x, p.y);
    await run(100);
    await t.page.mouse.click(p.x, p.y);
    expect(await text('.input-overlay-badge')).toBe('2×');
    await run(100);
    await t.page.mouse.click(p.x, p.y);
    expect(await doubles()).toBe(1);
    await run(100);
    await t.page.mouse.click(p.x, p.y);
    expect(await doubles()).toBe(2);
    // too slow for a pair
    await run(1000);
    await t.page.mouse.click(p.x, p.y);
    await run(501);
    await t.page.mouse.click(p.x, p.y);
    expect(await doubles()).toBe(2);
    // the badge stays 800 ms and fades in 300 ms
    await run(800 + 300);
    expect(await text('.input-overlay-badge')).toBe('');
  });

  it('says Long for a press held still and Drag once the pointer moved 5 px', async () => {
    const p = await centre('#plain');
    await t.page.mouse.move(p.x, p.y);
    await t.page.mouse.down();
    await run(799);
    expect(await text('.input-overlay-badge')).toBe('');
    await run(1);
    expect(await text('.input-overlay-badge')).toBe('Long');
    await t.page.mouse.up();

    await ev(() => (window as Any).inputOverlay.setLanguage('fr'));
    await t.page.mouse.down();
    await t.page.mouse.move(p.x + 3, p.y + 3);
    expect(await text('.input-overlay-badge')).not.toBe('Glisser');
    await t.page.mouse.move(p.x + 6, p.y);
    expect(await text('.input-overlay-badge')).toBe('Glisser');
    // held on after the drag, no long press follows
    await run(1000);
    expect(await text('.input-overlay-badge')).toBe('Glisser');
    await t.page.mouse.up();
    expect(await boxShown('mouse')).toBe(true);
    await run(1300);
    expect(await boxShown('mouse')).toBe(false);
  });

  it('lights the wheel for a wheel notch and shows a trackpad gesture in its own box', async () => {
    const p = await centre('#plain');
    await t.page.mouse.move(p.x, p.y);
    await t.page.mouse.wheel(0, 100);
    const lit = () => ev(() => [...document.querySelectorAll('.input-overlay-wheel.lit')].map((w) => (w as HTMLElement).dataset.direction));
    // the browser hands the page a wheel event some time after it was given
    await expect.poll(lit).toEqual(['down']);
    expect(await text('.input-overlay-badge')).toBe('Wheel');
    expect(await boxShown('trackpad')).toBe(false);
    await run(200);
    expect(await lit()).toEqual([]);

    await ev(() => document.getElementById('plain')!.dispatchEvent(new WheelEvent('wheel', { deltaY: -4.5, bubbles: true })));
    expect(await boxShown('trackpad')).toBe(true);
    expect([await text('.input-overlay-trackpad-symbol'), await text('.input-overlay-trackpad-label')]).toEqual(['↑', 'Scroll']);
    await ev(() => document.getElementById('plain')!.dispatchEvent(new WheelEvent('wheel', { deltaY: 2, ctrlKey: true, bubbles: true })));
    expect([await text('.input-overlay-trackpad-symbol'), await text('.input-overlay-trackpad-label')]).toEqual(['⊙', 'Pinch']);
    await run(300);
    expect([await text('.input-overlay-trackpad-symbol'), await text('.input-overlay-trackpad-label')]).toEqual(['⬍', 'Trackpad']);
    expect(await lit()).toEqual([]);
  });
});

describe('touches', () => {
  it('numbers the fingers, names the gesture and fades when the last finger lifts', async () => {
    const touch = (type: string, fingers: number) =>
      t.page.evaluate(
        ([type, fingers]) => {
          const target = document.getElementById('plain')!;
          const touches = Array.from({ length: fingers as number }, (_, i) => new Touch({ identifier: i, target, clientX: 300 + i * 20, clientY: 50 }));
          target.dispatchEvent(new TouchEvent(type as string, { touches, changedTouches: touches, bubbles: true }));
        },
        [type, fingers] as const,
      );
    const seen = () => ev(() => [document.querySelectorAll('.input-overlay-touch-point').length, document.querySelector('.input-overlay-touch-label')!.textContent]);
    await touch('touchstart', 1);
    expect(await seen()).toEqual([1, 'Tap']);
    await touch('touchstart', 2);
    expect(await seen()).toEqual([2, 'Pinch/Pan']);
    await touch('touchstart', 4);
    expect(await seen()).toEqual([4, '4-finger']);
    await touch('touchstart', 7);
    expect(await seen()).toEqual([7, '7 fingers']);
    await touch('touchend', 0);
    expect(await seen()).toEqual([7, '7 fingers']);
    await run(1300);
    expect(await boxShown('touch')).toBe(false);
  });
});

describe('the handle', () => {
  it('drags the overlay to a place of its own until a position is set', async () => {
    const h = await centre('.input-overlay-handle');
    await t.page.mouse.move(h.x, h.y);
    await t.page.mouse.down();
    await t.page.mouse.move(200, 150, { steps: 4 });
    await t.page.mouse.up();
    const placed = await ev(() => {
      const c = document.querySelector<HTMLElement>('.input-overlay')!;
      const r = c.getBoundingClientRect();
      return { position: c.dataset.position, bottom: c.style.bottom, transform: c.style.transform, left: Math.round(r.left + r.width / 2), top: Math.round(r.top) };
    });
    expect(placed).toMatchObject({ position: 'free', bottom: '', transform: '' });
    expect(Math.abs(placed.left - 200)).toBeLessThanOrEqual(2);
    expect(placed.top).toBeLessThan(150);
    await ev(() => (window as Any).inputOverlay.setPosition('top-right'));
    expect(await ev(() => document.querySelector<HTMLElement>('.input-overlay')!.style.cssText)).toContain('right: 20px');
  });
});
