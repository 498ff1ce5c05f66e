// Plans of drawing elements (paths, shapes, groups) for the editor's tests:
// the fixture track context with the drawing types installed, elements read
// from ZVL text.

import { createElement, documentServices, elementTypes, type DocumentContext, type Element } from '../../document/element';
import type { Model } from '../../document/model';
import { readZvl } from '../../document/zvl';
import { installElements } from '../../elements/install';
import { fixtureModel } from '../../track/testing/fixtures';

/** An empty model at plan scale 1 in which drawing elements can be read. */
export function drawingModel(): Model {
  installElements(elementTypes, documentServices());
  return fixtureModel(1).model;
}

export function elementFromText(text: string, context: DocumentContext): Element {
  const node = readZvl(text);
  if (!node) throw new Error('not ZVL: ' + text);
  return createElement(node, false, context)!;
}
