// Loading indicators drawn by CSS animations, driven by custom properties.

import { buildElement } from '../foundation/dom';
import { addClass, Widget } from './widget';

export type LoadingKind = 'spinner' | 'pulse' | 'dots' | 'bounce' | 'wave';

const SHEET_ID = 'loading-indicator-style';
const SHEET = `
.loading-animation-container { display: flex; align-items: center; justify-content: center;
  width: var(--loading-size); height: var(--loading-size); }
.loading-spinner { box-sizing: border-box; width: var(--loading-size); height: var(--loading-size);
  border-radius: 50%; border: var(--loading-thickness) solid rgba(0, 0, 0, 0.1);
  border-top-color: var(--loading-color);
  animation: loading-rotate calc(1s / var(--loading-speed)) linear infinite; }
@keyframes loading-rotate { to { transform: rotate(360deg); } }
.loading-pulse { width: var(--loading-size); height: var(--loading-size); border-radius: 50%;
  background: var(--loading-color);
  animation: loading-pulse calc(1.5s / var(--loading-speed)) ease-in-out infinite; }
@keyframes loading-pulse { 0%, 100% { transform: scale(0.6); opacity: 0.6; } 50% { transform: scale(1); opacity: 1; } }
.loading-dots { display: flex; gap: calc(var(--loading-size) * 0.2); }
.loading-dots > span { width: calc(var(--loading-size) * 0.2); height: calc(var(--loading-size) * 0.2);
  border-radius: 50%; background: var(--loading-color);
  animation: loading-dot calc(1.5s / var(--loading-speed)) ease-in-out infinite; }
.loading-dots > span:nth-child(2) { animation-delay: 0.2s; }
.loading-dots > span:nth-child(3) { animation-delay: 0.4s; }
@keyframes loading-dot { 0%, 80%, 100% { opacity: 0.3; transform: scale(0.8); } 40% { opacity: 1; transform: scale(1); } }
.loading-bounce { width: calc(var(--loading-size) * 0.3); height: calc(var(--loading-size) * 0.3);
  border-radius: 50%; background: var(--loading-color);
  animation: loading-bounce calc(1s / var(--loading-speed)) ease-in-out infinite alternate; }
@keyframes loading-bounce { from { transform: translateY(0); } to { transform: translateY(calc(var(--loading-size) * -0.6)); } }
.loading-wave { display: flex; align-items: center; gap: calc(var(--loading-size) * 0.1); }
.loading-wave > span { width: calc(var(--loading-size) * 0.1); height: calc(var(--loading-size) * 0.4);
  border-radius: calc(var(--loading-size) * 0.05); background: var(--loading-color);
  animation: loading-wave calc(1.3s / var(--loading-speed)) ease-in-out infinite; }
.loading-wave > span:nth-child(2) { animation-delay: 0.1s; }
.loading-wave > span:nth-child(3) { animation-delay: 0.2s; }
.loading-wave > span:nth-child(4) { animation-delay: 0.3s; }
.loading-wave > span:nth-child(5) { animation-delay: 0.4s; }
@keyframes loading-wave { 0%, 40%, 100% { transform: scaleY(0.4); } 20% { transform: scaleY(1); } }
`;

function ensureSheet(): void {
  if (document.getElementById(SHEET_ID)) return;
  const style = buildElement('style', { id: SHEET_ID });
  style.textContent = SHEET;
  document.head.appendChild(style);
}

export class LoadingIndicator extends Widget {
  kind: LoadingKind;
  size = 40;
  color = '#3366cc';
  thickness = 3;
  speed = 1;
  text: string | undefined;

  constructor(kind: LoadingKind = 'spinner') {
    super();
    this.kind = kind;
    addClass(this, 'top-content-bottom', 'center', 'no-height', 'no-width');
  }

  override render(): void {
    ensureSheet();
    super.render();
    const c = this.container!;
    c.setAttribute('role', 'status');
    c.style.setProperty('--loading-size', `${this.size}px`);
    c.style.setProperty('--loading-color', this.color);
    c.style.setProperty('--loading-thickness', `${this.thickness}px`);
    c.style.setProperty('--loading-speed', String(this.speed));
    const holder = buildElement('div', { class: 'loading-animation-container' });
    const anim = buildElement('div', { class: `loading-${this.kind}` });
    const parts = this.kind === 'dots' ? 3 : this.kind === 'wave' ? 5 : 0;
    for (let i = 0; i < parts; i++) anim.appendChild(buildElement('span'));
    holder.appendChild(anim);
    c.appendChild(holder);
    if (this.text) {
      const t = buildElement('div', { class: 'loading-text' });
      t.textContent = this.text;
      c.appendChild(t);
    }
  }

  setSize(px: number): this {
    this.size = px;
    return this.refresh();
  }

  setColor(color: string): this {
    this.color = color;
    return this.refresh();
  }

  setText(text: string | undefined): this {
    this.text = text;
    return this.refresh();
  }
}

export function setLoadingThickness(indicator: LoadingIndicator, px: number): LoadingIndicator {
  indicator.thickness = px;
  return indicator.refresh();
}

/** A centred column with a 60 px indicator and the text. */
export function loadingPanel(text: string, kind: LoadingKind = 'spinner'): LoadingIndicator {
  return new LoadingIndicator(kind).setSize(60).setText(text);
}
