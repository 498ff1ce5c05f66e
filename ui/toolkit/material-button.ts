// The material button: a swatch of a material (texture picture or colour,
// with metalness and roughness bars) that opens the material selector.

import { buildElement, makeSvgElement } from '../foundation/dom';
import { Translator } from '../foundation/i18n';
import type { Material } from '../mesh/material';
import { Widget } from './widget';

/** Answers the picture URL of a texture id, when the store has one. */
export interface TexturePictureSource {
  sourceOf?(id: string): string | undefined;
}

export type MaterialSelectorOpener = (
  material: Material | undefined,
  store: TexturePictureSource | undefined,
  preview: unknown,
) => Promise<Material | undefined>;

let opener: MaterialSelectorOpener | undefined;

/** Installs the dialog that material buttons open. */
export function setMaterialSelectorOpener(o: MaterialSelectorOpener | undefined): void {
  opener = o;
}

const PICTURE = /\.(png|jpe?g|gif|webp|bmp|svg)(\?.*)?$/i;

/** Whether a texture id is itself a picture address. */
export function isPictureUrl(id: string): boolean {
  return PICTURE.test(id) || id.startsWith('data:') || /^https?:/i.test(id);
}

const tr = new Translator('app', 'material-button');

/** The SVG swatch of a material: picture or colour, a corner badge for a texture without picture, two bars. */
export function drawMaterialSwatch(m: Material | undefined, store?: TexturePictureSource): SVGSVGElement {
  const svg = makeSvgElement('svg', { viewBox: '0 0 100 100', width: '100%', height: '100%', 'aria-hidden': 'true' }) as SVGSVGElement;
  const tex = m?.texture;
  const url = tex ? (store?.sourceOf?.(tex) ?? (isPictureUrl(tex) ? tex : undefined)) : undefined;
  if (url) {
    svg.appendChild(makeSvgElement('image', { href: url, x: 0, y: 0, width: 100, height: 72, preserveAspectRatio: 'xMidYMid slice' }));
  } else {
    const fill = m ? m.color.toCss() : '#808080';
    svg.appendChild(
      makeSvgElement('rect', {
        x: 0,
        y: 0,
        width: 100,
        height: 72,
        fill,
        'fill-opacity': m ? m.color.a : 0.5,
        stroke: 'none',
      }),
    );
    if (tex) svg.appendChild(makeSvgElement('path', { d: 'M70 0 L100 0 L100 30 Z', fill: '#fff', stroke: 'none' }));
  }
  const bar = (y: number, value: number, color: string): void => {
    svg.appendChild(makeSvgElement('rect', { x: 8, y, width: 84, height: 8, fill: 'none', stroke: 'var(--separator-color)', 'stroke-width': 1 }));
    svg.appendChild(makeSvgElement('rect', { x: 8, y, width: 84 * Math.max(0, Math.min(1, value)), height: 8, fill: color, stroke: 'none' }));
  };
  bar(76, m ? m.metalness : 0.5, '#9999ff');
  bar(88, m ? m.roughness : 0.5, '#dddd66');
  return svg;
}

export class MaterialButton extends Widget {
  material: Material | undefined;
  store: TexturePictureSource | undefined;
  preview: unknown;
  private changeHandler: ((m: Material | undefined) => void) | undefined;
  private inputHandler: ((m: Material | undefined) => void) | undefined;
  private clickOverride: (() => void) | undefined;

  constructor() {
    super();
    this.focusable = true;
  }

  override createContainer(): HTMLElement {
    const c = buildElement('span');
    const open = (): void => {
      if (this.disabled) return;
      if (this.clickOverride) this.clickOverride();
      else void this.openSelector();
    };
    c.addEventListener('click', open);
    c.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      open();
    });
    return c;
  }

  override render(): void {
    super.render();
    const c = this.container!;
    c.setAttribute('role', 'button');
    c.setAttribute('tabindex', this.disabled ? '-1' : '0');
    const label = this.ariaLabel ?? this.hint ?? tr.translate('material', 'Material');
    c.setAttribute('aria-label', label);
    const inner = buildElement('div', { class: 'icon-button' });
    inner.appendChild(drawMaterialSwatch(this.material, this.store));
    c.appendChild(inner);
  }

  async openSelector(): Promise<void> {
    if (!opener) {
      console.log('No material selector dialog opener registered.');
      return;
    }
    const chosen = await opener(this.material?.clone(), this.store, this.preview);
    if (!chosen) return;
    this.material = chosen.clone();
    this.refresh();
    this.inputHandler?.(chosen.clone());
    this.changeHandler?.(chosen.clone());
  }

  setMaterial(m: Material | undefined | null): this {
    this.material = m ? m.clone() : undefined;
    return this.refresh();
  }

  getMaterial(): Material | undefined {
    return this.material?.clone();
  }

  onChange(handler: (m: Material | undefined) => void): this {
    this.changeHandler = handler;
    return this;
  }

  onInput(handler: (m: Material | undefined) => void): this {
    this.inputHandler = handler;
    return this;
  }

  onClick(handler: (() => void) | undefined): this {
    this.clickOverride = handler;
    return this;
  }

  setTextureStore(store: TexturePictureSource | undefined): this {
    this.store = store;
    return this.refresh();
  }
}

export function setMaterialPreview(button: MaterialButton, preview: unknown): MaterialButton {
  button.preview = preview;
  return button;
}
