// Texture: an image carried inside a plan's Lib or a clipboard payload, one
// element per embedded image. On load the texture store takes each under its
// name (see loadEmbeddedTextures of the plan document).

import { Element, type MadeFor } from '../document/element';
import type { Field } from '../document/fields';

function positiveOrNothing(v: number): string | null {
  return v ? String(v) : null;
}

export class Texture extends Element {
  /** The texture id the image is registered under (null: none). */
  declare name: string | null;
  /** Size in pixels (0: not known). */
  declare width: number;
  declare height: number;
  /** The image as a data URL (null: none). */
  declare dataUrl: string | null;

  static override readonly fields: readonly Field<Texture>[] = [
    { name: 'name', type: 'text', default: null, when: 'set', answers: true },
    { name: 'width', type: 'number', default: 0, precision: 'plain', format: positiveOrNothing, answers: true },
    { name: 'height', type: 'number', default: 0, precision: 'plain', format: positiveOrNothing, answers: true },
    { name: 'dataUrl', type: 'text', default: null, when: 'set', answers: true, internal: true },
  ];

  constructor(madeFor?: MadeFor) {
    super(madeFor);
    this.type = 'Texture';
  }
}

/** A Texture element of an image. */
export function newTexture(name: string, dataUrl: string, width = 0, height = 0): Texture {
  const t = new Texture();
  t.name = name;
  t.dataUrl = dataUrl;
  t.width = width;
  t.height = height;
  return t;
}
