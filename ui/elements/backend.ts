// What the element types of this folder may ask of a 2D drawing back end
// beyond paths: images and text blocks. Back ends that cannot draw them
// leave the methods out, and the elements draw only their paths there.

import type { DrawingBackend2D } from '../document/path-helpers';
import type { Matrix2D } from '../geometry/matrix';
import type { TextBlock } from '../text/text-blocks';

export interface ElementBackend2D extends DrawingBackend2D {
  /** An image (the texture store's canvas or image) over the box (0, 0)-(width, height) of a transform. */
  drawImage?(image: unknown, width: number, height: number, transform: Matrix2D): void;
  /** A text block (its transform maps its frame to the plan; the back end's transform follows). */
  drawTextBlock?(block: TextBlock, transform: Matrix2D): void;
}

export function canDrawImages(b: DrawingBackend2D): b is ElementBackend2D & Required<Pick<ElementBackend2D, 'drawImage'>> {
  return typeof (b as ElementBackend2D).drawImage === 'function';
}

export function canDrawText(b: DrawingBackend2D): b is ElementBackend2D & Required<Pick<ElementBackend2D, 'drawTextBlock'>> {
  return typeof (b as ElementBackend2D).drawTextBlock === 'function';
}
