// The window's frame on a test page with two filled boxes, for the developer windows: what
// their canvases show and what the ray tracer logs.

import { developerWindowsOf, type DeveloperWindowId } from '../developer-windows';
import { mountedApp } from './laying-page';

export { addTwoBoxes, mountWindow } from './drawing-tools-page';

const logged: string[] = [];
let listening = false;

export function showDeveloperWindow(id: DeveloperWindowId): number {
  if (!listening) {
    listening = true;
    const original = console.log;
    console.log = (...args: unknown[]) => {
      logged.push(args.map(String).join(' '));
      original(...args);
    };
  }
  developerWindowsOf(mountedApp())!.show(id);
  return document.querySelectorAll('.tool-window').length;
}

/** The share of pixels of the window's canvas that differ from its top-left pixel (0 when it has no canvas). */
export function drawnShare(className: string): number {
  const canvas = document.querySelector<HTMLCanvasElement>('.' + className + ' canvas');
  const ctx = canvas?.getContext('2d');
  if (!canvas || !ctx || canvas.width === 0) return 0;
  const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  let differing = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] !== d[0] || d[i + 1] !== d[1] || d[i + 2] !== d[2]) differing++;
  return differing / (d.length / 4);
}

export function canvasSize(className: string): [number, number] {
  const canvas = document.querySelector<HTMLCanvasElement>('.' + className + ' canvas');
  return canvas ? [canvas.width, canvas.height] : [0, 0];
}

export function renderLines(): string[] {
  return logged.filter((l) => l.startsWith('render time'));
}

export function shadowMapNote(): string {
  const tab = [...document.querySelectorAll<HTMLButtonElement>('.developer-scene-debugger .developer-tab')][1]!;
  tab.click();
  return document.querySelector('.developer-tab-shadow-map')?.textContent ?? '';
}
