// Drives the real program as a person does: keys and clicks synthesised on the X display the
// test runs on (xvfb-run's), and photographs of the screen. Pages report where things are in
// screen pixels; the test does the pressing, so the program sees the same events a user's
// keyboard and mouse give it (native menus, GTK dialogs and the web view alike).
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

export const OUTPUT_ROOT = path.resolve('build/test-output');

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

/** The ids of the visible windows whose title matches `title` (a regular expression text). */
export function windowsNamed(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', title).split('\n').filter(Boolean);
  } catch {
    // xdotool answers "no window" with a failed status.
    return [];
  }
}

/** Waits until a visible window with the title shows, and answers its id. */
export async function waitForWindow(title, timeoutMs = 60000) {
  const started = Date.now();
  for (;;) {
    const found = windowsNamed(title);
    if (found.length) return found.at(-1);
    if (Date.now() - started > timeoutMs) {
      const shot = screenshot('failures', `no-window-${Date.now()}`);
      throw new Error(`no window "${title}" showed within ${timeoutMs} ms (screen: ${shot.file})`);
    }
    await pause(200);
  }
}

/** Waits until no visible window has the title. */
export async function waitForNoWindow(title, timeoutMs = 30000) {
  const started = Date.now();
  while (windowsNamed(title).length) {
    if (Date.now() - started > timeoutMs) {
      const shot = screenshot('failures', `still-open-${Date.now()}`);
      throw new Error(`the window "${title}" stayed open (screen: ${shot.file})`);
    }
    await pause(200);
  }
}

/** Where a window lies on the screen: {x, y, width, height}. */
export function windowGeometry(id) {
  const out = xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

/**
 * Where a window lies once it has stopped moving and resizing: a dialog may still take its own
 * size after it was mapped (a busy machine shows it in its first size for a while), and a click
 * aimed from the first size misses.
 */
export async function settledGeometry(id, timeoutMs = 60000) {
  const started = Date.now();
  const same = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
  let last = windowGeometry(id);
  let steady = 0;
  // Five equal looks 200 ms apart; the window that never settles is taken as last seen.
  while (steady < 5 && Date.now() - started < timeoutMs) {
    await pause(200);
    const now = windowGeometry(id);
    steady = same(now, last) ? steady + 1 : 0;
    last = now;
  }
  return last;
}

/** The ids of all visible windows, named or not (menus and other pop-ups have no name). */
export function visibleWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Presses `key` to open a menu and waits until a window that was not visible before shows
 * (the menu's pop-up), so that the keys which follow go to the open menu; answers its id.
 */
export async function pressForPopup(key, timeoutMs = 60000) {
  const before = new Set(visibleWindows());
  await press(key);
  const started = Date.now();
  for (;;) {
    // A pop-up is mapped before it takes its size and place: it counts once it has them.
    const fresh = visibleWindows().filter((id) => !before.has(id) && windowGeometry(id).width > 1);
    if (fresh.length) {
      await settledGeometry(fresh.at(-1));
      return fresh.at(-1);
    }
    if (Date.now() - started > timeoutMs) {
      const shot = screenshot('failures', `no-popup-${Date.now()}`);
      throw new Error(`no menu showed within ${timeoutMs} ms of ${key} (screen: ${shot.file})`);
    }
    await pause(200);
  }
}

/** Presses keys, as xdotool names them ("ctrl+o", "Return"), one after the other. */
export async function press(...keys) {
  for (const k of keys) {
    xdotool('key', '--clearmodifiers', k);
    await pause(80);
  }
}

/** Types a text as a person would, character by character. */
export async function typeText(text) {
  xdotool('type', '--delay', '15', '--', text);
  await pause(100);
}

/** Moves the pointer to the screen point and clicks (button 1 unless told), `count` times. */
export async function clickAt(x, y, { button = 1, count = 1 } = {}) {
  xdotool('mousemove', String(Math.round(x)), String(Math.round(y)));
  await pause(120);
  xdotool('click', '--repeat', String(count), '--delay', '90', String(button));
  await pause(150);
}

/** Presses at one point, moves in steps to another and lets go there. */
export async function dragFromTo(from, to, { steps = 12, holdMs = 0 } = {}) {
  xdotool('mousemove', String(Math.round(from[0])), String(Math.round(from[1])));
  await pause(120);
  xdotool('mousedown', '1');
  if (holdMs) await pause(holdMs);
  for (let i = 1; i <= steps; i++) {
    const x = from[0] + ((to[0] - from[0]) * i) / steps;
    const y = from[1] + ((to[1] - from[1]) * i) / steps;
    xdotool('mousemove', String(Math.round(x)), String(Math.round(y)));
    await pause(25);
  }
  xdotool('mouseup', '1');
  await pause(150);
}

/**
 * Waits until the screen stops changing: five photographs 400 ms apart with the same pixels (the
 * tests' caret does not blink). A screen still changing at the deadline is taken as it is.
 */
export async function screenSettled(timeoutMs = 120000) {
  const started = Date.now();
  let last = screenshot('settle', 'last').rgb;
  let same = 0;
  while (same < 5 && Date.now() - started < timeoutMs) {
    await pause(400);
    const now = screenshot('settle', 'last').rgb;
    same = now.equals(last) ? same + 1 : 0;
    last = now;
  }
}

/**
 * Types a file name into a file dialog's location field. The field completes what is typed from
 * the files of its folder, and on a busy machine a completion asked for while the folder was still
 * being read can arrive after the whole name and be put behind it. So the name is typed once the
 * dialog has settled, and typed again over the whole field once the completions have come.
 */
export async function typeFileName(name) {
  await screenSettled();
  await typeText(name);
  await screenSettled();
  await press('ctrl+a');
  await typeText(name);
  await screenSettled();
}

/**
 * Photographs the whole screen to build/test-output/<folder>/<name>.png and answers the file,
 * its size and its pixels as RGB bytes.
 */
export function screenshot(folder, name) {
  const dir = path.join(OUTPUT_ROOT, folder);
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name.endsWith('.png') ? name : name + '.png');
  execFileSync('import', ['-window', 'root', file], { timeout: 30000 });
  const [width, height] = execFileSync('convert', [file, '-format', '%w %h', 'info:']).toString().trim().split(' ').map(Number);
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 * 1024 * 1024 });
  return { file, width, height, rgb, at: (x, y) => [rgb[(y * width + x) * 3], rgb[(y * width + x) * 3 + 1], rgb[(y * width + x) * 3 + 2]] };
}
