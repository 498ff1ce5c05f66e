// A page of the editor's shared widgets for the browser tests: tool windows
// with remembered places, the anchor-point selector, the scroll bar and the
// absolute-angle input, each answering plain data.

import { SettingsRegistry } from '../../foundation/settings';
import { Vec3 } from '../../geometry/vec3';
import { pasteItemsFromEvent } from '../clipboard';
import { ToolWindow, rememberWindowPosition, rememberWindowSize, setToolWindowSettingsSaver } from '../tool-window';
import { AbsoluteAngleInput, AnchorPointSelector, ScrollBar, projectAnchor, type AnchorKind } from '../widgets';

const registry = new SettingsRegistry();
const windows: ToolWindow[] = [];
let saves = 0;
setToolWindowSettingsSaver(() => saves++);

/** How often the settings were saved as windows closed. */
export function settingsSaves(): number {
  return saves;
}

function box(el: Element): { left: number; top: number; width: number; height: number } {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** Opens a tool window remembered under the prefix; answers its place on the page. */
export async function openToolWindow(prefix: string, title: string, share = false, left = 30): Promise<{ left: number; top: number; width: number; height: number; z: string }> {
  const w = new ToolWindow();
  rememberWindowPosition(w, prefix, { left, top: 40 }, registry);
  if (share) rememberWindowSize(w);
  const content = document.createElement('div');
  content.textContent = title + ' content';
  content.style.height = '60px';
  w.setWidth(240);
  w.open(title, content);
  windows.push(w);
  await new Promise((r) => setTimeout(r, 0));
  const el = w.getElement();
  return { ...box(el), z: el.style.zIndex };
}

export function setWindowSetting(id: string, value: number): void {
  registry.setIntegerValue(id, value);
}
export function windowSetting(id: string): number {
  return registry.getIntegerValue(id);
}
export function openWindowTitles(): string[] {
  return [...document.querySelectorAll('.tool-window .title-text')].map((e) => e.textContent ?? '');
}
export function titleBox(title: string): { left: number; top: number; width: number; height: number } {
  const el = [...document.querySelectorAll('.tool-window .title')].find((e) => e.querySelector('.title-text')?.textContent === title);
  if (!el) throw new Error('no window ' + title);
  return box(el);
}
export function focusedTitles(): string[] {
  return [...document.querySelectorAll('.tool-window .title.focused .title-text')].map((e) => e.textContent ?? '');
}
export function closeAllWindows(): void {
  for (const w of windows.splice(0)) w.close();
}

let selector: AnchorPointSelector | null = null;
const anchorReports: { anchor: [number, number, number]; kind: AnchorKind }[] = [];

/** An anchor-point selector on the page; answers the canvas box. */
export function showAnchorSelector(is3d: boolean, withOrigin: boolean, side: number): { left: number; top: number; width: number; height: number } {
  selector?.getElement().remove();
  anchorReports.length = 0;
  selector = new AnchorPointSelector(is3d, withOrigin, side);
  selector.onChange((a, kind) => anchorReports.push({ anchor: [a.x, a.y, a.z], kind }));
  const el = selector.getElement();
  el.style.cssText = 'position:absolute;left:300px;top:300px';
  document.body.appendChild(el);
  return box(el.querySelector('canvas')!);
}
/** Where a unit-box point is drawn, in page pixels. */
export function anchorPagePoint(x: number, y: number, z: number): { x: number; y: number } {
  const s = selector!;
  const c = box(s.getElement().querySelector('canvas')!);
  const p = projectAnchor(new Vec3(x, y, z), s.is3d, s.side, s.margin);
  return { x: c.left + p.x, y: c.top + p.y };
}
export function anchorState(): { anchor: [number, number, number]; originChosen: boolean; reports: typeof anchorReports } {
  const s = selector!;
  return { anchor: [s.anchor.x, s.anchor.y, s.anchor.z], originChosen: s.originChosen, reports: [...anchorReports] };
}
export function focusAnchorSelector(): void {
  selector!.getElement().focus();
}

let bar: ScrollBar | null = null;
const scrolls: number[] = [];
/** A horizontal scroll bar of 200 pixels over 0..1000 showing 250..350; answers the thumb's box. */
export function showScrollBar(): { left: number; top: number; width: number; height: number } {
  bar?.getElement().remove();
  scrolls.length = 0;
  bar = new ScrollBar('horizontal');
  const el = bar.getElement();
  el.style.cssText = 'position:absolute;left:100px;top:600px;width:200px;height:16px;background:#ddd';
  document.body.appendChild(el);
  bar.onScroll((c) => scrolls.push(c));
  bar.setRange(0, 1000).setVisible(250, 350);
  const thumb = el.querySelector('.scroll-bar-thumb') as HTMLElement;
  thumb.style.cssText += ';position:absolute;height:16px;background:#888';
  return box(thumb);
}
export function scrollReports(): number[] {
  return [...scrolls];
}

/** The absolute-angle input: a reference chosen and an angle typed as a person does; the stored degrees. */
export function angleEntered(reference: string, degrees: string): { stored: number; shown: string } {
  const input = new AbsoluteAngleInput('Angle');
  document.body.appendChild(input.getElement());
  input.setReference(reference as never);
  const field = input.angle.getElement().querySelector('input') as HTMLInputElement;
  field.value = degrees;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  field.dispatchEvent(new Event('change', { bubbles: true }));
  const stored = (input.getValue() * 180) / Math.PI;
  input.getElement().remove();
  return { stored, shown: field.value };
}

/** A paste while a text field has the focus: the items the plan would take (none: the field takes it). */
export async function pasteWhileTyping(text: string): Promise<string[]> {
  const input = document.createElement('input');
  document.body.appendChild(input);
  input.focus();
  const data = new DataTransfer();
  data.setData('text/plain', text);
  const items = await pasteItemsFromEvent(data, { readAsync: false });
  input.remove();
  return items.map((i) => i.type);
}

/** Fits the last opened window to its content: the window's height and the content's. */
export function fitLastWindow(): { height: number; content: number } {
  const w = windows[windows.length - 1];
  w.fitHeight();
  const body = w.getElement().querySelector('.scrollable, .not-scrollable') as HTMLElement;
  return { height: w.getElement().getBoundingClientRect().height, content: body.scrollHeight };
}
