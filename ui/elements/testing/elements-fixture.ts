// Documents for the tests of the drawing and annotation element types: a
// context with the document's, the scene's and this subsystem's types
// installed, texts measured with fixed widths, ZVL round trips, rays
// looking straight down, and a 2D back end that records what it is given.

import { ElementContext, createElement, documentServices, elementTypes, type DocumentContext, type DocumentServices, type Element } from '../../document/element';
import { Model } from '../../document/model';
import type { DrawingBackend2D } from '../../document/path-helpers';
import { installDocument } from '../../document/registry';
import { readZvl, writeZvl } from '../../document/zvl';
import type { StrokeStyle } from '../../geometry/line-style';
import type { Matrix2D } from '../../geometry/matrix';
import { Ray3 } from '../../geometry/ray';
import { Vec3 } from '../../geometry/vec3';
import type { VectorPath } from '../../geometry/vector-path';
import { installScene } from '../../scene/install';
import { setDefaultTextMeasurer } from '../../text/measurer';
import { FixedTextMeasurer } from '../../text/testing/fixed-measurer';
import { installElements } from '../install';
import type { TextBlock } from '../../text/text-blocks';

/** A context with every type of this subsystem installed; texts measure half an em per character. */
export function elementsContext(options: { planScale?: number; annotationScale?: number; services?: Partial<DocumentServices> } = {}): ElementContext {
  setDefaultTextMeasurer(new FixedTextMeasurer());
  const s = documentServices(options.services ?? {});
  installDocument(elementTypes, s);
  installScene(elementTypes, s);
  installElements(elementTypes, s);
  const context = new ElementContext(s);
  context.planScale = options.planScale ?? 1;
  context.annotationScale = options.annotationScale ?? 1;
  return context;
}

/** A model over a fresh context whose element lookup is the model's. */
export function elementsModel(options: Parameters<typeof elementsContext>[0] = {}): Model {
  return new Model(elementsContext(options));
}

export function fromText(text: string, context: DocumentContext): Element {
  const node = readZvl(text);
  if (!node) throw new Error('not ZVL: ' + text);
  return createElement(node, false, context)!;
}

export function toText(e: Element): string {
  return writeZvl(e.toNode(false), true);
}

/** Read, write, read and write again: the two written texts and the element read last. */
export function roundTrip(text: string, context: DocumentContext): { first: string; second: string; element: Element } {
  const first = toText(fromText(text, context));
  const element = fromText(first, context);
  return { first, second: toText(element), element };
}

/** A ray straight down onto a plan point. */
export function down(x: number, y: number): Ray3 {
  return new Ray3(new Vec3(x, y, 1000), new Vec3(0, 0, -1));
}

/** A 2D back end that keeps every path, image and text block it is given. */
export class RecordingBackend implements DrawingBackend2D {
  paths: { path: VectorPath; style: StrokeStyle; transform: Matrix2D }[] = [];
  images: { image: unknown; width: number; height: number }[] = [];
  blocks: TextBlock[] = [];
  drawPath(path: VectorPath, style: StrokeStyle, transform: Matrix2D): void {
    this.paths.push({ path, style, transform });
  }
  drawImage(image: unknown, width: number, height: number): void {
    this.images.push({ image, width, height });
  }
  drawTextBlock(block: TextBlock): void {
    this.blocks.push(block);
  }
}
